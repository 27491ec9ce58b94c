/*
 * Compares the static vertex formats with what the device is told about them: sizes, offsets,
 * types and usages. A format is looked up by type number, and the manager turns it into a
 * declaration or refuses it. Strides are checked both against the sum of the elements and against
 * literal numbers, since a wrong element would change the sum and the format together. The last
 * test covers the element comparison by itself, without a device.
 */
#include "render/device/vertex_format.h"

#include <gtest/gtest.h>

#include "platform/gfx/gfx_resource.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_device_test_support.h"
#include "render/device/vertex_declaration.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A running total, so callers compare values taken before and after a call.
uint64_t DeclarationsMade(const gfx::ValidatingDevice& device) {
    return device.TotalCounters().creations[uint32_t(gfx::ResourceKind::kVertexDeclaration)];
}

TEST(VertexFormat, EveryStaticFormatIsDeclaredAsItsDataLiesOrRefused) {
    test::DeviceManager m;
    for (int32_t type = 0; type < kVertexFormatTypeCount; ++type) {
        const VertexFormat* format = GetVertexFormat(type);
        ASSERT_NE(format, nullptr) << type;
        // Elements lie one after another without padding, so the sum of their sizes must be the
        // stride.
        uint32_t end = 0;
        for (const VertexElement& element : format->elements)
            end += element.Bytes();
        EXPECT_EQ(format->stride, end) << type;
        EXPECT_EQ(GetVertexStride(type), end) << type;
        EXPECT_EQ(format->flag, 1u);

        // The validating device refuses any element that passes its stride;
        // the export layouts (17 and 18) have types no device reads and are
        // refused before the device is asked.
        const uint64_t creations = DeclarationsMade(*m.device);
        test::TraceCapture capture;
        VertexDeclarationRecord* record = m->GetVertexDeclaration(type);
        const bool exported = type == kVERTTYPE_MemExport || type == 18;
        // The two export types must give null and exactly one error; all others must give a record
        // and none.
        EXPECT_EQ(record == nullptr, exported) << type;
        EXPECT_EQ(capture.ErrorCount(), exported ? 1 : 0) << type;
        if (exported) {
            EXPECT_EQ(DeclarationsMade(*m.device), creations);
        } else {
            ASSERT_NE(record->DeviceDeclaration(), nullptr) << type;
            EXPECT_EQ(record->DeviceDeclaration()->StreamStride(0), format->stride);
        }
    }
    // Out-of-range types, one below and one at the end of the table, give null, and the stride of
    // such a type is 0. Callers can therefore use stride 0 as the sign of an unknown type.
    EXPECT_EQ(GetVertexFormat(kVERTTYPE_NONE), nullptr);
    EXPECT_EQ(GetVertexFormat(kVertexFormatTypeCount), nullptr);
    EXPECT_EQ(GetVertexStride(21), 0u);
    EXPECT_EQ(GetVertexFormat(18), GetVertexFormat(18));
    // Types 17 and 18 have equal element lists, whether or not they are the same object.
    EXPECT_TRUE(VertexElementListsEqual(GetVertexFormat(18)->elements, GetVertexFormat(17)->elements));
}

TEST(VertexFormat, StridesAreThoseOfTheFormatTable) {
    // Indexed by vertex type, 0 (Munge) to 20 (Lighting); 18 shares 17's.
    const uint32_t strides[kVertexFormatTypeCount] = {96, 60, 32, 80, 40, 12, 36, 28, 16, 32, 16,
                                                      8,  64, 80, 32, 24, 16, 64, 64, 16, 4};
    for (int32_t type = 0; type < kVertexFormatTypeCount; ++type)
        EXPECT_EQ(GetVertexStride(type), strides[type]) << type;
    // Ties two names to their rows as well as the numbers. The stride 4 occurs just once in the
    // table, so Lighting moving to another row would fail here.
    EXPECT_EQ(GetVertexStride(kVERTTYPE_Skin_Expand), 80u);
    EXPECT_EQ(GetVertexStride(kVERTTYPE_Lighting), 4u);
}

// The position is three floats, 12 bytes, so the colour starts at 12; its 4 bytes bring the stride
// to 16.
TEST(VertexFormat, DebugLineIsAPositionThenAColourInStreamZero) {
    test::DeviceManager m;
    VertexDeclarationRecord* record = m->GetVertexDeclaration(kVERTTYPE_DebugLine);
    ASSERT_NE(record, nullptr);
    const gfx::VertexDeclaration* declaration = record->DeviceDeclaration();
    ASSERT_NE(declaration, nullptr);
    ASSERT_EQ(declaration->ElementCount(), 2u);
    const gfx::VertexElement& position = declaration->Elements()[0];
    const gfx::VertexElement& colour = declaration->Elements()[1];
    EXPECT_EQ(position.stream, 0u);
    EXPECT_EQ(position.offset, 0u);
    EXPECT_EQ(position.type, gfx::DeclType::kFloat3);
    EXPECT_EQ(position.usage, gfx::DeclUsage::kPosition);
    EXPECT_EQ(colour.stream, 0u);
    EXPECT_EQ(colour.offset, 12u);
    EXPECT_EQ(colour.type, gfx::DeclType::kColour);
    EXPECT_EQ(colour.usage, gfx::DeclUsage::kColour);
    EXPECT_EQ(declaration->StreamStride(0), 16u);
}

// Normal and tangent take 4 bytes each as kDec3N, where three floats would take 12. The sizes 8,
// 4, 4, 8, 4 and 4 give the offsets below and add up to the stride of 32.
TEST(VertexFormat, ConsoleMeshNormalsArePacked) {
    test::DeviceManager m;
    VertexDeclarationRecord* record = m->GetVertexDeclaration(kVERTTYPE_Mesh_Console);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(GetVertexStride(kVERTTYPE_Mesh_Console), 32u);
    const gfx::VertexDeclaration* declaration = record->DeviceDeclaration();
    ASSERT_NE(declaration, nullptr);
    ASSERT_EQ(declaration->ElementCount(), 6u);
    // The stream is left out because all six elements are on stream 0. The usage index tells the
    // two colours apart.
    struct Entry {
        uint16_t offset;
        gfx::DeclType type;
        gfx::DeclUsage usage;
        uint8_t usageIndex;
    };
    const Entry expected[] = {
        {0, gfx::DeclType::kHalf4, gfx::DeclUsage::kPosition, 0},
        {8, gfx::DeclType::kDec3N, gfx::DeclUsage::kNormal, 0},
        {12, gfx::DeclType::kDec3N, gfx::DeclUsage::kTangent, 0},
        {16, gfx::DeclType::kHalf4, gfx::DeclUsage::kTexCoord, 0},
        {24, gfx::DeclType::kColour, gfx::DeclUsage::kColour, 0},
        {28, gfx::DeclType::kColour, gfx::DeclUsage::kColour, 1},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        const gfx::VertexElement& e = declaration->Elements()[i];
        EXPECT_EQ(e.stream, 0u) << i;
        EXPECT_EQ(e.offset, expected[i].offset) << i;
        EXPECT_EQ(e.type, expected[i].type) << i;
        EXPECT_EQ(e.usage, expected[i].usage) << i;
        EXPECT_EQ(e.usageIndex, expected[i].usageIndex) << i;
    }
}

TEST(VertexElementListsEqual, ComparesEveryWordOfEveryElement) {
    VertexFormat a;
    VertexFormat b;
    // Two elements of three floats, 12 bytes each, hence the stride of 24 below.
    const VertexElement two[] = {{1, 0, 0, 3}, {3, 0, 0, 3}};
    a.Init(2, two);
    b.Init(2, two);
    EXPECT_TRUE(VertexElementListsEqual(a.elements, b.elements));
    EXPECT_EQ(a.stride, 24u);
    // Usage, type and count still match, so the lists differ in a single word.
    b.elements[1].usageIndex = 1;
    EXPECT_FALSE(VertexElementListsEqual(a.elements, b.elements));
    // Now b is a prefix of a: the elements they share are equal and the length alone makes the
    // difference.
    b.Init(1, two);
    EXPECT_FALSE(VertexElementListsEqual(a.elements, b.elements));
    // Init replaces the earlier contents, and a count of 0 may come with a null pointer. Two empty
    // lists are equal.
    a.Init(0, nullptr);
    b.Init(0, nullptr);
    EXPECT_TRUE(VertexElementListsEqual(a.elements, b.elements));
}

}  // namespace
}  // namespace Yx
