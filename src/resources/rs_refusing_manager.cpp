/*
 * Fails every creation request; the atomic exchange lets just one of several threads log it.
 */
#include "resources/rs_refusing_manager.h"

#include "core/trace.h"

namespace Yx {

void* RsRefusingManager::CreateObject(const Rs_Descriptor& descriptor) {
    if (!m_reported.exchange(true))
        Trace::Printf(TT_Resource, TL_Error, "%s resources cannot be loaded yet", descriptor.name);
    return nullptr;
}

}  // namespace Yx
