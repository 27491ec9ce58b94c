// The terrain pictures' GL stage: the headless software rasteriser behind
// the validating device (skipped where the machine has no GL), a graphics
// manager on it with the project's packed shaders, a render context with a
// white default texture, and a depth target of the picture's size. A frame
// is begun, cleared, drawn by the caller and read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix44.h"
#include "platform/gfx/gl_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/device/packed_shader_files.h"
#include "render/device/render_context.h"
#include "render/device/shader_library.h"
#include "render/device/shader_var.h"
#include "render/device/texture.h"

namespace Yx::test {

class GlPictureStage {
public:
    // False (gl stays null) where the machine has no GL.
    bool Start(uint32_t width, uint32_t height) {
        m_width = width;
        m_height = height;
        gl = gfx::test::MakeGlDevice(width, height);
        if (gl == nullptr)
            return false;
        int32_t w = int32_t(width), h = int32_t(height);
        graphics = GraphicsManager::Create(w, h, kDisplayDeviceOnly, nullptr, gl.get());
        std::vector<std::vector<uint8_t>> files;
        std::vector<ShaderFileBytes> bytes;
        const char* const* names = GraphicsManager::ShaderFileNames();
        for (uint32_t i = 0; i < GraphicsManager::kShaderFileCount; ++i)
            files.push_back(ReadPackedShaderFile(names[i]));
        for (uint32_t i = 0; i < files.size(); ++i) {
            EXPECT_FALSE(files[i].empty()) << names[i];
            bytes.push_back({names[i], files[i].data(), files[i].size()});
        }
        graphics->Shaders().LoadMemoryFiles(bytes.data(), uint32_t(bytes.size()), graphics->Device());
        graphics->Shaders().RegisterProgramNames(graphics->Programs());
        context = graphics->CreateRenderContext();
        depth = graphics->CreateDepthTarget(kTextureRenderTarget, width, height);
        EXPECT_NE(depth, nullptr);
        // Without default textures from data, a white one stands for the
        // default albedo.
        EXPECT_TRUE(white.Init(graphics->Device(), 0, 4, 4, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        if (white.Lock(bits, pitch)) {
            for (uint32_t y = 0; y < 4; ++y)
                std::memset(bits + y * pitch, 0xFF, 16);
            white.Unlock();
        }
        context->defaultTextures[kDefaultTextureWhite] = &white;
        return true;
    }
    // After the resource system has gone (its rows free their device
    // objects through the manager): the context, targets and manager.
    void Stop() {
        if (graphics == nullptr)
            return;
        white.Release();
        graphics->DestroyRenderContext(context);
        graphics->ReleaseTexture(depth);
        graphics->FlushDeferredReleases();
        graphics->FlushDeferredReleases();
        GraphicsManager::Destroy();
        graphics = nullptr;
        gfx::test::DestroyExpectingNoLeaks(gl);
    }

    // Begins a frame seen from eye towards target (60 degrees, near 1/400
    // of far), cleared to clearColour, the sun high to the -x, -z side (the
    // frame's sun direction points at the sun).
    void BeginFrame(const vec3& eye, const vec3& target, float nearPlane, float farPlane, uint32_t clearColour) {
        const Matrix44 view = Matrix44::InvertOrIdentity(Matrix44::LookAt(eye, target, {0, 1, 0}));
        const Matrix44 project =
            view * Matrix44::Perspective(60.0f, float(m_width) / float(m_height), nearPlane, farPlane);
        EXPECT_TRUE(graphics->BeginFrame(context));
        context->SetRenderTarget(nullptr, depth, true);
        EXPECT_EQ(gl->Clear(gfx::kClearTarget | gfx::kClearZBuffer, clearColour, 1.0f, 0), gfx::Result::kOk);
        context->SetShaderMatrix(ShaderVars::g_mCamWorldToProject, &project.m[0][0]);
        const float planes[4] = {nearPlane, farPlane, 0, 0};
        context->SetShaderVector4(ShaderVars::g_vCameraZPlanes, planes);
        const float sun[3] = {-0.6f, 0.64f, -0.48f};
        context->SetShaderVector3(ShaderVars::g_vSunLightDir, sun);
        for (float& c : context->lighting.skyDiffuse)
            c = 0.25f;
    }
    gfx::RgbaImage EndFrame() {
        EXPECT_TRUE(graphics->EndFrame());
        gfx::RgbaImage image;
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(gl->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(gl->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        return image;
    }

    std::unique_ptr<gfx::ValidatingDevice> gl;
    GraphicsManager* graphics = nullptr;
    RenderContext* context = nullptr;
    Texture* depth = nullptr;
    Texture white;

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

// The picture kept beside the tests as name (under data/) matches image
// within tolerance: at most share of the pixels off by more than 8 in a
// channel. A missing reference is written only when
// YX_WRITE_REFERENCE_PICTURES is set, to be looked at by a person before it
// is committed.
inline void ExpectReferencePicture(const gfx::RgbaImage& image, const std::string& name, double share) {
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath(name).c_str(), image));
    const std::string reference = std::string(YX_RENDER_TERRAIN_TEST_DIR) + "/data/" + name;
    if (!std::filesystem::exists(reference) && std::getenv("YX_WRITE_REFERENCE_PICTURES") != nullptr) {
        EXPECT_TRUE(gfx::WritePng(reference.c_str(), image));
        ADD_FAILURE() << "wrote " << reference << ": look at it before committing it";
        return;
    }
    gfx::RgbaImage expected;
    ASSERT_TRUE(gfx::ReadPng(reference.c_str(), expected)) << reference;
    EXPECT_LE(gfx::test::DifferingShare(image, expected, 8), share) << name;
}

}  // namespace Yx::test
