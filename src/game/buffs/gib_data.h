// GibData ("GibData" resources, tag "Gibs"): how an entity shows damage
// and comes apart. Its damage states swap effects, meshes and collision as
// health falls (ordered from the lightest damage to the heaviest, their
// thresholds decreasing health fractions); its dismemberment parts say how
// each joint turns into a flying gib. The damageable reads both through
// combat's gameplay seam (gib_gameplay.cpp), which copies the fields.
//
// Threading: read on the loading thread, then read-only; a loaded record
// is owned by the resource system.
#pragma once
#include <cstdint>

#include "animation/rig.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/euler.h"
#include "core/name.h"
#include "core/range.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "physics/components/impact_effects_data.h"
#include "physics/components/physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "render/scene/data/material.h"
#include "resources/rs_ref.h"

namespace Yx {

struct GibDamageState;
struct GibDismembermentPart;

// One damage state: it applies while health / maximum health is at most
// its threshold.
struct DamageState : Object {
    YX_RECORD_DECLARE(DamageState)
public:
    static const AttributeList& GetAttributeList();

    // Copies the fields into combat's view.
    void CopyTo(GibDamageState& out) const;

    float threshold = 0.0f;  // health fraction [0, 1]
    RsRef<Effect> effect;
    RsRef<MeshSet> meshSet;
    RsRef<PhysicsRigidBody> rigidBody;
    Name effectJoint;
    vec3 effectOffset;
    Euler effectOrientation;
    Array<Name> jointsToDismember;
    SoundCue entranceSound;
};

// One joint that can break off, and the gib it becomes.
struct DismembermentInfo : Object {
    YX_RECORD_DECLARE(DismembermentInfo)
public:
    static const AttributeList& GetAttributeList();

    // Stores direction normalised; a vector shorter than 1e-5, or already
    // of unit length, is stored unchanged (UnitDirection).
    void SetDismembermentDirection(const vec3& direction);
    const vec3& GetDismembermentDirection() const { return dismembermentDirection; }

    void CopyTo(GibDismembermentPart& out) const;

    PrototypeRef prototype;
    CollisionLayer collisionLayer = kLAYER_FastDebris;
    RsRef<PhysicsRigidBody> rigidBody;
    RsRef<Rig> rig;
    RsRef<MeshSet> meshSet;
    RsRef<MeshSet> damagedMeshSet;
    RsRef<MeshSet> stumpCapMeshSet;
    ImpactEffectsData impactEffects;
    RsRef<Effect> partEffect;
    RsRef<Effect> jointEffect;
    vec3 jointEffectPosition;
    Euler jointEffectOrientation;
    vec3 dismembermentAngularVelocity;
    vec3 dismembermentDirection{0.0f, 1.0f, 0.0f};  // unit length
    float dismembermentMag = 0.0f;
    float damageImpulseFraction = 0.5f;
    float mass = 0.0f;  // 0: the body's own
    Name joint;
    vec3 posOffset;
    vec3 rotOffset;  // Euler angles
    float probability = 0.0f;
    Range<float> lifetime{4.0f, 5.0f};  // seconds
    float characterRammingDamage = 0.0f;
    bool liveDismemberment = false;
};

class GibData : public RTTIObject {
    YX_RTTI_DECLARE(GibData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    GibData();

    // The first read clears the rigid body of every part on the ghost
    // layer (such gibs collide with nothing); Cached makes it run once.
    void PostRead(TextInputDataStream& stream) override;

    Array<DismembermentInfo> dismembermentParts;
    Array<DamageState> damageStates;
    bool cached = false;
};

using GibDataResRef = RsRef<GibData>;

}  // namespace Yx
