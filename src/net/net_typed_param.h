// Typed values and the searchable parameters of a session.
//
// NetTypedParam: a value type code, the value's bytes and a comparison code
// (used only when the value is a search filter). NetSessionParams: the
// enumerated and the typed parameters of a session, each a table with the
// array of its keys in the order they were first set; byte forms write in
// that order, never in table order, so every build writes the same bytes.
//
// Plain data, copied deeply. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Stream;

enum NetTypedParamType : uint32_t {
    kNTP_None = 0,
    kNTP_Int8 = 1,     // 1 byte, signed
    kNTP_Int16 = 2,    // 2 bytes, signed
    kNTP_Int32 = 3,    // 4 bytes, signed
    kNTP_Int64 = 4,    // 8 bytes, signed
    kNTP_Float64 = 5,  // 8 bytes
    kNTP_WString = 6,  // 16-bit characters, 2 bytes each
    kNTP_Float32 = 7,  // 4 bytes
};

struct NetTypedParam : Object {
    YX_RECORD_DECLARE(NetTypedParam)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_TitleMisc;
    static const AttributeList& GetAttributeList();
    // The longest value.
    static constexpr uint32_t kMaxBytes = 256;

    uint32_t type = kNTP_None;
    Array<uint8_t> data = Array<uint8_t>(kMEMTAG_TitleMisc);
    uint32_t op = 0;

    // The type, a copy of length bytes and the operator; without bytes (null
    // or length 0) the data is empty and the operator 0. False (unchanged)
    // for more than kMaxBytes.
    bool Set(uint32_t valueType, const void* bytes, uint32_t length, uint32_t comparison = 0);
    static NetTypedParam Int32(int32_t value);
    static NetTypedParam Text(const char16_t* text);

    // The value as text: "%d" for the integers up to 32 bits, the 64-bit
    // integer in decimal, "%f" for both floats, the wide text in UTF-8;
    // empty for type 0, an unknown type or data shorter than the type.
    String ToText() const;
    // The value as a number for the numeric types; 0 otherwise.
    double Number() const;
};

struct NetSessionParams : Object {
    YX_RECORD_DECLARE(NetSessionParams)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_TitleMisc;
    static const AttributeList& GetAttributeList();
    // Entries of each table.
    static constexpr uint32_t kMaxEntries = 64;

    HashTable<uint32_t, uint32_t> enumValues{kMEMTAG_Container};
    Array<uint32_t> enumKeys = Array<uint32_t>(kMEMTAG_Container);
    HashTable<uint32_t, NetTypedParam> typedValues{kMEMTAG_Container};
    Array<uint32_t> typedKeys = Array<uint32_t>(kMEMTAG_Container);

    // False (unchanged) for a new key beyond kMaxEntries.
    bool SetEnum(uint32_t key, uint32_t value);
    const uint32_t* FindEnum(uint32_t key) const;
    // As NetTypedParam::Set under key; false (unchanged) for a value above
    // kMaxBytes or a new key beyond kMaxEntries.
    bool SetTyped(uint32_t key, uint32_t type, const void* bytes, uint32_t length, uint32_t comparison = 0);
    // The value's bytes, null when absent or empty.
    const uint8_t* TypedData(uint32_t key) const;
    // The comparison, 0 when absent.
    uint32_t TypedOp(uint32_t key) const;
    // The parameter, an empty one when absent.
    NetTypedParam Typed(uint32_t key) const;
    void Clear();

    // The byte form: the enumerated count and (key, value) pairs, then the
    // typed count and (key, type, length, bytes) entries, in key order; the
    // comparison does not travel. Reading clears first and refuses (logged,
    // the parameters left empty) counts beyond the caps or the bytes left
    // and a value above kMaxBytes.
    bool Serialize(Stream& stream);
    // The key arrays list each table key once, nothing else, within the
    // caps, and no value is above kMaxBytes: what a text form must give.
    bool IsConsistent() const;
};

}  // namespace Yx
