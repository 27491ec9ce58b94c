// Outfits ("Outft" resources): how a character looks. An outfit replaces
// materials of the character's meshes, each by weighted candidates, and
// lists accessories (meshes, optionally physical and detachable) to attach
// to the character's joints. The inventory component and the cutscene
// command that dresses an actor apply them; the records only hold data.
//
// Ownership: outfits belong to the resource system. Plain data.
#pragma once

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/tuple.h"
#include "core/vec3.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "physics/components/impact_effects_data.h"
#include "physics/components/physics_rigid_body.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// A material of the character to its replacement candidates and weights.
using WeightedMaterial = Tuple<MaterialRef, float>;
using MaterialOverrides = HashTable<MaterialRef, Array<WeightedMaterial>>;

struct AccessoryInfo : Object {
    YX_RECORD_DECLARE(AccessoryInfo)
public:
    static const AttributeList& GetAttributeList();

    const vec3& GetDetachDirection() const { return detachDirection; }
    // Stores the direction normalised; a (near) zero vector as given.
    void SetDetachDirection(const vec3& direction);

    Name accessoryName;
    PrototypeRef prototype;
    RsRef<PhysicsRigidBody> rigidBody;
    MeshSetRef meshSet;
    MaterialOverrides materials;
    ImpactEffectsData impactEffects;
    Name joint;
    Name attachmentPoint;
    float probability = 0.0f;
    vec3 posOffset{0.0f, 0.0f, 0.0f};
    vec3 rotOffset{0.0f, 0.0f, 0.0f};  // Euler angles
    bool canBeDetached = false;
    bool skinned = false;
    bool shadowCaster = false;
    bool destroyOnGib = false;

private:
    vec3 detachDirection{0.0f, 1.0f, 0.0f};
};

struct Outfit : Object {
    YX_RECORD_DECLARE(Outfit)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    MaterialOverrides materials;
    Array<AccessoryInfo> accessories;
};

}  // namespace Yx
