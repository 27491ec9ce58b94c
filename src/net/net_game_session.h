// NetGameSession: a game session over a network session: the transport
// operations of GameSession answered from the network session's player
// table, host indices, state, links and registration, and the network
// session's reports (players joined and left, registration, arbitration)
// passed on to the game session. Local games keep the loopback transport.
//
// The game session owns its network session and deletes it before its
// set-up. Threading: main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "net/game_session.h"
#include "net/net_session_callbacks.h"

namespace Yx {

class NetSession;
class NetSocket;
class PlatformClient;
class NetGameSession;

// The network session reporting to its game session, which passes most
// reports on to its own callbacks.
class NetSessionCallbackImpl : public NetSessionCallbacks {
public:
    explicit NetSessionCallbackImpl(NetGameSession& session) : m_session(session) {}
    void OnRegistrationDone(bool success) override;
    int32_t GetPreferredSlot(HostType hostType) override;
    uint64_t GetPartyID(HostType hostType) override;
    bool AssignJoinSlot(uint64_t partyId, int32_t slotHint, int32_t& index) override;
    // Asked on the host only; 0 elsewhere.
    int32_t CheckJoinable() override;
    void OnLocalRegistered() override;
    // The newcomer is pending; the host gives it a team when it has none
    // and sends it the set-up.
    void OnPlayerJoined(int32_t index) override;
    // Host loss before the local ready came back fails the session, after
    // it a new host is chosen; a match removes the player through the
    // game's own roads, a lobby frees its slot.
    void OnPlayerLeft(int32_t index, int32_t reason, bool local) override;
    void OnJoinAborted(int32_t index) override;
    void OnArbitrationDone() override;
    void OnJoinTypeChanged(uint32_t joinType) override;
    void OnHostChanged(int32_t hostIndex) override;
    void OnPoliced(int32_t reason) override;
    // The authority check of the id table, then the handler; the message
    // is deleted either way.
    void DeliverMessage(NetMessage* message) override;
    void OnSessionNotice() override;

private:
    NetGameSession& m_session;
};

class NetGameSession : public GameSession {
public:
    NetGameSession(NetSocket& socket, PlatformClient& client, uint64_t localUser);
    ~NetGameSession() override;

    // The set-up (from the callbacks, the description's sizes, a copy of
    // source) and the network session with the launch flags as its
    // creation flags; an earlier network session is deleted first.
    void CreateNetSession(const NetSessionInfo* info, uint32_t flags, const SetupData* source);
    NetSession* GetNetSession() const { return m_netSession.get(); }

    // ---- The transport.
    bool IsActive() const override;
    int32_t LocalPlayerIndex() const override;
    int32_t ConnectedPlayerCount() const override;
    bool IsHostPlayer(int32_t player) const override;
    void SendMessage(NetMessage* message) override;
    void SendToPlayer(NetMessage& message, int32_t player) override;
    void FailNetwork(int32_t reason) override;
    void DisconnectPlayer(int32_t player) override;
    uint64_t SessionGuid() const override;
    uint64_t SyncId() const override;
    int32_t NetworkSessionState() const override;
    bool ReturnsThroughLoadingScreen() const override;
    int32_t HostIndex() const override;

    bool IsPlayerConnected(int32_t player) const override;
    uint64_t GetPlayerGUID(int32_t player) const override;
    int32_t GetHostType() const override;
    uint64_t GetSessionID() const override;
    int32_t GetNatType() const override;
    bool AllRegistered() const override;
    void StartArbitration() override;
    void SetNetworkSessionState(int32_t state) override;
    void UpdateNetwork(double dt) override;
    void SetPolicing(bool on) override;
    void WorstLink(double& rtt, double& deviation, double& loss) const override;
    bool RouteQuality(double rttWeight, double deviationWeight, double& rtt, double& deviation, double& loss) override;
    uint32_t SendRateDivisor() const override;
    bool UpdateSessionInfo(const NetSessionInfo& info) override;
    void SetDescriptionJoinType(uint32_t joinType) override;
    void SwapPlayerTableSlots(int32_t a, int32_t b) override;
    void SendVoice(int32_t player, const uint8_t* bytes, uint32_t length) override;
    void OnRegistrationGameEnded() override;

    // A host's message from another present player waits, in arrival
    // order, for that player to become this peer's host: a player that took
    // over from a host that went silent sends its drop of the old host at
    // once, and its announcement (on another channel) or the old host's
    // departure may reach this peer later; a drop it began is then never
    // half done here. Refused (logged) when its sender has not become host
    // within kHostHoldSeconds or left. Takes the message when it holds it.
    static constexpr double kHostHoldSeconds = 5.0;
    bool HoldForPendingHost(NetMessage* message);
    uint32_t HeldForPendingHost() const { return uint32_t(m_heldForHost.size()); }

private:
    void ReleaseHeldMessages();
    struct HeldMessage {
        std::unique_ptr<NetMessage> message;
        double until = 0.0;  // session clock
    };

    NetSocket& m_socket;
    PlatformClient& m_client;
    uint64_t m_localUser;
    std::unique_ptr<NetSessionCallbackImpl> m_netCallbacks;
    std::unique_ptr<NetSession> m_netSession;
    std::vector<HeldMessage> m_heldForHost;
};

}  // namespace Yx
