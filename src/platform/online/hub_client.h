// HubClient: the platform client of one user of an in-process OnlineHub.
// Several clients of one hub live in one process, each with its own
// listeners and its own queue of reports, released only by its own
// RunCallbacks. This is the transport of the session layer's tests: peers
// stepped round-robin on one thread under the hub's virtual clock.
//
// Every service needs Init first (which answers whether the user exists in
// the hub) and a logged-on user. When the hub removes the user, the calls
// still pending report failures at the next RunCallbacks. The hub and the client must outlive the
// listeners' registration; the client does not own the hub.
//
// Threading: main thread, except SendP2PPacket, which may come from another
// thread (the hub locks).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/online/online_event.h"
#include "platform/online/platform_client.h"

namespace Yx {

class OnlineHub;

class HubClient final : public PlatformClient {
public:
    HubClient(OnlineHub& hub, uint64_t user);
    ~HubClient() override;

    OnlineHub& Hub() const { return m_hub; }

    bool Init() override;
    bool IsAvailable() const override;
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}
    void Shutdown() override;

    void RunCallbacks() override;
    void AddListener(OnlineListener* listener) override;
    void RemoveListener(OnlineListener* listener) override;
    void CancelCall(OnlineCall call) override;
    void CancelAllCalls() override;

    bool HasUserInterface() const override;
    bool HasFriendsInterface() const override;
    bool HasUserStatsInterface() const override;

    bool IsLoggedOn() const override;
    uint64_t UserId() const override;
    WString PersonaName() const override;
    WString FriendPersonaName(uint64_t user) const override;
    uint32_t AppId() const override;

    bool SendP2PPacket(uint64_t user, const void* data, uint32_t size, P2PSend kind, int32_t channel) override;
    bool IsP2PPacketAvailable(uint32_t* size, int32_t channel) override;
    bool ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel) override;
    bool AcceptP2PSession(uint64_t user) override;
    bool CloseP2PSession(uint64_t user) override;

    OnlineCall CreateLobby(LobbyType type, int32_t maxMembers, OnlineListener* listener) override;
    OnlineCall JoinLobby(uint64_t lobby, OnlineListener* listener) override;
    void LeaveLobby(uint64_t lobby) override;
    bool InviteUserToLobby(uint64_t lobby, uint64_t user) override;
    uint64_t LobbyOwner(uint64_t lobby) const override;
    bool SetLobbyOwner(uint64_t lobby, uint64_t user) override;
    bool SetLobbyMemberLimit(uint64_t lobby, int32_t limit) override;
    bool SetLobbyType(uint64_t lobby, LobbyType type) override;
    bool SetLobbyJoinable(uint64_t lobby, bool joinable) override;
    int32_t LobbyMemberLimit(uint64_t lobby) const override;
    int32_t LobbyMemberCount(uint64_t lobby) const override;
    uint64_t LobbyMemberByIndex(uint64_t lobby, int32_t index) const override;
    String LobbyData(uint64_t lobby, const char* key) const override;
    bool SetLobbyData(uint64_t lobby, const char* key, const char* value) override;
    bool RequestLobbyData(uint64_t lobby) override;
    bool AddLobbyListStringFilter(const char* key, const char* value, LobbyComparison comparison) override;
    OnlineCall RequestLobbyList(OnlineListener* listener) override;
    uint64_t LobbyByIndex(int32_t index) const override;

    void OpenInviteDialog(uint64_t lobby) override;
    bool OpenOverlayPage(const char* name) override;

    bool RequestCurrentStats() override;
    bool SetAchievement(const char* name) override;
    bool StoreStats() override;
    OnlineCall FindLeaderboard(const char* name, OnlineListener* listener) override;
    OnlineCall UploadLeaderboardScore(uint64_t leaderboard, LeaderboardUpload method, int32_t score,
                                      const int32_t* details, int32_t detailCount, OnlineListener* listener) override;
    OnlineCall DownloadLeaderboardEntries(uint64_t leaderboard, LeaderboardRequest request, int32_t start, int32_t end,
                                          OnlineListener* listener) override;
    OnlineCall DownloadLeaderboardEntriesForUsers(uint64_t leaderboard, const uint64_t* users, int32_t count,
                                                  OnlineListener* listener) override;
    bool DownloadedEntry(uint64_t download, int32_t index, LeaderboardEntry* entry) const override;
    int32_t LeaderboardEntryCount(uint64_t leaderboard) const override;

private:
    // The user when the client runs; 0 otherwise (every call then fails).
    uint64_t Active() const { return m_available ? m_user : 0; }
    OnlineCall Track(OnlineCall call, OnlineListener* listener, OnlineEventKind result);

    OnlineHub& m_hub;
    const uint64_t m_user;
    bool m_available = false;
    bool m_running = false;  // inside RunCallbacks
    OnlineDispatcher m_dispatcher;
    Array<uint64_t> m_lobbyList;
    uint64_t m_download = 0;
    Array<LeaderboardEntry> m_downloadEntries;
};

}  // namespace Yx
