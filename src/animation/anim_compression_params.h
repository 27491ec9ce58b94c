// AnimCompressionParams: the options with which the asset preprocessing
// compresses a clip. The runtime stores them with the munging parameters and
// never decodes by them.
#pragma once

#include <cstdint>

#include "animation/compressed_clip_format.h"
#include "core/array.h"
#include "core/string.h"
#include "resources/rs_munge_params.h"

namespace Yx {

class AttributeList;

class AnimCompressionParams : public RsMungeParams {
    YX_RTTI_DECLARE(AnimCompressionParams)

public:
    static const AttributeList& GetAttributeList();

    AnimParams::AnimCompressionType compressionType = AnimParams::kDelta;
    AnimParams::AnimQuantizationType rotationCompression = AnimParams::kOptimal;
    AnimParams::AnimQuantizationType scaleCompression = AnimParams::kHalf;
    AnimParams::AnimQuantizationType translationCompression = AnimParams::kOptimal;
    AnimParams::AnimQuantizationType morphCompression = AnimParams::kHalf;
    float positionTolerance = 0.001f;
    float rotationTolerance = 0.0001f;
    float scaleTolerance = 0.001f;
    float minMorphDelta = 0.01f;
    float rootMotionTolerance = 0.0001f;
    // Names of the joints the compression keeps to (empty: all).
    Array<String> restrictJoints;
    int32_t bits = 16;
    int32_t blockSize = 8;
};

}  // namespace Yx
