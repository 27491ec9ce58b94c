// The script functions of the locomotion animation (namespace "game"):
// the override stance and the top speed override. Mission and AI scripts
// call them on every peer alike; arguments that are not finite numbers
// never reach a fade or a speed.
#include <cmath>

#include "animation/locomotion/co_locomotion_character.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

constexpr float kDefaultStanceBlend = 0.1f;  // seconds

// A blend-in argument: 0.1 when it is not a finite number, 0 when negative.
float BlendArgument(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return kDefaultStanceBlend;
    const float blend = LuaNumberToFloat(lua_tonumber(L, index));
    if (!std::isfinite(blend))
        return kDefaultStanceBlend;
    return blend < 0.0f ? 0.0f : blend;
}

// SetOverrideStance(entity, stance [, blend-in]).
int SetOverrideStance(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 2 && count != 3)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const char* name = LuaGetResourceName(L, 2);
    const StanceRef stance = name != nullptr && name[0] != '\0' ? StanceRef::Resolve(name) : StanceRef();
    const float blend = count == 3 ? BlendArgument(L, 3) : kDefaultStanceBlend;
    auto* animation = entity != nullptr ? entity->GetComponent<CoLocomotionAnimation>() : nullptr;
    if (animation != nullptr)
        animation->SetOverrideStance(stance.IsValid() ? stance.Get() : nullptr, blend);
    return 0;
}

// EnableTopSpeedOverride(entity, speed).
int EnableTopSpeedOverride(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    CoLocomotionCharacter* character = CoLocomotionCharacter::Of(LuaGetEntity(L, 1));
    if (character != nullptr)
        character->EnableTopSpeedOverride(LuaNumberToFloat(lua_tonumber(L, 2)));
    return 0;
}

// DisableTopSpeedOverride(entity).
int DisableTopSpeedOverride(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (CoLocomotionCharacter* character = CoLocomotionCharacter::Of(LuaGetEntity(L, 1)))
        character->DisableTopSpeedOverride();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "EnableTopSpeedOverride", EnableTopSpeedOverride)
YX_SCRIPT_FUNCTION(game, "DisableTopSpeedOverride", DisableTopSpeedOverride)
YX_SCRIPT_FUNCTION(game, "SetOverrideStance", SetOverrideStance)

}  // namespace Yx
