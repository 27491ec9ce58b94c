// The turret grid's script functions (namespace game), on the grid of the
// current session's mission rules; outside them they do nothing. Each
// checks its argument count first and does nothing when it differs.
// Coordinates and radii come from mission scripts: a number that is not a
// finite float is refused with one log line, so that no distance test or
// beacon ever sees NaN or infinity.
#include <cfloat>
#include <cmath>

#include "core/name.h"
#include "core/trace.h"
#include "core/vec3.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/turret_grid.h"
#include "game/rules/vantor_rules.h"
#include "object/prototype/prototype_library.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

// Footprint of a turret a script places, world units.
constexpr float kScriptTurretRadius = 10.0f;

// Argument index as a finite float; false (one log line) otherwise.
bool GridNumberArg(lua_State* L, int index, float& out) {
    const lua_Number value = LuaCheckNumber(L, index);
    if (!(std::fabs(value) <= lua_Number(FLT_MAX))) {
        Trace::Printf(TT_Lua, TL_Error, "%s: argument %d is not a finite number; ignored", LuaFunctionName(L), index);
        return false;
    }
    out = float(value);
    return true;
}

// Arguments first to first + 2 as a point.
bool GridPointArg(lua_State* L, int first, vec3& out) {
    return GridNumberArg(L, first, out.x) && GridNumberArg(L, first + 1, out.y) && GridNumberArg(L, first + 2, out.z);
}

// The beacon prototype, looked up on every call (the data may reload); a
// missing one leaves the record without a beacon.
RTTIPrototype* BeaconPrototype() {
    static const Name kBeacon = Name::Intern("EmplacementBeacon");
    RTTIPrototype* beacon = FindPrototype(kBeacon);
    if (beacon == nullptr)
        Trace::Printf(TT_Gameplay, TL_Error, "TurretGrid: no prototype \"EmplacementBeacon\"; placed without one");
    return beacon;
}

void AddScriptTurret(VantorRules& rules, TurretGrid& grid, const vec3& at, const MechItem* item) {
    grid.SpawnEmplacement(at, BeaconPrototype(), quat(), kScriptTurretRadius, rules.GetPlayerEntity(0), false, item,
                          1.0f);
}

int AddTurretToTurretGridScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    TurretGrid* grid = GetCurrentTurretGrid();
    vec3 at;
    if (grid != nullptr && GridPointArg(L, 1, at))
        AddScriptTurret(*GetVantorRules(), *grid, at, nullptr);
    return 0;
}

int AddSpecificTurretToTurretGridScript(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    TurretGrid* grid = GetCurrentTurretGrid();
    vec3 at;
    if (grid == nullptr || !GridPointArg(L, 1, at))
        return 0;
    const char* name = LuaGetResourceName(L, 4);
    const MechItemRef ref = name != nullptr && name[0] != '\0' ? MechItemRef::Resolve(name) : MechItemRef();
    // Only an emplacement item: any other kind counts as an unknown name.
    if (const Emplacement* item = GetMechItemAs<Emplacement>(ref))
        AddScriptTurret(*GetVantorRules(), *grid, at, item);
    return 0;
}

int RestrictTurretToAreaScript(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    TurretGrid* grid = GetCurrentTurretGrid();
    vec3 centre;
    float radius = 0.0f;
    if (grid != nullptr && GridPointArg(L, 1, centre) && GridNumberArg(L, 4, radius))
        grid->RestrictToArea(centre, radius);
    return 0;
}

int ClearTurretRestrictionAreaScript(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (TurretGrid* grid = GetCurrentTurretGrid())
        grid->ClearRestriction();
    return 0;
}

int AddReservedTurretAreaScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    TurretGrid* grid = GetCurrentTurretGrid();
    vec3 centre;
    if (grid != nullptr && GridPointArg(L, 1, centre))
        grid->AddReservedArea(centre);
    return 0;
}

int ClearReservedTurretAreasScript(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (TurretGrid* grid = GetCurrentTurretGrid())
        grid->ClearReservedAreas();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "AddTurretToTurretGrid", AddTurretToTurretGridScript)
YX_SCRIPT_FUNCTION(game, "AddSpecificTurretToTurretGrid", AddSpecificTurretToTurretGridScript)
YX_SCRIPT_FUNCTION(game, "RestrictTurretToArea", RestrictTurretToAreaScript)
YX_SCRIPT_FUNCTION(game, "ClearTurretRestrictionArea", ClearTurretRestrictionAreaScript)
YX_SCRIPT_FUNCTION(game, "AddReservedTurretArea", AddReservedTurretAreaScript)
YX_SCRIPT_FUNCTION(game, "ClearReservedTurretAreas", ClearReservedTurretAreasScript)

}  // namespace Yx
