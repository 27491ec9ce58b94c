#include "navigation/navigation_system.h"

namespace Yx {

void NavigationSystem::UpdatePlayer(int32_t player, const vec3& position) {
    if (player < 0 || player >= kPlayerCount)
        return;
    m_positions[player] = position;
    m_known[player] = true;
}

bool NavigationSystem::GetPlayerPosition(int32_t player, vec3& position) const {
    if (player < 0 || player >= kPlayerCount || !m_known[player])
        return false;
    position = m_positions[player];
    return true;
}

void NavigationSystem::QueueObstructionChanges(const NavigationBlocker* blockers, uint32_t count) {
    if (blockers != nullptr && count > 0)
        m_pendingChanges.Append(blockers, count);
}

}  // namespace Yx
