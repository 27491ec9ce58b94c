// The names and header of the desync logs: the desync log written by the
// first desync of a session and the process log written when every peer's
// detailed report has arrived. Both live in the "DesyncLogs" folder under
// the write root.
//
// The time stamp comes from the caller, so that a name can be made for any
// moment (and tested with a fixed one).
//
// Threading: any thread; the functions only format.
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
};

// "Desync_<guid>_1_10_<player>_<MMDDYYYY_hhmmss>.log", or with "_Process"
// before ".log" for the process log; the folder in front with its '\'.
String DesyncLogName(const DesyncLogInfo& info, const DateTime& time, bool processLog);
// The five header lines, each ending with a line feed.
String DesyncLogHeader(const DesyncLogInfo& info);

}  // namespace Yx
