// DaemonClient: lobbies, the overlay, statistics and leaderboards.
#include "platform/online/daemon_client.h"

namespace Yx {

namespace {

// Every lobby frame carries the lobby id in field a. Callers fill in what else the request needs:
// b for a second user, small for a byte-sized choice, number for a count or an index.
DaemonFrame LobbyRequest(uint8_t kind, uint64_t lobby) {
    DaemonFrame request(kind);
    request.a = lobby;
    return request;
}

// A text field, or false when it is missing.
bool SetText(String& field, const char* text) {
    // Null is turned away before a String is built from it. Callers chain this with && ahead of
    // the request, so a null argument answers false and nothing is sent.
    if (text == nullptr)
        return false;
    field = String(text);
    return true;
}

}  // namespace

// ---- Lobbies ---------------------------------------------------------------

OnlineCall DaemonClient::CreateLobby(LobbyType type, int32_t maxMembers, OnlineListener* listener) {
    // There is no lobby id yet, so the frame is built directly instead of through LobbyRequest.
    DaemonFrame request(kDF_CreateLobby);
    request.small = uint8_t(type);
    request.number = maxMembers;
    return Start(request, OnlineEventKind::kLobbyCreated, listener);
}

OnlineCall DaemonClient::JoinLobby(uint64_t lobby, OnlineListener* listener) {
    DaemonFrame request = LobbyRequest(kDF_JoinLobby, lobby);
    return Start(request, OnlineEventKind::kLobbyEntered, listener);
}

void DaemonClient::LeaveLobby(uint64_t lobby) {
    DaemonFrame request = LobbyRequest(kDF_LeaveLobby, lobby);
    // Tell gives nothing back to the caller here, unlike the AskValue requests below, so leaving
    // reports no outcome.
    Tell(request);
}

bool DaemonClient::InviteUserToLobby(uint64_t lobby, uint64_t user) {
    DaemonFrame request = LobbyRequest(kDF_InviteToLobby, lobby);
    request.b = user;
    // The daemon's value is read as a yes or no: zero is a failure and any other value a success.
    // The lobby setters below follow the same rule.
    return AskValue(request) != 0;
}

uint64_t DaemonClient::LobbyOwner(uint64_t lobby) const {
    DaemonFrame request = LobbyRequest(kDF_LobbyOwner, lobby);
    return AskValue(request);
}

bool DaemonClient::SetLobbyOwner(uint64_t lobby, uint64_t user) {
    DaemonFrame request = LobbyRequest(kDF_SetLobbyOwner, lobby);
    request.b = user;
    return AskValue(request) != 0;
}

bool DaemonClient::SetLobbyMemberLimit(uint64_t lobby, int32_t limit) {
    DaemonFrame request = LobbyRequest(kDF_SetLobbyLimit, lobby);
    request.number = limit;
    return AskValue(request) != 0;
}

bool DaemonClient::SetLobbyType(uint64_t lobby, LobbyType type) {
    DaemonFrame request = LobbyRequest(kDF_SetLobbyType, lobby);
    request.small = uint8_t(type);
    return AskValue(request) != 0;
}

bool DaemonClient::SetLobbyJoinable(uint64_t lobby, bool joinable) {
    DaemonFrame request = LobbyRequest(kDF_SetLobbyJoinable, lobby);
    // The choice travels as exactly 1 or 0 in the byte field.
    request.small = joinable ? 1 : 0;
    return AskValue(request) != 0;
}

int32_t DaemonClient::LobbyMemberLimit(uint64_t lobby) const {
    DaemonFrame request = LobbyRequest(kDF_LobbyLimit, lobby);
    // Keeps the low 32 bits and then reads them as signed, so a value whose low half is 0xFFFFFFFF
    // comes out as -1.
    return int32_t(uint32_t(AskValue(request)));
}

int32_t DaemonClient::LobbyMemberCount(uint64_t lobby) const {
    DaemonFrame request = LobbyRequest(kDF_LobbyMemberCount, lobby);
    return int32_t(uint32_t(AskValue(request)));
}

uint64_t DaemonClient::LobbyMemberByIndex(uint64_t lobby, int32_t index) const {
    DaemonFrame request = LobbyRequest(kDF_LobbyMember, lobby);
    // The index is resolved by the daemon, so this costs a request for each member, where
    // LobbyByIndex reads a list held locally.
    request.number = index;
    return AskValue(request);
}

String DaemonClient::LobbyData(uint64_t lobby, const char* key) const {
    DaemonFrame request = LobbyRequest(kDF_LobbyData, lobby);
    DaemonFrame reply;
    // The key must be in the frame before Ask runs, and a null key stops the chain before anything
    // is sent. A null key and a failed request both give an empty String, so a caller cannot tell
    // them apart.
    if (!SetText(request.key, key) || !Ask(request, reply))
        return String();
    return reply.key;
}

bool DaemonClient::SetLobbyData(uint64_t lobby, const char* key, const char* value) {
    DaemonFrame request = LobbyRequest(kDF_SetLobbyData, lobby);
    // The && order matters: both texts are stored in the frame before AskValue sends it. If either
    // pointer is null, the answer is false without a request.
    return SetText(request.key, key) && SetText(request.value, value) && AskValue(request) != 0;
}

bool DaemonClient::RequestLobbyData(uint64_t lobby) {
    DaemonFrame request = LobbyRequest(kDF_RequestLobbyData, lobby);
    return AskValue(request) != 0;
}

bool DaemonClient::AddLobbyListStringFilter(const char* key, const char* value, LobbyComparison comparison) {
    DaemonFrame request(kDF_AddListFilter);
    // The comparison passes through int8_t so that a negative one keeps its bit pattern in the
    // byte: -1 travels as 255. The reader has to convert it back to int8_t to recover the sign.
    request.small = uint8_t(int8_t(comparison));
    return SetText(request.key, key) && SetText(request.value, value) && AskValue(request) != 0;
}

OnlineCall DaemonClient::RequestLobbyList(OnlineListener* listener) {
    // The request itself holds no filters. They travel in their own frames through
    // AddLobbyListStringFilter, so they have to be added before this call.
    DaemonFrame request(kDF_RequestLobbyList);
    return Start(request, OnlineEventKind::kLobbyList, listener);
}

uint64_t DaemonClient::LobbyByIndex(int32_t index) const {
    // Reads the local m_lobbyList with no request to the daemon, and answers 0 when unavailable or
    // out of range. The sign is tested before the cast because -1 as uint32_t would be 4294967295.
    return m_available.load() && index >= 0 && uint32_t(index) < m_lobbyList.Count() ? m_lobbyList[uint32_t(index)] : 0;
}

void DaemonClient::OpenInviteDialog(uint64_t lobby) {
    DaemonFrame request = LobbyRequest(kDF_OpenInviteDialog, lobby);
    Tell(request);
}

bool DaemonClient::OpenOverlayPage(const char* name) {
    DaemonFrame request(kDF_OpenOverlayPage);
    // The length is measured on the copy in the frame, so SetText has to come first. A null name
    // or one above kOnlineMaxNameBytes answers false and never reaches the daemon; a name of
    // exactly that length passes.
    return SetText(request.key, name) && request.key.Length() <= kOnlineMaxNameBytes && AskValue(request) != 0;
}

// ---- Statistics and leaderboards -------------------------------------------

bool DaemonClient::RequestCurrentStats() {
    DaemonFrame request(kDF_RequestStats);
    return AskValue(request) != 0;
}

bool DaemonClient::SetAchievement(const char* name) {
    DaemonFrame request(kDF_SetAchievement);
    // The name obeys the same null and length limits as an overlay page name, checked before the
    // request goes out.
    return SetText(request.key, name) && request.key.Length() <= kOnlineMaxNameBytes && AskValue(request) != 0;
}

bool DaemonClient::StoreStats() {
    DaemonFrame request(kDF_StoreStats);
    return AskValue(request) != 0;
}

OnlineCall DaemonClient::FindLeaderboard(const char* name, OnlineListener* listener) {
    DaemonFrame request(kDF_FindLeaderboard);
    // A bad name is refused before Start, so the listener is never handed over and the returned
    // value is the only sign of the failure.
    if (!SetText(request.key, name) || request.key.Length() > kOnlineMaxNameBytes)
        return kOnlineCallFailed;
    return Start(request, OnlineEventKind::kLeaderboardFound, listener);
}

OnlineCall DaemonClient::UploadLeaderboardScore(uint64_t leaderboard, LeaderboardUpload method, int32_t score,
                                                const int32_t* details, int32_t detailCount, OnlineListener* listener) {
    // Null details are accepted only with a count of 0, which uploads a bare score. The upper
    // limit is inclusive: exactly kLeaderboardDetailCount details pass.
    if (detailCount < 0 || detailCount > kLeaderboardDetailCount || (details == nullptr && detailCount > 0))
        return kOnlineCallFailed;
    DaemonFrame request(kDF_UploadScore);
    request.a = leaderboard;
    request.small = uint8_t(method);
    request.number = score;
    // Append reports failure with a negative result. Giving up here keeps a score from being
    // uploaded without its details.
    if (detailCount > 0 && request.numbers.Append(details, uint32_t(detailCount)) < 0)
        return kOnlineCallFailed;
    return Start(request, OnlineEventKind::kScoreUploaded, listener);
}

OnlineCall DaemonClient::DownloadLeaderboardEntries(uint64_t leaderboard, LeaderboardRequest request, int32_t start,
                                                    int32_t end, OnlineListener* listener) {
    // The frame is named call because the parameter request already holds the kind of range
    // wanted. That kind goes in small, and start and end are passed on unchanged.
    DaemonFrame call(kDF_DownloadEntries);
    call.a = leaderboard;
    call.small = uint8_t(request);
    call.number = start;
    call.number2 = end;
    return Start(call, OnlineEventKind::kEntriesDownloaded, listener);
}

OnlineCall DaemonClient::DownloadLeaderboardEntriesForUsers(uint64_t leaderboard, const uint64_t* users, int32_t count,
                                                            OnlineListener* listener) {
    // A negative count is refused before the limit below is applied, since taking the smaller of
    // the two would leave it negative and the cast to uint32_t would make it huge.
    if (count < 0 || (users == nullptr && count > 0))
        return kOnlineCallFailed;
    // The ids a request may carry; the rest are ignored.
    count = count < kLeaderboardMaxUsers ? count : kLeaderboardMaxUsers;
    DaemonFrame request(kDF_DownloadForUsers);
    request.a = leaderboard;
    // With a count of 0 the call still goes out, carrying no ids.
    if (count > 0 && request.ids.Append(users, uint32_t(count)) < 0)
        return kOnlineCallFailed;
    // Ends in the same event kind as DownloadLeaderboardEntries, so a listener handles both
    // downloads alike.
    return Start(request, OnlineEventKind::kEntriesDownloaded, listener);
}

bool DaemonClient::DownloadedEntry(uint64_t download, int32_t index, LeaderboardEntry* entry) const {
    // Only the download whose id is in m_download can be read; any other id answers false. Zero is
    // refused by itself, so it cannot match an m_download of 0. On each of these failures entry is
    // left untouched.
    if (!m_available.load() || download == 0 || download != m_download || index < 0 ||
        uint32_t(index) >= m_downloadEntries.Count() || entry == nullptr)
        return false;
    *entry = m_downloadEntries[uint32_t(index)];
    return true;
}

int32_t DaemonClient::LeaderboardEntryCount(uint64_t leaderboard) const {
    DaemonFrame request(kDF_LeaderboardCount);
    request.a = leaderboard;
    // The 64-bit answer is narrowed to 32 bits, so only a count that fits int32_t comes through
    // unchanged.
    return int32_t(AskValue(request));
}

}  // namespace Yx
