// What the gameplay components answer the spawn manager beyond the AI's
// enemy seams: a closet's ground turret and its push field range.
// Installed once before main, over the AI's (which leaves a derived seam in
// place).
#include <cmath>

#include "game/ai/ai_mission_seams.h"
#include "game/components/co_ground_turret_ai.h"
#include "game/components/co_push.h"

namespace Yx {

namespace {

class ComponentsMissionSeams : public AiMissionGameplaySeams {
public:
    bool HasGroundTurret(const Entity& entity) const override { return CoGroundTurretAI::Of(&entity) != nullptr; }
    void StartAttackAnim(Entity& entity) const override {
        if (CoGroundTurretAI* turret = CoGroundTurretAI::Of(&entity))
            turret->StartAttackAnim();
    }
    void StopAttackAnim(Entity& entity) const override {
        if (CoGroundTurretAI* turret = CoGroundTurretAI::Of(&entity))
            turret->StopAttackAnim();
    }
    void Retract(Entity& entity) const override {
        if (CoGroundTurretAI* turret = CoGroundTurretAI::Of(&entity))
            turret->Retract();
    }
    bool IsAttackAnimPlaying(const Entity& entity) const override {
        const CoGroundTurretAI* turret = CoGroundTurretAI::Of(&entity);
        return turret != nullptr && turret->IsAttackAnimPlaying();
    }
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
