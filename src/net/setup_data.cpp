#include "net/setup_data.h"

namespace Yx {

int32_t SetupData::HumanPlayerCount() const {
    int32_t count = 0;
    for (const SetupPlayer& player : players)
        count += player.kind == kSetupPlayer_Human ? 1 : 0;
    return count;
}

}  // namespace Yx
