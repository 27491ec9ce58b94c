#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/os_env.h"

namespace Yx {
namespace {

Array<String> Tokens(const std::vector<const char*>& words) {
    Array<String> tokens;
    for (const char* word : words)
        tokens.PushBack(String(word));
    return tokens;
}

// Every token is a flag or the value of the one before; what is neither, or
// a flag without its value, is named.
TEST(CommandLine, ChecksEveryTokenAndNamesTheFirstThatIsNot) {
    const struct {
        std::vector<const char*> words;
        const char* error;  // "" when the line is accepted
    } cases[] = {
        {{}, ""},
        {{"-window", "-frames", "10", "-FixedStep", "-cfg", "a = 1", "+connect_lobby", "7"}, ""},
        {{"-record", "r.input", "-checksums", "c.txt", "-playback", "-window"}, ""},  // a value, not a flag
        {{"-window", "-bogus"}, "unknown flag '-bogus'"},
        {{"+CONNECT_LOBBY", "5"}, "unknown flag '+CONNECT_LOBBY'"},  // that one is spelled exactly
        {{"stray"}, "unexpected argument 'stray'"},
        {{"-window", "-checksums"}, "-checksums needs FILE"},
        {{"-test-nudge", "5"}, "unknown flag '-test-nudge'"},
        // A count is a positive whole number, or the line is refused.
        {{"-frames", "abc"}, "-frames needs a positive whole number, not 'abc'"},
        {{"-frames", "0"}, "-frames needs a positive whole number, not '0'"},
        {{"-frames", "-3"}, "-frames needs a positive whole number, not '-3'"},
        {{"-frames", "+3"}, "-frames needs a positive whole number, not '+3'"},
        {{"-frames", "12x"}, "-frames needs a positive whole number, not '12x'"},
        {{"-frames", ""}, "-frames needs a positive whole number, not ''"},
        {{"-frames", "9223372036854775808"}, "-frames needs a positive whole number, not '9223372036854775808'"},
        {{"-frames", "9223372036854775807"}, ""},
    };
    for (const auto& c : cases) {
        String error;
        EXPECT_EQ(CheckCommandLine(Tokens(c.words), error), c.error[0] == 0) << c.error;
        EXPECT_STREQ(error.CStr(), c.error);
    }
    // A test build's own flags, one of two value words.
    const CommandLineFlag extra[] = {{"-test-nudge", "TICK", "test only"},
                                     {"-test-shot", "FRAME FILE", "test only", FlagValue::kPositiveCount, 2}};
    String error;
    EXPECT_TRUE(CheckCommandLine(Tokens({"-test-nudge", "5"}), error, extra, 2)) << error.CStr();
    EXPECT_TRUE(CheckCommandLine(Tokens({"-test-shot", "3", "-shot.png", "-window"}), error, extra, 2))
        << error.CStr();
    EXPECT_FALSE(CheckCommandLine(Tokens({"-window", "-test-shot", "3"}), error, extra, 2));
    EXPECT_STREQ(error.CStr(), "-test-shot needs FRAME FILE");
}

TEST(CommandLine, HelpIsAskedByItsFlagsAndListsEveryFlag) {
    EXPECT_TRUE(AsksForHelp(Tokens({"-window", "--help"})));
    EXPECT_TRUE(AsksForHelp(Tokens({"-H"})));
    EXPECT_FALSE(AsksForHelp(Tokens({"-cfg", "-h"})));  // a chunk's text
    EXPECT_FALSE(AsksForHelp(Tokens({"-window"})));
    const std::string help = CommandLineHelp("oxil").CStr();
    uint32_t count = 0;
    const CommandLineFlag* flags = CommandLineFlags(count);
    EXPECT_EQ(help.rfind("usage: oxil [flag ...]\n", 0), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string left =
            std::string("\n  ") + flags[i].name + (flags[i].value ? std::string(" ") + flags[i].value : "");
        EXPECT_NE(help.find(left), std::string::npos) << left;
        EXPECT_NE(help.find(flags[i].help), std::string::npos) << flags[i].name;
    }
    // One line per flag and the usage line.
    EXPECT_EQ(uint32_t(std::count(help.begin(), help.end(), '\n')), count + 1);
}

TEST(CommandLine, PathsAreTakenFromTheWorkingFolder) {
    EXPECT_STREQ(CommandLinePath(String("/tmp/a.input")).CStr(), "/tmp/a.input");
    EXPECT_STREQ(CommandLinePath(String("sub/a.input")).CStr(), (OsCurrentFolder() + "/sub/a.input").c_str());
    EXPECT_STREQ(CommandLinePath(String()).CStr(), "");
}

}  // namespace
}  // namespace Yx
