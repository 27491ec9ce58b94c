// The rail camera: placed at the followed entity's projection onto the rail
// between the two named locators, clamped to the ends, its Euler angles
// blended as plain numbers; focused on the followed entity; left where it
// is without a followed entity, a locator or a lens; the rules' seam sets
// the followed entity.
#include "game/components/co_rail_camera_controller.h"

#include <gtest/gtest.h>

#include "core/euler.h"
#include "core/quat.h"
#include "game/components/test_pickup_world.h"
#include "game/player/co_camera.h"
#include "game/rules/rail_camera_seam.h"

namespace Yx::test {
namespace {

class RailCameraTest : public PickupWorld {
protected:
    // Locators at the origin and at (10, 0, 0) with the given angles, then a
    // camera at (0, 5, 0) with its controller.
    void Build(const Euler& first, const Euler& second, bool withLocators = true) {
        if (withLocators) {
            Locator("RailLocator1", vec3(0, 0, 0), first);
            Locator("RailLocator2", vec3(10, 0, 0), second);
        }
        camera = Entity::Create(Name::Intern("RailCamera"), &world, &domain);
        lens = new CoCamera;
        ASSERT_TRUE(camera->AddComponent(lens));
        lens->SetAbsPosition(vec3(0, 5, 0));
        rail = new CoRailCameraController;
        ASSERT_TRUE(camera->AddComponent(rail));
        followed = Make("Avatar");
    }
    void Locator(const char* name, const vec3& at, const Euler& angles) {
        Entity* entity = Make(name, at);
        entity->SetName(Name::Intern(name));
        entity->GetCoTransform()->SetAbsOrientation(quat::FromEuler(angles));
    }
    void TearDown() override {
        delete camera;
        PickupWorld::TearDown();
    }
    Euler CameraAngles() { return quat::ToEuler(lens->GetAbsOrientation()); }

    Entity* camera = nullptr;
    CoCamera* lens = nullptr;
    CoRailCameraController* rail = nullptr;
    Entity* followed = nullptr;
};

void ExpectAngles(const Euler& actual, const Euler& expected, const char* label) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << label;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << label;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << label;
}

// Beyond the second locator, behind the first, abreast of the middle (with
// sideways and height offsets that do not count), and a quarter along.
TEST_F(RailCameraTest, FollowsTheProjectionOntoTheRail) {
    Build(Euler(10, 20, 0), Euler(30, 60, 10));
    EXPECT_EQ(rail->Locator(0)->GetName(), Name::Intern("RailLocator1"));
    rail->SetFollowedEntity(followed);
    const struct {
        const char* label;
        vec3 at;
        vec3 camera;
        Euler angles;
    } cases[] = {
        {"beyond the second", vec3(15, 0, 0), vec3(10, 0, 0), Euler(30, 60, 10)},
        {"behind the first", vec3(-5, 2, 0), vec3(0, 0, 0), Euler(10, 20, 0)},
        {"middle, offset", vec3(5, 3, -4), vec3(5, 0, 0), Euler(20, 40, 5)},
        {"a quarter", vec3(2.5f, -7, 9), vec3(2.5f, 0, 0), Euler(15, 30, 2.5f)},
    };
    for (const auto& c : cases) {
        followed->GetCoTransform()->SetAbsPosition(c.at);
        rail->Tick(kTick);
        const vec3 position = lens->GetAbsPosition();
        EXPECT_NEAR(position.x, c.camera.x, 1e-4f) << c.label;
        EXPECT_NEAR(position.y, c.camera.y, 1e-4f) << c.label;
        EXPECT_NEAR(position.z, c.camera.z, 1e-4f) << c.label;
        ExpectAngles(CameraAngles(), c.angles, c.label);
    }
}

// The angles blend without wrapping: yaws of 170 and -170 meet at 0, not
// at 180. The focus is the distance from the camera before it moves.
TEST_F(RailCameraTest, BlendsAnglesAsPlainNumbersAndFocuses) {
    Build(Euler(0, 170, 0), Euler(0, -170, 0));
    rail->SetFollowedEntity(followed);
    followed->GetCoTransform()->SetAbsPosition(vec3(5, 5, 0));
    rail->Tick(kTick);
    ExpectAngles(CameraAngles(), Euler(0, 0, 0), "middle");
    EXPECT_NEAR(lens->GetDOFFocusPlane(), 5.0f, 1e-4f);
    // Next to the camera the focus stays at the near clip.
    followed->GetCoTransform()->SetAbsPosition(vec3(5, 0.1f, 0));
    rail->Tick(kTick);
    EXPECT_EQ(lens->GetDOFFocusPlane(), lens->GetNearClip());
}

// Without a followed entity, or without the locators, the camera stays.
TEST_F(RailCameraTest, StaysWithoutFollowedEntityOrLocators) {
    Build(Euler(), Euler(), false);
    EXPECT_EQ(rail->Locator(0), nullptr);
    followed->GetCoTransform()->SetAbsPosition(vec3(5, 0, 0));
    rail->SetFollowedEntity(followed);
    rail->Tick(kTick);
    EXPECT_EQ(lens->GetAbsPosition(), vec3(0, 5, 0));

    delete camera;
    camera = nullptr;
    Build(Euler(), Euler());
    rail->Tick(kTick);
    EXPECT_EQ(lens->GetAbsPosition(), vec3(0, 5, 0));
    EXPECT_EQ(rail->FollowedEntity(), nullptr);
}

// The rules' seam reaches the controller; an entity without one refuses.
TEST_F(RailCameraTest, RulesSeamSetsTheFollowedEntity) {
    Build(Euler(), Euler());
    EXPECT_TRUE(SetRailCameraFollowedEntity(*camera, followed));
    EXPECT_EQ(rail->FollowedEntity(), followed);
    EXPECT_TRUE(SetRailCameraFollowedEntity(*camera, nullptr));
    EXPECT_EQ(rail->FollowedEntity(), nullptr);
    EXPECT_FALSE(SetRailCameraFollowedEntity(*followed, followed));
}

}  // namespace
}  // namespace Yx::test
