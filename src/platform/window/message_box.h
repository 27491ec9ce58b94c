// Message boxes: shown on the display from the main thread; printed and
// answered with a configured default when headless, in console mode, or
// when called from any other thread (an I/O thread reporting a bad disc must
// not touch the window system).
#pragma once
#include <cstdint>

#include "core/trace.h"

namespace Yx {

// Box flags, in the values callers pass: the button group in the low four
// bits, the icon in the next four.
inline constexpr uint32_t kBoxOk = 0x0;
inline constexpr uint32_t kBoxOkCancel = 0x1;
inline constexpr uint32_t kBoxAbortRetryIgnore = 0x2;
inline constexpr uint32_t kBoxYesNoCancel = 0x3;
inline constexpr uint32_t kBoxYesNo = 0x4;
inline constexpr uint32_t kBoxRetryCancel = 0x5;
inline constexpr uint32_t kBoxButtonMask = 0xF;
inline constexpr uint32_t kBoxIconStop = 0x10;
inline constexpr uint32_t kBoxIconQuestion = 0x20;
inline constexpr uint32_t kBoxIconWarning = 0x30;
inline constexpr uint32_t kBoxIconInformation = 0x40;
inline constexpr uint32_t kBoxIconMask = 0xF0;

// Box results.
inline constexpr int kBoxIdOk = 1;
inline constexpr int kBoxIdCancel = 2;
inline constexpr int kBoxIdAbort = 3;
inline constexpr int kBoxIdRetry = 4;
inline constexpr int kBoxIdIgnore = 5;
inline constexpr int kBoxIdYes = 6;
inline constexpr int kBoxIdNo = 7;

struct MessageBoxButton {
    int id;
    const char* label;
};
inline constexpr int kMaxMessageBoxButtons = 3;

// The buttons of the flags' group in display order (at most
// kMaxMessageBoxButtons); an unknown group gives OK alone. Answers the count.
int MessageBoxButtons(uint32_t flags, MessageBoxButton* buttons);
// The button Escape answers: Cancel, else No, else the only button.
int MessageBoxEscapeId(uint32_t flags);

struct MessageBoxOptions {
    // Console mode: every box is printed.
    bool console = false;
    // The answer of a printed box.
    int defaultAnswer = 0;
    // Taken around a box on the display, so that no other thread draws while
    // it is up; either may be null.
    void (*acquireDevice)() = nullptr;
    void (*releaseDevice)() = nullptr;
};

// Shows or prints one box under the installed options. A printed box is the
// line "CONSOLE APP MSG BOX: <caption>: <text>" on the standard output.
int ShowWindowMessageBox(int kind, const char* text, const char* caption, uint32_t flags);
// Sets the options and installs ShowWindowMessageBox in the core's
// message-box slot; answers the handler it replaced.
Trace::MessageBoxHandler InstallMessageBoxHandler(const MessageBoxOptions& options);

}  // namespace Yx
