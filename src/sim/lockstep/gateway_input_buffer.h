// GatewayInputBuffer: the lock-step input messages of one group of players
// between their arrival and the tick that takes them, arranged into slots.
//
// A heartbeat slot holds at most one heartbeat per player and stands for one
// tick; a command slot holds at most one command per player and is applied
// just before the next heartbeat slot. Every machine builds the same slot
// sequence from the same messages, whatever order they arrive in (each
// player's own messages arriving in send order), so every machine applies
// the same commands at the same tick.
//
// A pad supplement is no entry of its own: it joins the heartbeat its
// player sent right before it (AttachSupplement), so it stays in that
// heartbeat's slot, never counts as a tick and is cloned with it; the slot
// of an extended heartbeat waits for it. One that follows anything else, or
// comes after its heartbeat was taken, is dropped with a log line.
//
// The buffer owns its messages, also after their slot was taken: a message
// is deleted when its slot leaves the history (30 slots) or the buffer is
// cleared. Threading: main thread; StartPlayer and Insert hold the buffer's
// lock, taking, readiness and counting do not.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/os/os_sync.h"

namespace Yx {

class GameSession;
class InputMessage;
class Stream;

class GatewayInputBuffer {
public:
    using Slot = Array<InputMessage*>;
    static constexpr uint32_t kHistorySlots = 30;
    // A player starts at most one pause per this many of its heartbeats (one
    // second of play), so that no peer can hold the game by toggling.
    static constexpr uint32_t kPauseGapHeartbeats = 30;

    // All slots empty; excludedPlayer (when >= 0) is not waited for. With
    // players, session (when given) sends every peer this machine's delay.
    GatewayInputBuffer(int32_t playerCount, uint32_t delay, int32_t excludedPlayer, GameSession* session);
    ~GatewayInputBuffer();
    GatewayInputBuffer(const GatewayInputBuffer&) = delete;
    GatewayInputBuffer& operator=(const GatewayInputBuffer&) = delete;

    // Puts heartbeats empty heartbeats (the input delay) in front of the
    // player's input, then its pending messages. Nothing when the player is
    // started already or unknown.
    void StartPlayer(int32_t player, uint32_t heartbeats);
    // Takes ownership (an unknown player's message is deleted). False only
    // for a pause message whose pause was refused (kPauseGapHeartbeats): the
    // sender's pause state did not change.
    bool Insert(int32_t player, InputMessage* message);
    // Drop synchronisation: the message at slot number slot; deleted when
    // that slot is taken already or holds an entry of player.
    void InsertAtSlot(int32_t player, InputMessage* message, int32_t slot);

    // Playback: appends a recorded slot (its entries beyond the players are
    // deleted) and takes its messages. Pause messages toggle their player's
    // pause at once and are dropped; a slot left empty is dropped too.
    void AppendRecordedSlot(Slot& slot);

    // The front heartbeat slot has a heartbeat of every player not
    // excluded, and each extended heartbeat that came without its pad
    // supplement has it (the supplement is the sender's next message). A buffer without players is ready; one with a single,
    // excluded player is ready while it holds any slot.
    bool IsReady() const;
    bool IsPaused() const;
    // Moves the front slot's entries into out (the buffer keeps owning
    // them) and keeps the slot in the history. False, leaving out empty,
    // when no slot is queued.
    bool TakeSlot(Slot& out);
    // True when the front slot is a heartbeat slot.
    bool IsFrontHeartbeat() const;
    uint32_t QueuedSlots() const { return m_slots.Count(); }

    int32_t CountQueuedHeartbeats(int32_t player) const;
    void Exclude(int32_t player);
    bool IsExcluded(int32_t player) const { return m_excluded.Find(player) >= 0; }
    bool IsStarted(int32_t player) const;
    // Player's entries of the history (oldest first) and of the queue; the
    // first is slot number firstSlot. Empty entries stay null.
    void CollectPlayerInputs(int32_t player, Array<const InputMessage*>& entries, int32_t& firstSlot) const;
    void Clear();

    int32_t PlayerCount() const { return m_playerCount; }
    int32_t FirstSlotNumber() const { return m_firstSlotNumber; }
    void SetLocalPause(bool paused) { m_localPause = paused; }

    static bool IsHeartbeatSlot(const Slot& slot);
    // Recording layout of a slot: per player a byte 0 (no entry), a byte 1
    // and the message (type byte and payload), or a byte 2, the heartbeat
    // and its pad supplement.
    static bool WriteSlot(Stream& stream, const Slot& slot);
    // Reads players entries. An unknown type, a short stream or a refused
    // payload answers false with the slot's entries empty.
    static bool ReadSlot(Stream& stream, int32_t players, Slot& slot);

private:
    bool IsPlayer(int32_t player) const { return player >= 0 && player < m_playerCount; }
    Slot NewSlot() const;
    bool InsertLocked(int32_t player, InputMessage* message);
    // Hands supplement to the heartbeat the player sent just before it, when
    // that one is still queued; else deletes it with a log line.
    void AttachSupplement(int32_t player, InputMessage* supplement);
    void InsertCommand(int32_t player, InputMessage* message, uint32_t from);
    void InsertSlotAt(uint32_t index);
    // False when a new pause was refused.
    bool TogglePause(int32_t player);
    static void DeleteMessages(Slot& slot);

    Array<uint8_t> m_started;
    Array<Array<InputMessage*>> m_pending;
    Array<Slot> m_slots;
    Array<Slot> m_history;
    // Heartbeats, not bytes: a peer far ahead may have more than 255 queued.
    Array<uint32_t> m_pauseCountdown;
    Array<uint8_t> m_paused;
    // Per player: heartbeats inserted so far, and that count when its last
    // pause started. Both follow the player's own send order, so every peer
    // counts alike.
    Array<uint32_t> m_heartbeatsIn;
    Array<uint32_t> m_lastPauseStart;
    // Per player: the queued heartbeat that was the player's last message
    // and has no supplement yet, or null.
    Array<InputMessage*> m_awaitingSupplement;
    Array<int32_t> m_excluded;
    int32_t m_playerCount = 0;
    int32_t m_firstSlotNumber = 0;
    OsCriticalSection m_lock;
    bool m_localPause = false;
};

}  // namespace Yx
