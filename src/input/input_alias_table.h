// InputAliasTable: the names the user interface's text uses for controls
// ("Fire"), each mapped to the name of the control glyph that serves it
// ("BUTTON_TriggerRight"). The application builds the one table from its
// controller configuration (app/input/input_alias_table.h); the text markup
// of the movies reads it.
//
// Keys and values are borrowed texts: the table lives no longer than what
// it was built from. Main thread.
#pragma once

#include "core/hash_table.h"

namespace Yx {

using InputAliasTable = HashTable<const char*, const char*, TextHash, TextEqual>;

}  // namespace Yx
