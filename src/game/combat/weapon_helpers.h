// Small operations the weapon code shares: the pending-shot list, the
// resizing of arrays of counted handles and ray hits, a ray-query record,
// basis and bounding helpers, and the entities a weapon makes by name.
//
// Main thread; the arrays own the handles their records hold.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/box3.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "core/name.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "object/entity/entity_ref.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

class CoPhysics;
class Domain;
class Entity;
class PhysicsWorld;

// One additional or ricochet shot waiting to be fired.
struct PendingShot {
    float delay = 0.0f;       // seconds until it fires
    int32_t shotsLeft = 0;    // further shots in the chain, this one included
    vec3 origin;              // where the previous segment started
    RayHit firstHit;          // the first hit of the previous segment
    RayHit lastHit;           // the last hit of the previous segment
    bool ricochet = false;    // bounce (true) or continue forward (false)
    int32_t chainLength = 0;  // additional shots the chain started with
};

namespace PendingShotList {
// Appends a copy of shot; answers its index (-1 when the array cannot grow).
int32_t Add(Array<PendingShot>& shots, const PendingShot& shot);
// Releases the record's two handles, moves the later records down and
// trims the storage.
void RemoveAt(Array<PendingShot>& shots, uint32_t index);
}  // namespace PendingShotList

// New entries are empty handles; removed ones release theirs; with shrink
// the storage is trimmed.
void ResizeEntityRefs(Array<EntityRef>& refs, uint32_t count, bool shrink);
// New records hold empty handles; removed ones release theirs.
void ResizeRayHits(Array<RayHit>& hits, uint32_t count);
int32_t PushBackRayHit(Array<RayHit>& hits, const RayHit& hit);

// The index of the first element equal to value, or -1.
int32_t FindIndex(const Array<uint32_t>& values, uint32_t value);

// The set-up of one physics ray or shape query: the world, the filter, the
// output collector and the caller's flag; no hit yet.
struct PhysicsRayQuery {
    PhysicsWorld* world = nullptr;
    uint32_t filter = 0;
    Array<RayHit>* output = nullptr;
    bool hit = false;
    bool flag = false;
    vec3 start;
    vec3 end;
    float radius = 0.0f;

    void Init(PhysicsWorld* physicsWorld, uint32_t collisionFilter, Array<RayHit>* collector, bool queryFlag);
};

// Rows 0-2 are the axes in the order given (fourth components 0), row 3 is
// (0, 0, 0, 1).
Matrix44 BasisToMatrix(const vec3& x, const vec3& y, const vec3& z);
// The transform's position raised along +Y by centreHeight, with radius
// as the fourth component (world units).
vec4 TransformBoundingSphere(const Transform& transform, float centreHeight, float radius);
// +Z rotated by q (a unit quaternion).
vec3 QuatForwardAxis(const quat& q);
// The box from centre - radius to centre + radius on each axis.
Aabb AabbFromSphere(const vec3& centre, float radius);

// The shot frame of a unit shot direction d: rows (d.z, 0, -d.x), (0, 1, 0)
// and d, re-orthonormalised (the up row kept, the side row made
// perpendicular to it, the third their cross product).
Matrix44 ShotFrameFor(const vec3& d);
// v given in the frame's axes (x side, y up, z along the shot), in world
// space.
vec3 ApplyShotFrame(const Matrix44& frame, const vec3& v);

// A weapon's sounds and effects (presentation; nothing reads them back).
// Plays cue in 3D at position when audio runs and the cue is set.
SoundHandle PlayWeaponSoundAt(const SoundCue& cue, const vec3& position);
// Stops a live sound at once; the handle is cleared.
void StopWeaponSound(SoundHandle& handle);
// Ends a live effect; the handle is cleared.
void EndWeaponEffect(EffectHandle& handle, EffectEnd end);

// The turn about +Y by the signed angle from +Z to the flattened direction
// from -> to (a negative half angle turned by a further 180 degrees).
quat YawRotationBetween(const vec3& to, const vec3& from);
// A hit's material: the body's override, the query's, the body's default
// (physics may be null).
int32_t HitMaterial(const CoPhysics* physics, int32_t reported);

// Shots between visible bullets for a drawn fraction of shots: a fraction
// of 1 or more counts as 1; 0 or below (or NaN) shows none (INT32_MAX).
int32_t BulletPeriod(float fraction);

// True the first time a warning kind (a literal) is asked for prototype in
// this process: bad data is reported once per prototype, not every tick.
bool FirstWarningForPrototype(const Name& prototype, const char* kind);

// The entities a weapon makes by name, in the world of that index and the
// given domain (null: none made when the world or prototype is missing).
Entity* CreateAttachImpactFX(uint32_t world, Domain* domain, const vec3& position);
Entity* CreateBullet(uint32_t world, Domain* domain, const vec3& position);

}  // namespace Yx
