// The real cutscene manager for tests of its callers, whose cutscenes are
// resource references the resource system does not hold: such a reference
// is made bare (an empty cutscene naming the resource), so the callers'
// plays, listeners and stops run on the manager's real entries.
#pragma once
#include "cutscene/cutscene_manager.h"

namespace Yx::test {

class BareCutsceneManager : public CutsceneManager {
public:
    CutsceneRef* CreateCutsceneRef(const RsRefBase& cutscene, bool request = false) override {
        if (CutsceneRef* ref = CutsceneManager::CreateCutsceneRef(cutscene, request))
            return ref;
        return AdoptRef(new CutsceneRef(cutscene));
    }
    static CutsceneManager* Make() { return new BareCutsceneManager; }
};

}  // namespace Yx::test
