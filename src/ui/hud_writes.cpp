/*
 * Each variable write goes through one template, Write, which finds the variable by name under the
 * Flash lock and hands its handle to a small lambda that picks the setter. The chat builders touch
 * no movie: they cut name and body with CutAtCodePoint and copy the pieces into a new string,
 * which a caller can then pass to a write.
 */
#include "ui/hud_writes.h"

#include <string_view>

#include "platform/os/os_sync.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"

namespace Yx {

namespace {

// The first count UTF-16 units, never splitting a surrogate pair.
std::u16string_view CutAtCodePoint(const WString& text, uint32_t count) {
    uint32_t length = text.Length();
    if (length > count) {
        length = count;
        // A high surrogate as the last kept unit has lost its other half, so it goes too: with
        // count 63 and a high surrogate at index 62, 62 units stay.
        const char16_t last = text.CStr()[length - 1];
        if (last >= 0xD800 && last <= 0xDBFF)
            --length;
    }
    // The view points into text and must not outlive it.
    return std::u16string_view(text.CStr(), length);
}

template <typename Set>
bool Write(FlashMovieInstance* movie, const Name& name, Set set) {
    if (movie == nullptr)
        return false;
    // The lock covers both the lookup and the set, so the handle is used only under the lock it
    // was found with.
    OsLock lock(FlashLock());
    FlashVarHandle* handle = movie->GetVar(name);
    if (handle == nullptr)
        return false;
    set(*handle);
    return true;
}

}  // namespace

bool HudWriteBool(FlashMovieInstance* movie, const Name& name, bool value, int32_t index) {
    return Write(movie, name, [&](FlashVarHandle& handle) { handle.SetBool(value, index); });
}

bool HudWriteNumber(FlashMovieInstance* movie, const Name& name, double value, int32_t index) {
    return Write(movie, name, [&](FlashVarHandle& handle) { handle.SetNumber(value, index); });
}

bool HudWriteString(FlashMovieInstance* movie, const Name& name, const char* text, int32_t index) {
    return Write(movie, name, [&](FlashVarHandle& handle) { handle.SetString(text != nullptr ? text : "", index); });
}

bool HudWriteWString(FlashMovieInstance* movie, const Name& name, const WString& text) {
    return Write(movie, name,
                 [&](FlashVarHandle& handle) { handle.SetWString(std::u16string_view(text.CStr(), text.Length())); });
}

WString HudChatLine(const WString& senderName, const WString& text) {
    const std::u16string_view name = CutAtCodePoint(senderName, kHudMaxChatName);
    const std::u16string_view body = CutAtCodePoint(text, kHudMaxChatText);
    WString line;
    line.Append(name.data(), int(name.size()));
    line.Append(u": ", 2);
    line.Append(body.data(), int(body.size()));
    return line;
}

WString HudChatText(const WString& text) {
    const std::u16string_view body = CutAtCodePoint(text, kHudMaxChatText);
    return WString(body.data(), int(body.size()));
}

}  // namespace Yx
