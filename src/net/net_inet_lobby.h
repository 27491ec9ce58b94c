// NetINetLobby: advertises and finds sessions of host types 2 to 6 through
// the platform's lobby search.
//
// A host writes its session description into its platform lobby's data:
// "session_info" holds the description's text form, and each parameter an
// entry under its key's decimal text (integers as decimal text, typed
// values as their text). A searcher asks for the list of lobbies that pass
// the filter's parameters as string filters and reads each lobby's
// "session_info" back; a lobby without it yet is reported at once and again
// when its data arrives. One lobby can also be looked up by its id (a
// single query), asked again every kQueryRetrySeconds until
// kQuerySeconds have passed.
//
// Lobby data is written by any lobby's owner: a description is taken only
// whole and valid (NetSessionInfo's text reader), its registration id and
// host user are always the platform's own answer, never the text's, and a
// search takes at most NetLobby::kMaxResults lobbies.
//
// The lobbies this program advertises into, and those whose result was
// taken (RemoveResult), are skipped by every later search: one list per
// platform client (one per process in the program; tests run several
// clients in one process).
//
// Made over the platform client (which outlives it); platform answers
// arrive inside the client's RunCallbacks. Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "net/net_lobby.h"

namespace Yx {

class NetINetLobby final : public NetLobby {
public:
    enum SearchState : int32_t {
        kIdle = 0,
        kWaitingForList = 1,
        kWaitingForData = 2,
    };
    // The lobby data key of the description.
    static constexpr const char* kSessionInfoKey = "session_info";
    static constexpr double kQuerySeconds = 2.5;
    static constexpr double kQueryRetrySeconds = 0.25;

    NetINetLobby(NetLobbyCallbacks* callbacks, HostType hostType, PlatformClient& client);
    // Pending platform calls are cancelled.
    ~NetINetLobby() override;

    void Update(double frameTime) override;
    // Writes description into its lobby's data when this user owns that
    // lobby; false without a platform or a description that cannot be
    // written.
    bool StartAdvertising(const NetSessionInfo& description) override;
    bool IsAdvertising(const NetSessionInfo* description) const override;
    // False without a filter, without a platform, or while busy.
    bool StartSearching(const NetSessionParams* filter) override;
    // False unless idle.
    bool QueryLobby(uint64_t lobby) override;
    bool QueryLobbyRef(const uint64_t* lobby) override { return lobby != nullptr && QueryLobby(*lobby); }
    bool IsSearching() const override { return m_state != kIdle; }
    // Answers still pending are ignored when they come.
    void StopSearching() override { m_state = kIdle; }
    // The result's lobby is skipped from now on.
    void RemoveResult(uint32_t id) override;
    uint32_t GetResultPlayerCount(uint32_t id) const override;
    void Shutdown() override;

    int32_t GetSearchState() const { return m_state; }
    const Array<uint64_t>& Pending() const { return m_pending; }

    // Whether searches over client skip lobby.
    static bool IsSkipped(const PlatformClient& client, uint64_t lobby);
    // The client goes away: its list goes with it (tests, before deleting a
    // client whose address a later one may take).
    static void ForgetSkippedLobbies(const PlatformClient& client);

private:
    class Events;
    friend class Events;

    void OnLobbyList(uint64_t call, bool success, int32_t count);
    void OnLobbyDataUpdate(uint64_t lobby, bool success);
    // A description of lobby: read from its "session_info" when there is
    // one (false when there is none), the platform's id, owner and member
    // count kept whatever the text says.
    bool ReadDescription(uint64_t lobby, NetSessionInfo& description) const;
    void Skip(uint64_t lobby);
    void Unskip(uint64_t lobby);
    void ClearQuery();
    void Finish();

    PlatformClient& m_client;
    Events* m_events = nullptr;
    uint64_t m_listCall = 0;
    int32_t m_state = kIdle;
    Array<uint64_t> m_pending;
    uint64_t m_queryLobby = 0;
    double m_queryLeft = 0.0;
    double m_queryRetry = 0.0;
};

}  // namespace Yx
