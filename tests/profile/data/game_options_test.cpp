/*
 * Checks the options record: its defaults, the key remap tables, the way through text and back,
 * and the repair of values out of range. Reading changes only the fields the text names, so the
 * tests set a field first to see whether it is kept. The default language comes from a source
 * shared by the whole process, which the last test replaces and then puts back.
 */
#include "profile/data/game_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "object/reflection/languages.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace {

// Reads into an existing object, so what the caller set beforehand remains wherever the text is
// silent.
bool ReadText(GameOptions& options, const char* text) {
    TextInputDataStream stream(text, std::strlen(text));
    return GameOptions::Read(options, stream);
}

TEST(GameOptions, DefaultsOfEveryField) {
    const GameOptions o;
    EXPECT_EQ(o.brightness, 0.5f);
    EXPECT_EQ(o.voiceVolume, 1.0f);
    EXPECT_EQ(o.musicVolume, 1.0f);
    EXPECT_EQ(o.fxVolume, 1.0f);
    EXPECT_EQ(o.cameraRotationSensitivity, 8.5f);
    EXPECT_EQ(o.cameraMoveSensitivity, 1.0f);
    for (bool on : {o.newGameScreen, o.gore, o.rumble, o.voiceEnabled, o.pushToTalkEnabled, o.profanity, o.subtitles,
                    o.gameHints, o.vsync, o.shadowMapping, o.ssao, o.fxaa, o.bloom})
        EXPECT_TRUE(on);
    for (bool off : {o.invertCameraX, o.invertCameraY, o.forceEnglishVoice, o.windowed, o.uploadReports,
                     o.promptedForUploadPermissions})
        EXPECT_FALSE(off);
    EXPECT_STREQ(o.difficulty.CStr(), "Normal");
    EXPECT_EQ(o.selectedLanguage, kLANG_enUS);
    EXPECT_EQ(o.xres, 1280);
    EXPECT_EQ(o.yres, 720);
    EXPECT_EQ(o.hz, 60);
    for (int32_t quality : {o.antialiasing, o.textureResolution, o.particleQuality, o.shadowQuality})
        EXPECT_EQ(quality, 2);
    EXPECT_EQ(o.fov, 50.0f);
}

TEST(GameOptions, RemapTablesHoldTheirDefaults) {
    const GameOptions o;
    // A, B, X, Y, ShoulderLeft, ShoulderRight, Start, Back, TriggerLeft,
    // TriggerRight, ButtonStickRight, DPadUp/Right/Down/Left, StickLeft
    // Up/Down/Left/Right, Chat, PushToTalk.
    const int32_t primary[kREMAP_Count] = {18, 48, 19, 16, 57, 42, 15, 1,  241, 242, 243,
                                           2,  5,  3,  4,  17, 31, 30, 32, 20,  47};
    // Slots follow the order listed above: slot 0 is A with 18, and slot 20 is PushToTalk with 47.
    // The alternate table starts with 0 in every slot.
    for (int32_t slot = 0; slot < kREMAP_Count; ++slot) {
        EXPECT_EQ(o.remap[slot], primary[slot]) << "slot " << slot;
        EXPECT_EQ(o.remapAlt[slot], 0) << "slot " << slot;
    }
}

TEST(GameOptions, RemapsByActionAndStickDirection) {
    GameOptions o;
    // DefaultRemap and GetRemap number their entries differently: 0 gives 243 here but 0 from
    // GetRemap, while 17 gives 0 here but 20, the Chat key, from GetRemap.
    EXPECT_EQ(GameOptions::DefaultRemap(0), 243);
    EXPECT_EQ(GameOptions::DefaultRemap(15), 47);
    EXPECT_EQ(GameOptions::DefaultRemap(17), 0);
    EXPECT_EQ(GameOptions::GetRemap(o, 0, false), 0);
    EXPECT_EQ(GameOptions::GetRemap(o, 18, false), 0);
    EXPECT_EQ(GameOptions::GetRemap(o, 2, false), 18);
    EXPECT_EQ(GameOptions::GetRemap(o, 17, false), 20);

    // A snapshot to show that writing to 18 or 0, which have no slot, changes neither table.
    const GameOptions before = o;
    GameOptions::SetRemap(99, 18, o, false);
    GameOptions::SetRemap(99, 0, o, true);
    EXPECT_EQ(std::memcmp(o.remap, before.remap, sizeof o.remap), 0);
    EXPECT_EQ(std::memcmp(o.remapAlt, before.remapAlt, sizeof o.remapAlt), 0);

    // The key comes first and the action second: key 57 goes to action 16, which is PushToTalk, in
    // the alternate table.
    GameOptions::SetRemap(57, 16, o, true);
    EXPECT_EQ(o.remapAlt[kREMAP_PushToTalk], 57);
    EXPECT_EQ(GameOptions::GetRemap(o, 16, true), 57);

    // The first argument is the axis and the second picks the end. Axis 0 gives 30 (Left) for true
    // and 32 (Right) for false; axis 1 gives 31 (Down) for true and 17 (Up) for false. There is no
    // axis 2, so it answers 0.
    EXPECT_EQ(GameOptions::GetStickRemap(0, true, o, false), 30);
    EXPECT_EQ(GameOptions::GetStickRemap(0, false, o, false), 32);
    EXPECT_EQ(GameOptions::GetStickRemap(1, true, o, false), 31);
    EXPECT_EQ(GameOptions::GetStickRemap(1, false, o, false), 17);
    EXPECT_EQ(GameOptions::GetStickRemap(2, false, o, false), 0);
    GameOptions::SetStickRemap(2, 5, o, false, false);
    // Here the axis comes before the key, unlike SetRemap: axis 1 with false is Up, and the last
    // argument selects the alternate table.
    GameOptions::SetStickRemap(1, 200, o, false, true);
    EXPECT_EQ(o.remapAlt[kREMAP_StickLeft_Up], 200);

    o.ResetRemaps();
    EXPECT_EQ(std::memcmp(o.remap, GameOptions().remap, sizeof o.remap), 0);
    EXPECT_EQ(o.remapAlt[kREMAP_StickLeft_Up], 0);
}

TEST(GameOptions, WritesEveryAttributeAndReadsItBack) {
    // Needed for the language to be written as kLANG_deDE, which is looked for below, and read
    // back by that name.
    RegisterLanguagesEnum();
    GameOptions written;
    written.gore = false;
    written.selectedLanguage = kLANG_deDE;
    written.remapAlt[kREMAP_Chat] = 250;
    written.fov = 65.5f;
    written.difficulty = Name::Intern("Hard");
    TextOutputDataStream out;
    ASSERT_TRUE(written.Write(out));
    // Refers to the text inside the stream, so the stream has to live as long as this is used.
    const String& text = out.Text();
    EXPECT_EQ(std::strncmp(text.CStr(), "GameOptions", 11), 0);
    // Defaults are written too.
    for (const char* name : {"Brightness", "RemapA", "RemapAltPushToTalk", "PromptedForUploadPermissions"})
        EXPECT_NE(std::strstr(text.CStr(), name), nullptr) << name;
    EXPECT_NE(std::strstr(text.CStr(), "kLANG_deDE"), nullptr);

    GameOptions read;
    ASSERT_TRUE(ReadText(read, text.CStr()));
    EXPECT_FALSE(read.gore);
    EXPECT_EQ(read.selectedLanguage, kLANG_deDE);
    EXPECT_EQ(read.remapAlt[kREMAP_Chat], 250);
    EXPECT_EQ(read.fov, 65.5f);
    EXPECT_STREQ(read.difficulty.CStr(), "Hard");
}

TEST(GameOptions, TextNamingOnlyGoreLeavesTheRestAsItWas) {
    GameOptions o;
    // Differs from the default of 0.5, so a read that reset unnamed fields would be noticed.
    o.brightness = 0.75f;
    o.remap[kREMAP_A] = 100;
    ASSERT_TRUE(ReadText(o, "GameOptions { Gore = false; }"));
    EXPECT_FALSE(o.gore);
    EXPECT_EQ(o.brightness, 0.75f);
    EXPECT_EQ(o.remap[kREMAP_A], 100);
}

TEST(GameOptions, OutOfRangeValuesFallBackToDefaults) {
    GameOptions o;
    // Each bad field falls back alone, and the read still succeeds: 299 is too large for a key and
    // becomes B's default of 48, -4 becomes the alternate default of 0, while 298 is still
    // accepted.
    ASSERT_TRUE(ReadText(o,
                         "GameOptions { SelectedLanguage = 9; RemapB = 299; RemapAltX = -4; RemapY = 298; "
                         "Brightness = 0.25; }"));
    EXPECT_EQ(o.selectedLanguage, kLANG_enUS);
    EXPECT_EQ(o.remap[kREMAP_B], 48);
    EXPECT_EQ(o.remapAlt[kREMAP_X], 0);
    EXPECT_EQ(o.remap[kREMAP_Y], 298);
    EXPECT_EQ(o.brightness, 0.25f);

    o.musicVolume = std::numeric_limits<float>::quiet_NaN();
    o.fov = std::numeric_limits<float>::infinity();
    o.selectedLanguage = Languages(-1);
    // Validate returns how many fields it had to replace: volume, field of view and language make
    // 3. The second call below finds nothing left to replace.
    EXPECT_EQ(o.Validate(), 3);
    EXPECT_EQ(o.musicVolume, 1.0f);
    EXPECT_EQ(o.fov, 50.0f);
    EXPECT_EQ(o.selectedLanguage, kLANG_enUS);
    EXPECT_EQ(o.Validate(), 0);
}

TEST(GameOptions, RefusesARecordOfAnotherType) {
    GameOptions o;
    EXPECT_FALSE(ReadText(o, "SaveGameData { Gore = false; }"));
    EXPECT_TRUE(o.gore);
    EXPECT_FALSE(ReadText(o, "@"));
    // The type name may be left out; only a different one is refused.
    EXPECT_TRUE(ReadText(o, "{ Gore = false; }"));
    EXPECT_FALSE(o.gore);
}

// The language source is given as plain functions, so the test steers their answer through this
// variable.
int32_t g_startup = kLanguageNone;
int32_t Startup() { return g_startup; }
bool OffersFrenchAndGerman(int32_t language) { return language == kLANG_frFR || language == kLANG_deDE; }

TEST(GameOptions, StartupLanguageIsTheDefaultWhenOffered) {
    const GameOptions::LanguageSource previous = GameOptions::SetLanguageSource({&Startup, &OffersFrenchAndGerman});
    g_startup = kLANG_deDE;
    // The source is asked when an object is constructed, so changing g_startup affects the next
    // GameOptions made.
    EXPECT_EQ(GameOptions().selectedLanguage, kLANG_deDE);
    g_startup = kLANG_jaJP;  // not offered
    EXPECT_EQ(GameOptions().selectedLanguage, kLANG_enUS);
    g_startup = kLanguageNone;
    EXPECT_EQ(GameOptions().selectedLanguage, kLANG_enUS);
    // With an empty source the startup language is not consulted: g_startup names French, which
    // the old source offered, and the default is still English.
    GameOptions::SetLanguageSource({});
    g_startup = kLANG_frFR;
    EXPECT_EQ(GameOptions().selectedLanguage, kLANG_enUS);
    // Puts back the shared source so that later tests see the defaults they expect.
    GameOptions::SetLanguageSource(previous);
}

}  // namespace
}  // namespace Yx
