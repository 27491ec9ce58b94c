/*
 * Checks a movie view from the outside: each test starts from a view built from one text
 * description, then advances it, sends it events, sets its variables or displays it. The results
 * are read back from the fixture's recording objects, which collect commands, user events, texts
 * offered for translation and renderer calls. Load, frame and label bindings run only inside
 * Advance, while key and click bindings run inside HandleEvent. The records pile up over a test,
 * so they are cleared or taken before a step whose output is compared exactly.
 */
#include "platform/flash/movie_view.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/flash/kit_test_fixture.h"
#include "platform/flash/movie_def.h"
#include "platform/flash/var_ref.h"

namespace Yx {
namespace {

using flashkit::Event;
using flashkit::EventRecord;
using flashkit::MovieDef;
using flashkit::MovieView;
using flashkit::Ref;
using flashkit::Value;
using flashkit::VarRef;

// The tests depend on these numbers. At 10 frames a second one frame lasts 0.1 seconds, and the 20
// frames are numbered 0 to 19. Panel covers x 100 to 300 and y 50 to 150; Button covers x 600 to
// 664 and y 300 to 332. Key 65 has four commands and key 27 has one, whose argument names a
// variable that isn't declared. Changing any of these changes the expected values below.
const char* const kMenu = R"(FlashMovieDescription {
    FrameRate = 10;
    FrameCount = 20;
    Labels = [ { Name = "intro"; Frame = 0; }, { Name = "show"; Frame = 5; }, { Name = "end"; Frame = 19; } ];
    Variables = [
        { Path = "g_iHandle"; Kind = "number"; Value = "42"; },
        { Path = "g_sTitle"; Kind = "undefined"; },
        { Path = "g_bPanel"; Kind = "boolean"; Value = "true"; },
    ];
    Images = [ { Name = "Back"; Width = 64; Height = 32; Color = 0xFF102030; } ];
    TextFields = [
        { Name = "Title"; Text = "*KTPC081TEXT"; Font = "$Menu"; Variable = "g_sTitle"; },
        { Name = "Static"; Text = "Press A"; },
    ];
    Widgets = [
        { Name = "Panel"; X = 100; Y = 50; Width = 200; Height = 100; Color = 0xFF00FF00; Variable = "g_bPanel"; },
        { Name = "Button"; Kind = "image"; X = 600; Y = 300; Width = 64; Height = 32; Image = "Back"; },
    ];
    Bindings = [
        { Event = "load"; Commands = [ <"Loaded", ""> ]; },
        { Event = "frame"; Commands = [ <"Tick", ""> ]; },
        { Event = "label"; Label = "show"; Commands = [ <"Shown", "$g_iHandle"> ]; },
        { Event = "key"; Key = 65; Commands = [ <"L:Begin", "game.CloseModalDialog">, <"number", "1">,
                                                  <"number", "$g_iHandle">, <"L:Exec", ""> ]; },
        { Event = "key"; Key = 27; Commands = [ <"$g_iHandle", "$nothing"> ]; },
        { Event = "click"; Widget = "Button"; UserEvent = 3; Commands = [ <"Clicked", "Button"> ]; },
    ];
})";

class MovieViewTest : public test::FlashKitTest {
protected:
    void SetUp() override {
        // The base comes first because the translator and the view used below rely on what it sets
        // up.
        FlashKitTest::SetUp();
        // Filled before the view is made, so the entries are there whenever the view first offers
        // its texts.
        translator.table[u"*KTPC081TEXT"] = u"Welcome";
        translator.table[u"Bye"] = u"Ciao";
        view = FlashKitTest::View(kMenu);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the view without checking it.
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        // The view goes before the base fixture that it was made through. A test may have reset it
        // already, so this must also work on an empty reference.
        view.Reset();
        FlashKitTest::TearDown();
    }
    // The commands handled so far as "command(argument)", then forgotten.
    std::vector<std::string> TakeCommands() {
        std::vector<std::string> taken;
        for (const auto& call : commands.calls)
            taken.push_back(call.command + "(" + call.argument + ")");
        // Clearing here means the next call returns only what was raised since this one.
        commands.calls.clear();
        return taken;
    }
    using Commands = std::vector<std::string>;

    Ref<MovieView> view;
};

TEST_F(MovieViewTest, LabelsAndFramesStepAtTheDescriptionsRate) {
    EXPECT_EQ(view->CurrentFrame(), 0u);
    EXPECT_EQ(view->CurrentLabel(), "intro");
    EXPECT_FALSE(view->GotoLabel("missing"));
    EXPECT_TRUE(view->GotoLabel("show"));
    EXPECT_EQ(view->CurrentFrame(), 5u);
    EXPECT_EQ(view->CurrentLabel(), "show");
    EXPECT_TRUE(commands.calls.empty());  // bindings wait for the next advance

    view->Advance(0.0f);  // load first, then the label reached; no frame stepped
    EXPECT_EQ(TakeCommands(), (Commands{"Loaded()", "Shown(42)"}));
    view->Advance(0.25f);  // 2.5 frames at 10 a second
    EXPECT_EQ(view->CurrentFrame(), 7u);
    view->Advance(0.05f);  // the half frame carried over completes one
    EXPECT_EQ(view->CurrentFrame(), 8u);
    // The frame binding runs once for an Advance that steps, not once for each frame: three frames
    // passed in two calls, and there are two Ticks.
    EXPECT_EQ(TakeCommands(), (Commands{"Tick()", "Tick()"}));
    view->Advance(1.1f);  // 11 frames: onto the label at 19
    EXPECT_EQ(view->CurrentFrame(), 19u);
    EXPECT_EQ(view->CurrentLabel(), "end");
    view->Advance(0.1f);  // wraps to frame 0, which holds "intro"
    EXPECT_EQ(view->CurrentFrame(), 0u);
    EXPECT_EQ(view->CurrentLabel(), "intro");

    // Stalls and bad steps neither spin nor move backwards.
    commands.calls.clear();
    // This would be ten thousand million frames, more than 32 bits can count, yet the result must
    // still be a frame from 0 to 19.
    view->Advance(1.0e9f);
    EXPECT_LT(view->CurrentFrame(), 20u);
    const uint32_t frame = view->CurrentFrame();
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        view->Advance(bad);
    EXPECT_EQ(view->CurrentFrame(), frame);

    // The label's bindings run again each time it is reached.
    EXPECT_TRUE(view->GotoLabel("show"));
    commands.calls.clear();
    // A zero step is enough to run the waiting label binding. No Loaded appears, because the load
    // binding has already run in the first Advance.
    view->Advance(0.0f);
    EXPECT_EQ(TakeCommands(), (Commands{"Shown(42)"}));
}

// Frames are sent to by number too; a stopped movie keeps its frame while
// its label bindings still run.
TEST_F(MovieViewTest, AStoppedMovieKeepsTheFrameItWasSentTo) {
    // Gets the load binding out of the way, so the list checked later holds the label's command
    // alone.
    view->Advance(0.0f);
    commands.calls.clear();
    view->GotoFrame(5);
    EXPECT_EQ(view->CurrentLabel(), "show");
    view->SetPlaying(false);
    EXPECT_FALSE(view->IsPlaying());
    // Ten frames' worth of time. The movie stays on 5, and no Tick is raised because nothing
    // stepped.
    view->Advance(1.0f);
    EXPECT_EQ(view->CurrentFrame(), 5u);
    EXPECT_EQ(TakeCommands(), (Commands{"Shown(42)"}));
    view->GotoFrame(1000);  // past the end: the last frame
    EXPECT_EQ(view->CurrentFrame(), 19u);
    view->SetPlaying(true);
    // One frame from 19 wraps to 0. This also shows that the second spent stopped was not saved
    // up: eleven frames from 19 would have ended on 10.
    view->Advance(0.1f);
    EXPECT_EQ(view->CurrentFrame(), 0u);
}

TEST_F(MovieViewTest, KeysAndClicksRaiseTheirCommandsInsideHandleEvent) {
    // Stays installed for the whole test, so every command raised below also checks that the
    // handler is given the view that raised it.
    commands.onCall = [&](MovieView* caller, const std::string&) { EXPECT_EQ(caller, view.Get()); };
    EXPECT_TRUE(view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 65)));
    EXPECT_EQ(TakeCommands(), (Commands{"L:Begin(game.CloseModalDialog)", "number(1)", "number(42)", "L:Exec()"}));
    // The result says that the kind of event was accepted, not that a binding ran: a key release
    // and the unbound key 66 both return true and raise nothing.
    EXPECT_TRUE(view->HandleEvent(Event::Key(flashkit::kEventKeyUp, 65)));
    EXPECT_TRUE(view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 66)));
    EXPECT_TRUE(commands.calls.empty());
    // The command text is never substituted; a missing variable gives "".
    EXPECT_TRUE(view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 27)));
    EXPECT_EQ(TakeCommands(), (Commands{"$g_iHandle()"}));
    // A value written by the game reaches the argument.
    EXPECT_TRUE(VarRef(view.Get(), "g_iHandle").SetNumber(7.5));
    // A command fired directly gets the same argument substitution as one from a binding, and 7.5
    // is written without padding zeros.
    view->FireCommand("Cmd", "$g_iHandle");
    EXPECT_EQ(TakeCommands(), (Commands{"Cmd(7.5)"}));

    // A click: pressed and released on the widget, in viewport pixels.
    EXPECT_TRUE(view->HandleEvent(Event::Mouse(flashkit::kEventMouseDown, 620, 310)));
    EXPECT_TRUE(view->HandleEvent(Event::Mouse(flashkit::kEventMouseUp, 660, 330)));
    EXPECT_EQ(TakeCommands(), (Commands{"Clicked(Button)"}));
    // The binding's UserEvent goes out beside its command, paired with the view it came from.
    ASSERT_EQ(userEvents.events.size(), 1u);
    EXPECT_EQ(userEvents.events[0].first, view.Get());
    EXPECT_EQ(userEvents.events[0].second, 3u);
    // Released elsewhere, or with another button: no click.
    view->HandleEvent(Event::Mouse(flashkit::kEventMouseDown, 620, 310));
    view->HandleEvent(Event::Mouse(flashkit::kEventMouseUp, 10, 10));
    view->HandleEvent(Event::Mouse(flashkit::kEventMouseDown, 620, 310, 1));
    view->HandleEvent(Event::Mouse(flashkit::kEventMouseUp, 620, 310, 1));
    EXPECT_TRUE(commands.calls.empty());
    // A half-size viewport maps its pixels onto the whole stage.
    flashkit::Viewport half = view->GetViewport();
    // At half of 1280x720, pixel 310,155 doubles to 620,310, which is on Button. Taken unscaled it
    // would miss both widgets.
    half.width = 640;
    half.height = 360;
    view->SetViewport(half);
    view->HandleEvent(Event::Mouse(flashkit::kEventMouseDown, 310, 155));
    view->HandleEvent(Event::Mouse(flashkit::kEventMouseUp, 310, 155));
    EXPECT_EQ(TakeCommands(), (Commands{"Clicked(Button)"}));

    // Unknown kinds are ignored and not logged.
    const uint32_t logged = view->Events().Count();
    EXPECT_FALSE(view->HandleEvent(Event::Key(0, 65)));
    EXPECT_FALSE(view->HandleEvent(Event::Key(7, 65)));
    EXPECT_EQ(view->Events().Count(), logged);
}

TEST_F(MovieViewTest, TheEventLogKeepsEventsAndCommandsInOrder) {
    view->HandleEvent(Event::Mouse(flashkit::kEventMouseMove, 3, 4));
    view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 27, 'x', 9));
    const auto& events = view->Events();
    // Two events were sent but three entries exist: the key's binding adds its command after the
    // key that caused it.
    ASSERT_EQ(events.Count(), 3u);
    EXPECT_EQ(events[0].kind, EventRecord::Kind::kEvent);
    EXPECT_EQ(events[0].event.kind, uint32_t(flashkit::kEventMouseMove));
    EXPECT_EQ(events[0].event.y, 4);
    EXPECT_EQ(events[1].event.charCode, 'x');
    EXPECT_EQ(events[1].event.word, 9u);
    EXPECT_EQ(events[2].kind, EventRecord::Kind::kCommand);
    EXPECT_EQ(events[2].command, "$g_iHandle");
    EXPECT_GT(allocator.DebugAllocations(), 0);  // the log is a diagnostic record

    // Once the log is at its limit, old entries must give way rather than new ones being refused,
    // so the last move, with x 2999, is still at the back.
    for (int i = 0; i < 3000; ++i)
        view->HandleEvent(Event::Mouse(flashkit::kEventMouseMove, i, 0));
    EXPECT_LE(view->Events().Count(), MovieView::kMaxLogEntries);
    EXPECT_EQ(view->Events().Back().event.x, 2999);
}

TEST_F(MovieViewTest, HandlersBelongToTheDefinition) {
    opener.Add("Other.gfx", kMenu);
    Ref<MovieDef> other = Ref<MovieDef>::Adopt(loader->CreateMovie("Other.gfx"));
    ASSERT_TRUE(other);
    test::RecordingCommandHandler otherCommands;
    // The handler is set on the definition, and the view created from it below is never given one
    // itself.
    other->SetCommandHandler(&otherCommands);
    Ref<MovieView> otherView = Ref<MovieView>::Adopt(other->CreateView());
    otherView->HandleEvent(Event::Key(flashkit::kEventKeyDown, 27));
    view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 27));
    // One key press in each view gives one call in each handler. A handler shared between
    // definitions would show two calls in one and none in the other.
    EXPECT_EQ(otherCommands.calls.size(), 1u);
    EXPECT_EQ(commands.calls.size(), 1u);
    // Without a handler the commands go nowhere (and are still logged).
    other->SetCommandHandler(nullptr);
    otherView->HandleEvent(Event::Key(flashkit::kEventKeyDown, 27));
    EXPECT_EQ(otherView->Events().Back().command, "$g_iHandle");
}

TEST_F(MovieViewTest, AHandlerMayReleaseTheViewItIsCalledFrom) {
    // The reference is emptied during the call, so the call has to be made through a plain
    // pointer. That pointer must not be used once HandleEvent returns.
    MovieView* raw = view.Get();
    const int64_t liveBefore = allocator.Live();
    commands.onCall = [&](MovieView*, const std::string& command) {
        // This is the first of the key's four commands, so three are still to run when the
        // reference is dropped, one of them reading a variable of the view.
        if (command == "L:Begin")
            view.Reset();  // the owner's last reference goes mid-binding
    };
    EXPECT_TRUE(raw->HandleEvent(Event::Key(flashkit::kEventKeyDown, 65)));
    EXPECT_EQ(commands.calls.size(), 4u);     // the binding ran to its end
    EXPECT_LT(allocator.Live(), liveBefore);  // and the view went afterwards
}

TEST_F(MovieViewTest, BindingsThatReenterTheirViewStop) {
    commands.onCall = [&](MovieView* caller, const std::string& command) {
        if (command == "$g_iHandle")
            caller->HandleEvent(Event::Key(flashkit::kEventKeyDown, 27));  // sends its own key again
        if (command == "Tick")
            caller->Advance(1.0f);  // nested advances do nothing
    };
    view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 27));
    // The binding has a single command, so four calls mean the outer key press and three nested
    // ones ran before the next was stopped.
    EXPECT_EQ(commands.calls.size(), 4u);
    commands.calls.clear();
    view->Advance(0.1f);
    EXPECT_EQ(TakeCommands(), (Commands{"Loaded()", "Tick()"}));
    // The outer step of 0.1 seconds gives one frame. Had the nested second counted, the view would
    // be on frame 11.
    EXPECT_EQ(view->CurrentFrame(), 1u);
}

TEST_F(MovieViewTest, TextFieldsShowWhatTheTranslatorReplaces) {
    // The field's variable is undefined, so its own Text is used, and the translator has an entry
    // for that.
    EXPECT_EQ(view->ShownText("Title"), u"Welcome");
    EXPECT_EQ(view->ShownText("Static"), u"Press A");  // offered, not replaced
    // The exact list shows that each text is offered once, in field order, even when there is no
    // replacement for it.
    EXPECT_EQ(translator.offered, (std::vector<std::u16string>{u"*KTPC081TEXT", u"Press A"}));

    VarRef title(view.Get(), "g_sTitle");
    // Text that comes from a variable is offered to the translator as well, so "Bye" is shown as
    // "Ciao". Numbers take the same path after being turned into text.
    EXPECT_TRUE(title.SetString("Bye"));
    EXPECT_EQ(view->ShownText("Title"), u"Ciao");
    EXPECT_TRUE(title.SetString("Plain"));
    EXPECT_EQ(view->ShownText("Title"), u"Plain");
    EXPECT_TRUE(view->SetVariable("g_sTitle", Value::Number(5)));
    EXPECT_EQ(view->ShownText("Title"), u"5");
    EXPECT_EQ(translator.offered.back(), u"5");
    EXPECT_EQ(view->ShownText("Nothing"), u"");

    // A field's font goes through the map (unmapped: the movie's name).
    const flashkit::FieldFont* font = view->GetDef()->FieldFontOf("Title");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->name, "$Menu");
    EXPECT_FALSE(font->found);
}

TEST_F(MovieViewTest, DisplayDrawsEachShownWidgetWithCachedShapes) {
    // The checks below pick lines by position, so the record has to start at this Display's first
    // line.
    renderer->lines.clear();
    view->Display();
    // Each rectangle is four corners and two triangles that share the edge from corner 1 to corner
    // 2. The bitmap matrix maps stage positions to 0 to 1 across Button: 1/64 is 0.015625 and
    // -600/64 is -9.375 for x, 1/32 is 0.03125 and -300/32 is -9.375 for y. Vertices and indices
    // have a cache block each, so two shapes use blocks 1 to 4.
    const std::vector<std::string> first = {
        "BeginDisplay 00000000 1280x720 0,0 1280x720 visible 0,0 1280,720",
        "FillColor ff00ff00",
        "Vertices 3 x4 100,50 300,50 100,150 300,150 cache #1 new",
        "Indices 1 x6 0 1 2 2 1 3 cache #2 new",
        "DrawTriangles 0 0 4 0 2",
        "FillBitmap #1 0.015625 0 -9.375 0 0.03125 -9.375",
        "Vertices 3 x4 600,300 664,300 600,332 664,332 cache #3 new",
        "Indices 1 x6 0 1 2 2 1 3 cache #4 new",
        "DrawTriangles 0 0 4 0 2",
        "EndDisplay",
    };
    EXPECT_EQ(renderer->lines, first);

    // Unchanged shapes pass the same providers, holding their blocks.
    renderer->lines.clear();
    view->Display();
    EXPECT_EQ(renderer->lines[2], "Vertices 3 x4 100,50 300,50 100,150 300,150 cache #1 kept");
    EXPECT_EQ(renderer->lines[7], "Indices 1 x6 0 1 2 2 1 3 cache #4 kept");

    // A shape that goes releases its blocks; shown again it starts anew.
    ASSERT_TRUE(VarRef(view.Get(), "g_bPanel").SetBool(false));
    // Cleared after the variable is set, so the release lines can only come from the next Display,
    // which gives up the hidden shape's blocks before drawing Button.
    renderer->lines.clear();
    view->Display();
    EXPECT_EQ(renderer->lines[1], "ReleaseCache #1");
    EXPECT_EQ(renderer->lines[2], "ReleaseCache #2");
    EXPECT_EQ(renderer->lines[3], "FillBitmap #1 0.015625 0 -9.375 0 0.03125 -9.375");
    // A visibility variable need not be a boolean: the number 1 shows the widget too. Its vertices
    // get block 5, as the numbers of released blocks are not used again.
    ASSERT_TRUE(VarRef(view.Get(), "g_bPanel").SetNumber(1));
    renderer->lines.clear();
    view->Display();
    EXPECT_EQ(renderer->lines[2], "Vertices 3 x4 100,50 300,50 100,150 300,150 cache #5 new");

    // The background: alpha and colour share one word.
    view->SetBackgroundColor(0xFF336699u);
    view->SetBackgroundAlpha(0.5f);
    // Half of 255 is 127.5, which becomes 128, or 0x80, in the top byte while the colour bits
    // stay. Setting the colour replaces the whole word, so setting 0 also takes the alpha to 0.
    EXPECT_EQ(view->BackgroundColor(), 0x80336699u);
    view->SetBackgroundColor(0);
    EXPECT_EQ(view->BackgroundAlpha(), 0.0f);

    // An image shown through another texture, and its own again.
    auto* button = static_cast<flashkit::ImageResource*>(view->GetDef()->GetResource("Back"));
    ASSERT_NE(button, nullptr);
    Ref<flashkit::Texture> live = Ref<flashkit::Texture>::Adopt(renderer->CreateTexture());
    button->ShowTexture(live.Get());
    renderer->lines.clear();
    view->Display();
    // The first 13 characters end just after the texture number, so only the texture is compared
    // and not the matrix.
    EXPECT_EQ(renderer->lines[5].substr(0, 13), "FillBitmap #2");
    button->ShowOwnTexture();
    renderer->lines.clear();
    view->Display();
    EXPECT_EQ(renderer->lines[5].substr(0, 13), "FillBitmap #1");

    view.Reset();  // the view's shapes go with it
    EXPECT_EQ(renderer->LiveBlocks(), 0);
}

TEST_F(MovieViewTest, WithoutTheCacheFlagNoProviderIsPassed) {
    // Cleared before the second movie is loaded; the fixture's own view was made earlier, in
    // SetUp.
    config->SetFlags(0);
    opener.Add("Plain.gfx", kMenu);
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader->CreateMovie("Plain.gfx"));
    ASSERT_TRUE(def);
    Ref<MovieView> plain = Ref<MovieView>::Adopt(def->CreateView());
    renderer->lines.clear();
    plain->Display();
    EXPECT_EQ(renderer->lines[2], "Vertices 3 x4 100,50 300,50 100,150 300,150");
    // The fixture's view is never displayed in this test, so it holds no blocks that could add to
    // this count.
    EXPECT_EQ(renderer->LiveBlocks(), 0);
}

}  // namespace
}  // namespace Yx
