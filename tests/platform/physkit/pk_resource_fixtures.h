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

// A chain of bones hanging down y, one capsule per bone, a hinge on the
// first joint and ragdoll cones on the rest.
inline PkRagdollInstance* MakeChainRagdoll(int bones, float length = 0.5f) {
    std::vector<PkRagdollBoneDesc> descs(static_cast<size_t>(bones));
    std::vector<std::string> names(static_cast<size_t>(bones));
    std::vector<PkRigidBody*> bodies;
    // Capsules short of the joints, so that neighbours do not touch.
    PkCapsuleShape* capsule = PkCapsuleShape::Create(vec3(0, -0.15f * length, 0), vec3(0, -0.85f * length, 0), 0.05f);
    for (int i = 0; i < bones; ++i) {
        names[size_t(i)] = "bone" + std::to_string(i);
        descs[size_t(i)].name = names[size_t(i)].c_str();
        descs[size_t(i)].parent = i - 1;
        descs[size_t(i)].referenceLocal = Transform{vec3(0, i == 0 ? 0.0f : -length, 0), quat::Identity()};
        PkRigidBodyDesc desc;
        desc.shape = capsule;
        desc.transform = Transform{vec3(0, -length * float(i), 0), quat::Identity()};
        desc.mass = 2.0f;
        desc.localInertia = vec3(0.05f, 0.01f, 0.05f);
        desc.centreOfMass = vec3(0, -length * 0.5f, 0);
        bodies.push_back(PkRigidBody::Create(desc));
    }
    capsule->RemoveReference();
    std::vector<PkConstraintInstance*> constraints;
    for (int i = 1; i < bones; ++i) {
        const Transform a{vec3(0, -length, 0), quat::Identity()};
        const Transform b{vec3(0, 0, 0), quat::Identity()};
        PkConstraintData* data = i == 1 ? PkConstraintData::CreateLimitedHinge(a, b, -0.5f, 0.75f, 0.1f)
                                        : PkConstraintData::CreateRagdoll(a, b, 0.3f, -0.2f, 0.4f, 0.05f, -0.25f, 0.2f);
        constraints.push_back(PkConstraintInstance::Create(bodies[size_t(i - 1)], bodies[size_t(i)], data));
        data->RemoveReference();
    }
    PkRagdollSkeleton* skeleton = PkRagdollSkeleton::Create(descs.data(), bones);
    PkRagdollInstance* ragdoll =
        PkRagdollInstance::Create(skeleton, bodies.data(), bones, constraints.data(), int(constraints.size()));
    PkRelease(skeleton);
    for (PkConstraintInstance* c : constraints)
        c->RemoveReference();
    for (PkRigidBody* b : bodies)
        b->RemoveReference();
    return ragdoll;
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
