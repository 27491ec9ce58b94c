// The per-frame linear arena a scene frame places its snapshots and other
// per-frame objects in: they are never freed one by one; the frame's reset
// runs the destructors it needs and rewinds the arena.
//
// FrameArena is the interface; the scene frame's implementation commits
// pages of a reserved region as the offset grows. ArenaNew is the one
// placement rule every per-frame object goes through.
//
// Threading: an arena belongs to one frame and is used by one thread at a
// time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Yx {

class FrameArena {
public:
    // Every object starts on this boundary.
    static constexpr size_t kAlignment = 16;

    virtual ~FrameArena() = default;

    // The first byte (kAlignment-aligned), the bytes handed out and the bytes
    // that may be used without growing.
    uint8_t* Base() const { return m_base; }
    size_t Offset() const { return m_offset; }
    size_t Committed() const { return m_committed; }

    // Makes at least bytes usable from Base (Committed() then covers them);
    // false when the arena cannot grow that far.
    virtual bool Commit(size_t bytes) = 0;

    // Places size bytes at the next multiple of kAlignment: the block, or
    // null with the offset unchanged when the arena cannot grow.
    void* Place(size_t size) {
        const size_t offset = (m_offset + (kAlignment - 1)) & ~(kAlignment - 1);
        if (offset < m_offset || offset + size < offset)
            return nullptr;
        if (m_committed < offset + size && !Commit(offset + size))
            return nullptr;
        m_offset = offset + size;
        return m_base + offset;
    }

    // Back to empty (the frame's reset, after the destructors ran).
    void Rewind() { m_offset = 0; }

protected:
    uint8_t* m_base = nullptr;
    size_t m_offset = 0;
    size_t m_committed = 0;
};

// Constructs a T in the arena; null (nothing constructed, the offset
// unchanged) when the arena cannot grow. The arena never runs T's
// destructor.
template <class T, class... Args>
T* ArenaNew(FrameArena& arena, Args&&... args) {
    static_assert(alignof(T) <= FrameArena::kAlignment, "per-frame objects need at most 16-byte alignment");
    void* block = arena.Place(sizeof(T));
    return block != nullptr ? ::new (block) T(std::forward<Args>(args)...) : nullptr;
}

}  // namespace Yx
