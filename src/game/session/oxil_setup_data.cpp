/*
 * Keeps the game's own fields on top of the base set-up records: versions, map choice, countdown
 * and station locks for the game, a ready flag for each player slot. The extra hooks reset, copy,
 * swap and stream these fields, and leave them alone when the other record is not of the game's
 * type. Writer and reader share one field order, and the reader checks ranges before it accepts a
 * set-up. The static helpers at the end find the game's records inside a generic set-up by dynamic
 * cast, so they also cope with a missing or foreign record.
 */
#include "game/session/oxil_setup_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/stream.h"
#include "core/trace.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"

namespace Yx {

namespace {

// Carries a signed value through the stream's unsigned call, in both directions. The value is
// assigned only after success, so a failed read leaves it as it was.
bool SerializeI32(Stream& stream, int32_t& value) {
    uint32_t word = uint32_t(value);
    if (!stream.SerializeU32(word))
        return false;
    value = int32_t(word);
    return true;
}

// Returns false whatever the reason, so a reader can trace and fail in one return statement.
bool Refuse(const char* why) {
    Trace::Printf(TT_Net, TL_Warning, "OxilGameData: %s; the set-up is refused", why);
    return false;
}

}  // namespace

// ---- The game record.

void OxilGameData::ResetOwn() {
    matchVersion = 0;
    dataBuildVersion = 0;
    patchLevel = 0;
    selectedMap = 0;
    // -1 stands for no countdown and, on the next line, for no launching player; ReadExtra accepts
    // both.
    launchCountdown = -1.0f;
    launchingPlayer = -1;
    displayMap = 0;
    displayMission = 0;
    reserved = 0;
    stationLocks.Clear();
}

void OxilGameData::Reset() {
    GameSetupData::Reset();
    ResetOwn();
}

// Leaves the three version fields out, so CopySelectionExtra can take over a lobby choice without
// changing which versions this record reports; CopyExtra copies those itself.
void OxilGameData::CopySelection(const OxilGameData& other) {
    selectedMap = other.selectedMap;
    launchCountdown = other.launchCountdown;
    launchingPlayer = other.launchingPlayer;
    displayMap = other.displayMap;
    displayMission = other.displayMission;
    reserved = other.reserved;
    stationLocks = other.stationLocks;
}

void OxilGameData::CopyExtra(const GameSetupData& other) {
    const auto* own = dynamic_cast<const OxilGameData*>(&other);
    if (own == nullptr)
        return;
    matchVersion = own->matchVersion;
    dataBuildVersion = own->dataBuildVersion;
    patchLevel = own->patchLevel;
    CopySelection(*own);
}

void OxilGameData::CopySelectionExtra(const GameSetupData& other) {
    if (const auto* own = dynamic_cast<const OxilGameData*>(&other))
        CopySelection(*own);
}

bool OxilGameData::WriteExtra(Stream& stream) const {
    // The stream's calls take a non-const reference even when writing, hence the cast. The
    // countdown and the player go through local copies instead.
    OxilGameData& self = const_cast<OxilGameData&>(*this);
    int32_t player = launchingPlayer;
    // Below 0 is no countdown: one that ran out sits just below 0 on the
    // host, and goes out as none, the one negative value a reader takes.
    float countdown = launchCountdown < 0.0f ? -1.0f : launchCountdown;
    // The order and widths here must match ReadExtra field by field, since nothing in the stream
    // marks where a field begins.
    if (!stream.SerializeU32(self.matchVersion) || !stream.SerializeU32(self.dataBuildVersion) ||
        !stream.SerializeU32(self.patchLevel) || !stream.SerializeU32(self.selectedMap) ||
        !stream.SerializeF32(countdown) || !SerializeI32(stream, player) || !stream.SerializeU32(self.displayMap) ||
        !stream.SerializeU32(self.displayMission) || !stream.SerializeU32(self.reserved))
        return false;
    // Ascending station order: the same locks give the same bytes on every
    // peer, whatever order they were taken in.
    Array<uint32_t> stations(kMEMTAG_TitleMisc);
    for (const auto& entry : stationLocks)
        stations.PushBack(entry.key);
    std::sort(stations.begin(), stations.end());
    // The count goes ahead of the pairs because ReadExtra has no other way to know where the locks
    // end.
    uint32_t count = stations.Count();
    if (!stream.SerializeU32(count))
        return false;
    for (uint32_t station : stations) {
        // Find cannot miss here: each station was taken from this same table just above.
        int32_t holder = *stationLocks.Find(station);
        if (!stream.SerializeU32(station) || !SerializeI32(stream, holder))
            return false;
    }
    return true;
}

bool OxilGameData::ReadExtra(Stream& stream) {
    // Fields are read straight into the record, so after a false return it may hold a mix of old
    // and new values.
    if (!stream.SerializeU32(matchVersion) || !stream.SerializeU32(dataBuildVersion) ||
        !stream.SerializeU32(patchLevel) || !stream.SerializeU32(selectedMap) ||
        !stream.SerializeF32(launchCountdown) || !SerializeI32(stream, launchingPlayer) ||
        !stream.SerializeU32(displayMap) || !stream.SerializeU32(displayMission) || !stream.SerializeU32(reserved))
        return Refuse("the game record is cut");
    // The finite test is needed because NaN fails both range comparisons and would pass as valid.
    // With it, -1 and 0 up to kMaxCountdown are accepted, while -0.5 is refused; WriteExtra turns
    // such a value into -1 before sending.
    if (!std::isfinite(launchCountdown) ||
        (launchCountdown != -1.0f && (launchCountdown < 0.0f || launchCountdown > kMaxCountdown)))
        return Refuse("the deploy countdown is out of range");
    if (launchingPlayer < -1 || launchingPlayer >= int32_t(SetupData::kMaxPlayers))
        return Refuse("the launching player is out of range");
    stationLocks.Clear();
    uint32_t count = 0;
    if (!stream.SerializeU32(count))
        return Refuse("the station locks are cut");
    // Checked before the loop, so a corrupt count cannot drive a long run of reads.
    if (count > kMaxStations)
        return Refuse("too many station locks");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t station = 0;
        int32_t player = 0;
        if (!stream.SerializeU32(station) || !SerializeI32(stream, player))
            return Refuse("the station locks are cut");
        if (station >= kMaxStations)
            return Refuse("a station lock names no lobby station");
        // -1 is let through as a holder: the entry then exists, but IsStationLocked reports the
        // station as free.
        if (player < -1 || player >= int32_t(SetupData::kMaxPlayers))
            return Refuse("a station lock names no player");
        stationLocks.Set(station, player);  // a repeated station replaces
    }
    return true;
}

void OxilGameData::ReleaseStations(int32_t player) {
    // -1 drops the locks of all players, not just the entries whose holder is -1.
    if (player == -1) {
        stationLocks.Clear();
        return;
    }
    // The stations are gathered first and removed afterwards, so the table is not changed while it
    // is being walked.
    Array<uint32_t> held(kMEMTAG_TitleMisc);
    for (const auto& entry : stationLocks)
        if (entry.value == player)
            held.PushBack(entry.key);
    for (uint32_t station : held)
        stationLocks.Remove(station);
}

// ---- A player slot.

void OxilPlayerData::CopyExtra(const PlayerSetupData& other) {
    if (const auto* own = dynamic_cast<const OxilPlayerData*>(&other))
        readyToDeploy = own->readyToDeploy;
}

void OxilPlayerData::SwapExtra(PlayerSetupData& other) {
    if (auto* own = dynamic_cast<OxilPlayerData*>(&other))
        std::swap(readyToDeploy, own->readyToDeploy);
}

bool OxilPlayerData::WriteExtra(Stream& stream) const {
    uint8_t flag = readyToDeploy ? 1 : 0;
    return stream.SerializeU8(flag);
}

bool OxilPlayerData::ReadExtra(Stream& stream) {
    uint8_t flag = 0;
    // A byte other than 0 or 1 fails the read, and the ready flag then keeps its earlier value.
    if (!stream.SerializeU8(flag) || flag > 1)
        return false;
    readyToDeploy = flag == 1;
    return true;
}

ExtendedOxilProfileData* OxilPlayerData::Extended() const {
    return ExtendedOxilProfileData::Of(const_cast<OxilPlayerData*>(this));
}

bool OxilPlayerData::GetLoadout(Loadout* out) const {
    // Both getters leave the output untouched when they return false, so a caller must test the
    // result before using it.
    const Loadout* first = ExtendedOxilProfileData::SlotLoadout(this);
    if (out == nullptr || first == nullptr)
        return false;
    *out = *first;
    return true;
}

bool OxilPlayerData::GetDriverOutfit(DriverOutfit* out) const {
    const DriverOutfit* own = ExtendedOxilProfileData::SlotOutfit(this);
    if (out == nullptr || own == nullptr)
        return false;
    const DriverOutfit& first = *own;
    out->headID = first.headID;
    out->hatID = first.hatID;
    out->jacketID = first.jacketID;
    out->pantsID = first.pantsID;
    out->accessoryID = first.accessoryID;
    return true;
}

void OxilPlayerData::SetLoadout(const Loadout& loadout) {
    // Without an extended record the loadout is silently dropped, which is why SetPlayerLoadout
    // calls EnsureExtended first.
    if (ExtendedOxilProfileData* record = Extended())
        record->SetSlotLoadout(loadout);
}

void OxilPlayerData::SetDriverOutfit(const DriverOutfit& outfit) {
    if (ExtendedOxilProfileData* record = Extended())
        record->SetSlotOutfit(outfit);
}

// ---- The set-up.

void OxilSetupData::OnSessionInfo(const NetSessionInfo* info) {
    OxilGameData* game = info != nullptr ? GameOf(*this) : nullptr;
    if (game == nullptr)
        return;
    // Copies the first four bytes of a parameter as they are. A shorter value leaves the field
    // unchanged, so an advert lacking a version does not zero it.
    const auto word = [&info](uint32_t key, uint32_t& into) {
        const NetTypedParam value = info->params.Typed(key);
        if (value.data.Count() >= 4)
            std::memcpy(&into, value.data.Data(), 4);
    };
    word(2, game->matchVersion);
    word(3, game->dataBuildVersion);
}

// Answers a mutable record even from a const set-up; null when there is no game record or it is of
// another type.
OxilGameData* OxilSetupData::GameOf(const SetupData& setup) {
    return dynamic_cast<OxilGameData*>(const_cast<GameSetupData*>(setup.GetGame()));
}

OxilPlayerData* OxilSetupData::PlayerOf(const SetupData& setup, int32_t slot) {
    return dynamic_cast<OxilPlayerData*>(setup.GetPlayer(slot));
}

bool OxilSetupData::GetPlayerLoadout(int32_t slot, Loadout* out, const SetupData& setup) {
    const OxilPlayerData* player = PlayerOf(setup, slot);
    return out != nullptr && player != nullptr && player->GetLoadout(out);
}

void OxilSetupData::SetPlayerLoadout(int32_t slot, SetupData& setup, const Loadout& loadout) {
    if (OxilPlayerData* player = PlayerOf(setup, slot)) {
        player->EnsureExtended();
        player->SetLoadout(loadout);
    }
}

bool OxilSetupData::GetPlayerDriverOutfit(int32_t slot, DriverOutfit* out, const SetupData& setup) {
    const OxilPlayerData* player = PlayerOf(setup, slot);
    return out != nullptr && player != nullptr && player->GetDriverOutfit(out);
}

void OxilSetupData::SetPlayerDriverOutfit(int32_t slot, SetupData& setup, const DriverOutfit& outfit) {
    if (OxilPlayerData* player = PlayerOf(setup, slot)) {
        // Must come before the setter, which does nothing on a slot that has no extended record.
        player->EnsureExtended();
        player->SetDriverOutfit(outfit);
    }
}

bool OxilSetupData::AreAllReadyToDeploy(const SetupData& setup) {
    for (const PlayerSetupData& slot : setup.Players()) {
        // One human still pending blocks the deploy. Slots that are neither human nor pending are
        // skipped, so a set-up without any humans counts as ready.
        if (slot.kind == kST_PendingHuman)
            return false;
        if (slot.kind == kST_Human) {
            const auto* own = dynamic_cast<const OxilPlayerData*>(&slot);
            if (own == nullptr || !own->readyToDeploy)
                return false;
        }
    }
    return true;
}

bool OxilSetupData::IsSurvivalMission(const SetupData& setup) {
    const GameSetupData* game = setup.GetGame();
    // Without a game record the lookup runs with map 0 and mission 0, and the answer is whatever
    // the level list holds for that pair.
    const uint32_t map = game != nullptr ? game->mapID : 0;
    const uint32_t mission = game != nullptr ? uint32_t(game->missionID) : 0;
    RulesMissionInfo info;
    return GetRulesLevelList().FindMission(map, mission, info) && info.survival;
}

void OxilSetupData::SetStationLock(SetupData& setup, uint32_t station, bool lock, int32_t player) {
    OxilGameData* game = GameOf(setup);
    if (game == nullptr)
        return;
    // Locking replaces any earlier holder without asking, and unlocking ignores who held the
    // station; a caller that cares must check first.
    if (lock)
        game->stationLocks.Set(station, player);
    else
        game->stationLocks.Remove(station);
}

bool OxilSetupData::IsStationLocked(const SetupData& setup, uint32_t station) {
    const OxilGameData* game = GameOf(setup);
    const int32_t* holder = game != nullptr ? game->stationLocks.Find(station) : nullptr;
    // A station counts as locked only with an entry whose holder is not -1: holder 0 is a lock by
    // player 0.
    return holder != nullptr && *holder != -1;
}

}  // namespace Yx
