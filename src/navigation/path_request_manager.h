// PathRequestManager: the queue of path requests served by the navigation
// workers. So far only whether a level is prepared: the pools, workers and
// request lists arrive with path serving, and ReleaseLevel does nothing
// until PrepareLevel has run.
//
// One per process. Main thread only.
#pragma once

namespace Yx {

class PathRequestManager {
public:
    static void PrepareLevel();
    static void ReleaseLevel();
    static bool IsLevelPrepared();
};

}  // namespace Yx
