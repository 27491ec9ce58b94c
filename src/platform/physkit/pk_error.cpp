/*
 * Delivers the kit's reports to the installed handler, or to fallbacks when there is none.
 * PkRaiseReport drops ids the handler has switched off, formats the text and picks the receiver.
 * The handler pointer is a shared atomic that owns one reference, while each handler guards its
 * sorted list of disabled ids with its own lock.
 */
#include "platform/physkit/pk_error.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/assert.h"
#include "platform/physkit/pk_base_system.h"

namespace Yx {

namespace {

std::atomic<PkErrorHandler*> g_handler{nullptr};

const char* KindName(PkReportKind kind) {
    switch (kind) {
        case PkReportKind::Assert:
            return "assert";
        case PkReportKind::Error:
            return "error";
        case PkReportKind::Warning:
            return "warning";
        case PkReportKind::Report:
            return "report";
    }
    return "?";
}

}  // namespace

bool PkErrorHandler::SetEnabled(uint32_t id, bool enabled) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Finds where id is or belongs. With 3 and 7 disabled, id 5 gives index 1, and inserting there
    // keeps the order that both searches rely on.
    const uint32_t* at = std::lower_bound(m_disabled.begin(), m_disabled.end(), id);
    const int index = static_cast<int>(at - m_disabled.begin());
    const bool wasEnabled = index == m_disabled.Size() || m_disabled[index] != id;
    if (enabled && !wasEnabled)
        m_disabled.RemoveAt(index);
    else if (!enabled && wasEnabled && !m_disabled.Insert(index, id))
        Trace::Printf(TT_Physics, TL_Error, "physics kit: no memory to switch report 0x%08X off", id);
    return wasEnabled;
}

bool PkErrorHandler::IsEnabled(uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return !std::binary_search(m_disabled.begin(), m_disabled.end(), id);
}

PkErrorHandler* PkGetErrorHandler() { return g_handler.load(std::memory_order_acquire); }

void PkSetErrorHandler(PkErrorHandler* handler) {
    // Referenced before the exchange, so that installing the current handler again cannot destroy
    // it when the previous reference is released.
    PkAddReference(handler);
    PkErrorHandler* previous = g_handler.exchange(handler, std::memory_order_acq_rel);
    PkRelease(previous);
}

void PkRaiseReport(PkReportKind kind, uint32_t id, const char* file, int line, const char* format, ...) {
    PkErrorHandler* handler = PkGetErrorHandler();
    // IsEnabled has let go of the lock when it returns, so OnReport may itself call SetEnabled.
    if (handler && !handler->IsEnabled(id))
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters and still terminated.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (handler) {
        handler->OnReport(kind, id, text, file, line);
        return;
    }
    if (kind == PkReportKind::Assert) {
        if (AssertFailed("physics kit check", text, file, line))
            AssertStop();
        return;
    }
    void* object = nullptr;
    // Without a handler, the base system's report function comes before the log and receives the
    // finished line with its object.
    if (PkReportFunction report = PkBaseSystem::ReportFunction(&object)) {
        char line[640];
        std::snprintf(line, sizeof(line), "physics kit %s 0x%08X: %s", KindName(kind), id, text);
        report(line, object);
        return;
    }
    const int level = kind == PkReportKind::Error ? TL_Error : (kind == PkReportKind::Warning ? TL_Warning : TL_Info);
    Trace::Printf(TT_Physics, level, "physics kit %s 0x%08X: %s", KindName(kind), id, text);
}

}  // namespace Yx
