/*
 * Checks the art baker by round trip: description text is parsed into an Asset, built into
 * subsets, texels, a rig or a clip, munged into bytes, then read by the engine's own loader and
 * compared with what went in. Other tests hand faulty descriptions to the same calls and search
 * the message for the line and the reason. Folder tests bake whole temporary folders and read the
 * manifest, and the last two walk the project's real art and data. Objects loaded back are
 * destroyed at the end of their test, while any device manager they needed is still in scope.
 */
#include "artbake/art_bake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/rig.h"
#include "animation/skeletal_animation.h"
#include "render/device/mesh_test_support.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/mem_file.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_header.h"
#include "support/temp_folder.h"
#include "textnode/text_node.h"

namespace Yx {
namespace {

using artbake::Asset;

// Parses a description that is expected to be good. The path t.art only serves the messages, while
// the extension in the name, such as MshSt or Txtr, has to suit the kind of description. A failure
// is reported but does not stop the caller, which then goes on with whatever the asset holds.
Asset Parse(const std::string& name, const std::string& text) {
    Asset asset;
    std::string message;
    EXPECT_TRUE(artbake::ParseAsset("t.art", name, text, asset, message)) << message;
    return asset;
}

// Reads munged bytes through the engine's loader for the type the descriptor stands for. The file
// reads from the caller's vector, and the caller casts the result to that same type and has to
// destroy it.
void* LoadMunged(std::vector<uint8_t>& bytes, Rs_Descriptor& descriptor) {
    MemFile file(bytes.data(), bytes.size(), false, false);
    // Stays null when the load succeeds; otherwise it holds the loader's reason, which the failed
    // check prints.
    const char* reason = nullptr;
    void* made = Rs_LoadMungedFile(file, descriptor, kMungedPlatformWin, &reason);
    EXPECT_EQ(reason, nullptr) << reason;
    return made;
}

// Three parts over two materials: the box and the extrusion share Art/A.Mtrl and so land in one
// subset, and the cylinder between them gets the other. The quarter turn about x lays the cylinder
// along z.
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
    // The box has six faces of four corners, 24. The extruded triangle adds two caps of three and
    // three sides of four, 18 more, so the subset holds 42 vertices with no corner shared between
    // faces.
    EXPECT_EQ(subsets[0].vertices.size(), 24u + 3 * 2 + 3 * 4);
    std::vector<uint8_t> bytes = artbake::MungeMesh("Art/M.Mesh", subsets, message);
    ASSERT_FALSE(bytes.empty()) << message;

    test::DeviceManager m;
    auto* mesh = static_cast<Mesh*>(LoadMunged(bytes, Mesh::StaticRsDescriptor()));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->subsets.Count(), 2u);
    EXPECT_EQ(mesh->materials.Count(), 2u);
    // Subsets come in the order in which the parts first use their materials, so the material
    // index equals the subset's own index here.
    for (uint32_t s = 0; s < 2; ++s) {
        const MeshSubset& read = *mesh->subsets[s];
        EXPECT_EQ(read.materialIndex, s);
        ASSERT_EQ(read.streams.Count(), 1u);
        // Vertices and indices are compared as raw buffer bytes, so their order and packing must
        // survive exactly and not just within a tolerance. An index takes two bytes.
        const auto* vertices = reinterpret_cast<const uint8_t*>(subsets[s].vertices.data());
        EXPECT_EQ(test::BufferBytes(read.streams[0]->Device()->Buffer()),
                  test::Bytes(vertices, vertices + subsets[s].vertices.size() * sizeof(ConsoleMeshVertex)));
        const auto* indices = reinterpret_cast<const uint8_t*>(subsets[s].indices.data());
        EXPECT_EQ(test::BufferBytes(read.indices->Buffer()),
                  test::Bytes(indices, indices + subsets[s].indices.size() * 2));
    }
    // The box alone sets both limits: depth 3 about z = 0 reaches -1.5, and height 2 about y = 1
    // reaches 2. The cylinder and the extrusion stay inside them.
    EXPECT_EQ(mesh->boxA.min.z, -1.5f);
    EXPECT_EQ(mesh->boxA.max.y, 2.0f);
    // The mesh goes first, because the device manager it was loaded under ends with this scope.
    test::DestroyMesh(*m.manager, mesh);
}

// The sample glTF model, made elsewhere, is wound as the baker's own shapes.
TEST(ArtBake, EveryTriangleFacesAwayFromItsShapesCentre) {
    // The shapes written out here are convex and surround the origin. That is what lets a
    // triangle's own centre serve as its outward direction below; an off-centre or hollow shape
    // would need another test.
    for (const std::string shape : {"Shape = Box; Size = [1, 2, 3];", "Shape = Cylinder; Radius = 1; Height = 2;",
                                    "Shape = Sphere; Radius = 1;", "Shape = Capsule; Radius = 1; Height = 1;",
                                    "Shape = Lathe; Profile = [[0, 1], [1, 0.5], [1, -0.5], [0, -1]];",
                                    "Shape = Extrude; Outline = [[-1, -1], [1, -1], [0, 1]]; Height = 1;",
                                    "Shape = File; File = \"Gem.gltf\";"}) {
        SCOPED_TRACE(shape);
        // Described beside the sample model, which is named relative to it.
        Asset asset;
        std::string message;
        ASSERT_TRUE(artbake::ParseAsset(YX_ART_SOURCES "/Pickups/T.MshSt.art", "Pickups/T.MshSt",
                                        std::string("Model { Parts = [{ ") + shape + " Material = \"Art/A.Mtrl\"; }]; }",
                                        asset, message))
            << message;
        std::vector<artbake::Subset> subsets;
        ASSERT_TRUE(artbake::BuildModel(asset, subsets, message)) << message;
        const artbake::Subset& s = subsets[0];
        for (size_t i = 0; i < s.indices.size(); i += 3) {
            const vec3 a = s.positions[s.indices[i]], b = s.positions[s.indices[i + 1]],
                       c = s.positions[s.indices[i + 2]];
            // The cross product of two edges points to the side the winding faces. Its dot product
            // with the triangle's centre is positive when that side looks away from the origin,
            // and a flipped triangle makes it negative.
            const vec3 face = vec3::Cross(b - a, c - a);
            if (face.Length() < 1e-6f)
                continue;  // a pole's degenerate triangle
            EXPECT_GT(vec3::Dot(face, (a + b + c) * (1.0f / 3.0f)), 0.0f) << "triangle " << i / 3;
        }
    }
}

TEST(ArtBake, TexturesHoldTheirPatternAndBoxFilteredMips) {
    // Two cells across four texels make squares of 2 x 2, and three mips have sides of 4, 2 and 1.
    // The first colour gives no alpha and counts as opaque; the second gives 0.5.
    const Asset asset = Parse("T.Txtr", "Texture { Pattern = Checks; Size = 4; Cells = 2; Mips = 3; "
                                        "Colours = [[1, 0, 0], [0, 0, 1, 0.5]]; }");
    const auto levels = artbake::BakeTexels(asset.texture);
    ASSERT_EQ(levels.size(), 3u);
    // BGRA: texel (0, 0) red, (2, 0) half-transparent blue.
    EXPECT_EQ(std::vector<uint8_t>(levels[0].begin(), levels[0].begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    // At four bytes a texel, byte 8 starts the third texel of the top row, the first one of the
    // second square. Its alpha of 0.5 is 127.5 of 255 and rounds up to 128.
    EXPECT_EQ(std::vector<uint8_t>(levels[0].begin() + 8, levels[0].begin() + 12),
              (std::vector<uint8_t>{255, 0, 0, 128}));
    // Each texel of this level averages one whole square of a single colour, so the checks come
    // through unblended.
    EXPECT_EQ(levels[1], (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 128, 255, 0, 0, 128, 0, 0, 255, 255}));
    // The last texel averages two red and two blue ones: blue and red become 127.5, rounded to
    // 128, and alpha (255 + 128) / 2 = 191.5, rounded to 192.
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
    // Level 2 is a single texel, so its four bytes are the whole level and the pitch does not
    // matter.
    ASSERT_TRUE(texture->Lock(2, &bits, &pitch, 1u << 3));
    EXPECT_EQ(0, std::memcmp(bits, levels[2].data(), 4));
    texture->Unlock(2);
    Rs_Descriptor& type = Texture::StaticRsDescriptor();
    // The texture is released through its type's manager, before the device manager leaves scope.
    type.manager->DestroyObject(type, texture);
}

// Octaves add finer detail to noise without losing its wrap: the steps
// between neighbouring texels grow, the seam across the edge stays like
// any other step. Blades stand on the bottom row, opaque in the first
// colour at their feet, and leave the top open.
TEST(ArtBake, NoiseOctavesAddDetailAndBladesStandOnTheBottomRow) {
    // Mean difference in the second byte of a texel, green, between a column and its right
    // neighbour over all rows. The modulo joins the last column to column 0, so the same function
    // measures the seam.
    auto steps = [](const std::vector<uint8_t>& t, uint32_t side, uint32_t column) {
        double sum = 0.0;
        for (uint32_t y = 0; y < side; ++y)
            sum += std::abs(int(t[(size_t(y) * side + column) * 4 + 1]) - int(t[(size_t(y) * side + (column + 1) % side) * 4 + 1]));
        return sum / side;
    };
    // Black to white keeps the three colour channels equal, so green alone shows the pattern. Both
    // textures share seed and cells and differ only in the octave keys added below.
    const std::string noise = "Texture { Pattern = Noise; Size = 64; Cells = 4; Seed = 3; Colours = [[0, 0, 0], [1, 1, 1]]; ";
    const auto plain = artbake::BakeTexels(Parse("A.Txtr", noise + "}").texture)[0];
    const auto fine = artbake::BakeTexels(Parse("B.Txtr", noise + "Octaves = 5; Persistence = 0.6; }").texture)[0];
    double inside = 0.0;
    // Averages the steps of columns 0 to 61. The step from column 63 back to column 0 is the seam
    // and is judged by itself below.
    for (uint32_t column = 0; column < 62; ++column)
        inside += steps(fine, 64, column) / 62;
    // Two columns of the plain noise are averaged as its typical step, and the five octaves must
    // more than double it.
    EXPECT_GT(inside, 2.0 * (steps(plain, 64, 10) + steps(plain, 64, 40)) / 2);
    // Noise that did not wrap would put unrelated values side by side here. The factor of 3 allows
    // for the spread between single columns while still catching such a jump.
    EXPECT_LT(steps(fine, 64, 63), 3.0 * inside);

    const auto blades = artbake::BakeTexels(
        Parse("C.Txtr", "Texture { Pattern = Blades; Size = 32; Cells = 6; Colours = [[0, 0.2, 0], [0.8, 0.9, 0.2]]; }")
            .texture)[0];
    // Byte 3 of a texel is its alpha. Row 0 is the top of the texture and row 31 the bottom, where
    // the blades have their feet.
    auto alpha = [&](uint32_t x, uint32_t y) { return blades[(size_t(y) * 32 + x) * 4 + 3]; };
    uint32_t feet = 0, tops = 0;
    for (uint32_t x = 0; x < 32; ++x) {
        feet += alpha(x, 31) == 255;
        tops += alpha(x, 0) == 255;
        if (alpha(x, 31) == 255) {
            // A green of 0.2 is 51 of 255, so 60 leaves room for a slight blend. The tip colour's
            // 0.9 would be about 230.
            EXPECT_LE(blades[(size_t(31) * 32 + x) * 4 + 1], 60) << x;  // green near the foot's 0.2
        }
    }
    // Six cells ask for at least six opaque texels at the foot, while the tips may touch the top
    // row in two places at most.
    EXPECT_GE(feet, 6u);
    EXPECT_LT(tops, 3u);
}

// One description to be refused: a resource name, its text, and a fragment the message must
// contain. Only the fragment is searched for, so the rest of the message is free to change.
struct Refusal {
    const char* name;
    const char* text;
    const char* message;
};

TEST(ArtBake, RefusesABadDescriptionNamingItsLine) {
    // The line breaks inside each text put the fault on a known line, counted from 1, so moving
    // one changes the expected number. Each text is meant to have a single fault. Size 8 has four
    // mips (8, 4, 2, 1), so five are refused; frames count from 0, so four frames end at frame 3.
    // In the cycle case A is a proper root, which leaves B and C naming each other as the only
    // thing wrong.
    const Refusal cases[] = {
        {"M.MshSt", "Model {\n Parts = [\n { Shape = Cone; Material = \"Art/A.Mtrl\"; }]; }", "t.art:3: unknown shape Cone"},
        {"T.Txtr", "Texture {\n Size = 8192; Colours = [[1, 1, 1]]; }", "t.art:2: Size 8192 is over 4096 texels"},
        {"T.Txtr", "Texture {\n Size = 48; Colours = [[1, 1, 1]]; }", "t.art:2: Size must be a power of two"},
        {"T.Txtr", "Texture {\n Size = 8;\n Mips = 5; Colours = [[1, 1, 1]]; }", "t.art:3: Mips 5 is more than the 4"},
        {"T.Txtr", "Texture {\n Pattern = Checks; Size = 8;\n Colours = [[1, 1, 1]]; }", "t.art:3: a Checks texture takes 2"},
        {"T.Txtr", "Texture {\n Size = 8; Colours = [[1, 2, 1]]; }", "t.art:2: a colour holds numbers in [0, 1]"},
        {"T.Txtr", "Texture { Pattern = Checks; Size = 8; Colours = [[1, 1, 1], [0, 0, 0]];\n Octaves = 3; }",
         "t.art:2: Octaves is a Noise texture's"},
        {"T.Txtr", "Model { Parts = [{ Shape = Box; Material = \"Art/A.Mtrl\"; }]; }", "named <name>.MshSt.art"},
        {"T.Txtr", "Mesh { }", "unknown description Mesh"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Box;\n Radius = 1; Material = \"Art/A.Mtrl\"; }]; }",
         "t.art:3: unknown key Radius for a Box"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Box; }]; }", "t.art:2: a part needs its Material"},
        {"M.MshSt", "Model { Parts = [\n { Shape = File; Material = \"Art/A.Mtrl\"; }]; }",
         "t.art:2: a File part needs the File it reads"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Lathe; Material = \"Art/A.Mtrl\";\n Profile = [[0, 1],\n [-1, 0]]; }]; }",
         "t.art:4: a profile's radius must not be negative"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Extrude; Material = \"Art/A.Mtrl\";\n Outline = [[0, 0], [0, 1], [1, 0]]; }]; }",
         "t.art:3: the outline must be convex and counter-clockwise"},
        {"M.MshSt", "Model {\n Parts = [{ Shape = Sphere; Segments = 2; Material = \"Art/A.Mtrl\"; }]; }",
         "t.art:2: Segments must be at least 3"},
        {"A.Mtrl", "Material {\n Constants = {\n Shininess = 3; }; }", "t.art:3: unknown material constant Shininess"},
        {"A.Mtrl", "Material {\n Textures = {\n Sparkle = \"Art/T.Txtr\"; }; }", "t.art:3: unknown texture slot Sparkle"},
        {"R.Rig", "Rig { Joints = [\n { Name = A; },\n { Name = B; Parent = C; },\n { Name = C; Parent = B; }]; }",
         "t.art:3: joint B is its own ancestor (a joint cycle)"},
        {"R.Rig", "Rig { Joints = [\n { Name = A; },\n { Name = B;\n Parent = Z; }]; }",
         "t.art:4: joint B names an unknown parent Z"},
        {"R.Rig", "Rig { Joints = [\n { Name = A; },\n { Name = B; }]; }", "t.art:3: a rig has one root: A and B"},
        {"R.Rig", "Rig { Joints = [\n { Name = A; },\n { Name = A; Parent = A; }]; }",
         "t.art:3: joint A is described twice"},
        {"W.Anim", "Anim { Rig = \"Art/R.Rig\"; Frames = 4;\n Tracks = [{ Joint = A; Rotate = [\n [4, 0, 0, 0]]; }]; }",
         "t.art:3: frame 4 is past the clip's last frame 3"},
        {"W.Anim", "Anim {\n Frames = 4; }", "t.art:1: a clip needs the Rig it plays on"},
        {"W.Anim", "Anim { Rig = \"Art/R.Rig\";\n Frames = 1; }", "t.art:2: a clip has at least 2 Frames"},
    };
    for (const Refusal& c : cases) {
        // Both are made anew for each case, so a message left by an earlier refusal cannot satisfy
        // the search.
        Asset asset;
        std::string message;
        EXPECT_FALSE(artbake::ParseAsset("t.art", c.name, c.text, asset, message)) << c.text;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// A rig listed children first, with a turned joint, and a clip on it.
constexpr const char* kArmRig = R"(Rig {
    MaxClipSeconds = 2;
    Joints = [
        { Name = Hand; Parent = Elbow; At = [0, 0.5, 0]; },
        { Name = Elbow; Parent = Shoulder; At = [0, 1, 0]; Rotate = [0, 90, 0]; },
        { Name = Shoulder; At = [0, 2, 0]; },
    ];
})";
// Eleven frames at 10 a second span ten intervals, one second, over which Move and Turn are
// spread. A key is a frame number followed by three values. The elbow has keys at frames 0, 4 and
// 10 and the hand at 0 and 5, so the hand holds its last key to the end; the shoulder has no
// track.
constexpr const char* kWaveClip = R"(Anim {
    Rig = "Art/Arm.Rig";
    FrameRate = 10;
    Frames = 11;
    Move = [0, 0, 1.5];
    Turn = 90;
    Loop = true;
    Tracks = [
        { Joint = Elbow; Rotate = [[0, 0, 0, 0], [4, 45, 0, 0], [10, 0, 0, -30]]; },
        { Joint = Hand; Move = [[0, 0, 0, 0], [5, 0, 0.25, 0]]; },
    ];
    Events = [ { Frame = 5; Class = AnimEvent_LoopWindow; Joint = Hand; At = [0, 0.1, 0]; } ];
})";

// T must be the type the descriptor makes, since a cast from a void pointer checks nothing.
template <class T>
T* LoadBack(std::vector<uint8_t>& bytes, Rs_Descriptor& descriptor) {
    return static_cast<T*>(LoadMunged(bytes, descriptor));
}

// The rig sorts its joints parents first and reads back through the rig
// resource's reader with the same parents and rest poses.
TEST(ArtBake, ARigReadsBackParentsFirst) {
    const Asset asset = Parse("Arm.Rig", kArmRig);
    ASSERT_EQ(asset.rig.joints.size(), 3u);
    Rig rig;
    artbake::BuildRig(asset.rig, rig);
    std::string message;
    std::vector<uint8_t> bytes = artbake::MungeRig(rig, message);
    ASSERT_FALSE(bytes.empty()) << message;
    Rs_Descriptor& type = Rig::StaticRsDescriptor();
    Rig* read = LoadBack<Rig>(bytes, type);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->JointCount(), 3);
    EXPECT_STREQ(read->JointNameText(0), "Shoulder");
    EXPECT_STREQ(read->JointNameText(1), "Elbow");
    EXPECT_STREQ(read->JointNameText(2), "Hand");
    // The root has parent -1, and every other joint has a parent with a smaller index. With that
    // order one pass from the first joint to the last can build the model pose.
    EXPECT_EQ(read->Parent(0), -1);
    EXPECT_EQ(read->Parent(1), 0);
    EXPECT_EQ(read->Parent(2), 1);
    // The hand hangs 0.5 above the elbow, whatever the elbow's turn about y.
    const vec4 hand = read->GetReferenceModelTransform(2).translation;
    // The shoulder's 2, the elbow's 1 and the hand's 0.5 add up to 3.5.
    EXPECT_NEAR(hand.y, 3.5f, 1e-5f);
    // A quaternion holds the sine of half the angle, so 90 degrees about y gives sin 45 = 0.7071.
    EXPECT_NEAR(read->GetReferenceLocalTransform(1).rotation.y, 0.70710677f, 1e-5f);
    type.manager->DestroyObject(type, read);
}

// A clip read back from its munged file gives, through the engine's
// sampler, the keyed pose at its keys, its root motion and its events.
TEST(ArtBake, AClipSamplesItsKeyedPoseAtItsKeys) {
    Asset rigAsset = Parse("Arm.Rig", kArmRig);
    rigAsset.base = "Art/Arm";
    const Asset clipAsset = Parse("Wave.Anim", kWaveClip);
    std::string message;
    AnimResource* clip = artbake::BuildClip(clipAsset, rigAsset, message);
    ASSERT_NE(clip, nullptr) << message;
    std::vector<uint8_t> bytes = artbake::MungeClip(*clip, message);
    // The clip BuildClip returned belongs to the test. It is destroyed before the load, so
    // everything checked from here on comes from the bytes.
    AnimResource::Destroy(clip);
    ASSERT_FALSE(bytes.empty()) << message;
    Rs_Descriptor& type = AnimResource::StaticRsDescriptor();
    AnimResource* read = LoadBack<AnimResource>(bytes, type);
    ASSERT_NE(read, nullptr);
    // Ten intervals at 10 frames a second last 1 s. The speeds are the clip's Move and Turn over
    // that duration: 1.5 units, and 90 degrees or 1.5708 radians, a second.
    EXPECT_FLOAT_EQ(read->Duration(), 1.0f);
    EXPECT_FLOAT_EQ(read->MotionSpeed(), 1.5f);
    EXPECT_NEAR(read->RotationSpeed(), 1.5707964f, 1e-5f);
    ASSERT_EQ(read->LoopWindows().Count(), 1u);
    // All three joints get a track although the clip keys only two; the shoulder's pose is its
    // rest pose, which the loop below checks as height 2.
    ASSERT_EQ(read->JointTrackCount(), 3);
    ASSERT_EQ(read->Events().Count(), 1u);
    // Frame 5 at 10 frames a second is 0.5 s.
    EXPECT_FLOAT_EQ(read->Events()[0].time, 0.5f);
    ASSERT_NE(read->Events()[0].event, nullptr);
    EXPECT_EQ(read->Events()[0].event->jointName, Name::Intern("Hand"));
    EXPECT_FLOAT_EQ(read->Events()[0].event->position.y, 0.1f);

    const SkeletalAnimation& animation = *read->GetAnimation();
    // A keyed turn is applied after the joint's rest rotation, so each expected elbow pose starts
    // from the rig's 90 degrees about y.
    const quat elbowRest = quat::FromAxisAngle(vec3{0, 1, 0}, 1.5707964f);
    struct Key {
        int frame;
        quat elbow;
        float handY;
    };
    // The hand rises 0.25 from frame 0 to frame 5. Frame 4 lies between those keys and gives 0.5 +
    // 0.25 * 4 / 5 = 0.7, and frame 10 is past the last one and stays at 0.75. The elbow angles
    // are its keys in radians: 45 degrees is 0.7854 and -30 is -0.5236.
    const Key keys[] = {
        {0, elbowRest, 0.5f},
        {4, elbowRest * quat::FromAxisAngle(vec3{1, 0, 0}, 0.7853982f), 0.7f},
        {10, elbowRest * quat::FromAxisAngle(vec3{0, 0, 1}, -0.5235988f), 0.75f},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.frame);
        JointTransform pose[3];
        animation.SamplePose(pose, 3, float(key.frame) / 10.0f, 3);
        // A quaternion and its negative are the same rotation, so the absolute dot product is near
        // 1 for equal rotations whichever sign the sampler returns.
        EXPECT_NEAR(std::fabs(quat::Dot(pose[1].rotation, key.elbow)), 1.0f, 1e-5f);
        EXPECT_NEAR(pose[1].translation.y, 1.0f, 1e-5f);
        EXPECT_NEAR(pose[2].translation.y, key.handY, 1e-5f);
        EXPECT_NEAR(pose[0].translation.y, 2.0f, 1e-5f);
    }
    RootMotionTransform root;
    animation.GetRootMotion(root, 0.0f, 1.0f, 0);
    // Over the whole clip the root covers all of Move, 1.5 along z, and all of Turn, whose half
    // angle again gives 0.7071. The sign is left open for the same reason as above.
    EXPECT_NEAR(root.translation.z, 1.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(root.rotation.y), 0.70710677f, 1e-4f);
    type.manager->DestroyObject(type, read);
}

// A model on a rig is written in the skinned layout: each vertex whole on
// its part's joint, its position in normalised shorts over the mesh's box,
// which the skinned shader scales back by the box's centre and half size.
TEST(ArtBake, ARiggedModelIsSkinnedOverItsBox) {
    const Asset rig = Parse("Arm.Rig", kArmRig);
    const Asset asset = Parse("M.MshSt", R"(Model {
        Rig = "Art/Arm.Rig";
        Parts = [
            { Joint = Shoulder; Shape = Box; Size = [1, 1, 1]; At = [0, 2, 0]; Material = "Art/A.Mtrl"; },
            { Joint = Hand; Shape = Box; Size = [0.5, 0.5, 0.5]; At = [0, 3.5, 0]; Material = "Art/A.Mtrl"; },
        ];
    })");
    std::vector<artbake::Subset> subsets;
    std::string message;
    // The rig is passed in to turn the parts' joint names into indices. These follow the sorted
    // order, Shoulder 0, Elbow 1 and Hand 2, and not the order of the rig's text.
    ASSERT_TRUE(artbake::BuildModel(asset, subsets, message, &rig.rig)) << message;
    ASSERT_EQ(subsets.size(), 1u);
    // Two boxes of 24 vertices share one material and so one subset. Each vertex has a joint
    // entry, in part order: the first belongs to the shoulder's box and the last to the hand's.
    ASSERT_EQ(subsets[0].joints.size(), 48u);
    EXPECT_EQ(subsets[0].joints.front(), 0);
    EXPECT_EQ(subsets[0].joints.back(), 2);
    std::vector<uint8_t> bytes = artbake::MungeMesh("Art/M.Mesh", subsets, message);
    ASSERT_FALSE(bytes.empty()) << message;

    test::DeviceManager m;
    auto* mesh = static_cast<Mesh*>(LoadMunged(bytes, Mesh::StaticRsDescriptor()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_GE(mesh->secondShort, 0);
    const VertexBufferRecord& stream = *mesh->subsets[0]->streams[0];
    EXPECT_EQ(stream.VertexType(), kVERTTYPE_Skin_Console);
    const test::Bytes raw = test::BufferBytes(stream.Device()->Buffer());
    ASSERT_EQ(raw.size(), 48u * 40u);
    // boxB is the box the positions were normalised over, so its centre and half size are what
    // undoes the packing.
    const vec3 centre = (mesh->boxB.min + mesh->boxB.max) * 0.5f;
    const vec3 half = (mesh->boxB.max - mesh->boxB.min) * 0.5f;
    // The hand's box is 0.5 high about y = 3.5, so its top is at 3.75.
    EXPECT_FLOAT_EQ(mesh->boxB.max.y, 3.75f);
    for (size_t v = 0; v < 48; ++v) {
        // A vertex takes 40 bytes here. Byte 0 is its first joint, byte 4 that joint's weight,
        // where 255 is the whole, and the packed position starts at byte 8.
        const uint8_t* k = raw.data() + v * 40;
        EXPECT_EQ(k[0], subsets[0].joints[v]);
        EXPECT_EQ(k[4], 255);
        int16_t p[3];
        // Copying avoids reading shorts through a byte pointer, which the language does not allow.
        std::memcpy(p, k + 8, sizeof p);
        const vec3& expected = subsets[0].positions[v];
        // 32767 stands for a face of the box and 0 for its centre. In y the box runs from 1.5 to
        // 3.75, centre 2.625 and half size 1.125, so a top vertex decodes to 2.625 + 1.125 = 3.75.
        // One step there is about 0.00003, well inside the tolerance.
        EXPECT_NEAR(centre.x + float(p[0]) / 32767.0f * half.x, expected.x, 1e-4f);
        EXPECT_NEAR(centre.y + float(p[1]) / 32767.0f * half.y, expected.y, 1e-4f);
        EXPECT_NEAR(centre.z + float(p[2]) / 32767.0f * half.z, expected.z, 1e-4f);
    }
    test::DestroyMesh(*m.manager, mesh);

    // The mesh set names the highest joint; a part on a joint the rig lacks
    // is refused.
    std::map<std::string, uint16_t> flags;
    EXPECT_NE(artbake::MeshSetRecord(asset, subsets, flags, message).find("MaxJoint = 2;"), std::string::npos);
    const Asset stray = Parse("M.MshSt", "Model { Rig = \"Art/Arm.Rig\"; Parts = [\n"
                                         "{ Joint = Tail; Shape = Box; Material = \"Art/A.Mtrl\"; }]; }");
    EXPECT_FALSE(artbake::BuildModel(stray, subsets, message, &rig.rig));
    EXPECT_NE(message.find("t.art:2: the rig Art/Arm.Rig has no joint Tail"), std::string::npos) << message;
}

// What only the clip and its rig together show is refused with the line of
// the clip that shows it.
TEST(ArtBake, RefusesAClipItsRigCannotPlay) {
    Asset rigAsset = Parse("Arm.Rig", kArmRig);
    // Each of these texts parses by itself, and the fault appears once BuildClip holds it against
    // the rig. In the first, 31 frames at 10 a second span 30 intervals, 3 s, where the arm rig's
    // MaxClipSeconds is 2.
    const Refusal cases[] = {
        {"Wave.Anim", "Anim {\n Rig = \"Art/Arm.Rig\"; FrameRate = 10;\n Frames = 31; }",
         "t.art:3: the clip lasts 3 s, longer than the 2 s its rig Art/Arm.Rig allows"},
        {"Wave.Anim", "Anim { Rig = \"Art/Arm.Rig\"; Frames = 5;\n Tracks = [\n { Joint = Tail; Rotate = [[0, 1, 0, 0]]; }]; }",
         "t.art:3: the rig Art/Arm.Rig has no joint Tail"},
        {"Wave.Anim", "Anim { Rig = \"Art/Arm.Rig\"; Frames = 5;\n Events = [\n { Frame = 1; Class = Elbow; }]; }",
         "t.art:3: unknown animation event class Elbow"},
        {"Wave.Anim", "Anim { Rig = \"Art/Arm.Rig\"; Frames = 5;\n Events = [\n { Frame = 1; Class = AnimEvent_LoopWindow; Sound = Thud; }]; }",
         "t.art:3: the animation event AnimEvent_LoopWindow has no Sound"},
        {"Wave.Anim", "Anim { Rig = \"Art/Arm.Rig\"; Frames = 5;\n Events = [\n { Frame = 1; Class = AnimEvent_LoopWindow; Joint = Foot; }]; }",
         "t.art:3: the rig Art/Arm.Rig has no joint Foot"},
    };
    for (const Refusal& c : cases) {
        const Asset clip = Parse(c.name, c.text);
        std::string message;
        // A refusal returns null, so there is no clip to destroy on this path.
        EXPECT_EQ(artbake::BuildClip(clip, rigAsset, message), nullptr) << c.text;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// An event's own attributes are single words: a list, or a value that
// could close the record it is written into, is refused while parsing.
TEST(ArtBake, RefusesAnEventAttributeThatIsNotOneWord) {
    // The second value, written out without its quotes, would read as a Sound of Thud followed by
    // a separate Loop key.
    for (const char* value : {"[Thud, Bang]", "\"Thud; Loop = true\""}) {
        Asset asset;
        std::string message;
        const std::string text = std::string("Anim { Rig = \"Art/Arm.Rig\"; Frames = 5;\n Events = [\n { Frame = 1; "
                                             "Class = AnimEvent_LoopWindow; Sound = ") + value + "; }]; }";
        EXPECT_FALSE(artbake::ParseAsset("t.art", "Wave.Anim", text, asset, message)) << value;
        EXPECT_NE(message.find("an event's Sound must be one name, number or path"), std::string::npos) << message;
    }
}

// J0 is the root and J1 to J48 hang below it in one chain, 49 joints in all. The rig is sound
// apart from its count, so nothing else can cause the refusal, which is reported at the line of
// the Joints key.
TEST(ArtBake, RefusesARigOfTooManyJoints) {
    std::string joints = "{ Name = J0; },\n";
    for (int i = 1; i <= 48; ++i)
        joints += "{ Name = J" + std::to_string(i) + "; Parent = J" + std::to_string(i - 1) + "; },\n";
    Asset asset;
    std::string message;
    EXPECT_FALSE(artbake::ParseAsset("t.art", "R.Rig", "Rig {\n Joints = [\n" + joints + "]; }", asset, message));
    EXPECT_NE(message.find("t.art:2: too many joints: 49 where a rig holds 48"), std::string::npos) << message;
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

// A model file's meshes join the part's subset: node transforms, the part's
// placement, UVs with v down the texture and the file's winding kept.
TEST(ArtBake, AModelFileJoinsItsPartsSubset) {
    test::TempFolder art;
    // A unit square at z = 0, counter-clockwise seen from +z, with v running upwards as OBJ files
    // have it. Its single four-cornered face has to become two triangles.
    art.Write("P/Quad.obj",
              "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
              "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    // No description is written at this path. It tells the baker which folder Quad.obj is named
    // from, while the text comes from the argument.
    const std::string file = art.Path() + "/P/M.MshSt.art";
    Asset asset;
    std::string message;
    ASSERT_TRUE(artbake::ParseAsset(file, "P/M.MshSt",
                                    "Model { Parts = [\n { Shape = Box; Material = \"Art/A.Mtrl\"; },\n"
                                    " { Shape = File; File = \"Quad.obj\"; At = [0, 0, 2]; Material = \"Art/A.Mtrl\"; }]; }",
                                    asset, message))
        << message;
    std::vector<artbake::Subset> subsets;
    ASSERT_TRUE(artbake::BuildModel(asset, subsets, message)) << message;
    ASSERT_EQ(subsets.size(), 1u);
    const artbake::Subset& s = subsets[0];
    // The box comes first with 24 vertices and 36 indices, and the quad adds four vertices and two
    // triangles.
    ASSERT_EQ(s.positions.size(), 24u + 4u);
    ASSERT_EQ(s.indices.size(), 36u + 6u);
    // The import may order the quad's vertices as it likes, so the UVs are looked up by position
    // instead of by index.
    std::map<std::pair<float, float>, std::pair<float, float>> uvAt;
    for (size_t i = 24; i < s.positions.size(); ++i) {
        // The file's square lies at z = 0, so this 2 is the part's At.
        EXPECT_EQ(s.positions[i].z, 2.0f);
        uvAt[{s.positions[i].x, s.positions[i].y}] = s.uvs[i];
    }
    using UV = std::pair<float, float>;
    // Each v is turned over: the lower left corner, (0, 0) in the file, reads (0, 1), and the
    // upper left, (0, 1) in the file, reads (0, 0).
    EXPECT_EQ(uvAt, (std::map<UV, UV>{{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}, {{1, 1}, {1, 0}}, {{0, 1}, {0, 0}}}));
    for (size_t i = 36; i < s.indices.size(); i += 3) {
        // The file counts its vertices from its own start, so its indices must be moved past the
        // box's 24. Left as they were, these triangles would use the box's corners.
        EXPECT_GE(s.indices[i], 24u);
        const vec3 a = s.positions[s.indices[i]], b = s.positions[s.indices[i + 1]], c = s.positions[s.indices[i + 2]];
        // A positive z means the face still looks along the file's normal, 0 0 1.
        EXPECT_GT(vec3::Cross(b - a, c - a).z, 0.0f);
    }
    EXPECT_FALSE(artbake::MungeMesh("Art/P/M.Mesh", subsets, message).empty()) << message;
}

// The model file is opened when the model is built and not when its description is parsed, so
// every case here parses and is refused by BuildModel, with the line of the part that names the
// file.
TEST(ArtBake, RefusesAModelFileItCannotUse) {
    test::TempFolder art;
    art.Write("P/Broken.gltf", "{ \"asset\": { \"version\": \"2.0\" }, \"meshes\": [");
    art.Write("P/Thing.fbx", "");
    art.Write("P/Lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
    // 21846 triangles with three corners of their own hold 65538 vertices; one triangle fewer
    // would give exactly 65535 and fit.
    std::string many;
    for (int i = 0; i < 21846; ++i)  // 65538 vertices, none shared
        many += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) +
                " 0 1\n";
    for (int i = 0; i < 21846; ++i)
        many += "f " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) +
                "\n";
    art.Write("P/Many.obj", many);
    const std::pair<const char*, const char*> cases[] = {
        {"Missing.gltf", "M.MshSt.art:2: Missing.gltf: no such file"},
        {"Broken.gltf", "M.MshSt.art:2: Broken.gltf: cannot be read as a model ("},
        {"Thing.fbx", "M.MshSt.art:2: Thing.fbx: is no glTF (.gltf, .glb) or OBJ (.obj) file"},
        {"Lines.obj", "M.MshSt.art:2: Lines.obj: holds no triangles"},
        {"Many.obj", "M.MshSt.art:2: Many.obj: holds 65538 vertices, more than 65535"},
    };
    for (const auto& [model, expected] : cases) {
        Asset asset;
        std::string message;
        ASSERT_TRUE(artbake::ParseAsset(art.Path() + "/P/M.MshSt.art", "P/M.MshSt",
                                        std::string("Model { Parts = [\n { Shape = File; File = \"") + model +
                                            "\"; Material = \"Art/A.Mtrl\"; }]; }",
                                        asset, message))
            << message;
        std::vector<artbake::Subset> subsets;
        EXPECT_FALSE(artbake::BuildModel(asset, subsets, message)) << model;
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
}

// A model's files stay inside the art folder: no absolute name, no way out
// through "..", no glTF buffer beside it; an OBJ file's positions and a
// glTF file's vertex accessors are counted against the cap, and every file's
// bytes against theirs, before the import builds anything.
TEST(ArtBake, AModelReadsNothingOutsideTheArtFolder) {
    // The art folder sits one level down, so the folder outside is a real neighbour with readable
    // files. The ways out are then refused for where they lead, not because nothing is there.
    test::TempFolder top;
    // A small glTF of one triangle: three positions of three 4-byte floats make the 36 bytes of
    // its buffer. Inside.gltf and Leaks.gltf differ only in the uri put in here.
    const auto gltf = [](const std::string& uri) {
        return "{\"asset\": {\"version\": \"2.0\"}, \"buffers\": [{\"uri\": \"" + uri +
               "\", \"byteLength\": 36}], \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 36}], "
               "\"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\", "
               "\"min\": [0, 0, 0], \"max\": [1, 1, 0]}], \"meshes\": [{\"primitives\": [{\"attributes\": "
               "{\"POSITION\": 0}}]}], \"nodes\": [{\"mesh\": 0}], \"scenes\": [{\"nodes\": [0]}], \"scene\": 0}";
    };
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The length is given because the floats contain zero bytes, at which a plain C string would
    // end.
    const std::string bin(reinterpret_cast<const char*>(triangle), sizeof triangle);
    top.Write("outside/gem.bin", bin);
    top.Write("outside/Gem.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    top.Write("Art/P/gem.bin", bin);
    top.Write("Art/P/Inside.gltf", gltf("gem.bin"));
    top.Write("Art/P/Leaks.gltf", gltf("../../outside/gem.bin"));
    std::string huge = gltf("gem.bin");
    huge.replace(huge.find("\"count\": 3"), 11, "\"count\": 70000");
    top.Write("Art/P/Huge.gltf", huge);
    // The file's one face uses three of these 70000 positions, so a count of the vertices in use
    // would let it through.
    std::string positions;
    for (int i = 0; i < 70000; ++i)
        positions += "v 0 0 " + std::to_string(i) + "\n";
    top.Write("Art/P/Spare.obj", positions + "f 1 2 3\n");
    // The model is a single good triangle; the size comes from the comment after it. 17 << 20 is
    // 17825792 spaces, and the other 34 characters make 17825826 bytes, past the cap of 16 << 20.
    top.Write("Art/P/Big.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n#" + std::string(17 << 20, ' ') + "\n");
    const std::string outsideObj = top.Path() + "/outside/Gem.obj";
    // A null message marks the case that must build. It shows that a glTF buffer inside the art
    // folder is accepted, so the refusals do not come from external buffers as such.
    const std::pair<std::string, const char*> cases[] = {
        {"Inside.gltf", nullptr},
        {"Leaks.gltf", "Leaks.gltf: reads "},
        {"../../outside/Gem.obj", "../../outside/Gem.obj: lies outside the art folder"},
        {outsideObj, "Gem.obj: a model file is named relative to its description"},
        {"Spare.obj", "Spare.obj: holds 70000 vertices, more than 65535"},
        {"Huge.gltf", "Huge.gltf: holds 70000 vertices, more than 65535"},
        {"Big.obj", "Big.obj: holds 17825826 bytes, more than 16777216"},
    };
    for (const auto& [model, expected] : cases) {
        Asset asset;
        std::string message;
        // This path and the name P/M.MshSt are all that places the art folder: it is Art, one
        // level above P. Two steps up from P therefore already leave it.
        ASSERT_TRUE(artbake::ParseAsset(top.Path() + "/Art/P/M.MshSt.art", "P/M.MshSt",
                                        "Model { Parts = [\n { Shape = File; File = \"" + model +
                                            "\"; Material = \"Art/A.Mtrl\"; }]; }",
                                        asset, message))
            << message;
        std::vector<artbake::Subset> subsets;
        // The build must succeed exactly when no message is expected.
        EXPECT_EQ(artbake::BuildModel(asset, subsets, message), expected == nullptr) << model << ": " << message;
        if (expected != nullptr) {
            EXPECT_NE(message.find(expected), std::string::npos) << message;
        }
    }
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
    // The texture, the material and the model's first part are good, so a baker that wrote as it
    // went could have left files here before it met the missing material.
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));

    // This replaces the faulty model, and the clip then brings the next fault, a rig the folder
    // does not have yet.
    art.Write("P/M.MshSt.art", "Model { Parts = [{ Shape = Box; Material = \"Art/P/A.Mtrl\"; }]; }");
    art.Write("P/W.Anim.art", "Anim {\n Rig = \"Art/P/Arm.Rig\"; }");
    EXPECT_FALSE(artbake::BakeFolder(art.Path(), out.Path(), message));
    EXPECT_NE(message.find("W.Anim.art:2: Art/P/Arm.Rig is no rig of the art"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));

    // With the rig in place nothing is missing. The output folder is still empty, so every file
    // found below comes from this one bake.
    art.Write("P/Arm.Rig.art", kArmRig);
    ASSERT_TRUE(artbake::BakeFolder(art.Path(), out.Path(), message)) << message;
    // Lines are sorted by resource name. Materials and mesh sets are listed as records, the others
    // with a munged file ending in .~c. The single model description gives two lines: M.Mesh holds
    // the geometry, and M.MshSt joins it to its materials.
    EXPECT_EQ(out.Read("Art.manifest"),
              "# Made by artbake from the art descriptions; packed by rspack.\n"
              "Art/P/A.Mtrl Material 2 record:Art/P/A.Mtrl\n"
              "Art/P/Arm.Rig Rig - Art/P/Arm.Rig.~c\n"
              "Art/P/M.Mesh Mesh - Art/P/M.Mesh.~c\n"
              "Art/P/M.MshSt MeshSet 2 record:Art/P/M.MshSt\n"
              "Art/P/T.Txtr Texture - Art/P/T.Txtr.~c\n"
              "Art/P/W.Anim AnimResource - Art/P/W.Anim.~c\n");
    for (const char* file : {"Art/P/A.Mtrl", "Art/P/M.Mesh.~c", "Art/P/M.MshSt", "Art/P/T.Txtr.~c",
                             "Art/P/Arm.Rig.~c", "Art/P/W.Anim.~c"})
        EXPECT_FALSE(out.Read(file).empty()) << file;
    EXPECT_NE(out.Read("Art/P/M.MshSt").find("Mesh = \"Art/P/M.Mesh\"; Materials = [\"Art/P/A.Mtrl\"]"),
              std::string::npos);
}

// Under another prefix, a description whose name carries an extension of
// its own is packed under that name, the one the engine asks for.
TEST(ArtBake, APrefixAndAnOwnExtensionNameTheResource) {
    test::TempFolder art;
    test::TempFolder out;
    // The type suffix .Txtr is dropped where the name before it has an extension, giving
    // White.dds, and kept where it has none, giving Plain.Txtr.
    art.Write("C/White.dds.Txtr.art", "Texture { Size = 2; Colours = [[1, 1, 1]]; }");
    art.Write("C/Plain.Txtr.art", "Texture { Size = 2; Colours = [[1, 1, 1]]; }");
    // The material refers to the texture by its packed name, without .Txtr.
    art.Write("C/Lit.Mtrl.art", "Material { Textures = { Diffuse = \"Renderer/C/White.dds\"; }; }");
    std::string message;
    // The last argument takes the place of Art both in the resource names and in the name of the
    // manifest.
    ASSERT_TRUE(artbake::BakeFolder(art.Path(), out.Path(), message, "Renderer")) << message;
    EXPECT_EQ(out.Read("Renderer.manifest"),
              "# Made by artbake from the art descriptions; packed by rspack.\n"
              "Renderer/C/Lit.Mtrl Material 2 record:Renderer/C/Lit.Mtrl\n"
              "Renderer/C/Plain.Txtr Texture - Renderer/C/Plain.Txtr.~c\n"
              "Renderer/C/White.dds Texture - Renderer/C/White.dds.~c\n");
    EXPECT_FALSE(out.Read("Renderer/C/White.dds.~c").empty());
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
        // The name is the path below the art folder without .art, with forward slashes on every
        // platform, as in Pickups/T.MshSt.
        const std::string name = fs::relative(entry.path(), YX_ART_SOURCES).replace_extension().generic_string();
        Asset asset;
        std::string message;
        ASSERT_TRUE(artbake::ParseAsset(entry.path().string(), name, text, asset, message)) << message;
        if (asset.kind == Asset::kTexture) {
            EXPECT_LE(asset.texture.size, 256u) << name;
        }
        std::vector<artbake::Subset> subsets;
        // This runs for every kind of asset, so a texture, material, rig or clip has to pass
        // through BuildModel without an error too.
        ASSERT_TRUE(artbake::BuildModel(asset, subsets, message)) << message;
        size_t triangles = 0;
        for (const auto& s : subsets)
            triangles += s.indices.size() / 3;
        EXPECT_LT(triangles, 5000u) << name;
        models += asset.kind == Asset::kModel;
    }
    // Guards against a wrong or empty folder, where the loop would check nothing and still pass.
    EXPECT_GE(models, 4);
}

// Every mesh set, rig and clip the prototypes and the gameplay records
// (stances, combos, items, outfits, the lobby's rules) name is one the art
// describes.
TEST(ArtBake, EveryMeshSetRigAndClipTheDataNamesIsDescribed) {
    namespace fs = std::filesystem;
    // The Data and Gameplay folders lie beside the art folder, so they are reached through its
    // parent.
    const fs::path art(YX_ART_SOURCES);
    // The first group takes the value of a MeshSet or Rig key, the second any quoted Art path
    // ending in .Anim, whatever its key. MeshSet = "Art/P/M.MshSt" gives P/M.MshSt, which must be
    // described by P/M.MshSt.art.
    const std::regex named("(?:MeshSet|Rig) = \"Art/([^\"]*)\"|\"Art/([^\"]*\\.Anim)\"");
    int names = 0;
    std::vector<fs::path> files;
    for (const char* folder : {"Data", "Gameplay"})
        for (const auto& entry : fs::recursive_directory_iterator(art.parent_path() / folder))
            files.push_back(entry.path());
    for (const fs::path& path : files) {
        const std::string extension = path.extension().string();
        // Only these kinds of file are searched. A new kind of record that names art has to be
        // added here, or its names go unchecked.
        if (extension != ".proto" && extension != ".Stnce" && extension != ".CbAnm" && extension != ".MItem" &&
            extension != ".Outft" && extension != ".LRuls")
            continue;
        std::string text;
        ASSERT_TRUE(textnode::ReadWholeFile(path.string(), text));
        for (auto m = std::sregex_iterator(text.begin(), text.end(), named); m != std::sregex_iterator(); ++m) {
            // Only one of the two groups takes part in a match, so the one that matched is used.
            const std::string resource = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
            // A missing description does not stop the loop, so one run lists every name that has
            // none.
            EXPECT_TRUE(fs::is_regular_file(art / (resource + ".art")))
                << path.filename() << " names Art/" << resource << ", which data/art does not describe";
            ++names;
        }
    }
    // Fails when the pattern or the folders no longer match the data, which would otherwise leave
    // the loop with too little to check.
    EXPECT_GE(names, 20);
}

}  // namespace
}  // namespace Yx
