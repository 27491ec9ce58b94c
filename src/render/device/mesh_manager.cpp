/*
 * Keeps one user count per mesh row in a flat array scanned linearly, where AddUser appends on a
 * miss and entries released to zero wait for DropCachedInstances to remove them.
 */
#include "render/device/mesh_manager.h"

namespace Yx {

MeshManager& MeshManager::Get() {
    static MeshManager s_manager;
    return s_manager;
}

MeshManager::Entry* MeshManager::Find(uint32_t row) {
    for (Entry& entry : m_entries)
        if (entry.row == row)
            return &entry;
    return nullptr;
}

const MeshManager::Entry* MeshManager::Find(uint32_t row) const {
    for (const Entry& entry : m_entries)
        if (entry.row == row)
            return &entry;
    return nullptr;
}

uint32_t MeshManager::AddUser(uint32_t row) {
    Entry* entry = Find(row);
    if (entry == nullptr) {
        // Starts at zero users because the shared increment below brings a new row to 1.
        m_entries.PushBack(Entry{row, 0, false});
        entry = &m_entries.Back();
    }
    return ++entry->users;
}

void MeshManager::ReleaseUser(uint32_t row) {
    Entry* entry = Find(row);
    // The zero check keeps the unsigned count from wrapping to 4294967295.
    if (entry != nullptr && entry->users > 0)
        --entry->users;
}

uint32_t MeshManager::DropCachedInstances() {
    uint32_t dropped = 0;
    // Runs from the back so that removing entry i cannot make the walk skip one it has yet to
    // visit.
    for (uint32_t i = m_entries.Count(); i-- > 0;) {
        if (m_entries[i].users == 0) {
            m_entries.RemoveAt(i);
            ++dropped;
        } else {
            m_entries[i].stale = true;
        }
    }
    return dropped;
}

int32_t MeshManager::Users(uint32_t row) const {
    const Entry* entry = Find(row);
    return entry != nullptr ? int32_t(entry->users) : -1;
}

bool MeshManager::IsStale(uint32_t row) const {
    const Entry* entry = Find(row);
    return entry != nullptr && entry->stale;
}

}  // namespace Yx
