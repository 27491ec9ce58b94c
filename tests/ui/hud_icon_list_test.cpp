#include "ui/hud_icon_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/math_constants.h"
#include "render/scene/screen_view.h"
#include "ui/flash/flash_fixture.h"
#include "ui/ui_services.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

// A camera at the origin looking down +Z: the view is the identity, the
// projection a plain perspective of 90 degrees (x and y divided by z).
ScreenView ForwardCamera() {
    ScreenView camera;
    camera.position = vec3(0.0f, 0.0f, 0.0f);
    camera.forward = vec3(0.0f, 0.0f, 1.0f);
    camera.viewProjection.m[2][3] = 1.0f;  // w = z
    camera.viewProjection.m[3][3] = 0.0f;
    return camera;
}

// A point at degrees off the axis, in the x-z plane, distance 10.
vec3 OffAxis(float degrees) {
    return vec3(std::sin(degrees * kDegToRad) * 10.0f, 0.0f, std::cos(degrees * kDegToRad) * 10.0f);
}

TEST(HudIconList, MarkersBlendFromTheirProjectedToTheirEdgePointBetween60And70Degrees) {
    test::TestEntities entities;
    const ScreenView camera = ForwardCamera();
    const Name none;
    const vec3 zero(0.0f, 0.0f, 0.0f);
    // On the axis: the stage's centre.
    const vec2 centre = HudIconList::ScreenPosition(entities.Make("Ahead", OffAxis(0.0f)), none, zero, camera);
    EXPECT_FLOAT_EQ(centre.x, 640.0f);
    EXPECT_FLOAT_EQ(centre.y, 360.0f);

    // 65 degrees: between the projected point (tan 65 to the right) and the
    // edge point (the direction's right component on the ellipse), about
    // half-way: the blend runs with the cosine from cos 60 to cos 70.
    const float projectedU = (std::tan(65.0f * kDegToRad) + 1.0f) * 0.5f;
    const float edgeU = std::sin(65.0f * kDegToRad) * 1.7777778f + 0.5f;
    const float t = (0.5f - std::cos(65.0f * kDegToRad)) / (0.5f - std::cos(70.0f * kDegToRad));
    EXPECT_NEAR(t, 0.5f, 0.02f);
    const vec2 blended = HudIconList::ScreenPosition(entities.Make("Beside", OffAxis(65.0f)), none, zero, camera);
    EXPECT_NEAR(blended.x, (projectedU * (1.0f - t) + edgeU * t) * 1280.0f, 0.5f);

    // Behind the camera: the edge point alone.
    const vec2 behind = HudIconList::ScreenPosition(entities.Make("Behind", OffAxis(150.0f)), none, zero, camera);
    EXPECT_NEAR(behind.x, (std::sin(150.0f * kDegToRad) * 1.7777778f + 0.5f) * 1280.0f, 0.01f);
    EXPECT_NEAR(behind.y, (std::cos(150.0f * kDegToRad) + 0.5f) * 720.0f, 0.01f);

    // The offset turns with the entity; no entity is (0, 0).
    Entity* turned = entities.Make("Turned", vec3(0.0f, 0.0f, 10.0f));
    turned->GetCoTransform()->SetAbsOrientation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f * kDegToRad));
    const vec3 turnedOffset = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), turned->GetCoTransform()->GetAbsOrientation());
    ASSERT_NEAR(std::fabs(turnedOffset.x), 1.0f, 1e-5f);
    const vec2 offset = HudIconList::ScreenPosition(turned, none, vec3(0.0f, 0.0f, 1.0f), camera);
    EXPECT_NEAR(offset.x, (turnedOffset.x / 10.0f + 1.0f) * 0.5f * 1280.0f, 0.5f);
    const vec2 nothing = HudIconList::ScreenPosition(nullptr, none, zero, camera);
    EXPECT_EQ(nothing.x, 0.0f);
    EXPECT_EQ(nothing.y, 0.0f);
}

class HudIconListPush : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override { return {{"Annotations", test::Description()}}; }
    void SetUp() override {
        test::FlashFixture::SetUp();
        UiPlayerServices player;
        player.activeCameraView = [](ScreenView& view) {
            view = ForwardCamera();
            return hasCamera;
        };
        m_previous = SetUiPlayerServices(player);
        movie = Open("Annotations");
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override {
        SetUiPlayerServices(m_previous);
        hasCamera = true;
        test::FlashFixture::TearDown();
    }

    static inline bool hasCamera = true;
    FlashMovieInstance* movie = nullptr;
    UiPlayerServices m_previous;
};

TEST_F(HudIconListPush, WrittenMarkersCarryTheNameWithItsSuffixAndSkipGoneEntities) {
    test::TestEntities entities;
    HudIconList icons;
    icons.AddIcon(entities.Make("P1", vec3(0.0f, 0.0f, 10.0f)), Name(), "", "default", WString(u"Ann"),
                  vec3(0.0f, 0.0f, 0.0f), nullptr);
    Entity* gone = entities.Make("Gone", vec3(0.0f, 0.0f, 10.0f));
    icons.AddIcon(gone, Name(), "", "warning", WString(u"x"), vec3(0.0f, 0.0f, 0.0f), "Talk");
    icons.AddIcon(entities.Make("P2", vec3(0.0f, 0.0f, 10.0f)), Name(), "player_comm", "default", WString(u" "),
                  vec3(0.0f, 0.0f, 0.0f), "Talk");
    entities.DestroyNow(gone);
    icons.PushToFlash(movie);
    EXPECT_EQ(Number(movie, "nIcons"), 2.0);
    const flashkit::Value* names = movie->View()->Get("IconsName");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(std::u16string(names->Element(0)->StringValue()), u"P1");
    EXPECT_EQ(std::u16string(names->Element(1)->StringValue()), u"P2Talk");
    EXPECT_EQ(std::u16string(movie->View()->Get("IconsType")->Element(1)->StringValue()), u"player_comm");
    EXPECT_EQ(std::u16string(movie->View()->Get("IconsInfo")->Element(0)->StringValue()), u"Ann");
    EXPECT_EQ(movie->View()->Get("IconsPosX")->Element(0)->NumberValue(), 640.0);
    EXPECT_EQ(movie->View()->Get("IconsPosY")->Element(1)->NumberValue(), 360.0);

    // Without the local camera nothing is placed.
    hasCamera = false;
    icons.PushToFlash(movie);
    EXPECT_EQ(Number(movie, "nIcons"), 0.0);
    icons.Clear();
    EXPECT_TRUE(icons.Icons().IsEmpty());
}

}  // namespace
}  // namespace Yx
