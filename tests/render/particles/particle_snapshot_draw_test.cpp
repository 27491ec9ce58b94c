/*
 * Draws prepared particle snapshots on a validating device and checks the recorded device calls
 * and the shader values they leave. The fixture joins a device manager, a draw context and a
 * particle manager; a test makes a system, turns it into a snapshot through an emitter, draws it
 * and then reads the trace or the variables. Quads are followed through the instance ring and
 * ribbons through their strip. Fog, texture defaults and animation frames are read back as bound
 * values. StartTrace has to come just before the draw under test, since the call counts are exact.
 */
#include "render/particles/particle_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "render/device/draw_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_device_test_support.h"
#include "render/device/vertex_buffer.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_test_systems.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;

// The kind must match how the tests read a variable back: Floats for constants, Bool for switches
// and Slot for textures.
std::vector<test::DrawVariable> ParticleVariables() {
    std::vector<test::DrawVariable> variables;
    for (const char* name : {"g_vEmitterPosition", "g_vParticleTintColor", "g_vSpecularConstants", "g_vFogColor",
                             "g_vFogSunColorDelta", "g_fInvRibbonLength", "g_fParticleCreationTime",
                             "g_ParticleAnimFrames", "g_fParticleSoftness", "g_fParticleCamScaledOceanHeight",
                             "g_fParticleOceanSoftness", "g_vProportionalVelocity", "g_fParticle3DRotation",
                             "g_vSunLightDiffuseColor", "g_vPivotCenter"})
        variables.push_back({name, Kind::kFloat});
    for (const char* name : {"g_bSoftParticle", "g_bEdgeAlpha"})
        variables.push_back({name, Kind::kBool});
    for (const char* name : {"g_samParticleAlbedo", "g_samParticleNormal", "g_samRibbonAlbedo", "g_samNormal1"})
        variables.push_back({name, Kind::kTexture});
    return variables;
}

// The graphics manager on a validating device (so that the particle manager
// makes its rings and the unit quad), a context whose particle programs bind
// the variables above, and a frame whose view looks down -z.
class ParticleDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SceneFrame::InitArenaPool(); }
    static void TearDownTestSuite() { SceneFrame::FreeArenaPool(); }

    void SetUp() override {
        static const uint64_t kClock[] = {1234};
        ParticleClock::SetOverride(kClock, 1);
        // Made before the draw context, which is given this manager's device.
        graphics = std::make_unique<test::DeviceManager>();
        draw = std::make_unique<test::DrawContext>(
            std::vector<std::string>{"RenderParticleAdvanced", "RenderRibbonAdvanced"}, ParticleVariables(),
            graphics->device.get());
        manager = std::make_unique<ParticleManager>(generator, &pool);
        // Both pointers depend on the device existing when the manager was made; the draws below
        // need them, so the setup stops here without them.
        ASSERT_NE(manager->InstanceBuffer(), nullptr);
        ASSERT_NE(manager->QuadDeclaration(), nullptr);
        frame = std::make_unique<SceneFrame>();
        SceneCamera camera;
        camera.SetPerspective(60.0f, 64, 64, 1.0f, 1000.0f);
        frame->viewA.SetFromCamera(camera);
        frame->viewB.SetFromCamera(camera);
        // Each channel gets its own value, so swapped channels would show. With the delta of 0.5
        // the full sun colour is 0.7, 0.8, 0.9.
        context().fogColour[0] = 0.2f;
        context().fogColour[1] = 0.3f;
        context().fogColour[2] = 0.4f;
        for (float& c : context().fogSunColourDelta)
            c = 0.5f;
        // The sun lies along the camera's line of sight, so an emitter at z = -10 is toward it and
        // one at z = 10 away from it.
        frame->settings.sunDirection = vec3(0.0f, 0.0f, -1.0f);
        // The scene stays open for the whole test, since draws must come between BeginScene and
        // EndScene; TearDown closes it before anything is released.
        graphics->device->BeginScene();
    }
    void TearDown() override {
        graphics->device->EndScene();
        frame.reset();
        systems.clear();
        // The particle manager and the draw context go before the device manager whose device they
        // use.
        manager.reset();
        draw.reset();
        graphics.reset();
        ParticleClock::SetOverride(nullptr, 0);
    }

    RenderContext& context() { return *draw->context; }
    ParticleSystemData& System(bool ribbon = false) {
        // The vector owns pointers and not the systems themselves, so a reference returned earlier
        // stays valid when later calls make the vector grow.
        systems.push_back(test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f));
        ParticleSystemData& system = *systems.back();
        system.ribbon = ribbon;
        // Ribbons are tied to their emitter here, so a snapshot of n particles has n + 1 points.
        system.ribbonToEmitter = ribbon;
        system.techniqueProperties.blendMode = kBLEND_Alpha;
        system.techniqueProperties.ComputeStrengthFlags();
        return system;
    }
    // A prepared snapshot of count live particles of system, the emitter at
    // position.
    ParticleSnapshot* Snapshot(ParticleSystemData& system, uint32_t count, const vec3& position = {0, 0, -10}) {
        const ParticleEmitterHandle handle =
            manager->CreateEmitter(&system, vec3(), quat::Identity(), 1.0f, uint8_t(2));
        ParticleEmitter* emitter = manager->Resolve(handle);
        emitter->Start(quat::Identity(), vec3());
        manager->UpdateFrame(0.1f);
        // Count and place are set after the update, so they are what Prepare reads whatever the
        // update did.
        emitter->SetLiveCount(count);
        emitter->SetPosition(position);
        // Full fade and a depth of 10 are written directly; no visibility test runs before
        // Prepare.
        emitter->SetRenderResults(1.0f, 10.0f);
        ParticleSnapshot* snapshot = frame->NewParticleSnapshot(*emitter);
        frame->particles.PushBack(snapshot);
        snapshot->Prepare(*frame, vec3(), nullptr, *frame->Arena());
        return snapshot;
    }
    const float* Floats(uint32_t var) { return draw->Floats(var); }

    RandomGenerator generator{7};
    ThreadPool pool{"particles", 0};
    std::unique_ptr<test::DeviceManager> graphics;
    std::unique_ptr<test::DrawContext> draw;
    std::unique_ptr<ParticleManager> manager;
    std::unique_ptr<SceneFrame> frame;
    std::vector<std::unique_ptr<ParticleSystemData>> systems;
};

TEST_F(ParticleDrawTest, QuadsDrawInstancedFromTheRing) {
    ParticleSnapshot* snapshot = Snapshot(System(), 5);
    ASSERT_EQ(snapshot->count, 5u);
    // Calls made while the snapshot was prepared are left out of the counts below.
    draw->StartTrace();
    ASSERT_TRUE(snapshot->Draw(context()));
    EXPECT_EQ(draw->BoundProgram(), "RenderParticleAdvanced");
    // Eight records locked and built, five instances drawn.
    const auto locks = draw->Calls(gfx::CallKind::kLock);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].args[1], 0u);
    // Five records are padded to eight, so 8 x 64 = 512 bytes are locked from offset 0.
    EXPECT_EQ(locks[0].args[2], 8u * 64u);
    const auto streams = draw->Calls(gfx::CallKind::kSetStreamSource);
    // Stream 0 holds the corners shared by all the quads, and stream 1 the records, one for each
    // instance.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].args[0], 0u);
    EXPECT_EQ(streams[0].args[3], 12u);  // the unit quad
    EXPECT_EQ(streams[1].args[0], 1u);
    EXPECT_EQ(streams[1].args[2], 0u);  // 64 x first
    EXPECT_EQ(streams[1].args[3], 64u);
    const auto frequencies = draw->Calls(gfx::CallKind::kSetStreamSourceFreq);
    ASSERT_EQ(frequencies.size(), 4u);
    // The instance count is the real five and not the padded eight, so the copies at the end are
    // never drawn.
    EXPECT_EQ(frequencies[0].args[1], gfx::kStreamIndexedData | 5u);
    EXPECT_EQ(frequencies[1].args[1], gfx::kStreamInstanceData | 1u);
    // A frequency stays set on the device until it is changed, so a later draw without instances
    // would go wrong if these were left.
    EXPECT_EQ(frequencies[2].args[1], 1u);  // reset after the draw
    EXPECT_EQ(frequencies[3].args[1], 1u);
    const auto draws = draw->Calls(gfx::CallKind::kDrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[0], uint32_t(gfx::PrimitiveType::kTriangleStrip));
    // Four vertices in a strip make the two triangles of one quad, and the instancing repeats
    // them.
    EXPECT_EQ(draws[0].args[3], 4u);
    EXPECT_EQ(draws[0].args[5], 2u);
    EXPECT_EQ(draws[0].result, gfx::Result::kOk);
    // The next snapshot's records follow in the ring.
    ParticleSnapshot* second = Snapshot(System(), 3);
    // Starts the trace again, so the list below holds the second draw alone.
    draw->StartTrace();
    ASSERT_TRUE(second->Draw(context()));
    const auto next = draw->Calls(gfx::CallKind::kSetStreamSource);
    ASSERT_EQ(next.size(), 2u);
    // The first draw used up its padded size: the offset is 8 x 64 = 512, not 5 x 64 = 320.
    EXPECT_EQ(next[1].args[2], 8u * 64u);
    EXPECT_EQ(graphics->device->FrameCounters().Errors(), 0u);
}

TEST_F(ParticleDrawTest, ARibbonDrawsOneStripWithoutIndices) {
    // With no live particles there is at most the point at the emitter, and a strip needs two
    // points, so Draw reports that nothing was drawn.
    ParticleSnapshot* lone = Snapshot(System(true), 0);
    EXPECT_FALSE(lone->Draw(context()));
    // One particle and its tie to the emitter: two triangles.
    ParticleSystemData& ribbon = System(true);
    ParticleSnapshot* snapshot = Snapshot(ribbon, 1);
    ASSERT_EQ(snapshot->count, 2u);
    draw->StartTrace();
    ASSERT_TRUE(snapshot->Draw(context()));
    EXPECT_EQ(draw->BoundProgram(), "RenderRibbonAdvanced");
    const auto locks = draw->Calls(gfx::CallKind::kLock);
    ASSERT_EQ(locks.size(), 1u);
    // Two points are padded to four and each gives two vertices of 80 bytes: 2 x 4 x 80 = 640.
    EXPECT_EQ(locks[0].args[2], 8u * 80u);  // twice the padded count
    const auto streams = draw->Calls(gfx::CallKind::kSetStreamSource);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].args[2], 0u);
    EXPECT_EQ(streams[0].args[3], 80u);
    const auto draws = draw->Calls(gfx::CallKind::kDrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[0], uint32_t(gfx::PrimitiveType::kTriangleStrip));
    EXPECT_EQ(draws[0].args[1], 0u);
    // The real two points give four vertices, and a strip of four makes 4 - 2 = 2 triangles; the
    // padding is not drawn.
    EXPECT_EQ(draws[0].args[2], 2u);
    EXPECT_EQ(draws[0].result, gfx::Result::kOk);
    EXPECT_TRUE(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).empty());
    // Both points at the emitter: a length below the floor.
    EXPECT_FLOAT_EQ(Floats(ShaderVars::g_fInvRibbonLength)[0], ParticleSnapshot::kMinRibbonLength);
    EXPECT_EQ(graphics->device->FrameCounters().Errors(), 0u);
}

TEST_F(ParticleDrawTest, FogByBlendModeTypeAndPlace) {
    ParticleSystemData& additive = System();
    additive.techniqueProperties.blendMode = kBLEND_Additive;
    ParticleSystemData& skydome = System();
    skydome.emitterType = kEMITTER_Skydome;
    ParticleSystemData& plain = System();
    // fog is the colour expected in the shader, and delta the sun part handed over separately.
    struct Case {
        ParticleSystemData* system;
        vec3 position;
        vec3 fog;
        vec3 delta;
    };
    // A quad's sun part is worked out once per draw and added to the colour: toward the sun 0.2 +
    // 0.5 = 0.7, and a delta of zero is sent. Additive systems get black, since fog added to the
    // picture would brighten it. A skydome keeps the plain colour though it lies toward the sun. A
    // ribbon gets colour and delta apart.
    const Case cases[] = {
        {&additive, {0, 0, -10}, {0, 0, 0}, {0, 0, 0}},
        {&skydome, {0, 0, -10}, {0.2f, 0.3f, 0.4f}, {0, 0, 0}},
        {&plain, {0, 0, -10}, {0.7f, 0.8f, 0.9f}, {0, 0, 0}},         // toward the sun: the whole delta
        {&plain, {0, 0, 10}, {0.2f, 0.3f, 0.4f}, {0, 0, 0}},          // away from it: none
        {&plain, {0.05f, 0, 0}, {0.2f, 0.3f, 0.4f}, {0, 0, 0}},       // within 0.1 of the camera
        {&System(true), {0, 0, -10}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.5f, 0.5f}},  // ribbons fog per vertex
    };
    for (const Case& c : cases) {
        ParticleSnapshot* snapshot = Snapshot(*c.system, 2, c.position);
        // Only the constants matter here, so the returned value is not looked at.
        snapshot->Draw(context());
        const float* fog = Floats(ShaderVars::g_vFogColor);
        const float* delta = Floats(ShaderVars::g_vFogSunColorDelta);
        for (int i = 0; i < 3; ++i) {
            // Reads x, y and z as three floats in a row, to match the layout of the shader value.
            EXPECT_NEAR(fog[i], (&c.fog.x)[i], 1e-6f) << c.position.z;
            EXPECT_NEAR(delta[i], (&c.delta.x)[i], 1e-6f) << c.position.z;
        }
    }
}

TEST_F(ParticleDrawTest, SystemBindingUsesDefaultsAndWritesOnlyWhatItShould) {
    Texture* white = draw->MakeTexture();
    Texture* flat = draw->MakeTexture();
    context().defaultTextures[kDefaultTextureWhite] = white;
    context().defaultTextures[kDefaultTextureNormal] = flat;
    // The variables are bound without drawing a snapshot, so the program has to be requested and
    // bound by hand first.
    context().RequestShader(&ShaderId::BuiltIn(ShaderIds::RenderParticleAdvanced));
    context().BindShader();
    ParticleSystemData& system = System();
    system.techniqueProperties.billboardOrientation = ShaderVars::BILLBOARDORIENTATION_Velocity;
    system.techniqueProperties.softParticle = true;
    // Soft particles are asked for too; the checks below show that opaque overrules them.
    system.techniqueProperties.opaque = true;
    // Written beforehand so that a variable left alone still reads 7, which tells it from one that
    // was set to zero.
    const float marker[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    for (uint32_t var : {ShaderVars::g_vProportionalVelocity, ShaderVars::g_fParticle3DRotation,
                         ShaderVars::g_fParticleSoftness})
        context().SetShaderVector4(var, marker);
    // A non-resident albedo: the default in all three samplers.
    EXPECT_TRUE(system.BindShaderVariables(context(), 0.0f, vec3(0.0f, 30.0f, 0.0f)));
    // The particle normal sampler also falls back to the white texture; the flat normal default
    // goes only to the sampler checked after this loop.
    for (uint32_t var : {ShaderVars::g_samParticleAlbedo, ShaderVars::g_samParticleNormal,
                         ShaderVars::g_samRibbonAlbedo})
        EXPECT_EQ(draw->Slot(var).texture, white->internal);
    EXPECT_EQ(draw->Slot(ShaderVars::g_samNormal1).texture, flat->internal);
    // Neither orientation variable, nor the softness of an opaque system.
    for (uint32_t var : {ShaderVars::g_vProportionalVelocity, ShaderVars::g_fParticle3DRotation,
                         ShaderVars::g_fParticleSoftness})
        EXPECT_EQ(Floats(var)[0], 7.0f);
    EXPECT_FALSE(draw->Bool(ShaderVars::g_bSoftParticle));
    // Ocean fade off at UserVec.w 0, on at 0.5 with the camera at 30.
    EXPECT_EQ(Floats(ShaderVars::g_fParticleCamScaledOceanHeight)[0], 2000000.0f);
    EXPECT_EQ(Floats(ShaderVars::g_fParticleOceanSoftness)[0], 0.0f);
    system.techniqueProperties.userVec.w = 0.5f;
    // The system is read again at each binding, so the new userVec.w takes effect without any
    // other call.
    system.BindShaderVariables(context(), 0.0f, vec3(0.0f, 30.0f, 0.0f));
    EXPECT_FLOAT_EQ(Floats(ShaderVars::g_fParticleCamScaledOceanHeight)[0], 10.0f);
    EXPECT_EQ(Floats(ShaderVars::g_fParticleOceanSoftness)[0], 1.0f);
    // Without a default albedo nothing was bound.
    context().defaultTextures[kDefaultTextureWhite] = nullptr;
    // With neither a resident albedo nor a default there is nothing to sample, and the false tells
    // the caller so.
    EXPECT_FALSE(system.BindShaderVariables(context(), 0.0f, vec3()));
    // Binding the same values again uploads no constant.
    context().defaultTextures[kDefaultTextureWhite] = white;
    // The first binding and commit bring the device up to date with this camera position, which
    // differs from the earlier one; only then can a repeat be expected to change nothing.
    system.BindShaderVariables(context(), 0.0f, vec3());
    context().Binding()->Commit();
    // Taken after the commit, so the count already includes the uploads of the first binding.
    const uint64_t before = graphics->device->FrameCounters().constantCalls[0];
    system.BindShaderVariables(context(), 0.0f, vec3());
    context().Binding()->Commit();
    EXPECT_EQ(graphics->device->FrameCounters().constantCalls[0], before);
}

TEST_F(ParticleDrawTest, AnimationFramesFromTheAlbedoStrip) {
    context().RequestShader(&ShaderId::BuiltIn(ShaderIds::RenderParticleAdvanced));
    context().BindShader();
    ParticleTechniqueProperties technique;
    technique.animationType = ShaderVars::ANIMATION_Looping;
    struct Case {
        uint16_t width;
        uint16_t height;
        float frames;
    };
    // The frame count is the strip's width over its height: 256 / 64 = 4. A height of 0 gives 1
    // instead of a division by zero, and 32 / 64 = 0.5 is raised to 1, so the inverse in the
    // second component stays finite.
    for (const Case& c : {Case{256, 64, 4.0f}, Case{64, 0, 1.0f}, Case{32, 64, 1.0f}}) {
        Texture albedo;
        // The texture is never initialised; its width and height are all that the frame count
        // needs.
        albedo.width = c.width;
        albedo.height = c.height;
        technique.BindShaderVariables(context(), 0.0f, vec3(), &albedo);
        EXPECT_EQ(Floats(ShaderVars::g_ParticleAnimFrames)[0], c.frames) << c.width << "x" << c.height;
        EXPECT_EQ(Floats(ShaderVars::g_ParticleAnimFrames)[1], 1.0f / c.frames) << c.width << "x" << c.height;
    }
    // The pivot: centred, or at the bottom.
    technique.bottomPivot = true;
    // No albedo is passed: the pivot does not depend on the strip, and the technique accepts null
    // here.
    technique.BindShaderVariables(context(), 0.0f, vec3(), nullptr);
    EXPECT_EQ(Floats(ShaderVars::g_vPivotCenter)[1], 0.0f);
}

}  // namespace
}  // namespace Yx
