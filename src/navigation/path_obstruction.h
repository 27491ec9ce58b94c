// PathObstruction: a polygon in the horizontal plane that changes the cost
// of crossing patches while the game runs, hard (the crossings near it are
// impassable) or soft (they cost at least four times as much). Patches ask
// how near a straight crossing passes (DistanceToObstruction); obstacle
// avoidance and the path-to actions test segments against the active ones.
//
// PathObstructionManager: the one manager of the process, made with the
// path request manager for a level (PathRequestManager::PrepareLevel) and
// destroyed with it. Records live in a slot array, addressed by handles that
// carry a generation, so a stale handle names nothing. Creating and removing
// only queue the change; ApplyChanges, called by the path request manager
// once per tick after its jobs were waited for, applies them in three steps:
// activations, deactivations, destructions, each list in the order it was
// filled. Queries walk the records in slot order.
//
// Outlines are untrusted (prototype point entities, physics bounds): one
// with a non-finite point makes no record, and at most 64 points are kept.
//
// Ownership: the manager owns its records; patches hold pointers to those
// applied to them, and the manager takes every record off its patches
// before deleting it. Threading: main thread; obstacle avoidance reads the
// records from workers during its pass, while nothing changes them.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/segment2.h"
#include "core/slot_array.h"
#include "core/vec3.h"
#include "navigation/nav_rect.h"

namespace Yx {

class HLGTile;
class PathObstruction;

using PathObstructionHandle = PoolHandle<PathObstruction>;

class PathObstruction {
public:
    // At most this many outline points are kept.
    static constexpr uint32_t kMaxPoints = 64;

    // The outline p0 .. pn-1 (world space, in order): edge i runs from p i to
    // p i+1, the last one back to p0. Bounds cover the points' x and z.
    PathObstruction(const vec3* points, uint32_t count, bool hard);

    const Array<vec3>& Points() const { return m_points; }
    const Array<Segment2>& Edges() const { return m_edges; }
    const NavRect& Bounds() const { return m_bounds; }
    bool IsHard() const { return m_hard; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // Handles of the patches the obstruction has been applied to.
    Array<uint32_t>& Patches() { return m_patches; }
    const Array<uint32_t>& Patches() const { return m_patches; }
    // The record's own handle in its manager; null until added.
    const PathObstructionHandle& Handle() const { return m_handle; }
    void SetHandle(const PathObstructionHandle& handle) { m_handle = handle; }

private:
    PathObstructionHandle m_handle;
    Array<vec3> m_points{kMEMTAG_Navigation};
    Array<Segment2> m_edges{kMEMTAG_Navigation};
    Array<uint32_t> m_patches = Array<uint32_t>(kMEMTAG_Navigation);
    NavRect m_bounds;
    bool m_active = false;
    bool m_hard;
};

// How near the segment passes the obstruction's edges, at most 4 (also when
// the rectangle misses the obstruction's bounds or it has no edges). With
// aheadOnly only edges whose point nearest the segment's start lies ahead
// of it (along the segment) count. NaN coordinates count as far.
float DistanceToObstruction(const NavRect& rectangle, const Segment2& segment, const PathObstruction& obstruction,
                            bool aheadOnly);
// Whether the segment comes within radius (+ 0.00001) of an edge of the
// obstruction, once the rectangle meets its bounds. With aheadOnly an edge
// counts only when its point nearest the segment's start lies ahead.
bool SegmentHitsObstruction(const NavRect& rectangle, const Segment2& segment, const PathObstruction& obstruction,
                            float radius, bool aheadOnly);

class PathObstructionManager {
public:
    // The manager, or null while none exists.
    static PathObstructionManager* Get();
    // Makes the manager when none exists (PathRequestManager::PrepareLevel)
    // and answers it; null when memory runs out.
    static PathObstructionManager* CreateManager();
    // Applies what is pending, takes every remaining record off its patches
    // (without trace lines) and deletes the manager; nothing without one.
    static void DestroyManager();

    // A record of the outline (count points, world space), pending
    // activation. The null handle, logged, for no points, a non-finite
    // point or no memory; points beyond 64 are dropped.
    PathObstructionHandle Create(const vec3* points, uint32_t count, bool hard);
    // Queues the record's removal: an active one for deactivation, an
    // inactive one (taken off the pending activations) for destruction, at
    // most once each. A stale or null handle does nothing.
    void RequestRemoval(const PathObstructionHandle& handle);
    // The three steps, each traced.
    void ApplyChanges();
    // Appends the handles of the active records, hard or soft, whose bounds
    // meet rectangle (touching counts), in slot order.
    void QueryRect(const NavRect& rectangle, Array<PathObstructionHandle>& out) const;
    // Whether the segment, grown by radius, touches an active record.
    bool SegmentBlocked(const Segment2& segment, float radius) const;
    // Applies every active record to the terrain patches of a tile that has
    // just been activated (no trace line).
    void ApplyToTile(HLGTile& tile);

    // The record of a handle of this manager, or null.
    PathObstruction* Resolve(const PathObstructionHandle& handle) const;
    uint32_t RecordCount() const { return m_records.UsedCount(); }
    uint32_t PendingActivations() const { return m_pendingActivations.Count(); }
    uint32_t PendingDeactivations() const { return m_pendingDeactivations.Count(); }
    uint32_t PendingDestructions() const { return m_pendingDestructions.Count(); }

private:
    PathObstructionManager() = default;
    ~PathObstructionManager();
    PathObstructionManager(const PathObstructionManager&) = delete;
    PathObstructionManager& operator=(const PathObstructionManager&) = delete;

    void Activate(PathObstruction& record);
    // Off its patches, slot freed, traced and deleted.
    void Deactivate(PathObstruction& record);
    void DestroyRecord(PathObstruction* record, bool traced);
    // Takes the record off every patch it was applied to that still exists.
    static void RemoveFromPatches(PathObstruction& record);

    // Mutable: handles name the slot array, and resolving one is a read.
    mutable SlotArray<PathObstruction> m_records{kMEMTAG_Navigation};
    Array<PathObstruction*> m_pendingActivations{kMEMTAG_Navigation};
    Array<PathObstruction*> m_pendingDeactivations{kMEMTAG_Navigation};
    Array<PathObstruction*> m_pendingDestructions{kMEMTAG_Navigation};
};

}  // namespace Yx
