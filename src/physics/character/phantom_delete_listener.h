// PhantomDeleteListener: the one listener every rover phantom carries. It
// hears a phantom leave its kit world and looks at the owner; the owner
// keeps its own state, so nothing more happens.
//
// Threading: heard wherever the kit removes the phantom (main thread).
#pragma once

#include "platform/physkit/pk_phantom.h"

namespace Yx {

class PhantomDeleteListener final : public PkPhantomListener {
public:
    // The process's one instance.
    static PhantomDeleteListener& Instance();

    void PhantomRemoved(PkPhantom& phantom) override;
    // How often a phantom was heard leaving its world (for tests).
    uint64_t RemovedCount() const { return m_removed; }

private:
    PhantomDeleteListener() = default;
    uint64_t m_removed = 0;
};

}  // namespace Yx
