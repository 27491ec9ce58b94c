// What a mission's data puts into the world, through the Game-world runner:
// the mission objects, a fixed mission's streaming focus, the object-set
// phases and the sets a restore brings back.
#include <gtest/gtest.h>

#include <string>

#include "game/rules/mission.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "navigation/object_data.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_ref.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "sim/world_type.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"

namespace Yx::test {
namespace {

Name N(const char* text) { return Name::Intern(text); }

// Object data of one marker named name at position.
std::string MarkerData(const char* name, const vec3& position) {
    ObjectData data;
    data.prototypes.Resize(1);
    ObjectPrototypeRecord& record = data.prototypes[0];
    record.name = N(name);
    record.placement.values[0] = position.x;
    record.placement.values[1] = position.y;
    record.placement.values[2] = position.z;
    record.prototype = PrototypeRef(FindPrototypeByName("TestMarker"));
    MemFile file;
    BinaryStream stream(file, false);
    EXPECT_TRUE(ObjectDataRsManager::Write(stream, data));
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

class MissionObjects : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kRulesTestPrototypes;
        PlayerTestRules::config = PlayerTestRules::Config();
        RegisterMissionTypeNames();
        RegisterMissionStatusNames();
        RunnerSetup setup;
        setup.rulesClass = "PlayerTestRules";
        ASSERT_TRUE(StartGame(setup));
        // "Phased": its base object, sets A, B (offset 10 along x) and C,
        // and a set whose data is missing; phases One = A, B and Two = B, C
        // and the missing one.
        ASSERT_NE(AddFile("objects.pak",
                          {{"Obj/Base", &ObjectData::StaticRsDescriptor(), MarkerData("BaseMarker", vec3(1, 0, 1))},
                           {"Obj/A", &ObjectData::StaticRsDescriptor(), MarkerData("MarkerA", vec3(0, 0, 0))},
                           {"Obj/B", &ObjectData::StaticRsDescriptor(), MarkerData("MarkerB", vec3(0, 0, 0))},
                           {"Obj/C", &ObjectData::StaticRsDescriptor(), MarkerData("MarkerC", vec3(0, 0, 0))},
                           {"Missions/Phased", &MissionData::StaticRsDescriptor(),
                            MungedText("MissionData { MissionName = PhasedDomain; MissionObjects = \"Obj/Base\";"
                                       " ObjectSets = { A = \"Obj/A\"; B = \"Obj/B\"; C = \"Obj/C\";"
                                       " Gone = \"Obj/Missing\"; }; ObjectOffsets = { B = <10, 0, 0>; };"
                                       " PhaseAliases = { One = [A, B]; Two = [B, C, Gone]; }; }")}}),
                  nullptr);
    }

    GameRules& R() { return *Rules(); }
    static Entity* Find(const char* name) { return EntityWorld::FindNamed(N(name)); }
    static vec3 PositionOf(const char* name) {
        Entity* entity = Find(name);
        CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        return transform != nullptr ? transform->GetAbsPosition() : vec3(-1, -1, -1);
    }
    static Domain* SetDomain(const Mission& mission, const char* set) {
        Domain* const* domain = mission.LoadedSets().Find(N(set));
        return domain != nullptr ? *domain : nullptr;
    }

    TestPlayerSeams seams;
};

// The mission's objects go into its domain; a phase switch keeps the sets
// both phases share, makes the new ones at the offset given plus their own
// and drops the old; an unknown phase changes nothing, the empty one
// unloads every set, and a mission without data works on its parent's.
TEST_F(MissionObjects, PhasesKeepTheSharedSetsAndPlaceTheNewOnesAtTheirOffsets) {
    Mission* root = R().StartMissionByName(N("Phased"));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(Find("BaseMarker"), nullptr);
    EXPECT_EQ(Find("BaseMarker")->GetDomain(), root->GetDomain());
    Mission* child = root->StartSubMission(N("NoData"), 0, "");
    ASSERT_NE(child, nullptr);

    child->LoadDataState(N("One"), vec3(0, 0, 5));
    EXPECT_TRUE(child->LoadedSets().IsEmpty());
    ASSERT_EQ(root->LoadedSets().Count(), 2u);
    Domain* shared = SetDomain(*root, "B");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetName(), N("B"));
    EXPECT_EQ(PositionOf("MarkerA"), vec3(0, 0, 5));
    EXPECT_EQ(PositionOf("MarkerB"), vec3(10, 0, 5));
    Entity* markerB = Find("MarkerB");

    root->LoadDataState(N("Two"), vec3(0, 0, 0));
    ASSERT_EQ(root->LoadedSets().Count(), 2u) << "the set without data is not loaded";
    EXPECT_EQ(SetDomain(*root, "B"), shared);
    EXPECT_EQ(Find("MarkerB"), markerB);
    EXPECT_EQ(SetDomain(*root, "A"), nullptr);
    ASSERT_EQ(Tick(1), 1u);
    EXPECT_EQ(Find("MarkerA"), nullptr);
    EXPECT_EQ(PositionOf("MarkerC"), vec3(0, 0, 0));

    root->LoadDataState(N("NoSuchPhase"), vec3(0, 0, 0));
    EXPECT_EQ(root->LoadedSets().Count(), 2u);
    child->LoadDataState(Name(), vec3(0, 0, 0));
    EXPECT_TRUE(root->LoadedSets().IsEmpty());
    EXPECT_EQ(root->SetClumpCount(), 0u);
    ASSERT_EQ(Tick(1), 1u);
    EXPECT_EQ(Find("MarkerB"), nullptr);
    EXPECT_NE(Find("BaseMarker"), nullptr);
}

// A set loaded at an extra offset comes back from a saved game at its own
// offset: the offset a script gave is not saved.
TEST_F(MissionObjects, ASetComesBackFromASavedGameAtItsOwnOffset) {
    Mission* root = R().StartMissionByName(N("Phased"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(Tick(1), 1u);
    root->LoadDataState(N("One"), vec3(0, 0, 5));
    ASSERT_EQ(PositionOf("MarkerB"), vec3(10, 0, 5));
    const vec3 place(0, 0, 0);
    const quat none = quat::Identity();
    R().SaveCheckpoint(GameRules::kCheckpoint_MissionComplete, false, &place, &none);
    R().RequestTextRestore();
    ASSERT_EQ(Tick(1), 1u);
    Mission* restored = R().GetRootMission();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored, root);
    EXPECT_EQ(restored->LoadedSets().Count(), 2u);
    EXPECT_NE(SetDomain(*restored, "A"), nullptr);
    EXPECT_EQ(PositionOf("MarkerB"), vec3(10, 0, 0));
    EXPECT_EQ(PositionOf("MarkerA"), vec3(0, 0, 0));
    EXPECT_NE(Find("BaseMarker"), nullptr);
}

// A fixed mission streams around its focus: the origin for the names that
// ask for it without a focus and for a missing "Skirmish_MissionOrigin",
// the focus entity's place when it stands, and nowhere new otherwise.
TEST_F(MissionObjects, AFixedMissionCentresTheStreamingOnItsFocus) {
    Entity* focus = Entity::Create(N("Lookout"), EntityWorld::Get(WORLD_Game), nullptr);
    ASSERT_NE(focus, nullptr);
    focus->SetName(N("Lookout"));
    auto* transform = new CoTransform();
    ASSERT_TRUE(focus->AddComponent(transform));
    transform->SetAbsPosition(vec3(7, 0, 3));
    const vec3 before(99, 0, 99);
    const struct {
        const char* mission;
        const char* focusName;
        vec3 centre;
    } cases[] = {
        {"SkirmishMission", "", vec3(0, 0, 0)},
        {"Oxil", "", vec3(0, 0, 0)},
        {"Elsewhere", "", before},
        {"Elsewhere", "Skirmish_MissionOrigin", vec3(0, 0, 0)},
        {"Elsewhere", "Lookout", vec3(7, 0, 3)},
        {"Elsewhere", "Nobody", before},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case's own mission (and data) name, but for the names that
        // matter themselves.
        std::string mission = c.mission;
        if (mission == "Elsewhere")
            mission += std::to_string(index);
        const std::string data =
            std::string("MissionData { MissionType = kMT_Fixed; MissionFocusName = \"") + c.focusName + "\"; }";
        const std::string pack = "fixed" + std::to_string(index++) + ".pak";
        ASSERT_NE(AddFile(pack.c_str(), {{(std::string("Missions/") + mission).c_str(),
                                          &MissionData::StaticRsDescriptor(), MungedText(data)}}),
                  nullptr);
        TileManager* tiles = Level::Current()->GetTileManager();
        tiles->SetFixedCentre(before);
        ASSERT_NE(R().StartMissionByName(N(mission.c_str())), nullptr) << mission;
        EXPECT_EQ(tiles->FixedCentre(), c.centre) << c.mission << " " << c.focusName;
        R().SetRootMission(nullptr);
    }
}

}  // namespace
}  // namespace Yx::test
