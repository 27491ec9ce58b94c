// The math table's transcendental functions, the engine's own.
//
// The scripting library's math.sin, math.exp and friends call the C library
// of the machine they run on, whose results may differ in the last bits
// between library versions, and within one library between processors
// (its run-time dispatch takes fused multiply-add paths where the processor
// has them); Game-world scripts must compute the same everywhere. math.sin,
// cos, tan, asin, acos, atan and atan2 are therefore the core's
// deterministic functions (core/math_util.h) in every state; in a lock-step
// state (ScriptState::SetLockStep) so are math.exp, log, log10, pow, sinh,
// cosh, tanh and sqrt, where other states keep the library's. The `^`
// operator stays the library's pow: the interpreter computes it without a
// call that a state could replace.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener), after math.
int OpenEngineMath(lua_State* L);

}  // namespace Yx
