/*
 * Compiles a text record once into bytes that can be applied to objects later without parsing text
 * again. Read resolves the type, looks up each key in its attribute list and lets the attribute
 * append its value to m_data; m_attributes and m_offsets run in parallel and say whose bytes start
 * where. Values that do not fit in plain bytes, such as nested records, go into m_records, and the
 * bytes hold only their index. Apply walks the entries in the order they were read and hands each
 * attribute its slice together with that same record list. The compiled_detail functions write and
 * read the nested form and must agree on its layout.
 */
#include "object/text/compiled_attributes.h"

#include "core/name.h"
#include "core/trace.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"

namespace Yx {

bool CompiledAttributeData::Append(const void* bytes, uint32_t size) {
    if (m_bytes.Append(static_cast<const uint8_t*>(bytes), size) < 0) {
        Trace::Printf(TT_Object, TL_Error, "CompiledAttributes: compiled data cannot grow past %u bytes",
                      m_bytes.Count());
        return false;
    }
    return true;
}

// Fills in a count that was written as a placeholder before the items were known, as CompileFixed
// does. The copy goes through memcpy because the offset need not be aligned: a count behind a flag
// byte can sit at offset 1. An offset past the end writes nothing.
void CompiledAttributeData::Patch(uint32_t offset, uint32_t value) {
    YX_ASSERT(offset + sizeof value <= m_bytes.Count());
    if (offset + sizeof value <= m_bytes.Count())
        std::memcpy(m_bytes.Data() + offset, &value, sizeof value);
}

CompiledAttributes::CompiledAttributes()
    : m_attributes(kMEMTAG_Prototype), m_offsets(kMEMTAG_Prototype), m_records(kMEMTAG_Prototype) {}

void CompiledAttributes::Clear() {
    m_typeInfo = nullptr;
    m_type = nullptr;
    m_attributes.Clear();
    m_offsets.Clear();
    m_data.Clear();
    m_records.Clear();
}

bool CompiledAttributes::Read(const RTTIType* expected, TextInputDataStream& stream, CompiledAttributes& record,
                              const std::type_info& expectedType) {
    // Clearing first lets a record be reused. After a false return it may still hold the
    // attributes compiled before the failure.
    record.Clear();
    const String expectedName = expected != nullptr ? String(expected->CStr()) : TypeNameOf(expectedType);
    // A plain structure's record may leave its type name out.
    String typeName;
    if (expected == nullptr && stream.IsToken(TextInputDataStream::kTOK_OpenBrace))
        typeName = expectedName;
    else if (!stream.ReadString(typeName))
        return false;

    const AttributeList* list = nullptr;
    if (expected != nullptr) {
        // The text may name a type derived from the expected one. Its own attribute list is then
        // used, so attributes that only the derived type has are accepted as well.
        const RTTIType* type = TypeRegistry::FindByName(typeName.CStr());
        if (type == nullptr || !type->IsDerivedFrom(*expected)) {
            stream.ReportError("'%s' does not match expected RTTI type '%s'", typeName.CStr(), expected->CStr());
            return false;
        }
        record.m_type = type;
        record.m_typeInfo = type->TypeInfo();
        list = &type->GetAttributeList();
    } else {
        // A plain structure has to match by exact name; derived types are not considered here.
        if (!(typeName == expectedName)) {
            stream.ReportError("'%s' does not match expected object type '%s'", typeName.CStr(), expectedName.CStr());
            return false;
        }
        list = FindAttributeList(expectedType);
        if (list == nullptr) {
            stream.ReportError("unable to find attribute list for type '%s'", typeName.CStr());
            return false;
        }
        record.m_typeInfo = &expectedType;
        record.m_type = TypeRegistry::FindByTypeInfo(expectedType);
    }

    return text_detail::ReadKeyedItems(stream, [&] {
        Name key;
        if (!stream.ReadName(key))
            return false;
        const Attribute* attribute = list->FindByName(key);
        if (attribute == nullptr) {
            stream.ReportError("unknown attribute '%s' for type '%s'", key.CStr(), typeName.CStr());
            return false;
        }
        stream.Expect(TextInputDataStream::kTOK_Equals);
        // An attribute that may not be read still has its value consumed, otherwise the next key
        // would be looked for in the middle of it.
        if (!attribute->HasFlags(kATTR_Read) || attribute->IsReadOnly())
            return stream.SkipValue();
        // The offset is taken before ReadCompiled appends, so it marks the first byte of this
        // value.
        const uint32_t offset = record.m_data.Size();
        if (!attribute->ReadCompiled(stream, record.m_data, record.m_records))
            return false;
        if (record.m_attributes.PushBack(attribute) < 0 || record.m_offsets.PushBack(offset) < 0) {
            stream.ReportError("too many compiled attributes");
            return false;
        }
        return true;
    });
}

// Without a type, or with the record's own, the stored attributes are used directly. Another type
// is matched attribute by attribute through the name. The first failure stops the loop, and
// attributes applied before it stay changed.
bool CompiledAttributes::Apply(void* object, const CompiledAttributes& record, const RTTIType* type) {
    const bool rebind = type != nullptr && type != record.m_type;
    for (uint32_t i = 0; i < record.Count(); ++i) {
        const Attribute* attribute = record.m_attributes[i];
        if (rebind) {
            // The stored attribute describes a place in the record's type, so the target type's
            // attribute of the same name has to replace it. The bytes were laid out for the old
            // value type, hence the comparison of types.
            const Attribute* found = type->GetAttributeList().FindByName(attribute->GetName());
            // Fixed arrays and other arrays share a value type but not their bytes.
            if (found == nullptr || found->ValueType() != attribute->ValueType() ||
                (found->Flags() & kATTR_FixedArray) != (attribute->Flags() & kATTR_FixedArray)) {
                Trace::Printf(TT_Object, TL_Error, "CompiledAttributes: '%s' of type '%s' does not fit type '%s'",
                              attribute->CStr(), record.m_type != nullptr ? record.m_type->CStr() : "?", type->CStr());
                return false;
            }
            attribute = found;
        }
        const uint32_t begin = record.BeginOf(i);
        const uint32_t size = record.EndOf(i) - begin;
        // The attribute must consume exactly its slice. A keyed fixed array without entries, for
        // example, is a flag byte and a 32-bit count, so it has to report 5; any other number
        // means that bytes and attribute disagree.
        if (attribute->ApplyCompiled(object, record.m_data.Data() + begin, size, record.m_records) != size) {
            Trace::Printf(TT_Object, TL_Error, "CompiledAttributes: the compiled value of '%s' does not apply",
                          attribute->CStr());
            return false;
        }
    }
    return true;
}

namespace compiled_detail {

bool PutRecord(CompiledAttributeData& data, Array<Any>& records, Any value) {
    // An empty Any is how a failed allocation shows up here.
    if (value.IsEmpty()) {
        Trace::Printf(TT_Object, TL_Error, "CompiledAttributes: out of memory holding a compiled value");
        return false;
    }
    // The position in the list becomes the stored reference: with two records already held, the
    // new one gets index 2 and the bytes receive a 32-bit 2. Records therefore must not be
    // reordered or removed afterwards.
    const int32_t index = records.PushBack(static_cast<Any&&>(value));
    return index >= 0 && data.Put(uint32_t(index));
}

// The pointer leads into the array and holds only while the array is unchanged. An index past the
// end gives null.
const Any* RecordAt(CompiledDataReader& reader, const Array<Any>& records) {
    uint32_t index;
    if (!reader.Get(index) || index >= records.Count())
        return nullptr;
    return &records[index];
}

bool CompileRecord(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records,
                   const RTTIType* expected, const std::type_info& expectedType, bool nullable) {
    // A nullable value starts with a flag byte: 0 stands alone for null, 1 is followed by the
    // record index. ApplyObject reads this form; ApplyRecord expects the index without a flag.
    if (nullable) {
        const bool null = stream.IsNull();
        if (!data.Put(uint8_t(null ? 0 : 1)))
            return false;
        if (null)
            return stream.ReadNull();
    }
    // The nested record has a record list of its own, so indices inside it count from 0 again and
    // the outer list grows by one entry only, however deep the nesting.
    CompiledAttributes record;
    if (!CompiledAttributes::Read(expected, stream, record, expectedType))
        return false;
    return PutRecord(data, records, Any::Make(static_cast<CompiledAttributes&&>(record)));
}

namespace {
const CompiledAttributes* NestedAt(CompiledDataReader& reader, const Array<Any>& records) {
    // Null covers both an index out of range and an entry that holds some other type.
    const Any* held = RecordAt(reader, records);
    return held != nullptr ? held->Get<CompiledAttributes>() : nullptr;
}
}  // namespace

bool ApplyRecord(CompiledDataReader& reader, const Array<Any>& records, void* value) {
    const CompiledAttributes* record = NestedAt(reader, records);
    return record != nullptr && CompiledAttributes::Apply(value, *record);
}

bool ApplyObject(CompiledDataReader& reader, const Array<Any>& records, const RTTIType& base, RTTIObject*& object) {
    uint8_t present;
    if (!reader.Get(present) || present > 1)
        return false;
    if (present == 0) {
        // The object held before is not released here or at the replacement below, so a caller
        // that owns it needs its own copy of the pointer.
        object = nullptr;
        return true;
    }
    const CompiledAttributes* record = NestedAt(reader, records);
    const RTTIType* type = record != nullptr ? record->Type() : nullptr;
    // The base is checked before anything is created, so a record of an unrelated type leaves
    // object as it was.
    if (type == nullptr || !type->IsDerivedFrom(base))
        return false;
    // The types must be identical; an object of a derived type is replaced too. An object that is
    // kept retains the values the record does not mention, while a new one has those its creation
    // gave it.
    if (object == nullptr || &object->GetType() != type) {
        object = type->CreateInstance();
        if (object == nullptr) {
            Trace::Printf(TT_Object, TL_Error, "CompiledAttributes: cannot create an object of type '%s'",
                          type->CStr());
            return false;
        }
    }
    // When this fails, object may already point to a new, partly filled instance, which the caller
    // receives along with false.
    return CompiledAttributes::Apply(object, *record);
}

}  // namespace compiled_detail

}  // namespace Yx
