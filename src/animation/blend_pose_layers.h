// BlendPoseLayers: the local pose of a skeleton from its blend stack's layer
// samples. Each layer's clip is sampled into a scratch pose, every
// (track, joint) pair adds its weighted track to its joint, a weighted
// reference pose may follow, and the rotations are renormalised; float tracks
// merge by magnitude.
//
// Threading: runs in the skeleton's blend job on any worker; touches only the
// caller's outputs, the immutable clips and the calling thread's scratch
// stack, which it leaves as it found it. No locks, no heap.
// Determinism: the four-wide path and the scalar path give the same bits
// (the same operations in the same order); entries are taken in index order,
// layers in array order.
#pragma once

#include <cstdint>

#include "animation/skeletal_animation.h"

namespace Yx {

struct JointTransform;

// One playing clip as the blend stack hands it to the kernel.
struct BlendLayerSample {
    // The clip's kind (SkeletalAnimation::Kind). Compressed clips are decoded
    // from their data range, poses copied from it; an uncompressed clip (the
    // tools' form, loaded from intermediate data) is sampled through its own
    // SamplePose, one track at a time.
    enum Kind : int32_t { kUncompressed = 0, kCompressed = 1, kPose = 2 };

    const SkeletalAnimation* clip = nullptr;
    int32_t kind = kUncompressed;
    // pairCount (track, joint) byte pairs: track is the slot in the scratch
    // pose, joint the index in the output pose. Pairs and weights are padded
    // with zero weights to the group bound (see AccumulateLayer).
    const uint8_t* pairs = nullptr;
    const float* weights = nullptr;
    uint8_t pairCount = 0;
    uint8_t groupLow = 0;
    uint8_t groupHigh = 0;
    uint8_t rangeTracks = 0;
    uint8_t maxTrack = 0;
    // Output index of each float track.
    const uint8_t* floatMap = nullptr;
    uint8_t floatCount = 0;
    float floatWeight = 0.0f;
    float time = 0.0f;
    int32_t hasRange = 0;
    // Where the clip's data lies: the first descriptor's start plus its
    // offset byte.
    ClipDataRange ranges[2];
    // The block to decode in place of the block-table lookup, or null.
    const uint8_t* block = nullptr;
};

// How entries are processed: four at a time (SSE2) or one at a time. Both
// give the same bits; the scalar form is the reference for tests and
// benchmarks.
enum class BlendPath : uint8_t { kVector, kScalar };

// Clears the descriptors and asks the clip for its data range at the
// sample's time for rangeTracks tracks.
void PrepareBlendLayerSample(BlendLayerSample& sample);

// Weight below or at this counts as none.
constexpr float kBlendWeightEpsilon = 0.00001f;

// Blends layers into out (joints 0 .. n-1 zeroed first, then accumulated).
//   floatCount:      entries of floatOut (0: no float output);
//   n, nMin, nAll:   joints of the current detail level, of the coarsest
//                    level, and of the whole skeleton;
//   reference:       the rig's reference pose (nAll joints, padded to 4);
//   referenceWeights: one weight per joint, or null.
void BlendPoseLayers(int floatCount, JointTransform* out, int n, int nMin, int nAll, const JointTransform* reference,
                     const float* referenceWeights, float* floatOut, const BlendLayerSample* layers, int layerCount,
                     BlendPath path = BlendPath::kVector);

// Adds each pair's weighted scratch track to its output joint; groups of
// four up to the layer's group bound, then one at a time. A group whose four
// weights are all negligible is skipped.
void AccumulateLayer(JointTransform* out, const JointTransform* scratch, const BlendLayerSample& layer,
                     BlendPath path = BlendPath::kVector);

// Adds reference[j] weighted by weights[j]; groups of four up to nMin raised
// to a multiple of 4 (joints n .. that bound included), then one at a time.
void AccumulateReferencePose(JointTransform* out, const JointTransform* reference, const float* weights, int n,
                             int nMin, int nAll, BlendPath path = BlendPath::kVector);

// Divides the rotations of joints 0 .. count-1 by their length; a rotation of
// length 0 (a joint that received no weight) becomes the identity.
void NormalizePoseRotations(JointTransform* out, int count, BlendPath path = BlendPath::kVector);

}  // namespace Yx
