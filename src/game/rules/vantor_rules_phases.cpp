// VantorRules: the five phases of the match and pausing.
//
// Lock-step: the phase changes depend only on Game-world state (the phase
// timer, the outcome, the players); the HUD, the music, the overlay, the
// countdown label, the menu and the ducking are presentation. The outcome
// lasts its seconds whether or not this peer has a mission HUD, so that
// every peer reaches the exit, which destroys the mission's entities, in
// the same tick.
#include <cstdio>

#include "audio/audio_manager.h"
#include "audio/music_player.h"
#include "core/trace.h"
#include "game/rules/game_settings.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/shift_story.h"
#include "game/rules/vantor_rules.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/net_msg_exit_match.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "platform/video/video_instance_list.h"
#include "profile/game_profile.h"
#include "render/scene/scene_graph.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "ui/main_menu.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

constexpr const char kFrontEndMusicSet[] = "Audio/Music/FrontEnd";
constexpr const char kLoadingMissionState[] = "LoadingMission";
constexpr const char kUIActiveState[] = "UIActive";
constexpr float kOverlayStrength = 1e11f;
constexpr float kCountdownColour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
constexpr float kCountdownX = 10.0f;
constexpr float kCountdownY = 5.0f;
// HUD states of the combat and of the intro's hand-off.
constexpr int32_t kHudStateIntro = 1;
constexpr int32_t kHudStateCombat = 2;
constexpr float kHandOffSeconds = 4.0f;
constexpr float kExitSeconds = 1.0f;
constexpr float kMarkerTicksPerSecond = 30.0f;
// Teammate icons: the health ratio below which a teammate shows a warning,
// and the seconds the talking icon stays.
constexpr float kLowHealthRatio = 0.35f;
constexpr float kTalkSeconds = 0.5f;
// The categories the multiplayer pause menu ducks, in order, and their
// volume.
constexpr const char* kDuckedCategories[] = {"music",  "FX/Clean", "FX/Player",      "FX/Enemy",
                                             "FX/Boss", "Voice",   "FX/FX_Cutscenes"};
constexpr uint32_t kDuckedCount = sizeof kDuckedCategories / sizeof kDuckedCategories[0];
constexpr float kDuckedVolume = 0.1f;
constexpr float kDefaultFadeTime = -1.0f;

// The front end's music set becomes current and state is requested when
// the set has it.
void RequestFrontEndMusic(const char* state) {
    MusicPlayer& music = MusicPlayer::Get();
    music.SetCurrent(MusicSetRef::Resolve(kFrontEndMusicSet), false);
    music.RequestState(state);
}

void PauseVideos() {
    if (VideoInstanceList* videos = VideoInstanceList::Get())
        videos->PauseAll();
}

void ResumeVideos() {
    if (VideoInstanceList* videos = VideoInstanceList::Get())
        videos->ResumeAll();
}

}  // namespace

void VantorRules::SetPhase(int32_t phase) {
    if (phase == m_phase)
        return;
    switch (m_phase) {
        case kPhase_PreMission: ExitPreMission(); break;
        case kPhase_Combat: ExitCombat(); break;
        case kPhase_Outcome: ExitOutcome(); break;
        case kPhase_Results: ExitResults(); break;
        case kPhase_Exit: ExitExit(); break;
        default: break;
    }
    m_phase = phase;
    switch (m_phase) {
        case kPhase_PreMission: EnterPreMission(); break;
        case kPhase_Combat: EnterCombat(); break;
        case kPhase_Outcome: EnterOutcome(); break;
        case kPhase_Results: EnterResults(); break;
        case kPhase_Exit: EnterExit(); break;
        default: break;
    }
}

// ---- Phase 0, pre-mission.

void VantorRules::ShowStartupScreen(uint32_t index) {
    const GameSettings* settings = m_gameSettings.IsLoaded() ? m_gameSettings.Get() : nullptr;
    SceneGraph* scene = SceneGraph::Get();
    if (settings != nullptr && scene != nullptr && index < settings->startupScreens.Count())
        scene->SetOverlayTexture(settings->startupScreens[index].Get<0>(), kOverlayStrength);
}

void VantorRules::EnterPreMission() {
    m_screenTime = 0.0f;
    m_screenIndex = 0;
    m_phaseTimer = GetRulesStartupConfig().gameStartDelay;
    RequestFrontEndMusic(kLoadingMissionState);
    ShowStartupScreen(0);
    RulesApplication& application = GetRulesApplication();
    m_countdownLabel = application.CreateTextLabel(m_countdownFont, kCountdownColour);
    if (m_countdownLabel >= 0) {
        application.SetTextLabel(m_countdownLabel, "", kCountdownX, kCountdownY);
        application.SetPanelVisible(m_countdownLabel, true);
    }
}

void VantorRules::TickPreMission(float dt) {
    m_screenTime += dt;
    const GameSettings* settings = m_gameSettings.IsLoaded() ? m_gameSettings.Get() : nullptr;
    const uint32_t screens = settings != nullptr ? settings->startupScreens.Count() : 0;
    if (screens > 0 && m_screenTime > settings->startupScreens[uint32_t(m_screenIndex) % screens].Get<1>()) {
        m_screenTime = 0.0f;
        m_screenIndex = int32_t((uint32_t(m_screenIndex) + 1) % screens);
        ShowStartupScreen(uint32_t(m_screenIndex));
    }
    switch (m_introStep) {
        case -1: PrepareIntroPlayers(dt); break;
        case 0: TickIntroCountdown(dt); break;
        case 1: TickIntroWait(dt); break;
        case 2: TickIntroHandOff(dt); break;
        default: break;
    }
}

void VantorRules::PrepareIntroPlayers(float) {
    ForcePlayersMoving();
    m_introStep = 0;
}

void VantorRules::TickIntroCountdown(float) {
    if (m_phaseTimer <= 0.0f) {
        SetPhase(kPhase_Combat);
        return;
    }
    if (m_countdownLabel >= 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%2.1f", double(m_phaseTimer));
        GetRulesApplication().SetTextLabel(m_countdownLabel, text, kCountdownX, kCountdownY);
    }
}

void VantorRules::TickIntroWait(float) {
    if (m_phaseTimer <= 0.0f)
        SetPhase(kPhase_Combat);
}

void VantorRules::TickIntroHandOff(float) {
    if (m_phaseTimer > 0.0f)
        return;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetState(kHudStateIntro);
    m_introStep = 1;
    m_phaseTimer = kHandOffSeconds;
}

void VantorRules::ExitPreMission() {
    m_countdownLabel = -1;
    GetRulesApplication().DeleteAllPanels();
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetOverlayTexture(TextureRef(), 0.0f);
    ForcePlayersMoving();
}

// ---- Phase 1, combat.

void VantorRules::EnterCombat() {
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetState(kHudStateCombat);
    InputManager::Get().SetRumbleEnabled(true);
}

void VantorRules::TickCombat(float dt) {
    if (m_outcome != kOutcome_None) {
        m_won = m_outcome == kOutcome_Won;
        if (OxilHud* hud = OxilHud::GetLocal())
            hud->ClearLineCodeSlots();
        SetPhase(kPhase_Outcome);
        return;
    }
    m_spawnManager->UpdateMarkers();
    m_spawnManager->TickEvents(dt);
    if (m_spawnManager->enabled) {
        m_spawnManager->Tick(dt);
        m_spawnManager->CheckDefenseTargets();
    }
    m_placedEmplacements->RemoveDestroyed();
    if (m_chatterManager->enabled)
        m_chatterManager->Tick(dt);
    if (m_shiftStory != nullptr)
        m_shiftStory->Tick(dt);
    // The markers are checked on the first combat tick and every 16 ticks
    // after.
    if (--m_markerCountdown < 0) {
        m_markerCountdown = int32_t(markerCheckInterval * kMarkerTicksPerSecond);
        CheckMarkers();
    }
    TickBossEffect();
    if (bossAlive)
        bossTimer += dt;
    AddTeammateIcons(dt);
    // The tutorial's arrows show whether or not teammate annotations do.
    ShowTutorialArrows();
}

void VantorRules::AddTeammateIcons(float dt) {
    OxilHud* hud = OxilHud::GetLocal();
    if (hud == nullptr || GetRulesPlayerSeams().IsCameraOverridden() || !annotationsEnabled)
        return;
    // One timer per player index, whatever order the players were made in.
    EnsureTalkTimers(PlayerCount());
    const GameSession* session = GetCurrentGameSession();
    const Entity* local = GetLocalPlayerEntity();
    const RulesDamageable& damageable = GetRulesDamageable();
    const RulesPlayerSeams& players = GetRulesPlayerSeams();
    HudIconList& icons = hud->Icons();
    const vec3 origin(0.0f, 0.0f, 0.0f);
    const WString blank(u" ");
    for (uint32_t i = 0; i < PlayerCount(); ++i) {
        Entity* player = GetPlayerEntity(int32_t(i));
        if (player == nullptr || player == local)
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "P%u", i + 1);
        if (players.IsDowned(*player)) {
            icons.AddIcon(player, Name(), name, "player_down", blank, origin, nullptr);
        } else {
            WString playerName;
            if (session != nullptr)
                playerName = session->PlayerName(int32_t(i));
            const float maximum = damageable.GetMaxHealth(*player);
            const bool low = damageable.HasDamageable(*player) && maximum > 0.0f &&
                             damageable.GetHealth(*player) / maximum < kLowHealthRatio;
            icons.AddIcon(player, Name(), name, low ? "warning" : "default", playerName, origin, nullptr);
        }
        if (session != nullptr && session->IsPlayerTalking(int32_t(i)))
            m_talkTimers[i] = kTalkSeconds;
        if (m_talkTimers[i] > 0.0f) {
            icons.AddIcon(player, Name(), "player_comm", "default", blank, origin, "Talk");
            m_talkTimers[i] -= dt;
        }
    }
}

// ---- Phase 2, outcome.

void VantorRules::EnterOutcome() {
    m_phaseTimer = kOutcomeSeconds;
    // The mission ends with its outcome: the session's match time, the
    // gateway's ticks times the tick length where a gateway ran it (the
    // same on every peer).
    const GameSession* session = GetCurrentGameSession();
    m_missionSeconds = session != nullptr ? float(session->MatchTime()) : 0.0f;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->LoadPostMissionMovie();
}

void VantorRules::TickOutcome(float) {
    if (m_phaseTimer <= 0.0f)
        SetPhase(kPhase_Results);
}

void VantorRules::ExitOutcome() {
    StopAllLoopingSounds();
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetOverlayTexture(TextureRef(), 0.0f);
}

// ---- Phase 4, exit.

void VantorRules::EnterExit() {
    RequestFrontEndMusic(kUIActiveState);
    m_phaseTimer = kExitSeconds;
}

void VantorRules::TickExit(float) {
    if (m_phaseTimer > 0.0f)
        return;
    if (Domain* domain = KnownDomainTable::Get(kKD_GameMission))
        domain->DestroyEntities();
    SetPhase(kPhase_None);
}

void VantorRules::ExitExit() {
    // The host ends the match for everybody; every peer reaches this tick,
    // and a joiner's copy would only be refused.
    GameSession* session = GetCurrentGameSession();
    if (session != nullptr && session->IsActive() && session->IsHost())
        session->SendMessage(new NetMsgExitMatch);
}

// ---- Pausing.

bool VantorRules::IsGamePaused() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr && session->Gateway() != nullptr && session->Gateway()->IsPaused();
}

bool VantorRules::IsPauseHeld() {
    const DeterministicGateway* gateway = DeterministicGateway::Of(GetCurrentGameSession());
    return gateway != nullptr && (gateway->IsPaused() || gateway->PauseCount() > 0);
}

void VantorRules::ReleaseGatewayPause() {
    if (DeterministicGateway* gateway = DeterministicGateway::Of(GetCurrentGameSession()))
        gateway->Unpause(false);
    ResumeVideos();
}

void VantorRules::Pause() {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return;
    MainMenu& menu = MainMenu::Get();
    if (session->ConnectedPlayerCount() <= 1) {
        // One hold for the mission's pause: the rules ask again every tick
        // while the application wants the game paused, until it stops.
        if (menu.Screen() != 0 || IsPauseHeld())
            return;
        session->RequestPause();
        PauseVideos();
        return;
    }
    // Several players: the simulation goes on.
    m_menuPaused = true;
    OxilHud* hud = OxilHud::GetLocal();
    if (hud != nullptr && hud->State().enabled && !hud->State().pilotSelection && menu.Screen() == 0 &&
        !menu.IsModalDialogOpen()) {
        menu.Show();
        Trace::Printf(TT_Gameplay, TL_Info, "Pause menu shown; the game goes on for the other players");
    }
    if (AudioManager* audio = AudioManager::Get()) {
        float volumes[kDuckedCount];
        float fades[kDuckedCount];
        for (uint32_t i = 0; i < kDuckedCount; ++i) {
            volumes[i] = kDuckedVolume;
            fades[i] = kDefaultFadeTime;
        }
        audio->DuckCategories(kDuckedCategories, volumes, fades, kDuckedCount, m_duckingId);
    }
}

void VantorRules::EndMenuPause() {
    m_menuPaused = false;
    // Hide saves the options when their screen is open.
    if (OxilHud::GetLocal() != nullptr)
        MainMenu::Get().Hide();
    if (AudioManager* audio = AudioManager::Get())
        audio->StopDucking(m_duckingId);
    m_duckingId = -1;
}

void VantorRules::Unpause() {
    if (m_menuPaused)
        EndMenuPause();
    else if (IsPauseHeld())
        ReleaseGatewayPause();
}

VantorRules::PauseToggle VantorRules::TogglePause() {
    if (const OxilHud* hud = OxilHud::GetLocal(); hud != nullptr && hud->State().pilotSelection)
        return kPauseToggle_Nothing;
    if (IsPauseHeld()) {
        ReleaseGatewayPause();
        return kPauseToggle_Released;
    }
    if (m_menuPaused) {
        EndMenuPause();
        return kPauseToggle_Released;
    }
    Pause();
    return kPauseToggle_Paused;
}

}  // namespace Yx
