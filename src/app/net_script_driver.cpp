#include "app/net_script_driver.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/frontend.h"
#include "core/stream.h"
#include "core/trace.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/player_mech_seams.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_setup_data.h"
#include "input/input_state.h"
#include "net/game_session.h"
#include "net/net_identity.h"
#include "net/net_session.h"
#include "platform/online/platform_client.h"
#include "platform/os/os_file.h"
#include "session/session_manager.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby_hud.h"

namespace Yx {

namespace {

constexpr uint8_t kButtonPressed = 255;

bool IsLobby(const GameSession* session) {
    return session != nullptr && session->Setup().Game().mapID == int32_t(kLobbyLevelId);
}

// What a mech and its pilot are fitted with, as LootIDs: "legs L chassis C
// paint P weapons S=I... emplacements S=I... outfit H,H,J,P,A" ("none"
// for a missing record), the same text for a set-up record and a mech.
String FitSummary(const Loadout* loadout, const DriverOutfit* outfit) {
    String text;
    if (loadout == nullptr) {
        text = "loadout none";
    } else {
        text = String::Format("legs %d chassis %d paint %d weapons", loadout->legsID, loadout->chassisID,
                              loadout->paintJobID);
        constexpr int32_t kWeaponSlots[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        for (const int32_t slot : kWeaponSlots) {
            const ItemSlot& record = Loadout::GetSlotItem(slot, loadout->items);
            if (record.status == kSS_Valid)
                text.AppendString(String::Format(" %d=%d", slot, record.item));
        }
        text.Append(" emplacements");
        for (int32_t slot = 0; slot < 4; ++slot)
            if (const int32_t* item = loadout->emplacements.Find(EmplacementSlots(slot)))
                text.AppendString(String::Format(" %d=%d", slot, *item));
    }
    if (outfit == nullptr)
        text.Append(" outfit none");
    else
        text.AppendString(String::Format(" outfit %d,%d,%d,%d,%d", outfit->headID, outfit->hatID, outfit->jacketID,
                                         outfit->pantsID, outfit->accessoryID));
    return text;
}

}  // namespace

NetScriptDriver::NetScriptDriver(const NetScript& script, const String& setupPath)
    : m_script(script), m_setupPath(setupPath) {}

NetScriptDriver::~NetScriptDriver() {
    if (m_installed && GetPadSource() == this)
        SetPadSource(m_inner);
}

void NetScriptDriver::Fail(const char* why) {
    if (m_finished)
        return;
    Trace::Printf(TT_Net, TL_Error, "Net script: %s", why);
    m_exitCode = kExitNetScriptFailed;
    m_finished = true;
    m_phase = Phase::kDone;
}

void NetScriptDriver::Finish() {
    if (m_finished)
        return;
    Trace::Printf(TT_Net, TL_Info, "Net script: the match ended; closing");
    m_finished = true;
    m_phase = Phase::kDone;
}

bool NetScriptDriver::FailOnDesync(GameSession* session) {
    DeterministicGateway* gateway = DeterministicGateway::Of(session);
    if (gateway == nullptr || !gateway->Sync().IsDesyncHandled())
        return false;
    Fail(String::Format("a desync was found at tick %u (see the desync log)", gateway->TickCount()).CStr());
    return true;
}

bool NetScriptDriver::Update(SessionManager* manager, double seconds) {
    if (m_finished)
        return true;
    // The deadline is wall time: a fixed step may run frames of game time
    // faster or slower than the clock.
    const auto now = std::chrono::steady_clock::now();
    if (!m_clockStarted) {
        m_started = now;
        m_clockStarted = true;
    }
    if (std::chrono::duration<double>(now - m_started).count() > double(m_script.deadline)) {
        Fail(String::Format("the script's deadline of %g s passed", double(m_script.deadline)).CStr());
        return true;
    }
    if (manager == nullptr)
        return false;
    if (!IsHost() && m_script.hostType == NetScript::kHostTypeLocalNetwork && !JoinOnLocalNetwork(*manager))
        return m_finished;
    GameSession* session = manager->GetCurrentSession();
    if (m_phase != Phase::kStarting && manager->TopSessionState() == kSessionState_Failed) {
        const NetSession* net = manager->Stack().NetSessionOf(manager->GetTopSession());
        Fail(String::Format("the session failed (reason %d)", net != nullptr ? net->GetReason() : 0).CStr());
        return true;
    }
    if (FailOnDesync(session))
        return true;
    if (session == nullptr)
        return false;
    // The front end falls back to local play when hosting online fails: a
    // script that hosts for others has failed then. Once the lobby was
    // hosted online, a later local session is the daemon going away at the
    // end, which the session's own failure check judges.
    if (!m_announced && IsHost() && session->IsHost() && session->GetHostType() == 0 && m_script.humans > 1) {
        Fail("the front end hosted local play, not an online session (is the daemon reachable?)");
        return true;
    }
    if (IsHost() && !m_announced && session->IsHost() && session->NetworkSessionState() >= kNSS_Lobby &&
        session->GetSessionID() != 0) {
        std::printf("oxil: hosting lobby 0x%016llx\n", static_cast<unsigned long long>(session->GetSessionID()));
        std::fflush(stdout);
        m_announced = true;
    }
    const int32_t humans = session->CountConnectedPlayers();
    if ((m_phase == Phase::kStarting || m_phase == Phase::kLobby) && session->NetworkSessionState() >= kNSS_Lobby &&
        uint32_t(humans) != m_lastLoggedHumans) {
        m_lastLoggedHumans = uint32_t(humans);
        Trace::Printf(TT_Net, TL_Info, "Net script: %d of %d humans in the session's lobby", humans, m_script.humans);
    }
    if (m_phase == Phase::kLobby) {
        // Everybody acts once everybody is in, as a human of the set-up
        // (a member still joining counts as connected before): a newcomer
        // clears the ready flags sent before it came, and one still joining
        // cannot take the lobby's messages yet.
        const int32_t inSetup = session->Setup().CountHumanPlayers();
        if (m_lobbySeconds < 0.0 && inSetup >= m_script.humans)
            m_lobbySeconds = 0.0;
        else if (m_lobbySeconds >= 0.0)
            m_lobbySeconds += seconds;
        if (m_lobbySeconds >= 0.0)
            RunActions(*manager, *session);
        OxilSession* oxil = OxilSession::Of(session);
        // The ready flag travels as a lobby message: one that never reaches
        // this peer's own set-up while the lobby runs is said once (the run
        // then meets its deadline). A relaunch clears it on its way out.
        constexpr double kReadyEchoSeconds = 5.0;
        if (m_readySentAt >= 0.0 && m_lobbySeconds - m_readySentAt > kReadyEchoSeconds) {
            m_readySentAt = -1.0;
            if (oxil == nullptr ||
                (oxil->IsLobbyRunning() && !oxil->IsPlayerReadyToDeploy(session->GetLocalPlayerIndex())))
                Trace::Printf(TT_Net, TL_Warning,
                              "Net script: the ready flag did not reach this peer's set-up in %g s",
                              kReadyEchoSeconds);
        }
        // Every ready flag is cleared by a newcomer or a changed mission: a
        // flag of this peer's seen set and then cleared is sent again, as a
        // player presses ready again, so that the actions need no pauses
        // for each other's messages to land.
        if (m_readySent && oxil != nullptr && oxil->IsLobbyRunning() && !oxil->relaunchPending) {
            if (oxil->IsPlayerReadyToDeploy(session->GetLocalPlayerIndex())) {
                m_readySeen = true;
            } else if (m_readySeen) {
                m_readySeen = false;
                Trace::Printf(TT_Net, TL_Info, "Net script: this peer's ready flag was cleared; ready again");
                SendReady();
            }
        }
        // The relaunch rule of the lobby's own launch: every human ready to
        // deploy, or a player alone.
        const bool alone = session->CountConnectedPlayers() == 1;
        if (IsHost() && !m_relaunched && oxil != nullptr && inSetup >= m_script.humans &&
            m_nextAction == m_script.actions.Count() &&
            (alone || OxilSetupData::AreAllReadyToDeploy(session->Setup()))) {
            Trace::Printf(TT_Net, TL_Info, alone ? "Net script: the player is alone and ready; relaunching"
                                                 : "Net script: every human is ready to deploy; relaunching");
            m_relaunched = true;
            oxil->RequestRelaunch();
        }
    }
    // Every peer ends its match once its gateway has run the script's last
    // tick: the same tick everywhere, whatever each machine's frames. A peer
    // that ran that tick had sent its inputs for it already, so one that
    // ends first leaves the others nothing to wait for.
    if (m_phase == Phase::kMission && !m_quitRequested) {
        DeterministicGateway* gateway = DeterministicGateway::Of(session);
        if (gateway != nullptr && int64_t(gateway->TickCount()) > m_script.ticks) {
            Trace::Printf(TT_Net, TL_Info, "Net script: tick %lld was the last; the match quits",
                          static_cast<long long>(m_script.ticks));
            m_quitRequested = true;
            gateway->RequestQuit(false);
        }
    }
    return m_finished;
}

bool NetScriptDriver::JoinOnLocalNetwork(SessionManager& manager) {
    if (m_lanJoin == LanJoin::kJoined)
        return true;
    // The sessions' packets go through the platform even on the local
    // network: nothing can be joined before it logged on.
    if (!manager.PlatformUser().IsLoggedOn())
        return false;
    if (m_lanJoin == LanJoin::kIdle) {
        // The profile a join takes, chosen as for an invitation.
        manager.OnJoinRequested(0);
        m_lanJoin = LanJoin::kProfile;
        return false;
    }
    if (manager.RequestedProfile() != -1)
        return false;
    if (manager.GetTopSession() != nullptr) {
        // The front end now waits for the joined session's lobby, as it
        // does for an invitation's.
        manager.requestWord = kRequestWord_Join;
        m_lanJoin = LanJoin::kJoined;
        Trace::Printf(TT_Net, TL_Info, "Net script: joining the local-network session 0x%016llx",
                      static_cast<unsigned long long>(manager.GetTopSession()->GetSessionID()));
        return true;
    }
    if (manager.IsSearching() || manager.JoiningByID())
        return false;
    // A search that found nothing (the host may not advertise yet) or
    // whose join failed is started again until the deadline; its failure
    // is no error for the player to see.
    if (manager.LastJoinResult() != 0) {
        Trace::Printf(TT_Net, TL_Info, "Net script: no local-network session joined (%d); searching again",
                      manager.LastJoinResult());
        manager.SetLastJoinResult(0);
    }
    // A finished search joins its first result, as a join by id does.
    manager.SetJoiningByID(true);
    if (!manager.StartFind(nullptr, kHT_LAN, 0)) {
        manager.SetJoiningByID(false);
        Fail("the local network cannot be searched (no free lobby port?)");
        return false;
    }
    if (m_lanJoin == LanJoin::kProfile)
        Trace::Printf(TT_Net, TL_Info, "Net script: searching the local network");
    m_lanJoin = LanJoin::kSearching;
    return false;
}

void NetScriptDriver::RunActions(SessionManager& manager, GameSession& session) {
    while (m_nextAction < m_script.actions.Count() &&
           double(m_script.actions[m_nextAction].second) <= m_lobbySeconds) {
        TakeAction(manager, session, m_script.actions[m_nextAction]);
        ++m_nextAction;
    }
}

void NetScriptDriver::TakeAction(SessionManager& manager, GameSession& session, const NetScriptAction& action) {
    const int32_t local = session.GetLocalPlayerIndex();
    switch (action.parsed) {
        case NetScriptActionKind::kFit:
            Trace::Printf(TT_Net, TL_Info, "Net script: fitting part message %d, slot %d, item %d for player %d",
                          action.kind, action.slot, action.item, local);
            GetLobbyHudSession().SendFitting(action.kind, local, action.slot, action.item);
            break;
        case NetScriptActionKind::kReady:
            // Alone there is nobody to tell: the lobby sends no ready flag
            // below two players, and the relaunch needs none.
            if (session.CountConnectedPlayers() == 1) {
                Trace::Printf(TT_Net, TL_Info, "Net script: ready to deploy (player %d, alone: nothing to send)",
                              local);
                break;
            }
            Trace::Printf(TT_Net, TL_Info, "Net script: ready to deploy (player %d)", local);
            m_readySentAt = m_lobbySeconds;
            m_readySent = true;
            SendReady();
            break;
        case NetScriptActionKind::kActivate:
            Trace::Printf(TT_Net, TL_Info, "Net script: activating map %d mission %d", action.map, action.mission);
            if (auto* owner = dynamic_cast<OxilSessionOwner*>(&manager))
                owner->SelectMission(uint32_t(action.map), uint32_t(action.mission));
            break;
    }
}

void NetScriptDriver::SendReady() {
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->SendReadyToDeploy();
    else
        Trace::Printf(TT_Net, TL_Warning, "Net script: no lobby HUD to send the ready flag");
}

void NetScriptDriver::OnLevelInPlay(GameSession* session) {
    if (m_finished)
        return;
    if (IsLobby(session)) {
        if (m_phase == Phase::kStarting) {
            m_phase = Phase::kLobby;
            Trace::Printf(TT_Net, TL_Info, "Net script: the lobby is in play");
        }
    } else if (session != nullptr && m_phase == Phase::kLobby) {
        m_phase = Phase::kMission;
        Trace::Printf(TT_Net, TL_Info, "Net script: the mission is in play");
    }
}

void NetScriptDriver::OnGameStarted(GameSession* session) {
    if (session == nullptr || IsLobby(session) || m_missionStarted)
        return;
    m_missionStarted = true;
    WriteSetup(*session);
    LogFittings(*session);
}

void NetScriptDriver::LogFittings(GameSession& session) {
    GameRules* rules = GameRules::Current();
    for (int32_t player = 0; player < session.CountSetupSlots(); ++player) {
        const PlayerSetupData* slot = session.Setup().GetPlayer(player);
        if (slot == nullptr || !slot->IsHuman())
            continue;
        Loadout loadout;
        DriverOutfit outfit;
        const bool hasLoadout = OxilSetupData::GetPlayerLoadout(player, &loadout, session.Setup());
        const bool hasOutfit = OxilSetupData::GetPlayerDriverOutfit(player, &outfit, session.Setup());
        Trace::Printf(TT_Net, TL_Info, "Net script: player %d's set-up fits %s", player,
                      FitSummary(hasLoadout ? &loadout : nullptr, hasOutfit ? &outfit : nullptr).CStr());
        // The mission's mech and pilot as the Game world made them.
        Entity* mech = rules != nullptr ? rules->GetPlayerEntity(player) : nullptr;
        Entity* driver = mech != nullptr ? GetMissionGameplaySeams().MechDriver(*mech) : nullptr;
        const PlayerMechSeams& seams = GetPlayerMechSeams();
        Loadout built;
        DriverOutfit worn;
        const bool hasBuilt = mech != nullptr && seams.GetMechLoadout(*mech, built);
        const bool hasWorn = driver != nullptr && seams.GetDriverOutfit(*driver, worn);
        Trace::Printf(TT_Net, TL_Info, "Net script: player %d's mission mech fits %s", player,
                      FitSummary(hasBuilt ? &built : nullptr, hasWorn ? &worn : nullptr).CStr());
    }
}

void NetScriptDriver::OnGameEnded(GameSession* session) {
    // A desync quits the match at once, often before a frame's Update
    // has seen it: that end is a failure, not the match's end.
    if (m_phase == Phase::kMission && session != nullptr && !IsLobby(session) && !FailOnDesync(session))
        Finish();
    else if (m_phase == Phase::kLobby && m_missionStarted)
        Fail("the mission ended before it came into play");
    else if (m_phase == Phase::kLobby && session != nullptr)
        Trace::Printf(TT_Net, TL_Info, "Net script: the lobby ended for map %u mission %d",
                      session->Setup().Game().mapID, session->Setup().Game().missionID);
}

void NetScriptDriver::WriteSetup(const GameSession& session) {
    if (m_setupPath.IsEmpty())
        return;
    ArrayWriter bytes;
    if (!session.Setup().Write(bytes)) {
        Fail("the set-up has no binary form");
        return;
    }
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(OsNativePath(m_setupPath.CStr()).c_str(), "wb"));
    const size_t size = bytes.Bytes().Count();
    if (file == nullptr || std::fwrite(bytes.Bytes().Data(), 1, size, file.get()) != size) {
        Fail(String::Format("%s cannot be written", m_setupPath.CStr()).CStr());
        return;
    }
    Trace::Printf(TT_Net, TL_Info, "Net script: the set-up (%zu bytes) written to %s", size, m_setupPath.CStr());
}

// ---- The pad

void NetScriptDriver::Install() {
    if (m_installed)
        return;
    m_inner = SetPadSource(this);
    m_installed = true;
}

bool NetScriptDriver::ScriptPad(InputState& pad, int32_t player) const {
    const int32_t active = ActivePad();
    if (m_phase != Phase::kMission || player != (active < 0 ? 0 : active))
        return false;
    // The tick the Game world stands at when the pad is read: when a row
    // reaches the game varies with the input delay, and the lock-step road
    // hands every peer the same inputs whatever it was.
    const SimWorld* game = SimulationManager::GameWorld();
    const NetScriptPad* row = m_script.PadAt(game != nullptr ? int64_t(game->ElapsedTicks()) : 0);
    pad.Reset();
    if (row == nullptr)
        return true;
    for (int32_t button = 0; button < kButtonCount; ++button)
        pad.buttons[button] = (row->buttons >> button) & 1 ? kButtonPressed : 0;
    pad.stick[kStick_Left][0] = int8_t(row->sticks.Get<0>());
    pad.stick[kStick_Left][1] = int8_t(row->sticks.Get<1>());
    pad.stick[kStick_Right][0] = int8_t(row->sticks.Get<2>());
    pad.stick[kStick_Right][1] = int8_t(row->sticks.Get<3>());
    return true;
}

void NetScriptDriver::ReadPad(InputState& pad, int32_t player, bool ignoringBlock) {
    if (ScriptPad(pad, player))
        return;
    if (m_inner == nullptr)
        pad.Reset();
    else if (ignoringBlock)
        m_inner->GetPadStateIgnoringBlock(pad, player);
    else
        m_inner->GetPadState(pad, player);
}

void NetScriptDriver::GetPadState(InputState& pad, int32_t player) { ReadPad(pad, player, false); }

int32_t NetScriptDriver::ActivePad() const { return m_inner != nullptr ? m_inner->ActivePad() : 0; }

void NetScriptDriver::GetPadStateIgnoringBlock(InputState& pad, int32_t player) { ReadPad(pad, player, true); }

bool NetScriptDriver::BlockPad(int32_t player) { return m_inner != nullptr && m_inner->BlockPad(player); }
bool NetScriptDriver::UnblockPad(int32_t player) { return m_inner != nullptr && m_inner->UnblockPad(player); }

}  // namespace Yx
