// GameProfileCallbacks: what the player profile reports to the session
// manager, mostly its platform layer's own reports passed on. The base
// answers are those of a profile without a manager; the manager's
// implementation overrides them. Threading: main thread.
#pragma once
#include <cstdint>

namespace Yx {

class GameProfileCallbacks {
public:
    virtual ~GameProfileCallbacks() = default;
    virtual bool Reserved1() { return false; }
    // Whether online play is blocked now (force: the caller insists).
    virtual bool IsOnlineBlocked(bool force, int32_t unused) { return false; }
    // The platform's sign-in changed (flag false for the platform's own
    // report).
    virtual void OnSignInChanged(bool flag, bool reinitialised, bool userChanged) {}
    virtual void OnControllerLost() {}
    virtual void OnStatsChanged() {}
    virtual void Reserved6() {}
    // Invites a platform user into the current session; false when it
    // could not.
    virtual bool InvitePlayer(uint64_t user) { return false; }
    virtual int32_t PollSessionEvent() { return 0; }
    // Sends the local players' information to the session's peers with the
    // given part flags (1: the options).
    virtual void SendLocalPlayerInfo(int32_t flags) {}
};

}  // namespace Yx
