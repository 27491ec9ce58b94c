/*
 * Logs an error and returns no clip, leaving the stream unread.
 */
#include "animation/skeletal_animation.h"

#include "core/trace.h"

namespace Yx {

std::unique_ptr<SkeletalAnimation> ReadUncompressedSkeletalAnimation(BinaryStream&) {
    Trace::Printf(TT_Anim, TL_Error, "SkeletalAnimation::Read: uncompressed clips cannot be read yet");
    return nullptr;
}

}  // namespace Yx
