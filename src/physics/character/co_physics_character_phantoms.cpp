// The character's extra phantoms: capsules that follow joints of a skeleton
// (co_physics_character.h), their records, build, placement and filter
// words.
#include <bit>
#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/rig_record_block.h"
#include "animation/skeleton.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

namespace {

// A filter word as composed here holds the layer in bits 0-4, sub-part in 5-9, excluded sub-part
// in 10-14, team bits in 15-20 and system group from bit 21 up. That leaves 11 bits for the group,
// so a group number above 2047 would lose its high bits in the shift.
constexpr uint32_t kPhantomGroupShift = 21;
// The capsule keeps layer, team mode and team; sub-part 26, excluded 0.
constexpr uint32_t kCapsuleKeep = 0x1F801Fu;
// 26 << 5 is 0x340. The phantoms' word is built the same way: 27 << 5 is 0x360, 26 << 10 is
// 0x6800, together 0x6B60.
constexpr uint32_t kCapsuleParts = 0x340u;
// A phantom: sub-part 27, excluding 26.
constexpr uint32_t kPhantomParts = 0x6B60u;
constexpr uint32_t kTeamBits = 0x1F8000u;
constexpr uint32_t kGroupBits = 0xFFE00000u;

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Reinterprets the bits rather than converting the number: the word 0x3F800000 becomes 1.0f.
float WordFloat(uint32_t word) { return std::bit_cast<float>(word); }

}  // namespace

// With attachPhantomsToParent set, the skeleton comes from the parent's entity. There is no
// fallback to the character's own skeleton when the parent is missing. Callers must handle a null
// result.
Skeleton* CoPhysicsCharacter::PhantomSkeleton() const {
    const Entity* entity = GetEntity();
    if (entity != nullptr && attachPhantomsToParent) {
        const CoTransform* parent = GetParent();
        entity = parent != nullptr ? parent->GetEntity() : nullptr;
    }
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    return skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
}

// Appends one record to m_extraPhantoms per listed joint that is found both in the rig and in its
// ragdoll table; other names are skipped silently. It creates no physics objects and does not look
// for existing records, so BuildExtraPhantoms has to remove the previous import before calling it.
void CoPhysicsCharacter::ImportRagdollPhantoms() {
    Skeleton* skeleton = PhantomSkeleton();
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    if (rig == nullptr || !rig->HasRagdollJointTable() || ragdollJointsToImportAsPhantoms.IsEmpty())
        return;
    const Array<RigRecord>& table = rig->RagdollJointTable();
    m_extraPhantoms.Reserve(m_extraPhantoms.Count() + ragdollJointsToImportAsPhantoms.Count());
    for (const Name& name : ragdollJointsToImportAsPhantoms) {
        const int32_t joint = rig->FindJoint(name);
        if (joint == Rig::kNoJoint || joint >= rig->JointCount())
            continue;
        // Word 0 of an entry is the joint index, words 1-3 the capsule start, 4-6 its end and 7
        // its radius. The first entry for a joint wins, because the loop breaks after appending.
        for (const RigRecord& entry : table) {
            if (entry.words[0] != uint32_t(joint))
                continue;
            ExtraPhantom record;
            record.attachJoint = name;
            record.attachOffset = vec3();
            record.attachRotation = quat::Identity();
            record.capsule.start = vec3(WordFloat(entry.words[1]), WordFloat(entry.words[2]), WordFloat(entry.words[3]));
            record.capsule.end = vec3(WordFloat(entry.words[4]), WordFloat(entry.words[5]), WordFloat(entry.words[6]));
            record.capsule.radius = WordFloat(entry.words[7]);
            record.layer = kLAYER_ExtraCharacterPhantoms;
            m_extraPhantoms.PushBack(record);
            break;
        }
    }
}

void CoPhysicsCharacter::ReleaseExtraPhantoms() {
    for (ExtraPhantom& extra : m_extraPhantoms) {
        if (extra.phantom == nullptr)
            continue;
        // The phantom leaves its world before the reference held here is dropped.
        if (extra.phantom->World() != nullptr)
            extra.phantom->World()->RemoveObject(extra.phantom);
        PkRelease(extra.phantom);
        extra.phantom = nullptr;
    }
    // The records the last import appended go with them.
    while (m_importedPhantoms > 0 && !m_extraPhantoms.IsEmpty()) {
        // Popping from the end relies on imported records staying behind the authored ones. With 2
        // authored and 3 imported records, three pops leave the 2 authored ones, now without
        // phantoms but ready for another build.
        m_extraPhantoms.RemoveAt(m_extraPhantoms.Count() - 1);
        --m_importedPhantoms;
    }
    m_importedPhantoms = 0;
}

void CoPhysicsCharacter::BuildExtraPhantoms() {
    Skeleton* skeleton = PhantomSkeleton();
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    if (rig == nullptr)
        return;
    // A second build replaces the first: one set of phantoms only.
    ReleaseExtraPhantoms();
    // Counted after the release, so records of an earlier import are not mistaken for authored
    // ones.
    const uint32_t authored = m_extraPhantoms.Count();
    ImportRagdollPhantoms();
    m_importedPhantoms = m_extraPhantoms.Count() - authored;
    if (m_extraPhantoms.IsEmpty())
        return;
    Entity* entity = GetEntity();
    TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    // Each build that gets this far asks for a new group, or uses 0 without a filter. The capsule
    // and its phantoms share it, so the excluded sub-part 26 in a phantom's word refers to this
    // character's capsule.
    const uint32_t group = filter != nullptr ? filter->GetNewSystemGroup(entity->GetWorld()) : 0u;
    SetCollisionFilter((group << kPhantomGroupShift) | (GetCollisionFilter() & kCapsuleKeep) | kCapsuleParts);

    for (ExtraPhantom& extra : m_extraPhantoms) {
        const Capsule& c = extra.capsule;
        // The layer must fit its five bits, or it would spill into the sub-part field. A zero
        // radius is accepted. A refused record stays in the array with a null phantom, which the
        // other loops skip.
        if (extra.layer > 31 || !Finite(c.start) || !Finite(c.end) || !std::isfinite(c.radius) || c.radius < 0.0f) {
            Trace::Printf(TT_Physics, TL_Error,
                          "CoPhysicsCharacter of %s: extra phantom on %s refused (layer %u, capsule not finite or "
                          "negative radius)",
                          entity->CStr(), extra.attachJoint.CStr(), extra.layer);
            continue;
        }
        const int32_t joint = rig->FindJoint(extra.attachJoint);
        extra.jointIndex = uint16_t(joint >= 0 && joint < rig->JointCount() ? joint : Rig::kNoJoint);
        PkCapsuleShape* shape = PkCapsuleShape::Create(c.start, c.end, c.radius);
        if (shape == nullptr)
            continue;
        // For group 3 and layer 5 the word is 0x600000 | 0x5 | 0x6B60 = 0x606B65.
        extra.phantom = PkShapePhantom::Create(PkPhantomType::SimpleShape, shape, Transform{},
                                               (group << kPhantomGroupShift) | extra.layer | kPhantomParts);
        // Drops the local shape reference whether or not the phantom was created.
        PkRelease(shape);
        if (extra.phantom == nullptr)
            continue;
        extra.phantom->SetProperty(kPhysProp_TriggerPointPhantom, 1);
        extra.phantom->SetProperty(kPhysProp_Component, 1);
        extra.phantom->SetProperty(kPhysProp_CharacterExtra, 1);
        // The cast to Component comes first because a base pointer can differ from this; whoever
        // reads the user data must convert it back to Component*.
        extra.phantom->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(this)));
    }

    KitPhysicsWorld* physics = PhysicsOf();
    PkWorld* kit = GetKitWorld() != nullptr && physics != nullptr ? physics->GetKitWorld() : nullptr;
    if (kit != nullptr) {
        // A pending position has not reached the proxy yet, so the entity's position is converted
        // to physics space instead. Otherwise the proxy's own position is used directly.
        const vec3 at = (GetPendingFlags() & kPending_Position) != 0 || m_proxy == nullptr
                            ? physics->WorldToPhysics(GetAbsPosition())
                            : m_proxy->Position();
        // Placed before being added, so the phantoms do not enter the world at the default
        // transform they were created with.
        PlaceExtraPhantoms(GetAbsOrientation(), at);
        for (ExtraPhantom& extra : m_extraPhantoms)
            if (extra.phantom != nullptr)
                kit->AddObject(extra.phantom);
    } else if (entity->hibernated && physics != nullptr && physics->GetTileManager() != nullptr) {
        // The hibernation record covers the new phantoms.
        PhysicsTileManager* tiles = physics->GetTileManager();
        const Box3 bounds = ComputeWorldBounds();
        tiles->RemoveHibernated(*entity);
        tiles->HibernateEntity(*entity, bounds);
    }
}

// Chains three frames: attachment offset into joint, joint into model, model into world. The
// position must already be in physics space. Example: joint at (0,0,50) unrotated, offset
// (10,0,0), character at (100,0,0) turned 180 degrees about z. The model position (10,0,50) turns
// to (-10,0,50), and the phantom lands at (90,0,50).
void CoPhysicsCharacter::PlaceExtraPhantoms(const quat& rotation, const vec3& position) {
    Skeleton* skeleton = PhantomSkeleton();
    if (skeleton == nullptr || m_extraPhantoms.IsEmpty())
        return;
    SkeletonPose& pose = skeleton->GetPose();
    for (ExtraPhantom& extra : m_extraPhantoms) {
        if (extra.phantom == nullptr)
            continue;
        // A joint the rig lacks is taken as the character's frame.
        vec3 jointPosition;
        quat jointRotation = quat::Identity();
        // The bounds test also covers a pose with fewer joints than the index expects.
        if (extra.jointIndex != Rig::kNoJoint && int32_t(extra.jointIndex) < pose.JointCount()) {
            const JointTransform& model = pose.GetModelTransform(extra.jointIndex);
            jointPosition = model.translation.xyz();
            jointRotation = model.rotation;
        }
        const vec3 modelPosition = jointPosition + quat::Rotate(extra.attachOffset, jointRotation);
        const quat modelRotation = jointRotation * extra.attachRotation;
        quat worldRotation = rotation * modelRotation;
        // Multiplying rotations accumulates rounding error, so the product is brought back to unit
        // length.
        worldRotation.Normalize();
        extra.phantom->SetTransform(Transform{position + quat::Rotate(modelPosition, rotation), worldRotation});
    }
}

// Rebuilds each phantom's word from the character's current filter: team bits and group are
// copied, the layer comes from the record, and the sub-parts stay fixed. The capsule's own layer
// and sub-part are masked out.
void CoPhysicsCharacter::PushExtraPhantomFilters() {
    const uint32_t own = GetCollisionFilter();
    for (ExtraPhantom& extra : m_extraPhantoms) {
        if (extra.phantom == nullptr)
            continue;
        extra.phantom->SetFilterInfo((own & kTeamBits) | extra.layer | (own & kGroupBits) | kPhantomParts);
        // A phantom already in a world needs its filter refreshed there after the word changes;
        // one outside a world just keeps the new word.
        if (extra.phantom->World() != nullptr)
            extra.phantom->World()->UpdateFilter(*extra.phantom);
    }
}

}  // namespace Yx
