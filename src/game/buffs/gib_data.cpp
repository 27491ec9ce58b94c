/*
 * Holds the authored description of how an entity comes apart: the parts that can break off and
 * the states it enters as damage grows. The attribute lists tie text keys to fields, and once a
 * record has been read GibData::PostRead adjusts its parts. The two CopyTo methods hand a part or
 * a state to GibDismembermentPart or GibDamageState, whose field names partly differ. GibData
 * registers itself as a text record resource while statics are initialised.
 */
#include "game/buffs/gib_data.h"

#include "core/trace.h"
#include "game/combat/combat_gameplay_data.h"
#include "game/combat/data/unit_direction.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (the 32-bit layout it was
// first made from).
constexpr uint32_t kDeclaredGibDataSize = 36;
constexpr uint32_t kGibDataVersion = 1;

// These wrappers give the attribute list plain functions to call. The direction pair goes through
// the member setter, so a value from text is treated like one set by code.
vec3 DirectionOf(const DismembermentInfo& part) { return part.GetDismembermentDirection(); }
void SetDirectionOf(DismembermentInfo& part, const vec3& direction) { part.SetDismembermentDirection(direction); }
// The Bindpose key uses this pair and the Rig key the member itself, but both end in part.rig: if
// a record has both keys, the one applied last stays.
RsRef<Rig> RigOf(const DismembermentInfo& part) { return part.rig; }
void SetRigOf(DismembermentInfo& part, const RsRef<Rig>& rig) { part.rig = rig; }

}  // namespace

YX_RECORD_DEFINE(DamageState)
YX_RECORD_DEFINE(DismembermentInfo)
YX_RTTI_DEFINE(GibData, RTTIObject)

const AttributeList& DamageState::GetAttributeList() {
    // A local static is built on the first call, so the list can be requested during static
    // initialisation, whatever the order of the source files.
    static AttributeListHolder holder;
    return holder.Get<DamageState, Object>([](AttributeDeclarer<DamageState>& d) {
        d.Member("Threshold", &DamageState::threshold)
            .SetDescription("The percent of damage at which point this effect kicks in");
        d.Member("Effect", &DamageState::effect).SetDescription("The looping effect to play when in this damage state");
        d.Member("MeshSet", &DamageState::meshSet)
            .SetDescription("The new visual mesh to use when in this damage state");
        d.Member("RigidBody", &DamageState::rigidBody)
            .SetDescription("The new collision mesh to use when in this damage state");
        d.Member("EffectJoint", &DamageState::effectJoint).SetDescription("The joint at which to attach the Effect");
        d.Member("EffectOffset", &DamageState::effectOffset)
            .SetDescription("The positional offset at which to attach the Effect");
        d.Member("EffectOrientation", &DamageState::effectOrientation)
            .SetDescription("The rotational offset at which to attach the Effect");
        d.Member("JointsToDismember", &DamageState::jointsToDismember)
            .SetDescription("A list of joints to dismember when going into this state");
        d.Member("EntranceSound", &DamageState::entranceSound)
            .SetDescription("Sound to play when the entity enters this damage state");
    });
}

// Names change on the way: effect becomes loopingEffect, meshSet becomes visualMesh and rigidBody
// becomes collisionMesh. A field added to DamageState must be added here as well, or its value
// never reaches out.
void DamageState::CopyTo(GibDamageState& out) const {
    out.threshold = threshold;
    out.loopingEffect = effect;
    out.visualMesh = meshSet;
    out.collisionMesh = rigidBody;
    out.effectJoint = effectJoint;
    out.effectOffset = effectOffset;
    out.effectOrientation = effectOrientation;
    out.jointsToDismember = jointsToDismember;
    out.entranceSound = entranceSound;
}

// Writing the field directly would skip UnitDirection, and CopyTo passes on whatever is stored
// without correcting it.
void DismembermentInfo::SetDismembermentDirection(const vec3& direction) {
    dismembermentDirection = UnitDirection(direction);
}

const AttributeList& DismembermentInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DismembermentInfo, Object>([](AttributeDeclarer<DismembermentInfo>& d) {
        using D = DismembermentInfo;
        d.Member("CollisionLayer", &D::collisionLayer)
            .SetDescription("The layer in which to put the newly spawned gib");
        d.Member("Prototype", &D::prototype)
            .SetDescription("Prototype to use for the newly spawned gib - will ignore rigid body and mesh attributes");
        d.Member("RigidBody", &D::rigidBody).SetDescription("The rigid body to use for the newly spawned gib");
        // The rig's name in older data: read, never written.
        d.Accessor<RsRef<Rig>>("Bindpose", &RigOf, &SetRigOf).ClearFlags(kATTR_Write);
        d.Member("Rig", &D::rig).SetDescription("The bindpose to use for ragdolling the gib");
        d.Member("MeshSet", &D::meshSet).SetDescription("The visual mesh to use for the newly spawned gib");
        d.Member("DamagedMeshSet", &D::damagedMeshSet)
            .SetDescription(
                "The visual mesh to swap in to make the 'gib' appear damaged, while still attached to the vehicle.");
        // The help text repeats DamagedMeshSet's: it is the data's own.
        d.Member("StumpCapMeshSet", &D::stumpCapMeshSet)
            .SetDescription(
                "The visual mesh to swap in to make the 'gib' appear damaged, while still attached to the vehicle.");
        d.Member("ImpactEffects", &D::impactEffects).SetDescription("Effects to spawn when the gib hits the ground.");
        d.Member("PartEffect", &D::partEffect).SetDescription("The effect to attach to the gib upon dismemberment.");
        d.Member("JointEffect", &D::jointEffect)
            .SetDescription("The effect to attach to the joint upon dismemberment.");
        d.Member("JointEffectPosition", &D::jointEffectPosition)
            .SetDescription("The orientation of the joint effect relative to the joint.");
        d.Member("JointEffectOrientation", &D::jointEffectOrientation)
            .SetDescription("The orientation of the joint effect relative to the joint.");
        d.Member("DismembermentAngularVelocity", &D::dismembermentAngularVelocity)
            .SetDescription("The angular velocity of the gib.");
        // Reading the attribute back gives the result of UnitDirection, not the authored vector.
        // The strength of the kick therefore belongs in DismembermentMag and not in the length of
        // this value.
        d.Accessor<vec3>("DismembermentDirection", &DirectionOf, &SetDirectionOf)
            .SetDescription("The direction in which to kick the gib upon dismemberment.");
        d.Member("DismembermentMag", &D::dismembermentMag)
            .SetDescription("The magnitude along the dismemberment direction.");
        d.Member("DamageImpulseFraction", &D::damageImpulseFraction)
            .SetDescription("The fraction of the damage impulse to apply to the gib.");
        d.Member("Mass", &D::mass).SetDescription("A user specifiable mass override.");
        d.Member("Joint", &D::joint).SetDescription("The joint to gib.");
        d.Member("PosOffset", &D::posOffset).SetDescription("Positional offset");
        d.Member("RotOffset", &D::rotOffset).SetDescription("Rotational offset in euler angles");
        d.Member("Probability", &D::probability).SetDescription("The probability of this joint gibbing during death.");
        d.Member("Lifetime", &D::lifetime).SetDescription("A range of possible gib lifetimes.");
        d.Member("LiveDismemberment", &D::liveDismemberment)
            .SetDescription("Weather this joint can be gibbed while the entity is still alive.");
        d.Member("CharacterRammingDamage", &D::characterRammingDamage)
            .SetDescription("Damage applied to struck characters.");
    });
}

// Fills out field by field, so anything new in DismembermentInfo needs its own line here. The rig
// arrives under the name bindpose.
void DismembermentInfo::CopyTo(GibDismembermentPart& out) const {
    out.prototype = prototype;
    out.collisionLayer = collisionLayer;
    out.rigidBody = rigidBody;
    out.bindpose = rig;
    out.meshSet = meshSet;
    out.damagedMeshSet = damagedMeshSet;
    out.stumpCapMeshSet = stumpCapMeshSet;
    out.impactEffects = impactEffects;
    out.partEffect = partEffect;
    out.jointEffect = jointEffect;
    out.jointEffectPosition = jointEffectPosition;
    out.jointEffectOrientation = jointEffectOrientation;
    out.dismembermentAngularVelocity = dismembermentAngularVelocity;
    out.dismembermentDirection = dismembermentDirection;
    out.dismembermentMag = dismembermentMag;
    out.damageImpulseFraction = damageImpulseFraction;
    out.mass = mass;
    out.joint = joint;
    out.posOffset = posOffset;
    // The record keeps the angles as authored, which is also what its attribute reads and writes;
    // the conversion happens on each copy.
    out.rotOffset = Euler(rotOffset);
    out.probability = probability;
    out.lifetime = lifetime;
    out.characterRammingDamage = characterRammingDamage;
    out.liveDismemberment = liveDismemberment;
}

GibData::GibData() : dismembermentParts(kMEMTAG_Gameplay), damageStates(kMEMTAG_Gameplay) {}

// Takes the rigid body away from parts on the ghost layer, once per object. With three parts of
// which the second is on kLAYER_Ghost, the second ends with an empty rigidBody, the other two keep
// theirs, and cached turns true. A further call runs the base step and returns at the test.
void GibData::PostRead(TextInputDataStream& stream) {
    RTTIObject::PostRead(stream);
    if (cached)
        return;
    // Layer and body are separate keys, so the test waits until the whole record is read; made
    // while reading, it would depend on the order of the keys.
    for (DismembermentInfo& part : dismembermentParts)
        if (part.collisionLayer == kLAYER_Ghost)
            part.rigidBody = RsRef<PhysicsRigidBody>();
    cached = true;
}

const AttributeList& GibData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<GibData, RTTIObject>([](AttributeDeclarer<GibData>& d) {
        // The elements of both arrays are records with attribute lists of their own, defined
        // above.
        d.Member("DismembermentParts", &GibData::dismembermentParts);
        d.Member("DamageStates", &GibData::damageStates);
        // Set by the first read; never read from text.
        d.Member("Cached", &GibData::cached).ClearFlags(kATTR_Read).AddFlags(kATTR_Extra);
    });
}

Rs_Descriptor& GibData::StaticRsDescriptor() {
    // Being local, the descriptor is complete before it is registered, even when the first call
    // comes from another file's static initialiser.
    static Rs_Descriptor descriptor{"GibData",
                                    "Gibs",
                                    "Describes how to dismember an entity",
                                    kDeclaredGibDataSize,
                                    kRsCategoryGameData,
                                    kRsFlagUnloadUnreferenced,
                                    kGibDataVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<GibData>(kMEMTAG_GameRsrc)};
    // Held in a static so that Register runs once, however often this method is called; callers
    // get the reference that Register returned.
    static Rs_Descriptor& registered = RsTextRecord<GibData>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_gibDataDescriptor = GibData::StaticRsDescriptor();

}  // namespace Yx
