/*
 * Turns raw clip bytes into a clip object and answers every query from those bytes in place. Both
 * Create overloads follow one order: allocate a padded buffer, fill it, validate it, and only then
 * pass it to the constructor. The accessors and samplers read m_data through ClipHeaderView or the
 * sampler functions with no checks of their own on the bytes, so they depend on that order. A new
 * way to build a clip has to keep it.
 */
#include "animation/compressed_skeletal_animation.h"

#include <cstring>

#include "animation/compressed_clip_format.h"
#include "animation/compressed_clip_sampler.h"
#include "core/memory.h"
#include "core/trace.h"
#include "core/transform.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

using namespace ClipFormat;

// Takes over data, which has to come from AllocClipBytes: the destructor hands it to Memory::Free,
// and sampling needs the zeroed tail. size leaves that tail out.
CompressedSkeletalAnimation::CompressedSkeletalAnimation(uint8_t* data, uint32_t size)
    : SkeletalAnimation(kCompressed), m_data(data), m_size(size) {}

CompressedSkeletalAnimation::~CompressedSkeletalAnimation() { Memory::Free(m_data); }

// Moves and patches nothing; it is the gate both Create overloads put between a filled buffer and
// a clip.
bool CompressedSkeletalAnimation::Relocate(const uint8_t* data, size_t size) {
    return ValidateCompressedClip(data, size);
}

namespace {

// A 16-byte aligned block of size bytes plus the zeroed tail the mask loads
// may reach into.
uint8_t* AllocClipBytes(size_t size) {
    auto* bytes = static_cast<uint8_t*>(Memory::Alloc(size + kClipTailBytes, 16, kMEMTAG_AnimData));
    // Only the tail is cleared, because the caller overwrites the first size bytes.
    if (bytes != nullptr)
        std::memset(bytes + size, 0, kClipTailBytes);
    return bytes;
}

}  // namespace

std::unique_ptr<CompressedSkeletalAnimation> CompressedSkeletalAnimation::Create(const uint8_t* data, size_t size) {
    // The limit comes from m_size, which is 32 bits wide. A size of 0 gets past this test and is
    // refused by Relocate.
    if (data == nullptr || size > UINT32_MAX) {
        Trace::Printf(TT_Anim, TL_Error, "CompressedClip: no bytes, or more than 4 GiB; the clip is refused");
        return nullptr;
    }
    uint8_t* bytes = AllocClipBytes(size);
    if (bytes == nullptr)
        return nullptr;
    std::memcpy(bytes, data, size);
    // Runs on the private copy, so later changes to the caller's bytes cannot undo what was
    // checked.
    if (!Relocate(bytes, size)) {
        Memory::Free(bytes);
        return nullptr;
    }
    std::unique_ptr<CompressedSkeletalAnimation> clip(new CompressedSkeletalAnimation(bytes, uint32_t(size)));
    if (clip == nullptr)
        Memory::Free(bytes);
    return clip;
}

std::unique_ptr<CompressedSkeletalAnimation> CompressedSkeletalAnimation::Create(File& file) {
    const int64_t position = file.Tell();
    const int64_t end = file.GetSize();
    // The sign and order tests come first, so the difference is not negative when it is cast to
    // unsigned. Position 100 in a file of 1100 bytes gives a clip of 1000.
    if (position < 0 || end < position || uint64_t(end - position) > UINT32_MAX) {
        Trace::Printf(TT_Anim, TL_Error, "CompressedClip: the file gives no readable clip bytes; the clip is refused");
        return nullptr;
    }
    const size_t size = size_t(end - position);
    uint8_t* bytes = AllocClipBytes(size);
    if (bytes == nullptr)
        return nullptr;
    const int64_t got = size > 0 ? file.Read(bytes, uint32_t(size)) : 0;
    // Restores the position before the result is looked at, so a refused clip leaves the file
    // where it was too.
    file.Seek(position, File::kSeekBegin);
    std::unique_ptr<CompressedSkeletalAnimation> clip;
    if (got != int64_t(size))
        Trace::Printf(TT_Anim, TL_Error, "CompressedClip: short read of the clip bytes; the clip is refused");
    else if (Relocate(bytes, size))
        clip.reset(new CompressedSkeletalAnimation(bytes, uint32_t(size)));
    // Reached by a short read and by refused bytes alike: no clip took the buffer, so it is freed
    // here.
    if (clip == nullptr)
        Memory::Free(bytes);
    return clip;
}

bool CompressedSkeletalAnimation::HasRootMotion() const {
    return (ClipHeaderView{m_data}.Flags() & (kFlagRootRotation | kFlagRootTranslation)) != 0;
}

int CompressedSkeletalAnimation::GetTrackCount() const { return ClipHeaderView{m_data}.JointCount(); }

int CompressedSkeletalAnimation::GetFloatTrackCount() const { return ClipHeaderView{m_data}.FloatCount(); }

float CompressedSkeletalAnimation::GetDuration() const { return ClipHeaderView{m_data}.Duration(); }

void CompressedSkeletalAnimation::SamplePose(JointTransform* out, int capacity, float time, int count) const {
    // Tests the clip's own joint count, not count: joints are written at the indices the clip
    // names, and count only lets decoding stop early. With 60 joints, capacity 50 is refused even
    // for a count of 40.
    if (capacity < GetTrackCount()) {
        Trace::Printf(TT_Anim, TL_Error, "CompressedClip::SamplePose: %d entries cannot hold the clip's %d joints",
                      capacity, GetTrackCount());
        return;
    }
    // The clip is one contiguous run, so the same pointer serves as header and as base, and the
    // omitted block makes the sampler find it from time.
    SampleCompressedClip(m_data, m_data, out, nullptr, count, 0, time);
}

void CompressedSkeletalAnimation::SampleFloatTracks(float* out, int capacity, float time, int count) const {
    if (capacity < GetFloatTrackCount()) {
        Trace::Printf(TT_Anim, TL_Error,
                      "CompressedClip::SampleFloatTracks: %d entries cannot hold the clip's %d float tracks", capacity,
                      GetFloatTrackCount());
        return;
    }
    SampleCompressedClip(m_data, m_data, nullptr, out, 0, count, time);
}

void CompressedSkeletalAnimation::SampleRoot(JointTransform& out, float time) const {
    SampleCompressedRoot(m_data, m_data, nullptr, out, time);
}

void CompressedSkeletalAnimation::GetRootMotion(RootMotionTransform& out, float from, float to, int loops) const {
    JointTransform a, b, end;
    SampleRoot(a, from);
    SampleRoot(b, to);
    // The pose at the clip's end is sampled only when the interval wraps; otherwise end is passed
    // on as default-constructed.
    if (loops != 0)
        SampleRoot(end, GetDuration());
    RootMotionBetween(out, a, b, end, loops);
}

bool CompressedSkeletalAnimation::GetDataRange(ClipDataRange& out, int, float, int) const {
    return DescribeClipDataRange(m_data, ClipHeaderView{m_data}.HeaderSize(), out);
}

bool CompressedSkeletalAnimation::Write(BinaryStream& stream) const {
    // Create from a file takes everything up to the file's end, so data written after these bytes
    // would be read back as part of the clip.
    return SkeletalAnimation::Write(stream) && stream.GetFile().Write(m_data, m_size) == int64_t(m_size);
}

}  // namespace Yx
