#include "net/net_message.h"

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/trace.h"

namespace Yx {

namespace {

constexpr uint32_t kIdCount = 256;

NetMessageRegistry::Factory* Factories() {
    static NetMessageRegistry::Factory factories[kIdCount] = {};
    return factories;
}

// Checks a count read from the wire before anything is sized by it.
bool CountFits(Stream& stream, uint32_t count, uint32_t elementSize, uint32_t maxCount, const char* what) {
    if (count > maxCount) {
        Trace::Printf(TT_Net, TL_Error, "%s: a count of %u is above the maximum of %u", what, count, maxCount);
        return false;
    }
    if (uint64_t(count) * elementSize > stream.BytesLeft()) {
        Trace::Printf(TT_Net, TL_Error, "%s: a count of %u, but %llu bytes are left", what, count,
                      static_cast<unsigned long long>(stream.BytesLeft()));
        return false;
    }
    return true;
}

}  // namespace

void* NetMessage::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetMessage::operator delete(void* block) noexcept { Memory::Free(block); }

bool NetMessage::Write(Stream& stream) { return stream.IsWriting() && Serialize(stream); }

bool NetMessage::Read(Stream& stream) { return !stream.IsWriting() && Serialize(stream); }

void NetMessage::SetReceived(GameSession* session, int32_t sender, int32_t recipient) {
    m_session = session;
    m_sender = sender;
    m_recipient = recipient;
}

bool NetMessage::WriteMessage(Stream& stream, NetMessage& message) {
    uint8_t id = message.Id();
    return stream.IsWriting() && stream.Serialize(&id, 1) && message.Write(stream);
}

NetMessage* NetMessage::ReadMessage(Stream& stream) {
    uint8_t id = 0;
    if (stream.IsWriting() || !stream.Serialize(&id, 1))
        return nullptr;
    NetMessage* message = NetMessageRegistry::Create(id);
    if (message == nullptr) {
        Trace::Printf(TT_Net, TL_Error, "NetMessage::ReadMessage: no message has the identifier %u", id);
        return nullptr;
    }
    if (!message->Read(stream)) {
        Trace::Printf(TT_Net, TL_Error, "NetMessage::ReadMessage: the payload of message %u is refused", id);
        delete message;
        return nullptr;
    }
    return message;
}

bool NetMessageRegistry::Register(uint8_t id, Factory factory) {
    Factory& slot = Factories()[id];
    if (slot != nullptr || factory == nullptr)
        return false;
    slot = factory;
    return true;
}

NetMessage* NetMessageRegistry::Create(uint8_t id) {
    const Factory factory = Factories()[id];
    return factory != nullptr ? factory() : nullptr;
}

bool NetMessageRegistry::IsRegistered(uint8_t id) { return Factories()[id] != nullptr; }

bool SerializeCountedWords(Stream& stream, Array<uint32_t>& values, uint32_t maxCount, const char* what) {
    uint32_t count = values.Count();
    if (!stream.SerializeU32(count))
        return false;
    if (!stream.IsWriting()) {
        values.Clear();
        if (!CountFits(stream, count, sizeof(uint32_t), maxCount, what) || !values.TryResize(count))
            return false;
    }
    for (uint32_t& value : values)
        if (!stream.SerializeU32(value))
            return false;
    return true;
}

bool SerializeCountedBytes(Stream& stream, Array<uint8_t>& values, uint32_t maxCount, const char* what) {
    uint32_t count = values.Count();
    if (!stream.SerializeU32(count))
        return false;
    if (!stream.IsWriting()) {
        values.Clear();
        if (!CountFits(stream, count, 1, maxCount, what) || !values.TryResize(count))
            return false;
    }
    return count == 0 || stream.Serialize(values.Data(), count);
}

}  // namespace Yx
