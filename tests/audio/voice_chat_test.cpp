// Voice chat on the offline output: received voice at its level, talk
// timers, the paused stream, mutes, registrations, the 2 s buffer, capture
// and the transmit switch.
#include <gtest/gtest.h>

#include "voice_chat_fixture.h"

namespace Yx::test {
namespace {

double Energy(const std::vector<float>& stereo) {
    double sum = 0.0;
    for (size_t i = 0; i < stereo.size(); i += 2)
        sum += double(stereo[i]) * double(stereo[i]);
    return sum;
}

// A second of a 300 Hz tone at half scale sent as packets comes out of the
// offline output with the tone's energy (the stream's rate converted to the
// output's), once the silence queued before it has played.
TEST_F(VoiceChatFixture, ReceivedVoiceComesOutAtItsLevel) {
    chat->AddPeer(kFriend);
    const std::vector<int16_t> tone = Tone11k(1.0, 300.0, 0.5);
    Send(kFriend, Packets(tone));
    EXPECT_LE(chat->BufferedBytes(kFriend), uint32_t(tone.size() * 2));
    double input = 0.0;
    for (int16_t s : tone)
        input += std::pow(double(s) / 32768.0, 2.0);
    input *= double(kAudioOutputRate) / kVoiceSampleRate;
    const double output = Energy(Run(3.0));
    EXPECT_NEAR(output / input, 1.0, 0.1);
    EXPECT_EQ(chat->BufferedBytes(kFriend), 0u);
}

// 250 ms after the last packet, counted in whole milliseconds of the steps
// (33 of 1/30 s), the player is silent again; a muted one never talks.
TEST_F(VoiceChatFixture, TalkTimersEndAQuarterSecondAfterTheLastPacket) {
    chat->AddPeer(kFriend);
    EXPECT_FALSE(chat->IsPeerTalking(kFriend));
    Send(kFriend, Packets(Tone11k(0.1, 300.0, 0.5)));
    for (int step = 0; step < 7; ++step) {
        EXPECT_TRUE(chat->IsPeerTalking(kFriend)) << step;
        chat->Update(1.0f / 30.0f);
    }
    EXPECT_TRUE(chat->IsPeerTalking(kFriend));  // 250 - 7 x 33 = 19 ms left
    chat->Update(1.0f / 30.0f);
    EXPECT_FALSE(chat->IsPeerTalking(kFriend));

    // Drained first: the stream thread reads the buffer at its own pace, so
    // only an empty one stays still while the muted packets arrive.
    Run(1.0);
    ASSERT_EQ(chat->BufferedBytes(kFriend), 0u);
    chat->SetPeerMuted(kFriend, true);
    EXPECT_TRUE(chat->IsPeerMuted(kFriend));
    Send(kFriend, Packets(Tone11k(0.1, 300.0, 0.5)));
    EXPECT_FALSE(chat->IsPeerTalking(kFriend));
    EXPECT_EQ(chat->BufferedBytes(kFriend), 0u);
    EXPECT_FALSE(chat->IsPeerMuted(0x99));  // no peer
}

// The stream starts paused; a packet resumes it; once its buffer ran dry
// the next update pauses it, and the next packet resumes it again.
TEST_F(VoiceChatFixture, AnEmptyBufferPausesTheStreamAndAPacketResumesIt) {
    chat->AddPeer(kFriend);
    EXPECT_TRUE(Paused(kFriend));
    Send(kFriend, Packets(Tone11k(0.2, 300.0, 0.5)));
    EXPECT_FALSE(Paused(kFriend));
    Run(2.0);
    chat->Update(0.01f);
    EXPECT_TRUE(Paused(kFriend));
    Send(kFriend, Packets(Tone11k(0.2, 300.0, 0.5)));
    EXPECT_FALSE(Paused(kFriend));
}

// Two registrations need two removals; the self peer counts alike; no user
// (0) and packets of strangers change nothing.
TEST_F(VoiceChatFixture, RegistrationsAreCounted) {
    chat->AddPeer(kFriend);
    chat->AddPeer(kFriend);
    chat->AddPeer(0);
    EXPECT_EQ(chat->FindPeer(kFriend), 0);
    EXPECT_EQ(chat->FindPeer(0), -1);
    chat->RemovePeer(kFriend);
    EXPECT_EQ(chat->FindPeer(kFriend), 0);
    chat->RemovePeer(kFriend);
    EXPECT_EQ(chat->FindPeer(kFriend), -1);
    chat->RemovePeer(kFriend);  // none left: nothing

    chat->AddSelf();
    chat->AddSelf();
    EXPECT_GE(chat->FindPeer(kLocal), 0);
    chat->RemoveSelf();
    EXPECT_GE(chat->FindPeer(kLocal), 0);
    chat->RemoveSelf();
    EXPECT_EQ(chat->FindPeer(kLocal), -1);
    Send(0x1234, Packets(Tone11k(0.1, 300.0, 0.5)));  // no such peer
}

// Voice beyond the 2 s buffer is dropped packet by packet; the stream is
// resumed all the same.
TEST_F(VoiceChatFixture, APacketThatWouldOverflowTheBufferIsDropped) {
    chat->AddPeer(kFriend);
    const auto packets = Packets(Tone11k(2.5, 300.0, 0.5));
    Send(kFriend, packets);
    // Full to within a frame and what the stream thread may have read
    // meanwhile (its ring takes at most the 22000-byte scratch), never past
    // the 2 s.
    const uint32_t frame = kVoiceMaxFrameSamples * 2;
    const uint32_t streamRing = 22000;
    EXPECT_LE(chat->BufferedBytes(kFriend), VoicePeer::kBufferBytes);
    EXPECT_GT(chat->BufferedBytes(kFriend) + frame + streamRing, VoicePeer::kBufferBytes);
    EXPECT_FALSE(Paused(kFriend));
    // A malformed packet is refused and adds nothing (the stream thread may
    // still be taking bytes out meanwhile).
    const uint8_t junk[8] = {200, 0, 0, 0, 0, 0, 1, 2};
    const uint32_t before = chat->BufferedBytes(kFriend);
    EXPECT_TRUE(chat->OnVoicePacket(kFriend, junk, sizeof junk));
    EXPECT_LE(chat->BufferedBytes(kFriend), before);
}

// The switch records and starts the current chat's recording; captured
// voice waits for the session and makes the self peer talk; switching off
// stops recording and the indicator.
TEST_F(VoiceChatFixture, TheTransmitSwitchRecordsAndCaptures) {
    chat->AddSelf();
    VoiceChat::SetTransmit(true, true);
    EXPECT_TRUE(VoiceChat::IsTransmitting());
    EXPECT_TRUE(voice.IsRecording());
    EXPECT_TRUE(voice.IsInGameVoiceSpeaking());
    EXPECT_TRUE(source.running);
    source.queued = Tone11k(0.1, 300.0, 0.5);
    chat->Update(0.01f);
    EXPECT_EQ(chat->CapturedLength(), VoiceFrameBytes(1100));
    EXPECT_TRUE(chat->IsSelfTalking());
    chat->Update(0.01f);
    EXPECT_EQ(chat->CapturedLength(), 0u);  // nothing new
    VoiceChat::SetTransmit(false, false);
    EXPECT_FALSE(voice.IsRecording());
    EXPECT_FALSE(voice.IsInGameVoiceSpeaking());

    // Without the platform's voice the switch only records.
    chat.reset();
    VoiceChat quiet(kLocal, nullptr);
    VoiceChat::SetTransmit(true, false);
    EXPECT_TRUE(VoiceChat::IsTransmitting());
    EXPECT_FALSE(quiet.IsRecording());
}

}  // namespace
}  // namespace Yx::test
