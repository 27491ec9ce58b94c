// The mech's side of the player controllers (MechControllerSeams): the
// simulated controller's look requests and the legs' and chassis' values it
// plays with, its local player entity, the local controller's chassis
// camera, any player controller's region listener and the lobby avatar.
#include "game/rules/mech_controller_seams.h"

#include "animation/anim_resource.h"
#include "game/mechs/data/mech_item.h"
#include "game/player/co_controller.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/player/co_controller_local_player.h"
#include "game/player/co_controller_slave_player.h"
#include "object/entity/entity.h"

namespace Yx {
namespace {

// Passes each question or order about a mech, a local player or a lobby avatar on to the
// controller found on that entity, so callers need only the MechControllerSeams interface. Every
// method looks its controller up anew with Of and, finding none, does nothing or answers false or
// null. The object keeps no state of its own; what a call changes lives in the controller. Its one
// instance is registered during static initialisation.
class PlayerMechControllerSeams final : public MechControllerSeams {
public:
    bool HasSlavePlayer(const Entity& mech) const override { return CoControllerSlavePlayer::Of(&mech) != nullptr; }
    void ReleaseLookRequests(Entity& mech) override {
        if (CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(&mech))
            slave->ReleaseLookRequests();
    }
    // A mech without a simulated controller takes none of the values. A later call overwrites the
    // earlier ones, so it can be repeated when the legs change.
    void SetLegsValues(Entity& mech, const Legs& legs) override {
        CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(&mech);
        if (slave == nullptr)
            return;
        slave->legsSpecialAbility = int32_t(legs.specialAbility);
        slave->buttStompSound = legs.buttStompSound;
        slave->lockdownArmorMultiplier = legs.lockdownArmorMultiplier;
        // The item only says whether the reload is fast, while the controller keeps a number: 2.0
        // when fast, otherwise 1.0. Lockdown::OnEnter adds it to the weapons' reload modifiers.
        slave->lockdownReloadMultiplier = legs.lockdownReloadFast ? 2.0f : 1.0f;
        slave->footStepExplosions = legs.footStepExplosions;
        // The controller owns its copy: the item may be unloaded first. Out
        // of memory, the previous explosion stays.
        if (ExplosionData* copy = new ExplosionData(legs.buttStompExplosion)) {
            // The copy already exists here, so the pointer goes straight from one complete
            // explosion to the next. On the first call the old pointer may be null, which delete
            // accepts.
            delete slave->buttStompExplosion;
            slave->buttStompExplosion = copy;
        }
    }
    void SetEmplacementThrowDistance(Entity& mech, float distance) override {
        if (CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(&mech))
            slave->throwRange = distance;
    }
    // Null means either no simulated controller or no local player entity for it; callers cannot
    // tell the two apart.
    Entity* LocalPlayerEntity(const Entity& mech) const override {
        CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(&mech);
        return slave != nullptr ? slave->GetLocalPlayerEntity() : nullptr;
    }

    void UpdateChassisCamera(Entity& local) override {
        if (CoControllerLocalPlayer* controller = CoControllerLocalPlayer::Of(&local))
            controller->UpdateChassisCamera();
    }

    void DropRegionListener(Entity& entity) override {
        if (CoControllerPlayer* controller = CoControllerPlayer::Of(&entity))
            controller->DropRegionListener();
    }

    bool HasLobbyController(const Entity& avatar) const override {
        return CoControllerLobbyPlayer::Of(&avatar) != nullptr;
    }
    Entity* LobbyMech(const Entity& avatar) const override {
        const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&avatar);
        return controller != nullptr ? controller->GetMechEntity() : nullptr;
    }
    void ReleaseLobbyLook(Entity& avatar) override {
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&avatar))
            controller->ReleaseLookRequest();
    }
    void PlaceMechInBay(Entity& avatar) override {
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&avatar))
            controller->PlaceMechAtSlot();
    }
    void SetSaluteAnims(Entity& avatar, const String& salute, const String& altSalute) override {
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&avatar))
            controller->SetHatSalutes(RsRef<AnimResource>::Resolve(salute.CStr()),
                                      RsRef<AnimResource>::Resolve(altSalute.CStr()));
    }
};

PlayerMechControllerSeams g_mechSeams;
// The comma expression makes the registering call and then yields true, merely to give the
// constant a value. It must stay below g_mechSeams: objects of one source file are initialised in
// the order of their definitions.
const bool g_mechSeamsInstalled = (SetMechControllerSeams(&g_mechSeams), true);

}  // namespace
}  // namespace Yx
