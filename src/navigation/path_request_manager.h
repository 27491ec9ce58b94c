// PathRequestManager: the queue of path requests served by the navigation
// workers. So far whether a level is prepared, whether path finding is
// disabled for it, and waiting for the navigation jobs (there are none
// yet): the pools, workers and request lists arrive with path serving, and
// ReleaseLevel does nothing until PrepareLevel has run.
//
// "bDisablePathFinding" is a local setting: the application hands the
// configuration's value over at start-up, and the level gives PrepareLevel
// that value in a single-player game and false in a multiplayer one, so a
// local setting never changes what the peers simulate.
//
// One per process. Main thread only.
#pragma once

namespace Yx {

class PathRequestManager {
public:
    // disablePathFinding: position queries answer as if every point were
    // navigable, and no path is searched, until ReleaseLevel.
    static void PrepareLevel(bool disablePathFinding = false);
    static void ReleaseLevel();
    static bool IsLevelPrepared();
    // The value PrepareLevel was given (false outside a level).
    static bool IsPathFindingDisabled();
    // Returns once no navigation job runs.
    static void WaitForNavTasks();

    // The configuration's "bDisablePathFinding" (false until set).
    static void SetConfiguredPathFindingDisabled(bool disabled);
    static bool IsPathFindingDisabledByConfiguration();
};

}  // namespace Yx
