// CoInventory: what a character or a mech carries. One weapon entity per
// weapon slot (InventorySlots 0-13), the accessory entities hung on its
// skeleton or attachment points, the outfit it wears, the emplacement items
// of a player's mech, and the fire sounds several of its weapons share.
//
// Weapons and accessories are entities of the holder's world that the
// inventory creates and owns through entity handles: it destroys them all
// when it is removed, destroys its weapons and drops its detachable
// accessories when its entity dies, and forwards hide, unhide, damage and
// team messages to them. Combat reaches it through CombatInventoryLink
// (mechs_seams.cpp installs that), the entity through its cached slot.
//
// Lock-step: every random choice draws from the component's generator
// (Component::GetRNG) in a fixed order; outfit picks draw from SimRandom()
// for a Game-world entity (LocalRandom() elsewhere). Sounds, the local
// player's marks and the gore setting touch presentation only.
//
// Ownership: slot, accessory and sound records hold counted handles and
// references, released when the records go. Threading: main thread,
// inside the tick of the entity's world.
#pragma once
#include <cstdint>

#include "animation/attachment_slots.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/name.h"
#include "core/tuple.h"
#include "core/vec3.h"
#include "game/mechs/data/mech_item.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "profile/outfit.h"
#include "render/scene/mesh_instance.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoSkeleton;
class CoWeapon;
class RandomGenerator;
class SoundInstance;
struct SoundCue;

// One attached accessory.
struct AccessoryRecord {
    EntityRef entity;
    AccessoryInfo description;          // a copy of what it was made from
    AttachmentSlotRef attachmentPoint;  // empty when it hangs on no point
    bool fromOutfit = false;            // goes when the outfit changes
};

// One fire sound that weapons of the holder play together, keyed by cue
// name.
struct WeaponSoundEntry {
    Name cue;
    SoundHandle sound;
    float count = 0.0f;    // weapons that play it now
    Array<float> values;   // each joined weapon's modifier value, in order
};

// What a cutscene keeps to put an actor's look back.
struct OutfitState {
    RsRef<Outfit> outfit;
    Array<MaterialRemap> remaps;  // sorted by the source's resource row
    Array<AccessoryRecord> accessories;
};

using WeightedOutfit = Tuple<RsRef<Outfit>, float>;

class CoInventory : public Component {
    YX_RTTI_DECLARE(CoInventory)
public:
    static constexpr int32_t kSlotCount = 14;            // InventorySlots
    static constexpr int32_t kEmplacementSlotCount = 4;  // EmplacementSlots
    // Seconds an accessory fades when an outfit or a name removes it.
    static constexpr float kAccessoryFadeSeconds = 1.0f;

    // The joint each slot's weapon hangs on, indexed by InventorySlots: the
    // empty name for Melee and Ranged (the weapon's own), then
    // "Lf_Shoulder_A" to "Rt_Arm_C", interned once in slot order.
    static const Name* SlotJointNames();

    static const AttributeList& GetAttributeList();
    // The entity's inventory (its cached slot), or null.
    static CoInventory* Of(const Entity* entity);

    CoInventory();
    ~CoInventory() override;

    // ---- Weapons. Slots outside 0-13 (emplacement slots outside 0-3) are
    // refused with one log line where they change something.

    // The melee slot's weapon while its entity lives, else the ranged one's.
    CoWeapon* GetCurrentWeapon() const;
    // 0, 1 or -1, by the same rule.
    int32_t GetCurrentWeaponSlot() const;
    // Of the melee and ranged weapons, the one with the highest target bias
    // strictly above 0 (melee on equal values); null when none.
    CoWeapon* GetBestWeaponFor(const Entity* target);
    // A weapon entity of prototype in slot at the holder's placement; null
    // (the new entity destroyed, the slot's weapon kept) without a
    // prototype, a CoPickup, a valid slot or the slot's joint.
    Entity* CreateWeaponEntity(const PrototypeRef& prototype, int32_t slot);
    // CreateWeaponEntity with the item's Prototype; the slot remembers item.
    Entity* CreateWeaponFromItem(int32_t slot, const MechItemRef& item);
    void ClearSlot(int32_t slot);
    CoWeapon* EquipSlot(int32_t slot);
    void ActivateCurrentWeapon();
    // The mission rules built the player's mech: traced, then each weapon's
    // creation hook in slot order.
    void OnPlayerCreationComplete();
    RTTIPrototype* GetEmplacementPrototype(int32_t slot) const;
    // ScrapCost times the emplacement cost modifier, truncated toward 0.
    int32_t GetEmplacementCost(int32_t slot) const;
    void SetEmplacementItem(int32_t slot, const MechItemRef& item);
    void SetEmplacementCostModifier(float modifier) { m_emplacementCostModifier = modifier; }
    float EmplacementCostModifier() const { return m_emplacementCostModifier; }
    // The Emplacement item of slot (0-3), or null.
    const Emplacement* GetEmplacementItem(int32_t slot) const;
    void HideWeapons();
    void ShowWeapons();
    // One more local-player mark on every weapon's and accessory's mesh.
    void MarkRenderMeshes();
    // The live weapon entity of slot (0-13), else null.
    Entity* GetSlotEntity(int32_t slot) const;
    MechItemRef GetSlotItem(int32_t slot) const;

    // ---- Accessories.
    Entity* AttachAccessory(const AccessoryInfo& accessory, bool force, bool fromOutfit);
    Entity* GetAccessoryByName(const Name& name) const;
    // Fade in seconds; at or below 0 the entity goes at once.
    void RemoveAccessoryAt(uint32_t index, float fadeSeconds);
    void RemoveAccessoryByName(const Name& name, float fadeSeconds);
    void RemoveAccessory(const AccessoryInfo& accessory, float fadeSeconds);
    bool EnableAccessory(const Name& name, bool enable);
    // Launches the record's accessory as a physical body along direction (a
    // world-space vector whose length scales the speed); nothing without a
    // RigidBody.
    void DropAccessory(uint32_t index, const vec3& direction);
    void DetachDismemberedAccessories(const Name& joint, Entity* gib);
    void RemoveOutfitAccessories();
    uint32_t AccessoryCount() const { return m_accessories.Count(); }
    const AccessoryRecord& AccessoryAt(uint32_t index) const { return m_accessories[index]; }
    // The index of the first record of that name, or -1.
    int32_t FindAccessory(const Name& name) const;

    // ---- Fire sounds several weapons share (presentation). Parameter
    // indexes of -1 are skipped.
    void StartWeaponSound(const SoundCue& cue, const vec3& position, int32_t modifierParameter, float modifierValue,
                          int32_t countParameter, int32_t playerParameter);
    void StopWeaponSound(const SoundCue& cue, int32_t keyOffParameter, int32_t modifierParameter,
                         float modifierValue, int32_t countParameter);
    // Moves the cue's sound to position.
    void RefreshWeaponSound(const SoundCue& cue, const vec3& position);
    SoundInstance* FindWeaponSound(const SoundCue& cue) const;
    uint32_t WeaponSoundCount() const { return m_weaponSounds.Count(); }

    // ---- Outfits.
    void SetOutfit(const RsRef<Outfit>& outfit, bool force);
    // team: the entity's team component (CoTeam) or null.
    void ApplyDefaultOutfit(CoSkeleton* skeleton, const Component* team);
    void ApplyTeam(int32_t team, bool applyOutfit);
    RsRef<Outfit> GetTeamOutfit(const Component* team) const;
    // One draw, also for an empty list; the first outfit whose running
    // weight reaches it goes into destination, else it keeps its value.
    void PickWeightedOutfit(const Array<WeightedOutfit>& outfits, RsRef<Outfit>& destination) const;
    void ApplyOutfitMaterialModifiers(const RsRef<Outfit>& outfit);
    void SaveOutfitState(OutfitState& state) const;
    void RestoreOutfitState(const OutfitState& state);
    const RsRef<Outfit>& GetOutfit() const { return m_outfit; }
    const RsRef<Outfit>& GetOutfitPick() const { return m_outfitPick; }
    const RsRef<Outfit>& GetPrimaryTeamOutfitPick() const { return m_primaryTeamPick; }
    const RsRef<Outfit>& GetAlternateTeamOutfitPick() const { return m_alternateTeamPick; }

    // ---- Component.
    // Makes the outfit picks written while the inventory was on no entity.
    void OnAdded() override;
    // Destroys every weapon and accessory entity.
    void OnRemoved() override;
    // The slots' entities and items, the outfits by name, the accessories
    // and the emplacement items and cost.
    void HashSyncState(SyncStateHash& hash) const override;
    void OnSiblingAdded(Component& sibling) override;
    void HandleMessage(Message& message) override;

    // ---- Attributes.
    PrototypeRef meleeWeapon;
    PrototypeRef rangedWeapon;
    PrototypeRef alternateWeapon;
    bool accessoriesNeedSkeleton = true;
    Name accessoryUsedForWeaponAttachment;

private:
    enum PickTarget : uint8_t { kPick_Outfit, kPick_PrimaryTeam, kPick_AlternateTeam, kPickCount };

    // The setters of the three outfit lists.
    void WriteOutfitList(PickTarget target, const Array<WeightedOutfit>& outfits);
    RsRef<Outfit>& PickOf(PickTarget target);
    // The generator of outfit picks: SimRandom() in the Game world.
    RandomGenerator& OutfitRandom() const;
    // Steps 2-7 of an outfit change (the current one leaves, o arrives).
    void WearOutfit(const RsRef<Outfit>& outfit);
    bool PrepareSlot(const Entity& weapon, int32_t slot) const;
    bool HasSlotJoint(int32_t slot) const;
    void DestroyWeapons();
    // Drops the record's entity and handle after its point was released.
    void DropRecordAt(uint32_t index);
    void DropDetachableAccessories();
    void ForwardMessage(Message& message);
    int32_t FindWeaponSoundEntry(const Name& cue) const;
    void RemoveWeaponSoundAt(uint32_t index);

    EntityRef m_slots[kSlotCount];
    MechItemRef m_slotItems[kSlotCount];
    RsRef<Outfit> m_outfit;
    RsRef<Outfit> m_outfitPick;
    RsRef<Outfit> m_primaryTeamPick;
    RsRef<Outfit> m_alternateTeamPick;
    Array<AccessoryRecord> m_accessories;
    MechItemRef m_emplacementItems[kEmplacementSlotCount];
    float m_emplacementCostModifier = 1.0f;
    Array<WeaponSoundEntry> m_weaponSounds;
    // Lists written before the inventory joined an entity, picked in
    // OnAdded in attribute order.
    Array<WeightedOutfit> m_pendingPicks[kPickCount];
    bool m_hasPendingPick[kPickCount] = {};
};

}  // namespace Yx
