/*
 * Checks that a mesh written to its two byte streams reads back as the same mesh, and that the
 * reader refuses streams that do not hold together. Meshes are built in code by the support
 * helpers, or come from a small hand-built byte pair that tests copy and then damage at known
 * offsets. The graphics manager lists a mesh from its creation, so most tests take it off the
 * list, destroy it and flush the deferred releases before they count buffers or let the manager
 * go. One test leaves a mesh listed on purpose, and one runs with no device.
 */
#include "render/device/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "render/device/data/mesh_minimal_fixture.h"
#include "render/device/graphics_device.h"
#include "render/device/mesh_test_support.h"
#include "render/device/vertex_declaration.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::MungedMesh;

// A mesh with every carried field away from its value at creation.
void SetCarriedFields(Mesh& mesh) {
    mesh.firstShort = 12;
    mesh.secondShort = -3;
    mesh.firstFloat = 0.75f;
    mesh.secondFloat = -8.5f;
    mesh.sphere = Sphere{vec3{1, 2, 3}, 9};
    mesh.boxA = Box3(vec3{-4, -5, -6}, vec3{4, 5, 6});
    mesh.boxB = Box3(vec3{-0.5f, -1, -2}, vec3{3, 2, 1});
    mesh.materials.PushBack(RsRefBase(0x31));
    mesh.materials.PushBack(RsRefBase(0x41));
}

// The reader refuses a material index that is not below the material count. SetCarriedFields adds
// two materials, so after it 0 and 1 are the values that can be passed here. The joint list and
// maxJoint go together: 9 is the largest of 2, 9 and 4, so change both at once.
void SetSubsetFields(MeshSubset& subset, uint8_t material) {
    subset.materialIndex = material;
    subset.joints = Array<uint8_t>({2, 9, 4}, kMEMTAG_Mesh);
    subset.maxJoint = 9;
    subset.sphere = Sphere{vec3{0.5f, 0.25f, 0}, 2};
    subset.box = Box3(vec3{-1, -1, -1}, vec3{1, 0.5f, 0.25f});
    subset.carriedWord = 0;
    subset.carriedFloat = 3.5f;
    subset.depthBiasLevel = 2;
    subset.carriedBytes[0] = 0;
    subset.carriedBytes[1] = 5;
    const uint8_t flags[5] = {1, 0, 1, 1, 0};
    std::memcpy(subset.flags, flags, 5);
    subset.rigidSkinning = 1;
}

// Gives the subset two groups, the first with two records and the second with none, and one entry
// of groupValues for each group. The empty group makes the reader step over a record count of zero
// and still pair the value 3 with the right group.
void AddGroups(MeshSubset& subset) {
    Array<MeshGroupRecord> first(kMEMTAG_Mesh);
    MeshGroupRecord record;
    // The four bytes differ, so a value read in the wrong byte order or from a shifted place
    // cannot compare equal. The shorts run from 0x1100 to 0x1109 for the same reason: two of them
    // exchanged would show.
    record.value = 0x01020304;
    for (uint16_t i = 0; i < 10; ++i)
        record.shorts[i] = uint16_t(0x1100 + i);
    first.PushBack(record);
    // The same record is pushed again with another value, so both records carry the same ten
    // shorts and only the value tells them apart.
    record.value = 77;
    first.PushBack(record);
    subset.groups.PushBack(first);
    subset.groups.PushBack(Array<MeshGroupRecord>(kMEMTAG_Mesh));
    subset.groupValues = Array<uint16_t>({0xBEEF, 3}, kMEMTAG_Mesh);
    subset.groupValue = -7;
    subset.groupName = Name::Intern("LeftArm");
}

// One case of the round trip. The build function fills a mesh that is already listed and still
// empty, and bigEndian applies to the writing and the reading alike, since the two have to agree.
struct RoundTrip {
    const char* name;
    std::function<void(GraphicsManager&, Mesh&)> build;
    bool bigEndian;
};

// Each case is built, written, read and compared, then the mesh that was read is written a second
// time. The field comparison finds a value that was lost between the two meshes; the second
// writing also finds bytes the comparison does not look at.
TEST(Mesh, RoundTripsKeepEveryFieldAndByte) {
    const RoundTrip cases[] = {
        {"no subsets", [](GraphicsManager&, Mesh& mesh) { SetCarriedFields(mesh); }, false},
        {"one subset, 16-bit indices, no joints",
         [](GraphicsManager& g, Mesh& mesh) {
             SetCarriedFields(mesh);
             MeshSubset* subset = test::AddStreamsSubset(g, mesh, {kVERTTYPE_Mesh_Expand}, 30, 60, false, 1);
             SetSubsetFields(*subset, 1);
             // Undoes the joint part of SetSubsetFields: an empty list goes with a maxJoint of -1,
             // not with the 9 set a line earlier.
             subset->joints.Clear();
             subset->maxJoint = -1;
         },
         false},
        {"32-bit indices over more than 65,535 vertices",
         [](GraphicsManager& g, Mesh& mesh) {
             SetCarriedFields(mesh);
             // The helper's indices step by five and wrap at 70,000, so they climb to 69,995. That
             // is above 65,535, and a reader that narrowed them to 16 bits would give back
             // different bytes.
             test::AddStreamsSubset(g, mesh, {kVERTTYPE_Position}, 70000, 90000, true, 2);
         },
         false},
        {"two streams shared by two subsets",
         [](GraphicsManager& g, Mesh& mesh) {
             SetCarriedFields(mesh);
             // Each call creates its own buffers, of 8 and of 5 vertices. What the two subsets
             // have in common is the list of stream types, in the same order.
             test::AddStreamsSubset(g, mesh, {kVERTTYPE_Position, kVERTTYPE_Lighting}, 8, 12, false, 3);
             test::AddStreamsSubset(g, mesh, {kVERTTYPE_Position, kVERTTYPE_Lighting}, 5, 9, false, 4);
         },
         false},
        {"groups with a name",
         [](GraphicsManager& g, Mesh& mesh) {
             SetCarriedFields(mesh);
             MeshSubset* subset = test::AddStreamsSubset(g, mesh, {kVERTTYPE_Skin_Console}, 6, 6, false, 5);
             SetSubsetFields(*subset, 0);
             AddGroups(*subset);
         },
         false},
        {"big-endian, groups with a name",
         [](GraphicsManager& g, Mesh& mesh) {
             SetCarriedFields(mesh);
             MeshSubset* subset = test::AddStreamsSubset(g, mesh, {kVERTTYPE_Skin_Console}, 6, 6, true, 6);
             SetSubsetFields(*subset, 1);
             AddGroups(*subset);
         },
         true},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each case keeps the mesh count at the end of the loop about this
        // case alone.
        test::DeviceManager m;
        Mesh* original = m->CreateMesh();
        c.build(*m.manager, *original);
        const MungedMesh munged = test::WriteMesh(*original, c.bigEndian);
        Mesh* read = test::ReadMesh(*m.manager, munged, c.bigEndian);
        ASSERT_NE(read, nullptr);
        test::ExpectSameMesh(*original, *read);
        // What was read writes the same bytes again.
        const MungedMesh again = test::WriteMesh(*read, c.bigEndian);
        EXPECT_EQ(again.structure, munged.structure);
        EXPECT_EQ(again.data, munged.data);
        // The tag's bytes spell its name only in big-endian order.
        ASSERT_GE(munged.structure.size(), 4u);
        // The size check above keeps the first four bytes within the stream. The tag is written as
        // one 32-bit word, so the little-endian stream holds the same letters from last to first.
        EXPECT_EQ(std::string(munged.structure.begin(), munged.structure.begin() + 4), c.bigEndian ? "mesh" : "hsem");
        for (const MeshSubset* subset : read->subsets)
            EXPECT_EQ(subset->vertexCount, subset->streams[0]->VertexCount());
        test::DestroyMesh(*m.manager, original);
        test::DestroyMesh(*m.manager, read);
        EXPECT_EQ(m->MeshCount(), 0u);
        m->FlushDeferredReleases();
    }
}

// Declarations are compared by address, because the manager hands out one record for equal lists
// of stream types. The order counts: position then lighting gives one record for the first two
// subsets, lighting then position gives another for the third.
TEST(Mesh, SubsetsOfTheSameTwoStreamTypesShareOneDeclaration) {
    test::DeviceManager m;
    Mesh* original = m->CreateMesh();
    // An empty reference is enough here. The subsets need a material entry for their index to fall
    // below the count when the mesh is read.
    original->materials.PushBack(RsRefBase());
    test::AddStreamsSubset(*m.manager, *original, {kVERTTYPE_Position, kVERTTYPE_Lighting}, 4, 6, false, 1);
    test::AddStreamsSubset(*m.manager, *original, {kVERTTYPE_Position, kVERTTYPE_Lighting}, 4, 6, false, 2);
    test::AddStreamsSubset(*m.manager, *original, {kVERTTYPE_Lighting, kVERTTYPE_Position}, 4, 6, false, 3);
    Mesh* read = test::ReadMesh(*m.manager, test::WriteMesh(*original));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->subsets.Count(), 3u);
    const VertexDeclarationRecord* shared = read->subsets[0]->declaration;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->StreamCount(), 2u);
    EXPECT_EQ(read->subsets[1]->declaration, shared);
    EXPECT_NE(read->subsets[2]->declaration, shared);
    test::DestroyMesh(*m.manager, original);
    test::DestroyMesh(*m.manager, read);
    m->FlushDeferredReleases();
}

// Fills the material table to its limit, then tries a reference that is already in it and one that
// is new. The first lines also pin the values a mesh has at its creation, which SetCarriedFields
// moves away from.
TEST(Mesh, AddSubsetAppendsMaterialsOnceAndRefusesASixtyFifth) {
    test::DeviceManager m;
    Mesh* mesh = m->CreateMesh();
    EXPECT_EQ(mesh->firstShort, -1);
    EXPECT_EQ(mesh->secondFloat, -1.0f);
    EXPECT_EQ(mesh->boxB.max.x, 1.0f);
    EXPECT_FALSE(mesh->ownRef.IsValid());
    // A position vertex takes 12 bytes, so four of them take 48. The descriptions below only point
    // at these two arrays, which therefore have to stay alive for all the AddSubset calls.
    const Bytes vertices = test::Pattern(4 * 12, 1);
    const Bytes indices = test::Indices(6, 4, false);
    VertexDescription vertexDescription;
    vertexDescription.data = vertices.data();
    vertexDescription.count = 4;
    vertexDescription.vertexType = kVERTTYPE_Position;
    IndexDescription indexDescription;
    indexDescription.data = indices.data();
    indexDescription.count = 6;
    indexDescription.is32Bit = false;
    const Box3 box(vec3{0, 0, 0}, vec3{1, 1, 1});
    const Sphere sphere{vec3{0.5f, 0.5f, 0.5f}, 1};
    // The references 0x01, 0x11, 0x21 and so on all differ, so every turn appends a material and
    // the table is exactly full after the loop.
    for (uint32_t i = 0; i < kMaxMeshMaterials; ++i)
        ASSERT_NE(mesh->AddSubset(*m.manager, box, sphere, (i << 4) | 1, vertexDescription, indexDescription), nullptr);
    // This is 0x31, the reference added on the loop's turn 3. It is found in the full table, so
    // the subset gets material index 3 and the count stays at its limit.
    MeshSubset* again = mesh->AddSubset(*m.manager, box, sphere, (3 << 4) | 1, vertexDescription, indexDescription);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->materialIndex, 3);
    EXPECT_EQ(again->vertexCount, 4u);
    EXPECT_EQ(again->streams.Count(), 1u);
    EXPECT_EQ(again->declaration, m->GetVertexDeclaration(kVERTTYPE_Position));
    EXPECT_EQ(again->box.max.y, 1.0f);
    EXPECT_EQ(mesh->materials.Count(), kMaxMeshMaterials);
    {
        test::TraceCapture trace;
        // The reference 0x631 is not in the table and there is no room to append it. The refused
        // call must leave no subset behind either, which the count of the limit plus one below
        // confirms.
        EXPECT_EQ(mesh->AddSubset(*m.manager, box, sphere, (99 << 4) | 1, vertexDescription, indexDescription),
                  nullptr);
    }
    EXPECT_EQ(mesh->subsets.Count(), kMaxMeshMaterials + 1);
    test::DestroyMesh(*m.manager, mesh);
    m->FlushDeferredReleases();
    EXPECT_EQ(m->VertexBufferCount(), 0u);
    EXPECT_EQ(m->IndexBufferCount(), 0u);
}

// Builds the expected size term by term, so a change to what GetMemorySize counts has to be made
// here too. The sum has no term for the group name or for the vertex declaration.
TEST(Mesh, MemorySizeCountsRecordsBuffersAndTables) {
    test::DeviceManager m;
    Mesh* mesh = m->CreateMesh();
    mesh->materials.PushBack(RsRefBase(0x11));
    mesh->materials.PushBack(RsRefBase(0x21));
    const uint64_t bare = sizeof(Mesh) + 2 * uint64_t(MeshMaterialRecordBytes());
    EXPECT_EQ(mesh->GetMemorySize(), bare);

    MeshSubset* subset =
        test::AddStreamsSubset(*m.manager, *mesh, {kVERTTYPE_Position, kVERTTYPE_Lighting}, 10, 30, true, 1);
    SetSubsetFields(*subset, 0);
    AddGroups(*subset);
    uint64_t expected = bare + sizeof(MeshSubset);
    // The format record and its elements are added once for each stream, together with the vertex
    // bytes: ten vertices times the stride of that type.
    for (int32_t type : {kVERTTYPE_Position, kVERTTYPE_Lighting})
        expected += sizeof(VertexFormat) + GetVertexFormat(type)->elements.Count() * sizeof(VertexElement) +
                    10 * GetVertexStride(type);
    // Thirty 32-bit indices make 120 bytes, and the three joints below add one byte each. The two
    // groups add 6 bytes each whether they hold records or not, so the empty one still counts for
    // 6.
    expected += 30 * 4;                               // indices
    expected += subset->joints.Count();               // joint bytes
    expected += 6 * 2 + 2 * sizeof(MeshGroupRecord);  // two groups, two records
    EXPECT_EQ(mesh->GetMemorySize(), expected);
    test::DestroyMesh(*m.manager, mesh);
    m->FlushDeferredReleases();
}

// Reads with the defaults of the helper: little-endian streams and the indices checked. The result
// is listed in the manager, or null when the bytes are refused.
Mesh* ReadMinimal(test::DeviceManager& m, const Bytes& structure, const Bytes& data) {
    return test::ReadMesh(*m.manager, structure.data(), structure.size(), data.data(), data.size());
}

// Returns a new copy on each call, so a test can damage its bytes without changing what the next
// case starts from.
Bytes MinimalStructure() {
    return Bytes(std::begin(test::kMinimalMeshStructure), std::end(test::kMinimalMeshStructure));
}

Bytes MinimalData() { return Bytes(std::begin(test::kMinimalMeshData), std::end(test::kMinimalMeshData)); }

// Overwrites four bytes in the byte order of the host, which has to be little-endian to match how
// ReadMinimal reads them. The offset needs no alignment because of memcpy, but at + 4 must not
// pass the end; nothing here checks it.
void PutU32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// A round trip alone would pass if the writer and the reader shared the same mistake. Fixed bytes
// with known values pin the layout itself, first in the reader and then, at the end, in the
// writer.
TEST(Mesh, HandBuiltMinimalMeshReadsToTheExpectedRecord) {
    test::DeviceManager m;
    Mesh* mesh = ReadMinimal(m, MinimalStructure(), MinimalData());
    ASSERT_NE(mesh, nullptr);
    test::ExpectSameSphere(mesh->sphere, Sphere{vec3{1, 2, 3}, 4});
    test::ExpectSameBox(mesh->boxA, Box3(vec3{-1, -1, -1}, vec3{1, 1, 1}));
    test::ExpectSameBox(mesh->boxB, Box3(vec3{-2, -2, -2}, vec3{2, 2, 2}));
    EXPECT_EQ(mesh->firstFloat, 0.5f);
    EXPECT_EQ(mesh->secondFloat, 0.25f);
    ASSERT_EQ(mesh->materials.Count(), 1u);
    EXPECT_EQ(mesh->materials[0].Value(), 0x51u);
    EXPECT_EQ(mesh->secondShort, -2);
    EXPECT_EQ(mesh->firstShort, 5);
    ASSERT_EQ(mesh->subsets.Count(), 1u);
    const MeshSubset& subset = *mesh->subsets[0];
    ASSERT_EQ(subset.streams.Count(), 1u);
    EXPECT_EQ(subset.streams[0]->VertexType(), kVERTTYPE_Position);
    EXPECT_EQ(subset.streams[0]->Kind(), kVertexBufferManaged);
    EXPECT_EQ(subset.streams[0]->RangeStart(), 0);
    // The end of the range is the last vertex, not one past it: three vertices give 0 to 2.
    EXPECT_EQ(subset.streams[0]->RangeEnd(), 2);
    EXPECT_EQ(subset.vertexCount, 3u);
    EXPECT_EQ(subset.declaration, m->GetVertexDeclaration(kVERTTYPE_Position));
    const Bytes data = MinimalData();
    // The data stream holds the vertices first and the indices straight after. Three positions of
    // 12 bytes fill the first 36 bytes, and the three 16-bit indices are the 6 bytes that remain.
    EXPECT_EQ(test::BufferBytes(subset.streams[0]->Device()->Buffer()), Bytes(data.begin(), data.begin() + 36));
    EXPECT_FALSE(subset.indices->Is32Bit());
    EXPECT_EQ(subset.indices->Count(), 3u);
    EXPECT_EQ(subset.indices->Primitive(), kPrimitiveTriangleList);
    EXPECT_EQ(test::BufferBytes(subset.indices->Buffer()), Bytes(data.begin() + 36, data.end()));
    EXPECT_EQ(Bytes(subset.joints.begin(), subset.joints.end()), (Bytes{1, 4}));
    EXPECT_EQ(subset.maxJoint, 4);
    EXPECT_TRUE(subset.groups.IsEmpty());
    // A subset without groups keeps -1 as its group value and an empty name.
    EXPECT_EQ(subset.groupValue, -1);
    EXPECT_TRUE(subset.groupName.IsEmpty());
    test::ExpectSameSphere(subset.sphere, Sphere{vec3{0, 0, 0}, 1});
    test::ExpectSameBox(subset.box, Box3(vec3{0, 0, 0}, vec3{1, 1, 0}));
    EXPECT_EQ(subset.depthBiasLevel, 3);
    EXPECT_EQ(subset.carriedBytes[0], 7);
    EXPECT_EQ(subset.carriedBytes[1], 8);
    EXPECT_EQ(subset.carriedFloat, 2.0f);
    EXPECT_EQ(subset.carriedWord, 0u);
    // The literal has zero bytes inside, so the five flags are compared by length and not as a
    // string.
    EXPECT_EQ(0, std::memcmp(subset.flags, "\1\0\1\0\1", 5));
    EXPECT_EQ(subset.rigidSkinning, 1);
    // The writer gives the hand-built bytes back.
    const MungedMesh written = test::WriteMesh(*mesh);
    EXPECT_EQ(written.structure, MinimalStructure());
    EXPECT_EQ(written.data, MinimalData());
    test::DestroyMesh(*m.manager, mesh);
    m->FlushDeferredReleases();
}

TEST(Mesh, TagsAreCheckedWhereTheFormatChecksThem) {
    // Four bytes at the offset are replaced by the value, and reads tells whether the mesh must
    // still be accepted.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        bool reads;
    };
    // The mesh tag, the version, the material tag and the vertex buffer tag must match or the mesh
    // is refused. The subset tag and the index buffer tag are read and passed over, so the last
    // two cases have to succeed; a stricter reader would fail them.
    const Case cases[] = {
        {"another mesh tag", 0, 0x6D657369, false},
        {"version 1", 4, 1, false},
        {"another \"mtrl\" tag", 80, 0x6D74726D, false},
        {"another \"DXVB\" tag", test::kMinimalVertexTagAt, 0x44585643, false},
        {"another subset tag", test::kMinimalSubsetTagAt, 0x12345678, true},
        {"another \"DXIB\" tag", 125, 0, true},
    };
    test::DeviceManager m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes structure = MinimalStructure();
        PutU32(structure, c.at, c.value);
        test::TraceCapture trace;
        Mesh* mesh = ReadMinimal(m, structure, MinimalData());
        EXPECT_EQ(mesh != nullptr, c.reads);
        // The helper accepts null, so the refused cases need no branch of their own.
        test::DestroyMesh(*m.manager, mesh);
    }
    EXPECT_EQ(m->MeshCount(), 0u);
    m->FlushDeferredReleases();
}

TEST(Mesh, CorruptMeshesAreRefusedWithoutLargeAllocations) {
    struct Case {
        const char* name;
        std::function<void(Bytes& structure, Bytes& data)> corrupt;
    };
    // Some values lie just past a limit, others are huge. A fourth vertex needs 48 bytes where the
    // data has 42, and a fourth index needs 8 where 6 are left. The index count 0x80000000 times
    // two bytes is zero in 32-bit arithmetic, so a size computed that way would seem to fit.
    const Case cases[] = {
        {"65 materials", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalMaterialCountAt, 65); }},
        {"a huge material count", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalMaterialCountAt, 0xFFFFFFFF); }},
        {"a huge subset count", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalSubsetCountAt, 0x7FFFFFFF); }},
        {"a material index past the count", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalMaterialIndexAt, 1); }},
        {"17 streams", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalStreamCountAt, 17); }},
        {"a huge stream count", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalStreamCountAt, 0xFFFFFFFF); }},
        {"a huge vertex count", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalVertexCountAt, 0xFFFFFFFF); }},
        {"vertices past the data", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalVertexCountAt, 4); }},
        {"no vertices", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalVertexCountAt, 0); }},
        {"vertex type 21", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalVertexTypeAt, 21); }},
        {"vertex type -1", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalVertexTypeAt, 0xFFFFFFFF); }},
        {"a huge group count", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalGroupCountAt, 0xFFFFFFF0); }},
        {"a huge index count", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalIndexCountAt, 0x80000000); }},
        {"indices past the data", [](Bytes& s, Bytes&) { PutU32(s, test::kMinimalIndexCountAt, 4); }},
        {"an index past the vertex count", [](Bytes&, Bytes& d) { d[test::kMinimalLastIndexAt] = 3; }},
    };
    test::DeviceManager m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes structure = MinimalStructure();
        Bytes data = MinimalData();
        c.corrupt(structure, data);
        test::TraceCapture trace;
        test::HeapCeiling ceiling(size_t(1) << 20);
        EXPECT_EQ(ReadMinimal(m, structure, data), nullptr);
        // No single allocation may reach 64 KiB. A reader that reserved room for a count before
        // comparing it with the limits or the bytes left would exceed this on the huge counts,
        // even if it refused the mesh afterwards.
        EXPECT_LT(ceiling.Largest(), size_t(64) << 10);
        EXPECT_GE(trace.ErrorCount(), 1);
    }
    EXPECT_EQ(m->MeshCount(), 0u);
    m->FlushDeferredReleases();
    // A mesh can be refused after some of its buffers exist, as with a bad index count that
    // follows good vertices. These counts show that such buffers are released as well.
    EXPECT_EQ(m->VertexBufferCount(), 0u);
    EXPECT_EQ(m->IndexBufferCount(), 0u);
}

TEST(Mesh, AnIndexPastTheVertexCountIsFoundWhereverItLies) {
    struct Case {
        bool is32;
        uint32_t indices;
        uint32_t at;  // where the index equal to the vertex count goes
    };
    // Whole vector blocks and the tail after them, both widths.
    const Case cases[] = {{false, 64, 0}, {false, 64, 37}, {false, 70, 67}, {true, 48, 15},
                          {true, 50, 32}, {true, 50, 49},  {false, 3, 2}};
    constexpr uint32_t kVertices = 40;
    test::DeviceManager m;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.is32 ? "32" : "16") << "-bit, index " << c.at << " of " << c.indices);
        Mesh* original = m->CreateMesh();
        original->materials.PushBack(RsRefBase());
        test::AddStreamsSubset(*m.manager, *original, {kVERTTYPE_Position}, kVertices, c.indices, c.is32, 1);
        MungedMesh munged = test::WriteMesh(*original);
        const size_t width = c.is32 ? 4 : 2;
        // The index bytes end the data stream, so the place is counted back from its end. For
        // index 67 of 70 at 16 bits, three indices of two bytes remain, which is 6 bytes before
        // the end.
        const size_t at = munged.data.size() - size_t(c.indices - c.at) * width;
        // The largest index that may be drawn reads; one more is refused.
        const uint32_t last = kVertices - 1;
        // For 16-bit indices only the first two bytes are copied, which hold the whole value on a
        // little-endian host. With 40 vertices the index 39 must read and 40 must not.
        std::memcpy(&munged.data[at], &last, width);
        Mesh* read = test::ReadMesh(*m.manager, munged);
        EXPECT_NE(read, nullptr);
        test::DestroyMesh(*m.manager, read);
        const uint32_t past = kVertices;
        std::memcpy(&munged.data[at], &past, width);
        test::TraceCapture trace;
        EXPECT_EQ(test::ReadMesh(*m.manager, munged), nullptr);
        // The message is checked as well as the null result, so a refusal for some other reason
        // does not count.
        EXPECT_TRUE(trace.Contains("an index is not below the vertex count"));
        test::DestroyMesh(*m.manager, original);
    }
    m->FlushDeferredReleases();
}

// Cuts one stream at each length from empty to one byte short while the other stays whole. The
// full length is left out, since that one reads.
TEST(Mesh, EveryTruncationIsRefused) {
    test::DeviceManager m;
    const Bytes structure = MinimalStructure();
    const Bytes data = MinimalData();
    test::TraceCapture trace;
    for (size_t cut = 0; cut < structure.size(); ++cut)
        EXPECT_EQ(ReadMinimal(m, Bytes(structure.begin(), structure.begin() + cut), data), nullptr) << cut;
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_EQ(ReadMinimal(m, structure, Bytes(data.begin(), data.begin() + cut)), nullptr) << cut;
    EXPECT_EQ(m->MeshCount(), 0u);
    m->FlushDeferredReleases();
}

// A headless game (no device) reads munged meshes: the records keep what
// the chunks describe and no device buffers, nothing draws them, and a
// mesh refused with a device is refused without one.
TEST(Mesh, WithoutADeviceAMeshReadsItsRecordsAndIsCheckedAsWithOne) {
    // An empty factory leaves the manager without a device. The previous factory is kept and put
    // back at the end, because the tests that run later in this process need it.
    const DeviceFactory previous = SetDeviceFactory(DeviceFactory());
    int32_t width = 64;
    int32_t height = 64;
    GraphicsManager* graphics = GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr);
    ASSERT_NE(graphics, nullptr);
    ASSERT_EQ(graphics->Device(), nullptr);
    const Bytes structure = MinimalStructure();
    const Bytes data = MinimalData();
    Mesh* mesh = test::ReadMesh(*graphics, structure.data(), structure.size(), data.data(), data.size());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->materials.Count(), 1u);
    EXPECT_EQ(mesh->materials[0].Value(), 0x51u);
    test::ExpectSameBox(mesh->boxB, Box3(vec3{-2, -2, -2}, vec3{2, 2, 2}));
    ASSERT_EQ(mesh->subsets.Count(), 1u);
    const MeshSubset& subset = *mesh->subsets[0];
    ASSERT_EQ(subset.streams.Count(), 1u);
    EXPECT_EQ(subset.streams[0]->VertexType(), kVERTTYPE_Position);
    EXPECT_EQ(subset.streams[0]->VertexCount(), 3u);
    // The stream keeps its type and vertex count with no device buffer behind it. The declaration
    // is null too, so code that follows either pointer has to allow for this.
    EXPECT_EQ(subset.streams[0]->Device(), nullptr);
    EXPECT_EQ(subset.vertexCount, 3u);
    EXPECT_EQ(subset.declaration, nullptr);
    ASSERT_NE(subset.indices, nullptr);
    EXPECT_EQ(subset.indices->Count(), 3u);
    EXPECT_FALSE(subset.indices->Is32Bit());
    EXPECT_FALSE(subset.indices->HoldsDeviceBuffer());
    EXPECT_EQ(Bytes(subset.joints.begin(), subset.joints.end()), (Bytes{1, 4}));
    EXPECT_EQ(subset.rigidSkinning, 1);
    EXPECT_EQ(mesh->firstShort, 5);
    {
        // Nothing to read the vertices back from.
        test::TraceCapture trace;
        // The streams are set up by hand because the WriteMesh helper expects the writing to
        // succeed, and here it must fail.
        MemFile out;
        MemFile bytes;
        BinaryStream outStream(out, false);
        BinaryStream bytesStream(bytes, false);
        test::WordRefCodec refs;
        EXPECT_FALSE(mesh->Write(outStream, bytesStream, refs));
    }
    test::DestroyMesh(*graphics, mesh);

    // When inData is set, a single byte of the data stream is replaced; otherwise four bytes of
    // the structure are.
    struct Case {
        const char* name;
        size_t at;
        bool inData;
        uint32_t value;
    };
    const Case refusals[] = {
        {"vertices past the data", test::kMinimalVertexCountAt, false, 4},
        {"vertex type 21", test::kMinimalVertexTypeAt, false, 21},
        {"indices past the data", test::kMinimalIndexCountAt, false, 4},
        {"an index past the vertex count", test::kMinimalLastIndexAt, true, 3},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        Bytes s = structure;
        Bytes d = data;
        if (c.inData)
            d[c.at] = uint8_t(c.value);
        else
            PutU32(s, c.at, c.value);
        test::TraceCapture trace;
        EXPECT_EQ(test::ReadMesh(*graphics, s.data(), s.size(), d.data(), d.size()), nullptr);
        EXPECT_GE(trace.ErrorCount(), 1);
    }
    // The same bytes are passed with a shorter length. With no buffer to fill, the reader still
    // has to compare the sizes with what the stream holds.
    for (size_t cut = 0; cut < data.size(); ++cut) {
        test::TraceCapture trace;
        EXPECT_EQ(test::ReadMesh(*graphics, structure.data(), structure.size(), data.data(), cut), nullptr) << cut;
    }
    EXPECT_EQ(graphics->MeshCount(), 0u);
    graphics->FlushDeferredReleases();
    graphics->FlushDeferredReleases();
    EXPECT_EQ(graphics->VertexBufferCount(), 0u);
    EXPECT_EQ(graphics->IndexBufferCount(), 0u);
    GraphicsManager::Destroy();
    SetDeviceFactory(previous);
}

TEST(Mesh, GroupNamesAreBoundedByTheStreamAndKeep255Characters) {
    test::DeviceManager m;
    Mesh* original = m->CreateMesh();
    original->materials.PushBack(RsRefBase());
    MeshSubset* subset = test::AddStreamsSubset(*m.manager, *original, {kVERTTYPE_Position}, 3, 3, false, 1);
    AddGroups(*subset);
    const std::string longName(300, 'g');
    subset->groupName = Name::Intern(longName.c_str());
    // This field is stored after the name, so it serves as a marker: if the reader took only 255
    // bytes and did not skip the other 45 and the terminator, it would read letters here.
    subset->rigidSkinning = 1;
    const MungedMesh munged = test::WriteMesh(*original);

    Mesh* read = test::ReadMesh(*m.manager, munged);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->subsets[0]->groupName.CStr()), longName.substr(0, 255));
    // What follows the name is read from its place.
    EXPECT_EQ(read->subsets[0]->rigidSkinning, 1);

    // The name's length word (before its 300 bytes and terminator) made
    // larger than what is left.
    const Bytes text(longName.begin(), longName.end());
    // The run of 300 letters locates the name without relying on a fixed offset, and the word four
    // bytes before it is its length.
    const auto at = std::search(munged.structure.begin(), munged.structure.end(), text.begin(), text.end());
    ASSERT_NE(at, munged.structure.end());
    Bytes corrupt = munged.structure;
    PutU32(corrupt, size_t(at - munged.structure.begin()) - 4, 0x7FFFFFFF);
    {
        test::TraceCapture trace;
        test::HeapCeiling ceiling(size_t(1) << 20);
        EXPECT_EQ(test::ReadMesh(*m.manager, corrupt.data(), corrupt.size(), munged.data.data(), munged.data.size()),
                  nullptr);
        EXPECT_LT(ceiling.Largest(), size_t(64) << 10);
    }
    test::DestroyMesh(*m.manager, original);
    test::DestroyMesh(*m.manager, read);
    m->FlushDeferredReleases();
}

TEST(Mesh, TheManagersEndDestroysMeshesStillListed) {
    // Declared before the manager and so destroyed after it, which keeps the capture active while
    // the manager's end runs.
    test::TraceCapture trace;
    test::DeviceManager m;
    Mesh* mesh = m->CreateMesh();
    mesh->materials.PushBack(RsRefBase());
    test::AddStreamsSubset(*m.manager, *mesh, {kVERTTYPE_Position}, 3, 3, false, 1);
    EXPECT_EQ(m->MeshCount(), 1u);
    // The device manager's end checks that no device object outlives it.
}

}  // namespace
}  // namespace Yx
