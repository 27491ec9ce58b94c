// The plain A* that the navigation benchmarks set beside the engine's
// searches: adjacency lists with a heuristic, searched with the standard
// library's heap, its bookkeeping allocated per query.
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace Yx::bench {

struct EdgeTo {
    int32_t to;
    int32_t cost;
};

// A graph as adjacency lists with a heuristic: what the peers search.
struct PeerGraph {
    std::vector<std::vector<EdgeTo>> edges;
    std::function<int32_t(int32_t)> heuristic;
    std::vector<int32_t> startCost;  // g of the start (the terrain counts the start cell)
};

struct PeerResult {
    bool found = false;
    int64_t cost = -1;
    int64_t expansions = 0;
};

// Plain A*: std::priority_queue with lazy deletion, bookkeeping allocated per
// query.
inline PeerResult PlainAStar(const PeerGraph& graph, int32_t start, int32_t goal, int32_t maxExpansions) {
    PeerResult result;
    const size_t n = graph.edges.size();
    std::vector<int64_t> g(n, INT64_MAX);
    std::vector<bool> closed(n, false);
    using Entry = std::pair<int64_t, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    g[size_t(start)] = graph.startCost.empty() ? 0 : graph.startCost[size_t(start)];
    open.push({g[size_t(start)] + graph.heuristic(start), start});
    while (!open.empty()) {
        const auto [f, node] = open.top();
        open.pop();
        if (closed[size_t(node)])
            continue;
        if (++result.expansions > maxExpansions)
            return result;
        if (node == goal) {
            result.found = true;
            result.cost = g[size_t(node)];
            return result;
        }
        closed[size_t(node)] = true;
        for (const EdgeTo& e : graph.edges[size_t(node)]) {
            const int64_t ng = g[size_t(node)] + e.cost;
            if (ng < g[size_t(e.to)]) {
                g[size_t(e.to)] = ng;
                closed[size_t(e.to)] = false;
                open.push({ng + graph.heuristic(e.to), e.to});
            }
        }
    }
    return result;
}

}  // namespace Yx::bench
