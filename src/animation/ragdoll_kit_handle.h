// RagdollKitHandle: the ragdoll component's kit instance as the physics
// component holds it. The physics component releases it by its one rule
// (CoPhysics::RequestRagdollRelease): the bodies' user-data words are
// cleared and the handle, with its reference to the instance, goes.
//
// Ownership: made by the ragdoll component, deleted by RemoveReference.
// Threading: main thread.
#pragma once
#include "physics/components/co_physics.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx {

class RagdollKitHandle final : public PhysicsRagdollInstance {
public:
    explicit RagdollKitHandle(PkRagdollInstance* instance) : m_instance(PkAddReference(instance)) {}
    RagdollKitHandle(const RagdollKitHandle&) = delete;
    RagdollKitHandle& operator=(const RagdollKitHandle&) = delete;

    void ClearBodyUserData() override {
        for (int i = 0; m_instance != nullptr && i < m_instance->BodyCount(); ++i)
            m_instance->Body(i)->SetUserData(0);
    }
    void RemoveReference() override { delete this; }
    PkRagdollInstance* Instance() const { return m_instance; }

private:
    ~RagdollKitHandle() override { PkRelease(m_instance); }

    PkRagdollInstance* m_instance;
};

}  // namespace Yx
