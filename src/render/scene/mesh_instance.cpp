/*
 * Keeps one placed mesh set's requested and current levels, with the mesh, material and texture
 * references each needs, and derives its materials, bounds, sort distances and fade.
 * SetRequestedLOD records and holds the wanted level; SwitchToLOD later makes a level current and
 * rebuilds the render flags. Both pick from m_levelMaterials, which BuildMaterialLists fills from
 * the loaded set and the remaps. After a remap, RefreshMaterials rebuilds those lists and marks
 * the level data stale, and the drawn materials follow at the next SwitchToLOD. References are
 * generally taken on the new thing before the old one is let go.
 */
#include "render/scene/mesh_instance.h"

#include <algorithm>
#include <cmath>

#include "core/memory.h"
#include "object/reflection/attribute_modifier.h"
#include "render/device/texture_attribute_modifier.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"

namespace Yx {

namespace {

// The resource manager's get: the resident object, or a load request at
// priority 1000 and null.
template <class T>
T* GetOrRequest(const RsRef<T>& handle) {
    if (!handle.IsValid())
        return nullptr;
    if (T* resident = handle.GetIfResident())
        return resident;
    handle.RequestLoad(3);
    return nullptr;
}

// The table owns the bound copies through raw pointers, so they are deleted before Clear forgets
// them.
void DeleteCompiled(MaterialModifierBlock& block) {
    for (const auto& entry : block.compiled)
        for (AttributeModifier* modifier : entry.value)
            delete modifier;
    block.compiled.Clear();
}

// Order matters, and modifiers compare by pointer: a description edited in place still counts as
// the same source.
bool SameSources(const Array<MaterialModifiers>& a, const Array<MaterialModifiers>& b) {
    if (a.Count() != b.Count())
        return false;
    for (uint32_t i = 0; i < a.Count(); ++i) {
        if (!(a[i].material == b[i].material) || a[i].modifiers.Count() != b[i].modifiers.Count())
            return false;
        for (uint32_t j = 0; j < a[i].modifiers.Count(); ++j)
            if (a[i].modifiers[j] != b[i].modifiers[j])
                return false;
    }
    return true;
}

}  // namespace

// In a MeshInstance the block is already empty by now, because ~MeshInstance calls
// ClearModifierBlock; emptying the arrays there prevents a second release here.
MaterialModifierBlock::~MaterialModifierBlock() {
    DeleteCompiled(*this);
    if (!textures.IsEmpty())
        RenderResidency::ReleaseRefs(textures.Data(), textures.Count());
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so callers must test the result.
void* MeshInstance::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_SceneGraph); }

void MeshInstance::operator delete(void* block) noexcept { Memory::Free(block); }

// Each slot takes its own reference to the empty list, so later code can swap or release any slot
// in the same way.
MeshInstance::MeshInstance() {
    MaterialList::AddRefEmpty(m_currentMaterials);
    MaterialList::AddRefEmpty(m_requestedMaterials);
    MaterialList::AddRefEmpty(m_preloadMaterials);
    for (uint32_t i = 0; i < kMaxLevels; ++i) {
        MaterialList::AddRefEmpty(m_levelMaterials[i]);
        MaterialList::AddRefEmpty(m_preloadLevelMaterials[i]);
    }
}

MeshInstance::~MeshInstance() {
    drawn = 0;
    // The flag is cleared before SwitchToLOD below, which would otherwise see it and take the
    // textures again.
    if ((flags & kFlag_TexturesHeld) != 0) {
        HoldMaterialTextures(false);
        flags &= ~kFlag_TexturesHeld;
    }
    if (m_requestedLevel >= 0) {
        m_requestedLevel = -1;
        m_requestedMesh = MeshRef();
        SetLODHold(m_requestedHold, m_requestedHold.meshSet, -1);
        SelectMaterialList(-1, m_levelMaterials, m_requestedMaterials);
    }
    // Does nothing when no set is loaded, so the current list and hold are also released
    // explicitly at the end.
    SwitchToLOD(-1);
    ReleaseRemapReferences();
    ClearModifierBlock();
    if (!m_heldTextures.IsEmpty())
        RenderResidency::ReleaseRefs(m_heldTextures.Data(), m_heldTextures.Count());
    m_heldTextures.Clear();
    ReleaseList(m_preloadMaterials);
    SetLODHold(m_preloadHold, m_preloadHold.meshSet, -1);
    // The per-level slots carry only a list reference. The requested, current and preload slots
    // also keep their materials resident, which is why those go through ReleaseList.
    for (uint32_t i = 0; i < kMaxLevels; ++i) {
        DropListReference(m_levelMaterials[i]);
        DropListReference(m_preloadLevelMaterials[i]);
    }
    ReleaseList(m_requestedMaterials);
    ReleaseList(m_currentMaterials);
    // Harmless after the earlier release: a hold already at -1 for the same set returns at once.
    SetLODHold(m_requestedHold, m_requestedHold.meshSet, -1);
    SetLODHold(m_currentHold, m_currentHold.meshSet, -1);
}

void MeshInstance::ReleaseRemapReferences() {
    for (const MaterialRemap& remap : m_remaps)
        if (remap.replacement.IsValid())
            remap.replacement.Release();
    m_remaps.Clear();
}

// ---- Holds and lists.

void MeshInstance::SetLODHold(LODHold& hold, const MeshSetRef& meshSet, int32_t level) {
    if (SameHandle(hold.meshSet.Value(), meshSet.Value()) && hold.level == level)
        return;
    // The new references first, so a level both share stays resident.
    if (meshSet.IsValid() && level >= 0)
        RenderResidency::AddLODRefs(level, meshSet.Value());
    if (hold.meshSet.IsValid() && hold.level >= 0)
        RenderResidency::ReleaseLODRefs(hold.level, hold.meshSet.Value());
    hold.meshSet = meshSet;
    hold.level = level;
}

// A slot owns two things: a reference on the list object and, for a list with handles, a residency
// hold on its materials. Both are taken for the new list before the old one's are dropped, so
// materials the two lists share stay held throughout.
void MeshInstance::AssignMaterialList(MaterialList*& slot, MaterialList* list) {
    if (slot == list)
        return;
    // The interned empty list is the only one without handles.
    if (list != nullptr && list->Count() != 0)
        RenderResidency::HoldMaterialList(list);
    if (slot != nullptr && slot->Count() != 0)
        RenderResidency::ReleaseMaterialList(slot);
    if (list != nullptr)
        list->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = list;
}

void MeshInstance::SelectMaterialList(int32_t level, MaterialList* const* lists, MaterialList*& slot) {
    AssignMaterialList(slot, level >= 0 && level < int32_t(kMaxLevels) ? lists[level] : MaterialList::Empty());
}

void MeshInstance::ReleaseList(MaterialList*& slot) {
    // Residency goes first, while the slot's own reference still keeps the list alive. The slot
    // ends null rather than at the empty list, which suits teardown only.
    if (slot != nullptr && slot->Count() != 0)
        RenderResidency::ReleaseMaterialList(slot);
    DropListReference(slot);
}

void MeshInstance::DropListReference(MaterialList*& slot) {
    if (slot != nullptr)
        slot->Release();
    slot = nullptr;
}

// Refills every per-level slot and returns level clamped to the set. The caller must then reselect
// its active slot, which still refers to the old list.
int32_t MeshInstance::BuildMaterialLists(const MeshSet* set, MaterialList** lists, const Array<MaterialRemap>& remaps,
                                         int32_t level) {
    if (set == nullptr) {
        for (uint32_t i = 0; i < kMaxLevels; ++i) {
            DropListReference(lists[i]);
            MaterialList::AddRefEmpty(lists[i]);
        }
        return -1;
    }
    const uint32_t count = std::min<uint32_t>(set->levelCount, kMaxLevels);
    for (uint32_t i = 0; i < count; ++i) {
        if (remaps.IsEmpty()) {
            // The old list is released only after interning, so an unchanged list can be found
            // again instead of being destroyed and rebuilt.
            MaterialList* old = lists[i];
            lists[i] = MaterialList::Intern(set->levels[i].materials);
            if (old != nullptr)
                old->Release();
        } else {
            MaterialList::InternRemapped(lists[i], set->levels[i].materials, remaps);
        }
    }
    // Levels the set lacks get the empty list, so no materials of a previous set linger in them.
    for (uint32_t i = count; i < kMaxLevels; ++i) {
        DropListReference(lists[i]);
        MaterialList::AddRefEmpty(lists[i]);
    }
    // Level 3 in a set of two levels gives 1; -1 stays -1, and a set without levels also gives -1.
    return std::min(level, int32_t(count) - 1);
}

// ---- Mesh set and levels.

void MeshInstance::LoadMeshSet() {
    flags |= kFlag_LevelStale;
    m_loaded = GetOrRequest(m_meshSet);
    if (m_loaded != nullptr) {
        BuildMaterialLists(m_loaded, m_levelMaterials, m_remaps, -1);
        visualType = m_loaded->visualType;
    }
}

void MeshInstance::SetMeshSet(const MeshSetRef& meshSet) {
    if (SameHandle(meshSet.Value(), m_meshSet.Value()))
        return;
    const int32_t previous = m_requestedLevel;
    // The old request is withdrawn before the set changes. If level 1 were still recorded, asking
    // for level 1 of the new set would look like a repeat in SetRequestedLOD and leave the old
    // mesh and hold in place.
    if (m_requestedLevel >= 0) {
        m_requestedLevel = -1;
        m_requestedMesh = MeshRef();
        SetLODHold(m_requestedHold, m_meshSet, -1);
        SelectMaterialList(-1, m_levelMaterials, m_requestedMaterials);
    }
    m_meshSet = meshSet;
    if (meshSet.IsValid()) {
        LoadMeshSet();
        // A set that is not resident counts as 0 levels, so the request becomes min(previous, -1)
        // = -1.
        const int32_t count = m_loaded != nullptr ? int32_t(m_loaded->levelCount) : 0;
        SetRequestedLOD(std::min(previous, count - 1));
    } else {
        m_loaded = nullptr;
    }
}

bool MeshInstance::TakeUpResidentMeshSet() {
    if (m_loaded != nullptr)
        return true;
    // Testing residency first means the GetOrRequest inside LoadMeshSet finds the set and issues
    // no load.
    if (!m_meshSet.IsValid() || m_meshSet.GetIfResident() == nullptr)
        return false;
    const int32_t wanted = m_requestedLevel;
    LoadMeshSet();
    if (m_loaded == nullptr)
        return false;
    // The world box and sphere come from the set's own bounds, so they must be computed again.
    flags &= ~kFlag_BoundsValid;
    if (wanted >= 0)
        SetRequestedLOD(std::min(wanted, int32_t(m_loaded->levelCount) - 1));
    return true;
}

void MeshInstance::SetPreloadMeshSet(const MeshSetRef& meshSet) {
    if (SameHandle(meshSet.Value(), m_preloadHold.meshSet.Value()))
        return;
    // A requested level of 2 on a preload set with two levels holds level 1. While the set is
    // still loading, the null pointer yields -1: the hold then names the set without a level, and
    // the empty list is selected.
    const int32_t clamped = BuildMaterialLists(GetOrRequest(meshSet), m_preloadLevelMaterials, m_remaps,
                                               m_requestedLevel);
    SetLODHold(m_preloadHold, meshSet, clamped);
    SelectMaterialList(clamped, m_preloadLevelMaterials, m_preloadMaterials);
}

// Shared by the requested and the current level. The byte conversion also makes other values above
// 127 negative: 200 becomes -56 and so means no level.
int32_t MeshInstance::ClampLevel(int32_t level) const {
    // Levels travel as signed bytes: a record of 255 reads as -1.
    level = int8_t(level);
    if (level < 0)
        return -1;
    // Above the set's levels: the coarsest it has (data and scripts may ask
    // for more levels than a set holds).
    if (m_loaded != nullptr && level >= int32_t(m_loaded->levelCount))
        return int32_t(m_loaded->levelCount) - 1;
    return level;
}

int32_t MeshInstance::SetRequestedLOD(int32_t level) {
    level = ClampLevel(level);
    // Without a loaded set there is no mesh or list to select, so a level of 0 or more leaves the
    // stored request alone. An unchanged level already has its mesh, hold and list.
    if ((m_loaded == nullptr && level >= 0) || level == m_requestedLevel)
        return level;
    m_requestedMesh = m_loaded != nullptr && level >= 0 && level < int32_t(m_loaded->levelCount)
                          ? m_loaded->levels[level].mesh
                          : MeshRef();
    m_requestedLevel = int8_t(level);
    SetLODHold(m_requestedHold, m_meshSet, level);
    SelectMaterialList(level, m_levelMaterials, m_requestedMaterials);
    return level;
}

void MeshInstance::ApplyLevelIfChanged() {
    if (m_requestedLevel != m_currentLevel || (flags & kFlag_LevelStale) != 0)
        SwitchToLOD(m_requestedLevel);
}

void MeshInstance::DropLevels() {
    if (m_requestedLevel != -1)
        RequestLevel(-1);
    ApplyLevelIfChanged();
}

int32_t MeshInstance::RequestLevel(int32_t level) {
    const uint32_t saved = flags;
    const int32_t stored = SetRequestedLOD(level);
    flags = saved;
    return stored;
}

void MeshInstance::SwitchToLOD(int32_t level) {
    level = ClampLevel(level);
    if (m_loaded == nullptr || (level == m_currentLevel && (flags & kFlag_LevelStale) == 0))
        return;
    // The held textures belong to the outgoing materials, so they are released here and gathered
    // again after the switch.
    const bool held = (flags & kFlag_TexturesHeld) != 0;
    if (held) {
        HoldMaterialTextures(false);
        flags &= ~kFlag_TexturesHeld;
    }
    const bool inRange = level >= 0 && level < int32_t(m_loaded->levelCount);
    m_currentMesh = inRange ? m_loaded->levels[level].mesh : MeshRef();
    m_currentLevel = int8_t(level);
    // Only the low render bits are rebuilt, from the level's flags and those of the remapped
    // materials; the state bits above them survive.
    flags &= ~kFlag_RenderFlags;
    if (inRange)
        flags |= m_loaded->levels[level].flags & kFlag_RenderFlags;
    flags |= m_remapFlags & kFlag_RenderFlags;
    SetLODHold(m_currentHold, m_meshSet, level);
    SelectMaterialList(level, m_levelMaterials, m_currentMaterials);
    flags &= ~kFlag_LevelStale;
    // This must follow SelectMaterialList, because the gathering reads m_currentMaterials.
    if (held && (flags & kFlag_TexturesHeld) == 0) {
        HoldMaterialTextures(true);
        flags |= kFlag_TexturesHeld;
    }
}

int32_t MeshInstance::FindReadyLOD(int32_t start) const {
    if (m_loaded == nullptr || m_loaded->levelCount == 0)
        return -1;
    const int32_t count = std::min<int32_t>(m_loaded->levelCount, kMaxLevels);
    auto ready = [&](int32_t i) {
        const MeshRef& mesh = m_loaded->levels[i].mesh;
        const MaterialList* list = m_levelMaterials[i];
        return mesh.IsValid() && mesh.GetIfResident() != nullptr &&
               (list == nullptr || RenderResidency::AreMaterialsLoaded(list->Handles(), list->Count()));
    };
    // A level is ready when its mesh is resident and its materials are loaded. The search goes
    // coarser first: from start 1 with levels 0 and 2 ready it returns 2.
    for (int32_t i = std::max(start, 0); i < count; ++i)
        if (ready(i))
            return i;
    // Taking the minimum keeps a start beyond the set in range: start 5 with three levels searches
    // 2, 1, 0.
    for (int32_t i = std::min(start, count) - 1; i >= 0; --i)
        if (ready(i))
            return i;
    return -1;
}

// ---- Materials.

void MeshInstance::SetMaterialRemap(const MaterialRef& source, const MaterialRef& replacement) {
    Remap(source, replacement);
}

void MeshInstance::Remap(const MaterialRef& source, const MaterialRef& replacement) {
    const uint32_t row = RowOf(source);
    uint32_t at = 0;
    while (at < m_remaps.Count() && RowOf(m_remaps[at].source) < row)
        ++at;
    const bool present = at < m_remaps.Count() && RowOf(m_remaps[at].source) == row;
    const MaterialRef current = present ? m_remaps[at].replacement : MaterialRef();
    // Nothing changed, which includes removing a remap that is not there, so the combined remap
    // flags stay valid and are not marked stale.
    if (SameHandle(current.Value(), replacement.Value())) {
        flags |= kFlag_RemapSet;
        return;
    }
    if (current.IsValid())
        current.Release();
    if (replacement.IsValid()) {
        replacement.AddRef();
        if (m_currentLevel >= 0)
            if (const Material* material = replacement.GetOrLoad())
                material->EnsureDiffuseTexture();
        if (present) {
            m_remaps[at].replacement = replacement;
        } else if (m_remaps.PushBack(MaterialRemap{source, replacement}) >= 0) {
            // The new entry is appended and then rotated into row order: adding row 20 to 10, 30
            // gives 10, 30, 20 and then 10, 20, 30. The search above relies on this order.
            std::rotate(m_remaps.begin() + at, m_remaps.end() - 1, m_remaps.end());
        } else {
            // The append failed, so the reference taken above has no entry to own it.
            replacement.Release();
        }
    } else if (present) {
        m_remaps.RemoveAt(at);
    }
    flags |= kFlag_RemapSet | kFlag_RemapFlagsStale;
}

void MeshInstance::ApplyMaterialRemaps(const Array<MaterialRemap>& remaps) {
    // Sources the new set leaves out lose their remaps.
    for (uint32_t i = m_remaps.Count(); i-- > 0;) {
        // The loop runs backwards because Remap may remove entry i and shift the later ones down;
        // a forward loop would skip one.
        const MaterialRef source = m_remaps[i].source;
        const bool kept = std::any_of(remaps.begin(), remaps.end(),
                                      [&](const MaterialRemap& r) { return RowOf(r.source) == RowOf(source); });
        if (!kept)
            Remap(source, MaterialRef());
    }
    // These calls go to Remap directly, so an override of SetMaterialRemap does not run for them.
    // The single refresh afterwards covers all the changes.
    for (const MaterialRemap& remap : remaps)
        Remap(remap.source, remap.replacement);
    RefreshMaterials();
}

void MeshInstance::RefreshMaterials() {
    ++m_refreshes;
    if (m_loaded != nullptr) {
        SelectMaterialList(BuildMaterialLists(m_loaded, m_levelMaterials, m_remaps, m_requestedLevel),
                           m_levelMaterials, m_requestedMaterials);
        // Makes the next ApplyLevelIfChanged switch even at an unchanged level, which is how the
        // current material list picks up the rebuilt one.
        flags |= kFlag_LevelStale;
    }
    if (m_preloadHold.meshSet.IsValid())
        if (const MeshSet* preload = GetOrRequest(m_preloadHold.meshSet))
            SelectMaterialList(BuildMaterialLists(preload, m_preloadLevelMaterials, m_remaps, m_requestedLevel),
                               m_preloadLevelMaterials, m_preloadMaterials);
    if ((flags & kFlag_RemapFlagsStale) != 0) {
        flags &= ~kFlag_RemapFlagsStale;
        m_remapFlags = 0;
        for (const MaterialRemap& remap : m_remaps) {
            const Material* material = GetOrRequest(remap.replacement);
            if (material == nullptr) {
                // A replacement still loading adds no flags yet. Setting the bit again makes the
                // next RefreshMaterials recompute them all.
                flags |= kFlag_RemapFlagsStale;
                continue;
            }
            m_remapFlags |= Material::GetRenderFlags(material);
        }
        // This can only add bits. Those of a removed remap go when SwitchToLOD rebuilds the render
        // flags.
        flags |= m_remapFlags & kFlag_RenderFlags;
    }
    flags &= ~kFlag_RemapSet;
}

void MeshInstance::SetMaterialModifiers(const Array<MaterialModifiers>& modifiers, bool modifyAll) {
    MaterialModifierBlock& block = m_modifiers;
    // The comparison must come before the clearing, which empties the sources and resets the mode
    // flag. Empty sources never count as a repeat.
    if (!block.sources.IsEmpty() && modifyAll == ModifiesAllMaterials() && SameSources(block.sources, modifiers))
        return;
    // modifiers must not be block.sources itself, since this call empties that array before the
    // loop reads it.
    ClearModifierBlock();
    ++m_modifierBinds;
    constexpr uint32_t kInlineTextures = 5;
    uint32_t inlineTextures[kInlineTextures];
    Array<uint32_t> textures(inlineTextures, kInlineTextures, kMEMTAG_Container);
    const AttributeList& attributes = Material::GetAttributeList();
    for (const MaterialModifiers& source : modifiers) {
        Array<AttributeModifier*> compiled(kMEMTAG_SceneGraph);
        for (const AttributeModifier* description : source.modifiers) {
            AttributeModifier* bound = description != nullptr ? description->Bind(attributes) : nullptr;
            if (bound == nullptr)
                continue;
            if (const auto* texture = RTTICast<TextureAttributeModifier>(bound)) {
                const uint32_t handle = texture->Value().Value();
                // Each distinct texture is listed once, so the references added and later released
                // match however many modifiers name it.
                if (texture->Value().IsValid() && textures.Find(handle) < 0)
                    textures.PushBack(handle);
            }
            if (compiled.PushBack(bound) < 0)
                delete bound;
        }
        // Once inserted, the bound copies belong to the table; if insertion fails they are still
        // owned here and must be deleted.
        if (block.compiled.Insert(source.material, compiled) < 0)
            for (AttributeModifier* bound : compiled)
                delete bound;
    }
    if (!textures.IsEmpty())
        RenderResidency::AddRefs(textures.Count(), textures.Data());
    if (!block.textures.IsEmpty())
        RenderResidency::ReleaseRefs(block.textures.Data(), block.textures.Count());
    block.textures = textures;
    block.sources = modifiers;
    flags = modifyAll ? flags | kFlag_ModifyAll : flags & ~kFlag_ModifyAll;
}

void MeshInstance::ClearMaterialModifiers() { ClearModifierBlock(); }

// The lists follow the table's sorted order, so an unchanged table passed again compares equal in
// SameSources. They point at the table's modifiers, so the table must outlive their use.
Array<MaterialModifiers> ModifierLists(const MaterialModifierTable& table) {
    Array<MaterialModifiers> lists(kMEMTAG_SceneGraph);
    for (const auto& entry : table) {
        MaterialModifiers list;
        list.material = entry.key;
        for (const AttributeModifier* modifier : entry.value)
            list.modifiers.PushBack(modifier);
        lists.PushBack(list);
    }
    return lists;
}

// Emptying the sources makes the next SetMaterialModifiers bind again. The block's weight is left
// as it was.
void MeshInstance::ClearModifierBlock() {
    DeleteCompiled(m_modifiers);
    m_modifiers.sources.Clear();
    if (!m_modifiers.textures.IsEmpty())
        RenderResidency::ReleaseRefs(m_modifiers.textures.Data(), m_modifiers.textures.Count());
    m_modifiers.textures.Clear();
    flags &= ~kFlag_ModifyAll;
}

void MeshInstance::HoldMaterialTextures(bool on) {
    if (!on) {
        if (!m_heldTextures.IsEmpty())
            RenderResidency::ReleaseRefs(m_heldTextures.Data(), m_heldTextures.Count());
        m_heldTextures.Clear();
        return;
    }
    constexpr uint32_t kInline = 64;
    uint32_t inlineHandles[kInline];
    Array<uint32_t> gathered(inlineHandles, kInline, kMEMTAG_Container);
    // Missing current materials are requested, while requested ones are used only if already
    // resident. A material that is not resident adds no textures, so a later call is needed to
    // cover it.
    if (m_currentMaterials != nullptr)
        for (const MaterialRef& handle : *m_currentMaterials)
            if (const Material* material = GetOrRequest(handle))
                material->GetUnflaggedTextureHandles(gathered);
    if (m_requestedMaterials != nullptr)
        for (const MaterialRef& handle : *m_requestedMaterials)
            if (const Material* material = handle.GetIfResident())
                material->GetUnflaggedTextureHandles(gathered);
    // The new references come first, so a texture in both sets never loses its last one in
    // between.
    if (!gathered.IsEmpty())
        RenderResidency::AddRefs(gathered.Count(), gathered.Data());
    if (!m_heldTextures.IsEmpty())
        RenderResidency::ReleaseRefs(m_heldTextures.Data(), m_heldTextures.Count());
    m_heldTextures = gathered;
}

// ---- Bounds, distances and the fade.

void MeshInstance::UpdateWorldBounds() {
    if (m_loaded == nullptr)
        return;
    worldBox = Box3::TransformBounds(m_loaded->boundingBox, worldMatrix);
    worldSphereCentre = worldMatrix.TransformPoint(m_loaded->boundingSphere.centre);
    // The radius uses scale while the centre uses worldMatrix, so both must be up to date. Scale
    // 0.5 and radius 0.06 give 0.03, which is below kMinShadowRadius.
    worldSphereRadius = scale * m_loaded->boundingSphere.radius;
    flags |= kFlag_BoundsValid;
    // Tiny objects never cast shadows; the owner sets the bit again.
    if ((flags & kFlag_CastsShadows) != 0 && worldSphereRadius < kMinShadowRadius)
        flags &= ~kFlag_CastsShadows;
}

void MeshInstance::GetDistanceValues(const vec3& eye, const vec3& viewDirection, float& nearDistance,
                                     float& sortDistance) const {
    nearDistance = worldBox.DistanceTo(eye);
    sortDistance = nearDistance;
    if ((flags & (Material::kRenderModeBlended | Material::kRenderAlphaBlended)) != 0 &&
        (flags & Material::kRenderVolumeFog) == 0) {
        // Picks the box corner farthest along the view; a zero component takes the maximum side.
        // Direction (1, 0, -1) gives max.x, max.y, min.z.
        const vec3 corner{viewDirection.x >= 0.0f ? worldBox.max.x : worldBox.min.x,
                          viewDirection.y >= 0.0f ? worldBox.max.y : worldBox.min.y,
                          viewDirection.z >= 0.0f ? worldBox.max.z : worldBox.min.z};
        sortDistance = (corner - eye).Length();
    }
}

void MeshInstance::GetDistances(const vec3& eye, const vec3& viewDirection, int64_t& nearKey,
                                int64_t& sortKey) const {
    float nearDistance = 0.0f;
    float sortDistance = 0.0f;
    GetDistanceValues(eye, viewDirection, nearDistance, sortDistance);
    // At 16384 steps per unit, a distance of 2.5 becomes the key 40960.
    nearKey = FixedPointKey(nearDistance);
    sortKey = FixedPointKey(sortDistance);
}

void MeshInstance::MarkNotReady(float buildClock) {
    // Each call restarts the fade, so an instance marked again every frame stays at its beginning.
    fadeStart = buildClock;
    flags |= kFlag_WaitingToFade;
}

float MeshInstance::FadeFactor(float buildClock) {
    constexpr uint32_t kFading = kFlag_FadeIn | kFlag_WaitingToFade;
    if ((flags & kFading) != kFading)
        return 1.0f;
    const float factor = (buildClock - fadeStart) * fadeRate;
    // Written as a negation so that a NaN factor also ends the fade. At rate 4, 0.1 seconds gives
    // 0.4 and 0.25 seconds finishes it.
    if (!(factor < 1.0f)) {
        flags &= ~kFlag_WaitingToFade;
        return 1.0f;
    }
    // A clock earlier than fadeStart gives a negative factor, which is held at 0.
    return std::max(factor, 0.0f);
}

}  // namespace Yx
