// CoInventory: attaching, removing, dropping and detaching accessories.
#include <utility>

#include "animation/co_skeleton.h"
#include "core/euler.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "effects/event.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/combat/material_weight_table.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/inventory_internal.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

namespace {

// Entity names stay below this many characters with the prefix.
constexpr uint32_t kAccessoryNameLimit = 64;
constexpr const char* kAccessoryPrefix = "Accessory";
// A dropped accessory's launch speed per unit of the direction's length.
constexpr float kDropSpeed = 5.0f;
// Its spin per unit draw, on each axis.
constexpr float kDropSpin = 5.0f;
// Directions shorter than this are used as they are in DropAccessory, so a zero vector is never
// divided by its own length.
constexpr float kShortDirection = 1e-5f;

// Local placement from the description's position and Euler angles. AttachAccessory and
// DetachDismemberedAccessories both use it, so a piece moved to a gib sits on the joint there as
// it sat on the holder.
Transform AccessoryOffset(const AccessoryInfo& accessory) {
    const vec3& r = accessory.rotOffset;
    return Transform{accessory.posOffset, quat::FromEuler(Euler(r.x, r.y, r.z))};
}

// A name that does not fit is left out whole, not cut. The prefix has 9 characters, so a
// 54-character name is appended (63 in total), while one of 55 would reach 64 and the entity is
// called just "Accessory".
Name AccessoryEntityName(const Name& accessory) {
    String text(kAccessoryPrefix);
    const uint32_t length = uint32_t(std::char_traits<char>::length(accessory.CStr()));
    if (text.Length() + length < kAccessoryNameLimit)
        text.Append(accessory.CStr());
    return Name::Intern(text.CStr());
}

}  // namespace

Entity* CoInventory::GetAccessoryByName(const Name& name) const {
    const int32_t index = FindAccessory(name);
    return index >= 0 ? m_accessories[uint32_t(index)].entity.Peek() : nullptr;
}

// The lowest index wins. An empty name is compared like any other, so it finds the first unnamed
// record.
int32_t CoInventory::FindAccessory(const Name& name) const {
    for (uint32_t i = 0; i < m_accessories.Count(); ++i)
        if (m_accessories[i].description.accessoryName == name)
            return int32_t(i);
    return -1;
}

// Works in a fixed order: chance, joint check, removal of same-named records, new entity, record,
// placement, mesh, team. The chance draw happens only without force, and the material draws only
// once a mesh exists, so moving either one changes the random sequence that lock-step depends on.
Entity* CoInventory::AttachAccessory(const AccessoryInfo& accessory, bool force, bool fromOutfit) {
    Entity* holder = GetEntity();
    if (holder == nullptr)
        return nullptr;
    // NaN compares false: such a chance never attaches.
    if (!force && !(accessory.probability >= GetRNG().UnitFloat()))
        return nullptr;
    // A skeleton component whose rig did not load has no joints to take the
    // accessory: it hangs on the holder's transform as without one.
    CoSkeleton* skeleton = CoSkeleton::Of(holder);
    if (skeleton != nullptr && skeleton->GetSkeleton() == nullptr)
        skeleton = nullptr;
    const Transform offset = AccessoryOffset(accessory);
    // The attachment point is preferred. The joint serves when no point is named or the named one
    // has no free place.
    const bool onJoint = skeleton != nullptr && (accessory.attachmentPoint.IsEmpty() ||
                                                 !skeleton->GetAttachmentSlots().HasFreePoint(accessory.attachmentPoint));
    // Tested before anything is removed, so a missing joint leaves an accessory of the same name
    // in place.
    if (onJoint && skeleton->FindJoint(accessory.joint) < 0)
        return nullptr;
    // A named accessory replaces every record of its name, while unnamed ones can pile up.
    // Counting down keeps the index valid as records are removed.
    if (!accessory.accessoryName.IsEmpty())
        for (uint32_t i = m_accessories.Count(); i-- > 0;)
            if (m_accessories[i].description.accessoryName == accessory.accessoryName) {
                m_accessories[i].attachmentPoint.Release();
                if (Entity* old = LiveEntity(m_accessories[i].entity))
                    old->Destroy();
                m_accessories.RemoveAt(i);
            }

    Entity* entity = Entity::Create(AccessoryEntityName(accessory.accessoryName), holder->GetWorld(),
                                    holder->GetDomain());
    if (entity == nullptr)
        return nullptr;
    // The prototype is applied at the holder's world placement, and the parenting below then
    // decides where the entity hangs. Without a prototype the entity starts bare and gets its
    // transform and mesh further down.
    if (accessory.prototype) {
        const Transform placement = AbsTransformOf(*holder);
        entity->SetCreating(true);
        accessory.prototype->Apply(*entity, true, placement.position, placement.rotation, 1.0f);
        entity->SetCreating(false);
    }
    AccessoryRecord record;
    record.entity.Set(entity);
    record.description = accessory;
    record.fromOutfit = fromOutfit;
    // Stored before the placement step, which writes the reserved attachment point into the record
    // through this index.
    const int32_t index = m_accessories.PushBack(std::move(record));
    CoTransform* transform = entity->GetCoTransform();
    if (transform == nullptr)
        transform = entity->AddTransform();
    CoTransform* holderTransform = holder->GetCoTransform();

    if (transform != nullptr) {
        // A skinned accessory follows the holder's skeleton through its own, so it is parented
        // with the identity and the description's offsets are not used.
        if (accessory.skinned) {
            auto* own = CoSkeleton::Of(entity);
            if (own == nullptr)
                own = RTTICast<CoSkeleton>(entity->AddComponentOfType(CoSkeleton::StaticType()));
            if (own != nullptr)
                own->SetSkeletonParent(holder);
            const Transform identity{vec3(), quat::Identity()};
            transform->SetParent(holderTransform, &identity);
        } else if (skeleton == nullptr) {
            transform->SetParent(holderTransform, &offset);
        } else if (onJoint) {
            skeleton->AttachToJoint(*transform, accessory.joint, offset);
        } else {
            // The point alone places the entity; the offset is not passed on. The record keeps the
            // reference so that the removal paths can release the point later.
            AttachmentSlotRef point = skeleton->GetAttachmentSlots().Reserve(accessory.attachmentPoint, entity);
            point.AttachEntity(entity);
            if (index >= 0)
                m_accessories[uint32_t(index)].attachmentPoint = point;
        }
    }

    CoRenderMesh* mesh = CoRenderMesh::Of(entity);
    // A mesh that came with the prototype keeps its mesh set. The description's set is used only
    // when a mesh component has to be added here.
    if (mesh == nullptr && accessory.meshSet.IsValid()) {
        mesh = RTTICast<CoRenderMesh>(entity->AddComponentOfType(CoRenderMesh::StaticType()));
        if (mesh != nullptr)
            mesh->GetMeshInstance().SetMeshSet(accessory.meshSet);
    }
    if (mesh != nullptr) {
        MeshInstance& instance = mesh->GetMeshInstance();
        instance.shadowCaster = accessory.shadowCaster;
        ApplyRandomMaterials(accessory.materials, instance, GetRNG());
        instance.skinned = accessory.skinned;
    }
    // The holder's team is passed on only when both entities have a team component.
    if (entity->GetCachedComponent(kEntityCache_Team) != nullptr &&
        holder->GetCachedComponent(kEntityCache_Team) != nullptr)
        GetCombatGameplay().SetTeam(*entity, holder->GetTeamIndex(), true);
    return entity;
}

// The record goes at once, even when the entity stays behind to fade, so a lookup by name no
// longer finds an accessory that is still fading. An index past the end is ignored.
void CoInventory::RemoveAccessoryAt(uint32_t index, float fadeSeconds) {
    if (index >= m_accessories.Count())
        return;
    Entity* holder = GetEntity();
    const EntityWorld* world = holder != nullptr ? holder->GetWorld() : nullptr;
    AccessoryRecord& record = m_accessories[index];
    WriteSyncTraceNameLine(world, "CoInventory removing accessory from joint: ", record.description.joint.CStr());
    record.attachmentPoint.Release();
    if (Entity* accessory = LiveEntity(record.entity)) {
        CombatGameplay& gameplay = GetCombatGameplay();
        // Written as a negated comparison so that NaN also destroys at once, like zero and
        // negative times.
        if (!(fadeSeconds > 0.0f)) {
            // An accessory that is already fading keeps its running fade; it is not started again
            // with the new time.
            accessory->Destroy();
        } else if (!gameplay.HasDerez(*accessory)) {
            WriteSyncTraceNameLine(world, "CoInventory removing accessory", holder != nullptr ? holder->CStr() : "",
                                   accessory->CStr());
            gameplay.AddDerez(*accessory, fadeSeconds);
        }
    }
    m_accessories.RemoveAt(index);
}

void CoInventory::RemoveAccessoryByName(const Name& name, float fadeSeconds) {
    const int32_t index = FindAccessory(name);
    if (index >= 0)
        RemoveAccessoryAt(uint32_t(index), fadeSeconds);
}

// Name and joint must both match, which tells apart accessories that share a name on different
// joints. Only the first match goes.
void CoInventory::RemoveAccessory(const AccessoryInfo& accessory, float fadeSeconds) {
    for (uint32_t i = 0; i < m_accessories.Count(); ++i) {
        const AccessoryInfo& worn = m_accessories[i].description;
        if (worn.accessoryName == accessory.accessoryName && worn.joint == accessory.joint) {
            RemoveAccessoryAt(i, fadeSeconds);
            return;
        }
    }
}

// Destroys at once with no fade, unlike RemoveAccessoryAt. Records attached with fromOutfit false
// stay.
void CoInventory::RemoveOutfitAccessories() {
    for (uint32_t i = m_accessories.Count(); i-- > 0;) {
        AccessoryRecord& record = m_accessories[i];
        if (!record.fromOutfit)
            continue;
        record.attachmentPoint.Release();
        if (Entity* accessory = LiveEntity(record.entity))
            accessory->Destroy();
        m_accessories.RemoveAt(i);
    }
}

// Enabling searches the current outfit's list and attaches with force, so no chance is drawn. It
// passes fromOutfit false, so the accessory survives the next outfit change. Disabling removes
// every record of the name, whatever attached it.
bool CoInventory::EnableAccessory(const Name& name, bool enable) {
    if (enable) {
        const Outfit* outfit = m_outfit.Get();
        if (outfit == nullptr)
            return false;
        bool made = false;
        // If several entries share the name, each attach replaces the one before, and the result
        // reports only the last attempt.
        for (const AccessoryInfo& accessory : outfit->accessories)
            if (accessory.accessoryName == name)
                made = AttachAccessory(accessory, true, false) != nullptr;
        return made;
    }
    bool found = false;
    // Searches again from the start after each removal because the indexes shift. It ends because
    // every pass removes one record of that name.
    for (int32_t index = FindAccessory(name); index >= 0; index = FindAccessory(name)) {
        // A copy, so that the argument does not point into the array the call shrinks.
        const AccessoryInfo worn = m_accessories[uint32_t(index)].description;
        RemoveAccessory(worn, kAccessoryFadeSeconds);
        found = true;
    }
    return found;
}

// Turns the accessory into a free body: release the point, swap the transform for a rigid body,
// launch it, start its fade, tell the entity. Without a valid RigidBody the record stays as it is;
// otherwise it is removed even if the entity is already gone.
void CoInventory::DropAccessory(uint32_t index, const vec3& direction) {
    if (index >= m_accessories.Count() || !m_accessories[index].description.rigidBody.IsValid())
        return;
    AccessoryRecord& record = m_accessories[index];
    record.attachmentPoint.Release();
    Entity* accessory = LiveEntity(record.entity);
    if (accessory != nullptr) {
        const AccessoryInfo& description = record.description;
        accessory->keepWhenOutOfWorld = false;
        // Taken before the transform component is destroyed, then handed to the body so that the
        // piece starts where it hung.
        const Transform placement = AbsTransformOf(*accessory);
        if (CoTransform* transform = accessory->GetCoTransform())
            Component::Destroy(transform);
        auto* body = new CoPhysicsRigidBody(description.rigidBody, kLAYER_Debris);
        body->GetImpactEffects() = description.impactEffects;
        body->SetAbsTransform(placement);
        // The entity takes the body only on success, so a refused one is deleted here. The null
        // pointer then skips the launch but not the draws below.
        if (!accessory->AddComponent(body)) {
            delete body;
            body = nullptr;
        }

        const float length = direction.Length();
        // The launch is half the given direction and half the detach direction, normalised. For
        // direction (0, 2, 0) and detach direction (1, 0, 0) that gives about (0.71, 0.71, 0); the
        // speed is 5 * 2 = 10, so (7.1, 7.1, 0) is added to the holder's velocity.
        const vec3 unit = length < kShortDirection ? direction : direction / length;
        const vec3 launch = (unit * 0.5f + description.GetDetachDirection() * 0.5f).SafeNormalize();
        Entity* holder = GetEntity();
        const auto* holderPhysics =
            holder != nullptr ? RTTICast<CoPhysics>(holder->GetCachedComponent(kEntityCache_Physics)) : nullptr;
        const vec3 carried = holderPhysics != nullptr ? holderPhysics->GetVelocity() : vec3();
        RandomGenerator& random = GetRNG();
        // Drawn into locals because C++ does not fix the order in which call arguments are
        // evaluated. The first draw spins z and the last one x; a unit draw of 0.4 gives a spin of
        // 2. They are taken even without a body, so the generator advances equally.
        const uint32_t a = random.Next();
        const uint32_t b = random.Next();
        const uint32_t c = random.Next();
        if (body != nullptr) {
            body->SetVelocity(carried + launch * (kDropSpeed * length));
            body->SetAngularVelocity(vec3(kDropSpin * RandomGenerator::UnitFloatFromDraw(c),
                                          kDropSpin * RandomGenerator::UnitFloatFromDraw(b),
                                          kDropSpin * RandomGenerator::UnitFloatFromDraw(a)));
        }
        CombatGameplay& gameplay = GetCombatGameplay();
        if (!gameplay.HasDerez(*accessory))
            gameplay.AddDefaultDerez(*accessory);
        SendMessage(new AccessoryDroppedMessage(), accessory);
    }
    m_accessories.RemoveAt(index);
}

// Each detachable accessory costs three direction draws, even one that DropAccessory then leaves
// alone for want of a RigidBody.
void CoInventory::DropDetachableAccessories() {
    RandomGenerator& random = GetRNG();
    for (uint32_t i = m_accessories.Count(); i-- > 0;) {
        // The index is checked again because the list may have become shorter by more than one
        // record during a drop.
        if (i >= m_accessories.Count() || !m_accessories[i].description.canBeDetached)
            continue;
        // The order z, y, x is part of the draw sequence. Draws of 0.75, 0.5 and 0.25 give z =
        // 0.5, y = 0.5 and x = -0.5, so y is not negative while x and z can point either way.
        const float z = 2.0f * random.UnitFloat() - 1.0f;
        const float y = random.UnitFloat();
        const float x = 2.0f * random.UnitFloat() - 1.0f;
        DropAccessory(i, vec3(x, y, z));
    }
}

// Moves the accessories on the given joint or below it over to the gib, or destroys them. Records
// whose entity is gone are passed over and stay.
void CoInventory::DetachDismemberedAccessories(const Name& joint, Entity* gib) {
    CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
    if (skeleton == nullptr)
        return;
    for (uint32_t i = 0; i < m_accessories.Count();) {
        AccessoryRecord& record = m_accessories[i];
        const AccessoryInfo& description = record.description;
        Entity* accessory = LiveEntity(record.entity);
        if (accessory == nullptr || !skeleton->IsJointInSubtree(description.joint, joint)) {
            ++i;
            continue;
        }
        record.attachmentPoint.Release();
        // A skinned accessory cannot move over, since its skeleton is parented to the holder's.
        if (gib == nullptr || description.destroyOnGib || description.skinned) {
            accessory->Destroy();
        } else {
            CoTransform* transform = accessory->GetCoTransform();
            CoSkeleton* gibSkeleton = CoSkeleton::Of(gib);
            const bool placed = transform != nullptr && gibSkeleton != nullptr &&
                                gibSkeleton->AttachToJoint(*transform, description.joint, AccessoryOffset(description));
            // When the gib has no skeleton or refuses the joint, the accessory hangs on the gib's
            // transform instead.
            if (!placed && transform != nullptr)
                transform->SetParent(gib->GetCoTransform());
            GetCombatGameplay().CopyDerez(*accessory, *gib);
            // The local gore option only hides: the gib itself stays.
            if (!IsGoreOptionOn())
                if (CoRenderMesh* mesh = CoRenderMesh::Of(gib))
                    mesh->SetVisible(false);
        }
        // Swap removal: the last record takes this place and is looked at next.
        const uint32_t last = m_accessories.Count() - 1;
        // Removing index 1 of 4 moves record 3 into place 1, and the loop then looks at 1 again.
        // The test keeps the last record from being moved onto itself.
        if (i != last)
            m_accessories[i] = std::move(m_accessories[last]);
        m_accessories.RemoveAt(last);
    }
}

}  // namespace Yx
