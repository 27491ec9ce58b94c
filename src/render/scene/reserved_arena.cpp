#include "render/scene/reserved_arena.h"

#include "platform/os/os_memory.h"

namespace Yx {

namespace {

size_t RoundToPages(size_t bytes) {
    const size_t page = OsPageSize();
    return (bytes + page - 1) / page * page;
}

}  // namespace

ReservedArena::ReservedArena(size_t bytes) {
    m_reserved = RoundToPages(bytes);
    m_base = static_cast<uint8_t*>(OsReserve(m_reserved));
    if (m_base == nullptr)
        m_reserved = 0;
}

ReservedArena::~ReservedArena() {
    if (m_base != nullptr)
        OsRelease(m_base, m_reserved);
}

bool ReservedArena::Commit(size_t bytes) {
    if (bytes <= m_committed)
        return true;
    if (m_base == nullptr || bytes > m_reserved)
        return false;
    // Whole steps: a frame of thousands of snapshots would otherwise make one
    // system call for each page it crosses.
    const size_t stepped = (bytes + kCommitStep - 1) / kCommitStep * kCommitStep;
    const size_t end = RoundToPages(stepped < m_reserved ? stepped : m_reserved);
    if (!OsCommit(m_base + m_committed, end - m_committed))
        return false;
    m_committed = end;
    return true;
}

void ReservedArena::Reset() {
    // Keeps what this frame used (plus a little): a steady scene does not
    // fault its pages in again every frame, and a large frame's pages go back
    // at the next smaller frame's reset.
    const size_t used = Offset() + kSlackBytes;
    Rewind();
    const size_t kept = RoundToPages(used > kKeptBytes ? used : kKeptBytes);
    if (m_committed > kept) {
        OsDecommit(m_base + kept, m_committed - kept);
        m_committed = kept;
    }
}

}  // namespace Yx
