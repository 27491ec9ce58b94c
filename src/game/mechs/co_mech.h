// CoMech: the component that makes a player's mech out of items. From a
// loadout it fits the legs (their prototype replaces the physics, skeleton,
// mesh, locomotion and damageable components), the chassis on the legs (its
// prototype brings the inventory and the chassis component), the weapons
// into the chassis's slots, the emplacement items, the paint job, and seats
// the pilot figure. Each part can later be exchanged alone; an exchange
// rebuilds exactly what depends on it and keeps the mech where it stands.
// co_mech.cpp holds the assembly, co_mech_slots.cpp the weapon and
// emplacement slots, the weapon groups and the queries.
//
// Fitting operations take force: without it, a reference equal to the
// fitted one answers true and changes nothing; building passes force.
//
// Lock-step: a mech is built and refitted in the Game world from lock-step
// inputs alike on every peer; its only draws are the paint job's materials
// from the component's generator. The HUD and lobby-screen refreshes and the
// local-player marks are presentation.
//
// Ownership: the mech owns its resource-group holds (released in
// OnRemoved) and queues its pilot entity for destruction when removed; the
// pilot, lobby owner and weapon entities are handles. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/hash_table.h"
#include "core/name.h"
#include "effects/effect.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoMechDriver;
class RsClumpInstance;

class CoMech : public Component {
    YX_RTTI_DECLARE(CoMech)
public:
    static const AttributeList& GetAttributeList();

    CoMech();
    ~CoMech() override;

    // The entity's own CoMech; for a lobby avatar the CoMech of its mech
    // (null when that handle is empty or dead).
    static CoMech* FromEntity(const Entity* entity);
    // The entity's own CoMech only.
    static CoMech* Of(const Entity* entity);

    // ---- Component.
    // Builds from the Loadout attribute when it resolves.
    void OnAdded() override;
    // Releases every hold and queues the pilot for destruction.
    void OnRemoved() override;
    // The pilot, the owner, the parts by name and every slot's item.
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- Assembly.
    // Copies a loadout that passes Loadout::Validate and builds; a null or
    // invalid loadout leaves the mech as it was (an invalid one is logged).
    void BuildMechFromLoadout(const Loadout* loadout);
    // Fills out from the mech; false only for null.
    bool GetLoadout(Loadout* out) const;
    // The whole build; answers the paint job step's result.
    bool BuildMech();
    bool SetLegs(MechItemRef legs, bool force);
    bool SetChassis(MechItemRef chassis, bool force);
    bool SetPaintJob(MechItemRef paintJob, bool force);
    // Seats the pilot on DriverAttachJoint of the chassis accessory (on the
    // mech itself without a joint); a pilot that cannot be seated is
    // destroyed.
    void AttachDriver();
    void DetachDriver();
    // The pilot's physics made static and ghostly (layer 15).
    void MakeDriverStatic();

    // ---- Weapon and emplacement slots (co_mech_slots.cpp).
    bool SetWeapon(int32_t slot, MechItemRef item, bool force);
    bool RemoveWeapon(int32_t slot);
    // slot: 0-3 (others refused, logged). chassis: the chassis whose
    // EmplacementSizes decide the fit; null: the fitted one.
    bool SetEmplacement(int32_t slot, MechItemRef item, bool force, const Chassis* chassis);
    bool RemoveEmplacement(int32_t slot);
    void UpdateWeaponGroups();
    // -16 when the slot holds no item.
    MechItemRef GetSlotItemRef(int32_t slot) const;
    MechItemRef GetEmplacementItemRef(int32_t slot) const;
    // The fitted chassis's entry for the slot's group / emplacement slot;
    // false without a chassis or an entry.
    bool GetChassisInventorySlotCount(int32_t slot, uint32_t& count) const;
    bool GetChassisEmplacementSlotCount(int32_t slot, uint32_t& size) const;
    bool HasSlot(int32_t slot) const;
    bool AreRequiredSlotsFilled() const;
    bool ContainsItemOfSubClass(int32_t subClass) const;
    // Every accessory of the component's entity's inventory takes the
    // entity's absolute orientation.
    static void AlignAccessories(const Component& component);
    void PlaceInLobbyBay();

    // ---- The pilot's dressing and animations (co_mech_driver.cpp); each
    // does nothing without a pilot.
    // Fits the pilot's five parts from its references (head, hat and jacket
    // with force).
    static void BuildDriver(CoMechDriver& driver);
    void PlayDriverAnim(int32_t kind, int32_t priority, bool hold);
    void DriverGoIdle(bool jumpToLoopEnd);
    void SetDriverAnimSpeed(float rate);
    // Tells the chassis; a downed pilot breaks down and breathes on layer
    // 6, one getting up fades that layer and plays the get-up.
    void SetDowned(bool downed);
    HeadType GetDriverHeadType() const;

    // ---- State.
    Entity* GetDriver() const { return m_driver.Peek(); }
    Entity* GetLobbyOwner() const { return m_lobbyOwner.Peek(); }
    void SetLobbyOwner(Entity* owner) { m_lobbyOwner.Set(owner); }
    const MechItemRef& LegsRef() const { return m_legs; }
    const MechItemRef& ChassisRef() const { return m_chassis; }
    const MechItemRef& PaintJobRef() const { return m_paintJob; }
    const SlottedItems& Items() const { return m_items; }
    const HashTable<EmplacementSlots, int32_t>& Emplacements() const { return m_emplacements; }
    bool HasDriverPrototypeHold() const { return m_driverHold != nullptr; }

    // ---- Attributes.
    PrototypeRef driverPrototype;
    Name driverAttachJoint;
    RsRef<Loadout> loadout;
    RsRef<Effect> lobbyEffect;

    // Weapon slots the group finding reads (kSLOT_LeftShoulder1 ..
    // kSLOT_RightArm3) and the emplacement slots.
    static constexpr int32_t kFirstWeaponSlot = 2;
    static constexpr int32_t kLastWeaponSlot = 13;
    static constexpr int32_t kEmplacementSlots = 4;

private:
    const Chassis* FittedChassis() const;
    void HoldDriverPrototype();
    void ReleaseHolds();
    void SpawnDriver();
    void ApplyDriverStance(Entity& driver) const;
    void PlayBayPose();
    void ReplaceEmplacementHold(int32_t slot, MechItemRef item);
    void ReleaseEmplacementHold(int32_t slot);
    bool IsLocalPlayersEntity(const Entity* entity) const;
    void MarkLocalPlayerMeshes();
    void LinkWeapons(const int32_t* slots, int32_t count);

    EntityRef m_driver;
    RsClumpInstance* m_driverHold = nullptr;
    EntityRef m_lobbyOwner;
    SlottedItems m_items;
    HashTable<EmplacementSlots, int32_t> m_emplacements;
    HashTable<EmplacementSlots, RsClumpInstance*> m_emplacementHolds;
    MechItemRef m_legs;
    RsClumpInstance* m_legsHold = nullptr;
    MechItemRef m_chassis;
    RsClumpInstance* m_chassisHold = nullptr;
    MechItemRef m_paintJob;
    RsClumpInstance* m_paintJobHold = nullptr;
};

// Where the script SetEmplacement stores the loadout of a player of the
// current rules (the player's extended profile data of the session); the
// profile side installs it. Nothing by default. Main thread.
using StoreCurrentLoadoutHook = void (*)(int32_t playerIndex, const Loadout& loadout);
StoreCurrentLoadoutHook SetStoreCurrentLoadoutHook(StoreCurrentLoadoutHook hook);
StoreCurrentLoadoutHook GetStoreCurrentLoadoutHook();

}  // namespace Yx
