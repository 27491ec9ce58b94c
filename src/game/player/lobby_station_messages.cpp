/*
 * Carries the lobby's station locks between peers in two steps, a request and a lock. The request
 * is judged on the host, which writes its own station table and then sends the lock message. Each
 * receiver of the lock checks who sent it, writes its table and then updates its HUD. The table is
 * the state both handlers share, and they write to it only after their checks have passed.
 */
#include "game/player/lobby_station_messages.h"

#include "core/stream.h"
#include "core/trace.h"
#include "net/game_session.h"
#include "net/lobby_station_table.h"
#include "ui/lobby_hud.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgRequestStationLock);
YX_NET_MESSAGE(NetMsgLockStation);

namespace {

// Logs one warning and returns false. The handlers cast that result to void, so they can log and
// leave in a single return statement.
bool RefuseStation(const NetMessage& message, const char* why) {
    Trace::Printf(TT_Net, TL_Warning, "%s (%u) from player %d refused: %s", NetMessageName(message.Id()),
                  message.Id(), message.Sender(), why);
    return false;
}

bool IsLobbyStation(uint32_t station) {
    return station == kCommanderStationLock || station == kRadioRoomStationLock;
}

// The receiving session's station table while its lobby world runs (rules,
// no gateway); null otherwise.
LobbyStationTable* LobbyTableOf(const NetMessage& message) {
    const GameSession* session = message.Session();
    if (session == nullptr || session->Rules() == nullptr || session->Gateway() != nullptr)
        return nullptr;
    return LobbyStationTable::Current();
}

bool StationFromHost(const NetMessage& message) {
    const GameSession* session = message.Session();
    return session != nullptr && message.Sender() >= 0 && session->IsHostPlayer(message.Sender());
}

}  // namespace

// The field order is the wire layout, so it must be the same on every peer. Serialising stops at
// the first field that fails.
bool NetMsgRequestStationLock::Serialize(Stream& stream) {
    return stream.SerializeU32(station) && stream.SerializeU8(lock);
}

void NetMsgRequestStationLock::Handle() {
    GameSession* session = Session();
    // Only the host decides; elsewhere a request is no concern.
    if (session == nullptr || !session->IsLocalHost())
        return;
    LobbyStationTable* table = LobbyTableOf(*this);
    if (table == nullptr)
        return;
    if (!IsLobbyStation(station))
        return void(RefuseStation(*this, "it names no lockable station"));
    // The sender is stored as the occupant on a lock, so it must be a real slot: with 4 slots, 0
    // to 3 pass and 4 is refused.
    if (Sender() < 0 || Sender() >= session->CountSetupSlots())
        return void(RefuseStation(*this, "its sender has no player slot"));
    const int32_t holder = table->Occupant(int32_t(station));
    const bool held = holder != LobbyStationTable::kNoPlayer;
    // A lock on a held station or a release of a free one: no answer.
    if ((lock != 0) == held)
        return;
    // A release that gets this far concerns a held station, and only its holder or the host may
    // give it back. A lock needs no such test, because the station is known to be free by now.
    if (lock == 0 && holder != Sender() && !StationFromHost(*this))
        return void(RefuseStation(*this, "it releases a station another player holds"));
    // Applied here at once, so a second request finds the station held; a
    // release names the player who held it.
    table->SetOccupant(int32_t(station), lock != 0 ? Sender() : LobbyStationTable::kNoPlayer);
    // The holder was read before the table was cleared, so a release can still name that player.
    // If player 2 gives back station 5, the message carries 2 and not the empty value.
    SendLockStation(*session, station, lock != 0, lock != 0 ? Sender() : holder);
}

bool NetMsgLockStation::Serialize(Stream& stream) {
    // The signed player travels as an unsigned word: -1 goes out as 0xFFFFFFFF and comes back as
    // -1. The member is written only once all three fields have succeeded.
    uint32_t word = uint32_t(player);
    if (!stream.SerializeU32(station) || !stream.SerializeU8(lock) || !stream.SerializeU32(word))
        return false;
    player = int32_t(word);
    return true;
}

void NetMsgLockStation::Handle() {
    GameSession* session = Session();
    LobbyStationTable* table = LobbyTableOf(*this);
    // This test also covers the session used below, since LobbyTableOf returns null when the
    // message has no session.
    if (table == nullptr)
        return;
    if (!IsLobbyStation(station))
        return void(RefuseStation(*this, "it names no lockable station"));
    const bool validPlayer = player >= 0 && player < session->CountSetupSlots();
    // A lock must name a real slot, while a release may also carry -1. With 4 slots, player 4 is
    // refused either way and -1 only for a lock.
    if (lock != 0 ? !validPlayer : player != -1 && !validPlayer)
        return void(RefuseStation(*this, "it names no player slot"));
    const int32_t holder = table->Occupant(int32_t(station));
    if (lock != 0 && !StationFromHost(*this))
        return void(RefuseStation(*this, "a station is granted only by the host"));
    // A negative sender is refused outright and not compared with the holder, which may itself be
    // the empty value on a free station.
    if (lock == 0 && !StationFromHost(*this) && (Sender() < 0 || Sender() != holder))
        return void(RefuseStation(*this, "a station is released only by the host or its holder"));
    // Written before the HUD is looked up, so a peer without a HUD or a local player still keeps
    // its table current.
    table->SetOccupant(int32_t(station), lock != 0 ? player : LobbyStationTable::kNoPlayer);
    LobbyHud* hud = LobbyHud::GetLocal();
    const int32_t local = session->LocalPlayerIndex();
    if (hud == nullptr || local < 0)
        return;
    // Every peer's HUD follows the lock (the commander's sign and flag);
    // only the holder's own screen opens or closes.
    hud->ApplyStationLock(int32_t(station), lock != 0, lock != 0 ? player : LobbyStationTable::kNoPlayer);
    // On a release this is the former holder, which is why the message names him: his is the
    // screen that has to close. A release carrying -1 closes no screen, because local is not
    // negative here.
    if (player != local)
        return;
    if (lock != 0)
        hud->SetLobbyStation(int32_t(station));
    else
        hud->ReleaseLobbyStation(int32_t(station));
}

void SendRequestStationLock(GameSession& session, uint32_t station, bool lock) {
    session.SendMessage(new NetMsgRequestStationLock(station, lock));
}

void SendLockStation(GameSession& session, uint32_t station, bool lock, int32_t player) {
    session.SendMessage(new NetMsgLockStation(station, lock, player));
}

}  // namespace Yx
