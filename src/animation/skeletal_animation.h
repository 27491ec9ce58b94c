// SkeletalAnimation: the interface of every animation clip (uncompressed,
// compressed and single-pose), read from an animation resource's stream by
// its leading kind word.
//
// Ownership: clips are allocated from the engine allocator (operator new of
// the class, 16-byte aligned); whoever reads or makes one deletes it.
// Threading: a clip is immutable after creation; every sampling operation
// only reads it, so any number of workers may sample one clip at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/quat.h"
#include "core/vec4.h"

namespace Yx {

struct JointTransform;
class BinaryStream;
class File;

// Root motion: eight floats, translation x, y, z, w then rotation x, y, z, w.
// The w lane of the translation is carried through the loop arithmetic.
struct RootMotionTransform {
    vec4 translation;
    quat rotation;
};

// The bytes sampling reads, for a worker that copies them first: start
// aligned down to 16 (data under 128 bytes) or 128 bytes; lengthAndOffset
// holds in bits 8-31 the length from start (a multiple of the alignment) and
// in bits 0-7 the distance from start to the data.
struct ClipDataRange {
    uintptr_t start = 0;
    uint32_t lengthAndOffset = 0;
};

// Fills range for the len bytes at data; false when the length does not fit
// 24 bits.
bool DescribeClipDataRange(const void* data, size_t len, ClipDataRange& range);

class SkeletalAnimation {
public:
    enum Kind : uint32_t { kUncompressed = 0, kCompressed = 1, kPose = 2 };

    virtual ~SkeletalAnimation() = default;
    SkeletalAnimation(const SkeletalAnimation&) = delete;
    SkeletalAnimation& operator=(const SkeletalAnimation&) = delete;

    // Under kMEMTAG_AnimData, 16-byte aligned; null (no throw) when memory
    // runs out, after the allocator's out-of-memory callback.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    Kind GetKind() const { return m_kind; }

    virtual bool HasRootMotion() const = 0;
    virtual int GetTrackCount() const = 0;
    virtual int GetFloatTrackCount() const = 0;
    // Seconds.
    virtual float GetDuration() const = 0;
    // Writes joints 0 .. count - 1 at time (seconds) into out; capacity is the
    // number of entries out holds, and a kind that cannot stay inside it
    // writes nothing.
    virtual void SamplePose(JointTransform* out, int capacity, float time, int count) const = 0;
    // Writes float tracks 0 .. count - 1 at time into out (capacity entries).
    virtual void SampleFloatTracks(float* out, int capacity, float time, int count) const = 0;
    // The root's motion from time `from` to time `to` (seconds), across
    // `loops` wraps of playback (negative: wrapped backwards). The base has
    // no root track: translation x, y, z = 0, rotation identity, and the
    // translation's w lane left as it was.
    virtual void GetRootMotion(RootMotionTransform& out, float from, float to, int loops) const;
    // The one contiguous block of bytes that sampling count joints reads;
    // false when there is none.
    virtual bool GetDataRange(ClipDataRange& out, int capacity, float time, int count) const = 0;
    // Constant false for every kind.
    virtual bool Query(int, int) const { return false; }
    // The kind word (byte-swapped with the stream), then the kind's data.
    // False when the stream fails.
    virtual bool Write(BinaryStream& stream) const;

    // The clip of a resource stream: one 32-bit kind word, then the kind's
    // data. Kind 0 goes to the uncompressed reader, kind 1 makes a compressed
    // clip of a copy of the bytes from the stream's position to the end of
    // its file (the position stays); any other word, or data that is
    // refused, gives null.
    static std::unique_ptr<SkeletalAnimation> Read(BinaryStream& stream);
    // As Read, with a compressed clip made of blob's bytes (from its
    // position to its end) when blob is given.
    static std::unique_ptr<SkeletalAnimation> Read(BinaryStream& stream, File* blob);
    // As Write, with a compressed clip's bytes going to blob when given (the
    // kind word stays in stream).
    bool WriteParts(BinaryStream& stream, File* blob) const;

protected:
    explicit SkeletalAnimation(Kind kind) : m_kind(kind) {}

    // Root motion from the root at `from` (a), at `to` (b) and at the clip's
    // end (end, read only when loops != 0): b carried |loops| whole cycles
    // forward (Multiply with end) or back (ToLocal), then expressed in a's
    // frame; out takes its translation (all four lanes) and rotation.
    static void RootMotionBetween(RootMotionTransform& out, const JointTransform& a, JointTransform b,
                                  const JointTransform& end, int loops);

private:
    Kind m_kind;
};

// The reader of uncompressed clips (kind 0), positioned after the kind word;
// null (logged) for a stream that is cut short, corrupt or wrongly tagged.
std::unique_ptr<SkeletalAnimation> ReadUncompressedSkeletalAnimation(BinaryStream& stream);

}  // namespace Yx
