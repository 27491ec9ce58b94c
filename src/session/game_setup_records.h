// The set-up parameters the session manager is made with: the game's
// (whose type name names the manager class), and the local player's and
// team's records passed with them.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

// The flags word's bit of background checksums (the sessions' sync trace).
inline constexpr int32_t kGameFlag_BackgroundChecksum = 0x100;
// The flags word's bit of voice chat.
inline constexpr int32_t kGameFlag_Voice = 0x800;
// The flags word's bit of the telemetry log.
inline constexpr int32_t kGameFlag_Telemetry = 0x2000;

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
    // Every mission offered in the local lobby: unless the test network mode
    // is off and the start-up dialog shows.
    bool unlockAllMissions = false;
    String gameName;
};

class PlayerSetupParams : public RTTIObject {
    YX_RTTI_DECLARE(PlayerSetupParams)
};

class TeamSetupParams : public RTTIObject {
    YX_RTTI_DECLARE(TeamSetupParams)
};

}  // namespace Yx
