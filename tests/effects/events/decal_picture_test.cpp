// A decal event fired at the sample scene's ground (a fake ground query
// over its plane at y = -2) and drawn on the GL backend (the headless
// software rasteriser; skipped where the machine has no GL), its last frame
// compared with a reference picture under a loose tolerance. A missing
// reference is written only when YX_WRITE_REFERENCE_PICTURES is set, to be
// looked at by a person before it is committed.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/math_constants.h"
#include "core/random_generator.h"
#include "effects/effect.h"
#include "effects/effect_ground.h"
#include "effects/effect_manager.h"
#include "effects/events/decal_event.h"
#include "platform/gfx/gl_test_support.h"
#include "platform/gfx/png_writer.h"
#include "render/device/graphics_manager.h"
#include "render_sample/sample_scene.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr float kGroundHeight = -2.0f;

bool ReadPng(const std::string& path, gfx::RgbaImage& image) {
    png_image file{};
    // libpng rejects the read unless the version is set beforehand.
    file.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&file, path.c_str()) == 0)
        return false;
    file.format = PNG_FORMAT_RGBA;
    if (!image.Allocate(file.width, file.height)) {
        // Beginning the read allocated libpng state that finishing it would release; leaving early
        // has to free it here.
        png_image_free(&file);
        return false;
    }
    // A row stride of 0 means tightly packed rows, which is the layout DifferingShare indexes.
    return png_image_finish_read(&file, nullptr, image.Pixels(), 0, nullptr) != 0;
}

double DifferingShare(const gfx::RgbaImage& a, const gfx::RgbaImage& b, int channelTolerance) {
    // Images of different size, or without width, count as wholly different, which also avoids
    // dividing by zero pixels.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0)
        return 1.0;
    uint64_t differing = 0;
    const uint64_t pixels = uint64_t(a.Width()) * a.Height();
    for (uint64_t i = 0; i < pixels; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            if (std::abs(int(a.Pixels()[i * 4 + c]) - int(b.Pixels()[i * 4 + c])) > channelTolerance) {
                ++differing;
                // A pixel counts once, however many of its channels differ, so the result stays
                // between 0 and 1.
                break;
            }
    return double(differing) / double(pixels);
}

// The sample scene's ground plane: a ray meets it where it crosses y = -2.
bool CastAtGround(int32_t, const vec3& from, const vec3& to, vec3& point, vec3& normal) {
    // Only a downward crossing hits. The start must lie strictly above the plane and the end on or
    // below it, which also keeps the divisor below greater than zero.
    if (!(from.y > kGroundHeight && to.y <= kGroundHeight))
        return false;
    // From y = 0 to y = -10, t = 2 / 10 = 0.2, which puts the point at y = -2.
    const float t = (from.y - kGroundHeight) / (from.y - to.y);
    point = from + (to - from) * t;
    normal = vec3(0, 1, 0);
    return true;
}

TEST(DecalEventPicture, ASprayOnTheSampleGroundMatchesItsReference) {
    sample::SampleSceneOptions options;
    options.text = false;
    options.skinnedMesh = options.projectedLight = false;
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeGlDevice(options.width, options.height);
    YX_GL_DEVICE_OR_SKIP(device);
    int32_t width = int32_t(options.width);
    int32_t height = int32_t(options.height);
    GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
    ASSERT_TRUE(Rs_Init());
    ASSERT_TRUE(sample::LoadPackedShaders(YX_TEST_SHADER_ROOT));
    EffectGroundQueries ground;
    ground.castRay = &CastAtGround;
    const EffectGroundQueries previous = SetEffectGroundQueries(ground);
    // Must come before the effect is created, since the position, rotation and scale variances are
    // drawn then; another draw in between would move the marks away from the reference.
    LocalRandom().Seed(3);
    gfx::RgbaImage image;
    {
        // The scope ends the effects, then the scene, and drops the back buffer reference before
        // the shutdown and the leak check below.
        sample::SampleScene scene(options);
        auto effects = std::make_unique<EffectManager>();
        // A burst of five marks around a point over the ground, sprayed
        // straight down.
        auto* decal = new DecalEvent;
        decal->material = scene.DecalMaterial();
        decal->scale = vec2(1.5f, 1.0f);
        // Long enough that no mark expires while the frames are drawn.
        decal->lifetime = 1.0e6f;
        decal->spawnRate = 5.0f;
        decal->spawnPositionVar = 3.0f;
        decal->spawnRotationVar = 180.0f;
        decal->spawnScaleVar = 0.4f;
        Rs_Descriptor& type = Effect::StaticRsDescriptor();
        auto* effect = static_cast<Effect*>(type.manager->CreateObject(type));
        Array<Event*> events;
        events.PushBack(decal);
        effect->SetTimeline(events);
        // The effect is registered as a loaded row, so a reference can be made from the row number
        // without mounting a pack.
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, effect);
        ASSERT_GE(row, 0);
        // Counted as a difference, so decals already in the scene's graph do not matter.
        const uint32_t before = scene.Graph().DecalCount();
        effects->CreateEffect(RsRef<Effect>(RsRefFromRow(uint32_t(row))), vec3(-2.0f, 0.0f, -11.0f), 1.0f,
                              quat::FromAxisAngle(vec3(1, 0, 0), kPi / 2), WORLD_FX, nullptr, -1, 1.0f, true);
        // The burst spawns inside CreateEffect; this test never ticks the effect manager.
        EXPECT_EQ(scene.Graph().DecalCount() - before, 5u);
        ASSERT_TRUE(scene.Start());
        scene.Run(4);
        scene.Stop();
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
    }
    SetEffectGroundQueries(previous);
    // Written before the comparison, so a mismatch leaves the picture to look at.
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("decal_event.png").c_str(), image));
    const std::string reference = std::string(YX_EFFECT_PICTURES) + "/decal_event.png";
    // An existing reference is never overwritten, so renewing one means deleting it first. Writing
    // one still fails the run, and without the variable a missing reference fails in ReadPng.
    if (!std::filesystem::exists(reference) && std::getenv("YX_WRITE_REFERENCE_PICTURES") != nullptr) {
        EXPECT_TRUE(gfx::WritePng(reference.c_str(), image));
        ADD_FAILURE() << "wrote " << reference << ": look at it before committing it";
    } else {
        gfx::RgbaImage expected;
        EXPECT_TRUE(ReadPng(reference, expected)) << reference;
        // Allows up to 8 levels per channel, and larger differences in at most 1% of the pixels:
        // 100 of a 100 by 100 image would pass, 101 would not.
        EXPECT_LE(DifferingShare(image, expected, 8), 0.01);
    }
    EXPECT_EQ(device->TotalCounters().Errors(), 0u);
    Rs_ClearMountedFiles();
    Rs_Shutdown();
    GraphicsManager::Destroy();
    gfx::test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx
