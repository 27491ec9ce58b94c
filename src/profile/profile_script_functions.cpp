// The engine's functions of the profile namespace over the active profile:
// the option screens and the front end read and change the options, ask
// about saves and chapters, change the language and ask about sign-in.
//
// A function called with another number of arguments than it takes does
// nothing and answers nothing. Without a profile a setter changes nothing
// and a getter answers nothing, unless it has an answer for that case.
// Number arguments must be finite numbers: anything else changes nothing.
// A setter changes the option only; SaveOptions writes and applies, except
// where a function applies at once (the volumes, rumble).
//
// Machine-local: options reach the Game world only as lock-step input.
#include <cmath>
#include <limits>

#include "dialogue/line_codes/line_code.h"
#include "object/reflection/enum_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/data/game_options.h"
#include "profile/game_profile.h"
#include "profile/profile_services.h"
#include "profile/save_storage.h"

namespace Yx {
namespace profile_script {
namespace {

// SetVolume plays one of these after a volume change, so the player hears the new level.
constexpr const char* kVoicePreviewCue = "Voice/Options/VolumePreview";
constexpr const char* kMusicPreviewCue = "FactionA/Action";
constexpr const char* kFXPreviewCue = "Faction_Common/Impacts/AxeImpact_Metal";
// Vertical, like the stored option: GetFOVDefault multiplies it by the aspect ratio, so a 1920 by
// 1080 mode shows about 88.9.
constexpr float kDefaultFOV = 50.0f;

// Looked up again on each call rather than cached, so a handler sees the profile that is current
// at that moment, or null.
GameProfile* Profile() { return GameProfile::GetLocal(); }
// Null without a profile and also when the profile has no options, so the accessors below need to
// test just this one pointer.
GameOptions* Options() {
    GameProfile* profile = Profile();
    return profile != nullptr ? profile->Options() : nullptr;
}

// In a C function called from Lua the stack top is the number of arguments passed. An explicit nil
// counts as one, so f(nil) has one argument and f() has none.
bool Args(lua_State* L, int count) { return lua_gettop(L) == count; }

// A finite number argument.
bool FiniteNumber(lua_State* L, int index, float& out) {
    // The type is tested first because lua_tonumber also converts numeric strings: the string "50"
    // is refused here.
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const lua_Number value = lua_tonumber(L, index);
    if (!std::isfinite(value))
        return false;
    // Tested again after narrowing: where lua_Number is a double, 1e39 is finite but beyond a
    // float's range of about 3.4e38. By then out has been written, so callers must go by the
    // answer and not by out.
    out = LuaNumberToFloat(value);
    return std::isfinite(out);
}

// A list index: a finite number within int's range, truncated; false for
// anything else, which names no entry.
bool Index(lua_State* L, int index, int32_t& out) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const lua_Number value = lua_tonumber(L, index);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // test must come before the cast, since converting an out-of-range value to an integer is
    // undefined behaviour.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return false;
    // The cast drops the fraction towards zero: 2.9 names entry 2 and -0.5 names entry 0.
    out = int32_t(value);
    return true;
}

// Answers 1, the count of results Lua takes from the stack, so a handler can return this call
// directly. A handler that returns 0 gives the script no value at all, which differs from
// returning nil.
int PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, lua_Number(value));
    return 1;
}
int PushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// The width / height of the current display mode; 1 without a mode or
// with a mode of no height.
float AspectRatio() {
    // The fallback of 1 keeps the field of view conversions from dividing by zero and lets the
    // value pass through unchanged. The division is done in float: 1920 by 1080 gives about 1.778,
    // where integers would give 1.
    int32_t width = 0;
    int32_t height = 0;
    if (!GetProfileServices().DisplayModeSize(width, height) || height <= 0 || width <= 0)
        return 1.0f;
    return float(width) / float(height);
}

// ---- Generic option accessors.

template <float GameOptions::*Field>
int SetFloat(lua_State* L) {
    // The member pointer is a template argument, so each option gets a function of its own with
    // the plain signature Lua needs, and the registrations below can name it directly.
    float value = 0.0f;
    GameOptions* options = Options();
    if (Args(L, 1) && options != nullptr && FiniteNumber(L, 1, value))
        options->*Field = value;
    return 0;
}

template <float GameOptions::*Field>
int GetFloat(lua_State* L) {
    // Answers the stored value, which after a setter may not have been saved or applied yet.
    const GameOptions* options = Options();
    if (!Args(L, 0) || options == nullptr)
        return 0;
    return PushNumber(L, options->*Field);
}

template <bool GameOptions::*Field>
int SetBool(lua_State* L) {
    GameOptions* options = Options();
    // Unlike the number setters this does not test the argument's type: whatever LuaToBool makes
    // of it is stored.
    if (Args(L, 1) && options != nullptr)
        options->*Field = LuaToBool(L, 1);
    return 0;
}

// Answers false without a profile when orFalse, else nothing.
template <bool GameOptions::*Field, bool orFalse>
int GetBool(lua_State* L) {
    // The count is tested before the profile, so a call with arguments answers nothing even where
    // orFalse is set.
    if (!Args(L, 0))
        return 0;
    const GameOptions* options = Options();
    if (options == nullptr)
        return orFalse ? PushBoolean(L, false) : 0;
    return PushBoolean(L, options->*Field);
}

// Pushes a number, not a boolean. Lua treats the number 0 as true in a condition, so a script has
// to compare the answer with 0.
template <int Value>
int Constant(lua_State* L) {
    return Args(L, 0) ? PushNumber(L, Value) : 0;
}

// ---- Field of view: stored vertical, shown horizontal.

int SetFOV(lua_State* L) {
    float value = 0.0f;
    // The script passes the horizontal angle, and a plain division by the aspect ratio makes it
    // vertical: 90 in a 16:9 mode is stored as 50.625. FiniteNumber stands last in the test, so
    // value is filled just before it is used.
    GameOptions* options = Options();
    if (Args(L, 1) && options != nullptr && FiniteNumber(L, 1, value))
        options->fov = value / AspectRatio();
    return 0;
}

int GetFOV(lua_State* L) {
    const GameOptions* options = Options();
    if (!Args(L, 0) || options == nullptr)
        return 0;
    // The ratio is read at the time of the call, so the same stored angle shows differently after
    // a mode change: 50.625 reads as 90 at 16:9 and as 67.5 at 4:3.
    return PushNumber(L, double(options->fov) * double(AspectRatio()));
}

int GetFOVDefault(lua_State* L) {
    // Needs no profile, since nothing is read from the options.
    return Args(L, 0) ? PushNumber(L, double(kDefaultFOV) * double(AspectRatio())) : 0;
}

// ---- Saving and resetting.

int SaveOptions(lua_State* L) {
    if (Args(L, 0))
        if (GameProfile* profile = Profile())
            profile->SaveOptions();
    return 0;
}

int ResetOptions(lua_State* L) {
    // Assigns a default-constructed record over the whole of the options, not just those of one
    // screen. No service is called here, so sound and rumble hear of it when the options are next
    // applied.
    if (Args(L, 0))
        if (GameOptions* options = Options())
            *options = GameOptions();
    return 0;
}

// This default and the gamma one are literals, not read from a default GameOptions: changing the
// record's defaults does not change what the scripts are told. Both answer without a profile.
int GetCameraRotationSensitivityDefault(lua_State* L) { return Args(L, 0) ? PushNumber(L, 8.5) : 0; }
int GetGammaDefault(lua_State* L) { return Args(L, 0) ? PushNumber(L, 0.5) : 0; }

// ---- Volumes: applied at once, with a preview.

template <float GameOptions::*Field>
int SetVolume(lua_State* L, const char* category, const char* cue, bool at3D) {
    float value = 0.0f;
    GameOptions* options = Options();
    // All the tests come before the first change, so a refused call neither alters the option nor
    // plays a sound.
    if (!Args(L, 1) || options == nullptr || !FiniteNumber(L, 1, value))
        return 0;
    options->*Field = value;
    ProfileServices& services = GetProfileServices();
    // The category volume is set before the cue starts, so the preview is heard at the new level.
    services.SetCategoryVolume(category, value);
    services.PlayPreviewCue(cue, at3D);
    return 0;
}

// The category strings must match the audio categories' own spelling, including the lower-case
// "music". Voice and effects previews play in 3D at the listener's position, music in 2D.
int SetVoiceVolume(lua_State* L) {
    return SetVolume<&GameOptions::voiceVolume>(L, "Voice", kVoicePreviewCue, true);
}
int SetMusicVolume(lua_State* L) {
    return SetVolume<&GameOptions::musicVolume>(L, "music", kMusicPreviewCue, false);
}
int SetFXVolume(lua_State* L) { return SetVolume<&GameOptions::fxVolume>(L, "FX", kFXPreviewCue, true); }

int SetRumble(lua_State* L) {
    GameOptions* options = Options();
    if (!Args(L, 1) || options == nullptr)
        return 0;
    options->rumble = LuaToBool(L, 1);
    // Passes the stored option rather than converting the argument again, so the option and the
    // input records hold the same value.
    GetProfileServices().SetRumble(options->rumble);
    return 0;
}

// ---- Saves and chapters.

// Two names of one question, each with a handler of its own.
template <int>
int HasStorage(lua_State* L) {
    // The unnamed template number serves only to give each script name its own instantiation. The
    // argument count is not tested, and without a profile the answer is false rather than nothing.
    GameProfile* profile = Profile();
    return PushBoolean(L, profile != nullptr && profile->Storage() != nullptr);
}

// profile.SelectDevice and game.SelectSaveDevice: loads once a storage
// exists.
int SelectDevice(lua_State* L) {
    GameProfile* profile = Profile();
    // The IsLoaded test makes repeated calls harmless to a profile already in use: once it is
    // loaded, neither script name loads it again. Without a storage the call does nothing, and a
    // later one can still load.
    if (profile != nullptr && profile->Storage() != nullptr && !profile->IsLoaded())
        profile->LoadAll(0);
    return 0;
}

int HasSave(lua_State* L) {
    if (!Args(L, 0))
        return 0;
    GameProfile* profile = Profile();
    // Without a profile the answer is true, while a profile without a storage answers false below.
    // A script cannot tell the first case from a real save.
    if (profile == nullptr)
        return PushBoolean(L, true);
    // Built only after the null test, because it takes the profile by reference. It lives to the
    // end of the function, so the storage is fetched and asked about within the same scope.
    GameProfile::LockScope lock(*profile);
    SaveStorage* storage = profile->Storage();
    return PushBoolean(L, storage != nullptr && storage->HasAutoSave());
}

// A fixed answer: no save is looked at.
int IsSaveCorrupted(lua_State* L) { return Args(L, 0) ? PushBoolean(L, false) : 0; }

int GetNumChapters(lua_State* L) {
    GameProfile* profile = Profile();
    // Chapters are counted only with a storage present; otherwise the script gets 0, so a loop
    // over the chapters runs no times.
    const bool has = profile != nullptr && profile->Storage() != nullptr;
    return PushNumber(L, has ? double(profile->Chapters().Count()) : 0.0);
}

// The caller must have checked that a profile exists, since it is dereferenced here without a
// test. Indices start at 0: with three chapters 0 to 2 name entries, and 3 or -1 gives null. The
// pointer leads into the profile's own list, so it is for immediate use and not to be kept.
const CheckpointData* Chapter(lua_State* L) {
    int32_t index = -1;
    const GameProfile* profile = Profile();
    // The tests rely on their order: index is filled by the first, and the negative test must
    // precede the cast, which would turn -1 into 4294967295.
    if (!Index(L, 1, index) || index < 0 || uint32_t(index) >= profile->Chapters().Count())
        return nullptr;
    return &profile->Chapters()[uint32_t(index)];
}

int GetChapterFileName(lua_State* L) {
    if (!Args(L, 1) || Profile() == nullptr)
        return 0;
    // Two kinds of failure look different to the script: a wrong count or no profile gives no
    // value, while an index outside the list gives an empty string.
    const CheckpointData* chapter = Chapter(L);
    LuaPushString(L, chapter != nullptr ? chapter->fileName.CStr() : "");
    return 1;
}

int GetChapterTitle(lua_State* L) {
    if (!Args(L, 1) || Profile() == nullptr)
        return 0;
    const CheckpointData* chapter = Chapter(L);
    LuaPushString(L, chapter != nullptr ? chapter->title.CStr() : "");
    return 1;
}

int GetChapterTimePlayed(lua_State* L) {
    if (!Args(L, 1) || Profile() == nullptr)
        return 0;
    const CheckpointData* chapter = Chapter(L);
    // An index outside the list answers 0, the same as a chapter with no time played.
    return PushNumber(L, chapter != nullptr ? double(chapter->timePlayed) : 0.0);
}

// ---- Language and difficulty.

int SetLanguage(lua_State* L) {
    GameOptions* options = Options();
    if (!Args(L, 1) || options == nullptr)
        return 0;
    // Accepts a light user data as well as a number. An argument of another type is not refused:
    // value stays 0 and goes through the same range test as a real 0.
    const int type = lua_type(L, 1);
    int32_t value = 0;
    if (type == LUA_TLIGHTUSERDATA)
        value = LuaToIntOrPointer(L, 1);
    else if (type == LUA_TNUMBER && !Index(L, 1, value))
        value = -1;
    // A value outside the languages selects the default one.
    options->selectedLanguage =
        value >= kLANG_enUS && value <= kLANG_jaJP ? Languages(value) : GameOptions::DefaultLanguage();
    return 0;
}

int ApplyLanguage(lua_State* L) {
    // Separate from SetLanguage, which only stores the choice: a script calls both to make a new
    // language take effect.
    if (Args(L, 0))
        if (GameProfile* profile = Profile())
            profile->ApplyLanguage();
    return 0;
}

int GetCurrentLanguage(lua_State* L) {
    if (!Args(L, 0))
        return 0;
    const GameOptions* options = Options();
    // Without a profile this answers the default language, so the front end has a language name
    // before a profile exists.
    const int32_t language = options != nullptr ? options->selectedLanguage : GameOptions::DefaultLanguage();
    const Name* name = EnumRegistry::FindName(typeid(Languages), language);
    // A value without a registered name answers an explicit nil, which is one result, unlike the
    // empty return on a wrong count.
    if (name == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushString(L, name->CStr());
    return 1;
}

int SetDifficultyLevel(lua_State* L) {
    GameOptions* options = Options();
    // lua_tostring would also convert a number in place, so the type test limits this to real
    // strings. The name is stored without being compared with any list of levels.
    if (Args(L, 1) && options != nullptr && lua_type(L, 1) == LUA_TSTRING)
        options->difficulty = Name::Intern(lua_tostring(L, 1));
    return 0;
}

int GetDifficultyLevel(lua_State* L) {
    const GameOptions* options = Options();
    if (!Args(L, 0) || options == nullptr)
        return 0;
    LuaPushString(L, options->difficulty.CStr());
    return 1;
}

// ---- History, sign-in, platform.

int GetHistoryDepth(lua_State* L) {
    const GameProfile* profile = Profile();
    // Extra arguments are ignored, and no profile counts as a depth of 0.
    return PushNumber(L, profile != nullptr ? double(profile->HistoryDepth()) : 0.0);
}

int IsSignedIn(lua_State* L) {
    const int count = lua_gettop(L);
    // Takes one or two arguments, but only the first is read; the second is accepted and ignored.
    if (count != 1 && count != 2)
        return 0;
    const GameProfile* profile = Profile();
    return PushBoolean(L, profile != nullptr && profile->IsSignedIn(LuaToIntOrPointer(L, 1)));
}

// The argument must be present but is not read: the answer is whether a profile exists.
int IsPlayPermitted(lua_State* L) { return Args(L, 1) ? PushBoolean(L, Profile() != nullptr) : 0; }

int GetAsyncInit(lua_State* L) { return PushBoolean(L, false); }

int ShowAchievements(lua_State* L) {
    GameProfile* profile = Profile();
    // The overlay comes first, and a true answer from it ends the call. The dialog below appears
    // only when a profile exists and its overlay answered false.
    if (profile == nullptr || profile->ShowAchievementsOverlay())
        return 0;
    SaveDialog dialog;
    dialog.mode = 1;
    // The dialog carries the ids of line codes, not text, so its wording is looked up by code.
    dialog.titleLineCode = LineCode("BOAT056TEXT").id;
    dialog.bodyLineCode = LineCode("KTPC090TEXT").id;
    SaveStorage::DisplayDialog(dialog);
    return 0;
}

}  // namespace

// The quoted names are what scripts call, so changing one breaks its callers. Accessors with two
// template arguments stand in parentheses because the preprocessor would otherwise split them at
// the comma. The true given to GetBool for gore, subtitles, game hints and forced English voice
// makes those four answer false without a profile.
YX_SCRIPT_FUNCTION(profile, "SetFOV", SetFOV)
YX_SCRIPT_FUNCTION(profile, "GetFOV", GetFOV)
YX_SCRIPT_FUNCTION(profile, "GetFOVDefault", GetFOVDefault)
YX_SCRIPT_FUNCTION(profile, "SaveOptions", SaveOptions)
YX_SCRIPT_FUNCTION(profile, "ResetOptions", ResetOptions)
YX_SCRIPT_FUNCTION(profile, "GetUploadReportsDefault", Constant<0>)
YX_SCRIPT_FUNCTION(profile, "SetUploadReports", (SetBool<&GameOptions::uploadReports>))
YX_SCRIPT_FUNCTION(profile, "GetUploadReports", (GetBool<&GameOptions::uploadReports, false>))
YX_SCRIPT_FUNCTION(profile, "SetCameraRotationSensitivity", SetFloat<&GameOptions::cameraRotationSensitivity>)
YX_SCRIPT_FUNCTION(profile, "GetCameraRotationSensitivity", GetFloat<&GameOptions::cameraRotationSensitivity>)
YX_SCRIPT_FUNCTION(profile, "GetCameraRotationSensitivityDefault", GetCameraRotationSensitivityDefault)
YX_SCRIPT_FUNCTION(profile, "SetCameraMoveSensitivity", SetFloat<&GameOptions::cameraMoveSensitivity>)
YX_SCRIPT_FUNCTION(profile, "GetCameraMoveSensitivity", GetFloat<&GameOptions::cameraMoveSensitivity>)
YX_SCRIPT_FUNCTION(profile, "IsGoreEnabled", (GetBool<&GameOptions::gore, true>))
YX_SCRIPT_FUNCTION(profile, "EnableGore", SetBool<&GameOptions::gore>)
YX_SCRIPT_FUNCTION(profile, "GetGamma", GetFloat<&GameOptions::brightness>)
YX_SCRIPT_FUNCTION(profile, "GetGammaDefault", GetGammaDefault)
YX_SCRIPT_FUNCTION(profile, "SetVoiceVolume", SetVoiceVolume)
YX_SCRIPT_FUNCTION(profile, "SetMusicVolume", SetMusicVolume)
YX_SCRIPT_FUNCTION(profile, "SetFXVolume", SetFXVolume)
YX_SCRIPT_FUNCTION(profile, "GetVoiceVolume", GetFloat<&GameOptions::voiceVolume>)
YX_SCRIPT_FUNCTION(profile, "GetMusicVolume", GetFloat<&GameOptions::musicVolume>)
YX_SCRIPT_FUNCTION(profile, "GetFXVolume", GetFloat<&GameOptions::fxVolume>)
YX_SCRIPT_FUNCTION(profile, "InvertCameraX", SetBool<&GameOptions::invertCameraX>)
YX_SCRIPT_FUNCTION(profile, "InvertCameraY", SetBool<&GameOptions::invertCameraY>)
YX_SCRIPT_FUNCTION(profile, "SetRumble", SetRumble)
YX_SCRIPT_FUNCTION(profile, "GetCameraInvertX", (GetBool<&GameOptions::invertCameraX, false>))
YX_SCRIPT_FUNCTION(profile, "GetCameraInvertY", (GetBool<&GameOptions::invertCameraY, false>))
YX_SCRIPT_FUNCTION(profile, "GetRumble", (GetBool<&GameOptions::rumble, false>))
YX_SCRIPT_FUNCTION(profile, "SetVoiceEnabled", SetBool<&GameOptions::voiceEnabled>)
YX_SCRIPT_FUNCTION(profile, "GetVoiceEnabled", (GetBool<&GameOptions::voiceEnabled, false>))
YX_SCRIPT_FUNCTION(profile, "SetPushToTalkEnabled", SetBool<&GameOptions::pushToTalkEnabled>)
YX_SCRIPT_FUNCTION(profile, "GetPushToTalkEnabled", (GetBool<&GameOptions::pushToTalkEnabled, false>))
YX_SCRIPT_FUNCTION(profile, "IsSaveDeviceSelected", HasStorage<0>)
YX_SCRIPT_FUNCTION(profile, "HasDeviceChoiceBeenMade", HasStorage<1>)
YX_SCRIPT_FUNCTION(profile, "SelectDevice", SelectDevice)
YX_SCRIPT_FUNCTION(game, "SelectSaveDevice", SelectDevice)
YX_SCRIPT_FUNCTION(profile, "HasSave", HasSave)
YX_SCRIPT_FUNCTION(profile, "IsSaveCorrupted", IsSaveCorrupted)
YX_SCRIPT_FUNCTION(profile, "GetNumChapters", GetNumChapters)
YX_SCRIPT_FUNCTION(profile, "GetChapterFileName", GetChapterFileName)
YX_SCRIPT_FUNCTION(profile, "GetChapterTitle", GetChapterTitle)
YX_SCRIPT_FUNCTION(profile, "GetChapterTimePlayed", GetChapterTimePlayed)
YX_SCRIPT_FUNCTION(profile, "EnableProfanity", SetBool<&GameOptions::profanity>)
YX_SCRIPT_FUNCTION(profile, "IsProfanityEnabled", (GetBool<&GameOptions::profanity, false>))
YX_SCRIPT_FUNCTION(profile, "EnableSubtitles", SetBool<&GameOptions::subtitles>)
YX_SCRIPT_FUNCTION(profile, "IsSubtitlesEnabled", (GetBool<&GameOptions::subtitles, true>))
YX_SCRIPT_FUNCTION(profile, "EnableGameHints", SetBool<&GameOptions::gameHints>)
YX_SCRIPT_FUNCTION(profile, "IsGameHintsEnabled", (GetBool<&GameOptions::gameHints, true>))
YX_SCRIPT_FUNCTION(profile, "SetLanguage", SetLanguage)
YX_SCRIPT_FUNCTION(profile, "SetForceEnglishVoice", SetBool<&GameOptions::forceEnglishVoice>)
YX_SCRIPT_FUNCTION(profile, "ApplyLanguage", ApplyLanguage)
YX_SCRIPT_FUNCTION(profile, "GetCurrentLanguage", GetCurrentLanguage)
YX_SCRIPT_FUNCTION(profile, "GetForceEnglishVoice", (GetBool<&GameOptions::forceEnglishVoice, true>))
YX_SCRIPT_FUNCTION(profile, "SetDifficultyLevel", SetDifficultyLevel)
YX_SCRIPT_FUNCTION(profile, "GetDifficultyLevel", GetDifficultyLevel)
YX_SCRIPT_FUNCTION(profile, "GetHistoryDepth", GetHistoryDepth)
YX_SCRIPT_FUNCTION(profile, "IsSignedIn", IsSignedIn)
YX_SCRIPT_FUNCTION(profile, "IsPlayPermitted", IsPlayPermitted)
YX_SCRIPT_FUNCTION(profile, "GetAsyncInit", GetAsyncInit)
YX_SCRIPT_FUNCTION(profile, "ShowAchievements", ShowAchievements)

}  // namespace profile_script
}  // namespace Yx
