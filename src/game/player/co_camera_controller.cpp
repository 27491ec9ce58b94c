/*
 * Runs the shakes of a camera entity and gives concrete controllers a shared look-at and empty
 * operations to override. AddCameraShake stores an owned instance. Each Tick then ages the
 * instances, picks the strongest at the camera's position and turns it into a noise-driven offset
 * and rotation, which it hands to the sibling CoCamera. Shakes are not summed: one index selects
 * the shake that shows, so it must be chosen again whenever the array changes. One clock and one
 * noise generator serve all shakes, and handles carry a generation so that those of ended shakes
 * are recognised.
 */
#include "game/player/co_camera_controller.h"

#include "core/euler.h"
#include "core/matrix44.h"
#include "core/random_generator.h"
#include "effects/data/camera_shake_data.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

namespace {

// Eye and target closer than this leave the camera where it is.
constexpr float kMinLookDistance = 1e-5f;
// The shake's movement is given in decimetres.
constexpr float kDecimetresToMetres = 0.1f;
constexpr float kShakeAmplitude = 3.0f;
// The noise arguments of the three axes: u * scale + offset; the rotation
// samples lie half a unit further.
constexpr float kNoiseScales[3] = {1.0f, 0.9f, 0.8f};
// Different scales and offsets keep the axes from moving in step. With u = 1 the movement samples
// lie at 1.0, 1.1 and 1.5, the rotation samples at 1.5, 1.6 and 2.0.
constexpr float kNoiseOffsets[3] = {0.0f, 0.2f, 0.7f};
constexpr float kRotationNoiseOffset = 0.5f;

}  // namespace

// ---- CameraShakeHandleTable

CameraShakeHandle CameraShakeHandleTable::Allocate() {
    CameraShakeHandle handle;
    int32_t index = m_freeHead;
    if (index >= 0) {
        Entry& entry = m_entries[uint32_t(index)];
        m_freeHead = entry.nextFree;
        entry.nextFree = -1;
        // Clearing the bit keeps the generation that Free raised, so handles to the entry's
        // earlier use stay stale.
        entry.generation &= ~kFreeBit;
    } else {
        index = int32_t(m_entries.PushBack(Entry()));
        // When the array cannot grow, the caller gets the default handle and the live count is
        // unchanged.
        if (index < 0)
            return handle;
    }
    ++m_live;
    handle.table = this;
    handle.index = index;
    handle.generation = int32_t(m_entries[uint32_t(index)].generation);
    return handle;
}

bool CameraShakeHandleTable::Free(const CameraShakeHandle& handle) {
    if (!IsLive(handle))
        return false;
    Entry& entry = m_entries[uint32_t(handle.index)];
    // The mask lets the generation wrap within 31 bits. Generation 0 becomes 0x80000001 when freed
    // and 1 when allocated again, so an old handle holding 0 no longer matches.
    entry.generation = ((entry.generation + 1) & ~kFreeBit) | kFreeBit;
    entry.nextFree = m_freeHead;
    m_freeHead = handle.index;
    --m_live;
    return true;
}

bool CameraShakeHandleTable::IsLive(const CameraShakeHandle& handle) const {
    // The table and index tests come first because the entry may be read only once the index is
    // known to be in range.
    return handle.table == this && handle.index >= 0 && uint32_t(handle.index) < m_entries.Count() &&
           m_entries[uint32_t(handle.index)].generation == uint32_t(handle.generation) &&
           (uint32_t(handle.generation) & kFreeBit) == 0;
}

// ---- CoCameraController

YX_RTTI_DEFINE(CoCameraController, Component)

const AttributeList& CoCameraController::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCameraController, Component>([](AttributeDeclarer<CoCameraController>& d) {
        d.Member("RotationSensitivity", &CoCameraController::rotationSensitivity).SetDefault(Any::MakeFloat(1.0f));
        d.Member("MovementSensitivity", &CoCameraController::movementSensitivity).SetDefault(Any::MakeFloat(1.0f));
    });
}

CoCameraController::CoCameraController() : m_noise(kMEMTAG_Gameplay) {}

CoCameraController::~CoCameraController() { ClearCameraShakes(); }

void CoCameraController::OnAdded() {
    // A camera of the Game world must not take a lock-step number for its
    // presentation noise.
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    // A controller without an entity or world counts as outside the Game world and seeds from
    // GetRNG().
    const bool gameWorld = world != nullptr && world->Index() == WORLD_Game;
    m_noise.Init(gameWorld ? LocalRandom().Next() : GetRNG().Next());
}

void CoCameraController::Tick(float dt) {
    CoCamera* camera = GetCamera();
    if (camera == nullptr)
        return;
    // Ageing comes before sampling, so an expired shake is gone and the strongest index is fresh
    // when GetShakeOffset reads it. Without a CoCamera the shakes do not age.
    UpdateShakes(dt);
    vec3 offset;
    quat rotation;
    GetShakeOffset(offset, rotation);
    // Written even when no shake runs: the zero offset and identity then remove the last
    // displacement from the camera.
    camera->SetShake(offset, rotation);
    camera->renderScale = 1.0f;
}

void CoCameraController::LookAt(const vec3& eye, const vec3& target, float, float) {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    // Points this close give no usable view direction, so the transform keeps its old pose.
    if (transform == nullptr || (target - eye).Length() < kMinLookDistance)
        return;
    quat rotation = quat::FromMatrix(Matrix44::LookAt(eye, target, vec3(0.0f, 1.0f, 0.0f)));
    rotation.Normalize();
    transform->SetAbsPositionAndOrientation(rotation, eye);
}

void CoCameraController::SetViewDistance(float) {}
void CoCameraController::SnapToIdeal() {}
void CoCameraController::HandleDebugInput(const void*) {}
// AddCameraShake asks this first, so a derived controller must override it to have shakes at all.
bool CoCameraController::AllowsCameraShake() const { return false; }
void CoCameraController::CameraHintFromSourceCamera(Entity*, bool, float) {}
void CoCameraController::CameraHint(Entity*, const vec3&, const vec3&, bool, bool, float, bool) {}
void CoCameraController::ClearCameraHint() {}

void CoCameraController::AddCameraShake(const CameraShakeData& shake, CameraShakeHandle* handle) {
    // Cleared before the first early return, so a refused shake cannot leave an old handle with
    // the caller.
    if (handle != nullptr)
        *handle = CameraShakeHandle();
    if (!shake.Shakes() || !AllowsCameraShake())
        return;
    // A new seed is drawn only while no shake runs; changing the noise under a running shake would
    // make the view jump.
    if (m_shakes.IsEmpty())
        m_noise.Init(LocalRandom().Next());
    auto* instance = new CameraShakeInstance(shake, this);
    if (instance == nullptr)
        return;
    if (m_shakes.PushBack(instance) < 0) {
        delete instance;
        return;
    }
    if (handle != nullptr) {
        // Allocated after the instance is stored, so a failed PushBack has no table entry to give
        // back.
        instance->handle = m_shakeHandles.Allocate();
        *handle = instance->handle;
    }
    // Chosen at once, so GetShakeOffset sees the new shake before the next Tick.
    SelectStrongestShake();
    const RumbleData& rumble = shake.controllerRumble;
    if (Entity* player = CameraRegistry::GetPlayerOfCamera(GetEntity()))
        rumble.Play(player);
}

void CoCameraController::AddCameraShakeAt(const CameraShakeData& shake, const vec3& origin) {
    // An outer range of zero or less means no fall-off: the shake starts at full strength at
    // whatever distance.
    if (shake.innerOuterRange.max <= 0.0f) {
        AddCameraShake(shake);
        return;
    }
    const float distance = (CameraPosition() - origin).Length();
    // Written as a negated less-than so that a NaN distance is refused too.
    if (!(distance < shake.innerOuterRange.max))
        return;
    const float falloff = CameraShakeFalloff(shake.innerOuterRange, distance);
    // The fall-off is applied to a copy, since the caller's record is const and may be used again.
    CameraShakeData scaled = shake;
    scaled.strength *= falloff;
    scaled.controllerRumble.lowFrequencyStrength *= falloff;
    scaled.controllerRumble.highFrequencyStrength *= falloff;
    AddCameraShake(scaled);
}

void CoCameraController::GetShakeOffset(vec3& offset, quat& rotation) const {
    offset = vec3();
    rotation = quat::Identity();
    if (m_strongestShake < 0 || uint32_t(m_strongestShake) >= m_shakes.Count())
        return;
    const CameraShakeInstance& shake = *m_shakes[uint32_t(m_strongestShake)];
    // The clock is shared, so a shake that joins others starts partway along the noise instead of
    // at its beginning.
    const float u = 2.0f * shake.data.frequency * m_shakeTime;
    // With strength 0.5, c is 1.5; a movement of 2 decimetres then gives at most 0.3 m times the
    // noise sample.
    const float c = kShakeAmplitude * shake.GetStrengthAt(CameraPosition());
    float move[3];
    float turn[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float at = kNoiseScales[axis] * u + kNoiseOffsets[axis];
        move[axis] = m_noise.Noise1(at);
        turn[axis] = m_noise.Noise1(at + kRotationNoiseOffset);
    }
    const vec3& movement = shake.data.movement;
    const vec3& angles = shake.data.rotation;
    offset = vec3(movement.x * move[0], movement.y * move[1], movement.z * move[2]) * (c * kDecimetresToMetres);
    rotation = quat::FromEuler(Euler(angles.x * turn[0] * c, angles.y * turn[1] * c, angles.z * turn[2] * c));
}

void CoCameraController::ClearCameraShakes() {
    while (!m_shakes.IsEmpty())
        DeleteShake(m_shakes.Count() - 1);
    m_strongestShake = -1;
}

CoCamera* CoCameraController::GetCamera() const {
    return GetEntity() != nullptr ? GetEntity()->GetComponent<CoCamera>() : nullptr;
}

vec3 CoCameraController::CameraPosition() const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

void CoCameraController::UpdateShakes(float dt) {
    // Runs backwards because DeleteShake removes from the array; entries still to be visited keep
    // their indices.
    for (uint32_t i = m_shakes.Count(); i-- > 0;) {
        CameraShakeInstance& shake = *m_shakes[i];
        shake.elapsed += dt;
        // A held shake goes on ageing, so once its hold is dropped past the duration it ends on
        // the next update.
        if (!shake.hold && shake.elapsed >= shake.data.duration)
            DeleteShake(i);
    }
    // Deletions above may have moved the entries, which makes the old index meaningless.
    SelectStrongestShake();
    if (m_shakes.IsEmpty())
        m_shakeTime = 0.0f;
    else
        m_shakeTime += dt;
}

void CoCameraController::SelectStrongestShake() {
    const vec3 position = CameraPosition();
    m_strongestShake = -1;
    float strongest = 0.0f;
    for (uint32_t i = 0; i < m_shakes.Count(); ++i) {
        const float strength = m_shakes[i]->GetStrengthAt(position);
        // The strict comparison lets the earlier shake win a tie and leaves the index at -1 when
        // no strength is above 0.
        if (strength > strongest) {
            strongest = strength;
            m_strongestShake = int32_t(i);
        }
    }
}

// The handle is freed before the instance that stores it is deleted. The strongest index is left
// alone, so callers must reselect or reset it afterwards.
void CoCameraController::DeleteShake(uint32_t index) {
    CameraShakeInstance* shake = m_shakes[index];
    m_shakeHandles.Free(shake->handle);
    m_shakes.RemoveAt(index);
    delete shake;
}

}  // namespace Yx
