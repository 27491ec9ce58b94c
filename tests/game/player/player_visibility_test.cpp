// Whether a player sees a unit (the test that keeps a stray unit from being
// teleported back to its path in view): the unit's sphere against the
// reference view of each player's Game-world camera, the same on every
// machine whatever its display or its own camera.
#include <gtest/gtest.h>

#include <cmath>

#include "game/player/test_camera_registry.h"
#include "navigation/player_visibility.h"

namespace Yx {

namespace {

// An unturned camera looks along -Z; turned half a turn, along +Z.
const quat kLookMinusZ = quat::Identity();
const quat kLookPlusZ = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), float(M_PI));

class PlayerVisibilitySeamTest : public test::CameraRegistryFixture {
protected:
    // A simulated player whose "SlaveCamera" stands at position.
    CoCamera* AddViewer(const char* player, const char* camera, const vec3& position, const quat& orientation) {
        Entity* entity = AddSlavePlayer(player, camera);
        CoCamera* lens = registry->GetCameraInSlot(entity, CameraRegistryEntry::kChaseSlot)->GetComponent<CoCamera>();
        lens->SetAbsPositionAndOrientation(orientation, position);
        return lens;
    }
    bool Seen(const vec3& centre, float radius = 0.5f) {
        const PlayerVisibilityTest test = GetPlayerVisibilityTest();
        return test != nullptr && test(*unit, centre, radius);
    }

    void SetUp() override {
        test::CameraRegistryFixture::SetUp();
        unit = Make("Unit");
    }

    Entity* unit = nullptr;
};

TEST_F(PlayerVisibilitySeamTest, TheRegistryInstallsTheTestFromCreateToDestroy) {
    EXPECT_NE(GetPlayerVisibilityTest(), nullptr);
    CameraRegistry::Destroy();
    EXPECT_EQ(GetPlayerVisibilityTest(), nullptr);
    registry = CameraRegistry::Create();
    EXPECT_NE(GetPlayerVisibilityTest(), nullptr);
}

TEST_F(PlayerVisibilitySeamTest, AUnitIsSeenOnlyInsideTheReferenceViewOfAPlayersGameCamera) {
    AddViewer("Mech1", "Slave1", vec3(0.0f, 0.0f, 0.0f), kLookPlusZ);
    struct Case {
        vec3 centre;
        float radius;
        bool seen;
    };
    // At 20 ahead the 45-degree, 16:9 view reaches 8.3 up and 14.7 aside;
    // the far clip is 4096.
    const Case cases[] = {
        {vec3(0.0f, 0.0f, 20.0f), 0.5f, true},      // ahead
        {vec3(13.0f, 0.0f, 20.0f), 0.0f, true},     // inside the 16:9 width
        {vec3(16.0f, 0.0f, 20.0f), 0.0f, false},    // beside it
        {vec3(16.0f, 0.0f, 20.0f), 2.0f, true},     // a sphere reaching into it
        {vec3(0.0f, 10.0f, 20.0f), 0.0f, false},    // above it
        {vec3(0.0f, 0.0f, -20.0f), 0.5f, false},    // behind the camera
        {vec3(0.0f, 0.0f, 4000.0f), 0.5f, true},    // near the far clip
        {vec3(0.0f, 0.0f, 4200.0f), 0.5f, false},   // beyond it
    };
    for (const Case& c : cases)
        EXPECT_EQ(Seen(c.centre, c.radius), c.seen) << c.centre.x << " " << c.centre.y << " " << c.centre.z;
}

TEST_F(PlayerVisibilitySeamTest, EitherPlayersViewCountsAndNoPlayerSeesNothing) {
    const vec3 north(0.0f, 0.0f, 30.0f);
    const vec3 south(0.0f, 0.0f, -30.0f);
    EXPECT_FALSE(Seen(north));
    AddViewer("Mech1", "Slave1", vec3(0.0f, 0.0f, 0.0f), kLookPlusZ);
    AddViewer("Mech2", "Slave2", vec3(0.0f, 0.0f, 0.0f), kLookMinusZ);
    EXPECT_TRUE(Seen(north));
    EXPECT_TRUE(Seen(south));
    EXPECT_FALSE(Seen(vec3(200.0f, 0.0f, 0.0f)));
}

TEST_F(PlayerVisibilitySeamTest, WhileTheOverrideIsOnItsGameCameraIsEveryPlayersView) {
    AddViewer("Mech1", "Slave1", vec3(0.0f, 0.0f, 0.0f), kLookPlusZ);
    ASSERT_TRUE(registry->CreateOverrideCamera(Name::Intern("OverrideCamera")));
    registry->GetOverrideCamera()->GetComponent<CoCamera>()->SetAbsPositionAndOrientation(kLookMinusZ, vec3());
    registry->SetOverrideOn(true);
    EXPECT_FALSE(Seen(vec3(0.0f, 0.0f, 30.0f)));
    EXPECT_TRUE(Seen(vec3(0.0f, 0.0f, -30.0f)));
    registry->SetOverrideOn(false);
    EXPECT_TRUE(Seen(vec3(0.0f, 0.0f, 30.0f)));
}

// This machine's view changes nothing: its own player's LocalGame camera,
// the display's aspect, the widened field of view of a narrow display and
// the drawn pose of an easing camera.
TEST_F(PlayerVisibilitySeamTest, TheAnswerIsTheSameWhateverThisMachinesCameraAndDisplay) {
    CoCamera* lens = AddViewer("Mech1", "Slave1", vec3(0.0f, 0.0f, 0.0f), kLookPlusZ);
    Entity* local = AddLocalPlayer();
    Entity* localCamera = registry->GetCameraInSlot(local, CameraRegistryEntry::kChaseSlot);
    ASSERT_NE(localCamera, nullptr);
    localCamera->GetComponent<CoCamera>()->SetAbsPositionAndOrientation(kLookMinusZ, vec3());

    const vec3 wide(13.0f, 0.0f, 20.0f);  // inside 16:9 only
    const vec3 high(0.0f, 10.0f, 20.0f);  // inside a 4:3 display's widened view only
    const vec3 behind(0.0f, 0.0f, -20.0f);  // the local camera's view only
    const auto expectReference = [&](const char* what) {
        EXPECT_TRUE(Seen(wide, 0.0f)) << what;
        EXPECT_FALSE(Seen(high, 0.0f)) << what;
        EXPECT_FALSE(Seen(behind, 0.0f)) << what;
    };
    expectReference("16:9");
    registry->SetViewportSize(1024, 768);
    expectReference("4:3");
    lens->SetKeepFieldOfView(false);
    ASSERT_GT(lens->GetEffectiveFieldOfView(), 50.0f);
    expectReference("4:3 widened");
    Matrix44 turned = Matrix44::Identity();
    turned.m[0][0] = -1.0f;
    turned.m[2][2] = -1.0f;
    lens->SetDisplayPose(turned, 90.0f);
    expectReference("display pose");
}

TEST_F(PlayerVisibilitySeamTest, IsSeenByAnyPlayerTestsTheUnitsPosition) {
    AddViewer("Mech1", "Slave1", vec3(0.0f, 0.0f, 0.0f), kLookPlusZ);
    unit->GetCoTransform()->SetAbsPosition(vec3(0.0f, 0.0f, 25.0f));
    EXPECT_TRUE(IsSeenByAnyPlayer(*unit));
    unit->GetCoTransform()->SetAbsPosition(vec3(0.0f, 0.0f, -25.0f));
    EXPECT_FALSE(IsSeenByAnyPlayer(*unit));
}

}  // namespace

}  // namespace Yx
