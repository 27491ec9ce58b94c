// mimalloc as a peer of the C library's malloc (core_memory) and as the heap
// under the tagged allocator. A program of its own, since linking mimalloc
// replaces malloc in the whole process.
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include "core/memory.h"

namespace {

void BM_MiMallocFree(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = mi_malloc(size);
        benchmark::DoNotOptimize(block);
        mi_free(block);
    }
}

// Linking mimalloc replaced malloc, so the tagged allocator's default heap
// is mimalloc here.
void BM_MemoryNewFreeOnMiMalloc(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = Yx::Memory::New(size, Yx::kMEMTAG_TitleMisc);
        benchmark::DoNotOptimize(block);
        Yx::Memory::Free(block);
    }
}

BENCHMARK(BM_MiMallocFree)->Arg(64)->Arg(4096);
BENCHMARK(BM_MiMallocFree)->Arg(64)->Threads(4);
BENCHMARK(BM_MemoryNewFreeOnMiMalloc)->Arg(64)->Arg(4096);
BENCHMARK(BM_MemoryNewFreeOnMiMalloc)->Arg(64)->Threads(4);

}  // namespace
