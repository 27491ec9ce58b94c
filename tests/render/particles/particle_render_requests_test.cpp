/*
 * Takes particle emitters through the steps that bring them into a frame. RequestRender splits the
 * manager's emitters into tasks, TestVisibility culls an emitter and leaves its fade and sort
 * depth on it, and a snapshot's Prepare turns those two results into pass flags, a sort key,
 * padded records and entries in the frame's draw lists. The first fixture places emitters by hand
 * before the camera and tests the culling half. The second derives from it and writes fade and
 * depth straight onto the emitter, so preparation is checked apart from culling.
 */
#include "render/particles/particle_render_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_snapshot.h"
#include "render/particles/particle_test_systems.h"
#include "render/scene/frustum_kernels.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// A manager without workers, a frame with an arena whose culling view looks
// down +z from the origin, and emitters placed by hand (their particles
// spawned by a short update, then their counts, bounds and place set).
class ParticleRequestTest : public ::testing::Test {
protected:
    // The derived snapshot fixture inherits this pair, so the pool is made and freed once for each
    // of the two suites.
    static void SetUpTestSuite() { SceneFrame::InitArenaPool(); }
    static void TearDownTestSuite() { SceneFrame::FreeArenaPool(); }

    void SetUp() override {
        // The array is static, so the pointer handed over stays valid until TearDown clears the
        // override.
        static const uint64_t kClock[] = {1234};
        ParticleClock::SetOverride(kClock, 1);
        manager = std::make_unique<ParticleManager>(generator, &pool);
        system = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
        frame = std::make_unique<SceneFrame>();
        SceneCamera camera;
        camera.SetPerspective(60.0f, 640, 480, 1.0f, 1000.0f);
        frame->viewA.SetFromCamera(camera);
        frame->viewB.SetFromCamera(camera);
    }
    void TearDown() override {
        frame.reset();
        // Members are destroyed only after TearDown, so the fixture's system is still alive while
        // the manager and its emitters go.
        manager.reset();
        ParticleClock::SetOverride(nullptr, 0);
    }

    // An emitter of world with live particles, a unit box at z (the update
    // that spawns them moves every emitter's bounds: all are placed again).
    ParticleEmitter* Emitter(float z, uint8_t world = 2, const ParticleSystemData* data = nullptr) {
        // Null picks the fixture's own system. The case tables hold const pointers, so the
        // constness is cast away for CreateEmitter.
        ParticleSystemData* source = data != nullptr ? const_cast<ParticleSystemData*>(data) : system.get();
        const ParticleEmitterHandle handle = manager->CreateEmitter(source, vec3(), quat::Identity(), 1.0f, world);
        ParticleEmitter* emitter = manager->Resolve(handle);
        emitter->Start(quat::Identity(), vec3());
        manager->UpdateFrame(0.1f);
        // The list only grows during a test, so each call puts back the emitters of the earlier
        // calls too.
        placed.push_back({handle, z});
        for (const auto& [made, at] : placed)
            if (ParticleEmitter* e = manager->Resolve(made)) {
                // This resets the count of earlier emitters as well: a test that wants another
                // count, or another place, must set it after its last call of Emitter.
                e->SetLiveCount(3);
                Place(*e, at);
            }
        return emitter;
    }
    // distance ahead of the camera, which looks down -z.
    static void Place(ParticleEmitter& emitter, float distance) {
        // A distance of 50 gives z = -50 and a box from -51 to -49 in depth. The group bounds get
        // the same box, so culling and sorting work on one place.
        const float z = -distance;
        emitter.SetPosition(vec3(0.0f, 0.0f, z));
        emitter.SetBounds(vec4(-1.0f, -1.0f, z - 1.0f, 0.0f), vec4(1.0f, 1.0f, z + 1.0f, 0.0f));
        emitter.SetGroupBounds(vec4(-1.0f, -1.0f, z - 1.0f, 0.0f), vec4(1.0f, 1.0f, z + 1.0f, 0.0f));
    }
    // Built afresh from the frame on each call, so includer boxes and occluders must be set in the
    // frame before the call that should see them.
    ParticleCullView View() const { return MakeParticleCullView(*frame); }

    RandomGenerator generator{7};
    ThreadPool pool{"particles", 0};
    std::unique_ptr<ParticleManager> manager;
    std::unique_ptr<ParticleSystemData> system;
    std::unique_ptr<SceneFrame> frame;
    std::vector<std::pair<ParticleEmitterHandle, float>> placed;
};

TEST_F(ParticleRequestTest, BatchesOfSixteenAndTheWorldsTheFrameDraws) {
    for (int i = 0; i < 17; ++i)
        Emitter(20.0f + float(i));
    // World 3 is not drawn: its emitter is skipped before any test.
    ParticleEmitter* hidden = Emitter(10.0f, 3);
    // Values that no test would give this emitter: finding 0.25 and 7 again afterwards shows that
    // the task wrote nothing to it.
    hidden->SetRenderResults(0.25f, 7.0f);
    frame->worldDrawn[3] = 0;
    // Seventeen drawn emitters and the hidden one make eighteen, so one batch of sixteen and one
    // of two.
    EXPECT_EQ(manager->RequestRender(*frame), 2u);
    ASSERT_EQ(frame->localLightTasks.Count(), 2u);
    const auto* first = static_cast<ParticleRequestRenderTask*>(frame->localLightTasks[0]);
    const auto* second = static_cast<ParticleRequestRenderTask*>(frame->localLightTasks[1]);
    EXPECT_EQ(first->Count(), 16u);
    // The hidden emitter counts as part of the batch but not among the kept: worlds are sorted out
    // inside the task, not when the list is split.
    EXPECT_EQ(second->Count(), 2u);
    // The counts are read without a wait, so the tasks must have run by the time RequestRender
    // returns.
    EXPECT_EQ(first->KeptCount(), 16u);
    EXPECT_EQ(second->KeptCount(), 1u);
    EXPECT_FLOAT_EQ(hidden->Fade(), 0.25f);
    EXPECT_FLOAT_EQ(hidden->SortDepth(), 7.0f);
    EXPECT_FALSE(hidden->Visible());
    // No albedo texture: tested and faded, never a snapshot.
    EXPECT_EQ(frame->particles.Count(), 0u);
    EXPECT_FLOAT_EQ(manager->Emitters()[0]->Fade(), 1.0f);
}

TEST_F(ParticleRequestTest, AnArenaThatCannotGrowMakesNoTasks) {
    Emitter(20.0f);
    // The manager holds one emitter here, so the zero comes from the frame's arena and not from an
    // empty list.
    SceneFrame bare(false);
    bare.viewB = frame->viewB;
    EXPECT_EQ(manager->RequestRender(bare), 0u);
    EXPECT_EQ(bare.localLightTasks.Count(), 0u);
    // Nothing to request makes nothing either.
    manager->RemoveAllEmitters();
    EXPECT_EQ(manager->RequestRender(*frame), 0u);
}

TEST_F(ParticleRequestTest, DistanceAndSizeFadesAndTheSortDepth) {
    system->distanceCull = vec2(300.0f, 350.0f);
    auto flat = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
    // Near equals far, where a plain division by the width of the range would divide by zero.
    flat->distanceCull = vec2(300.0f, 300.0f);
    auto opaque = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
    opaque->distanceCull = system->distanceCull;
    opaque->techniqueProperties.opaque = true;
    // z is the distance ahead of the camera, and drawn is expected both as the returned value and
    // as the emitter's visible flag.
    struct Case {
        const ParticleSystemData* data;
        float z;
        float intensity;
        bool drawn;
        float fade;
    };
    // The fade falls in a straight line from near to far: at 325 it is (350 - 325) / 50 = 0.5,
    // times the intensity 0.8 gives 0.4. Near itself is still full and far itself is not drawn. An
    // emitter under the fade cut is refused, but its small fade is stored all the same.
    const Case cases[] = {
        {system.get(), 325.0f, 0.8f, true, 0.4f},  // halfway: 0.5 x intensity
        {system.get(), 300.0f, 1.0f, true, 1.0f},  // at near
        {system.get(), 350.0f, 1.0f, false, 0.0f},  // at far
        {flat.get(), 299.0f, 1.0f, true, 1.0f},    // a zero-width range switches at near
        {flat.get(), 300.0f, 1.0f, false, 0.0f},
        {system.get(), 100.0f, 0.000009f, false, 0.000009f},  // below the fade cut
        {system.get(), 100.0f, std::numeric_limits<float>::quiet_NaN(), false, 0.0f},
    };
    for (const Case& c : cases) {
        ParticleEmitter* emitter = Emitter(c.z, 2, c.data);
        emitter->SetIntensity(c.intensity);
        EXPECT_EQ(emitter->TestVisibility(View()), c.drawn) << c.z;
        EXPECT_EQ(emitter->Visible(), c.drawn) << c.z;
        // A NaN intensity must only be refused; its fade is left unchecked, and the 0 in that row
        // is unused.
        if (!std::isnan(c.intensity)) {
            EXPECT_NEAR(emitter->Fade(), c.fade, 1e-6f) << c.z;
        }
    }
    // The same box sorts 8192 farther when opaque: depth = distance to the
    // sort box (the group bounds) plus the sort order and bias.
    ParticleEmitter* plain = Emitter(100.0f);
    ParticleEmitter* solid = Emitter(100.0f, 2, opaque.get());
    // The visibility test is what writes the sort depth, so it has to pass before the depths below
    // mean anything.
    ASSERT_TRUE(plain->TestVisibility(View()));
    ASSERT_TRUE(solid->TestVisibility(View()));
    EXPECT_FLOAT_EQ(plain->SortDepth(), 100.0f);  // a sort scale of 0: the box's centre
    // Both boxes stand at 100, so the distance cancels out and only the shift for opaque systems
    // is left.
    EXPECT_FLOAT_EQ(solid->SortDepth() - plain->SortDepth(), 8192.0f);
}

TEST_F(ParticleRequestTest, CullingVolumesRejectBoxes) {
    ParticleEmitter* emitter = Emitter(50.0f);
    // The emitter is visible to begin with, and each obstacle below is taken away before the next
    // is tried, so every refusal has a single cause.
    ASSERT_TRUE(emitter->TestVisibility(View()));
    // Behind the camera.
    Place(*emitter, -50.0f);
    // A distance of -50 puts the box at z from 49 to 51, while the camera looks down -z.
    EXPECT_FALSE(emitter->TestVisibility(View()));
    Place(*emitter, 50.0f);
    // Includer boxes elsewhere: the emitter meets none.
    Box3 includers[4];
    // All four slots are filled although the count is 1, so the outcome does not depend on whether
    // the spare ones are looked at.
    for (Box3& box : includers)
        box = Box3(vec3(100.0f, 100.0f, 100.0f), vec3(101.0f, 101.0f, 101.0f));
    frame->includerBoxes = includers;
    frame->includerCount = 1;
    EXPECT_FALSE(emitter->TestVisibility(View()));
    // Without this the includer boxes would go on refusing the emitter and hide the result of the
    // occluder.
    frame->includerCount = 0;
    // An occluder volume holding the whole box (every plane open but one
    // half-space the box lies in).
    OccluderVolume occluder;
    for (Plane& plane : occluder.planes)
        plane = OccluderVolume::kOpenPlane;
    // A point is inside where z + 10 is not above zero. The box's nearest face, at z = -49, gives
    // -39, so the whole box lies within the volume and is culled.
    occluder.planes[0] = Plane{{0.0f, 0.0f, 1.0f}, 10.0f};  // z <= -10
    frame->occluderPlanes.PushBack(occluder);
    const ParticleCullView view = View();
    EXPECT_FALSE(emitter->TestVisibility(view));
    // A dead or empty emitter is never drawn.
    frame->occluderPlanes.Clear();
    // The occluder is cleared first, so only the live count of 0 can refuse the emitter now.
    emitter->SetLiveCount(0);
    EXPECT_FALSE(emitter->TestVisibility(View()));
}

// Snapshot preparation from an emitter whose render results are set by hand.
class ParticleSnapshotPrepareTest : public ParticleRequestTest {
protected:
    // Expects the emitter's fade and depth to be set already. The snapshot comes from the frame,
    // so tests use the pointer only while the frame lives and never free it. The null check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    ParticleSnapshot* Prepared(ParticleEmitter& emitter) {
        auto* snapshot = frame->NewParticleSnapshot(emitter);
        EXPECT_NE(snapshot, nullptr);
        frame->particles.PushBack(snapshot);
        snapshot->Prepare(*frame, vec3(), nullptr, *frame->Arena());
        return snapshot;
    }
    // Compares addresses, so it finds this very snapshot and not one with equal contents.
    static bool Holds(const Array<RenderSnapshot*>& list, const RenderSnapshot* snapshot) {
        for (const RenderSnapshot* s : list)
            if (s == snapshot)
                return true;
        return false;
    }
};

TEST_F(ParticleSnapshotPrepareTest, PassBitsKeysListsAndCounts) {
    system->techniqueProperties.ComputeStrengthFlags();
    auto bloom = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
    // With no scene image strength and some bloom, the snapshot must go to the bloom list alone.
    bloom->techniqueProperties.sceneImageStrength = 0.0f;
    bloom->techniqueProperties.lightBloomStrength = 0.5f;
    bloom->techniqueProperties.ComputeStrengthFlags();
    auto opaque = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
    opaque->techniqueProperties.opaque = true;
    // The effects pass is asked for as well, yet the expected pass bit is 1 and not 4: being
    // opaque wins.
    opaque->effectsPass = true;
    opaque->techniqueProperties.ComputeStrengthFlags();
    auto effects = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
    effects->effectsPass = true;
    effects->techniqueProperties.ComputeStrengthFlags();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // pass is the one bit added to the initial flags: 1 for opaque, 2 for ordinary translucent, 4
    // for the effects pass. The bloom row keeps bit 2 although it goes to another list.
    struct Case {
        const ParticleSystemData* data;
        float fade;
        float depth;
        uint32_t pass;
        int64_t key;
        uint16_t count;
        bool opaqueList;
        bool translucentList;
        bool bloomList;
    };
    // The key is the depth times 16384: 1.5 gives 24576 and -2 gives -32768. A NaN depth becomes
    // the largest key, so it still has a definite place in the order. In the first row the fade is
    // under the cut: flags and key are set, but the count is 0 and no list takes the snapshot.
    const Case cases[] = {
        {system.get(), 0.000009f, 1.5f, 2, 24576, 0, false, false, false},
        {system.get(), 1.0f, 1.5f, 2, 24576, 5, false, true, false},
        {system.get(), 1.0f, -2.0f, 2, -32768, 5, false, true, false},
        {system.get(), 1.0f, nan, 2, std::numeric_limits<int64_t>::max(), 5, false, true, false},
        {opaque.get(), 1.0f, 1.0f, 1, 16384, 5, true, false, false},
        {effects.get(), 1.0f, 1.0f, 4, 16384, 5, false, true, false},
        {bloom.get(), 1.0f, 1.0f, 2, 16384, 5, false, false, true},
    };
    for (const Case& c : cases) {
        ParticleEmitter* emitter = Emitter(10.0f, 2, c.data);
        // Emitter leaves a live count of 3, so the five are set after it.
        emitter->SetLiveCount(5);
        emitter->SetRenderResults(c.fade, c.depth);
        ParticleSnapshot* snapshot = Prepared(*emitter);
        EXPECT_EQ(snapshot->flags, ParticleSnapshot::kInitialFlags | c.pass) << c.depth;
        EXPECT_EQ(snapshot->sortKey, c.key) << c.depth;
        EXPECT_EQ(snapshot->count, c.count) << c.fade;
        EXPECT_EQ(Holds(frame->particleOpaque, snapshot), c.opaqueList);
        EXPECT_EQ(Holds(frame->particleTranslucent, snapshot), c.translucentList);
        EXPECT_EQ(Holds(frame->particleBloom, snapshot), c.bloomList);
        if (c.count == 0) {
            EXPECT_EQ(snapshot->quadRecords, nullptr);
            EXPECT_EQ(snapshot->emitter, emitter);  // stopped early
            continue;
        }
        // A snapshot prepared to the end has let go of its emitter and works from its own records.
        EXPECT_EQ(snapshot->emitter, nullptr);
        ASSERT_NE(snapshot->quadRecords, nullptr);
        // Five records padded to eight with copies of the last.
        EXPECT_EQ(std::memcmp(&snapshot->quadRecords[7], &emitter->Particles()[4], sizeof(ParticleRecord)), 0);
        // The origin carries the fade in w beside the emitter's position.
        EXPECT_FLOAT_EQ(snapshot->origin.w, c.fade);
        EXPECT_FLOAT_EQ(snapshot->origin.z, -10.0f);
    }
}

TEST_F(ParticleSnapshotPrepareTest, RibbonsCountTheirTieToTheEmitter) {
    // Kept outside the loop because the second call of Emitter updates the first emitter too, and
    // that one still points at its system.
    std::unique_ptr<ParticleSystemData> systems[2];
    for (bool tie : {true, false}) {
        auto& ribbon = systems[tie ? 0 : 1];
        ribbon = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
        ribbon->ribbon = true;
        ribbon->ribbonToEmitter = tie;
        ribbon->techniqueProperties.ComputeStrengthFlags();
        ParticleEmitter* emitter = Emitter(10.0f, 2, ribbon.get());
        emitter->SetLiveCount(1);
        emitter->SetRenderResults(1.0f, 1.0f);
        ParticleSnapshot* snapshot = Prepared(*emitter);
        EXPECT_TRUE(snapshot->ribbon);
        // One live particle gives one point, and the tie adds the emitter itself as a second.
        EXPECT_EQ(snapshot->count, tie ? 2u : 1u);
        EXPECT_NE(snapshot->ribbonRecords, nullptr);
        EXPECT_EQ(snapshot->quadRecords, nullptr);
    }
}

}  // namespace
}  // namespace Yx
