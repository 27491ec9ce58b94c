/*
 * Turns a chunk name into bytes for the script host: the name is resolved to a row, the row's
 * instance is loaded while the caller waits, and its contents are copied out. The caller's array
 * is untouched until the load has succeeded.
 */
#include "resources/rs_script_source.h"

#include <cstring>

#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "resources/rs_blob.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"

namespace Yx {

ScriptResourceStatus RsScriptSource::Read(const char* name, Array<char>& bytes) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || name == nullptr || name[0] == 0)
        return ScriptResourceStatus::kCannotBind;
    Rs_Descriptor& descriptor = Blob::StaticRsDescriptor();
    uint32_t ref;
    {
        // Held for the name lookup alone: the blocking load below runs after its release.
        OsLock hold(Rs_MountLock());
        ref = manager->ResolveName(name, descriptor);
    }
    if (ref == kRsNullRef)
        return ScriptResourceStatus::kCannotBind;
    if (!RsRefIsValid(ref) || !manager->IsValidRow(RsRefRow(ref)))
        return ScriptResourceStatus::kBadRsRef;
    const Blob* blob = static_cast<const Blob*>(
        manager->RequestInstance(RsRefRow(ref), descriptor, kRsPriorityBlocking, false, true, false));
    if (blob == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "RsScriptSource: '%s' could not be read", name);
        return ScriptResourceStatus::kBadRsRef;
    }
    bytes.Clear();
    // An empty blob still counts as found and leaves the array empty.
    if (blob->size > 0)
        bytes.Append(reinterpret_cast<const char*>(blob->bytes), uint32_t(blob->size));
    return ScriptResourceStatus::kFound;
}

}  // namespace Yx
