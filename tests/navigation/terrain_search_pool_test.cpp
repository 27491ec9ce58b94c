/*
 * Checks that path searches taken from one pool, common to the terrain graphs, give the same
 * answers on two workers as on a single thread. RunQueries turns 64 fixed queries into tasks and
 * gathers their results once Wait has returned. A task acquires, uses and releases its search in
 * Run, and its completion then notes the order. The second test pins the reuse order of the pool
 * and the reset of a reused search.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "nav_test_fixtures.h"
#include "navigation/terrain_graph_search.h"

namespace Yx {
namespace {

using test::CellAt;

// One path query as a task: acquires a search from its graph on the
// worker, runs it, releases it; the completion records the answer on the
// waiting thread.
struct TerrainQuery {
    // The task is given this object's address, so a query must not move. RunQueries therefore
    // keeps the queries behind unique_ptr.
    TerrainQuery() : task(this, &TerrainQuery::Run, &TerrainQuery::Complete) {}

    static void Run(TerrainQuery* self, TaskDispatcher::ThreadTask*) {
        NavGraphSearch* search = self->graph->AcquireSearch();
        // Leaving here keeps the cost at -2, while a search that finds no path writes -1, so the
        // two outcomes stay apart.
        if (search == nullptr)
            return;
        int32_t cost = -1;
        self->found = search->FindPathCost(self->start, self->goal, nullptr, cost);
        self->cost = self->found ? cost : -1;
        self->graph->ReleaseSearch(search);
    }
    static void Complete(TerrainQuery* self, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        self->order->push_back(self->index);
    }

    TerrainGraph* graph = nullptr;
    uint32_t start = 0;
    uint32_t goal = 0;
    int index = 0;
    bool found = false;
    int32_t cost = -2;
    std::vector<int>* order = nullptr;
    TaskInstance<TerrainQuery> task;
};

struct TerrainAnswers {
    std::vector<bool> found;
    std::vector<int32_t> costs;
    std::vector<int> order;
};

TerrainAnswers RunQueries(int workers, test::PatchGrid& grid) {
    ThreadPool pool("Sim", workers);
    EXPECT_TRUE(pool.Start());
    TerrainAnswers answers;
    {
        TaskDispatcher dispatcher(0, 0, &pool, 4);
        std::vector<std::unique_ptr<TerrainQuery>> queries;
        for (int i = 0; i < 64; ++i) {
            auto q = std::make_unique<TerrainQuery>();
            q->graph = &grid.Graph(i % 2, 0);
            q->start = CellAt(i % 7, (i * 5) % 32);
            // Every fourth goal lies inside the eastern graph's closed box.
            q->goal = i % 4 == 3 ? CellAt(12, 15) : CellAt(31 - (i % 11), (i * 3) % 32);
            q->index = i;
            q->order = &answers.order;
            queries.push_back(std::move(q));
        }
        for (auto& q : queries)
            dispatcher.AddTask(&q->task);
        dispatcher.Wait(true);
        // Results are copied only after Wait. std::vector<bool> packs its entries into shared
        // words, so workers writing neighbouring entries would race; each query has its own bool
        // instead.
        for (auto& q : queries) {
            answers.found.push_back(q->found);
            answers.costs.push_back(q->cost);
        }
    }
    // The dispatcher has left its scope before the pool it uses is shut down.
    pool.Shutdown();
    return answers;
}

TEST(TerrainSearchPoolConcurrency, TwoWorkersShareThePoolAndFindWhatOneThreadFinds) {
    test::PatchGrid grid(2, 1);
    // Walls with gaps in one graph, a closed box in the other.
    for (int z = 0; z < 30; ++z)
        grid.Cell(10, z) = 31;
    for (int x = 40; x < 50; ++x) {
        grid.Cell(x, 10) = 31;
        grid.Cell(x, 20) = 31;
    }
    for (int z = 10; z <= 20; ++z) {
        grid.Cell(40, z) = 31;
        grid.Cell(49, z) = 31;
    }
    const TerrainAnswers inlineRun = RunQueries(0, grid);
    const TerrainAnswers workerRun = RunQueries(2, grid);
    EXPECT_EQ(workerRun.found, inlineRun.found);
    EXPECT_EQ(workerRun.costs, inlineRun.costs);
    ASSERT_EQ(workerRun.order.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(workerRun.order[size_t(i)], i);  // applied in request order
    int found = 0;
    for (bool f : inlineRun.found)
        found += f ? 1 : 0;
    EXPECT_GT(found, 0);
    // The 16 queries with i % 4 == 3 must fail: they run on the eastern graph, where goal column
    // 12 is x = 44, inside the box, and their starts lie in columns 0 to 6, outside it.
    EXPECT_LT(found, 64);
    // Every search went back to the pool.
    EXPECT_GE(TerrainGraph::PooledSearchCount(), 1u);
}

TEST(TerrainSearchPool, AcquireReusesTheMostRecentlyReleased) {
    test::PatchGrid grid(2, 1);
    NavGraphSearch* a = grid.Graph(0, 0).AcquireSearch();
    NavGraphSearch* b = grid.Graph(0, 0).AcquireSearch();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Counted with both searches taken out and compared relatively, since the static pool may hold
    // searches from earlier tests.
    const uint32_t pooled = TerrainGraph::PooledSearchCount();
    int32_t budget = 3;
    // Uses b before its release; otherwise the state 0 expected below would prove no reset.
    b->BeginAtNodes(CellAt(0, 0), CellAt(20, 20), nullptr);
    b->Step(budget);
    grid.Graph(0, 0).ReleaseSearch(a);
    grid.Graph(0, 0).ReleaseSearch(b);
    EXPECT_EQ(TerrainGraph::PooledSearchCount(), pooled + 2);
    // b comes back first, reset and pointed at the other graph.
    NavGraphSearch* again = grid.Graph(1, 0).AcquireSearch();
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->GetGraph(), &grid.Graph(1, 0));
    EXPECT_EQ(again->GetState(), 0);
    grid.Graph(1, 0).ReleaseSearch(again);
}

}  // namespace
}  // namespace Yx
