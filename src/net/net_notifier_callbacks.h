// NetNotifierCallbacks: the platform notices that reach the session manager
// (the join request through NetJoinRequestListener; the others from the
// session manager's own platform listeners). Every operation defaults to
// nothing; the session manager implements them.
//
// Threading: called on the main thread, inside the platform client's
// RunCallbacks.
#pragma once
#include <cstdint>

namespace Yx {

class NetNotifierCallbacks {
public:
    virtual ~NetNotifierCallbacks() = default;

    // The players' mute lists changed.
    virtual void OnMutesChanged() {}
    // The platform is ready for the profile's start.
    virtual void OnPlatformReady() {}
    // The platform's connection went up or down.
    virtual void OnConnectionChanged(bool /*connected*/) {}
    // The user's storage changed.
    virtual void OnStorageChanged() {}
    // The user of that local index asked, through the platform, to join a
    // lobby; the listener that raised it holds the lobby.
    virtual void OnJoinRequested(int32_t /*userIndex*/) {}
};

}  // namespace Yx
