// Rich presence: what the player is doing, as a platform would show it to
// friends. A major presence says where the player is, a minor one what the
// player does there; the "Rchps" resource maps each level (and in the lobby
// each lobby HUD mode) to them. The profile evaluates it once a second.
// Nothing is published: both hooks (ClearRichPresence, ApplyRichPresence)
// only answer 0 and 1.
//
// The lobby HUD sits above the profile: its current mode comes through
// SetRichPresenceLobbyMode, which the application fills. Main thread only;
// machine-local presentation, never read by the Game world.
#pragma once
#include <cstdint>

#include "core/hash_table.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

enum RichPresenceMajorTypes : int32_t {
    kRP_MAJOR_DEFAULT = 0,
    kRP_MAJOR_MENU = 1,
    kRP_MAJOR_BOAT = 2,
    kRP_MAJOR_TUTORIAL = 3,
    kRP_MAJOR_EUROPE_BEACH = 4,
    kRP_MAJOR_EUROPE_AIRFIELD = 5,
    kRP_MAJOR_EUROPE_RAILWAY = 6,
    kRP_MAJOR_EUROPE_REFINERY = 7,
    kRP_MAJOR_EUROPE_PYLON = 8,
    kRP_MAJOR_AFRICA_OASIS = 9,
    kRP_MAJOR_AFRICA_HOSPITAL = 10,
    kRP_MAJOR_AFRICA_DOCK = 11,
    kRP_MAJOR_AFRICA_SINKHOLE = 12,
    kRP_MAJOR_AFRICA_SPHINX = 13,
    kRP_MAJOR_PACIFIC_VILLAGE = 14,
    kRP_MAJOR_PACIFIC_POWERPLANT = 15,
    kRP_MAJOR_PACIFIC_DRYDOCK = 16,
    kRP_MAJOR_PACIFIC_VOLCANO = 17,
    kRP_MAJOR_PACIFIC_FARNSWORTH = 18,
    kRP_MAJOR_EUROPE_DEFAULT = 19,
    kRP_MAJOR_AFRICA_DEFAULT = 20,
    kRP_MAJOR_PACIFIC_DEFAULT = 21,
    kRP_MAJOR_SURVIVAL_HOSPITAL = 22,
    kRP_MAJOR_MARSDEFAULT = 23,
    kRP_MAJOR_MARSSWAMP = 24,
    kRP_MAJOR_MARSMARSLANDING = 25,
    kRP_MAJOR_MARSSETTLEMENT = 26,
    kRP_MAJOR_MARSFOUNDRY = 27,
    kRP_MAJOR_MARSCATHEDRAL = 28,
    kRP_MAJOR_SURVIVALSWAMP = 29,
    kRP_MAJOR_SURVIVALSETTLEMENT = 30,
};

enum RichPresenceMinorTypes : int32_t {
    kRP_MINOR_ACTION_DEFAULT = 0,
    kRP_MINOR_ACTION_SALUTE = 1,
    kRP_MINOR_ACTION_INSPECT = 2,
    kRP_MINOR_ACTION_CUSTOMIZE = 3,
    kRP_MINOR_ACTION_MISSION = 4,
    kRP_MINOR_ACTION_MATCHMAKE = 5,
    kRP_MINOR_MISSION_DEFAULT = 6,
    kRP_MINOR_MISSION_SINGLEPLAYER = 7,
    kRP_MINOR_MISSION_MULTIPLAYER = 8,
};

// Registers both enumerations' value names (repeating it changes nothing).
void RegisterRichPresenceEnums();

// The presences of one level.
struct MapRPInfo : Object {
    YX_RECORD_DECLARE(MapRPInfo)
public:
    static const AttributeList& GetAttributeList();

    RichPresenceMajorTypes majorRP = kRP_MAJOR_DEFAULT;
    // Mission id to its major presence.
    HashTable<uint32_t, RichPresenceMajorTypes> missionRP;
    // Lobby HUD mode (the lobby HUD's kLHM_ values) to the minor presence.
    HashTable<int32_t, RichPresenceMinorTypes> actionRP;
};

struct RichPresenceInfo : Object {
    YX_RECORD_DECLARE(RichPresenceInfo)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Level id to its presences.
    HashTable<uint32_t, MapRPInfo> rpMapInfo;
};

inline constexpr const char* kRichPresenceName = "Gameplay/RichPresence/RichPresence.Rchps";
// The lobby's level.
inline constexpr uint32_t kRichPresenceLobbyLevel = 4;

// The local lobby HUD's current mode: false when there is no lobby HUD.
using RichPresenceLobbyMode = bool (*)(int32_t& mode);
// Installs the query (null: no lobby HUD) and answers the previous one.
RichPresenceLobbyMode SetRichPresenceLobbyMode(RichPresenceLobbyMode query);

class RichPresence {
public:
    static constexpr int32_t kCleared = 0;
    static constexpr int32_t kApplied = 1;

    // What the last evaluation looked up (nothing is published; the log
    // and the tests read it).
    struct Looked {
        int32_t result = kCleared;
        uint32_t level = 0;
        int32_t major = kRP_MAJOR_DEFAULT;
        // The lobby HUD mode's minor presence; -1 when none was looked up.
        int32_t minor = -1;
        bool operator==(const Looked&) const = default;
    };

    // Outside a running network game: cleared, without touching the
    // resource. Otherwise the current level's entry (the resource loaded on
    // demand): none, cleared; else applied, with the lobby HUD mode's minor
    // presence in the lobby.
    int32_t Update();
    const Looked& Last() const { return m_last; }

    static int32_t ClearRichPresence() { return kCleared; }
    static int32_t ApplyRichPresence() { return kApplied; }

private:
    int32_t Report(const Looked& looked);

    RsRef<RichPresenceInfo> m_info;
    Looked m_last;
};

}  // namespace Yx
