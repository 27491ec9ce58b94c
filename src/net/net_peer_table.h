// The player table of a network session: one NetPeer per player index (at
// most kNetMaxPlayers), the player of each socket connection, the pairs of
// players that reach each other through the host (relay rows), the local
// player's index and the slots held for players who closed their side.
//
// The table only grows while a session runs: it is reset to a size when the
// registration completes and grown by a larger description. Peers are owned
// by the table. Threading: main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"
#include "net/net_identity.h"
#include "net/net_socket.h"

namespace Yx {

// How far a player got into the session.
enum NetPeerState : int32_t {
    kNPS_Added = 1,
    kNPS_Addressed = 2,   // its address is known
    kNPS_Registered = 3,  // its NetMsgRegister arrived
    kNPS_Arbitrated = 4,  // it answered the arbitration
};

// Link kinds of a police report, per player index of the reporter's table.
enum NetLinkKind : int32_t {
    kLINK_Free = 0,     // no player at the index
    kLINK_None = 1,     // no direct link
    kLINK_Direct = 2,   // linked to the session's owner entry (the reporter itself too)
    kLINK_Relayed = 3,  // reached through the host
};

// One player.
struct NetPeer {
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    int32_t index = -1;
    // Socket connection; -1 when the player is reached only through the host.
    int32_t connection = -1;
    bool hasAddress = false;
    NetAddress address;
    // The player's platform user.
    uint64_t guid = 0;
    // Voice goes to this player (the session manager's voice chat sets it).
    bool voiceWanted = false;
    // The player's last police report: per player index the link kind, the
    // round trip and its deviation [ms], the loss and the allowed loss.
    Array<int32_t> linkKinds = Array<int32_t>(kMEMTAG_Network);
    Array<float> pings = Array<float>(kMEMTAG_Network);
    Array<float> jitters = Array<float>(kMEMTAG_Network);
    Array<float> losses = Array<float>(kMEMTAG_Network);
    Array<float> allowedLosses = Array<float>(kMEMTAG_Network);
    int32_t strikes = 0;
    // Route score (the host choice prefers lower).
    float score = 0.0f;
    int32_t state = kNPS_Added;
    // The last voice block read for this player.
    Array<uint8_t> voiceBuffer = Array<uint8_t>(kMEMTAG_Network);
    uint32_t voiceLength = 0;

    bool IsRegistered() const { return state >= kNPS_Registered; }
};

class NetPeerTable {
public:
    NetPeerTable();
    ~NetPeerTable();
    NetPeerTable(const NetPeerTable&) = delete;
    NetPeerTable& operator=(const NetPeerTable&) = delete;

    // Every peer goes; the table has size free slots (at most
    // kNetMaxPlayers).
    void Reset(uint32_t size);
    // Grows the table to size slots (at most kNetMaxPlayers); never shrinks.
    void Grow(uint32_t size);
    uint32_t Size() const { return m_peers.Count(); }

    // Null for a free or out-of-range index.
    NetPeer* Peer(int32_t index) const;
    bool IsPresent(int32_t index) const { return Peer(index) != nullptr; }
    // Present, or the slot of a player who closed its side.
    bool IsPresentOrHeld(int32_t index) const;
    uint32_t PresentCount() const;
    // -1 for an empty table.
    int32_t HighestIndex() const;
    // The lowest free index, -1 when the table is full.
    int32_t FirstFree() const { return m_firstFree; }

    // A peer at index (-1: the first free one) with the connection (-1:
    // none) and GUID. Answers its index, -1 when the slot is taken or out of
    // range or the table is full. The new index's entries in every present
    // peer's report become a direct link with no loss.
    int32_t Add(int32_t index, int32_t connection, uint64_t guid);
    // The peer leaves; its slot is held when hold is set.
    void Remove(int32_t index, bool hold);
    // The players at a and b exchange indices (either may be free): their
    // connections, the local index, held slots, relay rows and every
    // report's entries follow. Nothing outside the table.
    void SwapSlots(int32_t a, int32_t b);
    // The player of a connection, -1 when none.
    int32_t IndexOfConnection(int32_t connection) const;
    // Raises the peer's state to addressed.
    void SetAddress(int32_t index, const NetAddress& address);

    int32_t LocalIndex() const { return m_localIndex; }
    void SetLocalIndex(int32_t index) { m_localIndex = index; }
    NetPeer* Local() const { return Peer(m_localIndex); }

    // Relay rows: symmetric, without duplicates.
    void AddRelayPair(int32_t a, int32_t b);
    // Empty for an index without a row.
    const Array<int32_t>& RelayRow(int32_t index) const;
    bool IsRelayed(int32_t index) const { return !RelayRow(index).IsEmpty(); }
    bool InRelayRow(int32_t index, int32_t other) const { return RelayRow(index).Find(other) >= 0; }

private:
    void UpdateFirstFree();

    Array<NetPeer*> m_peers;
    int32_t m_byConnection[NetSocket::kMaxConnections];
    Array<Array<int32_t>> m_relayRows;
    Array<int32_t> m_heldSlots;
    int32_t m_firstFree = -1;
    int32_t m_localIndex = -1;
};

}  // namespace Yx
