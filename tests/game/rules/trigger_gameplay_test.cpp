// Player and scope triggers in a lock-step game: player 0 walks through a
// player trigger and into and out of a scope trigger; the triggers'
// occupancy, the tracked depth and the loaded scope are traced every tick,
// and two runs with different local profiles trace and check alike.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "core/string.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "navigation/object_data.h"
#include "object/entity/domain.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "world/triggers/co_player_trigger.h"
#include "world/triggers/co_scope_trigger.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {

// Player rules that place a player trigger at x = 20 (8 wide) and a scope
// trigger for "Scopes/Bunker" at x = 40 (16 wide, edge width 3) when the
// game starts, and trace both every tick.
class TriggerGameplayRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(TriggerGameplayRules)
public:
    void OnGameStarted() override {
        test::PlayerTestRules::OnGameStarted();
        m_gate = Place("TriggerVolume", vec3(20, 0, 0))->GetComponent<CoPlayerTrigger>();
        m_gate->SetAABB(Box3(vec3(-4, -4, -4), vec3(4, 4, 4)));
        m_bunker = Place("ScopeTriggerVolume", vec3(40, 0, 0))->GetComponent<CoScopeTrigger>();
        m_bunker->SetAABB(Box3(vec3(-8, -8, -8), vec3(8, 8, 8)));
        m_bunker->SetEdgeWidth(3.0f);
        m_bunker->SetDebugObjectDataToLoad(RsRef<ObjectData>::Resolve("Scopes/Bunker"));
    }
    void OnTick(float dt) override {
        test::PlayerTestRules::OnTick(dt);
        if (m_gate == nullptr || m_bunker == nullptr)
            return;
        const TriggerRules* rules = GetTriggerRules();
        Entity* player = rules != nullptr && rules->PlayerCount() > 0 ? rules->PlayerEntity(0) : nullptr;
        String line;
        AppendSyncTraceHex(line, m_gate->GetOccupants().Count());
        AppendSyncTraceHex(line, m_gate->IsEntityInside(player) ? 1u : 0u);
        AppendSyncTraceHex(line, m_bunker->GetTrackedPlayer() == player && player != nullptr ? 1u : 0u);
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(m_bunker->GetTrackedPlayerDepth()));
        AppendSyncTraceHex(line, m_bunker->GetLoadedScope() != nullptr ? 1u : 0u);
        WriteSyncTraceLine(EntityWorld::Get(WORLD_Game), "Triggers", line.CStr());
    }
    void OnGameEnding() override {
        test::PlayerTestRules::OnGameEnding();
        m_gate = nullptr;
        m_bunker = nullptr;
    }

private:
    static Entity* Place(const char* prototype, const vec3& position) {
        return Prototype::CreateEntity(position, FindPrototypeByName(prototype), Domain::GetDefault(),
                                       Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }

    CoPlayerTrigger* m_gate = nullptr;
    CoScopeTrigger* m_bunker = nullptr;
};

YX_RTTI_DEFINE(TriggerGameplayRules, test::PlayerTestRules)

namespace {

using test::PlayerTestRules;
using test::RunnerSetup;
using test::TraceLinesOf;

std::string EmptyObjectData() {
    MemFile file;
    BinaryStream stream(file, false);
    EXPECT_TRUE(ObjectDataRsManager::Write(stream, ObjectData()));
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

class TriggerGameplay : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            std::string(test::kRulesTestPrototypes) +
            "Prototype { Name = TriggerVolume; Parent = BaseEntity; Components = [CoPlayerTrigger { }]; }\n"
            "Prototype { Name = ScopeTriggerVolume; Parent = BaseEntity; Components = [CoScopeTrigger { }]; }\n";
        ASSERT_NE(AddFile("bunker.pak", {{"Scopes/Bunker", &ObjectData::StaticRsDescriptor(), EmptyObjectData()}}),
                  nullptr);
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::config.starts = {{-1, 1, vec3(0, 0, 0)}};
        PlayerTestRules::created.clear();
    }

    test::TestPlayerSeams seams;
};

// Out along x at one unit a tick from tick 5, through the gate and 10 deep
// into the bunker, then back: the gate holds the player for a stretch, the
// bunker tracks it from its edge, loads once it is 3 inside and unloads when
// it leaves. Another profile (no effects, no workers, another camera and
// display) traces and checks alike.
TEST_F(TriggerGameplay, PlayerAndScopeTriggersTraceAlikeUnderAnotherProfile) {
    const test::InputScript inputs = {{5, 0, 0, 0, 0, {{127, 0}, {0, 0}}}, {47, 0, 0, 0, 0, {{-127, 0}, {0, 0}}}};
    test::LocalProfile other;
    other.effects = false;
    other.workers = 0;
    other.cameraPosition = vec3(40, 30, 10);
    other.displayWidth = 640;
    other.displayHeight = 480;
    RunnerSetup setup;
    setup.randomSeed = 141;
    setup.rulesClass = "TriggerGameplayRules";
    const test::TwoRuns runs = RunTwice(setup, inputs, 100, other);
    ASSERT_TRUE(runs.first.levelLoaded);
    EXPECT_EQ(runs.second.ticksRun, 100u);

    const std::vector<std::string> lines = TraceLinesOf(runs.first.trace, "Triggers");
    ASSERT_GE(lines.size(), 90u);
    bool inGate = false, tracked = false, loaded = false;
    for (const std::string& line : lines) {
        inGate = inGate || line.find("Triggers 0x00000001 0x00000001 ") == 0;
        tracked = tracked || line.find(" 0x00000001 0x3F") != std::string::npos;
        loaded = loaded || line.rfind("0x00000001  ") == line.size() - 12;
    }
    EXPECT_TRUE(inGate);
    EXPECT_TRUE(tracked);
    EXPECT_TRUE(loaded);
    // Back at the start: nothing held, nothing tracked, nothing loaded.
    EXPECT_EQ(lines.back(), "Triggers 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000  ");

    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

}  // namespace
}  // namespace Yx
