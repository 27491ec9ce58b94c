// The dialog-set resources. DialogSets ("Dialg") is a collection of named
// sets an entity can speak (a voice's default chatter set, and the sets
// scripts, cutscenes and gameplay data name with their resource).
// DialogReactionSets ("SayUh") is what a voice reacts to generic events
// with: its own named sets, a table from dialog-type names ("DT_Cheer") to
// set names, and the line codes whose voice samples are cached as soon as a
// voice takes the resource up.
//
// The source form is text data through the attributes; the packed form is
// binary (each manager's Read and Write):
//
//   DialogSets:          u32 N, N x (set name, DialogSet record), tag "SglD"
//   DialogReactionSets:  u32 N, N x (set name, DialogSet record),
//                        u32 M, M x (dialog-type name, set name),
//                        u32 K, K x line-code name, tag "SRgD"
//
// Strings and records as dialog_line.h says; table entries in slot order; a
// name read twice keeps its later record. Counts are checked against the
// bytes left before anything is sized by them, and the closing tag must
// match: a form that fails either is refused with one error line. A set of
// more than 127 lines is dropped with a warning and the others kept.
//
// Ownership: the resource system owns loaded objects; a voice that took a
// set from one keeps a reference to it while it holds the set. Threading:
// built on the resource thread, then read-only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "dialogue/dialog_line.h"
#include "object/reflection/object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

class File;

using DialogSetTable = HashTable<Name, DialogSet>;

struct DialogSets : Object {
    YX_RECORD_DECLARE(DialogSets)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    DialogSets();
    const DialogSet* Find(const Name& name) const { return dialogSets.Find(name); }

    DialogSetTable dialogSets;
};

struct DialogReactionSets : Object {
    YX_RECORD_DECLARE(DialogReactionSets)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    DialogReactionSets();
    const DialogSet* Find(const Name& name) const { return dialogSets.Find(name); }

    HashTable<Name, Name> dialogSetTypesByName;
    DialogSetTable dialogSets;
    Array<LineCode> preloadToLRUCache;
};

using DialogSetsRef = RsRef<DialogSets>;
using DialogReactionSetsRef = RsRef<DialogReactionSets>;

// The closing tags ("SglD" and "SRgD" written little-endian).
inline constexpr uint32_t kDialogSetsTag = 0x446C6753;
inline constexpr uint32_t kDialogReactionSetsTag = 0x44675253;
// A table read from the binary form grows to floor(8N/7) + 1 buckets at
// most this many.
inline constexpr uint64_t kMaxDialogTableBuckets = uint64_t(1) << 20;

// The manager of either type (DialogSetsRsMgr, DialogReactionSetsRsMgr); one
// static instance each, holding no state.
template <class T>
class DialogResourceRsMgr : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;

    // The binary form; null (one error line naming source) when refused.
    static T* Read(File& file, const RsCacheHelper& refs, const char* source);
    // swap: for a big-endian target. False when a write fails.
    static bool Write(const T& sets, File& out, const RsCacheHelper& refs, bool swap);
};

using DialogSetsRsMgr = DialogResourceRsMgr<DialogSets>;
using DialogReactionSetsRsMgr = DialogResourceRsMgr<DialogReactionSets>;

}  // namespace Yx
