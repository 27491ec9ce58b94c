#include "sim/lockstep/gateway_input_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/stream.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "support/test_support.h"

namespace Yx {
namespace {

InputMessage* Heartbeat() { return new InputMessage_Heartbeat(); }

// A command that names itself by its tick field.
InputMessage* Command(uint32_t id) {
    auto* message = new InputMessage_Checksum();
    message->tick = id;
    return message;
}

// One pause gap of heartbeats for player.
void FeedPauseGap(GatewayInputBuffer& buffer, int32_t player) {
    for (uint32_t i = 0; i < GatewayInputBuffer::kPauseGapHeartbeats; ++i)
        buffer.Insert(player, Heartbeat());
}

void TakeAll(GatewayInputBuffer& buffer) {
    GatewayInputBuffer::Slot slot;
    while (buffer.TakeSlot(slot)) {
    }
}

// The slot sequence as text: "H" per heartbeat slot, "C" per command slot,
// and the command ids of each player ("." for none).
std::string Describe(GatewayInputBuffer& buffer) {
    std::string text;
    GatewayInputBuffer::Slot slot;
    while (buffer.TakeSlot(slot)) {
        text += GatewayInputBuffer::IsHeartbeatSlot(slot) ? "H" : "C";
        if (!GatewayInputBuffer::IsHeartbeatSlot(slot)) {
            text += "(";
            for (InputMessage* message : slot)
                text += message ? std::to_string(static_cast<InputMessage_Checksum*>(message)->tick) : ".";
            text += ")";
        }
    }
    return text;
}

TEST(GatewayInputBuffer, CommandStaysBeforeItsPlayersNextHeartbeat) {
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 1);
    buffer.StartPlayer(1, 1);
    // Player 1's commands and heartbeat of the second tick arrive before
    // player 0's command sent between its first and second heartbeats.
    buffer.Insert(1, Command(8));
    buffer.Insert(1, Command(9));
    buffer.Insert(1, Heartbeat());
    buffer.Insert(0, Command(7));
    buffer.Insert(0, Heartbeat());
    // A command sent after the heartbeat waits for the next one.
    buffer.Insert(0, Command(6));
    EXPECT_EQ(Describe(buffer), "HC(78)C(.9)HC(6.)");
}

TEST(GatewayInputBuffer, EarlyMessagesWaitForTheDelayNotice) {
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 3);
    buffer.Insert(1, Command(4));
    buffer.Insert(1, Heartbeat());
    EXPECT_EQ(buffer.QueuedSlots(), 3u);
    EXPECT_FALSE(buffer.IsReady());
    buffer.StartPlayer(1, 2);
    buffer.StartPlayer(1, 9);  // a second notice changes nothing
    EXPECT_EQ(buffer.CountQueuedHeartbeats(1), 3);
    EXPECT_TRUE(buffer.IsReady());
    // Player 1's real heartbeat fills the third slot, its command goes just
    // before it.
    EXPECT_EQ(Describe(buffer), "HHC(.4)H");
}

TEST(GatewayInputBuffer, PauseTakesEffectAfterQueuedHeartbeatsAndCanBeCancelled) {
    GatewayInputBuffer buffer(1, 0, -1, nullptr);
    buffer.StartPlayer(0, 2);
    buffer.Insert(0, new InputMessage_Pause());
    EXPECT_FALSE(buffer.IsPaused());
    GatewayInputBuffer::Slot slot;
    buffer.TakeSlot(slot);
    EXPECT_FALSE(buffer.IsPaused());
    buffer.TakeSlot(slot);
    EXPECT_TRUE(buffer.IsPaused());
    buffer.Insert(0, new InputMessage_Pause());  // paused: ends at once
    EXPECT_FALSE(buffer.IsPaused());

    // (A player pauses at most once per kPauseGapHeartbeats heartbeats.)
    FeedPauseGap(buffer, 0);
    buffer.Insert(0, new InputMessage_Pause());
    buffer.Insert(0, new InputMessage_Pause());  // cancels the pending pause
    TakeAll(buffer);
    EXPECT_FALSE(buffer.IsPaused());
    FeedPauseGap(buffer, 0);
    TakeAll(buffer);
    buffer.Insert(0, new InputMessage_Pause());  // nothing queued: at once
    EXPECT_TRUE(buffer.IsPaused());
}

TEST(GatewayInputBuffer, PausesAreRateLimitedPerPlayer) {
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 0);
    buffer.StartPlayer(1, 0);
    test::TraceCapture capture;
    EXPECT_TRUE(buffer.Insert(0, new InputMessage_Pause()));
    EXPECT_TRUE(buffer.Insert(0, new InputMessage_Pause()));   // ends it
    EXPECT_FALSE(buffer.Insert(0, new InputMessage_Pause()));  // too soon: said to the sender's gateway
    EXPECT_FALSE(buffer.IsPaused());
    EXPECT_TRUE(capture.Contains("player 0 pauses again"));
    buffer.Insert(1, new InputMessage_Pause());  // another player's own allowance
    EXPECT_TRUE(buffer.IsPaused());
    buffer.Insert(1, new InputMessage_Pause());
    FeedPauseGap(buffer, 0);
    buffer.Insert(0, new InputMessage_Pause());
    TakeAll(buffer);
    EXPECT_TRUE(buffer.IsPaused());
}

TEST(GatewayInputBuffer, HistoryKeepsThirtySlotsAndCollectsAPlayersInputs) {
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 35);
    buffer.StartPlayer(1, 33);
    GatewayInputBuffer::Slot slot;
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(buffer.TakeSlot(slot));
    EXPECT_EQ(buffer.FirstSlotNumber(), 32);
    Array<const InputMessage*> entries;
    int32_t first = -1;
    buffer.CollectPlayerInputs(1, entries, first);
    EXPECT_EQ(first, 2);  // slots 0 and 1 left the history
    ASSERT_EQ(entries.Count(), 33u);
    EXPECT_NE(entries[30], nullptr);  // slot 32
    EXPECT_EQ(entries[31], nullptr);  // slots 33 and 34 hold only player 0's
    EXPECT_EQ(entries[32], nullptr);
}

TEST(GatewayInputBuffer, Readiness) {
    GatewayInputBuffer none(0, 0, -1, nullptr);
    EXPECT_TRUE(none.IsReady());

    // Single-machine play: the excluded local player never holds a tick,
    // but an empty buffer (the end of a playback) is not ready.
    GatewayInputBuffer single(1, 0, 0, nullptr);
    single.StartPlayer(0, 1);
    EXPECT_TRUE(single.IsReady());
    GatewayInputBuffer::Slot slot;
    EXPECT_TRUE(single.TakeSlot(slot));
    EXPECT_FALSE(single.IsReady());
    EXPECT_FALSE(single.TakeSlot(slot));
    EXPECT_TRUE(slot.IsEmpty());
    single.Insert(0, Command(1));
    EXPECT_TRUE(single.IsReady());

    GatewayInputBuffer pair(2, 0, -1, nullptr);
    pair.StartPlayer(0, 0);
    pair.StartPlayer(1, 0);
    pair.Insert(0, Heartbeat());
    EXPECT_FALSE(pair.IsReady());
    pair.Exclude(1);
    pair.Exclude(1);
    EXPECT_TRUE(pair.IsReady());
}

TEST(GatewayInputBuffer, RemovalIsPlacedAfterTheSlotItNames) {
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 1);
    buffer.StartPlayer(1, 3);
    // Without the named slot it would go right after slot 0, player 0's
    // last heartbeat.
    auto* removal = new InputMessage_RemovePlayer();
    removal->player = 1;
    removal->afterSlot = 1;
    buffer.Insert(0, removal);
    GatewayInputBuffer::Slot slot;
    buffer.TakeSlot(slot);
    buffer.TakeSlot(slot);
    EXPECT_TRUE(GatewayInputBuffer::IsHeartbeatSlot(slot));
    ASSERT_TRUE(buffer.TakeSlot(slot));
    EXPECT_FALSE(GatewayInputBuffer::IsHeartbeatSlot(slot));
    EXPECT_EQ(slot[0], removal);
}

TEST(GatewayInputBuffer, RemovalNamingASlotFarAwayStaysInTheQueue) {
    // The named slot is a peer's 32 bits: one far ahead goes after every
    // queued slot, one long past as early as its player's order allows.
    const struct {
        const char* label;
        uint32_t afterSlot;
        int taken;
        const char* layout;
    } cases[] = {
        {"far ahead", 0x7FFFFFFFu, 0, "HHHHC"},
        {"long past", 0x80000000u, 2, "CHH"},
    };
    for (const auto& c : cases) {
        GatewayInputBuffer buffer(2, 0, -1, nullptr);
        buffer.StartPlayer(0, 1);
        buffer.StartPlayer(1, 4);
        GatewayInputBuffer::Slot slot;
        for (int i = 0; i < c.taken; ++i)
            buffer.TakeSlot(slot);
        auto* removal = new InputMessage_RemovePlayer();
        removal->player = 1;
        removal->afterSlot = c.afterSlot;
        buffer.Insert(0, removal);
        std::string layout;
        while (buffer.TakeSlot(slot))
            layout += GatewayInputBuffer::IsHeartbeatSlot(slot) ? "H" : "C";
        EXPECT_EQ(layout, c.layout) << c.label;
    }
}

TEST(GatewayInputBuffer, InsertAtSlotKeepsTakenSlotsAndKinds) {
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 3);
    GatewayInputBuffer::Slot slot;
    buffer.TakeSlot(slot);                   // slot 0 taken
    buffer.InsertAtSlot(1, Heartbeat(), 0);  // too late: deleted
    InputMessage* command = Command(5);
    buffer.InsertAtSlot(1, command, 1);  // a command before heartbeat slot 1
    InputMessage* beat = Heartbeat();
    buffer.InsertAtSlot(1, beat, 2);         // now the heartbeat slot moved to 2
    buffer.InsertAtSlot(1, Heartbeat(), 2);  // occupied: deleted
    ASSERT_TRUE(buffer.TakeSlot(slot));
    EXPECT_EQ(slot[1], command);
    ASSERT_TRUE(buffer.TakeSlot(slot));
    EXPECT_EQ(slot[1], beat);
    EXPECT_EQ(buffer.QueuedSlots(), 1u);
}

TEST(GatewayInputBuffer, SlotRecordingLayout) {
    GatewayInputBuffer::Slot slot;
    slot.PushBack(nullptr);
    slot.PushBack(Command(0x01020304));
    ArrayWriter writer;
    ASSERT_TRUE(GatewayInputBuffer::WriteSlot(writer, slot));
    const uint8_t expected[] = {0, 1, kInputMsg_Checksum, 4, 3, 2, 1, 0, 0, 0, 0};
    ASSERT_EQ(writer.Bytes().Count(), sizeof(expected));
    EXPECT_EQ(0, memcmp(writer.Bytes().Data(), expected, sizeof(expected)));

    GatewayInputBuffer::Slot read;
    MemReader reader(expected, sizeof(expected));
    ASSERT_TRUE(GatewayInputBuffer::ReadSlot(reader, 2, read));
    EXPECT_EQ(read[0], nullptr);
    ASSERT_NE(read[1], nullptr);
    EXPECT_EQ(read[1]->PlayerIndex(), 1);
    MemReader shortReader(expected, 6);
    EXPECT_FALSE(GatewayInputBuffer::ReadSlot(shortReader, 2, read));
    EXPECT_EQ(read[1], nullptr);
    delete slot[1];
}

InputMessage* Supplement(uint8_t flags = 0) {
    auto* message = new InputMessage_PadSupplement();
    InputState pad;
    pad.stick[1][0] = 40;
    message->Pack(pad, flags);
    return message;
}

// The mission rules count the pad supplement among their heartbeat kinds;
// the buffer must still keep it inside its heartbeat's slot.
class MissionHeartbeatKinds {
public:
    MissionHeartbeatKinds() {
        GatewayHooks hooks = m_previous;
        hooks.isHeartbeat = [](uint8_t type) {
            return type == kInputMsg_Heartbeat || type == kInputMsg_HeartbeatExtended ||
                   type == kInputMsg_PadSupplement;
        };
        SetGatewayHooks(hooks);
    }
    ~MissionHeartbeatKinds() { SetGatewayHooks(m_previous); }

private:
    GatewayHooks m_previous = GetGatewayHooks();
};

TEST(GatewayInputBuffer, APadSupplementTravelsInsideItsHeartbeat) {
    MissionHeartbeatKinds kinds;
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 0);
    buffer.StartPlayer(1, 0);
    InputMessage* beats[2] = {Heartbeat(), Heartbeat()};
    InputMessage* supplements[2] = {Supplement(), Supplement(InputMessage_PadSupplement::kFlag_RandomDamage)};
    for (int i = 0; i < 2; ++i) {
        buffer.Insert(0, beats[i]);
        buffer.Insert(0, supplements[i]);
        buffer.Insert(1, Heartbeat());
    }
    // Two ticks for each player, not four for player 0.
    EXPECT_EQ(buffer.CountQueuedHeartbeats(0), 2);
    EXPECT_EQ(buffer.QueuedSlots(), 2u);
    EXPECT_TRUE(buffer.IsReady());
    GatewayInputBuffer::Slot slot;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(buffer.TakeSlot(slot));
        EXPECT_TRUE(GatewayInputBuffer::IsHeartbeatSlot(slot));
        ASSERT_EQ(slot[0], beats[i]);
        EXPECT_EQ(slot[0]->Supplement(), supplements[i]);
        EXPECT_EQ(slot[1]->Supplement(), nullptr);
    }
    EXPECT_FALSE(buffer.TakeSlot(slot));

    // A clone of a heartbeat (a growing delay) carries a copy of its
    // supplement; a heartbeat that comes with one takes no other.
    InputMessage* clone = beats[1]->Clone();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->Supplement(), nullptr);
    EXPECT_NE(clone->Supplement(), supplements[1]);
    EXPECT_EQ(static_cast<const InputMessage_PadSupplement*>(clone->Supplement())->Flags(),
              InputMessage_PadSupplement::kFlag_RandomDamage);
    buffer.Insert(0, clone);
    buffer.Insert(0, Supplement());
    EXPECT_EQ(buffer.CountQueuedHeartbeats(0), 1);
    ASSERT_TRUE(buffer.TakeSlot(slot));
    EXPECT_EQ(static_cast<const InputMessage_PadSupplement*>(slot[0]->Supplement())->Flags(),
              InputMessage_PadSupplement::kFlag_RandomDamage);
}

// An extended heartbeat's supplement is the sender's next message, and a
// peer may read the two in different frames: the slot waits for it, or
// that peer would run the tick without it. A plain heartbeat never waits.
TEST(GatewayInputBuffer, AnExtendedHeartbeatsSlotWaitsForItsSupplement) {
    MissionHeartbeatKinds kinds;
    GatewayInputBuffer buffer(2, 0, -1, nullptr);
    buffer.StartPlayer(0, 0);
    buffer.StartPlayer(1, 0);
    auto* extended = new InputMessage_Heartbeat_Extended();
    buffer.Insert(0, extended);
    buffer.Insert(1, Heartbeat());
    EXPECT_FALSE(buffer.IsReady());
    InputMessage* supplement = Supplement();
    buffer.Insert(0, supplement);
    ASSERT_TRUE(buffer.IsReady());
    GatewayInputBuffer::Slot slot;
    ASSERT_TRUE(buffer.TakeSlot(slot));
    EXPECT_EQ(slot[0]->Supplement(), supplement);
}

// What may come before a supplement: only its player's heartbeat, still
// queued and without one. Anything else drops it with one log line.
TEST(GatewayInputBuffer, ASupplementWithoutItsHeartbeatIsDropped) {
    MissionHeartbeatKinds kinds;
    struct Case {
        const char* name;
        std::function<void(GatewayInputBuffer&)> before;
    } const cases[] = {
        {"first message", [](GatewayInputBuffer&) {}},
        {"after a supplement",
         [](GatewayInputBuffer& b) {
             b.Insert(0, Heartbeat());
             b.Insert(0, Supplement());
         }},
        {"after a command",
         [](GatewayInputBuffer& b) {
             b.Insert(0, Heartbeat());
             b.Insert(0, Command(1));
         }},
        {"after its heartbeat was taken",
         [](GatewayInputBuffer& b) {
             b.Insert(0, Heartbeat());
             GatewayInputBuffer::Slot taken;
             b.TakeSlot(taken);
         }},
        {"after another player's heartbeat", [](GatewayInputBuffer& b) { b.Insert(1, Heartbeat()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayInputBuffer buffer(2, 0, -1, nullptr);
        buffer.StartPlayer(0, 0);
        buffer.StartPlayer(1, 0);
        c.before(buffer);
        const uint32_t slots = buffer.QueuedSlots();
        const int32_t beats = buffer.CountQueuedHeartbeats(0);
        test::TraceCapture capture;
        buffer.Insert(0, Supplement(InputMessage_PadSupplement::kFlag_RandomDamage));
        EXPECT_TRUE(capture.Contains("a pad supplement of player 0")) << c.name;
        EXPECT_EQ(buffer.QueuedSlots(), slots);
        EXPECT_EQ(buffer.CountQueuedHeartbeats(0), beats);
        GatewayInputBuffer::Slot slot;
        while (buffer.TakeSlot(slot))
            for (InputMessage* message : slot) {
                if (message != nullptr && message->Supplement() != nullptr) {
                    EXPECT_EQ(static_cast<const InputMessage_PadSupplement*>(message->Supplement())->Flags(), 0);
                }
            }
    }
}

TEST(GatewayInputBuffer, SlotRecordingKeepsASupplementWithItsHeartbeat) {
    GatewayInputBuffer::Slot slot;
    slot.PushBack(Heartbeat());
    slot[0]->AttachSupplement(Supplement(InputMessage_PadSupplement::kFlag_CameraLimit));
    ArrayWriter writer;
    ASSERT_TRUE(GatewayInputBuffer::WriteSlot(writer, slot));
    const Array<uint8_t>& bytes = writer.Bytes();
    ASSERT_EQ(bytes.Count(), 2u + InputMessage_Heartbeat::kPackedSize + 1u + InputMessage_PadSupplement::kPackedSize);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[2 + InputMessage_Heartbeat::kPackedSize], kInputMsg_PadSupplement);

    GatewayInputBuffer::Slot read;
    MemReader reader(bytes.Data(), bytes.Count());
    ASSERT_TRUE(GatewayInputBuffer::ReadSlot(reader, 1, read));
    ASSERT_NE(read[0], nullptr);
    ASSERT_NE(read[0]->Supplement(), nullptr);
    EXPECT_EQ(static_cast<const InputMessage_PadSupplement*>(read[0]->Supplement())->Flags(),
              InputMessage_PadSupplement::kFlag_CameraLimit);
    EXPECT_EQ(read[0]->Supplement()->PlayerIndex(), 0);
    // A byte 2 must be followed by a supplement, after a heartbeat.
    Array<uint8_t> bad(bytes);
    bad[2 + InputMessage_Heartbeat::kPackedSize] = kInputMsg_Pause;
    MemReader badReader(bad.Data(), bad.Count());
    EXPECT_FALSE(GatewayInputBuffer::ReadSlot(badReader, 1, read));
    EXPECT_EQ(read[0], nullptr);
    delete slot[0];
}

}  // namespace
}  // namespace Yx
