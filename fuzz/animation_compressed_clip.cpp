// Fuzz target of the compressed clip validator and sampler. An input whose
// first byte is even is a clip itself; an odd first byte makes the rest a
// list of (offset, value) byte edits to a small valid clip, which reaches
// the sampler far more often. Every input is either refused or samples at
// any time without reading outside the clip or writing outside the output
// arrays, each exactly as large as the clip's track counts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/compressed_clip_format.h"
#include "animation/compressed_skeletal_animation.h"
#include "core/transform.h"

namespace {

using namespace Yx;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE(&b[at], uint16_t(v)); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE(&b[at], v); }
void PutF(std::vector<uint8_t>& b, size_t at, float v) { StoreLE(&b[at], v); }

// One animated float-key rotation track, frames 0 .. 2 at 2 per second: one
// block with a key at its interior frame, then the end sentinel.
std::vector<uint8_t> TemplateClip() {
    using namespace ClipFormat;
    std::vector<uint8_t> b(0x174, 0);
    PutF(b, kDuration, 1.0f);
    PutF(b, kFrameRate, 2.0f);
    Put16(b, kHeaderSize, 0x88);
    Put16(b, kJointCount, 1);
    Put16(b, kBlockEntries, 2);
    Put16(b, kTrackCounts + 2, 1);  // one animated rotation
    for (size_t field = kConstValuesOffset; field < kConstValuesOffset + 16; field += 4)
        Put32(b, field, uint32_t(0x70 - field));
    Put32(b, kFrameTableOffset, 0x70 - kFrameTableOffset);
    Put32(b, kBlockTableOffset, 0x78 - kBlockTableOffset);
    Put16(b, 0x70, 0);
    Put16(b, 0x72, 1);
    Put16(b, 0x74, 2);
    Put32(b, 0x78 + 4, 0x90);
    Put32(b, 0x80 + 4, 0x110);
    const float w[3] = {1.0f, 0.0f, -1.0f};
    for (int blockIndex = 0; blockIndex < 2; ++blockIndex) {
        const size_t block = blockIndex == 0 ? 0x90 : 0x110;
        Put16(b, block + 0x00, 64);
        Put16(b, block + 0x22, 0x24);
        for (int k = 0; k < 4; ++k)
            PutF(b, block + 0x24 + 16 * size_t(k) + 12, blockIndex == 0 ? w[0] : w[2]);
        if (blockIndex == 0) {
            Put16(b, block + 0x0A, 1);
            Put16(b, block + 0x14, 16);
            Put16(b, block + 0x20, 0x80);
            b[block + 0x24 + 64] = 0x80;
            PutF(b, block + 0x24 + 65, 0.7071f);
            PutF(b, block + 0x24 + 65 + 12, 0.7071f);
        }
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> clipBytes;
    if (size > 0 && (data[0] & 1) != 0) {
        clipBytes = TemplateClip();
        for (size_t i = 1; i + 2 < size; i += 3)
            clipBytes[(size_t(data[i]) | size_t(data[i + 1]) << 8) % clipBytes.size()] = data[i + 2];
    } else {
        clipBytes.assign(data, data + size);
    }
    clipBytes.shrink_to_fit();
    const auto clip = CompressedSkeletalAnimation::Create(clipBytes.data(), clipBytes.size());
    if (clip == nullptr)
        return 0;
    std::vector<JointTransform> joints(size_t(clip->GetTrackCount()));
    std::vector<float> floats(size_t(clip->GetFloatTrackCount()));
    const float duration = clip->GetDuration();
    const float times[] = {-1.0f, 0.0f, 0.3f, 0.5f, duration * 0.5f, duration, duration + 1.0f, 1e30f, NAN, INFINITY};
    for (float time : times) {
        clip->SamplePose(joints.data(), int(joints.size()), time, 256);
        clip->SampleFloatTracks(floats.data(), int(floats.size()), time, 256);
        RootMotionTransform motion;
        clip->GetRootMotion(motion, 0.0f, time, 2);
    }
    return 0;
}
