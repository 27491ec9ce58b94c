// The cutscene commands that bring entities and effects into a cutscene and
// take them out: CcCreateEntity makes a named actor from a prototype (or
// takes an existing one over) and places it, CcKillEntity and
// CcRemoveEntity end entities, CcCreateEffect and CcActorCreateEffect spawn
// effects in cutscene space.
//
// Lock-step: actors and Game-world effects are made, placed and ended from
// cutscene data on every peer alike; the effects' content gates read the
// game's set-up. What is preloaded, the preload mesh, the forced top level
// of detail and the residency references are presentation: a command
// starts at its time whatever is loaded. Main thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "cutscene/cutscene_command.h"
#include "effects/effect_instance.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "resources/rs_clump.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoRenderMesh;
class Effect;
class Entity;

// Creates (or takes over) the actor ActorName and places it; its
// interactivity returns, and a created actor goes, when the run ends.
// Names: "PlayerOne" and "$name" find an existing actor (a debug cutscene
// creates "$name"); "^name" takes an actor bound under that name, else
// creates it, and binds it as "$name" too; other names find or create.
class CcCreateEntity : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_DECLARE(CcCreateEntity, false)
    ~CcCreateEntity() override;
    void Update(float dt) override;
    bool Preload(float secondsUntilStart, bool blocking) override;
    RsClumpInstance* EntityClump() override { return &m_clump; }

    // The actor's mesh set and textures at the top level for the run:
    // what the helpers' PreloadActorResources does for this command.
    void HoldActorResources(Entity& actor);

    Name actorName;
    PrototypeRef prototypeName;
    bool keepAliveAfterCutscene = false;
    vec3 orientation{0.0f, 0.0f, 0.0f};  // Euler degrees
    vec3 position{0.0f, 0.0f, 0.0f};
    bool enableGameInteractivity = false;
    bool disableAbsoluteAnimation = false;
    bool dontForceTopLOD = false;
    Name locator;
    bool useTeamTypeOverride = false;
    bool snapToGround = true;

    // Run-time state, for inspection.
    Entity* Actor() { return m_actor.Get(); }
    bool DestroysActor() const { return m_destroyActor; }
    const CoRenderMesh* PreloadMesh() const { return m_preloadMesh; }
    uint32_t ForcedLODCount() const { return m_forcedLOD.Count(); }
    const Array<uint32_t>& ResidentTextures() const { return m_resident; }

private:
    EntityRef m_actor;
    bool m_destroyActor = false;
    RsClumpInstance m_clump;
    Array<EntityRef> m_forcedLOD;
    Array<uint32_t> m_resident;
    CoRenderMesh* m_preloadMesh = nullptr;
};

// Kills (or destroys) the entity of a global name.
class CcKillEntity : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcKillEntity, true)
    Name entityName;
    bool destroyImmediately = false;
};

// Unbinds the actor and destroys its entity.
class CcRemoveEntity : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcRemoveEntity, true)
    Name actorName;
};

// What both effect commands share: the effect, its place in cutscene space,
// whether it outlives the run, the content gates, and the instance spawned
// with the clump of its resources requested ahead.
class CutsceneEffectCommand : public CutsceneCommand {
public:
    // Requests the effect's resources; ready at once.
    bool Preload(float secondsUntilStart, bool blocking) override;
    EffectHandle& Spawned() { return m_handle; }

    RsRef<Effect> effect;
    vec3 orientation{0.0f, 0.0f, 0.0f};  // Euler degrees
    bool keepAliveAfterCutscene = false;
    vec3 position{0.0f, 0.0f, 0.0f};
    bool goreOnly = false;
    bool noGoreOnly = false;
    bool noProfanityOnly = false;

protected:
    CutsceneEffectCommand() = default;
    ~CutsceneEffectCommand() override;
    // The attributes from Effect on, in their declaration order.
    template <class C>
    static void DeclareEffectAttributes(AttributeDeclarer<C>& d);
    bool PassesGates() const { return PassesContentGates(goreOnly, noGoreOnly, noProfanityOnly); }
    // Spawns the effect for owner (null: none) in the cutscene's world;
    // nothing for a place that is not a number.
    void Spawn(Entity* owner);
    // After a run that started it, unless kept: the instance, while it still
    // runs, ends at once with kill, else is let finish.
    void EndAfterRun(bool kill);

private:
    EffectHandle m_handle;
    RsClumpInstance* m_clump = nullptr;
};

// Spawns Effect at a place in cutscene space; killed when the run ends
// unless kept.
class CcCreateEffect : public CutsceneEffectCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcCreateEffect, true)
    ~CcCreateEffect() override { EndAfterRun(true); }
};

// Spawns Effect for an actor (its owner), following it with Attach; let
// finish when the run ends unless kept.
class CcActorCreateEffect : public CutsceneEffectCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorCreateEffect, true)
    ~CcActorCreateEffect() override { EndAfterRun(false); }

    Name actorName;
    bool attach = false;
};

}  // namespace Yx
