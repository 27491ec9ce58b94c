// The key names of the input codes: the names the key-icon movie gives its
// key images ("KEY_ESC" for code 1, "KEY_1" for code 2 ...; the mouse's
// "MOUSE_NO_BUTTON", "MOUSE_LEFT_BUTTON" ...). The text markup shows the key
// a control is bound to by this name. Any thread.
#pragma once
#include <cstdint>

namespace Yx {

// The name of an input code; null for codes without one (the pad's, unused
// keyboard codes, codes outside the table).
const char* KeyName(int32_t code);

}  // namespace Yx
