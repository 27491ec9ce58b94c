// The sample cutscene of data/ read through the resource system under the
// names data/packs/Game.manifest gives it, with the sample camera path, and
// played through the manager on the camera registry: it enters cutscene
// mode, cuts and flies the camera, plays its vignette, darkens the fog for
// the flight, fades the screen down and back up and ends itself; its supply
// crate is set down for the shot and throws sparks, and its pilot walks up
// to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cutscene/commands/cutscene_camera_world.h"
#include "cutscene/commands/entity_commands.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_manager.h"
#include "cutscene/support/cutscene_test_world.h"
#include "cutscene/vid_subtitles.h"
#include "object/text/text_input_data_stream.h"
#include "object/reflection/rtti_type.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

class SampleCutsceneTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        std::vector<test::MemRsFile::Entry> entries;
        std::istringstream manifest(test::SampleText("packs/Game.manifest"));
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            std::string name, type, kind, source;
            if (line.empty() || line[0] == '#' || !(fields >> name >> type >> kind >> source) ||
                (type != "Cutscene" && type != "CutsceneClump" && name != "Effects/Impacts/Sparks"))
                continue;
            const std::string text = test::SampleText(source.substr(10).c_str());
            ASSERT_FALSE(text.empty()) << source;
            entries.emplace_back(name, Rs_FindDescriptor(type.c_str()), test::MungedText(text));
        }
        // The sample, its shot clump, its vignette, the lobby avatar's
        // entrance and the crate's sparks, beside the other cutscenes.
        ASSERT_GE(entries.size(), 5u);
        // The sample camera path as the build makes it.
        std::ifstream path(YX_TEST_PHYSICS_ROOT "/Flyby.CmPth", std::ios::binary);
        ASSERT_TRUE(path.good());
        entries.emplace_back("Physics/Flyby.CmPth", &CameraPath::StaticRsDescriptor(),
                             std::string(std::istreambuf_iterator<char>(path), std::istreambuf_iterator<char>()));
        ASSERT_NE(AddFile("Game.pack", std::move(entries)), nullptr);
    }
};

TEST_F(SampleCutsceneTest, TheSampleMovesTheCameraPlaysItsVignetteAndEndsItself) {
    test::CutsceneCameraWorld cameras;
    ASSERT_TRUE(cameras.Ready());
    const Cutscene* resource = RsRef<Cutscene>::Resolve("Gameplay/Cutscenes/Sample").Get();
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(resource->timeline, nullptr);
    EXPECT_TRUE(resource->cutsceneMode);
    std::vector<std::string> order;
    for (const CutsceneCommand* command : resource->timeline->commands)
        order.push_back(command->GetType().GetName().CStr());
    EXPECT_EQ(order, (std::vector<std::string>{"CcSetCutsceneOrigin", "CcStartShot", "CcCameraSetTransform",
                                               "CcCreateEntity", "CcCreateEntity", "CcActorPlayAnim", "CcPlayVignette",
                                               "CcSetCategoryVolume", "CcToggleHUD", "CcCameraFollowPath",
                                               "CcActorSetTransform", "CcActorCreateEffect", "CcActorSetEndLocation",
                                               "CcOverrideFogSettings", "CcScreenFade", "CcEndCutscene"}));
    EXPECT_TRUE(RsRef<CameraPath>::Resolve("Physics/Flyby.CmPth").IsValid());

    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* sample = manager->CreateCutsceneRef(RsRef<Cutscene>::Resolve("Gameplay/Cutscenes/Sample"));
    ASSERT_NE(sample, nullptr);
    manager->PlayCutscene(*sample);
    const RsRef<Cutscene> vignette = RsRef<Cutscene>::Resolve("Gameplay/Cutscenes/SampleVignette");
    bool vignetteSeen = false;
    bool fadedDown = false;
    int ticks = 0;
    ClimateManager& climate = cameras.world->climate;
    const vec3 fog = climate.BlendTarget().fog.fogColor;
    while (manager->EntryIndex(sample) >= 0 && ticks < 200) {
        cameras.script->Tick(1.0f / 30.0f);
        manager->Tick(1.0f / 30.0f);
        climate.Tick(1.0f / 30.0f);
        ++ticks;
        // The fog darkens from the flight's start (0.5 s) to the end.
        if (ticks == 10 || ticks == 30) {
            EXPECT_EQ(climate.BlendTarget().fog.fogColor, ticks == 10 ? fog : fog * 0.7f) << ticks;
        }
        if (ticks == 1) {
            EXPECT_TRUE(cameras.registry->IsOverrideOn());
            EXPECT_NEAR((cameras.camera->GetCoTransform()->GetAbsPosition() - vec3(0.0f, 56.0f, -18.0f)).Length(),
                        0.0f, 1e-4f);
            EXPECT_FLOAT_EQ(cameras.lens->GetFieldOfView(), 50.0f);
        }
        for (uint32_t i = 0; i < manager->CutsceneCount(); ++i)
            if (CutsceneRef* ref = manager->CutsceneAt(i); ref != nullptr && ref->Resource() == vignette)
                vignetteSeen = true;
        fadedDown = fadedDown || manager->GameFade().rate > 0.0f;
    }
    // 2.0 s at 1/30 s from -1/60 s is 61 steps; the manager removes the
    // finished entry in the tick after.
    EXPECT_EQ(ticks, 62);
    EXPECT_TRUE(vignetteSeen);
    EXPECT_TRUE(fadedDown);
    // Restored at the end: the fade lifts again and the override is off.
    EXPECT_LT(manager->GameFade().rate, 0.0f);
    const std::vector<std::string>& log = cameras.world->log;
    EXPECT_NE(std::find(log.begin(), log.end(), "override camera released"), log.end());
    EXPECT_NE(cameras.world->trace.text_.find("IN CUTSCENE MODE"), std::string::npos);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    climate.Tick(1.0f / 30.0f);
    EXPECT_EQ(climate.BlendTarget().fog.fogColor, fog);
}

// The first command of kind C on the cutscene's timeline; null for none.
template <class C>
const C* FirstCommandOf(const Cutscene& cutscene) {
    for (const CutsceneCommand* command : cutscene.timeline->commands)
        if (const auto* typed = RTTICast<C>(command))
            return typed;
    return nullptr;
}

TEST_F(SampleCutsceneTest, TheSupplyCrateIsSetDownForTheShotWithItsShotClump) {
    test::CutsceneTestWorld world;
    const Cutscene* resource = RsRef<Cutscene>::Resolve("Gameplay/Cutscenes/Sample").Get();
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(resource->timeline, nullptr);
    const auto* crate = FirstCommandOf<CcCreateEntity>(*resource);
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->actorName.CStr(), "SupplyCrate");
    // The crate throws sparks from 0.5 s on, following it.
    const auto* sparks = FirstCommandOf<CcActorCreateEffect>(*resource);
    ASSERT_NE(sparks, nullptr);
    EXPECT_STREQ(sparks->actorName.CStr(), "SupplyCrate");
    EXPECT_STREQ(sparks->effect.GetName(), "Effects/Impacts/Sparks");
    EXPECT_TRUE(sparks->attach);
    EXPECT_FLOAT_EQ(sparks->startTime, 0.5f);
    EXPECT_EQ(crate->position, vec3(0.0f, 0.0f, -32.0f));  // before the headquarters, from the origin
    EXPECT_FALSE(crate->keepAliveAfterCutscene);
    EXPECT_TRUE(crate->snapToGround);
    const CutsceneClump* clump = resource->preloadTable.Get();
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(clump->shots.Count(), 1u);
    EXPECT_FALSE(clump->shots[0].clumpText.IsEmpty());
    Cutscene* run = resource->Instantiate();
    ASSERT_NE(run, nullptr);
    {
        CurrentCutscene scope(run);
        run->PrepareRun();
    }
    ASSERT_NE(run->clumpPreload, nullptr);
    EXPECT_NE(run->clumpPreload->InstanceAt(0), nullptr);
    delete run;
}

// The sample video's subtitles: two lines whose spans overlap.
TEST(SampleVideoSubtitles, TwoOverlappingLines) {
    const std::string text = test::SampleText("Gameplay/Video/Sample.VdSub");
    TextInputDataStream stream(text.c_str(), text.size());
    VidSubtitles subtitles;
    ASSERT_TRUE(TextValue<VidSubtitles>::Read(stream, subtitles));
    EXPECT_EQ(stream.ErrorCount(), 0u);
    ASSERT_EQ(subtitles.subtitles.Count(), 2u);
    EXPECT_STREQ(subtitles.subtitles[0].lineCode.GetName(), "TUTE002TEXT");
    EXPECT_TRUE(subtitles.subtitles[0].CoversFrame(50) && subtitles.subtitles[1].CoversFrame(50));
}

}  // namespace
}  // namespace Yx
