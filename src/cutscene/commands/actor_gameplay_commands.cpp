/*
 * Applies cutscene changes to what an actor or entity has and does in play: buffs, weapons,
 * outfit, damage and stance effect. Start finds its target by name and makes the change; commands
 * that must undo it also keep the actor in m_actor. For buffs, hidden weapons and outfits the undo
 * sits in one method that both OnShotEnd and the destructor call, and it empties m_actor at its
 * end so that the second caller finds nothing to do. Destructors test started first, so a command
 * that never ran undoes nothing. Damage, firing and buff removal have no undo.
 */
#include "cutscene/commands/actor_gameplay_commands.h"

#include <cmath>
#include <typeinfo>
#include <utility>

#include "animation/locomotion/co_locomotion_animation.h"
#include "cutscene/commands/entity_commands.h"
#include "cutscene/commands/cutscene_resources.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "effects/co_effect.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_pickup.h"
#include "game/combat/co_weapon.h"
#include "game/combat/damage_info.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_render_mesh.h"
#include "sim/game_enums.h"

namespace Yx {

YX_RTTI_DEFINE(CcActorRemoveBuffs, CutsceneCommand)
YX_RTTI_DEFINE(CcActorApplyBuff, CutsceneCommand)
YX_RTTI_DEFINE(CcActorDrawWeapon, CutsceneCommand)
YX_RTTI_DEFINE(CcActorHideWeapon, CutsceneCommand)
YX_RTTI_DEFINE(CcActorSetOutfit, CutsceneCommand)
YX_RTTI_DEFINE(CcDamageEntity, CutsceneCommand)
YX_RTTI_DEFINE(CcActorDamageEntity, CutsceneCommand)
YX_RTTI_DEFINE(CcActorToggleStanceEffect, CutsceneCommand)
YX_RTTI_DEFINE(CcActorFireWeapon, CutsceneCommand)

namespace {

constexpr const char* kActorEditorType = "ControllingActor:Name";
// Despite its name this also serves GoreOnly, a flag that has nothing to do with shots, so a
// change here reaches that attribute too.
constexpr const char* kShotOnlyEditorType = "Boolean:bool:false";

// Searches the cutscene's actors, unlike CcDamageEntity, which asks EntityWorld for a global name.
// The result can be null.
Entity* FindActor(const Name& actor) { return CutsceneHelpers::Instance().FindActor(actor); }

// The live weapon entity of the inventory's slot; null for an index outside
// its slots.
Entity* SlotWeapon(const CoInventory& inventory, int32_t slot) {
    // The range test comes first, so a bad index is not passed to GetSlotEntity. CcActorHideWeapon
    // counts on this while its m_slot is still -1.
    return slot >= 0 && slot < CoInventory::kSlotCount ? inventory.GetSlotEntity(slot) : nullptr;
}

void SetWeaponShown(Entity& weapon, bool shown, float intensity) {
    // Mesh and effect are looked up separately, so a weapon that has just one of them is still
    // handled.
    if (CoRenderMesh* mesh = CoRenderMesh::Of(&weapon))
        mesh->SetVisible(shown);
    if (auto* effect = weapon.GetComponent<CoEffect>())
        effect->SetIntensity(intensity);
}

CoLocomotionAnimation* LocomotionAnimationOf(const Entity* entity) {
    // The cast checks what the cache slot really holds: a component that is no
    // CoLocomotionAnimation gives null, and the stance commands then do nothing.
    return entity != nullptr ? RTTICast<CoLocomotionAnimation>(entity->GetCachedComponent(kEntityCache_Locomotion))
                             : nullptr;
}

}  // namespace

// ---- Attributes.

const AttributeList& CcActorRemoveBuffs::GetAttributeList() {
    static AttributeListHolder holder;
    // The holder is static, so the reference returned stays valid after the call; the lists below
    // are built the same way. The declared names are strings of their own, so renaming a member
    // does not rename its attribute.
    return holder.Get<CcActorRemoveBuffs, CutsceneCommand>([](AttributeDeclarer<CcActorRemoveBuffs>& d) {
        using C = CcActorRemoveBuffs;
        DeclareCommandMetadata(d, "Remove Buffs", "Removes Buffs for the selected actor.", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kActorEditorType, "The name of the actor.");
    });
}

const AttributeList& CcActorApplyBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorApplyBuff, CutsceneCommand>([](AttributeDeclarer<CcActorApplyBuff>& d) {
        using C = CcActorApplyBuff;
        DeclareCommandMetadata(d, "Apply Buff Effect", "Apply a buff effect", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kActorEditorType, "The name of the actor");
        // An empty name makes Start return before it looks for the actor.
        CommandAttribute(d, "BuffID", &C::buffID, "String:Name", "The name of the buff effect to apply");
        CommandAttribute(d, "CurrentShotOnly", &C::currentShotOnly, kShotOnlyEditorType,
                         "If true, the buff effect is removed at the end of the current shot.");
    });
}

const AttributeList& CcActorDrawWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorDrawWeapon, CutsceneCommand>([](AttributeDeclarer<CcActorDrawWeapon>& d) {
        using C = CcActorDrawWeapon;
        DeclareCommandMetadata(d, "Draw Weapon", "Draws/holsters one of the selected actors weapons.", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kActorEditorType, "The name of the actor.");
        // Only the exact name kSLOT_Ranged selects the ranged weapon; Start takes any other text,
        // an empty one included, as melee.
        CommandAttribute(d, "WeaponSlot", &C::weaponSlot, "String:Name",
                         "The weapon slot to use. We'll eventually turn this into a dropdown list");
        CommandAttribute(d, "Holster", &C::holster, "Boolean:bool",
                         "If true, the weapon is put away, otherwise it is drawn.");
        CommandAttribute(d, "LeaveEquipped", &C::leaveEquipped, "Boolean:bool",
                         "If true, leave the weapon equipped after the cutscene.");
    });
}

const AttributeList& CcActorHideWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorHideWeapon, CutsceneCommand>([](AttributeDeclarer<CcActorHideWeapon>& d) {
        using C = CcActorHideWeapon;
        DeclareCommandMetadata(d, "Hide Weapon", "Hides the selected actor's weapon.", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kActorEditorType, "The name of the actor.");
        // Looked up among the InventorySlots names, so an unknown name hides nothing, where
        // CcActorDrawWeapon would fall back to melee.
        CommandAttribute(d, "WeaponSlot", &C::weaponSlot, "String:Name",
                         "The name of the weapon slot to hide.  If unspecified, all weapons are hidden.");
        CommandAttribute(d, "KeepWeaponHidden", &C::keepWeaponHidden, "Boolean:bool",
                         "Whether to keep the weapon hidden at the end of the cutscene.");
        CommandAttribute(d, "CurrentShotOnly", &C::currentShotOnly, kShotOnlyEditorType,
                         "If true, restores weapon visibility at the end of the shot");
    });
}

const AttributeList& CcActorSetOutfit::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorSetOutfit, CutsceneCommand>([](AttributeDeclarer<CcActorSetOutfit>& d) {
        using C = CcActorSetOutfit;
        DeclareCommandMetadata(d, "Set Outfit", "Set the actor's outfit", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kActorEditorType, "The name of the actor");
        CommandAttribute(d, "Outfit", &C::outfit, "Filename:RsRef<Outfit>", "The outfit file to apply");
        CommandAttribute(d, "CurrentShotOnly", &C::currentShotOnly, kShotOnlyEditorType,
                         "If true, the original outfit is restored at the end of the current shot.");
        CommandAttribute(d, "GoreOnly", &C::goreOnly, kShotOnlyEditorType,
                         "If true, only swaps the outfit when gore is enabled.");
    });
}

const AttributeList& CcDamageEntity::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcDamageEntity, CutsceneCommand>([](AttributeDeclarer<CcDamageEntity>& d) {
        using C = CcDamageEntity;
        DeclareCommandMetadata(d, "Damage Entity", "Apply damage to a game entity (if it exists and is damageable)",
                               "Global");
        // A plain name and not the actor type, because Start searches the entity world instead of
        // the cutscene's actors.
        CommandAttribute(d, "EntityName", &C::entityName, "String:Name", "The name of the entity to damage.");
        CommandAttribute(d, "Amount", &C::amount, "Numeric:float:0.0f", "Amount of damage to apply to the entity.");
    });
}

const AttributeList& CcActorDamageEntity::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorDamageEntity, CutsceneCommand>([](AttributeDeclarer<CcActorDamageEntity>& d) {
        using C = CcActorDamageEntity;
        DeclareCommandMetadata(d, "Damage Actor", "Apply damage to this actor", "Actor");
        // Holds the name of an actor although it is called EntityName; Start passes it to
        // FindActor.
        CommandAttribute(d, "EntityName", &C::entityName, kActorEditorType, "The name of the entity to damage.");
        CommandAttribute(d, "Amount", &C::amount, "Numeric:float:0.0f",
                         "Amount of damage to apply to the entity; use -1 to cause immediate death.");
    });
}

const AttributeList& CcActorToggleStanceEffect::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorToggleStanceEffect, CutsceneCommand>(
        [](AttributeDeclarer<CcActorToggleStanceEffect>& d) {
            using C = CcActorToggleStanceEffect;
            DeclareCommandMetadata(d, "Toggle Stance Effect",
                                   "Start or stop the effect associated with the actor's stance", "Actor");
            CommandAttribute(d, "ActorName", &C::actorName, kActorEditorType, "The name of the actor");
            CommandAttribute(d, "ShowEffect", &C::showEffect, "Boolean:bool",
                             "If true, the effect is shown; if false, the effect is destroyed");
        });
}

const AttributeList& CcActorFireWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorFireWeapon, CutsceneCommand>([](AttributeDeclarer<CcActorFireWeapon>& d) {
        using C = CcActorFireWeapon;
        DeclareCommandMetadata(d, "Fire Weapon", "Fire actor weapon", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kActorEditorType, "The name of the actor");
        // Read only when the actor's own inventory has no current weapon.
        CommandAttribute(d, "AccessoryName", &C::accessoryName, "String:Name",
                         "The name of the accessory the weapon is attached to");
    });
}

// ---- Priorities and copies.

uint32_t CcActorRemoveBuffs::GetPriority() const { return CutscenePriority::kActorRemoveBuffs; }
// The values live together in CutscenePriority, so a command's place relative to the others is
// changed there and not in these functions.
uint32_t CcActorApplyBuff::GetPriority() const { return CutscenePriority::kActorApplyBuff; }
uint32_t CcActorDrawWeapon::GetPriority() const { return CutscenePriority::kActorDrawWeapon; }
uint32_t CcActorHideWeapon::GetPriority() const { return CutscenePriority::kActorHideWeapon; }
uint32_t CcActorSetOutfit::GetPriority() const { return CutscenePriority::kActorSetOutfit; }
uint32_t CcDamageEntity::GetPriority() const { return CutscenePriority::kDamageEntity; }
uint32_t CcActorDamageEntity::GetPriority() const { return CutscenePriority::kActorDamageEntity; }
uint32_t CcActorToggleStanceEffect::GetPriority() const { return CutscenePriority::kActorToggleStanceEffect; }
uint32_t CcActorFireWeapon::GetPriority() const { return CutscenePriority::kActorFireWeapon; }

// Each class needs its own override: here *this has the concrete type, while one shared version in
// the base class would see only a CutsceneCommand.
CutsceneCommand* CcActorRemoveBuffs::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorApplyBuff::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorDrawWeapon::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorHideWeapon::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorSetOutfit::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcDamageEntity::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorDamageEntity::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorToggleStanceEffect::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorFireWeapon::Clone() const { return CloneAuthored(*this); }

// ---- Buffs.

void CcActorRemoveBuffs::Start() {
    // The actor is not stored, because there is no undo that would need it again.
    if (CoBuffAggregator* aggregator = CoBuffAggregator::Of(FindActor(actorName)))
        aggregator->RemoveAllBuffs();
}

void CcActorApplyBuff::Start() {
    if (buffID.IsEmpty())
        return;
    Entity* actor = FindActor(actorName);
    if (actor == nullptr)
        return;
    // Stored before the buff is applied because Remove decides by this handle alone whether there
    // is anything to undo.
    m_actor.Set(actor);
    // A template of the defaults; forced, so the actor's own rules (team,
    // armour, can-apply) are not asked.
    Buff buff;
    buff.buffID = buffID;
    buff.affectFriendly = buff.affectEnemies = true;
    buff.affectStandardArmor = buff.affectBuildingArmor = buff.affectFlyingArmor = buff.affectPlayerArmor = true;
    // m_buff is the handle Remove later hands back, so the undo names this one buff instead of
    // clearing the actor's buffs as CcActorRemoveBuffs does.
    Buff::ApplyToEntity(&buff, &m_buff, actor, nullptr, true, 1.0f, nullptr);
}

void CcActorApplyBuff::Remove() {
    if (m_actor.IsEmpty())
        return;
    // The actor may be gone since Start; then there is no buff to take off and only the two
    // handles are cleared.
    if (Entity* actor = HeldEntity(m_actor))
        Buff::RemoveFromEntity(actor, m_buff);
    m_buff = Buff::Handle();
    m_actor.Reset();
}

void CcActorApplyBuff::OnShotEnd() {
    // Without currentShotOnly the buff outlasts the shot and the destructor takes it off.
    if (started && currentShotOnly)
        Remove();
}

CcActorApplyBuff::~CcActorApplyBuff() {
    if (started)
        Remove();
}

// ---- Weapons.

void CcActorDrawWeapon::Start() {
    Entity* actor = FindActor(actorName);
    if (actor == nullptr)
        return;
    m_actor.Set(actor);
    // Kept in a member because the destructor has to reach the same slot again when the run ends.
    m_slot = weaponSlot == Name::Intern("kSLOT_Ranged") ? kSLOT_Ranged : kSLOT_Melee;
    if (const CoInventory* inventory = CoInventory::Of(actor)) {
        // With leaveEquipped neither the slot nor the holster flag matters here: the inventory's
        // current weapon is the one made active. Without it, the pickup in the chosen slot is
        // equipped, or unequipped when holster is set.
        if (leaveEquipped) {
            if (CoWeapon* weapon = inventory->GetCurrentWeapon())
                weapon->SetActive(true);
        } else if (Entity* weapon = SlotWeapon(*inventory, m_slot)) {
            if (auto* pickup = weapon->GetComponent<CoPickup>())
                pickup->SetEquipped(!holster);
        }
    }
    if (!leaveEquipped)
        return;
    // The record goes first in the creating command's list: destroyed last,
    // it makes the weapon active again after that command's other undo.
    Array<CutsceneCommand*> creators;
    // The creating commands are collected by type and then matched by actor name. The first match
    // gets the record and ends the loop; an actor that none of them names gets no record.
    CutsceneHelpers::Instance().CollectCommandsOfType(creators, CcCreateEntity::StaticType());
    for (CutsceneCommand* command : creators) {
        if (static_cast<CcCreateEntity*>(command)->actorName != actorName)
            continue;
        command->AddUndoRecord(new CutsceneResource::EquipWeapon(*actor));
        // Taken after AddUndoRecord, so the count below already includes the new record.
        Array<CutsceneObject*>& records = command->undoRecords;
        // Walks the last record to the front and keeps the others in order: a, b, c, new becomes
        // a, b, new, c, then a, new, b, c, then new, a, b, c. With a single record the loop does
        // not run.
        for (uint32_t i = records.Count(); i-- > 1;)
            std::swap(records[i], records[i - 1]);
        break;
    }
}

CcActorDrawWeapon::~CcActorDrawWeapon() {
    // In the leaveEquipped case the undo is the record in the creating command, so nothing is done
    // here. Otherwise the weapon ends unequipped, whether Start drew it or put it away.
    if (!started || leaveEquipped)
        return;
    // The slot is read afresh, so the weapon put away is the one it holds now, even if it was
    // exchanged during the run.
    const CoInventory* inventory = CoInventory::Of(HeldEntity(m_actor));
    Entity* weapon = inventory != nullptr ? SlotWeapon(*inventory, m_slot) : nullptr;
    if (auto* pickup = weapon != nullptr ? weapon->GetComponent<CoPickup>() : nullptr)
        pickup->SetEquipped(false);
}

void CcActorHideWeapon::Start() {
    Entity* actor = FindActor(actorName);
    CoInventory* inventory = CoInventory::Of(actor);
    if (inventory == nullptr)
        return;
    // Stored before the slot name is resolved. If the name then fails, m_slot stays -1, Show finds
    // no weapon for it and merely clears the handle.
    m_actor.Set(actor);
    if (weaponSlot.IsEmpty()) {
        inventory->HideWeapons();
        return;
    }
    int32_t slot = -1;
    // The lookup writes into slot; the range test then keeps out values of the enum that are not
    // real inventory slots, so m_slot is either -1 or a valid index.
    if (!EnumRegistry::FindValue(typeid(InventorySlots), weaponSlot.CStr(), slot) || slot < 0 ||
        slot >= CoInventory::kSlotCount)
        return;
    m_slot = slot;
    if (Entity* weapon = SlotWeapon(*inventory, m_slot))
        SetWeaponShown(*weapon, false, 0.0f);
}

void CcActorHideWeapon::Show() {
    // Empty when Start found no inventory, or when the end of the shot has already shown the
    // weapons.
    if (m_actor.IsEmpty())
        return;
    if (CoInventory* inventory = CoInventory::Of(HeldEntity(m_actor))) {
        if (weaponSlot.IsEmpty()) {
            inventory->ShowWeapons();
        } else if (Entity* weapon = SlotWeapon(*inventory, m_slot)) {
            // A holstered weapon shown at scale 0, or one without a pickup,
            // stays out of sight.
            const CoPickup* pickup = weapon->GetComponent<CoPickup>();
            // An equipped weapon shows; one put away with a scaleWhenUnequipped of 0.5 shows as
            // well, while with 0 its mesh stays hidden. This is why SetWeaponShown is not used for
            // the way back.
            const bool shows = pickup != nullptr && (pickup->IsEquipped() || pickup->scaleWhenUnequipped > 0.0f);
            if (shows) {
                if (CoRenderMesh* mesh = CoRenderMesh::Of(weapon))
                    mesh->SetVisible(true);
            }
            // Outside the mesh test, so the effect returns even for a weapon whose mesh stays
            // hidden. It goes to full intensity, not to a value remembered from before.
            if (auto* effect = weapon->GetComponent<CoEffect>())
                effect->SetIntensity(1.0f);
        }
    }
    m_actor.Reset();
}

void CcActorHideWeapon::OnShotEnd() {
    if (started && currentShotOnly)
        Show();
}

CcActorHideWeapon::~CcActorHideWeapon() {
    if (started)
        Show();
}

void CcActorFireWeapon::Start() {
    Entity* actor = FindActor(actorName);
    const CoInventory* inventory = CoInventory::Of(actor);
    if (inventory == nullptr)
        return;
    // The weapon is sought in three steps: the actor's current weapon, then the named accessory if
    // it is a weapon itself, then the current weapon in that accessory's own inventory. If all
    // three fail, nothing is fired.
    CoWeapon* weapon = inventory->GetCurrentWeapon();
    if (weapon == nullptr) {
        Entity* accessory = inventory->GetAccessoryByName(accessoryName);
        if (accessory == nullptr)
            return;
        weapon = CoWeapon::Of(accessory);
        if (weapon == nullptr) {
            const CoInventory* own = CoInventory::Of(accessory);
            weapon = own != nullptr ? own->GetCurrentWeapon() : nullptr;
        }
        if (weapon == nullptr)
            return;
    }
    // The holder is the actor even when the weapon came from an accessory.
    weapon->SetHolder(actor, false, -1);
    if (CoTransform* transform = actor->GetCoTransform())
        weapon->SetAimTargetPosition(transform->GetAbsZAxis(), true);
    // Set before BeginFire so that the forced mode is already in place when the shot begins. An
    // actor without a transform still fires, just without a new aim.
    weapon->forcedFire = true;
    weapon->BeginFire(1);
}

// ---- The outfit.

void CcActorSetOutfit::Start() {
    Entity* actor = FindActor(actorName);
    if (actor == nullptr)
        return;
    m_actor.Set(actor);
    CoInventory* inventory = CoInventory::Of(actor);
    if (inventory == nullptr)
        return;
    // Saved ahead of the gore gate because Restore runs whenever m_actor is held, also after a
    // swap that the gate has skipped. It then puts back the outfit the actor still wears.
    inventory->SaveOutfitState(m_saved);
    // The game's gate, alike on every peer: the swap draws from the
    // inventory's generator.
    if (goreOnly && !CurrentContentGates().gore)
        return;
    inventory->SetOutfit(outfit, false);
}

void CcActorSetOutfit::Restore() {
    if (m_actor.IsEmpty())
        return;
    // If the actor or its inventory has gone, the saved state is simply dropped with the handle.
    if (CoInventory* inventory = CoInventory::Of(HeldEntity(m_actor)))
        inventory->RestoreOutfitState(m_saved);
    m_actor.Reset();
}

void CcActorSetOutfit::OnShotEnd() {
    if (started && currentShotOnly)
        Restore();
}

CcActorSetOutfit::~CcActorSetOutfit() {
    if (started)
        Restore();
}

// ---- Damage.

void CutsceneDamage(Entity& entity, float amount) {
    // Rejects NaN and infinities before they can reach the health arithmetic.
    if (!std::isfinite(amount))
        return;
    CoDamageable* damageable = CoDamageable::Of(&entity);
    if (damageable == nullptr) {
        // Without a damageable component only -1 has a meaning; an ordinary amount such as 50
        // leaves the entity untouched.
        if (amount == -1.0f)
            entity.Destroy();
        return;
    }
    // -1 is compared exactly, which works because a float holds it exactly. Values near it, such
    // as -0.99, count as an ordinary hit.
    if (amount == -1.0f) {
        damageable->Kill(kDAMAGE_Ranged, nullptr);
        return;
    }
    // The hit lands even on an invulnerable entity, which is as invulnerable
    // afterwards; a hit that kills may take the component with it, and then
    // there is nothing to give the count back to.
    EntityRef held(&entity);
    // Takes the count down to 0 and remembers by how much: a count of 2 gives steps 2. A count of
    // 0 or below gives steps 0 and is left as it is.
    const int32_t steps = damageable->invulnerableCount > 0 ? damageable->invulnerableCount : 0;
    damageable->invulnerableCount -= steps;
    {
        const DamageInfo hit(nullptr, nullptr, amount, kDAMAGE_None, vec3(), vec3(), vec3(), -1.0f, -1.0f, false, 0);
        damageable->Impact(hit);
    }
    // The pointer from before the hit must not be used until the entity has been found again
    // through the handle and still shows the same component.
    Entity* after = held.Get();
    CoDamageable* still = after != nullptr ? CoDamageable::Of(after) : nullptr;
    // Added and not assigned, so changes made during the hit survive: with steps 2 and a hit that
    // itself raised the count to 1, the result is 3.
    if (still == damageable && !still->IsDestroyed())
        still->invulnerableCount += steps;
}

void CcDamageEntity::Start() {
    if (entityName.IsEmpty())
        return;
    // A name that matches no entity is no error; the command just has no effect.
    if (Entity* entity = EntityWorld::FindNamed(entityName))
        CutsceneDamage(*entity, amount);
}

void CcActorDamageEntity::Start() {
    if (entityName.IsEmpty())
        return;
    if (Entity* entity = FindActor(entityName))
        CutsceneDamage(*entity, amount);
}

// ---- The stance effect.

void CcActorToggleStanceEffect::Start() {
    // No handle is kept, so the destructor has to search for the actor by the same name.
    if (CoLocomotionAnimation* locomotion = LocomotionAnimationOf(FindActor(actorName)))
        locomotion->SetStanceEffectEnabled(showEffect);
}

CcActorToggleStanceEffect::~CcActorToggleStanceEffect() {
    // Found again by name: the effect is on after every cutscene.
    if (!started)
        return;
    // Switched on without regard to showEffect or to the state before Start, which is not
    // recorded.
    if (CoLocomotionAnimation* locomotion = LocomotionAnimationOf(FindActor(actorName)))
        locomotion->SetStanceEffectEnabled(true);
}

}  // namespace Yx
