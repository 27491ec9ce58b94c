/*
 * Drives the per-world input records by hand and checks who hears what. A test binds probe
 * entities to player slots, queues messages in a world's record and dispatches once per simulated
 * tick; the probes and their states write what they receive into one shared log, which is compared
 * as text. Other tests compare captured trace lines or watch a hook instead. The last one needs no
 * worlds or entities and checks which kind of stream each rule set gives each world.
 */
#include "sim/lockstep/input_records.h"

#include <gtest/gtest.h>

#include "lockstep_test_support.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state_machine.h"
#include "sim/lockstep/input_stream.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {
namespace {

using test::InputProbe;
using test::InputProbeState;

// Fixture with real worlds, so bindings go through live entities. The probes keep a pointer to the
// fixture's log, and entities are created with the address of its domain, so both must outlive
// them; TearDown therefore removes entities and worlds while the members still exist.
class InputRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.Init();
        manager.CreateWorlds();
    }
    void TearDown() override {
        // Bindings go first, while the entities they refer to still exist; the worlds go last,
        // after their entities.
        records.ClearInputRecords();
        // A reference can come back null here, because a test may have destroyed its entity
        // itself.
        for (EntityRef& ref : entities)
            if (Entity* entity = ref.Get())
                entity->Destroy();
        entities.clear();
        manager.DestroyWorlds();
        manager.Reset();
    }

    // An entity of world driven by an input probe named name.
    Entity* Player(uint32_t world, const char* name, bool withState = false) {
        Entity* entity = Entity::Create(Name::Intern(name), manager.World(world), &domain);
        entities.emplace_back(entity);
        auto* probe = new InputProbe();
        probe->log = &log;
        probe->name = name;
        entity->AddComponent(probe);
        entity->SetInputController(probe);
        // With a state the probe is heard twice per dispatch, once through its state machine and
        // once as a component, which lets a test check the order of the two.
        if (withState) {
            auto* state = new InputProbeState();
            state->log = &log;
            StateMachine& machine = probe->GetOrCreateStateMachine();
            machine.AddState(state);
            machine.SwitchTo(state);
        }
        return entity;
    }

    // Builds a pad with a single button held and packs it as a heartbeat. The message comes from
    // new, so whoever queues it has to settle who owns it.
    static InputMessage* Heartbeat(int32_t player, uint8_t button) {
        InputState pad;
        pad.buttons[button] = 1;
        auto* message = new InputMessage_Heartbeat();
        message->SetPlayerIndex(player);
        message->Pack(pad);
        return message;
    }

    OxilSimulationManager manager;
    Domain domain{Name::Intern("InputDomain")};
    std::vector<EntityRef> entities;
    InputRecords records;
    std::vector<std::string> log;
};

TEST_F(InputRecordsTest, DispatchUnpacksAndHandsOutAndNeutralisesSilentPlayers) {
    Entity* one = Player(WORLD_Game, "one", true);
    ASSERT_TRUE(records.SetEntityForVG(*one, 1));
    InputRecord& record = records.Record(WORLD_Game);
    record.messages.PushBack(Heartbeat(1, kButton_B));
    record.messages.PushBack(Heartbeat(9, kButton_B));  // nobody's: dropped
    record.messages.PushBack(nullptr);                  // a dropped player's empty entry
    // The test never deletes the two heartbeats; this flag hands them to the record. Dispatch must
    // leave both the list empty and the flag down, or the next tick would start with stale
    // messages.
    record.ownsMessages = true;
    records.DispatchInputs(WORLD_Game, 0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"state b=1", "one component b=1"}));
    EXPECT_TRUE(record.messages.IsEmpty());
    EXPECT_FALSE(record.ownsMessages);

    // No message this tick: neutral, so the button is released.
    log.clear();
    // The binding outlives the tick, so player 1 is still served although no message is queued.
    // Going from held to neutral counts as a release, and the silent tick still advances the frame
    // count to 2.
    records.DispatchInputs(WORLD_Game, 0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"state b=0", "one component b=0"}));
    const ControllerEntry* entry = record.controllers.Find(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state.released[kButton_B], 1);
    EXPECT_EQ(entry->state.frameCount, 2);
}

TEST_F(InputRecordsTest, BindingsMoveAndDeadEntitiesAreReleased) {
    Entity* first = Player(WORLD_Game, "first");
    Entity* second = Player(WORLD_Game, "second");
    records.SetEntityForVG(*first, 4);
    records.SetEntityForVG(*second, 4);  // the second binding replaces the first
    // A slot holds one entity: rebinding slot 4 unbinds the first entity, so the dispatch below
    // logs the second alone.
    EXPECT_EQ(records.GetVGForEntity(*first), -1);
    EXPECT_EQ(records.GetVGForEntity(*second), 4);
    records.DispatchInputs(WORLD_Game, 0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"second component b=0"}));

    records.ReplaceEntityForVG(*second, first);
    EXPECT_EQ(records.GetVGForEntity(*first), 4);
    // Replacing with null empties the slot but keeps its controller entry, which is why the lookup
    // below can be dereferenced.
    records.ReplaceEntityForVG(*first, nullptr);
    EXPECT_EQ(records.GetVGForEntity(*first), -1);
    EXPECT_EQ(records.Record(WORLD_Game).controllers.Find(4)->entity, kNoEntity);

    // A LocalGame entity binds in its own world's record.
    Entity* local = Player(WORLD_LocalGame, "local");
    records.SetEntityForVG(*local, 0);
    EXPECT_EQ(records.Record(WORLD_Game).controllers.Find(0), nullptr);
    EXPECT_NE(records.Record(WORLD_LocalGame).controllers.Find(0), nullptr);

    // A destroyed entity's handle is let go and it hears nothing more.
    records.SetEntityForVG(*second, 4);
    second->Destroy();
    // Runs the pending destruction now, so the dispatch meets a slot whose entity is already gone.
    manager.World(WORLD_Game)->ProcessDestroyList();
    log.clear();
    records.DispatchInputs(WORLD_Game, 0.1f);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(records.Record(WORLD_Game).controllers.Find(4)->entity, kNoEntity);
}

TEST_F(InputRecordsTest, GameWorldTracesInputInfosPerController) {
    test::TraceLines trace;
    InputRecord& record = records.Record(WORLD_Game);
    // Controllers are inserted without entities: the trace lines depend on the entries, not on
    // anyone being bound.
    for (int32_t key : {0, 1, 2})
        record.controllers.FindOrInsert(key);
    record.messages.PushBack(Heartbeat(1, kButton_B));
    record.ownsMessages = true;
    records.DispatchInputs(WORLD_Game, 0.1f);
    // One line per controller in slot order; the flag turns true at key 1
    // (the one holding "b") and stays so.
    std::vector<std::string> expected;
    // The flag latches. Visited in the order 0, 1, 2, the lines would read false, true, true;
    // walking the same container keeps the expectation right for whatever order it iterates in.
    bool seen = false;
    for (const auto& entry : record.controllers) {
        seen = seen || entry.key == 1;
        expected.push_back(std::string("Input infos:  ") + (seen ? "true" : "false") + " 0x00000001 \n");
    }
    EXPECT_EQ(trace.lines, expected);
    // Guards against an empty container, where two empty lists would compare equal.
    EXPECT_EQ(expected.size(), 3u);
    trace.lines.clear();
    records.Record(WORLD_LocalGame).controllers.FindOrInsert(0);
    records.DispatchInputs(WORLD_LocalGame, 0.1f);
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(InputRecordsTest, WeaponOperationTracesEvenWithoutAPlayer) {
    test::TraceLines trace;
    // No controller is bound for player 2, yet Apply succeeds and traces player, slot and
    // operation in that order.
    InputMessage_WeaponOperation weapon;
    weapon.SetPlayerIndex(2);
    weapon.slot = 1;
    weapon.operation = 3;
    EXPECT_TRUE(weapon.Apply());
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"InputMessage_WeaponOperation 0x00000002 0x00000001 0x00000003 \n"}));
}

TEST_F(InputRecordsTest, RumbleOnlyForLocalPlayers) {
    // Static because the hook lambda captures nothing and so can only reach static storage;
    // cleared because it would keep its contents if the test were repeated in one process.
    static std::vector<int32_t> rumbled;
    rumbled.clear();
    InputRecordHooks hooks = {};
    hooks.inputManagerGamepadMode = [] { return true; };
    hooks.setRumble = [](int32_t slot, float, float, float, float) { rumbled.push_back(slot); };
    // The hooks are shared beyond this fixture, so the previous set is put back at the end. The
    // checks in between are EXPECTs, which do not return early and skip that.
    const InputRecordHooks previous = SetInputRecordHooks(hooks);
    test::FakeGateway gateway;  // local player 1
    test::FakePads pads;
    pads.active = 2;
    records.SetStream(WORLD_Game, new GatewayInputStream());
    records.gamepadMode = true;
    records.rumbleEnabled = true;
    Entity* local = Player(WORLD_Game, "local");
    Entity* remote = Player(WORLD_Game, "remote");
    records.SetEntityForVG(*local, 1);
    records.SetEntityForVG(*remote, 0);
    records.RumbleForEntity(remote, 1, 1, 1, 1);
    records.RumbleForEntity(local, 1, 1, 1, 1);
    records.rumbleEnabled = false;
    records.RumbleForEntity(local, 1, 1, 1, 1);
    // Of three requests one gets through: the remote player's is ignored and the last comes after
    // rumble is switched off. The slot reported is the active pad, 2, not the local player's
    // index, 1.
    EXPECT_EQ(rumbled, (std::vector<int32_t>{2}));
    SetInputRecordHooks(previous);
}

TEST_F(InputRecordsTest, ClearLetsGoOfEverything) {
    Entity* one = Player(WORLD_Game, "one");
    records.SetEntityForVG(*one, 0);
    records.SetStream(WORLD_Game, new EmptyInputStream());
    records.Record(WORLD_Game).messages.PushBack(Heartbeat(0, kButton_A));
    records.Record(WORLD_Game).ownsMessages = true;
    // TearDown clears again afterwards, so clearing already empty records has to work too.
    records.ClearInputRecords();
    EXPECT_EQ(records.Stream(WORLD_Game), nullptr);
    EXPECT_TRUE(records.Record(WORLD_Game).controllers.IsEmpty());
    EXPECT_TRUE(records.Record(WORLD_Game).messages.IsEmpty());
    EXPECT_FALSE(records.IsInputReady(WORLD_Game));
}

TEST(SetUpInputStreams, TheRulesChooseEachWorldsStream) {
    InputRecords records;
    auto* fifth = new EmptyInputStream();
    // The rules must leave this world's stream alone; the pointer comparison in the loop shows it
    // is still the same object after each set-up.
    records.SetStream(4, fifth);
    const struct {
        InputStreamRules rules;
        bool slaveGame;
        bool rpcGame;
        bool realtimeLocal;
    } cases[] = {
        {InputStreamRules::kEngine, false, false, true},
        {InputStreamRules::kMission, true, false, true},
        {InputStreamRules::kLobby, false, true, false},
    };
    // The same records are reused, so each set-up must also replace the streams of the case before
    // it.
    for (const auto& c : cases) {
        SetUpInputStreams(records, c.rules);
        InputStream* game = records.Stream(WORLD_Game);
        EXPECT_EQ(dynamic_cast<SlaveInputStream*>(game) != nullptr, c.slaveGame);
        EXPECT_EQ(dynamic_cast<RPCInputStream*>(game) != nullptr, c.rpcGame);
        // The mission case expects both the slave and the gateway cast to succeed, since a slave
        // stream is a kind of gateway stream; the lobby's RPC stream is not.
        EXPECT_EQ(dynamic_cast<GatewayInputStream*>(game) != nullptr, !c.rpcGame);
        EXPECT_NE(dynamic_cast<EmptyInputStream*>(records.Stream(WORLD_FX)), nullptr);
        EXPECT_NE(dynamic_cast<EmptyInputStream*>(records.Stream(WORLD_Debug)), nullptr);
        EXPECT_EQ(dynamic_cast<RealtimeInputStream*>(records.Stream(WORLD_LocalGame)) != nullptr, c.realtimeLocal);
        EXPECT_EQ(records.Stream(4), fifth);
    }
    // Realtime and empty streams never wait; a world without one does.
    EXPECT_TRUE(records.IsInputReady(WORLD_FX));
    records.SetStream(WORLD_FX, nullptr);
    EXPECT_FALSE(records.IsInputReady(WORLD_FX));
}

}  // namespace
}  // namespace Yx
