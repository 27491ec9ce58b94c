/*
 * Spawns characters onto an entity once the siblings it needs are present, then keeps them in step
 * with it. Each added sibling is offered to TryAttach until one attempt goes through;
 * SpawnCharacter then creates, parents and sets up a character and records it in its entry.
 * Messages, weapon modifiers and removal reach the riders through those entries, so a character
 * that was not recorded gets none of them. Replacing a rider goes through the same spawn routine
 * for a single entry.
 */
#include "game/components/co_attach_character.h"

#include "animation/anim_map.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_animation.h"
#include "core/quat.h"
#include "core/trace.h"
#include "core/transform.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_messages.h"
#include "game/mechs/co_inventory.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/prototype/prototype.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RECORD_DEFINE(AttachInfo)
YX_RTTI_DEFINE(CoAttachCharacter, Component)

namespace {

constexpr float kAttachStanceBlend = 0.1f;  // seconds

// A new message of T (a type without fields of its own) for each rider.
template <class T>
bool FanOut(Message& message, Array<AttachInfo>& entries) {
    if (RTTICast<T>(&message) == nullptr)
        return false;
    for (AttachInfo& entry : entries)
        if (Entity* character = entry.character.Get())
            SendMessage(new T(), character);
    // True means the type matched, even if no entry had a character to send to; it ends the
    // caller's chain of tests.
    return true;
}

CoLocomotionAnimation* LocomotionAnimationOf(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoLocomotionAnimation>() : nullptr;
}

// The requested stance becomes stance; unless the component defers stance
// changes, it is entered now (the base stance when stance is null).
void RequestStance(CoLocomotionAnimation& locomotion, const Stance* stance) {
    locomotion.SetOverrideStance(stance, kAttachStanceBlend);
}

// The summed modifier moves by delta; the effective value is the sum
// clamped to the modifier's own limits.
void AddToSum(ClampedModifier& modifier, float delta) { modifier.Set(modifier.value + delta); }

}  // namespace

// Only the authored settings are declared; the spawned character and the last modifier values sent
// are working state that the code below fills in.
const AttributeList& AttachInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AttachInfo, Object>([](AttributeDeclarer<AttachInfo>& d) {
        using A = AttachInfo;
        constexpr const char* kRecord = "AttachInfo";
        d.Member("CharacterStance", &A::characterStance).SetDescription("Stance to put the other entity in.");
        d.Member("MyAttachJoint", &A::myAttachJoint).SetDescription("Joint to which to attach this character.");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<A>(&A::attachRotationOffset), "AttachRotationOffset", kRecord))
            .SetDescription("Rotation offset.");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<A>(&A::attachPositionOffset), "AttachPositionOffset", kRecord))
            .SetDescription("Position offset.");
        d.Member("CharacterAnimMap", &A::characterAnimMap)
            .SetDescription("If set, make the driver a slave of the mount's animations.");
        d.Member("SyncIdles", &A::syncIdles).SetDescription("True if the characters should synchronize the idles");
        d.Member("CharacterPrototype", &A::characterPrototype).SetDescription("The prototype to use for this dude");
        d.Member("DestroyOnParentDeath", &A::destroyOnParentDeath)
            .SetDescription("True if the characters should be destroyed a soon as the parent gets a killed message.");
    });
}

const AttributeList& CoAttachCharacter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoAttachCharacter, Component>([](AttributeDeclarer<CoAttachCharacter>& d) {
        using C = CoAttachCharacter;
        d.Member("MyStance", &C::myStance).SetDescription("Stance to put this entity in.");
        d.Member("CharacterAttachInfo", &C::characterAttachInfo)
            .SetDescription("The prototype for character attaching to us.");
        d.Member("SyncWeaponModifiers", &C::syncWeaponModifiers)
            .SetDescription("Should the parent send all weapon modifiers to the attached entities.");
    });
}

CoAttachCharacter* CoAttachCharacter::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoAttachCharacter>() : nullptr;
}

// Serves a locomotion component that arrives after the riders were attached. SpawnCharacter makes
// the same requests itself when the component is already there.
void CoAttachCharacter::SetParentStance(CoLocomotionAnimation& locomotion) const {
    RequestStance(locomotion, myStance.Get());
    for (const AttachInfo& entry : characterAttachInfo)
        if (entry.syncIdles)
            locomotion.SetIdlePartner(entry.character.Peek());
}

// Acts only when the sibling just added is one that completes the required set. Without joints
// that is the later of team and transform. With joints it is the later of transform and skeleton,
// and the team has to be there already: team, transform, skeleton attaches on the skeleton.
void CoAttachCharacter::TryAttach(const Component& sibling) {
    const Entity* self = GetEntity();
    bool needsJoint = false;
    // A single entry that needs a joint makes every entry wait for the skeleton.
    for (const AttachInfo& entry : characterAttachInfo)
        needsJoint = needsJoint || entry.NeedsJoint();
    const bool isTransform = sibling.IsA(CoTransform::StaticType());
    const bool hasTransform = self->GetCoTransform() != nullptr;
    const bool hasTeam = CoTeam::Of(self) != nullptr;
    bool ready;
    if (needsJoint) {
        const bool hasSkeleton = self->GetComponent<CoSkeleton>() != nullptr;
        ready = hasTeam && ((sibling.IsA(CoSkeleton::StaticType()) && hasTransform) || (isTransform && hasSkeleton));
    } else {
        ready = (sibling.IsA(CoTeam::StaticType()) && hasTransform) || (isTransform && hasTeam);
    }
    if (!ready)
        return;
    // This can be null when no entry needs a joint; SpawnCharacter only uses it for entries that
    // name one.
    CoSkeleton* skeleton = self->GetComponent<CoSkeleton>();
    for (AttachInfo& entry : characterAttachInfo)
        SpawnCharacter(skeleton, entry);
    // Set even if some entry produced no character, so spawning is not tried again when further
    // siblings arrive.
    m_attached = true;
}

void CoAttachCharacter::OnSiblingAdded(Component& sibling) {
    if (GetEntity() == nullptr)
        return;
    if (!m_attached) {
        TryAttach(sibling);
        return;
    }
    if (auto* locomotion = RTTICast<CoLocomotionAnimation>(&sibling))
        SetParentStance(*locomotion);
}

// Builds one rider in a fixed order: create, attach, physics, team, animation, then record it in
// the entry. The early returns leave the entry's character handle as it was. skeleton may be null
// for an entry without a joint.
void CoAttachCharacter::SpawnCharacter(CoSkeleton* skeleton, AttachInfo& entry) {
    Entity* self = GetEntity();
    CoTransform* parentTransform = self != nullptr ? self->GetCoTransform() : nullptr;
    if (!entry.characterPrototype || parentTransform == nullptr)
        return;
    Entity* character = Prototype::CreateEntity(parentTransform->GetAbsPosition(), entry.characterPrototype.Get(),
                                                self->GetDomain(), Prototype::kCreate_AddToWorld, quat::Identity(),
                                                self->GetWorld());
    if (character == nullptr)
        return;

    Transform offset{entry.attachPositionOffset, quat::Identity()};
    // The rotation offset is read as a direction to face with +Y up, not as angles. A zero vector
    // has no direction, so it keeps the identity rotation.
    if (entry.attachRotationOffset != vec3(0.0f, 0.0f, 0.0f))
        offset.rotation = quat::LookRotation(entry.attachRotationOffset, vec3(0.0f, 1.0f, 0.0f));
    CoTransform* transform = character->GetCoTransform();
    // An entry without a joint hangs the character on the parent's transform, and one lacking a
    // transform is still set up and tracked. With a joint named, a missing transform or skeleton,
    // or a refused attachment, ends the set-up.
    if (entry.myAttachJoint.IsEmpty()) {
        if (transform != nullptr)
            transform->SetParent(parentTransform, &offset);
    } else if (transform == nullptr || skeleton == nullptr ||
               !skeleton->AttachToJoint(*transform, entry.myAttachJoint, offset)) {
        // Kept where it was made and not tracked by the entry.
        Trace::Printf(TT_Gameplay, TL_Warning, "CoAttachCharacter %s: no joint %s for %s", self->CStr(),
                      entry.myAttachJoint.CStr(), character->CStr());
        return;
    }

    // The parent's transform now carries the rider, so its own physics is made static and moved to
    // the ghost layer. The state is looked up first; a character without it keeps its physics
    // state and layer.
    if (CoPhysicsCharacter* physics = CoPhysicsCharacter::Of(character);
        physics != nullptr && physics->FindState(CoPhysicsCharacter::kPhysStatic) != nullptr) {
        physics->EnterPhysStatic();
        physics->SetCollisionLayer(kLAYER_Ghost);
    }

    // A character made without a team component is given one, so that it can take the parent's
    // team now and follow later team changes.
    CoTeam* team = CoTeam::Of(character);
    if (team == nullptr)
        team = static_cast<CoTeam*>(character->AddCoTeam());
    if (const CoTeam* parentTeam = CoTeam::Of(self); team != nullptr && parentTeam != nullptr)
        team->SetTeam(parentTeam->GetTeam(), true);

    // With an animation map the rider's skeleton follows the parent's, and its locomotion is
    // destroyed; the entry's own stance is then not used. Otherwise the rider keeps its locomotion
    // and is asked for that stance.
    if (entry.characterAnimMap.IsValid()) {
        if (CoSkeleton* characterSkeleton = character->GetComponent<CoSkeleton>())
            characterSkeleton->SetAnimationMaster(self, entry.characterAnimMap);
        DestroyLocomotion(*character);
    } else if (CoLocomotionAnimation* locomotion = LocomotionAnimationOf(character)) {
        RequestStance(*locomotion, entry.characterStance.Get());
    }

    if (CoLocomotionAnimation* locomotion = LocomotionAnimationOf(self)) {
        RequestStance(*locomotion, myStance.Get());
        if (entry.syncIdles)
            locomotion->SetIdlePartner(character);
    }
    // Recorded only after attachment has succeeded, which is what makes the rider visible to the
    // message, tick and removal code.
    entry.character.Set(character);
}

// Changes the first entry whose joint equals the given name; later entries with the same joint
// stay as they are. An empty name matches an entry without a joint.
void CoAttachCharacter::ReplaceCharacter(const Name& joint, RTTIPrototype* prototype) {
    AttachInfo* entry = nullptr;
    for (AttachInfo& candidate : characterAttachInfo)
        if (candidate.myAttachJoint == joint) {
            entry = &candidate;
            break;
        }
    if (entry == nullptr)
        return;
    Entity* self = GetEntity();
    CoSkeleton* skeleton = self != nullptr ? self->GetComponent<CoSkeleton>() : nullptr;
    // Everything the spawn needs from the parent is checked before the old rider is destroyed, so
    // a refused replacement leaves that rider in place.
    if (self == nullptr || self->GetCoTransform() == nullptr || CoTeam::Of(self) == nullptr ||
        (!joint.IsEmpty() && skeleton == nullptr)) {
        Trace::Printf(TT_Gameplay, TL_Warning,
                      "CoAttachCharacter %s: a replacement needs the parent's transform, team and, for a joint, "
                      "skeleton",
                      self != nullptr ? self->CStr() : "-");
        return;
    }
    if (Entity* old = entry->character.Get())
        old->Destroy();
    // The entry keeps the new prototype. If creation then fails, the old character is not brought
    // back.
    entry->characterPrototype.Set(prototype);
    SpawnCharacter(skeleton, *entry);
}

void CoAttachCharacter::OnRemoved() {
    // Riders go with the component whatever their destroyOnParentDeath says; that flag only
    // governs the killed message.
    for (AttachInfo& entry : characterAttachInfo)
        if (Entity* character = entry.character.Get())
            character->Destroy();
    Component::OnRemoved();
}

void CoAttachCharacter::HandleMessage(Message& message) {
    if (const auto* changed = RTTICast<TeamChangedMessage>(&message)) {
        // Before attachment there are no riders to update, and SpawnCharacter copies the parent's
        // team when it makes them.
        if (!m_attached)
            return;
        for (AttachInfo& entry : characterAttachInfo)
            if (CoTeam* team = CoTeam::Of(entry.character.Get()))
                team->SetTeam(changed->newTeam, true);
        return;
    }
    if (RTTICast<KilledMessage>(&message) != nullptr) {
        for (AttachInfo& entry : characterAttachInfo)
            if (Entity* character = entry.character.Get(); character != nullptr && entry.destroyOnParentDeath)
                character->Destroy();
        return;
    }
    // The chain stops at the first matching type, and its result is not needed. A further message
    // type to pass on can be added as another link if it has no fields, since each rider gets a
    // newly made message and not a copy.
    FanOut<HideMessage>(message, characterAttachInfo) || FanOut<UnhideMessage>(message, characterAttachInfo) ||
        FanOut<GeneratorAffectingEntitiesMessage>(message, characterAttachInfo) ||
        FanOut<GeneratorAffectingNoEntitiesMessage>(message, characterAttachInfo) ||
        FanOut<TurretDisableMessage>(message, characterAttachInfo) ||
        FanOut<TurretEnableMessage>(message, characterAttachInfo);
}

void CoAttachCharacter::Tick(float) {
    if (syncWeaponModifiers)
        SendWeaponModifiers();
}

// Passes on changes rather than values, so whatever else has been added to a rider's modifier
// stays. If the last attack rate sent was 1.0 and the parent's is now 1.5, a rider at 1.2 moves to
// 1.7, and the next tick adds 0.
void CoAttachCharacter::SendWeaponModifiers() {
    const CoInventory* inventory = CoInventory::Of(GetEntity());
    CoWeapon* weapon = inventory != nullptr ? inventory->GetCurrentWeapon() : nullptr;
    if (weapon == nullptr)
        return;
    const float attackRate = weapon->AttackRateModifier().value;
    // The parent's damage factor is folded in, so a change in either number reaches the rider's
    // damage modifier.
    const float damage = weapon->GetDamageFactor() * weapon->DamageModifier().value;
    for (AttachInfo& entry : characterAttachInfo) {
        const CoInventory* riderInventory = CoInventory::Of(entry.character.Get());
        CoWeapon* riderWeapon = riderInventory != nullptr ? riderInventory->GetCurrentWeapon() : nullptr;
        // Skipping leaves the entry's last values alone, so the difference is still owed and is
        // added once the rider has a current weapon.
        if (riderWeapon == nullptr)
            continue;
        AddToSum(riderWeapon->AttackRateModifier(), attackRate - entry.lastAttackRate);
        AddToSum(riderWeapon->DamageModifier(), damage - entry.lastDamage);
        entry.lastAttackRate = attackRate;
        entry.lastDamage = damage;
    }
}

// The last values sent are hashed because the next differences are worked out from them. For the
// character only its presence counts, not which entity it is.
void CoAttachCharacter::HashSyncState(SyncStateHash& hash) const {
    hash.Bool(m_attached);
    for (const AttachInfo& entry : characterAttachInfo) {
        hash.Bool(entry.character.Peek() != nullptr);
        hash.Float(entry.lastAttackRate);
        hash.Float(entry.lastDamage);
    }
}

}  // namespace Yx
