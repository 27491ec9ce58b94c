// The leaderboard script namespace over the active profile's view, and the
// profile's loadBoard that makes and fills it. Each function checks its
// argument count first (a function of one argument answers nothing for
// another count); without a profile or a view it answers its default (0,
// false, "", or nothing for the game's detail functions). Row indices and
// counts are numbers: anything else, NaN or infinity names no row and
// moves nothing. No function raises a script error.
//
// Machine-local presentation: the rows differ from machine to machine and
// never reach the Game world.
#include <limits>

#include "dialogue/line_codes/line_code.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "platform/online/platform_client.h"
#include "profile/game_profile.h"
#include "profile/oxil_leaderboard.h"
#include "profile/save_storage.h"

namespace Yx {

namespace {

GameLeaderboard* View() {
    GameProfile* profile = GameProfile::GetLocal();
    return profile != nullptr ? profile->FindLeaderboard() : nullptr;
}

OxilLeaderboard* GameView() { return dynamic_cast<OxilLeaderboard*>(View()); }

bool Count(lua_State* L, int expected) { return lua_gettop(L) == expected; }

// A finite number argument; false for anything else.
bool Number(lua_State* L, int index, lua_Number& value) {
    if (!lua_isnumber(L, index))
        return false;
    value = lua_tonumber(L, index);
    return value == value && value != std::numeric_limits<lua_Number>::infinity() &&
           value != -std::numeric_limits<lua_Number>::infinity();
}

// A visible row index, truncated toward zero; false when it names no row
// the view could hold.
bool RowIndex(lua_State* L, int index, int64_t& row) {
    lua_Number value = 0;
    constexpr lua_Number kLimit = 4294967296.0;
    if (!Number(L, index, value) || value >= kLimit || value <= -kLimit)
        return false;
    row = int64_t(value);
    return true;
}

// A count, truncated toward zero and held to int.
bool CountArgument(lua_State* L, int index, int32_t& count) {
    lua_Number value = 0;
    if (!Number(L, index, value))
        return false;
    count = LuaNumberToInt(value);
    return true;
}

// An index RowAt never answers a row for.
constexpr int64_t kNoRow = std::numeric_limits<int64_t>::max();

// Values of 32-bit integers.
int PushIntegers(lua_State* L, const int32_t* values, uint32_t count) {
    lua_checkstack(L, int(count) + 1);
    for (uint32_t k = 0; k < count; ++k)
        lua_pushnumber(L, lua_Number(values[k]));
    return int(count);
}

// ---- The platform view's functions.

int GetTotalRows(lua_State* L) {
    const GameLeaderboard* view = View();
    lua_pushnumber(L, lua_Number(view != nullptr ? view->GetTotalRows() : 0));
    return 1;
}

int GetNumRows(lua_State* L) {
    const GameLeaderboard* view = View();
    lua_pushnumber(L, lua_Number(view != nullptr ? view->GetNumRows() : 0));
    return 1;
}

int AnyMoreRows(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const GameLeaderboard* view = View();
    lua_pushboolean(L, view != nullptr && view->AnyMoreRows(LuaToBool(L, 1)));
    return 1;
}

int Page(lua_State* L, bool down) {
    if (!Count(L, 1))
        return 0;
    GameLeaderboard* view = View();
    int32_t n = 0;
    bool moved = false;
    if (view != nullptr && CountArgument(L, 1, n))
        moved = (down ? view->PageDown(n) : view->PageUp(n)) == GameLeaderboard::kSent;
    lua_pushboolean(L, moved);
    return 1;
}
int PageUp(lua_State* L) { return Page(L, false); }
int PageDown(lua_State* L) { return Page(L, true); }

int GetState(lua_State* L) {
    const GameLeaderboard* view = View();
    lua_pushnumber(L, lua_Number(view != nullptr ? view->GetState() : GameLeaderboard::kStateIdle));
    return 1;
}

int GetRankAt(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const GameLeaderboard* view = View();
    int64_t i = 0;
    lua_pushnumber(L, lua_Number(view != nullptr && RowIndex(L, 1, i) ? view->GetRankAt(i) : 0));
    return 1;
}

int FindMyRow(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const GameLeaderboard* view = View();
    int32_t n = 0;
    lua_pushnumber(L, lua_Number(view != nullptr && CountArgument(L, 1, n) ? view->FindMyRow(n) : 0));
    return 1;
}

int GetPlayerAt(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const GameLeaderboard* view = View();
    int64_t i = 0;
    const String name = view != nullptr && RowIndex(L, 1, i) ? view->GetPlayerAt(i) : String();
    lua_pushlstring(L, name.CStr(), name.Length());
    return 1;
}

int GetRatingAt(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const GameLeaderboard* view = View();
    int64_t i = 0;
    lua_pushnumber(L, lua_Number(view != nullptr && RowIndex(L, 1, i) ? view->GetRatingAt(i) : 0));
    return 1;
}

// The platform's card of a player and the resets are not offered: they only
// ask whether the user is signed in.
int ShowSystemCard(lua_State* L) {
    if (Count(L, 1))
        (void)PlatformClient::Get().IsLoggedOn();
    return 0;
}

int Reset(lua_State*) {
    (void)PlatformClient::Get().IsLoggedOn();
    return 0;
}

// ---- The game's functions.

int GetGameplayStatTitles(lua_State* L) {
    const OxilLeaderboard* view = GameView();
    if (view == nullptr)
        return 0;
    const char* titles[12] = {};
    const uint32_t count = view->StatTitles(titles);
    lua_checkstack(L, int(count) + 1);
    for (uint32_t k = 0; k < count; ++k) {
        const char* text = SaveStorage::LookupText(LineCode::Find(titles[k]));
        lua_pushstring(L, text != nullptr ? text : "");
    }
    return int(count);
}

int GetGameplayStats(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const OxilLeaderboard* view = GameView();
    if (view == nullptr)
        return 0;
    int64_t i = 0;
    const NetStatRow* row = RowIndex(L, 1, i) ? view->RowAt(i) : nullptr;
    uint32_t columns[12] = {};
    const uint32_t count = view->StatColumns(columns);
    lua_checkstack(L, int(count) + 1);
    for (uint32_t k = 0; k < count; ++k) {
        const NetTypedParam* value = row != nullptr ? row->FindValue(columns[k]) : nullptr;
        // Script numbers are doubles: a 64-bit value converts with rounding
        // beyond 2^53, never through a 32-bit integer.
        lua_pushnumber(L, value != nullptr ? lua_Number(value->Number()) : 0);
    }
    return int(count);
}

int GetTimeFormatIndex(lua_State* L) {
    const OxilLeaderboard* view = GameView();
    lua_pushnumber(L, view != nullptr && view->IsSurvival() ? 5 : 4);
    return 1;
}

int GetLevelAt(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const OxilLeaderboard* view = GameView();
    int64_t i = 0;
    lua_pushnumber(L, lua_Number(view != nullptr && RowIndex(L, 1, i) ? view->GetLevelAt(i) : 1));
    return 1;
}

int GetMechDetails(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const OxilLeaderboard* view = GameView();
    if (view == nullptr)
        return 0;
    int64_t i = 0;
    int32_t values[OxilLeaderboard::kMechDetailCount];
    view->GetMechDetails(RowIndex(L, 1, i) ? i : kNoRow, values);
    return PushIntegers(L, values, OxilLeaderboard::kMechDetailCount);
}

int GetDriverDetails(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const OxilLeaderboard* view = GameView();
    if (view == nullptr)
        return 0;
    int64_t i = 0;
    int32_t values[OxilLeaderboard::kDriverDetailCount];
    view->GetDriverDetails(RowIndex(L, 1, i) ? i : kNoRow, values);
    return PushIntegers(L, values, OxilLeaderboard::kDriverDetailCount);
}

int IsSurvival(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const OxilLeaderboard* view = GameView();
    lua_pushboolean(L, view != nullptr && view->IsSurvival());
    return 1;
}

// ---- profile.loadBoard (board, page size, friends, around me): makes the
// profile's view when it has none and asks for the window; true when the
// request was sent or queued.
int LoadBoard(lua_State* L) {
    if (!Count(L, 4))
        return 0;
    GameProfile* profile = GameProfile::GetLocal();
    int32_t board = 0;
    int32_t pageSize = 0;
    bool sent = false;
    if (profile != nullptr && CountArgument(L, 1, board) && CountArgument(L, 2, pageSize) && pageSize >= 0) {
        GameLeaderboard* view = profile->GetLeaderboard();
        sent = view != nullptr && view->Request(LuaToBool(L, 3), LuaToBool(L, 4), board, pageSize) ==
                                      GameLeaderboard::kSent;
    }
    lua_pushboolean(L, sent);
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(leaderboard, "GetGameplayStatTitles", GetGameplayStatTitles)
YX_SCRIPT_FUNCTION(leaderboard, "GetGameplayStats", GetGameplayStats)
YX_SCRIPT_FUNCTION(leaderboard, "GetTimeFormatIndex", GetTimeFormatIndex)
YX_SCRIPT_FUNCTION(leaderboard, "GetLevelAt", GetLevelAt)
YX_SCRIPT_FUNCTION(leaderboard, "GetMechDetails", GetMechDetails)
YX_SCRIPT_FUNCTION(leaderboard, "GetDriverDetails", GetDriverDetails)
YX_SCRIPT_FUNCTION(leaderboard, "IsSurvival", IsSurvival)
YX_SCRIPT_FUNCTION(leaderboard, "getTotalRows", GetTotalRows)
YX_SCRIPT_FUNCTION(leaderboard, "getNumRows", GetNumRows)
YX_SCRIPT_FUNCTION(leaderboard, "anyMoreRows", AnyMoreRows)
YX_SCRIPT_FUNCTION(leaderboard, "pageUp", PageUp)
YX_SCRIPT_FUNCTION(leaderboard, "pageDown", PageDown)
YX_SCRIPT_FUNCTION(leaderboard, "getState", GetState)
YX_SCRIPT_FUNCTION(leaderboard, "getRankAt", GetRankAt)
YX_SCRIPT_FUNCTION(leaderboard, "findMyRow", FindMyRow)
YX_SCRIPT_FUNCTION(leaderboard, "getPlayerAt", GetPlayerAt)
YX_SCRIPT_FUNCTION(leaderboard, "getRatingAt", GetRatingAt)
YX_SCRIPT_FUNCTION(leaderboard, "showSystemCard", ShowSystemCard)
YX_SCRIPT_FUNCTION(leaderboard, "resetLocal", Reset)
YX_SCRIPT_FUNCTION(leaderboard, "resetGlobal", Reset)
YX_SCRIPT_FUNCTION(profile, "loadBoard", LoadBoard)

}  // namespace Yx
