/*
 * Converts a session description to and from a byte form and a text record. Both writers ask
 * Refusal first and write nothing for a description it rejects. Both readers fill a temporary
 * record, pass it through Validate and only then assign it to the object, so a failed read leaves
 * the object unchanged. Neither form carries playerCount, so a successful read keeps the object's
 * own value. The text form follows the attribute list, while the byte form is fixed by the order
 * of calls in Serialize.
 */
#include "net/net_session_info.h"

#include <algorithm>
#include <cstring>

#include "core/random_generator.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/net_message.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "platform/os/os_time.h"

namespace Yx {

YX_RECORD_DEFINE(NetSessionInfo)

namespace {

constexpr const char* kTypeName = "NetSessionInfo";

}  // namespace

// These names are the text format: renaming one changes which texts can be read. A new field needs
// an entry here for the text form and a separate step in Serialize for the byte form.
const AttributeList& NetSessionInfo::GetAttributeList() {
    RegisterHostTypeNames();
    static AttributeListHolder holder;
    return holder.Get<NetSessionInfo, Object>([](AttributeDeclarer<NetSessionInfo>& d) {
        d.Accessor<HostType>(
            "HostType", [](const NetSessionInfo& info) { return info.hostType; },
            [](NetSessionInfo& info, const HostType& type) { info.hostType = type; });
        d.Member("GameName", &NetSessionInfo::gameName);
        d.Member("MaxPlayers", &NetSessionInfo::maxPlayers);
        d.Member("MaxTeams", &NetSessionInfo::maxTeams);
        d.Member("NumReq", &NetSessionInfo::numReq);
        d.Member("Ping", &NetSessionInfo::ping);
        d.Member("MinQual", &NetSessionInfo::minQual);
        d.Member("RegInfo", &NetSessionInfo::regInfo);
        d.Member("Address", &NetSessionInfo::address);
        d.Member("SyncID", &NetSessionInfo::syncId);
        d.Member("Params", &NetSessionInfo::params);
        d.Accessor<uint32_t>(
            "HostNAT", [](const NetSessionInfo& info) { return info.hostNAT; },
            [](NetSessionInfo& info, const uint32_t& nat) { info.hostNAT = nat; });
        d.Accessor<uint32_t>(
            "JoinType", [](const NetSessionInfo& info) { return info.joinType; },
            [](NetSessionInfo& info, const uint32_t& type) { info.joinType = type; });
        d.Member("Multiplex", &NetSessionInfo::multiplex);
        d.Member("HostGUID", &NetSessionInfo::hostGUID);
    });
}

// Names only what cannot be repaired; player counts that are too large are left to Validate, which
// clamps them. The result is a string literal or null, so callers need not free or copy it.
const char* NetSessionInfo::Refusal() const {
    // Compared as signed, because the type may come straight from a stream: 0xFFFFFFFF turns into
    // -1 and fails the lower bound.
    if (int32_t(hostType) < kHT_None || int32_t(hostType) >= kHT_NUM)
        return "the host type is outside 0-6";
    if (gameName.Length() > kNetMaxNameChars)
        return "the game name is too long";
    if (!params.IsConsistent())
        return "the parameters disagree with their keys or pass their caps";
    return nullptr;
}

bool NetSessionInfo::Validate(const char* from) {
    if (const char* refusal = Refusal()) {
        Trace::Printf(TT_Net, TL_Warning, "NetSessionInfo: a description from %s is refused: %s", from, refusal);
        return false;
    }
    // The player table and the set-up are sized by these.
    if (maxPlayers > kNetMaxPlayers || numReq > std::min(maxPlayers, kNetMaxPlayers)) {
        // Logged before the clamping, so the line shows the counts as they were received.
        Trace::Printf(TT_Net, TL_Warning, "NetSessionInfo: MaxPlayers %u and NumReq %u from %s are clamped to %u",
                      maxPlayers, numReq, from, kNetMaxPlayers);
        // MaxPlayers comes first because NumReq is then limited by the clamped value. MaxPlayers 4
        // with NumReq 9 becomes 4 and 4; a MaxPlayers of 0 also brings NumReq to 0.
        maxPlayers = std::min(maxPlayers, kNetMaxPlayers);
        numReq = std::min(numReq, maxPlayers);
    }
    return true;
}

bool NetSessionInfo::Serialize(Stream& stream) {
    if (stream.IsWriting()) {
        if (const char* refusal = Refusal()) {
            Trace::Printf(TT_Net, TL_Error, "NetSessionInfo: a description is not written: %s", refusal);
            return false;
        }
    }
    NetSessionInfo read;
    // One chain of calls serves both directions: info is this object when writing and the
    // temporary when reading. The order of the calls is the byte layout, so both peers must agree
    // on it, and the chain stops at the first step that fails.
    NetSessionInfo& info = stream.IsWriting() ? *this : read;
    // The enum and the bool travel through locals of fixed width, which are copied back into the
    // record after a read.
    uint32_t type = uint32_t(info.hostType);
    uint8_t multiplexByte = info.multiplex ? 1 : 0;
    const bool ok =
        stream.SerializeU32(type) &&
        SerializeCappedWString(stream, info.gameName, kNetMaxNameChars, "NetSessionInfo game name") &&
        stream.SerializeU32(info.maxPlayers) && stream.SerializeU32(info.maxTeams) &&
        stream.SerializeU32(info.numReq) && stream.SerializeF32(info.ping) && stream.SerializeF64(info.minQual) &&
        stream.SerializeU64(info.regInfo.id) && info.address.Serialize(stream) && stream.SerializeU64(info.syncId) &&
        info.params.Serialize(stream) && stream.SerializeU32(info.hostNAT) && stream.SerializeU32(info.joinType) &&
        stream.SerializeU8(multiplexByte) && stream.SerializeU64(info.hostGUID.id);
    if (stream.IsWriting())
        return ok;
    if (!ok) {
        Trace::Printf(TT_Net, TL_Warning, "NetSessionInfo: a byte form that runs short or is refused is dropped");
        return false;
    }
    // The value may still be outside the enum's range here; Validate below refuses it before the
    // record is used.
    read.hostType = HostType(int32_t(type));
    // Any nonzero byte counts as true, although the writer produces only 0 and 1.
    read.multiplex = multiplexByte != 0;
    if (!read.Validate("a byte form"))
        return false;
    read.playerCount = playerCount;
    *this = read;
    return true;
}

bool NetSessionInfo::WriteText(String& text) const {
    if (const char* refusal = Refusal()) {
        Trace::Printf(TT_Net, TL_Error, "NetSessionInfo: a description is not written: %s", refusal);
        return false;
    }
    TextOutputDataStream stream;
    stream.SetLineBreaks(false);
    // The caller's text is assigned only after this check, so it keeps its old content on failure.
    if (!TextValue<NetSessionInfo>::Write(stream, *this) || stream.HasError())
        return false;
    text = stream.TakeText();
    return true;
}

bool NetSessionInfo::ReadText(const char* text, size_t length) {
    if (text == nullptr)
        return false;
    TextInputDataStream stream(text, length);
    const size_t nameLength = std::strlen(kTypeName);
    // The length is compared first, so memcmp stays within the token and only the exact name
    // matches: a token of 15 characters that starts with the 14 of the type name is refused.
    if (!stream.IsValue() || stream.TokenLength() != nameLength ||
        std::memcmp(stream.TokenText(), kTypeName, nameLength) != 0) {
        Trace::Printf(TT_Net, TL_Warning, "NetSessionInfo: a text form that is not a %s record is refused", kTypeName);
        return false;
    }
    NetSessionInfo read;
    if (!ReadStructAttributes(stream, &read, GetAttributeList()) || stream.HasError()) {
        Trace::Printf(TT_Net, TL_Warning, "NetSessionInfo: a text form that does not parse is refused");
        return false;
    }
    if (!read.Validate("a text form"))
        return false;
    read.playerCount = playerCount;
    *this = read;
    return true;
}

// The first draw becomes the upper 32 bits and the second the lower: 1 and 2 give 0x100000002.
// Both are held as 64-bit values, so the shift loses nothing of the first, and separate statements
// fix the order of the draws.
uint64_t NewSessionSyncId() {
    RandomGenerator random(static_cast<uint32_t>(OsReadCycleCounter()));
    const uint64_t high = random.Next();
    const uint64_t low = random.Next();
    return high << 32 | low;
}

}  // namespace Yx
