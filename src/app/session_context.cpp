/*
 * Writes a text report of the session being played and the machine it runs on. The writer fetches
 * the current session and has the whole report built in one string before a single write to the
 * file. The report gives the level and game settings, then each player slot's outfit and loadout,
 * then the system and input devices. Player names and ids go in as hashes. Without a session the
 * system and device parts are still written.
 */
#include "app/session_context.h"

#include <sys/utsname.h>
#include <unistd.h>
#include <cinttypes>

#include "app/level_registry.h"
#include "core/hash.h"
#include "game/session/oxil_setup_data.h"
#include "input/input_manager.h"
#include "net/game_session.h"
#include "platform/input/device_list.h"
#include "resources/files/file.h"
#include "session/session_manager.h"

namespace Yx {

namespace {

// Different from the name table's basis, so a redacted name is not the
// interned name's hash.
constexpr uint32_t kRedactBasis = 0x5bd1e995u;

void AppendDevices(String& out) {
    out.Append("---- Input device Info START -----\n");
    const DeviceList& devices = InputManager::Get().Devices();
    const struct {
        const char* label;
        InputDeviceType type;
    } kinds[] = {{"Keyboard", InputDeviceType::kKeyboard},
                 {"Mouse", InputDeviceType::kMouse},
                 {"Gamepad", InputDeviceType::kGamepad}};
    for (const auto& kind : kinds) {
        // One line per device, numbered from 0 within its kind, with a constant 1 as its value:
        // two gamepads give "Gamepad 0 = 1" and "Gamepad 1 = 1". A kind with no devices prints
        // nothing.
        const int32_t count = devices.GetDeviceCount(kind.type);
        for (int32_t i = 0; i < count; ++i)
            out.AppendString(String::Format("%s %d = %d\n", kind.label, i, 1));
    }
    out.Append("---- Input device Info END ----\n");
}

// The file name of a resource path: what follows its last separator.
const char* FileNamePart(const char* path) {
    // Both separators count, so "a\b/c.x" gives "c.x"; a path without one is answered whole, and
    // one ending in a separator gives an empty string. The result points into path and is valid
    // only as long as path is.
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/')
            name = c + 1;
    return name;
}

// The file name of an item's resource, through the loot lookup; empty for
// none.
const char* ItemName(int32_t id) {
    // Negative ids mean no item and skip the lookup. The answer is never null, so callers can hand
    // it straight to %s.
    const char* path = id >= 0 ? ResolveLootId(id).GetName() : nullptr;
    return path != nullptr ? FileNamePart(path) : "";
}

void AppendLoadout(const Loadout& loadout, const DriverOutfit& outfit, String& out) {
    out.AppendString(String::Format("Outfit: Hat=%s, Accessory=%s, Head=%s, Jacket=%s, Pants=%s,\n",
                                    ItemName(outfit.hatID), ItemName(outfit.accessoryID), ItemName(outfit.headID),
                                    ItemName(outfit.jacketID), ItemName(outfit.pantsID)));
    out.AppendString(String::Format("Loadout : Chassis=%s Legs=%s Paintjob=%s\n", ItemName(loadout.chassisID),
                                    ItemName(loadout.legsID), ItemName(loadout.paintJobID)));
    const char* slots[kEMP_SLOT_Num] = {};
    for (int32_t e = 0; e < kEMP_SLOT_Num; ++e) {
        // A slot missing from the map becomes -1, which prints as an empty name. The line below
        // reads slots 0 to 3, so kEMP_SLOT_Num has to be at least 4.
        const int32_t* id = loadout.emplacements.Find(EmplacementSlots(e));
        slots[e] = ItemName(id != nullptr ? *id : -1);
    }
    out.AppendString(
        String::Format("Loadout : Emplacements= %s,%s,%s,%s\n", slots[0], slots[1], slots[2], slots[3]));
    // The 14 flat slots are 2 loose items and then 3 each for left shoulder (2-4), left arm (5-7),
    // right shoulder (8-10) and right arm (11-13), the order the format below relies on. A slot
    // whose status is not valid prints -1, whatever item its record still holds.
    int32_t item[14] = {};
    for (int32_t slot = 0; slot < 14; ++slot) {
        const ItemSlot& record = Loadout::GetSlotItem(slot, loadout.items);
        item[slot] = record.status == kSS_Valid ? record.item : -1;
    }
    out.AppendString(
        String::Format("Loadout : Items= %d,%d, LeftShoulder[%d,%d,%d], LeftArm[%d,%d,%d], "
                       "RightShoulder[%d,%d,%d], RightArm[%d,%d,%d]\n",
                       item[0], item[1], item[2], item[3], item[4], item[5], item[6], item[7], item[8], item[9],
                       item[10], item[11], item[12], item[13]));
}

// Whether the level list marks the mission as a survival mission.
int IsSurvivalMission(int32_t levelId, int32_t missionId) {
    const LevelRegistry* levels = LevelRegistry::Get();
    // Negative ids are turned away before the casts, which would make -1 into 4294967295. An
    // unknown level or mission also answers 0.
    if (levels == nullptr || levelId < 0 || missionId < 0)
        return 0;
    const LevelInfo* level = levels->FindLevel(uint32_t(levelId));
    const MissionInfo* mission = level != nullptr ? level->FindMission(uint32_t(missionId)) : nullptr;
    return mission != nullptr && mission->survival ? 1 : 0;
}

}  // namespace

// Equal names give equal values, so one player can be followed through several reports, but two
// different names may share a 32-bit hash.
uint32_t RedactedName(const String& name) { return HashStringN(name.CStr(), name.Length(), kRedactBasis); }

// The id's eight bytes are hashed as they lie in memory, so the result depends on the machine's
// byte order.
uint32_t RedactedId(uint64_t id) { return HashName(&id, sizeof(id), kRedactBasis); }

void AppendSessionContext(const GameSession* session, String& out) {
    if (session == nullptr) {
        out.Append("No Session Setup data! Really bad!");
    } else {
        const SetupData& setup = session->Setup();
        const GameSetupData& game = setup.Game();
        // Stands in when the setup carries no game record, so the lines below print default
        // values. It is static because words may refer to it.
        static const OxilGameData kNoGameRecord;
        const OxilGameData* own = OxilSetupData::GameOf(setup);
        const OxilGameData& words = own != nullptr ? *own : kNoGameRecord;
        const SessionManager* manager = SessionManager::Get();
        const int32_t maxPlayers = manager != nullptr ? manager->GameParams().maxPlayers : 0;
        const int32_t maxTeams = manager != nullptr ? manager->GameParams().maxTeams : 0;
        out.AppendString(
            String::Format("level : v=%u, c=%u, pv=%u, pdl=%u, survival=%d, gm=%u, gdm=%u, gdmm=%u, cli=%d\n",
                           words.matchVersion, words.dataBuildVersion, words.patchLevel, 0u,
                           IsSurvivalMission(setup.Game().mapID, setup.Game().missionID), words.selectedMap,
                           words.displayMap, words.displayMission, words.launchingPlayer));
        out.AppendString(String::Format("s=%u, mpa=%d, mta=%d, rp=%u, co=%d, aid=%u, ln=%s, lid=%d, mid=%d\n",
                                        setup.Game().userValue, maxPlayers, maxTeams, words.reserved, game.coop ? 1 : 0,
                                        game.aiDifficulty, game.levelName.CStr(), setup.Game().mapID,
                                        setup.Game().missionID));
        out.Append("---- Player Loadouts start ----\n");
        for (uint32_t i = 0; i < setup.PlayerCount(); ++i) {
            const PlayerSetupData& player = setup.Players()[i];
            // Either sign is enough: a human whose guid is still 0 is listed, and so is a slot of
            // another kind with a non-zero guid.
            if (player.guid != 0 || player.kind == kST_Human) {
                out.AppendString(String::Format("-- Getting Data for = %u Name=%08x Guid=%08x --\n", i,
                                                RedactedName(player.name.ToUtf8()), RedactedId(player.guid)));
                // Made anew for each player, so nothing read for one slot carries over to the
                // next.
                Loadout loadout;
                DriverOutfit outfit;
                OxilSetupData::GetPlayerLoadout(int32_t(i), &loadout, setup);
                OxilSetupData::GetPlayerDriverOutfit(int32_t(i), &outfit, setup);
                AppendLoadout(loadout, outfit, out);
            } else {
                out.AppendString(String::Format("-- No player in slot %u --\n", i));
            }
        }
        out.Append("---- Player Loadouts end ----\n");
    }
    // Zeroed first, so if uname fails the OS line is left out and the machine name below prints as
    // empty.
    utsname system{};
    if (uname(&system) == 0)
        out.AppendString(String::Format("OS version : %s %s\n", system.sysname, system.release));
    out.AppendString(String::Format(" Processors : %ld x %s\n", sysconf(_SC_NPROCESSORS_ONLN), system.machine));
    AppendDevices(out);
}

void WriteSessionContext(File& log) {
    String text;
    const SessionManager* manager = SessionManager::Get();
    // A missing manager is passed on as a null session, which the report handles.
    AppendSessionContext(manager != nullptr ? manager->GetCurrentSession() : nullptr, text);
    log.Write(text.CStr(), text.Length());
}

}  // namespace Yx
