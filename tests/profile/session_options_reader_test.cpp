// The session layer reads a peer's options text through the options record.
#include <gtest/gtest.h>

#include <string>

#include "net/session_messages.h"
#include "object/text/text_output_data_stream.h"
#include "profile/data/game_options.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(SessionOptionsReader, APeersOptionsAreReadThroughTheRecordOrRefused) {
    // The profile installs its reader at start-up.
    const PlayerOptionsReader installed = SetPlayerOptionsReader(nullptr);
    SetPlayerOptionsReader(installed);
    GameOptions options;
    options.fov = 70.0f;
    TextOutputDataStream text;
    ASSERT_TRUE(options.Write(text));
    String stored;
    ASSERT_TRUE(installed(text.Text(), stored));
    EXPECT_EQ(std::string(stored.CStr()), std::string(text.Text().CStr()));
    test::TraceCapture quiet;
    EXPECT_FALSE(installed(String("GameOptions { fov = "), stored));
}

}  // namespace
}  // namespace Yx
