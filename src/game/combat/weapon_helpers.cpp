/*
 * Gives the weapon code its shared building blocks: pending-shot and ray-hit arrays, shot frames,
 * sounds and effects, material choice and entities created by name. The functions stand alone and
 * keep no state between calls, except the list of warnings already given. Sound and effect helpers
 * cope with a missing manager, and their ending calls reset the caller's handle in either case.
 */
#include "game/combat/weapon_helpers.h"

#include <climits>
#include <cmath>

#include "audio/audio_manager.h"
#include "core/math_util.h"
#include "effects/effect_manager.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "physics/components/co_physics.h"
#include "physics/terrain/physical_material_type.h"

namespace Yx {

int32_t PendingShotList::Add(Array<PendingShot>& shots, const PendingShot& shot) { return shots.PushBack(shot); }

void PendingShotList::RemoveAt(Array<PendingShot>& shots, uint32_t index) {
    shots[index].firstHit.entity.Reset();
    shots[index].lastHit.entity.Reset();
    shots.RemoveAt(index);
    // Trimming may move the storage, so references into the list must not be kept across a
    // removal.
    shots.ShrinkToFit();
}

void ResizeEntityRefs(Array<EntityRef>& refs, uint32_t count, bool shrink) {
    refs.Resize(count);
    if (shrink)
        refs.ShrinkToFit();
}

void ResizeRayHits(Array<RayHit>& hits, uint32_t count) { hits.Resize(count); }

int32_t PushBackRayHit(Array<RayHit>& hits, const RayHit& hit) { return hits.PushBack(hit); }

int32_t FindIndex(const Array<uint32_t>& values, uint32_t value) { return values.Find(value); }

// Assigning a fresh record first clears the hit flag, end points and radius of an earlier query,
// so start, end and radius have to be set after this call.
void PhysicsRayQuery::Init(PhysicsWorld* physicsWorld, uint32_t collisionFilter, Array<RayHit>* collector,
                           bool queryFlag) {
    *this = PhysicsRayQuery();
    world = physicsWorld;
    filter = collisionFilter;
    output = collector;
    flag = queryFlag;
}

Matrix44 BasisToMatrix(const vec3& x, const vec3& y, const vec3& z) {
    Matrix44 m;
    m.SetRow(0, x, 0.0f);
    m.SetRow(1, y, 0.0f);
    m.SetRow(2, z, 0.0f);
    m.SetRow(3, vec3(0.0f, 0.0f, 0.0f), 1.0f);
    return m;
}

Matrix44 ShotFrameFor(const vec3& d) {
    const vec3 up(0.0f, 1.0f, 0.0f);
    vec3 side(d.z, 0.0f, -d.x);
    side = side - up * vec3::Dot(side, up);
    side.Normalize();
    // Crossing side with up gives the flattened shot direction, so the frame carries the heading
    // of d but not its pitch. For d = (0.6, 0, 0.8) the side row is (0.8, 0, -0.6) and the third
    // row (0.6, 0, 0.8). A d needs a horizontal part for side to have a length.
    return BasisToMatrix(side, up, vec3::Cross(side, up));
}

vec3 ApplyShotFrame(const Matrix44& frame, const vec3& v) {
    return frame.GetRow3(0) * v.x + frame.GetRow3(1) * v.y + frame.GetRow3(2) * v.z;
}

SoundHandle PlayWeaponSoundAt(const SoundCue& cue, const vec3& position) {
    AudioManager* audio = AudioManager::Get();
    return audio != nullptr && cue.IsValid() ? audio->PlaySound3D(position, cue) : SoundHandle();
}

void StopWeaponSound(SoundHandle& handle) {
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr && !handle.IsNull())
        audio->StopSoundNow(handle);
    handle = SoundHandle();
}

void EndWeaponEffect(EffectHandle& handle, EffectEnd end) {
    EffectManager* effects = EffectManager::Get();
    if (effects != nullptr)
        effects->DestroyEffect(handle, end);
    handle = EffectHandle();
}

quat YawRotationBetween(const vec3& to, const vec3& from) {
    vec3 d = to - from;
    d.y = 0.0f;
    d.Normalize();
    float half = 0.5f * Atan2(d.x, d.z);
    if (half < 0.0f)
        half += 3.14159265f;
    return quat(0.0f, Sin(half), 0.0f, Cos(half));
}

int32_t HitMaterial(const CoPhysics* physics, int32_t reported) {
    if (physics != nullptr && physics->GetPhysicalMaterial() != kPMT_None)
        return int32_t(physics->GetPhysicalMaterial());
    // With no body the reported value goes back even if it is none, so the line below can rely on
    // physics.
    if (reported != int32_t(kPMT_None) || physics == nullptr)
        return reported;
    return int32_t(physics->GetDefaultMaterial());
}

int32_t BulletPeriod(float fraction) {
    // The negated test also catches NaN, which fails every ordered comparison.
    if (!(fraction > 0.0f))
        return INT32_MAX;
    // The cap at 1 keeps the period from dropping below 1; a fraction of 0.25 gives 4.
    return FloatToInt32Saturating(1.0f / Min(fraction, 1.0f));
}

bool FirstWarningForPrototype(const Name& prototype, const char* kind) {
    struct Warned {
        Name prototype;
        const char* kind;
    };
    // Log bookkeeping only: never read by the simulation.
    static Array<Warned> warned;
    // Kinds are compared by address, not text, and the pointer is kept for the life of the
    // process. Callers must pass a string literal, and the same one each time for a given warning.
    for (const Warned& entry : warned)
        if (entry.prototype == prototype && entry.kind == kind)
            return false;
    warned.PushBack(Warned{prototype, kind});
    return true;
}

vec4 TransformBoundingSphere(const Transform& transform, float centreHeight, float radius) {
    return vec4(transform.position.x, transform.position.y + centreHeight, transform.position.z, radius);
}

// This is the third column of the quaternion's rotation matrix. A quarter turn about +Y, (0,
// 0.707, 0, 0.707), gives about (1, 0, 0).
vec3 QuatForwardAxis(const quat& q) {
    return vec3(2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
                q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
}

Aabb AabbFromSphere(const vec3& centre, float radius) {
    const vec3 extent(radius, radius, radius);
    return Aabb(centre - extent, centre + extent);
}

namespace {

Entity* CreateNamed(const char* literal, uint32_t worldIndex, Domain* domain, const vec3& position) {
    EntityWorld* world = EntityWorld::Get(worldIndex);
    RTTIPrototype* prototype = FindPrototype(Name::Intern(literal));
    if (world == nullptr || prototype == nullptr)
        return nullptr;
    return Prototype::CreateEntity(position, prototype, domain, Prototype::kCreate_AddToWorld, quat(), world);
}

}  // namespace

Entity* CreateAttachImpactFX(uint32_t world, Domain* domain, const vec3& position) {
    return CreateNamed("AttachImpactFX", world, domain, position);
}

Entity* CreateBullet(uint32_t world, Domain* domain, const vec3& position) {
    return CreateNamed("Bullet", world, domain, position);
}

}  // namespace Yx
