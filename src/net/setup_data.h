// SetupData: the description of one game while it is set up and played:
// the game-wide record (size, map, mission, difficulty, the match's start
// value), one record per player slot (kind, name, identity, teams,
// readiness, options, statistics, the extended profile record) and one per
// team. The host sends it whole as the body of the set-up messages, and
// recordings store the same binary form.
//
// A set-up owns its records; the game layer derives its own kinds and makes
// them through the three factories, so copies go through the Copy family
// (deep, never shared) and a derived set-up keeps its derived records.
// Human slots come first, so a player index below the human count names a
// human player.
//
// Threading: main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "core/wstring.h"
#include "net/compat_values.h"
#include "net/net_stat_row.h"

namespace Yx {

class Stream;
class TextInputDataStream;
class TextOutputDataStream;
struct NetSessionInfo;

// The slot kinds: 0 and 1 free; 3 reserved for a player on the way in; 4 a
// human whose information is not current yet; 5 a human; 6 and 7 computer
// players (active, passive). Only 5 counts as human.
enum SetupSlotStatus : uint8_t {
    kST_None = 0,
    kST_Open = 1,
    kST_Closed = 2,
    kST_Reserved = 3,
    kST_PendingHuman = 4,
    kST_Human = 5,
    kST_ActiveAI = 6,
    kST_PassiveAI = 7,
};
inline constexpr int32_t kSetupMaxKind = kST_PassiveAI;
// Registers the kST_ names; nothing holds a value of the type through
// reflection, the names serve text data and scripts.
void RegisterSlotTypeNames();

// The player's extended profile record as the set-up carries it: an
// interface the profile's record implements (made through the slot's
// CreateExtendedProfileData). The base holds nothing, writes nothing and
// reads nothing.
class SetupExtendedRecord {
public:
    virtual ~SetupExtendedRecord() = default;
    virtual void Reset() {}
    virtual void CopyFrom(const SetupExtendedRecord& other) {}
    // The binary form; a read that fails leaves the record undefined (the
    // set-up reads into a fresh record).
    virtual bool Write(Stream& stream) const { return true; }
    virtual bool Read(Stream& stream) { return true; }
    // The text form (the profile's save).
    virtual bool WriteText(TextOutputDataStream& stream) const { return true; }
    virtual bool ReadText(TextInputDataStream& stream) { return true; }
};

// What the base slot's CreateExtendedProfileData makes: the profile's
// record kind once the profile installs it (null: the empty base record).
// Answers the maker it replaces. Main thread, at start-up.
using ExtendedRecordMaker = SetupExtendedRecord* (*)();
ExtendedRecordMaker SetExtendedRecordMaker(ExtendedRecordMaker maker);

// One player slot.
class PlayerSetupData {
public:
    // A slot's options text is at most this many bytes.
    static constexpr uint32_t kMaxOptionsBytes = 4096;

    PlayerSetupData() = default;
    // Deep copies (the sub-records are copied, never shared).
    PlayerSetupData(const PlayerSetupData& other) { CopyFrom(other); }
    PlayerSetupData& operator=(const PlayerSetupData& other) {
        CopyFrom(other);
        return *this;
    }
    virtual ~PlayerSetupData();

    // The installed maker's record (the empty base record without one).
    virtual SetupExtendedRecord* CreateExtendedProfileData() const;
    virtual void ResetExtra() {}
    virtual void CopyExtra(const PlayerSetupData& other) {}
    virtual void SwapExtra(PlayerSetupData& other) {}
    // A record the session manager filled from a player-information message.
    virtual void ApplyGameData(const void* record) {}
    // The game layer's data of the slot.
    virtual bool WriteExtra(Stream& stream) const { return true; }
    virtual bool ReadExtra(Stream& stream) { return true; }

    // Kind 0, no name, identity or party, no teams, flags clear, the
    // sub-records freed, then ResetExtra.
    void Reset();
    // Nothing for a null or identical source.
    void CopyFrom(const PlayerSetupData* other);
    void CopyFrom(const PlayerSetupData& other) { CopyFrom(&other); }
    // Exchanges every field and sub-record; nothing for null.
    void SwapWith(PlayerSetupData* other);

    bool IsHuman() const { return kind == kST_Human; }
    bool IsAI() const { return kind == kST_ActiveAI || kind == kST_PassiveAI; }
    // A player (pending, human or computer) holds the slot.
    bool IsOccupied() const { return kind >= kST_PendingHuman; }

    // The extended record, made (and reset) when absent.
    SetupExtendedRecord& EnsureExtended();

    int32_t slotID = -1;
    int32_t kind = kST_None;
    WString name;
    uint64_t guid = 0;
    uint64_t partyID = 0;
    int32_t requestedTeam = -1;
    // The team the slot plays for (-1: none); slots built by hand for a
    // local game start on team 0.
    int32_t team = 0;
    bool ready = false;
    // Set only by this player's mute message to the local player; never
    // sent with the set-up.
    bool mutesLocal = false;
    std::unique_ptr<NetStatRowList> stats;
    // The options record in its text form (the "GameOptions" record of the
    // options input message); empty: absent (the defaults).
    String options;
    std::unique_ptr<SetupExtendedRecord> extended;
    // The level ids the player has installed (from its information); kept
    // with the player, never sent with the set-up.
    Array<uint32_t> levelIds;
};

class TeamSetupData {
public:
    TeamSetupData() { Reset(); }
    virtual ~TeamSetupData() = default;
    virtual void Reset() {}
    virtual void CopyExtra(const TeamSetupData& other) {}
    // A record the session manager filled from a team-settings message.
    virtual void ApplySettings(const void* record) {}
    virtual bool WriteExtra(Stream& stream) const { return true; }
    virtual bool ReadExtra(Stream& stream) { return true; }

    int32_t teamValue = -1;
};

// The lobby climate of a set-up that names none.
inline constexpr int32_t kSetupLobbyClimateNone = 6;

class GameSetupData {
public:
    GameSetupData() { Reset(); }
    virtual ~GameSetupData() = default;
    virtual void Reset() {}
    // The game layer's fields.
    virtual void CopyExtra(const GameSetupData& other) {}
    virtual void CopySelectionExtra(const GameSetupData& other) {}
    virtual bool WriteExtra(Stream& stream) const { return true; }
    virtual bool ReadExtra(Stream& stream) { return true; }

    // Every field, then CopyExtra.
    void CopyFrom(const GameSetupData& other);

    uint32_t maxPlayers = 0;
    uint32_t numTeams = 0;
    uint32_t expectedHumans = 0;
    // The match's start value: every peer seeds the simulation with it.
    uint32_t userValue = 0;
    bool singleTeam = false;
    uint32_t aiDifficulty = 0;
    String userText;
    // The level chosen (0: none) and its mission (-1: none; the form
    // carries the word as it is).
    uint32_t mapID = 0;
    int32_t missionID = -1;
    uint8_t userFlag = 0;

    // ---- The shared words: what the game's own records have no field for,
    // read by the rules, the cutscenes and the desync log. They travel with
    // the base fields, before the game layer's.
    // The content gates the host's options set for everybody (the cutscene
    // commands read these, not the local options).
    bool goreAllowed = true;
    bool profanityAllowed = true;
    bool coop = false;  // co of the desync log
    String levelName;
    // The saved game the game starts from; empty: a fresh start.
    String saveName;
    uint32_t difficulty = 0;
    // The lobby's climate stage; kSetupLobbyClimateNone for none.
    int32_t lobbyClimate = kSetupLobbyClimateNone;
    // The game parameters' mode and the value after it, which the results
    // read for the lobby's result flags.
    int32_t mode = 0;
    int32_t modeValue = 0;
};

// The texts of line-code ids and of named line codes as the string tables
// give them (the application installs its tables; a missing source or text
// answers null). The session layer sits below the tables.
struct SessionTextSource {
    const char* (*byId)(int32_t id) = nullptr;
    const char* (*byName)(const char* name) = nullptr;
};
// Answers the previous source.
SessionTextSource SetSessionTextSource(const SessionTextSource& source);
// The text, or an empty text without one.
const char* SessionTextById(int32_t id);
const char* SessionTextByName(const char* name);
// The line-code id of the nameless player's text.
inline constexpr int32_t kSessionText_NamelessPlayer = 80;

// A view of the slots as references, in slot order.
template <typename Record>
class SetupRecordList {
public:
    using Owned = std::vector<std::unique_ptr<Record>>;
    explicit SetupRecordList(const Owned& records) : m_records(&records) {}
    uint32_t Count() const { return uint32_t(m_records->size()); }
    bool IsEmpty() const { return m_records->empty(); }
    Record& operator[](uint32_t index) const { return *(*m_records)[index]; }
    class Iterator {
    public:
        explicit Iterator(const std::unique_ptr<Record>* at) : m_at(at) {}
        Record& operator*() const { return **m_at; }
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        const std::unique_ptr<Record>* m_at;
    };
    Iterator begin() const { return Iterator(m_records->data()); }
    Iterator end() const { return Iterator(m_records->data() + m_records->size()); }

private:
    const Owned* m_records;
};

class SetupData {
public:
    // Players and teams of a form, and the bytes of a whole form, at most.
    static constexpr uint32_t kMaxPlayers = 16;
    static constexpr uint32_t kMaxTeams = 16;
    static constexpr uint32_t kMaxFormBytes = 64 * 1024;

    explicit SetupData(uint32_t playerCount = 0, uint32_t teamCount = 0);
    virtual ~SetupData();
    // Deep copies of the same counts (base records: a derived set-up copies
    // through Copy into one of its own).
    SetupData(const SetupData& other);
    SetupData& operator=(const SetupData& other);

    virtual void OnSessionInfo(const NetSessionInfo* info) {}
    virtual GameSetupData* CreateGameSetupData() const { return new GameSetupData(); }
    virtual PlayerSetupData* CreatePlayerSetupData() const { return new PlayerSetupData(); }
    virtual TeamSetupData* CreateTeamSetupData() const { return new TeamSetupData(); }
    // The set-up's own extra data.
    virtual bool WriteExtra(Stream& stream) const { return true; }
    virtual bool ReadExtra(Stream& stream) { return true; }

    uint32_t PlayerCount() const { return m_playerCount; }
    uint32_t TeamCount() const { return m_teamCount; }
    // Changes the counts (records beyond them are deleted, new ones made
    // reset by the factories).
    void SetCounts(uint32_t playerCount, uint32_t teamCount);
    // Appends one slot copied from player (a set-up built locally).
    PlayerSetupData& AppendPlayer(const PlayerSetupData& player);

    // The game record when absent, and the slots and teams up to the counts.
    void EnsureAllocated();
    // EnsureAllocated; the description's sizes (clamped) into the game
    // record; then OnSessionInfo (also with null).
    void ApplySessionInfo(const NetSessionInfo* info);
    void Reset();
    // Copies the game record, player i from the source's player i and the
    // teams with counterparts; own slots beyond the source's keep theirs.
    void Copy(const SetupData& source);
    void CopyPlayersAndTeams(const SetupData& source);
    // The players and teams, then the map, mission and flag.
    void CopyRoster(const SetupData& source);
    // The players and teams, every human slot becoming reserved.
    void CopyPlayersAsReserved(const SetupData& source);

    // The binary form. Read refuses a form whose counts differ from this
    // set-up's, or that runs short, breaks a limit or names a kind or team
    // out of range, leaving this set-up as it was (logged). With takeCounts
    // (a recording, whose reader knows no counts) the form's counts are
    // taken instead, within the limits.
    bool Write(Stream& stream) const;
    bool Read(Stream& stream, bool takeCounts = false);

    // The game record (made through the factory when absent); the const one
    // answers a record of defaults when absent.
    GameSetupData& Game();
    const GameSetupData& Game() const;
    const GameSetupData* GetGame() const { return m_game.get(); }

    SetupRecordList<PlayerSetupData> Players() const { return SetupRecordList<PlayerSetupData>(m_players); }
    SetupRecordList<TeamSetupData> Teams() const { return SetupRecordList<TeamSetupData>(m_teams); }
    PlayerSetupData* GetPlayer(int32_t slot) const;
    TeamSetupData* GetTeamRecord(uint32_t team) const { return team < m_teams.size() ? m_teams[team].get() : nullptr; }
    const PlayerSetupData* Player(int32_t slot) const { return GetPlayer(slot); }

    int32_t CountHumanPlayers() const;
    int32_t CountPendingPlayers() const;
    int32_t CountPlayersOnTeam(int32_t team) const;
    uint32_t GetTeamSize() const;
    int32_t FindPlayerRequestingTeam(int32_t team) const;
    int32_t FindPlayerRequestingTeamOn(int32_t requestedTeam, int32_t team) const;
    void SetPlayerKind(int32_t slot, int32_t kind);
    int32_t GetPlayerKind(int32_t slot) const;
    int32_t FindFreeSlot() const;
    // A name of at least one character is stored; otherwise the nameless
    // player's text and the slot number plus one.
    void SetPlayerName(int32_t slot, const WString& name);
    const WString& GetPlayerName(int32_t slot) const;
    uint64_t GetPlayerGUID(int32_t slot) const;
    void SetPlayerGUID(int32_t slot, uint64_t guid);
    void SetPlayerStats(int32_t slot, const NetStatRowList* stats);
    void SetPlayerOptions(int32_t slot, const String* options);
    void SetPlayerExtended(int32_t slot, const SetupExtendedRecord* extended);
    void SetRequestedTeam(int32_t slot, int32_t team);
    void SetTeam(int32_t slot, int32_t team);
    int32_t GetTeam(int32_t slot) const;
    int32_t CountEarlierTeamMates(int32_t slot) const;
    bool AreAllReady() const;
    void ClearReady();

    WString defaultName;
    String defaultText;
    uint64_t nullGUID = 0;
    // The host's compatibility values, which a joining peer must match (the
    // join compares them; they are no part of the binary form).
    CompatValues compatValues;

private:
    bool ReadForm(Stream& stream, bool takeCounts);

    std::unique_ptr<GameSetupData> m_game;
    std::vector<std::unique_ptr<PlayerSetupData>> m_players;
    std::vector<std::unique_ptr<TeamSetupData>> m_teams;
    uint32_t m_playerCount = 0;
    uint32_t m_teamCount = 0;
};

}  // namespace Yx
