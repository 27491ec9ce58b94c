/*
 * Checks the transform hierarchy: relative placements are stored, absolute ones are composed along
 * the parent chain, and a dirty flag tells which ones are out of date. A change marks the
 * transform and everything below it, and an update clears the flag from the root down to the one
 * asked for. Change counters, summed over the ancestors, let a reader notice that something above
 * has moved. The last tests cover long chains and the destruction of entities along the
 * attachments. Many expected positions rest on the small Tree, whose root is moved and turned.
 */
#include "object/entity/co_transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/math_constants.h"
#include "core/math_test_helpers.h"
#include "object/entity/entity_test_util.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A turn of +90 takes +Z to +X and +X to -Z; the expected positions below rely on this direction.
quat TurnY(float degrees) { return quat::FromAxisAngle(vec3(0, 1, 0), degrees * kDegToRad); }

// Root R with children C and S; G under C.
struct Tree {
    CoTransform r, c, s, g;
    Tree() {
        c.SetParent(&r);
        s.SetParent(&r);
        g.SetParent(&c);
        r.SetRelTransform(Transform{vec3(10, 0, 0), TurnY(90)});
        c.SetRelPosition(vec3(0, 0, 5));
        g.SetRelPosition(vec3(1, 0, 0));
        // Every transform starts clean, so a test sees only the dirty flags that its own change
        // sets.
        CleanAll();
    }
    void CleanAll() {
        // Updating G also updates its ancestors C and R. S is on another branch and needs its own
        // call.
        g._UpdateAbsTransform();
        s._UpdateAbsTransform();
    }
};

TEST(CoTransform, ChangesMarkTheSubtreeDirtyAndReadsClearTheChain) {
    const struct {
        const char* what;
        void (*change)(Tree&);
        bool r, c, s, g;  // dirty afterwards
    } cases[] = {
        {"root moves", [](Tree& t) { t.r.SetRelPosition(vec3(0, 1, 0)); }, true, true, true, true},
        {"child turns", [](Tree& t) { t.c.SetRelOrientation(TurnY(30)); }, false, true, false, true},
        {"leaf placed absolutely", [](Tree& t) { t.g.SetAbsPosition(vec3(3, 3, 3)); }, false, false, false, true},
        {"sibling moves", [](Tree& t) { t.s.MoveRelative(vec3(1, 0, 0)); }, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        c.change(t);
        EXPECT_EQ(t.r.IsDirty(), c.r);
        EXPECT_EQ(t.c.IsDirty(), c.c);
        EXPECT_EQ(t.s.IsDirty(), c.s);
        EXPECT_EQ(t.g.IsDirty(), c.g);
        t.g._UpdateAbsTransform();  // parents first
        EXPECT_FALSE(t.r.IsDirty() || t.c.IsDirty() || t.g.IsDirty());
        // S is not an ancestor of G, so it keeps the state the change gave it: after the root has
        // moved, for instance, it is still dirty.
        EXPECT_EQ(t.s.IsDirty(), c.s);
    }
}

TEST(CoTransform, AbsoluteTransformComposesTheChain) {
    Tree t;
    // R turns +Z onto +X: C's (0, 0, 5) lands at (15, 0, 0); G's (1, 0, 0)
    // turns onto -Z.
    ExpectNear(t.c.GetAbsPosition(), vec3(15, 0, 0));
    ExpectNear(t.g.GetAbsPosition(), vec3(15, 0, -1));
    ExpectNear(t.g.GetAbsZAxis(), vec3(1, 0, 0));
    // Forward is the negative z axis, so it points the opposite way to the axis just checked.
    ExpectNear(t.g.GetForward(), vec3(-1, 0, 0));
    ExpectNear(t.g.GetAbsNegXAxis(), vec3(0, 0, 1));
    t.g.SetAbsPosition(vec3(0, 0, 0));
    ExpectNear(t.g.GetAbsPosition(), vec3(0, 0, 0));
    // The chain above already turns by 90 degrees, so the relative turn has to become -135 for the
    // absolute one to be -45.
    t.g.SetAbsOrientation(TurnY(-45));
    ExpectSameRotation(t.g.GetAbsOrientation(), TurnY(-45));
    ExpectNear(t.g.GetUp(), vec3(0, 1, 0));  // a turn about y keeps up
    // A quarter turn about +X tips up onto +Z.
    t.g.SetAbsOrientation(quat::FromAxisAngle(vec3(1, 0, 0), 1.57079633f));
    ExpectNear(t.g.GetUp(), vec3(0, 0, 1));
}

TEST(CoTransform, SetParentKeepsTheWorldPlacementUnlessGivenAnOffset) {
    CoTransform parent, child;
    parent.SetAbsTransform(Transform{vec3(10, 0, 0), TurnY(90)});
    child.SetAbsTransform(Transform{vec3(1, 2, 3), TurnY(20)});
    const uint64_t before = child.GetChainVersion();

    ASSERT_TRUE(child.SetParent(&parent));
    ExpectNear(child.GetAbsPosition(), vec3(1, 2, 3));
    ExpectSameRotation(child.GetAbsOrientation(), TurnY(20));
    // From the parent, the child is at (1, 2, 3) - (10, 0, 0) = (-9, 2, 3) in world axes. Undoing
    // the quarter turn takes +X to +Z and +Z to -X, which gives (-3, 2, -9).
    ExpectNear(child.GetRelTransform().position, vec3(-3, 2, -9));
    EXPECT_GT(child.GetChainVersion(), before);

    const uint64_t count = child.ChangeCount();
    EXPECT_TRUE(child.SetParent(&parent));  // already there: nothing
    EXPECT_EQ(child.ChangeCount(), count);

    const Transform offset{vec3(0, 0, 2), Transform().rotation};
    // The parent is the same, but the offset keeps this call from being skipped. It becomes the
    // relative transform in place of the kept placement: (0, 0, 2) turns onto +X, so x is 10 + 2 =
    // 12.
    ASSERT_TRUE(child.SetParent(&parent, &offset));
    ExpectNear(child.GetAbsPosition(), vec3(12, 0, 0));

    parent.MoveRelative(vec3(0, 5, 0));
    ExpectNear(child.GetAbsPosition(), vec3(12, 5, 0));

    // With no parent the relative transform is the absolute one, so keeping the place means
    // writing (12, 5, 0) into it.
    ASSERT_TRUE(child.SetParent(nullptr));
    ExpectNear(child.GetAbsPosition(), vec3(12, 5, 0));
    ExpectNear(child.GetRelTransform().position, vec3(12, 5, 0));
    EXPECT_EQ(parent.FirstChild(), nullptr);
}

TEST(CoTransform, ParentingIntoItsOwnSubtreeIsRefused) {
    test::TraceCapture capture;
    Tree t;
    // G hangs under C and C under R, so this link would close a loop. The next line tries the
    // shortest loop, a transform as its own parent. Each refusal reports one error.
    EXPECT_FALSE(t.r.SetParent(&t.g));
    EXPECT_FALSE(t.c.SetParent(&t.c));
    EXPECT_EQ(t.r.GetParent(), nullptr);
    EXPECT_EQ(capture.ErrorCount(), 2);
}

TEST(CoTransform, DestroyingAParentLeavesChildrenWhereTheyAre) {
    CoTransform* parent = new CoTransform;
    CoTransform a, b;
    parent->SetAbsTransform(Transform{vec3(0, 0, 4), TurnY(180)});
    a.SetParent(parent, nullptr);
    b.SetParent(parent);
    a.SetRelPosition(vec3(1, 0, 0));
    // The half turn takes (1, 0, 0) to (-1, 0, 0), so the child stands at (-1, 0, 4). This has to
    // be read before the delete, while the parent still takes part in the sum.
    const vec3 where = a.GetAbsPosition();
    delete parent;
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), nullptr);
    ExpectNear(a.GetAbsPosition(), where);
}

TEST(CoTransform, RelativeOrientationIsNormalisedAndStoredOnlyWhenItChanges) {
    CoTransform t;
    t.SetRelOrientation(quat(0, 2, 0, 0));  // normalised to a half turn
    ExpectNear(t.GetRelTransform().rotation, quat(0, 1, 0, 0));
    const uint64_t count = t.ChangeCount();
    // The same as the stored value once normalised, so nothing is written and the counter stays as
    // it was.
    t.SetRelOrientation(quat(0, 1, 0, 0));
    EXPECT_EQ(t.ChangeCount(), count);
    t.SetRelOrientation(TurnY(10));
    EXPECT_EQ(t.ChangeCount(), count + 1);
}

TEST(CoTransform, ChainVersionSumsTheAncestorsCounters) {
    Tree t;
    const uint64_t version = t.g.GetChainVersion();
    EXPECT_EQ(version, t.r.ChangeCount() + t.c.ChangeCount() + t.g.ChangeCount());
    t.r.MoveRelative(vec3(1, 0, 0));
    EXPECT_EQ(t.g.GetChainVersion(), version + 1);
    // S is not above G, so its counter is no part of G's sum.
    t.s.MoveRelative(vec3(1, 0, 0));
    EXPECT_EQ(t.g.GetChainVersion(), version + 1);
}

TEST(CoTransform, RootMotionFlags) {
    const struct {
        uint32_t flags;
        vec3 position;
        quat rotation;
    } cases[] = {
        {CoTransform::kRootMotion_Rotation, vec3(1, 0, 0), TurnY(180)},
        {CoTransform::kRootMotion_Position, vec3(1, 0, 0), TurnY(90)},
        {0, vec3(0, 0, 0), TurnY(90)},
    };
    // The current quarter turn takes the movement (0, 0, 1) to (1, 0, 0). The rotation flag alone
    // applies that movement too and turns to 90 + 90 = 180 degrees, the position flag moves
    // without turning, and no flag leaves both alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        CoTransform t;
        t.SetRelOrientation(TurnY(90));
        t.ApplyRootMotion(vec3(0, 0, 1), TurnY(90), c.flags);  // forward in the transform's frame
        ExpectNear(t.GetAbsPosition(), c.position);
        ExpectSameRotation(t.GetAbsOrientation(), c.rotation);
    }
}

TEST(CoTransform, SettersOfAGameEntityWriteTraceLines) {
    // Capturing starts before the entity is made, so the line for its creation is counted too.
    test::TraceLines trace;
    test::TestWorld w;
    Entity* entity = w.Make("Walker");
    CoTransform* t = new CoTransform;
    ASSERT_TRUE(entity->AddComponent(t));
    t->SetAbsPosition(vec3(1, 0, 0));
    t->SetAbsTransform(Transform{});
    t->SetRelOrientation(TurnY(5));
    // The underscored form writes no trace line: SetAbsPosition is still found just once, and the
    // total is the three setters above plus the creation.
    t->_SetAbsPosition(vec3(2, 0, 0));
    EXPECT_EQ(trace.Count("CoTransform::SetAbsPosition Walker \n"), 1);
    EXPECT_EQ(trace.Count("CoTransform::SetAbsTransform Walker \n"), 1);
    EXPECT_EQ(trace.Count("CoTransform::SetRelOrientation Walker \n"), 1);
    EXPECT_EQ(trace.lines.size(), 4u);  // with "Entity::Create"
}

TEST(CoTransform, MatrixFormsOfTheAbsoluteTransform) {
    Tree t;
    // Rows are the images of the axes, the fourth row the position.
    const Matrix44 m = t.g.GetAbsMatrix();
    ExpectNear(m.GetTranslation(), t.g.GetAbsPosition());
    ExpectNear(m.GetRow3(2), t.g.GetAbsZAxis());
    // Row 0 is the x axis itself, hence the minus sign before the negative one.
    ExpectNear(m.GetRow3(0), -t.g.GetAbsNegXAxis());

    // Back from a matrix, under a parent: the absolute placement is the
    // matrix's.
    const quat turn = TurnY(30) * quat::FromAxisAngle(vec3(1, 0, 0), 0.5f);
    Matrix44 placed = Matrix44::FromQuat(turn);
    placed.SetTranslation(vec3(4, 5, 6));
    // The parent stays, so the matrix has to be turned into a placement relative to it, and the
    // rotation worked out that way must still have length 1.
    t.g.SetAbsFromMatrix(placed);
    EXPECT_EQ(t.g.GetParent(), &t.c);
    ExpectNear(t.g.GetAbsPosition(), vec3(4, 5, 6), 1e-4f);
    ExpectSameRotation(t.g.GetAbsOrientation(), turn);
    EXPECT_NEAR(t.g.GetRelTransform().rotation.Length(), 1.0f, 1e-6f);
}

TEST(CoTransform, DeepAttachmentChainsNeedNoDeepStack) {
    test::RunOnEngineThread([] {
        // Code that called itself once per link would nest 30000 calls deep here, whether it
        // composes positions, marks transforms dirty or destroys entities.
        constexpr int kDepth = 30000;
        test::TestWorld w;
        // chain[0] hangs at the bottom, chain.back() is the root; each link
        // sits one unit along x from the one it hangs on.
        std::vector<Entity*> chain;
        for (int i = 0; i < kDepth; ++i) {
            Entity* entity = w.Make("Link");
            CoTransform* transform = new CoTransform;
            entity->AddComponent(transform);
            transform->SetRelPosition(vec3(1, 0, 0));
            if (!chain.empty()) {
                const Transform offset{vec3(1, 0, 0), quat()};
                // The previous link, with everything below it, goes under the new one. The chain
                // so grows at the root end and chain[0] stays the leaf.
                chain.back()->GetCoTransform()->SetParent(transform, &offset);
            }
            chain.push_back(entity);
        }
        CoTransform* leaf = chain.front()->GetCoTransform();
        CoTransform* root = chain.back()->GetCoTransform();
        // The root stands at 1 and each of the 29999 links below it adds 1. Whole numbers of this
        // size are exact in a float, so plain equality holds, and moving the root to 0 takes away
        // exactly 1.
        EXPECT_EQ(leaf->GetAbsPosition().x, float(kDepth));
        root->SetRelPosition(vec3(0, 0, 0));
        EXPECT_TRUE(leaf->IsDirty());
        EXPECT_EQ(leaf->GetAbsPosition().x, float(kDepth - 1));

        // This only queues the entities, so the pointers in chain can still be compared until
        // ProcessDestroyList runs.
        DestroyEntityWithAttached(*chain.back());
        ASSERT_EQ(w.world.DestroyList().Count(), uint32_t(kDepth));
        EXPECT_EQ(w.world.DestroyList()[0], chain.front());  // the deepest first
        EXPECT_EQ(w.world.DestroyList()[kDepth - 1], chain.back());
        w.world.ProcessDestroyList();
        EXPECT_EQ(w.world.EntityCount(), 0u);
    });
}

TEST(CoTransform, DestroyEntityWithAttachedGoesChildrenFirstInAttachmentOrder) {
    test::TestWorld w;
    // R with children A (holding A1, A2) and B; a transform without an
    // entity under R keeps its own child N out.
    const auto make = [&](const char* name, CoTransform* parent) {
        Entity* entity = w.Make(name);
        CoTransform* transform = new CoTransform;
        entity->AddComponent(transform);
        if (parent != nullptr)
            transform->SetParent(parent);
        return transform;
    };
    CoTransform* r = make("R", nullptr);
    CoTransform* a = make("A", r);
    make("A1", a);
    make("A2", a);
    // It is attached between A and B, so the walk must pass over it and N and still go on to B.
    CoTransform loose;
    loose.SetParent(r);
    make("N", &loose);
    make("B", r);
    DestroyEntityWithAttached(*r->GetEntity());
    std::vector<std::string> order;
    for (Entity* entity : w.world.DestroyList())
        order.push_back(entity->CStr());
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "A2", "A", "B", "R"}));
    loose.SetParent(nullptr);
}

}  // namespace
}  // namespace Yx
