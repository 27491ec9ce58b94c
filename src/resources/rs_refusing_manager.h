// RsRefusingManager: the manager of a resource type whose records are
// declared before the subsystem that builds them exists. References to the
// type read and write by name (a named reference resolves to a row), but
// every load fails: the first with one logged error, the rest quietly.
//
// Threading: any loading thread.
#pragma once
#include <atomic>

#include "resources/rs_manager.h"

namespace Yx {

class RsRefusingManager final : public Rs_ObjectManagerBase {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor&, void*) override {}

private:
    std::atomic<bool> m_reported{false};
};

}  // namespace Yx
