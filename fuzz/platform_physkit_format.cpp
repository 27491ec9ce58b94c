// Fuzz target of the physics resource reader. An input whose first byte is
// even is a resource itself; an odd first byte makes the rest a list of
// (offset, value) byte edits to a valid resource (a ragdoll with mappers, or
// a list of every shape kind), which reaches the deeper checks far more
// often. Every input is either refused or read; what is read writes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_format.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace {

using namespace Yx;

// Swallows every report, since refused input is an expected result here and not worth printing.
class Silent : public PkErrorHandler {
public:
    void OnReport(PkReportKind, uint32_t, const char*, const char*, int) override {}
};

std::vector<uint8_t> Bytes(const PkResourceContents& contents) {
    Array<uint8_t> out;
    PkWriteResource(contents, out);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

// Builds the two valid resources once, as plain bytes that each edited input copies. The memory is
// the first member, so it exists before the constructor body passes its address to the base
// system.
struct Templates {
    PkHeapMemory memory;
    std::vector<uint8_t> ragdoll;
    std::vector<uint8_t> shapes;

    Templates() {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        // Drops the constructor's own reference once Start has been given the object; the error
        // handler below is treated the same way.
        main->RemoveReference();
        Silent* silent = new Silent();
        PkSetErrorHandler(silent);
        silent->RemoveReference();

        // With its radius the capsule spans y from -0.05 to -0.45, which fits inside the 0.5 step
        // between the two bones.
        PkShape* capsule = PkCapsuleShape::Create(vec3(0, -0.1f, 0), vec3(0, -0.4f, 0), 0.05f);
        PkRagdollBoneDesc bones[2];
        bones[1].parent = 0;
        bones[1].referenceLocal.position = vec3(0, -0.5f, 0);
        bones[0].name = "root";
        PkRigidBody* bodies[2];
        // The loop variable is a reference to the pointer, so each assignment fills a slot of the
        // array. Both bodies share the one capsule.
        for (PkRigidBody*& body : bodies) {
            PkRigidBodyDesc desc;
            desc.shape = capsule;
            body = PkRigidBody::Create(desc);
        }
        // The pivot is 0.5 down in the first frame and at the origin of the second, matching the
        // offset of bone 1 from its parent.
        PkConstraintData* data =
            PkConstraintData::CreateRagdoll({vec3(0, -0.5f, 0), quat()}, {vec3(), quat()}, 0.3f, -0.2f, 0.2f, 0.1f);
        PkConstraintInstance* joint = PkConstraintInstance::Create(bodies[0], bodies[1], data);
        PkRagdollSkeleton* skeleton = PkRagdollSkeleton::Create(bones, 2);
        PkRagdollInstance* instance = PkRagdollInstance::Create(skeleton, bodies, 2, &joint, 1);
        PkMapperPair pair{1, 1, {vec3(0, 0.1f, 0), quat()}};
        PkSkeletonMapper* mapper =
            PkSkeletonMapper::Create(PkSkeletonMapper::Direction::AnimationToRagdoll, 2, &pair, 1, 3, 2);
        PkResourceContents doll;
        doll.kind = PkResourceKind::Ragdoll;
        doll.ragdoll = instance;
        doll.toRagdoll = mapper;
        // The bytes are taken while the instance and mapper are still alive, as doll only points
        // at them.
        ragdoll = Bytes(doll);

        const vec3 v[4] = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 0, 1), vec3(1, 0, 1)};
        // Triangles 0,1,2 and 1,3,2 share the edge between vertices 1 and 2, wind the same way and
        // together cover a unit square at y = 0.
        const uint32_t idx[6] = {0, 1, 2, 1, 3, 2};
        const uint16_t materials[2] = {1, 2};
        PkMeshSubPart part{v, 4, idx, 2, materials, 2};
        const vec4 hull[4] = {vec4(0, 0, 0, 0), vec4(1, 0, 0, 0), vec4(0, 1, 0, 0), vec4(0, 0, 1, 0)};
        PkShape* children[6] = {PkSphereShape::Create(1.0f),
                                PkBoxShape::Create(vec3(1, 1, 1)),
                                PkConvexVerticesShape::Create(hull, 4, nullptr, 0),
                                PkExtendedMeshShape::Create(&part, 1),
                                PkTriangleCollectionShape::Create(v, 4, idx, 2),
                                PkTriangleShape::Create(v[0], v[1], v[2])};
        PkShape* list = PkListShape::Create(children, 6);
        // The transform wraps the list, so a single resource holds a wrapper, a collection and its
        // six children.
        PkShape* moved = PkTransformShape::Create(list, {vec3(1, 2, 3), quat()});
        shapes = Bytes(PkResourceContents{PkResourceKind::CollisionShape, moved});
        // Both byte forms are finished by now, so the constructor gives up its reference to each
        // object it created.
        for (PkShape* c : children)
            PkRelease(c);
        PkRelease(list);
        PkRelease(moved);
        PkRelease(mapper);
        PkRelease(instance);
        PkRelease(skeleton);
        PkRelease(joint);
        PkRelease(data);
        PkRelease(bodies[0]);
        PkRelease(bodies[1]);
        PkRelease(capsule);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Templates templates;
    std::vector<uint8_t> input;
    // Bit 0 asks for edits and bit 1 picks the template: a first byte of 3 edits the ragdoll, 1
    // the shapes. Empty input goes to the other branch and is read as an empty resource.
    if (size > 0 && (data[0] & 1) != 0) {
        input = (data[0] & 2) != 0 ? templates.ragdoll : templates.shapes;
        // An edit takes three bytes, and an incomplete one at the end is ignored: with size 6,
        // bytes 1 to 3 are used and 4 and 5 are not.
        for (size_t i = 1; i + 2 < size; i += 3) {
            // The offset is little-endian and wraps at the template's length: bytes 0x34 0x12 give
            // 4660, which lands on 660 in a template of 1000 bytes. The template must not be
            // empty, or the remainder would divide by zero.
            const size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8) % input.size();
            input[at] = data[i + 2];
        }
    } else {
        input.assign(data, data + size);
    }
    // Exactly the bytes: a read past them is seen.
    std::vector<uint8_t> exact(input);
    exact.shrink_to_fit();
    PkResourceContents contents;
    // Either kind of resource is accepted. A null result is a refusal and leaves nothing to
    // release; otherwise the loaded data is held until contents has been written.
    if (PkLoadedData* loaded = PkReadResource(exact.data(), exact.size(), "fuzz", PkResourceKind::Any, contents)) {
        Array<uint8_t> again;
        PkWriteResource(contents, again);
        loaded->RemoveReference();
    }
    return 0;
}
