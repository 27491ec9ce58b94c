/*
 * Holds the kit's process-wide state in atomics, where a non-null memory interface is what counts
 * as started. Start stores the report function and its object, then the interface, and only after
 * that makes the main thread's memory current; Shutdown clears the interface ahead of the report
 * pair. The floating-point check stands apart and judges the calling thread's own control state.
 */
#include "platform/physkit/pk_base_system.h"

#include <xmmintrin.h>

#include <atomic>
#include <cfenv>

#include "core/assert.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_thread_memory.h"

namespace Yx {

namespace {

std::atomic<PkMemoryInterface*> g_memory{nullptr};
std::atomic<PkReportFunction> g_report{nullptr};
std::atomic<void*> g_reportObject{nullptr};
PkThreadMemory* g_mainThreadMemory = nullptr;

// MXCSR bits: flush-to-zero, denormals-are-zero, the rounding field.
constexpr unsigned kFlushToZero = 0x8000u;
constexpr unsigned kDenormalsAreZero = 0x0040u;
constexpr unsigned kRoundingField = 0x6000u;

}  // namespace

bool PkBaseSystem::Start(PkMemoryInterface* memory, PkThreadMemory* mainThreadMemory, PkReportFunction report,
                         void* reportObject) {
    if (!memory || IsStarted()) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  memory ? "physics kit started twice" : "physics kit started without a memory interface");
        return false;
    }
    g_report.store(report);
    g_reportObject.store(reportObject);
    // Release here pairs with the acquire in IsStarted and Memory: a thread that sees the
    // interface also sees the report function and object stored before it.
    g_memory.store(memory, std::memory_order_release);
    PkInstallLibraryAllocator();
    g_mainThreadMemory = PkAddReference(mainThreadMemory);
    if (mainThreadMemory)
        PkThreadMemory::MakeCurrent(mainThreadMemory);
    return true;
}

void PkBaseSystem::Shutdown() {
    if (!IsStarted())
        return;
    PkSetErrorHandler(nullptr);
    // A different memory made current since Start stays in place; only the one Start installed is
    // withdrawn.
    if (g_mainThreadMemory && PkThreadMemory::Current() == g_mainThreadMemory)
        PkThreadMemory::MakeCurrent(nullptr);
    PkRelease(g_mainThreadMemory);
    g_memory.store(nullptr, std::memory_order_release);
    g_report.store(nullptr);
    g_reportObject.store(nullptr);
}

bool PkBaseSystem::IsStarted() { return g_memory.load(std::memory_order_acquire) != nullptr; }

PkMemoryInterface* PkBaseSystem::Memory() { return g_memory.load(std::memory_order_acquire); }

PkReportFunction PkBaseSystem::ReportFunction(void** object) {
    if (object)
        *object = g_reportObject.load();
    return g_report.load();
}

void PkCheckThreadFloatingPoint() {
#if YX_ASSERTS_ENABLED
    const unsigned csr = _mm_getcsr();
    // The combined mask is 0xE040: an MXCSR of 0x1F80 passes, while 0x9F80 carries the
    // flush-to-zero bit and is reported.
    if ((csr & (kFlushToZero | kDenormalsAreZero | kRoundingField)) != 0 || std::fegetround() != FE_TONEAREST)
        PK_REPORT(PkReportKind::Assert, kPkReportFloatingPoint,
                  "thread floating point is not round-to-nearest without flush-to-zero (MXCSR 0x%04X)", csr);
#endif
}

}  // namespace Yx
