// The mission's movies as the player sees them, loaded from data/UI/Movies
// and drawn with the baked test font: every text reads over a bright or a
// dark world (an outline, or a backing widget under it), no text box
// overlaps another (the weapon slots' counts, the timer, the subtitles'
// band, the tutorial card), every drawn glyph stays inside its box, and the
// numbers read as the player expects (a clock, no unlimited count).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/flash/glyph_cache.h"
#include "platform/flash/kit_test_fixture.h"
#include "platform/gfx/text_test_support.h"

namespace Yx {
namespace hud_movies_layout_test {
namespace {

using flashkit::Ref;
using flashkit::Value;

std::string MovieText(const std::string& name) {
    std::ifstream in(std::string(YX_UI_TEST_DIR) + "/../../data/UI/Movies/" + name + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Box {
    std::string name;
    float x0, y0, x1, y1;
    bool Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool Holds(float ax0, float ay0, float ax1, float ay1) const {
        return ax0 >= x0 && ay0 >= y0 && ax1 <= x1 && ay1 <= y1;
    }
};

Value Text(std::u16string_view text) {
    Value value;
    EXPECT_TRUE(value.SetString(text));
    return value;
}

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << b.name << " (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

// The copies a repeated element shows in the test: the weapon rows hold
// four slots, a single element one.
constexpr int kCopies = 4;

template <typename Def>
void AddBoxes(const Def& def, const std::string& movie, float grow, std::vector<Box>& out) {
    const bool stepped = def.repeatStepX != 0.0f || def.repeatStepY != 0.0f;
    for (int k = 0; k < (stepped ? kCopies : 1); ++k) {
        const float x = def.x + float(k) * def.repeatStepX;
        const float y = def.y + float(k) * def.repeatStepY;
        out.push_back({movie + "." + std::string(def.name.View()) + "[" + std::to_string(k) + "]", x - grow, y - grow,
                       x + def.width + grow, y + def.height + grow});
    }
}

class HudMoviesLayout : public test::FlashKitTest {
protected:
    void SetUp() override {
        FlashKitTest::SetUp();
        glyphs = Ref<flashkit::GlyphCache>::Adopt(flashkit::GlyphCache::Create(gfx::test::BakedAtlas(), *renderer));
        ASSERT_TRUE(glyphs);
        loader->SetGlyphCache(glyphs.Get());
        fonts = Load(R"(FlashMovieDescription {
            ProvidedFonts = [ "Sans" ];
            FontFaces = [ { Name = "Sans"; Face = 0; } ];
        })",
                     "Fonts.gfx");
        ASSERT_TRUE(fonts);
        fontLib->AddFontsFrom(fonts.Get());
        fontMap->Add("$Menu", "Sans", flashkit::kFontNormal, 1.0f);
        translator.table[u"TUTC001TEXT"] = u"Enter / E / A: continue";
        for (const char* name :
             {"HUD", "Subtitles", "TC_Basic", "HUDAnnotations", "HUD3DSpace", "TextChat", "AlertString"}) {
            Ref<flashkit::MovieDef> def =
                Load(MovieText(name), std::string("Data/UI/") + name + "/Opt/" + name + ".gfx");
            ASSERT_TRUE(def) << name;
            defs.push_back({name, def});
        }
    }
    void TearDown() override {
        defs.clear();
        fonts.Reset();
        glyphs.Reset();
        FlashKitTest::TearDown();
    }
    const Ref<flashkit::MovieDef>& Def(const std::string& name) const {
        for (const auto& [n, def] : defs)
            if (n == name)
                return def;
        static const Ref<flashkit::MovieDef> none;
        return none;
    }
    static void SetArray(flashkit::MovieView& view, const char* path, double value) {
        Value values[kCopies];
        for (Value& v : values)
            v = Value::Number(value);
        EXPECT_TRUE(view.SetVariableArray(path, 0, values, kCopies)) << path;
    }
    // The HUD as in a mission at its fullest: four slots in every row,
    // three-digit counts, a long objective, a running countdown.
    Ref<flashkit::MovieView> FullHud(double ammo) {
        auto view = Ref<flashkit::MovieView>::Adopt(Def("HUD")->CreateView());
        if (!view)
            return view;
        for (const char* row : {"LT", "LB", "RT", "RB"}) {
            SetArray(*view, ("g_" + std::string(row) + "Icons").c_str(), 3);
            SetArray(*view, ("g_" + std::string(row) + "Ammo").c_str(), ammo);
            SetArray(*view, ("g_" + std::string(row) + "Reload").c_str(), 100);
        }
        EXPECT_TRUE(view->SetVariable("g_MissionObjective", Text(u"Hold the gate until the convoy is through")));
        EXPECT_TRUE(view->SetVariable("g_CurrentHealth", Value::Number(450)));
        EXPECT_TRUE(view->SetVariable("g_ScrapCount", Value::Number(9999)));
        EXPECT_TRUE(view->SetVariable("g_MissionTimer", Value::Number(599.2)));
        return view;
    }

    Ref<flashkit::GlyphCache> glyphs;
    Ref<flashkit::MovieDef> fonts;
    std::vector<std::pair<std::string, Ref<flashkit::MovieDef>>> defs;
};

// A text over the world is outlined; one without an outline sits on a
// widget of its movie that backs it (nearly opaque).
TEST_F(HudMoviesLayout, EveryTextHasAnOutlineOrABacking) {
    for (const auto& [movie, def] : defs) {
        for (const flashkit::TextFieldDef& field : def->TextFields()) {
            SCOPED_TRACE(movie + "." + std::string(field.name.View()));
            if (field.outline != 0) {
                EXPECT_GE(field.outline >> 24, 0xC0u);
                EXPECT_GE(field.outlineWidth, 1.5f);
                continue;
            }
            std::vector<Box> copies;
            std::vector<Box> backings;
            AddBoxes(field, movie, 0.0f, copies);
            for (const flashkit::WidgetDef& widget : def->Widgets())
                if ((widget.color >> 24) >= 0xC0u)
                    AddBoxes(widget, movie, 0.0f, backings);
            bool backed = true;
            for (const Box& copy : copies) {
                bool under = false;
                for (const Box& backing : backings)
                    under |= backing.Holds(copy.x0, copy.y0, copy.x1, copy.y1);
                backed &= under;
            }
            EXPECT_TRUE(backed) << "neither outlined nor backed";
        }
    }
}

// No two text boxes of the HUD, the subtitles and the system messages
// overlap (outlines included), nor does the tutorial card's panel cover
// any of them, nor any HUD bar a text.
TEST_F(HudMoviesLayout, TextBoxesAndTheCardNeverCoverEachOther) {
    std::vector<Box> texts;
    for (const char* movie : {"HUD", "Subtitles", "AlertString"})
        for (const flashkit::TextFieldDef& field : Def(movie)->TextFields())
            AddBoxes(field, movie, field.outlineWidth, texts);
    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b)
            EXPECT_FALSE(texts[a].Overlaps(texts[b])) << texts[a] << " and " << texts[b];

    // The card's whole panel against the subtitles and the HUD's texts
    // (the HUD hides under a card, but a line spoken meanwhile shows).
    std::vector<Box> card;
    for (const flashkit::WidgetDef& widget : Def("TC_Basic")->Widgets())
        AddBoxes(widget, "TC_Basic", 0.0f, card);
    ASSERT_FALSE(card.empty());
    for (const Box& panel : card)
        for (const Box& text : texts)
            EXPECT_FALSE(panel.Overlaps(text)) << panel << " and " << text;

    // A HUD widget under a text is the text's own backing (a slot's square)
    // or none: the bars, the compass and the emplacements keep clear.
    std::vector<Box> bars;
    for (const flashkit::WidgetDef& widget : Def("HUD")->Widgets())
        if (widget.width < 1280.0f)  // the downed overlay covers everything on purpose
            AddBoxes(widget, "HUD", 0.0f, bars);
    for (const Box& text : texts) {
        for (const Box& bar : bars) {
            const bool backing = bar.x0 <= text.x0 + 2.0f && bar.x1 >= text.x1 - 2.0f && bar.y0 <= text.y0 + 2.0f &&
                                 bar.y1 >= text.y1 - 2.0f;
            EXPECT_TRUE(!bar.Overlaps(text) || backing) << bar << " and " << text;
        }
    }
}

// Drawn at their fullest, every glyph (its outline included) of the HUD
// and the card stays in a text box of its movie: a count too wide for its
// slot would spill into the next one.
TEST_F(HudMoviesLayout, DrawnGlyphsStayInsideTheirBoxes) {
    auto hud = FullHud(999);
    ASSERT_TRUE(hud);
    auto card = Ref<flashkit::MovieView>::Adopt(Def("TC_Basic")->CreateView());
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->SetVariable("cardname", Text(u"Defend the headquarters")));
    Value info[4];
    for (Value& line : info)
        line = Text(u"Scrap buys emplacements at the pads");
    ASSERT_TRUE(card->SetVariableArray("info", 0, info, 4));
    for (const auto& [name, view] : {std::pair{"HUD", hud}, std::pair{"TC_Basic", card}}) {
        SCOPED_TRACE(name);
        std::vector<Box> boxes;
        for (const flashkit::TextFieldDef& field : Def(name)->TextFields())
            AddBoxes(field, name, field.outlineWidth, boxes);
        renderer->bitmaps.clear();
        view->Display();
        view->Display();  // the glyphs drawn once the cache holds them
        ASSERT_GT(renderer->bitmaps.size(), 100u);
        for (const flashkit::BitmapDesc& glyph : renderer->bitmaps) {
            bool inside = false;
            for (const Box& box : boxes)
                inside |= box.Holds(glyph.x0, glyph.y0, glyph.x1, glyph.y1);
            EXPECT_TRUE(inside) << "a glyph at (" << glyph.x0 << ", " << glyph.y0 << ")-(" << glyph.x1 << ", "
                                << glyph.y1 << ") outside every text box";
        }
    }
}

// The timer reads minutes and seconds and nothing before a countdown runs;
// an endless clip writes no count on its slot; health and scrap are whole.
TEST_F(HudMoviesLayout, NumbersReadAsTheyMean) {
    auto hud = FullHud(2147483647.0);
    ASSERT_TRUE(hud);
    EXPECT_EQ(std::u16string(hud->ShownText("Timer")), u"10:00");
    ASSERT_TRUE(hud->SetVariable("g_MissionTimer", Value::Number(-0.0267946291714906)));
    EXPECT_EQ(std::u16string(hud->ShownText("Timer")), u"0:00");
    ASSERT_TRUE(hud->SetVariable("g_MissionTimer", Value::Number(-1)));
    EXPECT_EQ(std::u16string(hud->ShownText("Timer")), u"");
    EXPECT_EQ(std::u16string(hud->ShownText("Health")), u"450");
    EXPECT_EQ(std::u16string(hud->ShownText("Scrap")), u"9999");

    auto fresh = Ref<flashkit::MovieView>::Adopt(Def("HUD")->CreateView());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(std::u16string(fresh->ShownText("Timer")), u"") << "no countdown before the mission sets one";

    // The unlimited counts draw no glyph: only the texts above do.
    renderer->bitmaps.clear();
    hud->Display();
    hud->Display();
    for (const flashkit::BitmapDesc& glyph : renderer->bitmaps)
        EXPECT_FALSE(glyph.y0 >= 500.0f && glyph.y1 <= 600.0f) << "a count drawn at y " << glyph.y0;
}

}  // namespace
}  // namespace hud_movies_layout_test
}  // namespace Yx
