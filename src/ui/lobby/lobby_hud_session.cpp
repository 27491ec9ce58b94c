#include "ui/lobby/lobby_hud_session.h"

#include "core/seam_registry.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/player/lobby_player_messages.h"
#include "game/rules/lobby_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/setup_data.h"
#include "ui/lobby/mech_bay_slots.h"

namespace Yx {

namespace {
LobbyHudSession g_defaultSession;
LobbyHudSession* g_session = nullptr;
}  // namespace

int32_t LobbyHudSession::LocalPlayerIndex() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->LocalPlayerIndex() : -1;
}

bool LobbyHudSession::IsLocalHostOrRelay() {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    const int32_t local = session->LocalPlayerIndex();
    return local >= 0 && (local == session->HostIndex() || local == session->RelayIndex());
}

bool LobbyHudSession::PickDefaultMission(uint32_t& map, uint32_t& mission) {
    return GetLobbyRulesServices().PickDefaultMission(map, mission);
}

bool LobbyHudSession::LocalSetupLoadout(SetupLoadout& out) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    const PlayerSetupData* player = session->Setup().Player(session->LocalPlayerIndex());
    if (player == nullptr)
        return false;
    out = player->loadout;
    return true;
}

void LobbyHudSession::SendPlayIntro(int32_t localPlayer) {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || localPlayer < 0)
        return;
    auto* message = new NetMsgPlayIntro();
    if (message == nullptr)
        return;
    message->player = localPlayer;
    session->SendMessage(message);
}

void LobbyHudSession::SendFitting(int32_t message, int32_t player, int32_t field, int32_t item) {
    GameSession* session = GetCurrentGameSession();
    auto* rules = session != nullptr ? dynamic_cast<LobbyRules*>(session->Rules()) : nullptr;
    // The stand-in fits only the local player's own mech and pilot.
    if (rules == nullptr || player < 0 || player != session->LocalPlayerIndex())
        return;
    Entity* avatar = rules->GetPlayerEntity(player);
    const MechItemRef ref = ResolveLootId(item);
    if (message >= bay::kMsgDriverHat) {
        CoMechDriver* driver = CoMechDriver::Of(avatar);
        if (driver == nullptr)
            return;
        if (message == bay::kMsgDriverHat)
            item < 0 ? driver->RemoveHat() : driver->SetHat(ref, false);
        else if (message == bay::kMsgDriverHead)
            driver->SetHead(ref, false);
        else if (message == bay::kMsgDriverJacket)
            driver->SetJacket(ref, false);
        return;
    }
    CoMech* mech = CoMech::FromEntity(avatar);
    if (mech == nullptr)
        return;
    switch (message) {
    case bay::kMsgMechLegs:
        mech->SetLegs(ref, false);
        break;
    case bay::kMsgMechChassis:
        mech->SetChassis(ref, false);
        break;
    case bay::kMsgMechPaintJob:
        mech->SetPaintJob(ref, false);
        break;
    case bay::kMsgMechWeapon:
        item < 0 ? mech->RemoveWeapon(field) : mech->SetWeapon(field, ref, false);
        break;
    case bay::kMsgMechEmplacement:
        if (field >= 0 && field < CoMech::kEmplacementSlots)
            item < 0 ? mech->RemoveEmplacement(field) : mech->SetEmplacement(field, ref, false, nullptr);
        break;
    default:
        break;
    }
}

LobbyHudSession& GetLobbyHudSession() { return g_session != nullptr ? *g_session : g_defaultSession; }

LobbyHudSession* SetLobbyHudSession(LobbyHudSession* session) {
    LobbyHudSession* previous = g_session;
    g_session = session;
    return previous;
}
YX_SEAM("SetLobbyHudSession", "ui/lobby", g_session != nullptr);

}  // namespace Yx
