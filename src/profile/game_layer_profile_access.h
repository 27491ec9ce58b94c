// What the achievement tracker, the regiment and its challenges ask of the
// game layer's profile and its extended record: unlocking an achievement,
// the war chest, experience, the tracker, the local user and the profile's
// own statistics rows. The engine profile (GameProfile) answers with what
// it holds; the game layer's profile overrides the answers.
//
// Reached through the active profile: null without one, and then every
// caller does what it does without a profile. Main thread only; local to
// this machine, never read by the Game world.
#pragma once
#include <cstdint>

namespace Yx {

class OxilAchievementTracker;
class PlayerWarChest;
class RegimentManager;
class WString;
struct NetStatRowList;

class GameLayerProfileAccess {
public:
    virtual ~GameLayerProfileAccess() = default;

    // Unlocks achievement index (1-23) on the platform; answers whether
    // the platform took it.
    virtual bool UnlockAchievement(int32_t index) = 0;
    // The extended record's war chest; null without the record.
    virtual PlayerWarChest* ExtendedWarChest() = 0;
    // Adds experience to the extended record (saturating) and sends the
    // local players' extended information; false, nothing sent, without
    // the record.
    virtual bool AddExperience(uint32_t experience) = 0;
    // The profile's achievement tracker; null without one.
    virtual OxilAchievementTracker* AchievementTracker() = 0;
    // The extended record's regiment; null without the record.
    virtual RegimentManager* Regiment() = 0;
    // The signed-in platform user's id; 0 without one.
    virtual uint64_t LocalUserId() const = 0;
    // The platform persona name; false (name empty) when the platform
    // cannot tell.
    virtual bool GetPersonaName(WString& name) const = 0;
    // The rows of the local player's own statistics download; null before
    // one.
    virtual const NetStatRowList* OwnStatRows() const = 0;
};

// The active profile as the game layer sees it; null without a profile.
GameLayerProfileAccess* ActiveGameLayerProfile();

}  // namespace Yx
