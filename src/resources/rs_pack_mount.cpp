/*
 * Decides which packs are open and keeps the objects behind them. At start it lists the packs
 * folder, sorts the candidates and passes them to Rs_MountPack, which opens, binds and registers
 * one pack at a time. The language pack goes the same way, but a later language change swaps the
 * contents inside the mounted object and requests its loaded rows again. Packs named by scripts
 * are bound without registering names. Packs bound here go into one shared list that owns them,
 * because rows refer to them from then on.
 */
#include "resources/rs_pack_mount.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/array.h"
#include "core/c_text.h"
#include "core/data_name.h"
#include "core/string.h"
#include "core/trace.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "resources/resource_settings.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"
#include "resources/rs_pack_file.h"

namespace Yx {

namespace {

constexpr int kRsDefaultLanguage = 0;
constexpr int kRsLanguagePriority = 100;
constexpr const char* kLanguageCodes[] = {"enUS", "frFR", "itIT", "deDE", "esES", "jaJP"};
constexpr const char* kPatchName = "Patch.~p";

// Owns the packs it lists: Rs_MountPack and Rs_RegisterPackfile add a pack once it is bound, and
// Rs_DeletePacks frees it. A pack that fails earlier is deleted on the spot and must not be
// listed, or it would be freed twice.
struct PackState {
    Array<RsPackFile*> packs{kMEMTAG_RsrcSystem};
    RsPatchSource patchSource = kRsPatchNone;
};

PackState& State() {
    static PackState state;
    return state;
}

// Compares whole paths, since SIZE_MAX sets no length limit; the caller therefore passes the full
// read path. Null slots are passed over.
bool IsMounted(const char* fullPath) {
    for (uint32_t slot = 0; slot < Rs_MountedFileCount(); ++slot) {
        const RsFile* file = Rs_GetMountedFile(slot);
        if (file != nullptr && PathCompare(file->GetPath(), fullPath, SIZE_MAX) == 0)
            return true;
    }
    return false;
}

// Whether name lies inside folder (a relative path): letters without case,
// '\\' and '/' alike.
bool IsInFolder(const char* name, const char* folder) {
    size_t i = 0;
    for (; folder[i] != 0; ++i) {
        const bool same = IsPathSeparator(folder[i]) ? IsPathSeparator(name[i])
                                                     : name[i] != 0 && ToLowerAscii(name[i]) == ToLowerAscii(folder[i]);
        if (!same)
            return false;
    }
    // The folder must be followed by a separator and at least one more character: for "Win/Packs",
    // "win\packs\A.~p" passes, while "Win/PacksOld/A.~p" and "Win/Packs/" do not.
    return IsPathSeparator(name[i]) && name[i + 1] != 0;
}

// sortKey stays uint64_t(-1) when the file cannot be opened. Compared unsigned, that is the
// largest key, so the pack sorts behind those with smaller ones.
struct PackRecord {
    String path;
    String name;
    uint64_t sortKey;
};

}  // namespace

RsPatchSource Rs_GetPatchSource() { return State().patchSource; }

const char* Rs_LanguageCode(int languageIndex) {
    return languageIndex >= 0 && languageIndex < 6 ? kLanguageCodes[languageIndex] : kLanguageCodes[0];
}

bool Rs_IsLocalisationPackPath(const char* path) {
    if (path == nullptr)
        return false;
    static constexpr char kMark[] = "/loc_";
    // Tries the mark at each position. It begins with a separator, so "Win/Packs/Loc_frFR.~p"
    // matches at its second slash, but a bare "Loc_frFR.~p" does not.
    for (const char* p = path; *p != 0; ++p) {
        size_t i = 0;
        while (kMark[i] != 0 && p[i] != 0 && (p[i] == '\\' ? '/' : ToLowerAscii(p[i])) == kMark[i])
            ++i;
        if (kMark[i] == 0)
            return true;
    }
    return false;
}

RsPackFile* Rs_MountPack(const char* path, bool allowLocalisation) {
    if (path == nullptr || (!allowLocalisation && Rs_IsLocalisationPackPath(path)))
        return nullptr;
    const String full = MakeReadPath(path);
    if (!full.IsEmpty() && IsMounted(full.CStr()))
        return nullptr;
    auto* pack = new RsPackFile(path);
    if (!pack->IsValid() || !pack->EnsureBound()) {
        delete pack;
        return nullptr;
    }
    // Listed before its names are registered, so that the pack is owned even when it gets no
    // mounted slot and the caller receives null.
    State().packs.PushBack(pack);
    pack->RegisterNames();
    if (pack->GetMountedSlot() < 0) {
        // Bound, so rows name it: it stays, disabled, until shut-down.
        pack->SetDisabled(true);
        return nullptr;
    }
    return pack;
}

void Rs_MountPacks() {
    if (!GetResourceSwitches().usePackfiles)
        return;
    const char* root = Rs_GetDataRootName(kRsRootPacks);
    Array<String> names;
    ListFilesInFolder(kRootRead, names, root, nullptr, false);
    Array<PackRecord> records;
    for (const String& name : names) {
        // The suffix test also drops names such as "MyPatch.~p". Language packs are still
        // collected here; Rs_MountPack refuses them below.
        if (name.Length() < 2 || !StrEndsWith(name.CStr(), "~p") || StrEndsWith(name.CStr(), kPatchName))
            continue;
        PackRecord record{String::Format("%s/%s", root, name.CStr()), name, uint64_t(-1)};
        if (File* file = File::Open(record.path.CStr(), File::kRead, kRootRead)) {
            record.sortKey = uint64_t(file->GetSortKey());
            delete file;
        }
        records.PushBack(record);
    }
    // Keys tie on this platform: the name decides, the same on every machine.
    std::sort(records.begin(), records.end(), [](const PackRecord& a, const PackRecord& b) {
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        return std::strcmp(a.name.CStr(), b.name.CStr()) < 0;
    });

    // This game configures no patch folder: the patch comes from the packs.
    // Most installs have no patch: only one that exists is mounted (and may
    // be refused).
    const String patch = String::Format("%s/%s", root, kPatchName);
    if (!MakeReadPath(patch.CStr()).IsEmpty() && Rs_MountPack(patch.CStr(), false) != nullptr)
        State().patchSource = kRsPatchFromPacks;
    for (const PackRecord& record : records)
        Rs_MountPack(record.path.CStr(), false);
    Rs_MountLocalizationPack(kRsDefaultLanguage);
}

void Rs_MountLocalizationPack(int languageIndex) {
    const char* root = Rs_GetDataRootName(kRsRootPacks);
    // An empty result means no such file, so index 1 tries "Loc_frFR.~p" and then falls back to
    // "Loc_enUS.~p".
    String path = MakeReadPath(String::Format("%s/Loc_%s.~p", root, Rs_LanguageCode(languageIndex)).CStr());
    if (path.IsEmpty())
        path = MakeReadPath(String::Format("%s/Loc_%s.~p", root, Rs_LanguageCode(kRsDefaultLanguage)).CStr());
    if (path.IsEmpty()) {
        Trace::Printf(TT_Resource, TL_Error, "No language pack: neither %s/Loc_%s.~p nor %s/Loc_%s.~p exists", root,
                      Rs_LanguageCode(languageIndex), root, Rs_LanguageCode(kRsDefaultLanguage));
        return;
    }
    RsFile* mounted = nullptr;
    // Searches from the last slot down. The test precedes the decrement, so slot 0 is visited and
    // a count of 0 skips the loop.
    for (uint32_t slot = Rs_MountedFileCount(); slot-- > 0;) {
        RsFile* file = Rs_GetMountedFile(slot);
        if (file != nullptr && Rs_IsLocalisationPackPath(file->GetPath())) {
            mounted = file;
            break;
        }
    }
    if (mounted == nullptr) {
        if (RsPackFile* pack = Rs_MountPack(path.CStr(), true))
            pack->SetCacheable(false);
        return;
    }
    if (PathCompare(mounted->GetPath(), path.CStr(), SIZE_MAX) == 0)
        return;
    auto* current = dynamic_cast<RsPackFile*>(mounted);
    auto* next = new RsPackFile(path.CStr());
    // The mounted object stays and takes the contents of next, so the loop below still reaches the
    // entries through current. next is deleted here only if TakeOverContents was not called; after
    // that call this function leaves it alone.
    if (current == nullptr || !next->IsValid() || !current->TakeOverContents(next)) {
        if (current == nullptr || !next->IsValid())
            delete next;
        return;
    }
    // Every loaded localised resource is read again in the new language.
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return;
    for (uint32_t entry = 0; entry < current->GetEntryCount(); ++entry) {
        const uint32_t row = current->FirstRow() + entry;
        const uintptr_t word = manager->InstanceWord(row);
        Rs_Descriptor* descriptor = manager->GetRowDescriptor(row);
        // Only rows that hold a requested instance are read again. A missing descriptor, a word of
        // 0 or with its lowest bit set, or a clear kStateRequested skips the row, so the switch
        // requests nothing that was not requested before.
        if (descriptor == nullptr || word == 0 || (word & 1u) != 0 ||
            (manager->State(row) & Rs_InstanceMgr::kStateRequested) == 0)
            continue;
        if (manager->LockCount(row) != 0 && !descriptor->Has(kRsFlagReloadLocked)) {
            // A locked instance of a type that cannot be replaced in place is
            // kept alive for its holders; the row reads the new language.
            manager->UnloadInstance(row, *descriptor, true, false, false);
            manager->RequestInstance(row, *descriptor, kRsLanguagePriority, false, false, false);
        } else {
            manager->RequestInstance(row, *descriptor, kRsLanguagePriority, true, false, false);
        }
    }
}

bool Rs_RegisterPackfile(const char* given, size_t length) {
    const char* root = Rs_GetDataRootName(kRsRootPacks);
    // name may end up pointing into one of these buffers, so they are declared out here to outlive
    // the steps that fill them.
    char first[kDataNameBytes];
    char second[kDataNameBytes];
    const char* name = nullptr;
    bool ok = given != nullptr && ResolveDataName(given, length, first, name) == DataNameFault::kNone;
    // "Extra.~p" is not inside "Win/Packs", so it becomes "Win/Packs/Extra.~p" and is resolved and
    // tested again; a name given from the root skips this.
    if (ok && !IsInFolder(name, root)) {
        // Named from the packs folder; its ".." may still climb out of it.
        const String joined = String::Format("%s/%s", root, name);
        ok = ResolveDataName(joined.CStr(), joined.Length(), second, name) == DataNameFault::kNone &&
             IsInFolder(name, root);
        // The name may be joined's own text, which dies with this block, so it is copied to
        // second. The length must stay below kDataNameBytes to leave room for the terminator.
        if (ok && name == joined.CStr()) {
            ok = joined.Length() < kDataNameBytes;
            name = ok ? std::strcpy(second, joined.CStr()) : nullptr;
        }
    }
    auto* pack = ok ? new RsPackFile(name, true) : nullptr;
    if (pack == nullptr || !pack->IsValid()) {
        delete pack;
        // One text whatever the reason, so that a script learns nothing of
        // which files exist.
        Trace::Printf(TT_Resource, TL_Error, "rs.RegisterPackfile: '%.*s' is not a valid pack of %s",
                      int(given != nullptr ? std::min<size_t>(length, kDataNameBytes) : 0), given != nullptr ? given : "",
                      root);
        return false;
    }
    if (!pack->EnsureBound()) {
        delete pack;
        return true;  // valid, though it found no rows
    }
    State().packs.PushBack(pack);
    return true;
}

// Pointers handed out by Rs_MountPack dangle after this. The list is cleared so that a second call
// finds nothing to delete.
void Rs_DeletePacks() {
    PackState& state = State();
    for (RsPackFile* pack : state.packs)
        delete pack;
    state.packs.Clear();
    state.patchSource = kRsPatchNone;
}

}  // namespace Yx
