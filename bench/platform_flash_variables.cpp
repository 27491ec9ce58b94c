// What a HUD frame's variable writes cost in the Flash kit: 130 numbers a
// frame through cached variable references, beside the same writes by path
// through the view's set-variable call (each looks the path up). The
// per-write figure is the time of one frame over 130.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/flash/kit_file.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/loader.h"
#include "platform/flash/movie_def.h"
#include "platform/flash/movie_view.h"
#include "platform/flash/var_ref.h"

namespace Yx {
namespace {

using namespace flashkit;

constexpr int kVariables = 130;

std::string VariableName(int i) { return "g_iHudValue" + std::to_string(i); }

class OneFileOpener final : public FileOpener {
public:
    explicit OneFileOpener(std::string text) : m_text(std::move(text)) {}
    File* OpenFile(const char*) override { return new MemoryFile(m_text.data(), m_text.size()); }

private:
    std::string m_text;
};

// A HUD movie declaring the variables, and one view of it.
struct Hud {
    HeapAllocator heap;
    ForwardingDebugAllocator debug{heap};
    Ref<MovieDef> def;
    Ref<MovieView> view;
    std::vector<std::string> names;

    Hud() {
        Startup(&heap, &debug);
        std::string text = "FlashMovieDescription { Variables = [";
        for (int i = 0; i < kVariables; ++i) {
            names.push_back(VariableName(i));
            text += "{ Path = \"" + names.back() + "\"; Kind = \"number\"; },";
        }
        text += "]; }";
        OneFileOpener opener(text);
        Loader* loader = new Loader(opener);
        def = Ref<MovieDef>::Adopt(loader->CreateMovie("Hud.gfx"));
        delete loader;
        view = Ref<MovieView>::Adopt(def->CreateView());
    }
};

Hud& TheHud() {
    static Hud hud;
    return hud;
}

void BM_CachedReferenceWrites(benchmark::State& state) {
    Hud& hud = TheHud();
    std::vector<VarRef> refs;
    for (const std::string& name : hud.names)
        refs.emplace_back(hud.view.Get(), name);
    double value = 0.0;
    for (auto _ : state) {
        for (VarRef& ref : refs)
            benchmark::DoNotOptimize(ref.SetNumber(value));
        value += 1.0;
    }
    state.SetItemsProcessed(state.iterations() * kVariables);
}

void BM_WritesByPath(benchmark::State& state) {
    Hud& hud = TheHud();
    double value = 0.0;
    for (auto _ : state) {
        for (const std::string& name : hud.names)
            benchmark::DoNotOptimize(hud.view->SetVariable(name, Value::Number(value)));
        value += 1.0;
    }
    state.SetItemsProcessed(state.iterations() * kVariables);
}

BENCHMARK(BM_CachedReferenceWrites);
BENCHMARK(BM_WritesByPath);

}  // namespace
}  // namespace Yx
