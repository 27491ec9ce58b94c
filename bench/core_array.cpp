// Appending to Array beside std::vector: from empty (no reserve), and into
// kept storage, as per-tick lists are refilled.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/array.h"

namespace {

struct Record {
    float position[3];
    uint32_t id;
    uint64_t key;
    uint64_t value;
};

template <typename T>
T Make(int64_t i) {
    if constexpr (sizeof(T) == sizeof(int))
        return static_cast<T>(i);
    else
        return T{{float(i), 0.0f, 1.0f}, uint32_t(i), uint64_t(i), uint64_t(i) * 3};
}

template <typename T>
void Append(Yx::Array<T>& a, T value) {
    a.PushBack(static_cast<T&&>(value));
}
template <typename T>
void Append(std::vector<T>& v, T value) {
    v.push_back(static_cast<T&&>(value));
}
template <typename T>
void Empty(Yx::Array<T>& a) {
    a.ClearKeepStorage();
}
template <typename T>
void Empty(std::vector<T>& v) {
    v.clear();
}

// One untimed fill first: the large rows' storage is then grown and freed
// once whichever row ran before, so no row meets fresh pages alone.
template <typename Container>
void BM_PushBack(benchmark::State& state) {
    using T = typename std::remove_reference_t<decltype(*Container().data())>;
    const int64_t n = state.range(0);
    auto fill = [n] {
        Container c;
        for (int64_t i = 0; i < n; ++i)
            Append(c, Make<T>(i));
        benchmark::DoNotOptimize(c.data());
    };
    fill();
    for (auto _ : state)
        fill();
    state.SetItemsProcessed(state.iterations() * n);
}

template <typename Container>
void BM_Refill(benchmark::State& state) {
    const int64_t n = state.range(0);
    Container c;
    for (auto _ : state) {
        Empty(c);
        for (int64_t i = 0; i < n; ++i)
            Append(c, int(i));
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Array under the names std::vector gives, for the templates above.
template <typename T>
struct ArrayOf : Yx::Array<T> {
    T* data() { return this->Data(); }
};

BENCHMARK(BM_PushBack<ArrayOf<int>>)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_PushBack<std::vector<int>>)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_PushBack<ArrayOf<Record>>)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_PushBack<std::vector<Record>>)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Refill<ArrayOf<int>>)->Arg(1024);
BENCHMARK(BM_Refill<std::vector<int>>)->Arg(1024);

}  // namespace
