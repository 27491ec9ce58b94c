// CoAttachCharacter: gives a mount (the parent) riders that are entities of
// their own. Once the parent has a transform, a team and (for riders on a
// joint) a skeleton, one character per entry is made from its prototype,
// parented to the transform or the joint, given the parent's team and
// stances, and optionally slaved to the parent's animations. Afterwards the
// riders follow the parent: team changes, hiding, buff-generator and turret
// messages are passed on, DestroyOnParentDeath riders die with it, idles
// can be shared and the parent weapon's modifier changes copied.
//
// Ownership: the characters are independent entities held by counted
// handles; destroying the component (or an entry) never destroys them;
// OnRemoved, a KilledMessage and a replacement do.
//
// Lock-step: creation, team, messages and the modifier copy are Game-world
// state. Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "animation/stance.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/object.h"
#include "resources/rs_ref.h"

namespace Yx {

class AnimMap;
class CoSkeleton;

// One rider: where and how it is attached, and its character once made.
struct AttachInfo : Object {
    YX_RECORD_DECLARE(AttachInfo)
public:
    static const AttributeList& GetAttributeList();

    // An entry that creates a character on a joint of the parent.
    bool NeedsJoint() const { return characterPrototype && !myAttachJoint.IsEmpty(); }

    Name myAttachJoint;  // empty: the parent's transform
    // A direction: the rider's rotation turns +Z onto it; zero: none.
    vec3 attachRotationOffset;
    vec3 attachPositionOffset;
    StanceRef characterStance;
    EntityRef character;
    RsRef<AnimMap> characterAnimMap;
    PrototypeRef characterPrototype;
    bool syncIdles = false;
    bool destroyOnParentDeath = false;
    // What the weapon-modifier copy last sent (the sums start at 1).
    float lastAttackRate = 1.0f;
    float lastDamage = 1.0f;
};

class CoAttachCharacter : public Component {
    YX_RTTI_DECLARE(CoAttachCharacter)
public:
    static const AttributeList& GetAttributeList();
    static CoAttachCharacter* Of(const Entity* entity);

    void HandleMessage(Message& message) override;
    // Destroys every character that still exists.
    void OnRemoved() override;
    void Tick(float dt) override;
    void OnSiblingAdded(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // Creates and attaches the character of entry (skeleton: the parent's,
    // or null).
    void SpawnCharacter(CoSkeleton* skeleton, AttachInfo& entry);
    // The first entry whose joint is joint gets prototype and a new
    // character (its old one destroyed). Nothing, logged, when the parent
    // lacks the transform, team or (for a joint) skeleton creation needs.
    void ReplaceCharacter(const Name& joint, RTTIPrototype* prototype);
    // Copies the change of the parent weapon's modifier sums since the last
    // copy to every rider's current weapon.
    void SendWeaponModifiers();

    bool IsAttached() const { return m_attached; }

    // Attributes.
    StanceRef myStance;
    Array<AttachInfo> characterAttachInfo{kMEMTAG_Gameplay};
    bool syncWeaponModifiers = false;

private:
    // Creates every character when sibling completes what the entries need.
    void TryAttach(const Component& sibling);
    void SetParentStance(class CoLocomotionAnimation& locomotion) const;

    bool m_attached = false;
};

}  // namespace Yx
