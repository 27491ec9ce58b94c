// RsRefusingManager: the manager of a resource type whose records are
// declared before the subsystem that builds them exists. References to the
// type read and write by name (a named reference resolves to a row), but
// every load fails: the first with one logged error, the rest quietly.
//
// Threading: any loading thread.
#pragma once
#include <atomic>

#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx {

class RsRefusingManager final : public Rs_ObjectManagerBase {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor&, void*) override {}
    bool BuildsInstances() const override { return false; }

private:
    std::atomic<bool> m_reported{false};
};

// The one descriptor of a type T declared ahead: its row, a refusing
// manager and T's attribute list, registered on the first call.
//
//   Rs_Descriptor& Foo::StaticRsDescriptor() {
//       return RsRefusedTypeDescriptor<Foo>(
//           {"Foo", "Foo", "...", size, category, flags, version, kRsKindTextRecord, nullptr});
//   }
template <class T>
Rs_Descriptor& RsRefusedTypeDescriptor(const Rs_Descriptor& row) {
    static RsRefusingManager manager;
    static Rs_Descriptor descriptor = [&] {
        Rs_Descriptor made = row;
        made.kind = kRsKindTextRecord;
        made.manager = &manager;
        return made;
    }();
    static Rs_Descriptor& registered = Rs_Descriptor::Register(
        descriptor, [] { return &T::GetAttributeList(); }, nullptr, nullptr);
    return registered;
}

}  // namespace Yx
