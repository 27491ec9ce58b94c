/*
 * Holds the table of accepted flags and the functions that look tokens up in it, check a whole
 * command line, print the help and convert counts and paths. The checks and the help are driven by
 * the same table, so a new entry is accepted and listed without further code. Checking stores no
 * flag values; it only reports the first error.
 */
#include "app/command_line.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/os/os_env.h"

namespace Yx {
namespace {

constexpr CommandLineFlag kFlags[] = {
    {"-window", nullptr, "a window with a caption (the default)"},
    {"-fullscreen", nullptr, "a full-screen window"},
    {"-width", "N", "accepted for compatibility; the window takes the desktop's size"},
    {"-height", "N", "accepted for compatibility; the window takes the desktop's size"},
    {"-syncframerate", nullptr, "present frames in step with the display's refresh"},
    {"-novsync", nullptr, "present frames without waiting for the display's refresh"},
    {"-ssaa2x", nullptr, "render at twice the size and scale down"},
    {"-ssaa4x", nullptr, "render at four times the size and scale down"},
    {"-cfg", "TEXT", "run TEXT as a configuration chunk after the configuration files (repeatable)"},
    {"+connect_lobby", "ID", "join the lobby ID once the session manager exists"},
    {"-frames", "N", "close the window after N frames, so that a headless run ends by itself",
     FlagValue::kPositiveCount},
    {"-fixedstep", nullptr, "each frame advances the simulation by exactly one tick (the same ticks on any machine)"},
    {"-record", "FILE", "record the game's inputs and every tick's checksum into FILE"},
    {"-playback", "FILE",
     "play FILE back in place of live input, checking every tick against it (exit code 3 when one differs)"},
    {"-checksums", "FILE", "write every tick's number and checksum (and trace block hash while traced) to FILE"},
    {"-writeroot", "DIR",
     "write logs, desync logs, recordings and telemetry below DIR in place of the path file's write root"},
    {"-netscript", "FILE",
     "drive this process's session from the test script FILE: host or join, lobby actions, the mission's ticks and "
     "pad (exit code 2 for a script it refuses)"},
    {"-h", nullptr, "print these flags and exit"},
    {"--help", nullptr, "print these flags and exit"},
};

// Flags with a minus match in any letter case, those with a plus only exactly: "-FullScreen" is
// found, "+Connect_Lobby" is not.
bool Matches(const CommandLineFlag& flag, const char* token) {
    return flag.name[0] == '+' ? std::strcmp(flag.name, token) == 0 : strcasecmp(flag.name, token) == 0;
}

// The first match wins. With a count of zero the table pointer is never read, so it may be null.
const CommandLineFlag* FindIn(const CommandLineFlag* flags, uint32_t count, const char* token) {
    for (uint32_t i = 0; i < count; ++i)
        if (Matches(flags[i], token))
            return &flags[i];
    return nullptr;
}

}  // namespace

const CommandLineFlag* CommandLineFlags(uint32_t& count) {
    count = sizeof kFlags / sizeof kFlags[0];
    return kFlags;
}

const CommandLineFlag* FindCommandLineFlag(const char* token) {
    return FindIn(kFlags, sizeof kFlags / sizeof kFlags[0], token);
}

// Works on an unchecked command line: unknown tokens are passed over. Values are skipped with
// their flag, so in "-cfg -h" the "-h" is the text for -cfg and does not ask for help.
bool AsksForHelp(const Array<String>& tokens) {
    for (uint32_t i = 0; i < tokens.Count(); ++i) {
        const CommandLineFlag* flag = FindCommandLineFlag(tokens[i].CStr());
        if (flag == nullptr)
            continue;
        if (flag->value != nullptr)
            i += flag->valueWords;  // a value is never a flag
        else if (std::strcmp(flag->name, "-h") == 0 || std::strcmp(flag->name, "--help") == 0)
            return true;
    }
    return false;
}

String CommandLineHelp(const char* program) {
    String text = String::Format("usage: %s [flag ...]\n", program);
    for (const CommandLineFlag& flag : kFlags) {
        // Name and value are joined first so that the padding to 18 characters applies to both and
        // the help texts line up.
        std::string left = flag.name;
        if (flag.value != nullptr)
            left += std::string(" ") + flag.value;
        text.AppendString(String::Format("  %-18s %s\n", left.c_str(), flag.help));
    }
    return text;
}

// Flags from extra are looked up second, so they cannot replace one from the table. The error text
// is written only when the result is false.
bool CheckCommandLine(const Array<String>& tokens, String& error, const CommandLineFlag* extra, uint32_t extraCount) {
    for (uint32_t i = 0; i < tokens.Count(); ++i) {
        const char* token = tokens[i].CStr();
        const CommandLineFlag* flag = FindCommandLineFlag(token);
        if (flag == nullptr)
            flag = FindIn(extra, extraCount, token);
        if (flag == nullptr) {
            error = token[0] == '-' || token[0] == '+' ? String::Format("unknown flag '%s'", token)
                                                       : String::Format("unexpected argument '%s'", token);
            return false;
        }
        if (flag->value == nullptr)
            continue;
        // The last value word must still lie inside the list: a flag with one value word at index
        // 2 of 3 tokens gives 2 + 1 >= 3 and is refused. This also keeps the read of tokens[i + 1]
        // below in range.
        if (i + flag->valueWords >= tokens.Count()) {
            error = String::Format("%s needs %s", flag->name, flag->value);
            return false;
        }
        uint64_t count = 0;
        if (flag->kind == FlagValue::kPositiveCount && !ParsePositiveCount(tokens[i + 1].CStr(), count)) {
            error = String::Format("%s needs a positive whole number, not '%s'", flag->name, tokens[i + 1].CStr());
            return false;
        }
        // Steps over the value words, so that a value such as a file name is not itself looked up
        // as a flag.
        i += flag->valueWords;
    }
    return true;
}

// Accepts decimal digits only, with no sign or spaces, and leaves value untouched on failure.
// Leading zeros are allowed, so "007" gives 7.
bool ParsePositiveCount(const char* text, uint64_t& value) {
    constexpr uint64_t kLimit = uint64_t(INT64_MAX);
    uint64_t number = 0;
    if (text == nullptr || text[0] == '\0')
        return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        const uint64_t digit = uint64_t(*c - '0');
        // Tested before multiplying, so number never passes the limit of 9223372036854775807. With
        // 922337203685477580 read so far, a next digit of 7 still fits, while 8 lowers the bound
        // to 922337203685477579 and is refused.
        if (number > (kLimit - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    if (number == 0)
        return false;
    value = number;
    return true;
}

// Makes a relative path absolute against the current folder, so it still names the same file if
// that folder changes later. Empty and absolute paths come back unchanged, as does a relative one
// when the folder is not known.
String CommandLinePath(const String& path) {
    if (path.IsEmpty() || path[0] == '/')
        return path;
    const std::string folder = OsCurrentFolder();
    return folder.empty() ? path : String::Format("%s/%s", folder.c_str(), path.CStr());
}

}  // namespace Yx
