/*
 * Turns messages into bytes and received bytes back into messages, and holds the table of
 * factories that makes the latter possible. Sending goes through WriteTo, which puts two header
 * bytes before the body; receiving goes through CreateFrom, which makes the object from the first
 * byte, checks the arrival channel and only then lets the body read itself. One Serialize per
 * class serves both directions, so the counted helpers branch on the stream's direction. On
 * reading they check a count before they size anything.
 */
#include "net/net_message.h"

#include <atomic>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/trace.h"
#include "core/wstring.h"
#include "net/net_message_ids.h"

namespace Yx {

namespace {

// One slot for each value of a uint8_t, so a key indexes the table without a range check.
constexpr uint32_t kKeyCount = 256;
// The relay byte of a message that is not relayed.
constexpr uint8_t kNoRelayByte = 0xFF;

// Function-local, so the table is ready for registrations that run during the static
// initialisation of other source files, in whatever order.
NetMessageRegistry::Factory* Factories() {
    static NetMessageRegistry::Factory factories[kKeyCount] = {};
    return factories;
}

// Set by Destroy, cleared by the next registration.
bool g_destroyed = false;

std::atomic<uint32_t>& Duplicates() {
    static std::atomic<uint32_t> duplicates{0};
    return duplicates;
}

// A counted array of fixed-width elements, each moved by moveOne.
template <class T, class MoveOne>
bool SerializeCounted(Stream& stream, Array<T>& values, uint32_t maxCount, const char* what, MoveOne&& moveOne) {
    uint32_t count = values.Count();
    // A write is checked before the count goes out, so a refused one adds nothing to the stream.
    if (stream.IsWriting() && !NetCountFits(stream, count, sizeof(T), maxCount, what))
        return false;
    if (!stream.SerializeU32(count))
        return false;
    if (!stream.IsWriting()) {
        // Cleared before the check, so a refused count leaves no old values behind.
        values.Clear();
        if (!NetCountFits(stream, count, sizeof(T), maxCount, what) || !values.TryResize(count))
            return false;
    }
    for (T& value : values) {
        if (!moveOne(value)) {
            // A half-read array is dropped; a failed write leaves the sender's values as they
            // were.
            if (!stream.IsWriting())
                values.Clear();
            return false;
        }
    }
    return true;
}

// A text of Char units as StringBase writes it, at most maxLength
// characters.
template <class Text, class Char>
bool SerializeCappedText(Stream& stream, Text& text, uint32_t maxLength, const char* what) {
    if (stream.IsWriting()) {
        // Length excludes the terminator, while the count on the wire includes it. With maxLength
        // 64 a text of 64 characters is written as 65 units, which is why the read below allows
        // maxLength + 1.
        if (text.Length() > maxLength) {
            Trace::Printf(TT_Net, TL_Error, "%s: a text of %u characters is above the maximum of %u", what,
                          text.Length(), maxLength);
            return false;
        }
        return text.Serialize(stream);
    }
    // Every failed return below leaves the text empty, since it is assigned only at the end.
    text.Clear();
    uint32_t count = 0;
    if (!stream.SerializeU32(count))
        return false;
    if (count == 0)
        return true;
    if (!NetCountFits(stream, count, sizeof(Char), maxLength + 1, what))
        return false;
    Array<Char> units(kMEMTAG_Network);
    if (!units.TryResize(count) || !stream.Serialize(units.Data(), count * uint32_t(sizeof(Char))))
        return false;
    // Units move in memory order, which is the format's little-endian. The
    // text ends at its first zero.
    units[count - 1] = Char(0);
    text.Assign(units.Data());
    return true;
}

}  // namespace

// As this is noexcept, a null from the allocator makes the new expression yield null without
// running the constructor.
void* NetMessage::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetMessage::operator delete(void* block) noexcept { Memory::Free(block); }

// Serialize follows the stream's direction, so the test keeps a reading stream from overwriting
// the fields of a message meant to be sent.
bool NetMessage::Write(Stream& stream) { return stream.IsWriting() && Serialize(stream); }

bool NetMessage::Read(Stream& stream) { return !stream.IsWriting() && Serialize(stream); }

void NetMessage::SetReceived(GameSession* session, int32_t sender, int32_t recipient) {
    m_session = session;
    m_sender = sender;
    m_recipient = recipient;
}

// The order of the calls is the wire order. When the body fails, the two header bytes have already
// gone to the stream, so the caller must discard what it holds.
bool NetMessage::WriteTo(Stream& stream) {
    uint8_t id = m_id;
    uint8_t relay = static_cast<uint8_t>(m_relay);
    return stream.IsWriting() && stream.SerializeU8(id) && stream.SerializeU8(relay) && Write(stream);
}

NetMessage* NetMessage::CreateFrom(const void* bytes, size_t size, int32_t connectionIndex, uint8_t arrivalChannel) {
    if (bytes == nullptr || size == 0) {
        Trace::Printf(TT_Net, TL_Warning, "NetMessage::CreateFrom: an empty payload on channel %u is dropped",
                      arrivalChannel);
        return nullptr;
    }
    MemReader reader(bytes, size);
    uint8_t id = 0;
    // Cannot run short: the payload has at least one byte.
    reader.SerializeU8(id);
    NetMessage* message = NetMessageRegistry::Create(id);
    if (message == nullptr) {
        Trace::Printf(TT_Net, TL_Warning, "NetMessage::CreateFrom: no message has the identifier %u", id);
        return nullptr;
    }
    // Only the System channel carries System messages, and it carries
    // nothing else but the pumps: a System message injected on a game
    // channel would skip the network session's checks.
    const bool systemClass = message->Channel() == kNetChannel_System;
    // Pumps may use any channel but share one identifier on the wire, so the class's own channel
    // says nothing about where one should arrive.
    const bool pump = message->Id() == kNetMsg_PumpSynchronized;
    uint8_t relay = kNoRelayByte;
    const char* refusal = nullptr;
    // The order matters: the last two tests also consume bytes, so a message on a wrong channel
    // never gets its body read. Between the game channels no mismatch is refused, because
    // SetChannel lets a sender move an instance.
    if (arrivalChannel >= kNetChannelCount)
        refusal = "the channel does not exist";
    else if (systemClass && arrivalChannel != kNetChannel_System)
        refusal = "a System message must arrive on the System channel";
    else if (!systemClass && !pump && arrivalChannel == kNetChannel_System)
        refusal = "the System channel carries only System messages";
    else if (!reader.SerializeU8(relay))
        refusal = "the relay byte is missing";
    else if (!message->Read(reader))
        refusal = "the body is refused";
    if (refusal != nullptr) {
        Trace::Printf(TT_Net, TL_Warning, "NetMessage::CreateFrom: %s (%u) on channel %u is dropped: %s",
                      NetMessageName(id), id, arrivalChannel, refusal);
        delete message;
        return nullptr;
    }
    // The byte 255 becomes -1 again, which is kNoRelay.
    message->m_relay = static_cast<int8_t>(relay);
    message->m_connection = connectionIndex;
    return message;
}

bool NetMessageRegistry::Register(uint8_t key, Factory factory) {
    if (factory == nullptr)
        return false;
    g_destroyed = false;
    Factory& slot = Factories()[key];
    const bool fresh = slot == nullptr;
    // Counting orders no other memory access, so relaxed is enough.
    if (!fresh)
        Duplicates().fetch_add(1, std::memory_order_relaxed);
    slot = factory;
    return fresh;
}

// Checks the flag first to tell a call after shut-down, which is logged, from a key that has no
// factory, which the caller reports.
NetMessage* NetMessageRegistry::Create(uint8_t key) {
    if (g_destroyed) {
        Trace::Printf(TT_Net, TL_Error, "NetMessageRegistry::Create: message %u asked for after shut-down", key);
        return nullptr;
    }
    const Factory factory = Factories()[key];
    return factory != nullptr ? factory() : nullptr;
}

bool NetMessageRegistry::IsRegistered(uint8_t key) { return Factories()[key] != nullptr; }

NetMessageRegistry::Factory NetMessageRegistry::Find(uint8_t key) { return Factories()[key]; }

// The count of duplicates is kept. As the slots are null again, registering a key afterwards
// counts as fresh.
void NetMessageRegistry::Destroy() {
    if (g_destroyed)
        return;
    Factory* factories = Factories();
    for (uint32_t key = 0; key < kKeyCount; ++key)
        factories[key] = nullptr;
    g_destroyed = true;
}

uint32_t NetMessageRegistry::DuplicateRegistrations() { return Duplicates().load(std::memory_order_relaxed); }

// When writing, only the cap applies, as there are no bytes left to measure against.
bool NetCountFits(Stream& stream, uint32_t count, uint32_t elementSize, uint32_t maxCount, const char* what) {
    if (count > maxCount) {
        Trace::Printf(TT_Net, TL_Error, "%s: a count of %u is above the maximum of %u", what, count, maxCount);
        return false;
    }
    // Multiplied in 64 bits: a count of 0x40000000 with 4-byte elements would wrap to 0 in 32 bits
    // and pass. With 40 bytes left, 10 words fit and 11 are refused.
    if (!stream.IsWriting() && uint64_t(count) * elementSize > stream.BytesLeft()) {
        Trace::Printf(TT_Net, TL_Error, "%s: a count of %u, but %llu bytes are left", what, count,
                      static_cast<unsigned long long>(stream.BytesLeft()));
        return false;
    }
    return true;
}

bool SerializeCountedWords(Stream& stream, Array<uint32_t>& values, uint32_t maxCount, const char* what) {
    return SerializeCounted(stream, values, maxCount, what,
                            [&](uint32_t& value) { return stream.SerializeU32(value); });
}

// Follows the same steps as SerializeCounted, but moves the elements as one block, since single
// bytes have no byte order.
bool SerializeCountedBytes(Stream& stream, Array<uint8_t>& values, uint32_t maxCount, const char* what) {
    uint32_t count = values.Count();
    if (stream.IsWriting() && !NetCountFits(stream, count, 1, maxCount, what))
        return false;
    if (!stream.SerializeU32(count))
        return false;
    if (!stream.IsWriting()) {
        values.Clear();
        if (!NetCountFits(stream, count, 1, maxCount, what) || !values.TryResize(count))
            return false;
    }
    // An empty array skips the stream call, so Data is not needed for it.
    if (count == 0 || stream.Serialize(values.Data(), count))
        return true;
    values.Clear();
    return false;
}

bool SerializeCountedFloats(Stream& stream, Array<float>& values, uint32_t maxCount, const char* what) {
    return SerializeCounted(stream, values, maxCount, what, [&](float& value) { return stream.SerializeF32(value); });
}

bool SerializeCappedString(Stream& stream, String& text, uint32_t maxLength, const char* what) {
    return SerializeCappedText<String, char>(stream, text, maxLength, what);
}

// Units are two bytes here, so the check against the bytes left counts each unit twice.
bool SerializeCappedWString(Stream& stream, WString& text, uint32_t maxLength, const char* what) {
    return SerializeCappedText<WString, char16_t>(stream, text, maxLength, what);
}

}  // namespace Yx
