// The game's functions of the profile namespace over the game's profile and
// its extended record: achievements and their progress, saving the
// session's mech, experience, rank, credits and campaign progress, every
// level or item unlocked, the game's boards, and the medals and waves of a
// mission.
//
// A function called with another number of arguments than it takes does
// nothing and answers nothing. An achievement index is a number (truncated)
// or an enum value; anything else is 0. Other numbers are truncated; a
// boolean follows the script truth rule. Without the profile or its record
// a function changes nothing and answers 0 (false).
//
// Machine-local: what peers see of the record travels as the record itself
// (player-data flag 8), which the functions that change progress send.
#include "core/math_util.h"
#include "game/rules/data/experience.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/oxil_leaderboard.h"
#include "profile/oxil_profile.h"

namespace Yx {
namespace oxil_profile_script {
namespace {

bool Args(lua_State* L, int count) { return lua_gettop(L) == count; }

int32_t Int(lua_State* L, int index) { return LuaNumberToInt(lua_tonumber(L, index)); }

// An optional limit: missing or nil is -1 (none).
int32_t Limit(lua_State* L, int index) { return lua_isnoneornil(L, index) ? -1 : Int(L, index); }

int PushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}
int PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, lua_Number(value));
    return 1;
}

OxilProfile* Profile() { return OxilProfile::GetLocal(); }

OxilAchievementTracker* Tracker() {
    OxilProfile* profile = Profile();
    return profile != nullptr ? profile->AchievementTracker() : nullptr;
}

// The record under the profile's lock for the scope.
class LockedRecord {
public:
    LockedRecord() : m_profile(Profile()) {
        if (m_profile != nullptr) {
            m_profile->Lock();
            m_record = m_profile->Record();
        }
    }
    ~LockedRecord() {
        if (m_profile != nullptr)
            m_profile->Unlock();
    }
    LockedRecord(const LockedRecord&) = delete;
    LockedRecord& operator=(const LockedRecord&) = delete;
    ExtendedOxilProfileData* operator->() const { return m_record; }
    explicit operator bool() const { return m_record != nullptr; }

private:
    OxilProfile* m_profile;
    ExtendedOxilProfileData* m_record = nullptr;
};

// The three progress flags set and the experience given; the record sent.
void SetProgress(uint32_t xp) {
    {
        LockedRecord record;
        if (!record)
            return;
        record->playedTutorial = true;
        record->playedBeach = true;
        record->playedDLC = true;
        record->xp = xp;
    }
    Profile()->SendExtendedRecord();
}

int HavePlayersCompletedBeach(lua_State* L) {
    if (!Args(L, 0))
        return 0;
    bool answer = true;
    const OxilProfileHooks& hooks = GetOxilProfileHooks();
    const int32_t players = hooks.missionPlayerCount != nullptr ? hooks.missionPlayerCount() : -1;
    if (const GameSession* session = GetCurrentGameSession()) {
        for (int32_t i = 0; i < players; ++i) {
            const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(session->Setup().Player(i));
            if (record != nullptr)
                answer = answer && record->playedBeach;
        }
    }
    return PushBoolean(L, answer);
}

int UnlockAchievement(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const int32_t index = LuaToIntOrPointer(L, 1);
    return PushBoolean(L, index > 0 && Tracker() != nullptr && Profile()->UnlockAchievement(index));
}

int AchievementEventName(lua_State* L) {
    if (!Args(L, 2))
        return 0;
    if (Tracker() != nullptr)
        Profile()->AddAchievementName(LuaToIntOrPointer(L, 1), Name::Intern(LuaToString(L, 2)));
    return 0;
}

int AchievementEvent(lua_State* L) {
    if (!Args(L, 2))
        return 0;
    if (Tracker() != nullptr)
        Profile()->UpdateAchievementProgress(LuaToIntOrPointer(L, 1), float(Int(L, 2)));
    return 0;
}

int GetAchievementProgress(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const int32_t index = LuaToIntOrPointer(L, 1);
    const OxilAchievementTracker* tracker = Tracker();
    // Outside the 24 slots there is nothing to read.
    if (tracker == nullptr || index < 0 || index >= kACHV_MAX_ID)
        return PushNumber(L, 0);
    return PushNumber(L, FloatToInt32Saturating(tracker->GetProgress(index)));
}

int GetAchievementThreshold(lua_State* L) {
    if (!Args(L, 1))
        return 0;
    const OxilAchievementTracker* tracker = Tracker();
    return PushNumber(L, tracker != nullptr ? tracker->GetThreshold(LuaToIntOrPointer(L, 1)) : 0);
}

int SaveMech(lua_State* L) {
    if (Args(L, 0) && Profile() != nullptr)
        Profile()->SaveMech();
    return 0;
}

int SetCash(lua_State* L) {
    if (Args(L, 1) && Profile() != nullptr)
        Profile()->SetCash(lua_tonumber(L, 1));
    return 0;
}

int SetXP(lua_State* L) {
    if (Args(L, 1))
        SetProgress(OxilProfile::SaturatedUnsigned(lua_tonumber(L, 1)));
    return 0;
}

int SetRank(lua_State* L) {
    if (Args(L, 1))
        SetProgress(Experience::GetXPForRank(Int(L, 1)));
    return 0;
}

int UnlockLevels(lua_State* L) {
    if (lua_gettop(L) <= 2 && Profile() != nullptr)
        Profile()->UnlockLevels(Limit(L, 1), Limit(L, 2));
    return 0;
}

int UnlockAllLoot(lua_State* L) {
    if (lua_gettop(L) <= 1 && Profile() != nullptr)
        Profile()->UnlockAllLoot(Limit(L, 1));
    return 0;
}

int UngateLevels(lua_State* L) {
    if (Profile() != nullptr)
        Profile()->UngateAllMissions();
    return 0;
}

int ClearUngateProgress(lua_State* L) {
    {
        LockedRecord record;
        if (!record)
            return 0;
        record->gates.Clear();
    }
    Profile()->SendExtendedRecord();
    return 0;
}

int LoadVantorBoard(lua_State* L) {
    if (!Args(L, 5))
        return 0;
    OxilProfile* profile = Profile();
    const int32_t board = OxilLeaderboard::BoardId(Int(L, 5), LuaToBool(L, 4));
    return PushBoolean(L, profile != nullptr && profile->RequestBoard(Int(L, 2), board, Int(L, 1), LuaToBool(L, 3)));
}

int GetMissionMedal(lua_State* L) {
    if (!Args(L, 2))
        return 0;
    LockedRecord record;
    return PushNumber(L, record ? record->GetGateMedal(uint32_t(Int(L, 1)), uint32_t(Int(L, 2))) : 0);
}

int GetWavesCompleted(lua_State* L) {
    if (!Args(L, 2))
        return 0;
    LockedRecord record;
    const uint32_t* waves =
        record ? record->wavesCompleted.Find(GateKey(uint32_t(Int(L, 1)), uint32_t(Int(L, 2)))) : nullptr;
    return PushNumber(L, waves != nullptr ? *waves : 0);
}

}  // namespace

YX_SCRIPT_FUNCTION(profile, "HavePlayersCompletedBeach", HavePlayersCompletedBeach)
YX_SCRIPT_FUNCTION(profile, "UnlockAchievement", UnlockAchievement)
YX_SCRIPT_FUNCTION(profile, "AchievementEventName", AchievementEventName)
YX_SCRIPT_FUNCTION(profile, "AchievementEvent", AchievementEvent)
YX_SCRIPT_FUNCTION(profile, "GetAchievementProgress", GetAchievementProgress)
YX_SCRIPT_FUNCTION(profile, "GetAchievementThreshold", GetAchievementThreshold)
YX_SCRIPT_FUNCTION(profile, "SaveMech", SaveMech)
YX_SCRIPT_FUNCTION(profile, "SetCash", SetCash)
YX_SCRIPT_FUNCTION(profile, "SetXP", SetXP)
YX_SCRIPT_FUNCTION(profile, "SetRank", SetRank)
YX_SCRIPT_FUNCTION(profile, "UnlockLevels", UnlockLevels)
YX_SCRIPT_FUNCTION(profile, "UnlockAllLoot", UnlockAllLoot)
YX_SCRIPT_FUNCTION(profile, "UngateLevels", UngateLevels)
YX_SCRIPT_FUNCTION(profile, "ClearUngateProgress", ClearUngateProgress)
YX_SCRIPT_FUNCTION(profile, "LoadVantorBoard", LoadVantorBoard)
YX_SCRIPT_FUNCTION(profile, "GetMissionMedal", GetMissionMedal)
YX_SCRIPT_FUNCTION(profile, "GetWavesCompleted", GetWavesCompleted)

}  // namespace oxil_profile_script
}  // namespace Yx
