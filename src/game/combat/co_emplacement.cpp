// CoEmplacement: keys, the claim and its ring of markers, disabling, the
// light maps, the flash, the kill chatter, removal and the upgrade.
#include "game/combat/co_emplacement.h"

#include <cmath>

#include "core/math_util.h"
#include "core/trace.h"
#include "dialogue/chatter_manager.h"
#include "effects/co_effect.h"
#include "effects/effect_manager.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_messages.h"
#include "game/combat/emplacement_owner.h"
#include "game/combat/material_weight_table.h"
#include "game/mechs/data/mech_item.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/world/kit_physics_world.h"
#include "render/scene/co_render_mesh.h"
#include "sim/world_type.h"

namespace Yx {

YX_RTTI_DEFINE(CoEmplacement, Component)

namespace {

constexpr const char* kEmplacementRecord = "CoEmplacement";

CoEffect* EffectOf(Entity* entity) {
    return static_cast<CoEffect*>(Entity::GetComponent(entity, CoEffect::StaticType()));
}

// The registry of the current mission rules, or null in any other game.
PlacedEmplacements* MissionRegistry() {
    VantorRules* rules = GetVantorRules();
    return rules != nullptr ? &rules->GetPlacedEmplacements() : nullptr;
}

bool IsEmplacementEntity(const Entity& entity) { return CoEmplacement::Of(&entity) != nullptr; }
void SetDisabledHook(Entity& entity, bool disabled) {
    if (CoEmplacement* emplacement = CoEmplacement::Of(&entity))
        emplacement->SetDisabled(disabled);
}
void SetMarkersHook(Entity& entity, bool visible) {
    if (CoEmplacement* emplacement = CoEmplacement::Of(&entity))
        emplacement->SetMarkersVisible(visible);
}
// Either value leaves the ring showing: true picks BoundaryEffectWarning and false BoundaryEffect.
// Hiding goes through SetMarkersHook.
void SetBoundaryHook(Entity& entity, bool warning) {
    if (CoEmplacement* emplacement = CoEmplacement::Of(&entity))
        emplacement->SetBoundaryVisible(warning);
}
Entity* EmplacementOwnerOf(const Entity& entity) {
    const CoEmplacement* emplacement = CoEmplacement::Of(&entity);
    return emplacement != nullptr ? emplacement->Owner() : nullptr;
}

// The emplacement answers the hooks of the buffs and the turret grid, and
// the owner query of the kill credit.
[[maybe_unused]] const bool g_emplacementHooksInstalled = [] {
    // The initialiser runs once as the statics of this source are set up. The bool is never read;
    // it only gives the lambda something to initialise.
    EmplacementHooks hooks;
    hooks.isEmplacement = &IsEmplacementEntity;
    hooks.setDisabled = &SetDisabledHook;
    hooks.setMarkersVisible = &SetMarkersHook;
    hooks.setBoundaryVisible = &SetBoundaryHook;
    SetEmplacementHooks(hooks);
    SetEmplacementOwnerQuery(&EmplacementOwnerOf);
    return true;
}();

}  // namespace

const AttributeList& CoEmplacement::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoEmplacement, Component>([](AttributeDeclarer<CoEmplacement>& d) {
        using C = CoEmplacement;
        // The defaults given in this list match the member initialisers in the class, so a
        // component built in code and one read without these keys start alike; change both
        // together.
        d.Member("InvisibleToEnemies", &C::invisibleToEnemies)
            .SetDefault(Any::Make(false))
            .SetDescription("Whether this emplacement should be crushed by CoCrush.");
        // BoundaryProto decides whether a ring exists at all: Claim builds the markers only when
        // it is set.
        d.Member("BoundaryProto", &C::boundaryProto).SetDescription("Entity created around the turret.");
        d.Member("BoundaryEffect", &C::boundaryEffect)
            .SetDescription("Effect that is applied to the boundary entity when active.");
        d.Member("BoundaryEffectWarning", &C::boundaryEffectWarning)
            .SetDescription("Effect that is applied to the boundary entity when active but invalid.");
        d.Member("ChatterType", &C::chatterType)
            .SetDefault(Any::Make(kCEMT_None))
            .SetDescription("The type of emplacement as recoginized by the chatter manager.");
        d.Member("DisabledEffect", &C::disabledEffect)
            .SetDescription("Effect that is applied to the entity when it is disabled.");
        d.Member("ActiveLightMaterialMap", &C::activeLightMaterialMap)
            .SetDescription("The material mapping for the active light.");
        d.Member("InactiveLightMaterialMap", &C::inactiveLightMaterialMap)
            .SetDescription("The material mapping for the active light when inactive.");
        d.Member("DisabledLightMaterialMap", &C::disabledLightMaterialMap)
            .SetDescription("The material mapping for the active light when the turret is disabled.");
        d.Member("LightAlwaysActive", &C::lightAlwaysActive)
            .SetDefault(Any::Make(false))
            .SetDescription("Set to true if the light should always be on.");
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::upgradeSelfDestructTime), "UpgradeSelfDestructTime",
                                         kEmplacementRecord))
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Self destruct time for when a new turret comes in.");
    });
}

CoEmplacement::~CoEmplacement() { EndDisabledEffect(); }

CoEmplacement* CoEmplacement::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoEmplacement>() : nullptr;
}

Entity* CoEmplacement::Owner() const { return m_owner.Peek(); }

// ---- Creation: the claim and the ring.

void CoEmplacement::OnEntityCreated() {
    // The transform is tested here on behalf of BuildMarkers, which dereferences it unchecked, and
    // m_bound keeps a claimed component from claiming a second record.
    Entity* self = GetEntity();
    if (self != nullptr && !m_bound && self->GetCoTransform() != nullptr)
        Claim(*self);
    // Comes after the claim so that a ring just built starts hidden; a later SetMarkersVisible or
    // SetBoundaryVisible shows it. On an unclaimed component the marker list is empty and nothing
    // happens.
    SetMarkersVisible(false);
    ApplyLightMap(lightAlwaysActive);
    // The turret's weapon sounds follow the level.
    CombatInventoryLink& inventory = GetCombatInventoryLink();
    Entity* weapon = self != nullptr && inventory.HasInventory(*self) ? inventory.GetWeaponInSlot(*self, kSLOT_Ranged)
                                                                       : nullptr;
    // m_level must already hold the claimed level here. A turret claimed at level 3 gives its
    // ranged weapon the modifier 3, while one that claimed nothing passes on the initial 1.
    if (CoWeapon* turretWeapon = CoWeapon::Of(weapon))
        turretWeapon->weaponModifierValue = m_level;
}

void CoEmplacement::Claim(Entity& self) {
    PlacedEmplacements* registry = MissionRegistry();
    PlacementClaim claim;
    // Without mission rules, or when the registry refuses the entity, the fields set below keep
    // their initial values: unbound, not upgradable, no owner, radius 1, level 1 and no ring.
    if (registry == nullptr || !registry->Add(self, claim))
        return;
    m_bound = true;
    m_upgradable = true;
    m_owner.Set(claim.owner);
    m_placementRadius = claim.radius;
    m_level = claim.level;
    if (boundaryProto.Get() != nullptr)
        BuildMarkers(self);
}

// Each peer makes its own ring in the LocalGame world: the markers follow
// this machine's placement view, which the Game world never sees.
void CoEmplacement::BuildMarkers(Entity& self) {
    EntityWorld* world = EntityWorld::Get(WORLD_LocalGame);
    if (world == nullptr)
        return;
    const VantorRules* rules = GetVantorRules();
    // Five markers sit 72 degrees apart and eight sit 45 degrees apart; absent rules count as a
    // non-survival mission.
    const int32_t count = rules != nullptr && rules->survival ? kSurvivalMarkers : kMarkers;
    const float step = DegToRad(360.0f / float(count));
    const float cosStep = Cos(step), sinStep = Sin(step);
    CoTransform* transform = self.GetCoTransform();
    const vec3 centre = transform->GetAbsPosition();
    // The first marker lies along the turret's own z axis, so the ring's starting angle follows
    // the way the turret faces when it is claimed.
    vec3 offset = transform->GetAbsZAxis() * m_placementRadius;
    const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    for (int32_t i = 0; i < count; ++i) {
        vec3 at = centre + offset;
        // Only the marker's own height follows the ground. The offset is left alone, so a bump
        // under one marker does not lift the next, and where no ground height is found the marker
        // keeps the height of the ring.
        float ground = 0.0f;
        if (physics != nullptr && physics->GetGroundHeight(at, &ground))
            at.y = ground;
        Entity* marker = Prototype::CreateEntity(at, boundaryProto.Get(), self.GetDomain(),
                                                 Prototype::kCreate_AddToWorld, quat(), world);
        if (marker != nullptr)
            m_markers.PushBack(EntityRef(marker));
        // Turns the offset by one step about the vertical axis. With eight markers and radius 2,
        // (0, 0, 2) becomes about (1.41, 0, 1.41) and then (2, 0, 0). Both new components need the
        // old x and z, which is why the vector is replaced whole.
        offset = vec3(offset.x * cosStep + offset.z * sinStep, offset.y, offset.z * cosStep - offset.x * sinStep);
    }
}

// ---- Markers and the flash.

void CoEmplacement::ShowMarkers(const RsRef<Effect>* effect) {
    for (EntityRef& handle : m_markers) {
        CoEffect* marker = EffectOf(handle.Get());
        if (marker == nullptr)
            continue;
        if (effect == nullptr) {
            marker->EndEffect();
            marker->SetEnabled(false);
            continue;
        }
        // Tick shows the ring again on each tick of a flash. Resetting only when the effect
        // differs spares an unchanged ring, and the old effect is ended before the new one is set.
        if (marker->GetEffect() != *effect) {
            marker->EndEffect();
            marker->SetEffect(*effect);
            marker->ResetEffect();
        }
        marker->StartEffect();
        marker->SetEnabled(true);
    }
}

void CoEmplacement::SetMarkersVisible(bool visible) { ShowMarkers(visible ? &boundaryEffect : nullptr); }

void CoEmplacement::SetBoundaryVisible(bool warning) {
    ShowMarkers(warning ? &boundaryEffectWarning : &boundaryEffect);
}

void CoEmplacement::Tick(float) {
    if (m_flashCountdown < 0)
        return;
    // Counts down before showing. From 2, the first two ticks leave 1 and 0 and show the ring, the
    // third leaves -1 and hides it, and later ticks return at once. The hide thus happens once and
    // does not undo calls that show the ring between flashes.
    --m_flashCountdown;
    SetMarkersVisible(m_flashCountdown >= 0);
}

// ---- Disabling and the light.

void CoEmplacement::ApplyMap(const MaterialWeightTable& table) {
    // The materials are drawn at random from the shared generator, so a call made on one peer
    // alone would put later draws out of step. Without a render mesh nothing is drawn.
    if (CoRenderMesh* mesh = CoRenderMesh::Of(GetEntity()))
        ApplyRandomMaterials(table, mesh->GetMeshInstance(), GetRNG());
}

void CoEmplacement::ApplyLightMap(bool active) {
    if (CoRenderMesh::Of(GetEntity()) == nullptr || m_disableCount != 0)
        return;
    ApplyMap(active || lightAlwaysActive ? activeLightMaterialMap : inactiveLightMaterialMap);
}

void CoEmplacement::EndDisabledEffect() {
    EffectManager* manager = EffectManager::Get();
    // The handle may outlast its effect, hence the test of Get. Clearing it below lets enabling,
    // OnRemoved and the destructor each call this without destroying an effect twice.
    if (manager != nullptr && m_disabledEffect.Get() != nullptr)
        manager->DestroyEffect(m_disabledEffect, EffectEnd::kImmediately);
    m_disabledEffect = EffectHandle();
}

// The count is signed: unpaired requests may take it below zero, and a
// crossing is always judged from the stored count.
void CoEmplacement::SetDisabled(bool disabled) {
    const int32_t old = m_disableCount;
    m_disableCount = disabled ? old + 1 : old - 1;
    Entity* self = GetEntity();
    // The request has been counted before this return, so an entity without a render mesh still
    // reports it in DisableCount although nothing is switched.
    if (self == nullptr || CoRenderMesh::Of(self) == nullptr)
        return;
    CoEffect* effect = EffectOf(self);
    // Requests stack. Two disables and two enables take the count through 0, 1, 2, 1, 0, and only
    // the first and last steps switch. From -1, one disable merely reaches 0 and changes nothing;
    // the next, to 1, switches the turret off.
    if (m_disableCount > 0 && old <= 0) {
        if (m_disabledEffect.Get() == nullptr) {
            const EntityWorld* world = self->GetWorld();
            CoTransform* transform = self->GetCoTransform();
            const vec3 at = transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
            const quat turn = transform != nullptr ? transform->GetAbsOrientation() : quat();
            if (world != nullptr)
                m_disabledEffect = SpawnEffect(self, int32_t(world->Index()), disabledEffect, at, turn);
        }
        ApplyMap(disabledLightMaterialMap);
        SendMessage(new TurretDisableMessage(), self);
        // This is the entity's own CoEffect, separate from m_disabledEffect; it rests for as long
        // as the turret is disabled.
        if (effect != nullptr) {
            effect->StopEffectNow();
            effect->SetEnabled(false);
        }
    } else if (m_disableCount <= 0 && old > 0) {
        EndDisabledEffect();
        ApplyMap(lightAlwaysActive ? activeLightMaterialMap : inactiveLightMaterialMap);
        SendMessage(new TurretEnableMessage(), self);
        if (effect != nullptr) {
            effect->SetEnabled(true);
            effect->StartEffect();
        }
    }
}

// ---- Messages and removal.

void CoEmplacement::HandleMessage(Message& message) {
    if (!IsKilledMessage(message))
        return;
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return;
    Entity* killer = static_cast<KilledMessage&>(message).killer.Get();
    rules->GetChatterManager().OnTurretDestroyed(GetEntity(), killer, int32_t(chatterType));
}

void CoEmplacement::OnRemoved() {
    Entity* self = GetEntity();
    if (PlacedEmplacements* registry = MissionRegistry(); registry != nullptr && self != nullptr) {
        const int32_t index = registry->IndexOf(*self);
        if (index >= 0)
            registry->RemoveAt(index);
    }
    // The markers are entities of the LocalGame world and not part of the turret, so they have to
    // be destroyed one by one here. A handle whose marker is already gone resolves to null and is
    // skipped.
    for (EntityRef& marker : m_markers)
        if (Entity* entity = marker.Get())
            entity->Destroy();
    EndDisabledEffect();
    m_markers.Clear();
}

void CoEmplacement::HashSyncState(SyncStateHash& hash) const {
    // The ring is not hashed, being each machine's own view; the flash countdown is, since it runs
    // in the Game tick.
    hash.Int(m_disableCount);
    hash.Bool(m_bound);
    hash.Float(m_placementRadius);
    hash.Bool(m_upgradable);
    hash.Float(m_level);
    hash.Int(m_flashCountdown);
}

// ---- The upgrade.

bool UpgradeEmplacement(CoEmplacement* emplacement, const Emplacement* item, Entity* player) {
    Entity* self = emplacement != nullptr ? emplacement->GetEntity() : nullptr;
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    RTTIPrototype* beacon = nullptr;
    // The order of the tests matters: the beacon query dereferences player only after its null
    // test, and nothing has been changed yet when this returns false.
    if (item == nullptr || transform == nullptr || player == nullptr ||
        !GetRulesPlayerSeams().GetEmplacementBeaconProto(*player, beacon))
        return false;
    const vec3 position = transform->GetAbsPosition();
    const quat orientation = transform->GetAbsOrientation();
    // The record goes in before the new entity is created, because that entity's Claim looks for a
    // record at this spot. It keeps the footprint radius and raises the level by one, so a level 1
    // turret is followed by a level 2 one.
    if (PlacedEmplacements* registry = MissionRegistry())
        registry->SpawnEmplacement(position, beacon, orientation, emplacement->m_placementRadius, player, false, item,
                                   emplacement->m_level + 1.0f);
    Entity* next = Prototype::CreateEntity(position, item->prototype.Get(), self->GetDomain(),
                                           Prototype::kCreate_AddToWorld, orientation, self->GetWorld());
    if (next == nullptr)
        return false;
    // A self-destruct already on the turret is replaced, so that the fuse lit here runs for
    // UpgradeSelfDestructTime.
    if (CoSelfDestruct* old = CoSelfDestruct::Of(self))
        Component::Destroy(old);
    auto* fuse = new CoSelfDestruct();
    // The entity takes the fuse over only when AddComponent succeeds; otherwise it still belongs
    // to this function and must be deleted.
    if (self->AddComponent(fuse))
        fuse->LightFuse(emplacement->upgradeSelfDestructTime);
    else
        delete fuse;
    GetCombatGameplay().DetonateMines(*self);
    emplacement->m_upgradable = false;
    return true;
}

bool IsKilledMessage(const Message& message) { return message.IsA(KilledMessage::StaticType()); }

}  // namespace Yx
