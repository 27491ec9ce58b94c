// NetChannelCallbacks: how the socket reports to one of its owners (a
// network session) the events of its links to remote peers and the
// payloads addressed to it. Every operation defaults to nothing.
//
// Connections are named by their index in the socket's connection list.
// Payload pointers are valid only during the call; the owner copies what it
// keeps. Threading: called on the main thread only, inside the socket's
// update, its owner operations or the platform client's RunCallbacks; the
// socket lock is held except during OnPacket, so an owner may call the
// socket from any of them.
#pragma once
#include <cstdint>

namespace Yx {

class Stream;

class NetChannelCallbacks {
public:
    virtual ~NetChannelCallbacks() = default;

    // The owner's own failure report; the socket never raises it.
    virtual void OnChannelFailed(int32_t /*code*/) {}
    // A peer asked to link to this owner (request packet or platform
    // session request); the link is now connecting.
    virtual void OnConnectRequest(int32_t /*connection*/) {}
    // The link is connected. The side that received the welcome gets the
    // welcome's payload; the side that sent it gets (null, 0).
    virtual void OnJoinRequest(int32_t /*connection*/, const uint8_t* /*payload*/, uint32_t /*size*/) {}
    // A connecting link ended (deadline, platform connect failure, time-out)
    // with the value the owner gave when it asked to connect (-1: none).
    virtual void OnHandshakeFailed(int32_t /*userValue*/) {}
    // A connected link ended; local when this side ended it.
    virtual void OnMemberLeft(int32_t /*connection*/, int32_t /*reason*/, bool /*local*/) {}
    // This owner left a connection that stays open for other owners, or
    // asked to leave one it was not linked to.
    virtual void OnMemberRemoved(int32_t /*connection*/, int32_t /*reason*/) {}
    // A data payload for this owner arrived on the message channel (0-3)
    // given.
    virtual void OnPacket(int32_t /*connection*/, const uint8_t* /*payload*/, uint32_t /*size*/, uint8_t /*channel*/) {}
    // The socket builds a welcome for this owner: the owner appends its
    // handshake payload.
    virtual void WriteHandshake(Stream& /*stream*/) {}
};

}  // namespace Yx
