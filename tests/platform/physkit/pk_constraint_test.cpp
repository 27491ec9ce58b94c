/*
 * Drives constraint data, constraint instances and the world that steps them, first alone and then
 * together. Data is built by a factory that returns null on bad settings, is bound to one body and
 * a second one (null for the world itself) in an instance, and takes effect once the instance is
 * added to a world. The swinging tests share one world and one arm from the fixture and judge a
 * joint by how far the arm drops. The later tests compare handle ids, counts and serialized atoms,
 * partly through a snapshot view of the world.
 */
#include "platform/physkit/pk_constraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/math_constants.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_system.h"

namespace Yx::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using PkConstraintDataTest = PkKitTest;

TEST_F(PkConstraintDataTest, SettingsOutOfRangeAreRefused) {
    const Transform frame;
    // A quaternion of length 2 is not a rotation, so a frame holding it has to be refused.
    const Transform skewed = {vec3(), quat(0.0f, 0.0f, 0.0f, 2.0f)};
    struct Case {
        const char* name;
        PkConstraintData* data;
    };
    const Case cases[] = {
        {"pivot", PkConstraintData::CreateBallAndSocket(vec3(kNaN, 0, 0), vec3())},
        {"hinge range", PkConstraintData::CreateLimitedHinge(frame, frame, 0.5f, -0.5f, 0.0f)},
        {"hinge beyond a turn", PkConstraintData::CreateLimitedHinge(frame, frame, -4.0f, 0.0f, 0.0f)},
        {"hinge friction", PkConstraintData::CreateLimitedHinge(frame, frame, -1.0f, 1.0f, -1.0f)},
        {"frame", PkConstraintData::CreateLimitedHinge(skewed, frame, -1.0f, 1.0f, 0.0f)},
        {"cone", PkConstraintData::CreateRagdoll(frame, frame, 4.0f, -1.0f, 1.0f, 0.0f)},
        {"twist", PkConstraintData::CreateRagdoll(frame, frame, 1.0f, kNaN, 1.0f, 0.0f)},
        {"plane range", PkConstraintData::CreateRagdoll(frame, frame, 1.0f, -1.0f, 1.0f, 0.0f, 0.5f, -0.5f)},
        {"plane beyond a quarter turn",
         PkConstraintData::CreateRagdoll(frame, frame, 1.0f, -1.0f, 1.0f, 0.0f, -2.0f, 0.0f)},
        {"plane", PkConstraintData::CreateRagdoll(frame, frame, 1.0f, -1.0f, 1.0f, 0.0f, kNaN, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.data, nullptr);
    }
    // The ten factories have already run by the time the array is filled, so this total asks for
    // one report per refusal: a case that reported twice or stayed silent would shift the count.
    EXPECT_EQ(reports->Count(kPkReportInvalidCall), static_cast<int>(std::size(cases)));
}

// The atoms as the desync hash walks them: type codes and setting sizes.
std::vector<std::pair<int, int>> WalkAtoms(const PkConstraintData& data) {
    std::vector<std::pair<int, int>> atoms;
    const uint8_t* at = data.Atoms();
    const uint8_t* end = at + data.AtomBytes();
    while (at < end) {
        // Each atom opens with a four-byte header: the type in the low two bytes, least
        // significant first, and two bytes that must be zero.
        const int type = at[0] | (at[1] << 8);
        EXPECT_EQ(at[2] | at[3], 0);
        // The payload size is not stored in the atom, so it has to be known from the type. A type
        // missing from this list counts as zero words, and the walk would then read its payload as
        // headers.
        const int words = type == 2 ? 16 : type == 5 || type == 6 || type == 10 ? 2 : type == 7 || type == 8 ? 1 : 0;
        atoms.emplace_back(type, words);
        // Four header bytes plus four per word: type 2 takes 68 bytes, type 5 takes 12. The hinge
        // below adds up to 68 + 4 + 4 + 12 + 8 = 96, and a wrong size would normally make the walk
        // miss the end.
        at += 4 + 4 * words;
    }
    EXPECT_EQ(at, end);
    return atoms;
}

TEST_F(PkConstraintDataTest, AtomsListTheFramesThenTheLimits) {
    const Transform frameA = {vec3(1, 2, 3), quat()};
    Ref<PkConstraintData> hinge(PkConstraintData::CreateLimitedHinge(frameA, Transform(), -0.5f, 0.25f, 2.0f));
    Ref<PkConstraintData> ragdoll(PkConstraintData::CreateRagdoll(frameA, Transform(), 0.5f, -0.2f, 0.3f, 0.0f));
    Ref<PkConstraintData> ball(PkConstraintData::CreateBallAndSocket(vec3(1, 0, 0), vec3()));
    using Atoms = std::vector<std::pair<int, int>>;
    EXPECT_EQ(WalkAtoms(*hinge), (Atoms{{2, 16}, {3, 0}, {4, 0}, {5, 2}, {8, 1}}));
    EXPECT_EQ(WalkAtoms(*ragdoll), (Atoms{{2, 16}, {3, 0}, {7, 1}, {6, 2}, {10, 2}, {8, 1}}));
    EXPECT_EQ(WalkAtoms(*ball), (Atoms{{2, 16}, {3, 0}}));
    float words[2];
    // Skips the four header bytes of the first atom. The position is (1, 2, 3), so the second
    // float is its y, 2. Copying the bytes avoids reading floats through a byte pointer.
    std::memcpy(words, hinge->Atoms() + 4, sizeof(words));  // frame A's position
    EXPECT_EQ(words[1], 2.0f);
    // The offset is 80: the 68 bytes of atom 2, the bare headers of atoms 3 and 4, then the header
    // of atom 5. Reordering the atoms means changing this sum.
    std::memcpy(words, hinge->Atoms() + 4 + 64 + 4 + 4 + 4, sizeof(words));  // the angle limit
    EXPECT_EQ(words[0], -0.5f);
    EXPECT_EQ(words[1], 0.25f);
}

// A unit box whose centre hangs 1 to the side of a joint at the origin,
// free to swing down under gravity about the world's z axis.
class PkConstraintInstanceTest : public PkKitTest {
protected:
    void SetUp() override {
        PkKitTest::SetUp();
        world = MakeTestWorld();
        arm = PkRigidBody::CreateBox(vec3(0.2f, 0.2f, 0.2f), {vec3(1, 0, 0), quat()}, 0);
        world->AddObject(arm);
    }
    void TearDown() override {
        PkRelease(arm);
        PkRelease(world);
        PkKitTest::TearDown();
    }
    // The arm's angle below the horizontal after a second.
    float Swing(PkConstraintData* data) {
        Ref<PkConstraintInstance> joint(PkConstraintInstance::Create(arm, nullptr, data));
        EXPECT_TRUE(world->AddConstraint(joint.get()));
        float lowest = 0.0f;
        for (int i = 0; i < 30; ++i) {
            world->Step(kDt);
            // The arm starts 1 from the joint, so staying near 1 shows that the pivots hold while
            // the angle changes.
            EXPECT_NEAR(arm->Position().Length(), 1.0f, 0.1f);
            // The sign flip makes a drop positive: straight down at (0, -1), atan2 gives about
            // -1.57 and the drop is 1.57. A rise above the horizontal gives a negative value,
            // which the starting 0 hides.
            lowest = std::max(lowest, -std::atan2(arm->Position().y, arm->Position().x));
        }
        return lowest;
    }
    PkWorld* world = nullptr;
    PkRigidBody* arm = nullptr;
};

TEST_F(PkConstraintInstanceTest, LimitsHoldTheArmAndAWideLimitLetsItFall) {
    // The hinge turns about the frames' x axes: a quarter turn about y puts
    // them along z. The ragdoll's cone is about x, the arm's own direction.
    const quat alongZ = quat::FromAxisAngle(vec3(0, 1, 0), -0.5f * kPi);
    // The pivot is in the arm's own space: the arm stands at (1, 0, 0), so (-1, 0, 0) lands on the
    // world origin, where the other frame sits. The joint therefore starts without any error to
    // pull out.
    const Transform hingeA = {vec3(-1, 0, 0), alongZ};
    const Transform hingeB = {vec3(), alongZ};
    const Transform coneA = {vec3(-1, 0, 0), quat()};
    const Transform coneB;
    struct Case {
        const char* name;
        PkConstraintData* data;
        // The two bounds work as a pair. The upper one shows that the limit holds, the lower one
        // that the arm really fell as far as the limit. For a limit of 0.3 the drop must lie
        // between 0.25 and 0.4, while a free arm must pass 1.5, nearly straight down.
        float lowestAtMost;
        float lowestAtLeast;
    };
    const Case cases[] = {
        {"hinge limited", PkConstraintData::CreateLimitedHinge(hingeA, hingeB, -0.3f, 0.3f, 0.0f), 0.4f, 0.25f},
        {"hinge free", PkConstraintData::CreateLimitedHinge(hingeA, hingeB, -kPi, kPi, 0.0f), 3.0f, 1.5f},
        // The library's cone gives under a lever's weight.
        {"ragdoll cone", PkConstraintData::CreateRagdoll(coneA, coneB, 0.3f, -0.1f, 0.1f, 0.0f), 0.7f, 0.25f},
        {"ragdoll free", PkConstraintData::CreateRagdoll(coneA, coneB, 3.0f, -0.1f, 0.1f, 0.0f), 3.0f, 1.5f},
        // A wide cone, but the swing out of the x-z plane is held.
        {"ragdoll plane", PkConstraintData::CreateRagdoll(coneA, coneB, 3.0f, -0.1f, 0.1f, 0.0f, -0.3f, 0.3f), 0.7f,
         0.25f},
        // Off-centre: the arm is body A, so as it drops the world's x axis
        // (frame B) rises out of the arm's x-z plane; the arm hangs between
        // 0.3 and 0.9 below the horizontal.
        {"ragdoll plane off-centre", PkConstraintData::CreateRagdoll(coneA, coneB, 3.0f, -0.1f, 0.1f, 0.0f, 0.3f, 0.9f),
         1.3f, 0.7f},
        {"ball and socket", PkConstraintData::CreateBallAndSocket(vec3(-1, 0, 0), vec3()), 3.0f, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.data);
        // The cases share one arm, which the previous one left swung down and perhaps moving.
        // Without this reset the pivots would start apart and the drop would depend on the order
        // of the cases.
        arm->SetTransform({vec3(1, 0, 0), quat()});
        arm->SetLinearVelocity(vec3());
        arm->SetAngularVelocity(vec3());
        const float lowest = Swing(c.data);
        EXPECT_LE(lowest, c.lowestAtMost);
        EXPECT_GE(lowest, c.lowestAtLeast);
        c.data->RemoveReference();
        // Swing has dropped its own reference to the joint, yet the world still holds it. A count
        // of 1 also shows that the previous case's constraint is gone; left in place, it would
        // restrain the arm in the next case.
        EXPECT_EQ(world->ConstraintCount(), 1);
        world->RemoveConstraint(world->Constraint(0));
    }
}

TEST_F(PkConstraintInstanceTest, HingeFrictionSlowsTheSwing) {
    const quat alongZ = quat::FromAxisAngle(vec3(0, 1, 0), -0.5f * kPi);
    // The limits are those of the free hinge above, which drops by at least 1.5, so a drop below
    // 0.2 can be credited to the friction alone.
    Ref<PkConstraintData> stiff(
        PkConstraintData::CreateLimitedHinge({vec3(-1, 0, 0), alongZ}, {vec3(), alongZ}, -kPi, kPi, 5000.0f));
    EXPECT_LT(Swing(stiff.get()), 0.2f);
}

TEST_F(PkConstraintInstanceTest, PivotsHoldAfterTheCentreOfMassMoves) {
    Ref<PkConstraintData> ball(PkConstraintData::CreateBallAndSocket(vec3(-1, 0, 0), vec3()));
    Ref<PkConstraintInstance> joint(PkConstraintInstance::Create(arm, nullptr, ball.get()));
    ASSERT_TRUE(world->AddConstraint(joint.get()));
    // The centre moves after the joint was made. If the pivot stayed (-1, 0, 0) from the new
    // centre, it would sit at -0.5 in the body, and the body's position would settle about 0.5
    // from the origin, well outside the tolerance.
    ASSERT_TRUE(arm->SetCentreOfMassLocal(vec3(0.5f, 0, 0)));
    for (int i = 0; i < 30; ++i) {
        world->Step(kDt);
        EXPECT_NEAR(arm->Position().Length(), 1.0f, 0.1f);
    }
}

class CountingAction : public PkAction {
public:
    void Apply(PkWorld& world, float dt) override {
        // Notes the lock state as seen from inside the step, since it cannot be observed once Step
        // has returned.
        locked = world.IsLocked();
        ++runs;
    }
    int runs = 0;
    bool locked = false;
};

TEST_F(PkConstraintInstanceTest, TheWorldKeepsConstraintsAndActionsInOrderAndTheViewListsThem) {
    Ref<PkRigidBody> other(PkRigidBody::CreateBox(vec3(0.2f, 0.2f, 0.2f), {vec3(2, 0, 0), quat()}, 0));
    Ref<PkConstraintData> ball(PkConstraintData::CreateBallAndSocket(vec3(-1, 0, 0), vec3()));
    Ref<PkConstraintInstance> toWorld(PkConstraintInstance::Create(arm, nullptr, ball.get(), 2));
    // The pivots meet here as well: (-1, 0, 0) from the other body at x 2 is x 1, the arm's
    // position.
    Ref<PkConstraintInstance> between(PkConstraintInstance::Create(other.get(), arm, ball.get()));
    // Bodies outside the world are refused.
    EXPECT_FALSE(world->AddConstraint(between.get()));
    world->AddObject(other.get());
    Ref<CountingAction> action(new CountingAction());

    // While locked, adds wait and then run in request order.
    world->Lock();
    EXPECT_TRUE(world->AddConstraint(toWorld.get()));
    EXPECT_TRUE(world->AddConstraint(between.get()));
    EXPECT_TRUE(world->AddAction(action.get()));
    // A true result under the lock means the request was accepted, not that it has been carried
    // out.
    EXPECT_EQ(world->ConstraintCount(), 0);
    world->Unlock();
    ASSERT_EQ(world->ConstraintCount(), 2);
    EXPECT_EQ(toWorld->HandleId(), 1u);
    // The refused attempt to add this constraint used up no handle id: the ids run 1, 2 in the
    // order of the accepted requests.
    EXPECT_EQ(between->HandleId(), 2u);
    EXPECT_EQ(arm->ConstraintCount(), 2);
    EXPECT_EQ(other->ConstraintCount(), 1);
    world->Step(kDt);
    EXPECT_EQ(action->runs, 1);
    EXPECT_TRUE(action->locked);

    {
        Ref<PkWorldSystemView> view(PkWorldSystemView::Create(*world, 0.0f));
        ASSERT_EQ(view->ConstraintCount(), 2);
        const PkSystemConstraint& first = view->Constraint(0);
        EXPECT_EQ(first.priority, 2);
        EXPECT_EQ(first.dataType, static_cast<uint32_t>(PkConstraintDataType::BallAndSocket));
        EXPECT_EQ(first.bodyA, arm->Collidable().HandleId());
        // The world side of a constraint has no body and is listed as handle id 0.
        EXPECT_EQ(first.bodyB, 0u);
        EXPECT_EQ(first.atomBytes, ball->AtomBytes());
        EXPECT_EQ(view->Constraint(1).bodyA, other->Collidable().HandleId());
        EXPECT_EQ(view->ActionCount(), 1);
    }

    // A body's removal takes its constraints with it; the rest keep theirs.
    world->RemoveObject(other.get());
    // The constraint outlives its removal because the test still holds a reference; a null world
    // and a handle id of 0 mark it as detached.
    EXPECT_EQ(between->World(), nullptr);
    EXPECT_EQ(between->HandleId(), 0u);
    ASSERT_EQ(world->ConstraintCount(), 1);
    EXPECT_EQ(world->Constraint(0), toWorld.get());
    EXPECT_EQ(arm->ConstraintCount(), 1);
    world->RemoveAction(action.get());
    world->Step(kDt);
    EXPECT_EQ(action->runs, 1);
}

TEST_F(PkConstraintInstanceTest, TheViewCarriesTheDataTypeAndTheMotorState) {
    const quat alongZ = quat::FromAxisAngle(vec3(0, 1, 0), -0.5f * kPi);
    Ref<PkConstraintData> hinge(
        PkConstraintData::CreateLimitedHinge({vec3(-1, 0, 0), alongZ}, {vec3(), alongZ}, -1.0f, 1.0f, 0.0f));
    Ref<PkConstraintData> cone(
        PkConstraintData::CreateRagdoll({vec3(-1, 0, 0), quat()}, Transform(), 0.5f, -0.2f, 0.3f, 0.0f));
    Ref<PkConstraintData> ball(PkConstraintData::CreateBallAndSocket(vec3(-1, 0, 0), vec3()));
    Ref<PkConstraintInstance> joints[3] = {
        Ref<PkConstraintInstance>(PkConstraintInstance::Create(arm, nullptr, hinge.get())),
        Ref<PkConstraintInstance>(PkConstraintInstance::Create(arm, nullptr, cone.get())),
        Ref<PkConstraintInstance>(PkConstraintInstance::Create(arm, nullptr, ball.get()))};
    for (auto& joint : joints)
        ASSERT_TRUE(world->AddConstraint(joint.get()));
    // Builds a fresh view for each call, since a view is a snapshot, and copies the bytes out
    // because the view is released on return.
    auto atoms = [&](int i) {
        Ref<PkWorldSystemView> view(PkWorldSystemView::Create(*world, 0.0f));
        const PkSystemConstraint& c = view->Constraint(i);
        return std::vector<uint8_t>(c.atoms, c.atoms + c.atomBytes);
    };
    {
        Ref<PkWorldSystemView> view(PkWorldSystemView::Create(*world, 0.0f));
        ASSERT_EQ(view->ConstraintCount(), 3);
        EXPECT_EQ(view->Constraint(0).dataType, 2u);
        EXPECT_EQ(view->Constraint(1).dataType, 7u);
        EXPECT_EQ(view->Constraint(2).dataType, 0u);
        // Motors follow the data's atoms: on/off word, target, force.
        EXPECT_EQ(view->Constraint(0).atomBytes, hinge->AtomBytes() + 4 + 24);
        // The motor adds 28 bytes: a four-byte header and six words, one for on/off, four for the
        // target quaternion and one for the force. The ball and socket gets no such atom.
        EXPECT_EQ(view->Constraint(1).atomBytes, cone->AtomBytes() + 4 + 24);
        EXPECT_EQ(view->Constraint(2).atomBytes, ball->AtomBytes());
        EXPECT_EQ(0, std::memcmp(view->Constraint(1).atoms, cone->Atoms(), size_t(cone->AtomBytes())));
        const uint8_t* motor = view->Constraint(1).atoms + cone->AtomBytes();
        EXPECT_EQ(motor[0] | (motor[1] << 8), int(PkConstraintAtomType::Motor));
    }
    // Each change of a motor's state shows in that constraint's atoms only.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> before = atoms(i);
        // With i running over 0 and 1, 1 - i picks the other motorised joint. Its bytes are taken
        // before any change, so a motor state shared between instances would show up.
        const std::vector<uint8_t> other = atoms(1 - i);
        joints[i]->SetMotorsEnabled(true);
        const std::vector<uint8_t> on = atoms(i);
        EXPECT_NE(on, before);
        ASSERT_TRUE(joints[i]->SetMotorTarget(quat::FromAxisAngle(vec3(1, 0, 0), 0.25f), 10.0f));
        // Compared with the bytes taken after enabling, not with the first ones, which would
        // differ through the on/off word even if the target were lost.
        EXPECT_NE(atoms(i), on);
        EXPECT_EQ(atoms(1 - i), other);
    }
}

}  // namespace
}  // namespace Yx::test
