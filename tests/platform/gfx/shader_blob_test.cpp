/*
 * Tests a shader blob's round trip through WriteShaderBlob and ParseShaderBlob, then the numbering
 * of vertex attributes. Parsing reports success as a null pointer and failure as a non-null one,
 * so the refusal test only needs to damage a good blob and look for a non-null answer. The
 * attribute test runs lists of usage and index pairs through VertexAttributeLocation and checks
 * that no two pairs of one list share a location.
 */
#include "platform/gfx/shader_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace Yx::gfx {
namespace {

TEST(ShaderBlob, WrittenBlobsParseBack) {
    const char text[] = "void main() {}";
    Array<uint8_t> blob;
    // The terminating zero is left out: 14 characters go in, and the blob is the header plus 14
    // bytes.
    ASSERT_TRUE(WriteShaderBlob(ShaderStage::kPixel, text, sizeof text - 1, blob));
    ASSERT_EQ(blob.Count(), kShaderBlobHeaderBytes + sizeof text - 1);
    // Only the first two words are compared: the four letters, then the stage, which is 1 for a
    // pixel shader. The length word at byte 8 is covered by the parse below.
    EXPECT_EQ(std::memcmp(blob.Data(), "GLSL\x01\0\0\0", 8), 0);  // little-endian words
    ShaderBlobView view;
    ASSERT_EQ(ParseShaderBlob(blob.Data(), blob.Count(), view), nullptr);
    EXPECT_EQ(view.stage, ShaderStage::kPixel);
    // The view gives a pointer and a length, so the string is built from both and does not rely on
    // a terminator.
    EXPECT_EQ(std::string(view.text, view.length), text);
}

TEST(ShaderBlob, FramesThatDoNotHoldAreRefused) {
    Array<uint8_t> good;
    WriteShaderBlob(ShaderStage::kVertex, "x", 1, good);
    struct Row {
        const char* name;
        uint32_t index;  // byte changed (past the end: the blob is cut instead)
        uint8_t value;
    };
    // The good blob holds one byte of text, so its length word is 1. Changing byte 8 to 2 claims
    // one byte too many; changing byte 11, the top byte, to 1 claims 0x01000001 bytes. Index 100
    // lies past the end and selects the cut.
    const Row rows[] = {
        {"magic", 0, 'g'},
        {"stage 2", 4, 2},
        {"length longer than the blob", 8, 2},
        {"length past 1 MiB", 11, 1},
        {"cut inside the header", 100, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps the damage to one place, so a refusal can only come from
        // that row's change.
        Array<uint8_t> blob = good;
        uint32_t bytes = blob.Count();
        if (row.index < bytes)
            blob[row.index] = row.value;
        else
            bytes = kShaderBlobHeaderBytes - 1;
        ShaderBlobView view;
        EXPECT_NE(ParseShaderBlob(blob.Data(), bytes, view), nullptr);
    }
}

TEST(VertexAttributeLocation, TheRenderersLayoutsEachGetDistinctLocations) {
    using U = DeclUsage;
    using Layout = std::initializer_list<std::pair<DeclUsage, uint32_t>>;
    const Layout layouts[] = {
        // Full meshes and skins.
        {{U::kPosition, 0},
         {U::kNormal, 0},
         {U::kTangent, 0},
         {U::kTexCoord, 0},
         {U::kTexCoord, 1},
         {U::kColour, 0},
         {U::kColour, 1},
         {U::kBlendIndices, 0},
         {U::kBlendWeight, 0}},
        // Particles and ambient meshes: binormal-typed data.
        {{U::kBinormal, 0}, {U::kBinormal, 1}, {U::kBinormal, 2}, {U::kBinormal, 4}},
        // Ribbons.
        {{U::kPosition, 0}, {U::kTexCoord, 0}, {U::kTexCoord, 1}, {U::kTexCoord, 2}, {U::kColour, 0}},
        // Exported memory: eight positions.
        {{U::kPosition, 0},
         {U::kPosition, 1},
         {U::kPosition, 2},
         {U::kPosition, 3},
         {U::kPosition, 4},
         {U::kPosition, 5},
         {U::kPosition, 6},
         {U::kPosition, 7}},
        // Screen passes.
        {{U::kPositionT, 0}, {U::kTexCoord, 0}, {U::kColour, 1}},
    };
    for (const Layout& layout : layouts) {
        // One bit for each location taken, cleared for each layout because different layouts may
        // reuse a location.
        uint32_t used = 0;
        for (const auto& [usage, index] : layout) {
            const int32_t location = VertexAttributeLocation(usage, index);
            // Both bounds are asserted before the shift below, since shifting by -1 would be
            // undefined.
            ASSERT_GE(location, 0);
            ASSERT_LT(location, static_cast<int32_t>(kAttributeLocationCount));
            EXPECT_EQ(used & (1u << location), 0u) << "usage " << static_cast<int>(usage) << " index " << index;
            used |= 1u << location;
        }
    }
    // A pair that has no location gives -1.
    EXPECT_EQ(VertexAttributeLocation(DeclUsage::kNormal, 1), -1);
    EXPECT_EQ(VertexAttributeLocation(DeclUsage::kTexCoord, 8), -1);
}

}  // namespace
}  // namespace Yx::gfx
