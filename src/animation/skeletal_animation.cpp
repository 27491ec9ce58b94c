/*
 * Holds what clips of both kinds share: allocation, root motion arithmetic and the choice of
 * reader by a leading kind word. Read takes a compressed clip's data from a separate blob when
 * given one, otherwise from the stream's own file. A clip split by WriteParts must therefore be
 * read with its blob.
 */
#include "animation/skeletal_animation.h"

#include "animation/compressed_skeletal_animation.h"
#include "core/memory.h"
#include "core/trace.h"
#include "core/transform.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

bool DescribeClipDataRange(const void* data, size_t len, ClipDataRange& range) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    const uintptr_t alignment = len < 128 ? 16 : 128;
    const uintptr_t misalignment = address % alignment;
    // Covers the data with whole aligned blocks: an address 16 past a 128-byte boundary with len
    // 200 gives (16 + 200 + 127) / 128 * 128 = 256.
    const uint64_t length = (uint64_t(misalignment) + len + alignment - 1) / alignment * alignment;
    // The length is packed above an 8-bit offset (at most 127), which leaves it 24 bits.
    if (length >= (uint64_t(1) << 24))
        return false;
    range.start = address - misalignment;
    range.lengthAndOffset = uint32_t(length << 8) | uint32_t(misalignment);
    return true;
}

void* SkeletalAnimation::operator new(size_t size) noexcept { return Memory::Alloc(size, 16, kMEMTAG_AnimData); }

void SkeletalAnimation::operator delete(void* block) noexcept { Memory::Free(block); }

void SkeletalAnimation::GetRootMotion(RootMotionTransform& out, float, float, int) const {
    out.translation.x = 0.0f;
    out.translation.y = 0.0f;
    out.translation.z = 0.0f;
    out.rotation = quat::Identity();
}

void SkeletalAnimation::RootMotionBetween(RootMotionTransform& out, const JointTransform& a, JointTransform b,
                                          const JointTransform& end, int loops) {
    // Widened first because negating the lowest int would overflow.
    const int64_t cycles = loops < 0 ? -int64_t(loops) : int64_t(loops);
    // A loop count of 2 multiplies b by end twice, -1 applies ToLocal once to take end off again,
    // and 0 leaves b alone. b is a by-value copy, so the caller's transform stays unchanged.
    for (int64_t n = 0; n < cycles; ++n)
        b = loops > 0 ? JointTransform::Multiply(b, end) : JointTransform::ToLocal(b, end);
    const JointTransform d = JointTransform::ToLocal(b, a);
    out.translation = d.translation;
    out.rotation = d.rotation;
}

bool SkeletalAnimation::Write(BinaryStream& stream) const { return stream.WriteU32(uint32_t(m_kind)) == 1; }

std::unique_ptr<SkeletalAnimation> SkeletalAnimation::Read(BinaryStream& stream) { return Read(stream, nullptr); }

bool SkeletalAnimation::WriteParts(BinaryStream& stream, File* blob) const {
    if (m_kind != kCompressed || blob == nullptr)
        return Write(stream);
    const auto* compressed = static_cast<const CompressedSkeletalAnimation*>(this);
    // The qualified call writes only the kind word, which keeps the clip data out of the stream;
    // the cast above rests on the kind test.
    return SkeletalAnimation::Write(stream) &&
           blob->WriteNow(compressed->Data(), compressed->DataSize()) == int64_t(compressed->DataSize());
}

std::unique_ptr<SkeletalAnimation> SkeletalAnimation::Read(BinaryStream& stream, File* blob) {
    uint32_t kind = 0;
    if (stream.ReadU32(kind) != 1) {
        Trace::Printf(TT_Anim, TL_Error, "SkeletalAnimation::Read: the stream ends before the kind word");
        return nullptr;
    }
    switch (kind) {
        case kUncompressed:
            return ReadUncompressedSkeletalAnimation(stream);
        case kCompressed:
            return CompressedSkeletalAnimation::Create(blob != nullptr ? *blob : stream.GetFile());
        default:
            Trace::Printf(TT_Anim, TL_Error, "SkeletalAnimation::Read: unknown clip kind %u", kind);
            return nullptr;
    }
}

}  // namespace Yx
