// Writing one HUD movie variable: each call takes the Flash lock for that
// write; nothing without the movie or the variable (answers false). And
// the chat lines peers send, cut to the lengths the chat movies show.
#pragma once
#include <cstdint>

#include "core/wstring.h"

namespace Yx {

class FlashMovieInstance;
class Name;

bool HudWriteBool(FlashMovieInstance* movie, const Name& name, bool value, int32_t index = -1);
bool HudWriteNumber(FlashMovieInstance* movie, const Name& name, double value, int32_t index = -1);
bool HudWriteString(FlashMovieInstance* movie, const Name& name, const char* text, int32_t index = -1);
bool HudWriteWString(FlashMovieInstance* movie, const Name& name, const WString& text);

// Chat texts from peers are cut to these lengths (UTF-16 units), never
// inside a surrogate pair; the movies' translator escapes their markup.
inline constexpr uint32_t kHudMaxChatText = 201;
inline constexpr uint32_t kHudMaxChatName = 63;
// "sender: text", both cut.
WString HudChatLine(const WString& senderName, const WString& text);
// text, cut.
WString HudChatText(const WString& text);

}  // namespace Yx
