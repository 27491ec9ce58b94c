// The names and header of the desync logs: the desync log written by the
// first desync of a session and the process log written when every peer's
// detailed report has arrived. Both live in the "DesyncLogs" folder under
// the write root.
//
// The time stamp comes from the caller, so that a name can be made for any
// moment (and tested with a fixed one).
//
// Threading: any thread; the functions only format. The fingerprint slot is
// set on the main thread at start-up, before any game.
#pragma once
#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"

namespace Yx {

inline constexpr const char* kDesyncLogFolder = "DesyncLogs";
inline constexpr uint32_t kDesyncBuildMajor = 1;
inline constexpr uint32_t kDesyncBuildMinor = 10;

// What names a log and heads it.
struct DesyncLogInfo {
    int32_t localPlayer = 0;
    uint64_t sessionGuid = 0;  // 0 without a network session
    uint64_t syncId = 0;
    uint32_t dataVersion = 0;
    String dataInfo;
    // The build fingerprint line (empty: no line); line feeds in it become
    // "; " so that it stays one line.
    String buildFingerprint;
};

// The build fingerprint the application fills at start-up (what decides
// results beyond the game's code, such as the physics build): the logs'
// headers carry it. Empty by default. Answers the previous one.
String SetDesyncBuildFingerprint(const String& text);
const String& DesyncBuildFingerprint();

// "Desync_<guid>_1_10_<player>_<MMDDYYYY_hhmmss>.log", or with "_Process"
// before ".log" for the process log; the folder in front with its '\'.
String DesyncLogName(const DesyncLogInfo& info, const DateTime& time, bool processLog);
// The header lines, each ending with a line feed: player, session GUID,
// sync id, build version, the build fingerprint when there is one, data
// version.
String DesyncLogHeader(const DesyncLogInfo& info);

}  // namespace Yx
