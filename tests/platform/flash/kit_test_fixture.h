// The set-up most Flash kit tests share: the kit started on a counting
// allocator, a loader over an in-memory opener with a recording renderer,
// log, translator and handlers; and at the end a check that every kit block
// was freed.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/flash/kit_allocator_double.h"
#include "platform/flash/kit_fonts.h"
#include "platform/flash/kit_handlers_double.h"
#include "platform/flash/kit_opener_double.h"
#include "platform/flash/kit_renderer_double.h"
#include "platform/flash/loader.h"
#include "platform/flash/movie_def.h"
#include "platform/flash/movie_view.h"

namespace Yx::test {

class FlashKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        flashkit::Startup(&allocator, &allocator.DebugPath());
        renderer = flashkit::Ref<RecordingKitRenderer>::Adopt(new RecordingKitRenderer);
        config = flashkit::Ref<flashkit::RenderConfig>::Adopt(
            new flashkit::RenderConfig(renderer.Get(), flashkit::kRenderCacheShapes));
        fontMap = new flashkit::FontMap;
        fontLib = new flashkit::FontLib;
        loader = new flashkit::Loader(opener);
        loader->SetRenderConfig(config.Get());
        loader->SetLog(&log);
        loader->SetTranslator(&translator);
        loader->SetImageCreator(&imageCreator);
        loader->SetFontMap(fontMap);
        loader->SetFontLib(fontLib);
    }
    void TearDown() override {
        delete loader;
        delete fontLib;
        delete fontMap;
        config.Reset();
        renderer.Reset();
        EXPECT_EQ(flashkit::Shutdown(), 0) << "kit blocks left live";
        EXPECT_EQ(allocator.Live(), 0);
    }

    // Adds the description as a file and loads it (null on failure), with
    // the recording handlers set on the definition.
    flashkit::Ref<flashkit::MovieDef> Load(const std::string& text,
                                           const std::string& name = "Data/UI/Test/Opt/Test.gfx") {
        opener.Add(name, text);
        auto def = flashkit::Ref<flashkit::MovieDef>::Adopt(loader->CreateMovie(name.c_str()));
        if (def) {
            def->SetCommandHandler(&commands);
            def->SetUserEventHandler(&userEvents);
        }
        return def;
    }
    // A view of a freshly loaded description (null on failure).
    flashkit::Ref<flashkit::MovieView> View(const std::string& text) {
        flashkit::Ref<flashkit::MovieDef> def = Load(text);
        return flashkit::Ref<flashkit::MovieView>::Adopt(def ? def->CreateView() : nullptr);
    }

    CountingKitAllocator allocator;
    MemoryKitOpener opener;
    RecordingKitLog log;
    TableTranslator translator;
    ChoosingImageCreator imageCreator;
    RecordingCommandHandler commands;
    RecordingUserEventHandler userEvents;
    flashkit::Ref<RecordingKitRenderer> renderer;
    flashkit::Ref<flashkit::RenderConfig> config;
    flashkit::FontMap* fontMap = nullptr;
    flashkit::FontLib* fontLib = nullptr;
    flashkit::Loader* loader = nullptr;
};

}  // namespace Yx::test
