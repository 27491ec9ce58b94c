/*
 * Turns a box request, a text, a caption and packed flags, into either an SDL message box or a
 * printed line. ShowWindowMessageBox is the handler InstallMessageBoxHandler puts into Trace; it
 * takes a copy of the shared options, picks the route, and on the display route builds SDL's
 * button table from MessageBoxButtons and MessageBoxEscapeId. Both routes end in a button id or
 * the configured default answer. The options are the state shared between threads, and their mutex
 * guards them.
 */
#include "platform/window/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

#include "core/thread.h"
#include "platform/window/app_window.h"

namespace Yx {

namespace {

std::mutex g_optionsMutex;
MessageBoxOptions g_options;

constexpr MessageBoxButton kOk{kBoxIdOk, "OK"};
constexpr MessageBoxButton kCancel{kBoxIdCancel, "Cancel"};
constexpr MessageBoxButton kAbort{kBoxIdAbort, "Abort"};
constexpr MessageBoxButton kRetry{kBoxIdRetry, "Retry"};
constexpr MessageBoxButton kIgnore{kBoxIdIgnore, "Ignore"};
constexpr MessageBoxButton kYes{kBoxIdYes, "Yes"};
constexpr MessageBoxButton kNo{kBoxIdNo, "No"};

int PrintBox(const char* text, const char* caption, int answer) {
    std::printf("CONSOLE APP MSG BOX: %s: %s\n", caption, text);
    std::fflush(stdout);
    return answer;
}

// The icon bits decide first, and the kind counts only when they name no known icon. Flags 0x34
// mask to 0x30, a warning; flags 0x04 have no icon, so the kind chooses between information and
// error.
uint32_t IconFlags(int kind, uint32_t flags) {
    switch (flags & kBoxIconMask) {
        case kBoxIconStop:
            return SDL_MESSAGEBOX_ERROR;
        case kBoxIconWarning:
            return SDL_MESSAGEBOX_WARNING;
        case kBoxIconQuestion:
        case kBoxIconInformation:
            return SDL_MESSAGEBOX_INFORMATION;
        default:
            return kind == Trace::kBoxInfo ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    }
}

}  // namespace

int MessageBoxButtons(uint32_t flags, MessageBoxButton* buttons) {
    switch (flags & kBoxButtonMask) {
        case kBoxOkCancel:
            buttons[0] = kOk;
            buttons[1] = kCancel;
            return 2;
        case kBoxAbortRetryIgnore:
            buttons[0] = kAbort;
            buttons[1] = kRetry;
            buttons[2] = kIgnore;
            return 3;
        case kBoxYesNoCancel:
            buttons[0] = kYes;
            buttons[1] = kNo;
            buttons[2] = kCancel;
            return 3;
        case kBoxYesNo:
            buttons[0] = kYes;
            buttons[1] = kNo;
            return 2;
        case kBoxRetryCancel:
            buttons[0] = kRetry;
            buttons[1] = kCancel;
            return 2;
        default:
            buttons[0] = kOk;
            return 1;
    }
}

// Yes/No/Cancel notes No on the way and still returns Cancel (2); Yes/No ends with No (7).
int MessageBoxEscapeId(uint32_t flags) {
    MessageBoxButton buttons[kMaxMessageBoxButtons];
    int count = MessageBoxButtons(flags, buttons);
    // 0 is no button's id, so it can stand for "none found yet" until the last line.
    int escape = count == 1 ? buttons[0].id : 0;
    for (int i = 0; i < count; ++i) {
        if (buttons[i].id == kBoxIdCancel)
            return kBoxIdCancel;
        if (buttons[i].id == kBoxIdNo)
            escape = kBoxIdNo;
    }
    // Abort/Retry/Ignore has neither: Escape answers Abort, like closing it.
    return escape != 0 ? escape : buttons[0].id;
}

int ShowWindowMessageBox(int kind, const char* text, const char* caption, uint32_t flags) {
    MessageBoxOptions options;
    {
        // Copied under the lock and used outside it: a box can stay up for long, and other threads
        // must still be able to print theirs meanwhile.
        std::lock_guard<std::mutex> lock(g_optionsMutex);
        options = g_options;
    }
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "";
    // Only the main thread may touch the window system; other threads (an
    // I/O thread with a bad disc) get the default answer.
    if (options.console || !IsMainThread() || !WindowSystemHasDisplay())
        return PrintBox(text, caption, options.defaultAnswer);

    MessageBoxButton buttons[kMaxMessageBoxButtons];
    int count = MessageBoxButtons(flags, buttons);
    int escape = MessageBoxEscapeId(flags);
    SDL_MessageBoxButtonData data[kMaxMessageBoxButtons];
    for (int i = 0; i < count; ++i) {
        data[i].flags = 0;
        // Added with |= because one button can have both roles: a lone OK answers Return and
        // Escape.
        if (i == 0)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].id == escape)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data[i].buttonid = buttons[i].id;
        data[i].text = buttons[i].label;
    }
    SDL_MessageBoxData box{};
    box.flags = IconFlags(kind, flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = caption;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data;

    // Both callbacks come from the same copy, so the pair still matches if new options are
    // installed while the box is up.
    if (options.acquireDevice != nullptr)
        options.acquireDevice();
    int answer = -1;
    int status = SDL_ShowMessageBox(&box, &answer);
    if (options.releaseDevice != nullptr)
        options.releaseDevice();
    // The device is already released here, so a box that failed gives it back too.
    if (status != 0) {
        Trace::Printf(TT_Default, TL_Warning, "Cannot show a message box: %s", SDL_GetError());
        return PrintBox(text, caption, options.defaultAnswer);
    }
    // Closed without a button: what Escape answers.
    return answer < 0 ? escape : answer;
}

Trace::MessageBoxHandler InstallMessageBoxHandler(const MessageBoxOptions& options) {
    {
        std::lock_guard<std::mutex> lock(g_optionsMutex);
        // Stored before the handler goes in, so that the first box it receives already sees these
        // options.
        g_options = options;
    }
    return Trace::SetMessageBoxHandler(&ShowWindowMessageBox);
}

}  // namespace Yx
