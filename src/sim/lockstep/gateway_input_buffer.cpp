/*
 * Merges the players' separate message streams into one queue of slots that the simulation takes
 * from the front. Insert holds messages back until StartPlayer, then sorts them: pauses change
 * counters, supplements join a heartbeat, heartbeats fill the earliest heartbeat slot lacking one
 * of that player, and commands go in front of it. TakeSlot moves the front slot into a bounded
 * history that keeps its messages alive; it checks neither IsReady nor IsPaused, so its caller
 * must. A slot's kind is read from its first entry, so heartbeats and commands must not share one.
 */
#include "sim/lockstep/gateway_input_buffer.h"

#include <algorithm>

#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/game_session.h"
#include "net/net_msg_input_delay.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

namespace {

bool IsHeartbeat(const InputMessage* message) { return message != nullptr && IsHeartbeatType(message->Type()); }

bool IsSupplement(const InputMessage* message) {
    return message != nullptr && message->Type() == kInputMsg_PadSupplement;
}

// Deletes supplement, so the caller must not touch it afterwards; where completes the log
// sentence.
void DropSupplement(int32_t player, InputMessage* supplement, const char* where) {
    Trace::Printf(TT_Net, TL_Warning, "GatewayInputBuffer: a pad supplement of player %d %s; dropped", player, where);
    delete supplement;
}

// Marks a player that has not started a pause yet. Zero would not do, since a pause can start at
// heartbeat count 0.
constexpr uint32_t kNoPause = ~0u;

}  // namespace

GatewayInputBuffer::GatewayInputBuffer(int32_t playerCount, uint32_t delay, int32_t excludedPlayer,
                                       GameSession* session)
    : m_started(kMEMTAG_TitleMisc),
      m_pending(kMEMTAG_TitleMisc),
      m_slots(kMEMTAG_TitleMisc),
      m_history(kMEMTAG_TitleMisc),
      m_pauseCountdown(kMEMTAG_TitleMisc),
      m_paused(kMEMTAG_TitleMisc),
      m_heartbeatsIn(kMEMTAG_TitleMisc),
      m_lastPauseStart(kMEMTAG_TitleMisc),
      m_awaitingSupplement(kMEMTAG_TitleMisc),
      m_excluded(kMEMTAG_TitleMisc),
      m_playerCount(std::max(playerCount, 0)) {
    m_started.Resize(uint32_t(m_playerCount));
    m_pauseCountdown.Resize(uint32_t(m_playerCount));
    m_paused.Resize(uint32_t(m_playerCount));
    m_pending.Resize(uint32_t(m_playerCount));
    m_heartbeatsIn.Resize(uint32_t(m_playerCount));
    m_lastPauseStart.Resize(uint32_t(m_playerCount));
    m_awaitingSupplement.Resize(uint32_t(m_playerCount));
    for (int32_t i = 0; i < m_playerCount; ++i) {
        m_heartbeatsIn[uint32_t(i)] = 0;
        m_lastPauseStart[uint32_t(i)] = kNoPause;
        m_awaitingSupplement[uint32_t(i)] = nullptr;
        m_started[uint32_t(i)] = 0;
        m_pauseCountdown[uint32_t(i)] = 0;
        m_paused[uint32_t(i)] = 0;
        m_pending[uint32_t(i)].SetTag(kMEMTAG_TitleMisc);
    }
    if (excludedPlayer >= 0)
        m_excluded.PushBack(excludedPlayer);
    if (m_playerCount > 0 && session != nullptr)
        session->SendMessage(new NetMsgInputDelay(delay));
}

GatewayInputBuffer::~GatewayInputBuffer() {
    // Clear frees the queue and the history only; messages of players not started yet are in
    // neither and are freed below.
    Clear();
    for (Array<InputMessage*>& pending : m_pending)
        for (InputMessage* message : pending)
            delete message;
}

GatewayInputBuffer::Slot GatewayInputBuffer::NewSlot() const {
    Slot slot(kMEMTAG_TitleMisc);
    slot.Resize(uint32_t(m_playerCount));
    for (InputMessage*& entry : slot)
        entry = nullptr;
    return slot;
}

void GatewayInputBuffer::InsertSlotAt(uint32_t index) {
    m_slots.PushBack(NewSlot());
    // Turns the slot just appended into place and shifts the later ones back by one: with four
    // slots A B C D and index 1, the new slot N gives A N B C D. An index equal to the old count
    // leaves it at the end.
    std::rotate(m_slots.begin() + index, m_slots.end() - 1, m_slots.end());
}

void GatewayInputBuffer::DeleteMessages(Slot& slot) {
    for (InputMessage*& message : slot) {
        delete message;
        message = nullptr;
    }
}

// The first entry present decides for the whole slot. A slot without entries answers false, like a
// command slot.
bool GatewayInputBuffer::IsHeartbeatSlot(const Slot& slot) {
    for (const InputMessage* message : slot)
        if (message != nullptr)
            return IsHeartbeat(message);
    return false;
}

bool GatewayInputBuffer::IsStarted(int32_t player) const { return IsPlayer(player) && m_started[uint32_t(player)]; }

void GatewayInputBuffer::StartPlayer(int32_t player, uint32_t heartbeats) {
    if (!IsPlayer(player))
        return;
    OsLock lock(m_lock);
    const uint32_t p = uint32_t(player);
    if (m_started[p])
        return;
    // Slots queued by other players are shared, not doubled: with a delay of 3 and two slots
    // queued, one more is added.
    while (m_slots.Count() < heartbeats)
        m_slots.PushBack(NewSlot());
    for (uint32_t i = 0; i < heartbeats; ++i) {
        InputMessage_Heartbeat* empty = new InputMessage_Heartbeat();
        if (empty == nullptr)
            continue;
        empty->SetPlayerIndex(player);
        Slot& slot = m_slots[i];
        // A slot of the delay can hold an entry of this player only when it
        // was placed at a slot number (drop synchronisation); keep that one.
        if (slot[p] == nullptr)
            slot[p] = empty;
        else
            delete empty;
    }
    // The delay's heartbeats count as sent, so the pause gap is measured from the same number on
    // each machine that uses the same delay.
    m_heartbeatsIn[p] += heartbeats;
    // Must be set before the pending messages are replayed, or InsertLocked would put them back
    // into m_pending.
    m_started[p] = 1;
    Array<InputMessage*> pending = std::move(m_pending[p]);
    m_pending[p] = Array<InputMessage*>(kMEMTAG_TitleMisc);
    for (InputMessage* message : pending)
        InsertLocked(player, message);
}

bool GatewayInputBuffer::Insert(int32_t player, InputMessage* message) {
    if (message == nullptr)
        return true;
    if (!IsPlayer(player)) {
        Trace::Printf(TT_Net, TL_Warning, "GatewayInputBuffer::Insert: player %d is not one of %d; dropped", player,
                      m_playerCount);
        delete message;
        return true;
    }
    OsLock lock(m_lock);
    return InsertLocked(player, message);
}

// The slot was arranged before it was recorded, so it goes to the queue's end as it stands,
// without the search that Insert makes and without regard to m_started. The caller's slot comes
// back empty, since its messages now belong to the buffer or are deleted.
void GatewayInputBuffer::AppendRecordedSlot(Slot& slot) {
    OsLock lock(m_lock);
    Slot entries = NewSlot();
    bool any = false;
    for (uint32_t i = 0; i < slot.Count(); ++i) {
        InputMessage* message = slot[i];
        slot[i] = nullptr;
        if (message == nullptr)
            continue;
        if (i >= entries.Count()) {
            delete message;
            continue;
        }
        if (message->Type() == kInputMsg_Pause) {
            TogglePause(int32_t(i));
            delete message;
            continue;
        }
        if (IsSupplement(message)) {
            DropSupplement(int32_t(i), message, "is no heartbeat's");
            continue;
        }
        // Keeps the count that TogglePause measures its gap with, as InsertLocked does for live
        // input.
        if (IsHeartbeat(message))
            ++m_heartbeatsIn[i];
        entries[i] = message;
        any = true;
    }
    slot.Clear();
    if (any)
        m_slots.PushBack(std::move(entries));
}

// The caller holds m_lock and has checked player and message. Ownership of message passes here on
// each path, also when the answer is false.
bool GatewayInputBuffer::InsertLocked(int32_t player, InputMessage* message) {
    const uint32_t p = uint32_t(player);
    // Kept in send order until StartPlayer has put the delay's heartbeats in front.
    if (!m_started[p]) {
        m_pending[p].PushBack(message);
        return true;
    }
    // Any message but a supplement ends the chance of the previous heartbeat to get one, so the
    // mark is cleared first and put back only for a supplement.
    InputMessage* const awaiting = m_awaitingSupplement[p];
    m_awaitingSupplement[p] = nullptr;
    if (IsSupplement(message)) {
        m_awaitingSupplement[p] = awaiting;
        AttachSupplement(player, message);
        return true;
    }
    // A pause takes no slot. It acts on the counters at once, and the countdown delays its effect
    // to the right tick.
    if (message->Type() == kInputMsg_Pause) {
        const bool toggled = TogglePause(player);
        delete message;
        return toggled;
    }
    if (message->Type() == kInputMsg_RemovePlayer) {
        // The slot number is a peer's 32 bits: worked out wide, so that one far
        // ahead or long past lands at the queue's end or front.
        const int64_t named = int32_t(static_cast<InputMessage_RemovePlayer*>(message)->afterSlot);
        // Index of the queued slot just after the named one. With m_firstSlotNumber 10 and
        // afterSlot 12 this is 3, which is slot number 13; with only two slots queued it is cut to
        // 2, the end.
        const int64_t from = named - m_firstSlotNumber + 1;
        InsertCommand(player, message, from > 0 ? uint32_t(std::min<int64_t>(from, m_slots.Count())) : 0);
        return true;
    }
    if (IsHeartbeat(message)) {
        ++m_heartbeatsIn[p];
        // A heartbeat that already carries its supplement, such as one read from a stream, waits
        // for none.
        m_awaitingSupplement[p] = message->Supplement() == nullptr ? message : nullptr;
        // Filling the earliest gap puts the nth heartbeat of each player into the same slot,
        // whichever player's arrives first. Only when no gap is left does the queue grow by a
        // tick.
        for (Slot& slot : m_slots)
            if (slot[p] == nullptr && IsHeartbeatSlot(slot)) {
                slot[p] = message;
                return true;
            }
        m_slots.PushBack(NewSlot());
        m_slots.Back()[p] = message;
        return true;
    }
    InsertCommand(player, message, 0);
    return true;
}

void GatewayInputBuffer::AttachSupplement(int32_t player, InputMessage* supplement) {
    // A reference into the array, so that clearing it below makes a second supplement in a row be
    // dropped.
    InputMessage*& heartbeat = m_awaitingSupplement[uint32_t(player)];
    if (heartbeat == nullptr) {
        DropSupplement(player, supplement, "follows no heartbeat of its slot");
        return;
    }
    heartbeat->AttachSupplement(supplement);
    heartbeat = nullptr;
}

// Commands keep their player's send order and stay before the heartbeat the
// player sent after them: the search runs from just after the player's last
// heartbeat before the first heartbeat slot that still lacks one of his.
void GatewayInputBuffer::InsertCommand(int32_t player, InputMessage* message, uint32_t from) {
    const uint32_t p = uint32_t(player);
    // Index i ends at the slot of the player's next heartbeat, or at the queue's end; the command
    // must stand before it.
    uint32_t i = from;
    while (i < m_slots.Count() && !(m_slots[i][p] == nullptr && IsHeartbeatSlot(m_slots[i])))
        ++i;
    // Index j is one past the player's last queued heartbeat, so the command cannot slip in front
    // of a tick the player sent earlier.
    uint32_t j = from;
    for (uint32_t k = from; k < i; ++k)
        if (IsHeartbeat(m_slots[k][p]))
            j = k + 1;
    // Gaps between j and i are in command slots, since a heartbeat slot lacking this player would
    // have ended the first search. Example: the player has heartbeats in slots 0 and 1, slot 2
    // holds another player's command and slot 3 is a heartbeat slot without him. Then j is 2 and i
    // is 3, and the command shares slot 2; a second one finds it filled and gets a new slot at 3.
    for (uint32_t k = j; k < i; ++k)
        if (m_slots[k][p] == nullptr) {
            m_slots[k][p] = message;
            return;
        }
    InsertSlotAt(i);
    m_slots[i][p] = message;
}

// One message serves both ways: it cancels a pause still counting down, ends one in force, or else
// starts one. Only a start is held to the gap, so a player can always resume.
bool GatewayInputBuffer::TogglePause(int32_t player) {
    const uint32_t p = uint32_t(player);
    if (m_pauseCountdown[p] != 0) {
        m_pauseCountdown[p] = 0;
        return true;
    }
    if (m_paused[p]) {
        m_paused[p] = 0;
        return true;
    }
    const uint32_t last = m_lastPauseStart[p];
    // Counted in the player's own heartbeats, not in time. After a start at count 100, another at
    // 120 is refused and one at 130 is accepted.
    if (last != kNoPause && m_heartbeatsIn[p] - last < kPauseGapHeartbeats) {
        Trace::Printf(TT_Net, TL_Warning, "GatewayInputBuffer: player %d pauses again within %u ticks; refused", player,
                      kPauseGapHeartbeats);
        return false;
    }
    m_lastPauseStart[p] = m_heartbeatsIn[p];
    // The pause follows the heartbeats the player sent before it: with three queued it takes hold
    // when the third is taken, with none it holds at once.
    const int32_t queued = CountQueuedHeartbeats(player);
    if (queued == 0)
        m_paused[p] = 1;
    else
        m_pauseCountdown[p] = uint32_t(queued);
    return true;
}

bool GatewayInputBuffer::IsPaused() const {
    if (m_localPause)
        return true;
    for (uint8_t paused : m_paused)
        if (paused)
            return true;
    return false;
}

// Only the first heartbeat slot is examined; command slots before it are passed over, since they
// are applied with its tick. Without a heartbeat slot the last line decides.
bool GatewayInputBuffer::IsReady() const {
    if (m_playerCount == 0)
        return true;
    for (const Slot& slot : m_slots) {
        if (!IsHeartbeatSlot(slot))
            continue;
        for (int32_t p = 0; p < m_playerCount; ++p) {
            const InputMessage* entry = slot[uint32_t(p)];
            if (entry == nullptr && !IsExcluded(p))
                return false;
            // An extended heartbeat's supplement is its next message: a
            // tick taken between the two would run without it here and
            // with it on a peer that had both.
            if (entry != nullptr && entry == m_awaitingSupplement[uint32_t(p)] &&
                entry->Type() == kInputMsg_HeartbeatExtended && !IsExcluded(p))
                return false;
        }
        return true;
    }
    // Single-machine play submits the local heartbeat each tick; an empty
    // buffer (the end of a playback) holds the game instead of taking from
    // nothing.
    return m_playerCount == 1 && !m_excluded.IsEmpty() && !m_slots.IsEmpty();
}

bool GatewayInputBuffer::IsFrontHeartbeat() const { return !m_slots.IsEmpty() && IsHeartbeatSlot(m_slots[0]); }

// The pointers in out stay valid until the 30th later take pushes this slot out of the history, or
// until Clear.
bool GatewayInputBuffer::TakeSlot(Slot& out) {
    out.Clear();
    if (m_slots.IsEmpty())
        return false;
    Slot taken = std::move(m_slots[0]);
    m_slots.RemoveAt(0);
    // Worked out before the slot is moved into the history, because the pause countdowns run on
    // ticks and a command slot is none.
    const bool heartbeat = IsHeartbeatSlot(taken);
    if (m_history.Count() >= kHistorySlots) {
        DeleteMessages(m_history[0]);
        m_history.RemoveAt(0);
    }
    // A supplement coming after this is too late for its tick.
    for (uint32_t p = 0; p < taken.Count() && p < m_awaitingSupplement.Count(); ++p)
        if (m_awaitingSupplement[p] == taken[p])
            m_awaitingSupplement[p] = nullptr;
    out.Append(taken.Data(), taken.Count());
    m_history.PushBack(std::move(taken));
    // Command slots are numbered too, so slot numbers run ahead of ticks.
    ++m_firstSlotNumber;
    if (heartbeat)
        for (int32_t p = 0; p < m_playerCount; ++p) {
            uint32_t& countdown = m_pauseCountdown[uint32_t(p)];
            if (countdown != 0 && --countdown == 0)
                m_paused[uint32_t(p)] = 1;
        }
    return true;
}

int32_t GatewayInputBuffer::CountQueuedHeartbeats(int32_t player) const {
    if (!IsPlayer(player))
        return 0;
    int32_t count = 0;
    for (const Slot& slot : m_slots)
        count += IsHeartbeat(slot[uint32_t(player)]) ? 1 : 0;
    return count;
}

// Lifts the wait for the player in IsReady; entries he has queued already stay and are still
// taken.
void GatewayInputBuffer::Exclude(int32_t player) {
    if (!IsExcluded(player))
        m_excluded.PushBack(player);
}

void GatewayInputBuffer::InsertAtSlot(int32_t player, InputMessage* message, int32_t slot) {
    if (message == nullptr)
        return;
    if (!IsPlayer(player) || slot < m_firstSlotNumber) {
        delete message;
        return;
    }
    // A supplement reaches a slot number only inside its heartbeat.
    if (IsSupplement(message)) {
        DropSupplement(player, message, "is no heartbeat's");
        return;
    }
    const uint32_t p = uint32_t(player);
    OsLock lock(m_lock);
    // The check above rules out a negative difference. With m_firstSlotNumber 40, slot 42 is index
    // 2 of the queue.
    const uint32_t target = uint32_t(slot - m_firstSlotNumber);
    // Beyond the queue there is no slot to aim at, so the message goes the normal way, which may
    // also hold it back for a player not started.
    if (target >= m_slots.Count()) {
        InsertLocked(player, message);
        return;
    }
    if (m_slots[target][p] != nullptr) {
        delete message;
        return;
    }
    const bool heartbeat = IsHeartbeat(message);
    const Slot& at = m_slots[target];
    const bool empty = std::all_of(at.begin(), at.end(), [](const InputMessage* m) { return m == nullptr; });
    // The named slot is of the other kind, and mixing would spoil IsHeartbeatSlot. An empty slot
    // has no kind yet and takes either.
    if (!empty && IsHeartbeatSlot(at) != heartbeat) {
        uint32_t next = target + 1;
        while (next < m_slots.Count() && IsHeartbeatSlot(m_slots[next]) != heartbeat)
            ++next;
        if (next < m_slots.Count()) {
            if (m_slots[next][p] != nullptr) {
                delete message;
                return;
            }
            // Brings the next slot of the right kind forward instead of adding one, which for a
            // heartbeat would add a tick. With target 2 and next 4, slots 0 1 2 3 4 become 0 1 4 2
            // 3.
            Slot moved = std::move(m_slots[next]);
            m_slots.RemoveAt(next);
            m_slots.PushBack(std::move(moved));
            std::rotate(m_slots.begin() + target, m_slots.end() - 1, m_slots.end());
        } else {
            InsertSlotAt(target);
        }
    }
    m_slots[target][p] = message;
}

// The entries stay the buffer's own and are only borrowed.
void GatewayInputBuffer::CollectPlayerInputs(int32_t player, Array<const InputMessage*>& entries,
                                             int32_t& firstSlot) const {
    entries.Clear();
    // The history ends just before the queue's front: with front number 40 and 30 slots kept, the
    // first entry is slot 10.
    firstSlot = m_firstSlotNumber - int32_t(m_history.Count());
    if (!IsPlayer(player))
        return;
    for (const Array<Slot>* slots : {&m_history, &m_slots})
        for (const Slot& slot : *slots)
            entries.PushBack(slot[uint32_t(player)]);
}

void GatewayInputBuffer::Clear() {
    for (Array<Slot>* slots : {&m_slots, &m_history}) {
        for (Slot& slot : *slots)
            DeleteMessages(slot);
        slots->Clear();
    }
    // These point at heartbeats deleted just above; a supplement arriving later would be attached
    // to freed memory.
    for (InputMessage*& awaiting : m_awaitingSupplement)
        awaiting = nullptr;
    m_firstSlotNumber = 0;
    m_localPause = false;
}

bool GatewayInputBuffer::WriteSlot(Stream& stream, const Slot& slot) {
    for (InputMessage* message : slot) {
        const InputMessage* supplement = message != nullptr ? message->Supplement() : nullptr;
        // The supplement is written right after its heartbeat, so ReadSlot can join them again
        // without searching. A slot with a supplemented heartbeat, a gap and a plain heartbeat
        // gets the bytes 2, 0 and 1, each followed by its messages.
        uint8_t present = message == nullptr ? 0 : (supplement != nullptr ? 2 : 1);
        if (!stream.Serialize(&present, 1) || (present && !InputMessage::Write(stream, *message)))
            return false;
        if (supplement != nullptr && !InputMessage::Write(stream, const_cast<InputMessage&>(*supplement)))
            return false;
    }
    return true;
}

bool GatewayInputBuffer::ReadSlot(Stream& stream, int32_t players, Slot& slot) {
    DeleteMessages(slot);
    slot.Clear();
    // Each player takes at least one byte, so a count above the bytes left cannot be right and is
    // refused before memory is asked for.
    if (players < 0 || uint64_t(players) > stream.BytesLeft() || !slot.TryResize(uint32_t(players)))
        return false;
    for (InputMessage*& entry : slot)
        entry = nullptr;
    for (int32_t p = 0; p < players; ++p) {
        uint8_t present = 0;
        if (!stream.Serialize(&present, 1))
            return false;
        if (present == 0)
            continue;
        // After an unknown type the payload's length is unknown, so the rest
        // of the stream cannot be read either.
        InputMessage* message = InputMessage::Read(stream, p);
        // Stored before the checks, so that DeleteMessages also frees this message when they fail.
        slot[uint32_t(p)] = message;
        if (message == nullptr || present > 2) {
            DeleteMessages(slot);
            return false;
        }
        if (present == 2) {
            InputMessage* supplement = InputMessage::Read(stream, p);
            // A null supplement fails this test too, so a failed read and a message of the wrong
            // type end alike.
            if (!IsSupplement(supplement) || !IsHeartbeat(message)) {
                delete supplement;
                DeleteMessages(slot);
                return false;
            }
            message->AttachSupplement(supplement);
        }
    }
    return true;
}

}  // namespace Yx
