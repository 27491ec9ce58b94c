/*
 * Checks the binary resource format from both sides: what is written must read back and write
 * again to identical bytes, and damaged bytes must be refused with one report and no objects.
 * ShapeCases supplies a sample for each shape kind, and ExpectStableRoundTrip takes any contents
 * through write, read and write. For refusals, ExpectRefusals applies one small edit at a time to
 * a good file, and Entry and Offset find the place to edit through the section table. Reads go
 * through a heap copy that is freed when the reader returns, so loaded objects must not point into
 * the bytes.
 */
#include "platform/physkit/pk_resource_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_shape_registry.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx::test {
namespace {

using PkResourceFormatTest = PkKitTest;

// A heightfield class of the engine's kind: registered by name, its samples
// inline in the payload (resolutions, then one height per sample).
class PayloadField final : public PkSampledHeightFieldShape {
public:
    PayloadField(const Settings& s, std::vector<float> heights)
        : PkSampledHeightFieldShape(s), m_h(std::move(heights)) {}
    // Samples are stored row by row along x. With the 3 by 2 field used below, sample (1, 1) is at
    // 1 * 3 + 1 = 4.
    float HeightAtSample(int x, int z) const override { return m_h[size_t(z * XResolution() + x)]; }
    const char* RegisteredClassName() const override { return "PkFormatTestField"; }
    bool WritePayload(PkArray<uint8_t>& out) const override {
        const uint32_t header[2] = {uint32_t(XResolution()), uint32_t(ZResolution())};
        // The chain stops at the first failed allocation, so the copy runs only once the buffer
        // has its full size. The comma expression turns the copy into true. A 3 by 2 field takes 8
        // + 6 * 4 = 32 bytes.
        return out.Assign(reinterpret_cast<const uint8_t*>(header), 8) && out.Resize(8 + int(m_h.size() * 4)) &&
               (std::memcpy(out.Data() + 8, m_h.data(), m_h.size() * 4), true);
    }

private:
    std::vector<float> m_h;
};

// Rebuilds a PayloadField from the bytes that WritePayload made. The payload comes from a file, so
// its length and both resolutions are tested before anything is allocated, and null means refused.
// At most 64 samples a side are taken, which bounds the heights to 16384 bytes.
PkShape* CreatePayloadField(const void* payload, size_t bytes) {
    if (bytes < 8)
        return nullptr;
    uint32_t res[2];
    // Copied out and not read through a cast pointer, so the payload needs no particular
    // alignment.
    std::memcpy(res, payload, 8);
    // The sample count must equal the resolution.
    if (res[0] > 64 || res[1] > 64 || bytes != 8 + size_t(res[0]) * res[1] * 4)
        return nullptr;
    std::vector<float> heights(size_t(res[0]) * res[1]);
    std::memcpy(heights.data(), static_cast<const uint8_t*>(payload) + 8, heights.size() * 4);
    PkSampledHeightFieldShape::Settings s;
    s.xResolution = int(res[0]);
    s.zResolution = int(res[1]);
    // The height range is not part of the payload. It is fixed here to the same -10 to 10 that the
    // sample in ShapeCases uses.
    s.minHeight = -10.0f;
    s.maxHeight = 10.0f;
    auto* field = new PayloadField(s, heights);
    if (field && !field->IsValid())
        PkRelease(field);
    return field;
}

// This static object registers the class before the tests run. Its name must equal what
// RegisteredClassName returns, since that string is what links a stored field to its factory.
const PkShapeClassRegistration s_payloadField("PkFormatTestField", &CreatePayloadField,
                                              [](PkShape* s) { s->RemoveReference(); });

// Makes a flat 4 by 4 square in the xz plane from two triangles, either as a plain collection or
// as an extended mesh. The caller owns the one reference returned.
PkShape* MakeMesh(bool extended) {
    const vec3 v[4] = {vec3(0, 0, 0), vec3(4, 0, 0), vec3(0, 0, 4), vec3(4, 0, 4)};
    const uint32_t idx[6] = {0, 1, 2, 1, 3, 2};
    if (!extended)
        return PkTriangleCollectionShape::Create(v, 4, idx, 2, PkWeldingType::TwoSided, 0.01f);
    const uint16_t materials[2] = {3, 9};
    PkMeshSubPart parts[2];
    parts[0] = {v, 4, idx, 2, materials, 2};
    // The second part reuses only the first triangle, whose indices 0, 1 and 2 need just three
    // vertices. It has no materials, so parts with and without a material array are both written.
    parts[1] = {v, 3, idx, 1, nullptr, 0};
    return PkExtendedMeshShape::Create(parts, 2, 0.02f);
}

// Takes over the caller's reference to the child. The wrapper is made first so that it can take
// its own reference; releasing the child earlier could destroy it before it is wrapped.
PkShape* Wrap(PkShape* (*make)(PkShape*), PkShape* child) {
    PkShape* shape = make(child);
    child->RemoveReference();
    return shape;
}

// Holds a maker and not a shape, so each call gives a fresh shape whose reference belongs to the
// caller.
struct ShapeCase {
    const char* name;
    std::function<PkShape*()> make;
};

// One sample for each shape kind, with extra variants where the stored data differs. Order matters
// to other tests: index 8 must stay the convex list with a shared child, and the registered
// heightfield must stay last.
std::vector<ShapeCase> ShapeCases() {
    const vec4 cube[8] = {vec4(-1, -1, -1, 0), vec4(1, -1, -1, 0), vec4(-1, 1, -1, 0), vec4(1, 1, -1, 0),
                          vec4(-1, -1, 1, 0),  vec4(1, -1, 1, 0),  vec4(-1, 1, 1, 0),  vec4(1, 1, 1, 0)};
    // Each plane is a normal and an offset that sum to zero on the face. For (1, 0, 0, -1), the
    // corner (1, -1, -1) gives 1 - 1 = 0.
    const vec4 planes[6] = {vec4(1, 0, 0, -1),  vec4(-1, 0, 0, -1), vec4(0, 1, 0, -1),
                            vec4(0, -1, 0, -1), vec4(0, 0, 1, -1),  vec4(0, 0, -1, -1)};
    // The makers run after this function has returned, so they capture these vectors by value and
    // hold their own copy of the points.
    std::vector<vec4> cubeV(cube, cube + 8), planeV(planes, planes + 6);
    const Transform turned{vec3(1, 2, 3), quat::FromAxisAngle(vec3(0, 1, 0), 0.7f)};
    return {
        {"sphere", [] { return PkSphereShape::Create(0.75f); }},
        {"box", [] { return PkBoxShape::Create(vec3(1, 2, 3), 0.04f); }},
        {"capsule", [] { return PkCapsuleShape::Create(vec3(0, 0, 0), vec3(0, 1, 0), 0.3f); }},
        {"cylinder", [] { return PkCylinderShape::Create(vec3(0, 0, 0), vec3(0, 0, 2), 0.5f, 0.02f); }},
        {"triangle",
         [] {
             return PkTriangleShape::Create(vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 0, 1), 0x1234,
                                            PkWeldingType::Clockwise, vec3(0, -1, 0), 0.01f);
         }},
        {"convex vertices with planes",
         [=] { return PkConvexVerticesShape::Create(cubeV.data(), 8, planeV.data(), 6, 0.03f); }},
        {"convex vertices without planes",
         [=] { return PkConvexVerticesShape::Create(cubeV.data(), 8, nullptr, 0, 0.03f); }},
        {"list",
         [] {
             // The list keeps its own references, so the ones from creation are dropped once it
             // exists and the list alone keeps its children alive.
             PkShape* children[2] = {PkSphereShape::Create(1.0f), PkBoxShape::Create(vec3(1, 1, 1))};
             PkShape* list = PkListShape::Create(children, 2);
             PkRelease(children[0]);
             PkRelease(children[1]);
             return list;
         }},
        {"convex list with a shared child",
         [] {
             PkShape* sphere = PkSphereShape::Create(1.0f);
             // The same sphere stands at both ends. It was created once, so it is released once,
             // however often the list refers to it.
             PkShape* children[3] = {sphere, PkBoxShape::Create(vec3(1, 1, 1)), sphere};
             PkShape* list = PkConvexListShape::Create(children, 3);
             PkRelease(children[1]);
             PkRelease(sphere);
             return list;
         }},
        {"tree over a list",
         [] {
             PkShape* children[2] = {PkSphereShape::Create(1.0f), PkSphereShape::Create(2.0f)};
             PkShape* list = PkListShape::Create(children, 2);
             PkRelease(children[0]);
             PkRelease(children[1]);
             return Wrap([](PkShape* c) -> PkShape* { return PkBvTreeShape::Create(c); }, list);
         }},
        {"tree over a mesh",
         [] { return Wrap([](PkShape* c) -> PkShape* { return PkBvTreeShape::Create(c); }, MakeMesh(true)); }},
        {"convex translate",
         [] {
             return Wrap([](PkShape* c) -> PkShape* { return PkConvexTranslateShape::Create(c, vec3(1, 2, 3)); },
                         PkSphereShape::Create(0.5f));
         }},
        {"convex transform",
         [=] {
             // Wrap takes a plain function pointer, and a lambda that captures the transform
             // cannot convert to one, so the reference is handled by hand here and in the
             // transform case below.
             PkShape* box = PkBoxShape::Create(vec3(1, 1, 1));
             PkShape* shape = PkConvexTransformShape::Create(box, turned);
             box->RemoveReference();
             return shape;
         }},
        {"transform",
         [=] {
             PkShape* mesh = MakeMesh(false);
             PkShape* shape = PkTransformShape::Create(mesh, turned);
             mesh->RemoveReference();
             return shape;
         }},
        {"extended mesh", [] { return MakeMesh(true); }},
        {"triangle collection", [] { return MakeMesh(false); }},
        {"registered heightfield",
         [] {
             PkSampledHeightFieldShape::Settings s;
             s.xResolution = 3;
             s.zResolution = 2;
             s.minHeight = -10.0f;
             s.maxHeight = 10.0f;
             // Six heights for 3 by 2 samples, all different, so a swapped or shifted sample would
             // change the bytes.
             return new PayloadField(s, {0, 1, 2, 3, 4, 5});
         }},
    };
}

// Write, read, write again: the bytes must not change.
void ExpectStableRoundTrip(const PkResourceContents& contents, const char* what) {
    // Adds the case name to any failure below, since one helper serves all kinds of contents.
    SCOPED_TRACE(what);
    const std::vector<uint8_t> first = WriteResource(contents);
    PkResourceContents read;
    PkLoadedData* data = ReadExact(first, read);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(read.kind, contents.kind);
    // Comparing bytes covers fields that no test reads one by one: a value lost or altered in
    // loading would be written differently the second time.
    EXPECT_EQ(WriteResource(read), first);
    // Released only after the second write, because the contents just written belong to the loaded
    // data.
    data->RemoveReference();
}

TEST_F(PkResourceFormatTest, EveryShapeKindRoundTripsToIdenticalBytes) {
    for (const ShapeCase& c : ShapeCases()) {
        Ref<PkShape> shape(c.make());
        ASSERT_TRUE(shape) << c.name;
        shape->SetUserData(0x00AB0000u);
        PkResourceContents contents;
        contents.kind = PkResourceKind::CollisionShape;
        contents.shape = shape.get();
        ExpectStableRoundTrip(contents, c.name);
        // The helper above has already released what it loaded, so the shape is read again here to
        // look at single fields.
        PkResourceContents read;
        PkLoadedData* data = ReadExact(WriteResource(contents), read);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(read.shape->Type(), shape->Type()) << c.name;
        // The same value as 0x00AB0000 above, built by a shift.
        EXPECT_EQ(read.shape->UserData(), 0x00ABu << 16) << c.name;
        data->RemoveReference();
    }
}

TEST_F(PkResourceFormatTest, SharedChildrenStayShared) {
    // Index 8 is the convex list that holds one sphere at positions 0 and 2.
    Ref<PkShape> list(ShapeCases()[8].make());
    PkResourceContents contents{PkResourceKind::CollisionShape, list.get()};
    PkResourceContents read;
    PkLoadedData* data = ReadExact(WriteResource(contents), read);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(read.shape->ChildByKey(0), read.shape->ChildByKey(2));
    // Sphere, box and list make three. A reader that duplicated the shared sphere would give four,
    // and identical bytes alone would not show which object each reference led to.
    EXPECT_EQ(data->ObjectCount(), 3);
    data->RemoveReference();
}

TEST_F(PkResourceFormatTest, BodiesRagdollsAndCameraPathsRoundTrip) {
    Ref<PkRigidBody> crate(MakeCrate());
    PkResourceContents body;
    body.kind = PkResourceKind::RigidBody;
    body.body = crate.get();
    ExpectStableRoundTrip(body, "rigid body");
    PkResourceContents read;
    PkLoadedData* data = ReadExact(WriteResource(body), read);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(read.body->Name(), "crate");
    // The value needs more than 32 bits, so a property cut to half its width would be caught.
    EXPECT_EQ(read.body->GetProperty(7005), 0x123456789ull);
    EXPECT_EQ(read.body->Mass(), 20.0f);
    EXPECT_EQ(read.body->Collidable().QualityType(), 2);
    // A loaded body stands on its own; putting it into a world is left to the caller.
    EXPECT_EQ(read.body->World(), nullptr);
    data->RemoveReference();

    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    Ref<PkSkeletonMapper> to(MakeChainMapper(PkSkeletonMapper::Direction::AnimationToRagdoll, 3));
    Ref<PkSkeletonMapper> from(MakeChainMapper(PkSkeletonMapper::Direction::RagdollToAnimation, 3));
    PkResourceContents doll;
    doll.kind = PkResourceKind::Ragdoll;
    doll.ragdoll = ragdoll.get();
    doll.toRagdoll = to.get();
    doll.fromRagdoll = from.get();
    ExpectStableRoundTrip(doll, "ragdoll");
    data = ReadExact(WriteResource(doll), read);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(read.ragdoll->BodyCount(), 3);
    EXPECT_EQ(read.ragdoll->ConstraintCount(), 2);
    EXPECT_STREQ(read.ragdoll->Skeleton()->BoneName(2), "bone2");
    EXPECT_EQ(read.ragdoll->Skeleton()->Parent(2), 1);
    // The two mappers are built from the same pairs and differ only in direction, so this check
    // would notice if they were swapped.
    EXPECT_EQ(read.fromRagdoll->GetDirection(), PkSkeletonMapper::Direction::RagdollToAnimation);
    EXPECT_EQ(read.toRagdoll->PairCount(), 3);
    EXPECT_EQ(read.ragdoll->Constraint(0)->Data().DataType(), PkConstraintDataType::LimitedHinge);
    data->RemoveReference();

    Ref<PkSampledAnimation> animation(MakeCameraAnimation());
    PkResourceContents path;
    path.kind = PkResourceKind::CameraPath;
    path.animation = animation.get();
    ExpectStableRoundTrip(path, "camera path");
}

TEST_F(PkResourceFormatTest, ThirtyBodiesLoadAndTheReaderChecksTheRootKind) {
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(30));
    ASSERT_TRUE(ragdoll);
    PkResourceContents doll;
    doll.kind = PkResourceKind::Ragdoll;
    // Both mappers are left null here, and the write and the read still succeed, so they are
    // optional in a ragdoll resource.
    doll.ragdoll = ragdoll.get();
    const std::vector<uint8_t> bytes = WriteResource(doll);
    PkResourceContents read;
    // Thirty bodies are the most a chain may have; the damaged files below show 31 being refused.
    PkLoadedData* data = ReadExact(bytes, read, PkResourceKind::Ragdoll);
    ASSERT_NE(data, nullptr);
    data->RemoveReference();
    // The same good bytes with another expected kind give null and one report. The contents were
    // filled by the read before, so the null ragdoll shows that a failed read also clears them.
    EXPECT_EQ(ReadExact(bytes, read, PkResourceKind::CollisionShape), nullptr);
    EXPECT_EQ(reports->Count(kPkReportBadResource), 1);
    EXPECT_EQ(read.ragdoll, nullptr);
}

// Every kind below a shape, once each.
void CollectKinds(const PkShape* shape, std::set<PkShapeType>& kinds) {
    // The set ignores repeats, so shared or repeated children do not change the count.
    kinds.insert(shape->Type());
    // A tree's child is reached through Collection and not by key, so it is followed separately.
    if (shape->Type() == PkShapeType::BvTree)
        return CollectKinds(static_cast<const PkBvTreeShape*>(shape)->Collection(), kinds);
    const bool wraps = shape->Type() == PkShapeType::List || shape->Type() == PkShapeType::ConvexList ||
                       shape->Type() == PkShapeType::Transform || shape->Type() == PkShapeType::ConvexTransform ||
                       shape->Type() == PkShapeType::ConvexTranslate;
    // In these wrappers the keys run from 0 to the child count, so an index serves as the key.
    // Other shapes fail the first condition and their child count is never asked for; a mesh
    // counts as one kind, whatever its triangles are.
    for (int i = 0; wraps && i < shape->ChildCount(); ++i)
        CollectKinds(shape->ChildByKey(static_cast<PkShapeKey>(i)), kinds);
}

// The sample resources the builder made from data/physics/src, and its
// fixture of every shape kind it writes.
TEST_F(PkResourceFormatTest, TheBuiltSampleDataReadsAndWritesBackTheSame) {
    struct Sample {
        const char* root;
        const char* file;
        PkResourceKind kind;
    };
    // The expected kind is also passed to the reader, so a file built with the wrong root would be
    // refused before any bytes are compared.
    const Sample samples[] = {{YX_TEST_PHYSICS_ROOT, "Crate.RgBdy", PkResourceKind::RigidBody},
                              {YX_TEST_PHYSICS_ROOT, "Barrel.StObj", PkResourceKind::CollisionShape},
                              {YX_TEST_PHYSICS_ROOT, "Arm.RagDl", PkResourceKind::Ragdoll},
                              {YX_TEST_PHYSICS_ROOT, "Flyby.CmPth", PkResourceKind::CameraPath},
                              {YX_TEST_PHYSKIT_FIXTURES, "Kinds.StObj", PkResourceKind::CollisionShape}};
    for (const Sample& sample : samples) {
        // Binary mode keeps the platform from translating line ends, which would alter the bytes.
        std::ifstream in(std::string(sample.root) + "/" + sample.file, std::ios::binary);
        ASSERT_TRUE(in) << sample.file;
        std::stringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        PkResourceContents read;
        PkLoadedData* data = ReadExact(std::vector<uint8_t>(bytes.begin(), bytes.end()), read, sample.kind);
        ASSERT_NE(data, nullptr) << sample.file;
        const std::vector<uint8_t> again = WriteResource(read);
        // Writing back must give the builder's file exactly, so the builder and this writer have
        // to agree on order and padding as well as on values.
        EXPECT_EQ(std::string(again.begin(), again.end()), bytes) << sample.file;
        if (sample.kind == PkResourceKind::Ragdoll) {
            EXPECT_EQ(read.ragdoll->BodyCount(), 3);
            EXPECT_STREQ(read.ragdoll->Skeleton()->BoneName(1), "lower");
            EXPECT_EQ(read.fromRagdoll->PairCount(), 3);
        }
        if (sample.kind == PkResourceKind::CameraPath) {
            EXPECT_EQ(read.animation->FrameCount(), 4);
        }
        if (std::string(sample.file) == "Kinds.StObj") {
            // All fifteen but the heightfield, whose classes register above
            // the kit.
            std::set<PkShapeType> kinds;
            CollectKinds(read.shape, kinds);
            EXPECT_EQ(kinds.size(), 14u);
            EXPECT_EQ(kinds.count(PkShapeType::SampledHeightField), 0u);
            EXPECT_EQ(kinds.count(PkShapeType::ExtendedMesh), 1u);
            EXPECT_EQ(kinds.count(PkShapeType::Triangle), 1u);
        }
        data->RemoveReference();
    }
}

// ---------------------------------------------------------------------------
// Refusals

uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Both setters overwrite in place and leave the size alone, so an edit damages one field and
// everything after it stays where it was.
void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void SetF32(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

// The table entry of a section kind: its position in the table.
size_t Entry(const std::vector<uint8_t>& b, PkSectionKind kind) {
    // The header takes 32 bytes and has the section count at 16. Table entries of 16 bytes follow,
    // each with kind, offset, byte size and element count at 0, 4, 8 and 12, so the third entry
    // starts at 32 + 16 * 2 = 64.
    const uint32_t count = GetU32(b, 16);
    for (uint32_t i = 0; i < count; ++i)
        if (GetU32(b, 32 + 16 * i) == uint32_t(kind))
            return 32 + 16 * i;
    // This marks the test as failed but does not stop it; the 0 returned only gives the caller a
    // position to go on with.
    ADD_FAILURE() << "no section " << PkSectionKindName(kind);
    return 0;
}
// The position of the section's first byte, counted from the start of the file.
size_t Offset(const std::vector<uint8_t>& b, PkSectionKind kind) { return GetU32(b, Entry(b, kind) + 4); }

// One kind of damage, done in place to a copy of a good file.
struct Refusal {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> corrupt;
};

// Runs each case against its own copy of the good bytes, so damage never adds up and every refusal
// has a single cause. A case passes when the reader returns null, raises exactly one report and
// leaves the contents empty.
void ExpectRefusals(PkKitTest& test, RecordingErrorHandler& reports, const std::vector<uint8_t>& good,
                    const std::vector<Refusal>& cases) {
    (void)test;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes);
        // Cleared for every case, or the count of one could include reports from the cases before
        // it.
        reports.Clear();
        PkResourceContents out;
        PkLoadedData* data = ReadExact(bytes, out);
        EXPECT_EQ(data, nullptr);
        PkRelease(data);
        EXPECT_EQ(reports.Count(kPkReportBadResource), 1);
        EXPECT_EQ(out.shape, nullptr);
        EXPECT_EQ(out.ragdoll, nullptr);
    }
}

TEST_F(PkResourceFormatTest, TruncationAtEverySectionBoundaryIsRefused) {
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    Ref<PkSkeletonMapper> to(MakeChainMapper(PkSkeletonMapper::Direction::AnimationToRagdoll, 3));
    PkResourceContents doll;
    doll.kind = PkResourceKind::Ragdoll;
    doll.ragdoll = ragdoll.get();
    doll.toRagdoll = to.get();
    const std::vector<uint8_t> good = WriteResource(doll);
    // An empty file, a cut inside the header, one byte short of the header, the header alone, and
    // one byte short of the whole table.
    std::vector<size_t> cuts = {0, 4, 31, 32, 32 + 16 * GetU32(good, 16) - 1};
    for (uint32_t i = 0; i < GetU32(good, 16); ++i) {
        const uint32_t offset = GetU32(good, 32 + 16 * i + 4);
        cuts.push_back(offset);
        // One byte short of the section's end, next to the cut at its very start, so a section is
        // tried both missing and nearly complete.
        cuts.push_back(offset + GetU32(good, 32 + 16 * i + 8) - 1);
    }
    std::vector<Refusal> cases;
    for (size_t cut : cuts) {
        // Cut as it is, and cut with the total made to agree.
        cases.push_back({"cut", [cut](std::vector<uint8_t>& b) { b.resize(cut); }});
        cases.push_back({"cut, total patched", [cut](std::vector<uint8_t>& b) {
                             // With the stored total made to match, a plain size comparison can no
                             // longer catch the cut, and the section bounds have to. The total
                             // sits at bytes 12 to 15, so a cut below 16 has no whole field to
                             // patch.
                             b.resize(cut);
                             if (cut >= 16)
                                 SetU32(b, 12, uint32_t(cut));
                         }});
    }
    ExpectRefusals(*this, *reports, good, cases);
}

TEST_F(PkResourceFormatTest, CorruptHeadersReferencesAndValuesAreRefused) {
    // A list of a sphere, a box and a mesh under a transform, on its own.
    PkShape* children[3] = {PkSphereShape::Create(1.0f), PkBoxShape::Create(vec3(1, 1, 1)), MakeMesh(false)};
    Ref<PkShape> list(PkListShape::Create(children, 3));
    // The list holds the children now, so dropping these references leaves it as their only owner.
    for (PkShape* c : children)
        c->RemoveReference();
    PkResourceContents contents{PkResourceKind::CollisionShape, list.get()};
    const std::vector<uint8_t> shapes = WriteResource(contents);
    // Records: sphere at 0 (20 bytes), box at 20 (32), mesh at 52 (40), list at 92.
    auto shape = [&](const std::vector<uint8_t>& b, size_t at) { return Offset(b, PkSectionKind::Shapes) + at; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The records are numbered 0 to 3 and the list is the last, so a first child of 3 makes it
    // refer to itself, while a child must come earlier. For the overflowing count, three 32-bit
    // indices come to 12 bytes a triangle, and 0x55555556 * 12 is 2^34 + 8, which a 32-bit product
    // would cut to 8 and take as small. The mesh has four vertices, so index 4 is the first one
    // past them.
    ExpectRefusals(
        *this, *reports, shapes,
        {
            {"bad magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }},
            {"unknown version", [](std::vector<uint8_t>& b) { SetU32(b, 4, kPkResourceVersion + 1); }},
            {"unknown root kind", [](std::vector<uint8_t>& b) { SetU32(b, 8, 9); }},
            {"too many sections", [](std::vector<uint8_t>& b) { SetU32(b, 16, 0x10000000); }},
            {"misaligned section", [](std::vector<uint8_t>& b) { SetU32(b, Entry(b, PkSectionKind::Shapes) + 4, 33); }},
            {"section past the end",
             [](std::vector<uint8_t>& b) { SetU32(b, Entry(b, PkSectionKind::Shapes) + 8, 0xFFFFFFF0u); }},
            {"count whose byte size overflows",
             [](std::vector<uint8_t>& b) { SetU32(b, Entry(b, PkSectionKind::MeshTriangles) + 12, 0x55555556u); }},
            {"shape count past the bytes",
             [](std::vector<uint8_t>& b) { SetU32(b, Entry(b, PkSectionKind::Shapes) + 12, 60000); }},
            {"unknown shape type", [&](std::vector<uint8_t>& b) { SetU32(b, shape(b, 0), 77); }},
            {"forward reference", [&](std::vector<uint8_t>& b) { SetU32(b, shape(b, 92 + 20), 3); }},
            {"out-of-range reference", [&](std::vector<uint8_t>& b) { SetU32(b, shape(b, 92 + 20), 0xFFFFFFFFu); }},
            {"NaN radius", [&](std::vector<uint8_t>& b) { SetF32(b, shape(b, 16), nan); }},
            {"infinite half extent", [&](std::vector<uint8_t>& b) { SetF32(b, shape(b, 20 + 20), inf); }},
            {"negative radius", [&](std::vector<uint8_t>& b) { SetF32(b, shape(b, 16), -1.0f); }},
            {"mesh index past its vertices",
             [](std::vector<uint8_t>& b) { SetU32(b, Offset(b, PkSectionKind::MeshTriangles) + 4, 4); }},
            {"mesh vertex range past the section", [&](std::vector<uint8_t>& b) { SetU32(b, shape(b, 52 + 20), 5); }},
        });

    // A rigid body under a transform with a name in the pool.
    Ref<PkRigidBody> crate(MakeCrate());
    PkResourceContents body;
    body.kind = PkResourceKind::RigidBody;
    body.body = crate.get();
    const std::vector<uint8_t> bodies = WriteResource(body);
    // Bodies are edited by their position in the record: motion type at 4, mass at 8, the last
    // part of the rotation at 80 and the name offset at 84. A rotation part of 1.5 makes the
    // length exceed 1 whatever the other parts are.
    ExpectRefusals(
        *this, *reports, bodies,
        {
            {"unterminated name",
             [](std::vector<uint8_t>& b) {
                 // Offset plus size, less one, is the last byte of the string pool, which ends the
                 // last name. With a letter there, a reader looking for the end would run out of
                 // the section.
                 const size_t e = Entry(b, PkSectionKind::Strings);
                 b[GetU32(b, e + 4) + GetU32(b, e + 8) - 1] = 'x';
             }},
            {"name offset past the pool",
             [](std::vector<uint8_t>& b) { SetU32(b, Offset(b, PkSectionKind::Bodies) + 84, 4000); }},
            {"negative mass", [](std::vector<uint8_t>& b) { SetF32(b, Offset(b, PkSectionKind::Bodies) + 8, -2.0f); }},
            {"unnormalised rotation",
             [](std::vector<uint8_t>& b) { SetF32(b, Offset(b, PkSectionKind::Bodies) + 80, 1.5f); }},
            {"unknown motion type",
             [](std::vector<uint8_t>& b) { SetU32(b, Offset(b, PkSectionKind::Bodies) + 4, 3); }},
        });

    // A three-bone ragdoll.
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    PkResourceContents doll;
    doll.kind = PkResourceKind::Ragdoll;
    doll.ragdoll = ragdoll.get();
    const std::vector<uint8_t> dolls = WriteResource(doll);
    // The first bone normally has no parent; giving it 1 points it at a later bone. The three
    // bodies are numbered 0 to 2, so a constraint on body 3 is just out of range.
    ExpectRefusals(*this, *reports, dolls,
                   {
                       {"parent after its child",
                        [](std::vector<uint8_t>& b) { SetU32(b, Offset(b, PkSectionKind::Bones) + 4, 1); }},
                       {"ragdoll of 31 bodies",
                        [](std::vector<uint8_t>& b) { SetU32(b, Entry(b, PkSectionKind::Bodies) + 12, 31); }},
                       {"constraint on a body out of range",
                        [](std::vector<uint8_t>& b) { SetU32(b, Offset(b, PkSectionKind::Constraints) + 8, 3); }},
                       {"constraint of an unknown type",
                        [](std::vector<uint8_t>& b) { SetU32(b, Offset(b, PkSectionKind::Constraints), 12); }},
                   });

    // A registered class nobody registered.
    Ref<PkShape> field(ShapeCases().back().make());
    PkResourceContents fieldContents{PkResourceKind::CollisionShape, field.get()};
    // The pool begins with the class name, so changing its first letter gives a name without a
    // factory. In the other case the x resolution goes from 3 to 4: the factory then expects 8 + 4
    // * 2 * 4 = 40 bytes, finds 32 and returns null.
    ExpectRefusals(
        *this, *reports, WriteResource(fieldContents),
        {
            {"unknown registered class", [](std::vector<uint8_t>& b) { b[Offset(b, PkSectionKind::Strings)] = 'Q'; }},
            {"sample count unequal to the resolution",
             [](std::vector<uint8_t>& b) { SetU32(b, Offset(b, PkSectionKind::Payloads), 4); }},
        });
}

// A heightfield can be stored only through a registered class, since its samples come from code
// and not from the base settings. The writer must fail and report it, not leave out the samples.
TEST_F(PkResourceFormatTest, WritingAShapeOfAnUnregisteredClassFails) {
    PkSampledHeightFieldShape::Settings s;
    s.xResolution = 2;
    s.zResolution = 2;
    Ref<TestHeightField> field(new TestHeightField(s));
    PkResourceContents contents{PkResourceKind::CollisionShape, field.get()};
    Array<uint8_t> bytes;
    // Calls the writer directly, because the WriteResource helper counts a failed write as a test
    // failure.
    EXPECT_FALSE(PkWriteResource(contents, bytes));
    EXPECT_GE(reports->Count(kPkReportBadResource), 1);
}

}  // namespace
}  // namespace Yx::test
