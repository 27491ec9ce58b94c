// The simulation component's chains: finding their joints by number,
// building their simulations from the bind pose, and the joint-matrix
// tables the simulations read.
#include <cmath>
#include <cstdio>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pose.h"
#include "core/math_util.h"
#include "core/name.h"
#include "core/trace.h"
#include "physics/simulation/co_simulation.h"
#include "physics/simulation/hair_sim.h"

namespace Yx {

namespace {

// Turns numbered joint names into simulations and keeps the joint matrices they read. AddChain and
// AddHair append an empty record, collect its joints as bytes, check their bind positions and then
// either build the simulation or drop the record again. Joints needed for other purposes are
// registered through FindJointIndex, whose answers index the matrix table. InitSimulations comes
// after all of that: it sizes the tables, hands them to the simulations, resets these and gathers
// the joint bounds over all chains.
enum JointStyle : uint8_t { kStyleNone = 0, kStyleOneDigit = 1, kStyleTwoDigits = 2, kStyleLetter = 3 };

// Given to the chains AddChain builds; strand sets do not receive it.
constexpr float kChainAngleDegrees = 145.0f;
// Numbers past this name no joint in any style.
constexpr int32_t kMaxJointNumber = 99;

// For base "Tail" and number 3 the styles give "Tail3", "Tail03" and "TailC". A number outside the
// style's range writes nothing, leaves written at -1 and counts as missing.
uint8_t FindStyled(uint8_t style, const Rig& rig, const Name& base, int32_t number, int32_t start) {
    char text[160];
    int written = -1;
    if (style == kStyleOneDigit && number >= 0 && number < 10)
        written = std::snprintf(text, sizeof text, "%s%d", base.CStr(), number);
    else if (style == kStyleTwoDigits && number >= 0 && number <= kMaxJointNumber)
        written = std::snprintf(text, sizeof text, "%s%02d", base.CStr(), number);
    else if (style == kStyleLetter && number >= 1 && number <= 26)
        written = std::snprintf(text, sizeof text, "%s%c", base.CStr(), char('A' + number - 1));
    // snprintf returns the length the full text would have had, so a value of 160 or more means
    // the name was cut off, and a cut name could match the wrong joint.
    if (written <= 0 || size_t(written) >= sizeof text)
        return CoSimulation::kMissingJoint;
    const int32_t joint = rig.FindJoint(Name::Intern(text), start, true);
    // The range check comes before the narrowing to a byte; a larger index would otherwise wrap
    // round to some other joint.
    return joint >= 0 && joint < rig.JointCount() && joint < Rig::kMaxJoints ? uint8_t(joint)
                                                                            : CoSimulation::kMissingJoint;
}

bool FiniteVector(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

uint8_t CoSimulation::FindNumberedJoint(uint8_t& style, const Rig& rig, const Name& base, int32_t number,
                                        int32_t start) {
    if (style == kStyleNone) {
        // The order matters when a rig has names in several styles: one digit wins over two
        // digits, and those over letters. The first hit settles the style for the calls that
        // follow.
        for (uint8_t s = kStyleOneDigit; s <= kStyleLetter; ++s) {
            const uint8_t joint = FindStyled(s, rig, base, number, start);
            if (joint != kMissingJoint) {
                style = s;
                return joint;
            }
        }
        return kMissingJoint;
    }
    // One digit cannot express 10, so a run such as "Tail9", "Tail10" goes on in two digits. The
    // switch is kept, after which 3 would be sought as "Tail03"; numbers should therefore be asked
    // for in ascending order.
    if (style == kStyleOneDigit && number >= 10) {
        const uint8_t joint = FindStyled(kStyleTwoDigits, rig, base, number, start);
        if (joint != kMissingJoint)
            style = kStyleTwoDigits;
        return joint;
    }
    return FindStyled(style, rig, base, number, start);
}

// The record joins the list before it has a simulation. The caller must fill it or drop it before
// RefreshChainViews runs.
CoSimulation::Chain* CoSimulation::AppendChain(const Rig*& rig) {
    Skeleton* skeleton = RootSkeleton();
    rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    if (rig == nullptr)
        return nullptr;
    auto* chain = new Chain;
    // A negative answer means the list did not take the record, so it is deleted here.
    if (m_chains.PushBack(chain) < 0) {
        delete chain;
        return nullptr;
    }
    return chain;
}

void CoSimulation::DropLastChain() {
    if (m_chains.IsEmpty())
        return;
    delete m_chains[m_chains.Count() - 1];
    m_chains.RemoveAt(m_chains.Count() - 1);
}

// Writes model-space bind positions; out needs room for count entries. On failure it holds the
// positions up to and including the bad one.
bool CoSimulation::RestPositions(const Rig& rig, const uint8_t* joints, uint32_t count, vec3* out) const {
    for (uint32_t k = 0; k < count; ++k) {
        out[k] = rig.GetJointModelBindTransform(joints[k]).translation.xyz();
        if (!FiniteVector(out[k]))
            return false;
    }
    return true;
}

int32_t CoSimulation::AddChain(const Name& base, int32_t first, int32_t last, float mass, float minLengthFraction,
                               float massSplit, float straightenFraction) {
    const Rig* rig = nullptr;
    Chain* chain = AppendChain(rig);
    if (chain == nullptr)
        return -1;
    bool refused = false;
    // A single number means a two-particle chain: base "Cable" uses the joints "Cable" and
    // "CableTip". If either is absent the list stays empty and the chain is refused below.
    if (first == last) {
        char tip[160];
        const int written = std::snprintf(tip, sizeof tip, "%sTip", base.CStr());
        const int32_t a = rig->FindJoint(base);
        const int32_t b = written > 0 && size_t(written) < sizeof tip ? rig->FindJoint(Name::Intern(tip)) : -1;
        if (a >= 0 && a < kUnsetJoint && b >= 0 && b < kUnsetJoint) {
            chain->joints.PushBack(uint8_t(a));
            chain->joints.PushBack(uint8_t(b));
            chain->lowestJoint = uint8_t(Min(a, b));
        }
    } else if (last > first && last - first < int32_t(kMaxChainParticles)) {
        // Unlike a strand in AddHair, a chain may not end early: one missing number refuses the
        // whole chain.
        uint8_t style = 0;
        uint8_t start = 0;
        for (int32_t n = first; n <= last; ++n) {
            const uint8_t joint = FindNumberedJoint(style, *rig, base, n, start);
            chain->joints.PushBack(joint);
            if (joint < kUnsetJoint)
                chain->lowestJoint = Min(chain->lowestJoint, joint);
            else
                refused = true;  // a missing number, or an index the byte lists cannot name
            // The next number is sought behind the joint just found, so after joint 12 the search
            // starts at 13. After a missing joint 255 wraps to 0, which does no harm because the
            // chain is already refused.
            start = uint8_t(joint + 1);
        }
    }
    const uint32_t n = chain->joints.Count();
    vec3 rest[kMaxChainParticles];
    // The order of the tests matters: a refused list may contain 255, which must not reach the rig
    // as a joint index. A reversed or too wide range arrives here with no joints at all.
    if (refused || n < 2 || !RestPositions(*rig, chain->joints.Data(), n, rest)) {
        Trace::Printf(TT_Verlet, TL_Warning, "CoSimulation::AddChain: chain %s %d-%d refused", base.CStr(), first,
                      last);
        // The views have not been refreshed since the record was appended, so they need no repair.
        DropLastChain();
        return -1;
    }
    chain->rootJoint = chain->joints[0];
    const JointTransform bind = rig->GetJointModelBindTransform(chain->rootJoint);
    auto* sim = new VerletSim(Transform{bind.translation.xyz(), bind.rotation}, n, rest);
    chain->simulation = sim;
    // Particle 0, the chain's first joint, is anchored in the root frame and carries the rest of
    // the chain.
    sim->AddAnchor(0, vec3(), kVerletRootFrame, 1.0f);
    sim->Params().gravityScale = mass;
    float minimums[kMaxChainParticles];
    float maximums[kMaxChainParticles];
    float length = 0.0f;
    // n particles have n - 1 segments. With joints 0.2 apart and minLengthFraction 0.5, a segment
    // may shrink to 0.1 but not stretch past 0.2; four such joints give a length of 0.6.
    for (uint32_t k = 0; k + 1 < n; ++k) {
        const float segment = (rest[k + 1] - rest[k]).Length();
        minimums[k] = segment * minLengthFraction;
        maximums[k] = segment;
        length += segment;
    }
    chain->length = length;
    chain->rootPosition = rest[0];
    // The full length is passed along just when straightening is wanted; -1 stands in its place
    // otherwise.
    sim->AddChain(0, int32_t(n), minimums, maximums, kChainAngleDegrees, massSplit,
                  straightenFraction > 0.0f ? length : -1.0f, straightenFraction);
    RefreshChainViews();
    return int32_t(m_chains.Count()) - 1;
}

// Particle 0 is the root joint and the strands follow it back to back. Strands of three and two
// joints give six particles and counts of {3, 2}; the root is in no count.
int32_t CoSimulation::AddHair(const Name& root, const Name* strandBases, uint32_t strandCount, float mass,
                              float restStiffness, float straightenStrength) {
    const Rig* rig = nullptr;
    Chain* chain = AppendChain(rig);
    if (chain == nullptr)
        return -1;
    const int32_t rootIndex = rig->FindJoint(root);
    chain->rootJoint = rootIndex >= 0 && rootIndex < kUnsetJoint ? uint8_t(rootIndex) : 0;
    chain->joints.PushBack(chain->rootJoint);
    chain->lowestJoint = chain->poseRoot ? chain->rootJoint : kUnsetJoint;

    Array<uint32_t> counts(kMEMTAG_SimData);
    // The lowest joint from which a strand's search starts. It moves up while the joints found
    // follow on without a gap: with root 10 and a first strand on 11, 12 and 13 it ends at 14, so
    // the next strand skips those three. A strand found further up leaves it where it is.
    uint8_t shared = uint8_t(chain->rootJoint + 1);
    bool tooMany = false;
    for (uint32_t s = 0; s < strandCount && strandBases != nullptr && !tooMany; ++s) {
        uint8_t style = 0;
        uint8_t start = shared;
        uint32_t found = 0;
        for (int32_t number = 1; number <= kMaxJointNumber; ++number) {
            const uint8_t joint = FindNumberedJoint(style, *rig, strandBases[s], number, start);
            // The first missing number ends the strand, and so does index 254, which the byte
            // lists reserve for "none yet".
            if (joint >= kUnsetJoint)
                break;
            // Checked once a further joint is known to exist, so a set of exactly
            // kMaxChainParticles, root included, still passes.
            if (chain->joints.Count() >= kMaxChainParticles) {
                tooMany = true;
                break;
            }
            if (joint == shared)
                ++shared;
            chain->joints.PushBack(joint);
            chain->lowestJoint = Min(chain->lowestJoint, joint);
            start = uint8_t(joint + 1);
            ++found;
        }
        // A base name without joints leaves no zero count behind, so it does not weigh on the
        // average root position below.
        if (found > 0)
            counts.PushBack(found);
    }
    const uint32_t n = chain->joints.Count();
    vec3 rest[kMaxChainParticles];
    // Fewer than two joints means that no strand was found. Past this test counts has at least one
    // entry, which the division for rootPosition relies on.
    if (tooMany || n < 2 || !RestPositions(*rig, chain->joints.Data(), n, rest)) {
        Trace::Printf(TT_Verlet, TL_Warning, "CoSimulation::AddHair: strand set on %s refused (%u joints%s)",
                      root.CStr(), n, tooMany ? ", too many" : "");
        DropLastChain();
        return -1;
    }
    vec3 rootSum;
    float longest = 0.0f;
    uint32_t first = 1;
    // first starts at 1 to skip the root and steps from strand to strand: for counts {3, 2} it is
    // 1, then 4. The distance from the root joint to a strand's first joint is not part of the
    // strand's length.
    for (uint32_t count : counts) {
        rootSum += rest[first];
        float length = 0.0f;
        for (uint32_t k = first; k + 1 < first + count; ++k)
            length += (rest[k + 1] - rest[k]).Length();
        longest = Max(longest, length);
        first += count;
    }
    chain->rootPosition = rootSum / float(counts.Count());
    chain->length = longest;
    const JointTransform bind = rig->GetJointModelBindTransform(chain->rootJoint);
    auto* hair = new HairSim(rest, n, counts.Data(), counts.Count(), Transform{bind.translation.xyz(), bind.rotation});
    chain->simulation = hair;
    hair->restStiffness = restStiffness;
    hair->straightenStrength = straightenStrength;
    hair->Params().gravityScale = mass;
    RefreshChainViews();
    return int32_t(m_chains.Count()) - 1;
}

// Has a side effect: a joint found is registered as used. Call it before InitSimulations, which
// sizes the matrix tables from that list.
int32_t CoSimulation::FindJointIndex(const Name& joint) {
    if (joint.IsEmpty())
        return 0;
    Skeleton* skeleton = RootSkeleton();
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    const int32_t index = rig != nullptr ? rig->FindJoint(joint) : -1;
    if (index < 0 || index >= kUnsetJoint)
        return -1;
    return AddUsedJoint(uint8_t(index));
}

// Registering a joint twice gives the same answer: after 7 and 9 have received 1 and 2, asking for
// 7 again returns 1. The offset of one leaves slot 0 to the identity matrix.
int32_t CoSimulation::AddUsedJoint(uint8_t joint) {
    for (uint32_t k = 0; k < m_usedJoints.Count(); ++k)
        if (m_usedJoints[k] == joint)
            return int32_t(k) + 1;
    m_usedJoints.PushBack(joint);
    m_highestUsedJoint = Max(m_highestUsedJoint, joint);
    return int32_t(m_usedJoints.Count());
}

void CoSimulation::ResetJointMatrices() {
    Skeleton* skeleton = RootSkeleton();
    m_levelJointCount = skeleton != nullptr ? skeleton->LevelJointCount() : 0;
    // One slot more than there are used joints, for the identity that an empty joint name refers
    // to.
    m_jointMatrices.Resize(m_usedJoints.Count() + 1);
    m_jointMatrices[0] = Matrix44::Identity();
    UpdateJointMatrices();
}

// Reads the private pose once it exists, so that a step does not depend on the skeleton's live
// pose.
void CoSimulation::UpdateJointMatrices() {
    SkeletonPose* pose = m_pose;
    if (pose == nullptr) {
        Skeleton* skeleton = RootSkeleton();
        pose = skeleton != nullptr ? &skeleton->GetPose() : nullptr;
    }
    // Used joint k fills matrix k + 1 but bind matrix k. The second bound skips joints registered
    // since the table was last sized.
    for (uint32_t k = 0; k < m_usedJoints.Count() && k + 1 < m_jointMatrices.Count(); ++k) {
        const uint8_t joint = m_usedJoints[k];
        // A joint beyond the current detail level or outside the pose takes its bind matrix
        // instead, where there is one.
        if (pose != nullptr && int32_t(joint) < m_levelJointCount && joint < pose->JointCount())
            m_jointMatrices[k + 1] = Matrix44::FromJointTransform(pose->GetModelTransform(joint));
        else if (k < m_bindMatrices.Count())
            m_jointMatrices[k + 1] = m_bindMatrices[k];
    }
}

void CoSimulation::InitSimulations() {
    Skeleton* skeleton = RootSkeleton();
    if (m_chains.IsEmpty() || skeleton == nullptr || skeleton->GetRig() == nullptr)
        return;
    const Rig& rig = *skeleton->GetRig();
    // Gives the matrix table its final size before the loop below passes its address to the
    // simulations.
    ResetJointMatrices();
    m_highestChainJoint = 0;
    m_lowestChainJoint = kUnsetJoint;
    m_longestChainLength = 0.0f;
    m_bindMatrices.Resize(m_usedJoints.Count());
    for (uint32_t k = 0; k < m_usedJoints.Count(); ++k)
        m_bindMatrices[k] = Matrix44::FromJointTransform(rig.GetJointModelBindTransform(m_usedJoints[k]));
    SkeletonPose& pose = skeleton->GetPose();
    for (Chain* chain : m_chains) {
        VerletSim& sim = *chain->simulation;
        sim.SetJointMatrices(m_jointMatrices.Data(), m_jointMatrices.Count(), m_usedJoints.Data());
        // Strand draws come from the world's generator, here on the main
        // thread, in chain order.
        if (auto* hair = dynamic_cast<HairSim*>(&sim))
            hair->SetRandomGenerator(&GetRNG());
        sim.Reset();
        // The generator is withdrawn right after the reset, so that a later step, which may run on
        // a worker, cannot draw from it.
        if (auto* hair = dynamic_cast<HairSim*>(&sim))
            hair->SetRandomGenerator(nullptr);
        chain->worldGravity = sim.Params().worldGravity;
        chain->maxIterations = int32_t(sim.Params().iterations);
        const JointTransform bind = rig.GetJointModelBindTransform(chain->rootJoint);
        chain->rootBindPosition = bind.translation;
        chain->rootBindRotation = bind.rotation;
        if (chain->rootJoint < pose.JointCount())
            sim.UpdateRoot(pose, chain->rootJoint, false);
        // Cleared after Reset and UpdateRoot, so the first step starts without carry whatever
        // those two left behind.
        sim.Params().storedCarry = vec3();
        sim.Params().carry = vec4();
        m_longestChainLength = Max(m_longestChainLength, chain->length);
        m_highestUsedJoint = Max(m_highestUsedJoint, chain->rootJoint);
        m_lowestChainJoint = Min(m_lowestChainJoint, chain->lowestJoint);
        // kUnsetJoint is 254 and would win the maximum, so a chain that has no lowest joint is
        // left out.
        if (chain->lowestJoint < kUnsetJoint)
            m_highestChainJoint = Max(m_highestChainJoint, chain->lowestJoint);
        // Starts at 1 because joints[0] is the root joint, which counts towards m_highestUsedJoint
        // instead.
        for (uint32_t k = 1; k < chain->joints.Count(); ++k) {
            m_highestChainJoint = Max(m_highestChainJoint, chain->joints[k]);
            m_lowestChainJoint = Min(m_lowestChainJoint, chain->joints[k]);
        }
    }
    // Reached just when there were chains and a rig; the early return above leaves the flag as it
    // was.
    m_needsSetUp = 0;
    RefreshChainViews();
}

}  // namespace Yx
