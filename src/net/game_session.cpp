#include "net/game_session.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
GatewayFactory g_factory = nullptr;
RulesFactory g_rulesFactory = nullptr;
// Two ticks cover a round trip on a local network at 30 ticks a second.
constexpr int32_t kDefaultTargetDelay = 2;
}  // namespace

GatewayFactory SetGatewayFactory(GatewayFactory factory) {
    const GatewayFactory previous = g_factory;
    g_factory = factory;
    return previous;
}

GatewayFactory GetGatewayFactory() { return g_factory; }

RulesFactory SetRulesFactory(RulesFactory factory) {
    const RulesFactory previous = g_rulesFactory;
    g_rulesFactory = factory;
    return previous;
}
YX_SEAM("SetGatewayFactory", "net", g_factory != nullptr);
YX_SEAM("SetRulesFactory", "net", g_rulesFactory != nullptr);

RulesFactory GetRulesFactory() { return g_rulesFactory; }

GameSession::~GameSession() {
    LeaveGame();
    DeleteGateway();
}

bool GameSession::CreateLevelRules(int32_t determinism) {
    LeaveGame();
    if (g_rulesFactory == nullptr)
        return false;
    m_rules = g_rulesFactory(determinism);
    if (m_rules == nullptr)
        return false;
    m_runsGame = true;
    return m_rules->StartGame(*this);
}

void GameSession::LeaveGame() {
    if (m_rules == nullptr)
        return;
    // Cleared first: what ending the game calls back sees no rules.
    SessionRules* rules = m_rules;
    m_rules = nullptr;
    m_runsGame = false;
    rules->EndGame();
    delete rules;
}

bool GameSession::CreateGateway(uint32_t initialDelay, bool delayBySync) {
    DeleteGateway();
    if (g_factory == nullptr)
        return false;
    m_gateway = g_factory(*this);
    if (m_gateway == nullptr)
        return false;
    m_gateway->Init(&m_setup, initialDelay, delayBySync);
    return true;
}

void GameSession::DeleteGateway() {
    delete m_gateway;
    m_gateway = nullptr;
}

void GameSession::OnInPlay() {
    m_inPlay = true;
    m_monitoring = true;
    if (m_pauseAtStart && m_gateway != nullptr) {
        m_pauseAtStart = false;
        m_gateway->RequestPause();
    }
    if (m_callbacks != nullptr)
        m_callbacks->OnGameRunning(*this);
}

void GameSession::OnGameStarted() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGameStarted(*this);
}

void GameSession::OnGameQuit() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGameEnded(*this);
}

void GameSession::OnGamePaused() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGamePaused(*this);
}

void GameSession::OnGameUnpaused() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGameUnpaused(*this);
}

SessionManagerCallbacks* GameSession::SetCallbacks(SessionManagerCallbacks* callbacks) {
    SessionManagerCallbacks* previous = m_callbacks;
    m_callbacks = callbacks;
    return previous;
}

int32_t GameSession::TargetDelay(bool) const { return kDefaultTargetDelay; }

bool GameSession::IsSlotOccupied(int32_t player) const {
    const SetupPlayer* entry = m_setup.Player(player);
    return entry != nullptr && entry->kind != kSetupPlayer_Empty;
}

int32_t GameSession::HighestOccupiedSlot() const {
    for (int32_t player = int32_t(m_setup.players.Count()); player-- > 0;)
        if (IsSlotOccupied(player))
            return player;
    return -1;
}

int32_t GameSession::HostIndex() const {
    for (int32_t player = 0; player < int32_t(m_setup.players.Count()); ++player)
        if (IsHostPlayer(player))
            return player;
    return 0;
}

void GameSession::MarkPlayerQuit(int32_t player) {
    if (player >= 0 && !HasPlayerQuit(player))
        m_quitPlayers.PushBack(player);
}

FlashMovie* GameSession::SetPostMissionMovie(FlashMovie* movie) {
    FlashMovie* previous = m_postMissionMovie;
    m_postMissionMovie = movie;
    return previous;
}

void GameSession::RequestPause() {
    if (m_gateway != nullptr)
        m_gateway->RequestPause();
}

}  // namespace Yx
