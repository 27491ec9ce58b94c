// The game's set-up records: OxilSetupData makes OxilGameData (the campaign
// map chosen in the lobby, the map on the mission screen, the deploy
// countdown, the lobby stations held by players, the version values a
// session advertises) and OxilPlayerData (ready to deploy, and the
// player's loadout and pilot outfit in its extended record, the profile's
// ExtendedOxilProfileData).
//
// The added fields travel after the base's in the set-up's binary form. A
// received form is taken whole or refused: stations are those of the
// lobby's table, a holder is -1 or a player slot, at most kMaxStations
// pairs, and the countdown is -1 or 0-600 seconds. Stations are written in
// ascending order, so peers holding the same locks write the same bytes.
//
// The lobby is not lock-step: the mission reads only the base's map,
// mission and start value. Main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "net/setup_data.h"
#include "profile/extended_oxil_profile_data.h"

namespace Yx {

class OxilGameData : public GameSetupData {
public:
    // Stations a form may hold, and the longest deploy countdown.
    static constexpr uint32_t kMaxStations = 8;
    static constexpr float kMaxCountdown = 600.0f;

    OxilGameData() { ResetOwn(); }
    void Reset() override;
    void CopyExtra(const GameSetupData& other) override;
    void CopySelectionExtra(const GameSetupData& other) override;
    bool WriteExtra(Stream& stream) const override;
    bool ReadExtra(Stream& stream) override;

    // Player -1 empties the table; otherwise that player's stations go.
    void ReleaseStations(int32_t player);

    uint32_t matchVersion = 0;
    uint32_t dataBuildVersion = 0;
    uint32_t patchLevel = 0;
    uint32_t selectedMap = 0;
    float launchCountdown = -1.0f;
    int32_t launchingPlayer = -1;
    uint32_t displayMap = 0;
    uint32_t displayMission = 0;
    uint32_t reserved = 0;
    HashTable<uint32_t, int32_t> stationLocks{kMEMTAG_TitleMisc};

private:
    void ResetOwn();
    void CopySelection(const OxilGameData& other);
};

class OxilPlayerData : public PlayerSetupData {
public:
    SetupExtendedRecord* CreateExtendedProfileData() const override { return new ExtendedOxilProfileData(); }
    void ResetExtra() override { readyToDeploy = false; }
    void CopyExtra(const PlayerSetupData& other) override;
    void SwapExtra(PlayerSetupData& other) override;
    bool WriteExtra(Stream& stream) const override;
    bool ReadExtra(Stream& stream) override;

    // The first loadout / outfit of the extended record; false for a null
    // output, without the record or with none.
    bool GetLoadout(Loadout* out) const;
    bool GetDriverOutfit(DriverOutfit* out) const;
    // The record then holds only the given one, current (nothing without
    // the record).
    void SetLoadout(const Loadout& loadout);
    void SetDriverOutfit(const DriverOutfit& outfit);

    bool readyToDeploy = false;

private:
    ExtendedOxilProfileData* Extended() const;
};

class OxilSetupData : public SetupData {
public:
    explicit OxilSetupData(uint32_t playerCount = 0, uint32_t teamCount = 0) : SetupData(playerCount, teamCount) {}
    // The description's typed values 2 and 3 become the game record's match
    // and data build versions.
    void OnSessionInfo(const NetSessionInfo* info) override;
    GameSetupData* CreateGameSetupData() const override { return new OxilGameData(); }
    PlayerSetupData* CreatePlayerSetupData() const override { return new OxilPlayerData(); }

    // The game's record and slots; null when this set-up has none or they
    // are not the game's.
    static OxilGameData* GameOf(const SetupData& setup);
    static OxilPlayerData* PlayerOf(const SetupData& setup, int32_t slot);

    static bool GetPlayerLoadout(int32_t slot, Loadout* out, const SetupData& setup);
    static void SetPlayerLoadout(int32_t slot, SetupData& setup, const Loadout& loadout);
    static bool GetPlayerDriverOutfit(int32_t slot, DriverOutfit* out, const SetupData& setup);
    static void SetPlayerDriverOutfit(int32_t slot, SetupData& setup, const DriverOutfit& outfit);
    // False while any slot is a human whose information is not current, or
    // a human not ready to deploy.
    static bool AreAllReadyToDeploy(const SetupData& setup);
    // The Survival flag of the set-up's map and mission in the level list.
    static bool IsSurvivalMission(const SetupData& setup);
    // Lock: the station is held by player (replacing); unlock: removed.
    static void SetStationLock(SetupData& setup, uint32_t station, bool lock, int32_t player);
    // Held by a player other than -1.
    static bool IsStationLocked(const SetupData& setup, uint32_t station);
};

}  // namespace Yx
