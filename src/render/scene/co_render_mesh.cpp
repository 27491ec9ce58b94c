/*
 * Keeps an entity's mesh instance in step with its transform, skeleton, materials and scale, and
 * works out how far its shadow reaches. Sibling components are held as plain pointers until they
 * leave. Changing the scale or switching on shadow casting clears the bounds-valid flag;
 * UpdateRenderTransform then rebuilds the matrix, bounds and ground cell, as it also does when the
 * transform chain's version moves. UpdateShadowReach has to follow it, since it reads those bounds
 * and that cell. Effects, ground queries and landmark types are reached through shared hooks, each
 * tested for null before it is called.
 */
#include "render/scene/co_render_mesh.h"

#include <algorithm>
#include <set>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "render/device/visual_type_value.h"
#include "render/scene/ground_height_cache.h"
#include "render/scene/render_mesh_hooks.h"
#include "render/scene/scene_graph.h"

namespace Yx {

YX_RTTI_DEFINE(CoRenderMesh, Component)
YX_RTTI_DEFINE(HideMessage, Message)
YX_RTTI_DEFINE(UnhideMessage, Message)

RenderMeshHooks& GetRenderMeshHooks() {
    // A function-local static is built on the first call, so hooks can be installed during static
    // initialisation whatever order the units start in.
    static RenderMeshHooks hooks;
    return hooks;
}
YX_SEAM("RenderMeshHooks.groundHeight", "render/scene", GetRenderMeshHooks().groundHeight != nullptr);
YX_SEAM("RenderMeshHooks.characterGround", "render/scene", GetRenderMeshHooks().characterGround != nullptr);
YX_SEAM("RenderMeshHooks.resetEffect", "render/scene", GetRenderMeshHooks().resetEffect != nullptr);
YX_SEAM("RenderMeshHooks.setEffectMaxIntensity", "render/scene", GetRenderMeshHooks().setEffectMaxIntensity != nullptr);
// No data of this game names a landmark mesh set's own type: empty, such
// a mesh is drawn as the default type, which is complete.
YX_OPTIONAL_SEAM("RenderMeshHooks.landmarkVisualType", "render/scene",
                 GetRenderMeshHooks().landmarkVisualType != nullptr);
YX_SEAM("RenderMeshHooks.simulationJoints", "render/scene", GetRenderMeshHooks().simulationJoints != nullptr);

namespace {
// Free functions for the accessor attributes. Going through the component's setters gives data the
// same side effects as code: ShadowCaster, for one, also makes the bounds stale. ShadowScale is
// written straight to the instance, because UpdateShadowReach reads it afresh whenever it computes
// a reach.
bool GetActive(const CoRenderMesh& mesh) { return mesh.IsActive(); }
void SetActiveValue(CoRenderMesh& mesh, const bool& active) { mesh.SetActive(active); }
MeshSetRef GetMeshSetValue(const CoRenderMesh& mesh) { return mesh.GetMeshInstance().GetMeshSet(); }
void SetMeshSetValue(CoRenderMesh& mesh, const MeshSetRef& set) { mesh.SetMeshSet(set); }
bool GetCaster(const CoRenderMesh& mesh) { return mesh.IsShadowCaster(); }
void SetCaster(CoRenderMesh& mesh, const bool& on) { mesh.SetShadowCaster(on); }
int32_t GetVisualTypeValue(const CoRenderMesh& mesh) { return mesh.GetVisualType(); }
void SetVisualTypeValue(CoRenderMesh& mesh, const int32_t& type) { mesh.SetVisualType(type); }
float GetModifierAlpha(const CoRenderMesh& mesh) { return mesh.GetMaterialModifierAlpha(); }
void SetModifierAlpha(CoRenderMesh& mesh, const float& alpha) { mesh.SetMaterialModifierAlpha(alpha); }
float GetShadowScale(const CoRenderMesh& mesh) { return mesh.GetMeshInstance().shadowScale; }
void SetShadowScale(CoRenderMesh& mesh, const float& scale) { mesh.GetMeshInstance().shadowScale = scale; }
// The remap set as the attribute's sorted pairs (source, replacement).
using RemapPairs = SortedArray<MaterialRef, MaterialRef, MaterialRowLess>;
RemapPairs GetRemapSet(const CoRenderMesh& mesh) {
    RemapPairs pairs(kMEMTAG_SceneGraph);
    for (const MaterialRemap& remap : mesh.GetMeshInstance().GetMaterialRemaps())
        pairs.Insert(remap.source, remap.replacement);
    return pairs;
}
// The pairs are flattened in their sorted order and handed over in a single call; an empty set
// passes an empty list.
void SetRemapSet(CoRenderMesh& mesh, const RemapPairs& pairs) {
    Array<MaterialRemap> remaps(kMEMTAG_SceneGraph);
    for (uint32_t i = 0; i < pairs.Count(); ++i)
        remaps.PushBack(MaterialRemap{pairs[i].key, pairs[i].value});
    mesh.GetMeshInstance().ApplyMaterialRemaps(remaps);
}
// Deletes the table's modifiers except those in skip (each once, though a
// table may name one twice).
void FreeModifiers(const CoRenderMesh::ModifierTable& table, std::set<const AttributeModifier*>& skip) {
    // The insert fails for a pointer already in skip, which covers both a modifier to keep and one
    // deleted earlier in the walk. The set grows as it goes, so afterwards it no longer lists just
    // the kept modifiers.
    for (const auto& entry : table)
        for (AttributeModifier* modifier : entry.value)
            if (skip.insert(modifier).second)
                delete modifier;
}

// The owned modifier table: read and applied in place (what a read
// replaces or cuts is freed there), then bound to the instance; a value set
// whole is taken over. An Any cannot hand its modifiers over.
class OwnedModifiersAttribute final : public ReferenceAttribute<CoRenderMesh::ModifierTable> {
public:
    using Base = ReferenceAttribute<CoRenderMesh::ModifierTable>;
    using Base::Base;

    // The component takes over the pointers in value, so the caller must not free them afterwards.
    void Set(void* object, const CoRenderMesh::ModifierTable& value) const override {
        Owner(object).SetMaterialModifierTable(value);
    }
    bool SetAny(void*, const Any&) const override { return false; }
    // Binds even when the read fails: part of the table may have changed by then, and the instance
    // has to follow what the table now holds.
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        const bool ok = Base::ReadText(stream, object);
        Owner(object).BindMaterialModifiers();
        return ok;
    }
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        const uint32_t used = Base::ApplyCompiled(object, data, size, records);
        Owner(object).BindMaterialModifiers();
        return used;
    }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

private:
    friend class Attribute;  // CloneAs
    OwnedModifiersAttribute(const OwnedModifiersAttribute& other) = default;
    // object must be the address of the CoRenderMesh itself. A cast from void adjusts nothing, so
    // a pointer to the MeshInstance base, which comes second, would yield a wrong object.
    static CoRenderMesh& Owner(void* object) { return *static_cast<CoRenderMesh*>(object); }
};

bool GetCameraAlphaFlag(const CoRenderMesh& mesh) { return mesh.UsesCameraAlpha(); }
void SetCameraAlphaFlag(CoRenderMesh& mesh, const bool& on) { mesh.SetUsesCameraAlpha(on); }

// (radius + R)^2 > |centre - point|^2 with R the shadow distance 228 plus
// the receive margin 350.
constexpr float kShadowCastingReach = 578.0f;
}  // namespace

// Both flags are required, as the sphere means nothing until the bounds are valid. Comparing
// squares avoids a root: with a radius of 2 the reach is 580, so a centre 579 away passes (335241
// is below 336400) and one exactly 580 away does not.
bool MeshInstance::IsShadowCasterNear(const vec3& point) const {
    constexpr uint32_t kNeeded = kFlag_BoundsValid | kFlag_CastsShadows;
    if ((flags & kNeeded) != kNeeded)
        return false;
    const float reach = worldSphereRadius + kShadowCastingReach;
    return reach * reach > (worldSphereCentre - point).LengthSquared();
}

CoRenderMesh::CoRenderMesh() = default;

CoRenderMesh::~CoRenderMesh() {
    // The instance lets go of the modifiers before they are freed.
    ClearMaterialModifiers();
    // Nothing is to be kept, so each modifier the table names is freed, once.
    std::set<const AttributeModifier*> none;
    FreeModifiers(m_materialModifiers, none);
}

void CoRenderMesh::SetMaterialModifierTable(const ModifierTable& table) {
    std::set<const AttributeModifier*> kept;
    // The incoming modifiers are gathered before anything is freed. Going from A and B to B and C
    // puts B and C in the set, so only A is deleted.
    for (const auto& entry : table)
        kept.insert(entry.value.begin(), entry.value.end());
    // Unbound first: the instance must not hold a freed description.
    ClearMaterialModifiers();
    ModifierTable previous(kMEMTAG_SceneGraph);
    previous = m_materialModifiers;
    m_materialModifiers = table;
    FreeModifiers(previous, kept);
    BindMaterialModifiers();
}

void CoRenderMesh::BindMaterialModifiers() {
    // Cleared first: a read in place keeps the descriptions' addresses, so
    // the instance would take the new values for the ones it bound.
    ClearMaterialModifiers();
    // With an empty table the clear above is all that is needed, and the instance is left without
    // modifiers.
    if (m_materialModifiers.IsEmpty())
        return;
    SetMaterialModifiers(ModifierLists(m_materialModifiers), false);
}

const AttributeList& CoRenderMesh::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoRenderMesh, Component>([](AttributeDeclarer<CoRenderMesh>& d) {
        // The defaults of Active, VisualType and CameraAlpha repeat the member initialisers in the
        // class; change them together, or a new component no longer holds its declared default.
        d.Accessor<bool>("Active", &GetActive, &SetActiveValue).SetDefault(Any::Make(true));
        d.Accessor<MeshSetRef>("MeshSet", &GetMeshSetValue, &SetMeshSetValue);
        d.Accessor<bool>("ShadowCaster", &GetCaster, &SetCaster).SetDefault(Any::Make(false));
        d.Accessor<int32_t>("VisualType", &GetVisualTypeValue, &SetVisualTypeValue).SetDefault(Any::Make(int32_t(-1)));
        d.Accessor<float>("MaterialModifierAlpha", &GetModifierAlpha, &SetModifierAlpha)
            .SetDefault(Any::MakeFloat(1.0f));
        // A plain member attribute would change the table without telling the instance; this one
        // rebinds after each read.
        d.Add(new OwnedModifiersAttribute(MemberOffset<CoRenderMesh>(&CoRenderMesh::m_materialModifiers),
                                          "MaterialModifiers"));
        d.Accessor<RemapPairs>("MaterialRemapSet", &GetRemapSet, &SetRemapSet);
        d.Member("MaxLOD", &CoRenderMesh::maxLOD);
        d.Accessor<float>("ShadowScale", &GetShadowScale, &SetShadowScale).SetDefault(Any::MakeFloat(1.0f));
        d.Accessor<bool>("CameraAlpha", &GetCameraAlphaFlag, &SetCameraAlphaFlag).SetDefault(Any::Make(false));
        d.Member("LitByStaticOnlyLights", &CoRenderMesh::litByStaticOnlyLights);
        d.Member("TerrainOccluder", &CoRenderMesh::terrainOccluder);
    });
}

CoRenderMesh* CoRenderMesh::Of(const Entity* entity) {
    return entity != nullptr
               ? static_cast<CoRenderMesh*>(entity->GetCachedComponent(kEntityCache_RenderMesh, StaticType()))
               : nullptr;
}

// The switch goes through the virtual SetActive, so a derived class sees it as well. The message
// is passed on to the base whether or not it was one of the two.
void CoRenderMesh::HandleMessage(Message& message) {
    if (message.IsA(HideMessage::StaticType()))
        SetActive(false);
    else if (message.IsA(UnhideMessage::StaticType()))
        SetActive(true);
    Component::HandleMessage(message);
}

void CoRenderMesh::OnAdded() {
    Component::OnAdded();
    // A mesh set given before the component had an entity could not ask for its landmark type, so
    // the question is put again here.
    ResolveLandmarkType();
    if (SceneGraph* scene = SceneGraph::Get())
        scene->AddRenderMesh(this);
}

void CoRenderMesh::OnRemoved() {
    // The scene graph lets go of the mesh before its levels are dropped, and the base class comes
    // last, the reverse of OnAdded.
    if (SceneGraph* scene = SceneGraph::Get())
        scene->RemoveRenderMesh(this);
    DropLevels();
    Component::OnRemoved();
}

void CoRenderMesh::OnSiblingAdded(Component& sibling) {
    Component::OnSiblingAdded(sibling);
    if (sibling.IsA(CoTransform::StaticType())) {
        m_transform = static_cast<CoTransform*>(&sibling);
        // Stale, so that the next update rebuilds the matrix.
        m_chainVersion = m_transform->GetChainVersion() - 1;
    } else if (sibling.IsA(CoSkeleton::StaticType())) {
        m_skeleton = static_cast<CoSkeleton*>(&sibling);
        flags |= MeshInstance::kFlag_Skinned;
        // Takes effect now only if the mesh set is already loaded. For a set that arrives later,
        // UpdateRenderTransform makes the same call once it has taken the set up.
        SetSkeletonChannelLevel();
    }
}

void CoRenderMesh::SetSkeletonChannelLevel() {
    // The blend-shape level: the coarsest level whose blends still evaluate
    // the channels that drive the blend shapes.
    const MeshSet* set = LoadedMeshSet();
    if (m_skeleton == nullptr || set == nullptr)
        return;
    // The level is set on the component and also on its skeleton when there already is one.
    m_skeleton->SetChannelLevel(set->blendshapeLOD);
    if (Skeleton* skeleton = m_skeleton->GetSkeleton())
        skeleton->SetChannelLevel(set->blendshapeLOD);
}

void CoRenderMesh::OnSiblingRemoved(Component& sibling) {
    // The pointers are not owned, so they are dropped as soon as the sibling leaves. Without a
    // transform UpdateRenderTransform answers false, and without a skeleton the mesh stops
    // counting as skinned.
    if (&sibling == m_transform) {
        m_transform = nullptr;
    } else if (&sibling == m_skeleton) {
        m_skeleton = nullptr;
        flags &= ~MeshInstance::kFlag_Skinned;
    }
    Component::OnSiblingRemoved(sibling);
}

void CoRenderMesh::SetScale(float scale) {
    const bool changed = scale != m_scale;
    m_scale = scale;
    // A scale of 0.5 gives an inverse of 2; a scale of 0 gives 0 rather than a division by zero.
    m_inverseScale = scale != 0.0f ? 1.0f / scale : 0.0f;
    m_unitScale = scale == 1.0f;
    MeshInstance& instance = *this;
    instance.scale = m_scale;
    instance.inverseScale = m_inverseScale;
    instance.flags = m_unitScale ? instance.flags | MeshInstance::kFlag_UnitScale
                                 : instance.flags & ~MeshInstance::kFlag_UnitScale;
    // The world matrix has the scale built in, and the chain's version does not move when only the
    // scale changes. Clearing this flag is what makes UpdateRenderTransform rebuild.
    instance.flags &= ~MeshInstance::kFlag_BoundsValid;
    if (changed) {
        ++m_dirty;
        Entity* entity = GetEntity();
        if (entity != nullptr && GetRenderMeshHooks().resetEffect != nullptr)
            GetRenderMeshHooks().resetEffect(*entity);
    }
}

void CoRenderMesh::SetCameraAlpha(float alpha) {
    Entity* entity = GetEntity();
    // The hook is called while the mesh is faded and once more on the way back. For alphas 1, 0.4,
    // 1, 1 it runs for 0.4 and for the first 1 after it, which restores full intensity; the last 1
    // costs nothing. The test needs the old m_cameraFaded, so the members are updated afterwards.
    if ((alpha < 1.0f || m_cameraFaded) && entity != nullptr && GetRenderMeshHooks().setEffectMaxIntensity != nullptr)
        GetRenderMeshHooks().setEffectMaxIntensity(*entity, alpha);
    m_cameraAlphaValue = alpha;
    m_cameraFaded = alpha < 1.0f;
}

void CoRenderMesh::SetMeshSet(const MeshSetRef& meshSet) {
    MeshInstance::SetMeshSet(meshSet);
    // Applied after the base call, so that an explicit VisualType wins over whatever type the new
    // set brings.
    if (m_visualType != -1)
        visualType = uint8_t(m_visualType);
    ResolveLandmarkType();
}

void CoRenderMesh::ResolveLandmarkType() {
    const Entity* entity = GetEntity();
    // Acts only when no explicit type is in force and the type is still the landmark one. Since a
    // resolved type is never the landmark one, further calls return here until a new set brings it
    // back.
    if (m_visualType != -1 || visualType != kVT_Landmark || entity == nullptr)
        return;
    const auto named = GetRenderMeshHooks().landmarkVisualType;
    const int32_t type = named != nullptr ? named(*entity) : -1;
    // An invalid answer, or the landmark type itself, falls back to the default, so the
    // placeholder does not survive this step.
    visualType = uint8_t(IsValidVisualType(type) && type != kVT_Landmark ? type : kVT_Default);
}

void CoRenderMesh::SetVisualType(int32_t type) {
    if (type != -1 && (type < 0 || type >= int32_t(kVisualTypeCount))) {
        // Once per prototype (the component's type is its prototype's).
        static std::set<const RTTIType*> reported;
        if (reported.insert(&GetType()).second)
            Trace::Printf(TT_Render, TL_Error, "%s: VisualType %d is not a visual type; %d is used",
                          GetType().GetName().CStr(), type, ClampVisualType(type));
        type = ClampVisualType(type);
    }
    // By now the value is -1 or in range, which the narrowing below relies on: an unclamped 260
    // would wrap to 4 in a uint8_t. For -1 only the override is cleared, and visualType stays as
    // it is.
    m_visualType = type;
    if (type != -1)
        visualType = uint8_t(type);
}

float CoRenderMesh::GetMaterialModifierAlpha() const {
    // The alpha is the weight of the current modifier block, so it belongs to the modifiers bound
    // at the moment and not to the component.
    const MaterialModifierBlock& block = CurrentModifiers();
    return block.sources.Count() > 0 ? block.weight : 1.0f;
}

void CoRenderMesh::SetMaterialModifierAlpha(float alpha) {
    MaterialModifierBlock& block = CurrentModifiers();
    if (block.sources.Count() > 0)
        block.weight = alpha;
}

void CoRenderMesh::SetShadowCaster(bool on) {
    // With the bounds stale, IsShadowCasterNear answers false until UpdateRenderTransform has
    // rebuilt them, so a mesh just switched on casts only after that update.
    if (on)
        flags = (flags | MeshInstance::kFlag_CastsShadows) & ~MeshInstance::kFlag_BoundsValid;
    else
        flags &= ~MeshInstance::kFlag_CastsShadows;
}

bool CoRenderMesh::IsShadowCaster() const { return (flags & MeshInstance::kFlag_CastsShadows) != 0; }

bool CoRenderMesh::UpdateRenderTransform() {
    MeshInstance& instance = *this;
    // A set still loading when the data named it is taken up once resident,
    // with what SetMeshSet would have applied.
    if (LoadedMeshSet() == nullptr && TakeUpResidentMeshSet()) {
        if (m_visualType != -1)
            visualType = uint8_t(m_visualType);
        ResolveLandmarkType();
        SetSkeletonChannelLevel();
    }
    // This comes after the take-up above, so a hidden mesh still receives its set. The frame flag
    // is cleared because UpdateShadowReach may not run for a mesh that answers false, and an old
    // flag would linger.
    if (!m_active || m_transform == nullptr) {
        instance.flags &= ~MeshInstance::kFlag_ShadowThisFrame;
        return false;
    }
    const Entity* entity = GetEntity();
    // 5 stands for not known yet. The index is looked up until the entity has a world and then
    // kept.
    if (m_worldIndex == 5 && entity != nullptr && entity->GetWorld() != nullptr)
        m_worldIndex = uint8_t(entity->GetWorld()->Index());
    const uint64_t version = m_transform->GetChainVersion();
    // The version alone is not enough: a new scale leaves it unchanged and shows only in the
    // cleared flag.
    if (version == m_chainVersion && (instance.flags & MeshInstance::kFlag_BoundsValid) != 0)
        return true;
    m_chainVersion = version;
    Matrix44 world = m_transform->GetAbsMatrix();
    // Rows 0 to 2 take the scale and row 3 is left as it came, so scaling does not move the mesh.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            world.m[row][column] *= instance.scale;
    instance.worldMatrix = world;
    instance.UpdateWorldBounds();
    ++m_transformUpdates;
    const vec3 position = world.GetTranslation();
    // The cell is found from x and z only; height plays no part. UpdateShadowReach compares it
    // with the cell its ground height was taken in.
    m_currentCell[0] = GroundHeightCache::CellOf(position.x);
    m_currentCell[1] = GroundHeightCache::CellOf(position.z);
    // If the bounds could not be made valid the flag stays clear, so the next call rebuilds
    // although the version is unchanged.
    return (instance.flags & MeshInstance::kFlag_BoundsValid) != 0;
}

namespace {

// The ground contact of a physics character carrying the mesh: its own
// entity, its parent's or its grandparent's.
bool CharacterGround(const CoTransform* transform, float& height) {
    const auto query = GetRenderMeshHooks().characterGround;
    // Without the hook the loop ends at once. A transform that has no entity is stepped over but
    // still uses up one of the three levels.
    for (int depth = 0; depth < 3 && transform != nullptr && query != nullptr; ++depth) {
        if (const Entity* entity = transform->GetEntity(); entity != nullptr && query(*entity, height))
            return true;
        transform = transform->GetParent();
    }
    return false;
}

}  // namespace

bool CoRenderMesh::UpdateShadowReach(const vec3& focus, float shadowLengthFactor) {
    MeshInstance& instance = *this;
    if (!m_active || !instance.IsShadowCasterNear(focus)) {
        instance.flags &= ~MeshInstance::kFlag_ShadowThisFrame;
        return false;
    }
    instance.flags |= MeshInstance::kFlag_ShadowThisFrame;
    // The ground height is looked up again only when the mesh enters another cell or the last
    // lookup failed. m_groundCell starts at INT32_MAX, so a new mesh does not match a cell by
    // accident.
    const bool sameCell = m_groundCell[0] == m_currentCell[0] && m_groundCell[1] == m_currentCell[1];
    if (!sameCell || (instance.flags & MeshInstance::kFlag_GroundHeightValid) == 0) {
        m_groundHeight = 0.0f;
        instance.flags |= MeshInstance::kFlag_GroundHeightValid;
        float height = 0.0f;
        const Entity* entity = GetEntity();
        const auto groundQuery = GetRenderMeshHooks().groundHeight;
        // A character's contact comes first and is kept on this mesh alone; it is not put in the
        // shared cache, where other meshes in the cell would pick it up.
        if (CharacterGround(m_transform, height)) {
            m_groundHeight = height;
            m_groundCell[0] = m_currentCell[0];
            m_groundCell[1] = m_currentCell[1];
        } else if (GroundHeightCache::Find(m_currentCell[0], m_currentCell[1], height)) {
            m_groundHeight = height;
            m_groundCell[0] = m_currentCell[0];
            m_groundCell[1] = m_currentCell[1];
        } else if (entity != nullptr && entity->GetWorld() != nullptr && groundQuery != nullptr &&
                   groundQuery(*entity->GetWorld(), instance.worldMatrix.GetTranslation(), height)) {
            // The first successful query in a cell is shared: other meshes there find the height
            // in the cache and skip the world query.
            m_groundHeight = height;
            GroundHeightCache::Insert(m_currentCell[0], m_currentCell[1], height);
            m_groundCell[0] = m_currentCell[0];
            m_groundCell[1] = m_currentCell[1];
        } else {
            // No source had an answer. The height stays 0 for this frame, and the cleared flag
            // makes the next call try again.
            instance.flags &= ~MeshInstance::kFlag_GroundHeightValid;
        }
    }
    // For a centre at y = 12 over ground at 4, with radius 3, length factor 2 and shadow scale 1,
    // above is 8 and the reach (3 + 8) * 2 * 1 = 22. A centre below the ground counts as 0 above
    // it, so the reach does not fall under the radius part.
    const float above = std::max(instance.worldSphereCentre.y - m_groundHeight, 0.0f);
    instance.shadowReach = (instance.worldSphereRadius + above) * shadowLengthFactor * instance.shadowScale;
    return true;
}

void CoRenderMesh::RequestSkeletonDetail(int32_t level) const {
    const Entity* entity = GetEntity();
    if (m_skeleton == nullptr || entity == nullptr || m_skeleton->GetSkeletonParent() != nullptr)
        return;
    if (entity->GetWorld() == nullptr || entity->GetWorld()->Index() == WORLD_Game)
        return;
    Skeleton* skeleton = m_skeleton->GetSkeleton();
    if (skeleton == nullptr || skeleton->GetRig() == nullptr)
        return;
    const int32_t jointLevels = int32_t(skeleton->GetRig()->LevelCount());
    // With 4 levels a request for 6 becomes 3 and one for -1 becomes 0. The inner max keeps the
    // upper bound at 0 for a rig without levels, since std::clamp is undefined when the upper
    // bound is below the lower.
    skeleton->RequestDetailLevel(uint8_t(std::clamp(level, 0, std::max(jointLevels - 1, 0))));
}

CoRenderMesh* CoRenderMesh::FindRootRenderMesh() const {
    CoRenderMesh* root = nullptr;
    const Entity* entity = GetEntity();
    const CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    // The walk starts at the parent, so the mesh never finds itself. Each hit replaces the one
    // before, which leaves the outermost when the chain ends.
    for (const CoTransform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
        if (CoRenderMesh* mesh = Of(parent->GetEntity()))
            root = mesh;
    return root;
}

void CoRenderMesh::PrepareSharedTable() { GroundHeightCache::Reset(); }

uint32_t CoRenderMesh::SharedTableSlots() { return GroundHeightCache::Slots(); }

uint32_t CoRenderMesh::SharedTableCount() { return GroundHeightCache::Count(); }

}  // namespace Yx
