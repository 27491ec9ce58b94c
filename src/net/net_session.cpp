// NetSession: its life, hosting and joining, the registration's reports, the
// frame update, leaving, and the owner's queries and settings. The join
// handshake is net_session_join.cpp, traffic and departures
// net_session_traffic.cpp, the host's roles net_session_host.cpp, link
// policing net_session_police.cpp.
#include "net/net_session.h"

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/net_message.h"
#include "net/net_registration.h"
#include "net/net_settings.h"
#include "net/net_socket.h"

namespace Yx {

// The receiver owns the message, so the default must delete it or it would leak.
void NetSessionCallbacks::DeliverMessage(NetMessage* message) { delete message; }

void* NetSession::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetSession::operator delete(void* block) noexcept { Memory::Free(block); }

NetSession::NetSession(NetSocket& socket, PlatformClient& client, NetSessionCallbacks* owner, uint64_t localUser,
                       uint32_t flags)
    : m_socket(socket),
      m_client(client),
      m_retiredRegistrations(kMEMTAG_Container),
      m_localUser(localUser),
      m_owner(owner),
      m_flags(flags),
      m_expectedPeers(kMEMTAG_Network),
      m_frozenPings(kMEMTAG_Network),
      m_partyRequests(kMEMTAG_Network),
      m_compatWaits(kMEMTAG_Network),
      m_compatValues(LocalCompatValues()),
      m_wire(kMEMTAG_Network) {
    // The session passes itself as the owner; reports come back through OnRegistered and the other
    // callbacks until Detach.
    m_registration = new NetRegistrationInternal(socket, client, this);
    if ((flags & kNSF_ForceRelay) != 0)
        Trace::Printf(TT_Net, TL_Warning,
                      "NetSession: the force-relay flag is set; players link directly, since no relay is granted");
}

// Closes the owner entry first, while the registration still exists, since links ending there call
// back into this session. Pending platform calls are cancelled by the registration's destructor,
// but the platform lobby is left only by Leave.
NetSession::~NetSession() {
    if (m_ownerOpen) {
        // Nobody hears of the departures of a session deleted without Leave.
        m_owner = nullptr;
        m_socket.UnregisterOwner(m_ownerKey);
        m_ownerOpen = false;
    }
    for (NetRegistrationInternal* retired : m_retiredRegistrations)
        delete retired;
    delete m_registration;
}

const NetSessionInfo* NetSession::Description() const {
    return m_registration != nullptr ? m_registration->Description() : nullptr;
}

// Opens this session's entry on the socket and attaches the local peer to it. Key and flag are set
// only when both steps worked; a failed attach takes the entry back, so nothing remains to be
// closed later.
bool NetSession::OpenOwnerEntry(uint64_t key) {
    // Another owner's entry under the key is not ours to take.
    if (key == 0 || m_registration == nullptr || m_socket.FindOwner(key) != nullptr)
        return false;
    if (m_socket.RegisterOwner(key, this) == nullptr)
        return false;
    if (!m_socket.AttachLocal(key)) {
        m_socket.UnregisterOwner(key);
        return false;
    }
    m_ownerKey = key;
    m_ownerOpen = true;
    return true;
}

// Opens the owner entry under the local user's key, then registers a copy of the description that
// names this peer as host. Success here means only that registration has started; OnRegistered
// continues from there.
int32_t NetSession::Host(const NetSessionInfo& description) {
    NetAddress local;
    m_socket.GetLocalAddress(local);
    if (!OpenOwnerEntry(local.user)) {
        m_state = kNSS_Failed;
        m_reason = kNSR_OwnerEntry;
        return m_reason;
    }
    m_socket.SetMultiplex(m_ownerKey, description.multiplex);
    NetSessionInfo hosted = description;
    hosted.address = local;
    hosted.hostGUID.id = m_localUser;
    const int32_t result = m_registration->Register(hosted, true);
    m_state = result != 0 ? kNSS_Failed : kNSS_Hosting;
    m_reason = result;
    return result;
}

// Refuses a platform lobby that looks empty or full before touching the socket. With 8 places, 0
// players gives kNSR_NotJoinable and 8 players gives kNSR_Full. Sessions without a platform lobby
// skip this check, as their player count is not consulted.
int32_t NetSession::Join(const NetSessionInfo& description) {
    if (HasPlatformLobby(description.hostType) &&
        (description.playerCount == 0 || description.playerCount >= description.maxPlayers)) {
        m_reason = description.playerCount < description.maxPlayers ? kNSR_NotJoinable : kNSR_Full;
        m_state = kNSS_Failed;
        return m_reason;
    }
    // Holds the reason for the step about to be tried, so whichever step fails leaves its own
    // reason; Register replaces it with 0 on success.
    int32_t result = kNSR_NoDescription;
    if (description.maxPlayers >= 2) {
        result = kNSR_OwnerEntry;
        if (OpenOwnerEntry(description.regInfo.id)) {
            m_socket.SetMultiplex(m_ownerKey, description.multiplex);
            result = m_registration->Register(description, false);
        }
    }
    m_reason = result;
    m_state = result != 0 ? kNSS_Failed : kNSS_Joining;
    return result;
}

void NetSession::OnNotice() {
    if (m_owner != nullptr)
        m_owner->OnSessionNotice();
}

void NetSession::OnRegistered(bool success) {
    if (!success) {
        // Before the lobby state a failure ends the attempt. Later it comes from a registration
        // renewed by ChangeHostType, and the running session only tells its owner.
        if (m_state < kNSS_Lobby) {
            m_state = kNSS_Failed;
            m_reason = kNSR_RegistrationFailed;
        } else if (m_owner != nullptr) {
            m_owner->OnRegistrationLost();
        }
        return;
    }
    const NetSessionInfo* description = Description();
    // Only a first registration builds the player table and connects. A renewed one in a running
    // session keeps its players and links and just passes on the report.
    if (m_state < kNSS_Lobby && description != nullptr) {
        const uint32_t size = description->maxPlayers > kMinTableSize ? description->maxPlayers : kMinTableSize;
        m_players.Reset(size);
        m_hostIndex = -1;
        m_candidateIndex = -1;
        // Set before the start, so that a state set by BecomeHost or by a failure is not
        // overwritten.
        m_state = kNSS_Connecting;
        const bool started = m_registration->IsHost()
                                 ? BecomeHost()
                                 : m_ownerOpen && m_socket.Connect(m_ownerKey, &description->address, -1);
        if (!started)
            OnChannelFailed(kNSR_Registration);
    }
    if (m_owner != nullptr)
        m_owner->OnRegistrationDone(true);
}

// Registrations are served even without an owner entry; the clock and the timers below run only
// while the entry is open. A timer at 0 or less is off.
void NetSession::Update(double frameTime) {
    if (m_registration != nullptr)
        m_registration->Update(frameTime);
    // ChangeHostType can be called from a registration's own report, so the old one is deleted
    // here, after its Update has returned. It is closed and detached by then, and this last update
    // reports nothing.
    while (!m_retiredRegistrations.IsEmpty()) {
        NetRegistrationInternal* retired = m_retiredRegistrations.Back();
        m_retiredRegistrations.RemoveAt(m_retiredRegistrations.Count() - 1);
        retired->Update(frameTime);
        delete retired;
    }
    if (!m_ownerOpen)
        return;
    m_clock += frameTime;
    if (m_arbitrationDeadline > 0.0 && m_arbitrationDeadline < m_clock) {
        // Cleared before the call, so a new deadline set by FinishArbitration survives.
        m_arbitrationDeadline = 0.0;
        FinishArbitration(true);
    }
    const NetSettings& settings = GetNetSettings();
    if (m_reportTimer > 0.0) {
        m_reportTimer -= frameTime;
        if (m_reportTimer <= 0.0) {
            // Restarts at the full interval, and time past zero is not carried over: with an
            // interval of 1.0, 0.1 left and a step of 0.3, the next report is 1.0 away, not 0.8.
            // An interval of 0 stops the timer.
            m_reportTimer = settings.policeBroadcastInterval;
            BroadcastPoliceReport();
        }
    }
    if (m_analyzeTimer > 0.0) {
        m_analyzeTimer -= frameTime;
        if (m_analyzeTimer <= 0.0) {
            m_analyzeTimer = settings.policeAnalyzeInterval;
            CheckReachability();
            AnalyzePoliceReports();
        }
    }
    if (m_candidateTimer > 0.0) {
        m_candidateTimer -= frameTime;
        if (m_candidateTimer <= 0.0)
            m_candidateIndex = -1;
    }
}

// The order matters: the game ends on the lobby while the description still exists, the links go
// while the owner still listens, and Close comes last because it erases the description.
void NetSession::Leave() {
    if (m_state == kNSS_InGame) {
        const NetSessionInfo* description = Description();
        // A party outlives its game and returns to the lobby state; any other session is over.
        m_state = description != nullptr && description->hostType == kHT_Party ? kNSS_Lobby : kNSS_Ended;
        m_registration->EndGameOnLobby();
    }
    if (m_ownerOpen) {
        // Every link leaves with reason 23; the owner hears of each.
        m_socket.UnregisterOwner(m_ownerKey);
        m_ownerOpen = false;
    }
    m_registration->Detach();
    m_registration->Close();
}

bool NetSession::UpdateSessionInfo(const NetSessionInfo& description) {
    if (m_state >= kNSS_Arbitrating)
        return false;
    m_registration->SetDescription(description);
    if (!m_registration->ApplyToLobby())
        return false;
    // The table grows only once the lobby has accepted the new limit.
    m_players.Grow(description.maxPlayers);
    return true;
}

// Replaces the registration with a new one that hosts under the new type, while the player table
// and links stay. Asking for the current type succeeds without any change.
bool NetSession::ChangeHostType(HostType hostType) {
    const NetSessionInfo* current = Description();
    if (current != nullptr && current->hostType == hostType)
        return true;
    // A copy, because current points into the registration, whose Close resets the description.
    NetSessionInfo description = current != nullptr ? *current : NetSessionInfo();
    description.hostType = hostType;
    NetRegistrationInternal* fresh = new NetRegistrationInternal(m_socket, m_client, this);
    // Checked before the old registration is touched, so running out of memory leaves the session
    // as it was.
    if (fresh == nullptr)
        return false;
    m_registration->Detach();
    m_registration->Close();
    m_retiredRegistrations.PushBack(m_registration);
    m_registration = fresh;
    return m_registration->Register(description, true) == 0;
}

void NetSession::SetMultiplex(bool multiplex) {
    if (m_ownerOpen)
        m_socket.SetMultiplex(m_ownerKey, multiplex);
    // Kept in the description too, so a later ChangeHostType carries the setting along.
    if (NetSessionInfo* description = m_registration->Description())
        description->multiplex = multiplex;
}

// Gives the mean in milliseconds. A result of 0.0 also stands for an absent player, the local one,
// a player without a connection or a link without statistics, so it does not prove a fast link.
double NetSession::GetPing(int32_t index) const {
    const NetPeer* peer = m_players.Peer(index);
    if (peer == nullptr || index == LocalIndex() || peer->connection < 0)
        return 0.0;
    NetLinkStats stats;
    return m_socket.GetLinkStats(peer->connection, stats) ? stats.meanMs : 0.0;
}

// Points into the peer's own record rather than to a copy, so do not keep it beyond the player's
// stay.
const uint64_t* NetSession::GetPlayerGUID(int32_t index) const {
    const NetPeer* peer = m_players.Peer(index);
    return peer != nullptr ? &peer->guid : nullptr;
}

// Gives the lowest such index, skipping empty places and the local player, which has no link to
// itself; -1 when there is none.
int32_t NetSession::FindUnconnectedPlayer() const {
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer != nullptr && int32_t(i) != LocalIndex() && m_socket.IsUnlinked(peer->connection, m_ownerKey))
            return int32_t(i);
    }
    return -1;
}

bool NetSession::QueueLeaderboardUpload(int32_t index, const NetLeaderboardEntry& entry) {
    if (const NetPeer* peer = m_players.Peer(index))
        m_registration->QueueLeaderboardEntry(peer->guid, entry);
    return true;
}

bool NetSession::IsHost() const {
    const int32_t local = LocalIndex();
    // A candidate counts as host too. The check for a negative index is needed because an unset
    // host or candidate is -1, which would match an unset local index.
    return local >= 0 && (local == m_hostIndex || local == m_candidateIndex);
}

// Empty places are skipped, so an empty table gives true.
bool NetSession::AllRegistered() const {
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer != nullptr && !peer->IsRegistered())
            return false;
    }
    return true;
}

// True when nobody is expected.
bool NetSession::KnowsExpectedPeers() const {
    for (int32_t index : m_expectedPeers)
        if (!m_players.IsPresent(index))
            return false;
    return true;
}

void NetSession::OnChannelFailed(int32_t reason) {
    // The error the player is shown may have no text; the log keeps why.
    Trace::Printf(TT_Net, TL_Info, "NetSession: %s with reason %d", m_state < kNSS_Lobby ? "failed" : "dropped",
                  reason);
    m_reason = reason;
    // A failure before the lobby state means the session was never reached; after it, the session
    // was lost. The log line above has to come first, since it tells the two apart by the old
    // state.
    m_state = m_state < kNSS_Lobby ? kNSS_Failed : kNSS_Dropped;
}

int32_t NetSession::HandshakeReason() const {
    constexpr int32_t kStrictNatSum = 4;
    const NetSessionInfo* description = Description();
    // Added in 64 bits so that two large values cannot overflow. A local 2 with a host 3 gives 5
    // and the strict reason; 2 with 2 gives 4 and the plain one. Without a description the host
    // counts as 0.
    const int64_t sum = int64_t(m_socket.LocalNat()) + (description != nullptr ? int64_t(description->hostNAT) : 0);
    return sum > kStrictNatSum ? kNSR_HandshakeStrict : kNSR_Handshake;
}

void NetSession::OnHandshakeFailed(int32_t userValue) {
    // Once in the session this peer links to nobody: a link that fails
    // half made is a stranger's (a dropped player's traffic coming back
    // after a stall) and no reason to leave the session.
    if (m_state >= kNSS_Lobby && m_state != kNSS_Dropped) {
        Trace::Printf(TT_Net, TL_Info, "NetSession: a link that was never made failed (%d); the session goes on",
                      userValue);
        return;
    }
    OnChannelFailed(HandshakeReason());
}

void NetSession::WriteHandshake(Stream& stream) {
    // A local copy goes to the stream, so the member itself is not handed over.
    uint64_t guid = m_localUser;
    stream.SerializeU64(guid);
}

}  // namespace Yx
