// CoRenderMesh: an entity's drawn mesh: its mesh instance (what gameplay
// sets: mesh set, remaps, tint, flags), "Active" (drawn or not, also
// switched by HideMessage and UnhideMessage), and the table the render
// meshes share, which a level load empties and sizes. So far the values are
// kept and nothing is drawn.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "object/entity/component.h"
#include "object/entity/message.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

class CoSkeleton;
class CoTransform;

// Hide and show an entity's render mesh (no fields).
class HideMessage : public Message {
    YX_RTTI_DECLARE(HideMessage)
public:
    HideMessage() = default;
};
class UnhideMessage : public Message {
    YX_RTTI_DECLARE(UnhideMessage)
public:
    UnhideMessage() = default;
};

// The component is its mesh instance (what gameplay sets: mesh set, remaps,
// tint, flags); a test records the instance's calls by deriving from it.
class CoRenderMesh : public Component, public MeshInstance {
    YX_RTTI_DECLARE(CoRenderMesh)
public:
    // Counted as objects are (the instance's own tag is for bare instances).
    using Component::operator new;
    using Component::operator delete;
    static const AttributeList& GetAttributeList();

    // The entity's render mesh (its cached slot), or null.
    static CoRenderMesh* Of(const Entity* entity);

    // HideMessage clears "Active", UnhideMessage sets it.
    void HandleMessage(Message& message) override;
    bool IsActive() const { return m_active; }
    virtual void SetActive(bool active) { m_active = active; }
    // Cleared: the mesh is not drawn (whatever "Active" says).
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    // The drawn scale, its reciprocal and whether it is 1: the instance
    // takes them and its bounds go stale; a change from the last scale
    // restarts the entity's effect.
    void SetScale(float scale);
    float GetScale() const { return m_scale; }
    float GetInverseScale() const { return m_inverseScale; }
    bool HasUnitScale() const { return m_unitScale; }
    uint32_t DirtyCount() const { return m_dirty; }
    MeshInstance& GetMeshInstance() { return *this; }
    const MeshInstance& GetMeshInstance() const { return *this; }
    // Rebuilds the instance's world matrix (the entity's transform, scaled)
    // and bounds when the transform chain's version or the scale changed, or
    // the bounds are not valid; answers whether the bounds are valid.
    bool UpdateRenderTransform();
    // Times the world matrix was rebuilt.
    uint32_t TransformUpdates() const { return m_transformUpdates; }
    // For an active caster near focus: sets the casts-this-frame flag and
    // the shadow reach (radius plus the height above the ground, stretched
    // by shadowLengthFactor and the shadow scale); else clears the flag and
    // answers false.
    bool UpdateShadowReach(const vec3& focus, float shadowLengthFactor);

    // The entity's skeleton component (a sibling), or null.
    CoSkeleton* SkeletonComponent() const { return m_skeleton; }
    // Asks the skeleton for detail level (clamped to its rig's levels),
    // unless it is attached to another skeleton or its entity is in the
    // Game world: there the level decides joint queries, sockets and
    // secondary motion that peers share, and this peer's camera must not.
    void RequestSkeletonDetail(int32_t level) const;

    // The render mesh of the outermost ancestor (through the transform
    // parents) that has one; null when no ancestor has one.
    CoRenderMesh* FindRootRenderMesh() const;
    // Camera-proximity fading: when on, the mesh fades as the camera comes
    // within its camera-alpha box; the culler sets the alpha each frame.
    bool UsesCameraAlpha() const { return m_cameraAlpha; }
    void SetUsesCameraAlpha(bool on) { m_cameraAlpha = on; }
    void SetCameraAlpha(float alpha);
    float CameraAlpha() const { return m_cameraAlphaValue; }
    bool IsCameraFaded() const { return m_cameraFaded; }
    // Non-zero: drawn at full detail while the options' full-detail count
    // is above 0.
    uint8_t fullDetailRequest = 0;

    // The instance's mesh set; a VisualType other than -1 stays in force.
    // A set of the landmark type (5) takes, once the mesh has an entity,
    // the type the entity's data names (the default type without one).
    void SetMeshSet(const MeshSetRef& meshSet) override;
    // -1 keeps the mesh set's type; others are clamped to the visual types
    // (reported once per prototype).
    void SetVisualType(int32_t type);
    int32_t GetVisualType() const { return m_visualType; }
    // The "MaterialModifiers" attribute: modifier descriptions by material.
    // The component owns them (data reads them in place, replacing and
    // freeing as the text rules say) and binds them to the instance after
    // every read; its destructor frees them.
    using ModifierTable = MaterialModifierTable;
    const ModifierTable& GetMaterialModifiers() const { return m_materialModifiers; }
    // Takes ownership of table's modifiers, frees those held before that
    // table does not hold, and binds them to the instance.
    void SetMaterialModifierTable(const ModifierTable& table);
    // Binds the held modifiers to the instance (replacing what it had).
    void BindMaterialModifiers();
    // The modifier record's alpha (1 without modifiers; setting it then does
    // nothing).
    float GetMaterialModifierAlpha() const;
    void SetMaterialModifierAlpha(float alpha);
    // Caster flag; switching it on makes the bounds stale.
    void SetShadowCaster(bool on);
    bool IsShadowCaster() const;
    // The entity's simulation world index (5: not known yet).
    uint8_t WorldIndex() const { return m_worldIndex; }
    // The ground height under the mesh and the cells.
    float GroundHeight() const { return m_groundHeight; }
    int32_t CurrentCellX() const { return m_currentCell[0]; }
    int32_t CurrentCellZ() const { return m_currentCell[1]; }

    uint8_t maxLOD = 0;
    bool litByStaticOnlyLights = false;
    bool terrainOccluder = false;
    float instanceScalar = 1.0f;
    float extraScalars[8] = {};
    float instanceColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colourFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float instanceBias = 0.0f;

    void OnAdded() override;
    void OnRemoved() override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;

    CoRenderMesh();
    ~CoRenderMesh() override;
    // The shared table is the ground-height cache (ground_height_cache.h).
    static constexpr uint32_t kSharedTableSlots = 8192;
    static constexpr uint32_t kSharedTableMinimum = 4681;

    // Empties the ground-height cache, growing it to kSharedTableSlots when
    // small (level load).
    static void PrepareSharedTable();
    static uint32_t SharedTableSlots();
    static uint32_t SharedTableCount();

private:
    void ResolveLandmarkType();
    void SetSkeletonChannelLevel();

    ModifierTable m_materialModifiers{kMEMTAG_SceneGraph};
    bool m_active = true;
    bool m_visible = true;
    bool m_unitScale = true;
    float m_scale = 1.0f;
    float m_inverseScale = 1.0f;
    uint32_t m_dirty = 0;
    bool m_cameraAlpha = false;
    uint64_t m_chainVersion = 0;
    uint32_t m_transformUpdates = 0;
    CoTransform* m_transform = nullptr;
    CoSkeleton* m_skeleton = nullptr;
    uint8_t m_worldIndex = 5;
    int32_t m_visualType = -1;
    float m_groundHeight = 0.0f;
    int32_t m_groundCell[2] = {INT32_MAX, INT32_MAX};
    int32_t m_currentCell[2] = {0, 0};
    bool m_cameraFaded = false;
    float m_cameraAlphaValue = 1.0f;
};

}  // namespace Yx
