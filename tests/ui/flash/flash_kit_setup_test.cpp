// The kit's set-up: the fonts follow the text language of the string tables
// through "UI/FlashConfig", or are the built-in ones without it.
#include <gtest/gtest.h>

#include <string>

#include "dialogue/strings/string_table_manager.h"
#include "object/reflection/languages.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"
#include "platform/flash/kit_fonts.h"
#include "support/test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_kit_state.h"

namespace Yx {
namespace {

// Checks which font file and font names the kit ends up with for a given text language and
// configuration. The fixture holds back the kit's set-up, so a test first adds a configuration and
// loads a language where it needs them, then calls InitKit and reads the outcome from the kit's
// state. The order matters, because InitKit takes effect only once. The last test needs no kit and
// reads configuration text directly.
std::string Mapper(const char* file, const char* fancy) {
    return std::string("FontMapper { SharedFontFile = \"") + file + "\"; FontMap = { \"$Fancy\" = <\"" + fancy +
           "\", MFF_Italic>; }; }";
}

// The text goes into the pack as plain Blob bytes, unlike the story, string table and
// configuration, which pass through MungedRecord.
std::string FontFile(const char* font) {
    return std::string("FlashMovieDescription { ProvidedFonts = [\"") + font + "\"]; }";
}

// Font files of two mappings and the built-in default; a test adds the
// configuration it reads before the kit is set up.
class FlashKitSetupTest : public test::FlashFixture {
protected:
    // The configurations spell languages and styles as kLANG_ and MFF_ names, so both enumerations
    // are registered before any test can read one.
    void SetUp() override {
        RegisterLanguagesEnum();
        FlashConfig::RegisterFontFlagsEnum();
        test::FlashFixture::SetUp();
    }
    // Runs after every test, including those that never called SetTextLanguage and so created no
    // string tables here.
    void TearDown() override {
        StringTableManager::Destroy();
        test::FlashFixture::TearDown();
    }
    // Keeps the base fixture from setting up the kit, which leaves the first InitKit call to the
    // test.
    bool SetUpKit() const override { return false; }
    std::vector<RsMemFile::Entry> ExtraEntries() const override {
        // The empty third entry of Languages offers no string tables and keeps the German one in
        // fourth place.
        return {
            {FlashManager::kDefaultFontFile, &Blob::StaticRsDescriptor(), FontFile("Schreibweise")},
            {"Fonts/First.gfx", &Blob::StaticRsDescriptor(), FontFile("First Fancy")},
            {"Fonts/Second.gfx", &Blob::StaticRsDescriptor(), FontFile("Second Fancy")},
            // A story that offers English, French and German texts.
            {"StringTable/FontTest", &Story::StaticRsDescriptor(),
             test::MungedRecord("Story { Languages = [ { StringTables = [\"StringTable/FontTestLines\"]; }, "
                                "{ StringTables = [\"StringTable/FontTestLines\"]; }, { }, "
                                "{ StringTables = [\"StringTable/FontTestLines\"]; } ]; }")},
            {"StringTable/FontTestLines", &StringTable::StaticRsDescriptor(),
             test::MungedRecord("StringTable { LineCodeData = { FONT001TEXT = { Text = \"Font\"; }; }; }")},
        };
    }
    // Has to come before InitKit. A failed ASSERT leaves only this helper, so the calling test
    // would carry on without its configuration.
    void AddConfig(const std::string& text) {
        ASSERT_NE(
            AddFile("config.pack", {{kFlashConfigName, &FlashConfig::StaticRsDescriptor(), test::MungedRecord(text)}}),
            nullptr);
    }
    // The base story is set before the load because it lists the string tables of each language.
    void SetTextLanguage(int32_t language) {
        StringTableManager* tables = StringTableManager::Create();
        tables->SetBaseStory(StoryRef::Resolve("StringTable/FontTest"));
        ASSERT_TRUE(tables->LoadTextLanguage(language));
    }
    // Valid only after InitKit has filled the kit's state; gives null for a name the font map
    // lacks.
    const flashkit::FontMapEntry* Mapped(const char* name) const { return manager->KitState()->fontMap->Find(name); }
    // The placeholder turns a missing font movie into a failed comparison instead of a null
    // dereference.
    std::string FontMovie() const {
        const flashkit::MovieDef* fonts = manager->KitState()->fontMovie.Get();
        return fonts != nullptr ? fonts->FileName() : "(none)";
    }
};

// Both mappings define "$Fancy" with different targets, so the target shows which was taken:
// English has index 0 and "First Fancy", German index 1 and "Second Fancy".
const std::string kTwoMappings = "FlashConfig { FontIndexMap = { kLANG_enUS = 0; kLANG_deDE = 1; }; FontMapping = [ " +
                                 Mapper("Fonts/First.gfx", "First Fancy") + ", " +
                                 Mapper("Fonts/Second.gfx", "Second Fancy") + " ]; }";

TEST_F(FlashKitSetupTest, AGermanTextLanguageTakesItsOwnMapping) {
    AddConfig(kTwoMappings);
    SetTextLanguage(kLANG_deDE);
    ASSERT_TRUE(manager->InitKit());
    EXPECT_EQ(manager->KitState()->fontMapping, 1);
    EXPECT_EQ(FontMovie(), "Fonts/Second.gfx");
    const flashkit::FontMapEntry* fancy = Mapped("$Fancy");
    ASSERT_NE(fancy, nullptr);
    EXPECT_EQ(fancy->target.View(), "Second Fancy");
    EXPECT_EQ(fancy->style, flashkit::kFontItalic);
    // The built-in fonts do map "$Menu", so its absence shows that a configured mapping replaces
    // them and is not merged with them.
    EXPECT_EQ(Mapped("$Menu"), nullptr);
    EXPECT_EQ(manager->KitState()->fontMap->Count(), 1u);
    EXPECT_NE(manager->KitState()->fontLib->FindFont("Second Fancy"), nullptr);

    // Once: a second call changes nothing, whatever the language now.
    SetTextLanguage(kLANG_enUS);
    // English would select index 0 and "Fonts/First.gfx"; the checks below still find the German
    // choice.
    EXPECT_FALSE(manager->InitKit());
    EXPECT_EQ(manager->KitState()->fontMapping, 1);
    EXPECT_EQ(FontMovie(), "Fonts/Second.gfx");
}

TEST_F(FlashKitSetupTest, WithoutAConfigurationTheBuiltInFontsServe) {
    ASSERT_TRUE(manager->InitKit());
    // -1 stands for the built-in fonts, since 0 is already a valid mapping index.
    EXPECT_EQ(manager->KitState()->fontMapping, -1);
    EXPECT_EQ(FontMovie(), FlashManager::kDefaultFontFile);
    ASSERT_NE(Mapped("$Fancy"), nullptr);
    EXPECT_EQ(Mapped("$Fancy")->target.View(), "Schreibweise");
    ASSERT_NE(Mapped("$Menu"), nullptr);
    EXPECT_EQ(Mapped("$Menu")->target.View(), "Trade Gothic LT Std Extended");
    EXPECT_EQ(Mapped("$Menu")->style, flashkit::kFontNormal);
}

// An index past the mappings takes the built-in fonts, with one warning.
TEST_F(FlashKitSetupTest, AnIndexBeyondTheMappingsFallsBack) {
    // French asks for index 7 while the list holds one mapping, so only index 0 would be in range.
    AddConfig("FlashConfig { FontIndexMap = { kLANG_frFR = 7; }; FontMapping = [ " +
              Mapper("Fonts/First.gfx", "First Fancy") + " ]; }");
    SetTextLanguage(kLANG_frFR);
    // Capturing starts after the configuration and language are loaded, so the count below covers
    // InitKit alone.
    test::TraceCapture trace;
    ASSERT_TRUE(manager->InitKit());
    EXPECT_EQ(manager->KitState()->fontMapping, -1);
    EXPECT_EQ(FontMovie(), FlashManager::kDefaultFontFile);
    EXPECT_EQ(Mapped("$Fancy")->target.View(), "Schreibweise");
    int warnings = 0;
    for (const test::TraceLine& line : trace.Lines())
        warnings += line.level == TL_Warning;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(trace.Contains("the font mapping 7 of 1"));
}

// Font names past 63 bytes are refused; the others of the mapping stay.
TEST_F(FlashKitSetupTest, OverLongFontNamesAreRefused) {
    // 64 bytes is the shortest length that is refused.
    const std::string longName(64, 'F');
    AddConfig(
        "FlashConfig { FontMapping = [ FontMapper { SharedFontFile = \"Fonts/First.gfx\"; FontMap = { \"$Fancy\" "
        "= <\"First Fancy\", MFF_Normal>; \"$Menu\" = <\"" +
        longName + "\", MFF_Normal>; }; } ]; }");
    test::TraceCapture trace;
    ASSERT_TRUE(manager->InitKit());
    EXPECT_NE(Mapped("$Fancy"), nullptr);
    // Also shows that the configured mapping was used, though no language was loaded and no
    // FontIndexMap given: the built-in fonts would have supplied "$Menu".
    EXPECT_EQ(Mapped("$Menu"), nullptr);
    EXPECT_TRUE(trace.Contains("font name longer than 63 bytes refused"));
}

// The configuration's reader refuses a language key past the enumeration and
// reads the font styles by their names.
TEST_F(FlashKitSetupTest, TheConfigurationReadsLanguageKeysAndStyleNames) {
    FlashConfig read;
    {
        const std::string text = kTwoMappings;
        TextInputDataStream in(text.c_str(), text.size());
        ASSERT_TRUE(TextValue<FlashConfig>::Read(in, read)) << in.FirstError().CStr();
    }
    EXPECT_EQ(read.fontIndexMap[kLANG_deDE], 1u);
    // French is not in the text and reads as 0, the same value as an explicit choice of the first
    // mapping.
    EXPECT_EQ(read.fontIndexMap[kLANG_frFR], 0u);
    ASSERT_EQ(read.fontMapping.Count(), 2u);
    EXPECT_EQ(read.fontMapping[1].sharedFontFile, String("Fonts/Second.gfx"));
    const auto* fancy = read.fontMapping[0].fontMap.Find(String("$Fancy"));
    ASSERT_NE(fancy, nullptr);
    // Element 1 of the pair is the style; the font's name comes before it.
    EXPECT_EQ(fancy->Get<1>(), MFF_Italic);

    test::TraceCapture quiet;
    const std::string bad = "FlashConfig { FontIndexMap = { kLANG_xxXX = 1; }; }";
    TextInputDataStream in(bad.c_str(), bad.size());
    FlashConfig refused;
    // Either sign of refusal will do, a false return or an error on the stream; only a clean
    // success fails here. The next line then requires the error's text.
    EXPECT_FALSE(TextValue<FlashConfig>::Read(in, refused) && !in.HasError());
    EXPECT_NE(std::string(in.FirstError().CStr()).find("invalid enum value"), std::string::npos);
}

}  // namespace
}  // namespace Yx
