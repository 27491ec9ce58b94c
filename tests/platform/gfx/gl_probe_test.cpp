#include <gtest/gtest.h>

#include <cstdio>

#include "platform/gfx/gl_test_support.h"

namespace Yx::gfx {
namespace {

// What the machine's GL offers, printed and kept for the record (gl_probe.txt
// in the test output folder, beside the pictures).
TEST(GlProbe, RecordsWhatTheMachinesGlOffers) {
    std::unique_ptr<ValidatingDevice> device = test::MakeGlDevice();
    YX_GL_DEVICE_OR_SKIP(device);
    const GlCapabilities* caps = GetGlCapabilities(*device);
    ASSERT_NE(caps, nullptr);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "version: %s\nrenderer: %s\nprovider: %s\ns3tc: %d\ns3tc sRGB: %d\nsRGB decode: %d\n"
                  "clip control: %d\nanisotropic: %d (max %g)\nmirror once: %d\nRGB565 target: %d\n"
                  "EGL surfaceless: %d\nlargest texture: %u\n",
                  caps->version.CStr(), caps->renderer.CStr(), caps->provider.CStr(), caps->s3tc, caps->s3tcSrgb,
                  caps->srgbDecode, caps->clipControl, caps->anisotropic, static_cast<double>(caps->maxAnisotropy),
                  caps->mirrorOnce, caps->rgb565Target, caps->eglSurfaceless, caps->maxTextureSide);
    std::printf("%s", text);
    if (FILE* file = std::fopen(test::OutputPath("gl_probe.txt").c_str(), "w")) {
        std::fputs(text, file);
        std::fclose(file);
    }
    EXPECT_FALSE(caps->version.IsEmpty());
    EXPECT_TRUE(caps->eglSurfaceless);  // the device above came from it
    EXPECT_GE(caps->maxTextureSide, 2048u);
    // The adapter record leaves out what GL cannot make.
    const AdapterDescription adapter = DescribeGlAdapter(*caps);
    EXPECT_EQ(adapter.formatSupport[static_cast<uint32_t>(Format::kDXT1)] != 0, caps->s3tc);
}

}  // namespace
}  // namespace Yx::gfx
