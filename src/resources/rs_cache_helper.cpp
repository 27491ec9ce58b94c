/*
 * Stores resource references in a cache stream by name instead of by number. WriteRef writes the
 * name and ReadRef resolves it again for the given descriptor.
 */
#include "core/trace.h"
#include "resources/files/binary_stream.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

bool RsCacheHelper::WriteRef(BinaryStream& out, uint32_t ref) const {
    const char* name = RsRefBase(ref).GetName();
    return out.WriteString(name != nullptr ? name : "") > 0;
}

bool RsCacheHelper::ReadRef(BinaryStream& in, Rs_Descriptor& descriptor, uint32_t& out) const {
    // Set first, so a failed read leaves the null reference. Success only means a name was read;
    // the caller must still check what it resolved to.
    out = kRsNullRef;
    char name[kMaxNameBytes + 1];
    const int64_t length = in.ReadString(sizeof name, name);
    if (length < 0)
        return false;
    // A cut name would resolve to some other resource.
    if (length > int64_t(kMaxNameBytes)) {
        Trace::Printf(TT_Resource, TL_Error, "RsCacheHelper: a %s reference of %lld bytes is longer than %u",
                      descriptor.name, static_cast<long long>(length), kMaxNameBytes);
        return false;
    }
    out = Rs_ResolveName(name, descriptor);
    return true;
}

}  // namespace Yx
