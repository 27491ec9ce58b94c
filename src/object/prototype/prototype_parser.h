// Prototype text: the records of the prototype library files, and one
// prototype carried as text (placed objects keep theirs so).
//
//   library    := { prototype }
//   prototype  := "Prototype" "{" { entry } "}"
//   entry      := "Name" "=" name ";"
//               | "Parent" "=" ( name | "@" ) ";"
//               | "Components" "=" "[" [ component { "," component } [ "," ] ] "]" ";"
//   component  := TypeName "{" { key "=" value ";" } "}"
//
// It is the text data format's record of a reflected Prototype
// {Name, Parent, Components}, so comments, names and values are spelt as
// everywhere else. A component's type is a registered concrete class derived
// from Component; one component per family. Each value is checked against
// its attribute as it is read, and kept as the text it was written with, so
// writing a prototype back gives the same values. Unknown keys, and keys
// data may not set, are reported as warnings and skipped.
//
// Input is untrusted. Errors are reported through Trace (tag TT_Object) with
// the source and line. A record with an error is dropped and reading goes on
// with the next one; an error of the text itself (a broken token, a missing
// brace) stops the reading of that text, keeping the records read before it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "object/prototype/prototype_ref.h"

namespace Yx {

class AbstractPrototypeBase;
struct PrototypeComponent;
class RTTIPrototype;
class TextInputDataStream;

// Longest prototype text that placed objects carry (in bytes, without the
// terminator).
inline constexpr uint32_t kMaxPrototypeTextLength = 2047;

// Reads every record of text (length bytes; source names it in reports) and
// appends the good ones to out; the caller owns them. requireName refuses
// records without a Name. Answers the number of errors.
uint32_t ParsePrototypeText(const char* text, size_t length, const char* source, bool requireName,
                            Array<AbstractPrototypeBase*>& out);

// Appends the record of description; with lineBreaks the entries stand on
// indented lines, else on one line.
void WritePrototypeRecord(const AbstractPrototypeBase& description, String& out, bool lineBreaks = true);
// Appends one component as TypeName { key = value; ... }.
void WritePrototypeComponent(const PrototypeComponent& component, String& out, bool lineBreaks = false, int indent = 0);

// A prototype as text: its description record on one line, or the null
// value "@" for none (or a prototype without a description). A record
// longer than kMaxPrototypeTextLength is written as "@", reported.
String PrototypeToText(const RTTIPrototype* prototype);
// Compiles the text of one prototype record; its parent comes from the
// prototype table. Empty text, blanks or the null value give none without a
// report; an error, or text longer than kMaxPrototypeTextLength, gives none,
// reported.
PrototypeRef CompilePrototypeText(const char* text, size_t length, const char* source = "prototype text");

}  // namespace Yx
