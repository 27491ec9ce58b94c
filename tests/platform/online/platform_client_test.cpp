#include "platform/online/platform_client.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

class LoggedOnClient final : public PlatformClient {
public:
    bool Init() override { return available = true; }
    bool IsAvailable() const override { return available; }
    bool IsLoggedOn() const override { return available; }
    uint64_t UserId() const override { return 0x0110000100ABCDEFull; }
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}
    void Shutdown() override { available = false; }
    bool available = false;
};

TEST(PlatformClient, DefaultAnswersUnavailable) {
    PlatformClient& client = PlatformClient::Get();
    EXPECT_FALSE(client.Init());
    EXPECT_FALSE(client.IsAvailable());
    EXPECT_FALSE(client.IsLoggedOn());
    EXPECT_EQ(client.UserId(), 0u);
    client.WriteMiniDump(0xC0000005u, nullptr, 10);
    client.Shutdown();
}

TEST(PlatformClient, SetInstallsAndRestores) {
    LoggedOnClient online;
    EXPECT_EQ(PlatformClient::Set(&online), nullptr);
    ASSERT_EQ(&PlatformClient::Get(), &online);
    EXPECT_TRUE(PlatformClient::Get().Init());
    EXPECT_TRUE(PlatformClient::Get().IsLoggedOn());
    const uint64_t id = PlatformClient::Get().UserId();
    EXPECT_EQ(UserIdHigh(id), 0x01100001u);
    EXPECT_EQ(UserIdLow(id), 0x00ABCDEFu);
    EXPECT_EQ(PlatformClient::Set(nullptr), &online);
    EXPECT_FALSE(PlatformClient::Get().IsAvailable());
}

}  // namespace
}  // namespace Yx
