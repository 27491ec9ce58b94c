/*
 * Decides whether a platform identifier is well formed, first by the ranges of its universe and
 * type, then by account and instance rules that depend on the type.
 */
#include "platform/online/online_types.h"

namespace Yx {

namespace {
constexpr uint32_t kMaxUniverse = 4;
constexpr uint32_t kMaxAccountType = 10;
constexpr uint32_t kMaxIndividualInstance = 4;
}  // namespace

bool IsValidPlatformId(uint64_t id) {
    const uint32_t universe = PlatformIdUniverse(id);
    const uint32_t type = PlatformIdType(id);
    if (universe < 1 || universe > kMaxUniverse || type < 1 || type > kMaxAccountType)
        return false;
    const uint32_t account = PlatformIdAccount(id);
    switch (type) {
        case kPlatformAccount_Individual:
            return account != 0 && PlatformIdInstance(id) <= kMaxIndividualInstance;
        case kPlatformAccount_Group:
            return account != 0 && PlatformIdInstance(id) == 0;
        case kPlatformAccount_GameServer:
            return account != 0;
        // Types 2, 4, 5, 6 and 8 to 10 pass on the range checks alone, even with account number 0.
        default:
            return true;
    }
}

}  // namespace Yx
