// CoInventory: outfits, team outfits and the saved look of a cutscene.
//
// The outfit pick decides which accessories become Game-world entities and
// how many draws follow, so for a Game-world entity it draws from
// SimRandom(), never from a machine-local generator. A list written through
// the prototype before the inventory joins its entity waits until OnAdded.
#include "animation/co_skeleton.h"
#include "core/random_generator.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/material_weight_table.h"
#include "game/components/data/faction_type.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/inventory_internal.h"
#include "game/rules/game_rules.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "render/scene/co_render_mesh.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

// Compares resource rows, not contents. A valid reference never equals an invalid one.
bool SameOutfit(const RsRef<Outfit>& a, const RsRef<Outfit>& b) {
    return a.IsValid() == b.IsValid() && a.Row() == b.Row();
}

// Draws from the mesh component's own generator, so dressing weapons and accessories does not
// advance the inventory's.
void ApplyToMesh(const Outfit& outfit, Entity* entity) {
    if (CoRenderMesh* mesh = CoRenderMesh::Of(entity))
        ApplyRandomMaterials(outfit.materials, mesh->GetMeshInstance(), mesh->GetRNG());
}

}  // namespace

RsRef<Outfit>& CoInventory::PickOf(PickTarget target) {
    switch (target) {
    case kPick_PrimaryTeam:
        return m_primaryTeamPick;
    case kPick_AlternateTeam:
        return m_alternateTeamPick;
    default:
        return m_outfitPick;
    }
}

// Without an entity there is no world to tell which generator to use, so the list is kept and the
// draw put off. A second write before joining replaces the first list, and the flag marks even an
// empty list as pending.
void CoInventory::WriteOutfitList(PickTarget target, const Array<WeightedOutfit>& outfits) {
    if (GetEntity() == nullptr) {
        m_pendingPicks[target] = outfits;
        m_hasPendingPick[target] = true;
        return;
    }
    PickWeightedOutfit(outfits, PickOf(target));
}

RandomGenerator& CoInventory::OutfitRandom() const {
    const Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    return world != nullptr && world->Index() == WORLD_Game ? SimRandom() : LocalRandom();
}

// With weights 0.25, 0.25 and 0.5, a draw of 0.4 passes the first sum (0.25) and stops at the
// second (0.5). If the weights add up to 0.5 and the draw is 0.8, nothing is chosen. An invalid
// entry still adds its weight, so its share falls to the next valid one.
void CoInventory::PickWeightedOutfit(const Array<WeightedOutfit>& outfits, RsRef<Outfit>& destination) const {
    const float draw = OutfitRandom().UnitFloat();
    float sum = 0.0f;
    for (const WeightedOutfit& choice : outfits) {
        sum += choice.Get<1>();
        if (sum >= draw && choice.Get<0>().IsValid()) {
            destination = choice.Get<0>();
            return;
        }
    }
}

// Strips the current outfit, then puts on the new one; an empty reference only strips. The
// material draws come before the accessories' chance draws, and that order must stay for
// lock-step.
void CoInventory::WearOutfit(const RsRef<Outfit>& outfit) {
    Entity* entity = GetEntity();
    CoRenderMesh* mesh = CoRenderMesh::Of(entity);
    // Clears only the sources the old outfit names. It has to run before the new materials are
    // applied, or it would wipe those that use the same source.
    if (const Outfit* current = m_outfit.Get(); current != nullptr && mesh != nullptr)
        for (const auto& entry : current->materials)
            mesh->GetMeshInstance().SetMaterialRemap(entry.key, MaterialRef());
    RemoveOutfitAccessories();
    if (const Outfit* next = outfit.Get()) {
        if (mesh != nullptr)
            ApplyRandomMaterials(next->materials, mesh->GetMeshInstance(), GetRNG());
        // Each accessory rolls its own chance here and is marked as coming from the outfit, so
        // that the next change removes it.
        if (CoSkeleton::Of(entity) != nullptr || !accessoriesNeedSkeleton)
            for (uint32_t i = 0; i < next->accessories.Count(); ++i)
                AttachAccessory(next->accessories[i], false, true);
    }
    if (mesh != nullptr)
        mesh->GetMeshInstance().RefreshMaterials();
    // Written last, since the code above still needs the old outfit to undo its materials.
    m_outfit = outfit;
}

// With force the same outfit is put on again, which draws its materials and accessories anew.
void CoInventory::SetOutfit(const RsRef<Outfit>& outfit, bool force) {
    if (!force && SameOutfit(outfit, m_outfit))
        return;
    WearOutfit(outfit);
}

// The team's outfit comes first, then the general pick. If neither is valid, the current outfit
// stays.
void CoInventory::ApplyDefaultOutfit(CoSkeleton* skeleton, const Component* team) {
    if (skeleton == nullptr && accessoriesNeedSkeleton)
        return;
    RsRef<Outfit> outfit = GetTeamOutfit(team);
    if (!outfit.IsValid())
        outfit = m_outfitPick;
    if (outfit.IsValid())
        SetOutfit(outfit, false);
}

// The outfit changes first, so accessories it brings in are already in the list when the team is
// handed out below.
void CoInventory::ApplyTeam(int32_t team, bool applyOutfit) {
    Entity* entity = GetEntity();
    if (applyOutfit && entity != nullptr) {
        const RsRef<Outfit> outfit = GetTeamOutfit(entity->GetCachedComponent(kEntityCache_Team));
        if (outfit.IsValid() && !SameOutfit(outfit, m_outfit))
            WearOutfit(outfit);
    }
    CombatGameplay& gameplay = GetCombatGameplay();
    for (EntityRef& slot : m_slots)
        if (Entity* weapon = LiveEntity(slot))
            gameplay.SetTeam(*weapon, team, applyOutfit);
    for (uint32_t i = 0; i < m_accessories.Count(); ++i) {
        Entity* accessory = LiveEntity(m_accessories[i].entity);
        if (accessory != nullptr && accessory->GetCachedComponent(kEntityCache_Team) != nullptr)
            gameplay.SetTeam(*accessory, team, applyOutfit);
    }
}

// Chooses between the two team picks. The result is empty without a team entity or rules, or while
// checkpoint saving is enabled; ApplyDefaultOutfit then falls back to the general pick.
RsRef<Outfit> CoInventory::GetTeamOutfit(const Component* team) const {
    const Entity* entity = team != nullptr ? team->GetEntity() : nullptr;
    const GameRules* rules = GameRules::Current();
    if (entity == nullptr || rules == nullptr || rules->IsCheckpointSavingEnabled())
        return RsRef<Outfit>();
    const int32_t first = rules->GetTeamFaction(kTEAM_Player0);
    const int32_t second = rules->GetTeamFaction(kTEAM_Player1);
    const RsRef<Outfit> none;
    // When one player team is kFT_A and the other kFT_D, the entity's faction decides, not its
    // team: kFT_A wears the primary pick whether it is Player0 or Player1.
    if ((first == kFT_A && second == kFT_D) || (first == kFT_D && second == kFT_A)) {
        const int32_t faction = GetCombatGameplay().GetFaction(*entity);
        if (faction == kFT_A)
            return m_primaryTeamPick;
        return faction == kFT_D ? m_alternateTeamPick : none;
    }
    const int32_t own = entity->GetTeamIndex();
    // With any other pair of different factions every team gets the primary pick. If both share a
    // faction, Player1 gets the alternate one to stand apart, and teams other than the two get
    // none.
    if (own == kTEAM_Player0 || first != second)
        return m_primaryTeamPick;
    return own == kTEAM_Player1 ? m_alternateTeamPick : none;
}

// Applies only the outfit's materials, to the holder, its accessories and its weapons. The worn
// outfit and its accessories do not change.
void CoInventory::ApplyOutfitMaterialModifiers(const RsRef<Outfit>& outfit) {
    const Outfit* record = outfit.Get();
    Entity* entity = GetEntity();
    if (record == nullptr || entity == nullptr)
        return;
    if (CoRenderMesh* mesh = CoRenderMesh::Of(entity))
        ApplyRandomMaterials(record->materials, mesh->GetMeshInstance(), GetRNG());
    for (uint32_t i = 0; i < m_accessories.Count(); ++i)
        ApplyToMesh(*record, LiveEntity(m_accessories[i].entity));
    for (EntityRef& slot : m_slots) {
        Entity* weapon = LiveEntity(slot);
        if (weapon == nullptr)
            continue;
        ApplyToMesh(*record, weapon);
        // A weapon's twin is an entity of its own outside the slots, so it has to be dressed
        // separately.
        const CoWeapon* component = CoWeapon::Of(weapon);
        Entity* twin = component != nullptr ? component->TwinEntity() : nullptr;
        if (twin != nullptr && !twin->IsDestroyed())
            ApplyToMesh(*record, twin);
    }
}

// Keeps the materials as they were actually drawn, not just the outfit, so that RestoreOutfitState
// can show the same look. Only remaps whose source the outfit names are saved, and only
// accessories that came from it.
void CoInventory::SaveOutfitState(OutfitState& state) const {
    state.outfit = m_outfit;
    state.remaps.Clear();
    state.accessories.Clear();
    const Outfit* outfit = m_outfit.Get();
    const CoRenderMesh* mesh = CoRenderMesh::Of(GetEntity());
    if (outfit != nullptr && mesh != nullptr) {
        const Array<MaterialRemap>& current = mesh->GetMeshInstance().GetMaterialRemaps();
        for (const auto& entry : outfit->materials)
            for (const MaterialRemap& remap : current)
                if (remap.source == entry.key)
                    InsertMaterialRemap(state.remaps, remap);
    }
    for (const AccessoryRecord& record : m_accessories)
        if (record.fromOutfit)
            state.accessories.PushBack(record);
}

// Strips whatever is worn, then sets the outfit field directly. Going through SetOutfit would draw
// new materials and roll the accessory chances again instead of restoring the saved look.
void CoInventory::RestoreOutfitState(const OutfitState& state) {
    SetOutfit(RsRef<Outfit>(), true);
    m_outfit = state.outfit;
    Entity* entity = GetEntity();
    if (CoRenderMesh* mesh = CoRenderMesh::Of(entity))
        mesh->GetMeshInstance().ApplyMaterialRemaps(state.remaps);
    // The same skeleton condition as in WearOutfit. Force skips the chance, so each saved
    // accessory is attached without a roll.
    if (CoSkeleton::Of(entity) != nullptr || !accessoriesNeedSkeleton)
        for (uint32_t i = 0; i < state.accessories.Count(); ++i)
            AttachAccessory(state.accessories[i].description, true, true);
}

}  // namespace Yx
