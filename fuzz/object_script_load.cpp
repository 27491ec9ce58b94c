// Fuzz target of script loading: any input is scanned for the shapes that
// cost the parser more than their length, then loaded as a chunk (text only,
// never run). Neither may crash or read past the input; the scan answers the
// same for the same text, and a load the scan refused names the chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_parse_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static lua_State* const L = [] {
        Trace::SetDebugOutput(false);
        return luaL_newstate();
    }();
    const char* text = reinterpret_cast<const char*>(data);
    // The loader scans what follows a byte-order mark.
    const size_t mark = size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    const ScriptTextShape shape = MeasureScriptText(text + mark, size - mark);
    const ScriptTextShape again = MeasureScriptText(text + mark, size - mark);
    if (shape.fault != again.fault || shape.faultLine != again.faultLine || shape.longestChain != again.longestChain)
        std::abort();
    const int status = LoadScriptBuffer(L, text, size, "=fuzz");
    if (shape.fault != ScriptTextFault::kNone) {
        const char* message = lua_tostring(L, -1);
        if (status == 0 || message == nullptr || std::strncmp(message, "fuzz:", 5) != 0)
            std::abort();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
