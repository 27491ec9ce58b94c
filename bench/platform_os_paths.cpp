// What finding a data file costs: its exact spelling, another letter case
// (resolved through the cache), and a name that is not there (looked up in
// the folder's kept listing), in a folder of 500 files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/os_file.h"

namespace Yx {
namespace {

constexpr int kFiles = 500;

struct Tree {
    std::string root;
    Tree() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/yx_paths_XXXXXX";
        root = mkdtemp(pattern.data());
        std::filesystem::create_directories(root + "/Data/Prototypes");
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(root + "/Data/Prototypes/Unit" + std::to_string(i) + ".proto") << "x";
        // Settled folders, as installed data is: their listings are kept.
        const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        for (const char* folder : {"", "/Data", "/Data/Prototypes"})
            std::filesystem::last_write_time(root + folder, past);
    }
    ~Tree() { std::filesystem::remove_all(root); }
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

void Lookup(benchmark::State& state, const char* name) {
    const std::string path = TheTree().root + name;
    for (auto _ : state)
        benchmark::DoNotOptimize(OsPathExists(path.c_str(), nullptr));
}

void BM_ExactSpelling(benchmark::State& state) { Lookup(state, "/Data/Prototypes/Unit250.proto"); }
void BM_OtherCase(benchmark::State& state) { Lookup(state, "\\data\\PROTOTYPES\\unit250.PROTO"); }
void BM_Missing(benchmark::State& state) { Lookup(state, "\\data\\PROTOTYPES\\none.proto"); }

BENCHMARK(BM_ExactSpelling);
BENCHMARK(BM_OtherCase);
BENCHMARK(BM_Missing);

}  // namespace
}  // namespace Yx
