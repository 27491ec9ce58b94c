// Building a data-driven simulation's chains from its set-ups.
#include <cmath>
#include <cstdio>

#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/hair_sim.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {

namespace {

// The rig's joint number of name (first equal name), or 255 for none.
uint8_t JointNumber(const Rig& rig, const Name& name) {
    // The range test comes before the cast because a large index would wrap into a valid-looking
    // number: 300 would become joint 44.
    const int32_t index = rig.FindJoint(name);
    return index >= 0 && index < CoSimulation::kMissingJoint ? uint8_t(index) : CoSimulation::kMissingJoint;
}

// Appends without clearing out, so several name lists can be stacked into one. Names the rig lacks
// are skipped without a log line, and out may grow by fewer entries than names has.
void AppendJointNumbers(const Rig& rig, const Array<Name>& names, Array<uint8_t>& out) {
    for (const Name& name : names) {
        const uint8_t joint = JointNumber(rig, name);
        if (joint != CoSimulation::kMissingJoint)
            out.PushBack(joint);
    }
}

// One non-zero component is enough, and the caller then takes the whole vector: (0, 0, 0.2) counts
// as set and its two zeros are used as well.
bool AnySet(const vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

}  // namespace

// Remembers the first record of a set-up that names no particle of its
// chain; one log line per set-up.
class CoCustomSimulation::BadRecords {
public:
    // Keeps the source pointer without copying the text, so the string must outlive this object.
    // The line is printed by the destructor, when the build of the set-up ends.
    BadRecords(const char* source, uint32_t setup) : m_source(source), m_setup(setup) {}
    ~BadRecords() {
        if (m_count > 0)
            Trace::Printf(TT_Physics, TL_Error,
                          "%s: set-up %u: %u record(s) name no particle of the chain, first %s %u; refused",
                          m_source, m_setup, m_count, m_kind, m_index);
    }
    void Note(const char* kind, uint32_t index) {
        // The count goes on after the first record: bad sticks 2 and 5 are reported as 2 records,
        // first StickConstraints 2.
        if (m_count++ == 0) {
            m_kind = kind;
            m_index = index;
        }
    }

private:
    const char* m_source;
    uint32_t m_setup;
    uint32_t m_count = 0;
    const char* m_kind = "";
    uint32_t m_index = 0;
};

namespace {

// A set-up number read into [0, kMaxSteps], logged when clamped.
uint32_t ClampedSteps(uint32_t value, const char* attribute, const char* source) {
    // With kMaxSteps at 64, a value of 64 passes unchanged and 200 is logged and becomes 64.
    if (value <= CoCustomSimulation::kMaxSteps)
        return value;
    Trace::Printf(TT_Physics, TL_Error, "%s: %s %u clamped to %u", source, attribute, value,
                  CoCustomSimulation::kMaxSteps);
    return CoCustomSimulation::kMaxSteps;
}

// A set-up float that is not finite counts as its default, logged.
float FiniteOr(float value, float fallback, const char* attribute, const char* source) {
    if (std::isfinite(value))
        return value;
    Trace::Printf(TT_Physics, TL_Error, "%s: %s is not finite; default kept", source, attribute);
    return fallback;
}

// One bad component discards the whole vector: (1, NaN, 0) becomes the zero vector, which AnySet
// then reads as not set, so the simulation's own weights stay.
vec3 FiniteOr(const vec3& value, const char* attribute, const char* source) {
    if (std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z))
        return value;
    Trace::Printf(TT_Physics, TL_Error, "%s: %s is not finite; default kept", source, attribute);
    return vec3();
}

}  // namespace

const Rig* CoCustomSimulation::BuildRig() const {
    Skeleton* skeleton = RootSkeleton();
    return skeleton != nullptr ? skeleton->GetRig() : nullptr;
}

// Needs m_setups filled beforehand, as OnAdded and ApplyPendingData do, and InitSimulations and
// Attach called afterwards. Without a rig no chain is built, but the ragdollCollision byte has
// already been updated. The component-wide excluded names are turned into joint numbers once and
// shared by the set-ups.
void CoCustomSimulation::BuildFromSetups() {
    ragdollCollision = m_ragdollCollision ? 1 : 0;
    const Rig* rig = BuildRig();
    if (rig == nullptr)
        return;
    Array<uint8_t> excluded(kMEMTAG_PhysicsRuntime);
    AppendJointNumbers(*rig, m_ragdollExcluded, excluded);
    const uint32_t count = Min(m_setups.Count(), kMaxSetups);
    if (m_setups.Count() > kMaxSetups)
        Trace::Printf(TT_Physics, TL_Error, "%s: %u simulation set-ups; those past %u ignored", SourceName(),
                      m_setups.Count(), kMaxSetups);
    // Null entries are skipped but still use up an index, so the number in a log line is the
    // position in m_setups.
    for (uint32_t i = 0; i < count; ++i)
        if (m_setups[i] != nullptr)
            BuildSetup(*m_setups[i], i, *rig, excluded);
}

const char* CoCustomSimulation::SourceName() const {
    if (m_data.IsValid() && m_data.GetName() != nullptr)
        return m_data.GetName();
    return GetEntity() != nullptr ? GetEntity()->GetName().CStr() : "CoCustomSimulation";
}

// Turns one set-up into one chain: creates the simulation, adds the strand records, overrides
// parameters, fills the joint lists and adds the plain records last. The same BadRecords object
// goes through all these steps, so a set-up yields a single line about refused records. When
// AddHair or AddChain returns a negative index, nothing more is done.
void CoCustomSimulation::BuildSetup(const Setup& setup, uint32_t index, const Rig& rig,
                                    const Array<uint8_t>& excluded) {
    const char* source = SourceName();
    const float mass = FiniteOr(setup.particleMass, 0.25f, "ParticleMass", source);
    int32_t chainIndex;
    if (setup.strandSet) {
        chainIndex = AddHair(setup.hairRoot, setup.hairStrands.Data(), setup.hairStrands.Count(), mass,
                             FiniteOr(setup.hairStiff, 0.0f, "HairStiff", source),
                             FiniteOr(setup.hairStraight, 1.0f, "HairStraight", source));
    } else {
        // The joint numbers are unsigned in the record but passed as int32_t; without the cap
        // 0xffffffff would arrive as -1.
        chainIndex = AddChain(setup.baseJoint, int32_t(Min(setup.firstJoint, 0x7fffffffu)),
                              int32_t(Min(setup.lastJoint, 0x7fffffffu)), mass,
                              FiniteOr(setup.minLength, 0.5f, "MinLength", source), setup.isLoop ? 0.5f : 0.2f,
                              FiniteOr(setup.tautConstraint, 0.0f, "TautConstraint", source));
    }
    if (chainIndex < 0)
        return;
    Chain& chain = GetChain(uint32_t(chainIndex));
    VerletSim& sim = *chain.simulation;
    const int64_t particles = sim.Count();
    BadRecords bad(source, index);
    if (setup.strandSet)
        BuildStrandRecords(setup, chain, bad);

    // Closes a loop by anchoring the last joint's particle at a zero offset with weight 1, unless
    // a taut constraint is set. The particle is the distance between the joint numbers: first 3
    // and last 9 give particle 6. The 64-bit subtraction keeps a last joint below the first
    // negative, so it is refused instead of wrapping.
    if (setup.isLoop && setup.tautConstraint == 0.0f) {
        const int64_t particle = int64_t(setup.lastJoint) - int64_t(setup.firstJoint);
        if (particle >= 0 && particle < particles)
            sim.AddRestAnchor(vec3(), int32_t(particle), 1.0f);
        else
            bad.Note("loop closure", 0);
    }
    // Zero steps means the simulation keeps its own iteration count, whereas minIterations is
    // stored even when it is 0.
    const uint32_t steps = ClampedSteps(setup.steps, "Steps", source);
    if (steps != 0)
        sim.Params().iterations = steps;
    chain.minIterations = int32_t(ClampedSteps(setup.minSteps, "MinSteps", source));
    chain.poseRoot = setup.poseRootJoint ? 1 : 0;
    chain.precisePose = setup.usePrecisePose ? 1 : 0;
    chain.groundOffset = FiniteOr(setup.groundRadius, 0.0f, "GroundRadius", source);
    chain.gravityBlend = FiniteOr(setup.localGravity, 0.0f, "LocalGravity", source);
    if (setup.groundCollision)
        chain.groundMode = 2;

    VerletSim::Parameters& params = sim.Params();
    params.worldCarry = FiniteOr(setup.worldspace, 0.0f, "Worldspace", source);
    // From here on a zero in the record leaves the simulation's value alone. The radius is tested
    // against 0 only, so a negative one is stored too, while speed, damping and filter must be
    // positive.
    const float radius = FiniteOr(setup.particleRadius, 0.0f, "ParticleRadius", source);
    if (radius != 0.0f)
        params.colliderMargin = radius;
    const float speed = FiniteOr(setup.maxParticleSpeed, 0.0f, "MaxParticleSpeed", source);
    // The threshold is stored squared: a speed of 3 is written as 9.
    if (speed > 0.0f)
        params.fastMotionThreshold = speed * speed;
    const float damping = FiniteOr(setup.damping, 0.0f, "Damping", source);
    if (damping > 0.0f)
        params.damping = damping;
    const float filter = FiniteOr(setup.motionFilter, 0.0f, "MotionFilter", source);
    if (filter > 0.0f)
        params.inertiaFilter = filter;
    const vec3 rootDamping = FiniteOr(setup.rootDamping, "RootDamping", source);
    const vec3 rootRotation = FiniteOr(setup.rootRotationDamping, "RootRotationDamping", source);
    const vec3 translation = FiniteOr(setup.transDamping, "TransDamping", source);
    const vec3 rotation = FiniteOr(setup.rotationDamping, "RotationDamping", source);
    // Root damping fills both the translation and the rotation weights, so it has to come before
    // the root rotation vector, which then replaces the rotation half alone. In the opposite order
    // the specific value would be lost.
    if (AnySet(rootDamping)) {
        params.rootCarryTranslationWeights = rootDamping;
        params.rootCarryRotationWeights = rootDamping;
    }
    if (AnySet(rootRotation))
        params.rootCarryRotationWeights = rootRotation;
    if (AnySet(translation))
        params.inertiaTranslationWeights = translation;
    if (AnySet(rotation))
        params.inertiaAxisWeights = rotation;
    if (setup.scaleChainLengths)
        params.scaleLengthsWithJoints = 1;

    // The component-wide exclusions go in first and the set-up's own names are appended to them; a
    // joint named in both lists appears twice.
    for (uint8_t joint : excluded)
        chain.excludedJoints.PushBack(joint);
    AppendJointNumbers(rig, setup.ragdollExcluded, chain.excludedJoints);
    AppendJointNumbers(rig, setup.ragdollIncluded, chain.includedJoints);
    AddRecords(setup, chain, bad);
}

void CoCustomSimulation::BuildStrandRecords(const Setup& setup, Chain& chain, BadRecords& bad) {
    VerletSim& sim = *chain.simulation;
    // A negative weight, the default being -1, means not set, while 0 is a real value and is
    // stored. NaN fails the comparison and infinity fails isfinite.
    if (setup.hairPoseWeight >= 0.0f && std::isfinite(setup.hairPoseWeight))
        chain.weight = setup.hairPoseWeight;
    // The multiplier scales the wind vector already in the simulation, so 0 stills it and 1 keeps
    // its x, y and z. IsStrandSet must hold before the cast to HairSim.
    if (setup.windSpeedMult >= 0.0f && std::isfinite(setup.windSpeedMult) && sim.IsStrandSet()) {
        vec4& wind = static_cast<HairSim&>(sim).windVector;
        wind = vec4(wind.x * setup.windSpeedMult, wind.y * setup.windSpeedMult, wind.z * setup.windSpeedMult, 0.0f);
    }
    const uint32_t strands = sim.StrandCount();
    const uint32_t* counts = sim.StrandCounts();
    if (strands == 0 || counts == nullptr)
        return;
    // first(j): strand j's first particle (particle 0 is the shared root).
    Array<uint32_t> first(kMEMTAG_PhysicsRuntime);
    // Strands of 4 and 3 particles start at 1 and 5, and next ends at 8, the total with the root.
    uint32_t next = 1;
    for (uint32_t j = 0; j < strands; ++j) {
        first.PushBack(next);
        next += counts[j];
    }
    // Ties neighbouring strands together row by row, with the rest distance as stick length. For
    // strands of 4 and 3 particles starting at 1 and 5, three rows are shared; row 0 is left out,
    // so the sticks are 2-6 and 3-7. The last strand is not tied back to the first.
    if (setup.cloth && setup.panelStiff > 1e-5f && std::isfinite(setup.panelStiff)) {
        const vec4* rest = sim.RestPositions();
        for (uint32_t j = 0; j + 1 < strands; ++j) {
            const uint32_t rows = Min(counts[j], counts[j + 1]);
            for (uint32_t i = 1; i < rows; ++i) {
                const uint32_t a = first[j] + i;
                const uint32_t b = first[j + 1] + i;
                const float length = (rest[a].xyz() - rest[b].xyz()).Length();
                sim.AddStick(int32_t(a), int32_t(b), length, setup.panelStiff);
            }
        }
    }
    // Entry k of strand j's list belongs to the strand's particle k + 1.
    auto anchors = [&](const Array<Array<float>>& lists, const char* kind, bool posed) {
        // The outer list must have exactly one entry per strand; otherwise the whole attribute is
        // ignored without a note, which also covers a record that leaves it empty.
        if (lists.Count() != strands)
            return;
        for (uint32_t j = 0; j < strands; ++j) {
            const Array<float>& list = lists[j];
            for (uint32_t k = 0; k < list.Count(); ++k) {
                const float w = list[k];
                // Written as a negated comparison so that NaN is skipped along with zero, tiny and
                // negative weights.
                if (!(w > 1e-5f))
                    continue;
                // A strand of 4 particles takes entries 0 to 2; a weight at entry 3 would reach
                // into the next strand's particles. The note carries the strand number, not the
                // entry's.
                if (k + 1 >= counts[j]) {
                    bad.Note(kind, j);
                    continue;
                }
                const int32_t particle = int32_t(first[j] + k + 1);
                // A posed anchor is tied to the joint at the particle's own place in chain.joints,
                // registered through AddUsedJoint; the other kind goes in as a rest anchor with a
                // zero offset.
                if (posed)
                    sim.AddAnchor(particle, vec3(), AddUsedJoint(chain.joints[uint32_t(particle)]), w);
                else
                    sim.AddRestAnchor(vec3(), particle, w);
            }
        }
    };
    anchors(setup.hairRestConstraints, "HairRestConstraints", false);
    anchors(setup.hairPosedConstraints, "HairPosedConstraints", true);
}

void CoCustomSimulation::AddSetupRecords(const Setup& setup, uint32_t chain, const char* source) {
    if (chain >= ChainCount())
        return;
    // No set-up index is known here, so a log line from this path names set-up 0.
    BadRecords bad(source, 0);
    AddRecords(setup, GetChain(chain), bad);
}

// Shared by BuildSetup and AddSetupRecords, so it relies only on the chain having a simulation.
// Particle numbers are checked before use and bad ones go to bad; a record whose named joint is
// not found is dropped without a note, because bad counts particle errors only.
void CoCustomSimulation::AddRecords(const Setup& setup, Chain& chain, BadRecords& bad) {
    VerletSim& sim = *chain.simulation;
    const int64_t particles = sim.Count();
    // Takes 64 bits so that signed and unsigned record fields share one test: -1 stays negative
    // and an unsigned 4000000000 stays large, and both are refused.
    auto valid = [&](int64_t particle) { return particle >= 0 && particle < particles; };
    // The frame of a joint name: fallback for the empty name, -1 with
    // missing set when the rig lacks it.
    auto frame = [&](const Name& joint, int32_t fallback) {
        return joint.IsEmpty() ? fallback : FindJointIndex(joint);
    };
    uint32_t i = 0;
    for (i = 0; i < setup.worldConstraints.Count(); ++i) {
        if (valid(setup.worldConstraints[i]))
            sim.AddWorldAnchor(int32_t(setup.worldConstraints[i]));
        else
            bad.Note("WorldConstraints", i);
    }
    for (i = 0; i < setup.restPosConstraints.Count(); ++i) {
        const Setup::RestPos& r = setup.restPosConstraints[i];
        // The record holds particle, weight, offset, while the call wants offset, particle,
        // weight.
        if (valid(r.Get<0>()))
            sim.AddRestAnchor(r.Get<2>(), r.Get<0>(), r.Get<1>());
        else
            bad.Note("RestPosConstraints", i);
    }
    for (i = 0; i < setup.fixedConstraints.Count(); ++i) {
        const Setup::Fixed& r = setup.fixedConstraints[i];
        if (!valid(r.Get<0>())) {
            bad.Note("FixedConstraints", i);
            continue;
        }
        // An empty name puts the offset in the model frame; the colliders below fall back to the
        // root frame instead.
        const int32_t f = frame(r.Get<3>(), kVerletModelFrame);
        if (f >= 0)
            sim.AddAnchor(r.Get<0>(), r.Get<1>(), f, r.Get<2>());
    }
    for (i = 0; i < setup.stickConstraints.Count(); ++i) {
        const Setup::Stick& r = setup.stickConstraints[i];
        // Both ends must be particles of this chain; one bad end refuses the stick.
        if (valid(r.Get<0>()) && valid(r.Get<1>()))
            sim.AddStick(r.Get<0>(), r.Get<1>(), r.Get<2>(), r.Get<3>());
        else
            bad.Note("StickConstraints", i);
    }
    for (i = 0; i < setup.planeConstraints.Count(); ++i) {
        const Setup::PlaneRecord& r = setup.planeConstraints[i];
        const vec4& plane = r.Get<1>();
        if (valid(r.Get<0>()))
            sim.AddPlaneConstraint(r.Get<0>(), plane.xyz(), plane.w, r.Get<2>());
        else
            bad.Note("PlaneConstraints", i);
    }
    for (i = 0; i < setup.distanceConstraints.Count(); ++i) {
        const Setup::Distance& r = setup.distanceConstraints[i];
        if (valid(r.Get<0>()))
            sim.AddRestTether(r.Get<1>(), r.Get<0>(), r.Get<2>(), r.Get<3>());
        else
            bad.Note("DistanceConstraints", i);
    }
    for (const Setup::SphereRecord& r : setup.sphereColliders) {
        const int32_t f = frame(r.Get<1>(), kVerletRootFrame);
        // The empty name is tested separately so that the root frame passes whatever its number
        // is, while a named joint has to resolve to 0 or more.
        if (r.Get<1>().IsEmpty() || f >= 0)
            sim.AddSphereCollider(r.Get<0>().centre, r.Get<0>().radius, f);
    }
    for (const Setup::CapsuleRecord& r : setup.capsuleColliders) {
        const int32_t f = frame(r.Get<1>(), kVerletRootFrame);
        if (r.Get<1>().IsEmpty() || f >= 0)
            sim.AddCapsuleCollider(r.Get<0>().start, r.Get<0>().end, r.Get<0>().radius, f);
    }
    for (const Setup::PlaneColliderRecord& r : setup.planeColliders) {
        const int32_t f = frame(r.Get<1>(), kVerletRootFrame);
        if (!r.Get<1>().IsEmpty() && f < 0)
            continue;
        vec3 normal = r.Get<0>().normal;
        const float length = normal.Length();
        // Only the normal is rescaled, since the distance is already measured along the unit
        // normal: (0, 2, 0) with distance 2 becomes (0, 1, 0) with distance 2. A normal shorter
        // than 1e-5 is passed on as it is, which avoids dividing by zero.
        if (length >= 1e-5f)
            normal = normal * (1.0f / length);
        sim.AddPlaneCollider(normal, r.Get<0>().distance, f);
    }
}

}  // namespace Yx
