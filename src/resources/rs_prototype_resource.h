// PrototypeResource ("prto"): one prototype file, a .proto text holding
// many prototypes (not a single prototype), loaded as a resource. Loading
// enters its prototypes into the prototype table with the library's rules
// for one file (LoadPrototypeText); the resource keeps the names it
// entered. Its data is the file's text as it is, from a pack entry or a
// loose file.
//
// Entities reach prototypes through the table, never through this resource;
// the library's own files are read by LoadPrototypeLibrary, which links
// all of them together before entering any.
//
// Ownership: the resource system owns the record; the table holds its own
// references to the prototypes.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

struct PrototypeResource {
    // The prototypes the load entered, in the order they were entered.
    Array<Name> names{kMEMTAG_Prototype};

    static Rs_Descriptor& StaticRsDescriptor();
};

using PrototypeResourceRef = RsRef<PrototypeResource>;

class PrototypeRsMgr final : public RsManager {
public:
    // The record is built from its text only.
    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    // Frees the record; the prototypes it entered stay in the table.
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // Reads the text from the data file's position to its end and enters
    // its prototypes. Null (logged) for text longer than
    // kMaxPrototypeFileBytes or a failed read; text with bad records still
    // gives a resource with what was entered.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // Writes nothing: the munged form is the file's text as it is, which the
    // record does not keep (the pack tool stores the source file).
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
    uint64_t GetSize(const void* instance) override;
};

}  // namespace Yx
