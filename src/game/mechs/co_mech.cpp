// CoMech's assembly: the build from a loadout, the legs, chassis and paint
// job fittings, the pilot and the resource-group holds.
#include "game/mechs/co_mech.h"

#include <cstdio>

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "core/trace.h"
#include "core/transform.h"
#include "game/combat/co_damageable.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/inventory_internal.h"
#include "game/rules/mech_controller_seams.h"
#include "game/rules/mission_gameplay_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_render_mesh.h"
#include "resources/rs_clump.h"

namespace Yx {

// Assembles a mech on its entity out of item references. BuildMechFromLoadout copies a loadout
// into the part references and slot tables, and BuildMech then fits them in a fixed order: the
// legs, which lead on to the chassis, which puts the weapons and emplacements back; then the
// pilot; and the paint job last. The setters share those references, the pilot handle and one
// resource-group hold per part. Changing legs or chassis destroys components, so the pilot is
// detached first and seated again afterwards.
YX_RTTI_DEFINE(CoMech, Component)

namespace {

constexpr float kStanceBlend = 0.1f;   // seconds
constexpr int32_t kBayPoseLayer = 2;   // blend layer of the pilotless bay pose
constexpr float kBayPoseBlend = 0.1f;  // seconds
constexpr int32_t kBayPoseRootMotion = 3;

// Built on first use and kept for the rest of the run, so the address AttachDriver passes to
// SetParent stays valid.
const Transform& IdentityTransform() {
    static const Transform identity{vec3(0.0f, 0.0f, 0.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)};
    return identity;
}

// Takes the null that LiveEntity can give and leaves an entity already destroyed alone, so callers
// need no checks of their own.
void QueueDestroy(Entity* entity) {
    if (entity != nullptr && !entity->IsDestroyed())
        entity->Destroy();
}

// kMCWC_None, no chassis or an empty prototype choose none.
RTTIPrototype* LegsPrototypeFor(const Legs& legs, const Chassis* chassis) {
    // The chassis decides which of the three legs prototypes is used, so m_chassis has to be set
    // before SetLegs runs. Without one the legs cannot be fitted.
    if (chassis == nullptr)
        return nullptr;
    switch (chassis->weightClass) {
    case kMCWC_Light:
        return legs.prototypeLight.Get();
    case kMCWC_Medium:
        return legs.prototypeMedium.Get();
    case kMCWC_Heavy:
        return legs.prototypeHeavy.Get();
    default:
        return nullptr;
    }
}

// The cast is unchecked: driverStance has to refer to a Stance. A null resource stays null.
const Stance* DriverStanceOf(const Legs& legs) { return static_cast<const Stance*>(legs.driverStance.Get()); }

Entity* MechDriverOf(Entity& player) {
    const CoMech* mech = CoMech::Of(&player);
    return mech != nullptr ? mech->GetDriver() : nullptr;
}

// The comma expression calls SetMechDriverQuery while this translation unit's statics are
// initialised, and true merely gives the variable a value. The call cannot count on dynamically
// initialised objects of other translation units being ready.
[[maybe_unused]] const bool s_mechDriverQueryInstalled = (SetMechDriverQuery(&MechDriverOf), true);

}  // namespace

// Holds replace each other: the new one is taken before the old goes, so a
// group both use stays loaded.
void ReplaceHold(RsClumpInstance*& hold, MechItemRef item) {
    // An invalid item gives a null hold, so fitting an empty reference amounts to a release. On a
    // first fitting the old hold is null as well, which ReleaseItemHold has to accept.
    RsClumpInstance* fresh = item.IsValid() ? CreateItemHold(item) : nullptr;
    RsClumpInstance* old = hold;
    hold = fresh;
    ReleaseItemHold(old);
}

void ReleaseHold(RsClumpInstance*& hold) {
    // The pointer is cleared before the release, so a second call, such as the destructor's after
    // OnRemoved, finds null and cannot release the same hold twice.
    RsClumpInstance* old = hold;
    hold = nullptr;
    ReleaseItemHold(old);
}

// Declares just the four public members. The fitted parts, slot tables and holds are run-time
// state that the build fills from the loadout.
const AttributeList& CoMech::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoMech, Component>([](AttributeDeclarer<CoMech>& d) {
        using C = CoMech;
        d.Member("DriverPrototype", &C::driverPrototype).SetDescription("The prototype for the mech's driver.");
        d.Member("DriverAttachJoint", &C::driverAttachJoint).SetDescription("Joint to attach driver to.");
        d.Member("Loadout", &C::loadout).SetDescription("Default loadout.");
        d.Member("LobbyEffect", &C::lobbyEffect)
            .SetDescription("Effect played when the attack animation starts");
    });
}

CoMech::CoMech() = default;

CoMech::~CoMech() {
    // OnRemoved released the holds; a mech never added has none but may
    // hold emplacement entries.
    for (auto& entry : m_emplacementHolds)
        ReleaseItemHold(entry.value);
    m_emplacementHolds.Clear();
    ReleaseHold(m_driverHold);
    ReleaseHold(m_legsHold);
    ReleaseHold(m_chassisHold);
    ReleaseHold(m_paintJobHold);
}

CoMech* CoMech::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoMech>() : nullptr; }

CoMech* CoMech::FromEntity(const Entity* entity) {
    if (entity == nullptr)
        return nullptr;
    // With a lobby controller the answer comes from LobbyMech alone; a CoMech on the avatar itself
    // is not used as a fallback.
    MechControllerSeams& seams = GetMechControllerSeams();
    if (seams.HasLobbyController(*entity))
        return Of(seams.LobbyMech(*entity));
    return Of(entity);
}

void CoMech::OnAdded() {
    Component::OnAdded();
    // Builds at once, while a prototype may still be applying: the mech
    // prototype lists CoMech after every component a build replaces.
    BuildMechFromLoadout(loadout.Get());
}

void CoMech::OnRemoved() {
    ReleaseHolds();
    // LiveEntity filters out a pilot that is already gone. The base call comes last, the reverse
    // of OnAdded, where it comes first.
    QueueDestroy(LiveEntity(m_driver));
    Component::OnRemoved();
}

// ---- Loadouts

void CoMech::BuildMechFromLoadout(const Loadout* from) {
    if (from == nullptr)
        return;
    // Loadouts come from peers, saves, resources and scripts: their tables
    // index fixed-size slot tables.
    if (!from->Validate(GetEntity() != nullptr ? GetEntity()->CStr() : "CoMech")) {
        Trace::Printf(TT_Gameplay, TL_Error, "CoMech::BuildMechFromLoadout: refused an invalid loadout for %s",
                      GetEntity() != nullptr ? GetEntity()->CStr() : "(no entity)");
        return;
    }
    // Every reference and table is stored before BuildMech starts, because the setters read each
    // other's: SetLegs needs m_chassis for the weight class, and SetChassis refits from m_items
    // and m_emplacements.
    m_legs = ResolveLootId(from->legsID);
    m_chassis = ResolveLootId(from->chassisID);
    m_paintJob = ResolveLootId(from->paintJobID);
    m_items = from->items;
    m_items.rearrangedSlot = from->items.rearrangedSlot;
    m_emplacements = from->emplacements;
    BuildMech();
}

bool CoMech::GetLoadout(Loadout* out) const {
    if (out == nullptr)
        return false;
    const MechItem* legs = m_legs.Get();
    const MechItem* chassis = m_chassis.Get();
    const MechItem* paintJob = m_paintJob.Get();
    // A part that does not resolve is written as -1, so out never keeps an old id from the caller.
    out->legsID = legs != nullptr ? legs->lootID : -1;
    out->chassisID = chassis != nullptr ? chassis->lootID : -1;
    out->paintJobID = paintJob != nullptr ? paintJob->lootID : -1;
    out->items = m_items;
    out->items.rearrangedSlot = m_items.rearrangedSlot;
    out->emplacements = m_emplacements;
    return true;
}

// ---- The build

bool CoMech::BuildMech() {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return false;
    WriteSyncTraceLine(entity->GetWorld(), "CoMech::_BuildMech()");
    // Forced, because the reference passed is m_legs itself and an unforced call would return at
    // once. This one call also fits the chassis, its inventory, the weapons and the emplacements.
    SetLegs(m_legs, true);
    // The pilot comes after the legs and chassis, since AttachDriver looks for the joint on an
    // accessory of the inventory that the chassis prototype brings.
    if (driverPrototype.Get() != nullptr)
        SpawnDriver();
    // SetChassis has already placed these if the legs were fitted; this pass also covers a build
    // in which SetLegs stopped before reaching the chassis. The null chassis means the fitted one
    // decides the sizes.
    for (int32_t slot = 0; slot < kEmplacementSlots; ++slot)
        if (const int32_t* id = m_emplacements.Find(EmplacementSlots(slot)))
            SetEmplacement(slot, ResolveLootId(*id), true, nullptr);
    // No pilot is a normal outcome: there may be no prototype, or AttachDriver may have destroyed
    // a pilot it could not seat.
    if (Entity* driver = LiveEntity(m_driver)) {
        MakeDriverStatic();
        ApplyDriverStance(*driver);
        if (CoDamageable* damageable = CoDamageable::Of(driver)) {
            // Counted rather than set, so the pilot's invulnerability adds to any other source
            // instead of overwriting it.
            ++damageable->invulnerableCount;
            damageable->offLimits = true;
        }
    } else {
        // Empties a handle whose entity is gone. HashSyncState hashes the raw handle, so a stale
        // value would otherwise stay in the hash.
        m_driver.Set(nullptr);
    }
    // The paint job goes on last because it is applied through CoInventory, which SetChassis
    // destroys and creates anew.
    return SetPaintJob(m_paintJob, true);
}

// Needs an entity and a driverPrototype that resolves; BuildMech checks both. An earlier pilot is
// destroyed first, so a rebuild does not leave two.
void CoMech::SpawnDriver() {
    Entity* entity = GetEntity();
    QueueDestroy(LiveEntity(m_driver));
    // Taken before CreateEntity so that the prototype's resource group is already held when the
    // pilot is created from it.
    HoldDriverPrototype();
    const CoTransform* transform = entity->GetCoTransform();
    const Transform placement =
        transform != nullptr ? const_cast<CoTransform*>(transform)->GetAbsTransform() : IdentityTransform();
    // The pilot lives in the mech's world: never the Game world by default.
    Entity* driver = Prototype::CreateEntity(placement.position, driverPrototype.Get(), entity->GetDomain(),
                                             Prototype::kCreate_AddToWorld, placement.rotation, entity->GetWorld());
    m_driver.Set(driver);
    // AttachDriver works on m_driver, so the handle is set first. It may empty the handle again if
    // the pilot finds no joint.
    AttachDriver();
}

void CoMech::HoldDriverPrototype() {
    char name[256];
    // The group is found by name: a prototype called Pilot gives "Pilot.Proto". snprintf cuts
    // names that would not fit in 255 characters, and a cut name would look up a different group.
    std::snprintf(name, sizeof(name), "%s.Proto", driverPrototype.Get()->GetName().CStr());
    RsClumpInstance* fresh = RsClumpInstance::CreateByName(name);
    // No group under that name leaves the hold null, and the pilot is still created. The AddRef(1)
    // here is matched by an AddRef(-1) before each delete.
    if (fresh != nullptr) {
        fresh->AddRef(1);
        fresh->Prefetch(1);
    }
    // As in ReplaceHold, the new hold is taken before the old one goes, so rebuilding with the
    // same prototype does not drop its group in between.
    RsClumpInstance* old = m_driverHold;
    m_driverHold = fresh;
    if (old != nullptr) {
        old->AddRef(-1);
        delete old;
    }
}

void CoMech::ReleaseHolds() {
    if (m_driverHold != nullptr) {
        m_driverHold->AddRef(-1);
        delete m_driverHold;
        m_driverHold = nullptr;
    }
    ReleaseHold(m_legsHold);
    ReleaseHold(m_chassisHold);
    ReleaseHold(m_paintJobHold);
    for (auto& entry : m_emplacementHolds)
        ReleaseItemHold(entry.value);
    // Cleared after the releases so that the destructor's loop over the same table finds nothing
    // left to release.
    m_emplacementHolds.Clear();
}

// The pilot is carried by its parent transform, so its own character physics must not move it or
// collide with the mech. A pilot without character physics is left as it is.
void CoMech::MakeDriverStatic() {
    Entity* driver = LiveEntity(m_driver);
    CoPhysicsCharacter* physics = CoPhysicsCharacter::Of(driver);
    if (physics == nullptr)
        return;
    physics->EnterPhysStatic();
    physics->SetCollisionLayerWithPhantoms(kLAYER_Ghost);
}

// SetLegs sets the same override, but during a build it runs before the new pilot exists, so
// BuildMech calls this after SpawnDriver.
void CoMech::ApplyDriverStance(Entity& driver) const {
    const Legs* legs = GetMechItemAs<Legs>(m_legs);
    CoLocomotionCharacter* locomotion = CoLocomotionCharacter::Of(&driver);
    if (legs == nullptr || locomotion == nullptr)
        return;
    locomotion->SetOverrideStance(DriverStanceOf(*legs), kStanceBlend);
}

// ---- The pilot

void CoMech::AttachDriver() {
    Entity* driver = LiveEntity(m_driver);
    Entity* entity = GetEntity();
    CoTransform* driverTransform = driver != nullptr ? driver->GetCoTransform() : nullptr;
    if (driverTransform == nullptr || entity == nullptr)
        return;
    // With no joint named, the pilot sits at the mech's own origin, and neither an inventory nor a
    // skeleton is needed.
    if (driverAttachJoint.IsEmpty()) {
        driverTransform->SetParent(entity->GetCoTransform(), &IdentityTransform());
        return;
    }
    // The joint belongs to the skeleton of the accessory entity, not to the mech's own. When a
    // joint is named, the inventory must be in place before this runs, or a live pilot is
    // destroyed below.
    const CoInventory* inventory = CoInventory::Of(entity);
    const Entity* accessory =
        inventory != nullptr ? inventory->GetAccessoryByName(inventory->accessoryUsedForWeaponAttachment) : nullptr;
    CoSkeleton* skeleton = CoSkeleton::Of(accessory);
    if (skeleton == nullptr || !skeleton->AttachToJoint(*driverTransform, driverAttachJoint, IdentityTransform())) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoMech::AttachDriver: no joint %s for the pilot of %s; destroyed",
                      driverAttachJoint.CStr(), entity->CStr());
        driver->Destroy();
        // Emptied at once, so that later steps see no pilot rather than one waiting to be
        // destroyed.
        m_driver.Set(nullptr);
    }
}

// Unparents the pilot but keeps m_driver, so AttachDriver can seat the same entity again once the
// components it hung from have been replaced.
void CoMech::DetachDriver() {
    Entity* driver = LiveEntity(m_driver);
    if (CoTransform* transform = driver != nullptr ? driver->GetCoTransform() : nullptr)
        transform->SetParent(nullptr);
}

// ---- Legs

bool CoMech::SetLegs(MechItemRef ref, bool force) {
    if (!force && ref == m_legs)
        return true;
    const Legs* legs = GetMechItemAs<Legs>(ref);
    Entity* entity = GetEntity();
    // Nothing has been touched up to here, so items that are not Legs leave the mech as it was.
    if (legs == nullptr || entity == nullptr)
        return false;
    MechControllerSeams& seams = GetMechControllerSeams();
    bool result = false;
    if (RTTIPrototype* prototype = LegsPrototypeFor(*legs, FittedChassis())) {
        seams.ReleaseLookRequests(*entity);
        CoTransform* transform = entity->GetCoTransform();
        // Read before the exchange because Apply below places the entity at the origin; the saved
        // transform is put back afterwards, so the mech stays where it stood.
        const Transform kept = transform != nullptr ? transform->GetAbsTransform() : IdentityTransform();
        DetachDriver();
        if (Entity* owner = LiveEntity(m_lobbyOwner))
            if (seams.HasLobbyController(*owner))
                seams.ReleaseLobbyLook(*owner);
        // The old set goes before Apply brings the new legs' own. Pointers to these components
        // taken earlier are invalid from here on.
        Component::Destroy(CoPhysicsCharacter::Of(entity));
        Component::Destroy(CoRenderMesh::Of(entity));
        Component::Destroy(CoSkeleton::Of(entity));
        Component::Destroy(CoLocomotionCharacter::Of(entity));
        Component::Destroy(CoDamageable::Of(entity));
        seams.DropRegionListener(*entity);
        prototype->Apply(*entity, false, vec3(0.0f, 0.0f, 0.0f), quat(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        if (CoTransform* restored = entity->GetCoTransform())
            restored->SetAbsTransform(kept);
        AttachDriver();
        ReplaceHold(m_legsHold, ref);
        m_legs = ref;
        result = true;
        // Forced because m_chassis is unchanged. The chassis sits on the legs, and its health
        // values have to be written into the damageable that came with the new legs.
        SetChassis(m_chassis, true);
    }
    if (Entity* driver = LiveEntity(m_driver)) {
        if (CoLocomotionCharacter* locomotion = CoLocomotionCharacter::Of(driver))
            locomotion->SetOverrideStance(DriverStanceOf(*legs), kStanceBlend);
    } else {
        // A first build also comes through here, as its pilot is not spawned yet.
        PlayBayPose();
    }
    if (seams.HasSlavePlayer(*entity))
        seams.SetLegsValues(*entity, *legs);
    return result;
}

void CoMech::PlayBayPose() {
    Entity* entity = GetEntity();
    const CoLocomotionCharacter* locomotion = CoLocomotionCharacter::Of(entity);
    const Stance* stance = locomotion != nullptr ? locomotion->GetCurrentStance() : nullptr;
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    if (stance == nullptr || !stance->customizationAnim.IsValid() || skeleton == nullptr)
        return;
    BlendStack* stack = skeleton->GetBlendStack();
    if (stack == nullptr)
        return;
    // The pose loops on its own layer. AddNode takes ownership when it succeeds; when it refuses,
    // the node is still ours and is deleted.
    auto* node = new BlendNode_Control(stance->customizationAnim, true, BlendNode_Control::RootJointName(),
                                       kBayPoseRootMotion, false);
    if (!stack->AddNode(node, kBayPoseLayer, kBayPoseBlend, kBayPoseBlend))
        delete node;
}

// ---- Chassis

const Chassis* CoMech::FittedChassis() const { return GetMechItemAs<Chassis>(m_chassis); }

bool CoMech::SetChassis(MechItemRef ref, bool force) {
    if (!force && ref == m_chassis)
        return true;
    const Chassis* chassis = GetMechItemAs<Chassis>(ref);
    Entity* entity = GetEntity();
    // All checks come before the first change, so a refused chassis leaves the old one with its
    // weapons in place.
    if (chassis == nullptr || chassis->prototype.Get() == nullptr || entity == nullptr)
        return false;
    // The pilot may hang from an accessory of the inventory destroyed below, so it is freed first
    // and seated again once the new inventory exists.
    DetachDriver();
    ReplaceHold(m_chassisHold, ref);
    Component::Destroy(CoInventory::Of(entity));
    Component::Destroy(CoChassis::Of(entity));
    CoTransform* transform = entity->GetCoTransform();
    // Unlike SetLegs, which restores the transform afterwards, this passes the current placement
    // to Apply, so the mech is not moved.
    const Transform placement = transform != nullptr ? transform->GetAbsTransform() : IdentityTransform();
    chassis->prototype.Get()->Apply(*entity, true, placement.position, placement.rotation, 1.0f);
    m_chassis = ref;

    MechControllerSeams& seams = GetMechControllerSeams();
    if (seams.HasSlavePlayer(*entity)) {
        seams.SetEmplacementThrowDistance(*entity, chassis->emplacementThrowDistance);
        if (Entity* local = seams.LocalPlayerEntity(*entity))
            seams.UpdateChassisCamera(*local);
    }
    if (CoDamageable* damageable = CoDamageable::Of(entity)) {
        // A maximum of 0 or less has no fraction: the living keep full
        // health, the dead none.
        const float maximum = damageable->GetMaxHealth();
        // The share of health is kept rather than the amount: 300 of 400 is 0.75, so a chassis
        // with 600 gives 450.
        const float fraction = maximum > 0.0f ? damageable->currentHealth / maximum : (damageable->dead ? 0.0f : 1.0f);
        damageable->SetMaxHealth(chassis->maxHealth);
        damageable->currentHealth = chassis->maxHealth * fraction;
        damageable->gibData = chassis->chassisDamageData;
        damageable->damageStateEffectAccessory = Name::Intern("Chassis");
    }
    AttachDriver();
    if (CoInventory* inventory = CoInventory::Of(entity))
        inventory->SetEmplacementCostModifier(chassis->emplacementCostModifier);

    // The loop walks a copy because InitFromSlotCounts rebuilds m_items for the new chassis and
    // SetWeapon then fills it again.
    const SlottedItems previous = m_items;
    m_items.InitFromSlotCounts(chassis->slotSizes);
    for (const auto& group : previous.groups)
        for (uint32_t i = 0; i < group.value.Count(); ++i) {
            // Only a kSS_Valid record names an item.
            if (group.value[i].status != kSS_Valid)
                continue;
            const MechItemRef item = ResolveLootId(group.value[i].item);
            if (item.Get() != nullptr)
                SetWeapon(int32_t(group.key) + int32_t(i), item, true);
        }
    for (int32_t slot = 0; slot < kEmplacementSlots; ++slot)
        if (const int32_t* id = m_emplacements.Find(EmplacementSlots(slot)))
            SetEmplacement(slot, ResolveLootId(*id), true, chassis);
    return true;
}

// ---- Paint job

bool CoMech::SetPaintJob(MechItemRef ref, bool force) {
    Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    const char* name = ref.IsValid() ? ref.GetName() : nullptr;
    // Written before the early return below, so an unforced repeat leaves a start line in the
    // trace with neither "done" nor "failed" after it.
    WriteSyncTraceNameLine(world, "  CoMech::SetPaintJob start ",
                           name != nullptr && name[0] != '\0' ? name : "NULL ASSET NAME!");
    if (!force && ref == m_paintJob)
        return true;
    // The hold and the reference are taken before the item's kind or the inventory is checked, so
    // false means nothing was painted, not that m_paintJob kept its old value.
    ReplaceHold(m_paintJobHold, ref);
    m_paintJob = ref;
    const PaintJob* paintJob = GetMechItemAs<PaintJob>(ref);
    CoInventory* inventory = CoInventory::Of(entity);
    if (inventory != nullptr && paintJob != nullptr) {
        inventory->ApplyOutfitMaterialModifiers(RsRef<Outfit>(paintJob->paintJobOutfit.Value()));
        WriteSyncTraceLine(world, "  CoMech::SetPaintJob done");
        return true;
    }
    WriteSyncTraceLine(world, "  CoMech::SetPaintJob failed");
    return false;
}

void CoMech::HashSyncState(SyncStateHash& hash) const {
    // The order of these calls is part of the result: peers agree only if they hash the same
    // values in the same sequence. The handles are hashed as numbers, so they too must match on
    // every peer.
    hash.Int(m_driver.Handle());
    hash.Int(m_lobbyOwner.Handle());
    hash.Text(m_legs.GetName());
    hash.Text(m_chassis.GetName());
    hash.Text(m_paintJob.GetName());
    // Tables by key in enumeration order, never in the table's own order.
    for (int32_t group = 0; group < kSLOT_Num; ++group) {
        const Array<ItemSlot>* slots = m_items.groups.Find(InventorySlots(group));
        // A missing group adds ~0u, which keeps it apart from a group that exists with 0 slots. A
        // group of two slots adds 2, then id and status twice.
        hash.Word(slots != nullptr ? slots->Count() : ~0u);
        if (slots != nullptr)
            for (const ItemSlot& slot : *slots) {
                hash.Int(slot.item);
                hash.Int(slot.status);
            }
    }
    for (int32_t slot = 0; slot < kEMP_SLOT_Num; ++slot) {
        const int32_t* item = m_emplacements.Find(EmplacementSlots(slot));
        // -2 marks a slot without an entry, so that it differs from an entry that stores -1.
        hash.Int(item != nullptr ? *item : -2);
    }
}

}  // namespace Yx
