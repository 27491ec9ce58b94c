// Reflected objects and records in text data: the attribute block
// ("{" Key "=" value ";" ... "}") written and read through an attribute
// list, and typed records (the type name before the block).
//
// Readers accept attributes in any order and apply each as it comes; the
// attributes a block does not name keep their values, and after an error
// what was read before it stays. All functions report through the
// stream and answer false on failure.
#pragma once
#include <cstdint>
#include <typeinfo>

#include "core/string.h"

namespace Yx {

class AttributeList;
class RTTIObject;
class RTTIType;
class TextInputDataStream;
class TextOutputDataStream;

// Writes, in list order, "Key = value;" for each attribute whose flags hold
// every bit of mask, leaving out one flagged 0x20 at its default unless the
// stream writes defaults. Records nested in the values use the same mask.
bool WriteAttributes(TextOutputDataStream& stream, const void* object, const AttributeList& list, uint32_t mask = 4);
// The object's type name, its attribute block under mask, what its
// PostWrite adds, and the end of the record; the null value for null.
bool WriteRTTIObject(TextOutputDataStream& stream, RTTIObject* object, uint32_t mask = 4);

// Reads "{" entries "}" into object through list. Unknown names and
// attributes that data does not set (not readable, read-only) are skipped
// with their values.
bool ReadAttributes(TextInputDataStream& stream, void* object, const AttributeList& list);
// A record of a plain structure: drops its type-name token (which may be
// left out), then reads the block. The null value leaves the record as it
// was.
bool ReadStructAttributes(TextInputDataStream& stream, void* object, const AttributeList& list);
template <class T>
bool ReadStructAttributes(TextInputDataStream& stream, T& record) {
    return ReadStructAttributes(stream, &record, T::GetAttributeList());
}

// Reads one typed record. An unknown type name is reported and answers
// false (the slot is set to null when it held no object). A type that is
// not expected (nor derived from it) is refused. With no object given, the
// type's factory makes one; a given object must be of the named type or
// derived from it. When a block follows it is read into the object and
// the object's PostRead runs. The null value answers true and leaves the
// slot as it was. On a failure after the object was made, the slot keeps
// it (partly read) and the caller owns it either way.
bool ReadObject(TextInputDataStream& stream, RTTIObject*& object, const RTTIType* expected = nullptr);
template <class T>
bool ReadObject(TextInputDataStream& stream, T*& object) {
    RTTIObject* read = object;
    const bool ok = ReadObject(stream, read, &T::StaticType());
    object = static_cast<T*>(read);
    return ok;
}

// The form of a pointer to a reflected object: the null value (object
// becomes null), or a typed record of base or a class derived from it. The
// object given is read into when it is exactly of the named type; otherwise
// a new one is made and replaces it in object (the old one is the caller's
// to free).
bool ReadObjectPointer(TextInputDataStream& stream, const RTTIType& base, RTTIObject*& object);

// The class name of a type identity as text data writes it: its registered
// type record's name, else its C++ name without the namespace.
String TypeNameOf(const std::type_info& type);

}  // namespace Yx
