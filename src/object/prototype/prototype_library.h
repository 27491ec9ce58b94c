// The prototype library: the global table of prototypes by name, and its
// loading from the prototype files.
//
// The table (memory tag "Prototype") holds one reference to each prototype
// entered. The engine enters its root entity prototype as "BaseEntity"
// (RegisterBaseEntityPrototype) before the library loads, so that data can
// derive from it.
//
// Loading reads "Data/All.proto", "Data/AllDLC1.proto", "Data/Update.proto"
// and then every file of "Data/Prototypes" in name order, through a file
// source (the resource subsystem installs one; tests install their own). A
// prototype defined again replaces the earlier definition, so later files
// patch earlier ones. Parents may be defined anywhere in the files, or be in
// the table already. After all files are read the prototypes are linked to
// their parents: a missing parent or a cycle of parents is reported and the
// prototypes concerned (and their descendants) are left out.
//
// Threading: the table is locked; the library loads on the "Prototype Init"
// thread while the main thread goes on, and the main thread joins it before
// anything creates entities.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"

namespace Yx {

class RTTIPrototype;

// Enters prototype under name, replacing (and releasing) an earlier one.
// False for an empty name or a null prototype.
bool RegisterPrototypeName(const Name& name, RTTIPrototype* prototype);
// RegisterPrototypeName("BaseEntity", the root entity prototype).
void RegisterBaseEntityPrototype();
// The prototype of name, or null.
RTTIPrototype* FindPrototype(const Name& name);
// The same by text; never interns it.
RTTIPrototype* FindPrototypeByName(const char* name);
// Empties the table, releasing every prototype.
void ClearPrototypeTable();

// Where prototype files come from.
class PrototypeFileSource {
public:
    virtual ~PrototypeFileSource() = default;
    // The whole file at path; false when it does not exist or cannot be read.
    virtual bool ReadFile(const char* path, String& text) = 0;
    // The names of the files in folder (no sub-folders), in any order.
    virtual void ListFolder(const char* folder, Array<String>& names) = 0;
};

// The source LoadPrototypeLibrary() uses; null uninstalls. Not owned.
// Answers the source it replaces.
PrototypeFileSource* SetPrototypeFileSource(PrototypeFileSource* source);
PrototypeFileSource* GetPrototypeFileSource();

struct PrototypeLibraryStats {
    uint32_t files = 0;       // files read
    uint32_t prototypes = 0;  // prototypes entered
    uint32_t errors = 0;      // records dropped and other errors
};

// The files of the library, in reading order, and the folder read after
// them.
inline constexpr const char* kPrototypeLibraryFiles[] = {"Data/All.proto", "Data/AllDLC1.proto", "Data/Update.proto"};
inline constexpr const char kPrototypeFolder[] = "Data/Prototypes";
// Files larger than this are refused.
inline constexpr uint32_t kMaxPrototypeFileBytes = 32u << 20;

// Loads the library through source (or the installed one) into the table.
// True when everything read was entered; what was good is entered either
// way. Without a source: false, reported.
bool LoadPrototypeLibrary(PrototypeFileSource& source, PrototypeLibraryStats* stats = nullptr);
bool LoadPrototypeLibrary();

// Loads one prototype file's text (source names it in reports) into the
// table with the library's rules for one file: a name defined again in the
// text replaces its earlier definition, parents are linked among the text's
// prototypes and those already in the table, and a bad record is reported
// and left out. A text longer than kMaxPrototypeFileBytes is refused whole.
// The names entered are appended to entered (when given). True when
// everything read was entered.
bool LoadPrototypeText(const char* source, const char* text, uint64_t length, Array<Name>* entered = nullptr,
                       PrototypeLibraryStats* stats = nullptr);

// True on a thread that is loading the library (prototype references read
// meanwhile may name prototypes not yet entered).
bool IsPrototypeLibraryLoading();

}  // namespace Yx
