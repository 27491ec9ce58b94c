// The cutscene resources: the text form both ways, the load pass's sort and
// derived mode, the copy a run plays, and hostile text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cutscene/cutscene.h"
#include "cutscene/cutscene_flow_commands.h"
#include "cutscene/cutscene_priorities.h"
#include "cutscene/support/cutscene_test_world.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace test {
// A stand-in camera command: the load pass knows camera commands by name.
class CcCameraSetTransform : public CutsceneCommand {
    YX_RTTI_DECLARE(CcCameraSetTransform)
public:
    void Update(float) override {}
    bool IsFinished() override { return true; }
    uint32_t GetPriority() const override { return CutscenePriority::kCameraSetTransform; }
    void Start() override {}
    CutsceneCommand* Clone() const override { return new CcCameraSetTransform; }
};
YX_RTTI_DEFINE(CcCameraSetTransform, CutsceneCommand)
}  // namespace test

namespace {

using test::CcCameraSetTransform;
using test::Probe;

Cutscene* ReadCutscene(const char* text, uint32_t* errors = nullptr) {
    TextInputDataStream stream(text, std::strlen(text));
    Cutscene* cutscene = Cutscene::Read(stream, nullptr);
    if (errors != nullptr)
        *errors = stream.ErrorCount();
    return cutscene;
}

std::string WriteCutscene(const Cutscene& cutscene) {
    TextOutputDataStream out;
    EXPECT_TRUE(Cutscene::Write(out, &cutscene));
    return out.Text().CStr();
}

std::string TypesOf(const Cutscene& cutscene) {
    std::string types;
    for (const CutsceneCommand* command : cutscene.timeline->commands)
        types += std::string(command->GetType().GetName().CStr()) + "@" + std::to_string(command->startTime) + " ";
    return types;
}

constexpr const char kSample[] = R"(Cutscene {
    Name = Intro;
    SoundGroup = IntroSounds;
    LoopCount = -1;
    Notes = "first light";
    Timeline = CutsceneTimeline { Commands = [
        CcEndCutscene { StartTime = 4.0; },
        CcNullCommand { StartTime = 2.0; GroupID = 3; },
        CcStartShot { StartTime = 2.0; },
        CcStartShot { StartTime = 0.0; }
    ]; };
    CutsceneMode = true;
    DefaultLightingGroup = 9;
})";

TEST(CutsceneResource, ReadsSortsAndWritesAllEightAttributesButNoMetadata) {
    Cutscene* cutscene = ReadCutscene(kSample);
    ASSERT_NE(cutscene, nullptr);
    EXPECT_STREQ(cutscene->name.CStr(), "Intro");
    EXPECT_STREQ(cutscene->soundGroup.CStr(), "IntroSounds");
    EXPECT_EQ(cutscene->loopCount, -1);
    EXPECT_STREQ(cutscene->notes.CStr(), "first light");
    // Sorted by time, then priority (the shot mark before the null command).
    EXPECT_EQ(TypesOf(*cutscene),
              "CcStartShot@0.000000 CcStartShot@2.000000 CcNullCommand@2.000000 CcEndCutscene@4.000000 ");
    EXPECT_EQ(cutscene->timeline->commands[2]->groupID, 3u);
    // Derived values are not taken from the file: no camera command here.
    EXPECT_FALSE(cutscene->cutsceneMode);
    EXPECT_EQ(cutscene->defaultLightingGroup, 0u);

    const std::string text = WriteCutscene(*cutscene);
    for (const char* key : {"Name", "SoundGroup", "LoopCount", "Notes", "Timeline", "CutsceneMode",
                            "DefaultLightingGroup", "PreloadTable", "StartTime", "GroupID"})
        EXPECT_NE(text.find(std::string(key) + " ="), std::string::npos) << key << " in " << text;
    for (const char* key : {"CommandName", "Description", "ActorType"})
        EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;

    Cutscene* again = ReadCutscene(text.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TypesOf(*again), TypesOf(*cutscene));
    EXPECT_EQ(WriteCutscene(*again), text);
    delete again;
    delete cutscene;
}

TEST(CutsceneResource, SortKeysAreTimePriorityAndFileOrder) {
    std::vector<std::string> log;
    CutsceneTimeline timeline;
    timeline.commands.PushBack(new Probe(log, "sound", 1.0f, CutscenePriority::kPlaySound));
    timeline.commands.PushBack(new Probe(log, "first", 1.0f, 0x3000));
    timeline.commands.PushBack(new Probe(log, "shot", 1.0f, CutscenePriority::kStartShot));
    timeline.commands.PushBack(new Probe(log, "second", 1.0f, 0x3000));
    timeline.commands.PushBack(new Probe(log, "early", 0.5f, CutscenePriority::kNullCommand));
    timeline.SortCommands();
    std::vector<uint32_t> priorities;
    std::vector<float> times;
    for (const CutsceneCommand* command : timeline.commands) {
        priorities.push_back(command->GetPriority());
        times.push_back(command->startTime);
    }
    EXPECT_EQ(times, (std::vector<float>{0.5f, 1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(priorities, (std::vector<uint32_t>{0xFF00, 0x800, 0x3000, 0x3000, 0x9040}));
    // Equal keys keep file order.
    timeline.commands[2]->Start();
    timeline.commands[3]->Start();
    EXPECT_EQ(log, (std::vector<std::string>{"start first", "start second"}));
}

TEST(CutsceneResource, TheLoadPassDerivesTheModeFromCameraCommandsAndCallsOnLoadWithTheRecordCurrent) {
    struct Loading : public CcStartShot {
        void OnLoad() override { seen = CutsceneHelpers::Current(); }
        Cutscene* seen = nullptr;
    };
    Cutscene cutscene;
    cutscene.cutsceneMode = true;
    cutscene.timeline = new CutsceneTimeline;
    auto* loading = new Loading;
    cutscene.timeline->commands.PushBack(loading);
    cutscene.PostLoad();
    EXPECT_FALSE(cutscene.cutsceneMode);
    EXPECT_EQ(loading->seen, &cutscene);
    EXPECT_EQ(CutsceneHelpers::Current(), nullptr);

    cutscene.timeline->commands.PushBack(new CcCameraSetTransform);
    cutscene.PostLoad();
    EXPECT_TRUE(cutscene.cutsceneMode);
}

TEST(CutsceneResource, AnInstanceHasItsOwnCommandsAndNoMode) {
    Cutscene* resource = ReadCutscene(kSample);
    ASSERT_NE(resource, nullptr);
    resource->cutsceneMode = true;
    resource->defaultLightingGroup = 5;
    resource->teamTypeOverride = 2;
    resource->originMatrix.SetTranslation(vec3(1, 2, 3));
    Cutscene* instance = resource->Instantiate();
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(instance->cutsceneMode);
    EXPECT_EQ(instance->defaultLightingGroup, 5u);
    EXPECT_EQ(instance->teamTypeOverride, 2);
    EXPECT_EQ(instance->originMatrix.GetTranslation().y, 2.0f);
    EXPECT_EQ(instance->loopCount, -1);
    ASSERT_EQ(instance->timeline->commands.Count(), resource->timeline->commands.Count());
    EXPECT_NE(instance->timeline, resource->timeline);
    for (uint32_t i = 0; i < instance->timeline->commands.Count(); ++i) {
        EXPECT_NE(instance->timeline->commands[i], resource->timeline->commands[i]);
        EXPECT_EQ(instance->timeline->commands[i]->startTime, resource->timeline->commands[i]->startTime);
        EXPECT_EQ(instance->timeline->commands[i]->groupID, resource->timeline->commands[i]->groupID);
    }
    instance->timeline->commands[1]->startTime = 99.0f;
    EXPECT_EQ(resource->timeline->commands[1]->startTime, 2.0f);
    delete instance;
    delete resource;
}

TEST(CutsceneResource, HostileTextDropsWhatIsNoCommandAndMendsStartTimes) {
    struct Case {
        const char* what;
        const char* text;
        const char* types;
        bool errors;
    };
    const Case cases[] = {
        {"not a command", "Cutscene { Timeline = CutsceneTimeline { Commands = [CcStartShot { }, Domain { }]; }; }",
         "CcStartShot@0.000000 ", true},
        {"abstract", "Cutscene { Timeline = CutsceneTimeline { Commands = [CutsceneCommand { }]; }; }", "", true},
        {"unknown", "Cutscene { Timeline = CutsceneTimeline { Commands = [CcNoSuch { }]; }; }", "", true},
        {"NaN and infinity",
         "Cutscene { Timeline = CutsceneTimeline { Commands = [CcEndCutscene { StartTime = nan; },"
         " CcStartShot { StartTime = inf; }, CcNullCommand { StartTime = 1; }]; }; }",
         "CcStartShot@0.000000 CcEndCutscene@0.000000 CcNullCommand@1.000000 ", false},
        {"no bracket", "Cutscene { Timeline = CutsceneTimeline { Commands = CcStartShot { }; }; }", "", true},
    };
    for (const Case& c : cases) {
        uint32_t errors = 0;
        Cutscene* cutscene = ReadCutscene(c.text, &errors);
        ASSERT_NE(cutscene, nullptr) << c.what;
        ASSERT_NE(cutscene->timeline, nullptr) << c.what;
        EXPECT_EQ(TypesOf(*cutscene), c.types) << c.what;
        EXPECT_EQ(errors > 0, c.errors) << c.what;
        for (const CutsceneCommand* command : cutscene->timeline->commands)
            EXPECT_TRUE(std::isfinite(command->startTime)) << c.what;
        delete cutscene;
    }
}

}  // namespace
}  // namespace Yx
