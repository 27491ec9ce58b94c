/*
 * Connects the movement tasks, obstacle avoidance and path request service to the navigation hook
 * table, and disconnects them again. The small adapters cast each generic component to
 * CoNavigation before touching its task fields.
 */
#include "navigation/navigation_hooks.h"

#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/path_request_manager.h"

namespace Yx {

namespace {

// The unit navigation list holds CoNavigation and types derived from it;
// anything else in it is left alone.
void SetTaskStep(Component& component, float step) {
    if (auto* navigation = RTTICast<CoNavigation>(&component))
        navigation->taskTimeStep = step;
}

bool IsTaskRequested(const Component& component) {
    const auto* navigation = RTTICast<CoNavigation>(&component);
    // A component of another type counts as not requested.
    return navigation != nullptr && navigation->taskRequested;
}

void RunMovementTask(Component& component) {
    if (auto* navigation = RTTICast<CoNavigation>(&component))
        navigation->RunMovementTask();
}

// Starts from the current table and changes only the eight members below, so hooks set elsewhere
// in it survive both installing and removing.
NavigationHooks WithPathMembers(bool installed) {
    NavigationHooks hooks = GetNavigationHooks();
    hooks.setStep = installed ? &SetTaskStep : nullptr;
    hooks.isActive = installed ? &IsTaskRequested : nullptr;
    hooks.update = installed ? &RunMovementTask : nullptr;
    hooks.avoidanceBegin = installed ? &CoObstacleAvoidance::OnNavigationPassBegin : nullptr;
    hooks.avoidanceEnd = installed ? &CoObstacleAvoidance::OnNavigationPassEnd : nullptr;
    hooks.dispatchNavResults = installed ? &PathRequestManager::DispatchNavResults : nullptr;
    hooks.processPathRequests = installed ? &PathRequestManager::ProcessRequests : nullptr;
    hooks.dispatchHighLevelResults = installed ? &PathRequestManager::DispatchHLGResults : nullptr;
    return hooks;
}

}  // namespace

NavigationHooks InstallNavigationHooks() { return SetNavigationHooks(WithPathMembers(true)); }

// Clears the eight members to null; callbacks they held before installation are not brought back.
void RemoveNavigationHooks() { SetNavigationHooks(WithPathMembers(false)); }

}  // namespace Yx
