// NetMessage: one message of the session layer's transport, and the
// registry that makes a received message from its identifier byte.
//
// Wire form: the identifier byte, the relay byte (the relay index, -1 as
// 255), then the body, which the message moves through the symmetric byte
// stream (numbers little-endian). Nothing else of the header travels: the
// receiver knows the connection a payload came on, the session fills in the
// sender, and channel and loopback keep the class's values. A body reader
// checks every count against the bytes left and against the field's cap
// before it allocates, so a hostile or truncated payload is refused
// (logged), never applied.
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
class NetSession;
class Stream;
class String;
class WString;

// Each channel is an ordering stream of its own.
enum NetChannel : uint8_t {
    kNetChannel_Synchronized = 0,  // reliable, in send order; to the game session
    kNetChannel_Immediate = 1,     // reliable, in send order; to the game session
    kNetChannel_System = 2,        // reliable, in send order; handled by the network session
    kNetChannel_Unreliable = 3,    // no guarantee of delivery or order; to the game session
};
inline constexpr uint8_t kNetChannelCount = 4;

// Protocol maxima of the counts messages carry.
inline constexpr uint32_t kNetMaxChecksumEntries = 1024;
inline constexpr uint32_t kNetMaxInputMessageBytes = 4096;
// Characters of a chat text, the terminator included.
inline constexpr uint32_t kNetMaxChatChars = 200;
// Entries of one drop-synchronisation response: the buffer's history and
// queue of one player, far below this in play.
inline constexpr uint32_t kNetMaxSyncEntries = 4096;
// Characters of a player's or a session's name.
inline constexpr uint32_t kNetMaxNameChars = 64;
// Players of one session: the socket's connections.
inline constexpr uint32_t kNetMaxPlayers = 16;

class NetMessage {
public:
    // The relay byte of a message that is not relayed.
    static constexpr int8_t kNoRelay = -1;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    NetMessage(uint8_t id, uint8_t channel, bool loopback = false)
        : m_id(id), m_channel(channel), m_loopback(loopback) {}
    virtual ~NetMessage() = default;
    NetMessage(const NetMessage&) = delete;
    NetMessage& operator=(const NetMessage&) = delete;

    // The receiver's effect (or the sender's, for local handling); the
    // session has filled the header.
    virtual void Handle() {}
    // Writes the body when stream writes; false otherwise or when the
    // stream refuses bytes or a field is beyond its cap.
    bool Write(Stream& stream);
    // Fills the body from a reading stream; false (logged) when it runs
    // short or a count exceeds what is left or the field's cap.
    bool Read(Stream& stream);

    uint8_t Id() const { return m_id; }
    uint8_t Channel() const { return m_channel; }
    // A sender may send an instance on another channel or with local
    // handling switched.
    void SetChannel(uint8_t channel) { m_channel = channel; }
    bool Loopback() const { return m_loopback; }
    void SetLoopback(bool loopback) { m_loopback = loopback; }
    // Travels on the wire: kNoRelay, else on the way to a relaying peer the
    // final recipient's player index, after the relay the first sender's.
    int8_t RelayIndex() const { return m_relay; }
    void SetRelayIndex(int8_t index) { m_relay = index; }
    // The socket connection the payload arrived on (-1 before).
    int32_t ConnectionIndex() const { return m_connection; }
    void SetConnectionIndex(int32_t index) { m_connection = index; }
    // The receiving network session; null until one fills it.
    NetSession* NetworkSession() const { return m_netSession; }
    void SetNetworkSession(NetSession* session) { m_netSession = session; }

    // The receiving game session, the sender's player index and the
    // recipient's, filled by the session on receipt.
    GameSession* Session() const { return m_session; }
    int32_t Sender() const { return m_sender; }
    int32_t Recipient() const { return m_recipient; }
    void SetReceived(GameSession* session, int32_t sender, int32_t recipient);

    // Appends the wire form: the identifier byte, the relay byte, the body.
    bool WriteTo(Stream& stream);
    // The message of one received payload, or null (one warning): an empty
    // payload, an unregistered identifier, a payload without its relay byte,
    // a body the reader refuses or cannot complete, a class of the System
    // channel that did not arrive on it, or a payload on the System channel
    // whose class is neither System nor a pump. The caller owns the message.
    static NetMessage* CreateFrom(const void* bytes, size_t size, int32_t connectionIndex, uint8_t arrivalChannel);

protected:
    // Moves the body in the stream's direction.
    virtual bool Serialize(Stream& stream) = 0;

private:
    NetSession* m_netSession = nullptr;
    GameSession* m_session = nullptr;
    int32_t m_sender = -1;
    int32_t m_recipient = -1;
    int32_t m_connection = -1;
    int8_t m_relay = kNoRelay;
    uint8_t m_id;
    uint8_t m_channel;
    bool m_loopback;
};

// The factories by registration key: a 256-entry table indexed by the key
// byte. Registration happens at static initialisation (YX_NET_MESSAGE), so
// the registering library is linked whole-archive. A failed network start-up
// leaves the table whole (the loopback session reads every lock-step message
// through it); the application's shut-down destroys it last.
class NetMessageRegistry {
public:
    using Factory = NetMessage* (*)();
    // Enters the factory under key; a second registration of a key replaces
    // the factory, answers false and is counted: with static initialisation
    // across libraries the order of two registrations is not defined, so no
    // key may be registered twice. A registration after Destroy starts a new
    // table.
    static bool Register(uint8_t key, Factory factory);
    // A new message of key's class; null without a factory, and null with
    // one logged error once the table is destroyed.
    static NetMessage* Create(uint8_t key);
    static bool IsRegistered(uint8_t key);
    // The factory under key, or null.
    static Factory Find(uint8_t key);
    // Second registrations since the process started.
    static uint32_t DuplicateRegistrations();
    // Empties the table; a second call does nothing. Main thread, after the
    // sessions are gone.
    static void Destroy();
};

// Registers Class (default-constructible, with a static kId) under its kId,
// or under another key, at static initialisation.
#define YX_NET_MESSAGE_AS(Class, key)       \
    static const bool Class##_registered_ = \
        ::Yx::NetMessageRegistry::Register(key, []() -> ::Yx::NetMessage* { return new Class(); })
#define YX_NET_MESSAGE(Class) YX_NET_MESSAGE_AS(Class, Class::kId)

// Whether a count from the wire (or about to be written) is within maxCount
// and, when reading, within what the bytes left can hold at elementSize
// bytes each; logged with what when not.
bool NetCountFits(Stream& stream, uint32_t count, uint32_t elementSize, uint32_t maxCount, const char* what);

// The counted fields of bodies and records: a u32 count, then the elements.
// A read whose count exceeds the cap or what the bytes left can hold is
// refused before anything is sized (logged with what), and leaves the value
// empty; a write beyond the cap is refused the same way.
bool SerializeCountedWords(Stream& stream, Array<uint32_t>& values, uint32_t maxCount, const char* what);
bool SerializeCountedBytes(Stream& stream, Array<uint8_t>& values, uint32_t maxCount, const char* what);
bool SerializeCountedFloats(Stream& stream, Array<float>& values, uint32_t maxCount, const char* what);
// Texts as String and WString write them (u32 count of units with the
// terminator, 0 when empty), at most maxLength characters.
bool SerializeCappedString(Stream& stream, String& text, uint32_t maxLength, const char* what);
bool SerializeCappedWString(Stream& stream, WString& text, uint32_t maxLength, const char* what);

}  // namespace Yx
