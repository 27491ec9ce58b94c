#include "navigation/navigation_hooks.h"

#include "navigation/path_request_manager.h"

namespace Yx {

namespace {

NavigationHooks WithPathMembers(bool installed) {
    NavigationHooks hooks = GetNavigationHooks();
    hooks.dispatchNavResults = installed ? &PathRequestManager::DispatchNavResults : nullptr;
    hooks.processPathRequests = installed ? &PathRequestManager::ProcessRequests : nullptr;
    hooks.dispatchHighLevelResults = installed ? &PathRequestManager::DispatchHLGResults : nullptr;
    return hooks;
}

}  // namespace

NavigationHooks InstallNavigationHooks() { return SetNavigationHooks(WithPathMembers(true)); }

void RemoveNavigationHooks() { SetNavigationHooks(WithPathMembers(false)); }

}  // namespace Yx
