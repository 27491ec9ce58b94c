// The lobby's station locks: a player asks the host for a station (the
// commander's or the radio room) or gives it back; only the host decides,
// and tells every peer, itself included, which player holds the station
// (a release names the player who held it).
//
// The host grants a lock on a free station to the first request to arrive
// (a later one finds it held and gets no answer) and a release only to the
// holder or to itself. A grant is taken only from the host or its
// candidate, a release from them or from the holder itself; the stations
// are those of the lobby (5 and 6) and the player -1 or a player slot. A
// refused message changes nothing and logs one TT_Net warning.
//
// The locks live in the current session's station table (the set-up's);
// the lobby is not lock-step. Main thread (the session's message handling).
#pragma once
#include <cstdint>

#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

class GameSession;
class LobbyStationTable;

class NetMsgRequestStationLock : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_RequestStationLock;
    NetMsgRequestStationLock() : NetMessage(kId, kNetChannel_Immediate) {}
    NetMsgRequestStationLock(uint32_t station, bool lock) : NetMsgRequestStationLock() {
        this->station = station;
        this->lock = lock ? 1 : 0;
    }
    void Handle() override;
    uint32_t station = 0;
    uint8_t lock = 0;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgLockStation : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_LockStation;
    NetMsgLockStation() : NetMessage(kId, kNetChannel_Immediate) {}
    NetMsgLockStation(uint32_t station, bool lock, int32_t player) : NetMsgLockStation() {
        this->station = station;
        this->lock = lock ? 1 : 0;
        this->player = player;
    }
    void Handle() override;
    uint32_t station = 0;
    uint8_t lock = 0;
    int32_t player = -1;

protected:
    bool Serialize(Stream& stream) override;
};

// The lobby's lockable stations: the commander's and the radio room.
inline constexpr uint32_t kCommanderStationLock = 5;
inline constexpr uint32_t kRadioRoomStationLock = 6;

// Sends through session to everybody.
void SendRequestStationLock(GameSession& session, uint32_t station, bool lock);
void SendLockStation(GameSession& session, uint32_t station, bool lock, int32_t player);

}  // namespace Yx
