/*
 * Keeps a single console object for the process and turns each printed line into a text queue
 * entry.
 */
#include "render/device/debug_text_console.h"

#include <cstring>

#include "render/device/font.h"
#include "render/device/text_queue.h"

namespace Yx {

namespace {
DebugTextConsole g_console;
}  // namespace

DebugTextConsole& DebugTextConsole::Create() {
    // Assigns over the same object, so references handed out earlier stay valid and see the reset
    // state.
    g_console = DebugTextConsole();
    return g_console;
}

DebugTextConsole& DebugTextConsole::Get() { return g_console; }

bool DebugTextConsole::Print(const char* text) {
    if (font == nullptr)
        return false;
    // A blank line queues nothing but still reaches the pen step below, leaving an empty row.
    if (text != nullptr && text[0] != '\0' && std::strcmp(text, "\n") != 0)
        if (TextQueue* queue = TextQueue::Current())
            queue->AddText(text, 0, font, TextRect{x, y, 0, 0}, colour, 1);
    y += font->Height();
    return true;
}

}  // namespace Yx
