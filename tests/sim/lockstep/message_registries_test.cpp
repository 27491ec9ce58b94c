// The two registries that turn a code byte into a message: what every byte
// makes, a second registration, and their destruction.
#include <gtest/gtest.h>

#include <memory>

#include "core/stream.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"
#include "net/net_msg_pump.h"
#include "sim/lockstep/input_message.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Both tables as registered, put back whatever a test did to them.
class MessageRegistries : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the
        // loop would never end.
        for (uint32_t code = 0; code < 256; ++code) {
            m_net[code] = NetMessageRegistry::Find(uint8_t(code));
            m_input[code] = InputMessageRegistry::Find(uint8_t(code));
        }
    }
    void TearDown() override {
        // Both tables are emptied first. Otherwise codes added by a test would remain, and putting
        // back an existing code would count as a duplicate registration.
        NetMessageRegistry::Destroy();
        InputMessageRegistry::Destroy();
        for (uint32_t code = 0; code < 256; ++code) {
            // A code that had no factory is skipped, so it is unregistered again after the test.
            if (m_net[code] != nullptr)
                NetMessageRegistry::Register(uint8_t(code), m_net[code]);
            if (m_input[code] != nullptr)
                InputMessageRegistry::Register(uint8_t(code), m_input[code]);
        }
    }

    NetMessageRegistry::Factory m_net[256] = {};
    InputMessageRegistry::Factory m_input[256] = {};
};

// Reads a message from its type byte alone, with no body behind it. Callers must accept null even
// for a registered code.
std::unique_ptr<InputMessage> ReadCode(uint8_t code) {
    const uint8_t bytes[1] = {code};
    MemReader reader(bytes, sizeof(bytes));
    return std::unique_ptr<InputMessage>(InputMessage::Read(reader, 0));
}

TEST_F(MessageRegistries, EveryByteMakesItsRegisteredKindOrNothing) {
    test::TraceCapture quiet;
    for (uint32_t code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // A packet of the identifier and the relay byte alone.
        const uint8_t packet[2] = {uint8_t(code), 0xFF};
        const std::unique_ptr<NetMessage> net(NetMessage::CreateFrom(packet, sizeof(packet), 0, kNetChannel_Immediate));
        // An unregistered code must give null. A registered one may also give null here, so its
        // identifier is checked only when a message was made.
        if (!NetMessageRegistry::IsRegistered(uint8_t(code))) {
            EXPECT_EQ(net, nullptr);
        } else if (net != nullptr) {
            // The message is compared with the wire identifier of its row and not with the code,
            // because the two can differ, as for key 18 below.
            EXPECT_EQ(net->Id(), FindNetMessageRow(uint8_t(code))->wireId);
        }
        const std::unique_ptr<InputMessage> input = ReadCode(uint8_t(code));
        if (!InputMessageRegistry::IsRegistered(uint8_t(code))) {
            EXPECT_EQ(input, nullptr);
        } else if (input != nullptr) {
            EXPECT_EQ(input->Type(), code);
        }
    }
    struct Case {
        uint8_t code;
        bool net;
        bool made;
    };
    // The loop above lets a registered code answer null, so these cases fix the outcome for chosen
    // codes by calling Create directly, without any packet. The two registries number their codes
    // separately; 0 is tried in both.
    for (const Case& c : {Case{0, true, false}, Case{69, true, false}, Case{127, true, false}, Case{140, true, false},
                          Case{18, true, true}, Case{0, false, false}, Case{15, false, false}, Case{11, false, true},
                          Case{13, false, true}, Case{14, false, true}}) {
        SCOPED_TRACE(testing::Message() << (c.net ? "network " : "input ") << int(c.code));
        if (c.net) {
            const std::unique_ptr<NetMessage> message(NetMessageRegistry::Create(c.code));
            EXPECT_EQ(message != nullptr, c.made);
        } else {
            const std::unique_ptr<InputMessage> message(InputMessageRegistry::Create(c.code));
            EXPECT_EQ(message != nullptr, c.made);
        }
    }
    // Key 18 makes the immediate pump, which carries the pumps' one wire id.
    const std::unique_ptr<NetMessage> pump(NetMessageRegistry::Create(kNetMsg_PumpImmediate));
    ASSERT_NE(dynamic_cast<NetMsgPumpImmediate*>(pump.get()), nullptr);
    EXPECT_EQ(pump->Id(), kNetMsg_PumpSynchronized);
    EXPECT_EQ(pump->Channel(), kNetChannel_Immediate);
    const std::unique_ptr<InputMessage> weapon(InputMessageRegistry::Create(kInputMsg_WeaponOperation));
    EXPECT_NE(dynamic_cast<InputMessage_WeaponOperation*>(weapon.get()), nullptr);
    EXPECT_EQ(weapon->PlayerIndex(), 0);
}

TEST_F(MessageRegistries, ASecondRegistrationReplacesTheFactoryAnswersFalseAndIsCounted) {
    // The counter is compared with its earlier value because it may already be above 0 when the
    // test starts.
    const uint32_t inputBefore = InputMessageRegistry::DuplicateRegistrations();
    EXPECT_FALSE(InputMessageRegistry::Register(kInputMsg_Pause, &InputMessage_Surrender::Create));
    EXPECT_EQ(InputMessageRegistry::DuplicateRegistrations(), inputBefore + 1);
    // Although Register answered false, the pause code now makes a surrender message: false
    // reports the duplicate, it does not mean the new factory was rejected.
    const std::unique_ptr<InputMessage> input(InputMessageRegistry::Create(kInputMsg_Pause));
    EXPECT_NE(dynamic_cast<InputMessage_Surrender*>(input.get()), nullptr);
    EXPECT_FALSE(InputMessageRegistry::Register(0, &InputMessage_Pause::Create));

    const uint32_t netBefore = NetMessageRegistry::DuplicateRegistrations();
    EXPECT_FALSE(NetMessageRegistry::Register(kNetMsg_Checksum, m_net[kNetMsg_Desync]));
    EXPECT_EQ(NetMessageRegistry::DuplicateRegistrations(), netBefore + 1);
    // Comparing the factory pointers shows the replacement without creating a message.
    EXPECT_EQ(NetMessageRegistry::Find(kNetMsg_Checksum), m_net[kNetMsg_Desync]);
}

TEST_F(MessageRegistries, DestroyEmptiesEachTableOnceAndCreateThenAnswersNullWithAnError) {
    // Without these two checks the test could pass on tables that were empty from the start.
    ASSERT_TRUE(NetMessageRegistry::IsRegistered(kNetMsg_Checksum));
    ASSERT_TRUE(InputMessageRegistry::IsRegistered(kInputMsg_Heartbeat));
    // The second round calls Destroy on tables that are already empty, which must be harmless.
    for (int call = 0; call < 2; ++call) {
        NetMessageRegistry::Destroy();
        InputMessageRegistry::Destroy();
    }
    for (uint32_t code = 0; code < 256; ++code) {
        EXPECT_EQ(NetMessageRegistry::Find(uint8_t(code)), nullptr) << code;
        EXPECT_FALSE(InputMessageRegistry::IsRegistered(uint8_t(code))) << code;
    }
    test::TraceCapture capture;
    EXPECT_EQ(NetMessageRegistry::Create(kNetMsg_Checksum), nullptr);
    // Each failed Create logs exactly one error, so the count goes to 1 and then to 2.
    EXPECT_EQ(capture.ErrorCount(), 1);
    EXPECT_EQ(InputMessageRegistry::Create(kInputMsg_Heartbeat), nullptr);
    EXPECT_EQ(capture.ErrorCount(), 2);
    // A registration afterwards starts a new table.
    EXPECT_TRUE(InputMessageRegistry::Register(kInputMsg_Heartbeat, m_input[kInputMsg_Heartbeat]));
    const std::unique_ptr<InputMessage> heartbeat(InputMessageRegistry::Create(kInputMsg_Heartbeat));
    EXPECT_NE(heartbeat, nullptr);
}

}  // namespace
}  // namespace Yx
