/*
 * Turns daemon records into length-prefixed frames and received bytes back into frame bodies. Each
 * record has one Serialize for both directions: the stream's mode decides whether a helper writes
 * the value or replaces it, so the two sides cannot drift apart in field order. AppendFrame runs a
 * record through an AppendWriter and then fills in the length. On the receiving side
 * DaemonFrameReader finds the body, which a reading Stream can then feed to the matching record.
 * The layout table steers DaemonFrame alone, while events and listings spell out their own fields.
 */
#include "platform/online/daemon_protocol.h"

#include <cstring>

#include "core/stream.h"

namespace Yx {

namespace {

// These bits never travel; they only select fields. The order on the wire is that of
// DaemonFrame::Serialize, whatever the order in a table row: kDF_Hello names Number before Small,
// yet small goes out first.
enum : uint16_t {
    kField_Small = 1u << 0,
    kField_Number = 1u << 1,
    kField_Number2 = 1u << 2,
    kField_A = 1u << 3,
    kField_B = 1u << 4,
    kField_Real = 1u << 5,
    kField_Key = 1u << 6,
    kField_Value = 1u << 7,
    kField_Ids = 1u << 8,
    kField_Numbers = 1u << 9,
    kField_Bytes = 1u << 10,
};

// Bytes of one leaderboard entry on the wire.
constexpr uint64_t kEntryBytes = 8 + 4 + 4 + 4 * kLeaderboardDetailCount;
// The fewest bytes a listed lobby takes: id, owner, type, limit, joinable
// and two counts.
constexpr uint64_t kListedLobbyBytes = 8 + 8 + 1 + 4 + 1 + 4 + 4;

struct KindLayout {
    uint8_t kind;
    uint16_t fields;
    bool fromClient;
    bool replied;
    bool controller;
};

// Changing the fields of a row changes the bytes of that kind, so both ends of a connection need
// the same table. A kind without a row is refused for writing as well as reading. A row with
// fields 0 means a body of the kind byte alone, except for kDF_Event and kDF_LobbyListing, whose
// own records write them.
constexpr KindLayout kLayouts[] = {
    {kDF_Hello, kField_Number | kField_Small | kField_A | kField_Key, true, false, false},
    {kDF_SendPacket, kField_A | kField_Small | kField_Number | kField_Bytes, true, false, false},
    {kDF_AcceptSession, kField_A, true, true, false},
    {kDF_CloseSession, kField_A, true, true, false},
    {kDF_CancelCall, kField_A, true, true, false},
    {kDF_FriendName, kField_A, true, true, false},
    {kDF_CreateLobby, kField_Small | kField_Number, true, true, false},
    {kDF_JoinLobby, kField_A, true, true, false},
    {kDF_LeaveLobby, kField_A, true, false, false},
    {kDF_InviteToLobby, kField_A | kField_B, true, true, false},
    {kDF_LobbyOwner, kField_A, true, true, false},
    {kDF_SetLobbyOwner, kField_A | kField_B, true, true, false},
    {kDF_SetLobbyLimit, kField_A | kField_Number, true, true, false},
    {kDF_SetLobbyType, kField_A | kField_Small, true, true, false},
    {kDF_SetLobbyJoinable, kField_A | kField_Small, true, true, false},
    {kDF_LobbyLimit, kField_A, true, true, false},
    {kDF_LobbyMemberCount, kField_A, true, true, false},
    {kDF_LobbyMember, kField_A | kField_Number, true, true, false},
    {kDF_LobbyData, kField_A | kField_Key, true, true, false},
    {kDF_SetLobbyData, kField_A | kField_Key | kField_Value, true, true, false},
    {kDF_RequestLobbyData, kField_A, true, true, false},
    {kDF_AddListFilter, kField_Key | kField_Value | kField_Small, true, true, false},
    {kDF_RequestLobbyList, 0, true, true, false},
    {kDF_OpenInviteDialog, kField_A, true, false, false},
    {kDF_RequestStats, 0, true, true, false},
    {kDF_SetAchievement, kField_Key, true, true, false},
    {kDF_StoreStats, 0, true, true, false},
    {kDF_FindLeaderboard, kField_Key, true, true, false},
    {kDF_UploadScore, kField_A | kField_Small | kField_Number | kField_Numbers, true, true, false},
    {kDF_DownloadEntries, kField_A | kField_Small | kField_Number | kField_Number2, true, true, false},
    {kDF_DownloadForUsers, kField_A | kField_Ids, true, true, false},
    {kDF_CancelAllCalls, 0, true, true, false},
    {kDF_HasInterface, kField_Small, true, true, false},
    {kDF_OpenOverlayPage, kField_Key, true, true, false},
    {kDF_LeaderboardCount, kField_A, true, true, false},
    {kDF_CtlSetLoggedOn, kField_A | kField_Small, true, true, true},
    {kDF_CtlSetFaults, kField_Real | kField_Number | kField_Number2 | kField_A, true, true, true},
    {kDF_CtlPartition, kField_A | kField_B, true, true, true},
    {kDF_CtlHeal, kField_A | kField_B, true, true, true},
    {kDF_CtlRemoveUser, kField_A, true, true, true},
    {kDF_CtlListLobbies, 0, true, true, true},
    {kDF_CtlAddLeaderboard, kField_Key, true, true, true},
    {kDF_CtlSetFriends, kField_A | kField_Ids, true, true, true},
    {kDF_CtlSetInterfaces, kField_A | kField_Small, true, true, true},
    {kDF_CtlFailNext, kField_A | kField_Small | kField_Number, true, true, true},
    {kDF_CtlResetLeaderboard, kField_Key, true, true, true},
    {kDF_CtlSetAchievements, kField_Value, true, true, true},
    {kDF_CtlSetCallLatency, kField_Number, true, true, true},
    {kDF_HelloReply, kField_Small | kField_A | kField_Number | kField_Number2 | kField_Key, false, false, false},
    {kDF_Reply, kField_Small | kField_A | kField_Key, false, false, false},
    {kDF_Event, 0, false, false, false},
    {kDF_Packet, kField_A | kField_Number | kField_Bytes, false, false, false},
    {kDF_UserState, kField_Small, false, false, false},
    {kDF_LobbyListing, 0, false, false, false},
};

// Appends what is written to an array the caller owns.
class AppendWriter : public Stream {
public:
    explicit AppendWriter(Array<uint8_t>& out) : Stream(true), m_out(out) {}
    bool Serialize(void* data, uint32_t size) override {
        // An empty write succeeds without looking at data, so an empty array may pass a null
        // pointer.
        return size == 0 || (data != nullptr && m_out.Append(static_cast<const uint8_t*>(data), size) >= 0);
    }
    // An appending writer has no end of its own. This constant lets SerializeCount run the same
    // check in both directions; the exact frame limit is tested by AppendFrame once the body is
    // written.
    uint64_t BytesLeft() const override { return kDaemonMaxFrameBytes; }

private:
    Array<uint8_t>& m_out;
};

// The bits travel unsigned, so -1 goes out as 0xFFFFFFFF and comes back as -1. A failed read
// leaves value unchanged.
bool SerializeI32(Stream& stream, int32_t& value) {
    uint32_t bits = static_cast<uint32_t>(value);
    if (!stream.SerializeU32(bits))
        return false;
    value = static_cast<int32_t>(bits);
    return true;
}

// Only 0 and 1 are accepted: a byte of 2 fails the whole record instead of counting as true.
bool SerializeBool(Stream& stream, bool& value) {
    uint8_t byte = value ? 1 : 0;
    if (!stream.SerializeU8(byte) || byte > 1)
        return false;
    value = byte != 0;
    return true;
}

// A count of elements of elementBytes each: a reader refuses one beyond cap
// or beyond the bytes left.
bool SerializeCount(Stream& stream, uint32_t& count, uint64_t elementBytes, uint32_t cap) {
    // An oversized array fails here, before its count is written.
    if (stream.IsWriting() && count > cap)
        return false;
    if (!stream.SerializeU32(count))
        return false;
    // BytesLeft is asked after the count was taken, so it covers just the elements. The product is
    // 64-bit because in 32 bits a count of 0x20000001 with 8-byte elements would wrap to 8 and
    // pass.
    return count <= cap && uint64_t(count) * elementBytes <= stream.BytesLeft();
}

// The text goes out as its length and its bytes, without a terminator. The const_cast is needed
// because Stream::Serialize takes one pointer type for both directions; a writer only reads
// through it.
bool SerializeText(Stream& stream, String& text) {
    uint32_t length = text.Length();
    if (!SerializeCount(stream, length, 1, kDaemonMaxTextBytes))
        return false;
    if (stream.IsWriting())
        return stream.Serialize(const_cast<char*>(text.CStr()), length);
    // The length is already bounded by kDaemonMaxTextBytes and the bytes left, which limits this
    // allocation. Reading into a temporary keeps text as it was if the read fails.
    Array<char> chars(kMEMTAG_Network);
    if (!chars.TryResize(length) || !stream.Serialize(chars.Data(), length))
        return false;
    text = String(chars.Data(), int(length));
    return true;
}

// An array: its count (checked as SerializeCount does), then each element.
template <class T, class Element>
bool SerializeArray(Stream& stream, Array<T>& items, uint64_t elementBytes, uint32_t cap, Element element) {
    uint32_t count = items.Count();
    if (!SerializeCount(stream, count, elementBytes, cap))
        return false;
    // Only a reader resizes, since a writer's array already holds its elements. If a later element
    // fails, the array stays partly filled, so a record whose Serialize returned false must be
    // discarded.
    if (!stream.IsWriting() && !items.TryResize(count))
        return false;
    for (T& item : items)
        if (!element(stream, item))
            return false;
    return true;
}

bool SerializeIds(Stream& stream, Array<uint64_t>& ids, uint32_t cap) {
    return SerializeArray(stream, ids, 8, cap, [](Stream& s, uint64_t& id) { return s.SerializeU64(id); });
}

// Same wire form as SerializeArray with one-byte elements, but moved in a single block. The cap is
// the packet limit, not the frame limit.
bool SerializeBytes(Stream& stream, Array<uint8_t>& bytes) {
    uint32_t count = bytes.Count();
    if (!SerializeCount(stream, count, 1, kP2PMaxPacketBytes))
        return false;
    if (!stream.IsWriting() && !bytes.TryResize(count))
        return false;
    return stream.Serialize(bytes.Data(), count);
}

// The bytes moved here must add up to kEntryBytes, which the count check relies on. The number of
// details is fixed at kLeaderboardDetailCount and does not travel.
bool SerializeEntry(Stream& stream, LeaderboardEntry& entry) {
    if (!stream.SerializeU64(entry.user) || !SerializeI32(stream, entry.globalRank) ||
        !SerializeI32(stream, entry.score))
        return false;
    for (int32_t& detail : entry.details)
        if (!SerializeI32(stream, detail))
            return false;
    return true;
}

// The kind byte: written as given, read and compared.
bool SerializeKind(Stream& stream, uint8_t kind) {
    // The copy keeps both directions in one expression: a writer compares the value with itself
    // and passes, a reader compares what arrived.
    uint8_t read = kind;
    return stream.SerializeU8(read) && read == kind;
}

// A reader has taken the whole frame.
bool Ends(const Stream& stream) { return stream.IsWriting() || stream.BytesLeft() == 0; }

// Writes a zero length as a placeholder, then the body, then the real length over the placeholder.
// A kDF_RequestLobbyList frame has a one-byte body and becomes 01 00 00 00 24 in hex. out may
// already hold earlier frames, so everything is relative to start.
template <class Record>
bool AppendFrame(Array<uint8_t>& out, Record& record) {
    const uint32_t start = out.Count();
    uint32_t length = 0;
    AppendWriter writer(out);
    // The size test comes last: by then at least the four length bytes follow start, so the
    // subtraction cannot go below zero.
    if (!writer.SerializeU32(length) || !record.Serialize(writer) ||
        uint64_t(out.Count()) - start - 4 > kDaemonMaxFrameBytes) {
        // Cuts off the partial frame and keeps the frames queued before it.
        out.TryResize(start);
        return false;
    }
    length = out.Count() - start - 4;
    // Indexes out afresh, because the appends may have moved its storage. The lowest byte goes
    // first: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out[start + uint32_t(i)] = static_cast<uint8_t>(length >> (8 * i));
    return true;
}

}  // namespace

// An unlisted kind falls through the loop and returns the defaults, with known false. The loop
// does not stop at a match, so of two rows for one kind the later would win.
DaemonFrameLayout DaemonLayoutOf(uint8_t kind) {
    DaemonFrameLayout layout;
    for (const KindLayout& entry : kLayouts) {
        if (entry.kind == kind) {
            layout.fields = entry.fields;
            layout.known = true;
            layout.fromClient = entry.fromClient;
            layout.replied = entry.replied;
            layout.controller = entry.controller;
        }
    }
    return layout;
}

// The kind goes first because a reader needs it to look up the layout. Fields outside the layout
// are neither moved nor reset, so a frame reused for reading keeps their old values. Example:
// kDF_LobbyMember moves the kind (1 byte), number (4) and a (8), a body of 13 bytes.
bool DaemonFrame::Serialize(Stream& stream) {
    if (!stream.SerializeU8(kind))
        return false;
    const DaemonFrameLayout layout = DaemonLayoutOf(kind);
    // When writing, the kind byte is already in the output at this point; AppendFrame takes it
    // back on failure.
    if (!layout.known || kind == kDF_Event || kind == kDF_LobbyListing)
        return false;
    const uint16_t f = layout.fields;
    // Each term is true when its bit is clear, and the chain stops at the first field that fails.
    // Reordering the terms changes the wire format.
    return ((f & kField_Small) == 0 || stream.SerializeU8(small)) &&
           ((f & kField_Number) == 0 || SerializeI32(stream, number)) &&
           ((f & kField_Number2) == 0 || SerializeI32(stream, number2)) &&
           ((f & kField_A) == 0 || stream.SerializeU64(a)) && ((f & kField_B) == 0 || stream.SerializeU64(b)) &&
           ((f & kField_Real) == 0 || stream.SerializeF64(real)) &&
           ((f & kField_Key) == 0 || SerializeText(stream, key)) &&
           ((f & kField_Value) == 0 || SerializeText(stream, value)) &&
           ((f & kField_Ids) == 0 || SerializeIds(stream, ids, kDaemonMaxFrameBytes / 8)) &&
           ((f & kField_Numbers) == 0 || SerializeArray(stream, numbers, 4, kDaemonMaxFrameBytes / 4, SerializeI32)) &&
           ((f & kField_Bytes) == 0 || SerializeBytes(stream, bytes)) && Ends(stream);
}

// The fixed part is 40 bytes: four single bytes, the value and four 64-bit ids. Lobbies or entries
// follow only for the two kinds that carry them; for other kinds a filled array is silently left
// out.
bool DaemonEvent::Serialize(Stream& stream) {
    uint8_t kind = static_cast<uint8_t>(event.kind);
    uint32_t value = static_cast<uint32_t>(event.value);
    // kEntriesDownloaded is the upper bound for both directions, so an event kind added after it
    // is refused until this test is widened.
    if (!SerializeKind(stream, kDF_Event) || !stream.SerializeU8(kind) ||
        kind > uint8_t(OnlineEventKind::kEntriesDownloaded) || !SerializeBool(stream, event.success) ||
        !stream.SerializeU8(event.change) || !stream.SerializeU32(value) || !stream.SerializeU64(event.call) ||
        !stream.SerializeU64(event.user) || !stream.SerializeU64(event.lobby) || !stream.SerializeU64(event.handle))
        return false;
    // Must be stored before the payload tests below, which a reader bases on the kind just
    // received. The range check above makes the cast valid.
    event.kind = static_cast<OnlineEventKind>(kind);
    event.value = static_cast<int32_t>(value);
    if (event.kind == OnlineEventKind::kLobbyList && !SerializeIds(stream, lobbies, kDaemonMaxEventLobbies))
        return false;
    if (event.kind == OnlineEventKind::kEntriesDownloaded &&
        !SerializeArray(stream, entries, kEntryBytes, kDaemonMaxEventEntries, SerializeEntry))
        return false;
    return Ends(stream);
}

// The minimum size per lobby is what really limits the count: with 300 bytes left and 30 bytes a
// lobby, a reader accepts at most 10 before it allocates anything.
bool DaemonLobbyListing::Serialize(Stream& stream) {
    uint32_t count = lobbies.Count();
    if (!SerializeKind(stream, kDF_LobbyListing) || !SerializeBool(stream, truncated) ||
        !SerializeCount(stream, count, kListedLobbyBytes, kDaemonMaxFrameBytes))
        return false;
    if (!stream.IsWriting() && !lobbies.TryResize(count))
        return false;
    for (DaemonLobbyInfo& lobby : lobbies) {
        uint8_t type = static_cast<uint8_t>(lobby.type);
        uint32_t keyCount = lobby.keys.Count();
        // Keys and values share one count on the wire, so a writer with unequal arrays is refused
        // before that count goes out. Eight bytes is the least a pair takes: two empty texts, each
        // with its four-byte length.
        if (!stream.SerializeU64(lobby.id) || !stream.SerializeU64(lobby.owner) || !stream.SerializeU8(type) ||
            !SerializeI32(stream, lobby.limit) || !SerializeBool(stream, lobby.joinable) ||
            !SerializeIds(stream, lobby.members, kDaemonMaxFrameBytes / 8) ||
            (stream.IsWriting() && lobby.values.Count() != keyCount) ||
            !SerializeCount(stream, keyCount, 8, kDaemonMaxFrameBytes / 8))
            return false;
        lobby.type = static_cast<LobbyType>(type);
        if (!stream.IsWriting() && (!lobby.keys.TryResize(keyCount) || !lobby.values.TryResize(keyCount)))
            return false;
        // Pairs alternate, key then value. Both arrays have keyCount elements by now in either
        // direction.
        for (uint32_t i = 0; i < keyCount; ++i)
            if (!SerializeText(stream, lobby.keys[i]) || !SerializeText(stream, lobby.values[i]))
                return false;
    }
    return Ends(stream);
}

bool AppendDaemonFrame(Array<uint8_t>& out, DaemonFrame& frame) { return AppendFrame(out, frame); }

bool AppendDaemonFrame(Array<uint8_t>& out, DaemonEvent& event) { return AppendFrame(out, event); }

bool AppendDaemonFrame(Array<uint8_t>& out, DaemonLobbyListing& listing) { return AppendFrame(out, listing); }

// Any body pointer from Next is invalid after this, since the bytes may move or be overwritten.
// With 100 bytes held, a head of 40 stays where it is, while a head of 60 moves the last 40 to the
// front. Waiting for half keeps the copying small in relation to the bytes consumed.
bool DaemonFrameReader::Append(const void* data, uint32_t size) {
    // Drop what was handed out, and move the rest to the front once the
    // dropped part dominates.
    m_head += m_taken;
    m_taken = 0;
    if (m_head == m_bytes.Count()) {
        m_bytes.ClearKeepStorage();
        m_head = 0;
    } else if (m_head > 0 && m_head >= m_bytes.Count() / 2) {
        const uint32_t rest = m_bytes.Count() - m_head;
        // The ranges can overlap, hence memmove: with 5 bytes and a head of 2, bytes 2 to 4 move
        // to 0 to 2.
        std::memmove(m_bytes.Data(), m_bytes.Data() + m_head, rest);
        m_bytes.TryResize(rest);
        m_head = 0;
    }
    return size == 0 || m_bytes.Append(static_cast<const uint8_t*>(data), size) >= 0;
}

// Calls for one frame at a time: each call first drops the frame handed out before, then looks at
// the next length without consuming it. After kNeedMore the same length is read again once more
// bytes are appended.
DaemonFrameReader::Result DaemonFrameReader::Next(const uint8_t*& body, uint32_t& size, uint32_t& length,
                                                  uint32_t maxBytes) {
    m_head += m_taken;
    m_taken = 0;
    body = nullptr;
    size = 0;
    length = 0;
    const uint32_t waiting = m_bytes.Count() - m_head;
    if (waiting < 4)
        return kNeedMore;
    const uint8_t* at = m_bytes.Data() + m_head;
    length = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    // Tested before waiting for the body, so an excessive claim is not buffered first. maxBytes
    // can only lower the limit. The head stays put, so repeating the call gives the same answer.
    if (length == 0 || length > maxBytes || length > kDaemonMaxFrameBytes)
        return kTooLong;
    // waiting is at least 4 here, so the subtraction cannot wrap. length is already set although
    // the frame is incomplete.
    if (waiting - 4 < length)
        return kNeedMore;
    body = at + 4;
    size = length;
    // The head moves only at the next call, which keeps body readable until then. For the same
    // reason IsEmpty stays false after the last frame is handed out, while Waiting already leaves
    // it out.
    m_taken = 4 + length;
    return kFrame;
}

}  // namespace Yx
