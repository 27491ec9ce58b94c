/*
 * Moves reflected objects to and from text by walking attribute lists: the loops here handle keys,
 * masks and skipping, while each attribute writes or reads its own value. Both object readers take
 * the same steps: look up the type name, check it, reuse or create an object, then read the block
 * and run PostRead. The type is checked before creation, so a refused record creates nothing. The
 * remaining functions turn a type identity into its name and an enumeration token into its number.
 */
#include "object/text/object_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

#include "core/name.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"

namespace Yx {

bool WriteAttributes(TextOutputDataStream& stream, const void* object, const AttributeList& list, uint32_t mask) {
    // The caller's settings come back at the end, because a nested record runs through here on the
    // same stream and must not leave its mask behind.
    const TextOutputDataStream::Settings outer = stream.GetSettings();
    stream.SetAttributeMask(mask);
    bool ok = true;
    for (const Attribute* attribute : list) {
        if (!attribute->HasFlags(mask))
            continue;
        if ((attribute->Flags() & kATTR_SkipDefault) != 0 && !stream.WritesDefaults() && attribute->IsDefault(object))
            continue;
        stream.WriteKey(attribute->GetName());
        if ((attribute->Flags() & kATTR_WriteDirect) != 0) {
            // WriteText stands left of && so that it runs even after an earlier failure; one bad
            // attribute does not keep the later ones from being written.
            ok = attribute->WriteText(stream, object) && ok;
        } else {
            // Which settings an indirectly written attribute suspends is our
            // choice: defaults, line breaks and an inherited wider mask.
            const TextOutputDataStream::Settings settings = stream.GetSettings();
            stream.SetSettings({false, false, kATTR_Write});
            ok = attribute->WriteText(stream, object) && ok;
            // These settings were taken after SetAttributeMask, so the next attribute again sees
            // this call's mask and not the caller's.
            stream.SetSettings(settings);
        }
    }
    stream.SetSettings(outer);
    return ok;
}

bool WriteRTTIObject(TextOutputDataStream& stream, RTTIObject* object, uint32_t mask) {
    if (object == nullptr) {
        stream.WriteNull();
        return true;
    }
    const RTTIType& type = object->GetType();
    if (!stream.BeginRecord(type.GetName()))
        return false;
    const bool ok = WriteAttributes(stream, object, type.GetAttributeList(), mask);
    // Runs even when an attribute failed, as does EndRecord, so a record that was begun is also
    // ended.
    object->PostWrite(stream);
    stream.EndRecord();
    return ok;
}

bool ReadAttributes(TextInputDataStream& stream, void* object, const AttributeList& list) {
    return text_detail::ReadKeyedItems(stream, [&] {
        Name key;
        if (!stream.ReadName(key))
            return false;
        stream.Expect(TextInputDataStream::kTOK_Equals);
        const Attribute* attribute = list.FindByName(key);
        // An attribute that is known but not settable falls through to SkipValue without a
        // warning; only an unknown name is worth one.
        if (attribute != nullptr && attribute->HasFlags(kATTR_Read) && !attribute->IsReadOnly())
            return attribute->ReadText(stream, object);
        if (attribute == nullptr)
            stream.ReportWarning("unknown attribute '%s' is skipped", key.CStr());
        return stream.SkipValue();
    });
}

bool ReadStructAttributes(TextInputDataStream& stream, void* object, const AttributeList& list) {
    if (stream.IsNull())
        return stream.ReadNull();
    return stream.SkipTypeName() && ReadAttributes(stream, object, list);
}

namespace {

// The type a name token names, or null; consumes the token either way.
const RTTIType* ReadTypeName(TextInputDataStream& stream, String& name) {
    if (!stream.ReadString(name))
        return nullptr;
    const RTTIType* type = TypeRegistry::FindByName(name.CStr());
    if (type == nullptr)
        stream.ReportError("unknown type '%s'", name.CStr());
    return type;
}

// A type name with no block after it is a complete record: the object stays as it is and PostRead
// does not run. Once a block was opened, PostRead runs even if reading it failed.
bool ReadBlockAndHook(TextInputDataStream& stream, RTTIObject& object, const RTTIType& type) {
    if (!stream.IsToken(TextInputDataStream::kTOK_OpenBrace))
        return true;
    const bool ok = ReadAttributes(stream, &object, type.GetAttributeList());
    object.PostRead(stream);
    return ok;
}

RTTIObject* Create(TextInputDataStream& stream, const RTTIType& type) {
    RTTIObject* object = type.CreateInstance();
    if (object == nullptr)
        stream.ReportError("cannot create an object of type '%s'", type.CStr());
    return object;
}

}  // namespace

bool ReadObject(TextInputDataStream& stream, RTTIObject*& object, const RTTIType* expected) {
    if (stream.IsNull())
        return stream.ReadNull();
    String name;
    const RTTIType* type = ReadTypeName(stream, name);
    if (type == nullptr)
        return false;
    if (expected != nullptr && !type->IsDerivedFrom(*expected)) {
        stream.ReportError("'%s' does not derive from '%s'", type->CStr(), expected->CStr());
        return false;
    }
    if (object != nullptr) {
        // The named type's attribute places must lie inside the object.
        if (!object->IsA(*type)) {
            stream.ReportError("'%s' does not match the object's type '%s'", type->CStr(), object->GetType().CStr());
            return false;
        }
    } else if ((object = Create(stream, *type)) == nullptr) {
        return false;
    }
    // The block is read through the named type's list, not the object's own. An object of a
    // derived class can therefore be filled from a record naming its base, but only in the base's
    // attributes.
    return ReadBlockAndHook(stream, *object, *type);
}

bool ReadObjectPointer(TextInputDataStream& stream, const RTTIType& base, RTTIObject*& object) {
    if (stream.IsNull()) {
        object = nullptr;
        return stream.ReadNull();
    }
    String name;
    const RTTIType* type = ReadTypeName(stream, name);
    if (type == nullptr)
        return false;
    if (!type->IsDerivedFrom(base)) {
        stream.ReportError("'%s' does not derive from '%s'", type->CStr(), base.CStr());
        return false;
    }
    // Stricter than the IsA test in ReadObject: an object of a class derived from the named one is
    // replaced too, so the pointer ends at exactly the class the text names.
    if (object == nullptr || &object->GetType() != type) {
        // Created into a local first, so that a failed creation leaves the caller's pointer at its
        // old object.
        RTTIObject* made = Create(stream, *type);
        if (made == nullptr)
            return false;
        object = made;
    }
    return ReadBlockAndHook(stream, *object, *type);
}

String TypeNameOf(const std::type_info& type) {
    const RTTIType* record = TypeRegistry::FindByTypeInfo(type);
    // The registry's record counts only if its own identity equals the one asked for; otherwise
    // the C++ name is used.
    if (record != nullptr && record->TypeInfo() != nullptr && *record->TypeInfo() == type)
        return String(record->CStr());
    // The demangled text is allocated with malloc, or null on failure, when the raw name stands
    // in. Only a leading namespace is cut: "Yx::Array<Yx::Foo>" gives "Array<Yx::Foo>".
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, nullptr);
    const char* text = demangled != nullptr ? demangled : type.name();
    if (std::strncmp(text, "Yx::", 4) == 0)
        text += 4;
    // Built before the free, since text may point into the demangled buffer; free accepts null.
    String name(text);
    std::free(demangled);
    return name;
}

// Answers -1 on failure, but the text -1 gives the same number, so only the reported error tells
// the two apart.
int32_t EnumRegistry::ReadValue(TextInputDataStream& stream, const std::type_info& enumType) {
    if (!stream.IsValue()) {
        stream.ReportUnexpected("an enumeration value");
        return -1;
    }
    // A value that has no name is written as its number.
    const char first = stream.TokenChar();
    // Only an unquoted token is taken as a number: 12 and -3 are, while a quoted "12" is looked up
    // as a name. The number is not checked against the enumeration's values.
    if (!stream.IsQuoted() && ((first >= '0' && first <= '9') || first == '-')) {
        int32_t number;
        return stream.ReadInt(number) ? number : -1;
    }
    String name;
    stream.ReadString(name);
    int32_t value;
    if (FindValue(enumType, name.CStr(), value))
        return value;
    stream.ReportError("unknown enumeration value '%s'", name.CStr());
    return -1;
}

}  // namespace Yx
