// Fuzz target of the Flash kit's movie descriptions: any input is a movie
// file (and the file it may import under the name "Import.gfx") read
// through an in-memory opener; when it loads, a view is made, advanced,
// handed a key and a click, and displayed. Nothing may crash, read past the
// input or leak: every kit block must be freed at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/trace.h"
#include "platform/flash/kit_file.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/loader.h"
#include "platform/flash/movie_def.h"
#include "platform/flash/movie_view.h"
#include "platform/flash/playback_renderer.h"
#include "platform/flash/var_ref.h"

namespace {

using namespace Yx::flashkit;

// "Movie.gfx" is the input up to its first form feed, "Import.gfx" the rest.
class SplitOpener final : public FileOpener {
public:
    SplitOpener(const uint8_t* data, size_t size) : m_data(data), m_size(size) {
        const void* split = std::memchr(data, '\f', size);
        m_first = split != nullptr ? size_t(static_cast<const uint8_t*>(split) - data) : size;
    }
    File* OpenFile(const char* name) override {
        const std::string_view file(name);
        if (file == "Movie.gfx")
            return new MemoryFile(m_data, m_first);
        if (file == "Import.gfx" && m_first < m_size)
            return new MemoryFile(m_data + m_first + 1, m_size - m_first - 1);
        return nullptr;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_first;
};

class Commands final : public CommandHandler {
public:
    void Callback(MovieView* view, const char*, const char* argument) override {
        // What a program does: write back what it was sent.
        VarRef(view, "g_sLast").SetString(argument);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HeapAllocator heap;
    static ForwardingDebugAllocator debug(heap);
    static const bool quiet = [] {
        Yx::Trace::SetDebugOutput(false);
        return true;
    }();
    (void)quiet;
    Startup(&heap, &debug);
    {
        SplitOpener opener(data, size);
        Commands commands;
        Ref<NullPlaybackRenderer> renderer = Ref<NullPlaybackRenderer>::Adopt(new NullPlaybackRenderer);
        Ref<RenderConfig> config = Ref<RenderConfig>::Adopt(new RenderConfig(renderer.Get(), kRenderCacheShapes));
        Loader* loader = new Loader(opener);
        loader->SetRenderConfig(config.Get());
        MovieInfo info;
        loader->GetMovieInfo("Movie.gfx", info);
        Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader->CreateMovie("Movie.gfx"));
        delete loader;
        if (def) {
            def->SetCommandHandler(&commands);
            Ref<MovieView> view = Ref<MovieView>::Adopt(def->CreateView());
            if (view) {
                view->Advance(0.5f);
                view->HandleEvent(Event::Key(kEventKeyDown, 65));
                view->HandleEvent(Event::Mouse(kEventMouseDown, 100, 100));
                view->HandleEvent(Event::Mouse(kEventMouseUp, 100, 100));
                view->Advance(0.5f);
                view->Display();
            }
        }
    }
    if (Shutdown() != 0)
        std::abort();
    return 0;
}
