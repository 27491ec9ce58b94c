// The debug text console: lines printed one below the other with the
// application's debug font into the current text queue (TextQueue::Current).
//
// One per process (Create, Get); the application sets its font after making
// it. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/color.h"

namespace Yx {

class Font;

struct DebugTextConsole {
    const Font* font = nullptr;
    Color colour;
    // The pen, in pixels.
    int32_t x = 0;
    int32_t y = 0;

    // Resets the process's console: no font, white, pen at 0, 0.
    static DebugTextConsole& Create();
    static DebugTextConsole& Get();

    // Queues text at the pen on layer 1 (nothing for an empty text or "\n",
    // nor without a current queue) and moves the pen down by the font's
    // height. False without a font.
    bool Print(const char* text);
};

}  // namespace Yx
