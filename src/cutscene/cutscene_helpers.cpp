/*
 * Connects cutscene commands to the world: it finds, creates, places, hides and destroys actors,
 * and converts between cutscene space and world space. Most of it works on the current cutscene,
 * whose origin and actor table it reads and changes, so that cutscene must be set before a command
 * runs. Whatever depends on the particular game, such as respawning, teams, cameras and
 * controllers, goes through a replaceable services object, and blocking waits go through a
 * replaceable set of functions.
 */
#include "cutscene/cutscene_helpers.h"

#include "audio/audio_manager.h"
#include "core/euler.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_chain.h"
#include "physics/components/co_physics.h"
#include "platform/os/os_thread.h"
#include "render/scene/co_render_mesh.h"
#include "resources/rs_instance_mgr.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// Stands in while no services are set, so GetCutsceneGameServices can return a reference and its
// callers need no null check.
CutsceneGameServices g_noGame;
CutsceneGameServices* g_game = nullptr;

void DefaultSleep(uint32_t milliseconds) { OsSleep(milliseconds); }

void DefaultServiceResources() {
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get()) {
        resources->ServiceThread(nullptr, UINT32_MAX, UINT32_MAX, false, -1);
        resources->ProcessCompletions(false, UINT32_MAX, -1);
    }
}

void DefaultWaitForSoundGroup(const Name& group) {
    if (AudioManager* audio = AudioManager::Get())
        audio->WaitForSoundGroup(group);
}

CutsceneWaits g_waits{&DefaultSleep, &DefaultServiceResources, &DefaultWaitForSoundGroup};

CutsceneHelpers* g_standIn = nullptr;

// FindActor picks these names by index, so the order of the array matters: 0 and 1 mean the active
// camera, 2 the player, and 3 is the binding used for the player in multiplayer.
const Name& SpecialName(int which) {
    // Interned once; compared by identity.
    static const Name names[4] = {Name::Intern("global"), Name::Intern("camera"), Name::Intern("PlayerOne"),
                                  Name::Intern("$Avatar")};
    return names[which];
}

}  // namespace

// The services object is not owned: it has to outlive its use here, or be replaced first. Null
// returns to the built-in fallback. The previous pointer is handed back so that a caller can
// restore it.
CutsceneGameServices* SetCutsceneGameServices(CutsceneGameServices* services) {
    CutsceneGameServices* previous = g_game;
    g_game = services;
    return previous;
}

CutsceneGameServices& GetCutsceneGameServices() { return g_game != nullptr ? *g_game : g_noGame; }

// A null member selects the default for that wait, so g_waits never holds a null function and can
// be called unchecked.
CutsceneWaits SetCutsceneWaits(const CutsceneWaits& waits) {
    const CutsceneWaits previous = g_waits;
    g_waits.sleep = waits.sleep != nullptr ? waits.sleep : &DefaultSleep;
    g_waits.serviceResources = waits.serviceResources != nullptr ? waits.serviceResources : &DefaultServiceResources;
    g_waits.waitForSoundGroup =
        waits.waitForSoundGroup != nullptr ? waits.waitForSoundGroup : &DefaultWaitForSoundGroup;
    return previous;
}

const CutsceneWaits& GetCutsceneWaits() { return g_waits; }

// ---- CutsceneHelpers

CutsceneHelpers::~CutsceneHelpers() = default;

// The object returned can change as GetCutsceneHelpers starts or stops giving one, so fetch it
// anew rather than keep the reference across levels.
CutsceneHelpers& CutsceneHelpers::Instance() {
    if (CutsceneHelpers* helpers = GetCutsceneHelpers())
        return *helpers;
    // Between levels: a stand-in that lives to the end of the process.
    if (g_standIn == nullptr)
        g_standIn = new CutsceneHelpers;
    return *g_standIn;
}

void CutsceneHelpers::Hide(Entity& entity) {
    HideMessage message;
    entity.HandleMessage(message);
}

void CutsceneHelpers::Unhide(Entity& entity) {
    UnhideMessage message;
    entity.HandleMessage(message);
}

// Hides each matching entity that is not an actor of the cutscene and appends it to out, which is
// the caller's only record of what to unhide. Actors are gathered first so that the walk can leave
// them out. A negative or unknown world index hides nothing.
void CutsceneHelpers::CollectNonActors(Cutscene& cutscene, const Array<Name>& types, Array<EntityRef>& out) {
    Array<Entity*> actors;
    for (uint32_t i = 0; i < cutscene.ActorCount(); ++i)
        if (Entity* actor = cutscene.ActorAt(i))
            actors.PushBack(actor);
    EntityWorld* world = cutscene.worldIndex >= 0 ? EntityWorld::Get(uint32_t(cutscene.worldIndex)) : nullptr;
    if (world == nullptr)
        return;
    // Creation order: the same on every peer.
    for (uint32_t i = 0; i < world->EntityCount(); ++i) {
        Entity* entity = world->EntityAt(i);
        if (entity == nullptr || entity->IsDestroyed() || entity->GetComponent<CoRenderMesh>() == nullptr ||
            actors.Find(entity) >= 0 || !PrototypeChainHasAny(entity->GetPrototypeName(), types))
            continue;
        Hide(*entity);
        out.PushBack(EntityRef(entity));
    }
}

void CutsceneHelpers::TakeControl(CutsceneCommand& command, Entity& entity) {
    DisableController(command, entity);
    DetachFromScene(&command, entity);
    FreezePhysics(command, entity);
}

void CutsceneHelpers::FreezePhysics(CutsceneCommand& command, Entity& entity) {
    GetCutsceneGameServices().FreezePhysics(command, entity);
}

void CutsceneHelpers::DisableController(CutsceneCommand& command, Entity& entity) {
    GetCutsceneGameServices().DisableController(command, entity);
}

void CutsceneHelpers::PreloadActorResources(CutsceneCommand& command, Entity& entity) {
    GetCutsceneGameServices().PreloadActorResources(command, entity);
}

// The name is looked up first, so a second call with the same name returns the existing entity and
// ignores the prototype, placement and team. Position and rotation are in cutscene space. Null
// comes back without a current cutscene, or when nothing is found and the prototype, the world or
// the new entity is missing.
Entity* CutsceneHelpers::FindOrCreateActor(RTTIPrototype* prototype, const Name& actor, uint32_t worldIndex,
                                           const vec3& position, const quat& rotation, int32_t team) {
    if (current == nullptr)
        return nullptr;
    if (Entity* found = FindActor(actor))
        return found;
    if (prototype == nullptr)
        return nullptr;
    EntityWorld* world = EntityWorld::Get(worldIndex);
    if (world == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Warning, "Cutscene actor %s: no world %u", actor.CStr(), worldIndex);
        return nullptr;
    }
    Domain* domain = current->domain != nullptr ? current->domain : KnownDomainTable::Get(kKD_GameMission);
    Entity* entity = Entity::Create(actor, world, domain);
    if (entity == nullptr)
        return nullptr;
    entity->SetCreatingType(&prototype->GetEntityType());
    // Every component hears OnEntityCreated once, after all are in place.
    entity->SetCreating(true);
    prototype->Apply(*entity, true, ToWorldPosition(position), ToWorldRotation(rotation), 1.0f);
    entity->SetCreating(false);
    if (team != -2)
        GetCutsceneGameServices().SetActorTeam(*entity, team);
    // Bound last: while the prototype is applied and the team set, a lookup by this name does not
    // yet find the new entity.
    current->BindActor(actor, entity);
    return entity;
}

// Only an entity both registered for respawn and waiting for it is replaced. If the respawn yields
// nothing the old entity is returned, so a non-null argument never gives null.
Entity* CutsceneHelpers::ResolveActorEntity(Entity* entity) {
    if (entity == nullptr)
        return nullptr;
    CutsceneGameServices& game = GetCutsceneGameServices();
    if (!game.IsRegisteredForRespawn(*entity) || !game.IsAwaitingRespawn(*entity))
        return entity;
    Entity* replacement = game.RespawnNow(*entity);
    return replacement != nullptr ? replacement : entity;
}

// Unbinding comes first, so the name no longer leads to the entity when Destroy runs. The binding
// goes even if the entity was already destroyed.
void CutsceneHelpers::DestroyActor(const Name& actor) {
    if (current == nullptr)
        return;
    Entity* entity = current->UnbindActor(actor);
    if (entity != nullptr && !entity->IsDestroyed())
        entity->Destroy();
}

Entity* CutsceneHelpers::GetLocalPlayer() { return GetCutsceneGameServices().LocalPlayer(); }

// The special names win over the actor table: an entity bound as "camera" is never reached through
// here. "PlayerOne" is the local player in single player, but in multiplayer it is whatever the
// run has bound to "$Avatar".
Entity* CutsceneHelpers::FindActor(const Name& actor) {
    CutsceneGameServices& game = GetCutsceneGameServices();
    if (actor == SpecialName(0) || actor == SpecialName(1))
        return game.ActiveCamera();
    if (actor == SpecialName(2)) {
        if (!game.IsMultiplayer())
            return ResolveActorEntity(GetLocalPlayer());
        return current != nullptr ? current->GetActor(SpecialName(3)) : nullptr;
    }
    return current != nullptr ? current->GetActor(actor) : nullptr;
}

// Row-vector product: the rows of m are the origin's axes and row 3 its translation. With m[0] =
// (0, 0, -1) and translation (10, 0, 5), the point (1, 0, 0) becomes (10, 0, 4).
vec3 CutsceneHelpers::ToWorldPosition(const vec3& p) const {
    if (current == nullptr)
        return p;
    const float(&m)[4][4] = current->originMatrix.m;
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

quat CutsceneHelpers::ToWorldRotation(const quat& rotation) const {
    return current != nullptr ? current->originRotation * rotation : rotation;
}

// The translation is set before the product, so the origin also turns and moves the position.
// Without a current cutscene the result is identity and both arguments are dropped, whereas
// ToWorldPosition then returns its input.
Matrix44 CutsceneHelpers::MakeWorldMatrix(const Euler& degrees, const vec3& position) const {
    if (current == nullptr)
        return Matrix44::Identity();
    Matrix44 local = Matrix44::FromEuler(degrees);
    local.SetTranslation(position);
    return local * current->originMatrix;
}

// Undoes local * origin by multiplying with the inverse on the right: with an unrotated origin at
// (10, 0, 5), an entity at (12, 0, 5) yields (2, 0, 0). Either output may be null, and neither is
// written when there is no transform.
bool CutsceneHelpers::GetActorLocalTransform(const Entity& entity, quat* rotation, vec3* position) const {
    CoTransform* transform = entity.GetCoTransform();
    if (transform == nullptr)
        return false;
    Matrix44 local = transform->GetAbsMatrix();
    if (current != nullptr)
        local = local * Matrix44::InvertOrIdentity(current->originMatrix);
    // Removes scale, so that the quaternion is taken from a pure rotation.
    local.Orthonormalize();
    if (rotation != nullptr) {
        *rotation = quat::FromMatrix(local);
        rotation->Normalize();
    }
    if (position != nullptr)
        *position = local.GetTranslation();
    return true;
}

// The origin's rotation is kept both as a quaternion and inside the matrix. Building the matrix
// from the quaternion keeps the two in agreement, so change them together.
void CutsceneHelpers::SetOrigin(const vec3& position, const Euler& degrees) {
    if (current == nullptr)
        return;
    current->originRotation = quat::FromEuler(degrees);
    Matrix44 origin = Matrix44::FromQuat(current->originRotation);
    origin.SetTranslation(position);
    current->originMatrix = origin;
}

void CutsceneHelpers::PlaceActor(Entity& entity, const vec3& position, const Euler& degrees) const {
    CoTransform* transform = entity.GetCoTransform();
    if (transform == nullptr)
        return;
    const quat rotation = ToWorldRotation(quat::FromEuler(degrees));
    transform->SetAbsPositionAndOrientation(rotation, ToWorldPosition(position));
    // A transform that is also a physics body has its velocities zeroed, or it would carry its
    // earlier motion on from the new place.
    if (auto* physics = RTTICast<CoPhysics>(transform)) {
        physics->SetVelocity(vec3());
        physics->SetAngularVelocity(vec3());
        physics->SetAbsOrientationV(rotation);
    }
}

void CutsceneHelpers::CollectCommandsOfType(Array<CutsceneCommand*>& out, const RTTIType& type) const {
    if (current == nullptr || current->timeline == nullptr)
        return;
    for (CutsceneCommand* command : current->timeline->commands)
        if (command->IsA(type))
            out.PushBack(command);
}

// Appends to out without clearing it. A list kept for exactly this type is taken whole; one kept
// for another type is filtered with IsA. With no list, every component of every entity is tested.
void CollectWorldComponents(SimWorld& world, const RTTIType& type, Array<Component*>& out) {
    const int32_t index = world.FindComponentListIndex(type);
    if (index >= 0) {
        const Array<Component*>& list = world.TypeList(uint32_t(index));
        const bool exact = world.ListType(uint32_t(index)) == &type;
        for (Component* component : list)
            if (exact || component->IsA(type))
                out.PushBack(component);
        return;
    }
    for (uint32_t i = 0; i < world.EntityCount(); ++i) {
        const Entity* entity = world.EntityAt(i);
        if (entity == nullptr)
            continue;
        for (uint32_t c = 0; c < entity->ComponentCount(); ++c)
            if (Component* component = entity->ComponentAt(c); component != nullptr && component->IsA(type))
                out.PushBack(component);
    }
}

YX_SEAM("SetCutsceneGameServices", "cutscene", g_game != nullptr);

}  // namespace Yx
