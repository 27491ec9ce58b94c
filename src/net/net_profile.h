// NetProfile: the player profile's link to the platform's user statistics.
// It knows the local platform user, asks for the user's statistics when
// made, unlocks achievements by their platform names, stores the
// statistics once per frame after unlocks, and tells the profile when the
// platform sign-in changes or a store fails.
//
// Achievements are a local effect only: nothing reads an unlock's answer
// back into the Game world.
//
// Main thread only; the platform's reports arrive inside the client's
// RunCallbacks.
#pragma once
#include <cstdint>
#include <memory>

#include "core/hash_table.h"
#include "core/string.h"

namespace Yx {

class PlatformClient;

// What the profile hears from its NetProfile, and what the platform layer
// may ask of it. The profile implements it; every event defaults to
// nothing, every query to its "no" answer.
class NetProfileCallbacks {
public:
    virtual ~NetProfileCallbacks() = default;
    // Whether online play is blocked now (force: the caller insists).
    virtual bool IsOnlineBlocked(bool force) { return false; }
    // The platform's logged-on state changed (the platform's own report:
    // false, false, 1). ignore: nothing is to be done.
    virtual void OnSignInChanged(bool ignore, bool profileChanged, int32_t reason) {}
    // The local controller went away.
    virtual void OnControllerLost() {}
    // Once, at the first tick at which input exists.
    virtual void OnStart() {}
    // The user's statistics changed.
    virtual void OnStatsChanged() {}
    virtual void OnReserved() {}
    virtual bool IsGuest() { return false; }
    // The local user's name; empty without one.
    virtual String GetPlayerName() { return String(); }
    // The platform could not store the statistics and achievements;
    // noSpace when it had no space left.
    virtual void OnAchievementWriteFailed(bool noSpace) {}
    // The next waiting session event; 0 for none.
    virtual int32_t PollSessionEvent() { return 0; }
    // The platform's answer to the statistics request.
    virtual void OnStatsReceived(bool failed) {}
};

class NetProfile {
public:
    // Registers for the platform's statistics reports; with a logged-on user
    // and the statistics interface, asks for the user's statistics.
    NetProfile(PlatformClient& client, int32_t userIndex, NetProfileCallbacks* callbacks);
    virtual ~NetProfile();
    NetProfile(const NetProfile&) = delete;
    NetProfile& operator=(const NetProfile&) = delete;

    // Inserts or replaces the platform name of an achievement.
    void SetAchievementName(int32_t id, const char* name);
    // Sets the achievement named for id (its decimal text when unnamed);
    // false without the statistics interface or when the platform refuses.
    // The store follows at the next Tick.
    bool UnlockAchievement(int32_t id);
    // Once per frame: the start report at the first tick with input, the
    // pending store, the sign-in check.
    void Tick(float frameTime, bool inputReady = true);

    // The platform name of an achievement id; null when it has none.
    const char* AchievementName(int32_t id) const;
    int32_t UserIndex() const { return m_userIndex; }
    uint64_t UserId() const { return m_userId; }
    PlatformClient& Client() const { return m_client; }

private:
    class Internal;

    PlatformClient& m_client;
    std::unique_ptr<Internal> m_internal;
    bool m_notifiedStart = false;
    int32_t m_userIndex = 0;
    NetProfileCallbacks* m_callbacks = nullptr;
    uint64_t m_userId = 0;
    HashTable<uint32_t, String> m_achievementNames;
};

}  // namespace Yx
