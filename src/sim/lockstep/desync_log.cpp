/*
 * Builds desync log names and header text from values the caller passes in, and holds the build
 * fingerprint in one process-wide slot. The header reads the fingerprint from its info argument,
 * not from the slot, so the caller must copy it across first.
 */
#include "sim/lockstep/desync_log.h"

#include <cinttypes>

#include "core/memory_tag.h"
#include "core/seam_registry.h"

namespace Yx {

String DesyncLogName(const DesyncLogInfo& info, const DateTime& time, bool processLog) {
    // Month 3, day 5, year 2024 at 7:08:09 gives "03052024_070809".
    const String stamp =
        String::Format("%02d%02d%d_%02d%02d%02d", time.month, time.day, time.year, time.hour, time.minute, time.second);
    return String::Format("%s\\Desync_%" PRIu64 "_%u_%u_%d_%s%s.log", kDesyncLogFolder, info.sessionGuid,
                          kDesyncBuildMajor, kDesyncBuildMinor, info.localPlayer, stamp.CStr(),
                          processLog ? "_Process" : "");
}

namespace {

// Constructed on first use, so it is ready even during static initialization.
String& FingerprintSlot() {
    static String text;
    return text;
}

}  // namespace

String SetDesyncBuildFingerprint(const String& text) {
    String previous = FingerprintSlot();
    FingerprintSlot() = text;
    return previous;
}
YX_SEAM("SetDesyncBuildFingerprint", "sim/lockstep", !FingerprintSlot().IsEmpty());

// Returns a reference to the slot itself, so a later set changes what the holder reads.
const String& DesyncBuildFingerprint() { return FingerprintSlot(); }

String DesyncLogHeader(const DesyncLogInfo& info) {
    String fingerprint;
    if (!info.buildFingerprint.IsEmpty()) {
        fingerprint = String("Build fingerprint: ");
        for (const char* c = info.buildFingerprint.CStr(); *c != '\0'; ++c) {
            // A final line feed is dropped: "a\nb\n" becomes "a; b". Reading c[1] stays within the
            // string because the terminator follows.
            if (*c != '\n')
                fingerprint.AppendChar(*c);
            else if (c[1] != '\0')
                fingerprint.Append("; ", 2);
        }
        fingerprint.AppendChar('\n');
    }
    return String::Format("Player index: %u\nSession GUID: %" PRIu64 "\nSession Sync ID: %" PRIu64
                          "\nBuild version: %u.%u\n%sData version: %u (%s)\n",
                          uint32_t(info.localPlayer), info.sessionGuid, info.syncId, kDesyncBuildMajor,
                          kDesyncBuildMinor, fingerprint.CStr(), info.dataVersion, info.dataInfo.CStr());
}

}  // namespace Yx
