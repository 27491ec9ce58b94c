#include "net/text_chat.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(TextChat, OneRecordUpdatedByFramesUntilFreed) {
    EXPECT_EQ(TextChat::Get(), nullptr);
    TextChat* chat = TextChat::Create();
    EXPECT_EQ(TextChat::Create(), chat);
    chat->Update(0.5f);
    chat->Update(-1.0f);  // a bad frame time moves nothing
    EXPECT_EQ(chat->Clock(), 0.5f);
    TextChat::Free();
    EXPECT_EQ(TextChat::Get(), nullptr);
}

}  // namespace
}  // namespace Yx
