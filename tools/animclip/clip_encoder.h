// The compressed clip encoder of the test and benchmark tools: raw tracks in,
// a blob that ValidateCompressedClip accepts out. Never linked into the game.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/quat.h"
#include "core/vec3.h"

namespace Yx::animclip {

// Raw keys at every frame 0 .. frameCount - 1 (time = frame / frameRate).
// A joint's channel list is empty when the clip has no track for it there.
struct RawClip {
    float frameRate = 30.0f;
    int frameCount = 2;
    int jointCount = 0;
    int floatCount = 0;
    std::vector<std::vector<quat>> rotations;     // [joint][frame]
    std::vector<std::vector<vec3>> scales;        // [joint][frame]
    std::vector<std::vector<vec3>> translations;  // [joint][frame]
    std::vector<std::vector<float>> floats;       // [float track][frame]
    std::vector<quat> rootRotation;               // [frame], empty: none
    std::vector<vec3> rootTranslation;            // [frame], empty: none

    float Duration() const { return float(frameCount - 1) / frameRate; }
};

struct EncodeOptions {
    int rotationCodec = 0;     // 0 float32, 2 smallest-three
    int scaleCodec = 0;        // 0 float32, 1 half
    int translationCodec = 0;  // 0 float32, 1 half
    int floatCodec = 0;        // 0 float32, 1 half
    // Frame intervals per block, 1 .. 64 (lowered when a block's keys could
    // pass a section's 16-bit size).
    int blockFrames = 64;
    // Tracks whose stored values all equal the first go to the constant
    // arrays.
    bool detectConstant = true;
    // Interior keys: when keepFrame is set, a track keeps a key at every
    // interior frame (clip frame number) it accepts; otherwise keys are added
    // greedily until linear interpolation of the raw values stays within
    // tolerance (0 keeps every frame that differs).
    std::function<bool(int frame)> keepFrame;
    float tolerance = 0.0f;
};

// A valid blob, or empty when the raw clip is inconsistent (list sizes,
// more than 255 tracks, fewer than 2 frames).
std::vector<uint8_t> EncodeClip(const RawClip& raw, const EncodeOptions& options);

// What the decoder gives for a value stored under a codec.
quat StoredRotation(const quat& q, int codec);
vec3 StoredVec3(const vec3& v, int codec);
float StoredFloat(float v, int codec);

// The codec's half of v (nearest, clamped to the half range; magnitudes
// below 2^-15 become 0x0000 or 0x8000).
uint16_t FloatToClipHalf(float v);
// Six big-endian bytes of a smallest-three value.
void PackSmallest3(const quat& q, uint8_t out[6]);

}  // namespace Yx::animclip
