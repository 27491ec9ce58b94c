/*
 * Serves resource entries held in memory through the same interface as a file on disk. The entries
 * are laid end to end in one block, and a reader opens a MemFile over that block, then finds its
 * entry by offset and sizes. The block and the offsets are derived from the entry list and rebuilt
 * when its count no longer matches.
 */
#include "resources/rs_mem_file.h"

#include <utility>

#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

RsMemFile::RsMemFile(const char* path, std::vector<Entry> entries) : RsFile(path), m_entries(std::move(entries)) {
    Layout();
}

// A packed location needs the mount slot, so entries are registered under their own names only
// once mounted.
void RsMemFile::RegisterNames() {
    if (GetMountedSlot() < 0) {
        RsFile::RegisterNames();
        return;
    }
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        Rs_InstanceMgr::Get()->RegisterName(m_entries[i].name.c_str(), *m_entries[i].descriptor,
                                            RsPackedLocation(uint32_t(GetMountedSlot()), i));
}

const char* RsMemFile::GetName(uint32_t entry) const {
    return entry < m_entries.size() ? m_entries[entry].name.c_str() : nullptr;
}

const Rs_Descriptor* RsMemFile::GetDescriptor(uint32_t entry) const {
    return entry < m_entries.size() ? m_entries[entry].descriptor : nullptr;
}

// Each entry's extra part directly precedes its bytes. With sizes 4 + 10 and 0 + 6, the offsets
// are 0 and 14 and the block holds 20 bytes.
void RsMemFile::Layout() {
    m_all.clear();
    m_offsets.clear();
    for (const Entry& entry : m_entries) {
        m_offsets.push_back(int64_t(m_all.size()));
        m_all += entry.extra;
        m_all += entry.bytes;
    }
}

void RsMemFile::LayOutWhenStale() {
    if (m_offsets.size() != m_entries.size())
        Layout();
}

// The caller hands the new MemFile back through ReleaseDevice, which deletes it.
File* RsMemFile::AcquireDevice(uint32_t, int) {
    LayOutWhenStale();
    return new MemFile(m_all.data(), m_all.size(), false, false);
}

void RsMemFile::ReleaseDevice(File* file, int) { delete file; }

RsLocation RsMemFile::GetLocation(uint32_t entry) {
    RsLocation location;
    LayOutWhenStale();
    if (entry >= m_entries.size())
        return location;
    location.offset = m_offsets[entry];
    // The stored size spans both parts, the unpacked size the bytes alone: 14 and 10 for the first
    // entry above. GetReadInfo must report the same.
    location.storedSize = int64_t(m_entries[entry].extra.size() + m_entries[entry].bytes.size());
    location.unpackedSize = int64_t(m_entries[entry].bytes.size());
    return location;
}

bool RsMemFile::GetReadInfo(const void*, const Rs_Descriptor&, uint32_t entry, RsReadInfo& info, int64_t, int64_t,
                            uint32_t, String*) {
    if (entry >= m_entries.size())
        return false;
    const Entry& stored = m_entries[entry];
    info.compression = 1;  // kept as is
    info.storedSize = int64_t(stored.extra.size() + stored.bytes.size());
    info.unpackedSize = int64_t(stored.bytes.size());
    info.extraSize = int64_t(stored.extra.size());
    info.hash = stored.hash;
    return true;
}

}  // namespace Yx
