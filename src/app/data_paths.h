// Where the game reads its data, writes generated data and keeps per-user
// files. A development tree holds a small path file, "YxCONFIG", that points
// into it; an installed game has none and uses the folder the search ends
// in. Runs once at start-up (GameApp::InitPaths), before the configuration
// is loaded and before any file is opened.
//
// Paths here are engine paths ('\' separators, see
// resources/files/path_util.h).
#pragma once
#include <cstddef>

#include "core/string.h"

namespace Yx {

inline constexpr char kPathFileName[] = "YxCONFIG";
inline constexpr char kReadPathKey[] = "read_path_pc";
inline constexpr char kWritePathKey[] = "write_path_pc";
// The variable that names the project folder of a development tree.
inline constexpr char kProjectVariable[] = "Yxp_PROJECT";
// Below the user's data folder.
inline constexpr char kUserFolder[] = "Orvane\\Hexmarch";
// Below the write root when the user has no data folder at all.
inline constexpr char kUserFallbackFolder[] = "UserData";

// What the search starts from: the process's own surroundings, or a test's.
struct DataPathSurroundings {
    String workingFolder;
    String programPath;
    bool hasProject = false;
    String projectFolder;  // "Yxp_PROJECT"
    String userDataHome;   // the base of per-user data; empty when there is none

    static DataPathSurroundings FromProcess();
};

// The path file to use: searched upward from the working folder, from the
// program file, and from the program file's project tree (a program inside
// "\Common\" looks in "Yxp_PROJECT", or else in the sibling "\Tarvin\");
// the working folder's "YxCONFIG" (existing or not) when none is found.
String FindPathFile(const DataPathSurroundings& surroundings);

// The keys of a path file's text: a line that starts with a key followed by
// white space (or the line's end) assigns the next run of non-white-space
// characters; the last such line wins; a key that does not occur leaves its
// value as it was.
void ParsePathFile(const char* text, size_t length, String& readPath, String& writePath);

// Finds and reads the path file (a missing or unreadable one counts as
// empty). configFolder gets the path file's folder.
void ReadPathFile(const DataPathSurroundings& surroundings, String& configFolder, String& readPath, String& writePath);

// Sets the file system's roots: read and write from the path file (or its
// folder), a relative one taken under the path file's folder; save and user
// both the user's data folder followed by kUserFolder. Without a user data
// folder they go below the write root (logged), never to the root of the
// file system. Nothing is created here: opening a file for writing makes
// its folders.
void InitDataPaths(const DataPathSurroundings& surroundings);
void InitDataPaths();

// The read root the path file names, as InitDataPaths sets it (an engine
// path); sets nothing.
String DataReadRoot(const DataPathSurroundings& surroundings);
// The file below the read root ('/' separators) whose absence means there is
// no game data there at all: the boot configuration.
inline constexpr char kDataRootMarker[] = "Data/Config/boot.lua";
// Empty when the read root the path file names (as InitDataPaths would set
// it) holds marker; otherwise one line for the user naming the folder looked
// in, what it lacks and how a build makes it. Reads only the path file and
// the marker's existence.
String MissingDataRoot(const DataPathSurroundings& surroundings, const char* marker = kDataRootMarker);

}  // namespace Yx
