// The path request manager with its "Path" workers: the same requests give
// the same results, in the same ticks, with the same trace, whatever the
// worker count and however late the workers run their jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "navigation/path_request_manager.h"
#include "path_request_fixtures.h"

namespace Yx {
namespace {

using test::NavTraceLines;
using test::RecordingListener;
using test::SeenResult;

// Holds a job up for a random while (a spin, yielding).
void DelayAtRandom() {
    thread_local std::minstd_rand random(uint32_t(std::hash<std::thread::id>()(std::this_thread::get_id())));
    const uint32_t spins = random() % 4000;
    for (uint32_t i = 0; i < spins; ++i)
        std::this_thread::yield();
}

class PathRequestConcurrency : public test::PathRequestFixture {
protected:
    void TearDown() override {
        PathRequestManager::SetJobStartHook(nullptr);
        PathRequestManager::SetWorkerCount(PathRequestManager::kWorkerCount);
        test::PathRequestFixture::TearDown();
    }

    struct Run {
        std::string trace;
        std::vector<std::string> results;
    };

    // total requests from 50 listeners, made before tick lastAsk (in equal
    // bursts when that is under 10), over 300 ticks: routes, detail paths and aborts at random (a fixed seed), on
    // the prepared level. None may be refused.
    Run Play(int workers, bool delayed, int total = 200, int lastAsk = 250) {
        PathRequestManager::SetWorkerCount(workers);
        PathRequestManager::SetJobStartHook(delayed ? &DelayAtRandom : nullptr);
        PathRequestManager::PrepareLevel(false);
        EXPECT_EQ(PathRequestManager::WorkerCount(), workers);
        Run run;
        {
            NavTraceLines trace;
            std::vector<std::unique_ptr<RecordingListener>> listeners;
            for (int i = 0; i < 50; ++i)
                listeners.push_back(std::make_unique<RecordingListener>(&tick));
            std::mt19937 random(20240611);
            auto cell = [&] {
                const int32_t tx = int32_t(random() % 2);
                const int32_t tz = int32_t(random() % 2);
                return CellCentre(tx, tz, int32_t(random() % 128), int32_t(random() % 128));
            };
            int requests = 0;
            tick = 0;
            for (int t = 0; t < 300; ++t) {
                while (requests < total && t < lastAsk && (lastAsk < 10 ? requests < total * (t + 1) / lastAsk : random() % 3 != 0)) {
                    RecordingListener& listener = *listeners[random() % listeners.size()];
                    const uint32_t kind = random() % 8;
                    const vec3 from = cell();
                    if (kind < 3) {
                        EXPECT_GT(RequestRoute(listener, from, cell(), float(random() % 3) * 0.5f, 4.0f), 0);
                    } else if (kind < 7) {
                        EXPECT_GT(
                            RequestPath(listener, from, from + vec3(float(random() % 24), 0, float(random() % 24))),
                            0);
                    } else {
                        PathRequestManager::AbortPaths(&listener);
                        continue;
                    }
                    ++requests;
                }
                EndTick();
            }
            EXPECT_EQ(requests, total);
            for (size_t i = 0; i < listeners.size(); ++i) {
                for (const SeenResult& r : listeners[i]->results) {
                    std::string line = std::to_string(i) + (r.highLevel ? " H " : " N ") + std::to_string(r.id) + " " +
                                       std::to_string(r.success) + " " + std::to_string(r.cost) + " " +
                                       std::to_string(r.tick) + " " + std::to_string(r.points);
                    for (const HLGPathSegment& s : r.segments)
                        line += " " + std::to_string(s.patchHandle) + ":" + std::to_string(s.fromNode) + "-" +
                                std::to_string(s.toNode) + "/" + std::to_string(s.cost);
                    run.results.push_back(line);
                }
            }
            listeners.clear();
            run.trace = trace.Text();
        }
        PathRequestManager::ReleaseLevel();
        return run;
    }
};

TEST_F(PathRequestConcurrency, ResultsAndTracesDoNotDependOnTheWorkers) {
    MakeWorld(2, 128.0f);
    PathRequestManager::ReleaseLevel();
    const Run inline_ = Play(0, false);
    const Run workers = Play(2, false);
    const Run late = Play(2, true);
    ASSERT_GT(inline_.results.size(), 100u);
    EXPECT_EQ(inline_.results, workers.results);
    EXPECT_EQ(inline_.results, late.results);
    EXPECT_TRUE(inline_.trace == workers.trace);
    EXPECT_TRUE(inline_.trace == late.trace);
}

// Bursts of requests past the queues' first capacities, made while the last
// tick's jobs still run: the navigation queue grows under them (waiting for
// them first), and nothing changes what is found or when.
TEST_F(PathRequestConcurrency, QueuesGrowingUnderRunningJobsChangeNoResult) {
    MakeWorld(2, 128.0f);
    PathRequestManager::ReleaseLevel();
    const Run inline_ = Play(0, false, 900, 3);
    const Run late = Play(2, true, 900, 3);
    ASSERT_GT(inline_.results.size(), 300u);
    EXPECT_EQ(inline_.results, late.results);
    EXPECT_TRUE(inline_.trace == late.trace);
}

TEST_F(PathRequestConcurrency, ReleasingTheLevelWaitsForTheRunningJobs) {
    PathRequestManager::SetWorkerCount(2);
    PathRequestManager::SetJobStartHook(&DelayAtRandom);
    MakeWorld(2, 64.0f);
    RecordingListener listener(&tick);
    for (int i = 0; i < 40; ++i) {
        const vec3 from = CellCentre(i % 2, (i / 2) % 2, (i * 7) % 60, (i * 13) % 60);
        RequestPath(listener, from, from + vec3(3, 0, 3));
    }
    EndTick();
    EXPECT_GT(PathRequestManager::JobCount(), 1u);
    // The jobs still run; their records and point lists go only after them.
    PathRequestManager::ReleaseLevel();
    EXPECT_FALSE(PathRequestManager::IsLevelPrepared());
    EXPECT_TRUE(listener.results.empty());
}

}  // namespace
}  // namespace Yx
