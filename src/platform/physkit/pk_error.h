// The kit's error reports: a kind, a 32-bit id and a text, handed to one
// replaceable handler that can switch single ids off.
#pragma once
#include <cstdint>
#include <mutex>

#include "core/trace.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

enum class PkReportKind : uint8_t {
    Assert,   // a broken rule of the caller; the engine's handler sends it to YX_ASSERT
    Error,    // an operation failed
    Warning,  // the operation went on with a correction
    Report,   // information
};

// Ids that the engine switches off around calls it knows raise them.
inline constexpr uint32_t kPkReportMissingProperty = 0x0F0213DEu;      // removing a property that is not set
inline constexpr uint32_t kPkReportDegenerateTreeInput = 1854740027u;  // a tree over a degenerate collection
// Ids of the kit's other checks.
inline constexpr uint32_t kPkReportOutOfMemory = 0x504B0001u;
inline constexpr uint32_t kPkReportStackFallback = 0x504B0002u;  // a thread's stack area ran out
inline constexpr uint32_t kPkReportStackOrder = 0x504B0003u;     // a stack block released out of order
inline constexpr uint32_t kPkReportInvalidShape = 0x504B0004u;   // a shape constructor refused its parameters
inline constexpr uint32_t kPkReportFloatingPoint = 0x504B0005u;  // a thread without round-to-nearest, or with FTZ/DAZ
inline constexpr uint32_t kPkReportNotStarted = 0x504B0006u;     // the base system is not running
inline constexpr uint32_t kPkReportInvalidCall = 0x504B0007u;    // an argument the operation cannot take
inline constexpr uint32_t kPkReportHeightOutOfRange = 0x504B0008u;  // a height lookup outside its declared range

// The handler of reports. Every id starts enabled; a disabled id is dropped
// before the handler sees it. Reports come from any thread: OnReport must be
// thread-safe, and the switches are guarded.
class PkErrorHandler : public PkReferenced {
public:
    // Answers the previous state of id.
    bool SetEnabled(uint32_t id, bool enabled);
    bool IsEnabled(uint32_t id) const;

    // text is the report's message; file and line where it was raised.
    virtual void OnReport(PkReportKind kind, uint32_t id, const char* text, const char* file, int line) = 0;

protected:
    ~PkErrorHandler() override = default;

private:
    mutable std::mutex m_lock;
    PkArray<uint32_t> m_disabled;  // sorted
};

// The installed handler, or null. Install and replace only while no other
// thread runs kit code.
PkErrorHandler* PkGetErrorHandler();
// Takes a reference on handler (null allowed) and releases the previous one.
void PkSetErrorHandler(PkErrorHandler* handler);

// Formats and raises a report. Without a handler: asserts go to YX_ASSERT,
// the rest to the log under TT_Physics.
void PkRaiseReport(PkReportKind kind, uint32_t id, const char* file, int line, const char* format, ...)
    YX_PRINTF_FORMAT(5, 6);

// Runs f with id switched off, then restores its earlier state.
template <typename F>
void PkWithReportDisabled(uint32_t id, F&& f) {
    PkErrorHandler* handler = PkGetErrorHandler();
    const bool was = handler ? handler->SetEnabled(id, false) : true;
    f();
    if (handler)
        handler->SetEnabled(id, was);
}

}  // namespace Yx

#define PK_REPORT(kind, id, ...) ::Yx::PkRaiseReport(kind, id, __FILE__, __LINE__, __VA_ARGS__)
