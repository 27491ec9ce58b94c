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

#include "core/hash_table.h"
#include "core/name.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"

namespace Yx {

class ControllerState;
class Entity;
class Hud;
class Message;
class RegionListener;

class CoController : public Component {
    YX_RTTI_DECLARE(CoController)
public:
    // The base of the controllers' states.
    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    };

    // ---- Cutscenes. Whether a cutscene may hold the controller in its
    // cutscene state (no by default: player controllers are only told that
    // a cutscene runs), that state's name, the state to restore afterwards
    // (the current one's type name by default) and whether the machine
    // re-selects its best state once restored.
    virtual bool AcceptsCutsceneControl() const { return false; }
    virtual Name GetCutsceneStateName() const { return Name(); }
    virtual Name GetCutsceneRestoreStateName() const;
    virtual bool ReselectsAfterCutscene() const { return false; }
};

class CoControllerAgent : public CoController {
    YX_RTTI_DECLARE(CoControllerAgent)
public:
    static const AttributeList& GetAttributeList();

    // Runs Detach, then releases the facing-request slots.
    void OnRemoved() override;
    // Turns the impact-reflex messages into BeginImpactReflex and
    // EndImpactReflex.
    void HandleMessage(Message& message) override;

    // ---- The agent's operations; the least behaviour until the AI's own.
    // Takes control of entity (the controller's own entity by default).
    virtual void Possess(Entity* entity);
    // Lets go of the possessed entity and the targets.
    virtual void Detach();
    Entity* GetPossessed() { return m_possessed.Get(); }

    // ---- Impact reflexes. duration: seconds. The flags are the message's,
    // in order (the first releases a held combat reservation).
    virtual void BeginImpactReflex(float duration, bool releaseReservation, bool flag) { m_inImpactReflex = true; }
    virtual void EndImpactReflex() { m_inImpactReflex = false; }
    bool IsInImpactReflex() const { return m_inImpactReflex; }

    // ---- Interactions (the least behaviour until the controllers' own).
    // Whether this controller's entity may interact with entity.
    virtual bool CanInteractWith(const Entity* entity) const { return true; }
    // The interaction with entity ended.
    virtual void OnInteractionEnded(Entity* entity) {}

    // ---- Cutscenes: the state to enter once released (PostCutsceneState
    // when set, else the controller type's default).
    Name GetPostCutsceneState() const;
    virtual Name GetDefaultPostCutsceneState() const { return Name(); }
    bool SkipsZTargetingRaycast() const { return skipZTargetingRaycast; }

    // The entity's position raised by 0.9375 times its physics bounding
    // box's height (without a physics transform the position itself); zero
    // without an entity or a transform.
    vec3 GetEyePosition() const;

    // The facing-request slots held in the entity's locomotion (-1: free);
    // the first is the head tracking's.
    static constexpr uint32_t kLookRequestCount = 3;
    int32_t GetLookRequest(uint32_t index) const { return index < kLookRequestCount ? m_lookRequests[index] : -1; }
    void SetLookRequest(uint32_t index, int32_t slot) {
        if (index < kLookRequestCount)
            m_lookRequests[index] = slot;
    }

    // ---- Prototype keys.
    bool skipZTargetingRaycast = false;
    Name postCutsceneState;

protected:
    EntityRef m_possessed;
    EntityRef m_target;
    EntityRef m_leader;
    Name m_agentName;
    bool m_enabled = true;
    bool m_thinking = false;
    bool m_detached = false;
    int32_t m_lookRequests[kLookRequestCount] = {-1, -1, -1};
    // Read by no gameplay yet.
    uint8_t m_agentFlags = 1;
    bool m_inImpactReflex = false;
};

class CoControllerPlayer : public CoControllerAgent {
    YX_RTTI_DECLARE(CoControllerPlayer)
public:
    // Declares no attributes of its own; its list is its parent's.
    static const AttributeList& GetAttributeList();
    // The ray length of the ground intersection (world units) and the
    // collision query it casts with.
    static constexpr float kGroundRayLength = 1000.0f;
    static constexpr uint32_t kGroundRayQuery = 22;
    // The layer of the region listener around the player.
    static constexpr int32_t kRegionLayer = 25;

    CoControllerPlayer();
    // Deletes the region listener and the HUD.
    ~CoControllerPlayer() override;
    // The player controller of entity (its controller slot), or null.
    static CoControllerPlayer* Of(const Entity* entity);

    // The agent's detach, then the region listener goes.
    void OnRemoved() override;
    // Lowers every countdown above 0 by one, clears the ground point's valid
    // flag and ticks the HUD.
    void Tick(float dt) override;
    // The entity's transform arriving makes the region listener (a box of
    // +-GetRegionSize about the entity, following it) in a simulation world;
    // so does a physics character arriving while there is none (the mech's
    // legs exchange dropped it).
    void OnSiblingAdded(Component& sibling) override;
    // Points the HUD at entity too.
    void Possess(Entity* entity) override;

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

    // Hides every HUD element (remembering the shown ones) or restores them.
    virtual void SetHUDHidden(bool hidden);
    // Half the side of the box the region listener watches (world units).
    virtual float GetRegionSize() const { return 10.0f; }
    // A new HUD for the controller's entity (the caller owns it); the
    // derived controllers make their own kind.
    virtual Hud* CreateHUD();
    Hud* GetHUD() const { return m_hud; }
    // Takes hud (owned from now on; the earlier one is deleted).
    void SetHUD(Hud* hud);

    // ---- The countdowns: counters lowered once per tick until 0.
    void SetCountdown(uint32_t key, int32_t ticks) { m_countdowns.Set(key, ticks); }
    // The counter of key; 0 without one.
    int32_t GetCountdown(uint32_t key) const;
    bool HasCountdown(uint32_t key) const { return m_countdowns.Find(key) != nullptr; }
    void RemoveCountdown(uint32_t key) { m_countdowns.Remove(key); }
    uint32_t CountdownCount() const { return m_countdowns.Count(); }

    // The controller's respawn operation: the HUD follows newEntity (null
    // oldEntity: it has gone).
    virtual void TransferToEntity(Entity* oldEntity, Entity* newEntity, int32_t team, bool flag);
    // The player's share of a killed enemy's reward (the game session's
    // ShareReward); only the simulated player controller keeps it.
    virtual void AddRewardShare(float share) {}

    // ---- Where the view meets the ground.
    // The point 1000 units along the active camera's view, or where that
    // ray first hits the Game world's physics; valid from here to the next
    // Tick. The trace lines go to the controller's own world.
    void UpdateGroundIntersection();
    const vec3& GroundPoint() const { return m_groundPoint; }
    bool GroundPointValid() const { return m_groundPointValid; }
    // The input's move stick turned into a world direction through the
    // active camera's levelled frame; zero without an active camera.
    vec3 GetCameraRelativeDirection(const ControllerState& input) const;

    RegionListener* GetRegionListener() const { return m_region; }
    // Deletes the region listener; the next physics character makes another.
    void DropRegionListener() { DeleteRegion(); }

protected:
    EntityRef m_interactor;
    vec3 m_groundPoint{0.0f, 0.0f, 0.0f};
    bool m_groundPointValid = false;
    Hud* m_hud = nullptr;
    bool m_hudOn = true;
    HashTable<uint32_t, int32_t> m_countdowns;
    RegionListener* m_region = nullptr;

private:
    Entity* ActiveCamera() const;
    void DeleteRegion();
};

}  // namespace Yx
