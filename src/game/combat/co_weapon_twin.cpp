// The local twin of a player's weapon and the weapon operations it sends.
// The simulated weapon (Game world, every peer) acts only on operations
// from the lock-step input stream; the twin (LocalGame world, the owner's
// machine only) plays at once and sends them.
//
// Lock-step: the twin is made in the world of the local player entity,
// passed explicitly, and only when that world is the LocalGame world, so its
// handle, "Entity::Create" line and CoWeapon::OnAdded draws stay out of the
// Game world. Hiding the simulated weapon is presentation: its effect is
// made invisible, never ended, since effect ends in the Game world's list
// trigger simulation. The unlimited clip is set on every peer.
#include "core/trace.h"
#include "effects/co_effect.h"
#include "game/combat/co_weapon.h"
#include "game/rules/game_rules.h"
#include "game/rules/mech_controller_seams.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "render/scene/co_render_mesh.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_gateway.h"

namespace Yx {

namespace {

// The wire byte carries four bits each; the inventory has 14 slots and
// there are four operations.
constexpr int32_t kMaxOperationSlot = 13;

Entity* LiveOrNull(Entity* entity) { return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr; }

}  // namespace

CoWeapon* CoWeapon::GetLinkedWeapon() const {
    return Of(LiveOrNull(twinRole == kTwin_Local ? m_simulated.Peek() : m_twin.Peek()));
}

void CoWeapon::OnPlayerCreationComplete() {
    Entity* holder = LiveOrNull(GetHolder());
    Entity* self = GetEntity();
    MechControllerSeams& seams = GetMechControllerSeams();
    if (holder == nullptr || self == nullptr || twinRole == kTwin_Local || !seams.HasSlavePlayer(*holder))
        return;
    // A completion that runs again (a refused loadout switch) keeps the
    // twin the weapon has.
    const bool twinned = LiveOrNull(m_twin.Peek()) != nullptr;
    if (Entity* local = twinned ? nullptr : seams.LocalPlayerEntity(*holder)) {
        EntityWorld* world = local->GetWorld();
        RTTIPrototype* prototype = FindPrototype(self->GetPrototypeName());
        if (world == nullptr || world->Index() != WORLD_LocalGame) {
            Trace::Printf(TT_Gameplay, TL_Error,
                          "CoWeapon::OnPlayerCreationComplete: the local player %s is not in the LocalGame world; "
                          "%s gets no twin",
                          local->CStr(), self->CStr());
        } else if (prototype == nullptr) {
            Trace::Printf(TT_Gameplay, TL_Error, "CoWeapon::OnPlayerCreationComplete: no prototype for %s; no twin",
                          self->CStr());
        } else {
            CoTransform* transform = holder->GetCoTransform();
            const vec3 position = transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
            const quat rotation =
                transform != nullptr ? transform->GetAbsOrientation() : quat(0.0f, 0.0f, 0.0f, 1.0f);
            Entity* twin = Prototype::CreateEntity(position, prototype, self->GetDomain(),
                                                   Prototype::kCreate_AddToWorld, rotation, world);
            CoWeapon* local = Of(twin);
            if (local == nullptr) {
                if (twin != nullptr)
                    twin->Destroy();
            } else {
                local->SetAttachJoint(GetAttachJoint());
                local->SetHolder(holder, true, GetSlot());
                SetTwinEntity(twin);
                twinRole = kTwin_Simulated;
                local->SetSimulatedEntity(self);
                local->twinRole = kTwin_Local;
                if (CoRenderMesh* mesh = CoRenderMesh::Of(self))
                    mesh->GetMeshInstance().shown = false;
                if (CoEffect* effect = self->GetComponent<CoEffect>())
                    effect->SetIntensity(0.0f);
            }
        }
    }
    numberOfRoundsInClip = kUnlimitedClip;
    SetRoundsLeft(kUnlimitedClip);
}

void CoWeapon::SendWeaponOperation(WeaponOperation operation) {
    const CoWeapon* simulated = Of(LiveOrNull(m_simulated.Peek()));
    if (simulated == nullptr)
        return;
    const int32_t slot = simulated->GetSlot();
    if (slot < 0 || slot > kMaxOperationSlot || operation < kWO_BeginFire || operation > kWO_DryFire) {
        Trace::Printf(TT_Gameplay, TL_Error, "CoWeapon::SendWeaponOperation: slot %d, operation %d refused", slot,
                      int32_t(operation));
        return;
    }
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return;
    auto* gateway = dynamic_cast<LockstepGateway*>(session->Gateway());
    if (gateway == nullptr)
        return;
    int32_t player = -1;
    auto* rules = dynamic_cast<GameRules*>(session->Rules());
    if (rules == nullptr || !rules->GetPlayerIndex(player, LiveOrNull(simulated->GetHolder())))
        player = -1;
    auto* message = new InputMessage_WeaponOperation();
    if (message == nullptr)
        return;
    // -1 travels as 0xFFFFFFFF, which every peer ignores.
    message->SetPlayerIndex(player);
    message->slot = uint8_t(slot);
    message->operation = uint8_t(operation);
    gateway->SendInputMessage(message);
}

}  // namespace Yx
