// The voice functions of scripts. Two in the game namespace: say one line,
// stop speaking. Twelve in the dialog namespace: chatter, dialog sets by
// name, dialog types, reactions, the non-scripted pause and team cheers.
// Each acts only on an entity with a voice; a call with an argument count
// outside its range does nothing and returns nothing.
#include "dialogue/co_voice.h"
#include "dialogue/dialog_sets.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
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

bool CountIn(lua_State* L, int lo, int hi) {
    const int count = lua_gettop(L);
    return count >= lo && count <= hi;
}

// A resource argument (a name or a resource table) resolved to type T;
// the null reference for anything else or a name that does not resolve.
template <class T>
RsRef<T> ResourceArg(lua_State* L, int index) {
    const char* name = LuaGetResourceName(L, index);
    return name != nullptr && name[0] != '\0' ? RsRef<T>::Resolve(name) : RsRef<T>();
}

Name NameArg(lua_State* L, int index) { return Name::Intern(LuaToString(L, index)); }

void TraceCall(const CoVoice& voice, const char* function, const Name& name) {
    const Entity* entity = voice.GetEntity();
    WriteSyncTraceNameLine(entity != nullptr ? entity->GetWorld() : nullptr, function, name.CStr());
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

int DialogStartChatter(lua_State* L) {
    if (CountIn(L, 1, 2))
        if (CoVoice* voice = VoiceArg(L, 1))
            voice->StartChatter();
    return 0;
}

int DialogStopChatter(lua_State* L) {
    if (CountIn(L, 1, 2))
        if (CoVoice* voice = VoiceArg(L, 1))
            voice->StopChatter();
    return 0;
}

int DialogShutUp(lua_State* L) {
    if (CountIn(L, 1, 1))
        if (CoVoice* voice = VoiceArg(L, 1))
            voice->ShutUp();
    return 0;
}

int DialogPlayNextLineInSet(lua_State* L) {
    if (!CountIn(L, 2, 2))
        return 0;
    Entity* entity = lua_isnoneornil(L, 1) ? nullptr : LuaGetEntity(L, 1);
    if (entity == nullptr)
        return 0;
    const Name type = NameArg(L, 2);
    WriteSyncTraceNameLine(entity->GetWorld(), "PlayNextLineInSet", type.CStr());
    if (CoVoice* voice = entity->GetComponent<CoVoice>())
        voice->PlayDialogType(type);
    return 0;
}

// Plays the voice's set of that name, else the resource's; -1 when neither
// has it, else whether it started.
int PlaySetByName(lua_State* L, const char* function) {
    CoVoice* voice = VoiceArg(L, 1);
    if (voice == nullptr)
        return -1;
    const Name set = NameArg(L, 3);
    TraceCall(*voice, function, set);
    if (DialogSetState* state = voice->FindDialogSet(set))
        return voice->PlayDialogSet(state, set, false) ? 1 : 0;
    const RsRef<DialogSets> resource = ResourceArg<DialogSets>(L, 2);
    if (!resource.IsValid())
        return -1;
    return voice->PlayDialogSet(voice->AddDialogSet(set, resource), set, false) ? 1 : 0;
}

int DialogPlayNextLineInSetByName(lua_State* L) {
    if (CountIn(L, 3, 3))
        PlaySetByName(L, "PlayNextLineInSetByName");
    return 0;
}

int DialogPlayNextLineInSetByNameSafe(lua_State* L) {
    if (!CountIn(L, 3, 3))
        return 0;
    const int result = PlaySetByName(L, "PlayNextLineInSetByName_Safe");
    if (result < 0)
        return 0;
    lua_pushboolean(L, result);
    return 1;
}

int DialogAddDialogSetByName(lua_State* L) {
    if (!CountIn(L, 3, 3))
        return 0;
    CoVoice* voice = VoiceArg(L, 1);
    const Name set = NameArg(L, 3);
    if (voice != nullptr && voice->FindDialogSet(set) == nullptr) {
        const RsRef<DialogSets> resource = ResourceArg<DialogSets>(L, 2);
        if (resource.IsValid())
            voice->AddDialogSet(set, resource);
    }
    return 0;
}

int DialogSetChatterDialogSet(lua_State* L) {
    if (!CountIn(L, 3, 3))
        return 0;
    CoVoice* voice = VoiceArg(L, 1);
    if (voice == nullptr)
        return 0;
    const Name set = NameArg(L, 3);
    if (voice->FindDialogSet(set) == nullptr) {
        const RsRef<DialogSets> resource = ResourceArg<DialogSets>(L, 2);
        if (!resource.IsValid() || voice->AddDialogSet(set, resource) == nullptr)
            return 0;
    }
    voice->RequestDialogSet(set);
    return 0;
}

int DialogSetGenericReactionsFor(lua_State* L) {
    if (!CountIn(L, 2, 2))
        return 0;
    CoVoice* voice = VoiceArg(L, 1);
    const RsRef<DialogReactionSets> reactions = ResourceArg<DialogReactionSets>(L, 2);
    if (voice != nullptr && reactions.IsValid())
        voice->SetReactions(reactions);
    return 0;
}

int DialogSetDialogSetForDialogType(lua_State* L) {
    if (!CountIn(L, 3, 4))
        return 0;
    CoVoice* voice = VoiceArg(L, 1);
    if (voice == nullptr)
        return 0;
    const Name type = NameArg(L, 2);
    const Name set = lua_gettop(L) >= 4 ? NameArg(L, 4) : Name();
    if (!set.IsEmpty() && voice->FindDialogSet(set) == nullptr)
        voice->AddDialogSet(set, ResourceArg<DialogSets>(L, 3));
    voice->SetDialogSetForDialogType(type, set);
    return 0;
}

int DialogPauseAllNonScriptedDialog(lua_State* L) {
    if (CountIn(L, 1, 1))
        CoVoice::PauseNonScriptedDialog(LuaToBool(L, 1));
    return 0;
}

// A non-numeric argument is team 0; a team the rules do not have does
// nothing.
int DialogTeamCheer(lua_State* L) {
    if (CountIn(L, 1, 1))
        CoVoice::TeamCheer(LuaToIntOrPointer(L, 1));
    return 0;
}

}  // namespace

}  // namespace Yx

YX_SCRIPT_FUNCTION(game, "SayLine", Yx::GameSayLine)
YX_SCRIPT_FUNCTION(game, "StopEntitySpeaking", Yx::GameStopEntitySpeaking)
YX_SCRIPT_FUNCTION(dialog, "StartChatter", Yx::DialogStartChatter)
YX_SCRIPT_FUNCTION(dialog, "StopChatter", Yx::DialogStopChatter)
YX_SCRIPT_FUNCTION(dialog, "ShutUp", Yx::DialogShutUp)
YX_SCRIPT_FUNCTION(dialog, "PlayNextLineInSet", Yx::DialogPlayNextLineInSet)
YX_SCRIPT_FUNCTION(dialog, "PlayNextLineInSetByName", Yx::DialogPlayNextLineInSetByName)
YX_SCRIPT_FUNCTION(dialog, "PlayNextLineInSetByName_Safe", Yx::DialogPlayNextLineInSetByNameSafe)
YX_SCRIPT_FUNCTION(dialog, "AddDialogSetByName", Yx::DialogAddDialogSetByName)
YX_SCRIPT_FUNCTION(dialog, "SetChatterDialogSet", Yx::DialogSetChatterDialogSet)
YX_SCRIPT_FUNCTION(dialog, "SetGenericReactionsFor", Yx::DialogSetGenericReactionsFor)
YX_SCRIPT_FUNCTION(dialog, "SetDialogSetForDialogType", Yx::DialogSetDialogSetForDialogType)
YX_SCRIPT_FUNCTION(dialog, "PauseAllNonScriptedDialog", Yx::DialogPauseAllNonScriptedDialog)
YX_SCRIPT_FUNCTION(dialog, "TeamCheer", Yx::DialogTeamCheer)
