#include "profile/game_profile.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
GameProfile* g_localProfile = nullptr;
OxilAchievementTracker* g_tracker = nullptr;
}  // namespace

GameProfile* GameProfile::GetLocal() { return g_localProfile; }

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
