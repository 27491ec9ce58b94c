// The game program's command line: every flag it takes, the value word a
// flag takes, one line of help each, and the check that reports what it
// does not know by name. Flags starting with '-' are matched without regard
// to case, as the application reads them; "+connect_lobby" exactly.
//
// Threading: any; plain data.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

// What a flag's value words must be.
enum class FlagValue : uint8_t {
    kText,           // anything
    kPositiveCount,  // the first word a whole number from 1 to 2^63 - 1, in decimal
};

struct CommandLineFlag {
    const char* name;
    const char* value;  // the value words' names, null for a flag alone
    const char* help;
    FlagValue kind = FlagValue::kText;
    uint32_t valueWords = 1;  // how many words follow the flag (with a value)
};

// Whether text is a positive whole number (decimal digits only, below
// 2^63); the number in value then.
bool ParsePositiveCount(const char* text, uint64_t& value);

// The program's flags, in the order --help lists them.
const CommandLineFlag* CommandLineFlags(uint32_t& count);

// The flag tokens[index] names, or null.
const CommandLineFlag* FindCommandLineFlag(const char* token);

// Whether tokens ask for the help text ("-h", "--help").
bool AsksForHelp(const Array<String>& tokens);
// The help text: a usage line, then one line per flag.
String CommandLineHelp(const char* program);

// Checks tokens against the flags (and extra ones, count of them, which a
// test build adds): every token is a flag or the value of the flag before
// it. The first token that is neither, a flag without its value, or a
// count that is not a positive whole number goes into error, named; false
// then.
bool CheckCommandLine(const Array<String>& tokens, String& error, const CommandLineFlag* extra = nullptr,
                      uint32_t extraCount = 0);

// A file named on the command line as the operating system names it: a
// relative path is taken from the working folder.
String CommandLinePath(const String& path);

}  // namespace Yx
