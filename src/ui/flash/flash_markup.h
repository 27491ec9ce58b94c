// The text markup of the movies' texts. Texts are read as Unicode code
// points (surrogate pairs kept whole) and copied, except:
//
//   /name/     a tag: "return" is a line break; "bleep" toggles censoring
//              while the bleep flag is set (every character then becomes the
//              next of "#$!#*@^!*", the position running on through the
//              text) and vanishes otherwise; any other name is a control
//              glyph (below). "//" is one "/"; a tag never closed is copied.
//   & < >      written as "&amp;", "&lt;" and "&gt;": the movies show HTML
//              text, and texts from other players must not add markup.
//
// A glyph name is the tag's alias in the input-alias table, else the tag
// itself; only a name of [A-Za-z0-9_] of at most 63 characters is a glyph
// (anything else is copied as text). While the gamepad-glyph flag is set it
// is one pad image; otherwise the keys the local player's options bind to
// the control, one key image each (the keyboard's key-name table), or the
// pad image when no key serves it.
//
// Main thread, inside the Flash lock (the translator and the commands).
#pragma once
#include <cstdint>
#include <string_view>

#include "core/wstring.h"
#include "input/input_alias_table.h"

namespace Yx {

struct GameOptions;

struct FlashMarkupContext {
    // The player's profanity option is off: "bleep" censors.
    bool bleep = false;
    // The last input came from a standard pad.
    bool gamepadGlyphs = false;
    // Null: no aliases.
    const InputAliasTable* aliases = nullptr;
    // Null: the default bindings.
    const GameOptions* options = nullptr;
};

// The context now: the Flash manager's bleep flag and gamepad-glyph flag
// (both clear without a manager), the application's alias table, the local
// player's options.
FlashMarkupContext CurrentFlashMarkupContext();
// The application hands over its alias table at start-up (null: none); it
// must outlive its use. Answers the previous one.
const InputAliasTable* SetFlashInputAliases(const InputAliasTable* aliases);

// Appends text with the markup applied to out.
void ApplyFlashMarkup(std::u16string_view text, const FlashMarkupContext& context, WString& out);
// The text of the line code named name (UTF-8 from the string tables) with
// the markup applied; "Unknown Linecode" when no string table has the line,
// empty for a line without text.
void LineCodeMarkup(std::string_view name, const FlashMarkupContext& context, WString& out);

}  // namespace Yx
