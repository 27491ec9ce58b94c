// The game lobby's network messages (49-68): the campaign map and mission
// and what the mission screen shows, every part a player fits to its mech
// or its pilot, the readiness to deploy and the deploy countdown, the
// relaunch into the chosen mission, the copy of each player's loadout at
// launch, the common patch level, and a party made public.
//
// Most of them follow the host-relay rule: a message from the host (or its
// candidate) is applied; one from another player that reaches the host is
// sent again to everybody as a new message with the same body; anywhere
// else it is dropped. So every peer changes its lobby in the order the
// host sends. The host re-sends a part message only for the sender's own
// player, and a relaunch only when everybody is registered and ready.
//
// What a message names is checked before anything changes: items must be
// of the message's kind by the loot lookup, slots within their ranges,
// maps and missions in the level list, times finite and within bounds.
// A refused message changes nothing and logs one TT_Net warning.
//
// The lobby is not lock-step: these change only the lobby world and the
// set-up; the mission sees the set-up the host sends at launch.
// Main thread (the session's message handling).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

class GameSession;

// The most bytes one text record of NetMsgSyncLoadout may take.
inline constexpr uint32_t kLobbyRecordMaxBytes = 4096;
// The longest deploy countdown and public-match delay a message may ask.
inline constexpr float kLobbyMaxCountdown = 600.0f;
inline constexpr float kLobbyMaxPublicizeSeconds = 3600.0f;

class NetMsgPublicizeMatch : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PublicizeMatch;
    NetMsgPublicizeMatch() : NetMessage(kId, kNetChannel_Immediate) {}
    explicit NetMsgPublicizeMatch(float seconds) : NetMsgPublicizeMatch() { this->seconds = seconds; }
    void Handle() override;
    float seconds = 0.0f;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgSetMapDisplay : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SetMapDisplay;
    NetMsgSetMapDisplay() : NetMessage(kId, kNetChannel_Immediate, true) {}
    NetMsgSetMapDisplay(uint32_t map, uint32_t mission, bool refresh) : NetMsgSetMapDisplay() {
        this->map = map;
        this->mission = mission;
        this->refresh = refresh ? 1 : 0;
    }
    void Handle() override;
    uint32_t map = 0;
    uint32_t mission = 0;
    uint8_t refresh = 0;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgSetGameMap : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SetGameMap;
    NetMsgSetGameMap() : NetMessage(kId, kNetChannel_Immediate, true) {}
    explicit NetMsgSetGameMap(uint32_t map) : NetMsgSetGameMap() { this->map = map; }
    void Handle() override;
    uint32_t map = 0;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgSetMission : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SetMission;
    NetMsgSetMission() : NetMessage(kId, kNetChannel_Immediate, true) {}
    explicit NetMsgSetMission(uint32_t mission) : NetMsgSetMission() { this->mission = mission; }
    void Handle() override;
    uint32_t mission = 0;

protected:
    bool Serialize(Stream& stream) override;
};

// The eight part messages 53-60 share one body: player, the slot (56 and 57
// only) and the item's LootID (-1 empties, for 56, 57 and 58 only).
class NetMsgLobbyPart : public NetMessage {
public:
    void Handle() override;
    // Whether the body has a slot field (56, 57).
    bool HasSlot() const;
    int32_t player = 0;
    int32_t slot = 0;
    int32_t item = 0;

protected:
    NetMsgLobbyPart(uint8_t id, int32_t player, int32_t slot, int32_t item)
        : NetMessage(id, kNetChannel_Immediate), player(player), slot(slot), item(item) {}
    bool Serialize(Stream& stream) override;
};

template <uint8_t Code>
class NetMsgLobbyPartOf final : public NetMsgLobbyPart {
public:
    static constexpr uint8_t kId = Code;
    NetMsgLobbyPartOf() : NetMsgLobbyPart(Code, 0, 0, 0) {}
    NetMsgLobbyPartOf(int32_t player, int32_t item) : NetMsgLobbyPart(Code, player, 0, item) {}
    NetMsgLobbyPartOf(int32_t player, int32_t slot, int32_t item) : NetMsgLobbyPart(Code, player, slot, item) {}
};
using NetMsgMechLegs = NetMsgLobbyPartOf<kNetMsg_MechLegs>;
using NetMsgMechChassis = NetMsgLobbyPartOf<kNetMsg_MechChassis>;
using NetMsgMechPaintJob = NetMsgLobbyPartOf<kNetMsg_MechPaintJob>;
using NetMsgMechWeapon = NetMsgLobbyPartOf<kNetMsg_MechWeapon>;
using NetMsgMechEmplacement = NetMsgLobbyPartOf<kNetMsg_MechEmplacement>;
using NetMsgDriverHat = NetMsgLobbyPartOf<kNetMsg_DriverHat>;
using NetMsgDriverHead = NetMsgLobbyPartOf<kNetMsg_DriverHead>;
using NetMsgDriverJacket = NetMsgLobbyPartOf<kNetMsg_DriverJacket>;

class NetMsgPatchVersion : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PatchVersion;
    NetMsgPatchVersion() : NetMessage(kId, kNetChannel_Immediate) {}
    explicit NetMsgPatchVersion(uint32_t patchLevel) : NetMsgPatchVersion() { this->patchLevel = patchLevel; }
    void Handle() override;
    uint32_t patchLevel = 0;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgReadyToDeploy : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_ReadyToDeploy;
    NetMsgReadyToDeploy() : NetMessage(kId, kNetChannel_Immediate) {}
    explicit NetMsgReadyToDeploy(bool ready) : NetMsgReadyToDeploy() { this->ready = ready ? 1 : 0; }
    void Handle() override;
    uint8_t ready = 0;

protected:
    bool Serialize(Stream& stream) override;
};

// The map and mission pair of 63 and 67.
class NetMsgLobbyMissionPair : public NetMessage {
public:
    uint32_t map = 0;
    uint32_t mission = 0;

protected:
    NetMsgLobbyMissionPair(uint8_t id, uint32_t map, uint32_t mission)
        : NetMessage(id, kNetChannel_Immediate), map(map), mission(mission) {}
    bool Serialize(Stream& stream) override;
};

class NetMsgActivateMission : public NetMsgLobbyMissionPair {
public:
    static constexpr uint8_t kId = kNetMsg_ActivateMission;
    NetMsgActivateMission(uint32_t map = 0, uint32_t mission = 0) : NetMsgLobbyMissionPair(kId, map, mission) {}
    void Handle() override;
};

class NetMsgCancelMission : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_CancelMission;
    NetMsgCancelMission() : NetMessage(kId, kNetChannel_Immediate) {}
    void Handle() override;

protected:
    bool Serialize(Stream&) override { return true; }
};

class NetMsgTimedLaunch : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_TimedLaunch;
    NetMsgTimedLaunch() : NetMessage(kId, kNetChannel_Immediate) {}
    NetMsgTimedLaunch(uint32_t map, uint32_t mission, float countdown, int32_t launchingPlayer)
        : NetMsgTimedLaunch() {
        this->map = map;
        this->mission = mission;
        this->countdown = countdown;
        this->launchingPlayer = launchingPlayer;
    }
    void Handle() override;
    uint32_t map = ~0u;
    uint32_t mission = ~0u;
    float countdown = -1.0f;
    int32_t launchingPlayer = -1;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgStopTimedLaunch : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_StopTimedLaunch;
    NetMsgStopTimedLaunch() : NetMessage(kId, kNetChannel_Immediate) {}
    void Handle() override;

protected:
    bool Serialize(Stream&) override { return true; }
};

class NetMsgRelaunch : public NetMsgLobbyMissionPair {
public:
    static constexpr uint8_t kId = kNetMsg_Relaunch;
    NetMsgRelaunch(uint32_t map = 0, uint32_t mission = 0) : NetMsgLobbyMissionPair(kId, map, mission) {}
    void Handle() override;
};

// The host's copy of one player's loadout and pilot outfit at launch. Each
// record travels as its text form inside a counted byte array of at most
// kLobbyRecordMaxBytes; a record that does not read whole and valid fails
// the message's read, so a slot never takes half a loadout.
class NetMsgSyncLoadout : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SyncLoadout;
    NetMsgSyncLoadout() : NetMessage(kId, kNetChannel_Immediate) { outfit = EmptyOutfit(); }
    NetMsgSyncLoadout(int32_t player, const Loadout& loadout, const DriverOutfit& outfit) : NetMsgSyncLoadout() {
        this->player = player;
        this->loadout = loadout;
        this->outfit = outfit;
    }
    // The body from the current session's set-up for player; the defaults
    // without a session, its set-up or the slot.
    static NetMsgSyncLoadout* FromPlayer(int32_t player);
    // The same from session's set-up (null: the defaults).
    static NetMsgSyncLoadout* FromPlayer(int32_t player, const GameSession* session);
    static DriverOutfit EmptyOutfit();
    void Handle() override;

    int32_t player = -1;
    Loadout loadout;
    DriverOutfit outfit;

protected:
    bool Serialize(Stream& stream) override;
};

// ---- Senders: each sends through session's transport to everybody.
void SendPublicizeMatch(GameSession& session, float seconds);
void SendSetMapDisplay(GameSession& session, uint32_t map, uint32_t mission, bool refresh);
// A part for the local player (53-60): slot only for 56 and 57. False when
// message is no part message. Local play (no network session) fits it at
// once, as the host's message would, whatever runs the lobby world.
bool SendLobbyPart(GameSession& session, uint8_t message, int32_t slot, int32_t item);
// The part message's checks and effect on this peer alone; false when it
// was refused or changed nothing.
bool FitLobbyPartLocally(GameSession& session, NetMsgLobbyPart& part);
void SendReadyToDeploy(GameSession& session, bool ready);
// 63 and 64; without a network session, handled by session at once.
void SendActivateMission(GameSession& session, uint32_t map, uint32_t mission);
void SendCancelMission(GameSession& session);

}  // namespace Yx
