// game.CreateEffect: plays an effect from a script; game.StartEffect and
// game.StopEffect: start and stop an entity's effect component.
#include <cmath>

#include "effects/co_effect.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

// A finite number, else the argument error.
float FiniteArgument(lua_State* L, int index) {
    const lua_Number value = LuaCheckNumber(L, index);
    if (!std::isfinite(value))
        LuaArgError(L, index, "finite number");
    return LuaNumberToFloat(value);
}

vec3 VectorArgument(lua_State* L, int first) {
    return vec3{FiniteArgument(L, first), FiniteArgument(L, first + 1), FiniteArgument(L, first + 2)};
}

// name, x, y, z, pitch, yaw, roll [, world [, owner [, attachTo [, ox, oy, oz]]]]
int CreateEffect(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 7 || count > 13)
        return 0;
    const char* name = LuaGetResourceName(L, 1);
    if (name == nullptr)
        LuaArgError(L, 1, "effect name");
    const vec3 position = VectorArgument(L, 2);
    const vec3 angles = VectorArgument(L, 5);
    int world = 0;
    if (count >= 8 && !lua_isnil(L, 8)) {
        world = LuaToIntOrPointer(L, 8);
        if (world < 0 || world >= EffectManager::kWorldCount)
            LuaArgError(L, 8, "world index 0-4");
    }
    Entity* owner = count >= 9 && !lua_isnil(L, 9) ? LuaGetEntity(L, 9) : nullptr;
    Entity* attachTo = count >= 10 && !lua_isnil(L, 10) ? LuaGetEntity(L, 10) : nullptr;
    vec3 offset{0.0f, 0.0f, 0.0f};
    if (count >= 11) {
        if (count != 13)
            return 0;
        offset = VectorArgument(L, 11);
    }
    const EffectHandle handle =
        SpawnEffect(owner, world, RsRef<Effect>::Resolve(name), position, quat::FromEuler(Euler(angles)));
    if (attachTo != nullptr)
        if (EffectInstance* instance = handle.Get())
            instance->AttachToEntity(attachTo->Handle(), offset);
    return 0;
}

// The entity's effect component; null for another argument count or an
// entity without one. A value that is no live entity is the argument error.
CoEffect* EffectComponentArgument(lua_State* L) {
    if (lua_gettop(L) != 1)
        return nullptr;
    Entity* entity = LuaGetEntity(L, 1);
    return entity != nullptr ? entity->GetComponent<CoEffect>() : nullptr;
}

// entity: the instance winds down and the component stays disabled.
int StopEffect(lua_State* L) {
    if (CoEffect* effect = EffectComponentArgument(L)) {
        effect->SetEnabled(false);
        effect->EndEffect();
    }
    return 0;
}

// entity
int StartEffect(lua_State* L) {
    if (CoEffect* effect = EffectComponentArgument(L)) {
        effect->SetEnabled(true);
        effect->StartEffect();
    }
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "CreateEffect", CreateEffect)
YX_SCRIPT_FUNCTION(game, "StopEffect", StopEffect)
YX_SCRIPT_FUNCTION(game, "StartEffect", StartEffect)

}  // namespace Yx
