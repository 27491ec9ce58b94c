// The clips the flying components play on their skeleton's root blend
// stack: a looping clip started now at a layer, and fading out a layer.
// Nothing without a skeleton, a stack or a clip.
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "resources/rs_ref.h"

namespace Yx {

class Entity;

// Adds a looping clip node for clip at layer (blend times in seconds);
// with poseNow the skeleton's pose is composed at once. False when nothing
// was added.
bool PlayLoopingClip(Entity& entity, const RsRef<AnimResource>& clip, int32_t layer, float blendIn, float blendOut,
                     bool poseNow);
// Fades out every node of layer over seconds when the root stack has that
// layer.
void FadeOutClipLayer(Entity& entity, int32_t layer, float seconds);

}  // namespace Yx
