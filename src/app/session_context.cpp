#include "app/session_context.h"

#include <sys/utsname.h>
#include <unistd.h>
#include <cinttypes>

#include "app/session_manager.h"
#include "core/hash.h"
#include "input/input_manager.h"
#include "net/game_session.h"
#include "platform/input/device_list.h"
#include "resources/files/file.h"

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
        const int32_t count = devices.GetDeviceCount(kind.type);
        for (int32_t i = 0; i < count; ++i)
            out.AppendString(String::Format("%s %d = %d\n", kind.label, i, 1));
    }
    out.Append("---- Input device Info END ----\n");
}

}  // namespace

uint32_t RedactedName(const String& name) { return HashStringN(name.CStr(), name.Length(), kRedactBasis); }

uint32_t RedactedId(uint64_t id) { return HashName(&id, sizeof(id), kRedactBasis); }

void AppendSessionContext(const GameSession* session, String& out) {
    if (session == nullptr) {
        out.Append("No Session Setup data! Really bad!");
    } else {
        const SetupData& setup = session->Setup();
        const SessionManager* manager = SessionManager::Get();
        const int32_t maxPlayers = manager != nullptr ? manager->GameParams().maxPlayers : 0;
        const int32_t maxTeams = manager != nullptr ? manager->GameParams().maxTeams : 0;
        out.AppendString(String::Format("s=%u, mpa=%d, mta=%d, lid=%d, mid=%d\n", setup.randomSeed, maxPlayers,
                                        maxTeams, setup.levelId, setup.missionId));
        out.Append("---- Player Loadouts start ----\n");
        for (uint32_t i = 0; i < setup.players.Count(); ++i) {
            const SetupPlayer& player = setup.players[i];
            if (player.id != 0 || player.kind == kSetupPlayer_Human)
                out.AppendString(String::Format("-- Getting Data for = %u Name=%08x Guid=%08x --\n", i,
                                                RedactedName(player.name), RedactedId(player.id)));
            else
                out.AppendString(String::Format("-- No player in slot %u --\n", i));
        }
        out.Append("---- Player Loadouts end ----\n");
    }
    utsname system{};
    if (uname(&system) == 0)
        out.AppendString(String::Format("OS version : %s %s\n", system.sysname, system.release));
    out.AppendString(String::Format(" Processors : %ld x %s\n", sysconf(_SC_NPROCESSORS_ONLN), system.machine));
    AppendDevices(out);
}

void WriteSessionContext(File& log) {
    String text;
    const SessionManager* manager = SessionManager::Get();
    AppendSessionContext(manager != nullptr ? manager->GetCurrentSession() : nullptr, text);
    log.Write(text.CStr(), text.Length());
}

}  // namespace Yx
