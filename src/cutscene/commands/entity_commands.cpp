/*
 * Puts actors and effects into the game world for a cutscene, takes entities out of it, and cleans
 * up what the run made. For an actor, Preload warms the mesh without an entity, Start finds or
 * creates the actor by its name's prefix, Update keeps a skeleton setting on, and the destructor
 * destroys the actor or hands it back to the game. The effect commands share Spawn, which turns
 * cutscene-space values into a world pose, and keep the resulting handle for EndAfterRun. Teardown
 * checks the started flag before it touches the actor or the effect.
 */
#include "cutscene/commands/entity_commands.h"

#include <cmath>
#include <cstring>

#include "animation/co_skeleton.h"
#include "core/euler.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/string.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "effects/effect.h"
#include "effects/effect_ground.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/compiled_prototype.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/render_residency.h"

namespace Yx {

YX_RTTI_DEFINE(CcCreateEntity, CutsceneCommand)
YX_RTTI_DEFINE(CcKillEntity, CutsceneCommand)
YX_RTTI_DEFINE(CcRemoveEntity, CutsceneCommand)
YX_RTTI_DEFINE(CcCreateEffect, CutsceneCommand)
YX_RTTI_DEFINE(CcActorCreateEffect, CutsceneCommand)

namespace {

constexpr const char* kKeepAliveHelp =
    "If true, the entity will not be destroyed when the cutscene ends. It will be left in the game world.";
constexpr const char* kKeepEffectHelp =
    "If true, the effect will not be destroyed when the cutscene ends. It will be left in the game world.";
constexpr const char* kGoreOnlyHelp = "If true, the effect will be shown only if gore is enabled.";
constexpr const char* kNoGoreOnlyHelp = "If true, the effect will be shown only if gore is disabled.";
constexpr const char* kNoProfanityOnlyHelp = "If true, the effect will be shown only if profanity is disabled.";
constexpr const char* kFlagFalse = "Boolean:bool:false";
// How far above an actor the ground is looked for when it is snapped.
constexpr float kSnapProbeHeight = 0.5f;
// Ticks the joint chains ignore the root's motion after a teleport.
constexpr int32_t kSettleTicks = 2;

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The name with its first character replaced by prefix; empty when nothing
// follows the first character.
Name WithPrefix(const Name& name, char prefix) {
    // For example ^Guard with prefix $ gives $Guard: the length is 6, of which the last 5
    // characters are appended. A lone ^ has length 1 and gives the empty name.
    if (name.Length() < 2)
        return Name();
    String renamed(&prefix, 1);
    renamed.Append(name.CStr() + 1, int(name.Length() - 1));
    return Name::Intern(renamed.CStr());
}

// The clump gets the texture on every call, but residency is referenced once per handle. The
// resident array doubles as the release list, so the destructor gives back one reference for each
// one taken here.
void HoldTexture(uint32_t handle, RsClumpInstance& clump, Array<uint32_t>& resident) {
    clump.AddMember(RsRefBase(handle));
    if (resident.Find(handle) >= 0)
        return;
    RenderResidency::AddRefs(1, &handle);
    resident.PushBack(handle);
}

}  // namespace

// ---- Attributes.

const AttributeList& CcCreateEntity::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcCreateEntity, CutsceneCommand>([](AttributeDeclarer<CcCreateEntity>& d) {
        using C = CcCreateEntity;
        DeclareCommandMetadata(d, "Create Entity", "Creates a named actor based on a prototype at the specified position.",
                               "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, "ControllingActor:Name",
                         "The name that the created actor will have.");
        CommandAttribute(d, "PrototypeName", &C::prototypeName, "Prototype:Prototype*",
                         "The prototype that the actor will be an instance of.");
        CommandAttribute(d, "KeepAliveAfterCutscene", &C::keepAliveAfterCutscene, "Boolean:bool", kKeepAliveHelp);
        CommandAttribute(d, "Orientation", &C::orientation, "Vector3:vec3",
                         "The direction the created actor will face.");
        CommandAttribute(d, "Position", &C::position, "Vector3:vec3", "The position in world space of the actor.");
        CommandAttribute(d, "EnableGameInteractivity", &C::enableGameInteractivity, "Boolean:bool",
                         "Whether or not the entity will have collision, physics, and control enabled.");
        CommandAttribute(d, "DisableAbsoluteAnimation", &C::disableAbsoluteAnimation, kFlagFalse,
                         "Whether to disable absolute animation positioning.");
        CommandAttribute(d, "DontForceTopLOD", &C::dontForceTopLOD, kFlagFalse,
                         "Whether to force top LOD (0) on this actor during the cutscene.");
        CommandAttribute(d, "Locator", &C::locator, "String:Name", "(optional) The locator to place the actor at.");
        CommandAttribute(d, "UseTeamTypeOverride", &C::useTeamTypeOverride, kFlagFalse,
                         "If true, forces TeamType to the value passed in from gameplay Lua code");
        CommandAttribute(d, "SnapToGround", &C::snapToGround, "Boolean:bool:true",
                         "If true, Snaps actor to the ground at the end of the scene");
    });
}

const AttributeList& CcKillEntity::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcKillEntity, CutsceneCommand>([](AttributeDeclarer<CcKillEntity>& d) {
        using C = CcKillEntity;
        DeclareCommandMetadata(d, "Kill Entity", "Kill or destroy a game entity (if it exists)", "Global");
        CommandAttribute(d, "EntityName", &C::entityName, "String:Name", "The name of the entity to kill.");
        CommandAttribute(d, "DestroyImmediately", &C::destroyImmediately, kFlagFalse,
                         "If true, ignore any CoDamageable logic and immediately destroy the entity.");
    });
}

const AttributeList& CcRemoveEntity::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcRemoveEntity, CutsceneCommand>([](AttributeDeclarer<CcRemoveEntity>& d) {
        DeclareCommandMetadata(d, "Remove Entity", "Removes the named actor from the scene", "Actor");
        CommandAttribute(d, "ActorName", &CcRemoveEntity::actorName, "ControllingActor:Name",
                         "The name of the actor that is being removed.");
    });
}

// The members belong to CutsceneEffectCommand, so both effect commands declare them into their own
// lists through this one template, and Clone then copies them with the rest.
template <class C>
void CutsceneEffectCommand::DeclareEffectAttributes(AttributeDeclarer<C>& d) {
    using E = CutsceneEffectCommand;
    CommandAttribute(d, "Effect", &E::effect, "Filename:RsRef<Effect>", "The name of the effect that will be spawned.");
    CommandAttribute(d, "Orientation", &E::orientation, "Vector3:vec3", "The orientation that the effect faces.");
    CommandAttribute(d, "KeepAliveAfterCutscene", &E::keepAliveAfterCutscene, "Boolean:bool", kKeepEffectHelp);
    CommandAttribute(d, "Position", &E::position, "Vector3:vec3",
                     "The position in the world that the effect is placed at.");
    CommandAttribute(d, "GoreOnly", &E::goreOnly, kFlagFalse, kGoreOnlyHelp);
    CommandAttribute(d, "NoGoreOnly", &E::noGoreOnly, kFlagFalse, kNoGoreOnlyHelp);
    CommandAttribute(d, "NoProfanityOnly", &E::noProfanityOnly, kFlagFalse, kNoProfanityOnlyHelp);
}

const AttributeList& CcCreateEffect::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcCreateEffect, CutsceneCommand>([](AttributeDeclarer<CcCreateEffect>& d) {
        DeclareCommandMetadata(d, "Spawn Effect", "Spawns a new instance of the named effect in the world.", "Group");
        DeclareControllingActorHint(d);
        DeclareEffectAttributes(d);
    });
}

const AttributeList& CcActorCreateEffect::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorCreateEffect, CutsceneCommand>([](AttributeDeclarer<CcActorCreateEffect>& d) {
        using C = CcActorCreateEffect;
        DeclareCommandMetadata(d, "Actor Spawn Effect", "Spawns a new instance of the named effect in the world.",
                               "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, "ControllingActor:Name",
                         "The name of the actor that is making the sound.");
        CommandAttribute(d, "Attach", &C::attach, "Boolean:bool",
                         "If true, attach the effect to the actor's world position");
        DeclareEffectAttributes(d);
    });
}

uint32_t CcCreateEntity::GetPriority() const { return CutscenePriority::kCreateEntity; }
uint32_t CcKillEntity::GetPriority() const { return CutscenePriority::kKillEntity; }
uint32_t CcRemoveEntity::GetPriority() const { return CutscenePriority::kRemoveEntity; }
uint32_t CcCreateEffect::GetPriority() const { return CutscenePriority::kCreateEffect; }
uint32_t CcActorCreateEffect::GetPriority() const { return CutscenePriority::kActorCreateEffect; }

// The copy gets attribute values only. The destructor releases the actor, preload mesh and texture
// references, so carrying those over would release them twice.
CutsceneCommand* CcCreateEntity::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcKillEntity::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcRemoveEntity::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcCreateEffect::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorCreateEffect::Clone() const { return CloneAuthored(*this); }

// ---- CcCreateEntity.

bool CcCreateEntity::Preload(float, bool) {
    if (skipFlag || !prototypeName || m_preloadMesh != nullptr)
        return true;
    const CompiledPrototype* compiled = Prototype::GetCompiled(prototypeName.Get());
    if (compiled == nullptr)
        return true;
    // A mesh of no entity that loads the actor's mesh at the top level
    // before the actor exists; the actor's own takes over at Start.
    m_preloadMesh = new CoRenderMesh;
    if (m_preloadMesh == nullptr)
        return true;
    CompiledPrototype::ApplyToComponent(m_preloadMesh, compiled);
    if (m_preloadMesh->GetMeshSet().IsValid()) {
        m_preloadMesh->SetRequestedLOD(0);
        m_preloadMesh->ApplyLevelIfChanged();
        m_preloadMesh->HoldMaterialTextures(true);
        m_preloadMesh->flags |= MeshInstance::kFlag_TexturesHeld;
    }
    return true;
}

// The order is fixed: compute the pose, find or make the actor, bind its name, then take control,
// place it and hold its resources. Each early return comes before m_actor is set, which leaves
// teardown with no actor to act on.
void CcCreateEntity::Start() {
    m_actor.Reset();
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    Cutscene* cutscene = CutsceneHelpers::Current();
    vec3 place = position;
    vec3 angles = orientation;
    // A locator that cannot be found, or a cutscene without a world, leaves the authored values as
    // they are. With the mark at (10, 0, 5) and position (1, 0, 0) the actor goes to (11, 0, 5).
    if (!locator.IsEmpty() && cutscene != nullptr && cutscene->worldIndex >= 0) {
        EntityWorld* world = EntityWorld::Get(uint32_t(cutscene->worldIndex));
        Entity* mark = world != nullptr ? world->EntityNames().FindEntity(locator) : nullptr;
        if (CoTransform* transform = mark != nullptr ? mark->GetCoTransform() : nullptr) {
            // The locator's offset is added unrotated, its angles component
            // by component.
            place += transform->GetAbsPosition();
            angles += quat::ToEuler(transform->GetAbsTransform().rotation).AsVec3();
        }
    }
    // No actor is placed at a position or angle that is not a number.
    if (!Finite(place) || !Finite(angles))
        return;

    static const Name playerOne = Name::Intern("PlayerOne");
    const char first = actorName.IsEmpty() ? '\0' : actorName.CStr()[0];
    // A lone $ or ^ names nobody, and ^ would leave WithPrefix with an empty name to bind.
    if ((first == '$' || first == '^') && actorName.Length() < 2)
        return;
    Entity* actor = nullptr;
    bool created = false;
    // PlayerOne and, outside debugCutscene, $ names are only looked up: when absent, Start ends
    // without making anything. A ^ name is looked up and then made if absent; other names go
    // straight to FindOrCreateActor.
    if (actorName == playerOne || (first == '$' && !helpers.debugCutscene)) {
        actor = helpers.FindActor(actorName);
    } else {
        if (first == '^')
            actor = helpers.FindActor(actorName);
        if (actor == nullptr) {
            const int32_t team = useTeamTypeOverride && cutscene != nullptr ? cutscene->teamTypeOverride : -2;
            const uint32_t world = cutscene != nullptr && cutscene->worldIndex >= 0 ? uint32_t(cutscene->worldIndex) : 0;
            // Whatever this returns counts as created, so it is not teleported below and is
            // destroyed at the end unless it is to be kept.
            actor = helpers.FindOrCreateActor(prototypeName.Get(), actorName, world, place,
                                              quat::FromEuler(Euler(angles)), team);
            created = actor != nullptr;
        }
    }
    if (actor == nullptr)
        return;
    // An actor named ^Guard is bound as $Guard, the prefix under which this command looks actors
    // up without creating them.
    if (first == '^' && cutscene != nullptr)
        cutscene->BindActor(WithPrefix(actorName, '$'), actor);
    if (m_preloadMesh != nullptr && m_preloadMesh->GetMeshSet().IsValid()) {
        delete m_preloadMesh;
        m_preloadMesh = nullptr;
    }
    m_actor.Set(actor);
    m_destroyActor = created && !keepAliveAfterCutscene;
    // The take-over leaves its undo records on this command, so control returns when the command
    // is destroyed.
    if (!enableGameInteractivity)
        helpers.TakeControl(*this, *actor);
    if (!created) {
        // A teleport must not swing the joint chains.
        RaiseSimulationCountdown(*actor, kSettleTicks);
        helpers.PlaceActor(*actor, place, Euler(angles));
    }
    if (!disableAbsoluteAnimation) {
        if (CoSkeleton* skeleton = CoSkeleton::Of(actor)) {
            skeleton->SetRootFollowsCache(true);
            skeleton->SyncRootToTransform(true);
        }
    }
    helpers.PreloadActorResources(*this, *actor);
    // Start takes one user; the destructor drops however many there are, so a repeated Start stays
    // balanced.
    m_clump.AddRef(1);
    m_clump.Request(3);
}

void CcCreateEntity::Update(float) {
    if (disableAbsoluteAnimation)
        return;
    // Puts the flag back when something else cleared it during the run; the actor is resolved
    // again on each call because it may be destroyed meanwhile.
    if (CoSkeleton* skeleton = CoSkeleton::Of(HeldEntity(m_actor)); skeleton != nullptr && !skeleton->RootFollowsCache())
        skeleton->SetRootFollowsCache(true);
}

void CcCreateEntity::HoldActorResources(Entity& actor) {
    const Cutscene* cutscene = CutsceneHelpers::Current();
    if (dontForceTopLOD || cutscene == nullptr || !cutscene->inCutsceneMode)
        return;
    CoRenderMesh* mesh = CoRenderMesh::Of(&actor);
    if (mesh == nullptr)
        return;
    // The raise and the list entry belong together: the destructor lowers the count once per
    // entry. Because it is a count, two commands can force the same mesh and end independently.
    ++mesh->forcedTopLOD;
    mesh->SetRequestedLOD(0);
    m_forcedLOD.PushBack(EntityRef(&actor));
    const MeshSetRef& meshSet = mesh->GetMeshSet();
    m_clump.AddMember(meshSet);
    const MeshSet* set = meshSet.GetIfResident();
    // The materials of a mesh set that is not resident cannot be read, so the clump then holds the
    // mesh set alone and no textures are referenced.
    if (set == nullptr)
        return;
    Array<uint32_t> textures;
    // Textures of all levels are collected, not just those of level 0, and the cap keeps a larger
    // levelCount from indexing past kMaxLevels.
    for (uint32_t level = 0; level < set->levelCount && level < MeshSet::kMaxLevels; ++level)
        for (const MaterialRef& material : set->levels[level].materials)
            if (const Material* loaded = material.GetIfResident()) {
                loaded->GetFlaggedTextureHandles(textures);
                loaded->GetUnflaggedTextureHandles(textures);
            }
    for (const uint32_t handle : textures)
        HoldTexture(handle, m_clump, m_resident);
}

CcCreateEntity::~CcCreateEntity() {
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    // The counts are lowered only for an actor that this destructor does not destroy: found, kept,
    // or spared by a restart. One about to be destroyed takes its mesh along. This runs first,
    // while the handles in m_forcedLOD are still held.
    if (!m_destroyActor || helpers.restarting) {
        for (EntityRef& held : m_forcedLOD)
            if (CoRenderMesh* mesh = CoRenderMesh::Of(HeldEntity(held)); mesh != nullptr && mesh->forcedTopLOD > 0)
                --mesh->forcedTopLOD;
    }
    if (started) {
        if (Entity* actor = HeldEntity(m_actor)) {
            if (m_destroyActor) {
                // By name while the name still means this actor; a name bound
                // to another entity meanwhile keeps that entity.
                const Cutscene* cutscene = CutsceneHelpers::Current();
                // On a restart a created actor is left alive, with neither its name binding nor
                // its skeleton flag touched here.
                if (!helpers.restarting) {
                    if (cutscene != nullptr && cutscene->BoundActor(actorName) == actor)
                        helpers.DestroyActor(actorName);
                    else
                        actor->Destroy();
                }
            } else {
                // An actor that stays has the flag cleared, also when disableAbsoluteAnimation
                // kept Start from setting it.
                if (CoSkeleton* skeleton = CoSkeleton::Of(actor))
                    skeleton->SetRootFollowsCache(false);
                CoTransform* transform = actor->GetCoTransform();
                const Cutscene* cutscene = CutsceneHelpers::Current();
                const EffectGroundQueries& ground = GetEffectGroundQueries();
                // The probe starts 0.5 above the actor: at y 10 the query runs from 10.5, so
                // ground slightly above the actor's origin can still be found. When the query
                // fails the actor keeps its place; x and z do not change.
                if (snapToGround && transform != nullptr && ground.groundHeight != nullptr) {
                    const vec3 at = transform->GetAbsPosition();
                    float height = at.y;
                    const int32_t world = cutscene != nullptr ? cutscene->worldIndex : 0;
                    if (ground.groundHeight(world, vec3(at.x, at.y + kSnapProbeHeight, at.z), height))
                        transform->SetAbsPosition(vec3(at.x, height, at.z));
                }
            }
        }
    }
    // Still set when Start never ran, ended early or found no valid mesh set.
    delete m_preloadMesh;
    m_preloadMesh = nullptr;
    if (!m_resident.IsEmpty())
        RenderResidency::ReleaseRefs(m_resident.Data(), m_resident.Count());
    m_resident.Clear();
    m_forcedLOD.Clear();
    if (m_clump.Users() > 0)
        m_clump.AddRef(-m_clump.Users());
    m_actor.Reset();
    // The base then destroys the undo records, last first: the take-over's,
    // then a draw command's weapon record put at the front.
}

// ---- Killing and removing.

void CcKillEntity::Start() {
    if (entityName.IsEmpty())
        return;
    // Looks among the world's entity names directly, not through the cutscene helpers that
    // CcRemoveEntity goes through.
    Entity* entity = EntityWorld::FindNamed(entityName);
    if (entity == nullptr)
        return;
    CoDamageableBase* damageable = CoDamageableBase::Of(entity);
    // Only an entity with a damageable component can die its own death; without one, or with
    // destroyImmediately, it is destroyed outright.
    if (damageable != nullptr && !destroyImmediately)
        damageable->Kill(kDAMAGE_None, nullptr);  // its death plays
    else
        entity->Destroy();
}

void CcRemoveEntity::Start() { CutsceneHelpers::Instance().DestroyActor(actorName); }

// ---- Effects.

CutsceneEffectCommand::~CutsceneEffectCommand() { delete m_clump; }

// Loading is requested once and readiness is reported regardless. The clump pointer blocks a
// second request, and a failed Create leaves it null so that a later call tries again.
bool CutsceneEffectCommand::Preload(float, bool) {
    if (m_clump != nullptr || !effect.IsValid())
        return true;
    m_clump = RsClumpInstance::Create(effect);
    if (m_clump != nullptr) {
        m_clump->AddRef(1);
        m_clump->Request(1);
    }
    return true;
}

void CutsceneEffectCommand::Spawn(Entity* owner) {
    EffectManager* manager = EffectManager::Get();
    // Checked before the matrix is built, since a single NaN would spread through the pose. On
    // this return m_handle is left as it was.
    if (manager == nullptr || !Finite(position) || !Finite(orientation))
        return;
    // The rotation is taken from the finished matrix and not from the Euler angles, so that it
    // matches the world pose, as the translation does.
    const Matrix44 world = CutsceneHelpers::Instance().MakeWorldMatrix(Euler(orientation), position);
    quat rotation = quat::FromMatrix(world);
    rotation.Normalize();
    const Cutscene* cutscene = CutsceneHelpers::Current();
    m_handle = manager->CreateEffect(effect, world.GetTranslation(), 1.0f, rotation,
                                     cutscene != nullptr ? cutscene->worldIndex : 0, owner, -1, 1.0f, true);
}

// Ends the effect only when this copy started, it is not to be kept and the handle still resolves,
// so an effect that is already gone is skipped. With kill it disappears at once, otherwise it
// winds down.
void CutsceneEffectCommand::EndAfterRun(bool kill) {
    EffectManager* manager = EffectManager::Get();
    if (started && !keepAliveAfterCutscene && manager != nullptr && m_handle.Get() != nullptr)
        manager->DestroyEffect(m_handle, kill ? EffectEnd::kImmediately : EffectEnd::kWindDown);
}

void CcCreateEffect::Start() {
    if (PassesGates())
        Spawn(nullptr);
}

void CcActorCreateEffect::Start() {
    if (!PassesGates())
        return;
    Entity* actor = CutsceneHelpers::Instance().FindActor(actorName);
    // Unlike in CcCreateEffect, a missing actor means no effect at all, even when attach is false.
    if (actor == nullptr)
        return;
    Spawn(actor);
    // The effect is first created at the command's own pose, whatever the actor's position, and
    // attached afterwards. Spawn can return without creating anything, hence the null test.
    if (EffectInstance* instance = Spawned().Get(); instance != nullptr && attach)
        instance->AttachToTransform(actor->GetCoTransform());
}

}  // namespace Yx
