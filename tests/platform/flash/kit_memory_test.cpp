/*
 * Checks where the kit's memory comes from, where it goes back to and what happens when it runs
 * out. The first two tests use the heap allocator and the kit's allocation functions directly,
 * across two starts of the kit. The others share one scenario, UseEverything, which loads a movie,
 * drives a view of it and lets both go. Each runs it once before taking its baseline, so that what
 * is built once and kept does not look like a leak.
 */
#include "platform/flash/kit_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "platform/flash/kit_test_fixture.h"
#include "platform/flash/var_ref.h"

namespace Yx {
namespace {

using flashkit::Event;
using flashkit::MovieDef;
using flashkit::MovieView;
using flashkit::Ref;
using flashkit::Value;
using flashkit::VarRef;

// The alignment holds for the address extra bytes into the block, not for the block itself: with
// alignment 16 and extra 4, the block starts 12 bytes past a multiple of 16.
TEST(HeapAllocator, AlignedBlocksPlaceTheirExtraBytes) {
    flashkit::HeapAllocator heap;
    for (size_t alignment : {1, 2, 4, 8, 16, 32}) {
        for (size_t extra = 0; extra <= 13; ++extra) {
            SCOPED_TRACE(std::to_string(alignment) + " " + std::to_string(extra));
            auto* block = static_cast<unsigned char*>(heap.AllocateAligned(40, alignment, extra));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ((reinterpret_cast<uintptr_t>(block) + extra) % alignment, 0u);
            std::memset(block, 0xA5, 40);  // the whole block is usable
            heap.FreeAligned(block);
        }
    }
    // Neither 3 nor 0 is a power of two, so both are refused.
    EXPECT_EQ(heap.AllocateAligned(8, 3, 0), nullptr);
    EXPECT_EQ(heap.AllocateAligned(8, 0, 0), nullptr);
    heap.FreeAligned(nullptr);

    void* block = heap.Reallocate(nullptr, 24);  // a null block allocates
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % flashkit::kAllocatorAlignment, 0u);
    block = heap.Reallocate(block, 4000);
    ASSERT_NE(block, nullptr);
    // The null is the normal answer to a size of 0, not a failure, so the block must not be freed
    // again.
    EXPECT_EQ(heap.Reallocate(block, 0), nullptr);  // frees
}

// Blocks may outlive the Shutdown of the kit that made them. Two are left over from the first
// start, then moved and freed while the second allocator is in place, and each must still reach
// the first.
TEST(KitMemory, BlocksGoBackToTheAllocatorThatMadeThem) {
    test::CountingKitAllocator first;
    test::CountingKitAllocator second;
    EXPECT_EQ(flashkit::KitAlloc(8), nullptr);  // not started
    flashkit::Startup(&first, nullptr);
    void* main = flashkit::KitAlloc(8);
    void* debug = flashkit::KitDebugAlloc(8, flashkit::kDebugTagEventLog, __FILE__, __LINE__);  // no debug path
    ASSERT_NE(main, nullptr);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(first.Live(), 2);
    // Shutdown answers the number of blocks still held: main and debug.
    EXPECT_EQ(flashkit::Shutdown(), 2);
    EXPECT_EQ(flashkit::KitAlloc(8), nullptr);  // ended

    flashkit::Startup(&second, &second.DebugPath());
    void* later = flashkit::KitDebugAlloc(8, flashkit::kDebugTagUndeclared, __FILE__, __LINE__);
    main = flashkit::KitRealloc(main, 4000);  // moved by its own allocator
    ASSERT_NE(main, nullptr);
    // Only the block called later came from the second allocator; moving main did not touch it.
    EXPECT_EQ(second.DebugAllocations(), 1);
    flashkit::KitFree(main);
    flashkit::KitFree(debug);
    flashkit::KitFree(later);
    flashkit::KitFree(nullptr);
    EXPECT_EQ(first.Live(), 0);
    EXPECT_EQ(second.Live(), 0);
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

// Has an entry in each section, so that loading it takes every section's allocations. Its bindings
// answer the scenario's events: load runs one command, key 65 two, and a click on Bar one.
const char* const kWholeMovie = R"(FlashMovieDescription {
    FrameCount = 4;
    Labels = [ { Name = "go"; Frame = 2; } ];
    Imports = [ "Shared.gfx" ];
    Images = [ { Name = "Back"; Width = 8; Height = 8; }, { Name = "Logo"; Width = 4; Height = 4; File = "logo.png"; } ];
    Variables = [ { Path = "g_sTitle"; Kind = "string"; Value = "Hi"; }, { Path = "g_bShow"; Kind = "boolean"; Value = "1"; },
                  { Path = "g_Nav.buttons"; Kind = "array"; } ];
    Fonts = [ "$Menu" ];
    TextFields = [ { Name = "Title"; Text = "x"; Font = "$Menu"; Variable = "g_sTitle"; } ];
    Widgets = [ { Name = "Panel"; Kind = "image"; Width = 8; Height = 8; Image = "Back"; Variable = "g_bShow"; },
                { Name = "Bar"; Width = 100; Height = 4; Color = 0xFF00FF00; } ];
    Bindings = [ { Event = "load"; UserEvent = 1; Commands = [ <"Loaded", "$g_sTitle"> ]; },
                 { Event = "key"; Key = 65; Commands = [ <"L:Begin", "game.X">, <"string", "$g_sTitle"> ]; },
                 { Event = "click"; Widget = "Bar"; Commands = [ <"Clicked", ""> ]; } ];
})";

class KitMemoryTest : public test::FlashKitTest {
protected:
    void SetUp() override {
        FlashKitTest::SetUp();
        opener.Add("Whole.gfx", kWholeMovie);
        opener.Add("Shared.gfx", R"({ Images = [ { Name = "Icon"; Width = 2; Height = 2; } ];
                                       ProvidedFonts = [ "Menu Sans" ]; })");
        // The movie asks for $Menu, which maps to Menu Sans, a font that Shared.gfx lists as
        // provided. The import, the font and the map entry have to agree by name.
        fontMap->Add("$Menu", "Menu Sans", 0, 1.0f);
    }

    // Every operation once; none may crash whatever allocation fails.
    void UseEverything() {
        // Loading or making the view may fail when an allocation is refused, and the run then ends
        // early. The results of the later calls are ignored, since any of them may fail as well.
        Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader->CreateMovie("Whole.gfx"));
        if (!def)
            return;
        def->SetCommandHandler(&commands);
        def->SetUserEventHandler(&userEvents);
        Ref<MovieView> view = Ref<MovieView>::Adopt(def->CreateView());
        if (!view)
            return;
        VarRef title(view.Get(), "g_sTitle");
        title.SetString("Hello there");
        title.SetWString(u"wide", 3);
        // The description declares no such path, so this write takes the route for undeclared
        // variables.
        VarRef misspelt(view.Get(), "g_sTitel");
        misspelt.SetNumber(1);
        // Panel is bound to this variable, so the first Display runs with it false and the second
        // with it true.
        VarRef(view.Get(), "g_bShow").SetBool(false);
        const Value values[] = {Value::Number(1), Value::Number(2)};
        view->SetVariableArray("g_Nav.buttons", 0, values, 2);
        view->SetVariable("_global.template", Value::Bool(true));
        Value copy;
        view->GetVariable("g_Nav.buttons", copy);
        view->GotoLabel("go");
        view->Advance(0.1f);
        view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 65));
        // Down and up at the same point make the click. 50, 2 lies within Bar's 100 by 4 and
        // outside Panel's 8 by 8.
        view->HandleEvent(Event::Mouse(flashkit::kEventMouseDown, 50, 2));
        view->HandleEvent(Event::Mouse(flashkit::kEventMouseUp, 50, 2));
        view->FireCommand("Fired", "$g_sTitle");
        view->Display();
        VarRef(view.Get(), "g_bShow").SetBool(true);
        view->Display();
        MovieInfo info;
        loader->GetMovieInfo("Whole.gfx", info);
    }
    using MovieInfo = flashkit::MovieInfo;
};

TEST_F(KitMemoryTest, NothingOfTheKitComesFromTheEngineAllocator) {
    UseEverything();  // builds the description's attribute lists once
    const int64_t engineBefore = Memory::TotalBytes();
    const int64_t kitBefore = allocator.Live();
    {
        Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader->CreateMovie("Whole.gfx"));
        ASSERT_TRUE(def);
        Ref<MovieView> view = Ref<MovieView>::Adopt(def->CreateView());
        ASSERT_TRUE(view);
        VarRef(view.Get(), "g_sTitle").SetString("Hello there");
        view->Advance(0.5f);
        view->HandleEvent(Event::Key(flashkit::kEventKeyDown, 65));
        view->Display();
        // The definition, the view, its values and its logs live in kit
        // memory; the engine's reader and the loader thread left nothing.
        EXPECT_GT(allocator.Live(), kitBefore);
        EXPECT_GT(allocator.DebugAllocations(), 0);
        // Compared while the definition and the view are still alive; after their release, engine
        // memory they had held would no longer show.
        EXPECT_EQ(Memory::TotalBytes(), engineBefore);
    }
    EXPECT_EQ(allocator.Live(), kitBefore);
}

// Runs the scenario again and again, failing its first allocation, then its second, and so on, one
// in each run. Were there 300 allocations, runs 1 to 300 would each meet a failure and run 301
// would end the loop.
TEST_F(KitMemoryTest, EveryOperationFailsCleanlyWhenMemoryRunsOut) {
    UseEverything();
    const int64_t live = allocator.Live();
    // One command from load, two from the key, one from the click and one from FireCommand.
    ASSERT_EQ(commands.calls.size(), 5u);  // the scenario reaches every binding when memory lasts
    int64_t failedRuns = 0;
    for (int64_t n = 1;; ++n) {
        allocator.FailAt(n);
        const int64_t failuresBefore = allocator.Failures();
        UseEverything();
        // Disarmed before the checks, so that a number not reached in this run cannot fail an
        // allocation later.
        allocator.FailAt(0);
        EXPECT_EQ(allocator.Live(), live) << "allocation " << n << " failed: blocks left behind";
        if (allocator.Failures() == failuresBefore)
            break;  // the whole scenario ran without reaching allocation n
        ++failedRuns;
        // Bounds the loop in case the scenario never runs through without a failure.
        ASSERT_LT(n, 100000);
    }
    // Guards against passing on a scenario that stops early and so tries only a few allocations.
    EXPECT_GT(failedRuns, 100);
}

}  // namespace
}  // namespace Yx
