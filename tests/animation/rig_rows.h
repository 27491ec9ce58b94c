// Rigs built in code served as run-time rows of the resource system, for
// the tests of skeletons and skeleton components (which lock their rig
// through a reference).
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "animation/rig.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx::test {

// A new record of resource type T (a rig, a clip, a stance) filled by
// build, in a row of its own that stays referenced (the resource system
// deletes it at shut-down).
template <class T, class Build>
RsRef<T> AddRecordRow(Build&& build) {
    Rs_Descriptor& type = T::StaticRsDescriptor();
    auto* record = static_cast<T*>(type.manager->CreateObject(type));
    build(*record);
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, record);
    EXPECT_GE(row, 0);
    RsRef<T> ref(RsRefFromRow(uint32_t(row)));
    ref.AddRef();
    return ref;
}

template <class Build>
RsRef<Rig> AddRigRow(Build&& build) {
    return AddRecordRow<Rig>(std::forward<Build>(build));
}

}  // namespace Yx::test
