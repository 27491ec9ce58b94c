#include "app/oxil_flash_command_handler.h"

#include "core/c_text.h"
#include "core/hash.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/lobby_hud.h"

namespace Yx {

namespace {

struct CommandHashes {
    uint32_t getItemSlotSize = HashString("hud.GetItemSlotSize");
    uint32_t isSlotValid = HashString("hud.IsSlotValid");
    uint32_t getKeySlot = HashString("hud.GetKeySlot");
    uint32_t setCurrentSlot = HashString("hud.SetCurrentSlot");
};

const CommandHashes& Hashes() {
    static const CommandHashes hashes;
    return hashes;
}

}  // namespace

bool IsLobbyRunning() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr && session->RunsGame() && session->Gateway() == nullptr;
}

bool OxilFlashGameCommandHandler::HandleCommand(uint32_t hash, const char*, const char* nameEnd, const char* arguments,
                                                FlashMovieInstance& movie) {
    LobbyHud* hud = LobbyHud::GetLocal();
    if (hud == nullptr)
        return false;
    const CommandHashes& known = Hashes();
    const char* cursor = nameEnd;
    if (hash == known.getItemSlotSize) {
        movie.SetPathNumber(arguments, float(hud->GetItemSlotSize(ParseNextInt(cursor))));
    } else if (hash == known.isSlotValid) {
        movie.SetPathBool(arguments, hud->IsSlotValid(ParseNextInt(cursor)));
    } else if (hash == known.getKeySlot) {
        movie.SetPathNumber(arguments, float(hud->GetKeySlot(ParseNextInt(cursor))));
    } else if (hash == known.setCurrentSlot) {
        const int32_t slot = ParseNextInt(cursor);
        const bool flag = ParseNextBool(cursor);
        if (IsLobbyRunning())
            hud->SetCurrentSlot(slot, flag);
        movie.SetPathBool(arguments, false);
    } else {
        return false;
    }
    return true;
}

}  // namespace Yx
