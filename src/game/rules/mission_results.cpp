// The mission rules' results phase: the loot granted, the lobby's result
// flags, the regiment, the campaign, outfit and pacifist achievements, the
// post-mission movie, the session told the match's result; then, after the
// results delay, the match ends here or through the application's loading
// screen. Everything here is this machine's (the profile, the HUD, the
// session's reports), except the phase change without a network session.
#include "core/trace.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/rules/data/experience.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/rules_application.h"
#include "game/rules/stat_list.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/net_session.h"
#include "net/rules_level_list.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// Seconds of the results before they may end.
constexpr float kResultsSeconds = 3.0f;
// The results delay runs out this much before phaseTimer.
constexpr float kResultsDelayLead = 0.1f;
// The HUD state of the results.
constexpr int32_t kHudStateResults = 0;
// The game parameters' modes that set the lobby's result flags.
constexpr int32_t kModeFlag3 = 8;
constexpr int32_t kModeFlag3Unless1 = 7;
constexpr int32_t kModeFlag2OnWin = 1;
// The session's player records of the extended profile data.
constexpr int32_t kPlayerExtendedMessages = 8;

const PlayerSetupData* LocalSetupPlayer(const GameSession* session) {
    if (session == nullptr)
        return nullptr;
    const int32_t local = GetLocalPlayerIndex();
    return local >= 0 && uint32_t(local) < session->Setup().PlayerCount() ? &session->Setup().Players()[uint32_t(local)]
                                                                          : nullptr;
}

void SetResultFlags(ExtendedOxilProfileData& ext, const GameSetupData& game, bool won) {
    ext.playedTutorial = true;
    if (game.mode == kModeFlag3 || (game.mode == kModeFlag3Unless1 && game.modeValue != 1))
        ext.playedDLC = true;
    if (game.mode == kModeFlag2OnWin && game.modeValue == 1 && won)
        ext.playedBeach = true;
}

// The campaign ladder and the hat-and-jacket set of the local record.
void UnlockRecordAchievements(GameProfile& profile, const ExtendedOxilProfileData& record, bool won) {
    int32_t unlocks[3];
    const uint32_t count = CampaignMedalAchievements(record.GetLowestCampaignMedal(), unlocks);
    for (uint32_t i = 0; i < count; ++i)
        profile.UnlockAchievement(unlocks[i]);
    if (!won)
        return;
    const DriverOutfit* outfit = record.CurrentOutfit();
    if (outfit == nullptr)
        return;
    const AchievementIDTypes set = outfit->GetHatAndJacketAchievement();
    if (set > kACHV_DEFAULT)
        profile.UnlockAchievement(set);
}

const char* MedalWord(int32_t medal) {
    switch (medal) {
        case kMMT_Bronze: return "bronze";
        case kMMT_Silver: return "silver";
        case kMMT_Gold: return "gold";
        default: return "no medal";
    }
}

}  // namespace

void VantorRules::LogOutcome(const GameSession* session, const ExtendedOxilProfileData* record) const {
    const int32_t map = session != nullptr ? session->Setup().Game().mapID : 0;
    const int32_t mission = session != nullptr ? session->Setup().Game().missionID : 0;
    const int32_t local = GetLocalPlayerIndex();
    MissionMedalTypes medal = kMMT_None;
    uint32_t initialXP = 0;
    if (const StatTable* stats = PlayerStats(local)) {
        stats->Get(Name::Intern("Medal", -1, kNAME_Keep), medal);
        stats->Get(Name::Intern("InitialXP", -1, kNAME_Keep), initialXP);
    }
    const int32_t wave = m_spawnManager != nullptr ? m_spawnManager->currentWave : 1;
    const int32_t waves = wave > 1 ? wave - 1 : 0;
    const uint32_t xp = record != nullptr ? record->xp : 0u;
    Trace::Printf(TT_Gameplay, TL_Info, "Map %d mission %d %s: %s, %d waves, %lld cash, %u experience, rank %u", map,
                  mission, m_won ? "won" : "lost", MedalWord(medal), waves, static_cast<long long>(m_cashAwarded),
                  xp > initialXP ? xp - initialXP : 0u, Experience::GetRankFromXP(xp));
}

void VantorRules::EnterResults() {
    m_phaseTimer = kResultsSeconds;
    GameSession* session = GetCurrentGameSession();
    GameProfile* profile = GameProfile::GetLocal();
    ExtendedOxilProfileData* ext = profile != nullptr ? profile->Extended() : nullptr;
    const PlayerSetupData* local = LocalSetupPlayer(session);
    const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(local);
    if (ext != nullptr) {
        GrantLoot();
        if (session != nullptr) {
            SetResultFlags(*ext, session->Setup().Game(), m_won);
            profile->RecordRegimentSquad(session->Setup(), true, local != nullptr ? local->guid : 0u);
        }
    }
    m_resultsTimerExpired = false;
    m_exitRequested = false;
    m_resultsDelay = m_phaseTimer - kResultsDelayLead;
    if (record != nullptr && profile != nullptr)
        UnlockRecordAchievements(*profile, *record, m_won);
    if (profile != nullptr && StatStore::Players().Count() == 1 && m_won && !m_localPlayerFired)
        profile->UnlockAchievement(kACHV_CRAZY_PACIFIST);
    if (OxilHud* hud = OxilHud::GetLocal()) {
        hud->SetState(kHudStateResults);
        hud->ShowPostMission();
        Trace::Printf(TT_Gui, TL_Info, "Results screen shown: %s", m_won ? "won" : "lost");
    }
    const int32_t code = m_won ? kOutcome_Won : kOutcome_Lost;
    SetLastMissionResult(
        code, session != nullptr && session->Setup().Game().mapID > 0 ? uint32_t(session->Setup().Game().mapID) : 0u);
    // The match's outcome, which its history record keeps and the lobby's
    // results read, also in a game without a network session (a network
    // session records it again with its players').
    StatStore::Game().Set(Name::Intern("Outcome"), code, true);
    if (session != nullptr && session->NetworkSessionState() == kNSS_InGame)
        session->RecordMatchResult(code);
    if (ext != nullptr && session != nullptr) {
        profile->RecordRegimentSquad(session->Setup(), false, local != nullptr ? local->guid : 0u);
        profile->RefreshRegiment(m_won);
    }
    if (session != nullptr)
        session->SendPlayerMessages(kPlayerExtendedMessages);
    LogOutcome(session, record);
}

void VantorRules::TickResults(float dt) {
    if (m_resultsDelay > 0.0f) {
        m_resultsDelay -= dt;
        if (m_resultsDelay <= 0.0f) {
            m_resultsTimerExpired = true;
            if (GameProfile* profile = GameProfile::GetLocal())
                profile->UnlockAchievement(kACHV_PROG_TUTORIAL);
        }
    }
    if (m_phaseTimer > 0.0f || !m_resultsTimerExpired)
        return;
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || session->NetworkSessionState() < 0 || !session->ReturnsThroughLoadingScreen()) {
        if (session != nullptr)
            session->EndMatch(m_won ? kOutcome_Won : kOutcome_Lost);
        if (GameProfile* profile = GameProfile::GetLocal()) {
            // An ended match goes into the profile's history, as the session
            // layer keeps it: the lobby's arrival and the results screens
            // read its newest record once the game's tables are emptied.
            // Its game table gets the mission's time, which the results'
            // statistics read, on a copy: the game's tables count in the
            // simulation's checksum.
            StatTable game = StatStore::Game();
            game.Set(Name::Intern("MatchTime"), m_missionSeconds);
            profile->AppendMatch(game, StatStore::Teams(), StatStore::Players());
            profile->RefreshOwnStats();
            profile->SaveAll();
        }
        SetPhase(kPhase_Exit);
    } else if (!m_exitRequested) {
        GetRulesApplication().ShowLoadingScreen(true);
        m_exitRequested = true;
    }
}

void VantorRules::ExitResults() {
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->HandOverPostMission();
}

void VantorRules::OnResultsHUDComplete() {
    // This machine's HUD: with several players each machine's HUD finishes
    // at its own time, so there only the shared delay ends the results
    // (else the machines would leave them at different ticks).
    const GameSession* session = GetCurrentGameSession();
    if (m_phase == kPhase_Results && session != nullptr && session->Setup().PlayerCount() <= 1)
        m_phaseTimer = 0.0f;
}

}  // namespace Yx
