// Sampling of compressed clips: finds the block that holds a time, the
// position inside it, and decodes every requested track into the caller's
// arrays, four tracks at a time where the codec allows.
//
// Every function here reads only the clip and writes only the caller's
// outputs: no allocation, no locks, no state between calls, so any number of
// threads may sample one clip at once. The clip must have passed
// ValidateCompressedClip and be followed by kClipTailBytes readable bytes.
// Results are the same bits on every machine: no fused or estimated
// operations, the format's own polynomials, the core's quat::Slerp.
#pragma once

#include <cstdint>

namespace Yx {

struct JointTransform;
struct ClipHeaderView;

// Number of set bits. Bit arithmetic inline: on the x86-64 baseline (no
// POPCNT) std::popcount is a library call, which cost the sampler about a
// fifth of its time.
inline int PopCount64(uint64_t value) {
    value -= (value >> 1) & 0x5555555555555555ull;
    value = (value & 0x3333333333333333ull) + ((value >> 2) & 0x3333333333333333ull);
    value = (value + (value >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((value * 0x0101010101010101ull) >> 56);
}

// Index of the block (never the end sentinel) whose frames hold the sample
// frame (negative and NaN frames count as 0).
int FindClipBlock(const uint8_t* header, float frame);

// Where a time falls: block b, interior position i (0 .. a) and fraction x
// (in [0, 1]; 1 past the block's last interior frame).
struct ClipSamplePosition {
    int block;
    int a;  // interior frames of the block
    int i;
    float x;
};

// The position of time (seconds; before 0 samples frame 0, past the end the
// clip's last frame; NaN samples frame 0).
ClipSamplePosition LocateClipSample(const uint8_t* header, float time);

// Decodes the tracks of a clip at time.
//   header: the clip's first byte, or a copy of its header region (then
//           block must be given);
//   base:   the clip's first byte, to which the block table's offsets are
//           added when block is null;
//   joints: written at the joint indices the clip names when jointCount > 0;
//           must hold every index the clip names (at least GetTrackCount);
//   floats: likewise for float tracks with floatCount;
//   jointCount, floatCount: 0 .. 256; decoding may stop once indices reach
//           count - 1 (callers that need track n - 1 written pass n + 1);
//   block:  null, or the block that holds time (a copy must reach through
//           the next block's header and first values, and 15 bytes past
//           each mask section).
void SampleCompressedClip(const uint8_t* header, const uint8_t* base, JointTransform* joints, float* floats,
                          int jointCount, int floatCount, float time, const uint8_t* block = nullptr);

// The root motion at time into out: the identity, then the root rotation
// (flag 4, codec 0) and the root translation x, y, z (flag 2, codec 0). A clip
// with neither flag reads no block.
void SampleCompressedRoot(const uint8_t* header, const uint8_t* base, const uint8_t* block, JointTransform& out,
                          float time);

// One block's joint and float channels at a position (limits are count - 1).
void DecodeClipBlock(const ClipHeaderView& clip, const uint8_t* block, const ClipSamplePosition& at,
                     JointTransform* joints, float* floats, int jointLimit, int floatLimit);
// One block's root tracks at a position.
void DecodeRootBlock(const ClipHeaderView& clip, const uint8_t* block, const ClipSamplePosition& at,
                     JointTransform& out);

}  // namespace Yx
