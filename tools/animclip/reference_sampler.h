// A plain decoder of compressed clips, one track at a time, written straight
// from the format's rules: the yardstick the four-wide sampler must match bit
// for bit, and the benchmarks' scalar reference.
#pragma once

#include <cstdint>

namespace Yx {
struct JointTransform;
}

namespace Yx::animclip {

// Every track of a validated clip at time: joints (GetTrackCount entries)
// and floats (float-track count entries), either may be null.
void ReferenceSample(const uint8_t* clip, float time, JointTransform* joints, float* floats);

// The float-key rotation rule of one pair, scalar.
void ReferenceSlerpPoly(const float p[4], const float n[4], float t, float out[4]);

}  // namespace Yx::animclip
