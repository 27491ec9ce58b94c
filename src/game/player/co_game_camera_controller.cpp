// CoGameCameraController: reflection, lifecycle, the settings slots, the
// targets, the field of view and the hints. The chase itself is in
// game_camera_chase.cpp, the input and the ground-slope pitch in
// game_camera_input.cpp.
#include "game/player/co_game_camera_controller.h"

#include <algorithm>
#include <cmath>

#include "core/math_util.h"
#include "core/trace.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_controller_local_player.h"
#include "game/player/co_controller_slave_player.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "profile/data/game_options.h"
#include "ui/flash/local_game_options.h"

namespace Yx {

// Holds the state that steers the player's chase camera and decides who controls it. Components
// fill settings slots by priority. Activating a slot hands its settings and entities to the target
// trackers, resets the immediate ideals and starts a lens blend. A hint can overlay the current
// slot with its own record and, when locked, its own field of view; ending it gives both back to
// the slot. Each Tick tells the listeners, runs the base tick, advances the lens and sets the
// focus, while the state machine's states run the chase on the same trackers, slots and spherical
// position.
YX_RTTI_DEFINE(CoGameCameraController, CoCameraController)
YX_RTTI_DEFINE_ABSTRACT(CoGameCameraController::BaseState, State)
YX_RTTI_DEFINE(CoGameCameraController::State_Chase, CoGameCameraController::BaseState)
YX_RTTI_DEFINE(CoGameCameraController::State_Hover, CoGameCameraController::State_Chase)

namespace game_camera {

// The profile option at which a slot's field of view applies unscaled.
constexpr float kNeutralFovOption = 50.0f;
// The scale is the inverse of the neutral option, so 50 * 0.02 = 1. An option of 60 turns a slot's
// 70 degrees into 84. Change the two constants together.
constexpr float kFovOptionScale = 0.02f;
constexpr float kMinFieldOfView = 1.0f;
constexpr float kMaxFieldOfView = 170.0f;
constexpr int32_t kFovSteps = 6;
constexpr float kFovBlendMinDifference = 1e-5f;

// The division by 360 halves the angle and converts it to radians, so 90 degrees gives a focal
// value of 1. The limits of 1 and 170 degrees keep the tangent away from 0 and from its pole at
// 180.
float FocalOf(float degrees) { return 1.0f / std::tan(degrees * kPi / 360.0f); }
float DegreesOfFocal(float focal) { return RadToDeg(2.0f * std::atan(1.0f / focal)); }

// Entities are held by handle and looked up again at each use, so one that has gone yields null
// instead of a dangling pointer.
Entity* LiveEntity(EntityHandle handle) {
    Entity* entity = nullptr;
    return EntityHandleTable::Find(handle, &entity) == EntityHandleTable::kLive ? entity : nullptr;
}

// The simulated controller's scripted forced look places this machine's
// chase camera directly.
void ApplyChaseCamera(Entity& local, const vec3& position, const vec3& target) {
    // Each lookup can come back empty, for instance before a chase camera exists, and the request
    // is then dropped. The cast leaves a camera driven by another kind of controller alone.
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* camera = registry != nullptr ? registry->GetChaseCamera(&local) : nullptr;
    CoCameraController* controller = camera != nullptr ? camera->GetComponent<CoCameraController>() : nullptr;
    if (auto* chase = RTTICast<CoGameCameraController>(controller))
        chase->ApplyCameraTransform(position, target);
}

// The bool exists only to run this lambda during static initialisation. The current hooks are read
// first and written back with one field changed, so hooks installed elsewhere survive.
const bool g_chaseCameraHookInstalled = [] {
    LocalPlayerHooks hooks = GetLocalPlayerHooks();
    hooks.applyChaseCamera = &ApplyChaseCamera;
    SetLocalPlayerHooks(hooks);
    return true;
}();

}  // namespace game_camera

using namespace game_camera;

const AttributeList& CoGameCameraController::GetAttributeList() {
    static AttributeListHolder holder;
    using C = CoGameCameraController;
    // The defaults declared here repeat the member initialisers in the class, such as 0.5 for
    // stoppingFactor and 10 for the tolerances. Keep both in step, or an object would differ from
    // its declared defaults.
    return holder.Get<C, CoCameraController>([](AttributeDeclarer<C>& d) {
        d.Member("NamedCameraSettings", &C::namedCameraSettings)
            .SetDescription("Array of camera settings hashed on names. Home for script cameras since we can't create "
                            "camera settings in lua");
        d.Member("StoppingFactor", &C::stoppingFactor).SetDefault(Any::MakeFloat(0.5f));
        d.Member("SoftLockFactor", &C::softLockFactor).SetDefault(Any::MakeFloat(0.5f));
        d.Member("CameraHintAzimuthSpeed", &C::cameraHintAzimuthSpeed)
            .SetDefault(Any::MakeFloat(0.5f))
            .SetDescription("The speed of the immediate ideals during a camera hing along the azimuth");
        d.Member("CameraHintAltitudeSpeed", &C::cameraHintAltitudeSpeed)
            .SetDefault(Any::MakeFloat(0.5f))
            .SetDescription("The speed of the immediate ideals during a camera hing along the altitude");
        d.Member("CameraHintAzimuthTolerance", &C::cameraHintAzimuthTolerance)
            .SetDefault(Any::MakeFloat(10.0f))
            .SetDescription("Azimuth tolerance in degrees for when the camera hint considers itself on target");
        d.Member("CameraHintAltitudeTolerance", &C::cameraHintAltitudeTolerance)
            .SetDefault(Any::MakeFloat(10.0f))
            .SetDescription("Altitude tolerance in degrees for when the camera hint considers itself on target");
        d.Member("CameraHintTargetSpringK", &C::cameraHintTargetSpringK)
            .SetDefault(Any::MakeFloat(50.0f))
            .SetDescription("Spring K for the secondary target data during a camera hint. A higher number will make "
                            "the camer hint move faster");
        d.Member("InputHoldTime", &C::inputHoldTime).SetDefault(Any::MakeFloat(2.0f));
    });
}

// The unchecked cast relies on these states being added only to a CoGameCameraController's own
// machine, as OnAdded does. A null owner stays null, which is why the callers test the result.
CoGameCameraController* CoGameCameraController::BaseState::Controller() const {
    return static_cast<CoGameCameraController*>(GetOwner());
}

void CoGameCameraController::State_Chase::Tick(float dt) {
    if (CoGameCameraController* controller = Controller())
        controller->ChaseTick(dt);
}

// The flag must not outlive the state that was reading the stick. State_Hover inherits this, so
// leaving either state clears it.
void CoGameCameraController::State_Chase::OnExit() {
    if (CoGameCameraController* controller = Controller())
        controller->m_pitchInputActive = false;
}

void CoGameCameraController::State_Hover::Tick(float dt) {
    if (CoGameCameraController* controller = Controller())
        controller->HoverTick(dt);
}

// slotInUse is what release and ResetGoals go by, so all slots must start free whatever the
// default of CameraSettings is.
CoGameCameraController::CoGameCameraController() : namedCameraSettings(kMEMTAG_Gameplay) {
    for (CameraSettings& slot : m_slots)
        slot.slotInUse = false;
}

CoGameCameraController::~CoGameCameraController() = default;

CoCamera* CoGameCameraController::Camera() const {
    return GetEntity() != nullptr ? GetEntity()->GetComponent<CoCamera>() : nullptr;
}

// ---- Lifecycle.

void CoGameCameraController::OnAdded() {
    // The base seeds the shake noise from this world's generator: the
    // LocalGame world's for the chase camera.
    CoCameraController::OnAdded();
    // Copied here and not in the constructor, because the reflected value can be set between
    // construction and attachment.
    m_workingStoppingFactor = stoppingFactor;
    Entity* self = GetEntity();
    // The player is known here when the registry made the camera for it;
    // otherwise the first settings slot names it.
    Entity* owner = CameraRegistry::GetPlayerOfCamera(self);
    m_owner = owner != nullptr ? owner->Handle() : kNoEntity;
    for (int32_t i = 0; i < kCameraTargetCount; ++i) {
        m_targets[i].camera.Set(self);
        // The loop index also selects the entry of m_followed. Entry 2 belongs to the hint record,
        // so kCameraTargetCount must not grow past 2 without moving it. The snap makes the camera
        // start on its owner instead of springing toward it.
        if (owner != nullptr)
            TrackEntity(m_targets[i], owner, i, true);
    }
    m_hint.record.camera.Set(self);
    StateMachine& machine = GetOrCreateStateMachine();
    // The machine takes over a state only when AddState succeeds; a refused one is still ours and
    // is deleted here.
    for (State* state : {static_cast<State*>(new State_Chase()), static_cast<State*>(new State_Hover())})
        if (state != nullptr && !machine.AddState(state))
            delete state;
    if (State* chase = machine.FindState(State_Chase::StaticType()))
        machine.ForceSwitch(chase);
    m_yawInput = 0.0f;
    m_pitchInput = 0.0f;
}

void CoGameCameraController::OnRemoved() {
    // The listeners are not owned, so only the pointers are dropped.
    m_listeners.Clear();
    CoCameraController::OnRemoved();
}

void CoGameCameraController::AddPreTickListener(ICameraPreTickListener* listener) {
    // A listener already in the list is not added again, so it is told once per tick and a single
    // removal is enough.
    if (listener != nullptr && m_listeners.Find(listener) < 0)
        m_listeners.PushBack(listener);
}

void CoGameCameraController::RemovePreTickListener(ICameraPreTickListener* listener) { m_listeners.Remove(listener); }

void CoGameCameraController::LookAt(const vec3&, const vec3&, float, float) {}

bool CoGameCameraController::AllowsCameraShake() const {
    return m_currentSlot >= 0 ? m_slots[m_currentSlot].allowCameraShake : m_noSlot.allowCameraShake;
}

// ---- Slots.

const CameraSettings* CoGameCameraController::Slot(int32_t priority) const {
    // Answers the slot whether or not it is in use; callers that care must check slotInUse.
    return IsCameraPriority(priority) ? &m_slots[priority] : nullptr;
}

CameraSettings* CoGameCameraController::Slot(int32_t priority) {
    return IsCameraPriority(priority) ? &m_slots[priority] : nullptr;
}

// Never null: without a current slot it answers m_noSlot. The result is a live reference, so
// writing through it changes the stored settings.
CameraSettings& CoGameCameraController::Active() { return m_currentSlot >= 0 ? m_slots[m_currentSlot] : m_noSlot; }

// The answered handle is the priority itself, or -1 when refused. The settings are copied whole,
// so later changes to the caller's object have no effect here, and whatever the slot held before
// is overwritten.
int32_t CoGameCameraController::SetSettingsSlot(const CameraSettings* settings, int32_t priority, Entity* owner,
                                                int32_t mode) {
    if (settings == nullptr || !IsCameraPriority(priority))
        return -1;
    CameraSettings& slot = m_slots[priority];
    slot = *settings;
    // The copied settings may carry finished flags from an earlier use; clearing them lets the
    // ideals run again.
    for (TransientIdealSpherical& ideal : slot.immediateIdealSettings)
        ideal.finished = false;
    slot.slotInUse = true;
    slot.targets[kTARGET_Primary] = owner != nullptr ? owner->Handle() : kNoEntity;
    if (owner != nullptr)
        m_owner = owner->Handle();
    // Only a strictly higher priority takes over. With slot 3 current, filling 5 activates it and
    // filling 2 just waits. Without a slot the current index is -1, so every valid priority
    // activates.
    if (m_currentSlot < priority)
        ActivateSettingsSlot(priority, mode);
    return priority;
}

// The caller's handle is reset to -1 before anything else, so releasing the same handle twice does
// nothing the second time.
void CoGameCameraController::ReleaseSettingsSlot(int32_t mode, int32_t& handle) {
    if (handle == -1)
        return;
    const int32_t released = handle;
    handle = -1;
    if (!IsCameraPriority(released))
        return;
    m_slots[released].slotInUse = false;
    if (released != m_currentSlot)
        return;
    int32_t next = -1;
    // The highest slot still in use takes over: with 2 and 5 filled and 9 released, the search
    // stops at 5. If none is left, the index becomes -1 and Active falls back to the defaults.
    for (int32_t p = kCP_Num - 1; p >= 0 && next < 0; --p)
        if (m_slots[p].slotInUse)
            next = p;
    m_currentSlot = next;
    // Either side can force the snap. The released slot's settings are still readable, since
    // releasing only clears its flag.
    if (next >= 0)
        ActivateSettingsSlot(next, m_slots[released].alwaysSnap || m_slots[next].alwaysSnap ? 2 : mode);
}

void CoGameCameraController::ActivateSettingsSlot(int32_t priority, int32_t mode) {
    if (!IsCameraPriority(priority))
        return;
    // Must be set before the hint is ended below, because EndCameraHint takes the field of view
    // from the current slot.
    m_currentSlot = priority;
    CameraSettings& slot = m_slots[priority];
    if (slot.alwaysSnap)
        mode = 2;
    // Ending the hint also lifts its lock; otherwise SetFieldOfView further down would refuse the
    // new slot's value. A locked hint that the slot does allow keeps its lens until it ends.
    if (!slot.allowCameraHint && m_hint.active)
        EndCameraHint();
    ResetGoals();
    for (int32_t i = 0; i < kCameraTargetCount; ++i) {
        m_targets[i].ApplySettings(slot, i);
        // A slot without a live entity leaves the tracker on whatever it followed before.
        if (Entity* entity = LiveEntity(slot.targets[i]))
            TrackEntity(m_targets[i], entity, i, mode == 2);
    }
    if (mode == 2) {
        // The targets must already have snapped, since the camera is placed about the orbit point.
        // m_spherical holds radius, azimuth and altitude in x, y and z, so the offset is the
        // direction of the two angles times the radius.
        const vec3 target = OrbitPoint();
        ApplyCameraTransform(target + SphericalDirection(m_spherical.y, m_spherical.z) * m_spherical.x, target);
    }
    SetFieldOfView(slot.fieldOfView, mode);
    m_cameraTime = 0.0f;
}

// Switches off the immediate ideals, so the axes fall back to the natural ideals or the stick.
// Free slots are skipped because SetSettingsSlot overwrites them when they are filled.
void CoGameCameraController::ResetGoals() {
    for (CameraSettings& slot : m_slots) {
        if (!slot.slotInUse)
            continue;
        for (TransientIdealSpherical& ideal : slot.immediateIdealSettings) {
            ideal.enabled = false;
            ideal.holdTimer = 0.0f;
            ideal.holdTime = 0.0f;
        }
    }
}

void CoGameCameraController::SetSlotTarget(int32_t handle, Entity* entity) {
    if (!IsCameraPriority(handle))
        return;
    // For a slot that is not current this only stores the handle, and activation picks it up
    // later. A null entity clears the stored target, but the tracker keeps its present one.
    m_slots[handle].targets[kTARGET_Primary] = entity != nullptr ? entity->Handle() : kNoEntity;
    if (handle == m_currentSlot && entity != nullptr)
        TrackEntity(m_targets[kTARGET_Primary], entity, kTARGET_Primary, false);
}

// ---- Targets.

void CoGameCameraController::TrackEntity(CameraTargetTracker& record, Entity* entity, int32_t slotIndex, bool snap) {
    const EntityWorld* own = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    // An entity of the camera's own world, or null, is handed to the record directly, and its
    // m_followed entry is cleared so that RefreshFollowedPoints does not overwrite the record.
    if (entity == nullptr || entity->GetWorld() == own) {
        m_followed[slotIndex] = kNoEntity;
        record.ResetToEntity(entity, snap);
        return;
    }
    // An entity of another world (the Game world's) is followed through an
    // uncounted handle: the record tracks its position as a point.
    CoTransform* transform = entity->GetCoTransform();
    m_followed[slotIndex] = entity->Handle();
    // Without a transform the record stays at its present look point, so the view does not jump to
    // the origin.
    record.ResetToPoint(transform != nullptr ? transform->GetAbsPosition() : record.LookPoint(), snap);
}

void CoGameCameraController::RefreshFollowedPoints() {
    // The order must match m_followed: primary, secondary, hint.
    CameraTargetTracker* records[3] = {&m_targets[0], &m_targets[1], &m_hint.record};
    for (int32_t i = 0; i < 3; ++i) {
        if (m_followed[i] == kNoEntity)
            continue;
        Entity* entity = LiveEntity(m_followed[i]);
        CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        // Once the entity is gone its handle is dropped and the record keeps the last raw
        // position, so the camera holds there.
        if (transform == nullptr) {
            m_followed[i] = kNoEntity;
            continue;
        }
        records[i]->rawPosition = transform->GetAbsPosition();
        records[i]->rawForward = transform->GetAbsZAxis();
    }
}

vec3 CoGameCameraController::OrbitPoint() const {
    return m_hint.active && m_hint.ownRecord ? m_hint.record.LookPoint() : m_targets[kTARGET_Primary].LookPoint();
}

// ---- Field of view.

float CoGameCameraController::FovOption() const {
    const GameOptions* options = LocalGameOptions();
    const float option = options != nullptr ? options->fov : kNeutralFovOption;
    // A NaN option would also compare unequal to the last one on every tick and restart the blend
    // each time, so it is replaced by the neutral value.
    return std::isfinite(option) ? option : kNeutralFovOption;
}

void CoGameCameraController::SetFieldOfView(float degrees, int32_t kind) {
    // Because a locked hint refuses every change, StartCameraHint sets its lens before it becomes
    // active, and EndCameraHint clears the hint before restoring the slot's.
    if (LockedHint())
        return;
    CoCamera* camera = Camera();
    float target = FovOption() * kFovOptionScale * degrees;
    if (!std::isfinite(target))
        target = CoCamera::kDefaultFieldOfView;
    // An option of 100 doubles 90 degrees to 180, which is cut to 170.
    target = std::clamp(target, kMinFieldOfView, kMaxFieldOfView);
    const float current = camera != nullptr ? camera->GetFieldOfView() : CoCamera::kDefaultFieldOfView;
    m_lens.goal = FocalOf(target);
    if (kind == 2) {
        if (camera != nullptr)
            camera->SetFieldOfView(target);
        m_lens.focal = m_lens.goal;
        m_lens.velocity = 0.0f;
        m_lens.blending = false;
        m_lens.stepsLeft = -1;
        return;
    }
    // Starting from what the camera shows now lets a new request interrupt a running blend without
    // a jump.
    m_lens.focal = FocalOf(current);
    m_lens.blending = true;
    if (kind == 1) {
        m_lens.stepsLeft = kFovSteps;
        // The steps are counted in ticks, not seconds. Going from a focal value of 1.0 to 1.6 adds
        // 0.1 on each of six ticks.
        m_lens.step = (m_lens.goal - m_lens.focal) / float(kFovSteps);
        m_lens.velocity = 0.0f;
    } else {
        // A count that is not positive selects the spring in Tick. The velocity is kept, so a
        // spring blend given a new goal carries on smoothly.
        m_lens.stepsLeft = -1;
    }
}

void CoGameCameraController::StartFovBlend(float speed) {
    CoCamera* camera = Camera();
    const float current = camera != nullptr ? camera->GetFieldOfView() : CoCamera::kDefaultFieldOfView;
    m_fovBlendActive = true;
    m_fovBlendPrevious = current;
    const float difference = std::fabs(DegreesOfFocal(m_lens.goal) - current);
    // The rate is the share of the whole change made per second: a speed of 30 over 20 degrees
    // gives 1.5. It measures against the lens goal, so set the field of view first. A negligible
    // difference gives 0 and avoids the division.
    m_fovBlendRate = difference < kFovBlendMinDifference || !std::isfinite(difference) ? 0.0f : speed / difference;
}

// ---- Tick.

void CoGameCameraController::Tick(float dt) {
    // A listener may leave while it is told.
    Array<ICameraPreTickListener*> listeners = m_listeners;
    // Looping over a copy stays valid while the real list changes. The lookup skips a listener
    // removed by an earlier one in this pass, and one added now is first told on the next tick.
    for (ICameraPreTickListener* listener : listeners)
        if (m_listeners.Find(listener) >= 0)
            listener->OnCameraPreTick();
    CoCamera* camera = Camera();
    if (camera != nullptr) {
        CoCameraController::Tick(dt);
        camera->InvalidateMatrices();
    }
    const float option = FovOption();
    // The new option is recorded even if a locked hint refuses the change or no slot is current;
    // EndCameraHint and slot activation read the option afresh.
    if (option != m_lastFovOption) {
        m_lastFovOption = option;
        if (m_currentSlot >= 0)
            SetFieldOfView(m_slots[m_currentSlot].fieldOfView, 0);
    }
    if (m_lens.blending) {
        if (m_lens.stepsLeft > 0) {
            m_lens.focal += m_lens.step;
            if (--m_lens.stepsLeft == 0) {
                // The last step writes the goal itself, so rounding in the six additions leaves no
                // error.
                m_lens.focal = m_lens.goal;
                m_lens.blending = false;
            }
        } else {
            // The velocity is updated first and then moves the focal value. Within 0.001 of the
            // goal the blend is closed, so the spring does not creep on forever.
            m_lens.velocity += SpringRK4Delta(m_lens.velocity, m_lens.focal - m_lens.goal,
                                              m_lens.stiffness, dt, m_lens.damping);
            m_lens.focal += m_lens.velocity * dt;
            if (std::fabs(m_lens.focal - m_lens.goal) < 0.001f) {
                m_lens.focal = m_lens.goal;
                m_lens.velocity = 0.0f;
                m_lens.blending = false;
            }
        }
        // Runs on the closing tick too, so the exact goal reaches the camera.
        if (camera != nullptr)
            camera->SetFieldOfView(DegreesOfFocal(m_lens.focal));
    }
    if (camera != nullptr) {
        const CameraTargetTracker& focus = m_hint.active && m_hint.ownRecord ? m_hint.record : m_targets[0];
        camera->FocusOn(focus.LookPoint());
    }
}

// ---- Hints.

void CoGameCameraController::BlendFromCamera(Entity* camera, bool breakable, float radiusSpeedScale) {
    CoCamera* other = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
    if (other == nullptr)
        return;
    const vec3 position = other->GetAbsPosition();
    const vec3 view = other->GetForward();
    const float fieldOfView = other->GetFieldOfView();
    if (!IsFinite(position) || !IsFinite(view) || !std::isfinite(fieldOfView) || !std::isfinite(radiusSpeedScale)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoGameCameraController::BlendFromCamera: non-finite view refused");
        return;
    }
    SpringVec3& spring = m_targets[kTARGET_Primary].targetSpring;
    // Ends any travel left in the primary target's spring, so it does not drift while the hint has
    // the view.
    spring.position = spring.goal;
    spring.velocity = vec3();
    // The hinted point lies one natural radius ahead of the source camera, so orbiting it at that
    // radius puts this camera where the source stood. With a radius of 5 the point is 5 units
    // along its view.
    const float radius = Active().naturalIdealSettings[kCAMAXIS_Radius].ideal;
    StartCameraHint(nullptr, position + view * radius, position, true, true, fieldOfView, breakable);
    SnapToIdeal();
    // After the snap, which resets it: the scale slows the radius on its
    // way back once the hint ends.
    m_radiusSpeedScale = radiusSpeedScale;
}

void CoGameCameraController::StartCameraHint(Entity* target, const vec3& targetPosition, const vec3& cameraPosition,
                                             bool ownRecord, bool lock, float fieldOfView, bool breakable) {
    if (!IsFinite(targetPosition) || !IsFinite(cameraPosition) || !std::isfinite(fieldOfView)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoGameCameraController::StartCameraHint: non-finite hint refused");
        return;
    }
    if (!Active().allowCameraHint)
        return;
    // Has to come before the hint is marked active, since a locked hint would refuse its own field
    // of view.
    if (fieldOfView != 0.0f)
        SetFieldOfView(fieldOfView, 0);
    m_hint.active = true;
    m_hint.target = target != nullptr ? target->Handle() : kNoEntity;
    m_hint.targetPosition = targetPosition;
    m_hint.hasEntity = target != nullptr;
    m_hint.cameraPosition = cameraPosition;
    m_hint.ownRecord = ownRecord;
    m_hint.lock = lock;
    m_hint.placed = false;
    m_hint.breakable = breakable;
    m_hint.arrived = false;
    // Starting from a copy of the primary record, with its followed entity, lets the hint's
    // springs begin where the view is now.
    m_hint.record = m_targets[kTARGET_Primary];
    m_followed[2] = m_followed[0];
    if (ownRecord) {
        if (target == nullptr) {
            m_followed[2] = kNoEntity;
            m_hint.record.ResetToPoint(targetPosition, false);
        }
    } else {
        if (target != nullptr) {
            TrackEntity(m_hint.record, target, 2, false);
        } else {
            m_followed[2] = kNoEntity;
            m_hint.record.ResetToPoint(targetPosition, false);
        }
        // Without offsets the record looks at the hinted point itself.
        CameraTargetTracker& record = m_hint.record;
        record.offset = vec3();
        record.offsetGoal = vec3();
        record.currentOffset = vec3();
        record.offsetVelocity = vec3();
        record.lookPoint = record.targetSpring.position;
    }
    // Levels the ground-slope tilt for the locked view but keeps the spring's tuned stiffness and
    // damping.
    if (lock)
        m_discPitch = SpringFloat{0.0f, 0.0f, 0.0f, m_discPitch.k, m_discPitch.dampingRatio};
}

void CoGameCameraController::EndCameraHint() {
    if (!m_hint.active)
        return;
    if (m_hint.ownRecord) {
        CameraTargetTracker& primary = m_targets[kTARGET_Primary];
        // The primary record takes over the hint's look point and then returns to its target
        // without a snap, so the view glides back. An entity of another world is tried first, then
        // one of this world, then the last raw position.
        primary.lookPoint = m_hint.record.LookPoint();
        if (Entity* followed = LiveEntity(m_followed[0]))
            TrackEntity(primary, followed, 0, false);
        else if (Entity* own = primary.target.Get())
            primary.ResetToEntity(own, false);
        else
            primary.ResetToPoint(primary.rawPosition, false);
    }
    // The lock must be gone before the slot's field of view is restored below.
    m_hint.active = false;
    m_hint.target = kNoEntity;
    m_hint.hasEntity = false;
    m_hint.placed = false;
    m_hint.arrived = false;
    m_followed[2] = kNoEntity;
    if (m_currentSlot >= 0)
        SetFieldOfView(m_slots[m_currentSlot].fieldOfView, 0);
    ResetGoals();
}

// ---- The owner's camera-limit flag.

Entity* CoGameCameraController::Owner() {
    // While no owner is known, each call asks the registry again, so a late registration is still
    // found. A dead handle is replaced the same way.
    Entity* owner = LiveEntity(m_owner);
    if (owner == nullptr) {
        // The registry stores a camera after making it: the player is known
        // once the camera is announced.
        owner = CameraRegistry::GetPlayerOfCamera(GetEntity());
        m_owner = owner != nullptr ? owner->Handle() : kNoEntity;
    }
    return owner;
}

// Only sets the flag and does not clear it, so calling it several times in one tick is harmless.
void CoGameCameraController::RaiseCameraLimit() {
    // Only the owner's local controller: its pad supplement carries the
    // flag, and every peer tells that player's simulated controller.
    if (CoControllerLocalPlayer* local = CoControllerLocalPlayer::Of(Owner()))
        local->cameraLimitReached = true;
}

}  // namespace Yx
