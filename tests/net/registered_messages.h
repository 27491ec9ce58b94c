// Checks every registered network message against the id table: each
// registered key has a row, and the message its factory makes carries the
// row's wire id, channel and loopback. Each test executable checks what it
// links; the program's test checks the whole program.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx::test {

// Answers how many keys are registered.
inline uint32_t ExpectRegisteredMessagesMatchTheirRows() {
    uint32_t registered = 0;
    for (uint32_t key = 0; key < 256; ++key) {
        if (!NetMessageRegistry::IsRegistered(uint8_t(key)))
            continue;
        ++registered;
        SCOPED_TRACE(key);
        const NetMessageRow* row = FindNetMessageRow(uint8_t(key));
        const std::unique_ptr<NetMessage> message(NetMessageRegistry::Create(uint8_t(key)));
        EXPECT_NE(row, nullptr) << "a message is registered under a key without a row";
        EXPECT_NE(message, nullptr);
        if (row == nullptr || message == nullptr)
            continue;
        EXPECT_EQ(message->Id(), row->wireId) << row->className;
        EXPECT_EQ(message->Channel(), row->channel) << row->className;
        EXPECT_EQ(message->Loopback(), row->loopback) << row->className;
    }
    return registered;
}

}  // namespace Yx::test
