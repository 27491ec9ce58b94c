// The simulation component's registration, lifetime and attachment to the
// skeleton's blend stack.
#include "physics/simulation/co_simulation.h"

#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pose.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/simulation/blend_node_simulation.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {

// Ties the chains of a simulation component to the entity they belong to. Once the entity has both
// a skeleton and a transform, Attach prepares the private pose, puts a node on the root skeleton's
// blend stack and publishes the chain views to that skeleton. The views mirror the chain list
// index for index and hold pointers into the chain records, so they are rebuilt after a chain is
// added and published again while a skeleton holds them. Detaching runs the same path backwards:
// the listener is cleared, the node stopped and the views withdrawn.
YX_RTTI_DEFINE(CoSimulation, Component)

const AttributeList& CoSimulation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSimulation, Component>(
        [](AttributeDeclarer<CoSimulation>& d) { d.Member("Debug", &CoSimulation::debug); });
}

CoSimulation::Chain::Chain() = default;

// Defined here because the header just forward-declares VerletSim, and deleting it needs the full
// type.
CoSimulation::Chain::~Chain() { delete simulation; }

CoSimulation::CoSimulation() = default;

CoSimulation::~CoSimulation() {
    // A node still on a stack must not call a deleted listener.
    if (m_node != nullptr)
        m_node->SetDeleteListener(nullptr);
    ClearChains();
    delete m_pose;
}

void CoSimulation::ClearChains() {
    for (Chain* chain : m_chains)
        delete chain;
    m_chains.Clear();
}

Skeleton* CoSimulation::RootSkeleton() const {
    CoSkeleton* component = CoSkeleton::Of(GetEntity());
    return component != nullptr ? component->GetRootSkeleton() : nullptr;
}

// Without an entity or a transform component the result is a default position with the identity
// rotation, so callers need no null check.
Transform CoSimulation::WorldTransform() const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsTransform() : Transform{vec3(), quat::Identity()};
}

void CoSimulation::SetChainWeight(uint32_t index, float weight) {
    if (index >= m_chains.Count())
        return;
    // The weight lives in three places: the chain keeps it for the next RefreshChainViews, and the
    // two view copies let it take effect without a rebuild.
    m_chains[index]->weight = weight;
    m_chains[index]->view.weight = weight;
    m_views[index].weight = weight;
}

// Every chain in the list must have its simulation by now, since it is dereferenced without a
// check. AddChain and AddHair therefore call this last.
void CoSimulation::RefreshChainViews() {
    m_views.Clear();
    for (Chain* chain : m_chains) {
        const VerletSim* sim = chain->simulation;
        SimulationChainState& state = chain->state;
        state.positions = sim->Positions();
        state.currentDirections = sim->Directions();
        state.restDirections = sim->RestDirections();
        state.segmentCount = int32_t(sim->StrandCount());
        state.segmentLengths = sim->StrandCount() > 0 ? sim->StrandCounts() : nullptr;
        SimulationChain& view = chain->view;
        // Points into the heap-allocated chain record, which stays put when the chain list grows.
        view.state = &state;
        view.anchorJoint = chain->lowestJoint;
        view.particleCount = chain->joints.Count();
        // A raw pointer into the joint list: if that list grows later, the views must be
        // refreshed.
        view.joints = chain->joints.Data();
        view.mode = chain->precisePose;
        view.alignRoot = chain->poseRoot;
        view.weight = chain->weight;
        m_views.PushBack(view);
    }
    // Refilling m_views may have moved its storage or changed its count, so the skeleton needs the
    // new pointer.
    if (m_viewSkeleton != nullptr)
        PublishChainViews(true);
}

// Asking to attach without a root skeleton falls through to the withdrawal below and just forgets
// the old one.
void CoSimulation::PublishChainViews(bool attached) {
    Skeleton* skeleton = RootSkeleton();
    if (attached && skeleton != nullptr) {
        if (m_viewSkeleton != nullptr && m_viewSkeleton != skeleton)
            PublishChainViews(false);
        skeleton->SetSimulationChains(m_views.Data(), m_views.Count());
        m_viewSkeleton = skeleton;
        return;
    }
    // Only the skeleton that still lives under the entity is told; one that
    // went has dropped the views with itself.
    if (m_viewSkeleton != nullptr && m_viewSkeleton == skeleton)
        skeleton->SetSimulationChains(nullptr, 0);
    m_viewSkeleton = nullptr;
}

// Siblings may arrive in either order, so the arrival of one checks that the other is already
// there. An existing node means the component is attached.
void CoSimulation::OnSiblingAdded(Component& sibling) {
    if (m_node != nullptr || GetEntity() == nullptr)
        return;
    const Entity& entity = *GetEntity();
    const bool skeleton = sibling.IsA(CoSkeleton::StaticType()) && entity.GetCoTransform() != nullptr;
    const bool transform = sibling.IsA(CoTransform::StaticType()) && CoSkeleton::Of(&entity) != nullptr;
    if (skeleton || transform)
        Attach();
}

void CoSimulation::OnSiblingRemoved(Component& sibling) {
    if (sibling.IsA(CoSkeleton::StaticType()) || sibling.IsA(CoTransform::StaticType())) {
        // Tested before the call below, which clears m_node.
        if (m_node != nullptr)
            m_needsSetUp = 1;
        AttachBlendNode(false);
    }
}

void CoSimulation::Attach() {
    Skeleton* skeleton = RootSkeleton();
    if (skeleton == nullptr || skeleton->GetRig() == nullptr)
        return;
    m_previous = WorldTransform();
    // The private pose is made once and starts as a copy of the skeleton's current pose, so the
    // zero-length PrepareStep does not work on an unfilled one.
    if (m_pose == nullptr) {
        m_pose = new SkeletonPose(skeleton->GetRig());
        m_pose->Assign(skeleton->GetPose());
        PrepareStep(0.0f, *skeleton);
    }
    AttachBlendNode(true);
    m_needsSetUp = 0;
    m_previous = WorldTransform();
}

// Attaching needs a stack and at least one chain; when either is missing, a call with attach true
// detaches instead. With a node already in place, attaching just publishes the views again.
void CoSimulation::AttachBlendNode(bool attach) {
    CoSkeleton* component = CoSkeleton::Of(GetEntity());
    BlendStack* stack = component != nullptr ? component->GetRootBlendLayers() : nullptr;
    if (attach && stack != nullptr && !m_chains.IsEmpty()) {
        if (m_node == nullptr) {
            auto* node = new BlendNode_Simulation(this);
            if (node == nullptr)
                return;
            node->SetDeleteListener(this);
            // The stack takes ownership when it accepts the node. After a refusal the node is
            // still ours, and its listener is cleared first so that deleting it does not call back
            // into this component.
            if (!stack->AddNode(node, m_blendLayer, kNodeBlendSeconds, kNodeBlendSeconds, -1.0f)) {
                node->SetDeleteListener(nullptr);
                delete node;
                return;
            }
            m_node = node;
        }
        PublishChainViews(true);
        return;
    }
    if (m_node != nullptr) {
        // The stack may delete the stopped node later, when this component could be gone, so the
        // listener goes first.
        m_node->SetDeleteListener(nullptr);
        if (stack != nullptr)
            stack->StopNode(m_node);
        m_node = nullptr;
    }
    PublishChainViews(false);
}

bool CoSimulation::OnNodeDelete(BlendNode* node) {
    // May run inside the stack's task: only the node pointer is touched.
    if (node == m_node)
        m_node = nullptr;
    return true;
}

void CoSimulation::OnRemoved() {
    // The node and the skinning must not keep pointers into a component
    // that leaves its entity.
    AttachBlendNode(false);
    // These tables are indexed together and are emptied together; the highest joint is reset too,
    // because AddUsedJoint can only raise it.
    m_usedJoints.Clear();
    m_jointMatrices.Clear();
    m_bindMatrices.Clear();
    m_highestUsedJoint = 0;
}

}  // namespace Yx
