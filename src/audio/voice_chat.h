// VoiceChat: players talking in a network session. The platform captures
// and compresses the local player's voice (platform/online/platform_voice.h);
// the session sends those bytes to the others and hands what arrives to
// OnVoicePacket (PlayVoice), which decompresses it into the sender's peer.
// Each peer plays its buffer through a user-fed PCM stream of the audio
// layer (11000 Hz, 16-bit mono) and reports whether its player talks.
//
// The transmit switch (SetTransmit) is process-wide: the local player
// controller sets it each tick whether or not a chat exists, and it reaches
// the current chat's recording.
//
// Voice is presentation: it runs in the session's frame update, outside the
// Game world, and carries only audio. Threading: main thread, except each
// peer's read callback, which the layer's stream thread calls under that
// peer's lock; the lock guards the peer's buffer and nothing else.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "platform/audio/audio_types.h"
#include "platform/os/os_sync.h"

namespace Yx {

class AudioSound;
class AudioSystem;
class PlatformVoice;

class VoicePeer {
public:
    static constexpr uint32_t kBufferBytes = 44000;  // 2 s at 11000 Hz, 16-bit mono

    explicit VoicePeer(uint64_t user) : user(user) {}
    VoicePeer(const VoicePeer&) = delete;
    VoicePeer& operator=(const VoicePeer&) = delete;

    // The layer's stream thread: fills data with buffered voice, silence
    // after it; an empty buffer marks the peer drained (the main thread then
    // pauses its channel: the layer may not be called from here).
    static AudioResult ReadCallback(AudioSound* sound, void* data, uint32_t bytes);

    uint8_t buffer[kBufferBytes];
    uint32_t buffered = 0;
    int32_t talkTimer = -1;  // ms of talking left; below 0: silent
    OsCriticalSection lock;
    AudioSound* sound = nullptr;
    uint32_t channel = 0;
    bool hasChannel = false;
    uint64_t user;
    int32_t references = 1;
    bool muted = false;
    std::atomic<bool> drained{false};
};

class VoiceChat {
public:
    static constexpr uint32_t kCaptureBytes = 1024;
    static constexpr uint32_t kDecompressBytes = 22000;
    static constexpr int32_t kTalkMs = 250;

    // The chat of the session: localUser is this machine's user; voice the
    // platform's voice functions, null without the platform's user
    // interface (nothing is captured or sent; received voice still plays).
    // Becomes the current chat.
    VoiceChat(uint64_t localUser, PlatformVoice* voice);
    // Shutdown.
    ~VoiceChat();
    VoiceChat(const VoiceChat&) = delete;
    VoiceChat& operator=(const VoiceChat&) = delete;

    // The chat the transmit switch reaches; null without one.
    static VoiceChat* Current();

    // The process-wide switch: transmit starts or stops recording on the
    // current chat; speaking (push-to-talk held) also raises the in-game
    // speaking indicator. Recorded whether or not a chat exists.
    static void SetTransmit(bool transmit, bool speaking);
    static bool IsTransmitting();
    static bool IsSpeaking();
    // Back to silent (session end, tests).
    static void Reset();

    // Clears the indicator, stops recording, removes every peer.
    void Shutdown();
    // Per frame: talk timers count down by dt in whole milliseconds, new
    // captured voice becomes the capture buffer, drained peers pause.
    void Update(float dt);
    // Voice from user: decompressed into its peer unless it has none or is
    // muted; a packet that would overflow the peer's 2 s is dropped.
    // Always true.
    bool OnVoicePacket(uint64_t user, const void* bytes, uint32_t length);
    bool PlayVoice(uint64_t user, const void* bytes, uint32_t length) { return OnVoicePacket(user, bytes, length); }

    // Counted registrations of a remote player (0 is no user).
    void AddPeer(uint64_t user);
    void RemovePeer(uint64_t user);
    // The same for the local user's own voice.
    void AddSelf();
    void RemoveSelf();
    // The peer's index, -1 without one.
    int32_t FindPeer(uint64_t user) const;
    bool IsPeerMuted(uint64_t user) const;
    void SetPeerMuted(uint64_t user, bool muted);
    // Whether user's peer (or the self peer) has talked in the last 250 ms.
    bool IsPeerTalking(uint64_t user) const;
    bool IsSelfTalking() const;
    const VoicePeer* Peer(uint64_t user) const;
    // The bytes waiting in user's peer (0 without one), read under its lock.
    uint32_t BufferedBytes(uint64_t user) const;

    // What the last Update captured, for the session to send.
    const uint8_t* Captured() const { return m_capture; }
    uint32_t CapturedLength() const { return m_capturedLength; }
    bool IsRecording() const { return m_transmitting; }

private:
    void ApplyTransmit(bool transmit, bool speaking);
    VoicePeer* MakePeer(uint64_t user);
    void DestroyPeer(VoicePeer* peer);
    // Unpauses the channel of peer after a packet.
    void Resume(VoicePeer& peer);
    static AudioSystem* Layer();

    uint64_t m_localUser;
    PlatformVoice* m_voice;
    uint8_t m_capture[kCaptureBytes];
    uint32_t m_capturedLength = 0;
    int16_t m_decompress[kDecompressBytes / 2];
    Array<VoicePeer*> m_peers;
    VoicePeer* m_self = nullptr;
    bool m_transmitting = false;
};

}  // namespace Yx
