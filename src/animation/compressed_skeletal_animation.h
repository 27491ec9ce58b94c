// CompressedSkeletalAnimation: the clip kind over one block of compressed
// clip bytes (compressed_clip_format.h), sampled in place.
//
// Ownership: the clip owns a 16-byte aligned copy of the bytes (tag
// kMEMTAG_AnimData) followed by kClipTailBytes zeros, and frees it. The
// bytes are validated once at creation and never written afterwards: block
// offsets stay offsets, so Write and sampling may overlap.
// Threading: immutable; any number of threads may sample it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "animation/skeletal_animation.h"

namespace Yx {

class File;

class CompressedSkeletalAnimation final : public SkeletalAnimation {
public:
    ~CompressedSkeletalAnimation() override;

    // A clip of the bytes from the file's position to its end; the position
    // does not move. Null, with an error line, when the bytes are refused
    // (see Relocate) or memory runs out.
    static std::unique_ptr<CompressedSkeletalAnimation> Create(File& file);
    // A clip of a copy of size bytes at data.
    static std::unique_ptr<CompressedSkeletalAnimation> Create(const uint8_t* data, size_t size);

    // The checks that make clip bytes safe to sample: more than 96 bytes, no
    // fewer than the header size, then every offset, count, index and
    // section (ValidateCompressedClip). Writes nothing.
    static bool Relocate(const uint8_t* data, size_t size);

    bool HasRootMotion() const override;
    int GetTrackCount() const override;
    int GetFloatTrackCount() const override;
    float GetDuration() const override;
    // Writes nothing when capacity is below GetTrackCount (the decoders
    // write every joint the clip names).
    void SamplePose(JointTransform* out, int capacity, float time, int count) const override;
    // Writes nothing when capacity is below GetFloatTrackCount.
    void SampleFloatTracks(float* out, int capacity, float time, int count) const override;
    void GetRootMotion(RootMotionTransform& out, float from, float to, int loops) const override;
    // The header region (everything but the blocks).
    bool GetDataRange(ClipDataRange& out, int capacity, float time, int count) const override;
    // The kind word, then the stored bytes unchanged.
    bool Write(BinaryStream& stream) const override;

    const uint8_t* Data() const { return m_data; }
    uint32_t DataSize() const { return m_size; }
    // The root at time (identity without root tracks).
    void SampleRoot(JointTransform& out, float time) const;

private:
    CompressedSkeletalAnimation(uint8_t* data, uint32_t size);

    uint8_t* m_data;
    uint32_t m_size;
};

}  // namespace Yx
