#include "dialogue/line_codes/line_code.h"

#include <cstring>

#include "core/array.h"
#include "core/c_text.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/string.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

struct IndexEntry {
    const char* name;
    int32_t id;
};

// The names by id and the same copies sorted byte-wise, under one lock.
struct LineCodeRegistry {
    OsCriticalSection lock;
    Array<char*> names{kMEMTAG_Localization};
    Array<IndexEntry> index{kMEMTAG_Localization};
};

// Never destroyed: names may be looked up from other objects' destructors
// at exit, and the copies stay reachable until the tables are emptied.
LineCodeRegistry& Registry() {
    static LineCodeRegistry* registry = new LineCodeRegistry;
    return *registry;
}

// Byte-wise with unsigned characters; a prefix sorts first.
bool NameLess(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

// The first index position whose name is greater than name.
uint32_t UpperBound(const Array<IndexEntry>& index, const char* name) {
    uint32_t lo = 0;
    uint32_t hi = index.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (NameLess(name, index[mid].name))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

}  // namespace

int32_t LineCode::Register(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return kNone;
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    const uint32_t position = UpperBound(registry.index, name);
    if (position > 0 && std::strcmp(registry.index[position - 1].name, name) == 0)
        return registry.index[position - 1].id;

    const int32_t id = int32_t(registry.names.Count());
    char* copy = StrDup(name, kMEMTAG_Localization);
    if (copy == nullptr)
        return kNone;
    if (registry.names.PushBack(copy) < 0) {
        Memory::Free(copy);
        return kNone;
    }
    if (registry.index.PushBack(IndexEntry{copy, id}) < 0) {
        registry.names.Resize(uint32_t(id));
        Memory::Free(copy);
        return kNone;
    }
    IndexEntry* entries = registry.index.Data();
    const uint32_t last = registry.index.Count() - 1;
    std::memmove(entries + position + 1, entries + position, (last - position) * sizeof(IndexEntry));
    entries[position] = IndexEntry{copy, id};
    return id;
}

const char* LineCode::GetName(int32_t id) {
    if (id < 0)
        return "";
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    return uint32_t(id) < registry.names.Count() ? registry.names[uint32_t(id)] : "";
}

uint32_t LineCode::Count() {
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    return registry.names.Count();
}

void LineCode::ReserveTables() {
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    registry.names.Reserve(kReservedEntries);
    registry.index.Reserve(kReservedEntries);
}

void LineCode::EmptyTables() {
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    registry.index.SetCapacity(0, true);
    for (char* name : registry.names)
        Memory::Free(name);
    registry.names.SetCapacity(0, true);
}

void LineCode::Capacities(uint32_t& names, uint32_t& index) {
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    names = registry.names.Capacity();
    index = registry.index.Capacity();
}

bool LineCode::Read(TextInputDataStream& stream, LineCode& code) {
    String name;
    if (!stream.ReadString(name))
        return false;
    code.id = Register(name.CStr());
    return true;
}

void LineCode::Write(TextOutputDataStream& stream, const LineCode& code) {
    const char* name = GetName(code.id);
    stream.WriteString(name, int(std::strlen(name)));
}

bool TextValue<LineCode>::Write(TextOutputDataStream& stream, const LineCode& value) {
    LineCode::Write(stream, value);
    return true;
}

bool TextValue<LineCode>::Read(TextInputDataStream& stream, LineCode& value) { return LineCode::Read(stream, value); }

}  // namespace Yx
