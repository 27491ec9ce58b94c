#include "navigation/path_request_manager.h"

namespace Yx {

namespace {
bool g_prepared = false;
}  // namespace

void PathRequestManager::PrepareLevel() { g_prepared = true; }

void PathRequestManager::ReleaseLevel() {
    if (!g_prepared)
        return;
    g_prepared = false;
}

bool PathRequestManager::IsLevelPrepared() { return g_prepared; }

}  // namespace Yx
