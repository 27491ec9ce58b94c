// CoControllerLocalPlayer's tick: the chase camera's assist (forced look or
// sticky aim), the aim from the camera and the reticle, the twins' aim, the
// chassis' sound values and the HUD. Everything computed here is this
// machine's: the Game-world entities are only read.
#include <cmath>

#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/shapes.h"
#include "game/combat/co_damageable.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_controller_local_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/player_mech_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_world.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace local_player_tick {

// Compared with squared stick lengths, not plain ones, so the real threshold is a deflection of
// about 0.032.
constexpr float kStickDeadZone = 0.001f;

// Row r of the camera's world matrix: 0 its +X, 1 its +Y, 2 its +Z axis.
vec3 LensAxis(CoCamera& camera, int row) {
    // Normalised because the callers treat dot products with this axis as cosines, which any scale
    // in the matrix would upset.
    vec3 axis = camera.GetAbsMatrix().GetRow3(row);
    axis.Normalize();
    return axis;
}

// In the horizontal plane, normalised unless shorter than 1e-5.
vec3 Levelled(const vec3& v) {
    vec3 level(v.x, 0.0f, v.z);
    level.Normalize();
    return level;
}

bool InFrustum(CoCamera& camera, const vec3& point) {
    // The matrices are brought up to date first, so the test doesn't run against an old frustum.
    // The zero radius makes the sphere a point, and the identity matrix fits because the point is
    // already in world space.
    camera.UpdateMatrices();
    return Frustum::IntersectsBounds(Sphere{point, 0.0f}, camera.ReferenceSet().frustum, Matrix44::Identity());
}

}  // namespace local_player_tick

using namespace local_player_tick;

// The order matters. The camera assist runs first and so works with the aimDirection and
// aimDeviation left by the previous tick; the aim is then renewed, and the twins and sounds use
// the new values.
void CoControllerLocalPlayer::Tick(float) {
    Entity* entity = GetEntity();
    Entity* mech = GetMech();
    CoControllerSlavePlayer* slave = GetSlaveController();
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* chaseCamera = registry != nullptr ? registry->GetChaseCamera(entity) : nullptr;
    if (entity == nullptr || mech == nullptr || slave == nullptr)
        return;
    if (ChaseCameraLink* chase = FindChaseCameraLink(chaseCamera)) {
        ChaseCameraAssist& assist = chase->Assist();
        assist.driven = true;
        if (slave->forcedLook)
            ForcedLook(assist, slave->forcedLookDirection);
        else
            StickyAim(assist);
    }
    // While aiming is disabled, the aim point, direction and pitch keep their last values, and the
    // steps below go on using those.
    if (slave->aimEnabled) {
        // The counted holder lives only for the call; the tick keeps the
        // plain handle.
        EntityRef hit;
        CoControllerSlavePlayer::CalcAimIntersectionPoint(entity, aimPoint, aimDirection, hit, aimPitch,
                                                          slave->reticleLocation.x, slave->reticleLocation.y);
        m_aimHit = hit.Handle();
    }
    // Degrees between the aim and the camera's view. Cameras look down -Z, so an aim straight
    // along the view is 180 degrees from +Z and gives 0; an aim at 175 degrees gives 5.
    if (CoCamera* lens = chaseCamera != nullptr ? chaseCamera->GetComponent<CoCamera>() : nullptr)
        aimDeviation = std::fabs(180.0f - AcosClamped(vec3::Dot(aimDirection, LensAxis(*lens, 2))));
    if (slave->weaponsFollowAim)
        AimTwins(*mech);
    SetChassisSounds(*mech, slave->abilities);
    // Must follow SetChassisSounds, which compares the two pitches; stored earlier, the difference
    // would be zero and the tilt sound value with it.
    previousAimPitch = aimPitch;
    FlushHud(*slave);
    // The hit is good for this tick only, so no handle to an entity is carried into the next one.
    m_aimHit = kNoEntity;
}

// Goes from each mount slot to its item and from there to the item's local twin. Only the twin is
// aimed; the slot is skipped unless both item and twin have a weapon.
void CoControllerLocalPlayer::AimTwins(Entity& mech) {
    PlayerMechSeams& seams = GetPlayerMechSeams();
    for (int32_t slot = kFirstMount; slot < kFirstMount + kMountCount; ++slot) {
        Entity* item = seams.SlotEntity(mech, slot);
        Entity* twin = item != nullptr && seams.HasWeapon(*item) ? seams.LocalTwin(*item) : nullptr;
        if (twin == nullptr || !seams.HasWeapon(*twin))
            continue;
        seams.ComputeAimTarget(*twin, aimDirection, aimPoint);
        if (seams.AllowsPitchOverride(*twin))
            seams.SetAimPitch(*twin, aimPitch);
    }
}

void CoControllerLocalPlayer::SetChassisSounds(Entity& mech, int32_t abilities) {
    PlayerMechSeams& seams = GetPlayerMechSeams();
    if (!seams.HasChassis(mech))
        return;
    // Stick and mouse are added without a clamp: a stick at 0.5 with a mouse delta of 30 gives
    // 1.0. A player whose camera ability is off gives 0.
    const float turn =
        (abilities & kPA_CameraLeftRight) != 0 ? input.stick[1][0] + input.mouseDelta[0] / 60.0f : 0.0f;
    // Tilt counts only if the aim pitch really moved since the last tick, so pushing the stick
    // while the pitch stands still gives 0.
    const float tilt = (abilities & kPA_CameraUpDown) != 0 && std::fabs(aimPitch - previousAimPitch) > 0.001f
                           ? input.stick[1][1] + input.mouseDelta[1] * 0.05f
                           : 0.0f;
    // Length of the movement stick's deflection: 0.6 and 0.8 give 1.0.
    const float movement =
        (abilities & kPA_Movement) != 0
            ? std::sqrt(input.stick[0][0] * input.stick[0][0] + input.stick[0][1] * input.stick[0][1])
            : 0.0f;
    seams.SetChassisSoundValues(mech, movement, turn, tilt);
}

void CoControllerLocalPlayer::FlushHud(CoControllerSlavePlayer& slave) {
    // The cast gives null for a missing HUD and for one of another class; neither has anything to
    // flush here.
    auto* hud = dynamic_cast<OxilHud*>(slave.HudRecord());
    if (hud == nullptr)
        return;
    // The icon list is written to the HUD's movie (and emptied) once the
    // mission HUD has a movie; until then nothing is pending for one.
    hud->UpdateUpgradePrompt();
    hud->UpdateTeammateMarker(slave.assistTarget.Peek());
}

void CoControllerLocalPlayer::ForcedLook(ChaseCameraAssist& assist, const vec3& direction) {
    CoCamera* camera = ActiveCoCamera();
    if (camera == nullptr)
        return;
    // Set only once a camera is found. Without one the assist keeps its earlier strength, yaw and
    // pitch.
    assist.strength = 1.0f;
    const vec3 h = Levelled(direction);
    const vec3 f = Levelled(LensAxis(*camera, 2));
    const float yawAngle = AcosClamped(vec3::Dot(h, f));
    assist.yaw = Clamp(yawAngle / 90.0f, -0.5f, 0.5f);
    const float upAngle = AcosClamped(vec3::Dot(direction, LensAxis(*camera, 1)));
    // Measures the angle from the camera's up axis against a level of 90 degrees less the aim
    // deviation. With no deviation, 105 degrees gives 0.5, and the clamp takes over from 22.5
    // degrees off level.
    assist.pitch = Clamp((upAngle - (90.0f - aimDeviation)) / 30.0f, -0.75f, 0.75f);
}

// Picks the damageable with the lowest score near the aim and turns its offset from the view into
// a pull on the chase camera. The exits without a pull set strength to 0 and leave yaw and pitch
// as they were.
void CoControllerLocalPlayer::StickyAim(ChaseCameraAssist& assist) {
    assist.move = vec2(input.stick[0][0], input.stick[0][1]);
    CoCamera* camera = ActiveCoCamera();
    Entity* mech = GetMech();
    if (camera == nullptr || mech == nullptr || mech->GetWorld() == nullptr) {
        assist.strength = 0.0f;
        return;
    }
    CoTransform* mechTransform = mech->GetCoTransform();
    const vec3 origin = mechTransform != nullptr ? mechTransform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
    const vec3 eye = camera->GetAbsPosition();
    // Targets come from the world the mech itself is in, not from a fixed one.
    SimWorld* world = SimWorldAt(mech->GetWorld()->Index());
    const int32_t list = world != nullptr ? world->FindComponentListIndex(CoDamageable::StaticType()) : -1;
    // Above any score that can occur: the distance share stays below 1 and the angle factor
    // reaches at most 1.5.
    float bestScore = 1e9f;
    float bestAngle = 0.0f;
    vec3 bestPoint;
    bool found = false;
    if (list >= 0) {
        const Array<Component*>& damageables = world->TypeList(uint32_t(list));
        for (uint32_t i = 0; i < damageables.Count(); ++i) {
            auto* damageable = static_cast<CoDamageable*>(damageables[i]);
            Entity* target = damageable->GetEntity();
            if (target == nullptr || target == mech || damageable->dead)
                continue;
            // The always-valid flag overrides the invalid one.
            if (damageable->invalidPlayerTarget && !damageable->alwaysValidPlayerTarget)
                continue;
            CoTransform* transform = target->GetCoTransform();
            if (transform == nullptr)
                continue;
            const vec3 position = transform->GetAbsPosition();
            const float dx = position.x - origin.x;
            const float dz = position.z - origin.z;
            // A first cut by horizontal distance from the mech, which also spares far targets the
            // frustum test. The range is checked again below, in three dimensions and from the
            // camera to the heart.
            if (std::sqrt(dx * dx + dz * dz) >= stickyCamMaxDistance || !InFrustum(*camera, position))
                continue;
            if (mech->GetTeamRelation(*target) != 2)
                continue;
            const vec3 heart = damageable->GetHeartPosition();
            vec3 toTarget = heart - eye;
            const float distance = toTarget.Length();
            toTarget.Normalize();
            const float angle = AcosClamped(vec3::Dot(aimDirection, toTarget));
            if (angle >= stickyCamMaxPullAngle || distance >= stickyCamMaxDistance)
                continue;
            // Lower is better, and distance weighs most. At half the maximum distance a target
            // dead on the aim scores 0.25, and one 60 degrees off would score 0.375. On a tie the
            // earlier one in the list stays.
            const float score =
                distance / stickyCamMaxDistance * (2.0f - std::cos(DegToRad(angle))) * 0.5f;
            if (score < bestScore) {
                bestScore = score;
                bestAngle = angle;
                bestPoint = heart;
                found = true;
            }
        }
    }
    const float look = input.stick[1][0] * input.stick[1][0] + input.stick[1][1] * input.stick[1][1];
    const float move = input.stick[0][0] * input.stick[0][0] + input.stick[0][1] * input.stick[0][1];
    // With both sticks at rest there is no pull, even if a target was found, so the camera doesn't
    // drift by itself. Mouse movement is not counted.
    if (!found || (look <= kStickDeadZone && move <= kStickDeadZone)) {
        assist.strength = 0.0f;
        return;
    }
    // Fades from 0.65 for a target dead on the aim to 0 at the maximum pull angle; halfway out it
    // is 0.325.
    assist.strength = (1.0f - bestAngle / stickyCamMaxPullAngle) * 0.65f;
    vec3 n = bestPoint - eye;
    n.Normalize();
    // Measured from the camera's -X axis, so a target with no sideways offset stands at 90 degrees
    // and gives a yaw of 0. One at 95 degrees, towards +X, gives 0.5 for a maximum angle of 10 and
    // a scale of 1.
    const float yawAngle = AcosClamped(vec3::Dot(n, -LensAxis(*camera, 0)));
    const float pitchAngle = AcosClamped(vec3::Dot(n, LensAxis(*camera, 1)));
    assist.yaw = (yawAngle - 90.0f) / stickyCamMaxPullAngle * stickyCamXPullScale;
    assist.pitch = -((pitchAngle - (90.0f - aimDeviation)) / stickyCamMaxPullAngle * stickyCamYPullScale);
}

}  // namespace Yx
