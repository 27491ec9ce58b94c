// NetSocket: the process's socket, its life and service thread, owners,
// slots and aliases, and the queries. Connections and the handshake are
// net_socket_link.cpp, the data path net_socket_pump.cpp.
#include "net/net_socket.h"

#include <cmath>
#include <limits>
#include <new>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/thread.h"
#include "core/trace.h"
#include "net/net_channel_callbacks.h"
#include "net/net_control_packet.h"
#include "net/net_identity.h"
#include "net/net_message.h"
#include "platform/online/platform_client.h"
#include "platform/os/os_host.h"

namespace Yx {

namespace {

// The longest alias chain followed; AddAlias and RenameOwner make no cycle,
// this bounds a walk whatever the table holds.
constexpr uint32_t kMaxAliasChain = 64;

std::atomic<bool> g_blockingMessage{false};

// The process's socket lives in static storage: made on demand, destroyed
// by Destroy or at exit (after the default platform client, which is made
// first, so it is still there).
struct ProcessSocket {
    alignas(NetSocket) unsigned char storage[sizeof(NetSocket)];
    // Null until Create builds the socket in the storage, and again after Destroy, so a later
    // Create can use the same storage.
    NetSocket* socket = nullptr;

    ~ProcessSocket() {
        if (socket != nullptr)
            socket->~NetSocket();
        socket = nullptr;
    }
};

ProcessSocket& Process() {
    static ProcessSocket s_process;
    return s_process;
}

// Allocates under the network tag and constructs in place. When the allocation gives null the
// constructor does not run and the caller gets null, which it must check.
template <class T, class... Args>
T* NewTagged(Args&&... args) {
    void* block = Memory::New(sizeof(T), kMEMTAG_Network);
    return block != nullptr ? ::new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

// The counterpart of NewTagged: such objects must end here, not in a plain delete, because their
// memory goes back through Memory::Free. Null is accepted.
template <class T>
void DeleteTagged(T* object) {
    if (object == nullptr)
        return;
    object->~T();
    Memory::Free(object);
}

}  // namespace

// The socket's platform listener: session requests and connect failures,
// delivered inside the client's RunCallbacks on the main thread.
class NetSocket::Events final : public OnlineListener {
public:
    explicit Events(NetSocket& socket) : m_socket(socket) {}
    void OnP2PSessionRequest(uint64_t user) override { m_socket.OnSessionRequest(user); }
    void OnP2PConnectFail(uint64_t user) override { m_socket.OnConnectFail(user); }

private:
    NetSocket& m_socket;
};

// Being noexcept, it may answer null, and the new expression then yields null without running the
// constructor. The null check in RegisterOwner relies on this.
void* NetChannelOwner::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetChannelOwner::operator delete(void* block) noexcept { Memory::Free(block); }

// Relaxed order is enough for a flag that stands alone; it makes no other data visible to the
// reading thread.
void SetBlockingMessageActive(bool active) { g_blockingMessage.store(active, std::memory_order_relaxed); }

bool IsBlockingMessageActive() { return g_blockingMessage.load(std::memory_order_relaxed); }

// Zero and negative seconds mean no timeout. The product is formed in 64 bits and capped: 4294967
// s gives 4294967000 ms, while 4294968 s would exceed 32 bits and gives the maximum, 4294967295.
uint32_t TimeoutMsFromSeconds(int32_t seconds) {
    if (seconds <= 0)
        return NetSocket::kNoTimeout;
    const int64_t ms = int64_t(seconds) * 1000;
    return ms > int64_t(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max() : uint32_t(ms);
}

// ---- Life

NetSocket::NetSocket(PlatformClient& client, const NetSocketOptions& options)
    : m_client(client),
      m_localIPv4(options.ipv4),
      m_localUser(client.UserId()),
      m_incoming(kMEMTAG_Network),
      m_outgoing(kMEMTAG_Network),
      m_closeList(kMEMTAG_Network),
      m_localQueue(kMEMTAG_Network),
      m_packet(kMEMTAG_Network),
      m_owners(kMEMTAG_Network),
      m_ownerSlots(kMEMTAG_Network),
      m_aliases(kMEMTAG_Network),
      m_lobbies(kMEMTAG_Network),
      m_smoothing(std::pow(0.1, 1.0 / double(kPingWindowPings))) {
    m_events = NewTagged<Events>(*this);
    if (m_events != nullptr)
        m_client.AddListener(m_events);
    // The thread starts last, because it works on this object from its first step and needs the
    // members complete.
    if (options.serviceThread)
        StartService();
}

// The order matters: the service thread ends first so that it cannot step a socket being taken
// apart, then owners and connections close, and the listener leaves the client before it is
// deleted, so the client keeps no pointer to it.
NetSocket::~NetSocket() {
    StopService();
    {
        // CloseAll takes m_lock again, and so does UnregisterOwner inside it; the lock has to be
        // one that its holder can take repeatedly.
        OsLock lock(m_lock);
        CloseAll();
        // Closes what is still open once the owners are gone, such as a connection no owner was
        // using.
        for (int32_t i = 0; i < kMaxConnections; ++i)
            if (m_connections[i] != nullptr)
                CloseConnection(i);
    }
    if (m_events != nullptr)
        m_client.RemoveListener(m_events);
    DeleteTagged(m_events);
}

NetSocket& NetSocket::Create() {
    ProcessSocket& process = Process();
    if (process.socket == nullptr) {
        NetSocketOptions options;
        options.serviceThread = true;
        options.ipv4 = OsLocalIPv4();
        process.socket = ::new (process.storage) NetSocket(PlatformClient::Get(), options);
    }
    return *process.socket;
}

NetSocket& NetSocket::Get() { return Create(); }

// Unlike Get, this makes nothing: it answers null before the first Create and after Destroy.
NetSocket* NetSocket::Current() { return Process().socket; }

void NetSocket::Destroy() {
    ProcessSocket& process = Process();
    if (process.socket == nullptr)
        return;
    // The destructor is called by hand because the storage is static. Clearing the pointer
    // afterwards keeps ~ProcessSocket from destroying the socket a second time at exit.
    process.socket->~NetSocket();
    process.socket = nullptr;
}

void NetSocket::StartService() {
    // The thread's loop waits on this event, so it must exist before the thread does; without it
    // no thread is made.
    m_serviceWake = NewTagged<OsEvent>(false, false);
    if (m_serviceWake == nullptr)
        return;
    // Above normal when the OS allows it.
    m_service = new Thread(this, &NetSocket::ServiceThreadMain, "Socket Service", kServiceStackBytes, kServicePriority);
    // A failed start is tolerated: the socket goes on without its thread, and StopService later
    // frees the event that remains.
    if (m_service == nullptr || !m_service->IsValid()) {
        Trace::Printf(TT_Net, TL_Error,
                      "The socket's service thread did not start: peers may time out while "
                      "the game is busy");
        delete m_service;
        m_service = nullptr;
        return;
    }
    m_service->Resume();
}

void NetSocket::StopService() {
    if (m_service != nullptr) {
        // The flag is set before the wake, so the thread leaves at its next test instead of
        // waiting another period. The event is deleted only after the thread has exited, since the
        // loop still uses it until then.
        m_stop.store(true);
        m_serviceWake->Set();
        m_service->WaitForExit(-1);
        delete m_service;
        m_service = nullptr;
    }
    DeleteTagged(m_serviceWake);
    m_serviceWake = nullptr;
}

int32_t NetSocket::ServiceThreadMain() {
    while (!m_stop.load()) {
        ServiceStep();
        // Sleeps for one period, or less when StopService sets the event.
        m_serviceWake->Wait(int32_t(kServicePeriodMs));
    }
    return 0;
}

// ---- Owners

NetChannelOwner* NetSocket::Owner(uint64_t owner) const {
    // Takes no lock of its own; callers such as FindOwner and RegisterOwner hold m_lock around it.
    NetChannelOwner* const* entry = m_owners.Find(owner);
    return entry != nullptr ? *entry : nullptr;
}

NetChannelCallbacks* NetSocket::Callbacks(uint64_t owner) const {
    const NetChannelOwner* entry = Owner(owner);
    return entry != nullptr ? entry->callbacks : nullptr;
}

// Files an owner under its key and gives it the first free entry of the slot table. Answers null
// for key 0, for a full table and when the record cannot be allocated.
NetChannelOwner* NetSocket::RegisterOwner(uint64_t owner, NetChannelCallbacks* callbacks) {
    OsLock lock(m_lock);
    if (owner == 0) {
        Trace::Printf(TT_Net, TL_Error, "An owner of the socket needs a key other than 0");
        return nullptr;
    }
    // Registering a key twice answers the first record; the callbacks passed the second time are
    // not taken over.
    if (NetChannelOwner* existing = Owner(owner))
        return existing;
    // An entry of 0 marks a free slot, which is why 0 cannot be an owner's key.
    int32_t entry = 0;
    while (entry < kSlotEntries && m_slotTable[entry] != 0)
        ++entry;
    if (entry == kSlotEntries)
        return nullptr;
    NetChannelOwner* record = new NetChannelOwner;
    if (record == nullptr)
        return nullptr;
    record->key = owner;
    record->callbacks = callbacks;
    m_owners.Set(owner, record);
    // A key left over as an alias would still resolve to another owner, and traffic for the new
    // owner would be counted there.
    RemoveAliases(owner);
    m_slotTable[entry] = owner;
    m_ownerSlots.Set(owner, entry);
    return record;
}

// Ends the owner's use of each connection first, while its record and callbacks still exist, then
// removes the record, its slot and its entries on the connections.
void NetSocket::UnregisterOwner(uint64_t owner) {
    OsLock lock(m_lock);
    if (Owner(owner) == nullptr)
        return;
    for (int32_t i = 0; i < kMaxConnections; ++i)
        if (m_connections[i] != nullptr)
            Disconnect(owner, kUnregisterReason, i);
    // Looked up afresh because Disconnect can run callbacks, and one of them may have deleted the
    // record.
    NetChannelOwner* record = Owner(owner);
    if (record == nullptr)
        return;  // a callback unregistered it already
    m_owners.Remove(owner);
    m_ownerSlots.Remove(owner);
    for (uint64_t& key : m_slotTable)
        if (key == owner)
            key = 0;
    for (NetConnection* c : m_connections) {
        if (c != nullptr) {
            c->ownerStates.Remove(owner);
            c->userValues.Remove(owner);
            c->keyedOwners.Remove(owner);
        }
    }
    delete record;
}

void NetSocket::CloseAll() {
    OsLock lock(m_lock);
    // The keys are copied first because UnregisterOwner removes entries from the map this loop
    // would otherwise be walking.
    Array<uint64_t> keys(kMEMTAG_Network);
    for (const auto& entry : m_owners)
        keys.PushBack(entry.key);
    for (uint64_t key : keys)
        UnregisterOwner(key);
    m_localQueue.Clear();
}

const NetChannelOwner* NetSocket::FindOwner(uint64_t owner) const {
    OsLock lock(m_lock);
    return Owner(owner);
}

// Answers -1 for a key without a slot, and kMultiplexSlot while SetMultiplex is on for the owner.
int32_t NetSocket::SlotOf(uint64_t owner) const {
    OsLock lock(m_lock);
    const int32_t* slot = m_ownerSlots.Find(owner);
    return slot != nullptr ? *slot : -1;
}

// Answers 0 for a free entry and for an index outside the table alike.
uint64_t NetSocket::SlotEntry(int32_t entry) const {
    OsLock lock(m_lock);
    return entry >= 0 && entry < kSlotEntries ? m_slotTable[entry] : 0;
}

// Moves the owner's record, link states and slot to the new key and leaves the old key behind as
// an alias. Renaming A to B and then B to C leaves A to B to C, so A still resolves to C. A new
// key that already has an owner is refused before anything changes.
void NetSocket::RenameOwner(uint64_t oldKey, uint64_t newKey) {
    OsLock lock(m_lock);
    if (oldKey == newKey || newKey == 0)
        return;
    if (Owner(newKey) != nullptr) {
        Trace::Printf(TT_Net, TL_Error, "Cannot file the socket's owner %llx under %llx: that key has an owner",
                      (unsigned long long)oldKey, (unsigned long long)newKey);
        return;
    }
    if (NetChannelOwner* record = Owner(oldKey)) {
        m_owners.Remove(oldKey);
        m_owners.Set(newKey, record);
    }
    for (NetConnection* c : m_connections) {
        if (c == nullptr)
            continue;
        if (const int32_t* state = c->ownerStates.Find(oldKey)) {
            // The value is copied out first, because the pointer leads into the map entry that
            // Remove takes away.
            const int32_t value = *state;
            c->ownerStates.Remove(oldKey);
            c->ownerStates.Set(newKey, value);
        }
        if (c->keyedOwners.Contains(oldKey)) {
            c->keyedOwners.Remove(oldKey);
            c->keyedOwners.Set(newKey, 1);
        }
    }
    for (uint64_t& key : m_slotTable)
        if (key == oldKey)
            key = newKey;
    if (const int32_t* slot = m_ownerSlots.Find(oldKey)) {
        const int32_t value = *slot;
        m_ownerSlots.Remove(oldKey);
        m_ownerSlots.Set(newKey, value);
    }
    // The new key must end its chain: if it still pointed back to the old key, the alias set next
    // would close a cycle.
    m_aliases.Remove(newKey);
    m_aliases.Set(oldKey, newKey);
    // Traffic under the old key counts as the new key's.
    for (NetConnection* c : m_connections) {
        if (c == nullptr || !c->ownerStates.Contains(newKey))
            continue;
        for (uint8_t channel = 0; channel < kNetChannelCount; ++channel)
            c->NoteKey(SocketChannel(newKey, channel, nullptr), newKey, oldKey);
    }
}

void NetSocket::AddAlias(uint64_t from, uint64_t to) {
    OsLock lock(m_lock);
    if (from == to)
        return;
    // A key that is already the target of an alias gets none of its own. With A to B on file, B to
    // C is refused, while C to B is accepted. As nothing points to the new source, the added alias
    // cannot close a cycle.
    for (const auto& entry : m_aliases)
        if (entry.value == from)
            return;
    m_aliases.Set(from, to);
}

// Removes the key's own alias and then, by recursion, the aliases that lead to it. With A to B to
// C, removing B drops both links; removing C drops nothing, because C has no alias itself and the
// call ends at once.
void NetSocket::RemoveAliases(uint64_t key) {
    OsLock lock(m_lock);
    if (!m_aliases.Remove(key))
        return;
    // Collected before the recursion, which changes the map being walked here.
    Array<uint64_t> pointing(kMEMTAG_Network);
    for (const auto& entry : m_aliases)
        if (entry.value == key)
            pointing.PushBack(entry.key);
    for (uint64_t other : pointing)
        RemoveAliases(other);
}

uint64_t NetSocket::Resolve(uint64_t key) const {
    OsLock lock(m_lock);
    return ResolveKey(key);
}

// Follows the aliases to the last key; a key without an alias is its own answer, and an alias to 0
// ends the chain. Takes no lock, so the caller must hold m_lock.
uint64_t NetSocket::ResolveKey(uint64_t key) const {
    for (uint32_t step = 0; step < kMaxAliasChain; ++step) {
        const uint64_t* next = m_aliases.Find(key);
        if (next == nullptr || *next == 0)
            break;
        key = *next;
    }
    return key;
}

// Notes the resolved owner on the connection, then each older key on the way to it. For A to B to
// C and key A, it notes C with 0, then C with A and C with B.
void NetSocket::NoteChain(NetConnection& connection, int32_t socketChannel, uint64_t key) {
    const uint64_t owner = ResolveKey(key);
    connection.NoteKey(socketChannel, owner, 0);
    for (uint32_t step = 0; step < kMaxAliasChain && key != owner; ++step) {
        connection.NoteKey(socketChannel, owner, key);
        const uint64_t* next = m_aliases.Find(key);
        if (next == nullptr || *next == 0)
            break;
        key = *next;
    }
}

// More than a query: an id that no connection holds also loses its aliases, so it starts afresh
// when it turns up again.
bool NetSocket::IsKnownId(uint64_t id) {
    OsLock lock(m_lock);
    for (const NetConnection* c : m_connections)
        if (c != nullptr && c->HoldsKey(id))
            return true;
    RemoveAliases(id);
    return false;
}

void NetSocket::SetMultiplex(uint64_t owner, bool multiplex) {
    OsLock lock(m_lock);
    if (multiplex) {
        // The slot table keeps the owner's entry meanwhile, and that is where switching off finds
        // the slot to restore. An owner without an entry gets nothing back.
        m_ownerSlots.Set(owner, kMultiplexSlot);
        return;
    }
    for (int32_t entry = 0; entry < kSlotEntries; ++entry)
        if (m_slotTable[entry] == owner && owner != 0)
            m_ownerSlots.Set(owner, entry);
}

// Moves the used entries to the front in their order: A, 0, B, 0, C becomes A, B, C, 0, 0, and B
// and C now have slots 1 and 2. The target index never passes the source, so no key is overwritten
// before it has moved.
void NetSocket::CompactSlots() {
    OsLock lock(m_lock);
    int32_t to = 0;
    for (int32_t from = 0; from < kSlotEntries; ++from) {
        const uint64_t key = m_slotTable[from];
        if (key == 0)
            continue;
        if (to != from) {
            m_slotTable[to] = key;
            m_slotTable[from] = 0;
            m_ownerSlots.Set(key, to);
        }
        ++to;
    }
}

void NetSocket::AddLobby(uint64_t lobby) {
    OsLock lock(m_lock);
    if (m_lobbies.Find(lobby) < 0)
        m_lobbies.PushBack(lobby);
}

void NetSocket::RemoveLobby(uint64_t lobby) {
    OsLock lock(m_lock);
    m_lobbies.Remove(lobby);
}

// Looks for the first listed lobby that lets the user in and writes its key; when none does, the
// output is left alone. It takes no lock itself.
bool NetSocket::AdmittingLobby(uint64_t user, uint64_t* lobby) const {
    for (uint64_t key : m_lobbies) {
        // An entry of 0 admits any user without a member check, and the lobby answered is then 0.
        if (key == 0) {
            *lobby = 0;
            return true;
        }
        int32_t count = m_client.LobbyMemberCount(key);
        // Members beyond the cap are not looked at, which bounds the walk whatever count the
        // client gives.
        if (count > kLobbyMaxMembers)
            count = kLobbyMaxMembers;
        for (int32_t i = 0; i < count; ++i) {
            if (m_client.LobbyMemberByIndex(key, i) == user) {
                *lobby = key;
                return true;
            }
        }
    }
    return false;
}

// ---- Queries

int32_t NetSocket::LocalConnection() const {
    OsLock lock(m_lock);
    return m_localIndex;
}

int32_t NetSocket::FindConnection(uint64_t user) const {
    OsLock lock(m_lock);
    return ConnectionOf(user);
}

int32_t NetSocket::ConnectionOf(uint64_t user) const {
    if (user == 0)
        return -1;
    // The local connection is skipped, so looking up this peer's own user does not find the
    // loopback slot.
    for (int32_t i = 0; i < kMaxConnections; ++i)
        if (m_connections[i] != nullptr && i != m_localIndex && m_connections[i]->remoteId == user)
            return i;
    return -1;
}

bool NetSocket::HasConnection(int32_t connection) const {
    OsLock lock(m_lock);
    return Conn(connection) != nullptr;
}

uint32_t NetSocket::ConnectionCount() const {
    OsLock lock(m_lock);
    uint32_t count = 0;
    for (const NetConnection* c : m_connections)
        count += c != nullptr ? 1u : 0u;
    return count;
}

uint64_t NetSocket::RemoteId(int32_t connection) const {
    OsLock lock(m_lock);
    const NetConnection* c = Conn(connection);
    return c != nullptr ? c->remoteId : 0;
}

int32_t NetSocket::OwnerState(int32_t connection, uint64_t owner) const {
    OsLock lock(m_lock);
    const NetConnection* c = Conn(connection);
    return c != nullptr ? c->State(owner) : kNetLink_None;
}

int32_t NetSocket::ConnectionNat(int32_t connection) const {
    OsLock lock(m_lock);
    const NetConnection* c = Conn(connection);
    return c != nullptr ? c->nat : 0;
}

bool NetSocket::IsMarked(int32_t connection) const {
    OsLock lock(m_lock);
    const NetConnection* c = Conn(connection);
    return c != nullptr && c->marked != 0;
}

bool NetSocket::GetLinkStats(int32_t connection, NetLinkStats& stats) const {
    OsLock lock(m_lock);
    const NetConnection* c = Conn(connection);
    if (c == nullptr)
        return false;
    // The figures are copied under one lock and so belong to the same moment. On false the
    // caller's record is untouched.
    stats.lastMs = c->ping.lastMs;
    stats.meanMs = c->ping.meanMs;
    stats.meanSquares = c->ping.meanSquares;
    stats.sent = c->ping.sent;
    stats.lost = c->ping.lost;
    stats.pending = c->ping.PendingCount();
    stats.age = c->age;
    return true;
}

void NetSocket::GetLocalAddress(NetAddress& address) const {
    address.ipv4 = m_localIPv4;
    address.user = m_localUser;
}

double NetSocket::Time() const {
    OsLock lock(m_lock);
    return m_time;
}

bool NetSocket::BroadcastFlag() const {
    OsLock lock(m_lock);
    return m_broadcast;
}

uint32_t NetSocket::IncomingCount() const {
    OsLock lock(m_lock);
    return m_incoming.Count();
}

}  // namespace Yx
