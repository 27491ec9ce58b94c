// The trigonometry of the scripts' math table, the engine's own.
//
// The scripting library's math.sin and friends call the C library of the
// machine they run on, whose results may differ in the last bits between
// library versions; Game-world scripts must compute the same everywhere.
// math.sin, cos, tan, asin, acos, atan and atan2 are therefore replaced by
// the core's deterministic functions (core/math_util.h), in double
// precision. math.sqrt is exact everywhere (IEEE); pow (and ^), exp, log,
// log10 and the hyperbolic functions stay the C library's, which is why the
// scripting library and the C math library are part of the build
// fingerprint peers compare (script_fingerprint.h).
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener), after math.
int OpenEngineMath(lua_State* L);

}  // namespace Yx
