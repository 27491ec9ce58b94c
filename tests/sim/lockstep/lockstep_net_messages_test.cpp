/*
 * Checks the lockstep network messages as bytes and through their handlers. Wire writes a message
 * out and Read builds one from bytes through NetMessage::CreateFrom, so tests can feed both
 * written and hand-made payloads. Handler tests call SetReceived before Handle, because the
 * receiving peer and the sender come from there and not from the payload. The effects are then
 * read from a peer's input buffer, a chat hook or the captured trace.
 */
#include "sim/lockstep/lockstep_net_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "fake_lockstep_peers.h"
#include "net/net_msg_input_delay.h"
#include "net/session_messages.h"
#include "sim/lockstep/input_message.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Wire(NetMessage& message) {
    ArrayWriter writer;
    EXPECT_TRUE(message.WriteTo(writer));
    return Bytes(writer.Bytes().Data(), writer.Bytes().Data() + writer.Bytes().Count());
}

// A payload as it arrives on the channel of its class (the first byte).
std::unique_ptr<NetMessage> Read(const Bytes& bytes) {
    // The channel is derived from the first byte, so the payload must not be empty. 131, 132 and
    // 47 arrive as immediate; everything else, including an unknown identifier such as 200,
    // arrives as synchronized.
    const uint8_t channel =
        bytes[0] == 131 || bytes[0] == 132 || bytes[0] == 47 ? kNetChannel_Immediate : kNetChannel_Synchronized;
    return std::unique_ptr<NetMessage>(NetMessage::CreateFrom(bytes.data(), bytes.size(), 0, channel));
}

// The string is built from a bare pointer, so its length runs to the first zero. Filling with x
// keeps that equal to the requested length.
WString Text(size_t length) {
    std::u16string text(length, u'x');
    return WString(text.c_str());
}

// Every layout begins with the identifier and 0xFF, followed by little-endian 32-bit fields:
// 0xDEADBEEF goes out as EF BE AD DE. A list is preceded by its count. The chat count includes the
// terminator, so "hi" counts 3 and takes 6 bytes. Changing a row changes what peers must agree on.
TEST(NetMessage, WireLayouts) {
    InputMessage_Pause pause;
    Array<const InputMessage*> inputs;
    inputs.PushBack(&pause);
    inputs.PushBack(nullptr);
    Array<uint32_t> sums;
    sums.PushBack(1);
    sums.PushBack(0xDEADBEEF);
    NetMsgInputDelay delay(5);
    NetMsgChecksum checksum(sums);
    NetMsgDesync desync(sums);
    NetMsgInput input(&pause);
    NetMsgSyncRequest request(2);
    NetMsgSyncResponse response(1, 7, inputs);
    NetMsgTextChat chat(WString(u"hi"), 3);
    const struct {
        NetMessage* message;
        uint8_t channel;
        Bytes bytes;
    } cases[] = {
        {&delay, kNetChannel_Immediate, {47, 0xFF, 5, 0, 0, 0}},
        {&checksum, kNetChannel_Synchronized, {128, 0xFF, 2, 0, 0, 0, 1, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE}},
        {&desync, kNetChannel_Synchronized, {129, 0xFF, 2, 0, 0, 0, 1, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE}},
        {&input, kNetChannel_Synchronized, {130, 0xFF, 1, 0, 0, 0, kInputMsg_Pause}},
        {&request, kNetChannel_Immediate, {131, 0xFF, 2, 0, 0, 0}},
        // An empty entry keeps its place with a length of 0.
        {&response, kNetChannel_Immediate, {132, 0xFF, 1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, kInputMsg_Pause,
                                            0,   0,    0, 0}},
        {&chat, kNetChannel_Synchronized, {133, 0xFF, 3, 0, 0, 0, 3, 0, 0, 0, 'h', 0, 'i', 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.message->Id()));
        EXPECT_EQ(c.message->Channel(), c.channel);
        EXPECT_EQ(Wire(*c.message), c.bytes);
        std::unique_ptr<NetMessage> back = Read(c.bytes);
        ASSERT_NE(back, nullptr);
        // Writing the rebuilt message again covers all its fields at once: a field lost or altered
        // in reading would change these bytes.
        EXPECT_EQ(Wire(*back), c.bytes);
    }
}

// Several counts sit just past their limit: 0x0401 is 1025 against 1024, 0x1001 is 4097 against
// 4096, and 31 is one above 30. Others stay within the limit but promise more data than the packet
// holds, which must be refused too.
TEST(NetMessage, HostileCountsAreRefusedAndLogged) {
    const struct {
        const char* what;
        Bytes bytes;
        const char* log;
    } cases[] = {
        {"checksum list above 1024", {128, 0xFF, 0x01, 0x04, 0, 0}, "above the maximum of 1024"},
        {"checksum count past the end", {128, 0xFF, 2, 0, 0, 0, 1, 0, 0, 0}, "bytes are left"},
        {"desync count of 2^30", {129, 0xFF, 0, 0, 0, 0x40}, "above the maximum"},
        {"input above 4 KiB", {130, 0xFF, 0x01, 0x10, 0, 0}, "above the maximum of 4096"},
        {"response with 2^32-1 entries", {132, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "entries"},
        {"response entry above 4 KiB",
         {132, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x10, 0, 0},
         "above the maximum"},
        {"chat count past the end", {133, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 'a', 0}, "bytes are left"},
        {"delay above 30 ticks", {47, 0xFF, 31, 0, 0, 0}, "above 30"},
        {"unknown identifier", {200, 0xFF, 0}, "no message has the identifier 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture per case keeps a line logged for an earlier case from satisfying this one.
        test::TraceCapture capture;
        EXPECT_EQ(Read(c.bytes), nullptr);
        EXPECT_TRUE(capture.Contains(c.log));
    }
}

TEST(NetMsgTextChat, LengthLimitAndTransportSender) {
    // With its terminator a text of 199 fills the 200 allowed characters. A text of 200 is one too
    // long, and the constructor leaves it empty instead of cutting it.
    EXPECT_EQ(NetMsgTextChat(Text(199), 0).text.Length(), 199u);
    EXPECT_TRUE(NetMsgTextChat(Text(200), 0).text.IsEmpty());

    // A hand-made oversized text is refused by the reader; a fitting one
    // goes to the display under the transport's sender, whatever the
    // payload claims.
    static std::vector<std::pair<int32_t, std::u16string>> shown;
    // The list is static so that the hook's lambda can reach it without a capture. It therefore
    // keeps its content when the test is repeated in one process, and has to be cleared.
    shown.clear();
    GatewayHooks hooks{};
    hooks.addChatLine = [](int32_t sender, const char16_t* text) { shown.emplace_back(sender, text); };
    const GatewayHooks previous = SetGatewayHooks(hooks);
    LoopbackNetwork network(2, test::FakePeers::MakeSetup(2));
    Bytes big = {133, 0xFF, 5, 0, 0, 0, 0x2D, 1, 0, 0};  // 301 characters
    // Two bytes per character are supplied for all 301, so the refusal comes from the length limit
    // and not from missing data.
    big.resize(big.size() + 301 * 2, 'y');
    Bytes small = {133, 0xFF, 5, 0, 0, 0, 2, 0, 0, 0, 'o', 0, 0, 0};
    test::TraceCapture capture;
    EXPECT_EQ(Read(big), nullptr);
    std::unique_ptr<NetMessage> message = Read(small);
    ASSERT_NE(message, nullptr);
    // The sender is set to 1 here while the payload says 5, which lets the check below tell the
    // two apart.
    message->SetReceived(&network.Peer(0), 1, 0);
    message->Handle();
    // Put back before the checks, since a failing ASSERT leaves the function at once.
    SetGatewayHooks(previous);
    EXPECT_TRUE(capture.Contains("more than 200 characters"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, 1);
    EXPECT_EQ(shown[0].second, u"o");
}

TEST(NetMsgInput, UnknownTypesAndUnallowedDebugCommandsNeverReachTheBuffer) {
    test::FakePeers peers(2, 2);
    // One update and delivery puts real heartbeats into the buffer, giving a baseline that a
    // wrongly accepted message would change.
    for (int32_t i = 0; i < 2; ++i)
        peers.Gateway(i).Update();
    peers.network.DeliverAll();
    GatewayInputBuffer& buffer = *peers.Gateway(0).HumanInputs();
    const uint32_t slots = buffer.QueuedSlots();

    InputMessage_DebugCommand command;
    command.command = "game.Anything()";
    test::TraceCapture capture;
    // The first round overwrites the message's bytes with the unknown type 200. The empty payload
    // of the second round means the debug command's own bytes are kept.
    for (Bytes payload : {Bytes{200, 1, 2}, Bytes{}}) {
        NetMsgInput input(&command);
        if (!payload.empty()) {
            input.bytes.Clear();
            input.bytes.Append(payload.data(), uint32_t(payload.size()));
        }
        input.SetReceived(&peers.network.Peer(0), 1, 0);
        input.Handle();
    }
    EXPECT_EQ(buffer.QueuedSlots(), slots);
    // The slot count alone could hide a replaced entry, so player 1's two heartbeats are counted
    // as well.
    EXPECT_EQ(buffer.CountQueuedHeartbeats(1), 2);
    EXPECT_TRUE(capture.Contains("a debug command from player 1 is refused"));

    // Allowed by the host's set-up: it is placed.
    peers.network.Peer(0).SetAllowsRemoteDebugCommands(true);
    NetMsgInput input(&command);
    input.SetReceived(&peers.network.Peer(0), 1, 0);
    input.Handle();
    EXPECT_EQ(buffer.QueuedSlots(), slots + 1);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// The session layer asks for the drop synchronisation's request without
// knowing its class: it is made through the registry with its player.
TEST(LockstepNetMessages, TheSessionsSyncRequestIsTheLockstepMessageForItsPlayer) {
    SessionRequest request;
    request.kind = SessionRequest::kSyncRequest;
    // This field carries the player. The bytes expected below are those of NetMsgSyncRequest(2) in
    // the layout test, which identifies the message without a cast.
    request.a = 2;
    std::unique_ptr<NetMessage> message(MakeSessionMessage(request));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Wire(*message), (Bytes{131, 0xFF, 2, 0, 0, 0}));
}

}  // namespace
}  // namespace Yx
