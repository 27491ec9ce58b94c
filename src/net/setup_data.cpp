/*
 * Holds the set-up of a match: one game record, a list of player slots and a list of team records,
 * made on first need and sized by two counts. Changes go through slot setters that ignore a slot
 * without a record, while the copy methods take over the whole set-up, the roster, or the roster
 * with its humans turned reserved. Write turns the set-up into one counted form. ReadForm takes
 * the same fields in the same order, builds fresh records from them and moves these in after its
 * last check. Replaceable sources supply the extended records and the texts.
 */
#include "net/setup_data.h"

#include <algorithm>

#include "core/seam_registry.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/net_message.h"
#include "net/net_session_info.h"
#include "object/reflection/enum_registry.h"

namespace Yx {

namespace {

// Both lookups are replaced together by SetSessionTextSource; a null pointer in it makes that
// lookup answer an empty text.
SessionTextSource g_texts;
// Null means the plain SetupExtendedRecord is used.
ExtendedRecordMaker g_extendedMaker = nullptr;
YX_SEAM("SetExtendedRecordMaker", "net", g_extendedMaker != nullptr);

// A resource path or a game word text of the extra data, at most.
constexpr uint32_t kMaxPathChars = 256;

// Answers false so that a reader can log and leave in one return statement.
bool RefuseRead(const char* what) {
    Trace::Printf(TT_Net, TL_Warning, "SetupData: %s; the set-up is refused", what);
    return false;
}

// Sends the bit pattern of a signed value as an unsigned word: -1 travels as 4294967295 and comes
// back as -1. The value stays untouched when the stream fails.
bool SerializeI32(Stream& stream, int32_t& value) {
    auto word = uint32_t(value);
    if (!stream.SerializeU32(word))
        return false;
    value = int32_t(word);
    return true;
}

// Reading is lenient, unlike SerializePresence: a byte of 2 reads as true. That suits a plain
// flag, since no later field depends on it.
bool SerializeFlag(Stream& stream, bool& flag) {
    uint8_t byte = flag ? 1 : 0;
    if (!stream.SerializeU8(byte))
        return false;
    flag = byte != 0;
    return true;
}

// A presence byte: 0 or 1, anything else refused.
bool SerializePresence(Stream& stream, bool& present) {
    // This byte decides whether an optional part follows. A wrong guess would read the next fields
    // from the wrong place, so 2 is refused rather than taken as true.
    uint8_t byte = present ? 1 : 0;
    if (!stream.SerializeU8(byte))
        return false;
    if (byte > 1)
        return RefuseRead("a presence byte is neither 0 nor 1");
    present = byte == 1;
    return true;
}

// The game record's shared words, one sequence both ways.
bool SerializeSharedWords(Stream& stream, GameSetupData& game) {
    // Write and ReadForm both run this chain, so a field added or moved here changes both sides at
    // once. The chain stops at the first failure and leaves the later fields as they were.
    return SerializeFlag(stream, game.goreAllowed) && SerializeFlag(stream, game.profanityAllowed) &&
           SerializeFlag(stream, game.coop) &&
           SerializeCappedString(stream, game.levelName, kMaxPathChars, "SetupData: the level name") &&
           SerializeCappedString(stream, game.saveName, kMaxPathChars, "SetupData: the save name") &&
           stream.SerializeU32(game.difficulty) && SerializeI32(stream, game.lobbyClimate) &&
           SerializeI32(stream, game.mode) && SerializeI32(stream, game.modeValue);
}

// Stands in for a slot that is counted but has no record. A set-up of 4 players that was never
// allocated is written with this record four times.
const PlayerSetupData& EmptyPlayer() {
    static const PlayerSetupData empty;
    return empty;
}

}  // namespace

// The maker must answer a new record, not null: its callers put the result in an owning pointer
// and use it without a check. The previous maker is answered so that the caller can put it back.
ExtendedRecordMaker SetExtendedRecordMaker(ExtendedRecordMaker maker) {
    const ExtendedRecordMaker previous = g_extendedMaker;
    g_extendedMaker = maker;
    return previous;
}

// The texts are not copied: lookups hand on the pointer the source gives, so it must stay valid
// for as long as callers use it.
SessionTextSource SetSessionTextSource(const SessionTextSource& source) {
    const SessionTextSource previous = g_texts;
    g_texts = source;
    return previous;
}

// A missing source and an unknown id both give an empty text, so the result can go straight into a
// format call.
const char* SessionTextById(int32_t id) {
    const char* text = g_texts.byId != nullptr ? g_texts.byId(id) : nullptr;
    return text != nullptr ? text : "";
}

const char* SessionTextByName(const char* name) {
    const char* text = g_texts.byName != nullptr ? g_texts.byName(name) : nullptr;
    return text != nullptr ? text : "";
}

// ---- Player slots.

PlayerSetupData::~PlayerSetupData() = default;

// The caller owns the result. Slots make their extended records through this call, so that a set
// maker decides the type everywhere.
SetupExtendedRecord* PlayerSetupData::CreateExtendedProfileData() const {
    return g_extendedMaker != nullptr ? g_extendedMaker() : new SetupExtendedRecord();
}

// Makes the record on the first call and resets it before use; later calls answer the same record
// with its contents kept.
SetupExtendedRecord& PlayerSetupData::EnsureExtended() {
    if (!extended) {
        extended.reset(CreateExtendedProfileData());
        extended->Reset();
    }
    return *extended;
}

// Empties the slot but leaves slotID alone, so a reset slot keeps its number. Both team fields go
// to -1, which means no team.
void PlayerSetupData::Reset() {
    kind = kST_None;
    name.Clear();
    guid = 0;
    partyID = 0;
    requestedTeam = -1;
    team = -1;
    ready = false;
    mutesLocal = false;
    stats.reset();
    options.Clear();
    levelIds.Clear();
    extended.reset();
    ResetExtra();
}

// Makes deep copies: the two slots share no statistics or extended record afterwards. slotID is
// copied as well, so the target takes the source's number. Null or the slot itself changes
// nothing.
void PlayerSetupData::CopyFrom(const PlayerSetupData* other) {
    if (other == nullptr || other == this)
        return;
    slotID = other->slotID;
    kind = other->kind;
    name = other->name;
    guid = other->guid;
    partyID = other->partyID;
    requestedTeam = other->requestedTeam;
    team = other->team;
    ready = other->ready;
    mutesLocal = other->mutesLocal;
    stats.reset(other->stats ? new NetStatRowList(*other->stats) : nullptr);
    options = other->options;
    levelIds = other->levelIds;
    extended.reset();
    // The new record comes from this slot's own maker call, not from the source's type, and the
    // contents are then copied over.
    if (other->extended) {
        extended.reset(CreateExtendedProfileData());
        extended->CopyFrom(*other->extended);
    }
    CopyExtra(*other);
}

// Exchanges the owned records by pointer, without cloning them. A pointer kept to a statistics or
// extended record therefore belongs to the other slot afterwards, and slotID moves along with the
// data.
void PlayerSetupData::SwapWith(PlayerSetupData* other) {
    if (other == nullptr || other == this)
        return;
    std::swap(slotID, other->slotID);
    std::swap(kind, other->kind);
    std::swap(name, other->name);
    std::swap(guid, other->guid);
    std::swap(partyID, other->partyID);
    std::swap(requestedTeam, other->requestedTeam);
    std::swap(team, other->team);
    std::swap(ready, other->ready);
    std::swap(mutesLocal, other->mutesLocal);
    std::swap(stats, other->stats);
    std::swap(options, other->options);
    std::swap(levelIds, other->levelIds);
    std::swap(extended, other->extended);
    SwapExtra(*other);
}

// ---- The game record.

void GameSetupData::CopyFrom(const GameSetupData& other) {
    // The fields below are listed by hand. A new field of the game record needs a line here, and
    // one in both Write and ReadForm if it is to travel.
    if (&other == this)
        return;
    maxPlayers = other.maxPlayers;
    numTeams = other.numTeams;
    expectedHumans = other.expectedHumans;
    userValue = other.userValue;
    singleTeam = other.singleTeam;
    aiDifficulty = other.aiDifficulty;
    userText = other.userText;
    mapID = other.mapID;
    missionID = other.missionID;
    userFlag = other.userFlag;
    goreAllowed = other.goreAllowed;
    profanityAllowed = other.profanityAllowed;
    coop = other.coop;
    levelName = other.levelName;
    saveName = other.saveName;
    difficulty = other.difficulty;
    lobbyClimate = other.lobbyClimate;
    mode = other.mode;
    modeValue = other.modeValue;
    CopyExtra(other);
}

// ---- The set-up.

SetupData::SetupData(uint32_t playerCount, uint32_t teamCount) : m_playerCount(playerCount), m_teamCount(teamCount) {}

SetupData::~SetupData() = default;

// The counts must be set first, because EnsureAllocated makes as many records as they say and Copy
// fills only records that exist.
SetupData::SetupData(const SetupData& other) : SetupData(other.m_playerCount, other.m_teamCount) {
    EnsureAllocated();
    Copy(other);
    // Copy leaves these three members out, so the copy constructor and the assignment each take
    // them over themselves.
    defaultName = other.defaultName;
    defaultText = other.defaultText;
    compatValues = other.compatValues;
}

SetupData& SetupData::operator=(const SetupData& other) {
    if (this == &other)
        return *this;
    // Copying stops at the shorter list, so the lists are first brought to the source's counts.
    // Going from 2 to 4 players without this would lose slots 2 and 3.
    SetCounts(other.m_playerCount, other.m_teamCount);
    EnsureAllocated();
    Copy(other);
    defaultName = other.defaultName;
    defaultText = other.defaultText;
    compatValues = other.compatValues;
    return *this;
}

// Shrinking drops records from the end and growing adds empty ones, while the kept records hold
// their data. Slots are not moved off a dropped team: after going from 4 teams to 2, a slot may
// still name team 3, and Write then widens its team count to 4.
void SetupData::SetCounts(uint32_t playerCount, uint32_t teamCount) {
    m_playerCount = playerCount;
    m_teamCount = teamCount;
    if (uint32_t(m_players.size()) > playerCount)
        m_players.resize(playerCount);
    if (uint32_t(m_teams.size()) > teamCount)
        m_teams.resize(teamCount);
    // An empty list is left empty, since EnsureAllocated will fill it from the new count. A list
    // of 4 going to 6 gets two reset slots here.
    if (!m_players.empty())
        while (uint32_t(m_players.size()) < playerCount) {
            std::unique_ptr<PlayerSetupData> player(CreatePlayerSetupData());
            player->Reset();
            m_players.push_back(std::move(player));
        }
    if (!m_teams.empty())
        while (uint32_t(m_teams.size()) < teamCount)
            m_teams.push_back(std::unique_ptr<TeamSetupData>(CreateTeamSetupData()));
}

PlayerSetupData& SetupData::AppendPlayer(const PlayerSetupData& player) {
    // Must come before the push. EnsureAllocated fills only an empty list, so a first push into an
    // unallocated set-up of 4 would leave it with one record for good.
    EnsureAllocated();
    std::unique_ptr<PlayerSetupData> slot(CreatePlayerSetupData());
    slot->CopyFrom(player);
    m_players.push_back(std::move(slot));
    // Raised together with the list, so that the count and the number of records stay equal.
    ++m_playerCount;
    return *m_players.back();
}

// Can be called again at no cost: it fills only what is missing altogether and does not compare a
// filled list with its count. Keeping those equal is up to SetCounts, AppendPlayer and ReadForm.
void SetupData::EnsureAllocated() {
    if (!m_game)
        m_game.reset(CreateGameSetupData());
    if (m_players.empty())
        for (uint32_t i = 0; i < m_playerCount; ++i) {
            std::unique_ptr<PlayerSetupData> player(CreatePlayerSetupData());
            player->Reset();
            m_players.push_back(std::move(player));
        }
    if (m_teams.empty())
        for (uint32_t i = 0; i < m_teamCount; ++i)
            m_teams.push_back(std::unique_ptr<TeamSetupData>(CreateTeamSetupData()));
}

void SetupData::ApplySessionInfo(const NetSessionInfo* info) {
    EnsureAllocated();
    if (info != nullptr) {
        // A description from the network: at most the most players a
        // session holds, teams and expected humans at most the players.
        const uint32_t players = std::min(info->maxPlayers, kMaxPlayers);
        // Only the game record's numbers change, not the number of slots or team records. A
        // description of 4 players, 6 teams and 5 expected humans gives 4, 4 and 4, provided
        // kMaxPlayers is at least 4.
        m_game->maxPlayers = players;
        m_game->numTeams = std::min(info->maxTeams, players);
        m_game->expectedHumans = std::min(info->numReq, players);
    }
    // Runs for a null description too, with the records already in place.
    OnSessionInfo(info);
}

void SetupData::Reset() {
    EnsureAllocated();
    m_game->Reset();
    for (auto& player : m_players)
        player->Reset();
    for (auto& team : m_teams)
        team->Reset();
}

// A source without a game record gives the defaults, so this set-up's game fields are then
// overwritten with default values rather than kept.
void SetupData::Copy(const SetupData& source) {
    if (&source == this)
        return;
    EnsureAllocated();
    m_game->CopyFrom(source.Game());
    CopyPlayersAndTeams(source);
}

void SetupData::CopyPlayersAndTeams(const SetupData& source) {
    if (&source == this)
        return;
    EnsureAllocated();
    // Only slots present on both sides are copied. With 6 slots here and 4 in the source, slots 4
    // and 5 keep what they had.
    for (uint32_t i = 0; i < uint32_t(m_players.size()) && i < uint32_t(source.m_players.size()); ++i)
        m_players[i]->CopyFrom(source.m_players[i].get());
    for (uint32_t i = 0; i < uint32_t(m_teams.size()) && i < uint32_t(source.m_teams.size()); ++i) {
        if (m_teams[i].get() == source.m_teams[i].get())
            continue;
        m_teams[i]->teamValue = source.m_teams[i]->teamValue;
        m_teams[i]->CopyExtra(*source.m_teams[i]);
    }
}

// Takes the slots, the teams and the chosen map and mission, but leaves the other game fields,
// such as maxPlayers and numTeams, as they are here.
void SetupData::CopyRoster(const SetupData& source) {
    CopyPlayersAndTeams(source);
    if (m_game && source.m_game && m_game.get() != source.m_game.get()) {
        m_game->mapID = source.m_game->mapID;
        m_game->missionID = source.m_game->missionID;
        m_game->userFlag = source.m_game->userFlag;
        m_game->CopySelectionExtra(*source.m_game);
    }
}

void SetupData::CopyPlayersAsReserved(const SetupData& source) {
    CopyPlayersAndTeams(source);
    // Goes over this set-up's whole list, so a human in a slot past the end of the source's list
    // becomes reserved as well.
    for (auto& player : m_players)
        if (player->kind == kST_Human)
            player->kind = kST_Reserved;
}

bool SetupData::Write(Stream& stream) const {
    const uint64_t before = stream.BytesLeft();
    uint32_t players = m_playerCount;
    // A set-up built by hand (a local game's) may name teams it has no
    // record for: the form carries records for them, so that its reader
    // takes every slot's team.
    uint32_t teams = m_teamCount;
    // With 2 teams and a slot that asks for team 3, teams becomes 4. Negative values mean no team
    // and do not widen it.
    for (const auto& player : m_players)
        for (const int32_t team : {player->team, player->requestedTeam})
            if (team >= 0 && uint32_t(team) >= teams)
                teams = uint32_t(team) + 1;
    if (teams > kMaxTeams) {
        Trace::Printf(TT_Net, TL_Error, "SetupData: a slot names the team %u, more than %u teams", teams - 1,
                      kMaxTeams);
        return false;
    }
    if (!stream.SerializeU32(players) || !stream.SerializeU32(teams))
        return false;
    GameSetupData& game = const_cast<GameSetupData&>(Game());
    uint8_t userFlag = game.userFlag;
    if (!stream.SerializeU32(game.userValue) || !stream.SerializeU32(game.maxPlayers) ||
        !stream.SerializeU32(game.numTeams) || !stream.SerializeU32(game.expectedHumans) ||
        !SerializeFlag(stream, game.singleTeam) || !stream.SerializeU32(game.aiDifficulty) ||
        !SerializeCappedString(stream, game.userText, kMaxPathChars, "SetupData: the user text") ||
        !stream.SerializeU32(game.mapID) || !SerializeI32(stream, game.missionID) || !stream.SerializeU8(userFlag) ||
        !SerializeSharedWords(stream, game) || !game.WriteExtra(stream))
        return false;
    // Runs to the count written above, not to the list's size, because the reader expects exactly
    // that many slots.
    for (uint32_t i = 0; i < m_playerCount; ++i) {
        auto& player = const_cast<PlayerSetupData&>(i < uint32_t(m_players.size()) ? *m_players[i] : EmptyPlayer());
        auto slotID = uint32_t(player.slotID);
        auto kind = uint32_t(player.kind);
        bool hasStats = player.stats != nullptr;
        // An empty options text is sent as absent. Nothing is lost, since the reader's slot starts
        // with an empty text.
        bool hasOptions = !player.options.IsEmpty();
        bool hasExtended = player.extended != nullptr;
        auto requested = uint32_t(player.requestedTeam);
        auto team = uint32_t(player.team);
        if (!stream.SerializeU32(slotID) || !stream.SerializeU32(kind) ||
            !SerializeCappedWString(stream, player.name, kNetMaxNameChars, "SetupData: a player's name") ||
            !stream.SerializeU64(player.partyID) || !SerializePresence(stream, hasStats) ||
            (hasStats && !player.stats->Serialize(stream)) || !SerializePresence(stream, hasOptions) ||
            (hasOptions && !SerializeCappedString(stream, player.options, PlayerSetupData::kMaxOptionsBytes,
                                                  "SetupData: a player's options")) ||
            !SerializePresence(stream, hasExtended) || (hasExtended && !player.extended->Write(stream)) ||
            !stream.SerializeU32(requested) || !stream.SerializeU32(team) || !SerializeFlag(stream, player.ready) ||
            !stream.SerializeU64(player.guid) || !player.WriteExtra(stream))
            return false;
    }
    for (uint32_t i = 0; i < teams; ++i) {
        // A team without a record goes out with the value -1, so the number of team records still
        // matches the count sent.
        auto value = uint32_t(i < uint32_t(m_teams.size()) ? m_teams[i]->teamValue : -1);
        if (!stream.SerializeU32(value) || (i < uint32_t(m_teams.size()) && !m_teams[i]->WriteExtra(stream)))
            return false;
        if (i >= uint32_t(m_teams.size())) {
            TeamSetupData empty;
            if (!empty.WriteExtra(stream))
                return false;
        }
    }
    if (!WriteExtra(stream))
        return false;
    // The size is known only once the form is written, so on this failure the stream already holds
    // the bytes and the caller must drop them. ReadForm applies the same limit.
    if (before - stream.BytesLeft() > kMaxFormBytes) {
        Trace::Printf(TT_Net, TL_Error, "SetupData: the form takes %llu bytes, more than %u",
                      static_cast<unsigned long long>(before - stream.BytesLeft()), kMaxFormBytes);
        return false;
    }
    return true;
}

bool SetupData::Read(Stream& stream, bool takeCounts) { return ReadForm(stream, takeCounts); }

bool SetupData::ReadForm(Stream& stream, bool takeCounts) {
    const uint64_t before = stream.BytesLeft();
    uint32_t players = 0;
    uint32_t teams = 0;
    if (!stream.SerializeU32(players) || !stream.SerializeU32(teams))
        return RefuseRead("the form ends before its counts");
    // Checked before a single slot is made, so a huge count costs no memory. With takeCounts the
    // form may bring its own counts up to the caps; without it they must match exactly: a set-up
    // of 8 players and 2 teams refuses a form of 8 and 3.
    if (takeCounts ? players > kMaxPlayers || teams > kMaxTeams : players != m_playerCount || teams != m_teamCount) {
        Trace::Printf(TT_Net, TL_Warning,
                      "SetupData: a form of %u players and %u teams, this game has %u and %u; the set-up is refused",
                      players, teams, m_playerCount, m_teamCount);
        return false;
    }
    // Read into fresh records: a refused form leaves this set-up as it was.
    std::unique_ptr<GameSetupData> game(CreateGameSetupData());
    if (!stream.SerializeU32(game->userValue) || !stream.SerializeU32(game->maxPlayers) ||
        !stream.SerializeU32(game->numTeams) || !stream.SerializeU32(game->expectedHumans) ||
        !SerializeFlag(stream, game->singleTeam) || !stream.SerializeU32(game->aiDifficulty) ||
        !SerializeCappedString(stream, game->userText, kMaxPathChars, "SetupData: the user text") ||
        !stream.SerializeU32(game->mapID) || !SerializeI32(stream, game->missionID) ||
        !stream.SerializeU8(game->userFlag) || !SerializeSharedWords(stream, *game) || !game->ReadExtra(stream))
        return RefuseRead("the game record is cut or breaks a limit");
    std::vector<std::unique_ptr<PlayerSetupData>> slots;
    for (uint32_t i = 0; i < players; ++i) {
        std::unique_ptr<PlayerSetupData> player(CreatePlayerSetupData());
        // Gives the fields a form may omit, the statistics, options and extended record, their
        // absent state before anything is read.
        player->Reset();
        uint32_t slotID = 0;
        uint32_t kind = 0;
        bool hasStats = false;
        bool hasOptions = false;
        bool hasExtended = false;
        uint32_t requested = 0;
        uint32_t team = 0;
        if (!stream.SerializeU32(slotID) || !stream.SerializeU32(kind) ||
            !SerializeCappedWString(stream, player->name, kNetMaxNameChars, "SetupData: a player's name") ||
            !stream.SerializeU64(player->partyID) || !SerializePresence(stream, hasStats))
            return RefuseRead("a player slot is cut or breaks a limit");
        if (hasStats) {
            player->stats = std::make_unique<NetStatRowList>();
            if (!player->stats->Serialize(stream))
                return RefuseRead("a player's statistics are cut or break a limit");
        }
        if (!SerializePresence(stream, hasOptions) ||
            (hasOptions && !SerializeCappedString(stream, player->options, PlayerSetupData::kMaxOptionsBytes,
                                                  "SetupData: a player's options")) ||
            !SerializePresence(stream, hasExtended))
            return RefuseRead("a player's options are cut or break a limit");
        if (hasExtended) {
            // The form does not name the record's type, so the maker on this side must produce one
            // that reads what the sender's record wrote.
            player->extended.reset(player->CreateExtendedProfileData());
            player->extended->Reset();
            if (!player->extended->Read(stream))
                return RefuseRead("a player's extended record is cut or breaks a limit");
        }
        if (!stream.SerializeU32(requested) || !stream.SerializeU32(team) || !SerializeFlag(stream, player->ready) ||
            !stream.SerializeU64(player->guid) || !player->ReadExtra(stream))
            return RefuseRead("a player slot is cut or breaks a limit");
        // Compared unsigned, so one test also catches negative kinds: -1 arrives as 4294967295.
        if (kind > uint32_t(kSetupMaxKind)) {
            Trace::Printf(TT_Net, TL_Warning, "SetupData: slot %u has the kind %u; the set-up is refused", i, kind);
            return false;
        }
        // With 2 teams, 0, 1 and -1 pass, while 2 and -2 fail, the latter being 4294967294
        // unsigned. With no teams only -1 passes.
        const auto inTeams = [teams](uint32_t value) { return int32_t(value) == -1 || value < teams; };
        if (!inTeams(requested) || !inTeams(team)) {
            Trace::Printf(TT_Net, TL_Warning, "SetupData: slot %u names the team %d (asked %d) of %u; refused", i,
                          int32_t(team), int32_t(requested), teams);
            return false;
        }
        player->slotID = int32_t(slotID);
        player->requestedTeam = int32_t(requested);
        player->team = int32_t(team);
        // The received kind is stored last, after the extra data.
        player->kind = int32_t(kind);
        slots.push_back(std::move(player));
    }
    std::vector<std::unique_ptr<TeamSetupData>> teamRecords;
    for (uint32_t i = 0; i < teams; ++i) {
        std::unique_ptr<TeamSetupData> record(CreateTeamSetupData());
        if (!SerializeI32(stream, record->teamValue) || !record->ReadExtra(stream))
            return RefuseRead("a team record is cut or breaks a limit");
        teamRecords.push_back(std::move(record));
    }
    if (!ReadExtra(stream))
        return RefuseRead("the set-up's extra data is cut or breaks a limit");
    if (before - stream.BytesLeft() > kMaxFormBytes)
        return RefuseRead("the form is longer than 64 KB");
    // From here on nothing can fail. The lists and their counts change together, which keeps their
    // sizes equal. Pointers and references into the old records end here.
    m_game = std::move(game);
    m_players = std::move(slots);
    m_teams = std::move(teamRecords);
    m_playerCount = players;
    m_teamCount = teams;
    return true;
}

// Makes only the game record; players and teams still wait for EnsureAllocated.
GameSetupData& SetupData::Game() {
    if (!m_game)
        m_game.reset(CreateGameSetupData());
    return *m_game;
}

// Cannot create the record, so it answers shared defaults until there is one. A reference taken
// then does not follow a record made later.
const GameSetupData& SetupData::Game() const {
    static const GameSetupData defaults;
    return m_game ? *m_game : defaults;
}

// Goes by the records that exist, not by m_playerCount. Before allocation it answers null for
// every slot, and the setters below then do nothing.
PlayerSetupData* SetupData::GetPlayer(int32_t slot) const {
    return slot >= 0 && uint32_t(slot) < uint32_t(m_players.size()) ? m_players[uint32_t(slot)].get() : nullptr;
}

int32_t SetupData::CountHumanPlayers() const {
    int32_t count = 0;
    for (const auto& player : m_players)
        count += player->kind == kST_Human ? 1 : 0;
    return count;
}

int32_t SetupData::CountPendingPlayers() const {
    int32_t count = 0;
    for (const auto& player : m_players)
        count += player->kind == kST_PendingHuman ? 1 : 0;
    return count;
}

// A slot without a record reads as team -1, so asking for -1 counts those too: an unallocated
// set-up of 4 players answers 4. The kind of a slot plays no part.
int32_t SetupData::CountPlayersOnTeam(int32_t team) const {
    int32_t count = 0;
    for (uint32_t i = 0; i < m_playerCount; ++i)
        count += GetTeam(int32_t(i)) == team ? 1 : 0;
    return count;
}

// Uses the game record's numbers and rounds down: 7 players in 2 teams give 3. No teams gives 0,
// which also avoids the division.
uint32_t SetupData::GetTeamSize() const {
    if (!m_game || m_game->numTeams == 0)
        return 0;
    return m_game->maxPlayers / m_game->numTeams;
}

// Answers the lowest slot that asks for the team but is not on it yet, or -1. A request already
// met is skipped.
int32_t SetupData::FindPlayerRequestingTeam(int32_t team) const {
    for (uint32_t i = 0; i < uint32_t(m_players.size()); ++i)
        if (m_players[i]->requestedTeam == team && m_players[i]->team != team)
            return int32_t(i);
    return -1;
}

// Needs both to match, so the asked team and the present team may differ: it can find who on team
// 1 wants team 0.
int32_t SetupData::FindPlayerRequestingTeamOn(int32_t requestedTeam, int32_t team) const {
    for (uint32_t i = 0; i < uint32_t(m_players.size()); ++i)
        if (m_players[i]->requestedTeam == requestedTeam && m_players[i]->team == team)
            return int32_t(i);
    return -1;
}

void SetupData::SetPlayerKind(int32_t slot, int32_t kind) {
    if (PlayerSetupData* player = GetPlayer(slot))
        player->kind = kind;
}

int32_t SetupData::GetPlayerKind(int32_t slot) const {
    const PlayerSetupData* player = GetPlayer(slot);
    return player != nullptr ? player->kind : 0;
}

// Depends on the numeric order of the kinds: those below kST_Closed count as free. A kind added
// below it would be handed out as a free slot.
int32_t SetupData::FindFreeSlot() const {
    for (uint32_t i = 0; i < m_playerCount && i < uint32_t(m_players.size()); ++i)
        if (m_players[i]->kind < kST_Closed)
            return int32_t(i);
    return -1;
}

void SetupData::SetPlayerName(int32_t slot, const WString& name) {
    PlayerSetupData* player = GetPlayer(slot);
    if (player == nullptr)
        return;
    if (!name.IsEmpty()) {
        player->name = name;
        return;
    }
    // An empty name is replaced by the nameless text and the slot's number counted from 1: slot 2
    // with the text "Guest" becomes "Guest 3". The text is fixed at this moment and does not
    // follow a later change of source.
    WString nameless;
    nameless.AppendUtf8(String::Format("%s %d", SessionTextById(kSessionText_NamelessPlayer), slot + 1).CStr());
    player->name = nameless;
}

// The reference points into the slot, so it must not be kept across a change that replaces or
// removes that slot.
const WString& SetupData::GetPlayerName(int32_t slot) const {
    const PlayerSetupData* player = GetPlayer(slot);
    return player != nullptr ? player->name : defaultName;
}

uint64_t SetupData::GetPlayerGUID(int32_t slot) const {
    const PlayerSetupData* player = GetPlayer(slot);
    return player != nullptr ? player->guid : nullGUID;
}

void SetupData::SetPlayerGUID(int32_t slot, uint64_t guid) {
    if (PlayerSetupData* player = GetPlayer(slot))
        player->guid = guid;
}

// Stores its own copy, and null clears the statistics. The copy is made before the old list is
// freed, so passing the slot's own list works.
void SetupData::SetPlayerStats(int32_t slot, const NetStatRowList* stats) {
    if (PlayerSetupData* player = GetPlayer(slot))
        player->stats.reset(stats != nullptr ? new NetStatRowList(*stats) : nullptr);
}

void SetupData::SetPlayerOptions(int32_t slot, const String* options) {
    if (PlayerSetupData* player = GetPlayer(slot))
        player->options = options != nullptr ? *options : String();
}

void SetupData::SetPlayerExtended(int32_t slot, const SetupExtendedRecord* extended) {
    PlayerSetupData* player = GetPlayer(slot);
    if (player == nullptr)
        return;
    player->extended.reset();
    if (extended != nullptr) {
        // The copy is a record of the slot's own making, so the caller keeps ownership of the one
        // passed in.
        player->extended.reset(player->CreateExtendedProfileData());
        player->extended->CopyFrom(*extended);
    }
}

// Accepts only a team that has a record, so nothing is stored before allocation. Negative values
// are ignored, which means a request cannot be withdrawn here.
void SetupData::SetRequestedTeam(int32_t slot, int32_t team) {
    PlayerSetupData* player = GetPlayer(slot);
    if (player != nullptr && team >= 0 && uint32_t(team) < uint32_t(m_teams.size()))
        player->requestedTeam = team;
}

// A negative team takes the player off its team. Use -1 for that: it is the only negative value
// ReadForm accepts.
void SetupData::SetTeam(int32_t slot, int32_t team) {
    PlayerSetupData* player = GetPlayer(slot);
    if (player != nullptr && (team < 0 || uint32_t(team) < uint32_t(m_teams.size())))
        player->team = team;
}

int32_t SetupData::GetTeam(int32_t slot) const {
    const PlayerSetupData* player = GetPlayer(slot);
    return player != nullptr ? player->team : -1;
}

// Gives a player's place within its team. With teams 0, 1, 0, 0, slot 3 gets 2, because slots 0
// and 2 come before it on team 0.
int32_t SetupData::CountEarlierTeamMates(int32_t slot) const {
    const int32_t team = GetTeam(slot);
    int32_t count = 0;
    for (int32_t i = 0; i < slot && uint32_t(i) < m_playerCount; ++i)
        count += GetTeam(i) == team ? 1 : 0;
    return count;
}

// A pending human holds everything up, whatever its ready flag says. Other kinds than kST_Human
// are not asked, so a set-up with no humans and none pending counts as ready.
bool SetupData::AreAllReady() const {
    if (CountPendingPlayers() > 0)
        return false;
    for (const auto& player : m_players)
        if (player->kind == kST_Human && !player->ready)
            return false;
    return true;
}

void SetupData::ClearReady() {
    for (auto& player : m_players)
        player->ready = false;
}

void RegisterSlotTypeNames() {
    YX_REGISTER_ENUM(kST_None);
    YX_REGISTER_ENUM(kST_Open);
    YX_REGISTER_ENUM(kST_Closed);
    YX_REGISTER_ENUM(kST_PendingHuman);
    YX_REGISTER_ENUM(kST_Human);
    YX_REGISTER_ENUM(kST_ActiveAI);
    YX_REGISTER_ENUM(kST_PassiveAI);
}

}  // namespace Yx
