#include "resources/rs_system.h"

#include "core/memory.h"
#include "resources/rs_asset_file.h"
#include "resources/rs_clump.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_indie_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"
#include "resources/rs_munge_params.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_script_source.h"

namespace Yx {

namespace {
RsScriptSource g_scriptSource;
RsMungedFileFactory g_mungedFiles;
RsLooseFileFactory g_looseFiles(&g_mungedFiles);
ScriptResourceSource* g_previousSource = nullptr;
}  // namespace

bool Rs_Init() {
    if (Rs_InstanceMgr::Get() != nullptr)
        return false;
    // Every type registered before main: the signatures can be taken now.
    Rs_ComputeLayoutSignatures();
    Rs_ReportSharedNames();
    Rs_InstanceMgr* manager = new Rs_InstanceMgr();
    // The I/O threads start when the application asks (StartThreads);
    // until then a thread that waits for a load reads it itself.
    manager->SetFileFactory(&g_looseFiles);
    g_previousSource = SetScriptResourceSource(&g_scriptSource);
    return true;
}

void Rs_Shutdown() {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return;
    SetScriptResourceSource(g_previousSource);
    g_previousSource = nullptr;
    // The clump tables hold references into the rows.
    RsClump::Shutdown();
    delete manager;
    RsAssetFile::ReleasePool();
    Rs_ClearMungeParamsCache();
    Rs_ClearMountedFiles();
    Rs_DeletePacks();
}

}  // namespace Yx
