// pkbuild: writes a physics resource (collision shape, rigid body, ragdoll or
// camera path) in the kit's binary form from a text description.
//
//   pkbuild <description> <output>
//
// The description is one record of the engine's text data, its type the
// resource kind: CollisionShape { Shape = <shape>; }, PhysicsRigidBody
// { <body fields> }, Ragdoll { Bones = [...]; Joints = [...]; ToRagdoll =
// <mapper>; FromRagdoll = <mapper>; }, CameraPath { Duration; FloatTracks;
// Frames = [...]; }. Shapes: Sphere, Box, Capsule, Cylinder, Triangle,
// ConvexVertices (optional Planes), List, ConvexList, BvTree, Transform,
// ConvexTransform, ConvexTranslate, Mesh (a triangle collection) and
// ExtendedMesh (SubParts with Vertices, Triangles and Materials); meshes and
// triangles take a Welding. Shapes of registered classes are not built
// here: their classes live above the kit. Turns are [x, y, z, radians]
// about an axis. Problems are reported as "<file>:<line>: <text>"
// with exit code 1.
//
// A camera path is munged with its compression parameters
// (CameraPathCompressionParams: PositionTolerance, RotationTolerance,
// ScaleTolerance, Bits, BlockSize, TranslationDegree), read like every
// resource's munge parameters from the files beside the source: the
// description's folder's "CameraPath.Munge", then "CameraPath.Win.Munge",
// then the path's own "<name>.CmPth~m", each later file setting the fields it
// names. The sampled format keeps every frame as it is, so the parameters are
// only checked: finite numbers, whole numbers where whole, BlockSize at least 8.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_format.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_wrapper_shapes.h"
#include "textnode/text_node.h"

namespace {

using namespace Yx;
using textnode::Node;
using textnode::Reader;

// Kit reports become the tool's message.
class ReportToText : public PkErrorHandler {
public:
    // Keeps the first non-empty text and ignores later ones, because a failed Create can set off
    // further reports and the earliest is closest to the cause. main reads it after Run has
    // returned.
    void OnReport(PkReportKind, uint32_t, const char* text, const char*, int) override {
        if (last.empty())
            last = text;
    }
    std::string last;
};

// Every object made is kept here and released at the end.
std::vector<PkReferenced*> g_made;
// Registers the object for release at the end of main and hands it straight back, so a Create call
// can be wrapped in place. Null passes through unregistered, which lets callers test for a refusal
// after the wrap. Register an object once: each entry in g_made costs one RemoveReference.
template <typename T>
T* Keep(T* object) {
    if (object)
        g_made.push_back(object);
    return object;
}

// Turns records into kit objects, depth first: what an object is built from is made and kept
// before the object itself. Faults go to the shared Reader rather than being thrown, and many
// getters carry on with a fallback value, so a returned value means nothing until m_r.Ok() has
// been checked.
class Builder {
public:
    explicit Builder(Reader& r) : m_r(r) {}

    // Reads exactly count numbers into out. An absent optional field returns true and leaves out
    // untouched, so callers fill in their defaults first. On a fault out may be partly
    // overwritten: [1, 2, x] has already stored 1 and 2 when x is refused.
    bool Numbers(const Node& record, const char* name, float* out, size_t count, bool required) {
        const Node* node = record.Field(name);
        if (!node)
            return !required ? true : Fail(record, std::string(name) + " is missing");
        if (node->kind != Node::List || node->items.size() != count)
            return Fail(*node, std::string(name) + " must be a list of " + std::to_string(count) + " numbers");
        for (size_t i = 0; i < count; ++i) {
            char* end = nullptr;
            const std::string& text = node->items[i].text;
            out[i] = std::strtof(text.c_str(), &end);
            // The end pointer catches trailing text such as "1.5x", and the finite test catches
            // "inf", "nan" and values too large for a float, such as 1e40. The kind test keeps a
            // nested list or record from passing as a number.
            if (node->items[i].kind != Node::Value || text.empty() || *end != '\0' || !std::isfinite(out[i]))
                return Fail(node->items[i], std::string(name) + " must hold numbers");
        }
        return true;
    }
    // The result of Numbers is dropped on purpose: a fault is already recorded in the reader, and
    // the vector returned then is just a placeholder.
    vec3 Vec3(const Node& record, const char* name, vec3 fallback = vec3(), bool required = false) {
        float v[3] = {fallback.x, fallback.y, fallback.z};
        Numbers(record, name, v, 3, required);
        return vec3(v[0], v[1], v[2]);
    }
    // The default is an angle of 0 about the y axis, so a record without a Turn gets no rotation.
    // The axis may have any usable length: [0, 2, 0, 1.5708] is normalised to y and gives a
    // quarter turn.
    quat Turn(const Node& record) {
        float v[4] = {0, 1, 0, 0};
        if (!Numbers(record, "Turn", v, 4, false))
            return quat::Identity();
        vec3 axis(v[0], v[1], v[2]);
        // A zero axis has no direction and normalising it would divide by zero, so it counts as no
        // turn, whatever the angle.
        if (axis.Length() < 1e-6f)
            return quat::Identity();
        axis.Normalize();
        return quat::FromAxisAngle(axis, v[3]);
    }
    Transform Place(const Node& record) { return Transform{Vec3(record, "Position"), Turn(record)}; }
    // One list item of count numbers, reported as name.
    bool Item(const Node& item, const char* name, float* out, size_t count) {
        // Numbers looks fields up by name, so the item is copied into a temporary record under the
        // name wanted in the message. This gives list items the same checks and wording as named
        // fields.
        Node holder;
        holder.fields.emplace_back(name, item);
        // A single number may be written bare: 7 is rewrapped as the list [7] to meet Numbers'
        // demand for a list. The wrapper is a copy of the item with its kind and items changed, so
        // it keeps the item's other members for error reports.
        if (count == 1 && item.kind == Node::Value) {
            holder.fields.back().value.kind = Node::List;
            holder.fields.back().value.items = {item};
        }
        return Numbers(holder, name, out, count, true);
    }
    // A bad vertex is recorded and left out, which shifts the numbers of those after it. Callers
    // must therefore check m_r.Ok() before they build from out.
    void Points(const Node& record, const char* name, std::vector<vec3>& out) {
        const Node* list = m_r.List(record, name);
        for (size_t i = 0; list && i < list->items.size(); ++i) {
            float v[3];
            if (Item(list->items[i], "a vertex", v, 3))
                out.push_back(vec3(v[0], v[1], v[2]));
        }
    }
    // Triangles = [[a, b, c], ...]: whole vertex numbers; the shape checks
    // them against its vertices.
    void Triangles(const Node& record, std::vector<uint32_t>& out) {
        const Node* list = m_r.List(record, "Triangles");
        for (size_t i = 0; list && i < list->items.size(); ++i) {
            float t[3];
            if (!Item(list->items[i], "a triangle", t, 3))
                return;
            for (float index : t) {
                // The indices pass through a float, which holds whole numbers exactly up to
                // 16777216 (2^24). From there on neighbours merge: 16777217 would read as
                // 16777216, so the limit itself is refused too. The floor test refuses fractions
                // such as 1.5.
                if (!(index >= 0.0f && index < 16777216.0f) || index != std::floor(index)) {
                    Fail(list->items[i], "a triangle holds three vertex numbers");
                    return;
                }
                out.push_back(uint32_t(index));
            }
        }
    }
    // An unknown word is recorded as an error and read as None, so the caller can go on to find
    // the shape's other fields.
    PkWeldingType Welding(const Node& record) {
        const std::string welding = m_r.Text(record, "Welding", "None");
        if (welding == "AntiClockwise")
            return PkWeldingType::AntiClockwise;
        if (welding == "Clockwise")
            return PkWeldingType::Clockwise;
        if (welding == "TwoSided")
            return PkWeldingType::TwoSided;
        if (welding != "None")
            Fail(record, "Welding must be None, AntiClockwise, Clockwise or TwoSided");
        return PkWeldingType::None;
    }
    float ConvexRadius(const Node& record) {
        return m_r.Float(record, "ConvexRadius", kPkDefaultConvexRadius, 0.0f, 1e3f);
    }
    // Returns false so that a bool method can record a fault and leave in one statement.
    bool Fail(const Node& node, const std::string& text) {
        m_r.Error(node, text);
        return false;
    }

    // Builds one shape and, by recursion, the shapes inside it. Null means that nothing was built
    // and a fault is recorded. The reverse does not hold: a simple shape may be created from
    // fallback values after a bad field, and it is Run's check of r.Ok() that keeps it from being
    // written.
    PkShape* Shape(const Node& node) {
        if (node.kind != Node::Record) {
            Fail(node, "a shape must be a record");
            return nullptr;
        }
        const std::string type = m_r.Text(node, "Type", "");
        PkShape* shape = nullptr;
        if (type == "Sphere") {
            shape = PkSphereShape::Create(m_r.Float(node, "Radius", 0.5f, 0.0f, 1e6f));
        } else if (type == "Box") {
            shape = PkBoxShape::Create(Vec3(node, "HalfExtents", vec3(), true), ConvexRadius(node));
        } else if (type == "Capsule") {
            shape = PkCapsuleShape::Create(Vec3(node, "A", vec3(), true), Vec3(node, "B", vec3(), true),
                                           m_r.Float(node, "Radius", 0.5f, 0.0f, 1e6f));
        } else if (type == "Cylinder") {
            shape = PkCylinderShape::Create(Vec3(node, "A", vec3(), true), Vec3(node, "B", vec3(), true),
                                            m_r.Float(node, "Radius", 0.5f, 0.0f, 1e6f), ConvexRadius(node));
        } else if (type == "Triangle") {
            shape = PkTriangleShape::Create(Vec3(node, "A", vec3(), true), Vec3(node, "B", vec3(), true),
                                            Vec3(node, "C", vec3(), true),
                                            uint16_t(m_r.Unsigned(node, "WeldingInfo", 0, 0xFFFF)), Welding(node),
                                            Vec3(node, "Extrusion"), ConvexRadius(node));
        } else if (type == "ConvexVertices") {
            std::vector<vec3> vertices;
            std::vector<vec4> points, planes;
            Points(node, "Vertices", vertices);
            // The kit takes the points as four floats each, so the vertices are padded with a zero
            // w. In the planes below the fourth number is read from the text.
            for (const vec3& v : vertices)
                points.push_back(vec4(v.x, v.y, v.z, 0.0f));
            // Planes are optional: without them the hull's own are used.
            const Node* list = m_r.List(node, "Planes");
            for (size_t i = 0; list && i < list->items.size(); ++i) {
                float p[4];
                if (Item(list->items[i], "Plane", p, 4))
                    planes.push_back(vec4(p[0], p[1], p[2], p[3]));
            }
            // Bad vertices and planes were dropped while reading, so building from what is left
            // would give a different hull from the one described. An empty plane list is passed as
            // null with a count of 0.
            if (m_r.Ok())
                shape = PkConvexVerticesShape::Create(points.data(), int(points.size()),
                                                      planes.empty() ? nullptr : planes.data(), int(planes.size()),
                                                      ConvexRadius(node));
        } else if (type == "Mesh") {
            std::vector<vec3> vertices;
            std::vector<uint32_t> indices;
            Points(node, "Vertices", vertices);
            Triangles(node, indices);
            // The same gate as for the hull: after a fault the indices may no longer match the
            // vertices, or may end in the middle of a triangle.
            if (m_r.Ok())
                shape = PkTriangleCollectionShape::Create(vertices.data(), int(vertices.size()), indices.data(),
                                                          int(indices.size() / 3), Welding(node), ConvexRadius(node));
        } else if (type == "ExtendedMesh") {
            const Node* list = m_r.List(node, "SubParts");
            if (!list || list->items.empty()) {
                Fail(node, "SubParts must list the sub-parts");
                return nullptr;
            }
            // The parts' arrays stay put while the shape copies them.
            std::vector<std::vector<vec3>> vertices(list->items.size());
            std::vector<std::vector<uint32_t>> indices(list->items.size());
            std::vector<std::vector<uint16_t>> materials(list->items.size());
            std::vector<PkMeshSubPart> parts;
            for (size_t i = 0; i < list->items.size(); ++i) {
                const Node& part = list->items[i];
                Points(part, "Vertices", vertices[i]);
                Triangles(part, indices[i]);
                const Node* codes = m_r.List(part, "Materials");
                for (size_t m = 0; codes && m < codes->items.size(); ++m) {
                    float code = 0.0f;
                    // The range test is written as a negation so that it fails for NaN as well. It
                    // runs only if Item succeeded, so one bad entry is not reported twice.
                    if (Item(codes->items[m], "Material", &code, 1) && !(code >= 0.0f && code <= 65535.0f))
                        Fail(codes->items[m], "a material is a number in [0, 65535]");
                    // An entry is pushed even after a fault, with 0 in place of a value outside
                    // the range, because converting such a float to uint16_t is undefined. 70000,
                    // for example, records an error and stores 0, and the m_r.Ok() test below then
                    // stops the build.
                    materials[i].push_back(uint16_t(code >= 0.0f && code <= 65535.0f ? code : 0.0f));
                }
                // The sub-part holds raw pointers into the three arrays, so they are taken only
                // after the arrays are full: a later push_back could move the data. A part without
                // materials passes null and a count of 0.
                parts.push_back({vertices[i].data(), int(vertices[i].size()), indices[i].data(),
                                 int(indices[i].size() / 3), materials[i].empty() ? nullptr : materials[i].data(),
                                 int(materials[i].size())});
            }
            if (m_r.Ok())
                shape = PkExtendedMeshShape::Create(parts.data(), int(parts.size()), ConvexRadius(node));
        } else if (type == "List" || type == "ConvexList") {
            const Node* list = m_r.List(node, "Children");
            std::vector<PkShape*> children;
            // A child that fails is left out here but has recorded its fault, so the m_r.Ok() test
            // below refuses the whole list instead of building a shorter one.
            for (size_t i = 0; list && i < list->items.size(); ++i)
                if (PkShape* child = Shape(list->items[i]))
                    children.push_back(child);
            if (m_r.Ok())
                shape = type == "List"
                            ? static_cast<PkShape*>(PkListShape::Create(children.data(), int(children.size())))
                            : PkConvexListShape::Create(children.data(), int(children.size()));
        } else if (type == "Transform" || type == "ConvexTransform" || type == "ConvexTranslate" || type == "BvTree") {
            // The four wrappers share the reading of their one child. A child that is present but
            // failed has reported itself, so only an absent one is reported here. BvTree is the
            // last branch because it reads nothing beyond the child.
            const Node* child = node.Field("Child");
            PkShape* inner = child ? Shape(*child) : nullptr;
            if (!child)
                Fail(node, "Child is missing");
            if (inner && type == "Transform")
                shape = PkTransformShape::Create(inner, Place(node));
            else if (inner && type == "ConvexTransform")
                shape = PkConvexTransformShape::Create(inner, Place(node));
            else if (inner && type == "ConvexTranslate")
                shape = PkConvexTranslateShape::Create(inner, Vec3(node, "Position"));
            else if (inner)
                shape = PkBvTreeShape::Create(inner);
        } else {
            Fail(node, "unknown shape type '" + type + "'");
            return nullptr;
        }
        // A refusal by the kit is reported only if reading went well. Otherwise the null comes
        // from a fault already recorded, which tells the user more than this general text.
        if (!shape && m_r.Ok())
            Fail(node, "the " + type + " shape was refused");
        return Keep(shape);
    }

    // Used both for a whole PhysicsRigidBody resource and for the Body of each ragdoll bone. The
    // fields are read first and the body is created only if they were all good. The properties
    // follow, since they are set on the finished body.
    PkRigidBody* Body(const Node& node) {
        PkRigidBodyDesc desc;
        const Node* shape = node.Field("Shape");
        if (!shape) {
            Fail(node, "Shape is missing");
            return nullptr;
        }
        desc.shape = Shape(*shape);
        const std::string motion = m_r.Text(node, "Motion", "Dynamic");
        desc.motionType = motion == "Fixed"       ? PkMotionType::Fixed
                          : motion == "Keyframed" ? PkMotionType::Keyframed
                                                  : PkMotionType::Dynamic;
        // The choice above falls back to Dynamic for an unknown word, so the word needs this
        // separate test to be refused.
        if (motion != "Fixed" && motion != "Keyframed" && motion != "Dynamic")
            Fail(node, "Motion must be Dynamic, Keyframed or Fixed");
        desc.mass = m_r.Float(node, "Mass", 1.0f, 0.0f, 1e9f);
        desc.localInertia = Vec3(node, "Inertia", vec3(1, 1, 1));
        desc.centreOfMass = Vec3(node, "CentreOfMass");
        desc.friction = m_r.Float(node, "Friction", 0.5f, 0.0f, 1e3f);
        desc.restitution = m_r.Float(node, "Restitution", 0.4f, 0.0f, 1e3f);
        desc.maxLinearVelocity = m_r.Float(node, "MaxLinearVelocity", 200.0f, 0.0f, 1e6f);
        desc.qualityType = uint8_t(m_r.Unsigned(node, "Quality", 0, 255));
        desc.transform = Place(node);
        // The description stores a bare pointer to this text, so the string must stay alive until
        // Create has been called.
        const std::string name = m_r.Text(node, "Name", "");
        desc.name = name.c_str();
        if (!m_r.Ok() || !desc.shape)
            return nullptr;
        PkRigidBody* body = Keep(PkRigidBody::Create(desc));
        const Node* properties = m_r.List(node, "Properties");
        for (size_t i = 0; body && properties && i < properties->items.size(); ++i) {
            const Node& p = properties->items[i];
            // The upper limit of 1.8e19 lies below 2^64 (about 1.845e19), so the conversion from
            // float to a 64-bit integer stays in range. A fault here still returns the body, and
            // the callers' later m_r.Ok() checks catch it.
            body->SetProperty(m_r.Unsigned(p, "Key", 0, 0xFFFFFFFFu), uint64_t(m_r.Float(p, "Value", 0, 0, 1.8e19f)));
        }
        if (!body)
            Fail(node, "the body was refused");
        return body;
    }

    // An absent node gives null without an error, so a ragdoll may have either mapper, both or
    // neither. Null for a node that is present comes with a recorded fault, so callers tell the
    // two cases apart by m_r.Ok().
    PkSkeletonMapper* Mapper(const Node* node, PkSkeletonMapper::Direction direction, int ragdollBones) {
        if (!node)
            return nullptr;
        std::vector<PkMapperPair> pairs;
        const Node* list = m_r.List(*node, "Pairs");
        for (size_t i = 0; list && i < list->items.size(); ++i) {
            const Node& p = list->items[i];
            pairs.push_back(
                {int(m_r.Unsigned(p, "Animation", 0, 255)), int(m_r.Unsigned(p, "Ragdoll", 0, 255)), Place(p)});
        }
        // The ragdoll's bone count comes from the bodies already built, not from the text. The
        // animation count may go up to 256, which matches pair indices of up to 255.
        PkSkeletonMapper* mapper = Keep(
            PkSkeletonMapper::Create(direction, m_r.Unsigned(*node, "Mode", 2, 16), pairs.data(), int(pairs.size()),
                                     int(m_r.Unsigned(*node, "AnimationBones", 0, 256)), ragdollBones));
        if (!mapper)
            Fail(*node, "the mapper was refused");
        return mapper;
    }

    // The order matters: bodies come first, because joints name them by their position in Bones,
    // then the joints, then the skeleton and the instance that ties them together. The mappers
    // come last and need only the number of bodies.
    bool Ragdoll(const Node& root, PkResourceContents& out) {
        const Node* bones = m_r.List(root, "Bones");
        if (!bones || bones->items.empty())
            return Fail(root, "Bones must list the bones");
        std::vector<PkRagdollBoneDesc> descs;
        std::vector<std::string> names;
        std::vector<PkRigidBody*> bodies;
        // The bone descriptions keep c_str() pointers into these strings. Without the reserve, a
        // growing vector would move the strings, and short ones that store their text inside the
        // object would leave those pointers dangling.
        names.reserve(bones->items.size());
        for (const Node& bone : bones->items) {
            names.push_back(m_r.Text(bone, "Name", ""));
            PkRagdollBoneDesc desc;
            desc.name = names.back().c_str();
            // Read as a float because the default of -1 cannot be expressed by the unsigned
            // reader.
            desc.parent = int(m_r.Float(bone, "Parent", -1, -1, 255));
            desc.referenceLocal = Place(bone);
            descs.push_back(desc);
            const Node* body = bone.Field("Body");
            if (!body)
                return Fail(bone, "Body is missing");
            bodies.push_back(Body(*body));
            if (!bodies.back())
                return false;
        }
        std::vector<PkConstraintInstance*> joints;
        const Node* list = m_r.List(root, "Joints");
        for (size_t i = 0; list && i < list->items.size(); ++i) {
            const Node& j = list->items[i];
            // The limit is the index of the last body: with three bones a joint may name 0, 1 or
            // 2. Bones is known not to be empty here, so the subtraction cannot wrap round.
            const uint32_t a = m_r.Unsigned(j, "Parent", 0, uint32_t(bodies.size() - 1));
            const uint32_t b = m_r.Unsigned(j, "Child", 0, uint32_t(bodies.size() - 1));
            // The text gives a joint's pivots but no axes, so both frames are left unturned.
            const Transform frameA{Vec3(j, "PivotA"), quat::Identity()};
            const Transform frameB{Vec3(j, "PivotB"), quat::Identity()};
            const std::string type = m_r.Text(j, "Type", "");
            PkConstraintData* data = nullptr;
            if (type == "Hinge")
                data = PkConstraintData::CreateLimitedHinge(frameA, frameB, m_r.Float(j, "Min", 0, -4, 4),
                                                            m_r.Float(j, "Max", 0, -4, 4),
                                                            m_r.Float(j, "Friction", 0, 0, 1e6f));
            else if (type == "Ragdoll")
                data = PkConstraintData::CreateRagdoll(
                    frameA, frameB, m_r.Float(j, "Cone", 0, 0, 4), m_r.Float(j, "TwistMin", 0, -4, 4),
                    m_r.Float(j, "TwistMax", 0, -4, 4), m_r.Float(j, "Friction", 0, 0, 1e6f),
                    m_r.Float(j, "PlaneMin", -kHalfPi, -kHalfPi, kHalfPi),
                    m_r.Float(j, "PlaneMax", kHalfPi, -kHalfPi, kHalfPi));
            else
                return Fail(j, "Type must be Hinge or Ragdoll");
            // This test must come before bodies[a] and bodies[b] are used, because the two indices
            // mean nothing if reading them failed.
            if (!data || !m_r.Ok())
                return Fail(j, "the joint was refused");
            Keep(data);
            joints.push_back(Keep(PkConstraintInstance::Create(bodies[a], bodies[b], data)));
        }
        // Create still reads the names through the pointers in descs, so both vectors have to live
        // up to this call.
        PkRagdollSkeleton* skeleton = Keep(PkRagdollSkeleton::Create(descs.data(), int(descs.size())));
        out.ragdoll = skeleton ? Keep(PkRagdollInstance::Create(skeleton, bodies.data(), int(bodies.size()),
                                                                joints.data(), int(joints.size())))
                               : nullptr;
        if (!out.ragdoll)
            return Fail(root, "the ragdoll was refused");
        out.toRagdoll =
            Mapper(root.Field("ToRagdoll"), PkSkeletonMapper::Direction::AnimationToRagdoll, int(bodies.size()));
        out.fromRagdoll =
            Mapper(root.Field("FromRagdoll"), PkSkeletonMapper::Direction::RagdollToAnimation, int(bodies.size()));
        // The mappers return null both when absent and when refused, so the reader's state decides
        // the result here.
        return m_r.Ok();
    }

    bool CameraPath(const Node& root, PkResourceContents& out) {
        const Node* list = m_r.List(root, "Frames");
        if (!list || list->items.empty())
            return Fail(root, "Frames must list the frames");
        // Numbers writes this many values into frame.floats below, hence the limit of kMaxFloats.
        const int tracks = int(m_r.Unsigned(root, "FloatTracks", 0, PkAnimationFrame::kMaxFloats));
        std::vector<PkAnimationFrame> frames;
        for (const Node& f : list->items) {
            PkAnimationFrame frame;
            frame.translation = Vec3(f, "Position");
            frame.rotation = Turn(f);
            frame.scale = Vec3(f, "Scale", vec3(1, 1, 1));
            // With FloatTracks = 2 a frame must list exactly two numbers. With 0 the field may be
            // left out, and if present it must be an empty list.
            Numbers(f, "Floats", frame.floats, size_t(tracks), tracks > 0);
            frames.push_back(frame);
        }
        out.animation = Keep(PkSampledAnimation::Create(frames.data(), int(frames.size()),
                                                        m_r.Float(root, "Duration", 1.0f, 0.0f, 1e6f), tracks));
        if (!out.animation)
            return Fail(root, "the camera path was refused");
        return m_r.Ok();
    }

private:
    Reader& m_r;
};

// The camera path compression parameters of the description at path,
// checked; false with message "<file>:<line>: <text>" at the first fault.
bool CheckCameraPathParams(const std::string& path, std::string& message) {
    struct Param {
        const char* name;
        float value;
        float min;
        bool whole;
        std::string where;  // "<file>:<line>" of the file that set it
    };
    // The defaults lie within their own ranges, so a value that fails the range check below was
    // set by a file and its where is filled in.
    Param params[] = {{"PositionTolerance", 0.001f, 0.0f, false, ""}, {"RotationTolerance", 0.001f, 0.0f, false, ""},
                      {"ScaleTolerance", 0.001f, 0.0f, false, ""},    {"Bits", 16.0f, 1.0f, true, ""},
                      {"BlockSize", 256.0f, 8.0f, true, ""},          {"TranslationDegree", 1.0f, 0.0f, true, ""}};
    // The folder keeps its trailing separator so that file names can be appended directly. A path
    // without one gives an empty folder, and the names are then relative to the working directory.
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // The ".pk" ending is taken off before "~m" is added: "a/Fly.CmPth.pk" looks for
    // "a/Fly.CmPth~m". A path without that ending is used whole.
    const bool described = path.size() > 3 && path.compare(path.size() - 3, 3, ".pk") == 0;
    const std::string own = (described ? path.substr(0, path.size() - 3) : path) + "~m";
    // The order is the precedence: a later file overwrites the fields it names and leaves the
    // others as they were. A file that cannot be read is skipped, so none of the three is
    // required.
    for (const std::string& file : {folder + "CameraPath.Munge", folder + "CameraPath.Win.Munge", own}) {
        std::string text, type;
        Node root;
        if (!textnode::ReadWholeFile(file, text))
            continue;
        if (!textnode::ParseDocument(file, text, type, root, message))
            return false;
        Reader r(file);
        if (type != "CameraPathCompressionParams" && type != "RsMungeParams")
            r.Error(root, "expected CameraPathCompressionParams, not '" + type + "'");
        r.Only(root, {"Compression", "PositionTolerance", "RotationTolerance", "ScaleTolerance", "Bits", "BlockSize",
                      "TranslationDegree"});
        const std::string compression = r.Text(root, "Compression", "true");
        // The field can be dereferenced because the fallback "true" passes the test: reaching the
        // error means the field is present. The value is checked here and not used further.
        if (compression != "true" && compression != "false")
            r.Error(*root.Field("Compression"), "Compression must be true or false");
        for (Param& p : params) {
            const Node* node = root.Field(p.name);
            if (!node)
                continue;
            char* end = nullptr;
            p.value = std::strtof(node->text.c_str(), &end);
            // Remembers the latest file and line to set the value, so that a range error points at
            // the setting that applies.
            p.where = file + ":" + std::to_string(node->line);
            if (node->kind != Node::Value || node->text.empty() || *end != '\0' || !std::isfinite(p.value))
                r.Error(*node, std::string(p.name) + " must be a finite number");
        }
        // Malformed text stops the check at once, even if a later file would have replaced the
        // value. Only the ranges wait until every file has been read.
        if (!r.Ok()) {
            message = r.Message();
            return false;
        }
    }
    // Later files may mend an earlier one's value: the ranges hold for the
    // values that apply.
    for (const Param& p : params) {
        // A BlockSize of 4 in the first file passes if a later file sets 64, but is refused if it
        // stands. The upper bound is the largest float below 2^31. It also keeps the values finite
        // after the conversion from text.
        if (p.value < p.min || p.value > 2147483520.0f || (p.whole && p.value != std::floor(p.value))) {
            std::ostringstream text;
            text << p.where << ": " << p.name << " must be " << (p.whole ? "a whole number" : "a number")
                 << " of at least " << p.min;
            message = text.str();
            return false;
        }
    }
    return true;
}

// Reads, builds and writes one resource, and returns the exit code. The objects it makes stay in
// g_made when it returns, on failure as well as success, and main releases them.
int Run(const char* path, const char* output) {
    std::string text;
    if (!textnode::ReadWholeFile(path, text)) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return 1;
    }
    std::string type, message;
    Node root;
    if (!textnode::ParseDocument(path, text, type, root, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    Reader r(path);
    Builder b(r);
    PkResourceContents contents;
    bool ok = true;
    if (type == "CollisionShape") {
        contents.kind = PkResourceKind::CollisionShape;
        const Node* shape = root.Field("Shape");
        contents.shape = shape ? b.Shape(*shape) : nullptr;
        ok = contents.shape != nullptr || b.Fail(root, "Shape is missing");
    } else if (type == "PhysicsRigidBody") {
        contents.kind = PkResourceKind::RigidBody;
        // The root record is itself the body here, whereas a CollisionShape holds its shape in a
        // field.
        contents.body = b.Body(root);
        ok = contents.body != nullptr;
    } else if (type == "Ragdoll") {
        contents.kind = PkResourceKind::Ragdoll;
        ok = b.Ragdoll(root, contents);
    } else if (type == "CameraPath") {
        contents.kind = PkResourceKind::CameraPath;
        std::string message;
        // Checked before the path is built, so a bad parameter ends the run with its own file and
        // line, not through the reader of the description.
        if (!CheckCameraPathParams(path, message)) {
            std::fprintf(stderr, "%s\n", message.c_str());
            return 1;
        }
        ok = b.CameraPath(root, contents);
    } else {
        ok = b.Fail(root, "expected CollisionShape, PhysicsRigidBody, Ragdoll or CameraPath, not '" + type + "'");
    }
    Array<uint8_t> bytes;
    // The tests run left to right, so the kit is asked to write only if building succeeded and the
    // reader has no fault.
    ok = ok && r.Ok() && PkWriteResource(contents, bytes);
    if (!ok) {
        // If the reader holds no fault, the kit itself declined to write the contents, and the
        // general text is used.
        std::fprintf(stderr, "%s\n",
                     r.Ok() ? (std::string(path) + ": cannot be written").c_str() : r.Message().c_str());
        return 1;
    }
    // The file is opened only once the bytes are complete, so a faulty description leaves an
    // existing output as it was.
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.Data()), std::streamsize(bytes.Count()));
    // A failed open is caught here as well, since it sets the stream's fail state and the write
    // leaves that set.
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", output);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pkbuild <description> <output>\n");
        return 2;
    }
    // Static, so that the allocator outlives the kit's shutdown and everything allocated from it.
    static PkHeapMemory memory;
    PkThreadMemory* main = PkThreadMemory::Create(memory);
    PkBaseSystem::Start(&memory, main, nullptr, nullptr);
    main->RemoveReference();
    auto* reports = new ReportToText();
    // Installed before Run so that refusals during building are caught. main holds on to its own
    // reference because it still reads the text afterwards.
    PkSetErrorHandler(reports);
    const int status = Run(argv[1], argv[2]);
    // Printed after Run's own message and only on failure, so a report from a run that succeeded
    // stays silent.
    if (status != 0 && !reports->last.empty())
        std::fprintf(stderr, "(physics kit: %s)\n", reports->last.c_str());
    // Newest first: a ragdoll goes before its joints and bodies, and a wrapper before its child.
    // This has to finish before Shutdown, while the kit is still running.
    for (auto it = g_made.rbegin(); it != g_made.rend(); ++it)
        (*it)->RemoveReference();
    g_made.clear();
    reports->RemoveReference();
    PkBaseSystem::Shutdown();
    return status;
}
