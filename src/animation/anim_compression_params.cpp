/*
 * Declares the options' attributes to the reflection system, pairing a data name with a member
 * and, for nearly all of them, a default value. The list hangs on a function-local static holder
 * that GetAttributeList fills through a lambda, with RsMungeParams named as the base.
 */
#include "animation/anim_compression_params.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(AnimCompressionParams, RsMungeParams)

const AttributeList& AnimCompressionParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimCompressionParams, RsMungeParams>([](AttributeDeclarer<AnimCompressionParams>& d) {
        using P = AnimCompressionParams;
        // The defaults repeat the member initialisers in the header. Change both together, or a
        // newly constructed object no longer matches its declared defaults.
        d.Member("CompressionType", &P::compressionType).SetDefault(Any::Make(AnimParams::kDelta));
        d.Member("RotationCompression", &P::rotationCompression).SetDefault(Any::Make(AnimParams::kOptimal));
        d.Member("ScaleCompression", &P::scaleCompression).SetDefault(Any::Make(AnimParams::kHalf));
        d.Member("TranslationCompression", &P::translationCompression).SetDefault(Any::Make(AnimParams::kOptimal));
        d.Member("MorphCompression", &P::morphCompression).SetDefault(Any::Make(AnimParams::kHalf));
        d.Member("PositionTolerance", &P::positionTolerance).SetDefault(Any::Make(0.001f));
        d.Member("RotationTolerance", &P::rotationTolerance).SetDefault(Any::Make(0.0001f));
        d.Member("ScaleTolerance", &P::scaleTolerance).SetDefault(Any::Make(0.001f));
        d.Member("MinMorphDelta", &P::minMorphDelta).SetDefault(Any::Make(0.01f));
        d.Member("RootMotionTolerance", &P::rootMotionTolerance).SetDefault(Any::Make(0.0001f));
        // No default is declared for this one; the member itself starts as an empty array.
        d.Member("RestrictJoints", &P::restrictJoints);
        d.Member("Bits", &P::bits).SetDefault(Any::Make(int32_t(16)));
        d.Member("BlockSize", &P::blockSize).SetDefault(Any::Make(int32_t(8)));
    });
}

}  // namespace Yx
