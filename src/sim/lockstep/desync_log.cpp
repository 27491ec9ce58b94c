#include "sim/lockstep/desync_log.h"

#include <cinttypes>

#include "core/memory_tag.h"

namespace Yx {

String DesyncLogName(const DesyncLogInfo& info, const DateTime& time, bool processLog) {
    const String stamp =
        String::Format("%02d%02d%d_%02d%02d%02d", time.month, time.day, time.year, time.hour, time.minute, time.second);
    return String::Format("%s\\Desync_%" PRIu64 "_%u_%u_%d_%s%s.log", kDesyncLogFolder, info.sessionGuid,
                          kDesyncBuildMajor, kDesyncBuildMinor, info.localPlayer, stamp.CStr(),
                          processLog ? "_Process" : "");
}

String DesyncLogHeader(const DesyncLogInfo& info) {
    return String::Format("Player index: %u\nSession GUID: %" PRIu64 "\nSession Sync ID: %" PRIu64
                          "\nBuild version: %u.%u\nData version: %u (%s)\n",
                          uint32_t(info.localPlayer), info.sessionGuid, info.syncId, kDesyncBuildMajor,
                          kDesyncBuildMinor, info.dataVersion, info.dataInfo.CStr());
}

}  // namespace Yx
