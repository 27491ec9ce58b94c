// MeshInstance: the drawable state of one placed mesh set: which set it
// shows, the requested level (what the scene frame wants, streaming in) and
// the current level (what is drawn), each holding render references on its
// mesh-set level and on its resolved, interned material list; the material
// remaps (sorted by the source's resource row, one resource reference on
// each replacement) and the material modifiers buffs and effects set; the
// world bounds and the fade-in of a newly shown instance. Gameplay's own
// settings (tint, incandescence, shown, local-player marks) ride along.
//
// The material pointers are never null while the material-list table is up
// (the empty list otherwise); without the table or the resource system the
// instance only keeps its values.
//
// Ownership: the owner (a render-mesh component, an instance list) frees
// it; the destructor drops every hold in a fixed order. Threading: one
// thread changes an instance (the main thread for components, the render
// thread for the object caches' instances); no lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/matrix44.h"
#include "core/sorted_array.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"

namespace Yx {

class AttributeModifier;
class MaterialList;

struct MaterialRemap {
    MaterialRef source;
    // The null reference: the source's own material.
    MaterialRef replacement;
};

// The modifiers of one material's attributes (not owned); the null material
// key stands for every material.
struct MaterialModifiers {
    MaterialRef material;
    Array<const AttributeModifier*> modifiers;
};

// Orders material keys by resource row (the valid bit ignored).
struct MaterialRowLess {
    bool operator()(const MaterialRef& a, const MaterialRef& b) const { return (a.Value() >> 4) < (b.Value() >> 4); }
};

// Modifier descriptions by material, as data gives them.
using MaterialModifierTable = SortedArray<MaterialRef, Array<AttributeModifier*>, MaterialRowLess>;
// The table as the lists MeshInstance::SetMaterialModifiers takes (the
// descriptions stay the table's).
Array<MaterialModifiers> ModifierLists(const MaterialModifierTable& table);

// An instance's material modifiers: what was given (the sources, which the
// buffs compare and weight), the copies bound to the material attributes by
// material, and the textures those name (render references held).
struct MaterialModifierBlock {
    MaterialModifierBlock() = default;
    ~MaterialModifierBlock();
    MaterialModifierBlock(const MaterialModifierBlock&) = delete;
    MaterialModifierBlock& operator=(const MaterialModifierBlock&) = delete;

    // The owner's modifier alpha, written into every compiled modifier when
    // a snapshot applies them.
    float weight = 1.0f;
    Array<MaterialModifiers> sources{kMEMTAG_SceneGraph};
    // Owned bound copies.
    SortedArray<MaterialRef, Array<AttributeModifier*>, MaterialRowLess> compiled{kMEMTAG_SceneGraph};
    Array<uint32_t> textures = Array<uint32_t>(kMEMTAG_SceneGraph);
};

// Render references on one level of a mesh set: while the handle is valid
// and the level is 0 or more, one RenderResidency::AddLODRefs is
// outstanding.
struct LODHold {
    MeshSetRef meshSet;
    int32_t level = -1;
};

class MeshInstance {
public:
    // Flag word.
    static constexpr uint32_t kFlag_RenderFlags = 0x000007FFu;
    static constexpr uint32_t kFlag_BoundsValid = 0x00010000u;
    static constexpr uint32_t kFlag_CastsShadows = 0x00020000u;
    static constexpr uint32_t kFlag_TexturesHeld = 0x00040000u;
    static constexpr uint32_t kFlag_LevelStale = 0x00080000u;
    static constexpr uint32_t kFlag_UnitScale = 0x00100000u;
    static constexpr uint32_t kFlag_WaitingToFade = 0x00200000u;
    static constexpr uint32_t kFlag_FadeIn = 0x00400000u;
    static constexpr uint32_t kFlag_ModifyAll = 0x00800000u;
    static constexpr uint32_t kFlag_RemapSet = 0x01000000u;
    static constexpr uint32_t kFlag_RemapFlagsStale = 0x02000000u;
    // Buffs leave its materials alone.
    static constexpr uint32_t kFlag_NoBuffModifiers = 0x04000000u;
    static constexpr uint32_t kFlag_ShadowThisFrame = 0x08000000u;
    static constexpr uint32_t kFlag_Skinned = 0x10000000u;
    static constexpr uint32_t kFlag_ParentDistance = 0x40000000u;
    static constexpr uint32_t kFlag_GroundHeightValid = 0x80000000u;
    static constexpr uint32_t kInitialFlags = kFlag_UnitScale | kFlag_FadeIn;
    // Below this world radius an instance never casts shadows (sqrt 0.001).
    static constexpr float kMinShadowRadius = 0.031622775f;
    static constexpr uint32_t kMaxLevels = MeshSet::kMaxLevels;

    MeshInstance();
    virtual ~MeshInstance();
    MeshInstance(const MeshInstance&) = delete;
    MeshInstance& operator=(const MeshInstance&) = delete;

    // Counted under kMEMTAG_SceneGraph; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Shows another mesh set: the requested level is clamped to its level
    // count (none while it is not resident); the current level follows at
    // the next SwitchToLOD, which always runs (the level data is stale).
    virtual void SetMeshSet(const MeshSetRef& meshSet);
    const MeshSetRef& GetMeshSet() const { return m_meshSet; }
    const MeshSet* LoadedMeshSet() const { return m_loaded; }
    // Takes up the mesh set once it has become resident (a set named before
    // its load finished, as prototypes name theirs): its levels, materials
    // and visual type, and the bounds go stale. True while a set is loaded.
    // Requests nothing.
    bool TakeUpResidentMeshSet();
    // Keeps one level of another set and its materials resident without
    // drawing it (the level requested now, clamped).
    void SetPreloadMeshSet(const MeshSetRef& meshSet);
    const LODHold& PreloadHold() const { return m_preloadHold; }
    const MaterialList* PreloadMaterials() const { return m_preloadMaterials; }

    // The wanted level (-1 or a byte of 255: none; above the set's count:
    // its coarsest level). Returns the level as stored.
    int32_t SetRequestedLOD(int32_t level);
    // The scene frame's call: the same, leaving the flag word as it was.
    int32_t RequestLevel(int32_t level);
    // Makes a level current; nothing for the current level while the level
    // data is fresh.
    void SwitchToLOD(int32_t level);
    // SwitchToLOD(requested) when it differs from the current level or the
    // level data is stale.
    void ApplyLevelIfChanged();
    // Requests no level (flag word kept) and applies it: the level
    // references that keep the mesh data resident go.
    void DropLevels();
    // The loaded set's level count (0 without one).
    int32_t LevelCount() const { return m_loaded != nullptr ? int32_t(m_loaded->levelCount) : 0; }
    // The least coarse ready level at or above start, else the finest ready
    // one below it, else -1. Requests nothing.
    int32_t FindReadyLOD(int32_t start) const;
    int32_t RequestedLevel() const { return m_requestedLevel; }
    int32_t CurrentLevel() const { return m_currentLevel; }
    const MeshRef& CurrentMesh() const { return m_currentMesh; }
    const MeshRef& RequestedMesh() const { return m_requestedMesh; }
    const LODHold& CurrentHold() const { return m_currentHold; }
    const LODHold& RequestedHold() const { return m_requestedHold; }
    const MaterialList* CurrentMaterials() const { return m_currentMaterials; }
    const MaterialList* RequestedMaterials() const { return m_requestedMaterials; }
    const MaterialList* LevelMaterials(uint32_t level) const { return m_levelMaterials[level]; }

    // Replaces source's material by replacement (null removes the remap);
    // the lists are rebuilt by the next RefreshMaterials.
    virtual void SetMaterialRemap(const MaterialRef& source, const MaterialRef& replacement);
    // Makes remaps (sorted by source row) the whole remap set, each through
    // SetMaterialRemap, then refreshes: an empty array removes every remap.
    virtual void ApplyMaterialRemaps(const Array<MaterialRemap>& remaps);
    // Rebuilds the resolved lists from the mesh set and the remaps.
    virtual void RefreshMaterials();
    const Array<MaterialRemap>& GetMaterialRemaps() const { return m_remaps; }
    uint32_t RemapFlags() const { return m_remapFlags; }
    uint32_t RefreshCount() const { return m_refreshes; }

    // Binds each list's modifiers to the material attributes (modifyAll:
    // every material, keyed by the null material). The same modifiers in
    // the same mode again bind nothing. The sources stay the caller's.
    virtual void SetMaterialModifiers(const Array<MaterialModifiers>& modifiers, bool modifyAll);
    // Frees the bound copies and releases their textures.
    virtual void ClearMaterialModifiers();
    MaterialModifierBlock& CurrentModifiers() { return m_modifiers; }
    const MaterialModifierBlock& CurrentModifiers() const { return m_modifiers; }
    bool ModifiesAllMaterials() const { return (flags & kFlag_ModifyAll) != 0; }
    // Times the modifiers were bound (not counting skipped repeats).
    uint32_t ModifierBindCount() const { return m_modifierBinds; }

    // Holds (on) or releases the textures of the current and requested
    // materials; the caller keeps kFlag_TexturesHeld.
    void HoldMaterialTextures(bool on);
    const Array<uint32_t>& HeldTextures() const { return m_heldTextures; }

    // World box and sphere from the loaded set's bounds and the world
    // matrix; a shadow caster whose world radius is below kMinShadowRadius
    // loses kFlag_CastsShadows.
    void UpdateWorldBounds();
    // A caster with valid bounds whose sphere, grown by the shadow casting
    // reach (578), holds point.
    bool IsShadowCasterNear(const vec3& point) const;
    // Fixed-point keys (x16384) of the distance from eye to the world box
    // and of the sort distance: for blended materials, the box corner
    // farthest along the view direction.
    void GetDistances(const vec3& eye, const vec3& viewDirection, int64_t& nearKey, int64_t& sortKey) const;
    // The same distances in world units.
    void GetDistanceValues(const vec3& eye, const vec3& viewDirection, float& nearDistance, float& sortDistance) const;

    // The fade-in, on the frame's build clock (seconds): MarkNotReady arms
    // it; FadeFactor is min(1, (clock - fade start) x fade rate) while both
    // kFlag_FadeIn and kFlag_WaitingToFade are set, clearing the latter at 1.
    void MarkNotReady(float buildClock);
    float FadeFactor(float buildClock);

    // Instance flags.
    uint32_t flags = kInitialFlags;
    uint8_t visualType = 0;
    // 1 once a snapshot has drawn the instance.
    uint8_t drawn = 0;
    float opacity = 1.0f;
    float scale = 1.0f;
    float inverseScale = 1.0f;
    float shadowScale = 1.0f;
    float fadeStart = 0.0f;
    // Alpha per second: a quarter of a second from 0 to 1.
    float fadeRate = 4.0f;
    // Rows 0-2: the axes times scale; row 3: the translation.
    Matrix44 worldMatrix;
    Box3 worldBox;
    vec3 worldSphereCentre;
    float worldSphereRadius = 0.0f;
    float shadowReach = 0.0f;

    // What gameplay sets: red, green, blue, alpha; (1, 1, 1, 1) draws the
    // mesh's own colours.
    vec4 tint{1.0f, 1.0f, 1.0f, 1.0f};
    float incandescence = 0.0f;
    bool shadowCaster = true;
    bool skinned = false;
    // Cleared on a simulated weapon whose local twin is drawn instead.
    bool shown = true;
    // Marks of the local player's meshes (a counter: nested marks).
    int32_t localPlayerMarks = 0;
    // Holders that want the top level drawn whatever the distance (a
    // cutscene's actors); a counter: nested holds.
    int32_t forcedTopLOD = 0;

    // The row order of the remap list.
    static uint32_t RowOf(const MaterialRef& material) { return material.Value() >> 4; }
    // Handles compare by valid bit and resource index.
    static bool SameHandle(uint32_t a, uint32_t b) { return (a & 1u) == (b & 1u) && (a >> 4) == (b >> 4); }

private:
    void LoadMeshSet();
    int32_t ClampLevel(int32_t level) const;
    static int32_t BuildMaterialLists(const MeshSet* set, MaterialList** lists, const Array<MaterialRemap>& remaps,
                                      int32_t level);
    static void SelectMaterialList(int32_t level, MaterialList* const* lists, MaterialList*& slot);
    static void AssignMaterialList(MaterialList*& slot, MaterialList* list);
    static void SetLODHold(LODHold& hold, const MeshSetRef& meshSet, int32_t level);
    static void ReleaseList(MaterialList*& slot);
    static void DropListReference(MaterialList*& slot);
    void ReleaseRemapReferences();
    // The work of the overridable entry points, for internal calls.
    void Remap(const MaterialRef& source, const MaterialRef& replacement);
    void ClearModifierBlock();

    MeshSetRef m_meshSet;
    MeshSet* m_loaded = nullptr;
    MeshRef m_currentMesh;
    MeshRef m_requestedMesh;
    int8_t m_currentLevel = -1;
    int8_t m_requestedLevel = -1;
    LODHold m_currentHold;
    LODHold m_requestedHold;
    MaterialList* m_currentMaterials = nullptr;
    MaterialList* m_requestedMaterials = nullptr;
    MaterialModifierBlock m_modifiers;
    Array<MaterialRemap> m_remaps{kMEMTAG_SceneGraph};
    uint32_t m_remapFlags = 0;
    MaterialList* m_levelMaterials[kMaxLevels] = {};
    MaterialList* m_preloadLevelMaterials[kMaxLevels] = {};
    LODHold m_preloadHold;
    MaterialList* m_preloadMaterials = nullptr;
    Array<uint32_t> m_heldTextures = Array<uint32_t>(kMEMTAG_SceneGraph);
    uint32_t m_refreshes = 0;
    uint32_t m_modifierBinds = 0;
};

}  // namespace Yx
