// The application's steps that the start-up registrations lean on: the
// configure step finds every class the game fetches, and the shut-down
// destroys the message registries, the input one first and the network one
// last.
#include <gtest/gtest.h>

#include <string>

#include "app/game_app.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"
#include "sim/lockstep/input_message.h"
#include "support/registrations.h"

namespace Yx {
namespace {

class RegistrationStepsApp : public GameApp {
public:
    using GameApp::RegisterTypes;
    using GameApp::RunShutdownStep;
};

TEST(GameAppRegisterTypes, EveryClassTheGameFetchesExistsAfterTheConfigureStep) {
    RegistrationStepsApp app;
    app.RegisterTypes();
    int fetched = 0;
    std::string missing;
    for (const test::ClassTypeRow& row : test::kClassTypes) {
        if ((row.flags & test::kGameTypeFetch) == 0)
            continue;
        ++fetched;
        if (test::IsClassTypeRequired(row) && TypeRegistry::FindByName(row.name) == nullptr)
            missing += std::string(" ") + row.name + " (" + row.owner + ")";
    }
    EXPECT_EQ(fetched, 117);
    EXPECT_TRUE(missing.empty()) << "classes the game fetches that do not exist:" << missing;
    // The four built on their first fetch elsewhere register like every other.
    for (const char* name : {"ExplosionData", "CoreStanceSet", "DismembermentInfo", "DamageState"})
        EXPECT_NE(TypeRegistry::FindByName(name), nullptr) << name;
}

TEST(GameAppShutdown, DestroysTheInputRegistryFirstAndTheNetworkRegistryLast) {
    NetMessageRegistry::Factory net[256];
    InputMessageRegistry::Factory input[256];
    for (uint32_t code = 0; code < 256; ++code) {
        net[code] = NetMessageRegistry::Find(uint8_t(code));
        input[code] = InputMessageRegistry::Find(uint8_t(code));
    }
    ASSERT_TRUE(InputMessageRegistry::IsRegistered(kInputMsg_Heartbeat));
    ASSERT_TRUE(NetMessageRegistry::IsRegistered(kNetMsg_Checksum));
    RegistrationStepsApp app;
    app.RunShutdownStep(1);
    EXPECT_FALSE(InputMessageRegistry::IsRegistered(kInputMsg_Heartbeat));
    EXPECT_TRUE(NetMessageRegistry::IsRegistered(kNetMsg_Checksum));
    app.RunShutdownStep(15);
    EXPECT_FALSE(NetMessageRegistry::IsRegistered(kNetMsg_Checksum));
    // A second shut-down finds both gone and does nothing.
    app.RunShutdownStep(1);
    app.RunShutdownStep(15);
    for (uint32_t code = 0; code < 256; ++code) {
        if (net[code] != nullptr)
            NetMessageRegistry::Register(uint8_t(code), net[code]);
        if (input[code] != nullptr)
            InputMessageRegistry::Register(uint8_t(code), input[code]);
    }
}

}  // namespace
}  // namespace Yx
