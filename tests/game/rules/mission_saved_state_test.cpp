// The mission tree in saved state: written as text with the saved-state
// mask, read into a new root, rebuilt and resumed; hostile records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace.h"
#include "game/rules/test_missions.h"
#include "object/entity/domain.h"
#include "object/reflection/attribute.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace {

Name SavedName(const char* text) { return Name::Intern(text); }

class MissionSavedState : public test::MissionFixture {
protected:
    static constexpr float kDt = 1.0f / 30.0f;

    static std::string Write(Mission* root) {
        TextOutputDataStream out;
        EXPECT_TRUE(WriteRTTIObject(out, root, kATTR_Write));
        return out.Text().CStr();
    }

    // The rules' restore: the old tree goes without events, the text is read
    // into a new root, which is rebuilt and resumed. Answers whether the
    // text read without errors.
    bool Restore(const std::string& text) {
        rules->SetRootMission(nullptr);
        Events();
        Mission* root = rules->CreateRootMission();
        TextInputDataStream in(text.c_str(), text.size());
        RTTIObject* object = root;
        const bool read = ReadObject(in, object, &Mission::StaticType());
        rules->SetRootMission(root);
        root->RebuildAfterLoad();
        root->ResumeAfterLoad();
        return read && in.ErrorCount() == 0;
    }
};

// Completed children are gone; the others restart with "MissionStart"(true,
// wasActive), parents first; an unstarted one starts at its first tick;
// objectives are not saved; data gives a restored mission a new domain.
TEST_F(MissionSavedState, ARestoredTreeDropsCompletedMissionsAndRestartsTheOthersParentsFirst) {
    ASSERT_NE(AddFile("missions.pak", {{"Missions/B", &MissionData::StaticRsDescriptor(),
                                        test::MungedText("MissionData { MissionName = BDomain; }")}}),
              nullptr);
    for (const char* name : {"R", "B", "C", "G"})
        Recorded(name);
    Recorded("A", "nil", "{MissionComplete = function(self) game.EndMission(self) end}");
    Mission* root = MakeRoot("R");
    ASSERT_NE(root->StartSubMission(SavedName("A"), 0, ""), nullptr);
    Mission* b = root->StartSubMission(SavedName("B"), 0, "");
    ASSERT_NE(b->StartSubMission(SavedName("G"), 0, ""), nullptr);
    root->Tick(kDt);
    root->FindChild(SavedName("A"))->Complete();
    b->AddObjective("Hold the line");
    ASSERT_NE(root->StartSubMission(SavedName("C"), 0, ""), nullptr);
    const std::string text = Write(root);
    EXPECT_EQ(text.find("Objectives"), std::string::npos) << text;
    EXPECT_EQ(text.find("__cpp_ref"), std::string::npos) << text;
    EXPECT_NE(text.find("kMS_Unstarted"), std::string::npos) << text;

    ASSERT_TRUE(Restore(text));
    EXPECT_EQ(Events(),
              "R.MissionStart true true|B.MissionStart true true|R.OnSubMissionStarted B true true|"
              "G.MissionStart true true|B.OnSubMissionStarted G true true");
    Mission* restored = rules->GetRootMission();
    EXPECT_EQ(restored->GetName(), SavedName("R"));
    EXPECT_EQ(restored->FindChild(SavedName("A")), nullptr);
    Mission* restoredB = restored->FindChild(SavedName("B"));
    ASSERT_NE(restoredB, nullptr);
    EXPECT_TRUE(restoredB->Objectives().IsEmpty());
    EXPECT_EQ(restoredB->GetRules(), rules);
    Mission* g = restoredB->FindChild(SavedName("G"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetParent(), restoredB);
    EXPECT_EQ(g->GetRules(), rules);
    ASSERT_NE(restoredB->GetDomain(), nullptr);
    EXPECT_EQ(restoredB->GetDomain()->GetName(), SavedName("BDomain"));
    EXPECT_EQ(restoredB->GetDomain()->GetParent(), restored->GetDomain());
    Mission* c = restored->FindChild(SavedName("C"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Status(), kMS_Unstarted);
    restored->Tick(kDt);
    EXPECT_NE(Events().find("C.MissionStart false false|R.OnSubMissionStarted C false false"), std::string::npos);
}

// A mission saved by its own start checkpoint is new: restored, it was not
// active yet.
TEST_F(MissionSavedState, AMissionSavedAtItsStartCheckpointRestartsAsNotActive) {
    Recorded("R");
    Recorded("D", "{IsCheckpoint = true}");
    Mission* root = MakeRoot("R");
    root->Tick(kDt);
    std::string text;
    rules->onCheckpoint = [&](int32_t) { text = Write(rules->GetRootMission()); };
    root->StartSubMission(SavedName("D"), 0, "");
    root->Tick(kDt);
    ASSERT_NE(text.find("kMS_New"), std::string::npos) << text;
    ASSERT_TRUE(Restore(text));
    EXPECT_EQ(Events(), "R.MissionStart true true|D.MissionStart true false|R.OnSubMissionStarted D true false");
}

// Saved records are read from files: values outside their sets, children
// under another name, names that are no mission names and deep nesting are
// refused or mended with a report, never trusted.
TEST_F(MissionSavedState, HostileRecordsAreReadSafely) {
    std::vector<std::string> warnings;
    auto listener = [](void* context, int, int level, const char* text) {
        if (level == TL_Warning)
            static_cast<std::vector<std::string>*>(context)->emplace_back(text);
    };
    ASSERT_TRUE(Trace::AddListener(listener, &warnings));
    Recorded("Q");
    Recorded("A");
    EXPECT_TRUE(
        Restore("Mission { MissionName = Q; MissionStatus = 7; Type = 5; ActiveChildren = { "
                "A = Mission { MissionName = B; MissionStatus = kMS_Active; }; "
                "N = @; "
                "Up = Mission { MissionName = \"../Config/boot\"; MissionStatus = kMS_Active; }; }; }"));
    Trace::RemoveListener(listener, &warnings);
    Mission* root = rules->GetRootMission();
    EXPECT_EQ(root->Status(), kMS_Unstarted);
    EXPECT_EQ(root->GetMissionType(), kMT_Roving);
    EXPECT_EQ(root->FindChild(SavedName("A")), nullptr);
    EXPECT_EQ(root->FindChild(SavedName("N")), nullptr);
    EXPECT_EQ(root->Children().Count(), 0u);
    std::string all;
    for (const std::string& warning : warnings)
        all += warning + "\n";
    EXPECT_NE(all.find("MissionStatus 7"), std::string::npos) << all;
    EXPECT_NE(all.find("Type 5"), std::string::npos) << all;
    EXPECT_NE(all.find("'A' names B"), std::string::npos) << all;
    for (const std::string& asked : scripts->m_asked)
        EXPECT_EQ(asked.find(".."), std::string::npos) << asked;

    // A status name that is unknown is an error and keeps the first status.
    EXPECT_FALSE(Restore("Mission { MissionName = Q; MissionStatus = kMS_Bogus; }"));
    EXPECT_EQ(rules->GetRootMission()->Status(), kMS_Unstarted);

    // Nesting beyond the reader's limit fails the read, leaving a tree that
    // is whole.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep +=
            "Mission { MissionName = N" + std::to_string(i) + "; ActiveChildren = { N" + std::to_string(i + 1) + " = ";
    deep += "@";
    for (int i = 0; i < 40; ++i)
        deep += "; }; }";
    EXPECT_FALSE(Restore(deep));
    EXPECT_NE(rules->GetRootMission(), nullptr);
    rules->GetRootMission()->Tick(kDt);
}

}  // namespace
}  // namespace Yx
