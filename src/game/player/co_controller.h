// The controller components: what decides what a unit does.
//
// CoController is the abstract base of every controller; its family fills
// the entity's controller slot. CoControllerAgent is the agent layer the AI
// controllers and the player controllers share (declared here, below the AI
// library, with the least behaviour; the AI completes it in place).
// CoControllerPlayer is the base of the player controllers: it keeps the
// entity the player interacts with and receives the camera registry's
// notifications.
//
// Threading: main thread only; an entity owns its controller.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"

namespace Yx {

class Entity;

class CoController : public Component {
    YX_RTTI_DECLARE(CoController)
public:
    // The base of the controllers' states.
    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    };
};

class CoControllerAgent : public CoController {
    YX_RTTI_DECLARE(CoControllerAgent)
public:
    // Runs Detach.
    void OnRemoved() override;

    // ---- The agent's operations; the least behaviour until the AI's own.
    // Takes control of entity (the controller's own entity by default).
    virtual void Possess(Entity* entity);
    // Lets go of the possessed entity and the targets.
    virtual void Detach();
    Entity* GetPossessed() { return m_possessed.Get(); }

protected:
    EntityRef m_possessed;
    EntityRef m_target;
    EntityRef m_leader;
    Name m_agentName;
    bool m_enabled = true;
    bool m_thinking = false;
    bool m_detached = false;
};

class CoControllerPlayer : public CoControllerAgent {
    YX_RTTI_DECLARE(CoControllerPlayer)
public:
    // The player controller of entity (its controller slot), or null.
    static CoControllerPlayer* Of(const Entity* entity);

    // ---- The interactor: the entity the player interacts with.
    bool HasInteractor() { return m_interactor.Get() != nullptr; }
    Entity* GetInteractor() { return m_interactor.Get(); }
    // Stores entity when it has an interaction component; else no change.
    virtual void SetInteractor(Entity* entity);
    virtual void ClearInteractor() { m_interactor.Reset(); }

    // ---- The camera registry's notifications (slot 0 to 3); nothing here.
    virtual void OnCameraAdded(Entity* camera, uint32_t slot) {}
    virtual void OnCameraRemoved(Entity* camera, uint32_t slot) {}
    // camera: null when no slot is left in effect.
    virtual void OnActiveCameraChanged(Entity* camera, uint32_t slot) {}

    // Half the side of the box the region listener watches (world units).
    virtual float GetRegionSize() const { return 10.0f; }

    const vec3& GroundPoint() const { return m_groundPoint; }
    bool GroundPointValid() const { return m_groundPointValid; }

protected:
    EntityRef m_interactor;
    vec3 m_groundPoint{0.0f, 0.0f, 0.0f};
    bool m_groundPointValid = false;
};

}  // namespace Yx
