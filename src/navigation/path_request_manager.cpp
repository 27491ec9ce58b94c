#include "navigation/path_request_manager.h"

namespace Yx {

namespace {
bool g_prepared = false;
bool g_disabled = false;
bool g_configuredDisabled = false;
}  // namespace

void PathRequestManager::PrepareLevel(bool disablePathFinding) {
    g_prepared = true;
    g_disabled = disablePathFinding;
}

void PathRequestManager::ReleaseLevel() {
    if (!g_prepared)
        return;
    WaitForNavTasks();
    g_prepared = false;
    g_disabled = false;
}

bool PathRequestManager::IsLevelPrepared() { return g_prepared; }

bool PathRequestManager::IsPathFindingDisabled() { return g_disabled; }

// No navigation job runs before path serving.
void PathRequestManager::WaitForNavTasks() {}

void PathRequestManager::SetConfiguredPathFindingDisabled(bool disabled) { g_configuredDisabled = disabled; }

bool PathRequestManager::IsPathFindingDisabledByConfiguration() { return g_configuredDisabled; }

}  // namespace Yx
