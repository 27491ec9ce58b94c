/*
 * Turns placement records into world-space mesh and foliage instances over repeated Build calls,
 * then passes the finished lists through culling. The first call reads the resource's arrays;
 * BuildArray then takes them a chunk at a time, InitInstance fills or refuses each record, and the
 * accepted boxes merge into the chunk's box and then the cache's. Progress lives in the resume
 * members, which BuildArray advances by reference, and FinishBuild is the common exit for success,
 * missing data and rejection. Callers repeat Build until it answers true, then call CullLists and
 * ReleaseHidden with the same frame.
 */
#include "render/scene/object_cache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/os/os_time.h"
#include "render/device/mesh_set.h"
#include "render/scene/mesh_instance_list.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

double TimeStampSeconds() { return double(OsReadCycleCounter()) * SecondsPerCycle(); }
// One clock shared by every cache; it is never null, so the build calls it unchecked.
SceneGraph::ObjectCache::BuildClock g_buildClock = &TimeStampSeconds;

// Inside out on purpose: the first point merged in becomes both corners, so (1,2,3) gives min =
// max = (1,2,3).
const Box3 kEmptyCacheBox(vec3(FLT_MAX, FLT_MAX, FLT_MAX), vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX));

bool PlacementFinite(const ObjectMeshPlacement& p) {
    for (float v : {p.position[0], p.position[1], p.position[2], p.orientation[0], p.orientation[1],
                    p.orientation[2], p.orientation[3], p.scale})
        if (!std::isfinite(v))
            return false;
    return true;
}

// other must hold something: merging the inside-out empty box would stretch box to the whole float
// range.
void GrowCacheBox(Box3& box, const Box3& other) {
    box.ExpandToPoint(other.min);
    box.ExpandToPoint(other.max);
}

// The order is the record's layout: 17 floats, with indices 0 to 2 as one vector and the pairs
// 5-6, 11-12 and 13-14 as two-component values.
void CopySimValues(const float (&values)[ObjectFoliagePlacement::kSimValueCount], FoliageSimParams& params) {
    const float* v = values;
    params.windDirection = vec3(v[0], v[1], v[2]);
    params.windResponseMag = v[3];
    params.branchWindResponseMag = v[4];
    params.windResponseFreq = vec2(v[5], v[6]);
    params.branchFlutter = v[7];
    params.leafFlutter = v[8];
    params.branchFreq = v[9];
    params.leafFreq = v[10];
    params.branchBendRange = vec2(v[11], v[12]);
    params.leafBendRange = vec2(v[13], v[14]);
    params.branchWavelength = v[15];
    params.leafWavelength = v[16];
}

}  // namespace

SceneGraph::ObjectCache::BuildClock SceneGraph::ObjectCache::SetBuildClock(BuildClock clock) {
    return std::exchange(g_buildClock, clock != nullptr ? clock : &TimeStampSeconds);
}

// The explicit AddRef is paired with exactly one Release, in FinishBuild or in Destroy, whichever
// comes first; m_dataHeld records that it is still owed. With invalid data nothing is held, and
// the first Build finishes at once.
SceneGraph::ObjectCache::ObjectCache(SceneKey key, const vec3& origin, const RsRefBase& data)
    : key(key), origin(origin), data(data), m_bounds(vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX), vec3(FLT_MAX, FLT_MAX, FLT_MAX)) {
    if (data.IsValid()) {
        data.AddRef();
        m_dataHeld = true;
        m_clump = RsClumpInstance::Create(data);
    }
}

SceneGraph::ObjectCache::~ObjectCache() { Destroy(); }

void SceneGraph::ObjectCache::Destroy() {
    for (MeshInstanceList<MeshInstance>* list : m_meshLists)
        delete list;
    m_meshLists.Clear();
    for (MeshInstanceList<FoliageInstance>* list : m_foliageLists)
        delete list;
    m_foliageLists.Clear();
    if (m_dataHeld) {
        data.Release();
        m_dataHeld = false;
    }
    delete std::exchange(m_clump, nullptr);
}

void SceneGraph::ObjectCache::SetClump(RsClumpInstance* clump) {
    // Passing the clump already held must change nothing; otherwise it would be deleted while
    // m_clump still pointed at it.
    if (clump != m_clump)
        delete std::exchange(m_clump, clump);
}

// Built means no more work, not that there are lists: a failed read or a rejection ends here too.
// The arrays are cleared before the reference to the data they were read from is given up.
void SceneGraph::ObjectCache::FinishBuild() {
    m_resumeCategory = 0;
    m_resumeMesh = 0;
    m_resumeFoliage = 0;
    m_incomplete = false;
    m_arrays = ObjectPlacementArrays();
    if (m_dataHeld) {
        data.Release();
        m_dataHeld = false;
    }
    m_built = true;
}

bool SceneGraph::ObjectCache::Build() {
    if (m_built)
        return true;
    if (!m_dataHeld) {
        FinishBuild();
        return true;
    }
    if (!m_started) {
        m_started = true;
        // The bounds cover everything until the build starts, then only what
        // the lists hold (kept across slices).
        m_bounds = kEmptyCacheBox;
        const ObjectPlacementReader reader = GetObjectPlacementReader();
        if (reader == nullptr || !reader(data, m_arrays)) {
            FinishBuild();
            return true;
        }
        // Checked before any record is indexed, since the loops below trust the counts.
        if (!m_arrays.Fits()) {
            Trace::Printf(TT_Render, TL_Error, "Object cache %d,%d: '%s' claims more placements than it holds; rejected",
                          key.first, key.second, data.GetName() != nullptr ? data.GetName() : "?");
            m_rejected = true;
            FinishBuild();
            return true;
        }
    }
    // Taken after the arrays are read, so reading does not use up the slice; the categories
    // handled in this call share this one start.
    const double start = g_buildClock();
    for (; m_resumeCategory < ObjectPlacementArrays::kCategoryCount; ++m_resumeCategory) {
        // Foliage starts only once the category's meshes are done. A resume in the middle of
        // foliage passes the mesh call straight through, because m_resumeMesh already equals the
        // mesh count.
        if (!BuildArray<MeshInstance>(m_resumeCategory, m_resumeMesh, start) ||
            !BuildArray<FoliageInstance>(m_resumeCategory, m_resumeFoliage, start)) {
            m_incomplete = true;
            return false;
        }
        // Both indices count within one category, so they restart only when both arrays are
        // finished.
        m_resumeMesh = 0;
        m_resumeFoliage = 0;
    }
    FinishBuild();
    return true;
}

// Advances index a chunk at a time: 250 meshes become chunks of 113, 113 and 24.
template <class T>
bool SceneGraph::ObjectCache::BuildArray(uint32_t category, uint32_t& index, double start) {
    constexpr bool kFoliage = std::is_same_v<T, FoliageInstance>;
    constexpr uint32_t kChunk = kFoliage ? kFoliageChunk : kMeshChunk;
    const uint32_t total = kFoliage ? m_arrays.foliage[category].count : m_arrays.meshes[category].count;
    while (index < total) {
        // Tested between chunks only, so a slice can overrun by the time one chunk takes, and
        // index always rests on a chunk boundary.
        if (g_buildClock() - start > kSliceSeconds)
            return false;
        const uint32_t chunk = std::min(total - index, kChunk);
        auto* block = static_cast<T*>(Memory::Alloc(sizeof(T) * chunk, std::max<size_t>(16, alignof(T)), kMEMTAG_SceneGraph));
        uint32_t accepted = 0;
        Box3 box = kEmptyCacheBox;
        for (uint32_t n = 0; block != nullptr && n < chunk; ++n) {
            // Built at the accepted count, not at n, to keep survivors contiguous: if record 1 is
            // refused, its slot is destroyed and record 2 is constructed there.
            T* instance = ::new (static_cast<void*>(block + accepted)) T();
            bool ok;
            if constexpr (kFoliage) {
                const ObjectFoliagePlacement placement = m_arrays.Foliage(category, index + n);
                ok = InitInstance(placement.mesh, *instance, category);
                if (ok)
                    CopySimValues(placement.simValues, instance->simParams);
            } else {
                ok = InitInstance(m_arrays.Mesh(category, index + n), *instance, category);
            }
            if (!ok) {
                instance->~T();
                continue;
            }
            GrowCacheBox(box, instance->worldBox);
            ++accepted;
        }
        if (accepted == 0) {
            Memory::Free(block);
            block = nullptr;
        }
        // Advanced before the list is made, so a chunk that fails for lack of memory is skipped
        // and not retried forever.
        index += chunk;
        auto* list = new (std::nothrow) MeshInstanceList<T>(box, category, block, accepted);
        bool kept = list != nullptr && list->IsValid();
        if (kept) {
            if constexpr (kFoliage)
                kept = m_foliageLists.PushBack(list) >= 0;
            else
                kept = m_meshLists.PushBack(list) >= 0;
        }
        // An existing list is responsible for the block, so deleting it is enough; the block is
        // freed directly only when no list was made.
        if (!kept) {
            // Out of memory: the chunk is dropped, the build goes on.
            if (list != nullptr)
                delete list;
            else
                Memory::Free(block);
            continue;
        }
        // An empty chunk still has the inside-out box, which must not reach the cache's bounds.
        if (accepted > 0)
            GrowCacheBox(m_bounds, box);
    }
    return true;
}

// False leaves the instance partly filled; the caller destroys it. The handle's type is checked
// before a mesh set reference is made from it.
bool SceneGraph::ObjectCache::InitInstance(const ObjectMeshPlacement& placement, MeshInstance& instance,
                                           uint32_t category) const {
    const float s = placement.scale;
    // Written as a negated comparison so that zero and negative scales fail too; the inverse below
    // then stays under 100000.
    if (!PlacementFinite(placement) || !(s > kMinScale))
        return false;
    const RsRefBase handle(placement.meshSet);
    if (!handle.IsValid() || handle.GetDescriptor() != &MeshSet::StaticRsDescriptor())
        return false;
    instance.scale = s;
    instance.inverseScale = 1.0f / s;
    uint32_t flags = instance.flags & ~(MeshInstance::kFlag_BoundsValid | MeshInstance::kFlag_CastsShadows |
                                        MeshInstance::kFlag_UnitScale);
    // Exact equality is intended: a scale of 0.999 still counts as scaled.
    if (s == 1.0f)
        flags |= MeshInstance::kFlag_UnitScale;
    if ((placement.flags & ObjectMeshPlacement::kFlag_CastsShadows) != 0)
        flags |= MeshInstance::kFlag_CastsShadows;
    instance.flags = flags;
    instance.SetMeshSet(MeshSetRef(placement.meshSet));
    instance.visualType = uint8_t(category);
    const MeshSet* set = instance.LoadedMeshSet();
    if (set == nullptr || set->levelCount == 0)
        return false;

    const float x = placement.orientation[0];
    const float y = placement.orientation[1];
    const float z = placement.orientation[2];
    const float w = placement.orientation[3];
    Matrix44 world;
    // Quaternion to rotation rows, each multiplied by the scale; the formula expects unit length.
    // A quarter turn about z (z = w = 0.7071) with scale 2 gives row 0 = (0,2,0) and row 1 =
    // (-2,0,0).
    world.SetRow(0, vec3(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)) * s, 0.0f);
    world.SetRow(1, vec3(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)) * s, 0.0f);
    world.SetRow(2, vec3(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)) * s, 0.0f);
    // Positions are relative to the cache's origin and are not scaled.
    world.SetTranslation(origin + vec3(placement.position[0], placement.position[1], placement.position[2]));
    instance.worldMatrix = world;
    // Needs the mesh set and the world matrix, so it follows both.
    instance.UpdateWorldBounds();
    // Finite values can still overflow on the way (a huge scale).
    const Box3& box = instance.worldBox;
    // One infinite corner would spread through the chunk's box into the cache's bounds.
    for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, instance.worldSphereRadius})
        if (!std::isfinite(v))
            return false;
    return true;
}

void SceneGraph::ObjectCache::CullLists(SceneFrame& frame, const SceneView& view) {
    if (!m_built)
        return;
    // Remembered so that ReleaseHidden acts only for the frame these lists were last culled for.
    m_culledFrame = &frame;
    for (MeshInstanceList<MeshInstance>* list : m_meshLists)
        list->PrepareForFrame(frame, view);
    for (MeshInstanceList<FoliageInstance>* list : m_foliageLists)
        list->PrepareForFrame(frame, view);
}

void SceneGraph::ObjectCache::ReleaseHidden(SceneFrame& frame) {
    if (m_culledFrame != &frame)
        return;
    // Cleared first, so a second call for the same frame does nothing until the lists are culled
    // again.
    m_culledFrame = nullptr;
    for (MeshInstanceList<MeshInstance>* list : m_meshLists)
        list->ReleaseHidden(frame);
    for (MeshInstanceList<FoliageInstance>* list : m_foliageLists)
        list->ReleaseHidden(frame);
}

}  // namespace Yx
