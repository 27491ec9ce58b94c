/*
 * Tests how a mesh set gets its levels, bounds and other derived values, and how they survive
 * being written as text and read again. The plain tests fill a set directly or from a short text
 * body. The fixture registers named meshes and gives two of them intermediate meshes, because a
 * list of LODs is turned into levels through the intermediate mesh of each name. The set keeps the
 * results, writes them in place of the list and is restored from them.
 */
#include "render/device/mesh_set.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "render/device/mesh_munger.h"
#include "render/device/render_enums.h"
#include "render/device/texture.h"
#include "render/device/visual_type_value.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// On success set points to a new object that the caller has to delete; the callers pass it in as
// null.
bool ReadMeshSetText(const std::string& body, MeshSet*& set) {
    const std::string text = "MeshSet { " + body + " }";
    TextInputDataStream in(text.c_str(), text.size());
    return ReadObject(in, set);
}

std::string WriteMeshSetText(MeshSet& set) {
    TextOutputDataStream out;
    EXPECT_TRUE(WriteRTTIObject(out, &set));
    return out.Text().CStr();
}

void ExpectDefaultLevel(const LODData& level) {
    EXPECT_FALSE(level.mesh.IsValid());
    EXPECT_TRUE(level.materials.IsEmpty());
    EXPECT_EQ(level.renderCount, kRenderCountUncounted);
    // A new level counts as last used kRenderFrameLag frames ago, not in the current frame.
    EXPECT_EQ(level.lastUsedFrame, TextureResidencyFrame() - kRenderFrameLag);
    EXPECT_EQ(level.flags, 0);
    EXPECT_EQ(level.maxJoint, -1);
}

TEST(MeshSet, DefaultsFallbackBoxAndScale) {
    MeshSet set;
    EXPECT_EQ(set.levelCount, 0);
    EXPECT_EQ(set.maxVisibleLOD, 4);
    EXPECT_EQ(set.boundingBoxScale, vec3(1.0f, 1.0f, 1.0f));
    for (const LODData& level : set.levels)
        ExpectDefaultLevel(level);

    set.boundingBox = Box3(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
    set.boundingSphere.radius = 1.5f;
    // Until a camera alpha box is set, the bounding box stands in for it, so the result also
    // follows later scaling.
    EXPECT_EQ(set.CameraAlphaBoundingBox().max, vec3(1.0f, 1.0f, 1.0f));

    // Scaling changes the stored bounds at once. The factor 2 on x moves the box from 1 to 2 on
    // that axis only, and is enough to take the radius from 1.5 to 3.0.
    set.SetBoundingBoxScale(vec3(2.0f, 1.0f, 1.0f));
    EXPECT_EQ(set.boundingBox.min, vec3(-2.0f, -1.0f, -1.0f));
    EXPECT_EQ(set.boundingBox.max, vec3(2.0f, 1.0f, 1.0f));
    EXPECT_EQ(set.boundingSphere.radius, 3.0f);
    EXPECT_EQ(set.CameraAlphaBoundingBox().max, vec3(2.0f, 1.0f, 1.0f));  // still the bounding box

    set.SetCameraAlphaBoundingBox(Box3(vec3(0.0f, 0.0f, 0.0f), vec3(5.0f, 5.0f, 5.0f)));
    EXPECT_EQ(set.CameraAlphaBoundingBox().max, vec3(5.0f, 5.0f, 5.0f));
}

// A written set carries its scaled bounds and then its scale: read back,
// the bounds are as written, not scaled a second time.
TEST(MeshSet, AWrittenScaledSetReadsBackItsBoundsOnce) {
    MeshSet set;
    set.boundingBox = Box3(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
    set.boundingSphere.radius = 1.5f;
    set.SetBoundingBoxScale(vec3(2.0f, 1.0f, 1.0f));
    const std::string text = WriteMeshSetText(set);
    MeshSet* back = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(ReadObject(in, back)) << text;
    EXPECT_EQ(back->boundingBox.max, vec3(2.0f, 1.0f, 1.0f)) << text;
    EXPECT_EQ(back->boundingSphere.radius, 3.0f);
    EXPECT_EQ(back->boundingBoxScale, vec3(2.0f, 1.0f, 1.0f));
    // Writing the restored set must give the same text, which would catch a written attribute that
    // is lost or changed on the way.
    EXPECT_EQ(WriteMeshSetText(*back), text);
    delete back;
}

TEST(MeshSet, AttributesFromText) {
    MeshSet* set = nullptr;
    ASSERT_TRUE(
        ReadMeshSetText("_MipConstantUV1 = 3; MaxVisibleLOD = 2; VisualType = 300; "
                        "_NonMagicalLODCacheSize = 2;",
                        set));
    // The text attribute _MipConstantUV1 is bound to mipConstantUV0, both when text is read and
    // when the value is fetched through the attribute.
    EXPECT_EQ(set->mipConstantUV0, 3.0f);
    const AttributeList& list = MeshSet::GetAttributeList();
    set->mipConstantUV0 = 7.0f;
    EXPECT_EQ(*list.FindByName("_MipConstantUV1")->GetAny(set).Get<float>(), 7.0f);
    EXPECT_EQ(set->maxVisibleLOD, 2);
    EXPECT_EQ(set->levelCount, 2);
    // The low byte is stored; readers of the per-type tables clamp it.
    EXPECT_EQ(set->visualType, 300 & 0xFF);
    // 300 leaves 44 in the low byte, and ClampVisualType turns that into kVT_Default.
    EXPECT_EQ(ClampVisualType(set->visualType), kVT_Default);
    delete set;

    // Records beyond the fifth land in level 4 again; named fields only.
    set = nullptr;
    ASSERT_TRUE(
        ReadMeshSetText("_NonMagicalLODCache = [{ MaxJoint = 0; }, { MaxJoint = 1; }, { MaxJoint = 2; }, "
                        "{ MaxJoint = 3; }, { MaxJoint = 4; Flags = 9; }, { MaxJoint = 5; }];",
                        set));
    for (int16_t j = 0; j < 4; ++j)
        EXPECT_EQ(set->levels[j].maxJoint, j);
    // The sixth record overwrites level 4 with MaxJoint 5 but names no Flags, so the 9 from the
    // fifth record stays.
    EXPECT_EQ(set->levels[4].maxJoint, 5);
    EXPECT_EQ(set->levels[4].flags, 9);
    delete set;
}

TEST(FoliageSimParams, RegistersItsTermsInOrder) {
    const char* names[] = {"WindResponseMag",       "WindResponseFreq", "BranchFreq",    "LeafFreq",
                           "BranchWindResponseMag", "BranchFlutter",    "LeafFlutter",   "BranchBendRange",
                           "LeafBendRange",         "BranchWavelength", "LeafWavelength"};
    const AttributeList& list = FoliageSimParams::GetAttributeList();
    ASSERT_EQ(list.Count(), std::size(names));
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_STREQ(list[i]->GetName().CStr(), names[i]) << i;
}

// Meshes named A, B and C; intermediate meshes for A and C only.
class MeshSetLevels : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        ASSERT_NE(AddFile("meshes.pak", {{"A", &Mesh::StaticRsDescriptor(), "x"},
                                         {"B", &Mesh::StaticRsDescriptor(), "x"},
                                         {"C", &Mesh::StaticRsDescriptor(), "x"},
                                         {"A", &MeshMunger::StaticRsDescriptor(), "x"},
                                         {"C", &MeshMunger::StaticRsDescriptor(), "x"}}),
                  nullptr);
        blended = new Material;
        blended->blendMode = kBLEND_Alpha;
        blended->SetTransparency(0.5f);
        const int32_t row = manager->AddInstance(&Material::StaticRsDescriptor(), blended);
        ASSERT_GE(row, 0);

        // A supplies the foliage subset, joint 3 and the materials, one blended and one null; C,
        // farther along x, supplies the blend shape. The level values checked in the tests can
        // thus be traced to one mesh or the other.
        MeshMunger* a = Munger("A");
        MeshMunger::Subset* subset = AddSubset(*a, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
        subset->foliage = 1;
        subset->joints.PushBack(3);
        a->materials.PushBack(RsRefBase(RsRefFromRow(uint32_t(row))));
        a->materials.PushBack(RsRefBase());

        MeshMunger* c = Munger("C");
        MeshMunger::Subset* far = AddSubset(*c, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}});
        auto* shape = static_cast<MeshMunger::BlendShape*>(Memory::New(sizeof(MeshMunger::BlendShape), kMEMTAG_Mesh));
        far->blendShapes.PushBack(new (shape) MeshMunger::BlendShape());
    }

    // The intermediate mesh row of name, made and stored as loaded.
    MeshMunger* Munger(const char* name) {
        // The object goes straight into the row that the name resolves to, as a finished load
        // would put it, so the placeholder file contents are not parsed.
        Rs_Descriptor& type = MeshMunger::StaticRsDescriptor();
        auto* mesh = static_cast<MeshMunger*>(type.manager->CreateObject(type));
        manager->CompleteLoad(RsRefRow(RsRef<MeshMunger>::Resolve(name).Value()), mesh);
        return mesh;
    }

    static MeshMunger::Subset* AddSubset(MeshMunger& mesh, std::initializer_list<vec3> corners) {
        auto* subset = new MeshMunger::Subset();
        uint32_t index = 0;
        for (const vec3& corner : corners) {
            MeshMunger::Vertex vertex;
            vertex.position[0] = corner.x;
            vertex.position[1] = corner.y;
            vertex.position[2] = corner.z;
            // UV set 0 is half the position, so for these flat triangles its area is a quarter of
            // the surface area and the density is finite. UV set 1 is left as constructed.
            vertex.uv0[0] = corner.x * 0.5f;
            vertex.uv0[1] = corner.y * 0.5f;
            subset->vertices.PushBack(vertex);
            subset->indices.PushBack(index++);
        }
        mesh.subsets.PushBack(subset);
        return subset;
    }

    static MeshRef Named(const char* name) { return MeshRef::Resolve(name); }

    Material* blended = nullptr;
};

TEST_F(MeshSetLevels, LevelsComeFromTheIntermediateMeshes) {
    MeshSet* set = nullptr;
    ASSERT_TRUE(ReadMeshSetText("BoundingBoxScale = <1, 1, 1>; LODs = [\"A\", \"B\", \"C\"];", set));
    // B still takes up a level although it has no intermediate mesh, so C stays at index 2.
    EXPECT_EQ(set->levelCount, 3);
    EXPECT_EQ(set->levels[0].mesh, Named("A"));
    EXPECT_FALSE(set->levels[1].mesh.IsValid());  // no intermediate mesh: defaults
    EXPECT_EQ(set->levels[2].mesh, Named("C"));
    ASSERT_EQ(set->levels[0].materials.Count(), 2u);
    // The null second material adds no flags, so the result is that of the blended one alone.
    EXPECT_EQ(set->levels[0].flags, Material::GetRenderFlags(blended));
    EXPECT_EQ(set->levels[0].maxJoint, 3);
    EXPECT_EQ(set->levels[2].maxJoint, -1);
    // Only C has a blend shape, so its level index, 2, is stored.
    EXPECT_EQ(set->blendshapeLOD, 2);
    EXPECT_EQ(set->hasFoliageSubsets, 1);
    EXPECT_EQ(set->boundingBox.min, vec3(0.0f, 0.0f, 0.0f));
    // A spans 0 to 2 on x and y, and C spans 10 to 11 on x and 0 to 1 on y, so their union ends at
    // (11, 2, 0).
    EXPECT_EQ(set->boundingBox.max, vec3(11.0f, 2.0f, 0.0f));
    // Half the diagonal of the joined box is about 5.6, so a radius above 9 shows that the sphere
    // is not simply fitted to that box.
    EXPECT_GT(set->boundingSphere.radius, 9.0f);  // at least the centres' distance
    EXPECT_LT(set->mipConstantUV0, FLT_MAX);      // from level 0 only
    EXPECT_EQ(set->mipConstantUV1, FLT_MAX);
    EXPECT_EQ(set->GetLODs().Count(), 3u);

    // Saved without LODs, and restored from the stored attributes.
    const std::string text = WriteMeshSetText(*set);
    // With the LODs left out, reading the text does not rebuild the levels; they come from the
    // stored records.
    EXPECT_EQ(text.find("LODs"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("MeshSet", 0), 0u) << text;
    EXPECT_NE(text.find("LODData"), std::string::npos) << text;
    MeshSet* back = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(ReadObject(in, back)) << text;
    EXPECT_EQ(WriteMeshSetText(*back), text);
    EXPECT_EQ(back->levelCount, 3);
    // The slots past levelCount are compared too, so unused levels also have to come back
    // unchanged.
    for (uint32_t j = 0; j < MeshSet::kMaxLevels; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(back->levels[j].mesh, set->levels[j].mesh);
        EXPECT_EQ(back->levels[j].materials.Count(), set->levels[j].materials.Count());
        EXPECT_EQ(back->levels[j].flags, set->levels[j].flags);
        EXPECT_EQ(back->levels[j].maxJoint, set->levels[j].maxJoint);
    }
    EXPECT_EQ(back->boundingBox.max, set->boundingBox.max);
    EXPECT_EQ(back->boundingSphere.radius, set->boundingSphere.radius);
    EXPECT_EQ(back->mipConstantUV0, set->mipConstantUV0);
    EXPECT_EQ(back->blendshapeLOD, 2);
    delete back;
    delete set;
}

TEST_F(MeshSetLevels, OnlyTheFirstFiveMeshesAreUsed) {
    Array<MeshRef> meshes;
    // Six names are given and the last is dropped. C stands at indices 2 and 4, and blendshapeLOD
    // becomes 4, the later of them.
    for (const char* name : {"A", "A", "C", "A", "C", "A"})
        meshes.PushBack(Named(name));
    MeshSet set;
    set.SetLODs(meshes);
    EXPECT_EQ(set.levelCount, MeshSet::kMaxLevels);
    EXPECT_EQ(set.levels[4].mesh, Named("C"));
    EXPECT_EQ(set.blendshapeLOD, 4);
}

}  // namespace
}  // namespace Yx
