// The sample cutscene of data/ read through the resource system under the
// names data/packs/Game.manifest gives it, its actor command with its
// attributes, and played to its end.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cutscene/commands/entity_commands.h"
#include "cutscene/cutscene.h"
#include "cutscene/support/cutscene_test_world.h"
#include "object/reflection/rtti_type.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Fills an in-memory pack from the manifest before the test body runs, so that the test can
// resolve the cutscene by name. A fatal assertion in SetUp makes gtest skip the body.
class CutsceneSampleDataTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        std::vector<test::MemRsFile::Entry> entries;
        std::istringstream manifest(test::SampleText("packs/Game.manifest"));
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            std::string name, type, kind, source;
            // The order of these checks matters: fields are extracted only from a line that is
            // neither empty nor a # line, and type is compared only once all four columns were
            // read. Further columns are ignored.
            if (line.empty() || line[0] == '#' || !(fields >> name >> type >> kind >> source) ||
                (type != "Cutscene" && type != "CutsceneClump"))
                continue;
            // Drops the first ten characters of the source column; a shorter source would make
            // substr throw std::out_of_range.
            const std::string text = test::SampleText(source.substr(10).c_str());
            ASSERT_FALSE(text.empty()) << source;
            entries.emplace_back(name, Rs_FindDescriptor(type.c_str()), test::MungedText(text));
        }
        // Adding another Cutscene or CutsceneClump row to the manifest fails here until this count
        // is raised.
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_NE(AddFile("Game.pack", std::move(entries)), nullptr);
    }
};

TEST_F(CutsceneSampleDataTest, TheSampleStartsAShotAndEndsItselfWithItsShotClump) {
    test::CutsceneTestWorld world;
    const Cutscene* resource = RsRef<Cutscene>::Resolve("Gameplay/Cutscenes/Sample").Get();
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(resource->timeline, nullptr);
    const Array<CutsceneCommand*>& commands = resource->timeline->commands;
    ASSERT_EQ(commands.Count(), 3u);
    EXPECT_STREQ(commands[0]->GetType().GetName().CStr(), "CcStartShot");
    EXPECT_EQ(commands[0]->startTime, 0.0f);
    // The supply crate set down for the shot.
    const auto* crate = RTTICast<CcCreateEntity>(commands[1]);
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->actorName.CStr(), "SupplyCrate");
    EXPECT_EQ(crate->position, vec3(0.0f, 50.0f, -32.0f));
    EXPECT_FALSE(crate->keepAliveAfterCutscene);
    EXPECT_TRUE(crate->snapToGround);
    EXPECT_STREQ(resource->timeline->commands.Back()->GetType().GetName().CStr(), "CcEndCutscene");
    const CutsceneClump* clump = resource->preloadTable.Get();
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(clump->shots.Count(), 1u);
    EXPECT_FALSE(clump->shots[0].clumpText.IsEmpty());

    Cutscene* run = resource->Instantiate();
    ASSERT_NE(run, nullptr);
    {
        // The run is current only for PrepareRun; the scope closes before the stepping loop.
        CurrentCutscene scope(run);
        run->PrepareRun();
    }
    ASSERT_NE(run->clumpPreload, nullptr);
    EXPECT_NE(run->clumpPreload->InstanceAt(0), nullptr);
    int steps = 0;
    // The cap of 200 steps, about 6.7 s, turns a cutscene that never ends into a failed
    // expectation instead of a hang.
    while (!run->HasReachedEnd() && steps < 200) {
        test::CutsceneTestWorld::Step(*run, 1.0f / 30.0f);
        ++steps;
    }
    EXPECT_TRUE(run->ended);
    // After 60 steps the clock reads 60/30 - 1/60 = 1.983 s, still short of 2.0; step 61 brings it
    // to 2.017. The half-step offset keeps the end away from a step boundary, where rounding could
    // change the count.
    EXPECT_EQ(steps, 61);  // 2.0 s at 1/30 s, the clock starting at -1/60
    delete run;
}

}  // namespace
}  // namespace Yx
