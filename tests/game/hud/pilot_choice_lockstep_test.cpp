// A pilot chosen on the pilot selection of one machine, in lock-step games
// of two players on the headless runner: the choice travels as the
// chooser's input and every machine gives that player's pilot the new head
// and the "PlayerPilot" statistic in the same tick, whichever machine is
// local. Mechs are the sample starter loadout with the sample pilot.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "game/combat/test_first_difference.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/test_sample_manifest.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "profile/pilot_list.h"
#include "sim/lockstep/input_message.h"
#include "ui/oxil_hud.h"

namespace Yx {

// Each player is a mech of the starter loadout with the sample pilot.
class PilotChoiceRules : public GameRules {
    YX_RTTI_DECLARE(PilotChoiceRules)
public:
    bool IsCheckpointSavingEnabled() const override { return false; }

protected:
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = Prototype::CreateEntity(vec3(float(playerIndex) * 12.0f, 0.0f, 0.0f),
                                            FindPrototype(Name::Intern("Choice_Mech")), nullptr,
                                            Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
};

YX_RTTI_DEFINE(PilotChoiceRules, GameRules)

namespace {

constexpr const char* kPrototypes =
    "Prototype { Name = Choice_Mech; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoMech { Loadout = \"Gameplay/Loadouts/Starter\"; DriverPrototype = Mech_Pilot; }]; }\n";

Entity* RulesPlayer(int32_t index) {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}

// What one machine saw of player 1 after each tick: the tick its pilot's
// head and its statistic changed, and what they became.
struct Seen {
    int64_t headTick = -1;
    int32_t head = -1;
    int64_t statTick = -1;
    int32_t stat = -1;
};

class PilotChoiceLockstep : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        test::RegisterMechRecordEnums();
        prototypeFiles["Data/All.proto"] = kPrototypes;
        prototypeFiles["Data/Prototypes/Mechs.proto"] = test::SampleText("Data/Prototypes/Mechs.proto");
        prototypeFiles["Data/Prototypes/Weapons.proto"] = test::SampleText("Data/Prototypes/Weapons.proto");
        std::vector<test::MemRsFile::Entry> entries;
        test::AddSampleManifestEntries({"MechItem", "Loadout", "Outfit", "DriverOutfit", "LootLookup", "PilotList"},
                                       entries);
        ASSERT_NE(AddFile("pilots.pak", std::move(entries)), nullptr);
        ASSERT_NE(LootLookup::CreateGlobal(), nullptr);
        InputMessageHooks hooks = GetInputMessageHooks();
        m_previousHooks = hooks;
        ASSERT_NE(hooks.applyPilot, nullptr);  // the game's own, installed with the HUD's view
        hooks.missionPlayer = &RulesPlayer;
        SetInputMessageHooks(hooks);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        SetInputMessageHooks(m_previousHooks);
        LootLookup::DestroyGlobal();
    }

    // Two players; after tick 10 player 1 chooses the pilot at index: its own
    // machine through the HUD's hook, the other as that peer's input.
    test::TwoRuns PlayChoosing(int32_t index, std::vector<Seen>& seen) {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.teams = {0, 0};
        setup.randomSeed = 17;
        setup.rulesClass = "PilotChoiceRules";
        test::LocalProfile other;
        other.localPlayer = 1;
        other.audio = false;
        onTick = [&, index](uint32_t tick) {
            if (tick == 0)
                seen.emplace_back();
            Seen& now = seen.back();
            Entity* mech = RulesPlayer(1);
            const CoMech* body = CoMech::Of(mech);
            const CoMechDriver* driver =
                body != nullptr && body->GetDriver() != nullptr ? CoMechDriver::Of(body->GetDriver()) : nullptr;
            const auto* worn = driver != nullptr ? dynamic_cast<const Head*>(driver->HeadRef().Get()) : nullptr;
            const int32_t head = worn != nullptr ? int32_t(worn->type) : -1;
            if (head != now.head && now.head >= 0 && now.headTick < 0)
                now.headTick = tick;
            now.head = head;
            int32_t stat = -1;
            const StatTable* stats = PlayerStats(1);
            if (stats != nullptr && stats->Get(Name::Intern("PlayerPilot"), stat) && stat != now.stat &&
                now.statTick < 0)
                now.statTick = tick;
            now.stat = stat;
            if (tick != 10)
                return;
            if (LocalPlayer() == 1) {
                const OxilHud::Hooks hud = OxilHud::SetHooks(OxilHud::Hooks());
                OxilHud::SetHooks(hud);
                ASSERT_NE(hud.pilotChosen, nullptr);
                hud.pilotChosen(mech, index);
            } else {
                auto* message = new InputMessage_PilotChosen();
                message->SetPlayerIndex(1);
                message->pilot = uint8_t(index);
                PeerGateway(1)->SendInputMessage(message);
            }
        };
        return RunTwice(setup, {}, 40, other);
    }

private:
    InputMessageHooks m_previousHooks{};
};

TEST_F(PilotChoiceLockstep, AChosenPilotChangesHeadAndStatisticOnBothMachinesInOneTick) {
    std::vector<Seen> seen;
    const test::TwoRuns runs = PlayChoosing(2, seen);
    ASSERT_EQ(runs.first.ticksRun, 40u);
    ASSERT_EQ(runs.second.ticksRun, 40u);
    ASSERT_EQ(seen.size(), 2u);
    // The third pilot's head and head type (the starter outfit wore the
    // first pilot's head) from the tick the input names: sent after tick
    // 10 ran, it names the input lead's tick after the next one.
    const int64_t applied = 10 + 1 + int64_t(InputLead());
    for (const Seen& machine : seen) {
        EXPECT_EQ(machine.head, int32_t(kHDT_Pilot3));
        EXPECT_EQ(machine.headTick, applied);
        EXPECT_EQ(machine.stat, int32_t(kHDT_Pilot3));
        EXPECT_EQ(machine.statTick, applied);
    }
    test::ExpectRunsAlike(runs);
}

// An index outside the sample list of four changes nothing anywhere.
TEST_F(PilotChoiceLockstep, AnIndexOutsideThePilotListChangesNothing) {
    std::vector<Seen> seen;
    const test::TwoRuns runs = PlayChoosing(4, seen);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& machine : seen) {
        EXPECT_EQ(machine.head, int32_t(kHDT_Pilot1));
        EXPECT_EQ(machine.headTick, -1);
        EXPECT_EQ(machine.statTick, -1);
    }
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
