// Doubles of the flock tests.
//
// CrowRigDouble: a test component that gives each entity made from a
// prototype naming it a one-joint skeleton ("Root") with a blend stack, so
// that a flock's clips land on a real stack. The skeleton's double goes
// when the component is removed, releasing its handle of the entity. It is
// defined and registered in co_flying_shepherd_test.cpp.
//
// RuntimeClip and RuntimeStance: resources bound at run time (the resource
// system must be up).
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "animation/anim_resource.h"
#include "animation/stance.h"
#include "game/combat/test_combat_skeleton.h"
#include "object/entity/component.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {

class CrowRigDouble : public Component {
    YX_RTTI_DECLARE(CrowRigDouble)
public:
    void OnEntityCreated() override {
        rig = std::make_unique<test::CombatSkeletonDouble>(
            *GetEntity(), std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()}});
    }
    void OnRemoved() override {
        rig.reset();
        Component::OnRemoved();
    }
    std::unique_ptr<test::CombatSkeletonDouble> rig;
};

namespace test {

// A clip of seconds, kept referenced (a clip node releasing it last would
// unload it; the resource system deletes it at shut-down).
inline RsRef<AnimResource> RuntimeClip(float seconds) {
    AnimResource* clip = AnimResource::Create();
    clip->SetDuration(seconds);
    uint32_t ref = kRsNullRef;
    Rs_InstanceMgr::Get()->BindRuntimeInstance(ref, &AnimResource::StaticRsDescriptor(), clip);
    RsRef<AnimResource> held(ref);
    held.AddRef();
    return held;
}

// A stance filled by fill, or an empty reference when it cannot be added.
inline RsRef<Stance> RuntimeStance(const std::function<void(Stance&)>& fill) {
    Rs_Descriptor& type = Stance::StaticRsDescriptor();
    auto* stance = static_cast<Stance*>(type.manager->CreateObject(type));
    fill(*stance);
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, stance);
    return row >= 0 ? RsRef<Stance>(RsRefFromRow(uint32_t(row))) : RsRef<Stance>();
}

}  // namespace test
}  // namespace Yx
