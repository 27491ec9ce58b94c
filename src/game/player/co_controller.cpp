/*
 * Implements the controller layers that link a player or agent entity to what it possesses,
 * targets and sees. The agent layer tracks the possessed entity, routes impact reflex messages and
 * releases its look requests on removal. The player layer adds an owned HUD, a region listener
 * that follows the entity, per-tick countdowns and queries through the active camera. The ground
 * point is a cached result: Tick marks it invalid and UpdateGroundIntersection fills it again. The
 * region appears once the needed siblings exist and goes on removal, while the HUD lives until it
 * is replaced or the controller is destroyed.
 */
#include "game/player/co_controller.h"

#include <new>

#include "core/box3.h"
#include "core/string.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_physics.h"
#include "game/player/camera_registry.h"
#include "game/player/camera_view.h"
#include "input/input_state.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/components/region_listener.h"
#include "physics/world/kit_physics_world.h"
#include "sim/sim_world.h"
#include "ui/hud.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoController, Component)
YX_RTTI_DEFINE_ABSTRACT(CoController::BaseState, State)
YX_RTTI_DEFINE_ABSTRACT(CoControllerAgent, CoController)
YX_RTTI_DEFINE(CoControllerPlayer, CoControllerAgent)

const AttributeList& CoControllerPlayer::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoControllerPlayer, CoControllerAgent>([](AttributeDeclarer<CoControllerPlayer>&) {});
}

// The name is the type name of the current state; without a state machine or a current state it is
// an empty Name.
Name CoController::GetCutsceneRestoreStateName() const {
    const StateMachine* machine = GetStateMachine();
    const State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return state != nullptr ? state->GetType().GetName() : Name();
}

const AttributeList& CoControllerAgent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoControllerAgent, Component>([](AttributeDeclarer<CoControllerAgent>& d) {
        using C = CoControllerAgent;
        d.Member("SkipZTargetingRaycast", &C::skipZTargetingRaycast);
        d.Member("PostCutsceneState", &C::postCutsceneState)
            .SetDescription(
                "The state to enter once released from a cutscene. Each controller type has it's own default when "
                "this is not defined.");
    });
}

void CoControllerAgent::OnRemoved() {
    // Entity links are dropped first, then the look requests held in the sibling locomotion are
    // returned.
    Detach();
    CoLocomotion* locomotion = CoLocomotion::Of(GetEntity());
    for (int32_t& slot : m_lookRequests) {
        if (locomotion != nullptr)
            locomotion->ReleaseLookRequest(slot);
        // Reset even without a locomotion, so a second removal does not release the same slot
        // again.
        slot = -1;
    }
}

void CoControllerAgent::HandleMessage(Message& message) {
    if (const auto* begin = RTTICast<BeginImpactReflexMessage>(&message))
        BeginImpactReflex(begin->duration, begin->firstFlag, begin->secondFlag);
    else if (message.IsA(EndImpactReflexMessage::StaticType()))
        EndImpactReflex();
}

Name CoControllerAgent::GetPostCutsceneState() const {
    // A state set through the attribute wins; otherwise the controller type supplies its default.
    return postCutsceneState.IsEmpty() ? GetDefaultPostCutsceneState() : postCutsceneState;
}

vec3 CoControllerAgent::GetEyePosition() const {
    const Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    vec3 eye = transform->GetAbsPosition();
    if (const auto* physics = RTTICast<CoPhysics>(transform)) {
        // Eye height is 15/16 of the local box height above the transform's position: a box 1.6
        // high puts the eye 1.5 up. A transform that is not a CoPhysics has no box here, so its
        // bare position is returned.
        const Box3& box = physics->GetLocalBounds();
        eye.y += 0.9375f * (box.max.y - box.min.y);
    }
    return eye;
}

// Null means the controller's own entity, so possessing null returns control to it.
void CoControllerAgent::Possess(Entity* entity) { m_possessed.Set(entity != nullptr ? entity : GetEntity()); }

void CoControllerAgent::Detach() {
    m_possessed.Reset();
    m_target.Reset();
    m_leader.Reset();
    m_detached = true;
}

CoControllerPlayer* CoControllerPlayer::Of(const Entity* entity) {
    // The cache slot can hold another kind of controller, so the cast decides, and a mismatch
    // gives null.
    return entity != nullptr ? RTTICast<CoControllerPlayer>(entity->GetCachedComponent(kEntityCache_Controller))
                             : nullptr;
}

CoControllerPlayer::CoControllerPlayer() : m_countdowns(kMEMTAG_Gameplay) {}

CoControllerPlayer::~CoControllerPlayer() {
    DeleteRegion();
    delete m_hud;
}

void CoControllerPlayer::DeleteRegion() {
    delete m_region;
    // Nulled because removal and the destructor both come here, and because OnSiblingAdded builds
    // a region only while this is null.
    m_region = nullptr;
}

void CoControllerPlayer::OnRemoved() {
    CoControllerAgent::OnRemoved();
    DeleteRegion();
}

void CoControllerPlayer::Tick(float dt) {
    // Countdowns are in ticks, not seconds: a value of 3 reaches 0 after three calls whatever dt
    // is. Finished entries stay in the map at 0.
    for (auto& counter : m_countdowns)
        if (counter.value > 0)
            --counter.value;
    // The camera may move between ticks, so the cached point must be computed again before use.
    m_groundPointValid = false;
    if (m_hud != nullptr)
        m_hud->Update(dt);
}

void CoControllerPlayer::OnSiblingAdded(Component& sibling) {
    Entity* entity = GetEntity();
    // Siblings can arrive in different orders, so this runs for each one and waits until a
    // transform exists; an existing region is never built twice.
    if (entity == nullptr || m_region != nullptr || entity->GetCoTransform() == nullptr)
        return;
    // Other siblings do not trigger the build: it takes the transform itself or a physics
    // character.
    if (&sibling != entity->GetCoTransform() && dynamic_cast<CoPhysicsCharacter*>(&sibling) == nullptr)
        return;
    auto* world = dynamic_cast<SimWorld*>(entity->GetWorld());
    if (world == nullptr)
        return;
    const float s = GetRegionSize();
    // The size is a half extent: 5 gives a cube 10 units wide, centred on the tracked position.
    const Box3 box{vec3(-s, -s, -s), vec3(s, s, s)};
    m_region = new (std::nothrow) RegionListener(kRegionLayer, entity->GetCoTransform()->GetAbsPosition(), box, *world);
    if (m_region != nullptr)
        m_region->SetTrackedEntity(entity);
}

void CoControllerPlayer::Possess(Entity* entity) {
    CoControllerAgent::Possess(entity);
    // Uses the same null rule as the base, so the HUD's owner and the possessed entity agree.
    if (m_hud != nullptr)
        m_hud->SetOwner(entity != nullptr ? entity : GetEntity());
}

void CoControllerPlayer::SetHUDHidden(bool hidden) {
    if (m_hud != nullptr)
        m_hud->HideAll(hidden);
}

// The caller owns the result, which is null when allocation fails; SetHUD takes that ownership
// over.
Hud* CoControllerPlayer::CreateHUD() { return new (std::nothrow) Hud(GetEntity()); }

void CoControllerPlayer::SetHUD(Hud* hud) {
    // Setting the current HUD again must return here, or the delete below would free the object
    // about to be stored.
    if (hud == m_hud)
        return;
    delete m_hud;
    m_hud = hud;
}

int32_t CoControllerPlayer::GetCountdown(uint32_t key) const {
    const int32_t* counter = m_countdowns.Find(key);
    // An unknown key reads as 0, the same as a countdown that has run out.
    return counter != nullptr ? *counter : 0;
}

void CoControllerPlayer::TransferToEntity(Entity*, Entity* newEntity, int32_t, bool) {
    // A null new entity leaves the HUD with its present owner.
    if (m_hud != nullptr && newEntity != nullptr)
        m_hud->SetOwner(newEntity);
}

Entity* CoControllerPlayer::ActiveCamera() const {
    CameraRegistry* registry = CameraRegistry::Get();
    return registry != nullptr ? registry->GetPlayerActiveCamera(GetEntity()) : nullptr;
}

void CoControllerPlayer::UpdateGroundIntersection() {
    Entity* camera = ActiveCamera();
    CoTransform* transform = camera != nullptr ? camera->GetCoTransform() : nullptr;
    if (transform == nullptr) {
        m_groundPointValid = true;
        return;
    }
    const vec3 eye = transform->GetAbsPosition();
    // The camera looks along its local negative Z axis, so rotating that axis by the orientation
    // gives the view direction.
    const vec3 view = quat::Rotate(vec3(0.0f, 0.0f, -1.0f), transform->GetAbsOrientation());
    // The far end of the ray serves both as the cast's end and as the answer when nothing is hit.
    m_groundPoint = eye + view * kGroundRayLength;
    // A LocalGame controller's lines stay out of the Game trace.
    const EntityWorld* world = GetEntity()->GetWorld();
    // The trace text is built only for a traced world, so other controllers skip the string work.
    if (IsSyncTraced(world)) {
        String text;
        AppendSyncTraceName(text, camera->GetName().CStr());
        text.AppendChar(' ');
        AppendTraceVector(text, eye);
        text.AppendChar(' ');
        AppendTraceVector(text, m_groundPoint);
        WriteSyncTraceLine(world, "UpdateGroundIntersection", text.CStr());
    }
    // The level's collision lives in the Game world's physics: read only.
    RayHit hit;
    if (GetCombatPhysics().CastRay(eye, m_groundPoint, &hit, 1, kGroundRayQuery, nullptr) > 0) {
        // One hit is requested, and its position replaces the far end.
        m_groundPoint = hit.position;
        if (IsSyncTraced(world)) {
            String text;
            AppendTraceVector(text, m_groundPoint);
            WriteSyncTraceLine(world, "TargetGroundHit", text.CStr());
        }
    }
    m_groundPointValid = true;
}

vec3 CoControllerPlayer::GetCameraRelativeDirection(const ControllerState& input) const {
    Entity* camera = ActiveCamera();
    CoTransform* transform = camera != nullptr ? camera->GetCoTransform() : nullptr;
    // Without an active camera there is no frame to turn the stick into, so the result is a zero
    // direction.
    if (transform == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    return CameraView::StickToWorld(vec2(input.stick[kStick_Left][0], input.stick[kStick_Left][1]), *transform);
}

void CoControllerPlayer::SetInteractor(Entity* entity) {
    // Null or an entity without an interaction leaves the previous interactor in place; this call
    // cannot clear it.
    if (entity != nullptr && GetCombatGameplay().HasInteraction(*entity))
        m_interactor.Set(entity);
}

}  // namespace Yx
