/*
 * Works out which presence entry fits the player's current level and remembers the answer.
 * RichPresence::Update goes from the network session to its game setup, takes the map id, looks it
 * up in the text resource described here and, in the lobby level, asks an installed callback for
 * the HUD mode. Both the cleared and the applied outcome leave through Report, which logs changes
 * only. The rest makes the resource known to the program: enum names, attribute lists and a
 * descriptor registered during static initialisation. The callback is one global for the whole
 * program, while the resource reference and last result belong to each RichPresence.
 */
#include "profile/rich_presence.h"

#include "core/seam_registry.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/setup_data.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (one table).
constexpr uint32_t kDeclaredInfoSize = 32;
constexpr uint32_t kRichPresenceVersion = 0;

// Null until a query is installed; the lobby then still gets its major presence, with the minor
// one left at -1.
RichPresenceLobbyMode g_lobbyMode = nullptr;

}  // namespace

// The list is kept by hand: a value added to either enumeration in the header needs its own line
// here.
void RegisterRichPresenceEnums() {
    YX_REGISTER_ENUM(kRP_MAJOR_DEFAULT);
    YX_REGISTER_ENUM(kRP_MAJOR_MENU);
    YX_REGISTER_ENUM(kRP_MAJOR_BOAT);
    YX_REGISTER_ENUM(kRP_MAJOR_TUTORIAL);
    YX_REGISTER_ENUM(kRP_MAJOR_EUROPE_BEACH);
    YX_REGISTER_ENUM(kRP_MAJOR_EUROPE_AIRFIELD);
    YX_REGISTER_ENUM(kRP_MAJOR_EUROPE_RAILWAY);
    YX_REGISTER_ENUM(kRP_MAJOR_EUROPE_REFINERY);
    YX_REGISTER_ENUM(kRP_MAJOR_EUROPE_PYLON);
    YX_REGISTER_ENUM(kRP_MAJOR_AFRICA_OASIS);
    YX_REGISTER_ENUM(kRP_MAJOR_AFRICA_HOSPITAL);
    YX_REGISTER_ENUM(kRP_MAJOR_AFRICA_DOCK);
    YX_REGISTER_ENUM(kRP_MAJOR_AFRICA_SINKHOLE);
    YX_REGISTER_ENUM(kRP_MAJOR_AFRICA_SPHINX);
    YX_REGISTER_ENUM(kRP_MAJOR_PACIFIC_VILLAGE);
    YX_REGISTER_ENUM(kRP_MAJOR_PACIFIC_POWERPLANT);
    YX_REGISTER_ENUM(kRP_MAJOR_PACIFIC_DRYDOCK);
    YX_REGISTER_ENUM(kRP_MAJOR_PACIFIC_VOLCANO);
    YX_REGISTER_ENUM(kRP_MAJOR_PACIFIC_FARNSWORTH);
    YX_REGISTER_ENUM(kRP_MAJOR_EUROPE_DEFAULT);
    YX_REGISTER_ENUM(kRP_MAJOR_AFRICA_DEFAULT);
    YX_REGISTER_ENUM(kRP_MAJOR_PACIFIC_DEFAULT);
    YX_REGISTER_ENUM(kRP_MAJOR_SURVIVAL_HOSPITAL);
    YX_REGISTER_ENUM(kRP_MAJOR_MARSDEFAULT);
    YX_REGISTER_ENUM(kRP_MAJOR_MARSSWAMP);
    YX_REGISTER_ENUM(kRP_MAJOR_MARSMARSLANDING);
    YX_REGISTER_ENUM(kRP_MAJOR_MARSSETTLEMENT);
    YX_REGISTER_ENUM(kRP_MAJOR_MARSFOUNDRY);
    YX_REGISTER_ENUM(kRP_MAJOR_MARSCATHEDRAL);
    YX_REGISTER_ENUM(kRP_MAJOR_SURVIVALSWAMP);
    YX_REGISTER_ENUM(kRP_MAJOR_SURVIVALSETTLEMENT);

    YX_REGISTER_ENUM(kRP_MINOR_ACTION_DEFAULT);
    YX_REGISTER_ENUM(kRP_MINOR_ACTION_SALUTE);
    YX_REGISTER_ENUM(kRP_MINOR_ACTION_INSPECT);
    YX_REGISTER_ENUM(kRP_MINOR_ACTION_CUSTOMIZE);
    YX_REGISTER_ENUM(kRP_MINOR_ACTION_MISSION);
    YX_REGISTER_ENUM(kRP_MINOR_ACTION_MATCHMAKE);
    YX_REGISTER_ENUM(kRP_MINOR_MISSION_DEFAULT);
    YX_REGISTER_ENUM(kRP_MINOR_MISSION_SINGLEPLAYER);
    YX_REGISTER_ENUM(kRP_MINOR_MISSION_MULTIPLAYER);
}

YX_RECORD_DEFINE(MapRPInfo)
YX_RECORD_DEFINE(RichPresenceInfo)

const AttributeList& MapRPInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MapRPInfo, Object>([](AttributeDeclarer<MapRPInfo>& d) {
        // The quoted names are what the attribute list carries, so renaming the C++ field does not
        // change them.
        d.Member("MajorRP", &MapRPInfo::majorRP);
        d.Member("MissionRP", &MapRPInfo::missionRP);
        d.Member("ActionRP", &MapRPInfo::actionRP);
    });
}

const AttributeList& RichPresenceInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RichPresenceInfo, Object>(
        [](AttributeDeclarer<RichPresenceInfo>& d) { d.Member("RPMapInfo", &RichPresenceInfo::rpMapInfo); });
}

// Both statics are built on the first call, in this order, so the descriptor is complete before
// Register sees it and is registered once however often this is called.
Rs_Descriptor& RichPresenceInfo::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"RichPresenceInfo",
                                    "Rchps",
                                    "Describes info about rich presence.",
                                    kDeclaredInfoSize,
                                    kRsCategoryGameData,
                                    0,
                                    kRichPresenceVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<RichPresenceInfo>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<RichPresenceInfo, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_richPresenceDescriptor = RichPresenceInfo::StaticRsDescriptor();

// Handing back the previous pointer lets a caller put it back later.
RichPresenceLobbyMode SetRichPresenceLobbyMode(RichPresenceLobbyMode query) {
    const RichPresenceLobbyMode previous = g_lobbyMode;
    g_lobbyMode = query;
    return previous;
}
YX_SEAM("SetRichPresenceLobbyMode", "profile", g_lobbyMode != nullptr);

// Stores the lookup and passes its result code through, so Update can return this call directly. A
// fresh object holds a default Looked, so a first cleared result logs nothing.
int32_t RichPresence::Report(const Looked& looked) {
    // Compares all four fields, so a change of lobby mode alone, say minor -1 to 5, is logged too.
    if (!(looked == m_last)) {
        if (looked.result == kCleared)
            Trace::Printf(TT_Default, TL_Info, "Rich presence cleared");
        else
            Trace::Printf(TT_Default, TL_Info, "Rich presence: level %u, major %d, minor %d", looked.level,
                          looked.major, looked.minor);
    }
    // Has to come after the comparison, which needs the older value.
    m_last = looked;
    return looked.result;
}

int32_t RichPresence::Update() {
    Looked looked;
    if (!IsNetSessionActive())
        return Report(looked);
    // Resolved on first need: the resource system may start after the
    // profile.
    if (!m_info.IsValid())
        m_info = RsRef<RichPresenceInfo>::Resolve(kRichPresenceName);
    // A failed resolve is not remembered: info stays null, the result is cleared, and the next
    // call tries again.
    const RichPresenceInfo* info = m_info.IsValid() ? m_info.Get() : nullptr;
    const GameSession* session = GetCurrentGameSession();
    const GameSetupData* game = session != nullptr ? session->Setup().GetGame() : nullptr;
    // Without a session or game setup the level is 0, which is then looked up like any other id.
    const uint32_t level = game != nullptr ? game->mapID : 0;
    const MapRPInfo* map = info != nullptr ? info->rpMapInfo.Find(level) : nullptr;
    if (map == nullptr)
        return Report(looked);
    ClearRichPresence();
    // Filled in only once an entry is found. Two unmapped levels in a row therefore compare equal
    // and log nothing new.
    looked.level = level;
    looked.major = map->majorRP;
    int32_t mode = 0;
    // The pointer is tested before the call, and mode is used only when the query answers true. At
    // level 4, a mode that actionRP maps to kRP_MINOR_ACTION_INSPECT gives minor 2; a mode with no
    // entry leaves -1.
    if (level == kRichPresenceLobbyLevel && g_lobbyMode != nullptr && g_lobbyMode(mode)) {
        if (const RichPresenceMinorTypes* minor = map->actionRP.Find(mode))
            looked.minor = *minor;
    }
    looked.result = ApplyRichPresence();
    return Report(looked);
}

}  // namespace Yx
