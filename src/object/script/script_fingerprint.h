// The script host's entries of the build fingerprint that peers compare
// before a game: what could make one script compute differently on two
// machines although the engine's own code is the same.
//
//   "script library"   the scripting library as the loaded library names
//                      itself, e.g. "LuaJIT 2.1.0-beta3"
//   "C math library"   the C library's version and a digest of what the
//                      functions scripts reach through it (^ and math.pow,
//                      exp, log, log10, sinh, cosh, tanh, fmod) answer for
//                      fixed arguments, computed through the scripting
//                      library, e.g. "glibc 2.36 3f09a1c2d4e5b6a7"
//
// The trigonometry of scripts is the engine's own (script_engine_math.h) and
// needs no entry. Both texts are computed once, in a scratch state, and are
// the same on every call. Any thread.
#pragma once

#include "core/string.h"

namespace Yx {

String ScriptLibraryFingerprint();
String ScriptMathFingerprint();

}  // namespace Yx
