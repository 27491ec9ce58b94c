// Fuzz target of the uncompressed clip reader. The first byte picks the byte
// order; the rest is the stream after the kind word, in a buffer of exactly
// its size. Every input is either refused or gives a clip that samples and
// writes back without reading or writing outside its arrays.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/uncompressed_skeletal_animation.h"
#include "core/transform.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    if (size == 0)
        return 0;
    const bool swap = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    bytes.shrink_to_fit();
    MemFile file(bytes.empty() ? nullptr : bytes.data(), bytes.size(), false, false);
    BinaryStream stream(file, swap);
    const auto clip = ReadUncompressedSkeletalAnimation(stream);
    if (clip == nullptr)
        return 0;
    std::vector<JointTransform> joints(size_t(clip->GetTrackCount()));
    std::vector<float> floats(size_t(clip->GetFloatTrackCount()));
    const float duration = clip->GetDuration();
    for (float time : {-1.0f, 0.0f, duration * 0.5f, duration, 1e30f, NAN}) {
        clip->SamplePose(joints.data(), int(joints.size()), time, 256);
        clip->SampleFloatTracks(floats.data(), int(floats.size()), time, 256);
        RootMotionTransform motion;
        clip->GetRootMotion(motion, 0.0f, time, 2);
    }
    MemFile out;
    BinaryStream writer(out, swap);
    clip->Write(writer);
    return 0;
}
