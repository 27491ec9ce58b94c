/*
 * Holds one log file for the whole process and adds a line per tick check. Opening closes the
 * former file first; while none is open, closing and appending do nothing.
 */
#include "sim/lockstep/tick_checksum_log.h"

#include "core/trace.h"
#include "resources/files/display_path.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "sim/lockstep/input_recording.h"

namespace Yx {
namespace {

File* g_log = nullptr;

}  // namespace

bool OpenTickChecksumLog(const String& path) {
    CloseTickChecksumLog();
    g_log = File::Open(path.CStr(), File::kCreateOrReplace | File::kWrite, kRootNone);
    if (g_log == nullptr)
        Trace::Printf(TT_Net, TL_Error, "The tick checksum file '%s' cannot be made", DisplayPath(path.CStr()).CStr());
    return g_log != nullptr;
}

void CloseTickChecksumLog() {
    if (g_log == nullptr)
        return;
    g_log->Flush();
    delete g_log;
    g_log = nullptr;
}

bool IsTickChecksumLogOpen() { return g_log != nullptr; }

void AppendTickChecksum(const TickCheck& check) {
    if (g_log == nullptr)
        return;
    // Sums are padded to eight digits: tick 30 with sum 0xAB gives "30 000000AB".
    const String line = check.traced ? String::Format("%u %08X %08X\n", check.tick, check.checksum, check.blockHash)
                                     : String::Format("%u %08X\n", check.tick, check.checksum);
    // A short write counts as failure. Closing resets g_log, so later ticks return early and the
    // error is logged once, not every tick.
    if (g_log->Write(line.CStr(), line.Length()) != int64_t(line.Length())) {
        Trace::Printf(TT_Net, TL_Error, "Writing the tick checksum file failed; no more ticks are written");
        CloseTickChecksumLog();
    }
}

}  // namespace Yx
