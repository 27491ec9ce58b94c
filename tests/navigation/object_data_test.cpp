/*
 * Checks how ObjectData records are stored in binary form and read back, both in version 1 as
 * Write produces it and in version 0 as built by hand with DataBytes. NewObject makes an object
 * through its resource descriptor, the tests or MakeFull fill its arrays, Write turns it into a
 * byte string, and Read turns such a string into a new object or null. ExpectEqual compares the
 * two ends of a round trip. The ObjectDataFiles tests also need the pak of named rows added in
 * SetUp, because their references are resolved by name.
 */
#include "navigation/object_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "object/prototype/prototype_parser.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "render/scene/data/object_placements.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Objects come from the descriptor's manager, so they go back through DestroyObject and not
// through delete. unique_ptr does not call its deleter on null, so the null of a refused Read
// needs no check here.
struct ObjectDeleter {
    void operator()(ObjectData* object) const {
        ObjectData::StaticRsDescriptor().manager->DestroyObject(ObjectData::StaticRsDescriptor(), object);
    }
};
using ObjectPtr = std::unique_ptr<ObjectData, ObjectDeleter>;

ObjectPtr NewObject() {
    Rs_Descriptor& descriptor = ObjectData::StaticRsDescriptor();
    return ObjectPtr(static_cast<ObjectData*>(descriptor.manager->CreateObject(descriptor)));
}

// Serialises into an in-memory file and copies the bytes out before that file goes away. gtest's
// ASSERT macros cannot be used in a function that returns a value, so a failed write is recorded
// with EXPECT and whatever was written still comes back.
std::string Write(const ObjectData& object, bool swap = false) {
    MemFile file;
    BinaryStream stream(file, swap);
    EXPECT_TRUE(ObjectDataRsManager::Write(stream, object));
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// Reads bytes from a buffer of exactly their size.
ObjectPtr Read(const std::string& bytes, bool swap = false) {
    // A std::string keeps a null after its last byte, which would hide a read one past the end.
    // The vector copy has no such spare byte. For empty input its data pointer may be null, with
    // size 0.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    MemFile file(buffer.data(), buffer.size(), false, false);
    BinaryStream stream(file, swap);
    return ObjectPtr(ObjectDataRsManager::Read(stream));
}

// Little-endian words for hand-made files.
struct DataBytes {
    std::string data;
    DataBytes& U32(uint32_t v) {
        // Shifting takes the bytes from low to high whatever the host's byte order: 0x6F626A64 is
        // stored as 64 6A 62 6F.
        for (int i = 0; i < 4; ++i)
            data.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    DataBytes& F(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    DataBytes& Raw(const std::string& s) {
        data += s;
        return *this;
    }
    // The stored length counts the terminating null, which is stored too: "Thing" gives the word 6
    // and six bytes, and an empty string gives the word 1 and a single null.
    DataBytes& Str(const char* s) {
        U32(uint32_t(std::strlen(s) + 1));
        data.append(s, std::strlen(s) + 1);
        return *this;
    }
};

TEST(ObjectData, DefaultsAndReportedSize) {
    ObjectPtr object = NewObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ReportedSize(), 928u);
    EXPECT_FALSE(object->collisionShape.IsValid());

    object->prototypes.Resize(1);
    object->meshes[3].Resize(2);
    object->trees[14].Resize(1);
    object->lights.Resize(1);
    object->sounds.Resize(1);
    object->occluders.Resize(1);
    object->effects.Resize(1);
    object->navMeshes.Resize(1);
    // The size follows the record counts: 928 bytes for the object and 712 for the eight resized
    // arrays, 1640 in all. The two meshes enter as 2 * 48, so a change to a record's layout has to
    // be matched here.
    EXPECT_EQ(object->ReportedSize(), 928u + 48 + 2 * 48 + 116 + 176 + 52 + 128 + 48 + 48);

    // Resize must hand out records with their defaults set, not zeroed memory. The values picked
    // here are all nonzero, so a plain memset to zero would fail each of these lines.
    const ObjectPrototypeRecord& prototype = object->prototypes[0];
    EXPECT_EQ(prototype.placement.words[1], 2u);
    EXPECT_EQ(prototype.placement.values[6], 1.0f);
    EXPECT_EQ(object->meshes[3][0].value, std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(object->trees[14][0].values[12], -1.0f);
    EXPECT_EQ(object->effects[0].value, 0xFFFFFFFFu);
    EXPECT_EQ(object->occluders[0].matrix[15], 1.0f);
    EXPECT_EQ(object->lights[0].words2[1], std::bit_cast<uint32_t>(1000.0f));
    EXPECT_EQ(object->sounds[0].notStored0, -1);
}

// A text record as packs hold it.
std::string Munged(const std::string& text) {
    MemFile framed;
    Rs_ObjectManagerBase::WriteMungedText(text.data(), uint32_t(text.size()), framed);
    return std::string(reinterpret_cast<const char*>(framed.Data()), size_t(framed.GetSize()));
}

class ObjectDataFiles : public test::RsFixture {
protected:
    // gtest calls the most derived SetUp, so the base one has to be called by hand, and first,
    // before the pak is added. A fatal failure here keeps the test body from running.
    void SetUp() override {
        test::RsFixture::SetUp();
        // The last two rows fail in different places. "Nav/Torn" has a length that its bytes
        // cannot satisfy; its string is built with an explicit size of 6 because it holds nulls,
        // and the three-digit octal escape ends before the character 1. "Nav/Odd" has a proper
        // frame around a text whose closing brace is missing.
        ASSERT_NE(AddFile("objects.pak",
                          {{"Meshes/Rock", &MeshSet::StaticRsDescriptor(), ""},
                           {"Textures/Glow", &Texture::StaticRsDescriptor(), ""},
                           {"Shapes/Hull", &CollisionShape::StaticRsDescriptor(), ""},
                           {"Nav/Deck", &NavMeshData::StaticRsDescriptor(), Munged("NavMeshData { }")},
                           // A length word of 64 before two bytes.
                           {"Nav/Torn", &NavMeshData::StaticRsDescriptor(), std::string("\x40\0\0\0001\n", 6)},
                           {"Nav/Odd", &NavMeshData::StaticRsDescriptor(), Munged("NavMeshData { Triangles = 3;")}}),
                  nullptr);
    }

    // One record of every kind with values off their defaults.
    ObjectPtr MakeFull() {
        ObjectPtr object = NewObject();
        object->origin = vec3(1, 2, 3);
        // Two prototypes are made and only the first is filled in, as with the navigation meshes
        // below. The second record keeps its defaults, so a round trip also covers records that
        // name nothing.
        object->prototypes.Resize(2);
        object->prototypes[0].name = Name::Intern("Crate");
        const char text[] = "Prototype { Name = PlacedCrate; Components = []; }";
        object->prototypes[0].prototype = CompilePrototypeText(text, std::strlen(text));
        object->prototypes[0].placement.values[0] = 5.5f;
        object->meshes[0].Resize(1);
        object->meshes[0][0].meshSet = MeshSetRef::Resolve("Meshes/Rock");
        object->meshes[0][0].value = 77;
        object->trees[7].Resize(1);
        object->trees[7][0].values[17] = -4.0f;
        object->boundsMin[7] = vec3(-1, -2, -3);
        object->boundsMax[7] = vec3(4, 5, 6);
        object->occluders.Resize(1);
        object->occluders[0].matrix[3] = 9.0f;
        object->occluders[0].words[2] = 3;
        object->effects.Resize(1);
        // The pak has no row for this effect, so the reference is set by name and not resolved
        // like the others. The round trip has to keep it all the same.
        object->effects[0].effect.SetName("Effects/Spark");
        object->effects[0].value = 12;
        object->lights.Resize(1);
        object->lights[0].texture = TextureRef::Resolve("Textures/Glow");
        object->lights[0].bytes[1] = 1;
        object->lights[0].vector4 = vec3(0, 1, 0);
        object->lights[0].word3 = 8;
        object->sounds.Resize(1);
        object->sounds[0].name = Name::Intern("Hum");
        object->navMeshes.Resize(2);
        object->navMeshes[0].name = Name::Intern("Nav/Deck");
        object->navMeshes[0].mesh = RsRef<NavMeshData>::Resolve("Nav/Deck");
        object->collisionShape = RsRef<CollisionShape>::Resolve("Shapes/Hull");
        return object;
    }

    // ASSERT returns from this function alone, not from the calling test; here it stops the loops
    // from indexing past the shorter array when counts differ. Some fields are compared by sample,
    // such as one word of an occluder. The test that writes the read object again and compares
    // bytes covers the other stored fields.
    static void ExpectEqual(const ObjectData& a, const ObjectData& b) {
        EXPECT_EQ(a.origin, b.origin);
        ASSERT_EQ(a.prototypes.Count(), b.prototypes.Count());
        for (uint32_t i = 0; i < a.prototypes.Count(); ++i) {
            EXPECT_EQ(a.prototypes[i].placement, b.prototypes[i].placement);
            EXPECT_EQ(a.prototypes[i].name, b.prototypes[i].name);
            // Prototypes are compared by the text they print to, not by pointer.
            EXPECT_STREQ(PrototypeToText(a.prototypes[i].prototype.Get()).CStr(),
                         PrototypeToText(b.prototypes[i].prototype.Get()).CStr());
        }
        for (uint32_t g = 0; g < ObjectData::kGroupCount; ++g) {
            ASSERT_EQ(a.meshes[g].Count(), b.meshes[g].Count());
            for (uint32_t i = 0; i < a.meshes[g].Count(); ++i) {
                EXPECT_EQ(a.meshes[g][i].meshSet, b.meshes[g][i].meshSet);
                EXPECT_EQ(a.meshes[g][i].value, b.meshes[g][i].value);
            }
            ASSERT_EQ(a.trees[g].Count(), b.trees[g].Count());
            for (uint32_t i = 0; i < a.trees[g].Count(); ++i)
                EXPECT_EQ(0, std::memcmp(a.trees[g][i].values, b.trees[g][i].values, sizeof a.trees[g][i].values));
            EXPECT_EQ(a.boundsMin[g], b.boundsMin[g]);
            EXPECT_EQ(a.boundsMax[g], b.boundsMax[g]);
        }
        ASSERT_EQ(a.occluders.Count(), b.occluders.Count());
        for (uint32_t i = 0; i < a.occluders.Count(); ++i) {
            EXPECT_EQ(0, std::memcmp(a.occluders[i].matrix, b.occluders[i].matrix, sizeof a.occluders[i].matrix));
            EXPECT_EQ(a.occluders[i].words[2], b.occluders[i].words[2]);
        }
        ASSERT_EQ(a.effects.Count(), b.effects.Count());
        for (uint32_t i = 0; i < a.effects.Count(); ++i) {
            EXPECT_EQ(a.effects[i].effect, b.effects[i].effect);
            EXPECT_EQ(a.effects[i].value, b.effects[i].value);
        }
        ASSERT_EQ(a.lights.Count(), b.lights.Count());
        for (uint32_t i = 0; i < a.lights.Count(); ++i) {
            const ObjectLightRecord& x = a.lights[i];
            const ObjectLightRecord& y = b.lights[i];
            EXPECT_EQ(x.texture, y.texture);
            EXPECT_EQ(x.vector0, y.vector0);
            EXPECT_EQ(x.vector4, y.vector4);
            EXPECT_EQ(x.bytes[1], y.bytes[1]);
            EXPECT_EQ(0, std::memcmp(x.words1, y.words1, sizeof x.words1));
            EXPECT_EQ(x.word3, y.word3);
        }
        ASSERT_EQ(a.sounds.Count(), b.sounds.Count());
        for (uint32_t i = 0; i < a.sounds.Count(); ++i)
            EXPECT_EQ(a.sounds[i].name, b.sounds[i].name);
        ASSERT_EQ(a.navMeshes.Count(), b.navMeshes.Count());
        for (uint32_t i = 0; i < a.navMeshes.Count(); ++i) {
            EXPECT_EQ(a.navMeshes[i].name, b.navMeshes[i].name);
            EXPECT_EQ(a.navMeshes[i].mesh, b.navMeshes[i].mesh);
        }
        EXPECT_EQ(a.collisionShape, b.collisionShape);
    }
};

TEST_F(ObjectDataFiles, WriteThenReadGivesTheSameObjectInEitherByteOrder) {
    ObjectPtr object = MakeFull();
    // Without these two checks a prototype that failed to compile, or a mesh set that was not
    // found, could be equally absent on both sides and ExpectEqual would still pass.
    ASSERT_TRUE(object->prototypes[0].prototype);
    ASSERT_TRUE(object->meshes[0][0].meshSet.IsValid());
    for (bool swap : {false, true}) {
        const std::string bytes = Write(*object, swap);
        // The version word 1 comes first in the file, so its four bytes show which order was used.
        EXPECT_EQ(bytes.substr(0, 4), swap ? std::string("\0\0\0\1", 4) : std::string("\1\0\0\0", 4));
        ObjectPtr read = Read(bytes, swap);
        ASSERT_NE(read, nullptr) << swap;
        ExpectEqual(*object, *read);
        EXPECT_EQ(read->ReportedSize(), object->ReportedSize());
        // A second write gives the same bytes.
        EXPECT_EQ(Write(*read, swap), bytes);
    }
    // A file for the other byte order is refused, not misread.
    test::TraceCapture capture;
    // Read in the wrong order, the version bytes 00 00 00 01 give 0x01000000 and not 1, so the
    // very first word already rules the file out.
    EXPECT_EQ(Read(Write(*object, true), false), nullptr);
    EXPECT_GE(capture.ErrorCount(), 1);
}

// Version 0 with one mesh in group 0 and a prototype whose text is empty.
std::string Version0File() {
    // The parts must come in the order the reader takes them: version, opening tag and origin, the
    // prototypes, then for each group its meshes, trees and bounds, then five tagged counts of
    // zero, an empty string and the end tag. Nothing is padded, so the offsets used by
    // CorruptFilesAreRefused follow from the sizes written here.
    DataBytes b;
    b.U32(0).U32(0x6F626A64).F(0).F(0).F(0);
    // A placement takes 40 bytes: the floats 0 to 7, then the words 0 and 2. Since each float
    // equals its index, a reader that slips by one field gives a visibly wrong value.
    auto placement = [&b] {
        for (int i = 0; i < 8; ++i)
            b.F(float(i));
        b.U32(0).U32(2);
    };
    b.U32(0x70726F74).U32(1);
    placement();
    // The name comes first and the prototype's text second; the empty text is what leaves the
    // prototype null after reading.
    b.Str("Thing").Str("");
    for (uint32_t g = 0; g < ObjectData::kGroupCount; ++g) {
        b.U32(0x6D657368).U32(g == 0 ? 1 : 0);
        if (g == 0) {
            placement();
            b.Str("").Raw(std::string("\xAB\xCD", 2)).U32(42);
        }
        b.U32(0x74726565).U32(0);
        // The bounds are six floats, all equal to the group's number, so boundsMax[14] must read
        // as (14, 14, 14). A group read too early or too late would show another number.
        for (int i = 0; i < 6; ++i)
            b.F(float(g));
    }
    for (uint32_t tag : {0x6F63636Cu, 0x65666374u, 0x6C696774u, 0x736F7564u, 0x6E61766Du})
        b.U32(tag).U32(0);
    b.Str("").U32(0x646A626F);
    return b.data;
}

TEST_F(ObjectDataFiles, ANamedNavigationMeshLoadsAsAnEmptyRecordFromEitherForm) {
    // The munged form, as object data finds it.
    ObjectPtr object = Read(Write(*MakeFull()));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->navMeshes[0].mesh.IsValid());
    {
        // The capture lives in its own block, so the error count covers just this one Get.
        test::TraceCapture capture;
        EXPECT_NE(object->navMeshes[0].mesh.Get(), nullptr);
        EXPECT_EQ(capture.ErrorCount(), 0);
    }
    EXPECT_FALSE(object->navMeshes[1].mesh.IsValid());

    // The text form (a loose ".NvMsh" file goes through this reader), and
    // the record written back.
    Rs_Descriptor& type = NavMeshData::StaticRsDescriptor();
    ASSERT_NE(type.reader, nullptr);
    // 15 is the length of the text without its null.
    TextInputDataStream in("NavMeshData { }", 15);
    void* read = nullptr;
    ASSERT_TRUE(type.reader(&read, in));
    ASSERT_NE(read, nullptr);
    TextOutputDataStream out(kMEMTAG_Navigation);
    EXPECT_TRUE(type.writer(read, out));
    EXPECT_NE(std::string(out.Text().CStr()).find("NavMeshData"), std::string::npos);
    // The reader was called directly, so no ObjectPtr or resource row holds the result and it has
    // to be destroyed here.
    type.manager->DestroyObject(type, read);

    // A cut munged form and a cut record are refused: one error line for
    // the cause, then the loader's own for the row.
    for (const char* name : {"Nav/Torn", "Nav/Odd"}) {
        test::TraceCapture capture;
        EXPECT_EQ(RsRef<NavMeshData>::Resolve(name).Get(), nullptr) << name;
        EXPECT_EQ(capture.ErrorCount(), 2) << name;
        EXPECT_TRUE(capture.Contains(std::string("Construct NavMeshData (") + name + ") failed")) << name;
    }
}

TEST(ObjectData, Version0SkipsTheTwoBytesAfterAMeshSetReference) {
    ObjectPtr object = Read(Version0File());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->meshes[0].Count(), 1u);
    // If the two extra bytes were not skipped, the value would be taken from AB CD 2A 00, giving
    // 0x002ACDAB, and the tree tag after it would be misread as well.
    EXPECT_EQ(object->meshes[0][0].value, 42u);
    EXPECT_FALSE(object->meshes[0][0].meshSet.IsValid());
    EXPECT_EQ(object->meshes[0][0].placement.values[7], 7.0f);
    EXPECT_EQ(object->boundsMax[14], vec3(14, 14, 14));
    ASSERT_EQ(object->prototypes.Count(), 1u);
    EXPECT_STREQ(object->prototypes[0].name.CStr(), "Thing");
    EXPECT_FALSE(object->prototypes[0].prototype);
    // Written back as version 1, without the two bytes.
    EXPECT_EQ(Write(*object).size(), Version0File().size() - 2);
}

TEST(ObjectData, CorruptFilesAreRefused) {
    const std::string good = Version0File();
    // The unchanged file has to load first; otherwise the refusals below would prove nothing about
    // the byte that was altered.
    ASSERT_NE(Read(good), nullptr);
    // Overwrites as many bytes as it is given, so the file keeps its length and later offsets stay
    // put.
    auto with = [&good](size_t at, const std::string& bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    auto word = [](uint32_t v) { return DataBytes().U32(v).data; };
    // Offsets in the version-0 file: the prototype count at 24, its name's
    // length at 68, the first mesh count at 87.
    const size_t prototypeCount = 24;
    // The count at 24 is followed by a 40-byte placement, 28 to 67, which puts the name's length
    // at 68. Four bytes of length, six of name and five for the empty text end at 82; the mesh tag
    // fills 83 to 86 and its count starts at 87.
    const size_t nameLength = 68;
    const size_t meshCount = 87;
    // These checks tie the offsets to the builder: if Version0File changes, the test stops here
    // and does not go on to corrupt the wrong bytes.
    ASSERT_EQ(good.substr(prototypeCount, 4), word(1));
    ASSERT_EQ(good.substr(nameLength, 4), word(6));
    ASSERT_EQ(good.substr(meshCount - 4, 4), word(0x6D657368));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The counts are chosen to catch unchecked size arithmetic. With 48-byte mesh records,
    // 0x10000000 of them come to 0x300000000 bytes, which is 0 when cut to 32 bits. 100 prototypes
    // overflow nothing, but their placements alone need 4000 bytes. The cut at 50 falls inside the
    // first placement.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"version 2", with(0, word(2))},
        {"wrong first tag", with(4, word(0x6F626A65))},
        {"wrong end tag", with(good.size() - 4, word(0x6F626A64))},
        {"cut before the end tag", good.substr(0, good.size() - 4)},
        {"cut inside a placement", good.substr(0, 50)},
        {"huge prototype count", with(prototypeCount, word(0xFFFFFFFFu))},
        {"prototype count past the bytes", with(prototypeCount, word(100))},
        {"huge mesh count", with(meshCount, word(0x10000000u))},
        {"name longer than the data", with(nameLength, word(0x7FFFFFFFu))},
        {"name past its bound", with(nameLength, word(3000))},
    };
    for (const Case& c : cases) {
        test::TraceCapture capture;
        EXPECT_EQ(Read(c.bytes), nullptr) << c.what;
        EXPECT_GE(capture.ErrorCount(), 1) << c.what;
    }
}

TEST(ObjectData, LongStringsAreRefusedPastTheirBounds) {
    ObjectPtr object = NewObject();
    object->sounds.Resize(1);
    // The limit lies between the two lengths: 255 characters load and 256 do not. Writing succeeds
    // for both, as the Write helper expects, so it is the reader that enforces it.
    for (size_t length : {size_t(255), size_t(256)}) {
        object->sounds[0].name = Name::Intern(std::string(length, 's').c_str());
        test::TraceCapture capture;
        ObjectPtr read = Read(Write(*object));
        EXPECT_EQ(read != nullptr, length == 255) << length;
    }
}

// The object caches read a resident object's meshes and trees through the
// placement reader as stored; a handle of another type has none.
TEST_F(ObjectDataFiles, ThePlacementReaderViewsTheStoredRecords) {
    ObjectPtr object = MakeFull();
    object->meshes[0][0].placement.values[7] = 2.5f;  // scale
    object->meshes[0][0].placement.words[1] = 1;      // casts shadows
    object->trees[7][0].values[1] = 0.25f;            // the wind direction's x
    // The object gets a row in the resource system, which is what the reader looks up. The
    // ObjectPtr must give up its pointer at the end of the test, or the object would be destroyed
    // twice.
    const int32_t row = manager->AddInstance(&ObjectData::StaticRsDescriptor(), object.get());
    ASSERT_GE(row, 0);
    const ObjectPlacementReader reader = GetObjectPlacementReader();
    ASSERT_NE(reader, nullptr);
    ObjectPlacementArrays arrays;
    ASSERT_TRUE(reader(RsRefBase(RsRefFromRow(uint32_t(row))), arrays));
    ASSERT_TRUE(arrays.Fits());
    ASSERT_EQ(arrays.meshes[0].count, 1u);
    // The same record seen through the reader's type: values[7] appears as scale, words[1] as
    // flags, and the 77 that MakeFull stored in value as reserved1.
    const ObjectMeshPlacement mesh = arrays.Mesh(0, 0);
    EXPECT_EQ(mesh.scale, 2.5f);
    EXPECT_EQ(mesh.flags, 1u);
    EXPECT_EQ(mesh.meshSet, object->meshes[0][0].meshSet.Value());
    EXPECT_EQ(mesh.reserved1, 77u);
    ASSERT_EQ(arrays.foliage[7].count, 1u);
    // simValues starts one float into the stored record, so values[1] is simValues[0] and the -4
    // that MakeFull put in values[17] is simValues[16].
    const ObjectFoliagePlacement tree = arrays.Foliage(7, 0);
    EXPECT_EQ(tree.simValues[0], 0.25f);
    EXPECT_EQ(tree.simValues[16], -4.0f);
    EXPECT_FALSE(reader(RsRefBase(MeshSetRef::Resolve("Meshes/Rock")), arrays));
    (void)object.release();  // the resource system owns it now
}

}  // namespace
}  // namespace Yx
