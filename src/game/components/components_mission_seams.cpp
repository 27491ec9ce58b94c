// What the gameplay components answer the spawn manager beyond the AI's
// enemy seams: a closet's push field range. Installed once before main,
// over the AI's (which leaves a derived seam in place).
#include <cmath>

#include "game/ai/ai_mission_seams.h"
#include "game/components/co_push.h"

namespace Yx {

namespace {

class ComponentsMissionSeams : public AiMissionGameplaySeams {
public:
    bool SetPushMaxRange(Entity& entity, float range) const override {
        CoPush* push = CoPush::Of(&entity);
        if (push == nullptr)
            return false;
        if (std::isfinite(range))
            push->maxRange = range;
        return true;
    }
};

void InstallComponentsMissionSeams() {
    static ComponentsMissionSeams seams;
    SetMissionGameplaySeams(&seams);
}

[[maybe_unused]] const bool s_componentsMissionSeamsInstalled = (InstallComponentsMissionSeams(), true);

}  // namespace

}  // namespace Yx
