/*
 * Holds two process-wide flags, both false at start; SetTransmit writes them together and Reset
 * clears them through it.
 */
#include "net/voice_chat.h"

namespace Yx {

namespace {
bool g_transmit = false;
bool g_speaking = false;
}  // namespace

void VoiceChat::SetTransmit(bool transmit, bool speaking) {
    g_transmit = transmit;
    g_speaking = speaking;
}

bool VoiceChat::IsTransmitting() { return g_transmit; }

bool VoiceChat::IsSpeaking() { return g_speaking; }

void VoiceChat::Reset() { SetTransmit(false, false); }

}  // namespace Yx
