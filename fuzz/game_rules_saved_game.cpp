// Fuzz target of a saved game's text as a restore reads it (what
// game.LoadSaveGame hands to the rules, out of its container): the header,
// the mission tree and the checkpoint record, read into a bare root without
// a game. No read may crash, read past the input, leave a status or type
// outside its set, or leak a node. (The container: profile_saves.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/string.h"
#include "fuzz_records.h"
#include "game/rules/mission.h"
#include "game/rules/saved_game_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool registered = (fuzz::QuietRecords(), RegisterMissionStatusNames(), true);
    (void)registered;
    const String text(reinterpret_cast<const char*>(data), int(size));
    SaveGameData header;
    Checkpoint record;
    Mission* root = new Mission();
    if (ReadSavedGameText(text, header, *root, record) &&
        (root->Status() < kMS_Unstarted || root->Status() > kMS_Ended))
        std::abort();
    Mission::Delete(root);
    return 0;
}
