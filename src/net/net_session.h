// NetSession: the session layer between the peer-to-peer socket and the game
// session. One session is one owner of its socket (an entry under a 64-bit
// key: the host's user id, then its platform lobby) and keeps the table of
// the players of one game. It runs the join handshake by which a newcomer
// learns every player and every player learns it, keeps the host and the
// host candidate, sends to all players or to one (directly, or through the
// host for a player reached only through it), runs the arbitration before a
// launch and migrates the host when the host leaves. It reports to its owner
// through NetSessionCallbacks and registers on the platform's lobbies
// through its NetRegistrationInternal.
//
// Who may send what is checked here, in one place, before a System message
// is handled: a message of a host row of the id table only from the host or
// the candidate (or this peer's own echo), a relayed message only through
// the host and only between paired players, and the handshake messages by
// their own rules (see Receive). A refused message is dropped with one
// TT_Net warning naming it and its sender.
//
// The table, the host index, the states and the link statistics differ
// between peers by timing: none of it is read by the simulation; only the
// owner's lock-step calls change the game.
//
// Made by its owner over the owner's socket and platform client (which
// outlive it), with the owner's callbacks (may be null), the local player's
// platform user and the creation flags. Leave closes its socket entry;
// deleting a session that did not leave closes it without reporting.
// Threading: main thread only; the session takes no lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/stream.h"
#include "core/string.h"
#include "net/compat_values.h"
#include "net/net_channel_callbacks.h"
#include "net/net_link_quality.h"
#include "net/net_peer_table.h"
#include "net/net_session_callbacks.h"
#include "net/net_session_info.h"

namespace Yx {

struct NetLeaderboardEntry;
class NetMessage;
class NetMsgArbitrationRequest;
class NetMsgArbitrationResponse;
class NetMsgCompatValues;
class NetMsgGUIDUpdate;
class NetMsgIntroduction;
class NetMsgJoinType;
class NetMsgMigrateHost;
class NetMsgPartyIDRequest;
class NetMsgPartyIDResponse;
class NetMsgPeerInfo;
class NetMsgPoliceReport;
class NetMsgRegister;
class NetMsgRelay;
class NetMsgRelayRequest;
class NetMsgRemoveRelayedPlayer;
class NetMsgWelcome;
class NetRegistrationInternal;
class NetSocket;
class PlatformClient;

enum NetSessionState : int32_t {
    kNSS_Idle = 0,
    kNSS_Hosting = 1,      // the platform lobby is being created
    kNSS_Joining = 2,      // the platform lobby is being entered
    kNSS_Connecting = 3,   // registered; linking to the players
    kNSS_Failed = 4,       // failed before reaching the lobby
    kNSS_Lobby = 5,        // in the session, before or between games
    kNSS_Dropped = 6,      // failed after reaching the lobby
    kNSS_Arbitrating = 7,  // arbitration before a launch
    kNSS_InGame = 8,       // set by the game session
    kNSS_Ended = 9,        // the game was closed
};

// Why a session failed or a player was dropped; the owner shows them.
enum NetSessionReason : int32_t {
    kNSR_None = 0,
    kNSR_Registration = 2,        // no platform, or the host could not be reached or made host
    kNSR_OwnerEntry = 3,          // no socket entry could be opened
    kNSR_RegistrationFailed = 8,  // the platform registration failed
    kNSR_NoDescription = 9,       // no description; a join of a session of fewer than 2
    kNSR_NotJoinable = 10,        // a host type below 1; a join of a session without players
    kNSR_Handshake = 12,          // a link failed; a relay refused
    kNSR_HandshakeStrict = 13,    // as 12 between two strict NATs
    kNSR_Policed = 14,            // excluded by its own link analysis
    kNSR_InGame = 15,             // a join while a game runs
    kNSR_Full = 16,               // the session is full
    kNSR_Expired = 18,            // an advertised match expired (the game session's)
    kNSR_Arbitration = 19,        // no answer to the arbitration in time
    kNSR_Kicked = 21,
    kNSR_Closed = 23,        // the peer closed its side; its slot is held
    kNSR_Unreachable = 24,   // no directly linked player reaches the player
    kNSR_NoLink = 25,        // a player reports no link to a player it hears from
    kNSR_Incompatible = 26,  // the joiner's compatibility values differ from the host's
};

// Creation flags.
inline constexpr uint32_t kNSF_Police = 2;      // link policing
inline constexpr uint32_t kNSF_ForceRelay = 8;  // kept, not acted on: players always link directly

class NetSession final : public NetRegistrationCallbacks, public NetChannelCallbacks {
public:
    // Arbitration ends this long after it starts [s of session clock].
    static constexpr double kArbitrationSeconds = 5.0;
    // The player table holds at least this many slots.
    static constexpr uint32_t kMinTableSize = 8;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    NetSession(NetSocket& socket, PlatformClient& client, NetSessionCallbacks* owner, uint64_t localUser,
               uint32_t flags);
    ~NetSession() override;
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // ---- The owner's operations.
    // Hosts a session of description (a copy, with this peer's address and
    // user as the host's): 0, or the failure reason (the state is then 4).
    int32_t Host(const NetSessionInfo& description);
    // Joins the session description names: 0, or the failure reason (9,
    // 10, 16, 3 or 2; the state is then 4).
    int32_t Join(const NetSessionInfo& description);
    // Ends a running game, closes the socket entry (every link leaves with
    // reason 23) and detaches and closes the registration.
    void Leave();
    // Once per frame, frame time in seconds.
    void Update(double frameTime);
    // Sends to every player, this one included (its copy arrives at the
    // next socket update); a message with loopback set is also handled at
    // once. The caller keeps the message. False when a send failed.
    bool SendMessage(NetMessage& message);
    // To one player, through the host when it has no connection of its own.
    bool SendToPlayer(NetMessage& message, int32_t index);
    // To a player paired with this one through the host; false otherwise.
    bool SendRelayed(NetMessage& message, int32_t index);
    // Ends the link to a player, who is told the reason.
    void DropPlayer(int32_t index, int32_t reason);
    void KickPlayer(int32_t index) { DropPlayer(index, kNSR_Kicked); }
    // The local player is the host or the candidate.
    bool IsHost() const;
    // Every present player registered.
    bool AllRegistered() const;
    void StartArbitration();
    // Chooses the next host among the players (the current host and
    // candidate only with allowCurrent; never a relayed player), preferring
    // a lower score by more than ScorePercentageDifference: 0, or 2 when
    // nobody can be chosen.
    int32_t ChooseHost(bool allowCurrent);
    // Host or candidate only: every player's join type.
    void SetJoinType(uint32_t joinType);
    void SetMultiplex(bool multiplex);
    // Takes a new description (not while arbitrating or in game): the
    // platform lobby this peer hosts follows it and the table grows to its
    // MaxPlayers. False when refused or the lobby refused it.
    bool UpdateSessionInfo(const NetSessionInfo& description);
    // Registers anew as host with another host type (the old registration
    // leaves its lobby and goes at the next update): true when started.
    bool ChangeHostType(HostType hostType);
    // The game session's launch, close and return to the lobby.
    void SetState(int32_t state) { m_state = state; }
    // The player's mean round trip [ms]; 0 for the local or a relayed player
    // and an unknown index.
    double GetPing(int32_t index) const;
    // Null for an unknown index.
    const uint64_t* GetPlayerGUID(int32_t index) const;
    int32_t GetHighestPlayerIndex() const { return m_players.HighestIndex(); }
    // The lowest other player without a link of its own, -1 when none.
    int32_t FindUnconnectedPlayer() const;
    // Voice bytes for a player that wants voice.
    void SendVoice(int32_t index, const void* bytes, uint32_t length);
    // The player's last voice block into its buffer: its length.
    uint32_t ReadVoice(int32_t index);
    // Queues entry for upload when index is the platform's current user.
    bool QueueLeaderboardUpload(int32_t index, const NetLeaderboardEntry& entry);
    // A player leaves the table: relayed players are told, the owner hears
    // of it, and the slot is held when the player closed its side (reason
    // 23, not locally).
    void RemovePlayer(int32_t index, int32_t reason, bool local);

    // ---- Link policing (net_session_police.cpp). Every player measures
    // its links and reports them to everybody; each keeps every player's
    // latest report, so all judge the same picture, and each acts only on
    // itself.
    // A session made with kNSF_Police switches policing on (the report and
    // analysis timers start, the round trips kept while off are restored)
    // and off (the analysis stops, the round trips are kept; reports go on).
    void SetPolicing(bool on);
    // The route from the best-connected player to this one (link costs:
    // rttWeight x round trip + deviationWeight x deviation): its most
    // expensive link's round trip and deviation [ms] and the loss on the
    // way in. False (outputs untouched) when this peer has no player.
    bool EstimateRouteQuality(double rttWeight, double deviationWeight, double& rtt, double& deviation, double& loss);
    NetWorstLink GetWorstLink() const;
    // Measures this peer's links and sends them to every player, this one
    // included.
    void BroadcastPoliceReport();
    // Removes (reason 24) every unlinked player that no linked player
    // reports a direct link to.
    void CheckReachability();
    // While policing: a strike against the player with the worst links; at
    // MaxNetworkStrikes the strikes go, and when that player is this one the
    // session fails with reason 14 and the owner hears OnPoliced.
    void AnalyzePoliceReports();

    // ---- The join's compatibility check. Each side of a join's link sends
    // its values before the welcome; the host admits the joiner only once
    // the joiner's values arrived and match its own, and a joiner fails its
    // join when the host's differ. Both log CompatMismatch's text (host's
    // values first) and keep it.
    // This peer's values; the process's (LocalCompatValues) until set.
    void SetCompatValues(const CompatValues& values) { m_compatValues = values; }
    const CompatValues& GetCompatValues() const { return m_compatValues; }
    // The last mismatch this peer found or was refused for; empty when none.
    const String& CompatRefusal() const { return m_compatRefusal; }

    // ---- Queries.
    int32_t GetState() const { return m_state; }
    int32_t GetReason() const { return m_reason; }
    int32_t HostIndex() const { return m_hostIndex; }
    int32_t CandidateIndex() const { return m_candidateIndex; }
    // The player that announced itself host while the old host was still
    // present here, until the old host's departure applies it; -1 when none.
    int32_t PendingHost() const { return m_pendingMigrationSender; }
    // The players at a and b exchange indices; the host and candidate
    // indices follow them.
    void SwapSlots(int32_t a, int32_t b);
    int32_t LocalIndex() const { return m_players.LocalIndex(); }
    NetPeerTable& Players() { return m_players; }
    const NetPeerTable& Players() const { return m_players; }
    const Array<int32_t>& ExpectedPeers() const { return m_expectedPeers; }
    bool KnowsExpectedPeers() const;
    // The socket entry's key; 0 while none is open.
    uint64_t OwnerKey() const { return m_ownerOpen ? m_ownerKey : 0; }
    NetRegistrationInternal& Registration() { return *m_registration; }
    // The registration's description; null before one.
    const NetSessionInfo* Description() const;
    // The GUID of the joiner whose slot is being decided; 0 outside that.
    uint64_t AcceptingGuid() const { return m_acceptingGuid; }
    void SetAcceptingGuid(uint64_t guid) { m_acceptingGuid = guid; }
    uint32_t Flags() const { return m_flags; }
    // Session clock [s]: the frame times given to Update.
    double Clock() const { return m_clock; }
    double ArbitrationDeadline() const { return m_arbitrationDeadline; }
    bool IsPolicing() const { return m_policingActive; }

    // ---- NetRegistrationCallbacks
    void OnNotice() override;
    void OnRegistered(bool success) override;
    void OnChannelKeyChanged(uint64_t key) override;
    void TakeHostRole() override;
    void OnLobbyOwnerChanged(const uint64_t* guid) override;

    // ---- NetChannelCallbacks
    void OnChannelFailed(int32_t reason) override;
    void OnJoinRequest(int32_t connection, const uint8_t* payload, uint32_t size) override;
    void OnHandshakeFailed(int32_t userValue) override;
    void OnMemberLeft(int32_t connection, int32_t reason, bool local) override;
    void OnMemberRemoved(int32_t connection, int32_t reason) override;
    void OnPacket(int32_t connection, const uint8_t* payload, uint32_t size, uint8_t channel) override;
    void WriteHandshake(Stream& stream) override;

    // ---- The handlers of the session's messages, which reach them only
    // through OnPacket (the header filled, the senders checked).
    void Receive(NetMsgPartyIDRequest& message);
    void Receive(NetMsgPartyIDResponse& message);
    void Receive(NetMsgWelcome& message);
    void Receive(NetMsgPeerInfo& message);
    void Receive(NetMsgRelayRequest& message);
    void Receive(NetMsgRelay& message);
    void Receive(NetMsgRemoveRelayedPlayer& message);
    void Receive(NetMsgIntroduction& message);
    void Receive(NetMsgRegister& message);
    void Receive(NetMsgPoliceReport& message);
    void Receive(NetMsgArbitrationRequest& message);
    void Receive(NetMsgArbitrationResponse& message);
    void Receive(NetMsgMigrateHost& message);
    void Receive(NetMsgGUIDUpdate& message);
    void Receive(NetMsgJoinType& message);
    void Receive(NetMsgCompatValues& message);

private:
    // A connection that was asked for its party id and has no player yet.
    struct PartyRequest {
        int32_t connection = -1;
        uint64_t user = 0;
    };

    // Registers the socket entry under key and links the local connection.
    bool OpenOwnerEntry(uint64_t key);
    bool BecomeHost();
    // The host admits a joiner whose values matched: its party is asked for
    // (party matches) or it is accepted.
    void Admit(int32_t connection, uint64_t user);
    int32_t AddLocalPlayer(int32_t index);
    int32_t AcceptPlayer(int32_t connection, uint64_t guid, uint64_t partyId, int32_t slotHint);
    void IntroduceTo(int32_t connection);
    void IntroduceThroughHost(int32_t index);
    // The local player's introduction, and its registration when it has
    // one, to a connection, or through the host to the player relayedTo.
    void Introduce(int32_t connection, int32_t relayedTo);
    void OnIntroduction(int32_t connection, int32_t index, const NetAddress& address, uint64_t guid);
    void OnRelayedIntroduction(int32_t index, uint64_t guid);
    void SendPeerInfos(int32_t newcomer);
    void ConnectToPeer(int32_t index, const NetAddress& address);
    void SendRegister();
    void OnRegister(int32_t index);
    void AnnounceHost();
    void ApplyMigration(int32_t sender, const NetSessionInfo& info);
    void OnArbitrationResponse(int32_t sender);
    void FinishArbitration(bool timedOut);
    bool SendToConnection(NetMessage& message, int32_t connection);
    // The message's wire form in the session's send buffer; null (logged)
    // when it cannot be written.
    const Array<uint8_t>* Wire(NetMessage& message);
    void HandleLocally(NetMessage& message);
    // Whether the sender may send message (the id table's authority
    // column); logged when not.
    bool Permits(const NetMessage& message, int32_t sender) const;
    // A handler's refusal: one warning naming the message and its sender.
    void Refuse(const NetMessage& message, const char* why) const;
    // The connection this peer joined its host on (before the host has a
    // player), or the host's or candidate's.
    bool IsHostConnection(int32_t connection) const;
    // The reason of a relay refusal or a failed link: 13 between two
    // strict NATs, else 12.
    int32_t HandshakeReason() const;
    void DropConnection(int32_t connection, int32_t reason);
    // Losing connection (not by its player closing its side) leaves this
    // peer without a link to any other player, where it may not play on.
    bool LeftAloneUncleanly(int32_t connection, int32_t reason) const;
    void ForgetPartyRequest(int32_t connection);
    // This peer's links to every index of the table, as a report carries
    // them.
    void MeasureLinks(NetMsgPoliceReport& report) const;

    NetSocket& m_socket;
    PlatformClient& m_client;
    NetPeerTable m_players;
    uint64_t m_ownerKey = 0;
    bool m_ownerOpen = false;
    NetRegistrationInternal* m_registration = nullptr;
    Array<NetRegistrationInternal*> m_retiredRegistrations;
    uint64_t m_localUser;
    NetSessionCallbacks* m_owner;
    uint32_t m_flags;
    int32_t m_hostIndex = -1;
    int32_t m_candidateIndex = -1;
    uint64_t m_acceptingGuid = 0;
    Array<int32_t> m_expectedPeers;
    int32_t m_state = kNSS_Idle;
    int32_t m_reason = kNSR_None;
    double m_arbitrationDeadline = 0.0;
    double m_clock = 0.0;
    bool m_policingActive = false;
    double m_reportTimer = 0.0;
    double m_analyzeTimer = 0.0;
    // Per player index, the round trips kept while policing is off [ms].
    Array<float> m_frozenPings;
    double m_candidateTimer = 0.0;
    Array<PartyRequest> m_partyRequests;
    // Join links whose joiner's compatibility values have not come yet.
    Array<PartyRequest> m_compatWaits;
    CompatValues m_compatValues;
    String m_compatRefusal;
    // An announcement of a new host that came while the old host was still
    // in the table: applied when the old host's departure is handled.
    int32_t m_pendingMigrationSender = -1;
    NetSessionInfo m_pendingMigration;
    ArrayWriter m_wire;
};

}  // namespace Yx
