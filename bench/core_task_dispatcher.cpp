// Throughput of 100k tasks through a TaskDispatcher with two workers and
// with none (inline), the same items in batches, beside a plain loop (over
// the items, and through a list of pointers to them) and std::async over two
// halves.
#include "core/task_dispatcher.h"

#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <vector>

namespace {

using namespace Yx;

constexpr int kTasks = 100000;

// work 0: an empty task; otherwise that many steps of a small generator.
struct Item {
    uint64_t value = 0;
    int work = 0;
    uint64_t sum = 0;
    TaskInstance<Item> task{this, &Item::Run, &Item::Complete};

    static void Run(Item* self, TaskDispatcher::ThreadTask*) { self->Compute(); }
    static void Complete(Item* self, TaskDispatcher*, TaskDispatcher::ThreadTask*) { self->sum += self->value; }
    void Compute() {
        uint64_t x = value;
        for (int i = 0; i < work; ++i)
            x = x * 6364136223846793005ull + 1442695040888963407ull;
        value = x;
    }
};

std::vector<Item> MakeItems(int work) {
    std::vector<Item> items(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        items[i].value = uint64_t(i);
        items[i].work = work;
    }
    return items;
}

// Arguments: worker count (2 or none), work per task (empty or small).
void WorkersAndWork(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"workers", "work"})->UseRealTime();
    for (int work : {0, 200})
        for (int workers : {2, 0})
            benchmark->Args({workers, work});
}

void BM_Dispatcher(benchmark::State& state) {
    ThreadPool pool("Bench", int(state.range(0)));
    pool.Start();
    TaskDispatcher dispatcher(1, 0, &pool, 6);
    std::vector<Item> items = MakeItems(int(state.range(1)));
    for (auto _ : state) {
        dispatcher.AddTasks(kTasks, items.data(), &Item::task);
        dispatcher.Wait(true);
    }
    benchmark::DoNotOptimize(items[kTasks - 1].sum);
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_Dispatcher)->Apply(WorkersAndWork);

// The same items in batches of 1000: one task per batch, finished in item
// order by the collecting wait. Batch is TaskBatch (item functions called
// through pointers) or TaskBatchOf (fixed at compile time).
template <class Batch, class... BatchArgs>
void RunBatches(benchmark::State& state, BatchArgs... batchArgs) {
    constexpr int kPerBatch = 1000;
    ThreadPool pool("Bench", int(state.range(0)));
    pool.Start();
    TaskDispatcher dispatcher(1, 0, &pool, 6);
    std::vector<Item> items = MakeItems(int(state.range(1)));
    std::vector<std::unique_ptr<Batch>> batches;
    for (int i = 0; i < kTasks / kPerBatch; ++i)
        batches.push_back(std::make_unique<Batch>(batchArgs...));
    for (auto _ : state) {
        for (int i = 0; i < kTasks; ++i)
            batches[i / kPerBatch]->Add(&items[i]);
        for (auto& batch : batches)
            batch->Dispatch(&dispatcher);
        dispatcher.Wait(true);
    }
    benchmark::DoNotOptimize(items[kTasks - 1].sum);
    state.SetItemsProcessed(state.iterations() * kTasks);
}

void ComputeItem(Item* item) { item->Compute(); }
void ApplyItem(Item* item) { item->sum += item->value; }

void BM_DispatcherBatches(benchmark::State& state) { RunBatches<TaskBatch<Item>>(state, &ComputeItem, &ApplyItem); }
BENCHMARK(BM_DispatcherBatches)->Apply(WorkersAndWork);

void BM_DispatcherFixedBatches(benchmark::State& state) {
    RunBatches<TaskBatchOf<Item, &ComputeItem, &ApplyItem>>(state);
}
BENCHMARK(BM_DispatcherFixedBatches)->Apply(WorkersAndWork);

// The same work and apply step without tasks.
void BM_PlainLoop(benchmark::State& state) {
    std::vector<Item> items = MakeItems(int(state.range(0)));
    for (auto _ : state) {
        for (Item& item : items)
            item.Compute();
        for (Item& item : items)
            item.sum += item.value;
    }
    benchmark::DoNotOptimize(items[kTasks - 1].sum);
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PlainLoop)->ArgName("work")->Arg(0)->Arg(200)->UseRealTime();

// The floor for any list of item pointers: the list filled every round and
// both passes made through it, without tasks.
void BM_PlainLoopThroughPointers(benchmark::State& state) {
    std::vector<Item> items = MakeItems(int(state.range(0)));
    std::vector<Item*> list(kTasks);
    for (auto _ : state) {
        for (int i = 0; i < kTasks; ++i)
            list[i] = &items[i];
        for (Item* item : list)
            item->Compute();
        for (Item* item : list)
            item->sum += item->value;
    }
    benchmark::DoNotOptimize(items[kTasks - 1].sum);
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PlainLoopThroughPointers)->ArgName("work")->Arg(0)->Arg(200)->UseRealTime();

// Two halves on std::async, then the apply step in order.
void BM_StdAsyncHalves(benchmark::State& state) {
    std::vector<Item> items = MakeItems(int(state.range(0)));
    auto compute = [&items](int begin, int end) {
        for (int i = begin; i < end; ++i)
            items[i].Compute();
    };
    for (auto _ : state) {
        auto first = std::async(std::launch::async, compute, 0, kTasks / 2);
        auto second = std::async(std::launch::async, compute, kTasks / 2, kTasks);
        first.get();
        second.get();
        for (Item& item : items)
            item.sum += item.value;
    }
    benchmark::DoNotOptimize(items[kTasks - 1].sum);
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_StdAsyncHalves)->ArgName("work")->Arg(0)->Arg(200)->UseRealTime();

}  // namespace
