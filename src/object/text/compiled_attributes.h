// Compiled attributes: the prototype compiler's binary form of a record's
// attribute values, read once from text and applied to many objects within
// one run (never stored).
//
// A CompiledAttributes holds the record's type, the attributes it names in
// text order, where each one's bytes start, the bytes, and a table of
// values that are not plain bytes (texts, names, arrays, nested records),
// each held by an Any; the bytes refer to them by index. Each attribute
// kind defines its own bytes (see CompiledValue in text_value.h); an
// enumeration-indexed fixed array is a flag byte 1, a count and (index,
// value) pairs, or a flag byte 0 and a plain count and values.
//
// A record is read on one thread and may then be applied from any thread
// (applying changes nothing in it).
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "core/array.h"
#include "core/memory_tag.h"
#include "object/reflection/any.h"

namespace Yx {

class Attribute;
class RTTIObject;
class RTTIType;
class TextInputDataStream;

// The bytes of compiled values, appended in order.
class CompiledAttributeData {
public:
    explicit CompiledAttributeData(uint32_t tag = kMEMTAG_Prototype) : m_bytes(tag) {}

    uint32_t Size() const { return m_bytes.Count(); }
    const uint8_t* Data() const { return m_bytes.Data(); }
    // False (reported) past the array limit or when memory runs out.
    bool Append(const void* bytes, uint32_t size);
    template <class T>
    bool Put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "compiled bytes hold plain values");
        return Append(&value, sizeof value);
    }
    // Overwrites the 32-bit value put at offset (a count known afterwards).
    void Patch(uint32_t offset, uint32_t value);
    void Clear() { m_bytes.Clear(); }

private:
    Array<uint8_t> m_bytes;
};

// A cursor over compiled bytes that never reads past them.
class CompiledDataReader {
public:
    CompiledDataReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    template <class T>
    bool Get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (sizeof(T) > Remaining())
            return false;
        std::memcpy(static_cast<void*>(&value), m_data + m_offset, sizeof(T));
        m_offset += uint32_t(sizeof(T));
        return true;
    }
    uint32_t Consumed() const { return m_offset; }
    uint32_t Remaining() const { return m_size - m_offset; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_offset = 0;
};

class CompiledAttributes {
public:
    CompiledAttributes();

    // Reads a record, the type name, "{", entries of an attribute name, "="
    // and a value, each ended by ";", and "}", into record (emptied first).
    // With no expected type the name must be the expected identity's class
    // name (and may be left out before "{"); with one, the named type must
    // be it or derive from it. Errors go to the stream; false on any.
    static bool Read(const RTTIType* expected, TextInputDataStream& stream, CompiledAttributes& record,
                     const std::type_info& expectedType);
    // Applies every compiled attribute to object in order. object must be
    // of the record's type, or of type when one is given: the attributes
    // are then found again by name in type's list, and a missing one or a
    // value type that differs answers false (before anything of that
    // attribute is written). Reported through the log.
    static bool Apply(void* object, const CompiledAttributes& record, const RTTIType* type = nullptr);

    // The identity and reflected type the record was read as (the type may
    // be null for a plain structure without a type record).
    const std::type_info* TypeInfo() const { return m_typeInfo; }
    const RTTIType* Type() const { return m_type; }
    uint32_t Count() const { return m_attributes.Count(); }
    const Attribute* AttributeAt(uint32_t index) const { return m_attributes[index]; }
    // Byte range of attribute index in Data().
    uint32_t BeginOf(uint32_t index) const { return m_offsets[index]; }
    uint32_t EndOf(uint32_t index) const {
        return index + 1 < m_offsets.Count() ? m_offsets[index + 1] : m_data.Size();
    }
    const CompiledAttributeData& Data() const { return m_data; }
    const Array<Any>& Records() const { return m_records; }
    void Clear();

private:
    const std::type_info* m_typeInfo = nullptr;
    const RTTIType* m_type = nullptr;
    Array<const Attribute*> m_attributes;
    Array<uint32_t> m_offsets;
    CompiledAttributeData m_data;
    Array<Any> m_records;
};

// The pieces CompiledValue is built of.
namespace compiled_detail {
// Appends a table entry and its index; false when either cannot grow.
bool PutRecord(CompiledAttributeData& data, Array<Any>& records, Any value);
// The table entry whose index comes next, or null (bad index).
const Any* RecordAt(CompiledDataReader& reader, const Array<Any>& records);
// A nested record (CompiledAttributes::Read) put in the table; with
// nullable, a flag byte first: 0 for the null value, 1 for a record.
bool CompileRecord(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records,
                   const RTTIType* expected, const std::type_info& expectedType, bool nullable);
// Applies a nested record to a value in place.
bool ApplyRecord(CompiledDataReader& reader, const Array<Any>& records, void* value);
// Applies a nullable record to a pointer: null, or the object given when it
// is exactly of the record's type, else a new object of that type (made
// under its memory tag; the old one is the caller's to free).
bool ApplyObject(CompiledDataReader& reader, const Array<Any>& records, const RTTIType& base, RTTIObject*& object);
}  // namespace compiled_detail

}  // namespace Yx
