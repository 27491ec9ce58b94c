/*
 * Stores typed values as raw little-endian bytes and keeps them, with plain enum values, in keyed
 * session parameters. NetTypedParam packs numbers and UTF-16 text into bytes and decodes them
 * again by type. NetSessionParams pairs a hash table with a key array for each of its two groups:
 * the table serves lookups and the array fixes the order in the byte form. The setters change
 * table and array together, and the writer refuses a set where they disagree.
 */
#include "net/net_typed_param.h"

#include <bit>
#include <cinttypes>
#include <cstring>

#include "core/stream.h"
#include "core/trace.h"
#include "core/utf.h"
#include "net/net_message.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RECORD_DEFINE(NetTypedParam)
YX_RECORD_DEFINE(NetSessionParams)

namespace {

// Bytes of a value of a fixed-width type; 0 for text and unknown types.
uint32_t ValueWidth(uint32_t type) {
    // The width 0 is what makes LoadValue turn down text and unknown types.
    switch (type) {
        case kNTP_Int8:
            return 1;
        case kNTP_Int16:
            return 2;
        case kNTP_Int32:
        case kNTP_Float32:
            return 4;
        case kNTP_Int64:
        case kNTP_Float64:
            return 8;
        default:
            return 0;
    }
}

// The first width bytes of data as a little-endian number; false when data
// is shorter or the type has no fixed width.
bool LoadValue(const NetTypedParam& param, uint64_t& bits) {
    const uint32_t width = ValueWidth(param.type);
    // Longer data is accepted and its extra bytes are ignored.
    if (width == 0 || param.data.Count() < width)
        return false;
    bits = 0;
    // Assembled by shifts, so the host's byte order does not matter: bytes 44 and 1 of an Int16
    // give 44 + 256 = 300.
    for (uint32_t i = 0; i < width; ++i)
        bits |= uint64_t(param.data[i]) << (8 * i);
    return true;
}

// The signed value of a little-endian integer of width bytes.
int64_t SignExtend(uint64_t bits, uint32_t width) {
    // Moves the value's sign bit to bit 63, and the arithmetic shift back copies it down: width 1
    // with bits 255 shifts by 56 and gives -1. The width must be 1 to 8, since 0 would shift by
    // 64, which is undefined.
    const uint32_t shift = 64 - 8 * width;
    return static_cast<int64_t>(bits << shift) >> shift;
}

// Equal counts, membership and no repeats together prove that array and table hold the same keys.
// The repeat test is needed: keys 3, 3 against a table of 3 and 4 pass the other two. The pairwise
// search is quadratic, but the cap is checked first and bounds it.
bool HasEachKeyOnce(const Array<uint32_t>& keys, uint32_t tableCount, auto&& inTable) {
    if (keys.Count() != tableCount || keys.Count() > NetSessionParams::kMaxEntries)
        return false;
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        if (!inTable(keys[i]))
            return false;
        for (uint32_t k = 0; k < i; ++k)
            if (keys[k] == keys[i])
                return false;
    }
    return true;
}

}  // namespace

// ---- NetTypedParam ----------------------------------------------------------

const AttributeList& NetTypedParam::GetAttributeList() {
    // Built on the first call and kept for the rest of the program.
    static AttributeListHolder holder;
    return holder.Get<NetTypedParam, Object>([](AttributeDeclarer<NetTypedParam>& d) {
        d.Member("Type", &NetTypedParam::type);
        d.Member("Data", &NetTypedParam::data);
        d.Member("Op", &NetTypedParam::op);
    });
}

bool NetTypedParam::Set(uint32_t valueType, const void* bytes, uint32_t length, uint32_t comparison) {
    // Refused before anything is changed, so the old type, bytes and operator survive.
    if (length > kMaxBytes)
        return false;
    type = valueType;
    // The old bytes go before the new ones are copied, so bytes must not point into this value's
    // own data.
    data.Clear();
    // An empty value has operator 0, whatever comparison was passed.
    if (bytes == nullptr || length == 0) {
        op = 0;
        return true;
    }
    op = comparison;
    return data.Append(static_cast<const uint8_t*>(bytes), length) >= 0;
}

NetTypedParam NetTypedParam::Int32(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Low byte first, the order LoadValue expects: 300 becomes 44, 1, 0, 0.
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    NetTypedParam param;
    param.Set(kNTP_Int32, bytes, sizeof bytes);
    return param;
}

NetTypedParam NetTypedParam::Text(const char16_t* text) {
    NetTypedParam param;
    Array<uint8_t> bytes(kMEMTAG_TitleMisc);
    // Stores two bytes per unit, low byte first, without the terminating zero. A null text gives
    // an empty value.
    for (uint32_t i = 0; text != nullptr && text[i] != 0; ++i) {
        bytes.PushBack(uint8_t(text[i]));
        bytes.PushBack(uint8_t(text[i] >> 8));
    }
    // A refused Set returns before it writes the type, so the type is set by hand here.
    if (!param.Set(kNTP_WString, bytes.Data(), bytes.Count()))
        param.type = kNTP_WString;  // too long: an empty text
    return param;
}

String NetTypedParam::ToText() const {
    if (type == kNTP_WString) {
        // The units up to the first zero (an odd last byte is no unit).
        const uint32_t count = data.Count() / 2;
        Array<char16_t> units(kMEMTAG_TitleMisc);
        for (uint32_t i = 0; i < count; ++i) {
            const char16_t unit = char16_t(data[2 * i] | data[2 * i + 1] << 8);
            if (unit == 0)
                break;
            units.PushBack(unit);
        }
        String text;
        // The first call has no buffer and measures the UTF-8 length; the second fills the space
        // reserved for it. If AppendRaw gives no space, the text stays empty.
        const size_t length = Utf16ToUtf8(units.Data(), units.Count(), nullptr, 0);
        if (length > 0) {
            char* out = text.AppendRaw(uint32_t(length));
            if (out != nullptr)
                Utf16ToUtf8(units.Data(), units.Count(), out, length);
        }
        return text;
    }
    uint64_t bits = 0;
    // Data shorter than its type's width gives an empty text, not a partly read number.
    if (!LoadValue(*this, bits))
        return String();
    switch (type) {
        case kNTP_Int8:
        case kNTP_Int16:
        case kNTP_Int32:
            // The sign is restored at the stored width: an Int8 byte of 254 prints as -2.
            return String::Format("%d", int32_t(SignExtend(bits, ValueWidth(type))));
        case kNTP_Int64:
            return String::Format("%" PRId64, static_cast<int64_t>(bits));
        case kNTP_Float64:
            return String::Format("%f", std::bit_cast<double>(bits));
        case kNTP_Float32:
            // LoadValue put the four bytes in the low half of bits, so the cast drops just zeros.
            return String::Format("%f", double(std::bit_cast<float>(uint32_t(bits))));
        default:
            return String();
    }
}

// Text, unknown types and short data give 0.0, which a caller cannot tell from a stored zero.
// Int64 values beyond 2 to the power 53 may be rounded.
double NetTypedParam::Number() const {
    uint64_t bits = 0;
    if (!LoadValue(*this, bits))
        return 0.0;
    switch (type) {
        case kNTP_Int8:
        case kNTP_Int16:
        case kNTP_Int32:
        case kNTP_Int64:
            return double(SignExtend(bits, ValueWidth(type)));
        case kNTP_Float64:
            return std::bit_cast<double>(bits);
        case kNTP_Float32:
            return double(std::bit_cast<float>(uint32_t(bits)));
        default:
            return 0.0;
    }
}

// ---- NetSessionParams -------------------------------------------------------

const AttributeList& NetSessionParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<NetSessionParams, Object>([](AttributeDeclarer<NetSessionParams>& d) {
        d.Member("EnumValues", &NetSessionParams::enumValues);
        d.Member("EnumKeys", &NetSessionParams::enumKeys);
        d.Member("TypedValues", &NetSessionParams::typedValues);
        d.Member("TypedKeys", &NetSessionParams::typedKeys);
    });
}

bool NetSessionParams::SetEnum(uint32_t key, uint32_t value) {
    // A held key is replaced in place, so this works even when the set is full and the key keeps
    // its position.
    if (uint32_t* held = enumValues.Find(key)) {
        *held = value;
        return true;
    }
    if (enumKeys.Count() >= kMaxEntries)
        return false;
    enumKeys.PushBack(key);
    enumValues.Set(key, value);
    return true;
}

const uint32_t* NetSessionParams::FindEnum(uint32_t key) const { return enumValues.Find(key); }

// The new value is built in full first, so a refused one leaves the held value as it was. As in
// SetEnum, the cap applies to new keys alone.
bool NetSessionParams::SetTyped(uint32_t key, uint32_t type, const void* bytes, uint32_t length, uint32_t comparison) {
    NetTypedParam param;
    if (!param.Set(type, bytes, length, comparison))
        return false;
    if (NetTypedParam* held = typedValues.Find(key)) {
        *held = static_cast<NetTypedParam&&>(param);
        return true;
    }
    if (typedKeys.Count() >= kMaxEntries)
        return false;
    typedKeys.PushBack(key);
    typedValues.Set(key, static_cast<NetTypedParam&&>(param));
    return true;
}

// Null means either no such key or an empty value. The pointer leads into the held value, so it
// must not be used after that value is replaced or cleared.
const uint8_t* NetSessionParams::TypedData(uint32_t key) const {
    const NetTypedParam* param = typedValues.Find(key);
    return param != nullptr && !param->data.IsEmpty() ? param->data.Data() : nullptr;
}

// The answer 0 can also be the operator of a held value, such as an empty one.
uint32_t NetSessionParams::TypedOp(uint32_t key) const {
    const NetTypedParam* param = typedValues.Find(key);
    return param != nullptr ? param->op : 0;
}

NetTypedParam NetSessionParams::Typed(uint32_t key) const {
    const NetTypedParam* param = typedValues.Find(key);
    return param != nullptr ? *param : NetTypedParam();
}

void NetSessionParams::Clear() {
    enumValues.Clear();
    enumKeys.Clear();
    typedValues.Clear();
    typedKeys.Clear();
}

// The setters keep these rules, but the attribute list exposes each table and key array as a
// separate member, so they can be changed apart from each other.
bool NetSessionParams::IsConsistent() const {
    if (!HasEachKeyOnce(enumKeys, enumValues.Count(), [&](uint32_t key) { return enumValues.Contains(key); }) ||
        !HasEachKeyOnce(typedKeys, typedValues.Count(), [&](uint32_t key) { return typedValues.Contains(key); }))
        return false;
    for (const auto& entry : typedValues)
        if (entry.value.data.Count() > NetTypedParam::kMaxBytes)
            return false;
    return true;
}

// Enum entries come first, then typed ones, each group led by a u32 count. The operator is not
// part of this form, so a value read back gets SetTyped's default comparison.
bool NetSessionParams::Serialize(Stream& stream) {
    constexpr const char* kWhat = "NetSessionParams";
    if (stream.IsWriting()) {
        // Must come before the loops below, which dereference Find for each key without a null
        // check.
        if (!IsConsistent()) {
            Trace::Printf(TT_Net, TL_Error, "%s: the tables and their keys disagree or pass their caps", kWhat);
            return false;
        }
        uint32_t count = enumKeys.Count();
        bool ok = stream.SerializeU32(count);
        for (uint32_t key : enumKeys) {
            uint32_t value = *enumValues.Find(key);
            ok = ok && stream.SerializeU32(key) && stream.SerializeU32(value);
        }
        count = typedKeys.Count();
        ok = ok && stream.SerializeU32(count);
        for (uint32_t key : typedKeys) {
            NetTypedParam& param = *typedValues.Find(key);
            uint32_t length = param.data.Count();
            ok = ok && stream.SerializeU32(key) && stream.SerializeU32(param.type) && stream.SerializeU32(length) &&
                 (length == 0 || stream.Serialize(param.data.Data(), length));
        }
        return ok;
    }

    Clear();
    // Reading is all or nothing: entries taken before the failure are dropped too.
    auto fail = [&] {
        Clear();
        return false;
    };
    uint32_t count = 0;
    // Two u32 fields, key and value.
    constexpr uint32_t kEnumEntryBytes = 8;
    if (!stream.SerializeU32(count) || !NetCountFits(stream, count, kEnumEntryBytes, kMaxEntries, kWhat))
        return fail();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        uint32_t value = 0;
        // A repeated key replaces the earlier value, so fewer entries than count can remain.
        if (!stream.SerializeU32(key) || !stream.SerializeU32(value) || !SetEnum(key, value))
            return fail();
    }
    // Key, type and length, four bytes each; the data may be empty.
    constexpr uint32_t kTypedEntryBytes = 12;
    if (!stream.SerializeU32(count) || !NetCountFits(stream, count, kTypedEntryBytes, kMaxEntries, kWhat))
        return fail();
    uint8_t bytes[NetTypedParam::kMaxBytes];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        uint32_t type = 0;
        uint32_t length = 0;
        // The order of these tests matters: the length must pass the kMaxBytes limit before that
        // many bytes are read into the fixed buffer.
        if (!stream.SerializeU32(key) || !stream.SerializeU32(type) || !stream.SerializeU32(length) ||
            !NetCountFits(stream, length, 1, NetTypedParam::kMaxBytes, "NetSessionParams typed value") ||
            (length > 0 && !stream.Serialize(bytes, length)) || !SetTyped(key, type, bytes, length))
            return fail();
    }
    return true;
}

}  // namespace Yx
