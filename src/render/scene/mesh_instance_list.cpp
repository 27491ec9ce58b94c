/*
 * Culls one chunk of mesh or foliage instances for a frame and hands the survivors on to be drawn.
 * PrepareForFrame first tries to reject the chunk by its boxes, then copies the frame's settings
 * into members, which Cull reads to fill a record per instance and sort the indices visible first.
 * EmitSnapshots walks the front of that order and ReleaseHidden later walks the rest, so it relies
 * on the order and visibleCount left by the same frame's PrepareForFrame.
 */
#include "render/scene/mesh_instance_list.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/memory.h"
#include "render/scene/data/visual_type.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

constexpr float kHiddenNearDistance = 1e9f;
constexpr uint8_t kTopLevel = 4;
// Record bits a cull sets again for every instance.
constexpr uint8_t kViewBits = MeshCullingRecord::kBit_InView | MeshCullingRecord::kBit_Caster;

Box3 SphereBox(const vec3& centre, float radius) {
    const vec3 r(radius, radius, radius);
    return Box3(centre - r, centre + r);
}

}  // namespace

// Leaves m_records null when the allocation fails, which PrepareForFrame checks through IsValid
// before it touches them. The order holds byte indices, so count must not exceed 256.
template <class T>
SceneGraph::MeshInstanceList<T>::MeshInstanceList(const Box3& box, uint32_t category_, T* block, uint32_t count_)
    : bounds(box), category(category_), count(count_), visibleCount(count_), m_instances(block) {
    // The grown box stands in until a cull with casters works out the real reach in
    // UpdateCasterBounds.
    const vec3 margin(kCasterMargin, kCasterMargin, kCasterMargin);
    casterBounds = Box3(box.min - margin, box.max + margin);
    if (count == 0)
        return;
    // One block: records, fade progress, then the order bytes (16 spare).
    const size_t recordBytes = sizeof(MeshCullingRecord) * count;
    const size_t progressBytes = sizeof(float) * count;
    auto* bytes = static_cast<uint8_t*>(
        Memory::Alloc(recordBytes + progressBytes + count + 16, alignof(MeshCullingRecord), kMEMTAG_SceneGraph));
    if (bytes == nullptr)
        return;
    m_records = reinterpret_cast<MeshCullingRecord*>(bytes);
    for (uint32_t i = 0; i < count; ++i)
        ::new (static_cast<void*>(m_records + i)) MeshCullingRecord();
    m_progress = reinterpret_cast<float*>(bytes + recordBytes);
    std::fill(m_progress, m_progress + count, 0.0f);
    m_order = bytes + recordBytes + progressBytes;
    std::memset(m_order, 0, count + 16);
    for (uint32_t i = 0; i < count; ++i)
        m_order[i] = uint8_t(i);
}

template <class T>
SceneGraph::MeshInstanceList<T>::~MeshInstanceList() {
    for (uint32_t i = 0; i < count; ++i)
        m_instances[i].~T();
    // Progress and order need no call of their own, as they lie in the records' block.
    Memory::Free(m_instances);
    Memory::Free(m_records);
}

template <class T>
bool SceneGraph::MeshInstanceList<T>::Occluded(const Box3& box, bool withCasterOccluders) const {
    return IsBoxOccluded(m_occluders, box, m_occluderCount) ||
           (withCasterOccluders && IsBoxOccluded(m_casterOccluders, box, m_casterOccluderCount));
}

template <class T>
void SceneGraph::MeshInstanceList<T>::PrepareForFrame(SceneFrame& frame, const SceneView& view) {
    // A skipped list hides nothing, so nothing of it is released.
    visibleCount = count;
    if (!IsValid() || count == 0)
        return;
    if (frame.includerCount > 0 && !OverlapsAnyBox(bounds, frame.includerBoxes, frame.includerCount))
        return;
    m_occluders = frame.occluderPlanes.Data();
    m_occluderCount = frame.occluderPlanes.Count();
    m_casterOccluders = frame.shadowOccluderPlanes.Data();
    m_casterOccluderCount = frame.shadowOccluderPlanes.Count();
    const Frustum& frustum = view.worldFrustum;
    // Two boxes are tested because a chunk out of sight can still throw a shadow into view. The
    // caster box is the one left by the last UpdateCasterBounds, or the constructor's before that.
    const bool boxHidden = !frustum.IntersectsBox(bounds) || Occluded(bounds, false);
    const bool casterBoxHidden = !frustum.IntersectsBox(casterBounds) || Occluded(casterBounds, true);
    if (boxHidden && casterBoxHidden) {
        ClearFrame();
        return;
    }

    const FrameSettings& settings = frame.settings;
    const RenderOptions& options = settings.options;
    const RenderSwitches& switches = settings.switches;
    m_lightDirection = -settings.sunDirection;
    m_extrusionFactor = frame.shadowLengthFactor;
    m_frame = &frame;
    m_view = &view;
    m_nearFade = options.detailCulling != 0;
    m_fadeEnabled = switches.leading[27] == 0;
    m_castersEnabled = switches.group21[RenderSwitches::kGroup21_ShadowReachUpdate] != 0;
    m_sizeLevels = options.levelOfDetail != 0;
    m_includers = frame.includerBoxes;
    m_includerCount = frame.includerCount;

    const CullingFactors factors = CullingFactors::FromSettings(settings);
    // Cull multiplies distance ranges by this scale and divides screen-size ranges by it, so a
    // larger value keeps instances visible further away.
    m_distanceScale = options.CullingScaleForType(int32_t(category)) * factors.culling;
    m_levelScale = factors.shader;

    // The range Cull may choose from. A forced value of 7 pins both ends to 4, a negative one
    // gives 0 to 4 where the type's option allows it, and with the switch off just level 0
    // remains.
    m_minLevel = 0;
    m_maxLevel = 0;
    if (switches.switches40[RenderSwitches::kSwitch_Levels - 40] != 0) {
        const int32_t forced = switches.value44;
        if (forced >= 0) {
            m_minLevel = m_maxLevel = uint8_t(std::min<int32_t>(forced, kTopLevel));
        } else if (options.MeshLODForType(int32_t(category))) {
            m_maxLevel = kTopLevel;
        }
    }
    // Coarse detail bars level 0: a range of 0 to 4 becomes 1 to 4, and 0 to 0 becomes 1 to 1.
    if (RenderResidency::CoarseDetail()) {
        m_minLevel = std::max<uint8_t>(m_minLevel, 1);
        m_maxLevel = std::max<uint8_t>(m_maxLevel, 1);
    }
    occludedCount = 0;
    casterOccludedCount = 0;
    ++culls;
    Cull();
    EmitSnapshots();
}

// Stores each caster's shadowReach, which Cull needs for the swept capsule, and fits casterBounds
// around the casters and their shadows. The light direction and extrusion factor must already be
// set for the frame.
template <class T>
void SceneGraph::MeshInstanceList<T>::UpdateCasterBounds() {
    bool any = false;
    Box3 box(vec3(FLT_MAX, FLT_MAX, FLT_MAX), vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    for (uint32_t i = 0; i < count; ++i) {
        T& instance = m_instances[i];
        if ((instance.flags & MeshInstance::kFlag_CastsShadows) == 0)
            continue;
        const vec3& centre = instance.worldSphereCentre;
        const float radius = instance.worldSphereRadius;
        // Height of the sphere's centre above the instance's origin, never negative. With radius
        // 2, rise 3, extrusion factor 2 and shadow scale 1, the reach is (2 + 3) * 2 * 1 = 10.
        const float rise = std::max(centre.y - instance.worldMatrix.GetTranslation().y, 0.0f);
        instance.shadowReach = (radius + rise) * m_extrusionFactor * instance.shadowScale;
        // A box around the spheres at both ends also holds the sweep between them.
        for (const vec3& at : {centre, centre + m_lightDirection * instance.shadowReach}) {
            const Box3 sphere = SphereBox(at, radius);
            box.ExpandToPoint(sphere.min);
            box.ExpandToPoint(sphere.max);
        }
        any = true;
    }
    casterBounds = any ? box : Box3(bounds.min, bounds.max);
}

// Visible indices fill m_order from the front and hidden ones from the back. Each turn of the loop
// writes exactly one index, so the two sides meet without a gap.
template <class T>
void SceneGraph::MeshInstanceList<T>::Cull() {
    const Frustum& frustum = m_view->worldFrustum;
    const vec3& eye = m_view->position;
    bool casters = false;
    // Tests the box from before this frame's update. If it misses the view, no instance counts as
    // a caster in this cull.
    if (m_castersEnabled && frustum.IntersectsBox(casterBounds)) {
        UpdateCasterBounds();
        casters = true;
    }
    const VisualTypeDefinition& type = GetVisualTypeDefinition(int32_t(category));
    const float k = m_distanceScale;
    const float e = m_levelScale;
    // A diagonal culling range of (0, 0), the table's default, culls by
    // distance only, as the render meshes' culling reads it.
    const vec2& diagonal = type.diagonalCullingRange;
    const bool sizeCulling = diagonal.x != 0.0f || diagonal.y != 0.0f;
    // Size falls as distance grows, hence the division: a scale of 2 turns a size limit of 0.1
    // into 0.05 and a distance limit of 100 into 200.
    const float a = diagonal.x / k;
    const float b = diagonal.y / k;
    const float f0 = type.distanceCullingRange.x * k;
    const float f1 = type.distanceCullingRange.y * k;
    // Each shader-level ramp runs from the range's second value to its first.
    const float s0 = type.diagonalShaderLODRange.x / e;
    const float s1 = type.diagonalShaderLODRange.y / e;
    const float d0 = type.distanceShaderLODRange.y * e;
    const float d1 = type.distanceShaderLODRange.x * e;
    const bool listInView = frustum.IntersectsBox(bounds);

    uint32_t visible = 0;
    uint32_t hidden = count;
    for (uint32_t i = 0; i < count; ++i) {
        T& instance = m_instances[i];
        MeshCullingRecord& record = m_records[i];
        // Counts culls, not time: fading in takes about 30 of them, hidden or not, and frames that
        // skip the list add nothing.
        m_progress[i] = std::min(m_progress[i] + kFadeInStep, 1.0f);
        const vec3& centre = instance.worldSphereCentre;
        const float radius = instance.worldSphereRadius;
        const vec3 sweptEnd = centre + m_lightDirection * instance.shadowReach;
        // Cleared before the first exit, so a hidden instance does not keep an earlier in-view or
        // caster bit.
        record.bits &= uint8_t(~kViewBits);
        const auto hide = [&] { m_order[--hidden] = uint8_t(i); };

        if (m_includerCount > 0 && !OverlapsAnyBox(instance.worldBox, m_includers, m_includerCount)) {
            record.bits &= uint8_t(~MeshCullingRecord::kBit_Blended);
            record.nearDistance = kHiddenNearDistance;
            record.level = MeshCullingRecord::kHidden;
            record.shaderBlend = 0.0f;
            hide();
            continue;
        }
        bool inView = listInView && frustum.IntersectsBox(instance.worldBox);
        const float distanceSquared = (centre - eye).LengthSquared();
        constexpr uint32_t kCasterFlags = MeshInstance::kFlag_BoundsValid | MeshInstance::kFlag_CastsShadows;
        // A caster must be within its radius plus 578 of the eye, so one of radius 10 stops at
        // 588. Both sides are squared.
        bool caster = casters && (instance.flags & kCasterFlags) == kCasterFlags &&
                      (radius + kCasterReach) * (radius + kCasterReach) > distanceSquared;

        const float distance = std::sqrt(distanceSquared);
        const float size = MeshCulling::ScreenSize(distance, radius, m_view->inverseHalfDiagonal);
        float nearDistance = 0.0f;
        float sortDistance = 0.0f;
        instance.GetDistanceValues(eye, m_view->forward, nearDistance, sortDistance);

        float blend = std::min(MeshCulling::Ramp(nearDistance, d0, d1), MeshCulling::Ramp(size, s1, s0));
        if (!m_fadeEnabled)
            blend = 1.0f;
        record.shaderBlend = blend;
        record.bits = inView && blend > 0.0f ? uint8_t(record.bits | MeshCullingRecord::kBit_Blended)
                                             : uint8_t(record.bits & ~MeshCullingRecord::kBit_Blended);

        if (m_sizeLevels) {
            // Size picks the level first and distance can then only raise it: if size stops at
            // level 2, distance is compared from threshold 2 on. The range's upper end stops both
            // loops, so entry 3 is the last threshold read.
            uint32_t level = m_minLevel;
            while (level < m_maxLevel && type.diagonalLODThresholds[level] > size)
                ++level;
            while (level < m_maxLevel && distance > type.distanceLODThresholds[level])
                ++level;
            record.level = uint8_t(level);
        }

        if (caster && !inView)
            caster = frustum.IntersectsCapsule(centre, sweptEnd, radius);
        if (!inView && !caster) {
            hide();
            continue;
        }
        float fade = 1.0f;
        if (m_nearFade) {
            const float bySize = sizeCulling ? 1.0f - MeshCulling::Ramp(size, a, b) : 1.0f;
            fade = std::min(bySize, 1.0f - MeshCulling::Ramp(distance, f0, f1));
            if (!(fade > 0.0f)) {
                hide();
                continue;
            }
        }

        const Capsule swept{centre, sweptEnd, radius};
        // First occluder that holds the whole box, kept for the shadow test below; -1 means none.
        int32_t hiddenBy = -1;
        if (inView)
            for (uint32_t o = 0; o < m_occluderCount && hiddenBy < 0; ++o) {
                OccluderVolume::Mask mask;
                OccluderVolume::ContainsBox(instance.worldBox, m_occluders[o], &mask);
                if (mask.Inside())
                    hiddenBy = int32_t(o);
            }
        if (hiddenBy >= 0) {
            ++occludedCount;
            inView = false;
        }
        if (caster) {
            // A hidden box's shadow is tested against the same occluder
            // first, then against the caster occluders.
            bool shadowHidden = false;
            if (hiddenBy >= 0) {
                OccluderVolume::Mask mask;
                OccluderVolume::ContainsCapsule(swept, m_occluders[hiddenBy], &mask);
                shadowHidden = mask.Inside();
            }
            if (shadowHidden || IsCapsuleOccluded(m_casterOccluders, swept, m_casterOccluderCount)) {
                ++casterOccludedCount;
                caster = false;
            }
        }
        // An instance whose box is hidden but whose shadow is not stays on the visible side with
        // the caster bit.
        if (!inView && !caster) {
            hide();
            continue;
        }

        // Rebuilds the bits apart from the blended one, which also clears a near bit left by an
        // earlier cull.
        record.bits = uint8_t((record.bits & MeshCullingRecord::kBit_Blended) | (inView ? MeshCullingRecord::kBit_InView : 0) |
                              (caster ? MeshCullingRecord::kBit_Caster : 0));
        if (!inView)
            record.bits &= uint8_t(~MeshCullingRecord::kBit_Blended);
        if (nearDistance < MeshCulling::kNearLimit)
            record.bits |= MeshCullingRecord::kBit_Near;
        record.screenSize = size;
        record.nearDistance = nearDistance;
        record.sortDistance = sortDistance;
        // Both fades multiply: halfway through fading in and 0.8 by distance gives 0.4.
        record.fade = m_progress[i] * fade;
        m_order[visible++] = uint8_t(i);
    }
    // The hidden side was filled from the end: restore index order there.
    std::reverse(m_order + visible, m_order + count);
    // With 1 and 3 hidden out of five, the loop leaves 0 2 4 3 1 and the reversal gives 0 2 4 1 3;
    // visibleCount is 3.
    visibleCount = visible;
}

template <class T>
void SceneGraph::MeshInstanceList<T>::EmitSnapshots() {
    for (uint32_t n = 0; n < visibleCount; ++n) {
        const uint32_t i = m_order[n];
        StaticMeshSnapshot* snapshot = m_frame->AddCachedStaticMesh(m_records[i], m_instances[i]);
        // The snapshot gets a pointer into the instance, not a copy, so the list has to outlive
        // the snapshot's Prepare, which reads it.
        if constexpr (std::is_same_v<T, FoliageInstance>) {
            if (snapshot != nullptr)
                snapshot->foliage = &m_instances[i].simParams;
        }
    }
    ClearFrame();
}

// Drops the pointers borrowed from the frame and view, so that none is left over for a later
// frame.
template <class T>
void SceneGraph::MeshInstanceList<T>::ClearFrame() {
    m_frame = nullptr;
    m_view = nullptr;
    m_occluders = nullptr;
    m_occluderCount = 0;
    m_casterOccluders = nullptr;
    m_casterOccluderCount = 0;
    m_includers = nullptr;
    m_includerCount = 0;
}

// Passes on the instances past visibleCount, whose records carry neither view bit. A list skipped
// or rejected whole has visibleCount equal to count, so the loop does nothing.
template <class T>
void SceneGraph::MeshInstanceList<T>::ReleaseHidden(SceneFrame& frame) {
    for (uint32_t n = visibleCount; n < count; ++n) {
        const uint32_t i = m_order[n];
        frame.AddCachedStaticMesh(m_records[i], m_instances[i]);
    }
}

// The member bodies are in this source file, so a list of another instance type needs its own line
// here to link.
template class SceneGraph::MeshInstanceList<MeshInstance>;
template class SceneGraph::MeshInstanceList<FoliageInstance>;

}  // namespace Yx
