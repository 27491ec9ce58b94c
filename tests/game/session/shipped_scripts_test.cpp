// The game's shipped scripts run in lock-step states (the mission and lobby
// rules' scripts): none may ask a question whose answer is this machine's
// alone, or peers would part ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Yx {
namespace {

TEST(ShippedScripts, AskNoMachineLocalSessionQuestion) {
    const char* const kMachineLocal[] = {
        "session.GetPing",         "session.IsConnected", "session.ShouldPauseFlash", "session.GetNetworkLinkActive",
        "session.IsVoiceAllowed",  "setup.getTalking",    "setup.getMuted",           "setup.getJoinStatus",
        "setup.getHandshakeError", "setup.getMatchError", "setup.IsStrictNAT",        "setup.getCreationError",
        "setup.getMatchState",     "setup.isFinding",
    };
    const std::filesystem::path scripts = std::filesystem::path(YX_TEST_SOURCE_ROOT) / "data" / "Data" / "Script";
    ASSERT_TRUE(std::filesystem::is_directory(scripts)) << scripts;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scripts)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".lua")
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        for (const char* name : kMachineLocal)
            EXPECT_EQ(text.str().find(name), std::string::npos) << entry.path() << " calls " << name;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace Yx
