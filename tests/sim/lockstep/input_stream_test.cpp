/*
 * Runs the lockstep input streams against in-memory doubles and a real Lua state, and checks which
 * messages they produce. The gateway and pad doubles install themselves as the global source when
 * constructed and put the earlier one back when destroyed, so a test declares them before it
 * updates a stream. Streams that go through the gateway are observed in its sent list; realtime
 * streams hand their messages out through GetInput, and the test deletes those. Hooks, the current
 * session and the streams in InputRecords outlive a test, so each test that changes them restores
 * or empties them itself.
 */
#include "sim/lockstep/input_stream.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/stream.h"
#include "lockstep_test_support.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_object_args.h"
#include "object/script/script_state.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {
namespace {

// Lets two separate message objects be compared by content, through their written form. The bytes
// are copied out because the writer that holds them ends with this function.
std::vector<uint8_t> MessageBytes(InputMessage& message) {
    ArrayWriter writer;
    InputMessage::Write(writer, message);
    return std::vector<uint8_t>(writer.Bytes().Data(), writer.Bytes().Data() + writer.Bytes().Count());
}

// A negative delay change is used up one tick per Update. Starting at -2, two calls send nothing
// and bring the counter to 0, so the third call is the first that sends.
TEST(GatewayInputStream, ShrinkingDelaySkipsTicks) {
    test::FakeGateway gateway;
    test::FakePads pads;
    GatewayInputStream stream;
    gateway.pendingDelayChange = -2;
    stream.Update();
    stream.Update();
    EXPECT_TRUE(gateway.sent.empty());
    EXPECT_EQ(gateway.pendingDelayChange, 0);
    stream.Update();
    EXPECT_EQ(gateway.sent.size(), 1u);
}

TEST(GatewayInputStream, GrowingDelaySendsTheHeartbeatTwice) {
    test::FakeGateway gateway;
    test::FakePads pads;
    pads.pads[2].buttons[kButton_X] = 1;
    pads.active = 2;
    GatewayInputStream stream;
    gateway.pendingDelayChange = 1;
    stream.Update();
    ASSERT_EQ(gateway.sent.size(), 2u);
    EXPECT_EQ(gateway.pendingDelayChange, 0);
    // The extra heartbeat has to be an object of its own: the fake gateway deletes every entry of
    // its sent list, so the same pointer twice would be freed twice.
    EXPECT_NE(gateway.sent[0], gateway.sent[1]);
    EXPECT_EQ(MessageBytes(*gateway.sent[0]), MessageBytes(*gateway.sent[1]));
    // The fake's local player is 1, yet the message leaves with index 0, so the stream does not
    // stamp the sender.
    EXPECT_EQ(gateway.sent[0]->PlayerIndex(), 0);
    const auto* heartbeat = static_cast<InputMessage_Heartbeat*>(gateway.sent[0]);
    EXPECT_EQ(heartbeat->Unpacked().buttons[kButton_X], 0xFF);  // the active slot's pad

    // Readiness, input and the local pad come from the gateway.
    gateway.ready = false;
    EXPECT_FALSE(stream.IsReady());
    // The fake deletes its tick messages in its destructor, so the array below only borrows this
    // one. The false from GetInput tells the caller not to delete.
    gateway.tick.push_back(new InputMessage_Heartbeat());
    Array<InputMessage*> messages;
    EXPECT_FALSE(stream.GetInput(messages));  // the gateway keeps them
    EXPECT_EQ(messages.Count(), 1u);
    EXPECT_EQ(gateway.adjustments, 1);
    int32_t slot = -1;
    // Player 1 is the fake's local player, so the answer is the active pad, slot 2. Player 0 is
    // not local and gets no pad.
    EXPECT_TRUE(stream.GetLocalPad(slot, 1));
    EXPECT_EQ(slot, 2);
    EXPECT_FALSE(stream.GetLocalPad(slot, 0));
}

// With no gateway installed the stream is never ready, Update must do nothing, and GetInput leaves
// the array empty. This relies on earlier fakes having put the null gateway back.
TEST(GatewayInputStream, NothingWithoutAGateway) {
    GatewayInputStream stream;
    EXPECT_FALSE(stream.IsReady());
    stream.Update();
    Array<InputMessage*> messages;
    EXPECT_FALSE(stream.GetInput(messages));
    EXPECT_TRUE(messages.IsEmpty());
}

TEST(RealtimeInputStream, OneOwnedHeartbeatEveryTick) {
    test::FakePads pads;
    // No pad is active in this test (the fake's default is -1), so the stream falls back to slot
    // 0. The player index comes separately, from the hook below: slot 0 supplies the input of
    // player 3.
    pads.pads[0].stick[0][0] = 50;
    InputStreamHooks hooks = {};
    hooks.localPlayerIndex = [] { return 3; };
    const InputStreamHooks previous = SetInputStreamHooks(hooks);
    RealtimeInputStream stream;
    EXPECT_TRUE(stream.IsReady());
    Array<InputMessage*> messages;
    // True means the caller now owns the messages, which is why this test deletes the one it gets.
    EXPECT_TRUE(stream.GetInput(messages));
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages[0]->PlayerIndex(), 3);
    EXPECT_EQ(static_cast<InputMessage_Heartbeat*>(messages[0])->Unpacked().stick[0][0], 50);
    delete messages[0];
    int32_t slot = -1;
    EXPECT_TRUE(stream.GetLocalPad(slot, 3));
    EXPECT_EQ(slot, 0);
    SetInputStreamHooks(previous);

    EmptyInputStream empty;
    // The array still holds the pointer deleted above, so it is cleared before another stream may
    // append to it.
    messages.Clear();
    EXPECT_TRUE(empty.IsReady());
    EXPECT_TRUE(empty.GetInput(messages));
    EXPECT_TRUE(messages.IsEmpty());
    EXPECT_FALSE(empty.GetLocalPad(slot, 0));
}

TEST(RPCInputStream, UIActiveLobbySendsOnlyTheExtraButtonDisconnected) {
    test::FakePads pads;
    pads.pads[0].buttons[kButton_A] = 1;
    pads.pads[0].buttons[kButton_Extra16] = 1;
    SessionHooks session = {};
    session.isGameSessionActive = [] { return true; };
    const SessionHooks previousSession = SetSessionHooks(session);
    InputStreamHooks hooks = {};
    hooks.lobbyController = [](int32_t, bool& uiActive) {
        uiActive = true;
        return true;
    };
    const InputStreamHooks previous = SetInputStreamHooks(hooks);
    RPCInputStream stream;
    Array<InputMessage*> messages;
    EXPECT_TRUE(stream.GetInput(messages));
    ASSERT_EQ(messages.Count(), 1u);
    const InputState pad = static_cast<InputMessage_Heartbeat*>(messages[0])->Unpacked();
    // The pad's value of 1 reads back as 0xFF after the trip through the heartbeat. A is held as
    // well but is dropped while the lobby's UI is active.
    EXPECT_EQ(pad.buttons[kButton_Extra16], 0xFF);
    EXPECT_EQ(pad.buttons[kButton_A], 0);
    EXPECT_EQ(pad.connected, 0);
    delete messages[0];
    SetInputStreamHooks(previous);
    SetSessionHooks(previousSession);
}

TEST(SlaveInputStream, WithoutALocalPlayerSendsARestingPadAndTracesIt) {
    test::FakeGateway gateway;
    test::TraceLines trace;
    gateway.pendingDelayChange = 1;
    SlaveInputStream stream;
    EXPECT_TRUE(stream.IsSlave());
    stream.Update();
    ASSERT_EQ(gateway.sent.size(), 2u);
    ASSERT_EQ(gateway.sent[0]->Type(), kInputMsg_HeartbeatExtended);
    const auto* sent = static_cast<InputMessage_Heartbeat_Extended*>(gateway.sent[0]);
    EXPECT_EQ(sent->Unpacked(), InputState());
    EXPECT_EQ(sent->Fov(), 0.0f);
    // Two heartbeats went out for the delay change of 1, but one line is written, and it is marked
    // as cloned.
    ASSERT_EQ(trace.ring.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next check takes the last 16 characters, the length of the expected tail with its
    // newline.
    EXPECT_EQ(trace.ring[0].rfind("_Heartbeat_Extended 0 1 cloned {a=0,b=0,", 0), 0u) << trace.ring[0];
    EXPECT_EQ(trace.ring[0].substr(trace.ring[0].size() - 16), "Sent at: 0} 0x0\n");
    EXPECT_TRUE(trace.lines.empty());  // not in the tick block
}

// Gives each test a fresh Lua state with the game libraries and a set of pads. Streams local to a
// test body end before the fixture's state does, which they need because they call a function
// living in it.
class LuaInputStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test uses a null or
        // half-opened state.
        ASSERT_TRUE(state.Create());
        L = state.L();
        ASSERT_TRUE(OpenGameLibraries(L));
    }
    // A script-realtime stream over the function the chunk answers.
    std::unique_ptr<LuaRealtimeInputStream> Stream(const char* chunk) {
        // On success the chunk's result is on top of the stack, which is the index -1 passed to
        // the stream. The pop afterwards shows that the stream must hold the function itself and
        // not rely on the stack slot.
        EXPECT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
        auto stream = std::make_unique<LuaRealtimeInputStream>(L, -1);
        lua_pop(L, 1);
        return stream;
    }
    InputState Pad(LuaInputStream& stream) {
        InputState pad;
        stream.BuildPad(pad, 0);
        return pad;
    }

    ScriptState state;
    lua_State* L = nullptr;
    test::FakePads pads;
};

TEST_F(LuaInputStreamTest, ScriptPads) {
    pads.pads[0].stick[1][0] = 40;
    pads.pads[0].stick[0][0] = 99;  // stick 0 never comes from the pad
    const InputState neutral;
    // No result, nil and a script error all count as no answer. The pad is then fully neutral, and
    // even the 40 on stick 1 of slot 0 is left out.
    EXPECT_EQ(Pad(*Stream("return function() end")), neutral);
    EXPECT_EQ(Pad(*Stream("return function() return nil end")), neutral);
    EXPECT_EQ(Pad(*Stream("return function() error('boom') end")), neutral);

    // Any of these non-nil answers, even the number 7, counts as an answer without overrides, so
    // stick 1 is taken from slot 0 while stick 0 stays at rest.
    InputState followsSlot0;
    followsSlot0.stick[1][0] = 40;
    EXPECT_EQ(Pad(*Stream("return function() return {} end")), followsSlot0);
    EXPECT_EQ(Pad(*Stream("return function() return 7 end")), followsSlot0);

    const InputState pad =
        Pad(*Stream("return function(p) return {buttons = {[0] = true, [3] = 1, [4] = false, [17] = true, [18] = true},"
                    " joysticks = {[0] = {[0] = 1, [1] = -0.5}, [1] = {[0] = 1}}} end"));
    EXPECT_EQ(pad.buttons[0], 0xFF);
    EXPECT_EQ(pad.buttons[3], 0xFF);
    EXPECT_EQ(pad.buttons[4], 0);
    EXPECT_EQ(pad.buttons[17], 0xFF);
    // Script values are scaled by 127, so 1 gives 127. For -0.5 the product is -63.5, and the
    // shift by 128 before truncating makes it round down to -64; truncating directly would give
    // -63.
    EXPECT_EQ(pad.stick[0][0], 127);
    EXPECT_EQ(pad.stick[0][1], -64);  // trunc(-63.5 + 128) - 128
    EXPECT_EQ(pad.stick[1][0], 127);  // 40 + 127, clamped
    EXPECT_EQ(pad.stick[1][1], 0);
}

TEST_F(LuaInputStreamTest, TheScriptStackStaysBalanced) {
    auto stream = Stream("return function(p) if p % 2 == 0 then error('x') end return {buttons = {}} end");
    const int top = lua_gettop(L);
    InputState pad;
    // Even values of i raise an error and odd ones return a table, so both exits are run 500
    // times. A single value left behind by either would raise the stack top by 500.
    for (int i = 0; i < 1000; ++i)
        stream->BuildPad(pad, i);
    EXPECT_EQ(lua_gettop(L), top);
    Array<InputMessage*> messages;
    EXPECT_TRUE(stream->GetInput(messages));
    ASSERT_EQ(messages.Count(), 1u);
    delete messages[0];
}

TEST_F(LuaInputStreamTest, ScriptGatewaySendsThroughTheGateway) {
    test::FakeGateway gateway;
    gateway.localPlayer = 5;
    // The global starts at -1, so finding 5 in it later proves both that the function was called
    // and that it received the gateway's local player.
    luaL_dostring(L, "seen = -1; return function(p) seen = p; return {buttons = {[2] = true}} end");
    LuaGatewayInputStream stream(L, -1);
    lua_pop(L, 1);
    stream.Update();
    ASSERT_EQ(gateway.sent.size(), 1u);
    EXPECT_EQ(static_cast<InputMessage_Heartbeat*>(gateway.sent[0])->Unpacked().buttons[2], 0xFF);
    lua_getglobal(L, "seen");
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_pop(L, 1);
    int32_t slot;
    // Player 5 is the local player, yet a scripted stream reports no pad for it, as its input
    // comes from the function.
    EXPECT_FALSE(stream.GetLocalPad(slot, 5));
}

TEST_F(LuaInputStreamTest, SetInputStreamTypeFromScript) {
    InputRecords& records = InputRecords::Get();
    const struct {
        const char* script;
        bool realtime;
        bool gateway;
        bool luaGateway;
        bool luaRealtime;
    } cases[] = {
        {"test.SetInputStreamType(INPUTSTREAM_Realtime, 4)", true, false, false, false},
        {"test.SetInputStreamType(INPUTSTREAM_Deterministic, 4)", false, true, false, false},
        {"test.SetInputStreamType(INPUTSTREAM_Lua, 4, function() end)", false, false, true, false},
        {"test.SetInputStreamType(INPUTSTREAM_LuaRealtime, 4, function() end)", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Slot 4 is emptied first, so a stream left by the previous case cannot satisfy the
        // checks.
        records.SetStream(4, nullptr);
        ASSERT_EQ(luaL_dostring(L, c.script), 0) << lua_tostring(L, -1);
        InputStream* stream = records.Stream(4);
        // Each case expects exactly one of the four casts to succeed. That also fixes that the
        // script streams do not derive from the plain realtime and gateway streams.
        EXPECT_EQ(dynamic_cast<RealtimeInputStream*>(stream) != nullptr, c.realtime);
        EXPECT_EQ(dynamic_cast<GatewayInputStream*>(stream) != nullptr, c.gateway);
        EXPECT_EQ(dynamic_cast<LuaGatewayInputStream*>(stream) != nullptr, c.luaGateway);
        EXPECT_EQ(dynamic_cast<LuaRealtimeInputStream*>(stream) != nullptr, c.luaRealtime);
    }
    // Without a function, with an unknown kind or too few arguments: the
    // stream stays.
    for (const char* script : {"test.SetInputStreamType(INPUTSTREAM_Lua, 4)", "test.SetInputStreamType(1, 4)",
                               "test.SetInputStreamType(0)", "test.SetInputStreamType(0, 9)"}) {
        ASSERT_EQ(luaL_dostring(L, script), 0) << script;
        // The last case above left a LuaRealtimeInputStream in slot 4, so finding it still there
        // shows the call changed nothing. The refused calls also return normally and raise no
        // script error.
        EXPECT_NE(dynamic_cast<LuaRealtimeInputStream*>(records.Stream(4)), nullptr) << script;
    }
    // In a multiplayer game only the kinds that go through the gateway.
    test::SessionDouble session(2);
    GameSession* previous = SetCurrentGameSession(&session);
    for (const char* script : {"test.SetInputStreamType(INPUTSTREAM_Realtime, 4)",
                               "test.SetInputStreamType(INPUTSTREAM_LuaRealtime, 4, function() end)"}) {
        records.SetStream(4, nullptr);
        ASSERT_EQ(luaL_dostring(L, script), 0) << script;
        EXPECT_EQ(records.Stream(4), nullptr) << script;
    }
    ASSERT_EQ(luaL_dostring(L, "test.SetInputStreamType(INPUTSTREAM_Lua, 4, function() end)"), 0);
    EXPECT_NE(dynamic_cast<LuaGatewayInputStream*>(records.Stream(4)), nullptr);
    SetCurrentGameSession(previous);
    // The records outlive this test, and the stream in slot 4 refers to a function in the
    // fixture's Lua state. It is removed while that state still exists.
    records.SetStream(4, nullptr);
}

TEST(SetEntityForVG, BindsFromScript) {
    // The manager is initialised before its worlds are created, and they are destroyed before it
    // is reset. The inner scope ends the script state and the domain before the worlds go.
    OxilSimulationManager manager;
    manager.Init();
    manager.CreateWorlds();
    {
        Domain domain(Name::Intern("VGDomain"));
        Entity* entity = Entity::Create(Name::Intern("VGPlayer"), manager.World(WORLD_Game), &domain);
        ScriptState state;
        ASSERT_TRUE(state.Create());
        lua_State* L = state.L();
        ASSERT_TRUE(OpenGameLibraries(L));
        LuaPushObject(L, entity);
        lua_setglobal(L, "player");
        ASSERT_EQ(luaL_dostring(L, "input.SetEntityForVG(player, 3, 'extra')"), 0);
        EXPECT_EQ(InputRecords::Get().GetVGForEntity(*entity), -1);  // wrong count: nothing
        ASSERT_EQ(luaL_dostring(L, "input.SetEntityForVG(player, 3)"), 0) << lua_tostring(L, -1);
        EXPECT_EQ(InputRecords::Get().GetVGForEntity(*entity), 3);
        // The binding is cleared while the entity still exists, so the global records keep no
        // entry for a destroyed entity.
        InputRecords::Get().ClearInputRecords();
        entity->Destroy();
    }
    manager.DestroyWorlds();
    manager.Reset();
}

}  // namespace
}  // namespace Yx
