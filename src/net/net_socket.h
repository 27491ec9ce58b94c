// NetSocket: the transport between this peer and remote peers over the
// platform's peer-to-peer packets. Network sessions register as owners,
// each under a 64-bit key (its lobby id, or its host's user id on a local
// network), and hear through NetChannelCallbacks of their links to remote
// users and of the payloads addressed to them.
//
// Connections: at most 16, the local one (this peer, whose payloads are
// delivered at the next update) included. An owner links to a connection in
// three packets: request, accept, welcome; an owner that connects over a
// connection another owner already linked skips the request. Owners sit in
// a slot table of three entries: entries 0 and 1 have socket channels of
// their own (4 x slot + message channel); an owner in slot 2 (multiplexed)
// or without a slot sends on channels 8 to 11, each packet prefixed with its
// key. Channel 12 carries raw voice. Received keys resolve through aliases.
//
// Time is the sum of the frame times given to Update (seconds, 64-bit), so
// a test steps it with the platform's clock. The socket's statistics are
// machine-local and never reach the Game world; its trace lines go to the
// sync trace's line ring, never into a tick block.
//
// One socket per peer, made with the platform client it uses (which must
// outlive it; the socket listens to it for session requests and connect
// failures). The program's socket is the process's (Create, Get), made over
// PlatformClient::Get() with its service thread; tests make one per peer.
//
// Threading: every operation on the main thread, except ServiceStep and
// KeepAlive, which the service thread calls. Every operation takes the
// socket lock (recursive), which guards the connection list, the owner
// states and the slot table against the service thread; it is held during
// owner callbacks except OnPacket, so an owner may send from there. Owners
// are called on the main thread only, and must unregister before the
// socket is destroyed (its destructor unregisters the rest).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "net/net_connection.h"
#include "platform/os/os_sync.h"

namespace Yx {

struct NetAddress;
class NetChannelCallbacks;
class OsEvent;
class PlatformClient;
class Thread;

// One owner of the socket. Owned by the socket.
struct NetChannelOwner {
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The key it was registered under (a rename files it under another).
    uint64_t key = 0;
    NetChannelCallbacks* callbacks = nullptr;
};

struct NetSocketOptions {
    // The keep-alive thread; tests step it with ServiceStep instead.
    bool serviceThread = false;
    // The local address's IPv4 word (the resolver's byte order; 0: none).
    uint32_t ipv4 = 0;
};

class NetSocket {
public:
    // No time-out: silent connections are kept.
    static constexpr uint32_t kNoTimeout = 0;
    static constexpr int32_t kMaxConnections = 16;
    static constexpr int32_t kSlotEntries = 3;
    // The slot of an owner that shares channels 8 to 11.
    static constexpr int32_t kMultiplexSlot = 2;
    static constexpr int32_t kKeyedChannelBase = 8;
    static constexpr int32_t kVoiceChannel = 12;
    // Bytes of the owner key that prefixes a keyed packet.
    static constexpr uint32_t kKeyBytes = 8;
    // How long a connect or an incoming request may wait [s].
    static constexpr double kLinkWaitSeconds = 10.0;
    // Pings [s]; window / interval pings may be pending.
    static constexpr double kPingInterval = 0.1;
    static constexpr double kPingWindow = 2.0;
    // window / interval: a ping older than this many sequences is lost.
    static constexpr uint32_t kPingWindowPings = 20;
    // The service thread's period [ms].
    static constexpr uint32_t kServicePeriodMs = 250;
    static constexpr uint32_t kServiceStackBytes = 0x20000;
    static constexpr int kServicePriority = 4;
    // The leave reason of an owner that unregisters.
    static constexpr uint8_t kUnregisterReason = 23;

    explicit NetSocket(PlatformClient& client, const NetSocketOptions& options = NetSocketOptions());
    // Stops the service thread, then unregisters every owner and closes
    // every connection.
    ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // ---- The process's socket (the program's): over the client installed
    // when it is made, with its service thread and the host's address.
    // Create makes it when there is none; Get is Create.
    static NetSocket& Create();
    static NetSocket& Get();
    // Null when none was made.
    static NetSocket* Current();
    // Deletes it (its owners must have gone).
    static void Destroy();

    PlatformClient& Client() const { return m_client; }
    // The lock every operation takes; hold it to read several values as one.
    OsCriticalSection& Lock() { return m_lock; }

    // ---- Owners
    // The owner's entry; an owner registered already keeps its entry. Null
    // when all three slot entries are taken.
    NetChannelOwner* RegisterOwner(uint64_t owner, NetChannelCallbacks* callbacks);
    // Leaves every connection (reason 23), then forgets the owner.
    void UnregisterOwner(uint64_t owner);
    // Unregisters every owner and drops the queued local payloads.
    void CloseAll();
    const NetChannelOwner* FindOwner(uint64_t owner) const;
    // 0, 1 or 2; -1 when the owner has no slot.
    int32_t SlotOf(uint64_t owner) const;
    // The key in a slot table entry (0: free).
    uint64_t SlotEntry(int32_t entry) const;
    // The owner's entry moves to newKey: link states, slot, slot entry; the
    // alias oldKey -> newKey is recorded. Refused (logged) when newKey is
    // another registered owner.
    void RenameOwner(uint64_t oldKey, uint64_t newKey);
    // Packets naming from are taken for to; nothing when from equals to or
    // some key already resolves to from.
    void AddAlias(uint64_t from, uint64_t to);
    // Removes key's alias and, when it had one, every alias that resolves to
    // it.
    void RemoveAliases(uint64_t key);
    // The key at the end of key's alias chain.
    uint64_t Resolve(uint64_t key) const;
    // Whether any connection received under id (as an owner or a former
    // key); when not, id's aliases are removed.
    bool IsKnownId(uint64_t id);
    // Multiplexed: slot 2; otherwise the owner's slot becomes its slot table
    // entry (nothing when it has none).
    void SetMultiplex(uint64_t owner, bool multiplex);
    // Moves the slot table's keys down over free entries, in order; each
    // moved owner takes its new entry as its slot.
    void CompactSlots();
    // Members of an accepted platform lobby may open a session with this
    // peer; key 0 admits every user.
    void AddLobby(uint64_t lobby);
    void RemoveLobby(uint64_t lobby);

    // ---- Connections
    // Links owner to the user of address (null: false): over an existing
    // connection at once (its welcome goes out unless that connection is
    // still connecting), else through a new one. userValue comes back with
    // OnHandshakeFailed. False when the owner is not registered or no
    // connection is free.
    bool Connect(uint64_t owner, const NetAddress* address, int32_t userValue);
    // A new connection to user: the request goes out, the owner connects,
    // the deadline runs. False when all 16 are taken.
    bool ConnectNew(uint64_t owner, uint64_t user, int32_t userValue);
    // Ends owner's link on the connection with reason: a linked owner sends
    // its leave and hears OnMemberLeft; the connection closes when nobody is
    // linked any more; otherwise OnMemberRemoved.
    void Disconnect(uint64_t owner, uint8_t reason, int32_t connection);
    // Links owner to the local connection (made when there is none); false
    // when no local connection exists.
    bool AttachLocal(uint64_t owner);
    // True for a free index or an owner not linked on it; false for the
    // local connection.
    bool IsUnlinked(int32_t connection, uint64_t owner) const;
    // The highest NAT value (1 to 3) of owner's links but skip's.
    int32_t GetBestNat(uint64_t owner, int32_t skip) const;
    // Milliseconds; answers the previous value. Below 1 s counts as 1 s, 0
    // is no time-out; every connection's silence starts anew.
    uint32_t SetTimeout(uint32_t milliseconds);
    // The milliseconds given last.
    uint32_t Timeout() const { return m_timeoutMs.load(std::memory_order_relaxed); }
    // The time-out in force [s]; 0: none.
    double TimeoutSeconds() const;

    // ---- Queries
    int32_t LocalConnection() const;
    // The connection of a remote user; -1 when none.
    int32_t FindConnection(uint64_t user) const;
    bool HasConnection(int32_t connection) const;
    uint32_t ConnectionCount() const;
    // The user of a connection (0: the local one, or none).
    uint64_t RemoteId(int32_t connection) const;
    int32_t OwnerState(int32_t connection, uint64_t owner) const;
    int32_t ConnectionNat(int32_t connection) const;
    bool IsMarked(int32_t connection) const;
    // False for a free index.
    bool GetLinkStats(int32_t connection, NetLinkStats& stats) const;
    // This peer's address: its IPv4 word and its platform user.
    void GetLocalAddress(NetAddress& address) const;
    int32_t LocalNat() const { return m_localNat; }
    // Socket time [s].
    double Time() const;
    // Set by every broadcast, cleared at the end of every update.
    bool BroadcastFlag() const;
    // Read by the game session; the socket does not use it.
    uint32_t SendRateDivisor() const { return m_sendRateDivisor; }
    void SetSendRateDivisor(uint32_t divisor) { m_sendRateDivisor = divisor; }
    // The incoming list: connections a peer asked to link that are not
    // linked yet.
    uint32_t IncomingCount() const;

    // ---- Data
    // To the local connection: queued for the next update. To another: sent
    // when owner is connected there. False when nothing was sent or queued.
    bool SendTo(const void* payload, uint32_t size, uint64_t owner, uint8_t channel, int32_t connection);
    // To every connection where owner is connected (when any other than the
    // local one has its link), and always a copy to owner itself at the next
    // update.
    bool Broadcast(uint64_t owner, const void* payload, uint32_t size, uint8_t channel);
    // Once per frame, without the lock held: socket time advances by
    // frameTime [s], local payloads are delivered, packets read, pings sent,
    // silent links lost, expired requests closed.
    void Update(double frameTime);
    // Counts an update; from a thread other than the main thread with send
    // set, also sends a keep-alive to every connected peer.
    void KeepAlive(bool send);
    // One pass of the service thread: unless blocking messages suspend it,
    // keep-alives go out when nothing updated the socket since the last pass.
    void ServiceStep();
    // Voice bytes for a connection, sent at the next update.
    void QueueVoice(int32_t connection, const void* bytes, uint32_t length);
    // Takes the connection's last voice packet: at most *length bytes; *length
    // becomes the count copied (0 when none).
    void ReadVoice(int32_t connection, void* destination, uint32_t* length);
    // The standard deviation of the round trips [ms]; 0 for the local or a
    // free connection.
    double GetPingDeviation(int32_t connection) const;
    // Starts the ping statistics over with a round trip of rttMs.
    void ResetPing(int32_t connection, double rttMs);

private:
    class Events;
    struct LocalPayload {
        Array<uint8_t> bytes;
        uint64_t owner = 0;
        int32_t channel = 0;
    };
    // A packet ready for the platform: the payload itself, or a copy behind
    // the owner's key on the shared channels.
    struct OutPacket {
        int32_t socketChannel = 0;
        bool reliable = true;
        const void* data = nullptr;
        uint32_t size = 0;
        Array<uint8_t> keyed;
    };
    struct OutgoingConnect {
        uint64_t owner = 0;
        uint64_t remote = 0;
        int32_t connection = -1;
    };

    // The unlocked forms of FindConnection and Resolve.
    int32_t ConnectionOf(uint64_t user) const;
    uint64_t ResolveKey(uint64_t key) const;
    NetChannelOwner* Owner(uint64_t owner) const;
    NetChannelCallbacks* Callbacks(uint64_t owner) const;
    NetConnection* Conn(int32_t connection) const;
    // The connection at index while it is still the record of serial.
    NetConnection* ConnIf(int32_t connection, uint32_t serial) const;
    int32_t CreateConnection(uint64_t remote);
    void CloseConnection(int32_t connection);
    void ConnectionLost(int32_t connection);
    void SetOwnerState(int32_t connection, uint64_t owner, int32_t state);
    void RemoveIncoming(int32_t connection);
    void AddIncoming(int32_t connection);
    // Socket channel of owner's message channel; keyed when its packets
    // carry the owner's key.
    // To remote (null: any), an owner whose entries differ there is keyed.
    int32_t SocketChannel(uint64_t owner, uint8_t channel, bool* keyed, const NetConnection* remote = nullptr) const;
    // Notes key and the keys its alias chain passes on the channel.
    void NoteChain(NetConnection& connection, int32_t socketChannel, uint64_t key);
    // The request goes out on an existing connection; owner connects.
    void StartRequest(uint64_t owner, int32_t connection, int32_t userValue);
    void BuildPacket(uint64_t owner, uint8_t channel, const void* payload, uint32_t size, OutPacket& packet,
                     const NetConnection* remote = nullptr) const;
    bool SendRaw(uint64_t remote, const OutPacket& packet, bool broadcast);
    bool SendPacket(int32_t connection, uint64_t owner, uint8_t channel, const void* payload, uint32_t size);
    bool SendControl(int32_t connection, uint64_t owner, uint8_t kind, uint8_t value);
    void SendWelcome(uint64_t owner, int32_t connection);
    void SendKeepAlives();
    void QueueLocal(uint64_t owner, uint8_t channel, const void* payload, uint32_t size);
    bool AdmittingLobby(uint64_t user, uint64_t* lobby) const;

    // The receive side.
    void DeliverLocal();
    void Pump();
    void PumpVoice();
    void PumpChannel(int32_t socketChannel);
    void Receive(int32_t socketChannel, uint64_t sender, const uint8_t* bytes, uint32_t size, uint32_t announced);
    void HandleControl(int32_t connection, uint64_t owner, const uint8_t* payload, uint32_t size);
    void PingAndExpire();
    void ExpireIncoming();
    void OnSessionRequest(uint64_t user);
    void OnConnectFail(uint64_t user);
    void StartService();
    void StopService();
    int32_t ServiceThreadMain();

    PlatformClient& m_client;
    Events* m_events = nullptr;
    mutable OsCriticalSection m_lock;

    uint32_t m_localIPv4 = 0;
    uint64_t m_localUser = 0;
    int32_t m_localNat = 0;

    NetConnection* m_connections[kMaxConnections] = {};
    uint32_t m_nextSerial = 0;
    int32_t m_localIndex = -1;
    Array<int32_t> m_incoming;
    Array<OutgoingConnect> m_outgoing;
    Array<uint64_t> m_closeList;
    Array<LocalPayload> m_localQueue;
    // The packet being read; kept for the next (main thread, under the lock).
    Array<uint8_t> m_packet;

    HashTable<uint64_t, NetChannelOwner*> m_owners;
    HashTable<uint64_t, int32_t> m_ownerSlots;
    uint64_t m_slotTable[kSlotEntries] = {};
    HashTable<uint64_t, uint64_t> m_aliases;
    Array<uint64_t> m_lobbies;

    std::atomic<uint32_t> m_timeoutMs{kNoTimeout};
    double m_timeout = 0.0;
    double m_time = 0.0;
    double m_lastPingCycle = 0.0;
    const double m_smoothing;
    bool m_broadcast = false;
    uint32_t m_sendRateDivisor = 1;

    uint32_t m_updateCounter = 0;
    Thread* m_service = nullptr;
    OsEvent* m_serviceWake = nullptr;
    std::atomic<bool> m_stop{false};
};

// Whole seconds of a configuration value as the socket's milliseconds: zero
// or less is no time-out, a value too large for the socket its largest.
uint32_t TimeoutMsFromSeconds(int32_t seconds);

// A line of the network layer's packet trace: into the sync trace's line
// ring (never a tick block), from the main thread, while a trace sink is
// installed; nothing otherwise.
void AppendNetTraceLine(const char* format, ...);

// Raised while the engine shows a blocking message: the service thread then
// sends nothing. Clear by default; any thread.
void SetBlockingMessageActive(bool active);
bool IsBlockingMessageActive();

}  // namespace Yx
