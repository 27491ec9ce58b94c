// NetMessage: one message of the session layer's transport, and the
// registry that makes a received message from its identifier byte.
//
// Wire form: the identifier as one byte, then the payload, which the message
// moves through the symmetric byte stream (numbers 32-bit little-endian).
// A reader checks every count against the bytes left and against the
// protocol maximum of its kind before it allocates, so a hostile or
// truncated packet is refused (logged), never applied.
//
// Messages come from the engine allocator (kMEMTAG_Network). The sender owns
// a message until it hands it to a session; a received message is owned by
// the transport, which deletes it after Handle. Threading: main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"

namespace Yx {

class GameSession;
class Stream;

enum NetChannel : uint8_t {
    kNetChannel_Synchronized = 0,  // reliable, in send order
    kNetChannel_Immediate = 1,     // reliable, ahead of the synchronised queue
};

// Protocol maxima of the counts messages carry.
inline constexpr uint32_t kNetMaxChecksumEntries = 1024;
inline constexpr uint32_t kNetMaxInputMessageBytes = 4096;
// Characters of a chat text, the terminator included.
inline constexpr uint32_t kNetMaxChatChars = 200;
// Entries of one drop-synchronisation response: the buffer's history and
// queue of one player, far below this in play.
inline constexpr uint32_t kNetMaxSyncEntries = 4096;

class NetMessage {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    NetMessage(uint8_t id, uint8_t channel) : m_id(id), m_channel(channel) {}
    virtual ~NetMessage() = default;
    NetMessage(const NetMessage&) = delete;
    NetMessage& operator=(const NetMessage&) = delete;

    // The receiver's effect; the session has filled the header.
    virtual void Handle() {}
    // Writes the payload when stream writes; false otherwise or when the
    // stream refuses bytes.
    bool Write(Stream& stream);
    // Fills the payload from a reading stream; false (logged) when it runs
    // short or a count exceeds what is left or the kind's maximum.
    bool Read(Stream& stream);

    uint8_t Id() const { return m_id; }
    uint8_t Channel() const { return m_channel; }
    GameSession* Session() const { return m_session; }
    int32_t Sender() const { return m_sender; }
    int32_t Recipient() const { return m_recipient; }
    // Filled by the session on receipt.
    void SetReceived(GameSession* session, int32_t sender, int32_t recipient);

    // The identifier byte, then the payload.
    static bool WriteMessage(Stream& stream, NetMessage& message);
    // A message from its identifier byte and payload; null (logged) for an
    // unregistered identifier or a refused payload. The caller owns it.
    static NetMessage* ReadMessage(Stream& stream);

protected:
    // Moves the payload in the stream's direction.
    virtual bool Serialize(Stream& stream) = 0;

private:
    GameSession* m_session = nullptr;
    int32_t m_sender = -1;
    int32_t m_recipient = -1;
    uint8_t m_id;
    uint8_t m_channel;
};

// The factories by identifier. Registration happens at static
// initialisation (YX_NET_MESSAGE), so the registering library is linked
// whole-archive.
class NetMessageRegistry {
public:
    using Factory = NetMessage* (*)();
    // False when id already has a factory (the first stays).
    static bool Register(uint8_t id, Factory factory);
    static NetMessage* Create(uint8_t id);
    static bool IsRegistered(uint8_t id);
};

// Registers Class (default-constructible, with a static kId) at static
// initialisation.
#define YX_NET_MESSAGE(Class)               \
    static const bool Class##_registered_ = \
        ::Yx::NetMessageRegistry::Register(Class::kId, []() -> ::Yx::NetMessage* { return new Class(); })

// Counted arrays of the wire: a u32 count, then the elements. A read whose
// count exceeds maxCount or the bytes left is refused (logged with what) and
// leaves values empty.
bool SerializeCountedWords(Stream& stream, Array<uint32_t>& values, uint32_t maxCount, const char* what);
bool SerializeCountedBytes(Stream& stream, Array<uint8_t>& values, uint32_t maxCount, const char* what);

}  // namespace Yx
