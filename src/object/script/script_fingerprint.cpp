#include "object/script/script_fingerprint.h"

#include <gnu/libc-version.h>

#include <cstdint>
#include <cstring>

#include "core/hash.h"
#include "object/script/lua_api.h"

namespace Yx {
namespace {

// Arguments over the ranges scripts use, and each function that comes from
// the C library.
const char kMathProbe[] = R"lua(
local results = {}
local arguments = {1e-5, 0.1, 0.5, 0.7, 1.3, 2.5, 3.7, 10.1, 123.456, 7e3, 1e15}
for _, x in ipairs(arguments) do
  local n = #results
  results[n + 1] = x ^ 1.7
  results[n + 2] = x ^ -0.3
  results[n + 3] = math.pow(x, 0.5)
  results[n + 4] = math.exp(x / 100)
  results[n + 5] = math.log(x)
  results[n + 6] = math.log10(x)
  results[n + 7] = math.sinh(x / 1000)
  results[n + 8] = math.cosh(x / 1000)
  results[n + 9] = math.tanh(x / 10)
  results[n + 10] = math.fmod(x * 7.3, 1.1)
end
return results
)lua";

// Runs body in a scratch state with base and math open and, with jit, the
// module that names the library (it also turns the compiler on, which
// script states never do, so the math probe runs without it).
template <class Body>
String InScratchState(bool jit, Body body) {
    lua_State* L = luaL_newstate();
    if (L == nullptr)
        return String("(no script state)");
    const lua_CFunction openers[] = {luaopen_base, luaopen_math, luaopen_jit};
    for (lua_CFunction opener : openers) {
        if (opener == luaopen_jit && !jit)
            continue;
        lua_pushcfunction(L, opener);
        lua_call(L, 0, 0);
    }
    String text = body(L);
    lua_close(L);
    return text;
}

String ComputeLibrary(lua_State* L) {
    lua_getglobal(L, "jit");
    lua_getfield(L, -1, "version");
    const char* version = lua_tostring(L, -1);
    return String(version != nullptr ? version : "(unknown scripting library)");
}

String ComputeMath(lua_State* L) {
    if (luaL_loadbuffer(L, kMathProbe, sizeof(kMathProbe) - 1, "=math probe") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        return String("(math probe failed)");
    uint32_t low = 0;
    uint32_t high = 0x9747b28cu;
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        low = MurmurHash2(&bits, sizeof bits, low);
        high = MurmurHash2(&bits, sizeof bits, high);
    }
    return String::Format("glibc %s %08x%08x", gnu_get_libc_version(), high, low);
}

}  // namespace

String ScriptLibraryFingerprint() {
    static const String text = InScratchState(true, ComputeLibrary);
    return text;
}

String ScriptMathFingerprint() {
    static const String text = InScratchState(false, ComputeMath);
    return text;
}

}  // namespace Yx
