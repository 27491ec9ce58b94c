/*
 * Gives each thread a scratch stack over a buffer its caller supplies, with the memory interface
 * as fallback. Each block follows a header, and the headers chain from the newest block down, area
 * and fallback blocks alike. Freeing only marks a header; the chain is popped from the top, which
 * also moves the used mark back. Nothing here locks, so an instance must stay on its own thread.
 */
#include "platform/physkit/pk_thread_memory.h"

#include <new>

#include "platform/physkit/pk_error.h"

namespace Yx {

namespace {

thread_local PkThreadMemory* t_current = nullptr;

// Set while a block is in the chain and zeroed when it is popped, so StackFree can tell a live
// area block from a popped one.
constexpr uint32_t kStackMagic = 0x504B5342u;  // "PKSB"

// The mask needs a power-of-two alignment: with 16, 20 bytes become 32, while 0 and 32 stay as
// they are.
size_t RoundUp16(size_t bytes) { return (bytes + kPkAlignment - 1) & ~(kPkAlignment - 1); }

}  // namespace

struct alignas(kPkAlignment) PkThreadMemory::BlockHeader {
    BlockHeader* below;
    size_t bytes;  // header included
    bool inArea;
    bool released;
    uint32_t magic;
};

PkThreadMemory* PkThreadMemory::Create(PkMemoryInterface& memory, uint32_t memClass) {
    void* storage = PkAllocFrom(memory, sizeof(PkThreadMemory), kPkAlignment, memClass);
    return storage ? new (storage) PkThreadMemory(memory) : nullptr;
}

PkThreadMemory::~PkThreadMemory() {
    if (t_current == this)
        t_current = nullptr;
    if (m_blockCount > 0)
        PK_REPORT(PkReportKind::Assert, kPkReportStackOrder, "thread memory destroyed with %d stack blocks alive",
                  m_blockCount);
    while (m_top) {
        BlockHeader* below = m_top->below;
        if (!m_top->inArea)
            PkFree(m_top);
        m_top = below;
    }
}

PkThreadMemory* PkThreadMemory::Current() { return t_current; }

void PkThreadMemory::MakeCurrent(PkThreadMemory* memory) {
    // The new reference comes before the old one goes, so setting the same memory again cannot
    // destroy it in between.
    PkAddReference(memory);
    PkThreadMemory* previous = t_current;
    t_current = memory;
    PkRelease(previous);
}

void* PkThreadMemory::Allocate(size_t bytes, uint32_t memClass) {
    void* block = m_memory->AllocateChunk(bytes, memClass);
    if (!block)
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "out of memory: %zu bytes (class 0x%X)", bytes, memClass);
    return block;
}

void PkThreadMemory::Free(void* block, size_t bytes, uint32_t memClass) {
    if (block)
        m_memory->FreeChunk(block, bytes, memClass);
}

bool PkThreadMemory::SetStackArea(void* base, size_t bytes) {
    // Fallback blocks count here too, although they lie outside the area.
    if (m_top) {
        PK_REPORT(PkReportKind::Assert, kPkReportStackOrder, "stack area replaced with %d blocks alive", m_blockCount);
        return false;
    }
    if (base && reinterpret_cast<uintptr_t>(base) % kPkAlignment != 0) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "stack area %p is not 16-byte aligned", base);
        return false;
    }
    m_base = static_cast<uint8_t*>(base);
    m_size = base ? bytes : 0;
    m_used = 0;
    m_fallbackReported = false;
    return true;
}

void* PkThreadMemory::GetStackArea(size_t* bytes) const {
    if (bytes)
        *bytes = m_size;
    return m_base;
}

bool PkThreadMemory::ClearStackArea() { return SetStackArea(nullptr, 0); }

size_t PkThreadMemory::StackUsed() const { return m_used; }

void* PkThreadMemory::StackAllocate(size_t bytes) {
    const size_t need = RoundUp16(bytes) + sizeof(BlockHeader);
    BlockHeader* header;
    // Subtracting keeps the test from overflowing, as m_used never exceeds m_size. A fallback
    // leaves m_used alone, so a later, smaller block may still fit the area.
    if (m_base && need <= m_size - m_used) {
        header = reinterpret_cast<BlockHeader*>(m_base + m_used);
        m_used += need;
        header->inArea = true;
    } else {
        if (!m_fallbackReported) {
            m_fallbackReported = true;
            PK_REPORT(PkReportKind::Warning, kPkReportStackFallback,
                      "stack area of %zu bytes cannot hold %zu more; using the memory interface", m_size, bytes);
        }
        header = static_cast<BlockHeader*>(PkAllocFrom(*m_memory, need));
        if (!header)
            return nullptr;
        header->inArea = false;
    }
    header->below = m_top;
    header->bytes = need;
    header->released = false;
    header->magic = kStackMagic;
    m_top = header;
    ++m_blockCount;
    return header + 1;
}

void PkThreadMemory::StackFree(void* block) {
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic != kStackMagic || header->released) {
        PK_REPORT(PkReportKind::Assert, kPkReportStackOrder, "stack block %p is not live", block);
        return;
    }
    header->released = true;
    if (header != m_top)
        PK_REPORT(PkReportKind::Assert, kPkReportStackOrder, "stack block %p released out of order", block);
    // With A below B, freeing A first only marks it, because B is still on top; freeing B then
    // pops both.
    PopReleased();
}

void PkThreadMemory::PopReleased() {
    while (m_top && m_top->released) {
        BlockHeader* header = m_top;
        m_top = header->below;
        header->magic = 0;
        --m_blockCount;
        // An area header starts where m_used stood before its allocation, so its offset restores
        // that mark.
        if (header->inArea)
            m_used = static_cast<size_t>(reinterpret_cast<uint8_t*>(header) - m_base);
        else
            PkFree(header);
    }
}

// The owner is kept so that the block returns to where it came from even if the thread's slot
// changes meanwhile. No reference is taken, so the owner must outlive the block.
PkStackBlock::PkStackBlock(size_t bytes) : m_owner(PkThreadMemory::Current()) {
    m_block = m_owner ? m_owner->StackAllocate(bytes) : PkAlloc(bytes);
}

PkStackBlock::~PkStackBlock() {
    if (m_owner)
        m_owner->StackFree(m_block);
    else
        PkFree(m_block);
}

}  // namespace Yx
