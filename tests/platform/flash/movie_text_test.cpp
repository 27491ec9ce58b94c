// Text fields and variable-bound widgets displayed: the glyph cache's
// updates and draws, alignment, word wrap, the font chain and hostile
// texts; bars, repeats and number formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/flash/glyph_cache.h"
#include "platform/flash/kit_test_fixture.h"
#include "platform/flash/movie_def.h"
#include "platform/flash/movie_view.h"
#include "platform/gfx/text_test_support.h"

namespace Yx {
namespace {

using flashkit::BitmapDesc;
using flashkit::Ref;
using flashkit::Value;

const char* const kFonts = R"(FlashMovieDescription {
    ProvidedFonts = [ "Sans", "Mono" ];
    FontFaces = [ { Name = "Sans"; Face = 0; }, { Name = "Mono"; Face = 1; } ];
})";

class MovieTextTest : public test::FlashKitTest {
protected:
    void SetUp() override {
        FlashKitTest::SetUp();
        glyphs = Ref<flashkit::GlyphCache>::Adopt(flashkit::GlyphCache::Create(gfx::test::BakedAtlas(), *renderer));
        ASSERT_TRUE(glyphs);
        loader->SetGlyphCache(glyphs.Get());
        opener.Add("Fonts.gfx", kFonts);
        fontMovie = Ref<flashkit::MovieDef>::Adopt(loader->CreateMovie("Fonts.gfx"));
        ASSERT_TRUE(fontMovie);
        fontLib->AddFontsFrom(fontMovie.Get());
        fontMap->Add("$Code", "Mono", flashkit::kFontNormal, 1.0f);
    }
    void TearDown() override {
        fontMovie.Reset();
        glyphs.Reset();
        FlashKitTest::TearDown();
    }
    // The lines the renderer was told since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        for (const std::string& line : renderer->lines)
            if (line.rfind("Update", 0) == 0 || line.rfind("DrawBitmaps", 0) == 0)
                taken.push_back(line);
        renderer->lines.clear();
        renderer->bitmaps.clear();
        return taken;
    }
    // The vertex lines of the rectangles view draws in one display.
    std::vector<std::string> Rectangles(flashkit::MovieView& view) {
        renderer->lines.clear();
        view.Display();
        std::vector<std::string> shapes;
        for (const std::string& line : renderer->lines)
            if (line.rfind("Vertices", 0) == 0)
                shapes.push_back(line);
        return shapes;
    }

    Ref<flashkit::GlyphCache> glyphs;
    Ref<flashkit::MovieDef> fontMovie;
};

// Two fields: the first display sends the new glyphs in one update before
// the two draws; the next display sends none.
TEST_F(MovieTextTest, NewGlyphsGoInOneUpdateAndEachFieldIsOneDraw) {
    auto view = View(R"(FlashMovieDescription {
        TextFields = [ { Name = "A"; Text = "Hello"; Font = "Sans"; X = 10; Y = 10; Width = 300; Height = 40; },
                       { Name = "B"; Text = "World"; Font = "Sans"; X = 10; Y = 60; Width = 300; Height = 40; } ];
    })");
    ASSERT_TRUE(view);
    renderer->lines.clear();
    view->Display();
    const int texture = 1;  // the cache's, made first
    EXPECT_EQ(Take(), (std::vector<std::string>{"Update #" + std::to_string(texture) + " 7",
                                                "DrawBitmaps 5 from 0 #1", "DrawBitmaps 5 from 5 #1"}));
    view->Display();
    EXPECT_EQ(Take(), (std::vector<std::string>{"DrawBitmaps 5 from 0 #1", "DrawBitmaps 5 from 5 #1"}));
}

// Alignment and wrap place the same text differently inside its box; a
// font mapped to the monospaced face gives every glyph one advance.
TEST_F(MovieTextTest, AlignmentWrapAndTheFontChainPlaceTheGlyphs) {
    struct Case {
        const char* name;
        const char* field;
    } cases[] = {
        {"left", R"(Align = "left";)"},
        {"centre", R"(Align = "centre";)"},
        {"right", R"(Align = "right";)"},
        {"wrap", R"(Wrap = true; Width = 60;)"},
        {"mono", R"(Font = "$Code";)"},
    };
    std::vector<float> firstX;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = View(std::string(R"(FlashMovieDescription { TextFields = [ { Name = "T"; Text = "ill WWW";
                         Font = "Sans"; X = 100; Y = 100; Width = 400; Height = 200; Size = 20; )") +
                         c.field + " } ]; }");
        ASSERT_TRUE(view);
        Take();
        view->Display();
        const std::vector<BitmapDesc> drawn = renderer->bitmaps;
        ASSERT_EQ(drawn.size(), 6u);  // the space has no box
        for (const BitmapDesc& b : drawn) {
            EXPECT_GE(b.x0, 100.0f);
            EXPECT_LE(b.x1, 500.0f);
            EXPECT_GE(b.y0, 100.0f);
        }
        firstX.push_back(drawn.front().x0);
        const float lastLine = drawn.back().y0 - drawn.front().y0;
        if (std::string(c.name) == "wrap")
            EXPECT_GE(lastLine, 20.0f);  // "WWW" on the next line
        else
            EXPECT_LT(lastLine, 10.0f);
        if (std::string(c.name) == "mono") {
            // "ill WWW": the glyphs' pens are one advance apart.
            const float iToL = drawn[2].x0 - drawn[1].x0;
            const float wToW = drawn[5].x0 - drawn[4].x0;
            EXPECT_NEAR(iToL, wToW, 1.0f);
        }
    }
    EXPECT_LT(firstX[0], firstX[1]);
    EXPECT_LT(firstX[1], firstX[2]);
}

// Texts from players: a missing font draws with the proportional face
// (logged once per name); unpaired surrogates draw the replacement glyph;
// a flood draws at most 4096 glyphs.
TEST_F(MovieTextTest, HostileTextsAndMissingFontsDrawBoundedAndLogOnce) {
    test::TraceCapture capture;
    auto view = View(R"(FlashMovieDescription {
        Variables = [ { Path = "g_sChat"; Kind = "string"; } ];
        TextFields = [ { Name = "A"; Text = "x"; Font = "Nowhere"; X = 0; Y = 0; Width = 100; Height = 30; },
                       { Name = "B"; Text = "y"; Font = "Nowhere"; X = 0; Y = 40; Width = 100; Height = 30; },
                       { Name = "Chat"; Variable = "g_sChat"; Font = "Sans"; X = 0; Y = 0; Width = 1200; Height = 700;
                         Size = 4; Wrap = true; } ];
    })");
    ASSERT_TRUE(view);
    int missing = 0;
    for (const test::TraceLine& line : capture.Lines())
        missing += line.text.find("no font 'Nowhere'") != std::string::npos;
    EXPECT_EQ(missing, 1);

    Value chat;
    std::u16string text = u"a";
    text.push_back(char16_t(0xD800));  // unpaired
    text += u"b";
    ASSERT_TRUE(chat.SetString(text));
    ASSERT_TRUE(view->SetVariable("g_sChat", chat));
    Take();
    view->Display();
    // "x", "y", and "a", the replacement glyph and "b".
    EXPECT_EQ(renderer->bitmaps.size(), 5u);

    ASSERT_TRUE(chat.SetString(std::u16string(10000, u'W')));
    ASSERT_TRUE(view->SetVariable("g_sChat", chat));
    Take();
    view->Display();
    EXPECT_EQ(renderer->bitmaps.size(), 2u + flashkit::GlyphCache::kMaxFieldGlyphs);
}

// A cache that fills draws what fits, then is emptied and filled again at
// the next display.
TEST_F(MovieTextTest, AFullCacheIsRefilledAtTheNextDisplay) {
    // Every glyph of the atlas (printable ASCII and Latin-1) at the largest
    // baked heights of both faces: more than the cache holds.
    std::string all;
    for (int c = 33; c < 256; ++c) {
        if (c == '"' || c == '\\' || (c >= 127 && c < 161))
            continue;
        if (c < 128) {
            all.push_back(char(c));
        } else {
            all.push_back(char(0xC0 | (c >> 6)));
            all.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    std::string fields;
    int n = 0;
    for (const char* font : {"Sans", "Mono"})
        for (int size : {48, 32})
            fields += "{ Name = \"F" + std::to_string(n++) + "\"; Text = \"" + all + "\"; Font = \"" + font +
                      "\"; X = 0; Y = 0; Width = 1280; Height = 720; Wrap = true; Size = " + std::to_string(size) +
                      "; },";
    fields.pop_back();
    auto view = View("FlashMovieDescription { TextFields = [ " + fields + " ]; }");
    ASSERT_TRUE(view);
    test::TraceCapture capture;
    view->Display();
    EXPECT_EQ(glyphs->Refills(), 0u);
    view->Display();
    view->Display();
    EXPECT_EQ(glyphs->Refills(), 2u);
    EXPECT_GT(glyphs->GlyphCount(), 100u);
    EXPECT_TRUE(capture.Contains("glyph cache"));
    EXPECT_EQ(capture.Lines().size(), 1u);  // logged once
}

const char* const kBound = R"(FlashMovieDescription {
    Variables = [ { Path = "g_fHealth"; Kind = "number"; Value = "0"; },
                  { Path = "g_aX"; Kind = "array"; }, { Path = "g_aY"; Kind = "array"; },
                  { Path = "g_aShown"; Kind = "array"; },
                  { Path = "g_fScore"; Kind = "number"; Value = "12.75"; } ];
    Widgets = [ { Name = "Bar"; X = 100; Y = 10; Width = 200; Height = 10; Color = 0xFFFF0000;
                  BarVariable = "g_fHealth"; BarMin = 0; BarMax = 50; },
                { Name = "Marker"; X = 10; Y = 10; Width = 4; Height = 4;
                  RepeatX = "g_aX"; RepeatY = "g_aY"; RepeatVisible = "g_aShown"; } ];
    TextFields = [ { Name = "D"; Variable = "g_fScore"; Format = "%d"; },
                   { Name = "F"; Variable = "g_fScore"; Format = "%.1f"; },
                   { Name = "P"; Variable = "g_fScore"; Format = "%.0f%%"; },
                   { Name = "S"; Variable = "g_fScore"; Format = "%s"; },
                   { Name = "U"; Variable = "g_fScore"; Format = "%u"; } ];
})";

// A bar's width follows its variable through its range; a marker repeats
// over its arrays, skipping a hidden element; numbers show in each format,
// an unlimited count (an endless clip's 2^31 - 1) as nothing.
TEST_F(MovieTextTest, BarsRepeatsAndFormatsFollowTheirVariables) {
    auto view = View(kBound);
    ASSERT_TRUE(view);
    auto rectangles = [&] { return Rectangles(*view); };
    for (const auto& [health, width] : {std::pair{0.0, 0.0}, {25.0, 100.0}, {50.0, 200.0}, {80.0, 200.0}}) {
        SCOPED_TRACE(health);
        Value value;
        value.SetNumber(health);
        ASSERT_TRUE(view->SetVariable("g_fHealth", value));
        const std::vector<std::string> shapes = rectangles();
        const std::string bar = "Vertices 3 x4 100,10 " + std::to_string(int(100 + width)) + ",10";
        const bool drawn =
            std::any_of(shapes.begin(), shapes.end(), [&](const std::string& s) { return s.rfind(bar, 0) == 0; });
        EXPECT_EQ(drawn, width > 0.0);
    }
    Value xs[3], ys[3], shown[3];
    for (int i = 0; i < 3; ++i) {
        xs[i].SetNumber(100.0 * i);
        ys[i].SetNumber(5.0);
        shown[i].SetBool(i != 1);
    }
    ASSERT_TRUE(view->SetVariableArray("g_aX", 0, xs, 3));
    ASSERT_TRUE(view->SetVariableArray("g_aY", 0, ys, 3));
    ASSERT_TRUE(view->SetVariableArray("g_aShown", 0, shown, 3));
    const std::vector<std::string> shapes = rectangles();
    int markers = 0;
    for (const std::string& s : shapes)
        markers += s.rfind("Vertices 3 x4 10,15 ", 0) == 0 || s.rfind("Vertices 3 x4 210,15 ", 0) == 0;
    EXPECT_EQ(markers, 2);
    EXPECT_EQ(std::u16string(view->ShownText("D")), u"12");
    EXPECT_EQ(std::u16string(view->ShownText("F")), u"12.8");
    EXPECT_EQ(std::u16string(view->ShownText("P")), u"13%");
    EXPECT_EQ(std::u16string(view->ShownText("S")), u"12.75");
    EXPECT_EQ(std::u16string(view->ShownText("U")), u"12");
    ASSERT_TRUE(view->SetVariable("g_fScore", Value::Number(2147483647.0)));
    EXPECT_EQ(std::u16string(view->ShownText("U")), u"");
    EXPECT_EQ(std::u16string(view->ShownText("D")), u"2147483647");
}

// A clock shows the whole seconds left, rounded up, as minutes and
// two-digit seconds; a countdown a step past its end shows 0:00, no
// countdown (-1) and a number that is no time, nothing.
TEST_F(MovieTextTest, AClockShowsMinutesAndSecondsOfTheSecondsLeft) {
    auto view = View(R"(FlashMovieDescription {
        Variables = [ { Path = "g_fTimer"; Kind = "number"; Value = "0"; } ];
        TextFields = [ { Name = "C"; Variable = "g_fTimer"; Format = "%m:%s"; X = 0; Y = 0; Width = 200;
                         Height = 40; } ];
    })");
    ASSERT_TRUE(view);
    const struct {
        double seconds;
        const char16_t* shown;
    } cases[] = {
        {-0.0267946291714906, u"0:00"},
        {-0.99, u"0:00"},
        {-1.0, u""},
        {-1.0e300, u""},
        {0.0, u"0:00"},
        {0.2, u"0:01"},
        {9.0, u"0:09"},
        {59.5, u"1:00"},
        {60.0, u"1:00"},
        {61.0, u"1:01"},
        {600.0, u"10:00"},
        {3599.01, u"60:00"},
        {std::nan(""), u""},
        {INFINITY, u""},
        {-INFINITY, u""},
        {1.0e300, u""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(view->SetVariable("g_fTimer", Value::Number(c.seconds)));
        EXPECT_EQ(std::u16string(view->ShownText("C")), std::u16string(c.shown)) << c.seconds;
    }
}

// A bar with a top variable reads its value out of that top (a health of
// 450 is full at 450 and half at 225); a top not yet above the bottom draws
// no bar, and an undeclared top is refused.
TEST_F(MovieTextTest, ABarsTopVariableGivesItsRange) {
    auto view = View(R"(FlashMovieDescription {
        Variables = [ { Path = "g_fHealth"; Kind = "number"; Value = "0"; },
                      { Path = "g_fMaxHealth"; Kind = "number"; Value = "0"; } ];
        Widgets = [ { Name = "Bar"; X = 100; Y = 10; Width = 200; Height = 10; BarVariable = "g_fHealth";
                      BarMin = 0; BarMax = 100; BarMaxVariable = "g_fMaxHealth"; } ];
    })");
    ASSERT_TRUE(view);
    const struct {
        double health, top;
        int width;  // 0: no bar
    } cases[] = {{450, 0, 0}, {450, 450, 200}, {225, 450, 100}, {90, 450, 40}, {500, 450, 200}, {50, -10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.health << " of " << c.top);
        ASSERT_TRUE(view->SetVariable("g_fHealth", Value::Number(c.health)));
        ASSERT_TRUE(view->SetVariable("g_fMaxHealth", Value::Number(c.top)));
        const std::vector<std::string> shapes = Rectangles(*view);
        if (c.width == 0) {
            EXPECT_TRUE(shapes.empty());
            continue;
        }
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].rfind("Vertices 3 x4 100,10 " + std::to_string(100 + c.width) + ",10", 0), 0u) << shapes[0];
    }
    EXPECT_FALSE(View(R"(FlashMovieDescription {
        Variables = [ { Path = "g_fHealth"; Kind = "number"; } ];
        Widgets = [ { Name = "Bar"; Width = 10; Height = 10; BarVariable = "g_fHealth"; BarMaxVariable = "g_fMax"; } ];
    })"));
}

// An outlined field draws its glyphs at the eight offsets of its width in
// the outline's colour first, then itself, all in the field's one draw; a
// width outside 0 to 8 is refused.
TEST_F(MovieTextTest, AnOutlineRingsTheGlyphsUnderTheTextInOneDraw) {
    auto view = View(R"(FlashMovieDescription {
        TextFields = [ { Name = "T"; Text = "Hi"; Font = "Sans"; X = 100; Y = 100; Width = 200; Height = 40;
                         Color = 0xFFFFFFFF; Outline = 0xC0000000; OutlineWidth = 2; } ];
    })");
    ASSERT_TRUE(view);
    Take();
    view->Display();
    EXPECT_EQ(Take(), (std::vector<std::string>{"Update #1 2", "DrawBitmaps 18 from 0 #1"}));
    view->Display();
    const std::vector<BitmapDesc> drawn = renderer->bitmaps;
    ASSERT_EQ(drawn.size(), 18u);
    std::vector<std::pair<float, float>> offsets;
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(drawn[i].color, 0xC0000000u) << i;
        const BitmapDesc& glyph = drawn[16 + i % 2];
        EXPECT_FLOAT_EQ(drawn[i].x1 - drawn[i].x0, glyph.x1 - glyph.x0);
        offsets.emplace_back(drawn[i].x0 - glyph.x0, drawn[i].y0 - glyph.y0);
    }
    EXPECT_EQ(drawn[16].color, 0xFFFFFFFFu);
    EXPECT_EQ(drawn[17].color, 0xFFFFFFFFu);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    EXPECT_EQ(offsets, (std::vector<std::pair<float, float>>{
                           {-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 0}, {2, 2}}));
    EXPECT_FALSE(View(R"(FlashMovieDescription {
        TextFields = [ { Name = "T"; Text = "x"; Outline = 0xFF000000; OutlineWidth = 9; } ];
    })"));
}

// A row of copies steps along from the widget's place; a variable holding
// one number places one copy, and none while it is undefined.
TEST_F(MovieTextTest, RepeatsStepAlongAndASingleValueIsOneCopy) {
    auto view = View(R"(FlashMovieDescription {
        Variables = [ { Path = "g_aShown"; Kind = "array"; }, { Path = "g_fAngle"; Kind = "undefined"; } ];
        Widgets = [ { Name = "Row"; X = 10; Y = 20; Width = 4; Height = 4; RepeatVisible = "g_aShown";
                      RepeatStepX = 30; },
                    { Name = "Needle"; X = 100; Y = 50; Width = 2; Height = 8; RepeatX = "g_fAngle"; } ];
    })");
    ASSERT_TRUE(view);
    // Each rectangle by its first corner.
    auto shapes = [&] {
        std::vector<std::string> out;
        for (const std::string& line : Rectangles(*view))
            out.push_back(line.substr(0, line.find(' ', line.find(',', 14))));
        return out;
    };
    EXPECT_TRUE(shapes().empty());
    Value shown[3];
    for (int i = 0; i < 3; ++i)
        shown[i].SetNumber(i == 1 ? 0.0 : 7.0);
    ASSERT_TRUE(view->SetVariableArray("g_aShown", 0, shown, 3));
    ASSERT_TRUE(view->SetVariable("g_fAngle", Value::Number(45.0)));
    EXPECT_EQ(shapes(), (std::vector<std::string>{"Vertices 3 x4 10,20", "Vertices 3 x4 70,20",
                                                  "Vertices 3 x4 145,50"}));
    EXPECT_FALSE(View(R"(FlashMovieDescription {
        Variables = [ { Path = "v"; Kind = "array"; } ];
        Widgets = [ { Name = "W"; Width = 4; Height = 4; RepeatVisible = "v"; RepeatStepX = 1e30; } ];
    })"));
}

// A repeated field shows each element of its array in a row of copies
// (a slot's ammunition): a count format shows nothing for a negative count,
// RepeatVisible hides a copy; a repeated bar draws each copy's own share
// (a slot's reload) and nothing for a copy without its element.
TEST_F(MovieTextTest, RepeatedFieldsAndBarsShowEachElementInItsCopy) {
    auto view = View(R"(FlashMovieDescription {
        Variables = [ { Path = "g_aAmmo"; Kind = "array"; }, { Path = "g_aIcons"; Kind = "array"; },
                      { Path = "g_aReload"; Kind = "array"; } ];
        TextFields = [ { Name = "Ammo"; Variable = "g_aAmmo"; Format = "%u"; Font = "$Code"; X = 10; Y = 100;
                         Width = 40; Height = 30; Size = 20; RepeatVisible = "g_aIcons"; RepeatStepX = 100; } ];
        Widgets = [ { Name = "Reload"; X = 10; Y = 20; Width = 40; Height = 4; BarVariable = "g_aReload";
                      BarMin = 0; BarMax = 100; RepeatVisible = "g_aIcons"; RepeatStepX = 100; } ];
    })");
    ASSERT_TRUE(view);
    auto numbers = [&](const char* name, std::initializer_list<double> values) {
        std::vector<Value> list;
        for (const double v : values)
            list.push_back(Value::Number(v));
        ASSERT_TRUE(view->SetVariableArray(name, 0, list.data(), uint32_t(list.size()))) << name;
    };
    // Slot 0: 12 rounds; slot 1: a weapon without a count; slot 2 empty;
    // slot 3: 7 rounds, half reloaded; slot 4: 5 rounds, no reload element.
    numbers("g_aAmmo", {12, -1, 30, 7, 5});
    numbers("g_aIcons", {1, 2, 0, 3, 4});
    numbers("g_aReload", {100, 100, 100, 50});
    Take();
    const std::vector<std::string> bars = Rectangles(*view);
    // Each copy's glyphs by the hundred its box starts at.
    std::map<int, int> glyphsAt;
    for (const BitmapDesc& b : renderer->bitmaps)
        ++glyphsAt[int(b.x0 - 10.0f) / 100];
    EXPECT_EQ(glyphsAt, (std::map<int, int>{{0, 2}, {3, 1}, {4, 1}}));
    // What a player reads: the hidden slot's count is not drawn.
    EXPECT_TRUE(view->DrawsText(u"12"));
    EXPECT_TRUE(view->DrawsText(u"5"));
    EXPECT_FALSE(view->DrawsText(u"30"));
    std::vector<std::string> corners;
    for (const std::string& line : bars) {
        const size_t second = line.find(' ', line.find(',') + 1);  // after the first corner
        corners.push_back(line.substr(0, line.find(' ', second + 1)));
    }
    EXPECT_EQ(corners, (std::vector<std::string>{"Vertices 3 x4 10,20 50,20", "Vertices 3 x4 110,20 150,20",
                                                 "Vertices 3 x4 310,20 330,20"}));
    EXPECT_FALSE(View(R"(FlashMovieDescription {
        Variables = [ { Path = "v"; Kind = "array"; } ];
        TextFields = [ { Name = "T"; Variable = "v"; RepeatVisible = "w"; } ];
    })"));
}

// Labels that follow places on the stage (world markers, a station sign):
// copy k of a field shows element k of its variable at element k of RepeatX
// and RepeatY, RepeatCount caps the copies of fields and widgets alike (the
// arrays keep stale elements past the count), a field without a variable
// shows its own text at each place, and a single RepeatVisible value hides
// every copy.
TEST_F(MovieTextTest, FieldsFollowPlacesAndTheCountCapsTheCopies) {
    auto view = View(R"(FlashMovieDescription {
        Variables = [ { Path = "g_aInfo"; Kind = "array"; }, { Path = "g_aX"; Kind = "array"; },
                      { Path = "g_aY"; Kind = "array"; }, { Path = "g_n"; Kind = "number"; Value = "2"; },
                      { Path = "g_fX"; Kind = "number"; Value = "600"; },
                      { Path = "g_fY"; Kind = "number"; Value = "400"; },
                      { Path = "g_bSign"; Kind = "boolean"; Value = "true"; } ];
        TextFields = [ { Name = "Info"; Variable = "g_aInfo"; Font = "$Code"; X = -20; Y = -10; Width = 100;
                         Height = 30; Size = 20; RepeatX = "g_aX"; RepeatY = "g_aY"; RepeatCount = "g_n";
                         RepeatVisible = "g_bSign"; },
                       { Name = "Use"; Text = "E"; Font = "$Code"; X = 0; Y = 0; Width = 40; Height = 30;
                         Size = 20; RepeatX = "g_fX"; RepeatY = "g_fY"; RepeatVisible = "g_bSign"; } ];
        Widgets = [ { Name = "Plate"; X = -20; Y = -10; Width = 100; Height = 30; RepeatX = "g_aX";
                      RepeatY = "g_aY"; RepeatCount = "g_n"; } ];
    })");
    ASSERT_TRUE(view);
    std::vector<Value> infos(3), xs(3), ys(3);
    const char* const texts[3] = {"AB", "C", "DEF"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(infos[size_t(i)].SetStringUtf8(texts[i]));
        xs[size_t(i)].SetNumber(100.0 + 200.0 * i);
        ys[size_t(i)].SetNumber(50.0 + 100.0 * i);
    }
    ASSERT_TRUE(view->SetVariableArray("g_aInfo", 0, infos.data(), 3));
    ASSERT_TRUE(view->SetVariableArray("g_aX", 0, xs.data(), 3));
    ASSERT_TRUE(view->SetVariableArray("g_aY", 0, ys.data(), 3));
    // Each copy's glyphs by the hundred its box starts at, down and across.
    auto glyphsAt = [&] {
        Take();
        const size_t plates = Rectangles(*view).size();
        std::map<std::pair<int, int>, int> at;
        for (const BitmapDesc& b : renderer->bitmaps)
            ++at[{int(b.y0) / 100, int(b.x0) / 100}];
        return std::pair{at, plates};
    };
    using Places = std::map<std::pair<int, int>, int>;
    EXPECT_EQ(glyphsAt(), std::pair(Places{{{0, 0}, 2}, {{1, 2}, 1}, {{4, 6}, 1}}, size_t(2)));
    // What a player reads is what is drawn: not the copy past the count,
    // nothing of a hidden sign.
    EXPECT_TRUE(view->DrawsText(u"E") && view->DrawsText(u"AB"));
    EXPECT_FALSE(view->DrawsText(u"DEF"));
    ASSERT_TRUE(view->SetVariable("g_bSign", Value::Bool(false)));
    EXPECT_EQ(glyphsAt(), std::pair(Places{}, size_t(2)));
    EXPECT_FALSE(view->DrawsText(u"E") || view->DrawsText(u"AB"));
    ASSERT_TRUE(view->SetVariable("g_n", Value::Number(0.0)));
    EXPECT_EQ(glyphsAt(), std::pair(Places{}, size_t(0)));
    EXPECT_FALSE(View(R"(FlashMovieDescription {
        Variables = [ { Path = "v"; Kind = "array"; } ];
        TextFields = [ { Name = "T"; Variable = "v"; RepeatX = "v"; RepeatCount = "n"; } ];
    })"));
}

// A format outside the fixed list is refused when the description is read.
TEST_F(MovieTextTest, AFormatOutsideTheListIsRefused) {
    EXPECT_FALSE(View(R"(FlashMovieDescription {
        Variables = [ { Path = "v"; Kind = "number"; } ];
        TextFields = [ { Name = "T"; Variable = "v"; Format = "%n%s"; } ];
    })"));
}

}  // namespace
}  // namespace Yx
