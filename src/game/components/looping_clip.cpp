/*
 * Starts and fades clips on a skeleton's root blend stack, giving up quietly when a step on the
 * way to it is missing.
 */
#include "game/components/looping_clip.h"

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "object/entity/entity.h"

namespace Yx {

bool PlayLoopingClip(Entity& entity, const RsRef<AnimResource>& clip, int32_t layer, float blendIn, float blendOut,
                     bool poseNow) {
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    BlendStack* stack = skeleton != nullptr && clip.IsValid() ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return false;
    auto* node = new BlendNode_Control(clip, true);
    if (!stack->AddNode(node, layer, blendIn, blendOut)) {
        // The stack did not take the refused node, so it is deleted here.
        delete node;
        return false;
    }
    if (poseNow)
        skeleton->ForcePoseUpdate(false);
    return true;
}

void FadeOutClipLayer(Entity& entity, int32_t layer, float seconds) {
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    // The sign is tested before the cast, which would turn a negative layer into a huge number.
    // With 3 layers, 0 to 2 pass and 3 is refused.
    if (stack == nullptr || layer < 0 || uint32_t(layer) >= stack->LayerCount())
        return;
    if (BlendLayer* blend = stack->GetLayer(layer))
        blend->FadeOutAll(seconds);
}

}  // namespace Yx
