// Small physics resources for tests: a crate body, a ragdoll chain with its
// mappers, a camera animation, and the write/read helpers around them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_format.h"
#include "support/fixtures/ragdoll_chain.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_sampled_animation.h"

namespace Yx::test {

inline std::vector<uint8_t> WriteResource(const PkResourceContents& contents) {
    Array<uint8_t> bytes;
    EXPECT_TRUE(PkWriteResource(contents, bytes));
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// Reads from a heap copy of exactly the bytes, so that AddressSanitizer sees
// any read past them.
inline PkLoadedData* ReadExact(const std::vector<uint8_t>& bytes, PkResourceContents& out,
                               PkResourceKind expected = PkResourceKind::Any) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return PkReadResource(bytes.empty() ? nullptr : copy.get(), bytes.size(), "test.res", expected, out);
}

inline PkRigidBody* MakeCrate() {
    PkBoxShape* box = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f));
    PkRigidBodyDesc desc;
    desc.shape = box;
    desc.mass = 20.0f;
    desc.localInertia = vec3(3.0f, 3.0f, 3.0f);
    desc.friction = 0.7f;
    desc.restitution = 0.1f;
    desc.qualityType = 2;
    desc.name = "crate";
    PkRigidBody* body = PkRigidBody::Create(desc);
    box->RemoveReference();
    body->SetProperty(7002, 11);
    body->SetProperty(7005, 0x123456789ull);
    body->SetProperty(7009, 3);
    return body;
}

// Mappers between an animation skeleton of bones + 1 bones (an extra root)
// and the chain: animation bone i + 1 is ragdoll bone i, offset by a turn.
inline PkSkeletonMapper* MakeChainMapper(PkSkeletonMapper::Direction direction, int bones) {
    std::vector<PkMapperPair> pairs;
    for (int i = 0; i < bones; ++i)
        pairs.push_back({i + 1, i, Transform{vec3(0.0f, 0.1f, 0.0f), quat::FromAxisAngle(vec3(0, 0, 1), 0.25f)}});
    return PkSkeletonMapper::Create(direction, PkSkeletonMapper::kModeRetarget, pairs.data(), bones, bones + 1, bones);
}

inline PkSampledAnimation* MakeCameraAnimation() {
    PkAnimationFrame frames[3];
    for (int i = 0; i < 3; ++i) {
        frames[i].translation = vec3(float(i) * 2.0f, 1.0f, 0.0f);
        frames[i].rotation = quat::FromAxisAngle(vec3(0, 1, 0), 0.5f * float(i));
        frames[i].scale = vec3(1, 1, 1);
        frames[i].floats[0] = 60.0f + 10.0f * float(i);
        frames[i].floats[1] = float(i);
    }
    return PkSampledAnimation::Create(frames, 3, 2.0f, 2);
}

}  // namespace Yx::test
