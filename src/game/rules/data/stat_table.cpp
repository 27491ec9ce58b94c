/*
 * Reads and stores the values of named statistics: At turns an index into a value or null, Has
 * relies on it, and SetAny stores what the typed Set templates wrap.
 */
#include "game/rules/data/stat_table.h"

namespace Yx {

const Any* StatList::At(int32_t index) const {
    const uint32_t count = values.Count();
    if (count == 0)
        return nullptr;
    if (index == -1)
        return &values[count - 1];
    if (index < 0 || uint32_t(index) >= count)
        return nullptr;
    return &values[uint32_t(index)];
}

bool StatTable::Has(const Name& name, int32_t index) const {
    const StatList* list = Find(name);
    return list != nullptr && list->At(index) != nullptr;
}

void StatTable::SetAny(const Name& name, const Any& value, bool append) {
    if (value.IsEmpty())
        return;  // out of memory, reported by the allocator
    if (StatList* list = Find(name)) {
        // An empty list has no first value to replace, so it is appended to as well.
        if (append || list->values.IsEmpty())
            list->values.PushBack(value);
        else
            list->values[0] = value;
        return;
    }
    StatList list;
    list.values.PushBack(value);
    // Qualified, because StatTable's own Set overloads hide the base's.
    HashTable::Set(name, std::move(list));
}

}  // namespace Yx
