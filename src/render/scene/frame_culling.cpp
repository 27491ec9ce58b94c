// The frame's culling of render meshes and of the object caches' instances.
#include <algorithm>

#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/decal_snapshot.h"
#include "render/scene/data/visual_type.h"
#include "render/scene/material_list.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

// 2^-13: an attached mesh sorts just behind the mesh it hangs on.
constexpr float kAttachedSortOffset = 1.0f / 8192.0f;

// Undoes the scale of FixedPointKey. The division is done in double because a 64-bit key can hold
// more digits than a float.
float KeyToDistance(int64_t key) { return float(double(key) / kFixedPointOne); }

// A value that is not a number fails the comparison and gives 0.
float Clamp01(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

void ReleaseTextures(MeshInstance& instance) {
    // The flag records that a hold is in place, so a second call does nothing and no hold is given
    // back twice.
    if ((instance.flags & MeshInstance::kFlag_TexturesHeld) != 0) {
        instance.HoldMaterialTextures(false);
        instance.flags &= ~MeshInstance::kFlag_TexturesHeld;
    }
}

// Acts on a change of state alone, which pairs one release with one hold however often a frame
// repeats the same answer.
void SetTexturesHeld(MeshInstance& instance, bool held) {
    if (held != ((instance.flags & MeshInstance::kFlag_TexturesHeld) != 0)) {
        instance.HoldMaterialTextures(held);
        instance.flags = held ? instance.flags | MeshInstance::kFlag_TexturesHeld
                              : instance.flags & ~MeshInstance::kFlag_TexturesHeld;
    }
}

// Marks the instance undrawn and drops its levels. It returns null so that a caller can leave in
// one statement; the texture hold is not touched here.
DynamicMeshSnapshot* Culled(MeshInstance& instance) {
    instance.drawn = 0;
    instance.DropLevels();
    return nullptr;
}

// The visibility fade of the size and distance culling ranges. A diagonal
// range of (0, 0), the table's default, culls by distance only: read as a
// ramp it would cull every mesh of any size.
float VisibilityFade(const VisualTypeDefinition& type, float cullingFactor, float size, float distance) {
    const vec2& diagonal = type.diagonalCullingRange;
    const vec2& far = type.distanceCullingRange;
    const float bySize =
        diagonal.x == 0.0f && diagonal.y == 0.0f ? 1.0f : 1.0f - MeshCulling::Ramp(cullingFactor * size, diagonal.x, diagonal.y);
    // The smaller fade wins, so a mesh has to pass both tests. The factor multiplies the size and
    // divides the distance: with 2, a mesh at distance 100 is judged as if at 50 and twice as
    // large. It must not be zero.
    return std::min(bySize, 1.0f - MeshCulling::Ramp(distance / cullingFactor, far.x, far.y));
}

// The camera-proximity alpha: view carried into source's space, measured to
// its mesh set's camera-alpha box beyond the near plane.
float CameraProximityAlpha(const MeshInstance& source, const MeshSet& set, const SceneView& view) {
    const Matrix44 toLocal = Matrix44::InvertOrIdentity(source.worldMatrix);
    const vec3 local = toLocal.TransformPoint(view.position);
    float distance = set.CameraAlphaBoundingBox().DistanceTo(local);
    // The distance was measured in the mesh's own space, while the near distance is in world
    // units. For a mesh scaled by 2, a local distance of 3 becomes 6 before the two are
    // subtracted.
    if ((source.flags & MeshInstance::kFlag_UnitScale) == 0)
        distance *= source.scale;
    return Clamp01((distance - view.nearDistance) * MeshCulling::kCameraAlphaSlope);
}

}  // namespace

// Culls one mesh and, if it survives, places and fills its snapshot. Distance, size, visual type
// and sorting come from the root render mesh when there is one, so attached parts fade and sort
// with what they hang on; level, matrix and bounds stay the mesh's own. Null means released,
// culled, no room for a snapshot, or neither colour nor shadow wanted. The exits through Culled
// skip the texture and level handling at the end.
DynamicMeshSnapshot* SceneFrame::CullMeshInstance(CoRenderMesh& mesh, bool release, bool drawColour,
                                                  bool castShadow, int32_t minimumLevel, const SceneView& view) {
    MeshInstance& instance = mesh.GetMeshInstance();
    if (release) {
        ReleaseTextures(instance);
        return Culled(instance);
    }
    const RenderOptions& options = settings.options;
    const bool fullDetail = options.fullDetailCount > 0 && mesh.fullDetailRequest != 0;
    DynamicMeshSnapshot* snapshot = nullptr;
    if (drawColour || castShadow) {
        CoRenderMesh* root = mesh.FindRootRenderMesh();
        CoRenderMesh& source = root != nullptr ? *root : mesh;
        const MeshInstance& sourceInstance = source.GetMeshInstance();
        const CullingFactors factors = CullingFactors::FromSettings(settings);
        const float distance = (sourceInstance.worldSphereCentre - view.position).Length();
        const float size = MeshCulling::ScreenSize(distance, sourceInstance.worldSphereRadius, view.inverseHalfDiagonal);
        // The level factor works both ways at once, dividing the distance and multiplying the
        // size, so a larger one makes the mesh count as nearer and bigger.
        const int64_t distanceKey = FixedPointKey(distance / factors.level);
        const int64_t diagonalKey = FixedPointKey(factors.level * size);
        const VisualTypeDefinition& type = GetVisualTypeDefinition(sourceInstance.visualType);

        float visibility = 1.0f;
        // A full-detail mesh skips the fade and keeps a visibility of 1, as does any mesh while
        // detail culling is off.
        if (options.detailCulling != 0 && !fullDetail)
            visibility = VisibilityFade(type, factors.culling * options.CullingScaleForType(sourceInstance.visualType),
                                        size, distance);
        // Written as a negated test so that a value that is not a number culls the mesh too.
        if (!(visibility > 0.0f))
            return Culled(instance);

        int32_t level = MeshCulling::SelectLevel(instance, settings, diagonalKey, distanceKey, mesh.fullDetailRequest);
        const MeshSet* set = instance.GetMeshSet().GetIfResident();
        if (set == nullptr && instance.GetMeshSet().IsValid()) {
            // Blocking: counted so that a warmed scene can show it never happens.
            ++synchronousLoads;
            set = instance.GetMeshSet().GetOrLoad();
        }
        // Catches an instance with no mesh set as well as a level past the last visible one: level
        // 3 against a maxVisibleLOD of 2 drops the mesh.
        if (set == nullptr || int32_t(set->maxVisibleLOD) < level)
            return Culled(instance);
        snapshot = Place<DynamicMeshSnapshot>();
        if (snapshot == nullptr)
            return Culled(instance);

        // Opacity and visibility multiply, 0.8 and 0.5 giving 0.4, while the camera alpha below
        // just caps the result: an alpha of 0.25 gives 0.25, not 0.1.
        float fade = instance.opacity * visibility;
        const MeshSet* sourceSet = sourceInstance.LoadedMeshSet();
        if (source.UsesCameraAlpha() && !view.overrideCamera && FixedPointKey(distance) < MeshCulling::kCameraAlphaKey &&
            sourceSet != nullptr) {
            const float alpha = CameraProximityAlpha(sourceInstance, *sourceSet, view);
            mesh.SetCameraAlpha(alpha);
            fade = std::min(fade, alpha);
        } else if (source.IsCameraFaded()) {
            // Puts the alpha back to 1 once the conditions above no longer hold; otherwise the
            // mesh would keep the last faded value.
            mesh.SetCameraAlpha(1.0f);
        }

        int64_t nearKey = 0;
        int64_t sortKey = 0;
        sourceInstance.GetDistances(view.position, view.forward, nearKey, sortKey);
        float sortDepth = KeyToDistance(sortKey);
        const float secondDepth = KeyToDistance(nearKey);
        if (&source != &mesh) {
            // Needs both the parent-distance flag and one of the two blended render-mode bits,
            // which the instance keeps in the same flag word.
            const bool parentFlags = (instance.flags & MeshInstance::kFlag_ParentDistance) != 0 &&
                                     (instance.flags & (Material::kRenderModeBlended | Material::kRenderAlphaBlended)) != 0;
            snapshot->flags |= MeshSnapshot::kFlag_Attached | (parentFlags ? MeshSnapshot::kFlag_AttachedParent : 0u);
            // Added before the sort key is made below, so the depth and its key both carry the
            // offset.
            sortDepth += kAttachedSortOffset;
        }
        // A mesh that just casts a shadow still gets a snapshot in the list; the cleared flag and
        // a colour of 0 tell it apart.
        if (drawColour)
            snapshot->flags |= MeshSnapshot::kFlag_Colour;
        else
            snapshot->flags &= ~uint32_t(MeshSnapshot::kFlag_Colour);
        snapshot->owner = this;
        snapshot->sortDepth = sortDepth;
        snapshot->secondDepth = secondDepth;
        snapshot->sortKey = FixedPointKey(sortDepth);
        snapshot->secondSortKey = FixedPointKey(secondDepth);
        snapshot->fade = fade;
        snapshot->screenSize = size;
        snapshot->screenSizeKey = FixedPointKey(size);
        snapshot->colour = drawColour ? 1 : 0;
        snapshot->nearByte = secondDepth < MeshCulling::kNearLimit ? 1 : 0;
        // The lower of the size and distance ramps decides. The ends of the ranges are passed y
        // first, the reverse of VisibilityFade, and the ramps are used directly and not subtracted
        // from 1.
        snapshot->shaderBlend =
            Clamp01(std::min(MeshCulling::Ramp(factors.shader * size, type.diagonalShaderLODRange.y,
                                               type.diagonalShaderLODRange.x),
                             MeshCulling::Ramp(secondDepth / factors.shader, type.distanceShaderLODRange.y,
                                               type.distanceShaderLODRange.x)));
        snapshot->levelCount = instance.LevelCount();
        // Holds the level to the last one that exists: level 3 of 3 levels becomes 2. With no
        // levels at all the result is -1.
        snapshot->level = std::min(level, snapshot->levelCount - 1);
        dynamicMeshes.PushBack(snapshot);
        snapshot->scale = instance.scale;
        snapshot->drawMatrix = instance.worldMatrix;
        snapshot->bounds = instance.worldBox;
        snapshot->component = &mesh;
        // The size limit is checked on the source's screen size, but the caster's sphere and reach
        // are the instance's own.
        if (castShadow && snapshot->screenSizeKey >= MeshCulling::kShadowCasterKey)
            snapshot->AddShadowCaster(*this, Sphere{instance.worldSphereCentre, instance.worldSphereRadius},
                                      instance.shadowReach);
    }

    bool drawn;
    // Decides whether the instance holds its material textures. A snapshot can be returned with
    // drawn at 0, for a shadow-only mesh or one whose shader blend has reached 0.
    if (fullDetail) {
        drawn = true;
    } else if (snapshot != nullptr) {
        drawn = drawColour && snapshot->shaderBlend > 0.0f;
    } else {
        // Reached when neither colour nor shadow was wanted, since a culled mesh has already
        // returned. Asks for a coarse level: with 4 levels, a minimum of 0 gives level 1 and a
        // minimum of 5 gives 3; with one level it is 0.
        drawn = false;
        const int32_t count = instance.LevelCount();
        const int32_t coarse = std::max(minimumLevel, count > 1 ? 1 : 0);
        instance.RequestLevel(count > 0 ? std::min(coarse, count - 1) : coarse);
    }
    instance.drawn = drawn ? 1 : 0;
    SetTexturesHeld(instance, drawn);
    return snapshot;
}

// Turns a finished culling record into the instance's state and a snapshot, with no distance or
// size measured again. Level and textures are brought up to date before the view test, so a mesh
// that is out of view but not hidden is kept current as well.
StaticMeshSnapshot* SceneFrame::AddCachedStaticMesh(const MeshCullingRecord& record, MeshInstance& instance) {
    if (record.level == MeshCullingRecord::kHidden) {
        ReleaseTextures(instance);
        Culled(instance);
        return nullptr;
    }
    const int32_t count = instance.LevelCount();
    const int32_t level = std::min(int32_t(record.level), count - 1);
    const int32_t before = instance.RequestedLevel();
    if (level != before)
        instance.RequestLevel(level);
    // Judged by reading the requested level back, not by assuming that the request took effect.
    const bool changed = instance.RequestedLevel() != before;
    const MaterialList* materials = instance.RequestedMaterials();
    // A pending switch is applied only when the requested mesh is resident and its materials are
    // ready; until then the instance stays on its current level and a later call tries again.
    if ((changed || instance.RequestedLevel() != instance.CurrentLevel() ||
         (instance.flags & MeshInstance::kFlag_LevelStale) != 0) &&
        instance.RequestedMesh().GetIfResident() != nullptr && materials != nullptr && materials->IsReady())
        instance.ApplyLevelIfChanged();
    SetTexturesHeld(instance, (record.bits & MeshCullingRecord::kBit_Blended) != 0);

    // A mesh neither in view nor casting a shadow needs no snapshot, so no arena space is spent on
    // it.
    if ((record.bits & (MeshCullingRecord::kBit_InView | MeshCullingRecord::kBit_Caster)) == 0)
        return nullptr;
    StaticMeshSnapshot* snapshot = Place<StaticMeshSnapshot>();
    if (snapshot == nullptr)
        return nullptr;
    staticMeshes.PushBack(snapshot);
    const bool inView = (record.bits & MeshCullingRecord::kBit_InView) != 0;
    snapshot->instance = &instance;
    snapshot->owner = this;
    // Not in view here means that the mesh was kept as a shadow caster, so it must not be drawn in
    // colour.
    if (!inView)
        snapshot->flags &= ~uint32_t(MeshSnapshot::kFlag_Colour);
    snapshot->bounds = instance.worldBox;
    snapshot->sortKey = FixedPointKey(record.sortDistance);
    snapshot->secondSortKey = FixedPointKey(record.nearDistance);
    snapshot->sortDepth = record.sortDistance;
    snapshot->fade = record.fade;
    snapshot->shaderBlend = record.shaderBlend;
    snapshot->colour = inView ? 1 : 0;
    snapshot->nearByte = (record.bits & MeshCullingRecord::kBit_Near) != 0 ? 1 : 0;
    snapshot->level = level;
    snapshot->levelCount = count;
    snapshot->scale = instance.scale;
    snapshot->secondDepth = record.nearDistance;
    snapshot->screenSize = record.screenSize;
    snapshot->drawMatrix = instance.worldMatrix;
    snapshot->screenSizeKey = FixedPointKey(record.screenSize);
    // The caster bit alone is not enough: the same screen-size limit as for dynamic meshes
    // applies.
    if ((record.bits & MeshCullingRecord::kBit_Caster) != 0 &&
        snapshot->screenSizeKey >= MeshCulling::kShadowCasterKey)
        snapshot->AddShadowCaster(*this, Sphere{instance.worldSphereCentre, instance.worldSphereRadius},
                                  instance.shadowReach);
    return snapshot;
}

DecalSnapshot* SceneFrame::AddDecal(const DecalRecord& decal) {
    // The decal quad: the unit square in the z = 0 plane.
    const Box3 bounds = Box3::TransformBounds(Box3(vec3{0, 0, 0}, vec3{1, 1, 0}), decal.placement);
    // Tested before the snapshot is placed, so a decal outside the frustum takes no arena space.
    if (!viewB.worldFrustum.IntersectsBox(bounds))
        return nullptr;
    DecalSnapshot* snapshot = Place<DecalSnapshot>(decal);
    if (snapshot == nullptr)
        return nullptr;
    // When the list cannot take the snapshot, its destructor is run by hand, as nothing else will
    // know of the object. Its bytes stay used until the arena is rewound.
    if (decals.PushBack(snapshot) < 0) {
        snapshot->~DecalSnapshot();
        return nullptr;
    }
    snapshot->bounds = bounds;
    return snapshot;
}

namespace {

float SquaredDistance(const vec3& a, const vec3& b) {
    const vec3 d = a - b;
    return d.LengthSquared();
}

// Another projected light already gathered with the same texture within
// 0.01 in colour, position, direction and diameter.
bool RepeatsGathered(const Array<ProjectedLightRecord>& gathered, const CoProjectedLight& light,
                     const LightPlacement& placement) {
    for (const ProjectedLightRecord& record : gathered) {
        if (!MeshInstance::SameHandle(record.params.texture.Value(), light.texture.Value()))
            continue;
        // The largest difference decides, so a single large one keeps the light. The vector
        // differences are squared, which makes 0.01 a distance of 0.1: positions 0.05 apart give
        // 0.0025 and can match, 0.2 apart give 0.04 and do not.
        const float difference = std::max({SquaredDistance(record.colour, light.color),
                                           SquaredDistance(record.position, placement.position),
                                           SquaredDistance(record.direction, placement.direction),
                                           record.params.diameter - light.Diameter()});
        if (difference < 0.01f)
            return true;
    }
    return false;
}

}  // namespace

// Gathers a point or projected light into its array and returns the record there, or null when it
// is left out: another kind of light, out of reach of the includer boxes, not ready, a repeat, or
// no room.
LightRecordHead* SceneFrame::AddLight(const CoLight& light, const LightPlacement& placement) {
    if (light.IsA(CoPointLight::StaticType())) {
        const auto& point = static_cast<const CoPointLight&>(light);
        const vec3 reach{point.outerRadius, point.outerRadius, point.outerRadius};
        // With no includer boxes the light is kept without a test. Otherwise the box around its
        // outer radius must touch one: radius 5 at x = 10 covers 5 to 15.
        if (includerCount > 0 &&
            !OverlapsAnyBox(Box3(placement.position - reach, placement.position + reach), includerBoxes, includerCount))
            return nullptr;
        const int32_t index = pointLights.PushBack(PointLightRecord());
        if (index < 0)
            return nullptr;
        PointLightRecord::Make(pointLights[uint32_t(index)], point, placement.position, placement.scales);
        return &pointLights[uint32_t(index)];
    }
    if (!light.IsA(CoProjectedLight::StaticType()))
        return nullptr;
    const auto& projected = static_cast<const CoProjectedLight&>(light);
    // Until the light's own volume is built: the box its far distance
    // reaches, which holds the volume.
    const vec3 reach{projected.farDistance, projected.farDistance, projected.farDistance};
    if (includerCount > 0 &&
        !OverlapsAnyBox(Box3(placement.position - reach, placement.position + reach), includerBoxes, includerCount))
        return nullptr;
    // A light without its texture is left out for now and the load is requested, so it can join a
    // later frame once the texture is resident.
    if (!projected.enabled || projected.texture.GetIfResident() == nullptr) {
        projected.texture.RequestLoad(1);
        return nullptr;
    }
    // Comes after the cheaper tests, since it walks all the projected lights gathered so far.
    if (RepeatsGathered(projectedLights, projected, placement))
        return nullptr;
    const int32_t index = projectedLights.PushBack(ProjectedLightRecord());
    if (index < 0)
        return nullptr;
    ProjectedLightRecord& record = projectedLights[uint32_t(index)];
    record.MakeHead(projected, placement.scales);
    record.params.texture = projected.texture;
    record.params.projectionVector = projected.projectionVector;
    record.params.upVector = projected.upVector;
    record.params.diameter = projected.Diameter();
    record.params.farDistance = projected.farDistance;
    record.params.nearDistance = projected.nearDistance;
    record.params.fadeInDistance = projected.fadeInDistance;
    record.params.fieldOfView = projected.fieldOfView;
    record.params.shaderName = projected.shaderName;
    // Position, direction and up come from the placement passed in, while the matrices, frustum
    // and bounds below are copied from the light itself.
    record.position = placement.position;
    record.direction = placement.direction;
    record.up = placement.up;
    record.textureMatrix = projected.textureMatrix;
    record.volumeMatrix = projected.volumeMatrix;
    record.frustum = projected.frustum;
    for (int axis = 0; axis < 3; ++axis) {
        // Reads the components by index from the address of x, which needs x, y and z to lie next
        // to each other in vec3.
        record.boundsMin[axis] = (&projected.worldBounds.min.x)[axis];
        record.boundsMax[axis] = (&projected.worldBounds.max.x)[axis];
    }
    return &record;
}


}  // namespace Yx
