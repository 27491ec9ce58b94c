// Trace text that keeps its storage. The determinism trace writes its lines
// and its tick blocks every tick, always on: freeing and growing them again
// each time was most of the trace's cost.
//
// Threading: a SyncTraceLine lives on the thread that made it and uses that
// thread's buffers.
#pragma once
#include <cstdint>

#include "core/memory_tag.h"
#include "core/string.h"

namespace Yx {

// A String whose Empty keeps the storage for the next text.
class SyncTraceText : public String {
public:
    explicit SyncTraceText(uint32_t tag = kMEMTAG_SyncTrace) : String(nullptr, 0, tag) {}
    void Empty() { m_chars.ClearKeepStorage(); }
};

// A line being built: one of the calling thread's buffers, empty (or holding
// start) at first and kept from line to line. A line built while another is
// (a pose line's fields, a sink that writes lines of its own) takes the next
// buffer; beyond kDepth a line has one of its own.
class SyncTraceLine {
public:
    static constexpr int32_t kDepth = 4;

    explicit SyncTraceLine(const char* start = nullptr);
    ~SyncTraceLine();
    SyncTraceLine(const SyncTraceLine&) = delete;
    SyncTraceLine& operator=(const SyncTraceLine&) = delete;

    SyncTraceText& Text() { return *m_text; }

private:
    SyncTraceText m_own;
    SyncTraceText* m_text;
};

}  // namespace Yx
