// CoZoomWeapon: the press toggles the holder camera's zoom slot, a held
// press zooms once, a camera-less holder changes only the mark, an unset
// setting retries, the local twin sends its operation, and removal releases
// a held slot. CoShieldWeapon: no work on its ticks or removal, and its
// default angle range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/components/co_shield_weapon.h"
#include "game/components/co_zoom_weapon.h"
#include "game/components/test_weapon_variant_fixture.h"
#include "game/player/camera_enums.h"
#include "game/player/camera_registry.h"
#include "game/player/chase_camera_link.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_controller.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

// Records the zoom slot's calls; answers the slot unless told to refuse
// (as the camera does for settings that are not set).
class ZoomChaseCamera : public CoCameraController, public ChaseCameraLink {
    YX_RTTI_DECLARE(ZoomChaseCamera)
public:
    void HandleChaseInput(const ControllerState&) override {}
    int32_t SetSettingsSlot(const CameraSettings* settings, int32_t priority, Entity*, int32_t mode) override {
        calls.push_back("Set " + std::to_string(priority) + " " + std::to_string(mode) +
                        (settings != nullptr ? "" : " none"));
        return refuse ? -1 : priority;
    }
    void ReleaseSettingsSlot(int32_t, int32_t& handle) override {
        calls.push_back("Release " + std::to_string(handle));
        handle = -1;
    }
    void StartFovBlend(float) override {}
    void SnapChaseToIdeal() override {}
    void AddPreTickListener(ICameraPreTickListener*) override {}
    void RemovePreTickListener(ICameraPreTickListener*) override {}
    ChaseCameraAssist& Assist() override { return assist; }

    std::vector<std::string> calls;
    bool refuse = false;
    ChaseCameraAssist assist;
};
YX_RTTI_DEFINE(ZoomChaseCamera, CoCameraController)

}  // namespace Yx::test

namespace Yx {
namespace {

class ZoomWeaponTest : public test::WeaponVariantFixture {
protected:
    void SetUp() override {
        WeaponVariantFixture::SetUp();
        registry = CameraRegistry::Create();
    }
    void TearDown() override {
        CameraRegistry::Destroy();
        WeaponVariantFixture::TearDown();
    }
    // A weapon whose holder is a player with a chase camera in its entry.
    CoZoomWeapon& ZoomWeapon() {
        CoZoomWeapon& weapon = MakeWeapon<CoZoomWeapon>();
        holder->AddComponent(new CoControllerPlayer());
        Entity* camera = Make("Chase", nullptr);
        chase = new test::ZoomChaseCamera();
        camera->AddComponent(chase);
        CameraRegistryEntry* entry = registry->RegisterPlayer(holder);
        registry->InitCameraViewport(*entry, camera);
        EXPECT_EQ(CoControllerPlayer::Of(holder) != nullptr, true);
        EXPECT_EQ(registry->FindEntry(holder), entry);
        EXPECT_EQ(entry->GetCamera(CameraRegistryEntry::kChaseSlot), camera);
        return weapon;
    }
    void Press(CoZoomWeapon& weapon, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            weapon.BeginFire(1);
            weapon.Tick(kStep);
        }
    }

    CameraRegistry* registry = nullptr;
    test::ZoomChaseCamera* chase = nullptr;
};

TEST_F(ZoomWeaponTest, APressTogglesAndAHeldPressZoomsOnce) {
    CoZoomWeapon& weapon = ZoomWeapon();
    Press(weapon, 5);
    EXPECT_EQ(weapon.CameraSlot(), kCP_Deployed);
    EXPECT_EQ(chase->calls, (std::vector<std::string>{"Set 11 1 none"}));
    // Released two ticks after the last press (the press's own tick is the
    // first), then pressed again: zoomed out.
    EXPECT_TRUE(weapon.IsZoomPressed());
    weapon.Tick(kStep);
    EXPECT_FALSE(weapon.IsZoomPressed());
    Press(weapon, 1);
    EXPECT_EQ(weapon.CameraSlot(), -1);
    EXPECT_EQ(chase->calls, (std::vector<std::string>{"Set 11 1 none", "Release 11"}));
}

TEST_F(ZoomWeaponTest, WithoutSettingsEveryPressTriesAgain) {
    CoZoomWeapon& weapon = ZoomWeapon();
    chase->refuse = true;
    Press(weapon, 1);
    weapon.Tick(kStep);
    weapon.Tick(kStep);
    Press(weapon, 1);
    EXPECT_EQ(weapon.CameraSlot(), -1);
    EXPECT_EQ(chase->calls, (std::vector<std::string>{"Set 11 1 none", "Set 11 1 none"}));
}

TEST_F(ZoomWeaponTest, AHolderWithoutCameraChangesOnlyTheMark) {
    CoZoomWeapon& weapon = MakeWeapon<CoZoomWeapon>();
    Press(weapon, 1);
    EXPECT_TRUE(weapon.IsZoomPressed());
    EXPECT_EQ(weapon.CameraSlot(), -1);
    EXPECT_EQ(weapon.ShotsRequested(), 0) << "counted down";
}

// The weapon's removal releases a held slot (else the camera stays zoomed).
TEST_F(ZoomWeaponTest, RemovalReleasesAHeldSlot) {
    CoZoomWeapon& weapon = ZoomWeapon();
    Press(weapon, 1);
    ASSERT_EQ(weapon.CameraSlot(), kCP_Deployed);
    weapon.OnRemoved();
    EXPECT_EQ(weapon.CameraSlot(), -1);
    EXPECT_EQ(chase->calls.back(), "Release 11");
}

// A shield's tick neither fires nor reloads, its removal does nothing, and
// its range defaults to 0 to 90.
TEST_F(ZoomWeaponTest, AShieldNeverFiresAndRemovesNothing) {
    CoShieldWeapon& shield = MakeWeapon<CoShieldWeapon>([](CoShieldWeapon& s) {
        s.fireInterval = 0.0f;
        s.numberOfRoundsInClip = 1;
    });
    EXPECT_EQ(shield.blockingAngleRange.min, 0.0f);
    EXPECT_EQ(shield.blockingAngleRange.max, 90.0f);
    const AttributeList& list = CoShieldWeapon::StaticType().GetAttributeList();
    EXPECT_EQ(list.Count(), CoWeapon::StaticType().GetAttributeList().Count() + 1);
    shield.SetActive(true);
    shield.SetRoundsLeft(0);
    shield.BeginFire(1);
    test::ServiceCalls().clear();
    for (int i = 0; i < 5; ++i)
        shield.Tick(kStep);
    EXPECT_FALSE(shield.IsReloading());
    EXPECT_FALSE(shield.IsReloadRequested());
    EXPECT_TRUE(test::ServiceCalls().empty());
    shield.OnRemoved();
    EXPECT_TRUE(test::ServiceCalls().empty());
}

}  // namespace
}  // namespace Yx
