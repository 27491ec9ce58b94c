// NetProfileCallbackImpl: the platform profile's events as the player
// profile answers them. Most pass on to the session manager's profile
// callbacks; a sign-in change drops the running statistics requests and,
// when the user's profile changed, reloads everything; a failed store of
// the achievements shows a warning dialog, so a lost write is never taken
// for success. Main thread.
#pragma once
#include "net/net_profile.h"

namespace Yx {

class GameProfile;

class NetProfileCallbackImpl final : public NetProfileCallbacks {
public:
    explicit NetProfileCallbackImpl(GameProfile& profile) : m_profile(profile) {}

    bool IsOnlineBlocked(bool force) override;
    void OnSignInChanged(bool ignore, bool profileChanged, int32_t reason) override;
    void OnControllerLost() override;
    void OnStatsChanged() override;
    void OnReserved() override;
    String GetPlayerName() override;
    void OnAchievementWriteFailed(bool noSpace) override;
    int32_t PollSessionEvent() override;

private:
    GameProfile& m_profile;
};

}  // namespace Yx
