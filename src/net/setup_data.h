// SetupData: the set-up of one game as the session agreed it: the player
// slots (64-bit ids, names, kinds, slot status, team and options), the
// value that seeds the game's generator, the map, mission, difficulty and
// saved game chosen, and the host's compatibility values, which a joining
// peer must match. Human slots come first, so a player index below the
// human count names a human player.
//
// Plain data, copied freely. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "net/compat_values.h"

namespace Yx {

enum SetupPlayerKind : uint8_t {
    kSetupPlayer_Empty = 0,
    kSetupPlayer_Human = 1,
    kSetupPlayer_AI = 2,
};

// What a player takes into the game: the driver's outfit and the mech's
// loadout, each part named by its resource path.
struct SetupLoadout {
    static constexpr uint32_t kOutfitParts = 5;  // hat, accessory, head, jacket, pants
    static constexpr uint32_t kEmplacements = 4;
    static constexpr uint32_t kItems = 14;  // two, then three for each shoulder and arm
    String outfit[kOutfitParts];
    String chassis;
    String legs;
    String paintjob;
    String emplacements[kEmplacements];
    int32_t items[kItems] = {};
};

// What the lobby made of a player slot; 3 is not used.
enum SetupSlotStatus : uint8_t {
    kST_None = 0,
    kST_Open = 1,
    kST_Closed = 2,
    kST_PendingHuman = 4,
    kST_Human = 5,
    kST_ActiveAI = 6,
    kST_PassiveAI = 7,
};
// Registers the kST_ names (no value 3); nothing holds a value of the type
// through reflection, the names serve text data and scripts.
void RegisterSlotTypeNames();

// A pilot's outfit in the progress record, as loot ids (-1: none).
struct ProgressOutfit {
    int32_t headId = -1;
    int32_t hatId = -1;
    int32_t jacketId = -1;
    int32_t pantsId = -1;
    int32_t accessoryId = -1;
};

// A player's progress record as the session carries it: experience, cash,
// the loadouts and outfits with the current ones, and per mission key
// (level id << 16 | the mission id's low 16 bits) the best medal and the
// best wave reached. The results write it alike on every peer.
struct PlayerProgress {
    uint32_t xp = 0;
    uint32_t cash = 0;
    Array<SetupLoadout> loadouts;
    int32_t currentLoadout = 0;
    Array<ProgressOutfit> outfits;
    int32_t currentOutfit = 0;
    HashTable<uint32_t, uint32_t> medals;
    HashTable<uint32_t, uint32_t> bestWaves;

    // The current loadout / outfit, null when the index is outside the list.
    const SetupLoadout* CurrentLoadout() const {
        return currentLoadout >= 0 && uint32_t(currentLoadout) < loadouts.Count() ? &loadouts[uint32_t(currentLoadout)]
                                                                                  : nullptr;
    }
    const ProgressOutfit* CurrentOutfit() const {
        return currentOutfit >= 0 && uint32_t(currentOutfit) < outfits.Count() ? &outfits[uint32_t(currentOutfit)]
                                                                               : nullptr;
    }
};

struct SetupPlayer {
    uint64_t id = 0;
    String name;
    uint8_t kind = kSetupPlayer_Empty;
    // The lobby's view of the slot beside the kind (SetupSlotStatus).
    uint8_t slotStatus = kST_None;
    // The team the slot plays for (0 to 12).
    int32_t team = 0;
    // The player's options record in its text form, as the options input
    // message carries it; empty: the defaults.
    String options;
    SetupLoadout loadout;
    // The player's progress record, when the slot carries one.
    bool hasProgress = false;
    PlayerProgress progress;
};

// The lobby climate of a set-up that names none.
inline constexpr int32_t kSetupLobbyClimateNone = 6;

// The game's words of the set-up as the session agreed them; the desync
// log prints them as they are stored.
struct SetupGameData {
    uint32_t version = 0;         // v
    uint32_t content = 0;         // c
    uint32_t patchVersion = 0;    // pv: set by a peer's patch-version message
    uint32_t patchDataLevel = 0;  // pdl
    uint32_t gameMap = 0;         // gm: the lobby's map choice
    uint32_t mapDisplay = 0;      // gdm
    uint32_t mapDisplayMode = 0;  // gdmm
    int32_t clientIndex = 0;      // cli
    uint32_t reserved = 0;        // rp
    bool coop = false;            // co
    uint32_t aiDifficulty = 0;    // aid
    String levelName;
    // The saved game the game starts from; empty: a fresh start.
    String saveName;
    uint32_t difficulty = 0;
    // The lobby's climate stage; kSetupLobbyClimateNone for none.
    int32_t lobbyClimate = kSetupLobbyClimateNone;
    // The game parameters' mode and the value after it, which the results
    // read for the lobby's result flags.
    int32_t mode = 0;
    int32_t modeValue = 0;
};

class SetupData {
public:
    // Slots of kind human.
    int32_t HumanPlayerCount() const;
    // The player's name and team; empty and 0 for an index outside the
    // slots.
    const String& GetPlayerName(int32_t player) const;
    int32_t GetPlayerTeam(int32_t player) const;
    const SetupPlayer* Player(int32_t player) const;

    Array<SetupPlayer> players;
    // Seeds the simulation's generator when the game starts.
    uint32_t randomSeed = 0;
    int32_t levelId = -1;
    int32_t missionId = -1;
    SetupGameData game;
    CompatValues compatValues;
};

}  // namespace Yx
