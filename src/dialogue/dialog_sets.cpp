/*
 * Builds the two dialog-set resource types from their binary form, writes them back and registers
 * both with the resource system. ConstructFromData hands the data file to Read, which creates an
 * object, fills its tables and gives it out once the closing tag has matched. A problem found in
 * the bytes goes through Refuse instead, which logs it and destroys the half-filled object. Both
 * types share the code for the table of named sets; the reaction type adds its event table and
 * preload list between that table and the tag. Read and Write must keep the same field order, so a
 * change to one needs the same change in the other.
 */
#include "dialogue/dialog_sets.h"

#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/mesh_rs_mgr.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/rs_file.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// The row's flag word (0x20: built on the resource thread; 0x100: unloaded
// with its last reference).
constexpr uint32_t kDialogSetsFlags = 0x320;
constexpr uint32_t kDialogSetsVersion = 1;
// The smallest set entry: an empty name (a length word), a line count, four
// floats and two 16-bit values.
constexpr uint64_t kMinSetBytes = 4 + 4 + 16 + 4;
// The smallest type entry: two empty names.
constexpr uint64_t kMinTypeBytes = 8;
// The smallest preload entry: an empty name.
constexpr uint64_t kMinPreloadBytes = 4;
constexpr size_t kNameBuffer = 256;

// A function-local static is built on first use. The descriptors below are registered during
// static initialisation and take this manager's address, so it must exist by then whatever the
// order of the translation units.
DialogSetsRsMgr& SetsManager() {
    static DialogSetsRsMgr manager;
    return manager;
}

DialogReactionSetsRsMgr& ReactionsManager() {
    static DialogReactionSetsRsMgr manager;
    return manager;
}

// The name used in log lines. The row is turned into an index within the file: row 12 in a file
// whose first row is 10 is entry 2. Without a file, with a row before its first, or with no entry
// name, the type's name is used.
const char* SourceName(const RsCacheHelper& helper, const Rs_Descriptor& descriptor, RsFile* file) {
    const char* entry =
        file != nullptr && helper.row >= file->FirstRow() ? file->GetName(helper.row - file->FirstRow()) : nullptr;
    return entry != nullptr ? entry : descriptor.name;
}

// A negative result from ReadString is the failure; out then keeps its old value. An empty string
// is accepted and interned like other text.
bool ReadName(BinaryStream& in, Name& out) {
    char text[kNameBuffer];
    if (in.ReadString(sizeof text, text) < 0)
        return false;
    out = Name::Intern(text);
    return true;
}

// A count of entries of at least minBytes each, checked against the bytes
// left; problem set when refused.
bool ReadCount(BinaryStream& in, uint64_t minBytes, uint32_t& count, const char** problem) {
    if (in.ReadU32(count) != 1) {
        *problem = "a count is missing";
        return false;
    }
    // The product is taken in 64 bits, so a huge count cannot wrap round and pass. With 100 bytes
    // left and 28 bytes per set, a count of 3 (84 bytes) passes and 4 (112 bytes) is refused. A
    // count of zero passes.
    if (uint64_t(count) * minBytes > in.BytesLeft()) {
        *problem = "a count is more than the bytes hold";
        return false;
    }
    return true;
}

// Grows table to floor(8N/7) + 1 buckets when it has fewer; refused past
// kMaxDialogTableBuckets.
template <class V>
bool SizeTable(HashTable<Name, V>& table, uint32_t count, const char** problem) {
    // Leaves the table at most seven eighths full: 7 entries ask for 9 buckets, 10 ask for 12,
    // none ask for 1. The largest count that passes the limit is 917503, which asks for 1048575.
    const uint64_t want = uint64_t(count) * 8 / 7 + 1;
    if (want > kMaxDialogTableBuckets) {
        *problem = "a table would need more than 2^20 buckets";
        return false;
    }
    // The table is never shrunk here. The narrowing cast loses nothing, because want has already
    // been held to the bucket limit.
    if (table.SlotCount() < want && !table.Resize(uint32_t(want))) {
        *problem = "out of memory";
        return false;
    }
    return true;
}

// N named sets into table; a set of more than 127 lines is dropped with a
// warning naming source.
bool ReadSets(BinaryStream& in, const RsCacheHelper& refs, DialogSetTable& table, const char* source,
              const char** problem) {
    uint32_t count = 0;
    if (!ReadCount(in, kMinSetBytes, count, problem))
        return false;
    // Sizing comes after the count check and before the first insertion, so the memory asked for
    // is bounded by the bytes left and the table has room for all the sets at once.
    table.Clear();
    if (!SizeTable(table, count, problem))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Name name;
        if (!ReadName(in, name)) {
            *problem = "a set name is cut short";
            return false;
        }
        // A repeated name gives back the entry already in the table, and Read then fills that same
        // entry again; this is how the later record wins.
        DialogSet* set = table.FindOrInsert(name);
        if (set == nullptr) {
            *problem = "out of memory";
            return false;
        }
        const char* setProblem = nullptr;
        // Only the too-many-lines problem lets the loop go on, because Read has then consumed the
        // whole record and the stream stands at the next set name. After another failure the
        // position is unknown, so the whole resource is given up.
        if (!set->Read(in, refs, &setProblem)) {
            // By text: each translation unit may hold its own copy of the
            // literal.
            if (setProblem == nullptr || std::strcmp(setProblem, DialogSet::kTooManyLines) != 0) {
                *problem = setProblem;
                return false;
            }
            Trace::Printf(TT_Resource, TL_Warning, "%s: the dialog set %s is dropped: %s", source, name.CStr(),
                          setProblem);
            table.Remove(name);
        }
    }
    return true;
}

// The count comes from the table itself, so sets dropped or merged while reading are not counted.
// Even an empty name puts out a length word, so a result of zero or less from WriteString means
// failure.
bool WriteSets(BinaryStream& out, const RsCacheHelper& refs, const DialogSetTable& table) {
    if (out.WriteU32(table.Count()) != 1)
        return false;
    for (const auto& entry : table)
        if (out.WriteString(entry.key.CStr()) <= 0 || !entry.value.Write(out, refs))
            return false;
    return true;
}

// Reached after all counted entries, so a wrong count or string length that shifted the reading is
// likely to show here as a mismatch. Bytes after the tag are not looked at.
bool ReadTag(BinaryStream& in, uint32_t tag, const char** problem) {
    uint32_t value = 0;
    if (in.ReadU32(value) != 1 || value != tag) {
        *problem = "the closing tag is missing or wrong";
        return false;
    }
    return true;
}

// Deletes object after one error line naming source and the problem.
template <class T>
T* Refuse(T* object, const char* source, const char* problem) {
    // The object goes back through its own manager, which pairs with the way NewObject made it.
    // The caller must not touch it afterwards; the null result lets a reader log, clean up and
    // return in one statement.
    Trace::Printf(TT_Resource, TL_Error, "%s: %s refused: %s", source, T::StaticRsDescriptor().name, problem);
    T::StaticRsDescriptor().manager->DestroyObject(T::StaticRsDescriptor(), object);
    return nullptr;
}

// Places the object in tagged engine memory, so it must be released with DeleteObject and not with
// a plain delete. Null when the memory cannot be had.
template <class T>
T* NewObject() {
    void* block = Memory::New(sizeof(T), kMEMTAG_GameRsrc);
    return block != nullptr ? new (block) T() : nullptr;
}

// The pointer arrives untyped, so T must be the exact type NewObject built. The destructor runs
// first because it releases the tables, which the block's own release knows nothing of.
template <class T>
void DeleteObject(void* instance) {
    if (instance == nullptr)
        return;
    static_cast<T*>(instance)->~T();
    Memory::Free(instance);
}

}  // namespace

YX_RECORD_DEFINE(DialogSets)
YX_RECORD_DEFINE(DialogReactionSets)

// A new object's tables hold one bucket each.
DialogSets::DialogSets() : dialogSets(kMEMTAG_GameRsrc) {}

DialogReactionSets::DialogReactionSets()
    : dialogSetTypesByName(kMEMTAG_GameRsrc), dialogSets(kMEMTAG_GameRsrc), preloadToLRUCache(kMEMTAG_GameRsrc) {}

// The quoted member names are the keys of the source text form, so renaming one changes what
// source files must contain, while renaming the C++ field does not.
const AttributeList& DialogSets::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DialogSets, Object>([](AttributeDeclarer<DialogSets>& d) {
        d.Member("DialogSets", &DialogSets::dialogSets)
            .SetDescription("A collection of line sets for this entity to speak.");
    });
}

const AttributeList& DialogReactionSets::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DialogReactionSets, Object>([](AttributeDeclarer<DialogReactionSets>& d) {
        d.Member("DialogSetTypesByName", &DialogReactionSets::dialogSetTypesByName)
            .SetDescription("Assigns dialog sets to certain generic dialog events.");
        d.Member("DialogSets", &DialogReactionSets::dialogSets)
            .SetDescription("A collection of line sets for this entity to speak.");
        d.Member("PreloadToLRUCache", &DialogReactionSets::preloadToLRUCache)
            .SetDescription("Linecodes used by this dialog set that are so important we should load them into the "
                            "LRU cache RIGHT NOW");
    });
}

// Binary types: their hashes start from 0. The text hooks serve the source
// files the munging reads.
Rs_Descriptor& DialogSets::StaticRsDescriptor() {
    // Two statics are used so that Register runs once, on the first call; later calls return the
    // kept reference.
    static Rs_Descriptor descriptor{"DialogSets",
                                    "Dialg",
                                    "A collection of dialog sets",
                                    0,
                                    kRsCategoryAudio,
                                    kDialogSetsFlags,
                                    kDialogSetsVersion,
                                    kRsKindBinary,
                                    &SetsManager()};
    static Rs_Descriptor& registered = RsTextRecord<DialogSets, RsTextForm::Record>::Register(descriptor);
    return registered;
}

Rs_Descriptor& DialogReactionSets::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"DialogReactionSets",
                                    "SayUh",
                                    "A collection of dialog sets used for reactions to generic events",
                                    0,
                                    kRsCategoryAudio,
                                    kDialogSetsFlags,
                                    kDialogSetsVersion,
                                    kRsKindBinary,
                                    &ReactionsManager()};
    static Rs_Descriptor& registered = RsTextRecord<DialogReactionSets, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_dialogSetsDescriptor = DialogSets::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_reactionSetsDescriptor = DialogReactionSets::StaticRsDescriptor();

// ---- The managers

template <class T>
void* DialogResourceRsMgr<T>::CreateObject(const Rs_Descriptor&) {
    return NewObject<T>();
}

template <class T>
void DialogResourceRsMgr<T>::DestroyObject(const Rs_Descriptor&, void* instance) {
    DeleteObject<T>(instance);
}

// Only the data file is used. When it is absent the result is null without an error line, unlike a
// refused form, which Read logs.
template <class T>
void* DialogResourceRsMgr<T>::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor,
                                                const RsHashRecord*, File*, File* data, RsFile* file) {
    return data != nullptr ? Read(*data, helper, SourceName(helper, descriptor, file)) : nullptr;
}

template <class T>
void DialogResourceRsMgr<T>::WriteMunged(void* instance, const Rs_Descriptor&, File& out) {
    if (instance != nullptr)
        Write(*static_cast<const T*>(instance), out, RsCacheHelper(), MungeBigEndian());
}

// Everything goes into the data part, the one part ConstructFromData reads; the extra file and the
// hash record are left alone.
template <class T>
void DialogResourceRsMgr<T>::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper,
                                              File&, File& data, RsHashRecord&) {
    if (instance != nullptr && !Write(*static_cast<const T*>(instance), data, helper, MungeBigEndian()))
        Trace::Printf(TT_Resource, TL_Error, "%s: the resource cannot be written", descriptor.name);
}

template <>
DialogSets* DialogSetsRsMgr::Read(File& file, const RsCacheHelper& refs, const char* source) {
    DialogSets* sets = NewObject<DialogSets>();
    if (sets == nullptr)
        return nullptr;
    // The false means no byte swapping, which is why reading is little-endian, whatever target
    // Write was asked to serve.
    BinaryStream in(file, false);
    const char* problem = nullptr;
    // The order matters: the tag can be read only where the sets end, and the short circuit leaves
    // problem describing the first failure.
    if (!ReadSets(in, refs, sets->dialogSets, source, &problem) || !ReadTag(in, kDialogSetsTag, &problem))
        return Refuse(sets, source, problem);
    return sets;
}

template <>
bool DialogSetsRsMgr::Write(const DialogSets& sets, File& out, const RsCacheHelper& refs, bool swap) {
    BinaryStream stream(out, swap);
    return WriteSets(stream, refs, sets.dialogSets) && stream.WriteU32(kDialogSetsTag) == 1;
}

template <>
DialogReactionSets* DialogReactionSetsRsMgr::Read(File& file, const RsCacheHelper& refs, const char* source) {
    DialogReactionSets* sets = NewObject<DialogReactionSets>();
    if (sets == nullptr)
        return nullptr;
    BinaryStream in(file, false);
    const char* problem = nullptr;
    if (!ReadSets(in, refs, sets->dialogSets, source, &problem))
        return Refuse(sets, source, problem);
    uint32_t types = 0;
    if (!ReadCount(in, kMinTypeBytes, types, &problem))
        return Refuse(sets, source, problem);
    sets->dialogSetTypesByName.Clear();
    if (!SizeTable(sets->dialogSetTypesByName, types, &problem))
        return Refuse(sets, source, problem);
    for (uint32_t i = 0; i < types; ++i) {
        Name type, set;
        if (!ReadName(in, type) || !ReadName(in, set))
            return Refuse(sets, source, "a dialog type is cut short");
        // A repeated type keeps its later set name. The set name is not checked against the sets
        // read above, so Find on it can answer null, for instance when that set was dropped for
        // its length.
        sets->dialogSetTypesByName.Set(type, set);
    }
    uint32_t preloads = 0;
    if (!ReadCount(in, kMinPreloadBytes, preloads, &problem))
        return Refuse(sets, source, problem);
    // The count has passed the byte check at 4 bytes an entry, so 40 bytes left allow at most 10
    // codes. The array is sized first, then filled in place, keeping the file's order and its
    // duplicates.
    if (!sets->preloadToLRUCache.TryResize(preloads))
        return Refuse(sets, source, "out of memory");
    for (LineCode& code : sets->preloadToLRUCache) {
        char text[kNameBuffer];
        if (in.ReadString(sizeof text, text) < 0)
            return Refuse(sets, source, "a preloaded line is cut short");
        code = LineCode(text);
    }
    if (!ReadTag(in, kDialogReactionSetsTag, &problem))
        return Refuse(sets, source, problem);
    return sets;
}

// Sets, types, preloads and tag must leave in the order Read takes them. The first failed write
// ends the work, and what was already written stays in out.
template <>
bool DialogReactionSetsRsMgr::Write(const DialogReactionSets& sets, File& out, const RsCacheHelper& refs, bool swap) {
    BinaryStream stream(out, swap);
    if (!WriteSets(stream, refs, sets.dialogSets) || stream.WriteU32(sets.dialogSetTypesByName.Count()) != 1)
        return false;
    for (const auto& entry : sets.dialogSetTypesByName)
        if (stream.WriteString(entry.key.CStr()) <= 0 || stream.WriteString(entry.value.CStr()) <= 0)
            return false;
    // Codes without a name still take up an entry, so this count matches the strings that follow.
    // The unsigned cast below turns an id of -1 into 4294967295, so one comparison catches both
    // negative ids and ids past the registry.
    if (stream.WriteU32(sets.preloadToLRUCache.Count()) != 1)
        return false;
    // A code of none or one past the registry is the empty string.
    for (const LineCode& code : sets.preloadToLRUCache)
        if (stream.WriteString(uint32_t(code.id) < LineCode::Count() ? code.GetName() : "") <= 0)
            return false;
    return stream.WriteU32(kDialogReactionSetsTag) == 1;
}

// The manager's members are defined here and not in the header, so these instantiations supply
// them to the rest of the program. Another resource type would need its own Read and Write
// specialisations and a line here.
template class DialogResourceRsMgr<DialogSets>;
template class DialogResourceRsMgr<DialogReactionSets>;

}  // namespace Yx
