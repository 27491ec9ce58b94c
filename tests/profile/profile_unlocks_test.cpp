/*
 * Checks how a profile turns event counts into earned rewards and how other code reaches those
 * counts. A reward table, built by hand or loaded from a pack, is bound to the profile's unlocks;
 * raising an event's count then earns the rewards whose thresholds it reaches and calls the
 * profile's hook. Code outside the profile counts through GetLocalUnlocks, which is set after Init
 * and null once that profile is gone. The tests that call Init set the no-saves flag first and put
 * the old flags back last.
 */
#include <gtest/gtest.h>

#include <thread>

#include "profile/game_profile.h"
#include "profile/profile_services.h"
#include "profile/sample_data.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"
#include "world/progress/data/local_unlocks.h"

namespace Yx {
namespace {

constexpr UnlockableEventType kKills = UnlockableEventType(1);

class RewardCountingProfile : public GameProfile {
public:
    void OnUnlocksEarned() override {
        ++earned;
        // The hook runs with the lock released: another thread can take it.
        std::thread other([this] {
            // The try must come from a second thread: the mutex is recursive, so the thread that
            // already owns it would succeed even with the lock held. The join below makes the
            // result readable without a race.
            lockFree = m_probe.try_lock();
            if (lockFree)
                m_probe.unlock();
        });
        other.join();
    }
    void Lock() override {
        GameProfile::Lock();
        // Taken after the profile's lock and released before it, so the probe is held just while
        // the profile's lock is, and stands in for it in the hook's test.
        m_probe.lock();
    }
    void Unlock() override {
        m_probe.unlock();
        GameProfile::Unlock();
    }
    int earned = 0;
    bool lockFree = false;

private:
    std::recursive_mutex m_probe;
};

class ProfileUnlocks : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        RegisterUnlockableEnums();
    }
    // Kills earn art 10 at 1 and arts 11 and 12 at 3.
    GameUnlocksRef Table() {
        Rs_Descriptor& type = GameUnlocks::StaticRsDescriptor();
        auto* table = static_cast<GameUnlocks*>(type.manager->CreateObject(type));
        auto* kills = new UnlockableEvent;
        for (auto [art, threshold] : {std::pair{10, 1.0f}, {11, 3.0f}, {12, 3.0f}}) {
            UnlockableReward reward;
            reward.artId = UnlockableRewardType(art);
            reward.threshold = threshold;
            kills->rewards.PushBack(reward);
        }
        table->events.Set(kKills, UnlockableEventPtr(kills));
        // The manager's row for the new instance is what the reference is built from, so the table
        // is reached like a loaded resource.
        GameUnlocksRef ref(RsRefFromRow(uint32_t(manager->AddInstance(&type, table))));
        ref.AddRef();
        return ref;
    }
};

TEST_F(ProfileUnlocks, RewardsCallTheHookOnceWithTheLockFree) {
    RewardCountingProfile profile;
    profile.Unlocks().SetRewardTable(Table());
    EXPECT_EQ(profile.SetUnlock(kKills, 1.0f), 1u);
    // Going from 1 to 3 reaches arts 11 and 12 in one call: two rewards, but one hook call.
    // Repeating 3 below reaches nothing new, so it returns 0 and the hook stays silent.
    EXPECT_EQ(profile.SetUnlock(kKills, 3.0f), 2u);
    EXPECT_EQ(profile.earned, 2) << "once per call that reached rewards";
    EXPECT_TRUE(profile.lockFree);
    EXPECT_EQ(profile.SetUnlock(kKills, 3.0f), 0u);
    EXPECT_EQ(profile.earned, 2);
}

TEST_F(ProfileUnlocks, TheWorldCountsThroughTheProfilesSlot) {
    const uint32_t flags = SetCurrentSetupFlags(kSetupFlag_NoSaves);  // no files
    {
        GameProfile profile;
        profile.Init(0, 0, 0, 0, false);
        ASSERT_NE(GetLocalUnlocks(), nullptr);
        GetLocalUnlocks()->IncrementEvent(kKills);
        GetLocalUnlocks()->IncrementEvent(kKills);
        EXPECT_FLOAT_EQ(profile.GetUnlock(kKills), 2.0f);
    }
    EXPECT_EQ(GetLocalUnlocks(), nullptr) << "the slot empties with its profile";
    SetCurrentSetupFlags(flags);
}

// The profile judges progress against the game's own reward table (the
// sample data's: the default art at 1, art 1 at 3), held loaded while the
// profile lives.
TEST_F(ProfileUnlocks, TheGamesRewardTableIsBoundAtInit) {
    AddFile("Game.pack", {{"Gameplay/Unlocks", &GameUnlocks::StaticRsDescriptor(),
                           test::Munged(test::SampleText("Gameplay/Unlocks.Ulock"))}});
    const uint32_t flags = SetCurrentSetupFlags(kSetupFlag_NoSaves);  // no files
    // Declared outside the profile's scope so that the row can still be asked for its lock count
    // after the profile has gone.
    GameUnlocksRef table;
    {
        RewardCountingProfile profile;
        profile.Init(0, 0, 0, 0, false);
        table = profile.Unlocks().GetRewardTable();
        ASSERT_TRUE(table.IsValid());
        EXPECT_EQ(manager->LockCount(table.Row()), 1u);
        GetLocalUnlocks()->IncrementEvent(kULE_Num);
        EXPECT_TRUE(profile.Unlocks().IsUnlocked(kULR_UnlockedByDefault));
        EXPECT_FALSE(profile.Unlocks().IsUnlocked(kULR_Num));
        GetLocalUnlocks()->IncrementEvent(kULE_Num);
        GetLocalUnlocks()->IncrementEvent(kULE_Num);
        EXPECT_TRUE(profile.Unlocks().IsUnlocked(kULR_Num));
        // Three increments, two hook calls: the count of 1 earns the default art, 2 earns nothing
        // and 3 earns the other.
        EXPECT_EQ(profile.earned, 2);
    }
    EXPECT_EQ(manager->LockCount(table.Row()), 0u) << "let go with the profile";
    SetCurrentSetupFlags(flags);
}

}  // namespace
}  // namespace Yx
