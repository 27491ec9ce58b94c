// ReservedArena: a frame arena over a reserved region of address space whose
// pages are committed as the offset grows. Reset rewinds it and gives back
// the pages above what the frame used (and at least a small minimum), so that
// one large frame does not keep its memory for every later one.
//
// Ownership: the region is the arena's. Threading: as FrameArena (one thread
// at a time).
#pragma once
#include <cstddef>

#include "render/scene/frame_arena.h"

namespace Yx {

class ReservedArena : public FrameArena {
public:
    // Pages kept committed across Reset.
    static constexpr size_t kKeptBytes = size_t(256) << 10;
    // Kept above the use of the frame being reset.
    static constexpr size_t kSlackBytes = size_t(8) << 10;
    // Pages are committed this many bytes at a time (the last step ends at
    // the reservation).
    static constexpr size_t kCommitStep = size_t(64) << 10;

    // Reserves bytes of address space (nothing committed); Valid() is false
    // when the reservation failed.
    explicit ReservedArena(size_t bytes);
    ~ReservedArena() override;
    ReservedArena(const ReservedArena&) = delete;
    ReservedArena& operator=(const ReservedArena&) = delete;

    bool Valid() const { return m_base != nullptr; }
    size_t Reserved() const { return m_reserved; }
    bool Commit(size_t bytes) override;
    // Offset 0; pages above max(the offset + kSlackBytes, kKeptBytes)
    // decommitted.
    void Reset();

private:
    size_t m_reserved = 0;
};

}  // namespace Yx
