/*
 * Pins down how plant mesh definitions, their layers and their tiles appear through reflection:
 * the order, flags and descriptions of attributes, and what the text reader and writer do with
 * them. Meshes are set through the attributes as well as directly, to see the effect on the field
 * and on its wind flag. The wind rule is tested on hand-made vertex data. The remaining tests
 * parse short texts, including lists of the wrong length and one without its bracket.
 */
#include "render/terrain/amb_mesh_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/reflection/typed_attribute.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "render/device/mesh_munger.h"
#include "render/terrain/amb_tile_data.h"

namespace Yx {
namespace {

template <class T>
bool ReadText(const std::string& text, T& value) {
    TextInputDataStream stream(text.c_str(), text.size());
    // Both conditions count: the reader's own answer and the error state that the stream collects
    // along the way.
    return TextValue<T>::Read(stream, value) && !stream.HasError();
}

// Goes through the attribute's setter instead of the field, so that whatever is tied to setting a
// mesh happens too. The cast is unchecked, so the name must be that of a mesh attribute.
void SetMeshAttribute(AmbMeshDefinition& definition, const char* name, uint32_t ref) {
    const auto* attribute = static_cast<const TypedAttribute<RsRef<Mesh>>*>(
        AmbMeshDefinition::GetAttributeList().FindByName(name));
    ASSERT_NE(attribute, nullptr) << name;
    attribute->Set(&definition, RsRef<Mesh>(ref));
}

TEST(AmbMeshDefinition, AttributesKeepTheirOrderFlagsAndTexts) {
    const AttributeList& list = AmbMeshDefinition::GetAttributeList();
    // The tests below address attributes by index, so the order matters: 0 is Mesh, 3 is
    // _NonMagicalMesh, 7 is DensityMax and 22 is HasWindResponse.
    const char* names[] = {"Mesh",         "Mesh1",        "Mesh2",        "_NonMagicalMesh",      "_NonMagicalMesh1",
                           "_NonMagicalMesh2", "MeshFreq", "DensityMax",   "ScaleMin",             "ScaleMax",
                           "FadeDistance", "FadeRange",    "TextureFreq0", "TextureFreq1",         "TextureFreq2",
                           "TextureFreq3", "HeightScale0", "HeightScale1", "HeightScale2",         "HeightScale3",
                           "MeshTerrainInfluence", "MeshAOInfluence", "HasWindResponse"};
    ASSERT_EQ(list.Count(), std::size(names));
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_STREQ(list[i]->CStr(), names[i]) << i;
    // The two sets of names divide the work: Mesh does not carry the write flag, and
    // _NonMagicalMesh does not carry the read flag.
    EXPECT_FALSE(list[0]->HasFlags(kATTR_Write));
    EXPECT_FALSE(list[3]->HasFlags(kATTR_Read));
    EXPECT_TRUE(list[22]->HasFlags(kATTR_Extra));
    EXPECT_FALSE(list[22]->HasFlags(kATTR_Read));
    EXPECT_STREQ(list[7]->Description().CStr(), "Maximal density for this plant in plants per square meter");

    // Written text keeps only what keeps the write flag.
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<AmbMeshDefinition>::Write(out, AmbMeshDefinition()));
    const std::string text = out.TakeText().CStr();
    // The leading tab matters: without it the search would find the end of _NonMagicalMesh1, which
    // is expected in the text.
    EXPECT_EQ(text.find("\tMesh1"), std::string::npos) << text;
    EXPECT_NE(text.find("_NonMagicalMesh1"), std::string::npos) << text;
    EXPECT_NE(text.find("FadeRange"), std::string::npos) << text;

    const AttributeList& layer = AmbMeshData::GetAttributeList();
    ASSERT_EQ(layer.Count(), 7u);
    EXPECT_FALSE(layer[1]->HasFlags(kATTR_WriteDirect));
    EXPECT_STREQ(layer[3]->Description().CStr(), "Scale value for the density in the AmbMeshDefinition");
    const AttributeList& tile = AmbTileData::GetAttributeList();
    ASSERT_EQ(tile.Count(), 3u);
    EXPECT_FALSE(tile.FindByName("MeshData")->HasFlags(kATTR_Member));
}

TEST(AmbMeshDefinition, SettingAMeshWithoutMungeTimeDataKeepsTheWindFlag) {
    AmbMeshDefinition definition;
    // The flag is set beforehand, so that a setter that recomputed it without data would be seen
    // to clear it.
    definition.hasWindResponse[1] = true;
    SetMeshAttribute(definition, "Mesh1", 0x21);
    EXPECT_EQ(definition.mesh1.Value(), 0x21u);
    EXPECT_TRUE(definition.hasWindResponse[1]);
    definition.hasWindResponse[2] = true;
    // The second name for slot 2 stores into the same mesh2 field and is tied to the same wind
    // flag index.
    SetMeshAttribute(definition, "_NonMagicalMesh2", 0x31);
    EXPECT_EQ(definition.mesh2.Value(), 0x31u);
    EXPECT_TRUE(definition.hasWindResponse[2]);
    // A slot past the three is ignored.
    definition.SetMesh(3, RsRef<Mesh>(0x41));
    EXPECT_EQ(definition.mesh0.Value(), RsRef<Mesh>().Value());
}

TEST(AmbMeshDefinition, TheWindRuleNeedsAWordNotAllOnesAndABentByte) {
    // Two conditions must both be met, though not by the same word: some word differs from
    // 0xFFFFFFFF, and some word has a bit set in bits 16 to 23. In the pair 0xFFFFFFFF and 0, the
    // first supplies the bits and the second the difference. An empty mesh meets neither.
    const struct {
        std::vector<uint32_t> words;
        bool responds;
    } cases[] = {
        {{}, false},
        {{0xFFFFFFFFu}, false},                // all -1: no word differs
        {{0x00000000u}, false},                // no bend byte
        {{0x00010000u}, true},                 // one word does both
        {{0xFFFFFFFFu, 0x00000000u}, true},    // -1 counts as bent
        {{0xFF00FFFFu, 0x12005678u}, false},   // bits 16-23 clear in both
        {{0x0000FFFFu, 0x00FF0000u}, true},
    };
    for (const auto& c : cases) {
        MeshMunger data;
        auto* subset = new MeshMunger::Subset();
        for (const uint32_t word : c.words) {
            MeshMunger::Vertex vertex;
            // Copied as raw bytes, so the place in the layout need not be aligned for, or typed
            // as, a 32-bit word.
            std::memcpy(&vertex.layoutB[10], &word, 4);
            subset->vertices.PushBack(vertex);
        }
        data.subsets.PushBack(subset);
        EXPECT_EQ(AmbMeshDefinition::RespondsToWind(data), c.responds) << c.words.size();
    }
}

TEST(AmbMeshDefinition, FixedArraysKeepTheLastOfTooManyValuesInTheirLastEntry) {
    AmbMeshDefinition two;
    ASSERT_TRUE(ReadText("AmbMeshDefinition { MeshFreq = [5, 6]; }", two));
    EXPECT_EQ(two.meshFreq[0], 5);
    EXPECT_EQ(two.meshFreq[1], 6);
    // Entries the text does not reach keep their defaults, here 1 and 0.
    EXPECT_EQ(two.meshFreq[2], 1);
    EXPECT_EQ(two.meshFreq[3], 0);
    AmbMeshDefinition six;
    // The first three values fill their own entries; 4, 5 and 6 all go to the last one in turn,
    // and 6 is what remains.
    ASSERT_TRUE(ReadText("AmbMeshDefinition { MeshFreq = [1, 2, 3, 4, 5, 6]; }", six));
    EXPECT_EQ(six.meshFreq[2], 3);
    EXPECT_EQ(six.meshFreq[3], 6);
}

TEST(AmbMeshData, LayersReadAsABracketedListAndRefuseAMissingBracket) {
    AmbTileData tile;
    // The second layer is empty on purpose: its density scale must come out as the default 1, not
    // as the 2 of the layer before it.
    ASSERT_TRUE(ReadText("AmbTileData { MeshData = [ AmbMeshData { DensityScale = 2; DensityChannel = 3; }, "
                         "AmbMeshData { } ]; TerrainScale = <1, 2, 3>; }",
                         tile));
    ASSERT_EQ(tile.meshData.Count(), 2u);
    EXPECT_EQ(tile.meshData[0].densityScale, 2.0f);
    EXPECT_EQ(tile.meshData[0].densityChannel, 3u);
    EXPECT_EQ(tile.meshData[1].densityScale, 1.0f);
    EXPECT_EQ(tile.terrainScale, vec3(1, 2, 3));
    AmbTileData bad;
    // The stream takes the length without the terminator. The 43 counts the characters of this
    // text and has to change with it.
    TextInputDataStream stream("AmbTileData { MeshData = AmbMeshData { }; }", 43);
    // Either sign of failure will do: a refused read or an error noted in the stream.
    EXPECT_FALSE(TextValue<AmbTileData>::Read(stream, bad) && !stream.HasError());
}

}  // namespace
}  // namespace Yx
