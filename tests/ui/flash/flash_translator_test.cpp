/*
 * Checks how text bound for a movie is rewritten, first through the markup function alone and then
 * through the translator that wraps it. The markup tests hand over a context built by hand, which
 * decides between censoring and plain text and between key and pad images. The translator tests
 * instead set the manager, the input source, the local options and the aliases, and expect the
 * next translation to follow them. Those settings outlive a single call, so the options and
 * aliases are put back once used.
 */
#include "ui/flash/flash_translator.h"

#include <gtest/gtest.h>

#include <string>

#include "core/wstring.h"
#include "profile/data/game_options.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_markup.h"
#include "ui/flash/local_game_options.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

std::string Utf8(const WString& text) { return text.ToUtf8().CStr(); }

std::string Markup(const std::u16string& text, const FlashMarkupContext& context) {
    WString out;
    ApplyFlashMarkup(text, context, out);
    return Utf8(out);
}

// Only the first image of a row carries the hspace of -8; the following ones leave it empty. A
// stick shown as four keys thus has one image with it and three without.
std::string KeyImage(const char* name, bool first = true) {
    return std::string("<img src='") + name + "' align='baseline' hspace='" + (first ? "-8" : "") +
           "' vspace='-16' width='48' height='48'>";
}
// Pad images have their own vspace and carry no hspace, width or height.
std::string PadImage(const char* name) { return std::string("<img src='") + name + "' align='baseline' vspace='-8'>"; }

TEST(FlashMarkup, TagsEscapesAndCensoring) {
    FlashMarkupContext plain;
    FlashMarkupContext bleeping;
    bleeping.bleep = true;
    // The censor's marks are the nine characters #$!#*@^!* used in turn. The six letters of
    // "abcdef" take the first six, so "wxyzab" starts at the seventh, gets ^!* and wraps to #$!.
    // Text outside the stretches, such as " ok ", uses up no mark.
    const struct {
        std::u16string text;
        const FlashMarkupContext* context;
        std::string expected;
    } cases[] = {
        {u"A/return/B", &plain, "A\nB"},
        {u"Fish & Chips", &plain, "Fish &amp; Chips"},
        {u"/bleep/darn/bleep/!", &bleeping, "#$!#!"},
        {u"/bleep/darn/bleep/!", &plain, "darn!"},
        // The censor runs on across stretches and wraps after nine.
        {u"/bleep/abcdef/bleep/ ok /bleep/wxyzab/bleep/", &bleeping, "#$!#*@ ok ^!*#$!"},
        // A code point is one censored character, a pair too.
        {u"/bleep/\U0001F600a/bleep/", &bleeping, "#$"},
        {u"a//b", &plain, "a/b"},
        {u"x /never closed & <b>", &plain, "x /never closed &amp; &lt;b&gt;"},
        // Names and chat may not add markup.
        {u"<b>Bob</b>", &plain, "&lt;b&gt;Bob&lt;/b&gt;"},
        {u"/A' onload='x/", &plain, "/A' onload='x/"},
        {u"/" + std::u16string(64, u'K') + u"/", &plain, "/" + std::string(64, 'K') + "/"},
        {u"\U0001F600 stays", &plain, "\xF0\x9F\x98\x80 stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(WString(c.text.c_str())));
        EXPECT_EQ(Markup(c.text, *c.context), c.expected);
    }
}

TEST(FlashMarkup, GlyphsAreKeysOfTheOptionsOrPadImages) {
    // "Fire" leads to a real glyph name, while the quote in the target of "Bad" would break out of
    // the src attribute if it were written into the tag.
    InputAliasTable aliases;
    aliases.Set("Fire", "BUTTON_TriggerRight");
    aliases.Set("Bad", "BUTTON_'x");
    GameOptions rebound;
    GameOptions::SetRemap(57, 2, rebound, false);  // A on the space bar
    // The other two contexts are copies of this one with a single field changed, so a differing
    // result can only come from that field. They share the alias table by pointer.
    FlashMarkupContext keys;
    keys.aliases = &aliases;
    FlashMarkupContext pad = keys;
    pad.gamepadGlyphs = true;
    FlashMarkupContext options = keys;
    options.options = &rebound;
    // With keys, /BUTTON_A/ gives KEY_E by default and KEY_SPACE under the rebound options. An
    // alias is resolved before the device is chosen, so /Fire/ ends as a mouse button or as the
    // trigger.
    const struct {
        const char16_t* text;
        const FlashMarkupContext* context;
        std::string expected;
    } cases[] = {
        {u"/STICK_Left/", &keys,
         KeyImage("KEY_W") + KeyImage("KEY_A", false) + KeyImage("KEY_S", false) + KeyImage("KEY_D", false)},
        {u"/STICK_Left/", &pad, PadImage("BUTTON_StickLeft")},
        {u"/STICK_Right/", &keys, KeyImage("MOUSE_NO_BUTTON")},
        {u"/STICK_Right/", &pad, PadImage("BUTTON_StickRight")},
        {u"/BUTTON_A/", &keys, KeyImage("KEY_E")},
        {u"/BUTTON_A/", &options, KeyImage("KEY_SPACE")},
        {u"/BUTTON_A/", &pad, PadImage("BUTTON_A")},
        {u"/Fire/", &keys, KeyImage("MOUSE_RIGHT_BUTTON")},
        {u"/Fire/", &pad, PadImage("BUTTON_TriggerRight")},
        {u"/KEY_F1/", &keys, KeyImage("KEY_F1")},
        {u"/Jump/", &keys, PadImage("Jump")},  // no key serves it
        {u"/Bad/", &keys, "/Bad/"},            // an alias that is no glyph name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(WString(c.text)));
        EXPECT_EQ(Markup(c.text, *c.context), c.expected);
    }
}

// The translator reads the context from the manager, the input source and
// the local options, and the line codes from the string tables.
class FlashTranslatorTest : public test::FlashFixture {
protected:
    // The second text opens a /bleep/ stretch and never closes it, so the stretch runs to the end
    // of the line.
    std::vector<RsMemFile::Entry> ExtraEntries() const override {
        return {test::StringTableEntry("KTPC081TEXT = \"Hold /BUTTON_A/\"; BOAT056TEXT = \"Censored /bleep/word\";")};
    }
    // The base fixture has to be up before the table is loaded from its extra entries; TearDown
    // undoes the two in reverse.
    void SetUp() override {
        test::FlashFixture::SetUp();
        test::LoadTestStringTable();
    }
    void TearDown() override {
        StringTableManager::Destroy();
        test::FlashFixture::TearDown();
    }
    // The replacement, or "(kept)".
    std::string Translate(const char16_t* key) {
        // A false return means the movie keeps its own text. The marker keeps that apart from a
        // replacement that is empty, which the malformed line codes produce.
        flashkit::TranslationResult result;
        if (!translator.Translate(key, result))
            return "(kept)";
        WString text(result.Text().data(), int(result.Text().size()));
        return Utf8(text);
    }

    FlashTranslator translator;
};

TEST_F(FlashTranslatorTest, LineCodeKeysAndMarkupReplaceOnlyWhatChanged) {
    EXPECT_EQ(translator.Capabilities(), 6u);
    // A key is looked up when it has 12 to 14 characters, star included, and digits in their
    // place; "*KTPC081TEXT" has 12. A malformed key becomes empty, while a well-formed one that no
    // table holds becomes "Unknown Linecode". Text without the star only goes through the markup.
    const struct {
        const char16_t* key;
        std::string expected;
    } cases[] = {
        {u"*KTPC081TEXT", "Hold " + KeyImage("KEY_E")},
        {u"*KTPCA81TEXT", ""},                  // a letter where the digit goes
        {u"*KTPC1", ""},                        // too short
        {u"*KTPC081TEX", ""},                   // 11 characters: one short
        {u"*KTPC081TEXTAB", "Unknown Linecode"},  // 14 characters: looked up
        {u"*KTPC081TEXTABC", ""},               // 15: too long
        {u"*KTPC999TEXT", "Unknown Linecode"},  // no table has it
        {u"Plain text", "(kept)"},              // the markup left its length
        {u"Salt & pepper", "Salt &amp; pepper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(WString(c.key)));
        EXPECT_EQ(Translate(c.key), c.expected);
    }
}

TEST_F(FlashTranslatorTest, TheContextComesFromTheManagerTheInputAndTheOptions) {
    EXPECT_EQ(Translate(u"*BOAT056TEXT"), "Censored word");
    // The same key gives a new result at once, so the flag is read per translation. The four
    // letters of "word" take the first four marks.
    manager->SetBleepEnabled(true);
    EXPECT_EQ(Translate(u"*BOAT056TEXT"), "Censored #$!#");

    // Static, so that the lambda can read it without a capture.
    static bool glyphs = true;
    // Setting a source returns the one before it. Swapping in an empty one fetches the current
    // source, so only gamepadGlyphs changes when it is set again.
    FlashInputSource input = manager->SetInputSource(FlashInputSource());
    input.gamepadGlyphs = [] { return glyphs; };
    manager->SetInputSource(input);
    EXPECT_EQ(Translate(u"*KTPC081TEXT"), "Hold " + PadImage("BUTTON_A"));

    // Changing the variable is enough, as the source asks the lambda again at the next
    // translation.
    glyphs = false;
    static GameOptions rebound;
    GameOptions::SetRemap(57, 2, rebound, false);
    const LocalGameOptionsSource previous = SetLocalGameOptionsSource([]() -> const GameOptions* { return &rebound; });
    EXPECT_EQ(Translate(u"*KTPC081TEXT"), "Hold " + KeyImage("KEY_SPACE"));
    SetLocalGameOptionsSource(previous);

    // This table is local and installed by address, so the previous one must be restored before
    // the test returns.
    InputAliasTable aliases;
    aliases.Set("Use", "KEY_U");
    const InputAliasTable* previousAliases = SetFlashInputAliases(&aliases);
    EXPECT_EQ(Translate(u"/Use/"), KeyImage("KEY_U"));
    SetFlashInputAliases(previousAliases);
}

}  // namespace
}  // namespace Yx
