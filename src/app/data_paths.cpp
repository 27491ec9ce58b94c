/*
 * Finds the path file and turns its two keys into the file system's read and write roots; the save
 * and user roots come from the user's data folder. FindPathFile picks the file, ReadPathFile loads
 * it and hands the text to ParsePathFile, and RootUnder makes each value a root. InitDataPaths
 * stores the results in FileSystem, while DataReadRoot and MissingDataRoot take the same steps to
 * a string and store nothing. Files are opened and tested with kRootNone, since this code must
 * work before the roots are set.
 */
#include "app/data_paths.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/trace.h"
#include "platform/os/os_env.h"
#include "resources/files/binary_stream.h"
#include "resources/files/display_path.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"

namespace Yx {

namespace {

constexpr char kCommonFolder[] = "\\Common\\";
constexpr char kTarvinFolder[] = "\\Tarvin\\";

// text in engine form; empty when it is longer than a path may be.
String EnginePath(const char* text) {
    char buffer[kMaxPathBytes];
    return String(NormalizePath(text, buffer, sizeof buffer), -1, kMEMTAG_RsrcPaths);
}

// Searches upward from candidate: at each separator from the last one on,
// the path file beside it. True, with found set, when one exists.
bool SearchUpward(String candidate, String& found) {
    // The last component counts as a file name and is dropped first, so a folder must end in a
    // separator to be searched itself. "C:\Dev\Bin\game.exe" tries C:\Dev\Bin\YxCONFIG, then
    // C:\Dev\YxCONFIG, then C:\YxCONFIG, and stops at "C:", which has no separator left.
    while (!candidate.IsEmpty()) {
        const char* text = candidate.CStr();
        const char* separator = std::strrchr(text, '\\');
        if (separator == nullptr)
            return false;
        const int folderLength = static_cast<int>(separator - text);
        String path(text, folderLength + 1, kMEMTAG_RsrcPaths);
        path.Append(kPathFileName);
        // A path too long to open is passed over rather than ending the search: the folders
        // further up give shorter ones.
        if (path.Length() < kMaxPathBytes && FileExists(kRootNone, path.CStr())) {
            found = path;
            return true;
        }
        candidate = String(text, folderLength, kMEMTAG_RsrcPaths);
    }
    return false;
}

// '\n' is not in the set because ParsePathFile has already split on it; '\r' is, so a line ending
// in "\r\n" leaves no stray '\r' in the value.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The value of key on line [begin, end), when the line assigns it.
bool LineValue(const char* begin, const char* end, const char* key, String& value) {
    const size_t keyLength = std::strlen(key);
    // The length test comes first, so memcmp never reads beyond the line, whose text has no
    // terminator. The key must stand at the very start: an indented line assigns nothing.
    if (size_t(end - begin) < keyLength || std::memcmp(begin, key, keyLength) != 0)
        return false;
    const char* p = begin + keyLength;
    // The key is a whole word: "read_path_pcX" is another key.
    if (p < end && !IsBlank(*p))
        return false;
    while (p < end && IsBlank(*p))
        ++p;
    const char* valueEnd = p;
    while (valueEnd < end && !IsBlank(*valueEnd))
        ++valueEnd;
    // A key with nothing after it still assigns, and the value becomes empty; RootUnder then takes
    // the path file's folder. "write_path_pc  out\r" yields "out".
    value.Assign(p, static_cast<int>(valueEnd - p));
    return true;
}

// The folder part of a path: before its last separator ("\" for a path
// directly under the root); empty without one.
String FolderOf(const String& path) {
    const char* text = path.CStr();
    const char* separator = std::strrchr(text, '\\');
    if (separator == nullptr)
        return String(nullptr, 0, kMEMTAG_RsrcPaths);
    return String(text, separator == text ? 1 : static_cast<int>(separator - text), kMEMTAG_RsrcPaths);
}

// An empty name leaves the folder with a trailing separator, the form SearchUpward needs to look
// in the folder itself.
String Joined(const String& folder, const char* name) {
    String path(folder.CStr(), -1, kMEMTAG_RsrcPaths);
    path.AppendChar('\\');
    path.Append(name);
    return path;
}

// A root under the path file's folder unless it is absolute; an empty one is
// the folder itself.
String RootUnder(const String& configFolder, const String& value) {
    if (value.IsEmpty())
        return String(configFolder.CStr(), -1, kMEMTAG_RsrcPaths);
    // An absolute value stands alone, and without a folder a relative one stays as written.
    // Otherwise "data" under "C:\Dev" becomes "C:\Dev\data".
    if (IsAbsolutePath(value.CStr()) || configFolder.IsEmpty())
        return String(value.CStr(), -1, kMEMTAG_RsrcPaths);
    return Joined(configFolder, value.CStr());
}

}  // namespace

DataPathSurroundings DataPathSurroundings::FromProcess() {
    DataPathSurroundings surroundings;
    surroundings.workingFolder = EnginePath(OsCurrentFolder().c_str());
    surroundings.programPath = EnginePath(OsProgramPath().c_str());
    std::string project;
    // The flag keeps the call's answer apart from the text, because FindPathFile chooses between
    // the project folder and the sibling folder by the flag alone.
    surroundings.hasProject = OsGetEnvironment(kProjectVariable, project);
    surroundings.projectFolder = EnginePath(project.c_str());
    surroundings.userDataHome = EnginePath(OsUserDataHome().c_str());
    return surroundings;
}

String FindPathFile(const DataPathSurroundings& surroundings) {
    String candidates[3];
    // The order is the priority: a path file at or above the working folder wins over one found
    // from the program.
    candidates[0] = Joined(surroundings.workingFolder, "");
    candidates[1] = EnginePath(surroundings.programPath.CStr());
    // Outside "\Common\" the third candidate stays a copy of the second, and searching it again
    // finds nothing new.
    candidates[2] = candidates[1];
    if (const char* common = std::strstr(candidates[1].CStr(), kCommonFolder)) {
        if (surroundings.hasProject) {
            candidates[2] = Joined(EnginePath(surroundings.projectFolder.CStr()), "");
        } else {
            // The text before the first "\Common\" is kept: "C:\Dev\Common\Bin\game.exe" gives
            // "C:\Dev\Tarvin\", so that folder is searched first, then C:\Dev and C:\.
            candidates[2] = String(candidates[1].CStr(), static_cast<int>(common - candidates[1].CStr()));
            candidates[2].Append(kTarvinFolder);
        }
    }
    String found(nullptr, 0, kMEMTAG_RsrcPaths);
    for (const String& candidate : candidates)
        if (candidate.Length() < kMaxPathBytes && SearchUpward(candidate, found))
            return found;
    // The result names a path even when no file exists, so ReadPathFile always has a folder to
    // derive the roots from.
    return Joined(surroundings.workingFolder, kPathFileName);
}

void ParsePathFile(const char* text, size_t length, String& readPath, String& writePath) {
    // Null text makes both ends null, and the loop does not run.
    const char* end = text != nullptr ? text + length : text;
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (lineEnd == nullptr)
            lineEnd = end;
        // The write key is tried only when the line does not assign the read key; one line sets at
        // most one value.
        if (!LineValue(line, lineEnd, kReadPathKey, readPath))
            LineValue(line, lineEnd, kWritePathKey, writePath);
        line = lineEnd + 1;
    }
}

void ReadPathFile(const DataPathSurroundings& surroundings, String& configFolder, String& readPath, String& writePath) {
    const String pathFile = FindPathFile(surroundings);
    // Set before the file is opened: when that fails, the caller still has the folder, and the
    // untouched values lead RootUnder to it.
    configFolder = FolderOf(pathFile);
    const std::unique_ptr<File> file(File::Open(pathFile.CStr(), File::kRead, kRootNone));
    Array<uint8_t> text(kMEMTAG_RsrcPaths);
    if (file == nullptr || !ReadWholeFile(*file, text))
        return;
    ParsePathFile(reinterpret_cast<const char*>(text.Data()), text.Count(), readPath, writePath);
}

void InitDataPaths(const DataPathSurroundings& surroundings) {
    String configFolder(nullptr, 0, kMEMTAG_RsrcPaths);
    String readPath(nullptr, 0, kMEMTAG_RsrcPaths);
    String writePath(nullptr, 0, kMEMTAG_RsrcPaths);
    ReadPathFile(surroundings, configFolder, readPath, writePath);
    FileSystem::SetReadRoot(RootUnder(configFolder, readPath).CStr());
    // Must precede the fallback below, which reads the write root back from FileSystem.
    FileSystem::SetWriteRoot(RootUnder(configFolder, writePath).CStr());

    String user(nullptr, 0, kMEMTAG_RsrcPaths);
    if (surroundings.userDataHome.IsEmpty()) {
        user = Joined(FileSystem::Root(kRootWrite), kUserFallbackFolder);
        Trace::Printf(TT_Resource, TL_Warning, "data paths: the user has no data folder; per-user files go to %s",
                      DisplayPath(user.CStr()).CStr());
    } else {
        user = Joined(surroundings.userDataHome, kUserFolder);
    }
    FileSystem::SetSaveRoot(user.CStr());
    FileSystem::SetUserRoot(user.CStr());
    Trace::Printf(TT_Resource, TL_Info, "data paths: read %s, write %s, user %s",
                  DisplayPath(FileSystem::Root(kRootRead).CStr()).CStr(),
                  DisplayPath(FileSystem::Root(kRootWrite).CStr()).CStr(),
                  DisplayPath(FileSystem::Root(kRootUser).CStr()).CStr());
}

void InitDataPaths() { InitDataPaths(DataPathSurroundings::FromProcess()); }

String DataReadRoot(const DataPathSurroundings& surroundings) {
    String configFolder(nullptr, 0, kMEMTAG_RsrcPaths);
    String readPath(nullptr, 0, kMEMTAG_RsrcPaths);
    String writePath(nullptr, 0, kMEMTAG_RsrcPaths);
    ReadPathFile(surroundings, configFolder, readPath, writePath);
    return RootUnder(configFolder, readPath);
}

String MissingDataRoot(const DataPathSurroundings& surroundings, const char* marker) {
    const String root = DataReadRoot(surroundings);
    // The marker arrives with '/' separators and is brought into engine form before it is joined;
    // the message shows it as it was passed.
    const String path = Joined(root, EnginePath(marker).CStr());
    // A path too long to test counts as missing, so the user gets the message.
    if (path.Length() < kMaxPathBytes && FileExists(kRootNone, path.CStr()))
        return String(nullptr, 0, kMEMTAG_RsrcPaths);
    return String::Format("no game data at %s (no %s there): scripts/run builds it into build-run/data and "
                          "`cmake --build build` into build/data; start the program in that build folder",
                          DisplayPath(root.CStr()).CStr(), marker);
}

}  // namespace Yx
