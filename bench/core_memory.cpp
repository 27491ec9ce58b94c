// A tagged allocation and free beside malloc and free (the C library's; the
// mimalloc peer is a program of its own, core_memory_mimalloc).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/memory.h"

namespace {

void BM_MemoryNewFree(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = Yx::Memory::New(size, Yx::kMEMTAG_TitleMisc);
        benchmark::DoNotOptimize(block);
        Yx::Memory::Free(block);
    }
}

void BM_MallocFree(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

BENCHMARK(BM_MemoryNewFree)->Arg(64)->Arg(4096);
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(4096);
// Four threads on one tag: shared statistics would contend here.
BENCHMARK(BM_MemoryNewFree)->Arg(64)->Threads(4);
BENCHMARK(BM_MallocFree)->Arg(64)->Threads(4);

}  // namespace
