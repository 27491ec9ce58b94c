/*
 * Answers the lobby HUD's slot commands sent by Flash movies. HandleCommand has the name
 * recognised by hash and text, reads the parameters behind it, asks the local LobbyHud and writes
 * the result into a movie variable. IsLobbyRunning guards the one command that changes the HUD.
 */
#include "app/oxil_flash_command_handler.h"

#include <cstring>

#include "core/c_text.h"
#include "core/hash.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/lobby_hud.h"

namespace Yx {

namespace {

// The values index both kCommandNames and the hash table, so all must keep the same order.
// kNotLobbyCommand stays last because it doubles as the count, 4.
enum LobbyCommand { kGetItemSlotSize, kIsSlotValid, kGetKeySlot, kSetCurrentSlot, kNotLobbyCommand };

constexpr const char* kCommandNames[] = {"hud.GetItemSlotSize", "hud.IsSlotValid", "hud.GetKeySlot",
                                         "hud.SetCurrentSlot"};

// The names' hashes, computed once.
struct CommandHashes {
    uint32_t hashes[kNotLobbyCommand];
    CommandHashes() {
        for (int i = 0; i < kNotLobbyCommand; ++i)
            hashes[i] = HashString(kCommandNames[i]);
    }
};

// By hash, then by the name's text: another text with the same hash is no
// lobby command.
LobbyCommand Recognise(uint32_t hash, const char* name, const char* nameEnd) {
    static const CommandHashes known;
    const size_t length = size_t(nameEnd - name);
    // The name ends at nameEnd, not at a terminator: for "hud.GetKeySlot(2)" with nameEnd at the
    // bracket, length is 14. Comparing lengths first keeps memcmp inside the table's string.
    for (int i = 0; i < kNotLobbyCommand; ++i)
        if (known.hashes[i] == hash && std::strlen(kCommandNames[i]) == length &&
            std::memcmp(kCommandNames[i], name, length) == 0)
            return LobbyCommand(i);
    return kNotLobbyCommand;
}

}  // namespace

bool IsLobbyRunning() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr && session->RunsGame() && session->Gateway() == nullptr;
}

bool OxilFlashGameCommandHandler::HandleCommand(uint32_t hash, const char* command, const char* nameEnd,
                                                const char* arguments, FlashMovieInstance& movie) {
    LobbyHud* hud = LobbyHud::GetLocal();
    if (hud == nullptr || command == nullptr || nameEnd == nullptr || nameEnd < command)
        return false;
    const char* cursor = nameEnd;
    switch (Recognise(hash, command, nameEnd)) {
        case kGetItemSlotSize:
            movie.SetPathNumber(arguments, float(hud->GetItemSlotSize(ParseNextInt(cursor))));
            return true;
        case kIsSlotValid:
            movie.SetPathBool(arguments, hud->IsSlotValid(ParseNextInt(cursor)));
            return true;
        case kGetKeySlot:
            movie.SetPathNumber(arguments, float(hud->GetKeySlot(ParseNextInt(cursor))));
            return true;
        case kSetCurrentSlot: {
            // Both reads advance the same cursor, so slot must be parsed before flag. Separate
            // statements fix that order, which function arguments would not.
            const int32_t slot = ParseNextInt(cursor);
            const bool flag = ParseNextBool(cursor);
            if (IsLobbyRunning())
                hud->SetCurrentSlot(slot, flag);
            movie.SetPathBool(arguments, false);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace Yx
