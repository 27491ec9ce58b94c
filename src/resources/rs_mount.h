// The mounted-file table, the mount lock, the resource data roots and the
// path helpers the resource files share.
//
// Threading: the mounted-file table is appended to on the main thread and
// read under the mount lock (which also guards the name tables). The mount
// lock is taken before the row lock where both are needed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"

namespace Yx {

class OsCriticalSection;
class RsFile;
struct Rs_Descriptor;

inline constexpr uint32_t kRsMaxMountedFiles = 96;

// The process-wide mount lock (re-entrant).
OsCriticalSection& Rs_MountLock();

// Appends file to the table and answers its slot (also stored in the file);
// -1, logged, when all 96 slots are taken. Main thread.
int32_t Rs_MountFile(RsFile* file);
uint32_t Rs_MountedFileCount();
// The file in slot, null outside the table.
RsFile* Rs_GetMountedFile(uint32_t slot);
// Empties the table (shut-down); the files belong to their mounter.
void Rs_ClearMountedFiles();

// Data root kinds.
enum RsDataRoot : int {
    kRsRootMunged = 0,
    kRsRootCache = 1,
    kRsRootUnmunged = 2,
    kRsRootPacks = 3,
    kRsRootData = 4,
    kRsRootSourceData = 5,
    kRsRootXpCache = 6,
    kRsRootNone = 7,
};

// The folder of a data root relative to the read or write root; "Data" for
// an unknown kind, "" for kRsRootNone.
const char* Rs_GetDataRootName(int kind);

// Finds name under the data root of kind and writes the full path into out
// (emptied when nothing is found). Under kRsRootUnmunged with a descriptor,
// the name's extension is replaced by each of the descriptor's extensions in
// list order; the first that exists wins.
bool Rs_FindResourceFile(const char* name, String& out, const Rs_Descriptor* descriptor, int kind);

// The text from the last '.', or null when there is none or a separator
// follows it.
const char* GetFileExtension(const char* path);

// path with its read, write or user root (and the separator after it) cut
// when it is absolute and starts with one of them (without regard to case);
// otherwise path itself.
const char* StripRootPrefix(const char* path);

}  // namespace Yx
