// CoSimulation: the component that gives an animated character secondary
// motion. It owns one simulation per chain of joints (a VerletSim for a
// tail or a cable, a HairSim for a set of strands), keeps each following
// the animated skeleton and the entity's movement, steps them once per tick
// (on a worker of the world's pass dispatcher when it has workers), lets
// them rest on the ground, and puts a BlendNode_Simulation on the
// skeleton's stack. The simulated joints reach the pose in the skinning
// pass, through the chain views it hands the skeleton.
//
// Ownership: the component owns its chains, their simulations and its
// private pose; the stack owns the node (the component is its delete
// listener). Threading: everything on the main thread except
// StepSimulations, which may run on one worker between Tick and
// OnStepDone; meanwhile the main thread touches nothing of the component,
// and the step reads only its own simulations, private pose and matrix
// tables plus one ray into the kit world.
#pragma once

#include <cstdint>

#include "animation/blend_node.h"
#include "animation/simulation_chain.h"
#include "core/array.h"
#include "core/matrix44.h"
#include "core/memory_tag.h"
#include "core/task_dispatcher.h"
#include "core/transform.h"
#include "object/entity/component.h"

namespace Yx {

class BlendNode_Simulation;
class Name;
class Rig;
class Skeleton;
class SkeletonPose;
class VerletSim;

class CoSimulation : public Component, public BlendNode::DeleteListener {
    YX_RTTI_DECLARE(CoSimulation)
public:
    static const AttributeList& GetAttributeList();

    // Joint-list bytes: 254 none yet, 255 not found.
    static constexpr uint8_t kUnsetJoint = 254;
    static constexpr uint8_t kMissingJoint = 255;
    // A byte joint list names at most this many particles.
    static constexpr uint32_t kMaxChainParticles = 253;
    // kAP_Simulation.
    static constexpr int32_t kSimulationLayer = 16;
    static constexpr float kNodeBlendSeconds = 0.1f;
    // The ground ray runs from this far above the entity down to
    // kGroundRayBelow plus the longest chain below it.
    static constexpr float kGroundRayAbove = 0.33f;
    static constexpr float kGroundRayBelow = 0.66f;

    // One chain of joints and its simulation.
    struct Chain {
        Chain();
        ~Chain();
        Chain(const Chain&) = delete;
        Chain& operator=(const Chain&) = delete;

        VerletSim* simulation = nullptr;  // owned
        uint8_t rootJoint = kUnsetJoint;
        // The smallest joint index of the chain.
        uint8_t lowestJoint = kUnsetJoint;
        // One joint per particle, in particle order.
        Array<uint8_t> joints = Array<uint8_t>(kMEMTAG_PhysicsRuntime);
        // Filled by the custom simulation's set-up; not read here.
        Array<uint8_t> excludedJoints = Array<uint8_t>(kMEMTAG_PhysicsRuntime);
        Array<uint8_t> includedJoints = Array<uint8_t>(kMEMTAG_PhysicsRuntime);
        uint8_t precisePose = 1;
        uint8_t poseRoot = 0;
        float groundOffset = 0.0f;
        // 2: collides with the ground always; 0: when the entity has a
        // ragdoll character; any other value: never.
        int32_t groundMode = 0;
        float gravityBlend = 0.0f;  // [-1, 1], copied in before each step
        // Above 0 it also keeps the chain stepping at every detail level.
        int32_t minIterations = 0;
        int32_t maxIterations = 1;
        vec3 rootPosition;
        vec3 worldGravity;
        float length = 0.0f;  // rest length (a strand set's longest strand)
        vec4 rootBindPosition;
        quat rootBindRotation = quat::Identity();
        float weight = 1.0f;  // [0, 1], how much the skinning takes
        // What the skinning pass reads of the chain, kept filled.
        SimulationChainState state;
        SimulationChain view;
    };

    CoSimulation();
    ~CoSimulation() override;

    // ---- Chains (main thread, before InitSimulations).

    // A chain of the joints base + number, first to last (first = last: the
    // base joint and its "Tip" joint), with the particle mass (gravity
    // scale), the segments' minimum length as a fraction of the rest
    // length, the mass split and the straightening fraction (0: none).
    // Answers the chain index, or -1 (nothing added) for a missing skeleton,
    // a missing joint, a chain of fewer than two joints or of more than
    // kMaxChainParticles, or non-finite bind positions.
    int32_t AddChain(const Name& base, int32_t first, int32_t last, float mass, float minLengthFraction,
                     float massSplit, float straightenFraction);
    // A strand set hanging from root (joint 0 when absent): each strand
    // base + 1, 2, ... until a number is missing.
    int32_t AddHair(const Name& root, const Name* strandBases, uint32_t strandCount, float mass, float restStiffness,
                    float straightenStrength);
    // The joint-matrix table index of a joint: 0 for the empty name, -1 for
    // a joint the rig lacks, else AddUsedJoint's answer.
    int32_t FindJointIndex(const Name& joint);
    // The joint's place in the used-joint list + 1, added when absent.
    int32_t AddUsedJoint(uint8_t joint);
    // Once after the chains are added: the matrix tables, every
    // simulation's reset (strand draws from the entity's world generator),
    // the chain records' bounds.
    void InitSimulations();

    // Finds base + number in rig from joint start on, in the remembered
    // style (0: none yet; 1 one digit, 2 two digits, 3 a capital letter),
    // remembering the style that found it. kMissingJoint when absent.
    static uint8_t FindNumberedJoint(uint8_t& style, const Rig& rig, const Name& base, int32_t number,
                                     int32_t start);

    uint32_t ChainCount() const { return m_chains.Count(); }
    Chain& GetChain(uint32_t index) { return *m_chains[index]; }
    const Chain& GetChain(uint32_t index) const { return *m_chains[index]; }
    // The cutscenes' chain weight ([0, 1]); nothing for an index outside.
    void SetChainWeight(uint32_t index, float weight);
    // What the skeleton's skinning reads, one per chain.
    const SimulationChain* ChainViews() const { return m_views.Data(); }

    // ---- Attaching (main thread).

    void OnRemoved() override;
    void Tick(float dt) override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;
    bool OnNodeDelete(BlendNode* node) override;
    void Attach();
    void AttachBlendNode(bool attach);

    // ---- The step.

    // dt stored, the world transform read, the ground source found and the
    // joints the step needs copied into the private pose.
    void PrepareStep(float dt, Skeleton& skeleton);
    // The worker's part (or the tick's, without workers).
    void StepSimulations();
    void OnStepDone();
    void ResetJointMatrices();
    void UpdateJointMatrices();

    BlendNode_Simulation* GetNode() const { return m_node; }
    bool NeedsSetUp() const { return m_needsSetUp != 0; }
    int32_t ResetCountdown() const { return m_resetCountdown; }
    void SetResetCountdown(int32_t ticks) { m_resetCountdown = ticks; }
    uint32_t StepCounter() const { return m_stepCounter; }
    bool SimulatedThisTick() const { return m_simulatedThisTick != 0; }
    bool GroundKnown() const { return m_groundKnown != 0; }
    float GroundHeight() const { return m_groundHeight; }
    const vec3& GroundNormal() const { return m_groundNormal; }
    const Transform& CurrentTransform() const { return m_current; }
    const Transform& PreviousTransform() const { return m_previous; }
    int32_t DetailLevel() const { return m_level; }
    int32_t LevelJointCount() const { return m_levelJointCount; }
    float LongestChainLength() const { return m_longestChainLength; }
    const Array<uint8_t>& UsedJoints() const { return m_usedJoints; }
    const Array<Matrix44>& JointMatrices() const { return m_jointMatrices; }
    SkeletonPose* PrivatePose() const { return m_pose; }
    TaskDispatcher::ThreadTask& GetTask() { return m_task; }

    bool debug = false;
    // Copied from the custom simulation's "RagdollCollision"; not read here.
    uint8_t ragdollCollision = 0;

protected:
    // For the data-driven subclass's rebuild.
    void SetBlendLayer(int32_t layer) { m_blendLayer = layer; }

public:
    int32_t BlendLayer() const { return m_blendLayer; }

protected:
    uint8_t HighestChainJoint() const { return m_highestChainJoint; }
    void SetNeedsSetUp() { m_needsSetUp = 1; }
    void SetPreviousTransform(const Transform& previous) { m_previous = previous; }
    // Deletes every chain and its simulation.
    void ClearChains();
    // The root skeleton (null without a skeleton component).
    Skeleton* RootSkeleton() const;

private:
    static void Run(CoSimulation* self, TaskDispatcher::ThreadTask*) { self->StepSimulations(); }
    static void Complete(CoSimulation* self, TaskDispatcher*, TaskDispatcher::ThreadTask*) { self->OnStepDone(); }

    Transform WorldTransform() const;
    // Appends a chain record and names the root skeleton's rig (null, and
    // nothing appended, without one); DropLastChain removes it.
    Chain* AppendChain(const Rig*& rig);
    void DropLastChain();
    // Rest positions and the chain length from the bind pose of joints;
    // false for non-finite positions.
    bool RestPositions(const Rig& rig, const uint8_t* joints, uint32_t count, vec3* out) const;
    // The views after a change of the chain list, handed to the skeleton
    // while the node is attached.
    void RefreshChainViews();
    void PublishChainViews(bool attached);
    void CastGroundRay();

    uint8_t m_needsSetUp = 1;
    int32_t m_resetCountdown = 0;
    Transform m_current{vec3(), quat::Identity()};
    Transform m_previous{vec3(), quat::Identity()};
    Array<Chain*> m_chains{kMEMTAG_SimData};
    Array<SimulationChain> m_views{kMEMTAG_SimData};
    Array<uint8_t> m_usedJoints = Array<uint8_t>(kMEMTAG_SimData);
    Array<Matrix44> m_jointMatrices{kMEMTAG_SimData};
    Array<Matrix44> m_bindMatrices{kMEMTAG_SimData};
    uint8_t m_highestUsedJoint = 0;
    uint8_t m_highestChainJoint = 0;
    uint8_t m_lowestChainJoint = kUnsetJoint;
    float m_longestChainLength = 0.0f;
    int32_t m_blendLayer = kSimulationLayer;
    BlendNode_Simulation* m_node = nullptr;
    int32_t m_level = 0;
    int32_t m_levelJointCount = 0;
    uint32_t m_stepCounter = 0;
    uint8_t m_simulatedThisTick = 0;
    uint8_t m_groundWanted = 0;
    uint8_t m_groundKnown = 0;
    uint8_t m_hasRagdollCharacter = 0;
    float m_dt = 0.0f;
    float m_groundHeight = 0.0f;
    vec3 m_groundNormal;
    SkeletonPose* m_pose = nullptr;  // owned
    // The skeleton the chain views were handed to.
    Skeleton* m_viewSkeleton = nullptr;
    TaskInstance<CoSimulation> m_task{this, &Run, &Complete};
};

}  // namespace Yx
