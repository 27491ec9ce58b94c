#include "profile/game_profile.h"

#include "core/seam_registry.h"
#include "platform/online/platform_client.h"
#include "profile/oxil_leaderboard.h"
#include "profile/rich_presence.h"

namespace Yx {

namespace {
GameProfile* g_localProfile = nullptr;
OxilAchievementTracker* g_tracker = nullptr;
}  // namespace

GameProfile::GameProfile() = default;

GameProfile::~GameProfile() = default;

GameProfile* GameProfile::GetLocal() { return g_localProfile; }

void GameProfile::Update(double dt) {
    if (m_leaderboard)
        m_leaderboard->Pump();
    m_richPresenceCountdown -= dt;
    if (m_richPresenceCountdown <= 0.0) {
        m_richPresenceCountdown = kRichPresencePeriod;
        UpdateRichPresence();
    }
}

GameLeaderboard* GameProfile::GetLeaderboard() {
    if (!m_leaderboard)
        m_leaderboard = CreateLeaderboard();
    return m_leaderboard.get();
}

std::unique_ptr<GameLeaderboard> GameProfile::CreateLeaderboard() {
    return std::make_unique<OxilLeaderboard>(PlatformClient::Get());
}

int32_t GameProfile::UpdateRichPresence() {
    if (!m_richPresence)
        m_richPresence = std::make_unique<RichPresence>();
    return m_richPresence->Update();
}

GameProfile* GameProfile::SetLocal(GameProfile* profile) {
    GameProfile* previous = g_localProfile;
    g_localProfile = profile;
    return previous;
}

OxilAchievementTracker* OxilAchievementTracker::Get() { return g_tracker; }

OxilAchievementTracker* OxilAchievementTracker::Set(OxilAchievementTracker* tracker) {
    OxilAchievementTracker* previous = g_tracker;
    g_tracker = tracker;
    return previous;
}
YX_SEAM("GameProfile::SetLocal", "profile", g_localProfile != nullptr);
YX_SEAM("OxilAchievementTracker::Set", "profile", g_tracker != nullptr);

}  // namespace Yx
