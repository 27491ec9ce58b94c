// A sync-trace sink that keeps every line it is given, for tests that read
// the trace back as one text.
#pragma once
#include <cstdint>
#include <string>

#include "object/entity/sync_trace_hooks.h"

namespace Yx::test {

struct TraceText : SyncTraceSink {
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

}  // namespace Yx::test
