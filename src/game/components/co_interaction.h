// CoInteraction: marks an entity that another (as a rule a player's mech)
// can grab, man or operate. It keeps how the interaction is shown (hint
// line, HUD animation, sound), who may interact and from how far, and
// which entity is interacting now. The controller that starts an
// interaction fills the interacting entity and starts the sound; this
// component answers that controller's questions, keeps the sound at the
// entity and ends the interaction, also when an impact on the entity
// allows it.
//
// Lock-step: the interacting entity and the answers are Game-world state;
// the sound is presentation, written and never read by the simulation.
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/name.h"
#include "dialogue/line_codes/line_code.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"

namespace Yx {

class CoInteraction : public Component {
    YX_RTTI_DECLARE(CoInteraction)
public:
    // The base of the interaction's states (the states come from
    // prototypes).
    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    public:
        // The interaction ended (EndInteraction); up to the derived states.
        virtual void OnInteractionEnded() {}
    };

    static const AttributeList& GetAttributeList();
    static CoInteraction* Of(const Entity* entity);

    CoInteraction();

    // A BeginImpactReflexMessage whose second flag is set ends an
    // interaction in use.
    void HandleMessage(Message& message) override;
    // Keeps the sound at the entity.
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- The interaction interface, in slot order.
    virtual void SetOfferingEntity(Entity* entity);
    // Whether who may interact from squaredDistance (world units squared).
    virtual bool CanInteract(Entity* who, float squaredDistance);
    virtual bool IsInUse() const;
    virtual bool IsInUseQuery() const;
    virtual Entity* GetInteractingEntity() const;
    virtual bool HidesInteractor() const { return false; }
    virtual bool TakesOverMovement() const { return false; }
    virtual bool ShowsHintLine() const { return true; }
    virtual bool ShowsHudAnimation() const { return true; }
    virtual bool OverridesCamera() const { return false; }
    virtual bool KicksOutDuringCutscene() const { return kickOutDuringCS; }
    virtual bool BlocksWeapons() const { return false; }
    virtual bool AllowsLeaving() const { return true; }
    virtual void OnInteractionBegun(Entity* who) {}
    virtual void OnInteractionInput(Entity* who) {}
    virtual void ClearInteractingEntity();
    virtual void OnInteractionUpdated() {}
    // The closing notification EndInteraction sends (reason 0).
    virtual void OnInteractionClosed(int32_t reason) {}

    // Ends the interaction: the current state, the closing notification,
    // the interacting entity's controller (unless nested), then the
    // interacting entity is released and the sound stopped. Nothing while
    // no interacting entity lives.
    void EndInteraction();

    // ---- What the controller that starts an interaction fills.
    void SetInteractingEntity(Entity* entity) { m_interacting.Set(entity); }
    // The interaction sound at the entity, when a cue and an audio manager
    // exist; the handle is kept to follow and stop it.
    void StartInteractionSound();
    const SoundHandle& GetInteractionSound() const { return m_sound; }
    Entity* GetOfferingEntity() const { return m_offering.Peek(); }

    float GetInteractionDistance() const { return m_interactionDistance; }
    // Stores the distance (world units) and its square.
    void SetInteractionDistance(float distance);

    // Attributes.
    LineCode hintLineCode;
    Name hudAnimationName;
    SoundCue interactionSoundCue;
    bool loopInteractionSound = false;
    bool nestedInteraction = false;
    bool allowZTargeting = false;
    bool allowEnemy = false;
    bool disableInteraction = false;
    bool kickOutDuringCS = true;

private:
    EntityRef m_interacting;
    EntityRef m_offering;  // stored; read by nothing here
    SoundHandle m_sound;
    float m_interactionDistance = 7.0f;
    float m_interactionDistanceSquared = 49.0f;
};

}  // namespace Yx
