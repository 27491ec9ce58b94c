// The sound and music namespaces of the scripts. Each function checks its
// argument count first (a wrong count does nothing and returns nothing); a
// name that is not a string is the empty text; flags read with script
// truth. The queries (IsMuted, IsPlaying, IsAmbient, IsBleepingEnabled,
// GetTotalMemory) answer this machine's local state: mission scripts never
// branch on them, since peers may differ.
#include <cmath>

#include "audio/audio_manager.h"
#include "audio/music_player.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

constexpr const char* kMasterCategory = "Master";
constexpr const char* kMusicCategory = "music";

Name NameArg(lua_State* L, int index) { return Name::Intern(LuaToString(L, index)); }

// The argument as a number, NaN for anything else (refused by the caller).
float NumberArg(lua_State* L, int index) {
    return lua_isnumber(L, index) ? LuaNumberToFloat(lua_tonumber(L, index)) : NAN;
}

// Logs one line for a call refused over a value that is not a finite number.
bool AllFinite(lua_State* L, std::initializer_list<float> values) {
    for (float value : values) {
        if (!std::isfinite(value)) {
            Trace::Printf(TT_Sound, TL_Warning, "%s: a number argument is missing or not finite; nothing done",
                          LuaFunctionName(L));
            return false;
        }
    }
    return true;
}

// Whether a category is muted; false when the layer cannot give it.
bool CategoryMuted(const char* category) {
    AudioManager* audio = AudioManager::Get();
    const SoundCategoryRecord* record = audio != nullptr ? audio->GetCategory(Name::Intern(category)) : nullptr;
    return record != nullptr && record->muted;
}

void MuteCategory(const Name& category, bool muted) {
    if (AudioManager* audio = AudioManager::Get())
        audio->MuteCategory(category, muted);
}

// ---- sound

int SoundIsMuted(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, CategoryMuted(kMasterCategory));
    return 1;
}

int SoundMute(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    MuteCategory(Name::Intern(kMasterCategory), LuaToBool(L, 1));
    return 0;
}

int SoundMuteCategory(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    MuteCategory(NameArg(L, 1), LuaToBool(L, 2));
    return 0;
}

// volume, duration, category...: every category at the same volume, held
// for duration seconds (-1: until stopped), released at the default rate.
int SoundDuckCategories(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 3)
        return 0;
    float volume = NumberArg(L, 1);
    const float duration = NumberArg(L, 2);
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr || !AllFinite(L, {volume, duration}))
        return 0;
    volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    Array<Name> categories;
    Array<float> volumes;
    for (int i = 3; i <= count; ++i) {
        categories.PushBack(NameArg(L, i));
        volumes.PushBack(volume);
    }
    int32_t id = -1;
    audio->DuckCategories(categories.begin(), volumes.begin(), categories.Count(), duration, -1.0f, id);
    lua_pushnumber(L, lua_Number(id));
    return 1;
}

int SoundLoadGroup(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return 0;
    // The optional flag is read and not used.
    if (AudioManager* audio = AudioManager::Get())
        audio->AcquireSoundGroup(NameArg(L, 1));
    return 0;
}

int SoundUnloadGroup(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (AudioManager* audio = AudioManager::Get())
        audio->ReleaseSoundGroup(NameArg(L, 1), AudioManager::kGroupUnloadDelay);
    return 0;
}

int SoundUnloadPendingUnloads(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (AudioManager* audio = AudioManager::Get())
        audio->UnloadPendingGroups(false);
    return 0;
}

// cue [, volume]: a volume of 0 or more replaces the cue's own.
int SoundPlaySound(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return 0;
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return 0;
    const SoundHandle handle = audio->PlaySound(SoundCue{NameArg(L, 1)}, false, -1);
    const float volume = count == 2 ? NumberArg(L, 2) : -1.0f;
    if (std::isfinite(volume) && volume >= 0.0f)
        if (SoundInstance* instance = audio->FindInstance(handle))
            instance->SetVolume(volume);
    return 0;
}

int SoundPlaySound3D(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    const vec3 at(NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4));
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr && AllFinite(L, {at.x, at.y, at.z}))
        audio->PlaySound3D(at, SoundCue{NameArg(L, 1)}, false, -1);
    return 0;
}

int SoundStopAllSounds(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (AudioManager* audio = AudioManager::Get())
        audio->StopAllSounds(true);
    return 0;
}

// start, end, maximum of the distance occlusion.
int SoundSetDistantOcclussion(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    const float start = NumberArg(L, 1);
    const float end = NumberArg(L, 2);
    const float maximum = NumberArg(L, 3);
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr || !AllFinite(L, {start, end, maximum}))
        return 0;
    AudioDistanceSettings distances = audio->DistanceSettings();
    distances.distantLowpassStart = start;
    distances.distantLowpassEnd = end;
    distances.distantLowpassMaxOcclusion = maximum;
    audio->SetDistanceSettings(distances);
    return 0;
}

// No stream statistics are gathered.
int SoundGetNumStreams(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushnumber(L, 0);
    return 1;
}

// The bytes the audio layer holds now (its "Sound" memory); 0 while down.
int SoundGetTotalMemory(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const AudioManager* audio = AudioManager::Get();
    const int64_t bytes = audio != nullptr && audio->IsRunning() ? Memory::TagStats(kMEMTAG_Sound).bytes : 0;
    lua_pushnumber(L, lua_Number(bytes));
    return 1;
}

int SoundEnableBleeping(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (AudioManager* audio = AudioManager::Get())
        audio->EnableBleeping(LuaToBool(L, 1));
    return 0;
}

int SoundIsBleepingEnabled(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const AudioManager* audio = AudioManager::Get();
    lua_pushboolean(L, audio != nullptr && audio->IsBleeping());
    return 1;
}

// ---- music

// A music set by resource name only (never a path of its own); a name no
// set has does nothing.
int MusicSetCurrent(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const char* name = LuaToString(L, 1);
    if (*name == '\0')
        return 0;
    const MusicSetRef set = MusicSetRef::Resolve(name);
    if (set.IsValid())
        MusicPlayer::Get().SetCurrent(set, false);
    return 0;
}

int MusicIsAmbient(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, MusicPlayer::Get().IsAmbient());
    return 1;
}

int MusicIsPlaying(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, MusicPlayer::Get().IsPlaying());
    return 1;
}

// state [, immediate]: looked up, not interned.
int MusicGotoState(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return 0;
    const Name state = Name::Intern(LuaToString(L, 1), -1, kNAME_Lookup);
    if (!state.IsEmpty())
        MusicPlayer::Get().GotoState(state, count == 2 && LuaToBool(L, 2));
    return 0;
}

int MusicMute(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    MuteCategory(Name::Intern(kMusicCategory), LuaToBool(L, 1));
    return 0;
}

int MusicIsMuted(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, CategoryMuted(kMusicCategory));
    return 1;
}

int MusicStop(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    MusicPlayer::Get().SetCurrent(MusicSetRef(), false);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(sound, "IsMuted", SoundIsMuted)
YX_SCRIPT_FUNCTION(sound, "Mute", SoundMute)
YX_SCRIPT_FUNCTION(sound, "MuteCategory", SoundMuteCategory)
YX_SCRIPT_FUNCTION(sound, "DuckCategories", SoundDuckCategories)
YX_SCRIPT_FUNCTION(sound, "LoadGroup", SoundLoadGroup)
YX_SCRIPT_FUNCTION(sound, "UnloadGroup", SoundUnloadGroup)
YX_SCRIPT_FUNCTION(sound, "UnloadPendingUnloads", SoundUnloadPendingUnloads)
YX_SCRIPT_FUNCTION(sound, "PlaySound", SoundPlaySound)
YX_SCRIPT_FUNCTION(sound, "PlaySound3D", SoundPlaySound3D)
YX_SCRIPT_FUNCTION(sound, "StopAllSounds", SoundStopAllSounds)
YX_SCRIPT_FUNCTION(sound, "SetDistantOcclussion", SoundSetDistantOcclussion)
YX_SCRIPT_FUNCTION(sound, "GetNumStreams", SoundGetNumStreams)
YX_SCRIPT_FUNCTION(sound, "GetTotalMemory", SoundGetTotalMemory)
YX_SCRIPT_FUNCTION(sound, "EnableBleeping", SoundEnableBleeping)
YX_SCRIPT_FUNCTION(sound, "IsBleepingEnabled", SoundIsBleepingEnabled)

YX_SCRIPT_FUNCTION(music, "SetCurrent", MusicSetCurrent)
YX_SCRIPT_FUNCTION(music, "IsAmbient", MusicIsAmbient)
YX_SCRIPT_FUNCTION(music, "IsPlaying", MusicIsPlaying)
YX_SCRIPT_FUNCTION(music, "GotoState", MusicGotoState)
YX_SCRIPT_FUNCTION(music, "Mute", MusicMute)
YX_SCRIPT_FUNCTION(music, "IsMuted", MusicIsMuted)
YX_SCRIPT_FUNCTION(music, "Stop", MusicStop)

}  // namespace Yx
