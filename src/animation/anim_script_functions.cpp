// The animation script functions: anim.SetMaster, the game functions that
// play clips on an entity's root blend stack and steer the clips playing
// there, and the debug ones that dump joints, ragdoll an entity and set the
// ragdoll limit.
//
// Each checks its argument count first (a wrong count gives no result); an
// argument of the wrong kind is a script error. An entity without a
// skeleton is left alone. Blend stacks and ragdolls are Game-world state:
// mission scripts call these on every peer alike.
#include <cmath>

#include "animation/anim_map.h"
#include "animation/anim_resource.h"
#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/ragdoll_pool.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/trace.h"
#include "core/transform.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_enum_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

// What a played clip gets unless the script says otherwise (as the
// animation action plays clips).
constexpr int32_t kScriptAnimPriority = kAP_AIAnim;
constexpr float kScriptAnimBlendSeconds = 0.1f;

// entity, master entity (nil: none) [, map name]: the entity's skeleton
// copies the master's movement layers, its clips mapped through the named
// AnimMap (none without a name). An entity without a skeleton is left alone.
int SetMaster(lua_State* L) {
    Entity* entity = LuaGetEntity(L, 1);
    Entity* master = LuaGetEntity(L, 2);
    const char* mapName = lua_gettop(L) >= 3 && !lua_isnil(L, 3) ? LuaGetResourceName(L, 3) : nullptr;
    RsRef<AnimMap> remap = mapName != nullptr && mapName[0] != '\0' ? RsRef<AnimMap>::Resolve(mapName) : RsRef<AnimMap>();
    if (CoSkeleton* skeleton = CoSkeleton::Of(entity))
        skeleton->SetMaster(master, remap);
    return 0;
}

BlendStack* ScriptStackOf(Entity* entity) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

RsRef<AnimResource> ClipArg(lua_State* L, int index) {
    const char* name = LuaGetResourceName(L, index);
    if (name == nullptr)
        LuaArgError(L, index, "animation");
    return RsRef<AnimResource>::Resolve(name);
}

// An optional priority: a kAP_ value or a number; fallback when absent.
int32_t PriorityArgOr(lua_State* L, int index, int32_t fallback) {
    return lua_gettop(L) >= index && !lua_isnil(L, index) ? LuaCheckIntOrPointer(L, index, "priority") : fallback;
}

// Optional seconds: negative or not finite counts as 0.
float SecondsArgOr(lua_State* L, int index, float fallback) {
    if (lua_gettop(L) < index || lua_isnil(L, index))
        return fallback;
    const float seconds = LuaNumberToFloat(LuaCheckNumber(L, index));
    return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
}

// Calls visit on every clip node among the stack's entries, at priority
// only unless it is negative.
template <typename Visit>
void ForEachStackClip(BlendStack& stack, int32_t priority, Visit visit) {
    BlendStack::Iterator it(stack);
    it.Begin();
    int32_t at = 0;
    while (BlendNode* node = it.Next(nullptr, &at))
        if (node->IsControl() && (priority < 0 || at == priority))
            visit(*static_cast<BlendNode_Control*>(node));
}

// (entity, clip [, priority [, loop [, blendIn [, blendOut]]]]), with all
// the skeleton's face joints as the only joints animated when face is set.
// True once the clip is on the stack.
int PlayClip(lua_State* L, bool face) {
    const int count = lua_gettop(L);
    if (count < 2 || count > 6)
        return 0;
    CoSkeleton* skeleton = CoSkeleton::Of(LuaGetEntity(L, 1));
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    const RsRef<AnimResource> clip = ClipArg(L, 2);
    const int32_t priority = PriorityArgOr(L, 3, face ? int32_t(kAP_FaceAnim) : kScriptAnimPriority);
    const bool loop = LuaToBool(L, 4);
    const float blendIn = SecondsArgOr(L, 5, kScriptAnimBlendSeconds);
    const float blendOut = SecondsArgOr(L, 6, kScriptAnimBlendSeconds);
    const bool faceless = face && (skeleton == nullptr || skeleton->FaceJoints().IsEmpty());
    if (stack == nullptr || !clip.IsValid() || faceless || priority < 0 || priority >= kAP_Count) {
        lua_pushboolean(L, false);
        return 1;
    }
    auto* node = new BlendNode_Control(clip, loop, BlendNode_Control::RootJointName(), BlendNode_Control::kRootMotionAll);
    if (node != nullptr && face)
        node->SetRestrictedJoints(skeleton->FaceJoints().Data(), int32_t(skeleton->FaceJoints().Count()));
    const bool added = node != nullptr && stack->AddNode(node, priority, blendIn, blendOut);
    if (!added)
        delete node;
    lua_pushboolean(L, added);
    return 1;
}

// game.PlayAnim(entity, clip [, priority [, loop [, blendIn [, blendOut]]]]).
int PlayAnim(lua_State* L) { return PlayClip(L, false); }

// game.PlayAnimWithAllFaceJointsRestricted(...): the same, animating only
// the face joints (priority kAP_FaceAnim unless given); false for a
// skeleton without face joints.
int PlayAnimWithAllFaceJointsRestricted(lua_State* L) { return PlayClip(L, true); }

// game.ClearBlendStack(entity): every node of the root stack goes at the
// next update, without fading.
int ClearBlendStack(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (BlendStack* stack = ScriptStackOf(LuaGetEntity(L, 1)))
        for (uint32_t priority = 0; priority < stack->LayerCount(); ++priority)
            stack->FadeOutLayer(int32_t(priority), 0.0f);
    return 0;
}

// game.DisableAnimLoopWindow(entity [, priority]): the clips (of that
// layer only, when given) stop holding in their loop window and play on to
// their end.
int DisableAnimLoopWindow(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    BlendStack* stack = ScriptStackOf(LuaGetEntity(L, 1));
    const int32_t priority = PriorityArgOr(L, 2, -1);
    if (stack != nullptr)
        ForEachStackClip(*stack, priority, [](BlendNode_Control& clip) { clip.SetLoopWindowActive(false); });
    return 0;
}

// game.SetAnimAtPriorityToFraction(entity, priority, fraction): the clips
// of that layer jump to that fraction of their length (clamped to 0..1).
int SetAnimAtPriorityToFraction(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    BlendStack* stack = ScriptStackOf(LuaGetEntity(L, 1));
    const int32_t priority = LuaCheckIntOrPointer(L, 2, "priority");
    const float fraction = LuaNumberToFloat(LuaCheckNumber(L, 3));
    if (stack != nullptr && priority >= 0 && std::isfinite(fraction))
        ForEachStackClip(*stack, priority, [fraction](BlendNode_Control& clip) { clip.SetPhase(fraction); });
    return 0;
}

// game.SetPlaybackSpeedOfAnim(entity, clip, speed): every node playing that
// clip plays at speed (0 holds it); a negative or infinite speed is
// refused.
int SetPlaybackSpeedOfAnim(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    BlendStack* stack = ScriptStackOf(LuaGetEntity(L, 1));
    const RsRef<AnimResource> clip = ClipArg(L, 2);
    const float speed = LuaNumberToFloat(LuaCheckNumber(L, 3));
    if (!std::isfinite(speed) || speed < 0.0f) {
        Trace::Printf(TT_Anim, TL_Warning, "game.SetPlaybackSpeedOfAnim: %g is no playback speed", double(speed));
        return 0;
    }
    if (stack != nullptr)
        ForEachStackClip(*stack, -1, [&clip, speed](BlendNode_Control& node) {
            if (node.GetClip() == clip)
                node.SetSpeed(speed);
        });
    return 0;
}

// debug.DumpJoints(entity): one log line per joint of the skeleton: its
// index, name, parent and world position.
int DumpJoints(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    CoSkeleton* component = CoSkeleton::Of(entity);
    Skeleton* skeleton = component != nullptr ? component->GetSkeleton() : nullptr;
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    if (rig == nullptr) {
        Trace::Printf(TT_Anim, TL_Info, "DumpJoints: no skeleton");
        return 0;
    }
    for (int32_t joint = 0; joint < rig->JointCount(); ++joint) {
        Transform world;
        if (!skeleton->GetJointWorldTransformByIndex(joint, world))
            world = Transform{vec3(), quat::Identity()};
        Trace::Printf(TT_Anim, TL_Info, "DumpJoints: %d %s parent %d at %g %g %g", joint, rig->JointNameText(joint),
                      rig->Parent(joint), double(world.position.x), double(world.position.y),
                      double(world.position.z));
    }
    return 0;
}

// debug.GoRagdoll(entity): the entity goes limp when its rig can and the
// ragdoll pool admits it; true when it has a ragdoll.
int GoRagdollFn(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    lua_pushboolean(L, entity != nullptr && GoRagdoll(*entity) != nullptr);
    return 1;
}

// debug.SetMaxRagdolls(limit): the ragdoll pool's limit (negative counts
// as 0).
int SetMaxRagdollsFn(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    SetMaxRagdolls(LuaNumberToInt(LuaCheckNumber(L, 1)));
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(anim, "SetMaster", SetMaster)
YX_SCRIPT_FUNCTION(game, "PlayAnim", PlayAnim)
YX_SCRIPT_FUNCTION(game, "PlayAnimWithAllFaceJointsRestricted", PlayAnimWithAllFaceJointsRestricted)
YX_SCRIPT_FUNCTION(game, "ClearBlendStack", ClearBlendStack)
YX_SCRIPT_FUNCTION(game, "DisableAnimLoopWindow", DisableAnimLoopWindow)
YX_SCRIPT_FUNCTION(game, "SetAnimAtPriorityToFraction", SetAnimAtPriorityToFraction)
YX_SCRIPT_FUNCTION(game, "SetPlaybackSpeedOfAnim", SetPlaybackSpeedOfAnim)
YX_SCRIPT_FUNCTION(debug, "DumpJoints", DumpJoints)
YX_SCRIPT_FUNCTION(debug, "GoRagdoll", GoRagdollFn)
YX_SCRIPT_FUNCTION(debug, "SetMaxRagdolls", SetMaxRagdollsFn)

}  // namespace Yx
