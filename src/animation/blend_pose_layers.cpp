/*
 * Blends sampled clip and pose layers into one set of joint transforms and float tracks.
 * PrepareBlendLayerSample first finds each layer's data; BlendPoseLayers then clears the output,
 * samples one layer at a time into shared scratch memory, and adds it by weight to the joints its
 * pairs name. The reference pose is added last under its own weights, and the summed rotations are
 * brought back to unit length. Pairs are track then joint, and are taken in groups of four where
 * the layer's bounds allow, so pair and weight tables need padding to a multiple of four.
 */
#include "animation/blend_pose_layers.h"

#include <emmintrin.h>

#include <cstring>

#include "animation/compressed_clip_sampler.h"
#include "core/math_util.h"
#include "core/thread_scratch_stack.h"
#include "core/trace.h"
#include "core/transform.h"

namespace Yx {
namespace {

// Integer division makes both helpers right only for values that are not negative: 21 goes up to
// 24 and down to 20.
int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }
int RoundDown(int value, int multiple) { return value / multiple * multiple; }

// Small weights become exactly 0, so callers can test with ==; a NaN fails the comparison and
// becomes 0 too.
float EffectiveWeight(float w) { return w > kBlendWeightEpsilon ? w : 0.0f; }

// Groups of four are taken for entries 0 .. end-1 of the group part; the rest
// one at a time.
int GroupEnd(int low, int high, int count) {
    // Low 21, high 60, count 46 gives 44, leaving two single entries. With count 22 it gives 24,
    // past the count, so the tables must be readable that far. With low 30, high 31, count 31, the
    // raised low (32) exceeds high and the result is 28.
    const int g = RoundUp(low, 4);
    return g <= high ? Max(g, RoundDown(count, 4)) : RoundDown(high, 4);
}

void AccumulateEntry(JointTransform& out, const JointTransform& source, float w) {
    JointTransform::AccumulateWeighted(out, source, vec4(w, w, w, w));
}

// Four entries at once, the same operations as AccumulateWeighted on each:
// the hemisphere dot products side by side, then the weighted adds. The
// joints must be distinct (each dot reads its joint before the group writes).
void AccumulateGroup4(JointTransform* const out[4], const JointTransform* const source[4], const float w[4]) {
    // The aligned loads and stores need translation, rotation and scale each on a 16-byte boundary
    // with four floats to read.
    __m128 p[4];
    for (int e = 0; e < 4; ++e)
        p[e] = _mm_mul_ps(_mm_load_ps(&out[e]->rotation.x), _mm_load_ps(&source[e]->rotation.x));
    // After the transpose p[0] holds the four x products, p[1] the y products and so on, so three
    // adds give one dot product per entry.
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_add_ps(p[0], p[1]), p[2]), p[3]);
    const __m128 weights = _mm_loadu_ps(w);
    // Where the dot's sign bit is set the rotation's weight is negated
    // (weight × -1 flips only the sign bit).
    const __m128 flipped = _mm_xor_ps(weights, _mm_and_ps(dot, _mm_set1_ps(-0.0f)));
    alignas(16) float rotationWeights[4];
    _mm_store_ps(rotationWeights, flipped);
    for (int e = 0; e < 4; ++e) {
        const __m128 wv = _mm_set1_ps(w[e]);
        const __m128 wr = _mm_set1_ps(rotationWeights[e]);
        float* t = &out[e]->translation.x;
        float* r = &out[e]->rotation.x;
        float* s = &out[e]->scale.x;
        _mm_store_ps(t, _mm_add_ps(_mm_load_ps(t), _mm_mul_ps(wv, _mm_load_ps(&source[e]->translation.x))));
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), _mm_mul_ps(wv, _mm_load_ps(&source[e]->scale.x))));
        _mm_store_ps(r, _mm_add_ps(_mm_load_ps(r), _mm_mul_ps(wr, _mm_load_ps(&source[e]->rotation.x))));
    }
}

// One group of four entries: skipped when no weight counts; otherwise every
// entry is added, zero weights included, so the two paths agree.
void AccumulateGroup(JointTransform* const out[4], const JointTransform* const source[4], const float raw[4],
                     BlendPath path) {
    const float w[4] = {EffectiveWeight(raw[0]), EffectiveWeight(raw[1]), EffectiveWeight(raw[2]),
                        EffectiveWeight(raw[3])};
    if (w[0] == 0.0f && w[1] == 0.0f && w[2] == 0.0f && w[3] == 0.0f)
        return;
    // When two pairs feed the same joint, the vector path would load that joint's rotation for
    // both dots before either add. The loop below takes them in turn, so the second entry sees the
    // first one's result.
    bool distinct = true;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            distinct = distinct && out[a] != out[b];
    if (path == BlendPath::kVector && distinct) {
        AccumulateGroup4(out, source, w);
        return;
    }
    for (int e = 0; e < 4; ++e)
        AccumulateEntry(*out[e], *source[e], w[e]);
}

void AccumulateSingle(JointTransform& out, const JointTransform& source, float raw) {
    const float w = EffectiveWeight(raw);
    if (w != 0.0f)
        AccumulateEntry(out, source, w);
}

quat NormalizedRotation(const quat& r) {
    const float lengthSquared = quat::Dot(r, r);
    // A joint that received no weight still has the zero rotation from the initial clear; dividing
    // by its length would give NaN.
    if (lengthSquared == 0.0f)
        return quat::Identity();
    const float length = Sqrt(lengthSquared);
    return {r.x / length, r.y / length, r.z / length, r.w / length};
}

void NormalizeGroup4(JointTransform* joints) {
    __m128 x = _mm_load_ps(&joints[0].rotation.x);
    __m128 y = _mm_load_ps(&joints[1].rotation.x);
    __m128 z = _mm_load_ps(&joints[2].rotation.x);
    __m128 w = _mm_load_ps(&joints[3].rotation.x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 lengthSquared =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)), _mm_mul_ps(w, w));
    const __m128 zero = _mm_cmpeq_ps(lengthSquared, _mm_setzero_ps());
    const __m128 length = _mm_sqrt_ps(lengthSquared);
    // Lanes of zero length have divided 0 by 0. The mask discards that NaN and puts in the
    // identity, 0 for x, y and z and 1 for w, to match NormalizedRotation.
    const auto pick = [&](__m128 divided, float identity) {
        return _mm_or_ps(_mm_andnot_ps(zero, divided), _mm_and_ps(zero, _mm_set1_ps(identity)));
    };
    x = pick(_mm_div_ps(x, length), 0.0f);
    y = pick(_mm_div_ps(y, length), 0.0f);
    z = pick(_mm_div_ps(z, length), 0.0f);
    w = pick(_mm_div_ps(w, length), 1.0f);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_store_ps(&joints[0].rotation.x, x);
    _mm_store_ps(&joints[1].rotation.x, y);
    _mm_store_ps(&joints[2].rotation.x, z);
    _mm_store_ps(&joints[3].rotation.x, w);
}

const uint8_t* LayerData(const BlendLayerSample& layer) {
    if (layer.hasRange == 0 || layer.ranges[0].start == 0)
        return nullptr;
    // The low eight bits of lengthAndOffset are the byte offset of the data from the range's
    // start.
    return reinterpret_cast<const uint8_t*>(layer.ranges[0].start + (layer.ranges[0].lengthAndOffset & 0xFFu));
}

// Pairs the kernel reads for a layer: the group part may reach past
// pairCount into the builder's padding, never beyond the next multiple of 4.
int LayerPairEnd(const BlendLayerSample& layer) {
    // For 5 pairs with groupLow 21 and groupHigh 60, GroupEnd says 24, but the cap of 8 holds;
    // entries 5 to 7 are padding.
    return Max(int(layer.pairCount),
               Min(GroupEnd(layer.groupLow, layer.groupHigh, layer.pairCount), RoundUp(layer.pairCount, 4)));
}

// Scratch entries every layer may touch: the largest maxTrack raised to a
// multiple of 8, plus one; each paired track; each compressed clip's tracks,
// which the sampler writes whatever count it is given; each pose copy.
struct ScratchSizes {
    int transforms = 0;
    int floats = 0;
};

ScratchSizes MeasureScratch(const BlendLayerSample* layers, int layerCount) {
    int maxTrack = 0;
    int maxFloat = 0;
    int transforms = 0;
    int floats = 0;
    for (int l = 0; l < layerCount; ++l) {
        const BlendLayerSample& layer = layers[l];
        maxTrack = Max(maxTrack, int(layer.maxTrack));
        maxFloat = Max(maxFloat, int(layer.floatCount));
        const int pairEnd = LayerPairEnd(layer);
        // Padding pairs count as well, because a group reads its scratch source even for an entry
        // of weight zero.
        for (int p = 0; p < pairEnd; ++p)
            transforms = Max(transforms, layer.pairs[2 * p] + 1);
        if (layer.kind == BlendLayerSample::kPose)
            transforms = Max(transforms, int(layer.pairCount));
        if ((layer.kind == BlendLayerSample::kCompressed || layer.kind == BlendLayerSample::kUncompressed) &&
            layer.clip != nullptr) {
            transforms = Max(transforms, layer.clip->GetTrackCount());
            floats = Max(floats, layer.clip->GetFloatTrackCount());
        }
    }
    // A maxTrack of 46 asks for at least 48 + 1 = 49 transforms; floats round up to a multiple of
    // 4 in the same way.
    return {Max(transforms, RoundUp(maxTrack, 8) + 1), Max(floats, RoundUp(maxFloat, 4) + 1)};
}

void MergeFloats(const BlendLayerSample& layer, const float* scratch, float* out, int outCount) {
    for (int k = 0; k < layer.floatCount; ++k) {
        const int index = layer.floatMap[k];
        if (index >= outCount)
            continue;
        const float v = scratch[k] * layer.floatWeight;
        // Float tracks are not summed: the weighted value of largest magnitude wins, and on a tie
        // the later layer does. With 0.5 stored, a sample of -0.9 at weight 0.6 gives -0.54 and
        // replaces it.
        if (FAbs(v) - FAbs(out[index]) >= 0.0f)
            out[index] = v;
    }
}

// The tracks an uncompressed clip names in the pairs, sampled by the clip;
// a paired track the clip lacks keeps the reference pose of its joint.
void SampleUncompressedLayer(const BlendLayerSample& layer, const JointTransform* reference,
                             JointTransform* scratch, int capacity, float* scratchFloats, int floatCapacity) {
    // Starting at -1 makes the count passed to SamplePose 0 when the layer has no pairs.
    int lastTrack = -1;
    for (int p = 0; p < layer.pairCount; ++p) {
        const uint8_t track = layer.pairs[2 * p];
        scratch[track] = reference[layer.pairs[2 * p + 1]];
        lastTrack = Max(lastTrack, int(track));
    }
    layer.clip->SamplePose(scratch, capacity, layer.time, lastTrack + 1);
    if (scratchFloats != nullptr)
        layer.clip->SampleFloatTracks(scratchFloats, floatCapacity, layer.time, int(layer.floatCount));
}

void SampleLayer(const BlendLayerSample& layer, const JointTransform* reference, JointTransform* scratch,
                 float* scratchFloats, const ScratchSizes& sizes) {
    // This kind is read through the clip's own methods, so it needs no data range and is handled
    // before LayerData.
    if (layer.kind == BlendLayerSample::kUncompressed) {
        if (layer.clip != nullptr && layer.clip->GetKind() == SkeletalAnimation::kUncompressed)
            SampleUncompressedLayer(layer, reference, scratch, sizes.transforms, scratchFloats, sizes.floats);
        return;
    }
    const uint8_t* data = LayerData(layer);
    if (data == nullptr)
        return;
    if (layer.kind == BlendLayerSample::kCompressed) {
        int lastTrack = 0;
        for (int p = 0; p < layer.pairCount; ++p) {
            const uint8_t track = layer.pairs[2 * p];
            scratch[track] = reference[layer.pairs[2 * p + 1]];
            lastTrack = Max(lastTrack, int(track));
        }
        // The sampler limits by the track numbers the clip names, not by joint
        // numbers; decoding may stop at count - 1, so the last needed track
        // takes count = track + 2.
        const int jointCount = layer.pairCount > 0 ? lastTrack + 2 : 0;
        // A last needed track of 20 is passed as a count of 22. The slots seeded from the
        // reference above serve tracks the sampler does not write.
        SampleCompressedClip(data, data, scratch, scratchFloats, jointCount, int(layer.floatCount) + 1, layer.time,
                             layer.block);
    } else if (layer.kind == BlendLayerSample::kPose) {
        // Track k is copied straight to slot k and only pairCount slots are filled, so a pose
        // layer's pairs must name tracks below pairCount, as the identity pairs of BlendNode_Pose
        // do.
        const int count = layer.clip != nullptr ? Min(int(layer.pairCount), layer.clip->GetTrackCount()) : 0;
        std::memcpy(static_cast<void*>(scratch), data, size_t(count) * sizeof(JointTransform));
    }
}

}  // namespace

// Call this once clip, time and rangeTracks are set and before BlendPoseLayers, which finds
// compressed and pose data only through hasRange and the first range.
void PrepareBlendLayerSample(BlendLayerSample& sample) {
    sample.ranges[0] = ClipDataRange{};
    sample.ranges[1] = ClipDataRange{};
    sample.hasRange =
        sample.clip != nullptr && sample.clip->GetDataRange(sample.ranges[0], 2, sample.time, sample.rangeTracks) ? 1
                                                                                                                  : 0;
}

void AccumulateLayer(JointTransform* out, const JointTransform* scratch, const BlendLayerSample& layer,
                     BlendPath path) {
    const int end = layer.pairCount;
    // The same bound as in LayerPairEnd; the two must agree, since the scratch is sized from that
    // one.
    const int groupEnd = Min(GroupEnd(layer.groupLow, layer.groupHigh, end), RoundUp(end, 4));
    const uint8_t* pairs = layer.pairs;
    int p = 0;
    for (; p < groupEnd; p += 4) {
        JointTransform* targets[4];
        const JointTransform* sources[4];
        for (int e = 0; e < 4; ++e) {
            sources[e] = &scratch[pairs[2 * (p + e)]];
            targets[e] = &out[pairs[2 * (p + e) + 1]];
        }
        AccumulateGroup(targets, sources, layer.weights + p, path);
    }
    // When the groups ran into the padding, p is already at or past end and nothing is left to do
    // here.
    for (; p < end; ++p)
        AccumulateSingle(out[pairs[2 * p + 1]], scratch[pairs[2 * p]], layer.weights[p]);
}

void AccumulateReferencePose(JointTransform* out, const JointTransform* reference, const float* weights, int n,
                             int nMin, int nAll, BlendPath path) {
    // Not capped as for a layer: with n 21, nMin 21 and nAll 60 the groups run to 24, so out,
    // reference and weights must hold that many entries.
    const int groupEnd = GroupEnd(nMin, nAll, n);
    int j = 0;
    for (; j < groupEnd; j += 4) {
        JointTransform* const targets[4] = {&out[j], &out[j + 1], &out[j + 2], &out[j + 3]};
        const JointTransform* const sources[4] = {&reference[j], &reference[j + 1], &reference[j + 2],
                                                  &reference[j + 3]};
        AccumulateGroup(targets, sources, weights + j, path);
    }
    for (; j < n; ++j)
        AccumulateSingle(out[j], reference[j], weights[j]);
}

void NormalizePoseRotations(JointTransform* out, int count, BlendPath path) {
    int j = 0;
    if (path == BlendPath::kVector)
        for (; j + 4 <= count; j += 4)
            NormalizeGroup4(out + j);
    // Finishes the last one to three joints after the vector groups, or handles them all on the
    // other path.
    for (; j < count; ++j)
        out[j].rotation = NormalizedRotation(out[j].rotation);
}

void BlendPoseLayers(int floatCount, JointTransform* out, int n, int nMin, int nAll, const JointTransform* reference,
                     const float* referenceWeights, float* floatOut, const BlendLayerSample* layers, int layerCount,
                     BlendPath path) {
    if (floatCount <= 0)
        floatOut = nullptr;
    // The layers only add to the output, so the sums must start from zero.
    if (n > 0)
        std::memset(static_cast<void*>(out), 0, size_t(n) * sizeof(JointTransform));
    if (floatOut != nullptr)
        std::memset(floatOut, 0, size_t(floatCount) * sizeof(float));

    if (layerCount > 0) {
        const ScratchSizes sizes = MeasureScratch(layers, layerCount);
        ThreadScratchStack& stack = ThreadScratchStack::Get();
        auto* scratch = static_cast<JointTransform*>(stack.Alloc(size_t(sizes.transforms) * sizeof(JointTransform)));
        float* scratchFloats = nullptr;
        // Both blocks or neither: if the floats cannot be had, the transforms are released so that
        // the stack is left as it was found.
        if (scratch != nullptr && floatOut != nullptr) {
            scratchFloats = static_cast<float*>(stack.Alloc(size_t(sizes.floats) * sizeof(float)));
            if (scratchFloats == nullptr) {
                stack.Release(scratch);
                scratch = nullptr;
            }
        }
        // Without scratch every layer is dropped, yet the reference pose and the normalizing below
        // still run, so the rotations come out at unit length or as identity.
        if (scratch == nullptr) {
            Trace::Printf(TT_Anim, TL_Error, "BlendPoseLayers: no scratch for %d transforms", sizes.transforms);
        } else {
            // Slots no layer writes read as zero, never as another call's
            // leftovers.
            std::memset(static_cast<void*>(scratch), 0, size_t(sizes.transforms) * sizeof(JointTransform));
            if (scratchFloats != nullptr)
                std::memset(scratchFloats, 0, size_t(sizes.floats) * sizeof(float));
            // All layers share one scratch block, so each must be merged and accumulated before
            // the next is sampled over it.
            for (int l = 0; l < layerCount; ++l) {
                const BlendLayerSample& layer = layers[l];
                SampleLayer(layer, reference, scratch, scratchFloats, sizes);
                if (scratchFloats != nullptr && layer.floatCount > 0)
                    MergeFloats(layer, scratchFloats, floatOut, floatCount);
                AccumulateLayer(out, scratch, layer, path);
            }
            // Released in the reverse order of allocation, as a stack requires.
            if (scratchFloats != nullptr)
                stack.Release(scratchFloats);
            stack.Release(scratch);
        }
    }
    // Each rotation is turned to the hemisphere of the sum so far, so the layers added before this
    // set the sign the reference rotation takes.
    if (referenceWeights != nullptr)
        AccumulateReferencePose(out, reference, referenceWeights, n, nMin, nAll, path);
    // Covers joints past n that a group of four may have written: n 21, nMin 21 and nAll 60
    // normalize 24 joints, while nAll 22 would stop at 22.
    NormalizePoseRotations(out, Min(Max(n, RoundUp(nMin, 4)), nAll), path);
}

}  // namespace Yx
