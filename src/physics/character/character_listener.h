// CharacterListener: connects one character proxy to the game. It edits the
// proxy's solver planes where the character's rules ask (immovable
// characters, characters and ragdolls sliding off each other, the landing
// of a descending character), applies the breakable and immovable rules to
// its pushes, and records contacts and pushes that it hands, once per step,
// to the character's event listeners (last registered first).
//
// Ownership: created and destroyed by the character with its proxy; it
// adds itself to the proxy and removes itself before it goes. Threading:
// constraint processing runs in the proxy's integration (a worker) and takes
// no lock; contact notifications may come from that worker and are recorded
// under the base's lock; everything else runs on the main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "physics/components/world_physics_listener.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_character_proxy.h"

namespace Yx {

class CharacterProxyOwner;
class PkRigidBody;
class YxCharacterProxy;

class CharacterListener final : public WorldPhysicsListener, public PkCharacterProxyListener {
public:
    // Layer 31, team mode 0, team 0, in world (null: in no world's list).
    CharacterListener(YxCharacterProxy& proxy, CharacterProxyOwner& owner, SimWorld* world);
    ~CharacterListener() override;
    CharacterListener(const CharacterListener&) = delete;
    CharacterListener& operator=(const CharacterListener&) = delete;

    // ---- The physics listener.
    PkWorldObject* GetTrackedObject() const override;
    void Dispatch() override;
    void SetEnabled(bool) override {}
    void OnFilterChanged(uint32_t, uint32_t) override {}

    // ---- The proxy's notifications.
    void ProcessConstraints(PkCharacterProxyBase& proxy, PkSurfaceConstraint* constraints, int count) override;
    void ContactPointAdded(PkCharacterProxyBase& proxy, const PkRootContactPoint& point) override;
    void ContactPointRemoved(PkCharacterProxyBase& proxy, const PkRootContactPoint& point) override;
    void CharacterInteraction(PkCharacterProxyBase& proxy, PkCharacterProxyBase& other,
                              const PkRootContactPoint& point) override;
    void ObjectInteraction(PkCharacterProxyBase& proxy, const PkCharacterObjectInteraction& interaction,
                           PkCharacterImpulse& impulse) override;

    const Array<PhysicsContact>& AddedContacts() const { return m_added; }
    const Array<PhysicsContact>& RemovedContacts() const { return m_removed; }
    const Array<PhysicsContact>& CharacterContacts() const { return m_characters; }
    const Array<CharacterPushRecord>& Pushes() const { return m_pushes; }

private:
    bool FilterPasses(uint32_t otherWord) const;
    vec3 ToWorld(const vec3& physics) const;
    void RecordContact(Array<PhysicsContact>& into, const PkRootContactPoint& point);

    YxCharacterProxy& m_proxy;
    CharacterProxyOwner& m_owner;
    Array<PhysicsContact> m_added;
    Array<PhysicsContact> m_removed;
    Array<PhysicsContact> m_characters;
    Array<CharacterPushRecord> m_pushes;
    Array<const PkRigidBody*> m_pushedThisStep;
    Array<const PkRigidBody*> m_pushedLastStep;
};

}  // namespace Yx
