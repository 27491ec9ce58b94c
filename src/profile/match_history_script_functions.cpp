// The history namespace: the results screens read the last matches of the
// active profile's history (index 0: the newest). Every function needs the
// profile and a valid index, else it answers its default; another number
// of arguments answers nothing. Indices and team numbers that are not
// finite numbers within range (negative, NaN, huge) give the default, during
// a network game too. Texts go to scripts as 8-bit (UTF-8) text; a
// player's 64-bit platform id is never handed over as one number.
//
// Machine-local presentation: nothing here reaches the Game world.
#include <algorithm>

#include "dialogue/line_codes/line_code.h"
#include "net/rules_level_list.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/game_profile.h"
#include "profile/item_script_values.h"
#include "profile/profile_services.h"
#include "profile/save_storage.h"

namespace Yx {
namespace history_script {
namespace {

// Stands in for the level name when the map is 0, is not in the level list or has an empty name
// there.
constexpr const char* kUnknown = "Unknown!";
// The one map for which GetShowMedals answers false. A record without a MapID reads as map 0 and
// so still answers true.
constexpr uint32_t kNoShowMedalsMap = 5;
// A mission whose playerStart has this value is reported as a boss mission by GetEarnedMedal.
constexpr int32_t kBossStart = 3;

Name Stat(const char* name) { return Name::Intern(name); }

bool Args(lua_State* L, int count) { return lua_gettop(L) == count; }

// A whole number argument within int's range, truncated; false for
// anything else.
bool IntArg(lua_State* L, int index, int32_t& out) {
    // Tests the type itself, because lua_isnumber would also accept a string such as "2" that
    // converts to a number.
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const lua_Number value = lua_tonumber(L, index);
    // The test is negated so that NaN, which fails both comparisons, is refused. It must come
    // before the cast, which is undefined for values int cannot hold. Both ends are exclusive:
    // 2147483647.5 passes and truncates to 2147483647, while -2147483648 is refused. A fraction
    // such as -0.5 truncates to 0 and then counts as a valid index.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return false;
    out = int32_t(value);
    return true;
}

// The record the first argument names; null for no profile or an index
// outside the history.
const MatchRecord* Record(lua_State* L) {
    const GameProfile* profile = GameProfile::GetLocal();
    int32_t index = -1;
    // Only negative indices are refused here. An index past the end is left to HistoryAt, so
    // callers have to test the answer for null.
    if (profile == nullptr || !IntArg(L, 1, index) || index < 0)
        return nullptr;
    return profile->HistoryAt(index);
}

// An unsigned statistic; the store's integer form counts too.
bool U32(const StatTable& table, const char* name, uint32_t& out) {
    if (table.Get(Stat(name), out))
        return true;
    int32_t value = 0;
    // A negative integer counts as missing rather than wrapping: a stored -1 gives false, not
    // 4294967295.
    if (table.Get(Stat(name), value) && value >= 0) {
        out = uint32_t(value);
        return true;
    }
    return false;
}
// A missing statistic and a stored 0 look the same to the caller. Use U32 where the difference
// matters.
uint32_t U32Or0(const StatTable& table, const char* name) {
    uint32_t value = 0;
    return U32(table, name, value) ? value : 0;
}

// The mirror of U32: the signed form is tried first, then the unsigned one. The unsigned value is
// converted without a range check, so 4294967295 comes out as -1, which LocalPlayer refuses as an
// id.
bool Int(const StatTable& table, const char* name, int32_t& out) {
    if (table.Get(Stat(name), out))
        return true;
    uint32_t value = 0;
    if (table.Get(Stat(name), value)) {
        out = int32_t(value);
        return true;
    }
    return false;
}

float FloatOr0(const StatTable& table, const char* name) {
    float value = 0.0f;
    return table.Get(Stat(name), value) ? value : 0.0f;
}

// Reads a team stored as TeamType or, through Int, as either integer form. The number is passed on
// as stored, where the two sides are 1 and 2. Scripts count them 0 and 1, so callers shift by one.
bool Team(const StatTable& table, const char* name, int32_t& out) {
    TeamType team{};
    if (table.Get(Stat(name), team)) {
        out = int32_t(team);
        return true;
    }
    return Int(table, name, out);
}

// Names are kept as UTF-8 text.
String Text(const StatTable& table, const char* name) {
    String text;
    return table.Get(Stat(name), text) ? text : String();
}

// The position of the n-th player of team (0 or 1) in the player
// statistics; -1 when there is no such player.
int32_t PlayerOfTeam(const MatchRecord& record, int32_t team, int32_t n) {
    if (team < 0 || team > 1 || n < 0)
        return -1;
    int32_t seen = 0;
    for (uint32_t i = 0; i < record.players.Count(); ++i) {
        int32_t playerTeam = 0;
        // A player without a team statistic is skipped and does not use up a number. With stored
        // teams 1, 2, 1, asking for team 0 and n 1 passes position 0 as the first match, skips
        // position 1 and answers 2.
        if (!Team(record.players[i], "PlayerTeam", playerTeam) || playerTeam != team + 1)
            continue;
        if (seen++ == n)
            return int32_t(i);
    }
    return -1;
}

// The player the arguments (index, team, n) name; null for none.
const StatTable* TeamPlayer(lua_State* L, const MatchRecord*& record) {
    // The record is handed back even when no player is found, so a null answer does not mean a
    // null record. The table returned is an entry of that record, not a copy.
    record = Record(L);
    int32_t team = 0;
    int32_t n = 0;
    if (record == nullptr || !IntArg(L, 2, team) || !IntArg(L, 3, n))
        return nullptr;
    const int32_t position = PlayerOfTeam(*record, team, n);
    return position >= 0 ? &record->players[uint32_t(position)] : nullptr;
}

// The player at the position of the second argument; null outside.
const StatTable* PlayerAt(lua_State* L, const MatchRecord* record) {
    // The position runs over the players of both teams. It is the number GetPlayerID answers, not
    // a player's number within a team.
    int32_t position = -1;
    if (record == nullptr || !IntArg(L, 2, position) || position < 0 || uint32_t(position) >= record->players.Count())
        return nullptr;
    return &record->players[uint32_t(position)];
}

// The local player ("MyPlayerID"); null when missing or outside.
const StatTable* LocalPlayer(const MatchRecord* record) {
    // The stored id is used directly as a position in the record's player list, so the list's
    // order must stay the one the id was taken from.
    int32_t id = -1;
    if (record == nullptr || !Int(record->game, "MyPlayerID", id) || id < 0 || uint32_t(id) >= record->players.Count())
        return nullptr;
    return &record->players[uint32_t(id)];
}

// Answers 1, the number of values pushed, so a function can return the call itself. One that
// pushes more adds the earlier pushes: GetCash returns its second push + 1, which is 2.
int PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, lua_Number(value));
    return 1;
}
int PushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}
int PushText(lua_State* L, const char* text) {
    LuaPushString(L, text != nullptr ? text : "");
    return 1;
}

// The record's level and mission from the level list.
bool Mission(const MatchRecord& record, RulesMissionInfo& mission) {
    const uint32_t map = U32Or0(record.game, "MapID");
    // Map 0, which is also what a missing MapID reads as, is never looked up. A missing mission
    // number is looked up as mission 0. Callers may read the mission only after a true answer.
    return map != 0 && GetRulesLevelList().FindMission(map, U32Or0(record.game, "Mission"), mission);
}
String LevelName(const MatchRecord& record) {
    RulesLevelInfo level;
    const uint32_t map = U32Or0(record.game, "MapID");
    if (map == 0 || !GetRulesLevelList().FindLevel(map, level) || level.name.IsEmpty())
        return String(kUnknown);
    return level.name;
}

// ---- The engine's functions.

int GetMatchTime(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    if (record == nullptr)
        return PushNumber(L, 0);
    double seconds = FloatOr0(record->game, "MatchTime");
    // A missing MatchTime reads as 0 too. During a network game the elapsed time of the running
    // match then stands in, whichever record was asked for.
    if (seconds == 0.0 && GetProfileServices().IsNetworkGame())
        seconds = GetProfileServices().MatchElapsedSeconds();
    // Scripts get whole seconds here: 93.7 becomes 93. GetTeamStats passes the same statistic on
    // with its fraction.
    return PushNumber(L, double(LuaNumberToInt(seconds)));
}

int GetNumPlayers(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    return PushNumber(L, record != nullptr ? double(record->players.Count()) : 0.0);
}

// One body serves several statistics. A string literal cannot be a template argument, so the
// parameter is the address of a named constant such as kMapID, and each instance is a plain
// function that can be registered.
template <const char* const* Statistic>
int GameU32(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    return PushNumber(L, record != nullptr ? double(U32Or0(record->game, *Statistic)) : 0.0);
}
constexpr const char* kDifficulty = "Difficulty";
constexpr const char* kMapID = "MapID";
constexpr const char* kMission = "Mission";

int GetMapName(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    return PushText(L, record != nullptr ? LevelName(*record).CStr() : kUnknown);
}

int GetMyTeam(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    if (record == nullptr)
        return PushNumber(L, 0);
    int32_t team = 0;
    // Stored teams 1 and 2 become the scripts' 0 and 1. A stored 0 and a missing team both give
    // -1.
    return PushNumber(L, Team(record->game, "MyTeam", team) ? double(team) - 1.0 : -1.0);
}

int GetWinner(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    const uint32_t winner = record != nullptr ? U32Or0(record->game, "WinningTeam") : 0;
    // Only 1 and 2 name a winner, given as 0 and 1. Anything else, including a missing record or
    // statistic, gives -1.
    return PushNumber(L, winner == 1 || winner == 2 ? double(winner) - 1.0 : -1.0);
}

// The number of players whose "PlayerTeam" is team.
uint32_t CountTeam(const MatchRecord& record, int32_t team) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < record.players.Count(); ++i) {
        int32_t playerTeam = 0;
        if (Team(record.players[i], "PlayerTeam", playerTeam) && playerTeam == team)
            ++count;
    }
    return count;
}

int GetAIOpponent(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    // True when there are players but none has stored team 2. The count test keeps an empty player
    // list from passing as a match against the AI.
    return PushBoolean(L, record != nullptr && record->players.Count() > 0 && CountTeam(*record, 2) == 0);
}

int GetTeamSize(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    // The larger side counts: 2 players against 3 gives 3. Players without a team statistic are in
    // neither count.
    return PushNumber(L, record != nullptr ? double(std::max(CountTeam(*record, 1), CountTeam(*record, 2))) : 0.0);
}

int GetPlayerName(lua_State* L) {
    if (!Args(L, 3))
        return 0;
    const MatchRecord* record = nullptr;
    const StatTable* player = TeamPlayer(L, record);
    // The String from Text is a temporary that lives until the end of this statement, which covers
    // the PushText call. Keeping its CStr() in a variable first would leave a dangling pointer.
    return PushText(L, player != nullptr ? Text(*player, "PlayerName").CStr() : "");
}

int GetPlayerID(lua_State* L) {
    if (!Args(L, 3))
        return 0;
    // Does not go through TeamPlayer, because the position is wanted and not the table. That
    // position is what GetPlayerStats and GetPlayerPilot take as their second argument.
    const MatchRecord* record = Record(L);
    int32_t team = 0;
    int32_t n = 0;
    if (record == nullptr || !IntArg(L, 2, team) || !IntArg(L, 3, n))
        return PushNumber(L, -1);
    return PushNumber(L, PlayerOfTeam(*record, team, n));
}

// Shows nothing: two arguments are answered with 0, any other count with no value.
int ShowSystemCard(lua_State* L) { return Args(L, 2) ? PushNumber(L, 0) : 0; }

// ---- The game layer's functions.

template <const char* const* Statistic>
int TeamPlayerU32(lua_State* L) {
    if (!Args(L, 3))
        return 0;
    const MatchRecord* record = nullptr;
    const StatTable* player = TeamPlayer(L, record);
    return PushNumber(L, player != nullptr ? double(U32Or0(*player, *Statistic)) : 0.0);
}
constexpr const char* kDeaths = "Deaths";
constexpr const char* kUnitKills = "UnitKills";

template <const char* const* Statistic>
int TeamU32(lua_State* L) {
    if (!Args(L, 2))
        return 0;
    const MatchRecord* record = Record(L);
    int32_t team = -1;
    // The script's team number indexes the team list directly, with no shift by one as for a
    // player's stored team. The list may hold fewer than two teams, hence the test against its
    // count.
    if (record == nullptr || !IntArg(L, 2, team) || team < 0 || team > 1 || uint32_t(team) >= record->teams.Count())
        return PushNumber(L, 0);
    return PushNumber(L, double(U32Or0(record->teams[uint32_t(team)], *Statistic)));
}

int GetPlayerPilot(lua_State* L) {
    if (!Args(L, 2))
        return 0;
    const StatTable* player = PlayerAt(L, Record(L));
    int32_t pilot = 0;
    HeadType head{};
    // The pilot may be stored as a HeadType or as an integer, so the typed read comes first and
    // Int is the fallback. No player or no statistic gives 0.
    if (player != nullptr && player->Get(Stat("PlayerPilot"), head))
        pilot = int32_t(head);
    else if (player == nullptr || !Int(*player, "PlayerPilot", pilot))
        pilot = 0;
    return PushNumber(L, pilot);
}

// Null stands for no record as well as for a record without loot. GetNumLoot turns it into 0 and
// GetLoot into its placeholder values.
const StatList* Loot(const MatchRecord* record) {
    return record != nullptr ? record->game.Find(Stat("Loot")) : nullptr;
}

int GetNumLoot(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const StatList* loot = Loot(Record(L));
    return PushNumber(L, loot != nullptr ? double(loot->values.Count()) : 0.0);
}

int GetLoot(lua_State* L) {
    const int count = lua_gettop(L);
    // The item number is optional: with the record index alone, item stays 0 and the first piece
    // of loot is read.
    if (count != 1 && count != 2)
        return 0;
    const StatList* loot = Loot(Record(L));
    int32_t item = 0;
    MechItem value;
    // The order matters: the second argument is read only when it was given, and Get runs last,
    // with an item that is not negative. value may be used only when found is true.
    const bool found = loot != nullptr && (count == 1 || (IntArg(L, 2, item) && item >= 0)) &&
                       loot->Get(value, item);
    lua_checkstack(L, 8);
    if (!found) {
        // Seven placeholders in the order PushItemScriptValues uses: loot id, description,
        // friendly name, power, slot count and two ability texts. Scripts can tell this case by
        // the loot id of -1. A value added there has to be added here too.
        PushNumber(L, -1);
        PushText(L, "");
        PushText(L, SaveStorage::LookupText(LineCode("GHUD003TEXT").id));
        PushNumber(L, 0);
        PushNumber(L, 0);
        PushText(L, "");
        PushText(L, "");
        return 7;
    }
    return PushItemScriptValues(L, value);
}

int GetXP(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const StatTable* player = LocalPlayer(Record(L));
    // All three values are -1 when the local player cannot be found, while a statistic missing
    // from a known player reads as 0.
    PushNumber(L, player != nullptr ? double(U32Or0(*player, "InitialXP")) : -1.0);
    PushNumber(L, player != nullptr ? double(U32Or0(*player, "LevelXP")) : -1.0);
    PushNumber(L, player != nullptr ? double(U32Or0(*player, "KillXP")) : -1.0);
    return 3;
}

int GetCash(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    const StatTable* player = LocalPlayer(record);
    if (player == nullptr) {
        PushNumber(L, -1);
        return PushNumber(L, -1) + 1;
    }
    int32_t award = 0;
    // The two values come from different tables: the initial cash from the local player's, the
    // award from the match's own. The award is read as signed, so it may be negative.
    PushNumber(L, U32Or0(*player, "InitialCash"));
    return PushNumber(L, Int(record->game, "CashAward", award) ? award : 0) + 1;
}

int GetTeamStats(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    const StatTable* player = LocalPlayer(record);
    // Each part is converted before adding, so the sum cannot wrap as 32-bit numbers would:
    // 4000000000 and 1000000000 give 5000000000, not 705032704. InitialXP is left out.
    const double xp = player != nullptr ? double(U32Or0(*player, "LevelXP")) + double(U32Or0(*player, "KillXP")) : 0.0;
    PushNumber(L, xp);
    // Needs only the record, so the time is given even when the local player is missing and the
    // first value is 0.
    return PushNumber(L, record != nullptr ? double(FloatOr0(record->game, "MatchTime")) : 0.0) + 1;
}

int GetPlayerStats(lua_State* L) {
    if (!Args(L, 2))
        return 0;
    const StatTable* player = PlayerAt(L, Record(L));
    lua_checkstack(L, 9);
    PushText(L, player != nullptr ? Text(*player, "PlayerName").CStr() : "");
    // An empty text for every player. It keeps the second place filled, so the six numbers stay at
    // places 3 to 8.
    PushText(L, "");
    if (player == nullptr) {
        // Six zeros after the two texts make eight values, the same count as for a player who was
        // found.
        for (int i = 0; i < 6; ++i)
            PushNumber(L, 0);
        return 8;
    }
    PushNumber(L, U32Or0(*player, "PlayerKills"));
    PushNumber(L, U32Or0(*player, "EmplacementKills"));
    PushNumber(L, FloatOr0(*player, "ScrapCollected"));
    // Thrown and upgraded emplacements go out as one number: 3 and 2 give 5.
    PushNumber(L, double(U32Or0(*player, "EmplacementsThrown")) + double(U32Or0(*player, "EmplacementsUpgraded")));
    PushNumber(L, U32Or0(*player, "TeammateSaves"));
    PushNumber(L, U32Or0(*player, "LatestRank"));
    return 8;
}

int GetGameVictory(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    int32_t outcome = kMO_None;
    // Sets the outcome again after a failed read, so the answer never depends on what that read
    // left behind. A record without an outcome counts as not won.
    if (record != nullptr && !Int(record->game, "Outcome", outcome))
        outcome = kMO_None;
    return PushBoolean(L, record != nullptr && outcome == kMO_Win);
}

int GetShowMedals(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    return PushBoolean(L, record != nullptr && U32Or0(record->game, "MapID") != kNoShowMedalsMap);
}

int GetMissionInfo(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    RulesMissionInfo mission;
    // The null test must come first, as Mission takes a reference. A known map with an unknown
    // mission ends here too, so the level's name is given only together with its medal values.
    if (record == nullptr || !Mission(*record, mission)) {
        PushText(L, kUnknown);
        PushNumber(L, 0);
        return PushNumber(L, 0) + 2;
    }
    PushText(L, LevelName(*record).CStr());
    PushNumber(L, mission.silver);
    return PushNumber(L, mission.gold) + 2;
}

int WasSurvival(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    RulesMissionInfo mission;
    // mission.survival is read only after Mission has found the entry. A record whose mission is
    // not in the level list answers false.
    return PushBoolean(L, record != nullptr && Mission(*record, mission) && mission.survival);
}

int GetEarnedMedal(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const MatchRecord* record = Record(L);
    lua_checkstack(L, 6);
    if (record == nullptr) {
        // Both paths push five values with the boolean in fourth place, so scripts can unpack them
        // alike.
        PushNumber(L, 0);
        PushNumber(L, 0);
        PushNumber(L, 0);
        PushBoolean(L, false);
        return PushNumber(L, 0) + 4;
    }
    const StatTable* player = LocalPlayer(record);
    MissionMedalTypes medal = kMMT_None;
    // The medal is the local player's own. No local player, or one without a Medal statistic,
    // gives kMMT_None, while the values taken from the match are still reported.
    if (player != nullptr && !player->Get(Stat("Medal"), medal))
        medal = kMMT_None;
    RulesMissionInfo mission;
    const bool boss = Mission(*record, mission) && mission.playerStart == kBossStart;
    int32_t wave = 0;
    PushNumber(L, int32_t(medal));
    PushNumber(L, U32Or0(record->game, "HQHealth"));
    PushNumber(L, FloatOr0(record->game, "BossTimer"));
    PushBoolean(L, boss);
    // Adds the four values pushed before, making five. A missing WaveCompleted reads as 0.
    return PushNumber(L, Int(record->game, "WaveCompleted", wave) ? wave : 0) + 4;
}

}  // namespace

// The game layer's functions first, then the engine's.
YX_SCRIPT_FUNCTION(history, "getPlayerDeaths", TeamPlayerU32<&kDeaths>)
YX_SCRIPT_FUNCTION(history, "getPlayerUnitsKilled", TeamPlayerU32<&kUnitKills>)
YX_SCRIPT_FUNCTION(history, "getTeamDeaths", TeamU32<&kDeaths>)
YX_SCRIPT_FUNCTION(history, "getTeamUnitsKilled", TeamU32<&kUnitKills>)
YX_SCRIPT_FUNCTION(history, "GetPlayerPilot", GetPlayerPilot)
YX_SCRIPT_FUNCTION(history, "GetNumLoot", GetNumLoot)
YX_SCRIPT_FUNCTION(history, "GetLoot", GetLoot)
YX_SCRIPT_FUNCTION(history, "GetXP", GetXP)
YX_SCRIPT_FUNCTION(history, "GetCash", GetCash)
YX_SCRIPT_FUNCTION(history, "GetTeamStats", GetTeamStats)
YX_SCRIPT_FUNCTION(history, "GetPlayerStats", GetPlayerStats)
YX_SCRIPT_FUNCTION(history, "GetGameVictory", GetGameVictory)
YX_SCRIPT_FUNCTION(history, "GetMissionID", GameU32<&kMission>)
YX_SCRIPT_FUNCTION(history, "GetShowMedals", GetShowMedals)
YX_SCRIPT_FUNCTION(history, "GetMissionInfo", GetMissionInfo)
YX_SCRIPT_FUNCTION(history, "WasSurvival", WasSurvival)
YX_SCRIPT_FUNCTION(history, "GetEarnedMedal", GetEarnedMedal)
YX_SCRIPT_FUNCTION(history, "getMatchTime", GetMatchTime)
YX_SCRIPT_FUNCTION(history, "GetNumPlayers", GetNumPlayers)
YX_SCRIPT_FUNCTION(history, "GetDifficulty", GameU32<&kDifficulty>)
YX_SCRIPT_FUNCTION(history, "GetMapID", GameU32<&kMapID>)
YX_SCRIPT_FUNCTION(history, "GetMapName", GetMapName)
YX_SCRIPT_FUNCTION(history, "getMyTeam", GetMyTeam)
YX_SCRIPT_FUNCTION(history, "GetWinner", GetWinner)
YX_SCRIPT_FUNCTION(history, "getAIOpponent", GetAIOpponent)
YX_SCRIPT_FUNCTION(history, "getTeamSize", GetTeamSize)
YX_SCRIPT_FUNCTION(history, "getPlayerName", GetPlayerName)
YX_SCRIPT_FUNCTION(history, "getPlayerID", GetPlayerID)
YX_SCRIPT_FUNCTION(history, "ShowSystemCard", ShowSystemCard)

}  // namespace history_script
}  // namespace Yx
