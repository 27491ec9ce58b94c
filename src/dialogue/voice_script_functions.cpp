// The two voice functions of the game namespace: a script makes an entity
// say one line, or stop speaking. Both act only on an entity with a voice.
#include "dialogue/co_voice.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

CoVoice* VoiceArg(lua_State* L, int index) {
    Entity* entity = lua_isnoneornil(L, index) ? nullptr : LuaGetEntity(L, index);
    return entity != nullptr ? entity->GetComponent<CoVoice>() : nullptr;
}

// SayLine (line-code name, entity, priority = kSLP_ScriptHigh): not local
// only. An unregistered name becomes a code without a record: nothing is
// said.
int GameSayLine(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 3)
        return 0;
    CoVoice* voice = count >= 2 ? VoiceArg(L, 2) : nullptr;
    if (voice == nullptr)
        return 0;
    const int32_t priority = count >= 3 ? LuaToIntOrPointer(L, 3) : int32_t(kSLP_ScriptHigh);
    voice->SayLine(LineCode(LuaToString(L, 1)), priority, false, nullptr);
    return 0;
}

int GameStopEntitySpeaking(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (CoVoice* voice = VoiceArg(L, 1))
        voice->StopSpeaking(true);
    return 0;
}

}  // namespace

}  // namespace Yx

YX_SCRIPT_FUNCTION(game, "SayLine", Yx::GameSayLine)
YX_SCRIPT_FUNCTION(game, "StopEntitySpeaking", Yx::GameStopEntitySpeaking)
