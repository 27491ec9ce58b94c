// The interfaces a network session sits between: NetRegistrationCallbacks
// (its registration on the platform's lobbies reports to it) and
// NetSessionCallbacks (it reports to its owner, the game session). The
// socket reports to it through NetChannelCallbacks.
//
// Every NetSessionCallbacks operation has a default, so an owner overrides
// what it needs: nothing, a join slot accepted, no preferred slot (-1), no
// party (0), every newcomer admitted (0), and a delivered message deleted.
//
// Threading: called on the main thread, inside the network session's update,
// its socket's update or the platform client's RunCallbacks.
#pragma once
#include <cstdint>

#include "net/net_identity.h"

namespace Yx {

class NetMessage;

class NetRegistrationCallbacks {
public:
    virtual ~NetRegistrationCallbacks() = default;
    // A notice for the owner.
    virtual void OnNotice() = 0;
    // The registration finished (at every update while it has failed).
    virtual void OnRegistered(bool success) = 0;
    // The platform lobby was created: the session's key becomes the lobby.
    virtual void OnChannelKeyChanged(uint64_t key) = 0;
    virtual void TakeHostRole() = 0;
    // The host changed; guid names the new host when the platform said who.
    virtual void OnLobbyOwnerChanged(const uint64_t* guid) = 0;
};

class NetSessionCallbacks {
public:
    virtual ~NetSessionCallbacks() = default;

    virtual void OnRegistrationDone(bool /*success*/) {}
    // The local player's slot and party id in its session of that host
    // type (the session asks about its party, kHT_Party).
    virtual int32_t GetPreferredSlot(HostType /*hostType*/) { return -1; }
    virtual uint64_t GetPartyID(HostType /*hostType*/) { return 0; }
    // The host decides a newcomer's slot: index starts at -1 (the first
    // free one); false refuses the newcomer.
    virtual bool AssignJoinSlot(uint64_t /*partyId*/, int32_t /*slotHint*/, int32_t& /*index*/) { return true; }
    // The host's verdict on a newcomer: 0 admits, any other value is the
    // reason the newcomer is refused with.
    virtual int32_t CheckJoinable() { return 0; }
    virtual void OnLocalRegistered() {}
    // A player registered (the local one included).
    virtual void OnPlayerJoined(int32_t /*index*/) {}
    // A registered player left; local when this side ended the link.
    virtual void OnPlayerLeft(int32_t /*index*/, int32_t /*reason*/, bool /*local*/) {}
    // A player left before it registered.
    virtual void OnJoinAborted(int32_t /*index*/) {}
    virtual void OnArbitrationDone() {}
    virtual void OnJoinTypeChanged(uint32_t /*joinType*/) {}
    virtual void OnHostChanged(int32_t /*hostIndex*/) {}
    // The platform registration failed after the session reached its lobby.
    virtual void OnRegistrationLost() {}
    virtual void OnPoliced(int32_t /*reason*/) {}
    // A received message that is not the network session's own (every
    // channel but System); ownership passes. The sender and recipient are
    // filled, the game session is the owner's to set.
    virtual void DeliverMessage(NetMessage* message);
    virtual void OnSessionNotice() {}
};

}  // namespace Yx
