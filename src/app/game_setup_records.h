// The game application's small records: the game set-up parameters that
// create the session manager, the player and team set-up parameters passed
// with them, and the row search. The session layer gives these types
// their attributes when it lands.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

// The flags word's bit of background checksums (the sessions' sync trace).
inline constexpr int32_t kGameFlag_BackgroundChecksum = 0x100;

class GameSetupParams : public RTTIObject {
    YX_RTTI_DECLARE(GameSetupParams)
public:
    String gameType;
    int32_t maxPlayers = 0;
    int32_t maxTeams = 0;
    int32_t gameTimeout = 0;
    int32_t loadTimeout = 0;
    int32_t codeBuildVersion = 0;
    int32_t dataChangeNumber = 0;
    int32_t flags = 0;
    String levelDataPath;
    String mission;
    int32_t recordingMode = 0;
    String recordingDirectory;
    String playbackFile;
};

class OxilGameParams : public GameSetupParams {
    YX_RTTI_DECLARE(OxilGameParams)
public:
    int32_t defaultLevelID = 0;
    int32_t defaultMission = 0;
    bool publisherBuild = false;
    bool restictTurretsToNonpathable = false;
    bool noTestNetworkMode = false;
    String gameName;
};

class PlayerSetupParams : public RTTIObject {
    YX_RTTI_DECLARE(PlayerSetupParams)
};

class TeamSetupParams : public RTTIObject {
    YX_RTTI_DECLARE(TeamSetupParams)
};

// The loadout and the pilot outfit are game/mechs/data's Loadout and
// DriverOutfit.

// The global loot lookup is game/rules/data's LootLookup.

// A (row, value) pair of a list sorted by row.
struct RowValue {
    int32_t row;
    int32_t value;
};
// Binary search by row: the pair, or null.
const RowValue* FindRow(const Array<RowValue>& sortedRows, int32_t row);

}  // namespace Yx
