// AStarSearch<G>: the best-first search of the navigation graphs. The
// template keeps the bookkeeping: records in a pool, the open list as a
// binary min-heap on f, the closed set implied by the records, a 16-bit
// per-node index from node to record, an expansion limit, stepping under a
// caller's budget, and the result as the chain of records from start to
// goal. AStarTraits<G> supplies what differs per graph: how nodes map into
// the per-node index, the heuristic, the start and the expansion of a node.
//
// Records refer to their parent, and heap entries to records, by index into
// the record pool, so the pool may grow while a search runs.
//
// The heap's rules settle which of equal paths is found, the same on every
// peer: a pushed record rises above an older record of equal f, and a
// popped root's replacement sinks to a leaf along the smaller child
// (the right one only when strictly smaller) before it rises again.
//
// Virtual operations in slot order: destructor, GetState, FindPath, Reset,
// Begin, Step, GetPath, Found, GetPathCost, GetReserved, Finish, PushStart.
//
// Ownership: owns its default modifier. Threading: one thread at a time; a
// search only reads its graph.
#pragma once
#include <algorithm>
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"
#include "navigation/nav_cost.h"

namespace Yx {

struct AStarRecord {
    int32_t node;
    int32_t parent;  // record index, -1 for the start
    int32_t g;
    int32_t f;
    int32_t heapIndex;  // -1 when closed
};

// Specialised for each searched graph type.
template <class G>
struct AStarTraits;

template <class G>
class AStarSearch {
    struct HeapEntry {
        int32_t f;
        int32_t record;
    };

public:
    using Traits = AStarTraits<G>;
    using Modifier = typename Traits::Modifier;

    enum State : int32_t { kIdle = 0, kSearching = 1, kFinished = 2 };
    // The per-node index holds 16-bit record numbers (0: none).
    static constexpr uint32_t kMaxRecords = 0xFFFF;

    // defaultModifier is owned (deleted with the search).
    AStarSearch(G* graph, Modifier* defaultModifier, int32_t maxExpansions, int32_t poolSize)
        : m_graph(graph),
          m_defaultModifier(defaultModifier),
          m_maxExpansions(maxExpansions),
          m_poolSize(poolSize),
          m_path(kMEMTAG_Navigation),
          m_nodeIndex(kMEMTAG_Navigation),
          m_records(kMEMTAG_Navigation),
          m_open(kMEMTAG_Navigation) {
        const uint32_t reserve = poolSize > 0 ? uint32_t(poolSize) : 0;
        m_records.Reserve(reserve);
        m_open.Reserve(reserve);
        m_records.SetKeepCapacity(true);
        m_open.SetKeepCapacity(true);
        m_nodeIndex.SetKeepCapacity(true);
    }
    virtual ~AStarSearch() {
        if (m_state == kSearching)
            Finish(false);
        m_path.Clear();
        m_records.Clear();
        delete m_defaultModifier;
    }
    AStarSearch(const AStarSearch&) = delete;
    AStarSearch& operator=(const AStarSearch&) = delete;

    virtual int32_t GetState() const { return m_state; }

    // Reset, Begin, then the whole search; answers Found.
    virtual bool FindPath(int32_t start, int32_t goal, const Modifier* modifier) {
        Reset();
        Begin(start, goal, modifier);
        if (m_state == kSearching) {
            int32_t unlimited = 0;
            Step(unlimited);
        }
        return m_found;
    }

    virtual void Reset() {
        if (m_state == kSearching)
            Finish(false);
        m_path.ClearKeepStorage();
        m_goalRecord = -1;
        m_records.ClearKeepStorage();
        m_open.ClearKeepStorage();
        m_state = kIdle;
        m_modifier = nullptr;
    }

    virtual void Begin(int32_t start, int32_t goal, const Modifier* modifier) {
        if (m_state != kIdle)
            Reset();
        m_start = start;
        m_goal = goal;
        m_state = kSearching;
        m_found = false;
        m_modifier = modifier != nullptr ? modifier : m_defaultModifier;
        const uint32_t slots = m_graph != nullptr ? Traits::IndexSize(*m_graph) : 0;
        if (m_nodeIndex.Count() != slots && !m_nodeIndex.TryResize(slots)) {
            Finish(false);
            return;
        }
        std::fill(m_nodeIndex.begin(), m_nodeIndex.end(), uint16_t(0));
        m_open.ClearKeepStorage();
        m_records.ClearKeepStorage();
        m_expansions = 0;
        if (m_graph == nullptr || m_modifier == nullptr || !Traits::IsNode(*m_graph, start) ||
            !Traits::IsNode(*m_graph, goal)) {
            Finish(false);
            return;
        }
        Traits::SetupHeuristic(m_heuristic, *m_graph, start, goal);
        if (!PushStart())
            Finish(false);
    }

    // Expands up to budget records (0: no limit). The budget decreases by
    // the expansions made (an unlimited budget stays 0). True once the
    // search has finished; Found tells how.
    virtual bool Step(int32_t& budget) {
        if (m_state != kSearching)
            return m_state == kFinished;
        const bool unlimited = budget == 0;
        int32_t n = budget;
        while (m_open.Count() != 0 && (unlimited || n > 0)) {
            ++m_expansions;
            --n;
            if (m_expansions > m_maxExpansions) {
                Finish(false);
                break;
            }
            if (ExpandBest())
                break;
        }
        if (m_open.Count() == 0 && m_state != kFinished)
            Finish(false);
        if (!unlimited)
            budget = n;
        return m_state == kFinished;
    }

    // The records from start to goal (built on first call after a search
    // that found its goal); empty otherwise, and empty should the parent
    // links ever loop (a chain longer than the records).
    virtual const Array<AStarRecord>& GetPath() {
        if (m_path.Count() == 0 && m_goalRecord >= 0) {
            for (int32_t r = m_goalRecord; r >= 0; r = m_records[uint32_t(r)].parent) {
                if (m_path.Count() >= m_records.Count()) {
                    m_path.ClearKeepStorage();
                    return m_path;
                }
                m_path.PushBack(m_records[uint32_t(r)]);
            }
            std::reverse(m_path.begin(), m_path.end());
        }
        return m_path;
    }
    virtual bool Found() const { return m_found; }
    // The goal record's g; meaningful only when found.
    virtual int32_t GetPathCost() const { return m_goalRecord >= 0 ? m_records[uint32_t(m_goalRecord)].g : 0; }
    virtual int32_t GetReserved() const { return m_reserved; }
    virtual void Finish(bool found) {
        m_state = kFinished;
        m_found = found;
    }
    // Makes the start record; false when the start or goal cannot be used.
    virtual bool PushStart() { return Traits::PushStart(*this); }

    // ---- For the traits and the wrapping searches.
    G* GetGraph() const { return m_graph; }
    // Only while idle.
    void SetGraph(G* graph) { m_graph = graph; }
    const Modifier* GetModifier() const { return m_modifier; }
    const Modifier* GetDefaultModifier() const { return m_defaultModifier; }
    int32_t GetStart() const { return m_start; }
    int32_t GetGoal() const { return m_goal; }
    int32_t GetExpansions() const { return m_expansions; }
    // GetState() == kSearching without the virtual call, for the expansion.
    bool IsSearching() const { return m_state == kSearching; }
    int32_t GetMaxExpansions() const { return m_maxExpansions; }
    const Array<AStarRecord>& Records() const { return m_records; }
    uint32_t OpenCount() const { return m_open.Count(); }

    // A new record for node reached from record parent (-1: the start) at
    // cost g, pushed on the open heap. False when the pool cannot take it
    // (the search then finishes as failed).
    bool AddRecord(int32_t node, int32_t parent, int32_t g) {
        const uint32_t count = m_records.Count();
        if (count >= kMaxRecords) {
            Finish(false);
            return false;
        }
        const int32_t f = NavCostAdd(g, Traits::Estimate(m_heuristic, node));
        const int32_t index = m_records.PushBack(AStarRecord{node, parent, g, f, -1});
        if (index < 0) {
            Finish(false);
            return false;
        }
        m_nodeIndex[Traits::IndexOf(*m_graph, node)] = uint16_t(index + 1);
        HeapPush(HeapEntry{f, index});
        return true;
    }

    // Ends a search that knows its answer without expanding, right after
    // Begin: the start record (the only open one) closes and a goal record
    // at cost g follows it; the search finishes found. Nothing otherwise.
    void FinishDirect(int32_t g) {
        if (m_state != kSearching || m_open.Count() != 1)
            return;
        const int32_t start = HeapPop();
        const int32_t index = m_records.PushBack(AStarRecord{m_goal, start, g, g, -1});
        if (index < 0) {
            Finish(false);
            return;
        }
        m_nodeIndex[Traits::IndexOf(*m_graph, m_goal)] = uint16_t(index + 1);
        m_goalRecord = index;
        Finish(true);
    }

    // The move from record from to node at cost: a new record, or a cheaper
    // way to a known one (re-opened when it was closed).
    void Relax(int32_t from, int32_t node, int32_t cost) {
        const int32_t g = NavCostAdd(m_records[uint32_t(from)].g, cost);
        const uint16_t known = m_nodeIndex[Traits::IndexOf(*m_graph, node)];
        if (known == 0) {
            AddRecord(node, from, g);
            return;
        }
        AStarRecord& record = m_records[uint32_t(known - 1)];
        if (g >= record.g)
            return;
        record.parent = from;
        record.f = NavCostSaturate(int64_t(record.f) + (int64_t(g) - record.g));
        record.g = g;
        if (record.heapIndex < 0) {
            HeapPush(HeapEntry{record.f, int32_t(known - 1)});
        } else {
            const uint32_t at = uint32_t(record.heapIndex);
            m_open.Data()[at].f = record.f;
            if (!MoveUp(at))
                MoveDown(at);
        }
    }

protected:
    typename Traits::Heuristic m_heuristic{};

private:
    void Place(HeapEntry* heap, uint32_t slot, const HeapEntry& entry) {
        heap[slot] = entry;
        m_records.Data()[uint32_t(entry.record)].heapIndex = int32_t(slot);
    }
    void HeapPush(const HeapEntry& entry) {
        const int32_t at = m_open.PushBack(entry);
        if (at < 0) {
            Finish(false);
            return;
        }
        MoveUp(uint32_t(at));
    }
    // Rises while the parent's f is not smaller; true when it moved.
    bool MoveUp(uint32_t at) {
        HeapEntry* heap = m_open.Data();
        const HeapEntry entry = heap[at];
        bool moved = false;
        while (at > 0) {
            const uint32_t parent = (at - 1) / 2;
            if (heap[parent].f < entry.f)
                break;
            Place(heap, at, heap[parent]);
            at = parent;
            moved = true;
        }
        Place(heap, at, entry);
        return moved;
    }
    // Sinks to a leaf along the smaller child, then rises.
    void MoveDown(uint32_t at) {
        HeapEntry* heap = m_open.Data();
        const uint32_t count = m_open.Count();
        const HeapEntry entry = heap[at];
        for (;;) {
            const uint32_t left = 2 * at + 1;
            if (left >= count)
                break;
            uint32_t child = left;
            if (left + 1 < count && heap[left + 1].f < heap[left].f)
                child = left + 1;
            Place(heap, at, heap[child]);
            at = child;
        }
        Place(heap, at, entry);
        MoveUp(at);
    }
    int32_t HeapPop() {
        HeapEntry* heap = m_open.Data();
        const int32_t root = heap[0].record;
        m_records[uint32_t(root)].heapIndex = -1;
        const uint32_t last = m_open.Count() - 1;
        const HeapEntry moved = heap[last];
        m_open.Resize(last);
        if (last != 0) {
            Place(heap, 0, moved);
            MoveDown(0);
        }
        return root;
    }
    // Pops and expands the best record; true when it was the goal.
    bool ExpandBest() {
        const int32_t best = HeapPop();
        if (m_records[uint32_t(best)].node == m_goal) {
            m_goalRecord = best;
            Finish(true);
            return true;
        }
        Traits::Expand(*this, best);
        return m_state == kFinished;
    }

    G* m_graph;
    Modifier* m_defaultModifier;
    const Modifier* m_modifier = nullptr;
    int32_t m_maxExpansions;
    int32_t m_poolSize;
    int32_t m_start = -1;
    int32_t m_goal = -1;
    Array<AStarRecord> m_path;
    int32_t m_goalRecord = -1;
    int32_t m_state = kIdle;
    bool m_found = false;
    Array<uint16_t> m_nodeIndex;
    int32_t m_reserved = 0;
    Array<AStarRecord> m_records;
    // Heap entries carry their record's f, so that sifting reads the heap
    // alone.
    Array<HeapEntry> m_open;
    int32_t m_expansions = 0;
};

}  // namespace Yx
