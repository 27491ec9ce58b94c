// Vertex formats: the element layout and stride of a vertex, and the static
// format that each VertexFormatType value selects.
//
// The static formats are built from constant element tables on first use and
// never change; their strides are also a compile-time table. Threading: any
// thread may read them.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "render/device/render_enums.h"

namespace Yx {

// Usages of a vertex element (what it feeds). 1 and any value not listed
// mean position.
enum VertexElementUsage : uint32_t {
    kVEU_Position = 1,
    kVEU_Colour = 2,
    kVEU_Normal = 3,
    kVEU_Tangent = 4,
    kVEU_TexCoord = 5,
    kVEU_BlendIndices = 6,
    kVEU_BlendWeight = 7,
    kVEU_Binormal = 8,
    kVEU_PositionT = 11,
};

// Component types and their bytes per component. Types 2, 4, 6 and 7 have no
// device type; type 10 is a packed 10-10-10 normalised vector of 4 bytes.
enum VertexComponentType : uint32_t {
    kVCT_Float = 0,          // 4
    kVCT_Half = 1,           // 2
    kVCT_Unmapped2 = 2,      // 1, no device type
    kVCT_Short = 3,          // 2
    kVCT_Unmapped4 = 4,      // 4, no device type
    kVCT_UByte = 5,          // 1
    kVCT_Unmapped6 = 6,      // 2, no device type
    kVCT_Unmapped7 = 7,      // 4, no device type
    kVCT_Colour = 8,         // 4 (one component: four bytes)
    kVCT_Dec3N = 9,          // 4
    kVCT_PackedNormal = 10,  // 4, declared as a packed 10-10-10 vector
    kVCT_ShortN = 11,        // 2
    kVCT_UByteN = 12,        // 1
};

// Bytes per component of a type; 0 above 12.
inline constexpr uint32_t VertexComponentBytes(uint32_t type) {
    constexpr uint8_t kBytes[] = {4, 2, 1, 2, 4, 1, 2, 4, 4, 4, 4, 2, 1};
    return type < sizeof kBytes ? kBytes[type] : 0;
}

// One vertex attribute: four 32-bit words in this order.
struct VertexElement {
    uint32_t usage = kVEU_Position;
    uint32_t usageIndex = 0;  // only the low byte is used
    uint32_t type = kVCT_Float;
    uint32_t count = 0;

    constexpr uint32_t Bytes() const { return VertexComponentBytes(type) * count; }
    bool operator==(const VertexElement&) const = default;
};
static_assert(sizeof(VertexElement) == 16);

// An element layout: its elements in order, its stride (the sum of their
// sizes) and a flag byte (1 in every static format).
struct VertexFormat {
    Array<VertexElement> elements{kMEMTAG_Mesh};
    uint32_t stride = 0;
    uint8_t flag = 1;

    // Empties the format (flag 1), appends copies of count elements and sums
    // their sizes into the stride.
    void Init(uint32_t count, const VertexElement* table);
};

// True when both lists have the same number of elements and every element
// is equal in all four words.
bool VertexElementListsEqual(const Array<VertexElement>& a, const Array<VertexElement>& b);

// The static format of a vertex type (0 to 20; 18 shares 17's); null for any
// other value.
const VertexFormat* GetVertexFormat(int32_t vertexType);
// The stride of a vertex type in bytes; 0 for a value outside 0 to 20.
uint32_t GetVertexStride(int32_t vertexType);

}  // namespace Yx
