// The alias table of the user interface: the names its text uses for
// controls, each mapped to the name of the pad control that serves it under
// the game's controller configuration ("Fire" -> "BUTTON_TriggerRight").
//
// Keys and values point at Names held by the resources (or at the value
// names of the enumeration registry): the table lives no longer than the
// InputAliases it was built from. Main thread.
#pragma once

#include "input/input_alias_table.h"

namespace Yx {

class ControllerConfig;
class InputAliases;

// Inserts every alias of aliases into table: button and stick actions to the
// pad control config assigns them (unassigned actions add nothing), pad
// buttons and sticks to their value names, then the additional pairs. A
// later insertion of a key replaces its value. False, with nothing
// inserted, when either resource is missing.
bool BuildInputAliasTable(const InputAliases* aliases, const ControllerConfig* config, InputAliasTable& table);

// The game's aliases and its default controls.
inline constexpr const char* kInputAliasesName = "UI/Input/Aliases";
inline constexpr const char* kDefaultControlsName = "Gameplay/Controls/Default";

// Resolves both names in one hold of the resource-name lock, loads them
// (blocking) and builds table from them. False, with nothing inserted, when
// either does not resolve or load. The resources stay loaded: they are
// never unloaded for lack of references.
bool LoadInputAliasTable(InputAliasTable& table, const char* aliasesName = kInputAliasesName,
                         const char* controlsName = kDefaultControlsName);

}  // namespace Yx
