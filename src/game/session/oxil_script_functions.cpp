// The game's functions of the setup and session namespaces: the lobby's map
// and mission choice, deploy readiness and the intro. Conventions as the
// rest of the namespaces: another number of arguments returns nothing,
// numbers are truncated toward zero, and without a current session (setup
// data, game record) the answers are the defaults.
#include "core/trace.h"
#include "game/rules/game_rules.h"
#include "game/rules/lobby_rules.h"
#include "game/rules/vantor_rules.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_function_registry.h"
#include "session/session_script_access.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"

namespace Yx {

YX_RTTI_DEFINE(IntroCutsceneCompleteMessage, Message)

using namespace script_session;

namespace {

// Null when there is no current session to take it from; the callers test it and fall back to
// their own default answer.
OxilSession* CurrentOxil() { return OxilSession::Of(Current()); }

// Null both without a current session and when the set-up holds no game record, so callers need
// only the one test.
OxilGameData* CurrentGame() {
    GameSession* session = Current();
    return session != nullptr ? OxilSetupData::GameOf(session->Setup()) : nullptr;
}

// True when the running rules are of the given type. The session's rules are first narrowed to
// GameRules, then matched by RTTI; no session, no rules yet or rules of another family all answer
// false.
template <class Rules>
bool CurrentRulesAre() {
    GameSession* session = Current();
    auto* rules = session != nullptr ? dynamic_cast<GameRules*>(session->Rules()) : nullptr;
    return rules != nullptr && RTTICast<Rules>(rules) != nullptr;
}

int GetNextAvailableGameMap(lua_State* L) {
    if (!Count(L, 2))
        return 0;
    const uint32_t map = uint32_t(Int(L, 1));
    const OxilSession* session = CurrentOxil();
    // Without a session the script gets its own map back, so a menu stepping through maps stays
    // where it is.
    lua_pushnumber(L, session != nullptr ? session->StepGameMap(map, lua_toboolean(L, 2) != 0) : map);
    return 1;
}

// The argument count and the game record are tested in one condition: a wrong count yields null
// and nothing is written.
int SetGameMap(lua_State* L) {
    // This peer only: the others learn the map through the lobby's messages.
    if (OxilGameData* game = Count(L, 1) ? CurrentGame() : nullptr)
        game->selectedMap = uint32_t(Int(L, 1));
    return 0;
}

int GetNextAvailableMission(lua_State* L) {
    if (!Count(L, 3))
        return 0;
    // The arguments are map, mission, backwards; the mission is read first because it is also the
    // answer without a session.
    const uint32_t mission = uint32_t(Int(L, 2));
    const OxilSession* session = CurrentOxil();
    lua_pushnumber(L, session != nullptr
                          ? session->StepMission(uint32_t(Int(L, 1)), mission, lua_toboolean(L, 3) != 0)
                          : mission);
    return 1;
}

// Unlike SetGameMap this goes through the session, which may send the choice to the other peers
// instead of writing it here.
int SetMission(lua_State* L) {
    if (OxilSession* session = Count(L, 1) ? CurrentOxil() : nullptr)
        session->SetMission(uint32_t(Int(L, 1)));
    return 0;
}

int GetGameMap(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const OxilGameData* game = CurrentGame();
    lua_pushnumber(L, game != nullptr ? game->selectedMap : 0);
    return 1;
}

// Player -1 asks for the local player. With a session, an empty or non-human slot answers true;
// without a session the answer is false.
int GetDeployReady(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const OxilSession* session = CurrentOxil();
    lua_pushboolean(L, session != nullptr && session->IsPlayerReadyToDeploy(Int(L, 1)));
    return 1;
}

int GetPublisherBuild(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const SessionManager* manager = Manager();
    lua_pushboolean(L, manager != nullptr && manager->GameParams().publisherBuild);
    return 1;
}

// Only reads the flag; EndIntro is what clears it, so a script may ask repeatedly.
int ShowIntroCutscene(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const GameSession* session = Current();
    lua_pushboolean(L, session != nullptr && session->IntroFlag());
    return 1;
}

// Closes the menu, tells the lobby's HUD and the local player that the intro is over, then clears
// the flag. The session may be null here, so each use of it is tested on its own.
int EndIntro(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    MainMenu::Get().RequestClose();
    GameSession* session = Current();
    const bool lobby = CurrentRulesAre<LobbyRules>();
    // The HUD is touched only under lobby rules; the mode request comes after the intro has been
    // sent.
    if (LobbyHud* hud = LobbyHud::GetLocal(); hud != nullptr && lobby) {
        hud->SendPlayIntro();
        hud->RequestMode(LobbyHud::kModeNone);
    }
    if (session != nullptr && session->Gateway() != nullptr) {
        // A frame-time delivery would split a lock-step world.
        Trace::Printf(TT_Lua, TL_Warning, "setup.EndIntro in a lock-step level: the intro's end is not delivered");
    } else if (Entity* player = GetLocalPlayerEntity()) {
        IntroCutsceneCompleteMessage message;
        player->HandleMessage(message);
    }
    // Cleared last and also when the delivery above was refused, so ShowIntroCutscene answers
    // false from here on in either case.
    if (session != nullptr)
        session->SetIntroFlag(false);
    return 0;
}

// Pushes two numbers, map then mission: 1 and 1 without a session, 0 and 0 when the session has no
// game record.
int GetSuggestedMission(lua_State* L) {
    const GameSession* session = Current();
    if (session == nullptr) {
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 1);
        return 2;
    }
    const OxilGameData* game = OxilSetupData::GameOf(session->Setup());
    lua_pushnumber(L, game != nullptr ? game->selectedMap : 0);
    lua_pushnumber(L, game != nullptr ? session->Setup().Game().missionID : 0);
    return 2;
}

// Decided by the type of the running rules, not by the map ID in the set-up, so it is false until
// the session has its rules.
int IsInLobbyWorld(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    lua_pushboolean(L, CurrentRulesAre<LobbyRules>());
    return 1;
}

int IsInGameWorld(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    lua_pushboolean(L, CurrentRulesAre<VantorRules>());
    return 1;
}

}  // namespace

// The name in quotes is what scripts call. The two world queries at the end register under
// session, the others under setup.
YX_SCRIPT_FUNCTION(setup, "GetNextAvailableGameMap", GetNextAvailableGameMap)
YX_SCRIPT_FUNCTION(setup, "SetGameMap", SetGameMap)
YX_SCRIPT_FUNCTION(setup, "GetNextAvailableMission", GetNextAvailableMission)
YX_SCRIPT_FUNCTION(setup, "SetMission", SetMission)
YX_SCRIPT_FUNCTION(setup, "GetGameMap", GetGameMap)
YX_SCRIPT_FUNCTION(setup, "GetDeployReady", GetDeployReady)
YX_SCRIPT_FUNCTION(setup, "GetPublisherBuild", GetPublisherBuild)
YX_SCRIPT_FUNCTION(setup, "ShowIntroCutscene", ShowIntroCutscene)
YX_SCRIPT_FUNCTION(setup, "EndIntro", EndIntro)
YX_SCRIPT_FUNCTION(setup, "GetSuggestedMission", GetSuggestedMission)
YX_SCRIPT_FUNCTION(session, "IsInLobbyWorld", IsInLobbyWorld)
YX_SCRIPT_FUNCTION(session, "IsInGameWorld", IsInGameWorld)

}  // namespace Yx
