/*
 * Binds the fields of the options record to their text names, supplies their defaults and repairs
 * values after a read. The constructor asks for the default language and fills both binding
 * tables; a read then overwrites what the text names, and validation compares the result with a
 * freshly constructed record. Binding lookups go from an action number or a stick direction to a
 * slot, and from there into the primary or alternate table. The language source is shared state of
 * the process, so it has to be installed before a record is constructed for that record's default
 * to reflect it.
 */
#include "profile/data/game_options.h"

#include <cmath>

#include "core/seam_registry.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "profile/data/record_text.h"

namespace Yx {

namespace {

// Indexed by RemapSlot, so the order must follow that enumeration: entry 10 is
// "RemapButtonStickRight" because kREMAP_ButtonStickRight is 10. Moving one without the other
// would load saved bindings into the wrong slots.
constexpr const char* kRemapNames[kREMAP_Count] = {
    "RemapA",
    "RemapB",
    "RemapX",
    "RemapY",
    "RemapShoulderLeft",
    "RemapShoulderRight",
    "RemapStart",
    "RemapBack",
    "RemapTriggerLeft",
    "RemapTriggerRight",
    "RemapButtonStickRight",
    "RemapDPadUp",
    "RemapDPadRight",
    "RemapDPadDown",
    "RemapDPadLeft",
    "RemapStickLeft_Up",
    "RemapStickLeft_Down",
    "RemapStickLeft_Left",
    "RemapStickLeft_Right",
    "RemapChat",
    "RemapPushToTalk",
};

// Same slot order as kRemapNames. The names differ from the primary ones because both tables are
// attributes of one record.
constexpr const char* kRemapAltNames[kREMAP_Count] = {
    "RemapAltA",
    "RemapAltB",
    "RemapAltX",
    "RemapAltY",
    "RemapAltShoulderLeft",
    "RemapAltShoulderRight",
    "RemapAltStart",
    "RemapAltBack",
    "RemapAltTriggerLeft",
    "RemapAltTriggerRight",
    "RemapAltButtonStickRight",
    "RemapAltDPadUp",
    "RemapAltDPadRight",
    "RemapAltDPadDown",
    "RemapAltDPadLeft",
    "RemapAltStickLeft_Up",
    "RemapAltStickLeft_Down",
    "RemapAltStickLeft_Left",
    "RemapAltStickLeft_Right",
    "RemapAltChat",
    "RemapAltPushToTalk",
};

// Action n (1 to 17) binds slot kActionSlots[n - 1] and defaults to
// kActionDefaults[n - 1].
constexpr RemapSlot kActionSlots[GameOptions::kActionCount] = {
    kREMAP_ButtonStickRight,
    kREMAP_A,
    kREMAP_B,
    kREMAP_X,
    kREMAP_Y,
    kREMAP_ShoulderLeft,
    kREMAP_ShoulderRight,
    kREMAP_Start,
    kREMAP_Back,
    kREMAP_TriggerLeft,
    kREMAP_TriggerRight,
    kREMAP_DPadUp,
    kREMAP_DPadRight,
    kREMAP_DPadDown,
    kREMAP_DPadLeft,
    kREMAP_PushToTalk,
    kREMAP_Chat,
};

// kINPUT_ codes: MouseButton2, E, B, R, Q, Space, LShift, Tab, Escape,
// MouseButton0, MouseButton1, 1, 4, 2, 3, V, T.
constexpr int32_t kActionDefaults[GameOptions::kActionCount] = {243, 18,  48, 19, 16, 57, 42, 15, 1,
                                                                241, 242, 2,  5,  3,  4,  47, 20};

// W, S, A, D.
constexpr int32_t kStickUpDefault = 17;
constexpr int32_t kStickDownDefault = 31;
constexpr int32_t kStickLeftDefault = 30;
constexpr int32_t kStickRightDefault = 32;

// Both pointers are null until SetLanguageSource is called, and DefaultLanguage answers kLANG_enUS
// while either is.
GameOptions::LanguageSource g_languageSource;

// Points into the caller's table, so that reading and writing a stick binding share one mapping;
// null for an axis other than 0 and 1. Axis 1 with negative set gives the kREMAP_StickLeft_Down
// entry, index 16.
int32_t* StickSlot(int32_t axis, bool negative, int32_t* table) {
    if (axis == 0)
        return &table[negative ? kREMAP_StickLeft_Left : kREMAP_StickLeft_Right];
    if (axis == 1)
        return &table[negative ? kREMAP_StickLeft_Down : kREMAP_StickLeft_Up];
    return nullptr;
}

// Replaces NaN and the infinities; a finite value is kept, however large. The answer counts as 0
// or 1 in Validate's sum.
bool FixFloat(float& value, float fallback) {
    if (std::isfinite(value))
        return false;
    value = fallback;
    return true;
}

// Both ends are valid codes: 0 and 298 stay, while -1 and 299 become the fallback.
bool FixCode(int32_t& code, int32_t fallback) {
    if (code >= 0 && code <= GameOptions::kLastInputCode)
        return false;
    code = fallback;
    return true;
}

}  // namespace

YX_RECORD_DEFINE(GameOptions)

GameOptions::GameOptions() : difficulty(Name::Intern("Normal")), selectedLanguage(DefaultLanguage()) { ResetRemaps(); }

// The strings are the names used in the saved text and in a peer's copy, so renaming one makes
// existing text miss its field.
const AttributeList& GameOptions::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<GameOptions, Object>([](AttributeDeclarer<GameOptions>& d) {
        d.Member("Brightness", &GameOptions::brightness);
        d.Member("VoiceVolume", &GameOptions::voiceVolume);
        d.Member("MusicVolume", &GameOptions::musicVolume);
        d.Member("FXVolume", &GameOptions::fxVolume);
        d.Member("CameraRotationSensitivity", &GameOptions::cameraRotationSensitivity);
        d.Member("CameraMoveSensitivity", &GameOptions::cameraMoveSensitivity);
        d.Member("NewGameScreen", &GameOptions::newGameScreen);
        d.Member("Gore", &GameOptions::gore);
        d.Member("InvertCameraX", &GameOptions::invertCameraX);
        d.Member("InvertCameraY", &GameOptions::invertCameraY);
        d.Member("Rumble", &GameOptions::rumble);
        d.Member("VoiceEnabled", &GameOptions::voiceEnabled);
        d.Member("PushToTalkEnabled", &GameOptions::pushToTalkEnabled);
        d.Member("Profanity", &GameOptions::profanity);
        d.Member("Subtitles", &GameOptions::subtitles);
        d.Member("GameHints", &GameOptions::gameHints);
        d.Member("Difficulty", &GameOptions::difficulty);
        d.Member("SelectedLanguage", &GameOptions::selectedLanguage);
        d.Member("ForceEnglishVoice", &GameOptions::forceEnglishVoice);
        // The binding tables are registered element by element, each slot as an integer attribute
        // of its own at the table's offset plus 4 bytes per slot. Slot 2 of the primary table is
        // thus "RemapX" at primary + 8.
        const size_t primary = MemberOffset<GameOptions>(&GameOptions::remap);
        const size_t alternate = MemberOffset<GameOptions>(&GameOptions::remapAlt);
        for (int32_t slot = 0; slot < kREMAP_Count; ++slot)
            d.Add(new ReferenceAttribute<int32_t>(primary + size_t(slot) * sizeof(int32_t), kRemapNames[slot]));
        for (int32_t slot = 0; slot < kREMAP_Count; ++slot)
            d.Add(new ReferenceAttribute<int32_t>(alternate + size_t(slot) * sizeof(int32_t), kRemapAltNames[slot]));
        d.Member("Xres", &GameOptions::xres);
        d.Member("Yres", &GameOptions::yres);
        d.Member("Hz", &GameOptions::hz);
        d.Member("VSync", &GameOptions::vsync);
        d.Member("Antialiasing", &GameOptions::antialiasing);
        d.Member("TextureResolution", &GameOptions::textureResolution);
        d.Member("ParticleQuality", &GameOptions::particleQuality);
        d.Member("ShadowQuality", &GameOptions::shadowQuality);
        d.Member("Windowed", &GameOptions::windowed);
        d.Member("ShadowMapping", &GameOptions::shadowMapping);
        d.Member("SSAO", &GameOptions::ssao);
        d.Member("FXAA", &GameOptions::fxaa);
        d.Member("Bloom", &GameOptions::bloom);
        d.Member("FOV", &GameOptions::fov);
        d.Member("UploadReports", &GameOptions::uploadReports);
        d.Member("PromptedForUploadPermissions", &GameOptions::promptedForUploadPermissions);
    });
}

// The 17 action slots and the four stick directions together cover all 21 slots, so no primary
// binding keeps an old value. A new slot needs a default here as well, or it stays as it was.
void GameOptions::ResetRemaps() {
    for (int32_t i = 0; i < kActionCount; ++i)
        remap[kActionSlots[i]] = kActionDefaults[i];
    remap[kREMAP_StickLeft_Up] = kStickUpDefault;
    remap[kREMAP_StickLeft_Down] = kStickDownDefault;
    remap[kREMAP_StickLeft_Left] = kStickLeftDefault;
    remap[kREMAP_StickLeft_Right] = kStickRightDefault;
    for (int32_t& code : remapAlt)
        code = 0;
}

// Takes the index from zero, where GetRemap and SetRemap take the action number: index 1 gives 18,
// the default of action 2.
int32_t GameOptions::DefaultRemap(int32_t actionIndex) {
    return actionIndex >= 0 && actionIndex < kActionCount ? kActionDefaults[actionIndex] : 0;
}

// The action number is turned into a slot first, since the two orders differ. Action 2 reads
// kActionSlots[1], which is kREMAP_A, and so remap[0], 18 by default.
int32_t GameOptions::GetRemap(const GameOptions& options, int32_t action, bool alternate) {
    if (action < 1 || action > kActionCount)
        return 0;
    const int32_t* table = alternate ? options.remapAlt : options.remap;
    return table[kActionSlots[action - 1]];
}

// The code is stored as given; the range test is Validate's. Another action bound to the same code
// keeps its binding, so clearing duplicates is up to the caller.
void GameOptions::SetRemap(int32_t code, int32_t action, GameOptions& options, bool alternate) {
    if (action < 1 || action > kActionCount)
        return;
    int32_t* table = alternate ? options.remapAlt : options.remap;
    table[kActionSlots[action - 1]] = code;
}

int32_t GameOptions::GetStickRemap(int32_t axis, bool negative, const GameOptions& options, bool alternate) {
    // StickSlot takes a writable table because SetStickRemap writes through its result; here the
    // slot is only read, so the const record stays unchanged.
    const int32_t* slot = StickSlot(axis, negative, const_cast<int32_t*>(alternate ? options.remapAlt : options.remap));
    return slot != nullptr ? *slot : 0;
}

void GameOptions::SetStickRemap(int32_t axis, int32_t code, GameOptions& options, bool negative, bool alternate) {
    // A null slot means an unknown axis, and the call then changes nothing.
    if (int32_t* slot = StickSlot(axis, negative, alternate ? options.remapAlt : options.remap))
        *slot = code;
}

bool GameOptions::Read(GameOptions& options, TextInputDataStream& stream) {
    const bool ok = ReadRecordOfType(stream, &options, GetAttributeList(), "GameOptions");
    // Runs after a failed read too, since the caller's record may by then hold some of the values
    // from the text.
    options.Validate();
    return ok;
}

bool GameOptions::Write(TextOutputDataStream& stream) const { return TextValue<GameOptions>::Write(stream, *this); }

int32_t GameOptions::Validate() {
    // Built by the constructor, so the fallbacks include the current default language and the
    // default bindings rather than a second list of constants kept here.
    const GameOptions defaults;
    int32_t fixed = 0;
    fixed += FixFloat(brightness, defaults.brightness);
    fixed += FixFloat(voiceVolume, defaults.voiceVolume);
    fixed += FixFloat(musicVolume, defaults.musicVolume);
    fixed += FixFloat(fxVolume, defaults.fxVolume);
    fixed += FixFloat(cameraRotationSensitivity, defaults.cameraRotationSensitivity);
    fixed += FixFloat(cameraMoveSensitivity, defaults.cameraMoveSensitivity);
    fixed += FixFloat(fov, defaults.fov);
    // Compared as an integer because the field may hold a number that is no enumerator after a
    // read.
    if (int32_t(selectedLanguage) < kLANG_enUS || int32_t(selectedLanguage) > kLANG_jaJP) {
        selectedLanguage = defaults.selectedLanguage;
        ++fixed;
    }
    for (int32_t slot = 0; slot < kREMAP_Count; ++slot) {
        fixed += FixCode(remap[slot], defaults.remap[slot]);
        // The default alternate code is 0, so a bad alternate binding becomes unbound, while a bad
        // primary one returns to its default key.
        fixed += FixCode(remapAlt[slot], defaults.remapAlt[slot]);
    }
    return fixed;
}

// Falls back to kLANG_enUS when the source is incomplete, the start-up language lies outside the
// enumeration, or the string tables do not offer it. The constructor calls this, so a record made
// earlier keeps the language it got when the source changes.
Languages GameOptions::DefaultLanguage() {
    const LanguageSource source = g_languageSource;
    if (source.startupLanguage == nullptr || source.isAvailable == nullptr)
        return kLANG_enUS;
    const int32_t language = source.startupLanguage();
    // The range is tested first, so isAvailable is asked about languages of the enumeration only.
    if (language < kLANG_enUS || language > kLANG_jaJP || !source.isAvailable(language))
        return kLANG_enUS;
    return Languages(language);
}

// Handing back the previous source lets a caller put it back later. Passing a default-constructed
// source removes the current one.
GameOptions::LanguageSource GameOptions::SetLanguageSource(const LanguageSource& source) {
    const LanguageSource previous = g_languageSource;
    g_languageSource = source;
    return previous;
}
// The two pointers are registered separately because either can be missing, and DefaultLanguage
// needs both.
YX_SEAM("GameOptions::SetLanguageSource.startupLanguage", "profile/data", g_languageSource.startupLanguage != nullptr);
YX_SEAM("GameOptions::SetLanguageSource.isAvailable", "profile/data", g_languageSource.isAvailable != nullptr);

}  // namespace Yx
