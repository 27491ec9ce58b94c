// The game script functions of the tutorial cards and the gameplay hints.
// Each acts on the current game's card or hint manager (through the level
// rules' slot) and does nothing without one or on another argument count;
// a name that is not a string counts as the empty name, and names are
// looked up without being interned. None returns a value.
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "world/hint_manager.h"
#include "world/level_rules.h"
#include "world/tutorial_cards.h"

namespace Yx {

namespace {

Name NameArgument(lua_State* L, int index) {
    const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
    return text != nullptr ? Name::Intern(text, -1, kNAME_Lookup) : Name();
}

int ShowTutorialCard(lua_State* L) {
    if (TutorialCardManager* cards = GetLevelRules().GetTutorialCardManager(); cards != nullptr && lua_gettop(L) == 1)
        cards->ShowTutorialCard(NameArgument(L, 1));
    return 0;
}

int HideTutorialCard(lua_State* L) {
    if (TutorialCardManager* cards = GetLevelRules().GetTutorialCardManager(); cards != nullptr && lua_gettop(L) == 0)
        cards->HideTutorialCard();
    return 0;
}

int TutorialCardUnPause(lua_State* L) {
    if (TutorialCardManager* cards = GetLevelRules().GetTutorialCardManager(); cards != nullptr && lua_gettop(L) == 0)
        cards->UnPause();
    return 0;
}

int EnableTutorialCards(lua_State* L) {
    if (TutorialCardManager* cards = GetLevelRules().GetTutorialCardManager(); cards != nullptr && lua_gettop(L) == 1)
        cards->SetEnabled(LuaToBool(L, 1));
    return 0;
}

// A hint operation by name: exactly one argument.
template <void (HintManager::*Operation)(const Name&)>
int HintByName(lua_State* L) {
    if (HintManager* hints = GetLevelRules().GetHintManager(); hints != nullptr && lua_gettop(L) == 1)
        (hints->*Operation)(NameArgument(L, 1));
    return 0;
}

int DisableAllHints(lua_State* L) {
    if (HintManager* hints = GetLevelRules().GetHintManager(); hints != nullptr && lua_gettop(L) == 0)
        hints->DisableAllHints();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "EnableHint", HintByName<&HintManager::EnableHint>)
YX_SCRIPT_FUNCTION(game, "DisableHint", HintByName<&HintManager::DisableHint>)
YX_SCRIPT_FUNCTION(game, "DisableAllHints", DisableAllHints)
YX_SCRIPT_FUNCTION(game, "ActivateHintOnce", HintByName<&HintManager::ActivateHintOnce>)
YX_SCRIPT_FUNCTION(game, "ShowTutorialCard", ShowTutorialCard)
YX_SCRIPT_FUNCTION(game, "HideTutorialCard", HideTutorialCard)
YX_SCRIPT_FUNCTION(game, "TutorialCardUnPause", TutorialCardUnPause)
YX_SCRIPT_FUNCTION(game, "EnableTutorialCards", EnableTutorialCards)

}  // namespace Yx
