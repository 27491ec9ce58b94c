// The skeleton combat's tests run on: joints found along the skeleton-parent
// chain, their world transforms and subtrees, the hidden-joint mask and the
// hit capsules; a blend stack whose recording nodes tell their delete
// listener before they go.
#include "game/combat/test_combat_skeleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/animation_priority.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

// The fixture for both tests. Each test calls Build itself, since SetUp only prepares the log. The
// world and domain are members, so they outlive the entities, which TearDown deletes by hand.
class CombatSkeleton : public ::testing::Test {
protected:
    // The call log is shared between tests. Clearing it lets a test compare the whole log against
    // an exact list.
    void SetUp() override { test::ServiceCalls().clear(); }
    void TearDown() override {
        // The skeleton was built on *mech, so it is released while the mech still exists. Deleting
        // a null entity is harmless, so a test that never called Build can pass through here too.
        skeleton.reset();
        delete mech;
        delete armor;
        // The next test's handles start afresh.
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
    }
    Entity* Make(const char* name, const vec3& position) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(position);
        return entity;
    }
    void Build() {
        mech = Make("Mech", vec3(10.0f, 0.0f, 0.0f));
        // Each joint gives its name, the index of its parent in this list (-1 for none) and its
        // offset from that parent. LeftHand is index 3, and its chain runs 3, 2, 1, 0.
        skeleton = std::make_unique<test::CombatSkeletonDouble>(
            *mech, std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()},
                                                            {"Spine", 0, vec3(0.0f, 2.0f, 0.0f)},
                                                            {"LeftArm", 1, vec3(-1.0f, 0.0f, 0.0f)},
                                                            {"LeftHand", 2, vec3(-1.0f, 0.0f, 0.0f)},
                                                            {"RightArm", 1, vec3(1.0f, 0.0f, 0.0f)}});
        armor = Make("Armor", vec3());
    }

    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("CombatSkeletonDomain")};
    Entity* mech = nullptr;
    Entity* armor = nullptr;
    std::unique_ptr<test::CombatSkeletonDouble> skeleton;
};

TEST_F(CombatSkeleton, JointsAreFoundThroughTheSkeletonParentChain) {
    Build();
    CoSkeleton* worn = skeleton->AddSlave(*armor);
    ASSERT_NE(worn, nullptr);
    EXPECT_EQ(worn->GetRootComponent(), skeleton->Component());
    EXPECT_EQ(worn->FindJoint(Name::Intern("LeftHand")), 3);
    EXPECT_EQ(worn->FindJoint(Name::Intern("Tail")), -1);
    Transform hand;
    // The armor stands at the origin, yet the result starts from the mech's position: x is 10 + 0
    // - 1 - 1 = 8, and y is the Spine's 2.
    ASSERT_TRUE(worn->GetJointWorldTransform(Name::Intern("LeftHand"), hand));
    EXPECT_FLOAT_EQ(hand.position.x, 8.0f);
    EXPECT_FLOAT_EQ(hand.position.y, 2.0f);
    EXPECT_TRUE(worn->IsJointInSubtree(Name::Intern("LeftHand"), Name::Intern("LeftArm")));
    // A joint counts as part of its own subtree. RightArm shares the parent Spine with LeftArm but
    // does not hang below it.
    EXPECT_TRUE(worn->IsJointInSubtree(Name::Intern("LeftArm"), Name::Intern("LeftArm")));
    EXPECT_FALSE(worn->IsJointInSubtree(Name::Intern("RightArm"), Name::Intern("LeftArm")));
    EXPECT_EQ(worn->GetRootBlendLayers(), skeleton->stack);

    // The capsules and the stack are the root's; the hidden mask is each
    // component's own, and ignores indexes past the joint limit.
    skeleton->Component()->SetHitCapsules({{Name::Intern("Spine"), vec3(), vec3(0, 2, 0), 0.5f}});
    EXPECT_EQ(worn->GetHitCapsules().Count(), 1u);
    worn->SetJointHidden(3, true);
    // kMaxJoints itself is the first index out of range, so this probes the exact boundary.
    worn->SetJointHidden(CoSkeleton::kMaxJoints, true);
    EXPECT_TRUE(worn->IsJointHidden(3));
    EXPECT_FALSE(worn->IsJointHidden(CoSkeleton::kMaxJoints));
    EXPECT_FALSE(skeleton->Component()->IsJointHidden(3));
    worn->SetJointHidden(3, false);
    EXPECT_FALSE(worn->IsJointHidden(3));
}

TEST_F(CombatSkeleton, ANodesDeleteListenerRunsBeforeTheNodeGoes) {
    Build();
    BlendStack& stack = *skeleton->stack;
    auto* node = new test::RecordingClipNode(RsRef<AnimResource>(0x21), true);
    node->loopStart = 0.25f;
    node->loopEnd = 0.75f;
    // The listener is a local while the stack lives until TearDown, so the node must be discarded
    // before this test returns.
    test::LoggingDeleteListener listener;
    node->SetDeleteListener(&listener);
    ASSERT_TRUE(stack.AddNode(node, kAP_AIAnim, 0.1f, 0.0f));
    uint32_t layer = 0;
    uint32_t slot = 0;
    ASSERT_TRUE(stack.FindNode(node, layer, slot));
    // The layer index is the numeric value of the priority the node was added with.
    EXPECT_EQ(layer, uint32_t(kAP_AIAnim));
    BlendStack::Iterator nodes(stack);
    nodes.Begin();
    // Preset to a value no layer has, so the match below proves that Next wrote it.
    int32_t priority = -1;
    EXPECT_EQ(nodes.Next(nullptr, &priority), node);
    EXPECT_EQ(priority, int32_t(kAP_AIAnim));
    EXPECT_EQ(node->clip.Value(), 0x21u);
    EXPECT_TRUE(node->loop);

    stack.Evaluate(0.1f, nullptr);
    EXPECT_FLOAT_EQ(node->time, 0.1f);
    // The node loops, so it is End that lets the stack drop it. The test never deletes the node,
    // and the pointer must not be used after the loop below.
    node->End();
    // The ended clip fades out over its blend-out (none) and is discarded.
    for (int i = 0; i < 3; ++i)
        stack.Evaluate(0.1f, nullptr);
    // The whole log is compared, so a repeated call, an extra one or the reverse order fails.
    const std::vector<std::string> expected = {"DeleteListener::OnNodeDelete", "RecordingClipNode::~RecordingClipNode"};
    EXPECT_EQ(test::ServiceCalls(), expected);
}

}  // namespace
}  // namespace Yx
