/*
 * Moves voice both ways between the platform's voice functions and the audio layer. Update pulls
 * captured bytes into a buffer the session reads, while OnVoicePacket decompresses incoming bytes
 * and appends them to the sender's VoicePeer, from which ReadCallback drains them on the stream
 * thread. The two threads meet in the peer's buffer, under its lock, and in the atomic drained
 * mark, which asks Update to pause a channel that Resume later starts again. A peer must be
 * registered before its packets count, and registrations are counted, so adds and removes must
 * balance.
 */
#include "audio/voice_chat.h"

#include <cstring>

#include "audio/audio_manager.h"
#include "platform/audio/audio_system.h"
#include "platform/online/platform_voice.h"

namespace Yx {

namespace {

bool g_transmit = false;
bool g_speaking = false;
VoiceChat* g_current = nullptr;

}  // namespace

// ---- The process-wide switch.

void VoiceChat::SetTransmit(bool transmit, bool speaking) {
    // The switch is stored before the chat is asked for, so it holds its value when no chat
    // exists. IsTransmitting reports this stored value, while IsRecording reports what a chat has
    // applied.
    g_transmit = transmit;
    g_speaking = speaking;
    if (g_current != nullptr)
        g_current->ApplyTransmit(transmit, speaking);
}

bool VoiceChat::IsTransmitting() { return g_transmit; }

bool VoiceChat::IsSpeaking() { return g_speaking; }

void VoiceChat::Reset() { SetTransmit(false, false); }

VoiceChat* VoiceChat::Current() { return g_current; }

// ---- The chat.

VoiceChat::VoiceChat(uint64_t localUser, PlatformVoice* voice)
    : m_localUser(localUser), m_voice(voice), m_peers(kMEMTAG_Sound) {
    // The first living chat keeps the place; one made while another is current is not reached by
    // SetTransmit. The stored switch is not applied here, so recording waits for the next
    // SetTransmit call.
    if (g_current == nullptr)
        g_current = this;
}

VoiceChat::~VoiceChat() {
    Shutdown();
    if (g_current == this)
        g_current = nullptr;
}

void VoiceChat::ApplyTransmit(bool transmit, bool speaking) {
    // SetTransmit may come every tick; only a change of transmit gets past this test, so recording
    // is not started again on each call.
    if (transmit == m_transmitting || m_voice == nullptr)
        return;
    m_transmitting = transmit;
    if (transmit) {
        m_voice->StartRecording();
        if (speaking)
            m_voice->SetInGameVoiceSpeaking(m_localUser, true);
    } else {
        m_voice->StopRecording();
        m_voice->SetInGameVoiceSpeaking(m_localUser, false);
    }
}

void VoiceChat::Shutdown() {
    if (m_voice != nullptr) {
        m_voice->SetInGameVoiceSpeaking(m_localUser, false);
        m_voice->StopRecording();
    }
    m_transmitting = false;
    // Peers go whatever their reference count. The self peer is in this array too, so it is
    // destroyed here and m_self is only cleared.
    for (VoicePeer* peer : m_peers)
        DestroyPeer(peer);
    m_peers.Clear();
    m_self = nullptr;
    m_capturedLength = 0;
}

AudioSystem* VoiceChat::Layer() {
    AudioManager* audio = AudioManager::Get();
    return audio != nullptr && audio->IsRunning() ? audio->LowLevelSystem() : nullptr;
}

void VoiceChat::Update(float dt) {
    // Cleared first, so captured bytes are offered for one frame only and a frame without new
    // voice reports length 0.
    m_capturedLength = 0;
    const int32_t elapsed = int32_t(dt * 1000.0f);
    // A timer at 0 still counts as talking. With 16 ms frames, 250 falls to 10 after 15 updates
    // and to -6 on the 16th, when the peer turns silent.
    for (VoicePeer* peer : m_peers)
        if (peer->talkTimer >= 0)
            peer->talkTimer -= elapsed;
    if (m_voice != nullptr) {
        uint32_t available = 0;
        uint32_t read = 0;
        if (m_voice->GetAvailableVoice(&available) == VoiceResult::kOk && available > 0 &&
            m_voice->GetVoice(m_capture, kCaptureBytes, &read) == VoiceResult::kOk && read > 0) {
            m_capturedLength = read;
            if (m_self != nullptr)
                m_self->talkTimer = kTalkMs;
        }
    }
    // The read callback may not call the layer: a peer it found empty is
    // paused here, unless voice arrived since.
    AudioSystem* layer = Layer();
    for (VoicePeer* peer : m_peers) {
        // The exchange takes and clears the mark in one step, so a mark the stream thread sets
        // afterwards stays for the next Update.
        if (!peer->drained.exchange(false) || !peer->hasChannel || layer == nullptr)
            continue;
        OsLock lock(peer->lock);
        if (peer->buffered == 0)
            layer->ChannelSetPaused(peer->channel, true);
    }
}

bool VoiceChat::OnVoicePacket(uint64_t user, const void* bytes, uint32_t length) {
    if (length == 0 || user == 0 || bytes == nullptr)
        return true;
    const int32_t index = FindPeer(user);
    if (index < 0)
        return true;
    VoicePeer& peer = *m_peers[uint32_t(index)];
    // Muted packets are dropped before decompression and leave the talk timer alone, so a muted
    // peer soon reads as silent.
    if (peer.muted)
        return true;
    // Bytes from another player: the decompressor refuses a malformed packet
    // and never writes past the scratch buffer.
    uint32_t written = 0;
    PlatformVoice decoder;
    PlatformVoice& voice = m_voice != nullptr ? *m_voice : decoder;
    if (voice.DecompressVoice(bytes, length, m_decompress, kDecompressBytes, &written, kVoiceSampleRate) !=
            VoiceResult::kOk ||
        written == 0)
        return true;
    {
        OsLock lock(peer.lock);
        // A packet is taken whole or not at all. With 30000 bytes waiting, 14000 more fill the
        // 44000 exactly, while 14002 are dropped and do not renew the talk timer.
        if (peer.buffered + written <= VoicePeer::kBufferBytes) {
            std::memcpy(peer.buffer + peer.buffered, m_decompress, written);
            peer.buffered += written;
            peer.talkTimer = kTalkMs;
        }
    }
    Resume(peer);
    return true;
}

void VoiceChat::Resume(VoicePeer& peer) {
    peer.drained.store(false);
    if (AudioSystem* layer = Layer(); layer != nullptr && peer.hasChannel)
        layer->ChannelSetPaused(peer.channel, false);
}

AudioResult VoicePeer::ReadCallback(AudioSound* sound, void* data, uint32_t bytes) {
    VoicePeer* peer = static_cast<VoicePeer*>(sound->GetUserData());
    uint8_t* out = static_cast<uint8_t*>(data);
    OsLock lock(peer->lock);
    // Only a read that finds nothing marks the peer drained. A read that empties the buffer
    // partway pads with silence, and the next one sets the mark if no voice came between.
    if (peer->buffered == 0) {
        std::memset(out, 0, bytes);
        peer->drained.store(true);
    } else if (peer->buffered < bytes) {
        std::memcpy(out, peer->buffer, peer->buffered);
        std::memset(out + peer->buffered, 0, bytes - peer->buffered);
        peer->buffered = 0;
    } else {
        std::memcpy(out, peer->buffer, bytes);
        // The rest moves to the front so that the oldest byte is always at offset 0. With 3000
        // bytes buffered and 2048 asked for, 952 move down; the ranges may overlap, hence memmove.
        std::memmove(peer->buffer, peer->buffer + bytes, peer->buffered - bytes);
        peer->buffered -= bytes;
    }
    return kAudioOk;
}

// ---- Peers.

VoicePeer* VoiceChat::MakePeer(uint64_t user) {
    auto* peer = new VoicePeer(user);
    AudioSystem* layer = Layer();
    if (layer == nullptr)
        return peer;  // buffers, plays nothing
    AudioStreamInfo info;
    info.lengthBytes = kDecompressBytes;
    info.channels = 1;
    info.rate = kVoiceSampleRate;
    info.decodeFrames = 1024;
    info.read = &VoicePeer::ReadCallback;
    info.user = peer;
    AudioSound* sound = nullptr;
    // The stream is live once made: its user data comes from info, never
    // written after, since the stream thread may already be reading it.
    if (layer->CreateStream(info, &sound) != kAudioOk || sound == nullptr)
        return peer;
    uint32_t channel = 0;
    if (layer->PlaySound(sound, true, &channel) != kAudioOk) {
        sound->Release();
        return peer;
    }
    layer->ChannelSetVolume(channel, 1.0f);
    // Set only once both the stream and its channel exist, so hasChannel implies a sound. A peer
    // that failed earlier has neither, and DestroyPeer copes with that.
    peer->sound = sound;
    peer->channel = channel;
    peer->hasChannel = true;
    return peer;
}

void VoiceChat::DestroyPeer(VoicePeer* peer) {
    // The stream goes first: once Release returns the layer calls its read
    // callback no more. The peer's lock is not held here, since the stream
    // thread takes it inside the layer's own lock.
    if (AudioSystem* layer = Layer(); layer != nullptr && peer->hasChannel)
        layer->ChannelStop(peer->channel);
    // Released even when the layer is gone and the channel could not be stopped.
    if (peer->sound != nullptr)
        peer->sound->Release();
    delete peer;
}

void VoiceChat::AddPeer(uint64_t user) {
    if (user == 0)
        return;
    const int32_t index = FindPeer(user);
    if (index >= 0) {
        ++m_peers[uint32_t(index)]->references;
        return;
    }
    // A new peer starts with one reference, so two AddPeer calls need two RemovePeer calls before
    // it is destroyed.
    m_peers.PushBack(MakePeer(user));
}

void VoiceChat::RemovePeer(uint64_t user) {
    const int32_t index = FindPeer(user);
    if (index < 0)
        return;
    VoicePeer* peer = m_peers[uint32_t(index)];
    if (--peer->references > 0)
        return;
    m_peers.RemoveAt(uint32_t(index));
    // RemoveSelf also ends here. m_self must be cleared before the delete, or Update would write
    // its talk timer into freed memory.
    if (peer == m_self)
        m_self = nullptr;
    DestroyPeer(peer);
}

void VoiceChat::AddSelf() {
    if (m_self != nullptr) {
        ++m_self->references;
        return;
    }
    if (m_localUser == 0)
        return;
    m_self = MakePeer(m_localUser);
    m_peers.PushBack(m_self);
}

void VoiceChat::RemoveSelf() {
    if (m_self != nullptr)
        RemovePeer(m_self->user);
}

int32_t VoiceChat::FindPeer(uint64_t user) const {
    for (uint32_t i = 0; i < m_peers.Count(); ++i)
        if (m_peers[i]->user == user)
            return int32_t(i);
    return -1;
}

const VoicePeer* VoiceChat::Peer(uint64_t user) const {
    const int32_t index = FindPeer(user);
    return index >= 0 ? m_peers[uint32_t(index)] : nullptr;
}

uint32_t VoiceChat::BufferedBytes(uint64_t user) const {
    const int32_t index = FindPeer(user);
    if (index < 0)
        return 0;
    // The array holds plain pointers, so this const method can still take the peer's lock.
    VoicePeer& peer = *m_peers[uint32_t(index)];
    OsLock lock(peer.lock);
    return peer.buffered;
}

bool VoiceChat::IsPeerMuted(uint64_t user) const {
    const VoicePeer* peer = Peer(user);
    return peer != nullptr && peer->muted;
}

void VoiceChat::SetPeerMuted(uint64_t user, bool muted) {
    const int32_t index = FindPeer(user);
    // Voice already buffered plays on; the mute affects only later packets and is lost with the
    // peer.
    if (index >= 0)
        m_peers[uint32_t(index)]->muted = muted;
}

bool VoiceChat::IsPeerTalking(uint64_t user) const {
    const VoicePeer* peer = Peer(user);
    return peer != nullptr && peer->talkTimer >= 0;
}

bool VoiceChat::IsSelfTalking() const { return m_self != nullptr && m_self->talkTimer >= 0; }

}  // namespace Yx
