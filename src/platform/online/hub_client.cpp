/*
 * Forwards one user's platform calls to a shared OnlineHub and brings the hub's reports back to
 * the listeners. Calls made in the user's name pass Active(), which is 0 outside Init and
 * Shutdown, while plain queries check m_available and answer 0 or an empty value themselves. A
 * call that reports later goes through Track, which ties its handle to a listener and an expected
 * event kind in the dispatcher, and RunCallbacks later takes the queued events and delivers them.
 * Lobby lists and leaderboard entries are fetched from the hub just before their event is
 * delivered, and LobbyByIndex and DownloadedEntry read those arrays.
 */
#include "platform/online/hub_client.h"

#include "platform/online/online_hub.h"

namespace Yx {

HubClient::HubClient(OnlineHub& hub, uint64_t user)
    : m_hub(hub), m_user(user), m_lobbyList(kMEMTAG_Network), m_downloadEntries(kMEMTAG_Network) {}

HubClient::~HubClient() { Shutdown(); }

bool HubClient::Init() {
    m_available = m_hub.HasUser(m_user);
    return m_available;
}

// Asks the hub again because m_available stays true when the hub removes the user; only Shutdown
// or a new Init changes it.
bool HubClient::IsAvailable() const { return m_available && m_hub.HasUser(m_user); }

// A second call returns at once, so the destructor may follow an explicit Shutdown. A listener may
// also call it during RunCallbacks: the loop there sees m_available false and stops.
void HubClient::Shutdown() {
    if (!m_available)
        return;
    // The queued reports are taken into a local array and discarded, so that they do not reach
    // listeners registered after a later Init.
    Array<OnlineEvent> dropped(kMEMTAG_Network);
    m_hub.TakeEvents(m_user, dropped);
    m_dispatcher.Clear();
    m_lobbyList.Clear();
    m_downloadEntries.Clear();
    m_download = 0;
    m_available = false;
}

void HubClient::RunCallbacks() {
    // A listener that calls RunCallbacks from its own callback gets an immediate return. A nested
    // pump would clear the entries the outer delivery is still offering.
    if (m_running || !m_available)
        return;
    m_running = true;
    // Downloaded entries live only until the next pump: with the handle back at 0, DownloadedEntry
    // refuses every download. The lobby list is not cleared here and stays until another list
    // arrives or Shutdown runs.
    m_download = 0;
    m_downloadEntries.Clear();
    // Only what was queued now: reports raised by the listeners' own calls
    // wait for the next pump.
    Array<OnlineEvent> reports(kMEMTAG_Network);
    m_hub.TakeEvents(m_user, reports);
    // A removed user hears nothing more from the hub: what it waits for
    // fails here, so that no caller polls forever.
    if (!m_hub.HasUser(m_user))
        m_dispatcher.FailAll(reports);
    // m_available is tested before each report, since the previous listener may have shut the
    // client down; the remaining reports are then dropped.
    for (const OnlineEvent& report : reports) {
        if (!m_available)
            break;
        // Results are fetched before Deliver so that the listener can read them from inside its
        // callback. Two lists in one pump share m_lobbyList, so the second replaces the first and
        // each has to be read while its own report is delivered.
        if (report.kind == OnlineEventKind::kLobbyList) {
            m_lobbyList.Clear();
            m_hub.TakeLobbyList(m_user, report.call, m_lobbyList);
        } else if (report.kind == OnlineEventKind::kEntriesDownloaded) {
            m_downloadEntries.Clear();
            m_hub.TakeDownload(m_user, report.call, m_downloadEntries);
            // The handle in the report is what the listener passes back to DownloadedEntry, which
            // compares it with this one.
            m_download = report.handle;
        }
        m_dispatcher.Deliver(report);
    }
    m_running = false;
}

void HubClient::AddListener(OnlineListener* listener) { m_dispatcher.AddListener(listener); }

// The dispatcher lets go of the listener first and hands out the calls that were pending for it;
// these are then cancelled in the hub too, so that no work goes on for a listener that has gone.
void HubClient::RemoveListener(OnlineListener* listener) {
    Array<OnlineCall> cancelled(kMEMTAG_Network);
    m_dispatcher.RemoveListener(listener, cancelled);
    for (OnlineCall call : cancelled)
        m_hub.CancelCall(m_user, call);
}

// The hub is asked only when Forget returns true, so a handle the dispatcher does not know causes
// no hub call.
void HubClient::CancelCall(OnlineCall call) {
    if (m_dispatcher.Forget(call))
        m_hub.CancelCall(m_user, call);
}

void HubClient::CancelAllCalls() {
    Array<OnlineCall> cancelled(kMEMTAG_Network);
    m_dispatcher.ForgetAll(cancelled);
    for (OnlineCall call : cancelled)
        m_hub.CancelCall(m_user, call);
}

bool HubClient::HasUserInterface() const { return m_available && m_hub.Interfaces(m_user).user; }

bool HubClient::HasFriendsInterface() const { return m_available && m_hub.Interfaces(m_user).friends; }

bool HubClient::HasUserStatsInterface() const { return m_available && m_hub.Interfaces(m_user).stats; }

// Common end of every call that reports later. A failed handle is passed on and returned as it is,
// so callers can compare the result with kOnlineCallFailed.
OnlineCall HubClient::Track(OnlineCall call, OnlineListener* listener, OnlineEventKind result) {
    if (call != kOnlineCallFailed && listener == nullptr) {
        // Nobody would hear of it: do not leave a lobby joined unknowingly.
        m_hub.CancelCall(m_user, call);
        return kOnlineCallFailed;
    }
    m_dispatcher.Track(call, listener, result);
    return call;
}

bool HubClient::IsLoggedOn() const { return m_available && m_hub.IsLoggedOn(m_user); }

uint64_t HubClient::UserId() const { return m_available ? m_user : 0; }

// Names come through the friends interface.
WString HubClient::PersonaName() const { return HasFriendsInterface() ? m_hub.PersonaName(m_user) : WString(); }

// The name of another user still depends on this client's own friends interface, not on that
// user's.
WString HubClient::FriendPersonaName(uint64_t user) const {
    return HasFriendsInterface() ? m_hub.PersonaName(user) : WString();
}

uint32_t HubClient::AppId() const { return m_available ? m_hub.AppId() : 0; }

bool HubClient::SendP2PPacket(uint64_t user, const void* data, uint32_t size, P2PSend kind, int32_t channel) {
    return m_hub.SendP2PPacket(Active(), user, data, size, kind, channel);
}

bool HubClient::IsP2PPacketAvailable(uint32_t* size, int32_t channel) {
    return m_hub.IsP2PPacketAvailable(Active(), size, channel);
}

bool HubClient::ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel) {
    return m_hub.ReadP2PPacket(Active(), buffer, capacity, size, sender, channel);
}

bool HubClient::AcceptP2PSession(uint64_t user) { return m_hub.AcceptP2PSession(Active(), user); }

bool HubClient::CloseP2PSession(uint64_t user) { return m_hub.CloseP2PSession(Active(), user); }

// The hub starts the call before Track looks at the listener, because the hub call is an argument
// of Track. With a null listener the lobby is therefore requested and then cancelled, and the
// caller gets kOnlineCallFailed.
OnlineCall HubClient::CreateLobby(LobbyType type, int32_t maxMembers, OnlineListener* listener) {
    return Track(m_hub.CreateLobby(Active(), type, maxMembers), listener, OnlineEventKind::kLobbyCreated);
}

OnlineCall HubClient::JoinLobby(uint64_t lobby, OnlineListener* listener) {
    return Track(m_hub.JoinLobby(Active(), lobby), listener, OnlineEventKind::kLobbyEntered);
}

void HubClient::LeaveLobby(uint64_t lobby) { m_hub.LeaveLobby(Active(), lobby); }

bool HubClient::InviteUserToLobby(uint64_t lobby, uint64_t user) {
    return m_hub.InviteUserToLobby(Active(), lobby, user);
}

// The hub's lobby queries take no user, so Active() cannot make them fail; the check for a running
// client has to stand here.
uint64_t HubClient::LobbyOwner(uint64_t lobby) const { return m_available ? m_hub.LobbyOwner(lobby) : 0; }

bool HubClient::SetLobbyOwner(uint64_t lobby, uint64_t user) { return m_hub.SetLobbyOwner(Active(), lobby, user); }

bool HubClient::SetLobbyMemberLimit(uint64_t lobby, int32_t limit) {
    return m_hub.SetLobbyMemberLimit(Active(), lobby, limit);
}

bool HubClient::SetLobbyType(uint64_t lobby, LobbyType type) { return m_hub.SetLobbyType(Active(), lobby, type); }

bool HubClient::SetLobbyJoinable(uint64_t lobby, bool joinable) {
    return m_hub.SetLobbyJoinable(Active(), lobby, joinable);
}

int32_t HubClient::LobbyMemberLimit(uint64_t lobby) const { return m_available ? m_hub.LobbyMemberLimit(lobby) : 0; }

int32_t HubClient::LobbyMemberCount(uint64_t lobby) const { return m_available ? m_hub.LobbyMemberCount(lobby) : 0; }

uint64_t HubClient::LobbyMemberByIndex(uint64_t lobby, int32_t index) const {
    return m_available ? m_hub.LobbyMemberByIndex(lobby, index) : 0;
}

String HubClient::LobbyData(uint64_t lobby, const char* key) const {
    return m_available ? m_hub.LobbyData(lobby, key) : String();
}

bool HubClient::SetLobbyData(uint64_t lobby, const char* key, const char* value) {
    return m_hub.SetLobbyData(Active(), lobby, key, value);
}

bool HubClient::RequestLobbyData(uint64_t lobby) { return m_hub.RequestLobbyData(Active(), lobby); }

bool HubClient::AddLobbyListStringFilter(const char* key, const char* value, LobbyComparison comparison) {
    return m_hub.AddLobbyListStringFilter(Active(), key, value, comparison);
}

OnlineCall HubClient::RequestLobbyList(OnlineListener* listener) {
    return Track(m_hub.RequestLobbyList(Active()), listener, OnlineEventKind::kLobbyList);
}

// Reads the list of the last delivered lobby report. With 3 lobbies held, indices 0 to 2 give an
// id, while 3 and -1 give 0.
uint64_t HubClient::LobbyByIndex(int32_t index) const {
    return m_available && index >= 0 && uint32_t(index) < m_lobbyList.Count() ? m_lobbyList[uint32_t(index)] : 0;
}

void HubClient::OpenInviteDialog(uint64_t lobby) { m_hub.OpenInviteDialog(Active(), lobby); }

bool HubClient::OpenOverlayPage(const char* name) { return m_hub.OpenOverlayPage(Active(), name); }

bool HubClient::RequestCurrentStats() { return m_hub.RequestCurrentStats(Active()); }

bool HubClient::SetAchievement(const char* name) { return m_hub.SetAchievement(Active(), name); }

bool HubClient::StoreStats() { return m_hub.StoreStats(Active()); }

OnlineCall HubClient::FindLeaderboard(const char* name, OnlineListener* listener) {
    return Track(m_hub.FindLeaderboard(Active(), name), listener, OnlineEventKind::kLeaderboardFound);
}

OnlineCall HubClient::UploadLeaderboardScore(uint64_t leaderboard, LeaderboardUpload method, int32_t score,
                                             const int32_t* details, int32_t detailCount, OnlineListener* listener) {
    return Track(m_hub.UploadLeaderboardScore(Active(), leaderboard, method, score, details, detailCount), listener,
                 OnlineEventKind::kScoreUploaded);
}

OnlineCall HubClient::DownloadLeaderboardEntries(uint64_t leaderboard, LeaderboardRequest request, int32_t start,
                                                 int32_t end, OnlineListener* listener) {
    return Track(m_hub.DownloadLeaderboardEntries(Active(), leaderboard, request, start, end), listener,
                 OnlineEventKind::kEntriesDownloaded);
}

// Shares m_downloadEntries and the event kind with DownloadLeaderboardEntries, so a result of
// either call replaces that of the other.
OnlineCall HubClient::DownloadLeaderboardEntriesForUsers(uint64_t leaderboard, const uint64_t* users, int32_t count,
                                                         OnlineListener* listener) {
    return Track(m_hub.DownloadLeaderboardEntriesForUsers(Active(), leaderboard, users, count), listener,
                 OnlineEventKind::kEntriesDownloaded);
}

// The handle must be that of the latest download in the current pump; one kept from an earlier
// pump no longer matches. On false, entry is left untouched.
bool HubClient::DownloadedEntry(uint64_t download, int32_t index, LeaderboardEntry* entry) const {
    if (!m_available || download == 0 || download != m_download || index < 0 ||
        uint32_t(index) >= m_downloadEntries.Count() || entry == nullptr)
        return false;
    *entry = m_downloadEntries[uint32_t(index)];
    return true;
}

int32_t HubClient::LeaderboardEntryCount(uint64_t leaderboard) const {
    return m_available ? m_hub.LeaderboardEntryCount(leaderboard) : 0;
}

}  // namespace Yx
