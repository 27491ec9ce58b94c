#include "navigation/nav_sync_trace.h"

#include "core/string.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

bool IsNavTraced() { return IsSyncTraced(EntityWorld::Get(WORLD_Game)); }

void WriteNavTrace(const char* text, std::initializer_list<uint32_t> values) {
    if (!IsNavTraced())
        return;
    String line;
    line.Append(text);
    if (line.IsEmpty() || line[line.Length() - 1] != ' ')
        line.AppendChar(' ');
    for (const uint32_t value : values)
        AppendSyncTraceHex(line, value);
    line.AppendChar('\n');
    GetSyncTraceSink()->Append(line.CStr(), line.Length());
}

}  // namespace Yx
