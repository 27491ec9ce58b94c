// The mission rules' script functions of the game namespace: the outcome,
// the commander, player starts, the shift story, the mission and theater
// kinds, the awards and experience, the results HUD, the boss and survival
// achievements, the victory dialog, the enemy scales, and the survival
// debugging pair (DumpSurvival, SetLocalScrap).
//
// A function of exactly n arguments does nothing, returning no value, with
// any other number. Numbers are truncated toward zero through
// LuaNumberToInt; enumerations accept a number or a light userdata (other
// types read 0); resources are resource names, resolved as names only (an
// empty or unknown name does nothing); booleans follow the script truth.
// Without mission rules the functions do nothing or answer their neutral
// value.
#include "core/string.h"
#include "core/trace.h"
#include "dialogue/dialog_sets.h"
#include "game/rules/data/experience.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/shift_story.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_values.h"

namespace Yx {

namespace {

// The longest line the survival dump composes before it starts a new one.
constexpr uint32_t kDumpLineLimit = 513;

int OutcomePushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// A resource argument as a reference: null for an empty name or another
// type. Resolved by name only: no path is built from it.
template <class T>
RsRef<T> ResourceArgument(lua_State* L, int index) {
    const char* name = LuaGetResourceName(L, index);
    return name != nullptr && name[0] != '\0' ? RsRef<T>::Resolve(name) : RsRef<T>();
}

// Reports the outcome to the profile, then sets it (no arguments).
template <int32_t Outcome>
int OutcomeDeclare(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (VantorRules* rules = GetVantorRules()) {
        rules->ReportOutcomeToProfile(Outcome);
        rules->SetOutcome(Outcome);
    }
    return 0;
}

int OutcomeGetCommander(lua_State* L) {
    VantorRules* rules = GetVantorRules();
    Entity* commander = rules != nullptr ? rules->Commander() : nullptr;
    if (commander == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushObject(L, commander);
    return 1;
}

int OutcomeGetPlayerStartIndex(lua_State* L) {
    const VantorRules* rules = GetVantorRules();
    lua_pushnumber(L, lua_Number(rules != nullptr ? rules->GetPlayerStartType() : 0));
    return 1;
}

int OutcomeGetPlayerStartSet(lua_State* L) {
    const VantorRules* rules = GetVantorRules();
    lua_pushnumber(L, lua_Number(rules != nullptr ? rules->PlayerStartSet() : 0));
    return 1;
}

int OutcomeSetShiftStory(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    VantorRules* rules = GetVantorRules();
    const ShiftStoryRef story = ResourceArgument<ShiftStory>(L, 1);
    if (rules != nullptr && story.IsValid())
        rules->SetShiftStory(story);
    return 0;
}

int OutcomeAdvanceShiftStory(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr) {
        lua_pushstring(L, "-bad data-");
        return 1;
    }
    const Name act = rules->AdvanceShiftStory();
    lua_pushstring(L, act.CStr() != nullptr ? act.CStr() : "");
    return 1;
}

int OutcomeIsLastShiftStoryAct(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const VantorRules* rules = GetVantorRules();
    return OutcomePushBool(L, rules == nullptr || rules->IsLastShiftStoryAct());
}

int OutcomeShowShiftStoryDebugText(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->shiftStoryDebugText = LuaToBool(L, 1);
    return 0;
}

int OutcomeIsShiftStoryDebugTextShowing(lua_State* L) {
    const VantorRules* rules = GetVantorRules();
    return OutcomePushBool(L, rules != nullptr && rules->shiftStoryDebugText);
}

// Sets an int member of the rules from one enumeration argument.
template <int32_t VantorRules::*Member>
int OutcomeSetKind(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->*Member = LuaToIntOrPointer(L, 1);
    return 0;
}

int OutcomeSetDebugIndexes(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        for (int i = 0; i < 3; ++i)
            rules->debugIndexes[i] = LuaNumberToInt(lua_tonumber(L, i + 1));
    return 0;
}

int OutcomeGetVictory(lua_State* L) {
    const VantorRules* rules = GetVantorRules();
    return OutcomePushBool(L, rules != nullptr && rules->Won());
}

int OutcomeSetMissionFailed(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->missionFailed = true;
    return 0;
}

int OutcomeAwardLootFromTable(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    VantorRules* rules = GetVantorRules();
    const LootTableRef table = ResourceArgument<LootTable>(L, 1);
    if (rules != nullptr && table.IsValid())
        rules->AwardLootFromTable(table, LuaNumberToInt(lua_tonumber(L, 2)));
    return 0;
}

int OutcomeAwardSpecificLoot(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    VantorRules* rules = GetVantorRules();
    const MechItemRef item = ResourceArgument<MechItem>(L, 1);
    if (rules != nullptr && item.IsValid())
        rules->AwardSpecificLoot(item, LuaNumberToInt(lua_tonumber(L, 2)));
    return 0;
}

int OutcomeAwardVictoryLoot(lua_State*) {
    if (VantorRules* rules = GetVantorRules())
        rules->AwardVictoryLoot();
    return 0;
}

int OutcomeUpdateExperience(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    VantorRules* rules = GetVantorRules();
    const GameSession* session = GetCurrentGameSession();
    if (rules != nullptr && session != nullptr)
        rules->UpdateExperience(session->Setup().Game().mapID, session->Setup().Game().missionID);
    return 0;
}

int OutcomeOnResultsHUDComplete(lua_State*) {
    if (VantorRules* rules = GetVantorRules())
        rules->OnResultsHUDComplete();
    return 0;
}

int OutcomeGetXPCap(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushnumber(L, lua_Number(Experience::GetXPCap()));
    return 1;
}

int OutcomeSetBossDefeated(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const int theater = LuaToIntOrPointer(L, 1);
    VantorRules* rules = GetVantorRules();
    if (rules != nullptr && theater >= kCTT_Europe && theater <= kCTT_MarsBoss)
        rules->UnlockBossAchievement(theater);
    return 0;
}

int OutcomeUnlockSurvivalAchievement(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->UnlockSurvivalAchievement(LuaToIntOrPointer(L, 1));
    return 0;
}

// A dialog-sets resource and, optionally, whether the cutscene plays
// (default true; nil counts as absent).
int OutcomeTriggerCommanderVictoryDialog(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    VantorRules* rules = GetVantorRules();
    const RsRef<DialogSets> dialogSets = ResourceArgument<DialogSets>(L, 1);
    if (rules == nullptr || !dialogSets.IsValid())
        return 0;
    const bool playCutscene = count < 2 || lua_isnil(L, 2) || LuaToBool(L, 2);
    rules->TriggerCommanderVictoryDialog(dialogSets, playCutscene);
    return 0;
}

// Sets a float member of the rules from one number argument.
template <float VantorRules::*Member>
int OutcomeSetScale(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->*Member = LuaNumberToFloat(lua_tonumber(L, 1));
    return 0;
}

// The local player's simulated controller, or null.
RulesPlayerController* LocalController() {
    Entity* local = GetLocalPlayerEntity();
    return local != nullptr ? GetRulesPlayerSeams().GetPlayerController(*local) : nullptr;
}

// Appends statement to text, starting a new line once the current one has
// grown past the limit.
void AppendDumpStatement(String& text, uint32_t& lineStart, const String& statement) {
    text.AppendString(statement);
    if (text.Length() - lineStart > kDumpLineLimit) {
        text.Append("\n", 1);
        lineStart = text.Length();
    }
}

// The survival state as script statements, for debugging; composed and
// discarded.
int OutcomeDumpSurvival(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    VantorRules* rules = GetVantorRules();
    const RulesPlayerController* controller = LocalController();
    if (rules == nullptr || controller == nullptr)
        return 0;
    SpawnManager& spawn = rules->GetSpawnManager();
    String text;
    uint32_t lineStart = 0;
    AppendDumpStatement(
        text, lineStart,
        String::Format("\ngame.SetLocalScrap(%5.5f);game.SkipToWave(%d);game.SetAllDefenseTargetHealth(%5.5f)",
                       double(controller->GetScrap()), spawn.currentWave, double(spawn.GetDefenseHealthFraction())));
    PlacedEmplacements& placed = rules->GetPlacedEmplacements();
    for (uint32_t i = 0; i < placed.PlacedCount(); ++i) {
        Entity* entity = placed.PlacedEntity(int32_t(i));
        CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        if (transform == nullptr)
            continue;
        const vec3 position = transform->GetAbsPosition();
        const char* type = entity->GetPrototypeName().CStr();
        AppendDumpStatement(text, lineStart,
                            String::Format(";debug.SummonAt(\"%s\", %5.5f, %5.5f, %5.5f, 1, 1, false)",
                                           type != nullptr ? type : "", double(position.x), double(position.y),
                                           double(position.z)));
    }
    text.Append("\n", 1);
    return 0;
}

// The restoring half of the dump: in a game of one player only, since each
// peer would change its own player's mech.
int OutcomeSetLocalScrap(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (GetVantorRules() == nullptr)
        return 0;
    if (IsMultiplayerGame()) {
        Trace::Printf(TT_Gameplay, TL_Warning, "game.SetLocalScrap: ignored in a game of several players");
        return 0;
    }
    if (RulesPlayerController* controller = LocalController()) {
        const float scrap = LuaNumberToFloat(lua_tonumber(L, 1));
        controller->AddScrap(scrap - controller->GetScrap());
    }
    return 0;
}

int OutcomeSetAllDefenseTargetHealth(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return 0;
    const float fraction = LuaNumberToFloat(lua_tonumber(L, 1));
    RulesDamageable& damageable = GetRulesDamageable();
    for (SpawnManager::DefenseTarget& target : rules->GetSpawnManager().defenseTargets) {
        Entity* entity = target.entity.Get();
        if (entity != nullptr && damageable.HasDamageable(*entity))
            damageable.SetHealth(*entity, damageable.GetMaxHealth(*entity) * fraction);
    }
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "MissionWon", OutcomeDeclare<VantorRules::kOutcome_Won>)
YX_SCRIPT_FUNCTION(game, "MissionLost", OutcomeDeclare<VantorRules::kOutcome_Lost>)
YX_SCRIPT_FUNCTION(game, "GetCommander", OutcomeGetCommander)
YX_SCRIPT_FUNCTION(game, "GetPlayerStartIndex", OutcomeGetPlayerStartIndex)
YX_SCRIPT_FUNCTION(game, "GetPlayerStartSet", OutcomeGetPlayerStartSet)
YX_SCRIPT_FUNCTION(game, "SetShiftStory", OutcomeSetShiftStory)
YX_SCRIPT_FUNCTION(game, "AdvanceShiftStory", OutcomeAdvanceShiftStory)
YX_SCRIPT_FUNCTION(game, "IsLastShiftStoryAct", OutcomeIsLastShiftStoryAct)
YX_SCRIPT_FUNCTION(game, "ShowShiftStoryDebugText", OutcomeShowShiftStoryDebugText)
YX_SCRIPT_FUNCTION(game, "IsShiftStoryDebugTextShowing", OutcomeIsShiftStoryDebugTextShowing)
YX_SCRIPT_FUNCTION(game, "SetTheaterType", OutcomeSetKind<&VantorRules::theater>)
YX_SCRIPT_FUNCTION(game, "SetMissionType", OutcomeSetKind<&VantorRules::missionType>)
YX_SCRIPT_FUNCTION(game, "SetDebugIndexes", OutcomeSetDebugIndexes)
YX_SCRIPT_FUNCTION(game, "GetVictory", OutcomeGetVictory)
YX_SCRIPT_FUNCTION(game, "SetMissionFailed", OutcomeSetMissionFailed)
YX_SCRIPT_FUNCTION(game, "AwardLootFromTable", OutcomeAwardLootFromTable)
YX_SCRIPT_FUNCTION(game, "AwardSpecificLoot", OutcomeAwardSpecificLoot)
YX_SCRIPT_FUNCTION(game, "AwardVictoryLoot", OutcomeAwardVictoryLoot)
YX_SCRIPT_FUNCTION(game, "UpdateExperience", OutcomeUpdateExperience)
YX_SCRIPT_FUNCTION(game, "OnResultsHUDComplete", OutcomeOnResultsHUDComplete)
YX_SCRIPT_FUNCTION(game, "getXPCap", OutcomeGetXPCap)
YX_SCRIPT_FUNCTION(game, "SetBossDefeated", OutcomeSetBossDefeated)
YX_SCRIPT_FUNCTION(game, "UnlockSurvivalAchievement", OutcomeUnlockSurvivalAchievement)
YX_SCRIPT_FUNCTION(game, "TriggerCommanderVictoryDialog", OutcomeTriggerCommanderVictoryDialog)
YX_SCRIPT_FUNCTION(game, "SetEnemyHealthScale", OutcomeSetScale<&VantorRules::enemyHealthScale>)
YX_SCRIPT_FUNCTION(game, "SetStunDurationMult", OutcomeSetScale<&VantorRules::stunDurationMultiplier>)
YX_SCRIPT_FUNCTION(game, "DumpSurvival", OutcomeDumpSurvival)
YX_SCRIPT_FUNCTION(game, "SetLocalScrap", OutcomeSetLocalScrap)
YX_SCRIPT_FUNCTION(game, "SetAllDefenseTargetHealth", OutcomeSetAllDefenseTargetHealth)

}  // namespace Yx
