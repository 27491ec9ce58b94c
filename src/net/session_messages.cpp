/*
 * Builds, serialises and applies the messages by which the peers of a session share its set-up,
 * players, teams, readiness and launch. A constructor fills a message on the sending side, one
 * Serialize both writes and reads its body, and Handle applies it to the receiving session.
 * Handlers find that session first, check ranges next and only then change the set-up or call the
 * session manager, which they reach through the session's callbacks. Records nested in a body are
 * read into temporaries, so a bad one leaves the player's slot unchanged. PermitsSessionMessage is
 * separate from Handle and has to run before it to have any effect.
 */
#include "net/session_messages.h"

#include <cmath>

#include "core/seam_registry.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/net_identity.h"
#include "net/net_session.h"
#include "net/net_startup.h"
#include "net/net_stat_row.h"
#include "net/rules_level_list.h"
#include "net/session_manager_view.h"
#include "net/setup_data.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgSetupData);
YX_NET_MESSAGE(NetMsgSetMap);
YX_NET_MESSAGE(NetMsgPlayerInfo);
YX_NET_MESSAGE(NetMsgPlayerOptions);
YX_NET_MESSAGE(NetMsgPlayerGUID);
YX_NET_MESSAGE(NetMsgPlayerStats);
YX_NET_MESSAGE(NetMsgPlayerExtended);
YX_NET_MESSAGE(NetMsgTeamSettings);
YX_NET_MESSAGE(NetMsgSetSlot);
YX_NET_MESSAGE(NetMsgAIDifficulty);
YX_NET_MESSAGE(NetMsgRequestTeam);
YX_NET_MESSAGE(NetMsgAssignTeam);
YX_NET_MESSAGE(NetMsgSwapTeams);
YX_NET_MESSAGE(NetMsgSetMute);
YX_NET_MESSAGE(NetMsgFindSessions);
YX_NET_MESSAGE(NetMsgStopFind);
YX_NET_MESSAGE(NetMsgNewSession);
YX_NET_MESSAGE(NetMsgSetExpiration);
YX_NET_MESSAGE(NetMsgMatchExpired);
YX_NET_MESSAGE(NetMsgJoinFailed);
YX_NET_MESSAGE(NetMsgMutateType);
YX_NET_MESSAGE(NetMsgReady);
YX_NET_MESSAGE(NetMsgPreLaunch);
YX_NET_MESSAGE(NetMsgLaunch);
YX_NET_MESSAGE(NetMsgStartNDSim);
YX_NET_MESSAGE(NetMsgSeed);

namespace {

// The ranges of the words bodies carry.
constexpr uint32_t kMsgHostTypeCount = kHT_NUM;
// Both counts are exclusive bounds: join type 4 passes in NetMsgSetupData::Handle and 5 is
// refused, slot kind 7 passes in NetMsgSetSlot::Handle and 8 is refused.
constexpr uint32_t kMsgJoinTypeCount = 5;
constexpr uint32_t kMsgSlotKindCount = 8;

// Sets the name alone; the identity, statistics, options and extended record keep the values
// LocalPlayerData was built with.
void DefaultLocalPlayer(LocalPlayerData& data) { NetGetLocalUserName(data.name); }

// Keeps the text as it came, without parsing it. A text of exactly kMaxOptionsBytes passes; a
// longer one leaves stored untouched.
bool DefaultOptionsReader(const String& text, String& stored) {
    if (text.Length() > PlayerSetupData::kMaxOptionsBytes)
        return false;
    stored = text;
    return true;
}

// Neither pointer is ever null, because the setters put the default back for a null argument; the
// constructors and ReadOptions therefore call through them without a test.
LocalPlayerSource g_localPlayer = DefaultLocalPlayer;
PlayerOptionsReader g_optionsReader = DefaultOptionsReader;

// Writes the log line and nothing else: the caller still has to return, or answer false, by
// itself.
void Refused(const NetMessage& message, const char* why) {
    Trace::Printf(TT_Net, TL_Warning, "%s (%u) from player %d is refused: %s", NetMessageName(message.Id()),
                  message.Id(), message.Sender(), why);
}

SessionManagerView& ManagerOf(GameSession& session) { return session.SessionCallbacks().Manager(); }

// The receiving session with its set-up; null when the message reached none.
GameSession* Receiver(const NetMessage& message) {
    GameSession* session = message.Session();
    return session != nullptr && session->IsActive() ? session : nullptr;
}

// The receiving session when it is the current one.
GameSession* CurrentReceiver(const NetMessage& message) {
    GameSession* session = Receiver(message);
    if (session == nullptr)
        return nullptr;
    // When the manager has a current session, comparing the pointers decides. Only a manager
    // without one, such as the base SessionManagerView, leaves the answer to the session's
    // callbacks.
    GameSession* current = ManagerOf(*session).GetCurrentSession();
    if (current != nullptr)
        return current == session ? session : nullptr;
    return session->SessionCallbacks().IsCurrentSession(*session) ? session : nullptr;
}

// The target is assigned after a complete write only, so a failure leaves bytes as it was and no
// half-written set-up gets into a message.
bool WriteSetup(const SetupData& data, Array<uint8_t>& bytes) {
    ArrayWriter writer;
    if (!data.Write(writer))
        return false;
    bytes = writer.Bytes();
    return true;
}

// The count is compared while the number is still unsigned, before the cast: 4294967295 from the
// wire fails there and never reaches GetPlayer as -1.
bool ValidSlot(const GameSession& session, uint32_t player) {
    return player < session.Setup().PlayerCount() && session.Setup().GetPlayer(int32_t(player)) != nullptr;
}

// ---- The player's data records: each read whole into a fresh record.

struct PlayerRecords {
    // The two flags and the non-null pointers tell which records a message really carried;
    // ApplyRecords leaves the slot's data alone for the others. Created records are freed with
    // this object, when the handler returns.
    bool hasStats = false;
    NetStatRowList stats;
    bool hasOptions = false;
    String options;
    std::unique_ptr<SetupExtendedRecord> extended;
    std::unique_ptr<SessionParamsRecord> gameData;
};

// Empty bytes mean that the sender has no statistics: success, with hasStats left false. Otherwise
// the list must use up the bytes exactly, so one byte too many refuses it.
bool ReadStats(const Array<uint8_t>& bytes, PlayerRecords& records) {
    if (bytes.IsEmpty())
        return true;
    MemReader reader(bytes.Data(), bytes.Count());
    records.hasStats = records.stats.Serialize(reader) && reader.BytesLeft() == 0;
    return records.hasStats;
}

bool ReadOptions(const String& text, PlayerRecords& records) {
    // The terminator counts: a text of one character or less is no record.
    if (text.Length() < 1)
        return true;
    // The reader's answer is both the flag and the result, so options it rejects are never marked
    // as present and fail the message that carries them.
    records.hasOptions = g_optionsReader(text, records.options);
    return records.hasOptions;
}

bool ReadExtended(const Array<uint8_t>& bytes, const PlayerSetupData& slot, PlayerRecords& records) {
    if (bytes.IsEmpty())
        return true;
    // The slot decides the concrete type of the record. If it creates none, bytes that did arrive
    // cannot be read and the message is refused, whereas ReadGameData below accepts that case as
    // nothing to apply.
    records.extended.reset(slot.CreateExtendedProfileData());
    if (!records.extended)
        return false;
    records.extended->Reset();
    MemReader reader(bytes.Data(), bytes.Count());
    return records.extended->Read(reader) && reader.BytesLeft() == 0;
}

bool ReadGameData(const Array<uint8_t>& bytes, SessionManagerView& manager, PlayerRecords& records) {
    if (bytes.IsEmpty())
        return true;
    records.gameData.reset(manager.CreatePlayerSetupParams());
    if (!records.gameData)
        return true;  // no manager keeps game data: nothing to apply
    MemReader reader(bytes.Data(), bytes.Count());
    return records.gameData->Read(reader);
}

// Called once every record of the message has been read, since nothing here can refuse any more.
// Absent records are skipped, so a message without options does not erase the stored ones.
void ApplyRecords(GameSession& session, int32_t sender, PlayerRecords& records) {
    SetupData& setup = session.Setup();
    if (records.gameData)
        if (PlayerSetupData* slot = setup.GetPlayer(sender))
            slot->ApplyGameData(records.gameData.get());
    if (records.hasOptions)
        setup.SetPlayerOptions(sender, &records.options);
    if (records.hasStats)
        setup.SetPlayerStats(sender, &records.stats);
    if (records.extended)
        setup.SetPlayerExtended(sender, records.extended.get());
}

// The identity a player's message may set: its connection's, when known.
uint64_t IdentityFor(const GameSession& session, int32_t sender, uint64_t carried) {
    // An identity of 0 means that the connection's is not known. With connection 7 and carried 9
    // the answer is 7; with connection 0 and carried 9 it is 9.
    const uint64_t connection = session.GetPlayerGUID(sender);
    return connection != 0 ? connection : carried;
}

// A known sender whose slot exists.
PlayerSetupData* SenderSlot(GameSession& session, const NetMessage& message) {
    return message.Sender() >= 0 ? session.Setup().GetPlayer(message.Sender()) : nullptr;
}

// Map 0 (no level chosen) passes, and so does every map while no list is installed. That is why
// the raw slot is read here: the default list behind GetRulesLevelList() would answer false for
// every map but 0.
bool LevelListHolds(uint32_t map) {
    const RulesLevelList* list = InstalledRulesLevelList();
    return map == 0 || list == nullptr || list->Contains(map);
}

// The drop synchronisation's request belongs to the lock-step layer above:
// made through the registry, its body (the player) read in.
NetMessage* MakeSyncRequest(uint32_t player) {
    NetMessage* message = NetMessageRegistry::Create(kNetMsg_SyncRequest);
    if (message == nullptr)
        return nullptr;
    // This layer does not know the message's class, so the player is handed over in wire form: one
    // 32-bit word written to a buffer, then given to the message's own Read.
    ArrayWriter body;
    body.SerializeU32(player);
    MemReader reader(body.Bytes().Data(), body.Bytes().Count());
    if (!message->Read(reader)) {
        // Until it is returned the message belongs to this function, so a failed read has to
        // delete it here.
        delete message;
        return nullptr;
    }
    return message;
}

}  // namespace

YX_SEAM("SetLocalPlayerSource", "net", g_localPlayer != DefaultLocalPlayer);
YX_SEAM("SetPlayerOptionsReader", "net", g_optionsReader != DefaultOptionsReader);

// The answer is never null, as an untouched slot gives the default source; passing it back later
// restores the former state. SetPlayerOptionsReader works the same way.
LocalPlayerSource SetLocalPlayerSource(LocalPlayerSource source) {
    const LocalPlayerSource previous = g_localPlayer;
    g_localPlayer = source != nullptr ? source : DefaultLocalPlayer;
    return previous;
}

PlayerOptionsReader SetPlayerOptionsReader(PlayerOptionsReader reader) {
    const PlayerOptionsReader previous = g_optionsReader;
    g_optionsReader = reader != nullptr ? reader : DefaultOptionsReader;
    return previous;
}

// ---- The authority check.

bool PermitsSessionMessage(const GameSession& session, const NetMessage& message) {
    const NetMessageRow* row = FindNetMessageRow(message.Id());
    // An id without a row has no authority rule and is let through, as are rows whose authority is
    // neither of the two cases below.
    if (row == nullptr)
        return true;
    const int32_t sender = message.Sender();
    switch (row->authority) {
        case kNetAuth_Host:
            // A sender below 0 fails before the session is asked, so a message without a player
            // behind it cannot count as the host's.
            if (sender >= 0 && session.IsHostPlayer(sender))
                return true;
            Refused(message, "it is not from the host");
            return false;
        case kNetAuth_OwnSlot:
            if (sender < 0) {
                Refused(message, "its sender is no player");
                return false;
            }
            // The cast relies on this id belonging to NetMsgRequestTeam alone. The host may ask
            // for anyone, other players only for themselves: from guest 3, first == 3 passes and
            // first == 4 is refused.
            if (message.Id() == kNetMsg_RequestTeam && !session.IsHostPlayer(sender) &&
                static_cast<const NetMsgRequestTeam&>(message).first != uint32_t(sender)) {
                Refused(message, "it names another player");
                return false;
            }
            return true;
        default:
            return true;
    }
}

// ---- The factory.

NetMessage* MakeSessionMessage(const SessionRequest& request) {
    // The new message belongs to the caller; null comes back for an unlisted kind or a sync
    // request that cannot be made. Without a session the manager is null too, and a
    // player-information message then carries no game data.
    SessionManagerView* manager = request.session != nullptr ? &ManagerOf(*request.session) : nullptr;
    switch (request.kind) {
        case SessionRequest::kSetMap:
            return new NetMsgSetMap(uint32_t(request.a), uint8_t(request.b));
        case SessionRequest::kRequestTeam:
            // The request holds the team in a and the player in b, while the message wants the
            // player first: a = 1, b = 3 asks for team 1 on behalf of player 3. kAssignTeam is
            // turned round in the same way.
            return new NetMsgRequestTeam(uint32_t(request.b), uint32_t(request.a));
        case SessionRequest::kAssignTeam:
            return new NetMsgAssignTeam(uint32_t(request.b), uint32_t(request.a));
        case SessionRequest::kSetSlot:
            return new NetMsgSetSlot(uint32_t(request.a), uint32_t(request.b));
        case SessionRequest::kAIDifficulty:
            return new NetMsgAIDifficulty(uint32_t(request.a));
        case SessionRequest::kReady:
            return new NetMsgReady(uint8_t(request.a != 0 ? 1 : 0));
        case SessionRequest::kSeed:
            return new NetMsgSeed(uint32_t(request.a));
        case SessionRequest::kLaunch:
            // The flags travel in b for both launch kinds; a is the input delay, which the
            // pre-launch message has no place for.
            return new NetMsgLaunch(uint32_t(request.a), uint32_t(request.b));
        case SessionRequest::kPreLaunch:
            return new NetMsgPreLaunch(uint32_t(request.b));
        case SessionRequest::kPlayerInfo:
            return new NetMsgPlayerInfo(true, 0, manager);
        case SessionRequest::kPlayerOptions:
            return new NetMsgPlayerOptions(true);
        case SessionRequest::kPlayerGUID:
            return new NetMsgPlayerGUID(true);
        case SessionRequest::kPlayerStats:
            return new NetMsgPlayerStats(true);
        case SessionRequest::kPlayerExtended:
            return new NetMsgPlayerExtended(true);
        case SessionRequest::kSyncRequest:
            return MakeSyncRequest(uint32_t(request.a));
    }
    return nullptr;
}

// ---- Bodies.

bool NetMsgSetupData::Serialize(Stream& stream) {
    // The order of this chain is the wire format in both directions, so moving a field changes
    // what peers exchange. The chain stops at the first field that fails, and the later ones keep
    // their values.
    return SerializeCountedBytes(stream, setup, kNetMaxSetupBytes, "setup") && stream.SerializeU32(hostType) &&
           stream.SerializeU32(joinType) && stream.SerializeU32(managerState);
}

NetMsgSetupData::NetMsgSetupData(const SetupData& data, uint32_t hostType, uint32_t joinType, uint32_t managerState)
    : NetMessage(kId, kNetChannel_Immediate), hostType(hostType), joinType(joinType), managerState(managerState) {
    WriteSetup(data, setup);
}

bool NetMsgSetMap::Serialize(Stream& stream) { return stream.SerializeU32(mapID) && stream.SerializeU8(mapFlag); }

// With fill false the body stays blank, ready to be read from a stream. With fill true the local
// player's data is taken at once, so a later change of it needs a new message.
NetMsgPlayerInfo::NetMsgPlayerInfo(bool fill, uint8_t contact, SessionManagerView* manager)
    : NetMessage(kId, kNetChannel_Immediate, true), firstContact(contact) {
    if (!fill)
        return;
    LocalPlayerData data;
    g_localPlayer(data);
    name = data.name;
    guid = data.guid;
    stats = data.stats;
    options = data.options;
    extended = data.extended;
    // The game data stays empty without a manager, without a record of its own or after a failed
    // write; ReadGameData on the other side takes empty bytes as nothing to apply.
    if (manager != nullptr)
        if (const SessionParamsRecord* params = manager->PlayerSetupParams()) {
            ArrayWriter writer;
            if (params->Write(writer))
                gameData = writer.Bytes();
        }
    // Stops at the same cap that Serialize passes on, so a long level list is shortened here
    // instead of failing when the body is written.
    if (const RulesLevelList* list = InstalledRulesLevelList())
        for (uint32_t i = 0; i < list->LevelCount() && i < kNetMaxLevelIds; ++i)
            levelIDs.PushBack(list->LevelIdAt(i));
}

bool NetMsgPlayerInfo::Serialize(Stream& stream) {
    return SerializeCappedWString(stream, name, kNetMaxNameChars, "name") && stream.SerializeU64(guid) &&
           SerializeCountedBytes(stream, stats, kNetMaxRecordBytes, "stats") &&
           SerializeCappedString(stream, options, PlayerSetupData::kMaxOptionsBytes, "options") &&
           SerializeCountedBytes(stream, gameData, kNetMaxRecordBytes, "gameData") &&
           SerializeCountedBytes(stream, extended, kNetMaxRecordBytes, "extended") &&
           SerializeCountedWords(stream, levelIDs, kNetMaxLevelIds, "levelIDs") && stream.SerializeU8(firstContact);
}

NetMsgPlayerOptions::NetMsgPlayerOptions(bool fill) : NetMessage(kId, kNetChannel_Immediate, true) {
    if (!fill)
        return;
    LocalPlayerData data;
    g_localPlayer(data);
    options = data.options;
}

bool NetMsgPlayerOptions::Serialize(Stream& stream) {
    return SerializeCappedString(stream, options, PlayerSetupData::kMaxOptionsBytes, "options");
}

NetMsgPlayerGUID::NetMsgPlayerGUID(bool fill) : NetMessage(kId, kNetChannel_Immediate, true) {
    if (!fill)
        return;
    LocalPlayerData data;
    g_localPlayer(data);
    guid = data.guid;
}

bool NetMsgPlayerGUID::Serialize(Stream& stream) { return stream.SerializeU64(guid); }

NetMsgPlayerStats::NetMsgPlayerStats(bool fill) : NetMessage(kId, kNetChannel_Immediate, true) {
    if (!fill)
        return;
    LocalPlayerData data;
    g_localPlayer(data);
    stats = data.stats;
}

bool NetMsgPlayerStats::Serialize(Stream& stream) {
    return SerializeCountedBytes(stream, stats, kNetMaxRecordBytes, "stats");
}

NetMsgPlayerExtended::NetMsgPlayerExtended(bool fill) : NetMessage(kId, kNetChannel_Immediate, true) {
    if (!fill)
        return;
    LocalPlayerData data;
    g_localPlayer(data);
    extended = data.extended;
}

bool NetMsgPlayerExtended::Serialize(Stream& stream) {
    return SerializeCountedBytes(stream, extended, kNetMaxRecordBytes, "extended");
}

// The record is turned into bytes here, so the caller's params need not outlive the constructor.
NetMsgTeamSettings::NetMsgTeamSettings(const SessionParamsRecord& params, int32_t team)
    : NetMessage(kId, kNetChannel_Immediate), team(uint32_t(team)) {
    ArrayWriter writer;
    if (params.Write(writer))
        settings = writer.Bytes();
}

bool NetMsgTeamSettings::Serialize(Stream& stream) {
    return stream.SerializeU32(team) && SerializeCountedBytes(stream, settings, kNetMaxRecordBytes, "settings");
}

// What the two words mean is up to the handler: player and team for a team request or assignment,
// slot and kind for NetMsgSetSlot, host type and attempt for NetMsgFindSessions, input delay and
// flags for NetMsgLaunch.
bool NetMsgPairBase::Serialize(Stream& stream) { return stream.SerializeU32(first) && stream.SerializeU32(second); }

bool NetMsgWordBase::Serialize(Stream& stream) { return stream.SerializeU32(value); }

// The teams go crosswise: after playerA comes the team A gives up, which is the one B receives.
// Player 2 leaving team 0 in exchange for player 5 on team 1 is sent as 2, 0, 5, 1.
bool NetMsgSwapTeams::Serialize(Stream& stream) {
    return stream.SerializeU32(playerA) && stream.SerializeU32(teamForB) && stream.SerializeU32(playerB) &&
           stream.SerializeU32(teamForA);
}

bool NetMsgSetMute::Serialize(Stream& stream) { return stream.SerializeU32(player) && stream.SerializeU8(muted); }

bool NetMsgSessionIdBase::Serialize(Stream& stream) { return stream.SerializeU64(sessionID); }

bool NetMsgSetExpiration::Serialize(Stream& stream) { return stream.SerializeF32(seconds); }

NetMsgMutateType::NetMsgMutateType(uint32_t hostType, uint8_t singleTeam, const SetupData& data)
    : NetMessage(kId, kNetChannel_Immediate), hostType(hostType), singleTeam(singleTeam) {
    WriteSetup(data, setup);
}

bool NetMsgMutateType::Serialize(Stream& stream) {
    return stream.SerializeU32(hostType) && stream.SerializeU8(singleTeam) &&
           SerializeCountedBytes(stream, setup, kNetMaxSetupBytes, "setup");
}

bool NetMsgReady::Serialize(Stream& stream) { return stream.SerializeU8(ready); }

bool NetMsgStartNDSim::Serialize(Stream& stream) { return stream.SerializeU8(compactPlayers); }

// ---- Handlers.

void NetMsgSetupData::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    // All three are tested before the set-up is read, so an out-of-range value changes nothing. As
    // the fields are unsigned, a -1 put in by the sender arrives as 4294967295 and fails as well.
    if (hostType >= kMsgHostTypeCount || joinType >= kMsgJoinTypeCount || managerState >= uint32_t(kSessionManagerStateCount)) {
        Refused(*this, "a host type, join type or manager state is out of range");
        return;
    }
    SetupData& data = session->Setup();
    MemReader reader(setup.Data(), setup.Count());
    if (!data.Read(reader))
        return;  // refused whole, logged by the reader
    // A human counts as pending until its own information arrives again.
    for (uint32_t i = 0; i < data.PlayerCount(); ++i)
        if (data.GetPlayerKind(int32_t(i)) == kST_Human)
            data.SetPlayerKind(int32_t(i), kST_PendingHuman);
    SessionManagerView& manager = ManagerOf(*session);
    // Sent with firstContact 1, so a receiver that does not yet hold this player as human confirms
    // it and may answer with its own information. It has to follow the loop above, which would set
    // an already confirmed slot back to pending.
    session->SendMessage(new NetMsgPlayerInfo(true, 1, &manager));
    manager.UpdateAllVoiceFlags();
    // The read above has already replaced the session's set-up, so the manager gets the new data;
    // an unchanged host type needs no change of the manager.
    if (int32_t(hostType) != session->GetHostType())
        manager.ApplyHostType(int32_t(hostType), data.Game().singleTeam, data);
    session->SetDescriptionJoinType(joinType);
    session->SessionCallbacks().OnJoinTypeChanged(*session, joinType);
    // The sender's state becomes the pending one only. NetMsgReady::Handle looks at it later to
    // choose between searching and starting.
    manager.SetPendingState(int32_t(managerState));
}

void NetMsgSetMap::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    // Tested before either field is written, so a refused map keeps the old flag too.
    // NetMsgLaunch::Handle looks the level up under the map stored here.
    if (!LevelListHolds(mapID)) {
        Refused(*this, "its map is not in the level list");
        return;
    }
    session->Setup().Game().mapID = mapID;
    session->Setup().Game().userFlag = mapFlag;
}

void NetMsgPlayerInfo::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    const int32_t sender = Sender();
    PlayerSetupData* slot = SenderSlot(*session, *this);
    if (slot == nullptr)
        return;
    const RulesLevelList* list = InstalledRulesLevelList();
    // With 40 levels installed, 40 ids pass and 41 are refused. Without an installed list there is
    // nothing to compare with, and the cap in Serialize is the only limit.
    if (list != nullptr && levelIDs.Count() > list->LevelCount()) {
        Refused(*this, "it lists more levels than exist");
        return;
    }
    SessionManagerView& manager = ManagerOf(*session);
    PlayerRecords records;
    // The four readers touch the temporary records only, and the first failure ends the chain, so
    // a bad last record still leaves the name, identity and options of the slot as they were.
    if (!ReadGameData(gameData, manager, records) || !ReadOptions(options, records) || !ReadStats(stats, records) ||
        !ReadExtended(extended, *slot, records)) {
        Refused(*this, "a record it carries does not read");
        return;
    }
    SetupData& data = session->Setup();
    data.SetPlayerName(sender, name);
    data.SetPlayerGUID(sender, IdentityFor(*session, sender, guid));
    ApplyRecords(*session, sender, records);
    slot->levelIds = levelIDs;
    // A slot that is already human ends the exchange, without which two peers would answer each
    // other forever. A's information makes B answer and mark A human; A marks B human and answers
    // once more; B then finds A human and stops here.
    if (firstContact == 0 || slot->kind == kST_Human)
        return;
    const int32_t local = session->LocalPlayerIndex();
    // A peer's own copy gets no answer, and a local player who is still pending stays silent.
    if (local != sender && data.GetPlayerKind(local) == kST_Human) {
        NetMsgPlayerInfo answer(true, 1, &manager);
        session->SendToPlayer(answer, sender);
    }
    // This is what makes the next first-contact message from the same player return early above.
    slot->kind = kST_Human;
    manager.SetMute(*session, sender, false);
    session->OnPlayerInfoApplied(sender);
}

void NetMsgPlayerOptions::Handle() {
    GameSession* session = Receiver(*this);
    PlayerRecords records;
    if (session == nullptr || SenderSlot(*session, *this) == nullptr)
        return;
    if (!ReadOptions(options, records)) {
        Refused(*this, "its options do not read");
        return;
    }
    // An empty text reads successfully but holds no record, so the options already stored stay.
    if (records.hasOptions)
        session->Setup().SetPlayerOptions(Sender(), &records.options);
}

void NetMsgPlayerGUID::Handle() {
    GameSession* session = Receiver(*this);
    if (session != nullptr && SenderSlot(*session, *this) != nullptr)
        session->Setup().SetPlayerGUID(Sender(), IdentityFor(*session, Sender(), guid));
}

void NetMsgPlayerStats::Handle() {
    GameSession* session = Receiver(*this);
    PlayerRecords records;
    // Empty statistics must be dropped here: ReadStats accepts them, and the handler would then
    // store an empty list over the player's old one.
    if (session == nullptr || SenderSlot(*session, *this) == nullptr || stats.IsEmpty())
        return;
    if (!ReadStats(stats, records)) {
        Refused(*this, "its statistics do not read");
        return;
    }
    session->Setup().SetPlayerStats(Sender(), &records.stats);
}

void NetMsgPlayerExtended::Handle() {
    GameSession* session = Receiver(*this);
    PlayerRecords records;
    PlayerSetupData* slot = session != nullptr ? SenderSlot(*session, *this) : nullptr;
    // For empty bytes ReadExtended succeeds without creating a record; returning first keeps a
    // null record from being passed to SetPlayerExtended.
    if (slot == nullptr || extended.IsEmpty())
        return;
    if (!ReadExtended(extended, *slot, records)) {
        Refused(*this, "its extended record does not read");
        return;
    }
    session->Setup().SetPlayerExtended(Sender(), records.extended.get());
}

void NetMsgTeamSettings::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    TeamSetupData* record = session->Setup().GetTeamRecord(team);
    if (record == nullptr)
        return;
    // The settings are read into a record of their own, so a failed read cannot leave the team's
    // record half changed. A manager that creates none, as the base does, ends the message
    // quietly.
    std::unique_ptr<SessionParamsRecord> params(ManagerOf(*session).CreateTeamSetupParams());
    if (!params)
        return;
    MemReader reader(settings.Data(), settings.Count());
    if (!params->Read(reader)) {
        Refused(*this, "its settings do not read");
        return;
    }
    record->ApplySettings(params.get());
}

void NetMsgSetSlot::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    if (!ValidSlot(*session, first) || second >= kMsgSlotKindCount) {
        Refused(*this, "its slot or kind is out of range");
        return;
    }
    session->Setup().SetPlayerKind(int32_t(first), int32_t(second));
}

void NetMsgAIDifficulty::Handle() {
    if (GameSession* session = Receiver(*this))
        session->Setup().Game().aiDifficulty = value;
}

void NetMsgRequestTeam::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    SetupData& data = session->Setup();
    const auto player = int32_t(first);
    const auto team = int32_t(second);
    // A request that comes after arbitration, names a missing team or reaches a single-team game
    // is dropped without a log line. The test depends on the order of the network states.
    if (session->NetworkSessionState() > kNSS_Arbitrating || second >= data.TeamCount() ||
        session->IsSingleTeamGame())
        return;
    if (!ValidSlot(*session, first)) {
        Refused(*this, "its player is out of range");
        return;
    }
    // Every peer notes the wish, but only the local host goes on to decide, so the peers receive
    // one decision instead of each making its own.
    data.SetRequestedTeam(player, team);
    const int32_t current = data.GetTeam(player);
    if (!session->IsLocalHost() || current == team)
        return;
    // Looks for someone on the wanted team who has asked for this player's team. An exchange needs
    // no free place, so it is tried before the size test below.
    const int32_t partner = data.FindPlayerRequestingTeamOn(current, team);
    if (partner >= 0) {
        session->SendMessage(new NetMsgSwapTeams(uint32_t(player), uint32_t(current), uint32_t(partner), uint32_t(team)));
        return;
    }
    // With a team size of 4, a team of 3 takes the player and a team of 4 does not. In the second
    // case nothing is sent, but the noted wish can still pair with a later request from the other
    // side.
    if (uint32_t(data.CountPlayersOnTeam(team)) < data.GetTeamSize())
        session->SendMessage(new NetMsgAssignTeam(uint32_t(player), uint32_t(team)));
}

void NetMsgAssignTeam::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr || session->NetworkSessionState() > kNSS_Arbitrating)
        return;
    SetupData& data = session->Setup();
    if (!ValidSlot(*session, first) || second >= data.TeamCount()) {
        Refused(*this, "its player or team is out of range");
        return;
    }
    const auto player = int32_t(first);
    auto team = int32_t(second);
    // Noted before the full-team test, so the player's wish stays on record even when it ends up
    // on the other team.
    data.SetRequestedTeam(player, team);
    // The host decides a full team once, as it sends (its own copy is
    // handled before the body is written), so every peer applies the same
    // team whenever it sees departures.
    if (Sender() == session->LocalPlayerIndex() && team != data.GetTeam(player) &&
        uint32_t(data.CountPlayersOnTeam(team)) >= data.GetTeamSize()) {
        // A full team 0 becomes 1 and a full team 1 becomes 0. The body is written from second
        // afterwards, so it has to take the change or the other peers would apply the full team.
        team = 1 - team;
        second = uint32_t(team);
    }
    data.SetTeam(player, team);
    SessionManagerView& manager = ManagerOf(*session);
    manager.UpdateVoiceFlag(player, *session);
    if (player != session->LocalPlayerIndex() || session->GetHostType() != kHT_PartyMatch)
        return;
    GameSession* party = manager.FindByHostType(kHT_Party);
    SessionParamsRecord* params = manager.TeamSetupParams();
    // Only the party's own host passes the party's settings on, and only when its own player is
    // assigned, so the other members do not send them again.
    if (party != nullptr && party->IsLocalHost() && params != nullptr)
        session->SendMessage(new NetMsgTeamSettings(*params, team));
}

void NetMsgSwapTeams::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr || session->NetworkSessionState() > kNSS_Arbitrating)
        return;
    SetupData& data = session->Setup();
    if (!ValidSlot(*session, playerA) || !ValidSlot(*session, playerB) || teamForA >= data.TeamCount() ||
        teamForB >= data.TeamCount()) {
        Refused(*this, "a player or team is out of range");
        return;
    }
    // No size test is needed, as an exchange leaves both teams as large as before. The requested
    // teams are set along with the real ones, so that a fulfilled wish does not attract another
    // exchange.
    data.SetRequestedTeam(int32_t(playerA), int32_t(teamForA));
    data.SetTeam(int32_t(playerA), int32_t(teamForA));
    data.SetRequestedTeam(int32_t(playerB), int32_t(teamForB));
    data.SetTeam(int32_t(playerB), int32_t(teamForB));
    SessionManagerView& manager = ManagerOf(*session);
    manager.UpdateVoiceFlag(int32_t(playerA), *session);
    manager.UpdateVoiceFlag(int32_t(playerB), *session);
}

void NetMsgSetMute::Handle() {
    GameSession* session = Receiver(*this);
    PlayerSetupData* slot = session != nullptr ? SenderSlot(*session, *this) : nullptr;
    // The named player is the one being muted and the sender is the one who mutes. Only the peer
    // whose own player is named keeps the flag, and it does so on the sender's slot.
    if (slot == nullptr || int32_t(player) != session->LocalPlayerIndex())
        return;
    slot->mutesLocal = muted != 0;
    ManagerOf(*session).UpdateVoiceFlag(Sender(), *session);
}

void NetMsgFindSessions::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    if (first >= kMsgHostTypeCount) {
        Refused(*this, "its host type is out of range");
        return;
    }
    ManagerOf(*session).FindSessions(session, int32_t(first), int32_t(second));
}

void NetMsgStopFind::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr || Sender() < 0)
        return;
    SessionManagerView& manager = ManagerOf(*session);
    if (!manager.IsSearching())
        return;
    // A member's stop changes nothing directly: the host repeats it under its own number, and that
    // copy passes this test and runs the steps below.
    if (!session->IsHostPlayer(Sender())) {
        // A member stopped: the host stops the whole party.
        if (session->IsLocalHost())
            session->SendMessage(new NetMsgStopFind());
        return;
    }
    GameSession* party = manager.FindByHostType(kHT_Party);
    manager.SetJoiningByID(false);
    manager.StopSearch();
    if (party != nullptr) {
        // With a party, a searching manager goes back to the party's lobby. Without one, a hosting
        // manager merely gets a new pending state, and any other returns to its hosted session, if
        // it has one, as a private single-team game.
        if (manager.State() == kSMS_Finding) {
            manager.SetActiveSession(kHT_Party);
            manager.SetState(kSMS_Lobby);
        }
    } else if (manager.State() == kSMS_Hosting) {
        manager.SetPendingState(kSMS_Starting);
    } else {
        if (GameSession* hosted = manager.HostedSession())
            manager.SetActiveSessionByID(hosted->GetSessionID());
        manager.MutateType(kHT_Private, true);
        // Asked for only now, after the active session was switched and its type changed, so that
        // the expiry is set on whichever session is current by then.
        if (GameSession* current = manager.GetCurrentSession())
            current->SetExpiryTime(0.0);
        manager.SetState(kSMS_Starting);
    }
    manager.SetAttempt(0);
}

void NetMsgNewSession::Handle() {
    GameSession* session = Receiver(*this);
    // The sender's own copy is ignored; only the other members follow into the session it names.
    if (session != nullptr && Sender() >= 0 && Sender() != session->LocalPlayerIndex())
        ManagerOf(*session).JoinSessionByID(sessionID);
}

void NetMsgSetExpiration::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    // The finite test is needed on its own: a NaN makes both comparisons false and would otherwise
    // pass as in range. Zero and the maximum itself are accepted.
    if (!std::isfinite(seconds) || seconds < 0.0f || seconds > kNetMaxExpirySeconds) {
        Refused(*this, "its expiry is not a time between 0 and 3600 seconds");
        return;
    }
    // The message carries a span, which becomes a moment on the receiver's own clock, so the
    // peers' clocks need not agree: 30 seconds received at 100.0 expire at 130.0.
    session->SetExpiryTime(session->SessionClock() + double(seconds));
}

void NetMsgMatchExpired::Handle() {
    if (GameSession* session = Receiver(*this))
        session->FailNetwork(kNSR_Expired);
}

void NetMsgJoinFailed::Handle() {
    GameSession* session = Receiver(*this);
    if (session != nullptr && Sender() >= 0 && Sender() != session->LocalPlayerIndex())
        ManagerOf(*session).OnPartyJoinFailed(sessionID, *session, Sender());
}

void NetMsgMutateType::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    if (hostType >= kMsgHostTypeCount || singleTeam > 1) {
        Refused(*this, "its host type is out of range");
        return;
    }
    SessionManagerView& manager = ManagerOf(*session);
    // The read goes into a separate object, either the manager's or a copy of the session's, so
    // refused bytes leave the session's own set-up as it was. The object is freed when the handler
    // returns.
    std::unique_ptr<SetupData> data(manager.CreateSetupData());
    if (!data)
        data = std::make_unique<SetupData>(session->Setup());
    MemReader reader(setup.Data(), setup.Count());
    if (!data->Read(reader))
        return;  // refused whole, logged by the reader
    manager.ApplyHostType(int32_t(hostType), singleTeam != 0, *data);
}

void NetMsgReady::Handle() {
    GameSession* session = Receiver(*this);
    const int32_t sender = Sender();
    if (session == nullptr || sender < 0)
        return;
    PlayerSetupData* slot = session->Setup().GetPlayer(sender);
    // A repeat of the stored state ends here, so the steps below, which can start a game, run on a
    // change only.
    if (slot != nullptr && slot->ready == (ready != 0))
        return;
    // Stored before AreAllReady is asked below, otherwise the last player to get ready would not
    // be counted.
    session->SetPlayerReady(sender, ready != 0);
    SessionManagerView& manager = ManagerOf(*session);
    const int32_t hostType = session->GetHostType();
    if (hostType == kHT_PartyMatch) {
        if (session->Setup().AreAllReady()) {
            manager.SetState(kSMS_Starting);
            // Arbitration belongs to the manager's current session; the receiving one takes its
            // place only when there is none.
            if (GameSession* current = manager.GetCurrentSession())
                current->BeginArbitration();
            else
                session->BeginArbitration();
            return;
        }
    } else if (hostType == kHT_Party) {
        manager.SetState(kSMS_Lobby);
    } else if (sender == session->LocalPlayerIndex()) {
        // For the remaining host types only the local player's message can start something;
        // another player's goes straight to OnPlayerReady at the end. HostedSession answers null
        // for a stack of one session, so a lone session takes the first branch below.
        GameSession* hosted = manager.HostedSession();
        const bool lobby = session->NetworkSessionState() == kNSS_Lobby;
        bool start = false;
        if (hosted == nullptr || hosted->GetSessionID() == session->GetSessionID()) {
            // With a relaunch pending the manager is only told of the player; neither its state
            // nor a start is touched here.
            if (session->IsRelaunchPending()) {
                manager.OnPlayerReady(sender);
                return;
            }
            // The host moves its state on and still reaches OnPlayerReady below. A guest starts by
            // itself, but only from the lobby state and on a lobby map.
            if (session->IsLocalHost())
                manager.SetState(kSMS_Starting);
            else
                start = lobby && session->IsLobbyMap();
        } else if (lobby) {
            // The receiving session is not the hosted one here, so a game still running in the
            // hosted one has to end before StartGame begins the next.
            if (hosted->RunsGame())
                hosted->EndGame(false, true);
            start = true;
        }
        if (start) {
            // A pending search takes precedence over the starting state, yet StartGame runs in
            // both cases. Without a search, a public session is first turned into a private
            // single-team one.
            if (manager.PendingState() == kSMS_Finding) {
                manager.SetState(kSMS_Finding);
            } else {
                manager.SetState(kSMS_Starting);
                if (hostType == kHT_Public)
                    manager.ApplyHostType(kHT_Private, true, session->Setup());
            }
            manager.StartGame(false);
            return;
        }
    }
    manager.OnPlayerReady(sender);
}

void NetMsgPreLaunch::Handle() {
    GameSession* session = CurrentReceiver(*this);
    if (session == nullptr || session->GetHostType() != kHT_PartyMatch)
        return;
    // Bits outside the known flags are cleared before the session sees them. A party match enters
    // the match here, which is why NetMsgLaunch::Handle leaves that call out for this host type.
    session->TakeLaunchFlags(value & NetMsgLaunch::kKnownFlags);
    ManagerOf(*session).EnterMatch();
}

void NetMsgLaunch::Handle() {
    GameSession* session = CurrentReceiver(*this);
    if (session == nullptr)
        return;
    SessionManagerView& manager = ManagerOf(*session);
    const uint32_t map = session->Setup().Game().mapID;
    // Stays as built when no list is installed or the map is 0. Its determinism is then 0, so
    // RunsInLockstep() answers true and the launch goes on in lock-step.
    RulesLevelInfo level;
    const RulesLevelList* list = InstalledRulesLevelList();
    if (list != nullptr && map != 0 && !list->FindLevel(map, level)) {
        Trace::Printf(TT_Net, TL_Error, "NetMsgLaunch: the map %u is not in the level list; nothing is launched", map);
        return;
    }
    if (!level.RunsInLockstep()) {
        // A level that does not run in lock-step needs neither flags nor an input delay, so the
        // handler ends before either is used.
        manager.StartGame(true);
        return;
    }
    if (session->GetHostType() != kHT_PartyMatch)
        manager.EnterMatch();
    const uint32_t flags = second & kKnownFlags;
    session->TakeLaunchFlags(flags);
    // The host's delay is limited while still unsigned: 4294967295 becomes the maximum, where an
    // early cast would have made it -1. Without the flag each peer uses its own delay, which the
    // second limit below covers.
    int32_t delay = (flags & kLaunch_HostInputDelay) != 0
                        ? int32_t(first > uint32_t(kMaxGatewayInputDelay) ? kMaxGatewayInputDelay : first)
                        : session->LocalInputDelay();
    if (delay > kMaxGatewayInputDelay)
        delay = kMaxGatewayInputDelay;
    manager.StartLockstep(delay);
}

void NetMsgStartNDSim::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    SessionManagerView& manager = ManagerOf(*session);
    GameSession* hosted = manager.HostedSession();
    // Equal ids mean that the hosted session is the receiving one, whose game is left alone; a
    // game in another hosted session must end before the new one starts.
    if (hosted != nullptr && hosted->GetSessionID() != session->GetSessionID() && hosted->RunsGame())
        hosted->EndGame(false, true);
    manager.StartGame(compactPlayers != 0);
}

void NetMsgSeed::Handle() {
    GameSession* session = Receiver(*this);
    if (session == nullptr)
        return;
    const int32_t state = session->NetworkSessionState();
    // Exactly these two states accept a seed, a narrower rule than that of the team messages,
    // which take every state up to arbitration.
    if (state != kNSS_Lobby && state != kNSS_Arbitrating) {
        Refused(*this, "the session is past its launch");
        return;
    }
    session->Setup().Game().userValue = value;
}

}  // namespace Yx
