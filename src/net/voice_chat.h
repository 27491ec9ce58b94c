// VoiceChat: the session layer's voice transmission switch. The local
// player controller decides each tick whether this machine transmits and
// whether the player is speaking (push-to-talk held); the voice transport
// arrives with the voice service, so until then the switch only records
// what it was told.
//
// Main thread only; the state is process-wide and local to this machine.
#pragma once

namespace Yx {

class VoiceChat {
public:
    // transmit: this machine's voice goes out; speaking: the player holds
    // a push-to-talk button (only meaningful with push-to-talk on).
    static void SetTransmit(bool transmit, bool speaking);
    static bool IsTransmitting();
    static bool IsSpeaking();
    // Back to silent (session end, tests).
    static void Reset();
};

}  // namespace Yx
