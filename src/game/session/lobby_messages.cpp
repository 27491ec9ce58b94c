// The game lobby's messages: bodies, factories and senders. The handlers
// are in lobby_message_handlers.cpp.
#include "game/session/lobby_messages.h"

#include "core/stream.h"
#include "core/trace.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/game_session.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgPublicizeMatch);
YX_NET_MESSAGE(NetMsgSetMapDisplay);
YX_NET_MESSAGE(NetMsgSetGameMap);
YX_NET_MESSAGE(NetMsgSetMission);
YX_NET_MESSAGE(NetMsgMechLegs);
YX_NET_MESSAGE(NetMsgMechChassis);
YX_NET_MESSAGE(NetMsgMechPaintJob);
YX_NET_MESSAGE(NetMsgMechWeapon);
YX_NET_MESSAGE(NetMsgMechEmplacement);
YX_NET_MESSAGE(NetMsgDriverHat);
YX_NET_MESSAGE(NetMsgDriverHead);
YX_NET_MESSAGE(NetMsgDriverJacket);
YX_NET_MESSAGE(NetMsgPatchVersion);
YX_NET_MESSAGE(NetMsgReadyToDeploy);
YX_NET_MESSAGE(NetMsgActivateMission);
YX_NET_MESSAGE(NetMsgCancelMission);
YX_NET_MESSAGE(NetMsgTimedLaunch);
YX_NET_MESSAGE(NetMsgStopTimedLaunch);
YX_NET_MESSAGE(NetMsgRelaunch);
YX_NET_MESSAGE(NetMsgSyncLoadout);

namespace {

// Carries a signed value as an unsigned word: -1 travels as 0xFFFFFFFF and comes back as -1. A
// failed read leaves the value untouched.
bool MoveI32(Stream& stream, int32_t& value) {
    uint32_t word = uint32_t(value);
    if (!stream.SerializeU32(word))
        return false;
    value = int32_t(word);
    return true;
}

// One record's text form inside a counted byte array: written through an
// ArrayWriter, read back from a MemReader over the bytes with read (all or
// nothing, and every byte used).
template <class Record, class ReadFn>
bool SerializeRecord(Stream& stream, Record& record, ReadFn read, const char* what) {
    // The same size limit applies in both directions, so a record whose text is too long is
    // stopped when written as well as when read.
    Array<uint8_t> bytes(kMEMTAG_Network);
    if (stream.IsWriting()) {
        ArrayWriter writer(kMEMTAG_Network);
        if (!Loadout::WriteText(record, writer))
            return false;
        bytes = writer.Bytes();
        return SerializeCountedBytes(stream, bytes, kLobbyRecordMaxBytes, what);
    }
    if (!SerializeCountedBytes(stream, bytes, kLobbyRecordMaxBytes, what))
        return false;
    MemReader reader(bytes.Data(), bytes.Count());
    // Reading goes into a fresh record, so a text that fails halfway leaves the caller's record as
    // it was.
    Record fresh;
    if (!read(reader, fresh))
        return false;
    record = fresh;
    return true;
}

void SendLobby(GameSession& session, NetMessage* message) {
    if (message != nullptr)
        session.SendMessage(message);
}

// Without a network session nobody else hears it: this peer handles it as
// its own.
void SendOrHandleHere(GameSession& session, NetMessage* message) {
    // A state of 0 or more means there is a network session. A null message also goes this way,
    // because SendLobby ignores it.
    if (message == nullptr || session.NetworkSessionState() >= 0)
        return SendLobby(session, message);
    // The local player is set as the sender before Handle runs, since handlers look at the sender.
    message->SetReceived(&session, session.LocalPlayerIndex(), session.LocalPlayerIndex());
    message->Handle();
    // The message was not handed to the session on this path, so it is freed here.
    delete message;
}

}  // namespace

// Only moves the value; the finite test and the range test are made in Handle.
bool NetMsgPublicizeMatch::Serialize(Stream& stream) { return stream.SerializeF32(seconds); }

bool NetMsgSetMapDisplay::Serialize(Stream& stream) {
    return stream.SerializeU32(map) && stream.SerializeU32(mission) && stream.SerializeU8(refresh);
}

bool NetMsgSetGameMap::Serialize(Stream& stream) { return stream.SerializeU32(map); }

bool NetMsgSetMission::Serialize(Stream& stream) { return stream.SerializeU32(mission); }

bool NetMsgLobbyPart::HasSlot() const { return Id() == kNetMsg_MechWeapon || Id() == kNetMsg_MechEmplacement; }

// The body is player, slot, item for weapons and emplacements, and player, item for the rest.
// Reading and writing share this code, and the message id alone decides whether the slot is there,
// so HasSlot must give the same answer on both ends.
bool NetMsgLobbyPart::Serialize(Stream& stream) {
    if (!MoveI32(stream, player))
        return false;
    if (HasSlot() && !MoveI32(stream, slot))
        return false;
    return MoveI32(stream, item);
}

bool NetMsgPatchVersion::Serialize(Stream& stream) { return stream.SerializeU32(patchLevel); }

bool NetMsgReadyToDeploy::Serialize(Stream& stream) { return stream.SerializeU8(ready); }

bool NetMsgLobbyMissionPair::Serialize(Stream& stream) {
    return stream.SerializeU32(map) && stream.SerializeU32(mission);
}

bool NetMsgTimedLaunch::Serialize(Stream& stream) {
    // The launching player goes through MoveI32 because it may be -1, which the handler replaces
    // with the sender.
    return stream.SerializeU32(map) && stream.SerializeU32(mission) && stream.SerializeF32(countdown) &&
           MoveI32(stream, launchingPlayer);
}

DriverOutfit NetMsgSyncLoadout::EmptyOutfit() {
    DriverOutfit outfit;
    // -1 marks each piece as absent, which the handler of this message accepts without an item
    // lookup.
    outfit.headID = outfit.hatID = outfit.jacketID = outfit.pantsID = outfit.accessoryID = -1;
    return outfit;
}

bool NetMsgSyncLoadout::Serialize(Stream& stream) {
    // The parts are read in order, so a failure in the outfit can leave the player and loadout
    // already replaced. A message whose Serialize returned false must not be used.
    return MoveI32(stream, player) &&
           SerializeRecord(stream, loadout, &Loadout::ReadText, "NetMsgSyncLoadout loadout") &&
           SerializeRecord(stream, outfit, &DriverOutfit::ReadText, "NetMsgSyncLoadout outfit");
}

NetMsgSyncLoadout* NetMsgSyncLoadout::FromPlayer(int32_t player) {
    return FromPlayer(player, GetCurrentGameSession());
}

NetMsgSyncLoadout* NetMsgSyncLoadout::FromPlayer(int32_t player, const GameSession* session) {
    auto* message = new NetMsgSyncLoadout();
    if (message == nullptr)
        return nullptr;
    message->player = player;
    // Without a session only the player index is filled in, and the message is still returned. The
    // caller owns the result in either case.
    if (session == nullptr)
        return message;
    if (!OxilSetupData::GetPlayerLoadout(player, &message->loadout, session->Setup()))
        message->loadout = Loadout();
    // A player without a stored outfit is sent with every id at -1, so the receiver does not
    // mistake unset fields for items.
    if (!OxilSetupData::GetPlayerDriverOutfit(player, &message->outfit, session->Setup()))
        message->outfit = EmptyOutfit();
    return message;
}

// ---- Senders.

void SendPublicizeMatch(GameSession& session, float seconds) { SendLobby(session, new NetMsgPublicizeMatch(seconds)); }

void SendSetMapDisplay(GameSession& session, uint32_t map, uint32_t mission, bool refresh) {
    SendLobby(session, new NetMsgSetMapDisplay(map, mission, refresh));
}

// The part is always for the local player, which is what lets the host relay it. The slot is used
// only for weapons and emplacements. False means the message id is no part message.
bool SendLobbyPart(GameSession& session, uint8_t message, int32_t slot, int32_t item) {
    const int32_t player = session.LocalPlayerIndex();
    NetMsgLobbyPart* part = nullptr;
    switch (message) {
        case kNetMsg_MechLegs: part = new NetMsgMechLegs(player, item); break;
        case kNetMsg_MechChassis: part = new NetMsgMechChassis(player, item); break;
        case kNetMsg_MechPaintJob: part = new NetMsgMechPaintJob(player, item); break;
        case kNetMsg_MechWeapon: part = new NetMsgMechWeapon(player, slot, item); break;
        case kNetMsg_MechEmplacement: part = new NetMsgMechEmplacement(player, slot, item); break;
        case kNetMsg_DriverHat: part = new NetMsgDriverHat(player, item); break;
        case kNetMsg_DriverHead: part = new NetMsgDriverHead(player, item); break;
        case kNetMsg_DriverJacket: part = new NetMsgDriverJacket(player, item); break;
        default: return false;
    }
    // With no network session the part is applied right here and then deleted. The result of the
    // fit is not passed on, so true does not tell the caller that the part was accepted.
    if (part != nullptr && session.NetworkSessionState() < 0) {
        FitLobbyPartLocally(session, *part);
        delete part;
        return true;
    }
    SendLobby(session, part);
    return true;
}

void SendReadyToDeploy(GameSession& session, bool ready) { SendLobby(session, new NetMsgReadyToDeploy(ready)); }

void SendActivateMission(GameSession& session, uint32_t map, uint32_t mission) {
    // Also works without a network session: the message is then handled on the spot, so the HUD
    // can show the pending launch in a local game.
    SendOrHandleHere(session, new NetMsgActivateMission(map, mission));
}

void SendCancelMission(GameSession& session) { SendOrHandleHere(session, new NetMsgCancelMission()); }

}  // namespace Yx
