// Concurrency: packets, registrations and removals on the main thread while
// the layer's stream thread reads the peers' buffers (run under
// ThreadSanitizer in the concurrency build).
#include <gtest/gtest.h>

#include "voice_chat_fixture.h"

namespace Yx::test {
namespace {

TEST_F(VoiceChatFixture, ConcurrencyPacketsAndRemovalsBesideTheStreamThread) {
    const auto packets = Packets(Tone11k(0.4, 300.0, 0.5));
    for (int round = 0; round < 20; ++round) {
        chat->AddPeer(kFriend);
        chat->AddPeer(kFriend + 1);
        Send(kFriend, packets);
        Send(kFriend + 1, packets);
        Run(0.05 * (round % 4 + 1));  // the stream thread refills the rings meanwhile
        chat->Update(0.05f);
        chat->RemovePeer(kFriend);
        Send(kFriend + 1, packets);
        Run(0.05);
        chat->RemovePeer(kFriend + 1);
    }
    EXPECT_EQ(chat->FindPeer(kFriend), -1);
    EXPECT_EQ(chat->FindPeer(kFriend + 1), -1);
}

}  // namespace
}  // namespace Yx::test
