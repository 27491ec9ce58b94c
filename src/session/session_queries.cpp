#include "session/session_queries.h"

#include "game/rules/game_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"

namespace Yx {

bool IsNetSessionMultiplayer() {
    const GameSession* session = GetCurrentGameSession();
    if (!IsNetSessionActive() || session == nullptr)
        return false;
    const auto* rules = dynamic_cast<const GameRules*>(session->Rules());
    return rules != nullptr && rules->PlayerCount() > 0;
}

int32_t FindGUIDIndex(const Array<const uint64_t*>& ids, uint64_t id) {
    for (uint32_t i = 0; i < ids.Count(); ++i)
        if (ids[i] != nullptr && *ids[i] == id)
            return int32_t(i);
    return -1;
}

}  // namespace Yx
