// The session manager's callback objects for the platform's notices
// (NetNotifierCallbackImpl) and for the profile (GameProfileCallbackImpl).
// Each holds only its manager, not owned. Threading: main thread, inside
// the manager's update.
#pragma once
#include <cstdint>

#include "net/net_notifier_callbacks.h"
#include "profile/game_profile_callbacks.h"

namespace Yx {

class SessionManager;

class NetNotifierCallbackImpl : public NetNotifierCallbacks {
public:
    explicit NetNotifierCallbackImpl(SessionManager& manager) : m_manager(manager) {}
    void OnMutesChanged() override;
    // Losing the link during a network game of a platform lobby clears the
    // profile's online caches and asks for the link-disconnect notice.
    void OnConnectionChanged(bool connected) override;
    void OnStorageChanged() override;
    void OnJoinRequested(int32_t userIndex) override;

private:
    SessionManager& m_manager;
};

class GameProfileCallbackImpl : public GameProfileCallbacks {
public:
    explicit GameProfileCallbackImpl(SessionManager& manager) : m_manager(manager) {}
    // Online play of a platform lobby is blocked while its user is not
    // logged on (or when the caller insists, with a current session).
    bool IsOnlineBlocked(bool force, int32_t unused) override;
    void OnSignInChanged(bool flag, bool reinitialised, bool userChanged) override;
    void OnControllerLost() override;
    void OnStatsChanged() override;
    bool InvitePlayer(uint64_t user) override;
    int32_t PollSessionEvent() override;
    void SendLocalPlayerInfo(int32_t flags) override;

private:
    SessionManager& m_manager;
};

}  // namespace Yx
