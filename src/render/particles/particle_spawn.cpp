// Spawning: new particles spread evenly in time over the step, each placed
// where the emitter was at its birth, sampled from the emitter's shape,
// initialised from the system's curves and advanced by forces to the end
// of the step. Draws come from the task's stream in a fixed order; keys
// from the emitter's own generator.
#include <cstring>

#include "animation/skeleton_pose.h"
#include "core/arc_length_spline.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/transform.h"
#include "render/particles/particle_curves.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_random.h"

namespace Yx {

namespace {

// A prime, so multiplying a state from 1 to modulus - 1 by the multiplier can never give a
// remainder of 0.
constexpr uint64_t kKeyModulus = 2147483647u;  // 2^31 - 1
constexpr uint64_t kKeyMultiplier = 16708u;
// Vectors shorter than this are not normalised, because their direction would be mostly rounding
// noise.
constexpr float kDirectionEpsilon = 0.00001f;

// The bit estimate of the square root improved twice; 0 for 0, negatives
// and NaN.
float Root(float x) { return x > 0.0f ? SqrtEstimateQuotient(x) : 0.0f; }


// R * n on the unit sphere for three draws; n into normal.
vec3 SampleSphere(ParticleRandomStream& random, const vec3& dimensions, vec3* normal) {
    // The draws are taken into named values first, which fixes their order; inside one expression
    // the compiler could choose it.
    const float r0 = random.Next();
    const float r1 = random.Next();
    const float r2 = random.Next();
    // The radius runs from dimensions.z to dimensions.x, and the root moves samples outwards so
    // they do not crowd the centre. With 2 and 10, a draw of 0 gives about 2.25 and a draw near 1
    // gives 10.
    const float radius = dimensions.z + (dimensions.x - dimensions.z) * Root(0.999f * r0 + 0.001f);
    const float theta = kTwoPi * r1;
    // An even spread in z gives an even spread over the sphere's surface; an even spread in angle
    // would crowd the poles.
    const float z = 2.0f * r2 - 1.0f;
    const float s = Root(1.0f - z * z);
    *normal = vec3(s * Cos(theta), s * Sin(theta), z);
    return *normal * radius;
}

}  // namespace

void ParticleEmitter::SeedGenerator(uint64_t seed) {
    // Below the modulus the product with the multiplier fits 64 bits, and
    // a zero state would stay zero for ever.
    m_generator = seed % kKeyModulus;
    // Zero and every multiple of the modulus end here and share the state 1.
    if (m_generator == 0)
        m_generator = 1;
}

// Advances the state by one multiplication and folds its high half into the low half, so callers
// that take a small remainder of the key also use the high bits. From state 1 the first key is
// 16708. Each call shifts all later keys, so the order of calls is part of the result.
uint32_t ParticleEmitter::NextKey() {
    m_generator = (m_generator * kKeyMultiplier) % kKeyModulus;
    const uint32_t v = uint32_t(m_generator);
    return v ^ (v >> 16);
}

// The emitter owns the pose and deletes the one it held, so pointers into the old pose end here. A
// null pose clears the cache and sets the bone count to 0.
void ParticleEmitter::SetSkeletonCache(SkeletonPose* pose) {
    delete m_skeletonCache;
    m_skeletonCache = pose;
    m_boneCount = pose != nullptr ? uint32_t(pose->JointCount()) : 0;
}

// The running total must match the capsules in the list, since SampleRagdoll draws its pick below
// it.
void ParticleEmitter::AddRagdollCapsule(const RagdollCapsule& capsule) {
    m_capsules.PushBack(capsule);
    m_ragdollWeight += capsule.weight;
}

// Sets every record field but the key and the position, which SpawnRecords handles. It takes five
// draws in a fixed order: lifetime, speed, rotation, then two for the cone. Adding or moving one
// changes all later particles of the stream.
void ParticleEmitter::InitParticle(ParticleRandomStream& random, const ParticleSystemData& system,
                                   const vec3& forward, const vec3& shapeDirection, float age, float normalisedTime,
                                   uint32_t key, ParticleRecord* particle) {
    const float time = ClampUnit(normalisedTime);
    const float d = random.Next();
    // The draw is stretched from 0..1 to -1..1 before it goes to the curve as its random input;
    // the speed below does the same.
    const float lifetime = ParticleCurveAt(system.particleLifetime, time, 2.0f * d - 1.0f);
    const float g = random.Next();
    const float speed = ParticleCurveAt(system.initialSpeed, time, 2.0f * g - 1.0f);
    particle->age = age;
    // A particle never starts older than its life, and a lifetime of 0 or
    // less dies at the next step instead of dividing by zero.
    particle->inverseLifetime = 1.0f / Max(Max(age, lifetime), 1e-6f);
    // The share of life already spent at the end of the step, at which the size and spin curves
    // are read. An age of 0.25 in a lifetime of 1 gives 0.25.
    const float a = ClampUnit(age * particle->inverseLifetime);
    const float u = random.Next();
    // The kernel's random entries (+3 size X, +4 size Y, +5 spin), so size
    // and spin are continuous from birth.
    particle->rotation = system.initRotation.x - system.initRotation.y + 2.0f * u * system.initRotation.y +
                         ParticleCurveAt(system.rotationSpeed, a, ParticleCurveRandoms::At(key, 5)) * age;
    particle->sizeX = ParticleCurveAt(system.scaleX, a, ParticleCurveRandoms::At(key, 3));
    particle->sizeY = ParticleCurveAt(system.scaleY, a, ParticleCurveRandoms::At(key, 4));
    // At 0 the particle leaves along the emitter's forward axis, at 1 along the direction the
    // shape gave it. The mix is normalised because blending two directions shortens it, and the
    // shape's direction need not be of unit length.
    const float w = system.useEmitterNormal;
    const vec3 b = (forward * (1.0f - w) + shapeDirection * w).SafeNormalize();
    const float theta = kTwoPi * random.Next();
    // The cone's limits are cosines, so no angle has to be converted. With both at 1, z is 1 and
    // rho is 0, and c is exactly the +Z axis; lower values open the cone.
    const vec2 cone = system.directionConeCos;
    const float z = cone.x + (cone.y - cone.x) * random.Next();
    const float rho = Root(1.0f - z * z);
    const vec3 c(rho * Cos(theta), rho * Sin(theta), z);
    // The cone sample is spread about +Z, so the turn is made from that axis and b; the last
    // argument is the axis handed over for pairs that do not define one.
    const quat turn = quat::FromTwoVectors(b, vec3(0.0f, 0.0f, 1.0f), vec3(-1.0f, 0.0f, 0.0f));
    particle->velocity = quat::Rotate(c, turn) * speed;
}

// Picks a point on the line between a joint and its parent, with the direction running from parent
// to joint. On false neither output has been written, so the caller's values stand.
bool ParticleEmitter::SampleSkeleton(ParticleRandomStream& random, vec3* position, vec3* direction) {
    if (m_skeletonCache == nullptr)
        return false;
    const int32_t joints = m_skeletonCache->JointCount();
    // With two joints the remainder below would divide by zero.
    if (joints < 3)
        return false;
    // The pick covers joints 1 to joints - 2, so with 3 joints it is always joint 1. It uses the
    // key generator and not the task's stream, and so moves the emitter's later keys.
    const int32_t joint = int32_t(NextKey() % uint32_t(joints - 2)) + 1;
    int32_t parent = m_skeletonCache->Parents()[joint];
    // A joint without a usable parent stands in for it, which puts the sample on the joint itself.
    if (parent < 0 || parent >= joints)
        parent = joint;
    const vec3 a = m_skeletonCache->GetModelTransform(joint).translation.xyz();
    const vec3 b = m_skeletonCache->GetModelTransform(parent).translation.xyz();
    const float g = random.Next();
    *position = a * (1.0f - g) + b * g;
    const vec3 bone = a - b;
    const float length2 = bone.LengthSquared();
    // A bone of zero length has no direction, so the caller's direction is kept.
    if (length2 > 0.0f)
        *direction = bone * RsqrtEstimate(length2);
    return true;
}

// Picks a capsule by weight, then a point on its surface with the surface normal as direction. On
// false neither output has been written.
bool ParticleEmitter::SampleRagdoll(ParticleRandomStream& random, vec3* position, vec3* direction) {
    if (m_capsules.IsEmpty() || m_skeletonCache == nullptr || m_ragdollWeight == 0)
        return false;
    // The remainder is always below the total weight, which the first test showed is not 0.
    const uint32_t c = NextKey() % m_ragdollWeight;
    uint32_t index = 0;
    uint32_t sum = m_capsules[0].weight;
    // Walks the running sum of weights up to the drawn value; the bound on index keeps the walk
    // inside the list.
    while (sum < c && index + 1 < m_capsules.Count())
        sum += m_capsules[++index].weight;
    const RagdollCapsule& capsule = m_capsules[index];
    // The capsules were checked against the owner's skeleton; the cached
    // pose is checked again.
    if (capsule.joint >= m_skeletonCache->JointCount())
        return false;
    // All three draws are taken before the branch, so caps and side use up the same amount of the
    // stream.
    const float g = random.Next();
    const float theta = kTwoPi * random.Next();
    const float t = random.Next();
    vec3 point;
    vec3 normal;
    // The larger the radius against the length, the more samples go to the caps. A radius of 1
    // with an inverse length of 0.25 sends draws below 0.125 there.
    if (t < 0.5f * capsule.radius * capsule.inverseLength) {
        const float z = 2.0f * g - 1.0f;
        const float s = Sqrt(Max(1.0f - z * z, 0.0f));
        normal = vec3(s * Cos(theta), s * Sin(theta), z);
        // One full sphere serves both caps: the point starts around end a, and the half that faces
        // along the axis is moved by the length to the other end.
        point = capsule.a + normal * capsule.radius;
        if (vec3::Dot(normal, capsule.axis) >= 0.0f)
            point += capsule.axis * capsule.length;
    } else {
        // The two perpendiculars span the circle around the axis, theta picks the place on it, and
        // g the place along the length, so 0.5 is halfway.
        const vec3 p2 = vec3::Cross(capsule.axis, capsule.perpendicular);
        normal = capsule.perpendicular * Cos(theta) + p2 * Sin(theta);
        point = capsule.a + normal * capsule.radius + capsule.axis * (capsule.length * g);
    }
    // The capsule is stored in its joint's space; the point takes rotation and translation, the
    // normal only the rotation.
    const JointTransform& frame = m_skeletonCache->GetModelTransform(capsule.joint);
    *position = frame.translation.xyz() + quat::Rotate(point, frame.rotation);
    *direction = quat::Rotate(normal, frame.rotation);
    return true;
}

// Builds the curve the emitter's attach point follows during this step, from p1 to p2, with p0 and
// p3 as the neighbours that shape its ends. p3 is a guess at the next position: with w at 0 it
// repeats the current move, so p1 at 0 and p2 at 2 on one axis give 4.
void ParticleEmitter::BuildSmoothPath(const ParticleSystemData& system, HermiteSegment* segment) const {
    // Goes back by the attach step stored at the end of the previous SpawnRecords call, so that
    // call must have run even when it spawned nothing.
    const vec3 p0 = m_previousAttach - m_attachStep;
    const vec3 p1 = m_previousAttach;
    const vec3 p2 = m_attachPosition;
    const vec3 attachDelta = p2 - p1;
    const float w = system.smoothTCBX.w;
    // As authored: the first direction is the stored step plus the previous
    // position (a point); it only matters when w is not 0.
    vec3 first = m_step + m_previousPosition;
    vec3 second = m_position - m_previousPosition;
    quat turn = quat::Identity();
    // Without two usable directions the turn stays the identity, and p3 is the straight
    // continuation whatever w is.
    if (first.Length() >= kDirectionEpsilon && second.Length() >= kDirectionEpsilon) {
        first.Normalize();
        second.Normalize();
        turn = quat::FromTwoVectors(second, first, vec3(-1.0f, 0.0f, 0.0f));
    }
    const vec3 p3 = p2 + attachDelta * (1.0f - w) + quat::Rotate(attachDelta, turn) * w;
    TcbSegment::Build(p0, p1, p2, p3, *segment, system.smoothTCBX.x, system.smoothTCBX.y, system.smoothTCBX.z);
}

// Works in the emitter's own axes and turns the result into world axes at the end. The position is
// an offset from the emitter, not a world position. The direction goes in as the emitter's forward
// axis and is replaced only by shapes that have one of their own. Shapes take different numbers of
// draws, so the stream's later values depend on the type.
void ParticleEmitter::SampleShape(const ParticleSystemData& system, uint32_t key, ParticleRandomStream& random,
                                  float age, const vec3& dimensions, float fraction, const quat& orientation,
                                  vec3* position, vec3* direction) {
    const float length = dimensions.x;
    const float height = dimensions.y;
    const float width = dimensions.z;
    vec3 p;
    vec3 d = *direction;
    switch (m_emitterType) {
    case kEMITTER_Box:
        if (HasFlag(kEMITTERFLAG_Ribbon)) {
            // Ribbons sweep the width in spawn order.
            const float r0 = random.Next();
            const float r1 = random.Next();
            // The fraction runs from 0 to 1 over the particles of this step. With 5 particles and
            // a width of 4 they sit at -4, -2, 0, 2 and 4; a single one sits at -4.
            p = vec3((2.0f * r1 - 1.0f) * length, (2.0f * r0 - 1.0f) * height, (2.0f * fraction - 1.0f) * width);
        } else {
            const float r0 = random.Next();
            const float r1 = random.Next();
            const float r2 = random.Next();
            p = vec3((2.0f * r2 - 1.0f) * length, (2.0f * r1 - 1.0f) * height, (2.0f * r0 - 1.0f) * width);
        }
        break;
    case kEMITTER_Sphere:
        p = SampleSphere(random, dimensions, &d);
        break;
    case kEMITTER_Spline: {
        if (m_spline != nullptr && m_splineLength > 0.0f) {
            const float r = random.Next();
            // The spline is in world space, so the emitter's position and orientation are taken
            // out here; the turn at the end puts the orientation back. Drawing a distance along
            // the length spreads particles evenly over the spline.
            p = quat::InverseRotate(m_spline->Evaluate(r * m_splineLength) - m_position, orientation);
        } else if (HasFlag(kEMITTERFLAG_GoalSpline)) {
            // A burst spreads its particles over the whole spline by their place in the burst;
            // other systems move along it with the elapsed time and stay at the end once that
            // passes 1.
            const float t = ClampUnit(system.durationType == kDURATION_Burst ? fraction : m_elapsed + age);
            const float u = ClampUnit(ParticleCurveAt(system.goalSplineT, t, ParticleCurveRandoms::At(key, 0)));
            p = vec3(ParticleCurveAt(system.goalSplineX, u, ParticleCurveRandoms::At(key, 1)),
                     ParticleCurveAt(system.goalSplineY, u, ParticleCurveRandoms::At(key, 2)),
                     ParticleCurveAt(system.goalSplineZ, u, ParticleCurveRandoms::At(key, 3)));
        }
        // The sphere sample scatters particles around the spline point and supplies the direction,
        // drawn from the same three values.
        p += SampleSphere(random, dimensions, &d);
        break;
    }
    case kEMITTER_Cylinder: {
        const float r0 = random.Next();
        const float r1 = random.Next();
        const float r2 = random.Next();
        const float theta = kTwoPi * r0;
        // Width is the inner and length the outer radius; the root again favours the outer part.
        // The height runs from 0 upwards, so the emitter sits at the base and not in the middle.
        const float radius = width + (length - width) * Root(0.999f * r2 + 0.001f);
        const float c = Cos(theta);
        const float s = Sin(theta);
        p = vec3(radius * c, radius * s, height * r1);
        // Not of unit length, since z carries the height; InitParticle normalises after its blend.
        d = vec3(c, s, height * r1);
        break;
    }
    case kEMITTER_Skeleton:
        // The result can be ignored because a failed sample leaves p and d as they were.
        SampleSkeleton(random, &p, &d);
        break;
    case kEMITTER_Ragdoll:
        SampleRagdoll(random, &p, &d);
        break;
    case kEMITTER_Skydome: {
        const float r0 = random.Next();
        const float r1 = random.Next();
        const float r2 = random.Next();
        // Squaring the inset gathers particles near the dome. With a length of 100, a draw of 0
        // puts them 0.01 inside the dome, a draw of 0.5 about 25.5 and a draw near 1 about 100.
        const float inset = 0.99f * r0 + 0.01f;
        const float radius = m_skydomeRadius - inset * inset * length;
        const float theta = kTwoPi * r1;
        // Here height and width are limits on the unit sphere's z, not distances; a z beyond 1
        // makes the root 0 and not NaN.
        const float z = height + (width - height) * r2;
        const float s = Root(1.0f - z * z);
        const vec3 n(s * Cos(theta), s * Sin(theta), z);
        p = n * radius;
        // Points inwards, from the dome towards the emitter.
        d = -n;
        break;
    }
    default:
        // Point, weather and unknown types: the emitter's own position.
        break;
    }
    // As authored, an unchanged direction (already in world axes) turns by
    // the orientation once more.
    *position = quat::Rotate(p, orientation);
    *direction = quat::Rotate(d, orientation);
}

// One body serves quads and ribbons. Values that hold for the whole step are worked out once, then
// each particle gets its key, shape sample, start values and motion up to the end of the step. The
// emitter's stored steps are renewed only after the loop, which still needs the old ones.
template <class Record>
void ParticleEmitter::SpawnRecords(const ParticleSystemData& system, uint32_t count, float span,
                                   ParticleRandomStream& random, Record* records) {
    const vec3 delta = m_position - m_previousPosition;
    const vec3 attachDelta = m_attachPosition - m_previousAttach;
    // A step without spawning still stores its movement, so the next one continues from the latest
    // step and not from an older one.
    if (count == 0 || records == nullptr) {
        m_step = delta;
        m_attachStep = attachDelta;
        return;
    }
    const float normalisedTime = m_elapsed / m_effectiveDuration;
    const float time = ClampUnit(normalisedTime);
    const float n = float(count);
    // Births are evenly spaced and the last falls at the end of the step. A span of 0.1 with 4
    // particles gives ages 0.075, 0.05, 0.025 and 0.
    const float spacing = span / n;
    const quat orientation = m_rotation * m_localRotation;
    const vec3 forward = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), orientation);
    const vec3 up = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), orientation);
    const vec3 previousUp = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), m_previousRotation * m_localRotation);
    // Force, drag and shape size use the emitter's own stored randoms, so all particles of the
    // step share the same values.
    const vec3 force(ParticleCurveAt(system.globalForceX, time, m_forceRandoms[0]),
                     ParticleCurveAt(system.globalForceY, time, m_forceRandoms[1]),
                     ParticleCurveAt(system.globalForceZ, time, m_forceRandoms[2]));
    const vec3 drag(ParticleCurveAt(system.globalDragX, time, m_dragRandoms[0]),
                    ParticleCurveAt(system.globalDragY, time, m_dragRandoms[1]),
                    ParticleCurveAt(system.globalDragZ, time, m_dragRandoms[2]));
    const vec3 dimensions(m_emitterScale.x * ParticleCurveAt(system.emitterLength, time, m_shapeRandoms[0]),
                          m_emitterScale.y * ParticleCurveAt(system.emitterHeight, time, m_shapeRandoms[1]),
                          m_emitterScale.z * ParticleCurveAt(system.emitterWidth, time, m_shapeRandoms[2]));
    const bool smooth = system.smoothOrient;
    HermiteSegment path;
    if (smooth)
        BuildSmoothPath(system, &path);
    vec3 earlier = m_previousPosition - m_step;  // e(i-1) of the smooth path
    vec3 last = earlier;
    // Remembers where this step's records begin, for the ribbon axes written after the loop.
    const uint32_t first = m_liveCount;
    uint32_t made = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        // The caller keeps count within the free records; never past them.
        if (uint32_t(m_liveCount) + 1u >= m_capacity)
            break;
        ParticleRecord& particle = RecordBase(records[m_liveCount]);
        ++m_liveCount;
        ++made;
        // The key is taken before the shape is sampled, because skeleton and ragdoll shapes take
        // further keys from the same generator.
        const uint32_t key = NextKey();
        particle.key = key;
        const float age = span - float(i) * spacing;
        // The lower limit of 1 keeps a single particle from dividing zero by zero; its fraction is
        // 0.
        const float fraction = float(i - 1) / Max(n - 1.0f, 1.0f);
        vec3 p;
        vec3 direction = forward;
        SampleShape(system, key, random, age, dimensions, fraction, orientation, &p, &direction);
        InitParticle(random, system, forward, direction, age, normalisedTime, key, &particle);
        vec3 v = particle.velocity;
        // Applies drag and force in one step over the particle's age. A speed of 10 with drag 2,
        // force 5 and age 0.1 becomes 10 - 2 + 0.5 = 8.5. The particle born last has age 0 and is
        // unchanged.
        v = vec3(v.x - v.x * drag.x * age + force.x * age, v.y - v.y * drag.y * age + force.y * age,
                 v.z - v.z * drag.z * age + force.z * age);
        vec3 offset;
        if (!smooth) {
            // The inherited movement slides from the previous step's towards this one's, which
            // avoids a jump between steps. With 4 particles the first takes the old step and the
            // last is three quarters of the way to the new one.
            const vec3 step = m_step + (delta - m_step) * (float(i - 1) / n);
            v += vec3::Scale(system.inheritVelocity, step);
            // Puts each particle back to where the emitter was at its birth, relative to where it
            // is now. A move of 4 with 4 particles and a scale of 0 gives offsets of -3, -2, -1
            // and 0; a scale of 1 gives none.
            offset = delta * (-(1.0f - system.inheritTransformScale) * (1.0f - float(i) / n));
        } else {
            // On the smooth path the emitter's place at birth is the curve point plus the local
            // offset, turned by the rotation at that moment.
            const float u = float(i) / n;
            const vec3 point = HermiteSegment::Evaluate(path, u);
            const quat r = quat::Slerp(m_previousRotation, m_rotation, u);
            const vec3 e = point + quat::Rotate(m_localOffset, r);
            v += vec3::Scale(system.inheritVelocity, e - last);
            offset = e - m_position;
            // The last two places are kept, because their difference becomes the stored step after
            // the loop.
            earlier = last;
            last = e;
        }
        particle.velocity = v;
        // The velocity already includes drag, force and inheritance here, so the particle moves by
        // its final speed for its whole age.
        particle.position = p + offset + v * age;
        // sizeY is a factor on sizeX, not a length. A sizeX of 2 and a sizeY of 1.5 give a height
        // of 3 and a half size of 1.5. The box only grows here.
        const float half = 0.5f * Max(FAbs(particle.sizeX), FAbs(particle.sizeX * particle.sizeY));
        const vec3 lo = particle.position - vec3(half, half, half);
        const vec3 hi = particle.position + vec3(half, half, half);
        // Non-finite particles (from data) leave the box finite.
        if (IsFinite(lo) && IsFinite(hi)) {
            m_boundsMin = vec4(vec3::Min(m_boundsMin.xyz(), lo), 0.0f);
            m_boundsMax = vec4(vec3::Max(m_boundsMax.xyz(), hi), 0.0f);
        }
    }
    // On the smooth path this is the distance between the last two births, not the whole step's
    // movement.
    m_step = smooth ? last - earlier : delta;
    m_attachStep = attachDelta;
    // The record type is told by its size, so the two record types must keep different sizes.
    if constexpr (sizeof(Record) == sizeof(RibbonParticleRecord)) {
        for (uint32_t j = 0; j < made; ++j) {
            vec3 axis = up;
            if (smooth) {
                const float s = float(j) / n;
                // Blends from the previous up axis towards the current one. With 4 particles s is
                // 0, 0.25, 0.5 and 0.75. Nearly opposite axes can cancel out, and so short a
                // result is left without normalising.
                axis = previousUp * (1.0f - s) + up * s;
                const float length = axis.Length();
                if (length >= kDirectionEpsilon)
                    axis = axis * (1.0f / length);
            }
            records[first + j].axis = axis;
        }
    }
}

// The flag decides which of the two arrays is filled, so it must agree with the array that the
// emitter has allocated; a null array spawns nothing.
void ParticleEmitter::SpawnParticles(const ParticleSystemData& system, uint32_t count, float span,
                                     ParticleRandomStream& random) {
    if (HasFlag(kEMITTERFLAG_Ribbon))
        SpawnRecords(system, count, span, random, m_ribbons);
    else
        SpawnRecords(system, count, span, random, m_particles);
}

}  // namespace Yx
