// The path request tests' world and listener: a generated level of
// navigation tiles, all active, with the path request manager prepared for
// it, a Game world (for the tick counter and the sync trace), and a listener
// that records every result with the tick it arrived in.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nav_tile_fixtures.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/nav_graph_search.h"
#include "navigation/path_request_manager.h"
#include "navigation/path_result_listener.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx::test {

// Keeps the sync-trace lines while it lives.
class NavTraceLines final : public SyncTraceSink {
public:
    NavTraceLines() : m_previous(SetSyncTraceSink(this)) {}
    ~NavTraceLines() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::string Text() const {
        std::string out;
        for (const std::string& line : lines)
            out += line;
        return out;
    }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

// Folds every sync-trace line into a hash while it lives.
class HashedNavTrace final : public SyncTraceSink {
public:
    HashedNavTrace() : m_previous(SetSyncTraceSink(this)) {}
    ~HashedNavTrace() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override {
        // Entity handles carry a generation that grows from run to run in
        // one process; a peer makes its world once.
        if (std::string_view(text, length).starts_with("Entity::Create "))
            return;
        for (uint32_t i = 0; i < length; ++i)
            hash = (hash ^ uint8_t(text[i])) * 1099511628211ull;
        ++lines;
    }
    uint64_t hash = 14695981039346656037ull;
    uint64_t lines = 0;

private:
    SyncTraceSink* m_previous;
};

// One result as a listener saw it.
struct SeenResult {
    bool highLevel = false;
    int32_t id = -1;
    bool success = false;
    int32_t cost = 0;
    int32_t userValue = 0;
    uint32_t tick = 0;
    std::vector<HLGPathSegment> segments;
    int32_t points = 0;
};

// Records results, taking the lists it is given; tick is the fixture's.
class RecordingListener : public PathResultListener {
public:
    explicit RecordingListener(const uint32_t* tick = nullptr) : m_tick(tick) {}
    ~RecordingListener() override { PathRequestManager::AbortPaths(this); }

    void OnHLGResult(const HLGResult& result) override {
        SeenResult seen = Seen(true, result.id, result.success, result.cost, result.userValue);
        if (HLGRoute* route = result.TakeSegments()) {
            for (const HLGPathSegment* segment : *route)
                seen.segments.push_back(*segment);
            FreeHLGRoute(route);
        }
        results.push_back(seen);
    }
    void OnNavResult(const NavResult& result) override {
        SeenResult seen = Seen(false, result.id, result.success, result.cost, result.userValue);
        if (NavPathPoints* points = result.TakePath()) {
            seen.points = points->Count();
            FreeNavPathPoints(points);
        }
        results.push_back(seen);
    }

    std::vector<SeenResult> results;

private:
    SeenResult Seen(bool highLevel, int32_t id, bool success, int32_t cost, int32_t userValue) const {
        SeenResult seen;
        seen.highLevel = highLevel;
        seen.id = id;
        seen.success = success;
        seen.cost = cost;
        seen.userValue = userValue;
        seen.tick = m_tick != nullptr ? *m_tick : 0;
        return seen;
    }
    const uint32_t* m_tick;
};

// A Game world whose simulated time a test advances.
class NavClockWorld : public EntityWorld {
public:
    NavClockWorld() : EntityWorld(WORLD_Game) {}
    void Advance(float step) { AdvanceTime(step); }
};

// A Game world registered for as long as it lives.
class NavGameWorld {
public:
    NavGameWorld() { EntityWorld::Register(&world); }
    ~NavGameWorld() { EntityWorld::Unregister(&world); }
    NavClockWorld world;
};

// A level of tiles x tiles tiles of side cells, every tile active, and the
// path request manager prepared.
class PathRequestFixture : public NavTilesTest {
protected:
    void MakeWorld(worldgen::LevelDescription level, bool disabled = false) {
        Generate(level);
        CreateAll();
        ActivateAll();
        PathRequestManager::PrepareLevel(disabled);
    }
    void MakeWorld(uint32_t tiles = 2, float side = 64.0f, bool disabled = false) {
        MakeWorld(NavTileLevel("Paths" + std::to_string(tiles) + "_" + std::to_string(int(side)), tiles, side),
                  disabled);
    }

    // The Game world's end of tick, as the simulation calls it.
    void EndTick() {
        PathRequestManager::DispatchNavResults();
        PathRequestManager::ProcessRequests();
        PathRequestManager::DispatchHLGResults();
        ++tick;
    }
    // Ticks until pred holds, at most limit ticks; whether it held.
    template <class Pred>
    bool TickUntil(Pred pred, int limit = 100) {
        for (int i = 0; i < limit && !pred(); ++i)
            EndTick();
        return pred();
    }

    // The terrain patch under a point.
    static Patch* PatchAtPoint(const vec3& point) { return HighLevelGraph::PatchAt(point); }
    // A new high-level request from start to goal with a default unit.
    int32_t RequestRoute(PathResultListener& listener, const vec3& start, const vec3& goal, float width = 0.0f,
                         float comfort = 0.0f) {
        auto* modifier = new HLGCostModifier(false, width, comfort);
        const int32_t id = PathRequestManager::RequestHighLevelPath(modifier, &listener, start, goal);
        if (id < 0)
            delete modifier;
        return id;
    }
    // A new full-path request in the patch under start.
    int32_t RequestPath(PathResultListener& listener, const vec3& start, const vec3& goal) {
        Patch* patch = PatchAtPoint(start);
        if (patch == nullptr)
            return -1;
        NavGraphCostModifier* modifier = patch->GetGraph()->CreateCostModifier(0.0f, 0.0f);
        const int32_t id = PathRequestManager::RequestNavigationPath(&listener, patch, start, goal, modifier);
        if (id < 0)
            delete modifier;
        return id;
    }

    NavGameWorld game;
    uint32_t tick = 0;
};

}  // namespace Yx::test
