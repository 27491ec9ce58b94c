/*
 * Checks what RegisterRenderEnums leaves in the registries, from two sides. One test looks up
 * single entries, name to value and value to name, and compares entry counts; the other walks the
 * whole enum registry and checks the sequence of types and texture formats. The registries are
 * shared by both tests and only the first calls the registration, so the second reads whatever is
 * registered by the time it runs.
 */
#include "render/device/render_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "object/reflection/enum_registry.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

TEST(RegisterRenderEnums, NamesReadBackAndGapsStayUnnamed) {
    // The counts further down are exact, so a repeated call that added its entries again would
    // show there.
    RegisterRenderEnums();  // repeatable
    struct Named {
        const std::type_info& type;
        const char* name;
        int32_t value;
    };
    const Named named[] = {
        {typeid(TextureType), "kTEXTYPE_Volume", 2},
        {typeid(TextureFormat), "kTEXFMT_8888", 0},
        // Registered after larger values; they still read.
        {typeid(TextureFormat), "kTEXFMT_G16R16", 20},
        {typeid(TextureFormat), "kTEXFMT_G32R32F", 23},
        {typeid(TextureFormat), "kTEXFMT_DXN_SWIZZLE_GGGR", 37},
        {typeid(BlendModes), "kBLEND_Min", 8},
        {typeid(LayerBlendMode), "kLBM_LuminanceMask", 1},
        {typeid(ShaderVars::MaterialDebugType), "kMDT_TintSpecular", 67},
        {typeid(ShaderVars::MaterialDebugType), "kMDT_SSAO", 122},
        {typeid(VertexFormatType), "kVERTTYPE_NONE", -1},
        {typeid(VertexFormatType), "kVERTTYPE_Lighting", 20},
    };
    for (const Named& n : named)
        EXPECT_EQ(EnumRegistry::FindValuesByName(n.type, n.name), n.value) << n.name;

    struct Gap {
        const std::type_info& type;
        int32_t value;
    };
    // A value without a name must answer null. 29 lies between registered formats such as 23 and
    // 37, so a plain range check could not give this answer.
    for (const Gap& gap : {Gap{typeid(TextureFormat), 29}, Gap{typeid(BlendModes), 7},
                           Gap{typeid(VertexFormatType), 18}, Gap{typeid(ShaderVars::MaterialDebugType), 117}})
        EXPECT_EQ(EnumRegistry::FindName(gap.type, gap.value), nullptr) << gap.value;

    // Formats from 0 to 37 are 38 values, less the gap at 29: 37. Vertex formats from -1 to 20 are
    // 22, less the gap at 18: 21.
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(TextureFormat)), 37u);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(ShaderVars::MaterialDebugType)), 53u);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(VertexFormatType)), 21u);
}

TEST(RegisterRenderEnums, RegistersTheMungeParameterTypesAndTheSixInOrder) {
    EXPECT_NE(TypeRegistry::FindByName("TextureRsMgr::MungeParams"), nullptr);
    EXPECT_NE(TypeRegistry::FindByName("MeshRsMgr::MungeParams"), nullptr);

    struct Order {
        std::vector<std::string> types;
        std::vector<std::string> textureFormats;
    } order;
    const std::type_info* six[] = {&typeid(TextureType),
                                   &typeid(TextureFormat),
                                   &typeid(BlendModes),
                                   &typeid(LayerBlendMode),
                                   &typeid(ShaderVars::MaterialDebugType),
                                   &typeid(VertexFormatType)};
    EnumRegistry::ForEachValue(
        [](void* context, const std::type_info& type, const Name& name, int32_t) {
            auto* o = static_cast<Order*>(context);
            // Neighbouring values of one type collapse into one entry. A type visited in two
            // separate runs would be listed twice and break the count of six.
            if (o->types.empty() || o->types.back() != type.name())
                o->types.push_back(type.name());
            if (type == typeid(TextureFormat))
                o->textureFormats.push_back(name.CStr());
        },
        &order);
    std::vector<std::string> seen;
    // Drops other registered enums but keeps the visiting order, so unrelated registrations cannot
    // disturb the comparison.
    for (const std::string& type : order.types)
        for (const std::type_info* wanted : six)
            if (type == wanted->name())
                seen.push_back(type);
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(seen[i], six[i]->name()) << i;
    ASSERT_EQ(order.textureFormats.size(), 37u);
    // The walk follows registration order, not numeric order: value 20 stands at index 31.
    EXPECT_EQ(order.textureFormats[30], "kTEXFMT_D24FS8");
    EXPECT_EQ(order.textureFormats[31], "kTEXFMT_G16R16");
    EXPECT_EQ(order.textureFormats[32], "kTEXFMT_G32R32F");
}

}  // namespace
}  // namespace Yx
