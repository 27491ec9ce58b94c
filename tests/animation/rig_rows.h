// Rigs built in code served as run-time rows of the resource system, for
// the tests of skeletons and skeleton components (which lock their rig
// through a reference).
#pragma once

#include <gtest/gtest.h>

#include "animation/rig.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx::test {

// A new rig filled by build, in a row of its own that stays referenced
// (the resource system deletes it at shut-down).
template <class Build>
RsRef<Rig> AddRigRow(Build&& build) {
    Rs_Descriptor& type = Rig::StaticRsDescriptor();
    auto* rig = static_cast<Rig*>(type.manager->CreateObject(type));
    build(*rig);
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, rig);
    EXPECT_GE(row, 0);
    RsRef<Rig> ref(RsRefFromRow(uint32_t(row)));
    ref.AddRef();
    return ref;
}

}  // namespace Yx::test
