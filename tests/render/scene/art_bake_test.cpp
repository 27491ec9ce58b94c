#include "artbake/art_bake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "render/device/mesh_test_support.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture.h"
#include "resources/files/mem_file.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_header.h"
#include "support/temp_folder.h"
#include "textnode/text_node.h"

namespace Yx {
namespace {

using artbake::Asset;

Asset Parse(const std::string& name, const std::string& text) {
    Asset asset;
    std::string message;
    EXPECT_TRUE(artbake::ParseAsset("t.art", name, text, asset, message)) << message;
    return asset;
}

void* LoadMunged(std::vector<uint8_t>& bytes, Rs_Descriptor& descriptor) {
    MemFile file(bytes.data(), bytes.size(), false, false);
    const char* reason = nullptr;
    void* made = Rs_LoadMungedFile(file, descriptor, kMungedPlatformWin, &reason);
    EXPECT_EQ(reason, nullptr) << reason;
    return made;
}

constexpr const char* kTwoMaterialModel = R"(Model {
    Parts = [
        { Shape = Box; Size = [1, 2, 3]; At = [0, 1, 0]; Material = "Art/A.Mtrl"; },
        { Shape = Cylinder; Radius = 0.5; Height = 1; Segments = 6; Rotate = [90, 0, 0]; Material = "Art/B.Mtrl"; },
        { Shape = Extrude; Outline = [[0, 0], [1, 0], [0, 1]]; Height = 0.5; Material = "Art/A.Mtrl"; Uv = Box; },
    ];
})";

// What the baker writes reads back through the engine's checked reader
// with the same vertices and triangles, one subset per material.
TEST(ArtBake, AMungedMeshReadsBackWithTheSameVertices) {
    const Asset asset = Parse("M.MshSt", kTwoMaterialModel);
    std::vector<artbake::Subset> subsets;
    std::string message;
    ASSERT_TRUE(artbake::BuildModel(asset, subsets, message)) << message;
    ASSERT_EQ(subsets.size(), 2u);
    EXPECT_EQ(subsets[0].material, "Art/A.Mtrl");
    EXPECT_EQ(subsets[0].vertices.size(), 24u + 3 * 2 + 3 * 4);
    std::vector<uint8_t> bytes = artbake::MungeMesh("Art/M.Mesh", subsets, message);
    ASSERT_FALSE(bytes.empty()) << message;

    test::DeviceManager m;
    auto* mesh = static_cast<Mesh*>(LoadMunged(bytes, Mesh::StaticRsDescriptor()));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->subsets.Count(), 2u);
    EXPECT_EQ(mesh->materials.Count(), 2u);
    for (uint32_t s = 0; s < 2; ++s) {
        const MeshSubset& read = *mesh->subsets[s];
        EXPECT_EQ(read.materialIndex, s);
        ASSERT_EQ(read.streams.Count(), 1u);
        const auto* vertices = reinterpret_cast<const uint8_t*>(subsets[s].vertices.data());
        EXPECT_EQ(test::BufferBytes(read.streams[0]->Device()->Buffer()),
                  test::Bytes(vertices, vertices + subsets[s].vertices.size() * sizeof(ConsoleMeshVertex)));
        const auto* indices = reinterpret_cast<const uint8_t*>(subsets[s].indices.data());
        EXPECT_EQ(test::BufferBytes(read.indices->Buffer()),
                  test::Bytes(indices, indices + subsets[s].indices.size() * 2));
    }
    EXPECT_EQ(mesh->boxA.min.z, -1.5f);
    EXPECT_EQ(mesh->boxA.max.y, 2.0f);
    test::DestroyMesh(*m.manager, mesh);
}

TEST(ArtBake, EveryTriangleFacesAwayFromItsShapesCentre) {
    for (const char* shape : {"Shape = Box; Size = [1, 2, 3];", "Shape = Cylinder; Radius = 1; Height = 2;",
                              "Shape = Sphere; Radius = 1;", "Shape = Capsule; Radius = 1; Height = 1;",
                              "Shape = Lathe; Profile = [[0, 1], [1, 0.5], [1, -0.5], [0, -1]];",
                              "Shape = Extrude; Outline = [[-1, -1], [1, -1], [0, 1]]; Height = 1;"}) {
        SCOPED_TRACE(shape);
        const Asset asset =
            Parse("M.MshSt", std::string("Model { Parts = [{ ") + shape + " Material = \"Art/A.Mtrl\"; }]; }");
        std::vector<artbake::Subset> subsets;
        std::string message;
        ASSERT_TRUE(artbake::BuildModel(asset, subsets, message)) << message;
        const artbake::Subset& s = subsets[0];
        for (size_t i = 0; i < s.indices.size(); i += 3) {
            const vec3 a = s.positions[s.indices[i]], b = s.positions[s.indices[i + 1]],
                       c = s.positions[s.indices[i + 2]];
            const vec3 face = vec3::Cross(b - a, c - a);
            if (face.Length() < 1e-6f)
                continue;  // a pole's degenerate triangle
            EXPECT_GT(vec3::Dot(face, (a + b + c) * (1.0f / 3.0f)), 0.0f) << "triangle " << i / 3;
        }
    }
}

TEST(ArtBake, TexturesHoldTheirPatternAndBoxFilteredMips) {
    const Asset asset = Parse("T.Txtr", "Texture { Pattern = Checks; Size = 4; Cells = 2; Mips = 3; "
                                        "Colours = [[1, 0, 0], [0, 0, 1, 0.5]]; }");
    const auto levels = artbake::BakeTexels(asset.texture);
    ASSERT_EQ(levels.size(), 3u);
    // BGRA: texel (0, 0) red, (2, 0) half-transparent blue.
    EXPECT_EQ(std::vector<uint8_t>(levels[0].begin(), levels[0].begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(levels[0].begin() + 8, levels[0].begin() + 12),
              (std::vector<uint8_t>{255, 0, 0, 128}));
    EXPECT_EQ(levels[1], (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 128, 255, 0, 0, 128, 0, 0, 255, 255}));
    EXPECT_EQ(levels[2], (std::vector<uint8_t>{128, 0, 128, 192}));

    // The munged payload loads as a texture of those levels.
    std::string message;
    std::vector<uint8_t> bytes = artbake::MungeTexture(asset.texture, message);
    ASSERT_FALSE(bytes.empty()) << message;
    test::DeviceManager m;
    auto* texture = static_cast<Texture*>(LoadMunged(bytes, Texture::StaticRsDescriptor()));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 4u);
    EXPECT_EQ(texture->mipCount, 3u);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(texture->Lock(2, &bits, &pitch, 1u << 3));
    EXPECT_EQ(0, std::memcmp(bits, levels[2].data(), 4));
    texture->Unlock(2);
    Rs_Descriptor& type = Texture::StaticRsDescriptor();
    type.manager->DestroyObject(type, texture);
}

struct Refusal {
    const char* name;
    const char* text;
    const char* message;
};

TEST(ArtBake, RefusesABadDescriptionNamingItsLine) {
    const Refusal cases[] = {
        {"M.MshSt", "Model {\n Parts = [\n { Shape = Cone; Material = \"Art/A.Mtrl\"; }]; }", "t.art:3: unknown shape Cone"},
        {"T.Txtr", "Texture {\n Size = 8192; Colours = [[1, 1, 1]]; }", "t.art:2: Size 8192 is over 4096 texels"},
        {"T.Txtr", "Texture {\n Size = 48; Colours = [[1, 1, 1]]; }", "t.art:2: Size must be a power of two"},
        {"T.Txtr", "Texture {\n Size = 8;\n Mips = 5; Colours = [[1, 1, 1]]; }", "t.art:3: Mips 5 is more than the 4"},
        {"T.Txtr", "Texture {\n Pattern = Checks; Size = 8;\n Colours = [[1, 1, 1]]; }", "t.art:3: a Checks texture takes 2"},
        {"T.Txtr", "Texture {\n Size = 8; Colours = [[1, 2, 1]]; }", "t.art:2: a colour holds numbers in [0, 1]"},
        {"T.Txtr", "Model { Parts = [{ Shape = Box; Material = \"Art/A.Mtrl\"; }]; }", "named <name>.MshSt.art"},
        {"T.Txtr", "Mesh { }", "unknown description Mesh"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Box;\n Radius = 1; Material = \"Art/A.Mtrl\"; }]; }",
         "t.art:3: unknown key Radius for a Box"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Box; }]; }", "t.art:2: a part needs its Material"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Lathe; Material = \"Art/A.Mtrl\";\n Profile = [[0, 1],\n [-1, 0]]; }]; }",
         "t.art:4: a profile's radius must not be negative"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Extrude; Material = \"Art/A.Mtrl\";\n Outline = [[0, 0], [0, 1], [1, 0]]; }]; }",
         "t.art:3: the outline must be convex and counter-clockwise"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Sphere; Segments = 2; Material = \"Art/A.Mtrl\"; }]; }",
         "t.art:2: Segments must be at least 3"},
        {"A.Mtrl", "Material {\n Constants = {\n Shininess = 3; }; }", "t.art:3: unknown material constant Shininess"},
        {"A.Mtrl", "Material {\n Textures = {\n Sparkle = \"Art/T.Txtr\"; }; }", "t.art:3: unknown texture slot Sparkle"},
    };
    for (const Refusal& c : cases) {
        Asset asset;
        std::string message;
        EXPECT_FALSE(artbake::ParseAsset("t.art", c.name, c.text, asset, message)) << c.text;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(ArtBake, RefusesASubsetPastSixteenBitVertexNumbers) {
    std::string parts;
    for (int i = 0; i < 16; ++i)
        parts += "{ Shape = Sphere; Rings = 64; Segments = 64; Material = \"Art/A.Mtrl\"; },\n";
    const Asset asset = Parse("M.MshSt", "Model { Parts = [\n" + parts + "]; }");
    std::vector<artbake::Subset> subsets;
    std::string message;
    EXPECT_FALSE(artbake::BuildModel(asset, subsets, message));
    EXPECT_NE(message.find("t.art:17: the parts drawn with Art/A.Mtrl pass 65535 vertices"), std::string::npos)
        << message;
}

// A bake refused anywhere writes nothing; a good one writes every resource
// and the manifest naming them.
TEST(ArtBake, ABakeIsWholeOrNothing) {
    test::TempFolder art;
    test::TempFolder out;
    art.Write("P/T.Txtr.art", "Texture { Size = 2; Colours = [[1, 1, 1]]; }");
    art.Write("P/A.Mtrl.art", "Material { Textures = { Diffuse = \"Art/P/T.Txtr\"; }; }");
    art.Write("P/M.MshSt.art", "Model {\n Parts = [{ Shape = Box; Material = \"Art/P/A.Mtrl\"; },\n"
                               " { Shape = Box; Material = \"Art/P/Missing.Mtrl\"; }]; }");
    std::string message;
    EXPECT_FALSE(artbake::BakeFolder(art.Path(), out.Path(), message));
    EXPECT_NE(message.find("M.MshSt.art:3: Art/P/Missing.Mtrl is no material of the art"), std::string::npos)
        << message;
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));

    art.Write("P/M.MshSt.art", "Model { Parts = [{ Shape = Box; Material = \"Art/P/A.Mtrl\"; }]; }");
    ASSERT_TRUE(artbake::BakeFolder(art.Path(), out.Path(), message)) << message;
    EXPECT_EQ(out.Read("Art.manifest"),
              "# Made by artbake from the art descriptions; packed by rspack.\n"
              "Art/P/A.Mtrl Material 2 record:Art/P/A.Mtrl\n"
              "Art/P/M.Mesh Mesh - Art/P/M.Mesh.~c\n"
              "Art/P/M.MshSt MeshSet 2 record:Art/P/M.MshSt\n"
              "Art/P/T.Txtr Texture - Art/P/T.Txtr.~c\n");
    for (const char* file : {"Art/P/A.Mtrl", "Art/P/M.Mesh.~c", "Art/P/M.MshSt", "Art/P/T.Txtr.~c"})
        EXPECT_FALSE(out.Read(file).empty()) << file;
    EXPECT_NE(out.Read("Art/P/M.MshSt").find("Mesh = \"Art/P/M.Mesh\"; Materials = [\"Art/P/A.Mtrl\"]"),
              std::string::npos);
}

// The sample art stays small: low polygon models and small textures.
TEST(ArtBake, TheSampleArtIsLowPolygonWithSmallTextures) {
    namespace fs = std::filesystem;
    int models = 0;
    for (const auto& entry : fs::recursive_directory_iterator(YX_ART_SOURCES)) {
        if (entry.path().extension() != ".art")
            continue;
        std::string text;
        ASSERT_TRUE(textnode::ReadWholeFile(entry.path().string(), text));
        const std::string name = fs::relative(entry.path(), YX_ART_SOURCES).replace_extension().generic_string();
        Asset asset;
        std::string message;
        ASSERT_TRUE(artbake::ParseAsset(entry.path().string(), name, text, asset, message)) << message;
        if (asset.kind == Asset::kTexture) {
            EXPECT_LE(asset.texture.size, 256u) << name;
        }
        std::vector<artbake::Subset> subsets;
        ASSERT_TRUE(artbake::BuildModel(asset, subsets, message)) << message;
        size_t triangles = 0;
        for (const auto& s : subsets)
            triangles += s.indices.size() / 3;
        EXPECT_LT(triangles, 5000u) << name;
        models += asset.kind == Asset::kModel;
    }
    EXPECT_GE(models, 4);
}

// Every mesh set a prototype's render mesh names is one the art describes.
TEST(ArtBake, EveryMeshSetThePrototypesNameIsDescribed) {
    namespace fs = std::filesystem;
    const fs::path art(YX_ART_SOURCES);
    const std::regex named("MeshSet = \"Art/([^\"]*)\"");
    int names = 0;
    for (const auto& entry : fs::recursive_directory_iterator(art.parent_path() / "Data")) {
        if (entry.path().extension() != ".proto")
            continue;
        std::string text;
        ASSERT_TRUE(textnode::ReadWholeFile(entry.path().string(), text));
        for (auto m = std::sregex_iterator(text.begin(), text.end(), named); m != std::sregex_iterator(); ++m) {
            EXPECT_TRUE(fs::is_regular_file(art / ((*m)[1].str() + ".art")))
                << entry.path().filename() << " names Art/" << (*m)[1].str() << ", which data/art does not describe";
            ++names;
        }
    }
    EXPECT_GE(names, 4);
}

}  // namespace
}  // namespace Yx
