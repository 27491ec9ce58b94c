// The skinning data a skeleton hands the renderer: a block of matrices
// followed by its header, in memory of the caller's frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/skinning_matrices.h"

namespace Yx {

// The caller's per-frame memory; the renderer passes its frame arena
// through it. Threading: the caller's thread only.
class SkinningFrameAllocator {
public:
    virtual ~SkinningFrameAllocator() = default;
    // bytes, 16-byte aligned and valid until the caller's frame ends; null
    // when the frame's memory is full.
    virtual void* Allocate(size_t bytes) = 0;
};

// The header of one block. Its count matrices lie in front of it, 16-byte
// aligned; the header itself is what a request answers. The matrices are
// written by the request's job (or at once without a dispatcher), the rest
// by the request.
struct alignas(16) SkinningBlockHeader {
    SkinningMatrix* matrices = nullptr;
    uint16_t count = 0;
    // Of count, the matrices past the current detail level's joints: those
    // joints follow their parents in the reference pose.
    uint16_t beyondLevel = 0;
    // What the matrix builder fills: the joints' bounds in model space.
    SkinningBounds bounds{};
    // The rig's bounds, maximum minus minimum on each axis.
    float extents[3] = {};

    // Bytes of a block of count matrices with its header.
    static size_t BlockBytes(uint32_t count) { return size_t(count) * sizeof(SkinningMatrix) + sizeof(SkinningBlockHeader); }
};

static_assert(sizeof(SkinningMatrix) % 16 == 0, "the header follows the matrices 16-byte aligned");

}  // namespace Yx
