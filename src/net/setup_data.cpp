#include "net/setup_data.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

int32_t SetupData::HumanPlayerCount() const {
    int32_t count = 0;
    for (const SetupPlayer& player : players)
        count += player.kind == kSetupPlayer_Human ? 1 : 0;
    return count;
}

const SetupPlayer* SetupData::Player(int32_t player) const {
    return player >= 0 && uint32_t(player) < players.Count() ? &players[uint32_t(player)] : nullptr;
}

const String& SetupData::GetPlayerName(int32_t player) const {
    static const String empty;
    const SetupPlayer* entry = Player(player);
    return entry != nullptr ? entry->name : empty;
}

int32_t SetupData::GetPlayerTeam(int32_t player) const {
    const SetupPlayer* entry = Player(player);
    return entry != nullptr ? entry->team : 0;
}

void RegisterSlotTypeNames() {
    YX_REGISTER_ENUM(kST_None);
    YX_REGISTER_ENUM(kST_Open);
    YX_REGISTER_ENUM(kST_Closed);
    YX_REGISTER_ENUM(kST_PendingHuman);
    YX_REGISTER_ENUM(kST_Human);
    YX_REGISTER_ENUM(kST_ActiveAI);
    YX_REGISTER_ENUM(kST_PassiveAI);
}

}  // namespace Yx
