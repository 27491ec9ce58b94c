// GameOptions: the player's options record (volumes, camera, gameplay
// switches, language, the key and mouse bindings of the game actions in a
// primary and an alternate table, display and quality settings). The
// profile keeps it in the "prefs" save as a text record; the lock-step
// input carries a peer's copy as the same text, so what the simulation sees
// of anyone's options, the local player's included, arrives alike on every
// peer. Nothing in the game world reads the local record directly.
//
// Every attribute is written, also at its default. A record read from a
// file or a peer is checked afterwards (Validate): values out of range fall
// back to their defaults.
//
// Plain data. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/languages.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class TextInputDataStream;
class TextOutputDataStream;

// The binding slots, in the order of both remap tables.
enum RemapSlot : int32_t {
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
    kREMAP_ButtonStickRight,
    kREMAP_DPadUp,
    kREMAP_DPadRight,
    kREMAP_DPadDown,
    kREMAP_DPadLeft,
    kREMAP_StickLeft_Up,
    kREMAP_StickLeft_Down,
    kREMAP_StickLeft_Left,
    kREMAP_StickLeft_Right,
    kREMAP_Chat,
    kREMAP_PushToTalk,
    kREMAP_Count,
};

struct GameOptions : Object {
    YX_RECORD_DECLARE(GameOptions)
public:
    static const AttributeList& GetAttributeList();

    // Game actions are numbered 1 to kActionCount.
    static constexpr int32_t kActionCount = 17;
    // Input codes run from 0 (unbound) to the last gamepad code.
    static constexpr int32_t kLastInputCode = 298;

    GameOptions();

    float brightness = 0.5f;
    float voiceVolume = 1.0f;
    float musicVolume = 1.0f;
    float fxVolume = 1.0f;
    // Multipliers of the camera's turn and move speeds.
    float cameraRotationSensitivity = 8.5f;
    float cameraMoveSensitivity = 1.0f;
    bool newGameScreen = true;
    bool gore = true;
    bool invertCameraX = false;
    bool invertCameraY = false;
    bool rumble = true;
    bool voiceEnabled = true;
    bool pushToTalkEnabled = true;
    bool profanity = true;
    bool subtitles = true;
    bool gameHints = true;
    Name difficulty;
    Languages selectedLanguage = kLANG_enUS;
    bool forceEnglishVoice = false;
    int32_t remap[kREMAP_Count] = {};
    int32_t remapAlt[kREMAP_Count] = {};
    int32_t xres = 1280;
    int32_t yres = 720;
    int32_t hz = 60;
    bool vsync = true;
    int32_t antialiasing = 2;
    int32_t textureResolution = 2;
    int32_t particleQuality = 2;
    int32_t shadowQuality = 2;
    bool windowed = false;
    bool shadowMapping = true;
    bool ssao = true;
    bool fxaa = true;
    bool bloom = true;
    float fov = 50.0f;
    bool uploadReports = false;
    bool promptedForUploadPermissions = false;

    // Primary bindings to their defaults, every alternate binding to 0.
    void ResetRemaps();
    // The default input code of action index 0 to 16 (action 1 to 17); 0
    // outside.
    static int32_t DefaultRemap(int32_t actionIndex);
    // The binding of action 1 to 17; other actions read 0 and are not
    // written.
    static int32_t GetRemap(const GameOptions& options, int32_t action, bool alternate);
    static void SetRemap(int32_t code, int32_t action, GameOptions& options, bool alternate);
    // The binding of a left-stick direction: axis 0 (left/right) or 1
    // (down/up), negative or positive. Other axes read 0 and are not written.
    static int32_t GetStickRemap(int32_t axis, bool negative, const GameOptions& options, bool alternate);
    static void SetStickRemap(int32_t axis, int32_t code, GameOptions& options, bool negative, bool alternate);

    // Reads one record (its type name is dropped) into options; attributes
    // the text does not name keep their values. Then validates. False when
    // the text is not a readable record or names another type.
    static bool Read(GameOptions& options, TextInputDataStream& stream);
    // The record head "GameOptions", every attribute, the record end.
    bool Write(TextOutputDataStream& stream) const;
    // Sets out-of-range fields to their defaults: a language outside the
    // enumeration, input codes outside 0 to kLastInputCode, floats that are
    // not finite. Answers how many fields it changed.
    int32_t Validate();

    // The default SelectedLanguage: the string tables' start-up language
    // when they offer it, else kLANG_enUS.
    static Languages DefaultLanguage();

    // The string-table manager fills this at start-up; empty, there is no
    // start-up language and every default is kLANG_enUS.
    struct LanguageSource {
        // The language chosen at start-up (kLanguageNone: none yet).
        int32_t (*startupLanguage)() = nullptr;
        // Whether the string tables offer a language.
        bool (*isAvailable)(int32_t language) = nullptr;
    };
    // Answers the previous source.
    static LanguageSource SetLanguageSource(const LanguageSource& source);
};

}  // namespace Yx
