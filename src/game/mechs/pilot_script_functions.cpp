// The pilot figure's and the ambient animator's script functions
// (namespace game). Each does nothing, returning nothing, unless it gets
// exactly two arguments. The entity is an entity or an entity's name; the
// outfit must be a DriverOutfit object (another object raises the argument
// error rather than being read as one).
#include "game/mechs/co_ambient_animator.h"
#include "game/mechs/co_mech_driver.h"
#include "object/entity/entity.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

int SwitchOutfitWithResourceScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const auto* outfit = static_cast<const DriverOutfit*>(LuaGetRTTIObject(L, 2, &DriverOutfit::StaticType()));
    CoMechDriver* driver = CoMechDriver::FromEntity(entity);
    if (driver != nullptr && outfit != nullptr)
        driver->SetOutfit(outfit);
    return 0;
}

int EnableAmbientAnimatorScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const bool enable = LuaToBool(L, 2);
    if (CoAmbientAnimator* animator = CoAmbientAnimator::Of(entity))
        animator->SetEnabled(enable);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SwitchOutfitWithResource", SwitchOutfitWithResourceScript)
YX_SCRIPT_FUNCTION(game, "EnableAmbientAnimator", EnableAmbientAnimatorScript)

}  // namespace Yx
