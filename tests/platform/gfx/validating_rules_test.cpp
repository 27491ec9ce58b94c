/*
 * Breaks the device's rules one at a time and checks that each breach is counted, reported and
 * answered in the right way. Two tables hold small functions that provoke one rule each: errors
 * must refuse the call, while warnings must let it go through. The fixture supplies a device with
 * an open scene and a bound quad, and the test loops put that state back after each row so that
 * the next one starts from a drawable scene. Counters are compared before and after a row, because
 * they add up over the whole frame and several rows share a rule.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "support/test_support.h"

namespace Yx::gfx {
namespace {

using test::QuadScene;
using test::Ref;

// A device in a scene with a quad bound, ready to draw.
class ValidatingDeviceRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = test::MakeDevice();
        // Held by pointer so that TearDown can destroy it at a chosen moment, ahead of the device.
        scene = std::make_unique<QuadScene>(*device);
        scene->Bind();
        ASSERT_EQ(device->BeginScene(), Result::kOk);
        ASSERT_EQ(scene->DrawQuad(), Result::kOk);  // the scene is sound before a row breaks it
    }
    void TearDown() override {
        // The quad's objects have to go before the leak check, which would otherwise find them
        // alive.
        scene.reset();
        test::DestroyExpectingNoLeaks(device);
    }

    // Reads the running frame. No row calls Present, so the count only grows during a test.
    uint64_t RuleCount(RuleId rule) const { return device->CurrentFrameCounters().Rule(rule); }

    std::unique_ptr<ValidatingDevice> device;
    std::unique_ptr<QuadScene> scene;
};

// A call that breaks one rule.
struct RuleRow {
    const char* name;
    RuleId rule;
    std::function<Result(ValidatingDevice&, QuadScene&)> provoke;
};

// A row may change the scene state, target 1, the depth surface and what Bind sets, because the
// loop restores these. Anything else, such as a lock or a detached thread, it has to undo itself.
const RuleRow kErrorRows[] = {
    {"nested scene", RuleId::kNestedScene, [](ValidatingDevice& d, QuadScene&) { return d.BeginScene(); }},
    {"draw outside a scene", RuleId::kOutsideScene,
     [](ValidatingDevice& d, QuadScene& s) {
         d.EndScene();
         return s.DrawQuad();
     }},
    {"clear outside a scene", RuleId::kOutsideScene,
     [](ValidatingDevice& d, QuadScene&) {
         d.EndScene();
         return d.Clear(kClearTarget, 0, 1.0f, 0);
     }},
    {"lock twice", RuleId::kLockLocked,
     [](ValidatingDevice&, QuadScene& s) {
         void* data = nullptr;
         s.vertices->Lock(0, 0, 0, &data);
         const Result result = s.vertices->Lock(0, 0, 0, &data);
         // Gives back the first lock, which is still held after the second was refused; the quad's
         // buffer is needed by later rows.
         s.vertices->Unlock();
         return result;
     }},
    {"unlock without a lock", RuleId::kUnlockUnlocked,
     [](ValidatingDevice&, QuadScene& s) { return s.indices->Unlock(); }},
    {"lock range past the end", RuleId::kLockRange,
     [](ValidatingDevice&, QuadScene& s) {
         void* data = nullptr;
         // Four vertices of 16 bytes make 64, and 60 + 8 ends at 68.
         return s.vertices->Lock(60, 8, 0, &data);
     }},
    {"draw without a declaration", RuleId::kNoDeclaration,
     [](ValidatingDevice& d, QuadScene& s) {
         d.SetVertexDeclaration(nullptr);
         return s.DrawQuad();
     }},
    {"missing stream", RuleId::kStreamUnbound,
     [](ValidatingDevice& d, QuadScene& s) {
         d.SetStreamSource(0, nullptr, 0, 0);
         return s.DrawQuad();
     }},
    {"short stride", RuleId::kShortStride,
     [](ValidatingDevice& d, QuadScene& s) {
         // The quad's layout takes 16 bytes per vertex, so a stride of 12 cannot hold one. The
         // device notices at the draw; setting the stream is still allowed.
         d.SetStreamSource(0, s.vertices.Get(), 0, 12);
         return s.DrawQuad();
     }},
    {"vertex range past the buffer", RuleId::kVertexRange,
     [](ValidatingDevice& d, QuadScene& s) {
         // Starting one vertex late, the four vertices would end at 16 + 64 = 80 bytes in a buffer
         // of 64.
         d.SetStreamSource(0, s.vertices.Get(), QuadScene::kStride, QuadScene::kStride);
         return s.DrawQuad();
     }},
    {"negative first vertex", RuleId::kVertexRange,
     [](ValidatingDevice& d, QuadScene&) {
         // A base vertex of -1 moves index 0 to a place before the buffer.
         return d.DrawIndexedPrimitive(PrimitiveType::kTriangleList, -1, 0, 4, 0, 2);
     }},
    {"non-indexed vertices past the buffer", RuleId::kVertexRange,
     [](ValidatingDevice& d, QuadScene&) { return d.DrawPrimitive(PrimitiveType::kTriangleStrip, 1, 2); }},
    {"non-indexed draw without a declaration", RuleId::kNoDeclaration,
     [](ValidatingDevice& d, QuadScene&) {
         d.SetVertexDeclaration(nullptr);
         return d.DrawPrimitive(PrimitiveType::kTriangleStrip, 0, 2);
     }},
    {"draw without indices", RuleId::kNoIndices,
     [](ValidatingDevice& d, QuadScene& s) {
         d.SetIndices(nullptr);
         return s.DrawQuad();
     }},
    {"index range past the buffer", RuleId::kIndexRange,
     [](ValidatingDevice& d, QuadScene&) {
         // Two triangles need six indices. Starting at 1 they would run from 1 to 6, while the
         // quad has only 0 to 5.
         return d.DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 4, 1, 2);
     }},
    {"index past the vertex range", RuleId::kIndexValue,
     [](ValidatingDevice& d, QuadScene&) {
         // Three vertices from minimum index 0 allow the values 0 to 2, but the quad also uses 3.
         // To find this the device has to look at the index data itself.
         return d.DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 3, 0, 2);
     }},
    {"index below the minimum index", RuleId::kIndexValue,
     [](ValidatingDevice& d, QuadScene&) {
         // The allowed values are now 1 to 3, so it is the quad's index 0 that falls outside.
         return d.DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 1, 3, 0, 2);
     }},
    {"unequal colour targets", RuleId::kTargetSize,
     [](ValidatingDevice& d, QuadScene& s) {
         Ref<Texture> half;
         Ref<Surface> level;
         // Half the side of the 16 by 16 back buffer. Making and binding the target is allowed;
         // the sizes are compared when something is drawn.
         d.CreateTexture(8, 8, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, half.Out());
         half->GetSurfaceLevel(0, level.Out());
         d.SetRenderTarget(1, level.Get());
         return s.DrawQuad();
     }},
    {"half-size multisampled depth", RuleId::kDepthMismatch,
     [](ValidatingDevice& d, QuadScene& s) {
         Ref<Surface> depth;
         d.CreateDepthStencilSurface(8, 8, Format::kD24S8, 4, depth.Out());
         d.SetDepthStencilSurface(depth.Get());
         return s.DrawQuad();
     }},
    {"full-size depth of another sample count", RuleId::kDepthMismatch,
     [](ValidatingDevice& d, QuadScene&) {
         Ref<Surface> depth;
         // The size fits here, so the sample count alone must cause the refusal, and a clear must
         // check it just as a draw does.
         d.CreateDepthStencilSurface(16, 16, Format::kD24S8, 2, depth.Out());
         d.SetDepthStencilSurface(depth.Get());
         return d.Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0);
     }},
    {"vertex constants past the file", RuleId::kConstantRange,
     [](ValidatingDevice& d, QuadScene&) {
         const float joints[12] = {};
         return d.SetVertexShaderConstantF(254, joints, 3);  // three registers per joint from 254
     }},
    {"pixel constants past the file", RuleId::kConstantRange,
     [](ValidatingDevice& d, QuadScene&) {
         // The pixel file has 224 float registers, 0 to 223, so 224 is the first one outside.
         const float values[4] = {};
         return d.SetPixelShaderConstantF(224, values, 1);
     }},
    {"boolean constants past the file", RuleId::kConstantRange,
     [](ValidatingDevice& d, QuadScene&) {
         // Register 15 exists, but two values from there would need a register 16.
         const int32_t flags[2] = {};
         return d.SetPixelShaderConstantB(15, flags, 2);
     }},
    {"64-element declaration", RuleId::kDeclaration,
     [](ValidatingDevice& d, QuadScene&) {
         VertexElement elements[64];
         const uint32_t stride = 4;
         Ref<VertexDeclaration> declaration;
         return d.CreateVertexDeclaration(elements, 64, &stride, 1, declaration.Out());
     }},
    {"element past its stride", RuleId::kDeclaration,
     [](ValidatingDevice& d, QuadScene&) {
         // A three-float normal declared in a four-byte slot.
         const VertexElement elements[] = {{0, 0, DeclType::kFloat4, DeclUsage::kPosition, 0},
                                           {0, 16, DeclType::kFloat3, DeclUsage::kNormal, 0}};
         // The position fills bytes 0 to 15 and the normal needs 16 to 27, which is past a stride
         // of 20.
         const uint32_t stride = 20;
         Ref<VertexDeclaration> declaration;
         return d.CreateVertexDeclaration(elements, 2, &stride, 1, declaration.Out());
     }},
    {"bad sampler number", RuleId::kSamplerNumber,
     [](ValidatingDevice& d, QuadScene&) { return d.SetTexture(16, nullptr); }},
    {"bad vertex sampler number", RuleId::kSamplerNumber,
     [](ValidatingDevice& d, QuadScene&) { return d.SetSamplerState(261, SamplerState::kMinFilter, 1); }},
    {"cull value outside its enumeration", RuleId::kStateValue,
     [](ValidatingDevice& d, QuadScene&) { return d.SetRenderState(RenderState::kCullMode, 4); }},
    {"render state that does not exist", RuleId::kStateValue,
     [](ValidatingDevice& d, QuadScene&) { return d.SetRenderState(static_cast<RenderState>(9), 1); }},
    {"address mode outside its enumeration", RuleId::kStateValue,
     [](ValidatingDevice& d, QuadScene&) { return d.SetSamplerState(0, SamplerState::kAddressU, 6); }},
    {"odd block size", RuleId::kCreateShape,
     [](ValidatingDevice& d, QuadScene&) {
         Ref<Texture> texture;
         // DXT1 stores blocks of 4 by 4 texels, and a width of 6 is not a whole number of blocks.
         return d.CreateTexture(6, 8, 1, 0, Format::kDXT1, Pool::kManaged, texture.Out());
     }},
    {"more levels than the chain", RuleId::kCreateShape,
     [](ValidatingDevice& d, QuadScene&) {
         Ref<Texture> texture;
         // The longer side gives 16, 8, 4, 2, 1, so five levels are the most this size can have.
         return d.CreateTexture(16, 4, 6, 0, Format::kA8R8G8B8, Pool::kManaged, texture.Out());
     }},
    {"side above 16384", RuleId::kCreateShape,
     [](ValidatingDevice& d, QuadScene&) {
         Ref<CubeTexture> cube;
         return d.CreateCubeTexture(16385, 1, 0, Format::kA8R8G8B8, Pool::kManaged, cube.Out());
     }},
    {"byte size past 2^31", RuleId::kCreateShape,
     [](ValidatingDevice& d, QuadScene&) {
         Ref<Texture> texture;  // 16384^2 texels of 16 bytes
         // Each side is just within the limit, so only the size breaks the rule: 2^28 texels of
         // 2^4 bytes make 2^32.
         return d.CreateTexture(16384, 16384, 1, 0, Format::kA32B32G32R32F, Pool::kManaged, texture.Out());
     }},
    {"blob with a wrong frame", RuleId::kShaderBlob,
     [](ValidatingDevice& d, QuadScene&) {
         Array<uint8_t> blob = test::ProgramBlob(ShaderStage::kVertex);
         blob[0] = 'H';
         Ref<Shader> shader;
         return d.CreateVertexShader(blob.Data(), blob.Count(), shader.Out());
     }},
    {"blob of the other stage", RuleId::kShaderBlob,
     [](ValidatingDevice& d, QuadScene&) {
         // The blob is sound in itself and would do for a vertex shader; only the call it is given
         // to is wrong.
         const Array<uint8_t> blob = test::ProgramBlob(ShaderStage::kVertex);
         Ref<Shader> shader;
         return d.CreatePixelShader(blob.Data(), blob.Count(), shader.Out());
     }},
    {"system-memory texture bound", RuleId::kBindSystemMemory,
     [](ValidatingDevice& d, QuadScene&) {
         Ref<Texture> texture;
         // Making such a texture is allowed, so the one error counted comes from binding it.
         d.CreateTexture(4, 4, 1, 0, Format::kA8R8G8B8, Pool::kSystemMem, texture.Out());
         return d.SetTexture(0, texture.Get());
     }},
    {"colour target 0 unbound", RuleId::kBadArgument,
     [](ValidatingDevice& d, QuadScene&) { return d.SetRenderTarget(0, nullptr); }},
    {"call from a detached thread", RuleId::kWrongThread,
     [](ValidatingDevice& d, QuadScene&) {
         d.DetachThread();
         const Result result = d.SetRenderState(RenderState::kZFunc, 4);
         // Takes the device back before returning, as the loop's own calls would be refused on a
         // detached thread.
         d.AttachThread();
         return result;
     }},
};

TEST_F(ValidatingDeviceRulesTest, EachErrorRefusesTheCallAndCountsItsRule) {
    for (const RuleRow& row : kErrorRows) {
        SCOPED_TRACE(row.name);
        Yx::test::TraceCapture quiet;
        Yx::test::AssertCapture asserts;
        // Several rows share a rule, so only the difference across the row tells whether this one
        // was counted.
        const uint64_t before = RuleCount(row.rule);
        const uint64_t errorsBefore = device->CurrentFrameCounters().Errors();
        // Exactly one more error, one assert and one logged line are expected, so a row that
        // breaks a second rule on the way fails here.
        EXPECT_EQ(row.provoke(*device, *scene), Result::kInvalidCall);
        EXPECT_EQ(RuleCount(row.rule), before + 1);
        EXPECT_EQ(device->CurrentFrameCounters().Errors(), errorsBefore + 1);
        // Strict mode (the test main's) reports the refusal to the assert hook.
        EXPECT_EQ(asserts.Count(), 1);
        EXPECT_EQ(asserts.LastExpression(), RuleIdName(row.rule));
        EXPECT_EQ(quiet.ErrorCount(), 1);
        // Back to a drawable scene for the next row.
        if (!device->State().inScene)
            device->BeginScene();
        // Clears what the target and depth rows may have left bound; Bind then restores the
        // layout, stream, indices and shaders that other rows took away.
        device->SetRenderTarget(1, nullptr);
        device->SetDepthStencilSurface(nullptr);
        scene->Bind();
    }
    // Shows that no row left lasting damage: the scene still draws after all of them.
    EXPECT_EQ(scene->DrawQuad(), Result::kOk);
}

TEST_F(ValidatingDeviceRulesTest, NonStrictDeviceRefusesWithoutTheAssertHook) {
    // Strictness decides only whether the assert hook is told. The call is refused and logged by
    // its rule name either way.
    device->SetStrict(false);
    Yx::test::TraceCapture quiet;
    Yx::test::AssertCapture asserts;
    EXPECT_EQ(device->BeginScene(), Result::kInvalidCall);
    EXPECT_EQ(asserts.Count(), 0);
    EXPECT_TRUE(quiet.Contains("nested-scene"));
}

// These rows return the result of the call that draws the warning, which must be kOk. They too
// must clean up their locks and threads.
const RuleRow kWarningRows[] = {
    {"no-overwrite lock of a managed buffer", RuleId::kNoOverwriteManaged,
     [](ValidatingDevice&, QuadScene& s) {
         void* data = nullptr;
         // The quad's vertices are in the managed pool, where the flag is questionable but the
         // lock is still granted.
         const Result result = s.vertices->Lock(0, 16, kLockNoOverwrite, &data);
         s.vertices->Unlock();
         return result;
     }},
    {"discarding lock of a static default-pool index buffer", RuleId::kDiscardNotDynamic,
     [](ValidatingDevice& d, QuadScene&) {
         Ref<IndexBuffer> indices;
         d.CreateIndexBuffer(12, 0, Format::kIndex16, Pool::kDefault, indices.Out());
         void* data = nullptr;
         const Result result = indices->Lock(0, 0, kLockDiscard, &data);
         indices->Unlock();
         return result;
     }},
    {"draw without a pixel shader", RuleId::kDrawWithoutProgram,
     [](ValidatingDevice& d, QuadScene& s) {
         d.SetPixelShader(nullptr);
         return s.DrawQuad();
     }},
    {"last reference dropped off the owner thread", RuleId::kReleaseOffThread,
     [](ValidatingDevice& d, QuadScene&) {
         VertexBuffer* buffer = nullptr;
         d.CreateVertexBuffer(64, 0, Pool::kManaged, &buffer);
         // Taken before the last reference is dropped, so the count can be compared once the
         // device has really destroyed the buffer.
         const uint64_t destroyed = d.CurrentFrameCounters().releases[0];
         d.DetachThread();
         buffer->Release();
         // Still alive until the owner's next call.
         EXPECT_EQ(d.Live(ResourceKind::kVertexBuffer, Pool::kManaged).objects, 2u);
         // Taking the thread back is the owner's next call, and it destroys the waiting buffer:
         // the release count goes up by one only now.
         const Result result = d.AttachThread();
         EXPECT_EQ(d.CurrentFrameCounters().releases[0], destroyed + 1);
         return result;
     }},
};

TEST_F(ValidatingDeviceRulesTest, EachWarningIsCountedAndTheCallProceeds) {
    for (const RuleRow& row : kWarningRows) {
        SCOPED_TRACE(row.name);
        Yx::test::TraceCapture quiet;
        // A copy, not a reference, because the counters go on changing while the row runs.
        const DeviceCounters before = device->CurrentFrameCounters();
        EXPECT_EQ(row.provoke(*device, *scene), Result::kOk);
        const DeviceCounters after = device->CurrentFrameCounters();
        EXPECT_EQ(after.Rule(row.rule), before.Rule(row.rule) + 1);
        EXPECT_EQ(after.Warnings(), before.Warnings() + 1);
        // A warning must not be booked as an error as well.
        EXPECT_EQ(after.Errors(), before.Errors());
        // The row without a pixel shader leaves none bound, so the quad's bindings are set again
        // for the next row.
        scene->Bind();
    }
    // One row draws without a pixel shader, and such draws have their own counter besides the
    // rule's.
    EXPECT_EQ(device->CurrentFrameCounters().drawsWithoutProgram, 1u);
}

}  // namespace
}  // namespace Yx::gfx
