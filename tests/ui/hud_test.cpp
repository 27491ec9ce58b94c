/*
 * Drives a HUD directly and through the script functions, and checks its line-code slots, message
 * queue, subtitles, element mask, projection and debug drawing. Text enters a slot, the queue or
 * the subtitle, Update moves the clocks by the step it is given, and the tests read the HUD's
 * state or, after Render, the scene's debug layer. The string tables have to be loaded before a
 * line code is translated, and the enums registered before scripts name them. Several hooks are
 * shared by the whole process, so a test that swaps one keeps the returned predecessor and puts it
 * back.
 */
#include "ui/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/data/sound_cue.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "object/script/script_engine_library.h"
#include "object/script/script_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/scene/screen_view.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_test_support.h"
#include "ui/ui_services.h"
#include "ui/ui_test_support.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {
namespace {

// A HUD that records what it shows on its system display.
struct RecordingHud : Hud {
    // Replaces the display call, so what arrives is kept in order. The empty strings that blank
    // the display are recorded too, which lets a test see the gap between two messages.
    void SetSystemMessage(const char* text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// The HUD with the string tables of its line codes.
class HudTest : public test::ScriptFixtureOn<test::RsFixture> {
protected:
    // The base fixture goes first because the script state L and the resource files belong to it.
    // The string pack must be added before the table is loaded from it.
    void SetUp() override {
        test::ScriptFixtureOn<test::RsFixture>::SetUp();
        // A fatal failure here leaves SetUp, and gtest then skips the test body. The trailing
        // blank in "Wave " is deliberate data: a later test appends "3" and expects "Wave 3".
        ASSERT_NE(AddFile("text.pack", {test::StringTableEntry("KTPC081TEXT = \"Hold /BUTTON_A/\"; KTPC083TEXT = "
                                                               "\"Go\"; KTPC084TEXT = \"Wave \";")}),
                  nullptr);
        test::LoadTestStringTable();
        // The enum globals again, now with the HUD's and its priorities.
        RegisterHudEnums();
        RegisterLineCodePriorityNames();
        // Has to follow both registrations, since script lines below use names such as kHUD_Hints
        // and kLCP_High as globals.
        SetEnumGlobals(L);
    }
    void TearDown() override {
        // The table goes before the base fixture takes down the resources it was loaded from.
        StringTableManager::Destroy();
        test::ScriptFixtureOn<test::RsFixture>::TearDown();
    }

    // gtest builds a new fixture for each test, so slots, queue and timers start fresh. The HUD is
    // not the local one until a test registers it.
    RecordingHud hud;
};

// Two slots are filled with lives of 4 s and 1 s. After 0.5 + 0.5 + 0.1 = 1.1 s the script slot is
// over while the hint slot, which ran along underneath, still has time left and becomes the hint
// again.
TEST_F(HudTest, TheHighestActiveSlotIsTheHintAndEachSlotKeepsItsOwnTime) {
    // GetHintText answers an empty string while this element is off, as the end of the test shows,
    // so it has to be on first.
    hud.SetElements(kHUD_Hints);
    hud.DisplayLineCode(LineCode("KTPC083TEXT"), false, 4.0f, kLCP_Hint);
    hud.DisplayText("Script", false, 1.0f, kLCP_Script);
    EXPECT_EQ(hud.GetHintText(), String("Script"));
    hud.Update(0.5f);
    EXPECT_EQ(hud.Slot(kLCP_Hint).elapsed, 0.5f);  // ticking under the script slot
    hud.Update(0.5f);
    // The extra 0.1 takes the slot clearly past its 1.0 s, so the check does not hang on what
    // happens at exact equality.
    hud.Update(0.1f);  // the script slot has run out
    EXPECT_FALSE(hud.Slot(kLCP_Script).active);
    EXPECT_EQ(hud.GetHintText(), String("*KTPC083TEXT"));  // stored untranslated

    hud.AddHider();
    EXPECT_EQ(hud.GetHintText(), String());
    // The hider is taken away before the flag is cleared, so the second empty answer comes from
    // the flag alone.
    hud.RemoveHider();
    hud.SetElementFlag(kHUD_Hints, false);
    EXPECT_EQ(hud.GetHintText(), String());
}

TEST_F(HudTest, DurationsFollowTheTextTheVoiceOrTheCaller) {
    hud.DisplayText("", true, -1.0f, kLCP_Script);  // nothing added: the slot stays clear
    EXPECT_FALSE(hud.Slot(kLCP_Script).active);
    // Automatic duration is half a second per character: one character gives 0.5, and the twelve
    // of "*KTPC083TEXT" give 6 further down.
    hud.DisplayText("x", true, -1.0f, kLCP_Script);
    EXPECT_EQ(hud.Slot(kLCP_Script).duration, 0.5f);
    hud.DisplayText("kept", false, -1.0f, kLCP_High);
    // A hundred seconds is far beyond the 0.5 s of the script slot, so that one ends while the
    // slot with duration -1 stays.
    for (int i = 0; i < 100; ++i)
        hud.Update(1.0f);
    EXPECT_TRUE(hud.Slot(kLCP_High).active);  // -1: until cleared
    EXPECT_FALSE(hud.Slot(kLCP_Script).active);

    // A line with a voice takes the voice's length, and so do the lines
    // after it; the stored text is "*" and the code name.
    const SoundCue::LengthLookup previous = SoundCue::SetLengthLookup([](const SoundCue&, int32_t) { return 2.5f; });
    // The lookup above answers 2.5 for whatever cue it is asked about, so giving this code a voice
    // is enough to give it that length.
    test::SetVoicedLine("KTPC084TEXT", "Wave ", "VO_Wave");
    // The voiced line stands between two unvoiced ones, and the default LineCode is an entry to be
    // skipped. Four entries therefore leave three lines.
    const LineCode lines[] = {LineCode("KTPC083TEXT"), LineCode(), LineCode("KTPC084TEXT"), LineCode("KTPC081TEXT")};
    hud.DisplayLineCodes(lines, 4, true, -1.0f, kLCP_Default);
    EXPECT_EQ(hud.Slot(kLCP_Default).lines.Count(), 3u);  // -1 skipped
    EXPECT_EQ(hud.Slot(kLCP_Default).duration, 2.5f);
    // A count of 1 cuts the array before the voiced line. The duration falls back to text length,
    // which also shows that the earlier 2.5 does not linger in the slot.
    hud.DisplayLineCodes(lines, 1, true, -1.0f, kLCP_Default);
    EXPECT_EQ(hud.Slot(kLCP_Default).duration, 0.5f * 12);  // "*KTPC083TEXT"
    // Undoes the voice, and the next line the lookup, because later tests would otherwise measure
    // with them.
    test::SetVoicedLine("KTPC084TEXT", "Wave ", nullptr);
    SoundCue::SetLengthLookup(previous);

    // A priority outside the four slots names none.
    hud.DisplayText("lost", false, 1.0f, 7);
    // Together with the 7 above, the 4 and the 9 below, this covers indices under and over the
    // range 0 to 3. The slot filled earlier must come through all of them untouched.
    hud.DisplayLineCode(LineCode("KTPC083TEXT"), false, 1.0f, -1);
    hud.SetDebugTextLine("lost", 4, false, 1.0f);
    hud.ClearLineCodeSlot(9);
    EXPECT_TRUE(hud.Slot(kLCP_High).active);
}

// Three queued messages are timed by watching the text change from frame to frame. One with a
// successor waiting is shown for 2.25 s and the last for 4.25 s, 8.75 s in all, so 48 frames of
// 0.25 s (12 s) see the queue run dry.
TEST_F(HudTest, SystemMessagesShowOneAfterTheOtherWhileTheWindowIsActive) {
    // Static storage lets the lambda below read it without a capture.
    static bool active = true;
    UiAppServices services;
    services.isWindowActive = [] { return active; };
    const UiAppServices previous = SetUiAppServices(services);
    for (const char* text : {"one", "two", "three"})
        hud.QueueSystemMessage(text);
    // A quarter is exact in binary floating point, so the summed times can be compared with ==.
    const float dt = 0.25f;
    // Each frame: the times each message was shown.
    std::vector<std::pair<std::string, float>> shownFor;
    float elapsed = 0.0f;
    std::string current;
    for (int frame = 0; frame < 48; ++frame) {
        hud.Update(dt);
        // A change of text closes the interval of the message before it. Empty text is not
        // recorded, as it marks the pause after a message.
        if (hud.SystemMessage().CStr() != current) {
            if (!current.empty())
                shownFor.emplace_back(current, elapsed);
            current = hud.SystemMessage().CStr();
            elapsed = 0.0f;
        }
        // Added after the change check, so the frame in which a message appears counts towards it:
        // nine frames make 2.25.
        elapsed += dt;
    }
    EXPECT_EQ(shownFor, (std::vector<std::pair<std::string, float>>{{"one", 2.25f}, {"two", 2.25f}, {"three", 4.25f}}));
    // The display is blanked after every message, the last included.
    EXPECT_EQ(hud.shown, (std::vector<std::string>{"one", "", "two", "", "three", ""}));

    // In the background the message waits.
    hud.QueueSystemMessage("later");
    // One update with the window active takes the message off the queue. The 100 background frames
    // that follow (25 s) must not take anything off its 4 s timer.
    hud.Update(dt);
    active = false;
    for (int frame = 0; frame < 100; ++frame)
        hud.Update(dt);
    EXPECT_EQ(hud.SystemMessage(), String("later"));
    EXPECT_EQ(hud.SystemMessageTimer(), 4.0f);
    // The variable is static and outlives this test, so a repeated run has to find it true again.
    active = true;
    SetUiAppServices(previous);
}

TEST_F(HudTest, FormattedLineCodesAreQueuedOrShownAtOnce) {
    hud.SetFormattedLineCode(LineCode("KTPC084TEXT"), WString(u"3"), false);
    // A default line code adds no text, which leaves the wide string by itself.
    hud.SetFormattedLineCode(LineCode(), WString(u"bare"), false);
    hud.SetFormattedLineCode(LineCode("KTPC999TEXT"), WString(), false);  // no text: empty
    ASSERT_EQ(hud.SystemMessageQueue().Count(), 3u);
    EXPECT_EQ(hud.SystemMessageQueue()[0], String("Wave 3"));
    EXPECT_EQ(hud.SystemMessageQueue()[1], String("bare"));
    EXPECT_EQ(hud.SystemMessageQueue()[2], String());
    // The last argument bypasses the queue: the text is on display without an Update, and the
    // three queued entries stay unshown.
    hud.SetFormattedLineCode(LineCode("KTPC083TEXT"), WString(u"!"), true);
    EXPECT_EQ(hud.SystemMessage(), String("Go!"));
    EXPECT_EQ(hud.SystemMessageTimer(), 0.5f);
    EXPECT_EQ(hud.shown, std::vector<std::string>{"Go!"});
}

TEST_F(HudTest, SubtitlesRunOutAndElementsHideUnderHiders) {
    hud.SetSubtitle("Incoming", 0.5f);
    EXPECT_TRUE(hud.IsSubtitleShowing());
    // 0.5 - 0.3 - 0.3 would leave -0.1.
    hud.Update(0.3f);
    hud.Update(0.3f);  // below 0: clamped and emptied at once
    EXPECT_EQ(hud.SubtitleTimer(), 0.0f);
    EXPECT_TRUE(hud.SubtitleText().IsEmpty());
    hud.ShowSubtitleText(LineCode("KTPC083TEXT"), 3.0f);
    EXPECT_EQ(hud.SubtitleText(), String("*KTPC083TEXT"));

    hud.SetElements(kHUD_Health | kHUD_Timer);
    EXPECT_TRUE(hud.IsDisplayingElement(kHUD_Health));
    hud.AddHider();  // a HUD-hiding cutscene
    EXPECT_FALSE(hud.IsDisplayingElement(kHUD_Health));
    hud.RemoveHider();
    // Unlike a hider, this empties the mask itself, and the earlier elements have to come back
    // when it is undone.
    hud.HideAll(true);
    EXPECT_EQ(hud.ElementMask(), 0u);
    hud.HideAll(false);
    EXPECT_EQ(hud.ElementMask(), uint32_t(kHUD_Health | kHUD_Timer));

    // Nothing moves while the screen is faded out.
    SceneGraph scene{RenderSettings()};
    // The scene is not handed to the HUD, yet its fade level reaches Update. With a full fade a 5
    // s step takes nothing off a 1 s subtitle.
    scene.Settings().fadeLevel = 1.0f;
    hud.SetSubtitle("Held", 1.0f);
    hud.Update(5.0f);
    EXPECT_EQ(hud.SubtitleTimer(), 1.0f);
}

// A graphics manager of a size, for the stage and the debug text.
class Display {
public:
    // The manager is a single global object, so one Display must be gone before the next is made.
    // Scope takes care of that.
    Display(int32_t width, int32_t height) { GraphicsManager::Create(width, height, 0, nullptr); }
    ~Display() { GraphicsManager::Destroy(); }
};

TEST_F(HudTest, VirtualToScreenFitsTheStageToTheDisplay) {
    // Results are in units of a 1280 x 720 stage. A 1024 x 768 display is 4:3, and 720 * 4 / 3 =
    // 960 units wide, which leaves (1280 - 960) / 2 = 160 at each side: u runs from 160 to 1120.
    // The last case gives -1.28, which is cut to -1 and not floored to -2.
    const struct {
        int32_t width, height;
        float u, v;
        int32_t x, y;
    } cases[] = {
        {1024, 768, 0.0f, 0.0f, 160, 0},    {1024, 768, 1.0f, 1.0f, 1120, 720}, {1280, 720, 1.0f, 1.0f, 1280, 720},
        {1280, 720, 0.5f, 0.25f, 640, 180}, {1280, 720, -0.001f, 0.0f, -1, 0},  // toward zero
    };
    for (const auto& c : cases) {
        // Lives for one pass, so its manager is destroyed before the next size is created.
        Display display(c.width, c.height);
        int32_t x = 0;
        int32_t y = 0;
        Hud::VirtualToScreen(c.u, c.v, x, y);
        EXPECT_EQ(x, c.x) << c.width << "x" << c.height << " " << c.u;
        EXPECT_EQ(y, c.y);
    }
    // The camera's view-projection places the entity.
    test::TestEntities entities;
    Entity* entity = entities.Make("Target", vec3(0.5f, 0.0f, 0.0f));
    ScreenView camera;  // identity: clip space is world space
    // Position plus offset is (0.5, 0.5) in clip space. That gives x = (0.5 + 1) / 2 * 1280 = 960
    // and, with y pointing down on the stage, y = (1 - 0.5) / 2 * 720 = 180.
    const vec2 stage = Hud::ProjectToStage(entity, vec3(0.0f, 0.5f, 0.0f), camera);
    EXPECT_EQ(stage.x, 960.0f);
    EXPECT_EQ(stage.y, 180.0f);
    // Without an entity the offset is not projected either: (1, 1) would have given x = 1280.
    EXPECT_EQ(Hud::ProjectToStage(nullptr, vec3(1.0f, 1.0f, 1.0f), camera).x, 0.0f);
}

TEST_F(HudTest, TheLineCodeTextIsABandOfLinesOnTheDebugLayer) {
    Display display(1280, 720);
    // Declared after the display, so it is destroyed first.
    SceneGraph scene{RenderSettings()};
    GraphicsManager::Get()->CreateFont("DebugFont", 18);
    const Font* font = GraphicsManager::Get()->FindFont("DebugFont");
    ASSERT_NE(font, nullptr);
    hud.SetElements(kHUD_Hints);
    const LineCode lines[] = {LineCode("KTPC081TEXT"), LineCode("KTPC083TEXT")};
    hud.DisplayLineCodes(lines, 2, false, -1.0f, kLCP_Script);
    hud.Render();
    const DebugLayer& layer = scene.GetDebugLayer();
    ASSERT_EQ(layer.Rects().Count(), 1u);
    const DebugRectItem& band = layer.Rects()[0];
    // The band is in fractions of the display while the text rectangles below are in pixels. It
    // keeps 40 pixels from either side and 30 from the bottom, so its top is 720 - 30 - 2 * 18 =
    // 654.
    EXPECT_FLOAT_EQ(band.left, 40.0f / 1280.0f);
    EXPECT_FLOAT_EQ(band.top, 654.0f / 720.0f);  // two lines of 18 above the bottom 30
    EXPECT_FLOAT_EQ(band.right, 1240.0f / 1280.0f);
    EXPECT_FLOAT_EQ(band.bottom, 690.0f / 720.0f);
    EXPECT_EQ(band.colour.a, 0.3f);
    ASSERT_EQ(layer.Texts().Count(), 2u);
    const DebugTextItem& first = layer.Texts()[0];
    EXPECT_EQ(first.text, String("Hold /BUTTON_A/"));  // translated when drawn
    // This text carries the button marker /BUTTON_A/; "Go" has none and is drawn plain.
    EXPECT_TRUE(first.withIcons);
    EXPECT_EQ(first.font, font);
    EXPECT_EQ(first.flags, 3u);
    EXPECT_EQ(first.rect.top, 654);
    EXPECT_EQ(first.rect.bottom, 672);
    const DebugTextItem& second = layer.Texts()[1];
    EXPECT_EQ(second.text, String("Go"));
    EXPECT_FALSE(second.withIcons);
    EXPECT_EQ(second.rect.left, 40);
    EXPECT_EQ(second.rect.right, 1240);
    EXPECT_EQ(second.rect.top, 672);
    EXPECT_EQ(second.rect.bottom, 690);

    // Hidden hints and a fading screen draw nothing (the layer empties when
    // the frame is submitted).
    scene.GetDebugLayer().Clear();
    hud.AddHider();
    hud.Render();
    hud.RemoveHider();
    // Half a fade is enough to stop drawing. The hider has been removed, so this second Render is
    // held back by the fade alone.
    scene.Settings().fadeLevel = 0.5f;
    hud.Render();
    EXPECT_EQ(layer.Texts().Count(), 0u);
    EXPECT_EQ(layer.Rects().Count(), 0u);
}

TEST_F(HudTest, TheLocalHudIsTheResolversOrTheRegisteredOneWhileAGameRuns) {
    // Registering is not enough by itself: the HUD is handed out once a game runs.
    Hud* previous = Hud::SetLocal(&hud);
    EXPECT_EQ(Hud::GetLocal(), nullptr);  // no game
    {
        test::RunningGame game;
        EXPECT_EQ(Hud::GetLocal(), &hud);
        // Static, so the lambda can return its address without a capture.
        static Hud other;
        const Hud::LocalResolver resolver = Hud::SetLocalResolver([] { return &other; });
        EXPECT_EQ(Hud::GetLocal(), &other);
        // The resolver outranks the registered HUD and is shared by the process, so it has to be
        // put back.
        Hud::SetLocalResolver(resolver);
    }
    Hud::SetLocal(previous);
}

// The hud functions: the argument counts each takes, their defaults, and
// nothing (or their fixed answer) without a local HUD.
TEST_F(HudTest, ScriptFunctionsCheckTheirArgumentsAndActOnTheLocalHud) {
    // No game runs yet, so there is no local HUD. select('#', ...) counts returned values: "0"
    // means the function returned nothing at all, not nil.
    ExpectResults({
        {"return type(hud.GetHintText())", "string"},
        {"return select('#', hud.IsDisplayingElement(kHUD_Hints))", "0"},
        {"hud.DisplayText('x') return 1", "1"},
    });
    Hud* previous = Hud::SetLocal(&hud);
    test::RunningGame game;
    // Without a dialog object DisplayWorldDialog would have nowhere to put its entry.
    hud.SetDialog(new VantorModalDialog);
    // The lines run in order on one HUD and build on each other. The second turns hints on, which
    // the later GetHintText answers need; 'Now' covers the line code until slot 3 is cleared; the
    // call without arguments then empties all slots.
    ExpectResults({
        {"return select('#', hud.DisplayElement(kHUD_Hints))", "0"},  // one argument short
        {"hud.DisplayElement(kHUD_Hints, true) return hud.IsDisplayingElement(kHUD_Hints)", "true"},
        {"return select('#', hud.IsDisplayingElement(kHUD_Health, 1))", "0"},
        {"hud.DisplayLineCode('KTPC083TEXT') return hud.GetHintText()", "*KTPC083TEXT"},
        {"hud.DisplayText('Now', nil, kLCP_High) return hud.GetHintText()", "Now"},
        {"hud.ClearLineCodeDisplay(3) return hud.GetHintText()", "*KTPC083TEXT"},
        {"hud.ClearLineCodeDisplay(7) return hud.GetHintText()", "*KTPC083TEXT"},  // no such slot
        {"hud.ClearLineCodeDisplay(1, 2) return hud.GetHintText()", "*KTPC083TEXT"},
        {"hud.ClearLineCodeDisplay() return #hud.GetHintText()", "0"},
        {"hud.DisplayLineCodeWithDuration('KTPC083TEXT') return #hud.GetHintText()", "0"},
        {"hud.DisplayText(12, false, kLCP_Default) return #hud.GetHintText()", "0"},  // not a string
        {"return select('#', hud.GetHintText(1))", "0"},
        {"hud.SetSystemMessage('a', 'b') hud.SetSystemMessage('hello') return 1", "1"},
        {"hud.SetSubtitle('Sub') return 1", "1"},
        {"hud.Toggle(1) hud.SetEnabled() hud.ShowMainMenu(true, 1) return 1", "1"},
        {"hud.DisplayWorldDialog('Title') hud.DisplayWorldDialog('Title', 'Body') return 1", "1"},
        {"hud.DisplayLineCodeWithDuration('KTPC083TEXT', 2.5, kLCP_High) return 1", "1"},
    });
    // The call with two arguments was dropped, so only 'hello' was queued.
    ASSERT_EQ(hud.SystemMessageQueue().Count(), 1u);
    EXPECT_EQ(hud.SystemMessageQueue()[0], String("hello"));
    EXPECT_EQ(hud.SubtitleText(), String("Sub"));
    // The script gave no duration, so this is the default.
    EXPECT_EQ(hud.SubtitleTimer(), 5.0f);
    ASSERT_NE(hud.Dialog()->Top(), nullptr);
    // Depth counts from 0, so this is a single open dialog: the call with a title alone opened
    // nothing.
    EXPECT_EQ(hud.Dialog()->Depth(), 0);
    EXPECT_EQ(hud.Dialog()->Top()->mode, 1);
    EXPECT_FALSE(hud.Dialog()->Top()->pause);
    EXPECT_EQ(hud.Slot(kLCP_High).duration, 2.5f);
    ExpectResults({{"hud.DisplayLineCode('KTPC083TEXT', false) return 1", "1"}});
    EXPECT_EQ(hud.Slot(kLCP_Script).duration, -1.0f);  // without auto duration: until cleared
    // Leaving out the second argument means automatic duration, and leaving out the third means
    // the script slot: twelve characters make 6 s.
    ExpectResults({{"hud.DisplayLineCode('KTPC083TEXT') return 1", "1"}});
    EXPECT_EQ(hud.Slot(kLCP_Script).duration, 0.5f * 12);
    Hud::SetLocal(previous);
}

}  // namespace
}  // namespace Yx
