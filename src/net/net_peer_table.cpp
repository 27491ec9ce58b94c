/*
 * Keeps players in an array of slots, with a map from connection back to index and relay rows
 * beside it. Adding, removing and swapping must keep these in step with the local index and the
 * held slots, since lookups read them without cross-checking. The lowest free slot is cached, so a
 * change to the slots ends by recomputing it. Lookups with a bad index answer null, -1 or an empty
 * row.
 */
#include "net/net_peer_table.h"

#include "core/memory.h"
#include "core/memory_tag.h"
#include "net/net_message.h"

namespace Yx {

namespace {

// Static, so that RelayRow can return a reference for an index without a row.
const Array<int32_t>& EmptyRow() {
    static const Array<int32_t> s_empty(kMEMTAG_Network);
    return s_empty;
}

}  // namespace

// Because this is noexcept, a null block makes the new expression yield null without running the
// constructor; the null check in Add relies on that.
void* NetPeer::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetPeer::operator delete(void* block) noexcept { Memory::Free(block); }

NetPeerTable::NetPeerTable()
    : m_peers(kMEMTAG_Container), m_relayRows(kMEMTAG_Container), m_heldSlots(kMEMTAG_Network) {
    for (int32_t& index : m_byConnection)
        index = -1;
}

NetPeerTable::~NetPeerTable() { Reset(0); }

// The slots hold owning raw pointers, so the peers are deleted before the array is cleared. Grow
// then refills it with null slots and recomputes the first free one.
void NetPeerTable::Reset(uint32_t size) {
    for (NetPeer* peer : m_peers)
        delete peer;
    m_peers.Clear();
    m_relayRows.Clear();
    m_heldSlots.Clear();
    for (int32_t& index : m_byConnection)
        index = -1;
    m_localIndex = -1;
    Grow(size);
}

void NetPeerTable::Grow(uint32_t size) {
    if (size > kNetMaxPlayers)
        size = kNetMaxPlayers;
    while (m_peers.Count() < size)
        m_peers.PushBack(nullptr);
    UpdateFirstFree();
}

NetPeer* NetPeerTable::Peer(int32_t index) const {
    return index >= 0 && uint32_t(index) < m_peers.Count() ? m_peers[uint32_t(index)] : nullptr;
}

bool NetPeerTable::IsPresentOrHeld(int32_t index) const { return IsPresent(index) || m_heldSlots.Find(index) >= 0; }

uint32_t NetPeerTable::PresentCount() const {
    uint32_t count = 0;
    for (const NetPeer* peer : m_peers)
        count += peer != nullptr ? 1u : 0u;
    return count;
}

int32_t NetPeerTable::HighestIndex() const {
    for (int32_t i = int32_t(m_peers.Count()) - 1; i >= 0; --i)
        if (m_peers[uint32_t(i)] != nullptr)
            return i;
    return -1;
}

// A held slot counts as free here, because only the peer pointer is looked at.
void NetPeerTable::UpdateFirstFree() {
    m_firstFree = -1;
    for (uint32_t i = 0; i < m_peers.Count(); ++i) {
        if (m_peers[i] == nullptr) {
            m_firstFree = int32_t(i);
            return;
        }
    }
}

int32_t NetPeerTable::Add(int32_t index, int32_t connection, uint64_t guid) {
    if (index < 0)
        index = m_firstFree;
    // A full table leaves m_firstFree at -1, so this also refuses the automatic choice. Nothing
    // has been changed yet at this point.
    if (index < 0 || uint32_t(index) >= m_peers.Count() || m_peers[uint32_t(index)] != nullptr)
        return -1;
    NetPeer* peer = new NetPeer;
    if (peer == nullptr)
        return -1;
    peer->index = index;
    peer->connection = connection;
    peer->guid = guid;
    m_peers[uint32_t(index)] = peer;
    if (connection >= 0 && connection < NetSocket::kMaxConnections)
        m_byConnection[connection] = index;
    // The slot has a player again, so it must not stay held.
    m_heldSlots.Remove(index);
    // A report may be shorter than the table, so each list is checked against its own length. The
    // new peer's lists are still empty and are skipped.
    for (NetPeer* other : m_peers) {
        if (other == nullptr || uint32_t(index) >= other->linkKinds.Count())
            continue;
        other->linkKinds[uint32_t(index)] = kLINK_Direct;
        for (Array<float>* values : {&other->pings, &other->jitters, &other->losses, &other->allowedLosses})
            if (uint32_t(index) < values->Count())
                (*values)[uint32_t(index)] = 0.0f;
    }
    UpdateFirstFree();
    return index;
}

void NetPeerTable::Remove(int32_t index, bool hold) {
    NetPeer* peer = Peer(index);
    if (peer == nullptr)
        return;
    // A later Add may have given the connection to another index, so the entry is cleared only
    // while it still names this peer.
    if (peer->connection >= 0 && peer->connection < NetSocket::kMaxConnections &&
        m_byConnection[peer->connection] == index)
        m_byConnection[peer->connection] = -1;
    m_peers[uint32_t(index)] = nullptr;
    delete peer;
    if (hold && m_heldSlots.Find(index) < 0)
        m_heldSlots.PushBack(index);
    // Both directions go: the index leaves the other rows and its own row is emptied, so the next
    // player in this slot inherits no relay.
    for (Array<int32_t>& row : m_relayRows)
        row.Remove(index);
    if (uint32_t(index) < m_relayRows.Count())
        m_relayRows[uint32_t(index)].Clear();
    if (m_localIndex == index)
        m_localIndex = -1;
    UpdateFirstFree();
}

namespace {
template <typename T>
void SwapEntries(Array<T>& values, uint32_t a, uint32_t b) {
    if (a < values.Count() && b < values.Count()) {
        T held = static_cast<T&&>(values[a]);
        values[a] = static_cast<T&&>(values[b]);
        values[b] = static_cast<T&&>(held);
    }
}
int32_t Swapped(int32_t index, int32_t a, int32_t b) { return index == a ? b : index == b ? a : index; }
}  // namespace

void NetPeerTable::SwapSlots(int32_t a, int32_t b) {
    if (a == b || a < 0 || b < 0 || uint32_t(a) >= m_peers.Count() || uint32_t(b) >= m_peers.Count())
        return;
    SwapEntries(m_peers, uint32_t(a), uint32_t(b));
    // The map entries are rewritten from the peers now in place rather than swapped, since either
    // slot may be free or have no connection.
    for (const int32_t index : {a, b}) {
        NetPeer* peer = m_peers[uint32_t(index)];
        if (peer == nullptr)
            continue;
        peer->index = index;
        if (peer->connection >= 0 && peer->connection < NetSocket::kMaxConnections)
            m_byConnection[peer->connection] = index;
    }
    for (NetPeer* peer : m_peers) {
        if (peer == nullptr)
            continue;
        SwapEntries(peer->linkKinds, uint32_t(a), uint32_t(b));
        for (Array<float>* values : {&peer->pings, &peer->jitters, &peer->losses, &peer->allowedLosses})
            SwapEntries(*values, uint32_t(a), uint32_t(b));
    }
    m_localIndex = Swapped(m_localIndex, a, b);
    for (int32_t& held : m_heldSlots)
        held = Swapped(held, a, b);
    const uint32_t needed = uint32_t(a > b ? a : b) + 1;
    // Rows move first, then the indices inside them are renamed. With the pair 1-3, swapping 1 and
    // 2 moves row 1, holding 3, to row 2 and turns the 1 in row 3 into 2.
    if (!m_relayRows.IsEmpty()) {
        while (m_relayRows.Count() < needed)
            m_relayRows.PushBack(Array<int32_t>(kMEMTAG_Network));
        SwapEntries(m_relayRows, uint32_t(a), uint32_t(b));
        for (Array<int32_t>& row : m_relayRows)
            for (int32_t& other : row)
                other = Swapped(other, a, b);
    }
    UpdateFirstFree();
}

int32_t NetPeerTable::IndexOfConnection(int32_t connection) const {
    return connection >= 0 && connection < NetSocket::kMaxConnections ? m_byConnection[connection] : -1;
}

void NetPeerTable::SetAddress(int32_t index, const NetAddress& address) {
    NetPeer* peer = Peer(index);
    if (peer == nullptr)
        return;
    peer->address = address;
    peer->hasAddress = true;
    // The state only rises: a registered peer that gets a new address stays registered.
    if (peer->state < kNPS_Addressed)
        peer->state = kNPS_Addressed;
}

void NetPeerTable::AddRelayPair(int32_t a, int32_t b) {
    if (a < 0 || b < 0 || a == b || uint32_t(a) >= kNetMaxPlayers || uint32_t(b) >= kNetMaxPlayers)
        return;
    // Rows are indexed by player, so the pair 1 and 3 needs four of them.
    const uint32_t needed = uint32_t(a > b ? a : b) + 1;
    while (m_relayRows.Count() < needed)
        m_relayRows.PushBack(Array<int32_t>(kMEMTAG_Network));
    if (m_relayRows[uint32_t(a)].Find(b) < 0)
        m_relayRows[uint32_t(a)].PushBack(b);
    if (m_relayRows[uint32_t(b)].Find(a) < 0)
        m_relayRows[uint32_t(b)].PushBack(a);
}

const Array<int32_t>& NetPeerTable::RelayRow(int32_t index) const {
    return index >= 0 && uint32_t(index) < m_relayRows.Count() ? m_relayRows[uint32_t(index)] : EmptyRow();
}

}  // namespace Yx
