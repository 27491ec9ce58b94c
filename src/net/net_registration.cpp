/*
 * Drives one session's registration as a small state machine. Register and the platform's answers
 * only set m_state, and Update later turns that state into a report to the owner, so a report
 * never arrives while Register is still running. Each platform call keeps its id in its own
 * member, and an answer counts only if it carries that id and finds the state that waits for it.
 * Leaderboard entries share the same m_state, so an upload starts only from kIdle, once
 * registration or a host change has been reported. Close gives back the socket's lobby key and
 * forgets the description that most other methods check first.
 */
#include "net/net_registration.h"

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/trace.h"
#include "net/net_message.h"
#include "net/net_session_callbacks.h"
#include "net/net_socket.h"
#include "platform/online/platform_client.h"

namespace Yx {

// The registration's platform listener: its call results and the member
// changes of its lobby, inside the client's RunCallbacks.
class NetRegistrationInternal::Events final : public OnlineListener {
public:
    explicit Events(NetRegistrationInternal& owner) : m_owner(owner) {}

    // Being noexcept, it makes a new expression yield null when memory runs out, without running
    // the constructor. The null checks on m_events rely on this.
    static void* operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }
    static void operator delete(void* block) noexcept { Memory::Free(block); }

    void OnLobbyCreated(OnlineCall call, bool success, uint64_t lobby) override {
        m_owner.OnLobbyCreated(call, success, lobby);
    }
    void OnLobbyEntered(OnlineCall call, uint64_t lobby, LobbyEnterResponse response) override {
        m_owner.OnLobbyEntered(call, lobby, response);
    }
    void OnLobbyMemberChanged(uint64_t lobby, uint64_t, LobbyMemberChange) override {
        m_owner.OnLobbyMemberChanged(lobby);
    }
    void OnLeaderboardFound(OnlineCall call, bool success, uint64_t leaderboard) override {
        m_owner.OnLeaderboardFound(call, success, leaderboard);
    }
    void OnScoreUploaded(OnlineCall call, bool, bool, int32_t) override { m_owner.OnScoreUploaded(call); }

private:
    NetRegistrationInternal& m_owner;
};

namespace {

// Clamps to 1 through kNetMaxPlayers. The comparison is made unsigned, before the cast, so 0 gives
// 1 and 0xFFFFFFFF gives the maximum rather than -1.
int32_t LobbyMembers(uint32_t maxPlayers) {
    return maxPlayers < 1 ? 1 : maxPlayers > kNetMaxPlayers ? int32_t(kNetMaxPlayers) : int32_t(maxPlayers);
}

// Every host type but kHT_Public, parties included, gets a private lobby.
LobbyType LobbyTypeOf(HostType type) { return type == kHT_Public ? LobbyType::kPublic : LobbyType::kPrivate; }

}  // namespace

void* NetRegistrationInternal::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetRegistrationInternal::operator delete(void* block) noexcept { Memory::Free(block); }

NetRegistrationInternal::NetRegistrationInternal(NetSocket& socket, PlatformClient& client,
                                                 NetRegistrationCallbacks* owner)
    : m_socket(socket), m_client(client), m_owner(owner), m_queue(kMEMTAG_Network) {
    m_events = new Events(*this);
    if (m_events != nullptr)
        m_client.AddListener(m_events);
}

NetRegistrationInternal::~NetRegistrationInternal() {
    // Removing the listener cancels every call it started.
    if (m_events != nullptr)
        m_client.RemoveListener(m_events);
    // Deleted only after it has left the client's listener list, so the client holds no pointer to
    // a dead listener.
    delete m_events;
}

int32_t NetRegistrationInternal::Register(const NetSessionInfo& description, bool asHost) {
    m_isHost = asHost;
    m_description = description;
    m_hasDescription = true;
    // Negative again, so that a repeated registration waits its full delay in Update.
    m_joinDelay = -1.0;
    if (!HasPlatformLobby(description.hostType)) {
        // Sessions without a platform lobby share lobby key 0 on the socket; Close removes the
        // same key.
        m_socket.AddLobby(0);
        if (asHost) {
            // Joiners open their entry under the advertised key: ours.
            NetAddress local;
            m_socket.GetLocalAddress(local);
            // NetSession::Host opens its owner entry under this same user, and Join opens one
            // under regInfo.id, so both sides meet on one key.
            m_description.regInfo.id = local.user;
        }
        // No platform answer is awaited here, yet the report is still left to Update: the session
        // sets its own state after Register returns and would overwrite what a report had set.
        m_state = kRegistered;
        return 0;
    }
    if (m_events == nullptr || !m_client.IsAvailable())
        return kNotStarted;
    if (asHost) {
        if (m_createCall != 0)
            return kNotStarted;
        m_createCall = m_client.CreateLobby(LobbyTypeOf(description.hostType), LobbyMembers(description.maxPlayers),
                                            m_events);
        if (m_createCall == 0)
            return kNotStarted;
        m_state = kCreating;
        return 0;
    }
    m_enterCall = m_client.JoinLobby(description.regInfo.id, m_events);
    if (m_enterCall == 0)
        return kNotStarted;
    m_state = kEntering;
    return 0;
}

// For a creator the owner is normally this user; for a joiner it is the peer that the session then
// connects to through address.
void NetRegistrationInternal::TakeLobby(uint64_t lobby) {
    m_description.regInfo.id = lobby;
    m_description.address.user = m_client.LobbyOwner(lobby);
}

void NetRegistrationInternal::OnLobbyCreated(uint64_t call, bool success, uint64_t lobby) {
    if (call != m_createCall)
        return;
    // Cleared before the state check, so even an answer that no longer matters frees the way for
    // another creation.
    m_createCall = 0;
    if (m_state != kCreating || !m_hasDescription)
        return;
    if (!success || lobby == 0) {
        m_state = kFailed;
        return;
    }
    TakeLobby(lobby);
    // The session opened its entry under the local user's key, because the lobby id was unknown
    // until now. It hears of the new key before success is reported.
    if (m_owner != nullptr)
        m_owner->OnChannelKeyChanged(lobby);
    m_state = kRegistered;
    m_socket.AddLobby(lobby);
}

void NetRegistrationInternal::OnLobbyEntered(uint64_t call, uint64_t lobby, LobbyEnterResponse response) {
    if (call != m_enterCall)
        return;
    m_enterCall = 0;
    if (m_state != kEntering || !m_hasDescription)
        return;
    if (response != LobbyEnterResponse::kSuccess || lobby == 0) {
        m_state = kFailed;
        return;
    }
    TakeLobby(lobby);
    m_state = kRegistered;
    m_socket.AddLobby(lobby);
}

void NetRegistrationInternal::OnLobbyMemberChanged(uint64_t lobby) {
    if (m_hasDescription && lobby != 0 && lobby == m_description.regInfo.id)
        TransferOwnership();
}

// Acts only when this user owns the lobby but another user is the host. If A owns it and B hosts,
// A passes it to B; B's own peer then finds owner and host equal and does nothing. A host of 0 is
// unknown and leaves the lobby as it is.
void NetRegistrationInternal::TransferOwnership() {
    const uint64_t user = m_client.UserId();
    if (!m_hasDescription || !m_client.IsAvailable() || user == 0 || !HasPlatformLobby(m_description.hostType))
        return;
    const uint64_t lobby = m_description.regInfo.id;
    const uint64_t host = m_description.address.user;
    if (m_client.LobbyOwner(lobby) == user && host != user && host != 0)
        m_client.SetLobbyOwner(lobby, host);
}

void NetRegistrationInternal::AdoptHost(const NetSessionInfo& description, bool isLocalHost) {
    m_description = description;
    m_hasDescription = true;
    if (isLocalHost) {
        m_socket.GetLocalAddress(m_description.address);
        // The host's id goes with its address: peers check the one against
        // the sender of the announcement.
        m_description.hostGUID.id = m_description.address.user;
    } else {
        TransferOwnership();
    }
    m_state = kHostChanged;
}

void NetRegistrationInternal::EndGameOnLobby() {
    // Cleared before the checks, so the game counts as over for joiners and hidden sessions too,
    // whose lobby is left alone.
    m_inGame = false;
    if (!m_hasDescription || !HasPlatformLobby(m_description.hostType) || m_hidden || !m_isHost ||
        !m_client.IsAvailable())
        return;
    const uint64_t lobby = m_description.regInfo.id;
    m_client.SetLobbyJoinable(lobby, true);
    // Also puts back the type that Invite changes to friends-only when it opens the dialog.
    m_client.SetLobbyType(lobby, LobbyTypeOf(m_description.hostType));
}

bool NetRegistrationInternal::Invite(const uint64_t* user) {
    if (!m_hasDescription)
        return false;
    const uint64_t lobby = m_description.regInfo.id;
    if (user != nullptr && IsValidPlatformId(*user)) {
        m_client.InviteUserToLobby(lobby, *user);
    } else {
        m_client.SetLobbyType(lobby, LobbyType::kFriendsOnly);
        m_client.OpenInviteDialog(lobby);
    }
    return true;
}

bool NetRegistrationInternal::QueueLeaderboardEntry(uint64_t user, const NetLeaderboardEntry& entry) {
    // Zero is refused on both sides, so that a missing player id and a missing platform user do
    // not count as a match.
    if (user == 0 || m_client.UserId() == 0 || user != m_client.UserId())
        return false;
    m_queue.PushBack(entry);
    return true;
}

bool NetRegistrationInternal::ApplyToLobby() {
    if (!m_hasDescription || !m_isHost || !HasPlatformLobby(m_description.hostType) ||
        m_description.regInfo.id == 0 || m_state == kCreating)
        return true;
    const uint64_t lobby = m_description.regInfo.id;
    // The type is not sent when the platform refuses the member limit, and the result is then
    // false.
    return m_client.SetLobbyMemberLimit(lobby, LobbyMembers(m_description.maxPlayers)) &&
           m_client.SetLobbyType(lobby, LobbyTypeOf(m_description.hostType));
}

void NetRegistrationInternal::Update(double frameTime) {
    switch (m_state) {
        case kRegistered:
            if (!m_isHost) {
                // A joiner reports at least kJoinDelaySeconds after entering.
                if (m_joinDelay < 0.0) {
                    // The first update only starts the wait and does not count its own frame time.
                    // With steps of 0.1 the delay goes 0.25, 0.15, 0.05, -0.05, so the fourth
                    // update reports.
                    m_joinDelay = kJoinDelaySeconds;
                    break;
                }
                m_joinDelay -= frameTime;
                if (m_joinDelay > 0.0)
                    break;
            }
            // Set before the report, because the owner may react by closing or changing this
            // registration, and the state it sets must stand.
            m_state = kIdle;
            if (m_owner != nullptr)
                m_owner->OnRegistered(true);
            break;
        case kFailed:
            if (m_owner != nullptr)
                m_owner->OnRegistered(false);
            break;
        case kHostChanged:
            m_state = kIdle;
            if (m_owner != nullptr)
                m_owner->OnLobbyOwnerChanged(nullptr);
            break;
        case kUploading:
            if (m_leaderboard != 0 && m_hasEntry)
                Upload();
            break;
        default:
            break;
    }
    // Runs after the switch, so an upload can start in the same update that reported success.
    // After Close the state is kClosed and waiting entries stay put.
    if (m_state == kIdle && !m_queue.IsEmpty())
        StartNextUpload();
}

// Takes the oldest entry off the queue before checking whether it can go, so an entry that cannot
// be uploaded is dropped and never blocks those behind it. The state stays kIdle then, and the
// next update tries the next entry.
void NetRegistrationInternal::StartNextUpload() {
    NetLeaderboardEntry entry = static_cast<NetLeaderboardEntry&&>(m_queue[0]);
    m_queue.RemoveAt(0);
    if (!m_client.IsAvailable() || m_events == nullptr || m_findCall != 0 || m_leaderboard != 0 ||
        entry.name.IsEmpty()) {
        Trace::Printf(TT_Net, TL_Warning, "A leaderboard entry for \"%s\" is dropped: it cannot be uploaded now",
                      entry.name.CStr());
        return;
    }
    m_findCall = m_client.FindLeaderboard(entry.name.CStr(), m_events);
    if (m_findCall == 0)
        return;
    m_entry = static_cast<NetLeaderboardEntry&&>(entry);
    m_hasEntry = true;
    m_state = kUploading;
}

void NetRegistrationInternal::OnLeaderboardFound(uint64_t call, bool success, uint64_t leaderboard) {
    if (call != m_findCall)
        return;
    m_findCall = 0;
    if (m_state != kUploading)
        return;
    if (!success || leaderboard == 0) {
        // The entry is given up, and the queue moves on at the next update.
        m_state = kIdle;
        m_hasEntry = false;
        return;
    }
    if (m_hasEntry)
        m_leaderboard = leaderboard;
}

// Fills the detail words from the entry, sends them with the score, then clears the entry and the
// leaderboard id. Both must go: Update would otherwise send the score again while it waits, and
// StartNextUpload refuses to start while an id is set.
void NetRegistrationInternal::Upload() {
    int32_t details[kNetLeaderboardDetailBytes / 4];
    NetLeaderboardDetails(m_entry, details);
    const LeaderboardUpload method = m_entry.uploadMode == kNetLeaderboardUpload_Force
                                         ? LeaderboardUpload::kForceUpdate
                                         : LeaderboardUpload::kKeepBest;
    m_uploadCall = m_client.UploadLeaderboardScore(m_leaderboard, method, NetLeaderboardScore(m_entry), details,
                                                   kLeaderboardDetailCount, m_events);
    m_hasEntry = false;
    m_entry = NetLeaderboardEntry();
    m_leaderboard = 0;
    // Without a result to wait for, the next entry may go.
    if (m_uploadCall == 0)
        m_state = kIdle;
}

void NetRegistrationInternal::OnScoreUploaded(uint64_t call) {
    if (call != m_uploadCall)
        return;
    m_uploadCall = 0;
    // A host change adopted during the upload has already set kHostChanged; going to kIdle
    // regardless would lose its report.
    if (m_state == kUploading)
        m_state = kIdle;
}

void NetRegistrationInternal::CancelCalls() {
    // Zeroing each id also makes a late answer fail the comparison in its handler.
    for (uint64_t* call : {&m_createCall, &m_enterCall, &m_findCall, &m_uploadCall}) {
        if (*call != 0)
            m_client.CancelCall(*call);
        *call = 0;
    }
    m_hasEntry = false;
    m_leaderboard = 0;
}

void NetRegistrationInternal::Close() {
    // Comes first, so that no create or enter answer can add a lobby key to the socket after the
    // description is gone.
    CancelCalls();
    if (m_hasDescription) {
        if (!HasPlatformLobby(m_description.hostType)) {
            m_socket.RemoveLobby(0);
        } else if (m_client.IsAvailable() && m_description.regInfo.id != 0) {
            m_socket.RemoveLobby(m_description.regInfo.id);
            m_client.LeaveLobby(m_description.regInfo.id);
        }
    }
    m_hasDescription = false;
    m_description = NetSessionInfo();
    m_state = kClosed;
}

}  // namespace Yx
