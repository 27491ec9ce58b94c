// The mission tree: the order of its script events, outcomes and ending,
// removal while handlers run, lookups, domains, checkpoint requests,
// navigation blockers, notifications, objectives and the script table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/trace.h"
#include "game/rules/rules_application.h"
#include "game/rules/test_missions.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "resources/rs_clump.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::MissionFixture;

Name MissionName(const char* text) { return Name::Intern(text); }

class MissionTree : public MissionFixture {
protected:
    // Root R with the children named, all recording; R has ticked once.
    Mission* RootWith(std::initializer_list<const char*> children) {
        Recorded("R");
        Mission* root = MakeRoot("R");
        for (const char* child : children)
            EXPECT_NE(root->StartSubMission(MissionName(child), 0, ""), nullptr) << child;
        root->Tick(kDt);
        Events();
        return root;
    }
    static constexpr float kDt = 1.0f / 30.0f;
};

TEST_F(MissionTree, ANewChildStartsAndItsParentHearsOfItBeforeItsFirstTick) {
    Recorded("R");
    Recorded("A");
    Mission* root = MakeRoot("R");
    root->Tick(kDt);
    EXPECT_EQ(Events(), "R.MissionStart false false");
    Mission* a = root->StartSubMission(MissionName("A"), 0, "");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Status(), kMS_Unstarted);
    root->Tick(kDt);
    EXPECT_EQ(Events(), "A.MissionStart false false|R.OnSubMissionStarted A false false|A.Tick");
    EXPECT_EQ(a->Status(), kMS_Active);
    root->Tick(kDt);
    EXPECT_EQ(Events(), "A.Tick");
}

// The usual ending: the outcome's handler ends the mission; the parent hears
// of the outcome when its next tick removes it. A coded mission is recorded
// as completed and asks for the completion checkpoint.
TEST_F(MissionTree, CompletedThenEndedInsideMissionCompleteIsRemovedByTheParentsNextTick) {
    Recorded("A", "{MissionCode = 'A1'}", "{MissionComplete = function(self) game.EndMission(self) end}");
    Mission* root = RootWith({"A"});
    Mission* a = root->FindChild(MissionName("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetCode(), MissionName("A1"));
    EXPECT_EQ(Run("game.CompleteMission(game.GetMission('A'))"), "");
    EXPECT_EQ(Events(), "A.MissionComplete|A.MissionEnd");
    EXPECT_TRUE(a->IsCompleted());
    EXPECT_EQ(a->Status(), kMS_Ended);
    EXPECT_TRUE(rules->IsMissionCompleted(MissionName("A1")));
    EXPECT_EQ(rules->CompletedSecondaryMissions().Count(), 1u);
    EXPECT_EQ(rules->requests.back(), "checkpoint 3");
    root->Tick(kDt);
    EXPECT_EQ(Events(), "R.SubMissionComplete A");
    EXPECT_EQ(root->FindChild(MissionName("A")), nullptr);
}

// A cancelled child asks for the checkpoint record when its parent's tick
// removes it, not when it is removed at once; a failed one asks for the
// checkpoint text when it ends.
TEST_F(MissionTree, OutcomesAskForRestoresAsTheyEnd) {
    Recorded("A");
    struct Case {
        const char* outcome;
        bool removeNow;
        const char* parentEvent;
        bool recordRestore;
        bool textRestore;
    } const cases[] = {
        {"Cancel", false, "R.SubMissionCancel A", true, false},
        {"Cancel", true, "R.SubMissionCancel A", false, false},
        {"Fail", false, "R.SubMissionFail A", false, true},
        {"Fail", true, "R.SubMissionFail A", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + (c.removeNow ? " removed now" : ""));
        Mission* root = RootWith({"A"});
        Mission* a = root->FindChild(MissionName("A"));
        ASSERT_NE(a, nullptr);
        const bool removeNow = c.removeNow;
        if (std::string(c.outcome) == "Cancel")
            a->Cancel();
        else
            a->Fail();
        a->End(removeNow);
        if (!removeNow)
            root->Tick(kDt);
        const std::string handler = std::string("A.Mission") + c.outcome;
        EXPECT_EQ(Events(), handler + "|A.MissionEnd|" + c.parentEvent);
        EXPECT_EQ(root->FindChild(MissionName("A")), nullptr);
        EXPECT_EQ(rules->IsRecordRestorePending(), c.recordRestore);
        EXPECT_EQ(rules->IsTextRestorePending(), c.textRestore);
        rules->Tick(kDt);  // runs (and clears) the restore requests
    }
}

// Ending a parent ends its running children first, each with its own end
// events, and the grandparent hears last.
TEST_F(MissionTree, EndingAParentEndsItsSubtreeBottomUpBeforeTheGrandparentHears) {
    Recorded("P");
    Recorded("C");
    Recorded("G");
    Mission* root = RootWith({"P"});
    Mission* p = root->FindChild(MissionName("P"));
    Mission* c = p->StartSubMission(MissionName("C"), 0, "");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->StartSubMission(MissionName("G"), 0, ""), nullptr);
    root->Tick(kDt);
    Events();
    p->End(true);
    EXPECT_EQ(Events(),
              "P.MissionInterrupted|P.MissionEnd|C.MissionInterrupted|C.MissionEnd|G.MissionInterrupted|G.MissionEnd|"
              "C.SubMissionInterrupted G|P.SubMissionInterrupted C|R.SubMissionInterrupted P");
    EXPECT_TRUE(root->Children().IsEmpty());
    // The root removes nothing when it ends at once.
    root->End(true);
    EXPECT_EQ(rules->GetRootMission(), root);
    EXPECT_EQ(Events(), "R.MissionInterrupted|R.MissionEnd");
}

// Handlers that remove missions while the tree runs: a child that removes a
// sibling and itself at once from its "Tick"; a child that removes its
// parent from its start; a mission that ends itself at once from its
// "MissionComplete". Nothing is touched after it is gone (AddressSanitizer).
TEST_F(MissionTree, HandlersMayRemoveSiblingsParentsAndThemselvesAtOnce) {
    const std::string removeBoth =
        "{Tick = function(self) if armed then game.EndMission(game.GetMission(self.other), "
        "true) game.EndMission(self, true) end end}";
    Recorded("A", "{other = 'B'}", removeBoth);
    Recorded("B", "{other = 'A'}", removeBoth);
    Mission* root = RootWith({"A", "B"});
    EXPECT_EQ(Run("armed = true"), "");
    root->Tick(kDt);
    const std::string events = Events();
    const bool aFirst = events.rfind("A.Tick", 0) == 0;
    const std::string first = aFirst ? "A" : "B";
    const std::string second = aFirst ? "B" : "A";
    EXPECT_EQ(events, first + ".Tick|" + second + ".MissionInterrupted|" + second +
                          ".MissionEnd|R.SubMissionInterrupted " + second + "|" + first + ".MissionInterrupted|" +
                          first + ".MissionEnd|R.SubMissionInterrupted " + first);
    EXPECT_TRUE(root->Children().IsEmpty());

    Recorded("P");
    Recorded("C", "nil", "{MissionStart = function(self) game.EndMission(game.GetMissionParent(self), true) end}");
    Mission* p = root->StartSubMission(MissionName("P"), 0, "");
    ASSERT_NE(p->StartSubMission(MissionName("C"), 0, ""), nullptr);
    root->Tick(kDt);
    EXPECT_EQ(Events(),
              "P.MissionStart false false|R.OnSubMissionStarted P false false|C.MissionStart false false|"
              "P.MissionInterrupted|P.MissionEnd|C.MissionInterrupted|C.MissionEnd|P.SubMissionInterrupted C|"
              "R.SubMissionInterrupted P");
    EXPECT_TRUE(root->Children().IsEmpty());

    Recorded("K", "{MissionCode = 'K1'}", "{MissionComplete = function(self) game.EndMission(self, true) end}");
    Mission* k = root->StartSubMission(MissionName("K"), 0, "");
    root->Tick(kDt);
    Events();
    k->Complete();
    EXPECT_EQ(Events(), "K.MissionComplete|K.MissionEnd|R.SubMissionComplete K");
    EXPECT_TRUE(rules->IsMissionCompleted(MissionName("K1")));
    EXPECT_TRUE(root->Children().IsEmpty());
}

// A start under a name a child has is refused, also when the new child's
// script starts one of that name first; the earlier child keeps running.
TEST_F(MissionTree, AStartUnderTheNameOfARunningChildIsRefused) {
    Recorded("A");
    Mission* root = RootWith({"A"});
    Mission* a = root->FindChild(MissionName("A"));
    EXPECT_EQ(root->StartSubMission(MissionName("A"), 0, ""), nullptr);
    EXPECT_EQ(root->FindChild(MissionName("A")), a);
    root->Tick(kDt);
    EXPECT_EQ(Events(), "A.Tick");
    Script("Twice",
           "if not twiceStarted then twiceStarted = true game.TestStartMission(game.GetGameMission(), "
           "'Twice') end return Recorder('Twice')");
    EXPECT_EQ(root->StartSubMission(MissionName("Twice"), 0, ""), nullptr);
    ASSERT_NE(root->FindChild(MissionName("Twice")), nullptr);  // the inner start
    EXPECT_EQ(root->Children().Count(), 2u);
}

// Names become script, clump and resource names: only plain resource names
// are taken.
TEST_F(MissionTree, OnlyPlainResourceNamesStartMissions) {
    struct Case {
        std::string name;
        bool plain;
    } const cases[] = {
        {"Alpha", true},
        {"Campaign/M01/Alpha", true},
        {"Mission 2-b_c.v1", true},
        {"", false},
        {"../Config/boot", false},
        {"a/../../b", false},
        {"/Alpha", false},
        {"Alpha/", false},
        {"a//b", false},
        {"a\\b", false},
        {"C:boot", false},
        {"tab\there", false},
        {std::string(234, 'n'), true},
        {std::string(235, 'n'), false},
    };
    Mission* root = RootWith({});
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainMissionName(c.name.c_str()), c.plain) << c.name;
        if (c.name.empty())
            continue;
        Mission* started = root->StartSubMission(Name::Intern(c.name.c_str()), 0, "");
        EXPECT_EQ(started != nullptr, c.plain) << c.name;
        if (started != nullptr)
            root->RemoveSubMission(started);
    }
    // Nothing outside the missions' folder was asked for.
    for (const std::string& asked : scripts->m_asked)
        EXPECT_EQ(asked.rfind("Data/Script/Missions/", 0), 0u) << asked;
}

// A script that fails, returns no table or is bytecode leaves the mission
// without events; handlers are found through metatables; a handler that
// raises counts as not handled; the boolean keys take the script's truth.
TEST_F(MissionTree, TheScriptTableGivesPropertiesAndHandlers) {
    Script("Broken", "return {");
    Script("Number", "return 7");
    Script("Raises", "error('no')");
    Script("Inherits", "local base = Recorder('Inherits') return setmetatable({}, {__index = base})");
    Script("BadIndex", "return setmetatable({}, {__index = function() error('index') end})");
    Script("Props",
           "return {IsCheckpoint = 1, IsGoMission = false, IsPrimaryMission = 'yes', MissionCode = 5, "
           "MissionStart = function() error('handler') end}");
    scripts->m_files["Data/Script/Missions/Bytes.lua"] = test::DumpedBytecode();
    Mission* root = RootWith({"Broken", "Number", "Raises", "Inherits", "BadIndex", "Props", "Bytes"});
    for (const char* name : {"Broken", "Number", "Raises", "BadIndex", "Bytes"}) {
        const Mission* mission = root->FindChild(MissionName(name));
        ASSERT_NE(mission, nullptr) << name;
        EXPECT_EQ(mission->ScriptRef() < 0, std::string(name) != "BadIndex") << name;
    }
    root->Tick(kDt);
    EXPECT_EQ(Events(), "Inherits.Tick");
    Mission* props = root->FindChild(MissionName("Props"));
    EXPECT_TRUE(props->isCheckpoint);
    EXPECT_FALSE(props->isGoMission);
    EXPECT_TRUE(props->isPrimaryMission);
    EXPECT_TRUE(props->GetCode().IsEmpty());
    EXPECT_FALSE(props->CallScript("MissionStart", "bb", 0, 0));
    EXPECT_FALSE(root->FindChild(MissionName("BadIndex"))->CallScript("Tick", "f", 0.0));
    // A table that is no mission's was never marked.
    EXPECT_EQ(Run("return rawget(getmetatable(game.GetMission('Inherits')).__index, '__cpp_ref') == nil"), "true");
}

// A mission script that returns something other than a table leaves the
// mission without a script, with one line naming the mission and the value.
TEST_F(MissionTree, AScriptThatReturnsNoTableIsNamedInOneLine) {
    const struct {
        const char* name;
        const char* script;
        const char* returned;
    } cases[] = {
        {"Defend", "return 42", "the number 42"},
        {"Text", "return 'two\\nlines'", "the string 'two?lines'"},
        {"Nothing", "local x = 1", "nothing"},
        {"Truth", "return true", "true"},
        {"Function", "return print", "a function"},
    };
    for (const auto& c : cases)
        Script(c.name, c.script);
    test::TraceCapture capture;
    Mission* root = RootWith({"Defend", "Text", "Nothing", "Truth", "Function"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(root->FindChild(MissionName(c.name))->ScriptRef(), 0);
        const std::string line =
            std::string("Mission '") + c.name + "' has no script: its chunk returned " + c.returned + ", not a table";
        int found = 0;
        for (const test::TraceLine& logged : capture.Lines())
            found += logged.text == line ? 1 : 0;
        EXPECT_EQ(found, 1) << line;
    }
}

// Lookups of a tree whose children are of one kind each, case by case.
TEST_F(MissionTree, LookupsFollowTheFlagsAndEndReasons) {
    Recorded("Go", "{IsGoMission = true}");
    Recorded("Plain");
    Recorded("Kept", "{IsPersistent = true}");
    Recorded("Primary", "{IsPrimaryMission = true}");
    Recorded("Deep");
    struct Case {
        const char* what;
        std::vector<const char*> children;
        bool optional;
        bool outcomeChosen;
        const char* go;
        const char* exclusive;
        const char* active;
    } const cases[] = {
        {"a go mission", {"Go"}, false, false, "Go", "", "Go"},
        {"a plain one", {"Plain"}, false, false, "", "Plain", "Plain"},
        {"a persistent one", {"Kept"}, false, false, "", "", ""},
        {"an optional one", {"Plain"}, true, false, "", "Plain", ""},
        {"an outcome chosen", {"Go"}, false, true, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mission* root = RootWith({});
        for (const char* name : c.children) {
            Mission* child = root->StartSubMission(MissionName(name), 0, "");
            ASSERT_NE(child, nullptr);
            child->SetOptional(c.optional);
            if (c.outcomeChosen)
                child->Fail();
        }
        auto nameOf = [](const Mission* mission) { return mission != nullptr ? mission->GetName().CStr() : ""; };
        EXPECT_STREQ(nameOf(root->GetGoMission()), c.go);
        EXPECT_STREQ(nameOf(root->GetExclusiveMission()), c.exclusive);
        EXPECT_STREQ(nameOf(root->GetActiveMission()), c.active);
    }
    // The active mission is the deepest along the branch; the primary one the
    // first primary from it upwards; nothing below a persistent node.
    Mission* root = RootWith({"Primary"});
    Mission* primary = root->FindChild(MissionName("Primary"));
    Mission* deep = primary->StartSubMission(MissionName("Deep"), 0, "");
    EXPECT_EQ(root->GetActiveMission(), deep);
    EXPECT_EQ(root->GetPrimaryMission(), primary);
    primary->isPersistent = true;
    EXPECT_EQ(root->GetActiveMission(), nullptr);
    EXPECT_EQ(primary->GetActiveMission(), nullptr);
    EXPECT_TRUE(deep->IsPersistentInChain());
    EXPECT_EQ(root->FindByName(MissionName("Deep")), deep);
    EXPECT_EQ(root->FindByName(MissionName("R")), root);
}

// Mission data from text resources: a parent runs one fixed mission at a
// time, roving ones always; a mission with data gets a domain under the
// nearest domain above it.
TEST_F(MissionTree, OneFixedMissionAtATimeAndDomainsFromTheData) {
    ASSERT_NE(AddFile("missions.pak",
                      {{"Missions/Campaign/Fixed1", &MissionData::StaticRsDescriptor(),
                        test::MungedText("MissionData { MissionName = FixedDomain; MissionType = kMT_Fixed; }")},
                       {"Missions/Fixed2", &MissionData::StaticRsDescriptor(),
                        test::MungedText("MissionData { MissionName = Other; MissionType = kMT_Fixed; }")},
                       {"Missions/Roam", &MissionData::StaticRsDescriptor(),
                        test::MungedText("MissionData { MissionName = RoamDomain; }")}}),
              nullptr);
    Recorded("Fixed1");
    Recorded("Fixed2");
    Recorded("Roam");
    Recorded("Bare");
    Mission* root = RootWith({});
    Mission* fixed = root->StartSubMission(MissionName("Fixed1"), 0, "");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->GetMissionType(), kMT_Fixed);
    EXPECT_EQ(root->StartSubMission(MissionName("Fixed2"), 0, ""), nullptr);
    EXPECT_EQ(root->FindChild(MissionName("Fixed2")), nullptr);
    Mission* roam = root->StartSubMission(MissionName("Roam"), 0, "");
    ASSERT_NE(roam, nullptr);
    EXPECT_EQ(roam->GetMissionType(), kMT_Roving);
    ASSERT_NE(fixed->GetDomain(), nullptr);
    EXPECT_EQ(fixed->GetDomain()->GetName(), MissionName("FixedDomain"));
    EXPECT_EQ(fixed->GetDomain()->GetParent(), root->GetDomain());
    Mission* bare = fixed->StartSubMission(MissionName("Bare"), 0, "");
    EXPECT_EQ(bare->GetDomain(), nullptr);
    EXPECT_EQ(bare->GetInheritedDomain(), fixed->GetDomain());
    Mission* nested = bare->StartSubMission(MissionName("Roam"), 0, "");
    ASSERT_NE(nested->GetDomain(), nullptr);
    EXPECT_EQ(nested->GetDomain()->GetParent(), fixed->GetDomain());
    // An ended mission's domain leaves the name table and goes to the rules.
    Domain* fixedDomain = fixed->GetDomain();
    EXPECT_EQ(Domain::Find(MissionName("FixedDomain")), fixedDomain);
    fixed->End(true);
    EXPECT_EQ(Domain::Find(MissionName("FixedDomain")), nullptr);
    EXPECT_TRUE(fixedDomain->IsRemoved());
    EXPECT_EQ(rules->ReleasedDomainCount(), 2u);
    // Now the fixed mission is gone another may run.
    EXPECT_NE(root->StartSubMission(MissionName("Fixed2"), 0, ""), nullptr);
}

// A coded mission asks for the abort checkpoint (unless persistent) and, with
// a save slot, for the mission-start saved game.
TEST_F(MissionTree, ACodedMissionAsksForTheAbortCheckpointUnlessPersistent) {
    Recorded("Abort", "{MissionCode = 'AB', IsAbortCheckpoint = true}");
    Recorded("Kept", "{MissionCode = 'KP', IsAbortCheckpoint = true, IsPersistent = true}");
    Recorded("Uncoded", "{IsAbortCheckpoint = true}");
    Recorded("Start", "{IsCheckpoint = true}");
    Mission* root = RootWith({});
    struct Case {
        const char* name;
        int32_t slot;
        std::vector<std::string> requests;
    } const cases[] = {
        {"Abort", 0, {"checkpoint 1 record"}},
        {"Kept", 2, {"savegame 2 KP Saved here"}},
        {"Uncoded", 3, {}},
    };
    for (const Case& c : cases) {
        rules->requests.clear();
        ASSERT_NE(root->StartSubMission(MissionName(c.name), c.slot, "Saved here"), nullptr);
        EXPECT_EQ(rules->requests, c.requests) << c.name;
    }
    EXPECT_FALSE(root->FindChild(MissionName("Kept"))->isAbortCheckpoint);
    rules->requests.clear();
    Mission* start = root->StartSubMission(MissionName("Start"), 0, "");
    rules->onCheckpoint = [&](int32_t) { EXPECT_EQ(start->Status(), kMS_New); };
    root->Tick(kDt);
    EXPECT_EQ(rules->requests, std::vector<std::string>{"checkpoint 2"});
    EXPECT_EQ(start->Status(), kMS_Active);
}

// A started mission with a domain collects the blockers of its entities and
// hands them on when it ends, unless path finding is off.
TEST_F(MissionTree, NavigationBlockersComeAndGoWithTheMission) {
    ASSERT_NE(AddFile("missions.pak", {{"Missions/Blocks", &MissionData::StaticRsDescriptor(),
                                        test::MungedText("MissionData { MissionName = BlocksDomain; }")}}),
              nullptr);
    Recorded("Blocks");
    auto* navigation = new test::RecordingNavigationSystem;
    rules->SetNavigationSystem(navigation);  // the rules own it
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "path finding off" : "path finding on");
        RulesStartupConfig config;
        config.disablePathFinding = disabled;
        const RulesStartupConfig previous = SetRulesStartupConfig(config);
        Mission* root = RootWith({"Blocks"});
        Mission* blocks = root->FindChild(MissionName("Blocks"));
        EXPECT_EQ(blocks->NavigationBlockers().Count(), 0u);  // no entities when it started
        Entity* entity = Entity::Create(MissionName("Wall"), nullptr, nullptr);
        blocks->GetDomain()->AddEntity(*entity);
        blocks->Start(false, false);
        Events();
        EXPECT_EQ(blocks->NavigationBlockers().Count(), disabled ? 0u : 1u);
        blocks->RefreshNavigationBlockers();
        EXPECT_EQ(navigation->applied, disabled ? 0u : 2u);
        const uint32_t queued = navigation->PendingObstructionChanges().Count();
        blocks->End(true);
        EXPECT_EQ(navigation->PendingObstructionChanges().Count() - queued, disabled ? 0u : 1u);
        delete entity;
        SetRulesStartupConfig(previous);
        navigation->applied = 0;
    }
    // Without checkpoint saving the blockers stay with the mission.
    Mission* root = RootWith({"Blocks"});
    Mission* blocks = root->FindChild(MissionName("Blocks"));
    Entity* entity = Entity::Create(MissionName("Wall"), nullptr, nullptr);
    blocks->GetDomain()->AddEntity(*entity);
    blocks->Start(false, false);
    rules->checkpointSaving = false;
    const uint32_t queued = navigation->PendingObstructionChanges().Count();
    blocks->End(true);
    EXPECT_EQ(navigation->PendingObstructionChanges().Count(), queued);
    delete entity;
    rules->SetNavigationSystem(nullptr);
}

class CountingNotification : public MissionNotification {
public:
    explicit CountingNotification(Mission* mission, bool retireAtFirst = false)
        : MissionNotification(mission), m_retireAtFirst(retireAtFirst) {}
    void Poll(float) override {
        ++updates;
        if (m_retireAtFirst)
            GetMission()->RetireNotification(this);
    }
    void Notify() override {}
    int updates = 0;

private:
    bool m_retireAtFirst;
};

// Notifications are updated from a copy; one retired goes at the next tick.
TEST_F(MissionTree, NotificationsAreUpdatedUntilTheyRetire) {
    Mission* root = RootWith({});
    auto* first = new CountingNotification(root, true);
    auto* second = new CountingNotification(root);
    EXPECT_TRUE(root->HasNotification(first));
    EXPECT_FALSE(root->HasNotification(nullptr));
    root->Tick(kDt);
    EXPECT_EQ(first->updates, 1);
    EXPECT_EQ(second->updates, 1);
    EXPECT_FALSE(root->HasNotification(first));
    EXPECT_EQ(root->RetiredNotificationCount(), 1u);
    root->RetireNotification(first);  // not active: left alone
    root->Tick(kDt);
    EXPECT_EQ(root->RetiredNotificationCount(), 0u);
    EXPECT_EQ(second->updates, 2);
    root->RetireAllNotifications();
    EXPECT_EQ(root->ActiveNotificationCount(), 0u);
}

// The script's resources: the mission's clump and those of its "Parent"
// chain in one instance, prefetched; a chain that loops ends.
TEST_F(MissionTree, TheScriptChainsClumpsAreMergedAndPrefetched) {
    ASSERT_NE(
        AddFile("missions.pak", {{"Res/A", &MissionData::StaticRsDescriptor(), test::MungedText("MissionData { }")},
                                 {"Res/B", &MissionData::StaticRsDescriptor(), test::MungedText("MissionData { }")}}),
        nullptr);
    const std::string image =
        test::ClumpsImage("MissionData", {{"Missions/Child.lua", {"Res/A"}}, {"Base/Parent.lua", {"Res/B"}}});
    ASSERT_TRUE(RsClump::LoadClumps(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    Script("Child",
           "local m = Recorder('Child') m.Parent = {Type = 'Base.Parent', Parent = {Type = 'None.Here'}} "
           "return m");
    Script("Orphan",
           "local m = Recorder('Orphan') m.Parent = {Type = 'Base.Parent'} m.Parent.Parent = m.Parent "
           "return m");
    Mission* root = RootWith({"Child", "Orphan"});
    const RsRefBase a(Rs_ResolveName("Res/A", MissionData::StaticRsDescriptor()));
    const RsRefBase b(Rs_ResolveName("Res/B", MissionData::StaticRsDescriptor()));
    for (const char* name : {"Child", "Orphan"}) {
        const RsClumpInstance* clump = root->FindChild(MissionName(name))->ScriptClump();
        ASSERT_NE(clump, nullptr) << name;
        EXPECT_EQ(clump->Users(), 1);
        EXPECT_EQ(clump->Contains(a), std::string(name) == "Child") << name;
        EXPECT_TRUE(clump->Contains(b)) << name;
    }
    EXPECT_EQ(QueuedPriority(a.Row()), kRsClumpClassPriorities[1]);
    root->EndAllSubMissions();
    RsClump::Shutdown();
}

TEST_F(MissionTree, PrintTreeLogsOneIndentedLinePerNode) {
    Recorded("A");
    Recorded("B");
    Mission* root = RootWith({"A"});
    root->FindChild(MissionName("A"))->StartSubMission(MissionName("B"), 0, "");
    std::vector<std::string> lines;
    auto listener = [](void* context, int tag, int level, const char* text) {
        if (tag == TT_Gameplay && level == TL_Spam)
            static_cast<std::vector<std::string>*>(context)->emplace_back(text);
    };
    const int level = TraceTag::GetLevel(TT_Gameplay);
    TraceTag::SetLevel(TT_Gameplay, TL_Spam);
    ASSERT_TRUE(Trace::AddListener(listener, &lines));
    EXPECT_EQ(Run("game.PrintMissionTree(1, 2)"), "");
    Trace::RemoveListener(listener, &lines);
    TraceTag::SetLevel(TT_Gameplay, level);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("R"), std::string::npos);
    EXPECT_NE(lines[1].find("\tA"), std::string::npos);
    EXPECT_NE(lines[2].find("\t\tB"), std::string::npos);
}

}  // namespace
}  // namespace Yx
