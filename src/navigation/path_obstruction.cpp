/*
 * Turns outlines into edges and bounds, measures straight segments against them, and keeps the
 * records that patches point to. A record starts in the activation queue; ApplyChanges applies it
 * to the nearby patches and lets the queries see it. Each application is written down on both
 * sides: the patch learns of the record and the record stores the patch handle. Removal walks that
 * stored list, so anything applied without being listed would leave a patch with a dangling
 * pointer.
 */
#include "navigation/path_obstruction.h"

#include <cmath>
#include <new>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_tile.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/patch.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

// Distances at or beyond this do not matter to patches.
constexpr float kFar = 4.0f;
// Patches within this of an obstruction's bounds take it.
constexpr float kPatchReach = 4.0f;
// Added to the radius before squaring, so a radius of 0 still accepts an edge the segment touches
// despite rounding.
constexpr float kHitTolerance = 0.00001f;

PathObstructionManager* g_manager = nullptr;

// Whether the point of edge nearest the segment's start lies ahead of the
// start along the segment.
bool EdgeAhead(const Segment2& segment, const Segment2& edge) {
    // t is a fraction of the edge, not of the segment; the two lines after the call turn it into
    // an offset from the segment's start.
    float t = 0.0f;
    Segment2::ClosestParameter(segment.x, segment.z, edge, &t);
    const float px = edge.x + edge.dx * t - segment.x;
    const float pz = edge.z + edge.dz * t - segment.z;
    // The sign of the dot product decides, and 0 counts as ahead. For a segment from (0, 0) along
    // (2, 0), a nearest point at (-1, 3) gives -2, which is behind.
    return px * segment.dx + pz * segment.dz >= 0.0f;
}

// The rectangle the segment spans.
NavRect SegmentBounds(const Segment2& segment) {
    const float x0 = segment.x;
    const float x1 = segment.x + segment.dx;
    const float z0 = segment.z;
    const float z1 = segment.z + segment.dz;
    // dx and dz may be negative, so the ends are sorted per axis: x = 5 with dx = -3 gives 2 to 5.
    return NavRect{x0 < x1 ? x0 : x1, z0 < z1 ? z0 : z1, x0 < x1 ? x1 : x0, z0 < z1 ? z1 : z0};
}

bool IsFinitePoint(const vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

PathObstruction::PathObstruction(const vec3* points, uint32_t count, bool hard) : m_hard(hard) {
    // Without points the record keeps no edges, and both distance functions then find nothing
    // near.
    if (points == nullptr || count == 0)
        return;
    m_points.Append(points, count);
    // The bounds start from the first point; starting from zeros would pull the origin into them.
    m_bounds = NavRect{points[0].x, points[0].z, points[0].x, points[0].z};
    for (uint32_t i = 0; i < count; ++i) {
        const vec3& p = points[i];
        // The index wraps to 0 after the last point, which closes the outline. A single point
        // gives one edge of zero length, and two points give the same line in both directions.
        const vec3& next = points[i + 1 < count ? i + 1 : 0];
        m_bounds.minX = p.x < m_bounds.minX ? p.x : m_bounds.minX;
        m_bounds.minZ = p.z < m_bounds.minZ ? p.z : m_bounds.minZ;
        m_bounds.maxX = p.x > m_bounds.maxX ? p.x : m_bounds.maxX;
        m_bounds.maxZ = p.z > m_bounds.maxZ ? p.z : m_bounds.maxZ;
        m_edges.PushBack(Segment2{p.x, p.z, next.x - p.x, next.z - p.z});
    }
}

float DistanceToObstruction(const NavRect& rectangle, const Segment2& segment, const PathObstruction& obstruction,
                            bool aheadOnly) {
    // A NaN overlap is not below 0: the negated test keeps NaN rectangles out.
    if (!(rectangle.Overlap(obstruction.Bounds()) >= 0.0f) || obstruction.Edges().IsEmpty())
        return kFar;
    // The search runs on squares, starting at 16, so one root at the end suffices and the answer
    // cannot exceed 4.
    float best = kFar * kFar;
    for (const Segment2& edge : obstruction.Edges()) {
        const float e = Segment2::DistanceSquared(segment, edge);
        if (!aheadOnly) {
            best = e < best ? e : best;
            continue;
        }
        // The cheap comparison runs first, so the direction is worked out only for edges that
        // could lower the result. A NaN distance fails it.
        if (e <= best && EdgeAhead(segment, edge))
            best = e;
    }
    return std::sqrt(best);
}

bool SegmentHitsObstruction(const NavRect& rectangle, const Segment2& segment, const PathObstruction& obstruction,
                            float radius, bool aheadOnly) {
    if (!(rectangle.Overlap(obstruction.Bounds()) >= 0.0f))
        return false;
    // Compared with squared distances: a radius of 0.5 gives about 0.25001.
    const float reach = (radius + kHitTolerance) * (radius + kHitTolerance);
    for (const Segment2& edge : obstruction.Edges()) {
        // Negated so that a NaN distance skips the edge instead of counting as a hit.
        if (!(Segment2::DistanceSquared(segment, edge) <= reach))
            continue;
        if (!aheadOnly || EdgeAhead(segment, edge))
            return true;
    }
    return false;
}

// ---- The manager.

PathObstructionManager* PathObstructionManager::Get() { return g_manager; }
YX_SEAM("PathObstructionManager::Get", "navigation", g_manager != nullptr);

PathObstructionManager* PathObstructionManager::CreateManager() {
    if (g_manager == nullptr)
        g_manager = new (std::nothrow) PathObstructionManager();
    return g_manager;
}

void PathObstructionManager::DestroyManager() {
    if (g_manager == nullptr)
        return;
    // Runs while the manager is still whole, so queued removals get their trace lines. Records
    // activated here are taken off their patches again by the destructor.
    g_manager->ApplyChanges();
    delete g_manager;
    g_manager = nullptr;
}

PathObstructionManager::~PathObstructionManager() {
    for (int32_t i = m_records.NextUsed(-1); i >= 0; i = m_records.NextUsed(i)) {
        // The slot is given up first, and the returned pointer is what remains to clean up. The
        // walk goes on from the index, not from the freed record.
        PathObstruction* record = m_records.Free(m_records.HandleAt(uint32_t(i)));
        if (record == nullptr)
            continue;
        RemoveFromPatches(*record);
        DestroyRecord(record, false);
    }
}

PathObstruction* PathObstructionManager::Resolve(const PathObstructionHandle& handle) const {
    // The array check turns away null handles and those of another slot array before the handle is
    // resolved.
    return handle.array == &m_records ? handle.Get() : nullptr;
}

PathObstructionHandle PathObstructionManager::Create(const vec3* points, uint32_t count, bool hard) {
    if (points == nullptr || count == 0)
        return PathObstructionHandle();
    // Cut before the finite check, so a bad point among the dropped ones does no harm: 70 points
    // with a NaN at index 66 still make a record.
    if (count > PathObstruction::kMaxPoints) {
        Trace::Printf(TT_SAI, TL_Warning, "PathObstructionManager::Create: %u outline points; the first %u kept", count,
                      PathObstruction::kMaxPoints);
        count = PathObstruction::kMaxPoints;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsFinitePoint(points[i])) {
            Trace::Printf(TT_SAI, TL_Error, "PathObstructionManager::Create: outline point %u is not finite; no record",
                          i);
            return PathObstructionHandle();
        }
    }
    auto* record = new (std::nothrow) PathObstruction(points, count, hard);
    if (record == nullptr)
        return PathObstructionHandle();
    const PathObstructionHandle handle = m_records.Add(record);
    // A record must be both in a slot and queued. If either step fails, both are undone, since a
    // record in a slot but not queued would never become active.
    if (handle.IsNull() || m_pendingActivations.PushBack(record) < 0) {
        m_records.Free(handle);
        delete record;
        return PathObstructionHandle();
    }
    record->SetHandle(handle);
    return handle;
}

void PathObstructionManager::RequestRemoval(const PathObstructionHandle& handle) {
    PathObstruction* record = Resolve(handle);
    if (record == nullptr)
        return;
    if (record->IsActive()) {
        // A second entry would make ApplyChanges delete the same record twice.
        if (m_pendingDeactivations.Find(record) < 0)
            m_pendingDeactivations.PushBack(record);
        return;
    }
    // Without this the next ApplyChanges would activate the record and then delete it while
    // patches still point to it.
    m_pendingActivations.Remove(record);
    if (m_pendingDestructions.Find(record) < 0)
        m_pendingDestructions.PushBack(record);
}

// A record sits in at most one of the lists, so the loops never meet one that an earlier loop
// deleted. One created and removed between two calls goes straight to destruction and never
// touches a patch.
void PathObstructionManager::ApplyChanges() {
    for (PathObstruction* record : m_pendingActivations)
        Activate(*record);
    m_pendingActivations.ClearKeepStorage();
    for (PathObstruction* record : m_pendingDeactivations)
        Deactivate(*record);
    m_pendingDeactivations.ClearKeepStorage();
    for (PathObstruction* record : m_pendingDestructions) {
        m_records.Free(record->Handle());
        DestroyRecord(record, true);
    }
    m_pendingDestructions.ClearKeepStorage();
}

void PathObstructionManager::Activate(PathObstruction& record) {
    Array<uint32_t> patches(kMEMTAG_Navigation);
    // Bounds from 10 to 12 collect patches from 6 to 16, matching the distance beyond which
    // obstructions no longer matter.
    HighLevelGraph::CollectPatchesInBox(record.Bounds().Grown(kPatchReach), patches);
    for (uint32_t handle : patches) {
        Patch* patch = HighLevelGraph::ResolvePatch(handle);
        if (patch == nullptr)
            continue;
        patch->ApplyObstruction(record);
        record.Patches().PushBack(handle);
    }
    WriteNavTrace("Activating path obstruction: ", {record.Patches().Count()});
    record.SetActive(true);
}

// The record is deleted at the end, so the caller must not touch the reference afterwards.
void PathObstructionManager::Deactivate(PathObstruction& record) {
    RemoveFromPatches(record);
    WriteNavTrace("Deactivating path obstruction");
    // Cleared before DestroyRecord, whose trace line prints this flag.
    record.SetActive(false);
    m_records.Free(record.Handle());
    DestroyRecord(&record, true);
}

void PathObstructionManager::RemoveFromPatches(PathObstruction& record) {
    // Patches are stored as handles because they may vanish before the record does; those no
    // longer resolve and are passed over.
    for (uint32_t handle : record.Patches())
        if (Patch* patch = HighLevelGraph::ResolvePatch(handle))
            patch->RemoveObstruction(record);
    record.Patches().ClearKeepStorage();
}

void PathObstructionManager::DestroyRecord(PathObstruction* record, bool traced) {
    if (traced)
        WriteGameSyncTraceLine("Destroying path obstruction: ", record->IsActive() ? "true" : "false");
    delete record;
}

void PathObstructionManager::QueryRect(const NavRect& rectangle, Array<PathObstructionHandle>& out) const {
    for (int32_t i = m_records.NextUsed(-1); i >= 0; i = m_records.NextUsed(i)) {
        const PathObstructionHandle handle = m_records.HandleAt(uint32_t(i));
        const PathObstruction* record = handle.Get();
        if (record != nullptr && record->IsActive() && rectangle.Overlap(record->Bounds()) >= 0.0f)
            out.PushBack(handle);
    }
}

bool PathObstructionManager::SegmentBlocked(const Segment2& segment, float radius) const {
    // Grown by the radius, or the bounds test would discard obstructions that lie beside the
    // segment but within reach.
    const NavRect rectangle = SegmentBounds(segment).Grown(radius);
    for (int32_t i = m_records.NextUsed(-1); i >= 0; i = m_records.NextUsed(i)) {
        const PathObstruction* record = m_records.HandleAt(uint32_t(i)).Get();
        if (record != nullptr && record->IsActive() &&
            SegmentHitsObstruction(rectangle, segment, *record, radius, false))
            return true;
    }
    return false;
}

void PathObstructionManager::ApplyToTile(HLGTile& tile) {
    Array<uint32_t> patches(kMEMTAG_Navigation);
    for (int32_t i = m_records.NextUsed(-1); i >= 0; i = m_records.NextUsed(i)) {
        PathObstruction* record = m_records.HandleAt(uint32_t(i)).Get();
        if (record == nullptr || !record->IsActive())
            continue;
        // The same reach as in Activate, so a patch gets the same obstructions whether it or the
        // record came first.
        const NavRect box = record->Bounds().Grown(kPatchReach);
        patches.ClearKeepStorage();
        tile.CollectPatchesInBoxes(patches, &box, 1);
        for (uint32_t handle : patches) {
            Patch* patch = tile.OwnPatch(handle);
            if (patch == nullptr)
                continue;
            patch->ApplyObstruction(*record);
            // Added to the handles already stored, so a later removal reaches these patches too.
            record->Patches().PushBack(handle);
        }
    }
}

}  // namespace Yx
