// HLGSearch: the one global search over the high-level graph, made from the
// active tiles and torn down around every change to them. So far the search
// object is an empty shell: what it holds, and the searches, arrive with
// path serving. The tile streaming tears the search down
// (DestroyGlobal), creates, activates, deactivates and unregisters tiles,
// then makes it again (CreateGlobal); a caller that finds it torn down
// already (IsTornDown) calls neither.
//
// One per process. Main thread only.
#pragma once

namespace Yx {

class HLGSearch {
public:
    // Waits for the navigation jobs, deletes the search, marks it torn down
    // and empties the active list.
    static void DestroyGlobal();
    // Collects the registered tiles that are active into the active list in
    // tile-key order (each tile storing its index), makes the search and
    // clears the mark.
    static void CreateGlobal();
    // The search, or null.
    static HLGSearch* Global();
    static bool IsTornDown();

    virtual ~HLGSearch() = default;

private:
    friend class HighLevelGraph;
    HLGSearch() = default;
};

}  // namespace Yx
