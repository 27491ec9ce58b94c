// The ground turret as the libraries below reach it: the spawn manager's
// closet seams (through the mission rules' gameplay seams, derived from
// the AI's so that its answers stay) and the script functions
// game.LoopGroundTurretAttackAnim and game.StopGroundTurretAttackAnim.
#include "game/ai/ai_mission_seams.h"
#include "game/components/co_ground_turret_ai.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

class ComponentsMissionGameplaySeams : public AiMissionGameplaySeams {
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
};

// Replaces the AI's seams (or an earlier copy of these); the AI's installer
// keeps a seam derived from its own that it finds installed.
ComponentsMissionGameplaySeams s_componentsMissionSeams;
[[maybe_unused]] const bool s_componentsMissionSeamsInstalled =
    (SetMissionGameplaySeams(&s_componentsMissionSeams), true);

// The turret of the one entity argument, or null (any other argument count,
// a stale entity, an entity without the component).
CoGroundTurretAI* TurretArgument(lua_State* L) {
    return lua_gettop(L) == 1 ? CoGroundTurretAI::Of(LuaGetEntity(L, 1)) : nullptr;
}

// game.LoopGroundTurretAttackAnim(entity)
int LoopGroundTurretAttackAnimScript(lua_State* L) {
    if (CoGroundTurretAI* turret = TurretArgument(L))
        turret->StartAttackAnim();
    return 0;
}

// game.StopGroundTurretAttackAnim(entity)
int StopGroundTurretAttackAnimScript(lua_State* L) {
    if (CoGroundTurretAI* turret = TurretArgument(L))
        turret->StopAttackAnim();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "LoopGroundTurretAttackAnim", LoopGroundTurretAttackAnimScript)
YX_SCRIPT_FUNCTION(game, "StopGroundTurretAttackAnim", StopGroundTurretAttackAnimScript)

}  // namespace Yx
