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

// The first eight bytes of a name, big-endian and zero-padded: comparing
// two keys as numbers orders them as byte-wise unsigned comparison of
// those bytes would, so most steps of the search touch no name text.
uint64_t PrefixKey(const char* name, bool& shortName) {
    uint64_t key = 0;
    uint32_t i = 0;
    for (; i < 8 && name[i] != '\0'; ++i)
        key |= uint64_t(uint8_t(name[i])) << (56 - 8 * i);
    shortName = i < 8;
    return key;
}

struct IndexEntry {
    uint64_t prefix;
    const char* name;
    int32_t id;
};

// A name being looked up, with its prefix key.
struct SearchKey {
    explicit SearchKey(const char* text) : name(text), prefix(PrefixKey(text, shortName)) {}
    const char* name;
    bool shortName = false;
    uint64_t prefix;
};

// Byte-wise with unsigned characters; a prefix sorts first. Equal keys of
// a name shorter than eight bytes are the same name.
int Compare(const SearchKey& key, const IndexEntry& entry) {
    if (key.prefix != entry.prefix)
        return key.prefix < entry.prefix ? -1 : 1;
    return key.shortName ? 0 : std::strcmp(key.name + 8, entry.name + 8);
}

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

// The first index position whose name is greater than key's.
uint32_t UpperBound(const Array<IndexEntry>& index, const SearchKey& key) {
    uint32_t lo = 0;
    uint32_t hi = index.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (Compare(key, index[mid]) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The id of key's name, or -1; position is where a new name would go.
// Under the registry's lock.
int32_t FindLocked(const Array<IndexEntry>& index, const SearchKey& key, uint32_t& position) {
    position = UpperBound(index, key);
    return position > 0 && Compare(key, index[position - 1]) == 0 ? index[position - 1].id : LineCode::kNone;
}

}  // namespace

int32_t LineCode::Register(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return kNone;
    const SearchKey key(name);
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    uint32_t position = 0;
    const int32_t found = FindLocked(registry.index, key, position);
    if (found != kNone)
        return found;

    const int32_t id = int32_t(registry.names.Count());
    char* copy = StrDup(name, kMEMTAG_Localization);
    if (copy == nullptr)
        return kNone;
    if (registry.names.PushBack(copy) < 0) {
        Memory::Free(copy);
        return kNone;
    }
    if (registry.index.PushBack(IndexEntry{key.prefix, copy, id}) < 0) {
        registry.names.Resize(uint32_t(id));
        Memory::Free(copy);
        return kNone;
    }
    IndexEntry* entries = registry.index.Data();
    const uint32_t last = registry.index.Count() - 1;
    std::memmove(entries + position + 1, entries + position, (last - position) * sizeof(IndexEntry));
    entries[position] = IndexEntry{key.prefix, copy, id};
    return id;
}

int32_t LineCode::Find(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return kNone;
    LineCodeRegistry& registry = Registry();
    OsLock lock(registry.lock);
    uint32_t position = 0;
    return FindLocked(registry.index, SearchKey(name), position);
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
