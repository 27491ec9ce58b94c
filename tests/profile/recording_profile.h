// RecordingProfile: the active profile for the tests of the achievements and
// the regiment. It answers the game layer's questions from its own fields
// and records the unlocks and the experience sent; it is the active profile
// for its life (the previous one is put back at its end).
#pragma once
#include <cstdint>
#include <vector>

#include "core/wstring.h"
#include "game/mechs/data/war_chest.h"
#include "net/net_stat_row.h"
#include "profile/game_profile.h"

namespace Yx::test {

class RecordingProfile : public GameProfile {
public:
    RecordingProfile() : m_previous(GameProfile::SetLocal(this)) {}
    ~RecordingProfile() override { GameProfile::SetLocal(m_previous); }

    bool UnlockAchievement(int32_t index) override {
        unlocks.push_back(index);
        return true;
    }
    PlayerWarChest* ExtendedWarChest() override { return hasRecord ? &chest : nullptr; }
    bool AddExperience(uint32_t amount) override {
        if (!hasRecord)
            return false;
        experience.push_back(amount);
        return true;
    }
    OxilAchievementTracker* AchievementTracker() override { return tracker; }
    RegimentManager* Regiment() override { return &regiment; }
    uint64_t LocalUserId() const override { return userId; }
    bool GetPersonaName(WString& name) const override {
        name = WString(u"Local Pilot");
        return true;
    }
    const NetStatRowList* OwnStatRows() const override { return ownRows.rows.IsEmpty() ? nullptr : &ownRows; }

    std::vector<int32_t> unlocks;
    // Each experience grant (each also sends the extended information).
    std::vector<uint32_t> experience;
    bool hasRecord = true;
    PlayerWarChest chest;
    OxilAchievementTracker* tracker = nullptr;
    RegimentManager regiment;
    uint64_t userId = 0;
    NetStatRowList ownRows;

private:
    GameProfile* m_previous;
};

}  // namespace Yx::test
