/*
 * Checks the character proxy in small scenes of boxes, slopes and heightfields. Motion tests set a
 * velocity on the table owner, run whole ticks and read the proxy's position and support; support
 * tests call RefreshSupport directly on a proxy at its starting place. Tests with a case table
 * call TearDown and SetUp for each case, which ends the life of every pointer from the case
 * before. The expected numbers rest on 30 ticks a second, a capsule radius of 0.4 and feet that
 * rest 0.05 above the ground.
 */
#include "physics/character/yx_character_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/memory.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "physics/character/proxy_scene.h"

namespace Yx {

YX_RTTI_DEFINE(ProxyTestBody, CoPhysics)
YX_RTTI_DEFINE(ProxyTestRagdoll, CoRagdoll)
YX_RTTI_DEFINE(ProxyTestCharacter, CoPhysicsCharacter)

namespace test {
namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

using YxCharacterProxyTest = ProxyScene;

TEST_F(YxCharacterProxyTest, WalksOnFlatGroundSupported) {
    AddFloor();
    ProxyCharacter& c = AddCharacter("Walker", vec3(0, 0, 0));
    c.owner.velocity = vec3(3, -1, 0);
    Ticks(30);
    // Thirty ticks of 1/30 second at 3 units a second make 3 units; the downward 1 is taken up by
    // the floor.
    EXPECT_NEAR(c.proxy->newPosition.x, 3.0f, 0.1f);
    EXPECT_NEAR(Feet(c).y, 0.05f, 0.04f);
    EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kSupported);
    EXPECT_EQ(c.proxy->Step()->stage, CharacterProxyStep::kIdle);
    EXPECT_NEAR(c.phantom->Position().x, c.proxy->newPosition.x, 0.0011f);
}

TEST_F(YxCharacterProxyTest, StandingStillWithSmallStepsMakesNoCast) {
    AddFloor();
    ProxyCharacter& c = AddCharacter("Still", vec3(0, 0, 0));
    c.owner.velocity = vec3(0, -0.5f, 0);
    // Three ticks let the character settle before the flag goes on. From then on each tick asks
    // for 0.5 / 30, about 0.017 units, and the cast count must stand still.
    Ticks(3);
    c.proxy->skipCastsOnSmallSteps = true;
    const uint32_t casts = c.proxy->LinearCastCount();
    Ticks(5);
    EXPECT_EQ(c.proxy->LinearCastCount(), casts);
    EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kSupported);
    EXPECT_NEAR(Feet(c).y, 0.05f, 0.02f);
}

// Off a ledge at x = 0 onto a slope falling away in +x, snapping to ground
// with a 45 degree limit.
TEST_F(YxCharacterProxyTest, GroundSnapFollowsWalkableSlopesOnly) {
    struct Case {
        float degrees;
        bool follows;
    };
    for (const Case& k : {Case{30.0f, true}, Case{60.0f, false}}) {
        SCOPED_TRACE(k.degrees);
        TearDown();
        SetUp();
        AddBox(vec3(10, 0.5f, 3), vec3(-10, -0.5f, 0));
        AddDownSlope(0.0f, k.degrees);
        ProxyCharacter& c = AddCharacter("Snapper", vec3(-1, 0, 0));
        c.groundSnap = true;
        c.owner.velocity = vec3(3, -1, 0);
        Ticks(30);
        const vec3 feet = Feet(c);
        ASSERT_GT(feet.x, 1.0f);
        // Height of the slope under the feet: at x = 2 about -1.15 for 30 degrees and -3.46 for
        // 60. The requested fall is 1 unit in the whole second, so without snapping the character
        // stays well above the steeper one. The 0.35 leaves room for the round bottom, which
        // touches a slope beside its lowest point.
        const float slope = -std::tan(k.degrees * kDeg) * feet.x;
        if (k.follows) {
            EXPECT_NEAR(feet.y, slope, 0.35f);
        } else {
            EXPECT_GT(feet.y, slope + 0.5f);
            EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kUnsupported);
        }
    }
}

// Counts the constraints whose point lies on the dressing layer.
class DressingCounter : public PkCharacterProxyListener {
public:
    void ProcessConstraints(PkCharacterProxyBase& proxy, PkSurfaceConstraint*, int count) override {
        for (int i = 0; i < proxy.ManifoldSize() && i < count; ++i)
            if (YxCharacterProxy::IsInsignificant(*proxy.ManifoldPoint(i).collidableB))
                ++seen;
    }
    int seen = 0;
};

TEST_F(YxCharacterProxyTest, InsignificantDressingNeitherBlocksNorSupports) {
    // A dressing box of quality 0 under the character and one in its way.
    PkRigidBody* under = AddBox(vec3(3, 0.5f, 3), vec3(0, -0.5f, 0), 0.0f, kLAYER_Dressing);
    PkRigidBody* wall = AddBox(vec3(0.2f, 2, 3), vec3(1.5f, 2, 0), 0.0f, kLAYER_Dressing);
    under->SetQualityType(0);
    wall->SetQualityType(0);
    AddFloor(-5.0f);
    ProxyCharacter& c = AddCharacter("Ignorer", vec3(0, 0, 0));
    c.proxy->ignoreInsignificantObjects = true;
    DressingCounter counter;
    c.proxy->AddListener(&counter);
    c.owner.velocity = vec3(3, -3, 0);
    Ticks(1);
    EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kUnsupported);
    Ticks(19);
    EXPECT_LT(Feet(c).y, -0.5f);
    // The wall spans x from 1.3 to 1.7, so a centre beyond 1.6 means that the character went into
    // it.
    EXPECT_GT(c.proxy->newPosition.x, 1.6f);
    c.proxy->RemoveListener(&counter);

    // The same boxes with the flag off stop the fall and the walk.
    TearDown();
    SetUp();
    AddBox(vec3(3, 0.5f, 3), vec3(0, -0.5f, 0), 0.0f, kLAYER_Dressing)->SetQualityType(0);
    AddBox(vec3(0.2f, 2, 3), vec3(1.5f, 2, 0), 0.0f, kLAYER_Dressing)->SetQualityType(0);
    ProxyCharacter& d = AddCharacter("Blocked", vec3(0, 0, 0));
    d.proxy->AddListener(&counter);
    d.owner.velocity = vec3(3, -3, 0);
    Ticks(20);
    EXPECT_GT(counter.seen, 0);
    EXPECT_NEAR(Feet(d).y, 0.05f, 0.05f);
    // The wall's near face at 1.3 less the radius of 0.4 is 0.9, with 0.01 of slack.
    EXPECT_LT(d.proxy->newPosition.x, 1.3f - kRadius + 0.01f);
    EXPECT_EQ(d.proxy->supportedState, YxCharacterProxy::kSupported);
    // The counter dies with this function, but the proxy lives on until the fixture's TearDown, so
    // the pointer to it has to come off first.
    d.proxy->RemoveListener(&counter);
}

TEST_F(YxCharacterProxyTest, ApproachLimitStopsHeadOnWallsOnly) {
    struct Case {
        float wallDegrees;  // the wall's turn away from head-on, about y
        bool blocked;
    };
    for (const Case& k : {Case{0.0f, true}, Case{70.0f, false}}) {
        SCOPED_TRACE(k.wallDegrees);
        TearDown();
        SetUp();
        AddFloor();
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.2f, 2, 4), 0.0f);
        const quat turn = quat::FromAxisAngle(vec3(0, 1, 0), k.wallDegrees * kDeg);
        PkWorldObject* wall = PkWorldObject::Create(PkBroadPhaseType::Entity, shape,
                                                    Transform{vec3(1.5f, 2, 0), turn}, 0);
        shape->RemoveReference();
        ASSERT_TRUE(Kit().AddObject(wall));
        wall->RemoveReference();
        ProxyCharacter& c = AddCharacter("Approacher", vec3(0, 0, 0));
        c.proxy->SetApproachLimit(0.5f, 0.01f);
        EXPECT_TRUE(c.proxy->approachLimitActive);
        c.owner.velocity = vec3(6, -1, 0);
        bool everBlocked = false;
        // One tick at a time, so that a block in an early tick is noticed even if a later one
        // clears the flag.
        for (int i = 0; i < 10; ++i) {
            Ticks(1);
            everBlocked |= c.proxy->blockedByWall;
        }
        EXPECT_EQ(everBlocked, k.blocked);
        // Keeping the part of the velocity that runs along the wall gives 6 * sin 70 * cos 70,
        // about 1.93 a second in z, or 0.64 over the ten ticks.
        if (!k.blocked) {
            // Slid along the wall.
            EXPECT_GT(std::fabs(c.proxy->newPosition.z), 0.5f);
        }
    }
    ProxyCharacter& c = *characters.back();
    c.proxy->SetApproachLimit(1.0f, 5.0f);
    EXPECT_FALSE(c.proxy->approachLimitActive);
    // No cosine reaches 1.1, so with the limit off no wall normal can meet it.
    EXPECT_EQ(c.proxy->approachCosine, 1.1f);
}

TEST_F(YxCharacterProxyTest, MoveLeavingTheBroadPhaseIsDropped) {
    AddBox(vec3(5, 0.5f, 5), vec3(95, -0.5f, 0));
    ProxyCharacter& c = AddCharacter("Runner", vec3(98, 0, 0));
    // A tick's 2 units would put the centre at 100 and the capsule's side at 100.4, outside the
    // world's box. The checks below are exact because the move is dropped whole: a shortened one
    // would still change x.
    c.owner.velocity = vec3(60, 0, 0);
    const vec3 before = c.phantom->Position();
    Ticks(3);
    EXPECT_EQ(c.proxy->newPosition.x, before.x);
    EXPECT_EQ(c.phantom->Position().x, before.x);
}

const SystemHeap kFailingHeap = {[](size_t) -> void* { return nullptr; }, [](void* block) { std::free(block); }};

TEST_F(YxCharacterProxyTest, FailedStepRecordIsNeverIntegrated) {
    AddFloor();
    PkCapsuleShape* shape = PkCapsuleShape::Create(vec3(0, -0.5f, 0), vec3(0, 0.5f, 0), 0.4f);
    PkShapePhantom* phantom =
        PkShapePhantom::Create(PkPhantomType::SimpleShape, shape, Transform{vec3(0, 1, 0), quat()}, 0);
    shape->RemoveReference();
    PkCharacterProxyInfo info;
    info.shapePhantom = phantom;
    // The failing heap and the cleared callback cover Create alone. Both are put back before the
    // first assertion, since a failed ASSERT returns at once and would leave later tests without
    // memory.
    const SystemHeap* previous = Memory::SetSystemHeap(&kFailingHeap);
    const auto oom = Memory::SetOutOfMemoryCallback(nullptr);
    YxCharacterProxy* proxy = YxCharacterProxy::Create(info, kDt, physics, nullptr);
    Memory::SetOutOfMemoryCallback(oom);
    Memory::SetSystemHeap(previous);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->Step(), nullptr);
    PkAllCdPointCollector start, cast;
    CharacterProxyStepInfo step;
    step.deltaTime = kDt;
    proxy->SetVelocity(vec3(3, 0, 0));
    // Called without the null check that the scene's Run makes, so the refusal comes from Advance
    // itself.
    EXPECT_FALSE(proxy->Advance(false, start, step, cast));
    EXPECT_EQ(proxy->newPosition.x, 0.0f);
    DestroyCharacterProxy(proxy);
    phantom->RemoveReference();
}

TEST_F(YxCharacterProxyTest, ConfigurationFromDataIsHeldToSafeValues) {
    AddFloor();
    PkCharacterProxyInfo info;
    // 2 radians is about 115 degrees, past the vertical, where the tangent turns negative; it is
    // cut to kMaxSlopeLimit, and the keep distance of 5 to 1. A NaN has no nearest bound to be cut
    // to, so the strength falls back to its default.
    info.maxSlope = 2.0f;
    info.keepDistance = 5.0f;
    info.characterStrength = std::nanf("");
    ProxyCharacter& c = AddCharacter("Odd", vec3(0, 0, 0), info);
    EXPECT_EQ(c.proxy->Info().maxSlope, YxCharacterProxy::kMaxSlopeLimit);
    EXPECT_EQ(c.proxy->Info().keepDistance, 1.0f);
    EXPECT_EQ(c.proxy->Info().characterStrength, PkCharacterProxyInfo().characterStrength);
    EXPECT_TRUE(std::isfinite(c.proxy->tanMaxSlope));
    c.groundSnap = true;
    c.owner.velocity = vec3(3, 0, 0);
    Ticks(5);
    EXPECT_TRUE(std::isfinite(c.proxy->newPosition.x) && std::isfinite(c.proxy->newPosition.y));
}

// ---- Support.

TEST_F(YxCharacterProxyTest, SupportStates) {
    struct Case {
        const char* name;
        float degrees;      // the ground's slope; negative: no ground
        float friction;     // of the fixed ground
        int expected;
    };
    // A flat floor without friction counts as sliding, just as the 60-degree slope does, which is
    // past the 45 degrees that AddCharacter sets.
    const Case cases[] = {
        {"flat", 0.0f, 0.5f, YxCharacterProxy::kSupported},
        {"steep", 60.0f, 0.5f, YxCharacterProxy::kSliding},
        {"air", -1.0f, 0.5f, YxCharacterProxy::kUnsupported},
        {"frictionless", 0.0f, 0.0f, YxCharacterProxy::kSliding},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        float height = 0.0f;
        if (k.degrees >= 0.0f) {
            // Dropping the centre by 0.5 / cos puts the top face through the origin at any of
            // these slopes: at 60 degrees it is 1 unit down, and 1 * cos 60 is the half thickness
            // of 0.5.
            PkRigidBody* ground = AddBox(vec3(10, 0.5f, 10), vec3(0, -0.5f / std::cos(k.degrees * kDeg), 0),
                                         k.degrees);
            ground->SetFriction(k.friction);
        } else {
            height = 5.0f;
        }
        ProxyCharacter& c = AddCharacter("Stander", vec3(0, height, 0));
        PkAllCdPointCollector start;
        // Asks for support alone, with no velocity and no tick. At 60 degrees the lower sphere's
        // centre, 0.45 above the origin, is 0.225 from the face, less than the radius, so the
        // answer comes from an overlapping start.
        c.proxy->RefreshSupport(start, true);
        EXPECT_EQ(c.proxy->supportedState, k.expected);
        EXPECT_EQ(c.proxy->Step()->stage, CharacterProxyStep::kIdle);
    }
}

// With a maximum slope of 60 degrees a 58-degree slope still supports: the
// probe's sliding test compares the squared cosine of the limit (0.25) with
// 1 - (in . out)^2 (about 0.48), which the cosine itself (0.5) would fail.
TEST_F(YxCharacterProxyTest, ASlopeJustUnderASteepLimitSupports) {
    const struct {
        float degrees;
        int expected;
    } cases[] = {{58.0f, YxCharacterProxy::kSupported}, {62.0f, YxCharacterProxy::kSliding}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.degrees);
        TearDown();
        SetUp();
        PkRigidBody* ground = AddBox(vec3(10, 0.5f, 10), vec3(0, -0.5f / std::cos(k.degrees * kDeg), 0), k.degrees);
        ground->SetFriction(0.5f);
        PkCharacterProxyInfo steep;
        // Has to be set here: AddCharacter puts 45 degrees in place of a default limit, and both
        // slopes are steeper than that.
        steep.maxSlope = 60.0f * kDeg;
        ProxyCharacter& c = AddCharacter("Stander", vec3(0, 0, 0), steep);
        PkAllCdPointCollector start;
        c.proxy->RefreshSupport(start, true);
        EXPECT_EQ(c.proxy->supportedState, k.expected);
    }
}

// The support probe reaches a floor a little beyond the keep distance, and
// a fixed floor's support velocity is zero even while the proxy is pushed
// out of a penetration.
TEST_F(YxCharacterProxyTest, SupportProbeReachesNearFloorsWithoutRecoveryVelocity) {
    // AddCharacter adds 0.05 to each gap, so the feet start 0.0505, 0.06 and 0.03 above the floor:
    // just beyond, further beyond and inside the keep distance of 0.05.
    for (const float gap : {0.0005f, 0.01f, -0.02f}) {
        SCOPED_TRACE(gap);
        TearDown();
        SetUp();
        AddFloor();
        ProxyCharacter& c = AddCharacter("Stander", vec3(0, gap, 0));
        c.proxy->RefreshSupport(c.start, true);
        EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kSupported);
        EXPECT_EQ(c.proxy->surfaceVelocity.y, 0.0f);
    }
}

// A penetration is left within the tick and no faster: the proxy ends at
// the keep distance, still supported, not lifted off.
TEST_F(YxCharacterProxyTest, PenetrationRecoveryStopsAtTheKeepDistance) {
    AddFloor();
    ProxyCharacter& c = AddCharacter("Sunk", vec3(0, -0.02f, 0));
    c.owner.velocity = vec3();
    Ticks(1);
    EXPECT_NEAR(Feet(c).y, 0.05f, 0.002f);
    // The feet start at -0.02 + 0.05 = 0.03. Making good the missing 0.02 in one tick takes 0.02 *
    // 30 = 0.6 units a second; more would throw the character up.
    EXPECT_LE(c.proxy->Velocity().y, 0.02f / kDt + 1e-3f);
    EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kSupported);
    Ticks(3);
    EXPECT_NEAR(Feet(c).y, 0.05f, 0.002f);
}

TEST_F(YxCharacterProxyTest, MovingPlatformVelocityIsTheSupportVelocity) {
    PkRigidBody* platform = AddBody("Platform", vec3(3, 0.5f, 3), vec3(0, -0.5f, 0), PkMotionType::Keyframed, 0.0f);
    // The world is not stepped in this test, so the platform stays in place and what counts is the
    // velocity stored on the body.
    ASSERT_TRUE(platform->SetLinearVelocity(vec3(2, 0, 0)));
    ProxyCharacter& c = AddCharacter("Rider", vec3(0, 0, 0));
    PkAllCdPointCollector start;
    c.proxy->RefreshSupport(start, true);
    EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kSupported);
    EXPECT_NEAR(c.proxy->surfaceVelocity.x, 2.0f, 1e-4f);
    EXPECT_NEAR(c.proxy->surfaceNormal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(c.proxy->surfacePoint.y, 0.0f, 0.01f);
}

// The material of the last fixed support: a heightfield cell (the default
// material without a tile manager) and a shape's own, 0 above 25.
TEST_F(YxCharacterProxyTest, SurfaceMaterialOfTheFixedSupport) {
    struct Case {
        const char* name;
        int shapeMaterial;  // -1: a heightfield
        int expected;
    };
    for (const Case& k : {Case{"heightfield", -1, kPhysicsDefaultMaterial}, Case{"box", 7, 7}, Case{"box", 30, 0}}) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        PkShape* shape = nullptr;
        vec3 at(0, -0.5f, 0);
        if (k.shapeMaterial < 0) {
            PkSampledHeightFieldShape::Settings settings;
            settings.xResolution = 9;
            settings.zResolution = 9;
            settings.minHeight = -1.0f;
            settings.maxHeight = 1.0f;
            shape = new TestHeightField(settings);
            // The field starts at its corner, not its centre, so this brings its middle under the
            // origin.
            at = vec3(-4, 0, -4);
        } else {
            shape = PkBoxShape::Create(vec3(4, 0.5f, 4), 0.0f);
            // The material number sits above the low 16 bits: 7 is stored as 458752.
            shape->SetUserData(uintptr_t(k.shapeMaterial) << 16);
        }
        PkWorldObject* ground = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform{at, quat()}, 0);
        shape->RemoveReference();
        ASSERT_TRUE(Kit().AddObject(ground));
        ground->RemoveReference();
        ProxyCharacter& c = AddCharacter("Stander", vec3(0.3f, 0, 0.3f));
        c.proxy->RefreshSupport(c.start, true);
        EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kSupported);
        EXPECT_EQ(c.proxy->surfaceMaterial, k.expected);
    }
}

// A character standing on a heightfield sweeps the same box against the
// same ground every tick: once it stands still its casts are answered from
// the last ones and it stays exactly where it is; ground raised under it is
// still felt.
TEST_F(YxCharacterProxyTest, AStandingCharacterCastsNothingAgainUntilTheGroundChanges) {
    PkSampledHeightFieldShape::Settings settings;
    settings.xResolution = 9;
    settings.zResolution = 9;
    settings.minHeight = -1.0f;
    settings.maxHeight = 1.0f;
    auto* field = new TestHeightField(settings);
    PkWorldObject* ground =
        PkWorldObject::Create(PkBroadPhaseType::Entity, field, Transform{vec3(-4, 0, -4), quat()}, 0);
    field->RemoveReference();  // the ground holds it, the world the ground
    ASSERT_TRUE(Kit().AddObject(ground));
    ground->RemoveReference();
    ProxyCharacter& c = AddCharacter("Stander", vec3(0.3f, 0, 0.3f));
    c.owner.velocity = vec3(0, -1, 0);
    Ticks(10);
    const vec3 rest = c.proxy->newPosition;
    const uint32_t casts = c.proxy->LinearCastCount();
    const uint32_t kept = c.proxy->KeptCastCount();
    Ticks(5);
    EXPECT_GT(c.proxy->LinearCastCount(), casts);
    // Casts are still asked for, so the first counter grows; each of them must also count as kept.
    EXPECT_GE(c.proxy->KeptCastCount() - kept, c.proxy->LinearCastCount() - casts);
    EXPECT_EQ(c.proxy->newPosition.x, rest.x);
    EXPECT_EQ(c.proxy->newPosition.y, rest.y);
    EXPECT_EQ(c.proxy->newPosition.z, rest.z);
    // Sample 4 lies at world 0, so samples 3 to 5 raise the ground around the character at 0.3. A
    // kept cast must not outlive this change: the feet have to rise to 0.1 + 0.05 = 0.15.
    for (int z = 3; z <= 5; ++z)
        for (int x = 3; x <= 5; ++x)
            field->SetHeight(x, z, 0.1f);
    Ticks(10);
    EXPECT_NEAR(Feet(c).y, 0.15f, 0.02f);
    EXPECT_EQ(c.proxy->supportedState, YxCharacterProxy::kSupported);
}

// Extra phantoms of a character share its system group (bits 21-31 with
// sub-part bits 5-14): the proxy's casts pass through them; a phantom of
// another group blocks.
TEST_F(YxCharacterProxyTest, NeverStopsOnItsOwnLimbs) {
    struct Case {
        uint32_t limbGroup;
        bool passes;
    };
    for (const Case& k : {Case{77, true}, Case{78, false}}) {
        SCOPED_TRACE(k.limbGroup);
        TearDown();
        SetUp();
        AddFloor();
        ProxyCharacter& c = AddCharacter("Limbed", vec3(0, 0, 0));
        CollisionFilterInfo own(c.phantom->Collidable().FilterInfo());
        own.SetSystemGroup(77);
        c.phantom->SetFilterInfo(own.word);
        Kit().UpdateFilter(*c.phantom);
        // Copying the character's own word keeps the other bits the same, so the group is the one
        // difference between the two cases.
        CollisionFilterInfo limbWord(own.word);
        limbWord.SetSystemGroup(k.limbGroup);
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.2f, 0.5f, 1.0f), 0.0f);
        PkShapePhantom* limb = PkShapePhantom::Create(PkPhantomType::SimpleShape, shape,
                                                      Transform{vec3(1.0f, 1.0f, 0), quat()}, limbWord.word);
        shape->RemoveReference();
        ASSERT_TRUE(Kit().AddObject(limb));
        c.owner.velocity = vec3(3, -1, 0);
        Ticks(15);
        // Fifteen ticks at 3 units a second come to 1.5. The limb's near face is at 0.8, so a
        // blocked character stops at about 0.4.
        EXPECT_EQ(c.proxy->newPosition.x > 1.4f, k.passes);
        c.proxy->ClearContacts();
        Kit().RemoveObject(limb);
        limb->RemoveReference();
    }
}

// A proxy removed earlier in a completion pass takes its property along:
// another proxy touching its phantom skips the character interaction.
TEST_F(YxCharacterProxyTest, RemovedProxyIsNeverReadThroughItsPhantom) {
    AddFloor();
    ProxyCharacter& a = AddCharacter("A", vec3(0, 0, 0));
    // Two radii make 0.8, so the gap is 0.05, and A walking at 1 comes into touch within two
    // ticks.
    ProxyCharacter& b = AddCharacter("B", vec3(0.85f, 0, 0));
    a.owner.velocity = vec3(1, -1, 0);
    Ticks(2);
    bool touching = false;
    for (int i = 0; i < a.proxy->ManifoldSize(); ++i)
        touching |= a.proxy->ManifoldPoint(i).collidableB == &b.phantom->Collidable();
    // Without a contact with B there would be no interaction to skip, and the count of zero below
    // would prove nothing.
    ASSERT_TRUE(touching);
    b.listener.reset();
    DestroyCharacterProxy(b.proxy);
    // Null makes the fixture's DestroyCharacter skip B, so the test has to remove and release the
    // phantom itself. Until then the phantom stays in the world without its proxy, as it would in
    // the middle of a completion pass.
    b.proxy = nullptr;
    EXPECT_FALSE(b.phantom->HasProperty(kPkCharacterProxyProperty));
    a.proxy->QueueSurfaceInteractions(vec3(0, -9.8f, 0));
    EXPECT_EQ(a.listener->CharacterContacts().Count(), 0u);
    // A's manifold may still point at B's phantom, so it is cleared before that phantom is
    // released.
    a.proxy->ClearContacts();
    Kit().RemoveObject(b.phantom);
    b.phantom->RemoveReference();
    b.phantom = nullptr;
}

TEST(CoPhysicsVehicleBaseTest, IsAnAbstractPhysicsComponentUnderTheObjectTag) {
    const RTTIType& type = CoPhysicsVehicleBase::StaticType();
    EXPECT_EQ(type.Parent(), &CoPhysics::StaticType());
    EXPECT_TRUE(type.IsAbstract());
    // Asking an abstract type for an instance gives null, so code that creates by type has to
    // check the result.
    EXPECT_EQ(type.CreateInstance(), nullptr);
    EXPECT_EQ(type.MemoryTag(), 41u);
}

}  // namespace
}  // namespace test
}  // namespace Yx
