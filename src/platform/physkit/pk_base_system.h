// Start-up and shut-down of the physics kit, and the floating-point check of
// the threads that run it.
#pragma once

#include "platform/physkit/pk_memory.h"

namespace Yx {

class PkThreadMemory;

// Receives the text of reports raised while no error handler is installed.
using PkReportFunction = void (*)(const char* text, void* object);

// The process-wide state of the kit. Start and Shutdown run on the main
// thread while no other thread runs kit code.
class PkBaseSystem {
public:
    // Installs memory (which must outlive every block it hands out, so the
    // whole process in practice) and makes mainThreadMemory the calling
    // thread's memory (the kit keeps a reference). The collision library's
    // allocation hooks are routed to the kit the first time. report (may be
    // null) gets the text of reports raised while no handler is installed.
    // False, with a report, when already started or memory is null.
    static bool Start(PkMemoryInterface* memory, PkThreadMemory* mainThreadMemory, PkReportFunction report,
                      void* reportObject);
    // Releases the error handler and the main thread's memory; the kit then
    // allocates nothing until the next Start. Blocks still alive keep freeing
    // through the interface that made them.
    static void Shutdown();
    static bool IsStarted();
    // The installed interface; null while stopped.
    static PkMemoryInterface* Memory();
    // The report function of Start; null when none.
    static PkReportFunction ReportFunction(void** object);
};

// Checks, wherever YX_ASSERT is on, that the calling thread rounds to nearest
// with flush-to-zero and denormals-are-zero off (an assert report otherwise).
// Queries and steps call it when they start.
void PkCheckThreadFloatingPoint();

}  // namespace Yx
