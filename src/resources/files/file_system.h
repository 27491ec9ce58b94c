// The roots every file name is relative to, and the questions about files
// and folders the engine asks by name.
//
// Names are engine paths ('\' separators, see path_util.h) relative to a
// root kind; a name that is absolute (a leading separator) is used without a
// root whatever the kind. Failures are results (null, false), never
// messages.
//
// Threading: the roots are set during start-up, before other threads use
// them, and only read afterwards; everything else may run on any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

enum FileRoot : int {
    kRootDefault = 0,  // chosen by the operation (File::Open picks; elsewhere the write root)
    kRootRead = 1,     // the game data
    kRootWrite = 2,    // generated data
    kRootFixed = 3,
    kRootUser = 4,  // the per-user folder
    kRootNone = 5,  // the name is used unchanged
    kRootSave = 6,  // the per-user folder
};

class FileSystem {
public:
    // Every file's answer to GetSectorSize, in bytes. Nothing depends on the
    // device's real figure (the asset cache is off), so it is fixed.
    static constexpr uint32_t kSectorSize = 512;

    // Start-up: the default roots (read and save empty, write "360fs\write",
    // fixed "XboxDrive\D", user "."), kept until the application sets its
    // own. Shutdown frees them.
    static void Init();
    static void Shutdown();

    // Each takes a configured folder, makes it absolute (a relative one is
    // taken from the working folder), normalises its separators, drops a
    // trailing one and stores it. Each answers the root it replaces.
    static String SetReadRoot(const char* folder);
    static String SetWriteRoot(const char* folder);
    static String SetUserRoot(const char* folder);
    static String SetSaveRoot(const char* folder);
    // The root of a kind (empty for kinds without one).
    static const String& Root(int kind);
};

// Composes the full path of name under the root of kind into buffer (size
// bytes): the name's separators normalised; kind 0 means the write root; an
// absolute name, or kind kRootNone, gives the name alone; an empty root gives
// the name alone too, never a path from the system's root. For kRootRead the
// path (absolute or not) is answered only when something exists there. Null for a kind outside
// 0 to 6, a null name, a result that does not fit, or a missing read file.
char* MakeFullPath(const char* name, char* buffer, size_t size, int kind);
// MakeFullPath with kRootRead; empty when it fails.
String MakeReadPath(const char* name);
bool FileExists(int kind, const char* name);
// The last-write time of a file (100 ns ticks since 1601, as File answers).
bool GetFileTime(const char* name, int kind, uint64_t* time);
// Appends the names of the entries of folder that match pattern (null: all;
// '*' and '?' match without case) to list, skipping hidden entries (a
// leading '.') and, unless withFolders, folders. The folder is used as
// given when it is absolute or the read root is empty; for kRootRead it is
// taken under the read root without looking for it first. The names come
// in a fixed order (without case, then by bytes). False when the folder
// cannot be read.
bool ListFilesInFolder(int kind, Array<String>& list, const char* folder, const char* pattern, bool withFolders);
bool DeleteFileByName(int kind, const char* name);
// Deletes the files of folder (used as given, no root), then empties and
// removes each sub-folder. The folder itself stays; hidden entries stay too,
// so a sub-folder that holds one is not removed. True when every deletion
// and removal succeeded.
bool DeleteFolderContents(const char* folder);
// Creates every folder of an absolute path up to its last separator (the
// last component, a file name, is never created). Folders already there
// count as made. False for a relative path or at the first failure.
bool CreatePath(const char* path);

}  // namespace Yx
