/*
 * Pins down what a validating device remembers across calls: the answers it gives while lost, the
 * text of its call trace, its counters and its recorded state. The counters come in three views:
 * the running frame, the frame that the last Present closed, and the total over all frames. The
 * tests issue short fixed sequences of calls, often through a quad scene, and compare the outcome
 * with exact numbers or lines, so adding or dropping a call in a test changes what it must expect.
 * Objects made on a device are let go before the device itself, or the leak check at the end of
 * many tests would fail.
 */
#include <gtest/gtest.h>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "support/test_support.h"

namespace Yx::gfx {
namespace {

using test::QuadScene;
using test::Ref;

TEST(ValidatingDeviceFrames, InjectedLossRunsLostThenNotResetThenRecovers) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kOk);
    // The 2 is how many lost answers are given before the status turns to kDeviceNotReset. The
    // failed Present below does not use one up, which is why TestCooperativeLevel still answers
    // lost twice after it.
    device->InjectLost(2);
    EXPECT_EQ(device->Present(), Result::kDeviceLost);
    // A lost Present closes its frame all the same, so the loss is found in the finished frame's
    // counters.
    EXPECT_EQ(device->FrameCounters().presentsLost, 1u);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceNotReset);
    EXPECT_EQ(device->Present(), Result::kDeviceLost);  // still lost until a reset

    // Each of the next two resets uses up one failure and leaves the device waiting for a reset,
    // so the same parameters can be tried again until the third attempt succeeds.
    device->InjectResetFailures(2);
    const PresentParams params = device->Params();
    EXPECT_EQ(device->Reset(params), Result::kDeviceLost);
    EXPECT_EQ(device->Reset(params), Result::kDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceNotReset);
    EXPECT_EQ(device->Reset(params), Result::kOk);
    EXPECT_FALSE(device->IsLost());
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kOk);
    EXPECT_EQ(device->Present(), Result::kOk);

    // Three Presents were made and two of them failed, so a lost Present counts in both presents
    // and presentsLost. Resets split instead: the two failures go to resetsFailed and only the
    // success to resets. The two not-reset answers came one before and one after the failed
    // resets.
    const DeviceCounters total = device->TotalCounters();
    EXPECT_EQ(total.presents, 3u);
    EXPECT_EQ(total.presentsLost, 2u);
    EXPECT_EQ(total.cooperativeLost, 2u);
    EXPECT_EQ(total.cooperativeNotReset, 2u);
    EXPECT_EQ(total.resetsFailed, 2u);
    EXPECT_EQ(total.resets, 1u);
    EXPECT_EQ(total.Errors(), 0u);  // loss is no misuse
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDeviceFrames, ResetWhileStillLostAnswersLost) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    device->InjectLost(1);
    EXPECT_EQ(device->Reset(device->Params()), Result::kDeviceLost);  // counts as one lost answer
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceNotReset);
    EXPECT_EQ(device->Reset(device->Params()), Result::kOk);
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDeviceFrames, TracePrintsEachCallInItsFixedFormAndFiltersByKind) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    {
        // The scene is built before StartTrace, so no creation calls for the quad appear in the
        // expected lines. It ends while the trace still runs, which is where the five Destroy
        // lines for the quad come from.
        QuadScene scene(*device);
        device->StartTrace();
        Ref<VertexBuffer> ring;
        device->CreateVertexBuffer(256, kUsageDynamic | kUsageWriteOnly, Pool::kDefault, ring.Out(), "ring");
        void* data = nullptr;
        // Offset 0 with size 0 locks the whole buffer. The trace prints the range that results, 0
        // and 256, not the zeros passed in.
        ring->Lock(0, 0, kLockDiscard, &data);
        ring->Unlock();
        // This drops the only reference, so the buffer dies here and its Destroy line comes right
        // after Unlock.
        ring.Reset();
        device->SetRenderState(RenderState::kZFunc, 4);
        device->SetSamplerState(258, SamplerState::kMinFilter, 2);
        device->BeginScene();
        device->Clear(kClearTarget, 0xFF102030, 1.0f, 0);
        scene.Bind();
        // The flag is printed by name and the divider after it, giving INSTANCEDATA|1. The second
        // call sets stream 1 back to a plain 1 before the quad is drawn.
        device->SetStreamSourceFreq(1, kStreamInstanceData | 1);
        device->SetStreamSourceFreq(1, 1);
        const float projection[16] = {};
        // Sixteen floats fill four registers of four. The trace gives the first register and the
        // register count, here 4 and 4, and leaves out the values.
        device->SetVertexShaderConstantF(4, projection, 4);
        scene.DrawQuad();
        {
            // The refused call would otherwise log an error and reach the assert hook, so both are
            // captured for just this one call. The trace still records it, with the result added
            // after an arrow; calls that succeed print no result.
            Yx::test::TraceCapture quiet;
            Yx::test::AssertCapture asserts;
            device->SetTexture(300, nullptr);
        }
        device->EndScene();
        device->Present();
    }
    // The comparison comes after the block so that the Destroy lines are included. Order and
    // spelling both count. The draw line reads base vertex 0, minimum index 0, 4 vertices, first
    // index 0 and 2 triangles.
    EXPECT_EQ(test::TraceOf(*device), test::Lines({
                                          "CreateVertexBuffer ring 256 DYNAMIC|WRITEONLY DEFAULT",
                                          "Lock ring 0 256 DISCARD",
                                          "Unlock ring",
                                          "Destroy ring",
                                          "SetRenderState ZFUNC 4",
                                          "SetSamplerState 258 MINFILTER 2",
                                          "BeginScene",
                                          "Clear TARGET 0xff102030 1 0",
                                          "SetVertexDeclaration quad layout",
                                          "SetStreamSource 0 quad vertices 0 16",
                                          "SetIndices quad indices",
                                          "SetVertexShader quad vs",
                                          "SetPixelShader quad ps",
                                          "SetStreamSourceFreq 1 INSTANCEDATA|1",
                                          "SetStreamSourceFreq 1 1",
                                          "SetVertexShaderConstantF 4 4",
                                          "DrawIndexedPrimitive TRIANGLELIST 0 0 4 0 2",
                                          "SetTexture 300 null -> INVALIDCALL",
                                          "EndScene",
                                          "Present",
                                          // The quad scene's objects go after the trace's calls.
                                          "Destroy quad ps",
                                          "Destroy quad vs",
                                          "Destroy quad layout",
                                          "Destroy quad indices",
                                          "Destroy quad vertices",
                                      }));
    // Each call kind has its own bit, so kinds are joined with | to make a filter. The matching
    // lines keep the order in which the calls were made.
    const uint64_t stateAndDraws = CallBit(CallKind::kSetRenderState) | CallBit(CallKind::kDrawIndexedPrimitive);
    EXPECT_EQ(test::TraceOf(*device, stateAndDraws),
              test::Lines({"SetRenderState ZFUNC 4", "DrawIndexedPrimitive TRIANGLELIST 0 0 4 0 2"}));
    // Six objects died under the trace: the ring and the quad's five.
    EXPECT_EQ(device->GetTrace().Count(CallBit(CallKind::kDestroy)), 6u);
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDeviceFrames, TraceNamesUnnamedObjectsByKindAndSerialAndLevelsByTheirTexture) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    device->StartTrace();
    Ref<CubeTexture> cube;
    Ref<Surface> face;
    // No name is passed, so the trace falls back to the kind and a serial. The cube is the first
    // object this test makes and still gets 2, so the expected text depends on how the device
    // numbers objects before that.
    device->CreateCubeTexture(4, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, cube.Out());
    cube->GetCubeMapSurface(CubeFace::kPositiveY, 0, face.Out());
    device->SetRenderTarget(0, face.Get());
    EXPECT_EQ(test::TraceOf(*device), test::Lines({
                                          "CreateCubeTexture CubeTexture#2 4 1 RENDERTARGET A8R8G8B8 DEFAULT",
                                          "GetSurfaceLevel CubeTexture#2 POSITIVE_Y 0 CubeTexture#2/POSITIVE_Y/0",
                                          "SetRenderTarget 0 CubeTexture#2/POSITIVE_Y/0",
                                      }));
    // A face shares the count of its cube, so both references must go before the cube can die and
    // the leak check can pass.
    face.Reset();
    cube.Reset();
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDeviceFrames, FrameCountersRestartAtEachPresent) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    // Declared after the device, so it is destroyed first when the test returns; its objects need
    // the device to be there.
    QuadScene scene(*device);
    // Without this Present, the calls that created the quad's objects would be counted in the
    // first measured frame.
    device->Present();  // the creation frame ends
    scene.Bind();
    device->BeginScene();
    scene.DrawQuad();
    scene.DrawQuad();
    device->EndScene();
    device->Present();
    // Each quad is two triangles from six indices, so two draws make 4 primitives and 12 indices.
    // Bind ran once, before BeginScene but after the last Present, and so its one declaration
    // belongs to this frame.
    EXPECT_EQ(device->FrameCounters().draws, 2u);
    EXPECT_EQ(device->FrameCounters().primitives, 4u);
    EXPECT_EQ(device->FrameCounters().indices, 12u);
    EXPECT_EQ(device->FrameCounters().declarations, 1u);

    device->BeginScene();
    for (uint32_t value : {1u, 2u, 3u})
        device->SetRenderState(RenderState::kCullMode, value);
    scene.DrawQuad();
    device->EndScene();
    // The running frame can be read before it ends; FrameCounters would still show the previous
    // frame with its two draws here.
    EXPECT_EQ(device->CurrentFrameCounters().draws, 1u);
    device->Present();
    const DeviceCounters& frame = device->FrameCounters();
    EXPECT_EQ(frame.draws, 1u);
    EXPECT_EQ(frame.renderStates, 3u);
    EXPECT_EQ(frame.declarations, 0u);
    // A budget in calls: BeginScene, three states, the draw, EndScene, Present.
    EXPECT_EQ(frame.calls, 7u);
    // Present is counted in the frame it closes, so the new frame begins with no calls at all.
    EXPECT_EQ(device->CurrentFrameCounters().calls, 0u);
    // The draws add up as 0 + 2 + 1 over the three frames, the first being the one that only
    // created objects.
    EXPECT_EQ(device->TotalCounters().draws, 3u);
    EXPECT_EQ(device->TotalCounters().presents, 3u);
}

TEST(ValidatingDeviceFrames, ConstantsAreRecordedAndCountedByFile) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    const float matrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 7};
    const int32_t counts[4] = {3, 0, 0, 0};
    const int32_t flags[2] = {1, 0};
    // Twelve floats are three registers, 253 to 255, which end exactly at the last one of the
    // file. The final 7 is the fourth component of the third register and so lands in
    // vertexFloats[255][3].
    device->SetVertexShaderConstantF(253, matrix, 3);
    device->SetPixelShaderConstantI(15, counts, 1);
    // A boolean register takes one integer, not four, so two values fill registers 14 and 15 and
    // count as two registers.
    device->SetPixelShaderConstantB(14, flags, 2);
    const DeviceState& state = device->State();
    EXPECT_EQ(state.vertexFloats[255][3], 7.0f);
    EXPECT_EQ(state.pixelInts[15][0], 3);
    EXPECT_EQ(state.pixelBools[14], 1);
    const DeviceCounters counters = device->CurrentFrameCounters();
    EXPECT_EQ(counters.constantCalls[static_cast<uint32_t>(ConstantFile::kVertexFloat)], 1u);
    EXPECT_EQ(counters.constantRegisters[static_cast<uint32_t>(ConstantFile::kVertexFloat)], 3u);
    EXPECT_EQ(counters.constantRegisters[static_cast<uint32_t>(ConstantFile::kPixelBool)], 2u);
}

TEST(ValidatingDeviceFrames, BindingsFollowTheirObjectsAndResetRestoresDefaults) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    {
        QuadScene scene(*device);
        scene.Bind();
        // Moves the cull mode away from its default of 3, so that the check after the reset can
        // tell a restored value from an untouched one.
        device->SetRenderState(RenderState::kCullMode, 1);
        device->SetTexture(3, nullptr);
        EXPECT_EQ(device->State().streams[0].buffer, scene.vertices.Get());
    }
    // Destroyed objects leave no binding behind.
    EXPECT_EQ(device->State().streams[0].buffer, nullptr);
    EXPECT_EQ(device->State().declaration, nullptr);
    EXPECT_EQ(device->State().vertexShader, nullptr);
    // Nothing of the scene is alive any more that could make the reset fail. Afterwards the cull
    // mode is back from 1 to 3, and the sampler state and stencil mask hold their defaults too.
    EXPECT_EQ(device->Reset(device->Params()), Result::kOk);
    EXPECT_EQ(device->State().RenderStateValue(RenderState::kCullMode), 3u);
    EXPECT_EQ(device->State().SamplerStateValue(0, SamplerState::kAddressU), 1u);
    EXPECT_EQ(device->State().RenderStateValue(RenderState::kStencilMask), 0xFFFFFFFFu);
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDeviceFrames, PresentIntervalSwitchesWithoutAReset) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    EXPECT_EQ(device->SetPresentInterval(PresentInterval::kImmediate), Result::kOk);
    EXPECT_EQ(device->State().interval, PresentInterval::kImmediate);
    EXPECT_EQ(device->SetPresentInterval(PresentInterval::kOne), Result::kOk);
    EXPECT_EQ(device->State().interval, PresentInterval::kOne);
    // The interval changed twice, yet no reset was counted, so resources and recorded state need
    // not be rebuilt for it.
    EXPECT_EQ(device->CurrentFrameCounters().resets, 0u);
}

}  // namespace
}  // namespace Yx::gfx
