/*
 * Stores translated text for the kit and turns printf-style messages into single log calls.
 */
#include "platform/flash/kit_handlers.h"

#include <cstdarg>
#include <cstdio>

#include "platform/flash/kit_text.h"

namespace Yx::flashkit {

bool TranslationResult::Set(std::u16string_view text) {
    if (m_text.Assign(text))
        return true;
    // Assign keeps the old text when it fails; without this, Text would still answer the earlier
    // translation.
    m_text.Clear();
    return false;
}

bool TranslationResult::SetUtf8(std::string_view text) {
    if (Utf8To16(text, m_text))
        return true;
    m_text.Clear();
    return false;
}

void LogLine(Log* log, const char* format, ...) {
    if (log == nullptr)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    // Keeps at most 511 characters and the terminator.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    log->LogMessage(line);
}

}  // namespace Yx::flashkit
