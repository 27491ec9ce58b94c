// Reading a plain record whose text must be of one type: the save files
// hold records of a known type, and a record naming another type would
// write that type's attributes into the wrong object.
#pragma once

namespace Yx {

class AttributeList;
class TextInputDataStream;

// Reads "[TypeName] { ... }" into object through list. A type-name token
// other than typeName is refused (reported, nothing read); the name may be
// left out. The null value is refused too: a save holds a record.
bool ReadRecordOfType(TextInputDataStream& stream, void* object, const AttributeList& list, const char* typeName);

}  // namespace Yx
