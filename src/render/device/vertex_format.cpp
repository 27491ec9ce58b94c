/*
 * Keeps the element layout of each vertex type as a constant table and derives two things from it:
 * strides summed at compile time and VertexFormat objects built once at run time. kTables links a
 * type to its layout purely by position, so its order has to follow the type values. Both
 * derivations add up VertexElement::Bytes, which keeps GetVertexStride in step with the stride
 * inside the format that GetVertexFormat returns.
 */
#include "render/device/vertex_format.h"

#include <cstring>

namespace Yx {

namespace {

// Elements written {usage, usage index, component type, count}.
constexpr VertexElement kMungeElements[] = {{1, 0, 0, 3}, {3, 0, 0, 3}, {4, 0, 0, 3}, {5, 0, 0, 4}, {5, 1, 0, 4},
                                            {2, 0, 8, 1}, {2, 1, 8, 1}, {6, 0, 5, 4}, {7, 0, 0, 4}};
constexpr VertexElement kMeshExpandElements[] = {{1, 0, 0, 3}, {3, 0, 0, 3}, {4, 0, 0, 3},
                                                 {5, 0, 0, 4}, {2, 0, 8, 1}, {2, 1, 8, 1}};
// Same usages as the table above in smaller types: half floats and packed vectors give 8 + 4 + 4 +
// 8 + 4 + 4 = 32 bytes instead of 60.
constexpr VertexElement kMeshConsoleElements[] = {{1, 0, 1, 4}, {3, 0, 10, 1}, {4, 0, 10, 1},
                                                  {5, 0, 1, 4}, {2, 0, 8, 1},  {2, 1, 8, 1}};
constexpr VertexElement kSkinExpandElements[] = {{1, 0, 0, 3}, {3, 0, 0, 3}, {4, 0, 0, 3}, {5, 0, 0, 4},
                                                 {2, 0, 8, 1}, {2, 1, 8, 1}, {6, 0, 5, 4}, {7, 0, 0, 4}};
// List order sets the offsets: blend indices and weights take 4 bytes each, so the position starts
// at byte 8 here, not at 0.
constexpr VertexElement kSkinConsoleElements[] = {{6, 0, 5, 4},  {7, 0, 12, 4}, {1, 0, 11, 4}, {5, 0, 1, 4},
                                                  {3, 0, 10, 1}, {4, 0, 10, 1}, {2, 0, 8, 1},  {2, 1, 8, 1}};
constexpr VertexElement kPositionElements[] = {{1, 0, 0, 3}};
constexpr VertexElement kMorphElements[] = {{1, 0, 0, 3}, {3, 0, 0, 3}, {4, 0, 0, 3}};
constexpr VertexElement kDebugTriElements[] = {{1, 0, 0, 3}, {3, 0, 0, 3}, {2, 0, 8, 1}};
constexpr VertexElement kDebugLineElements[] = {{1, 0, 0, 3}, {2, 0, 8, 1}};
constexpr VertexElement kUtilityElements[] = {{1, 0, 0, 3}, {3, 0, 0, 3}, {5, 0, 0, 2}};
constexpr VertexElement kQuadTerrainElements[] = {{1, 0, 5, 4}, {3, 0, 0, 3}};
constexpr VertexElement kQuadTerrainConsoleElements[] = {{1, 0, 5, 4}, {3, 0, 10, 1}};
// The usage index skips 3, but offsets follow list order, so the gap costs no bytes: the last
// element starts at 48 and the stride is 64.
constexpr VertexElement kParticleElements[] = {{8, 0, 0, 4}, {8, 1, 0, 4}, {8, 2, 0, 4}, {8, 4, 0, 4}};
constexpr VertexElement kRibbonElements[] = {{1, 0, 0, 4}, {5, 0, 0, 4}, {5, 1, 0, 4}, {5, 2, 0, 4}, {2, 0, 0, 4}};
constexpr VertexElement kFurElements[] = {{1, 0, 1, 4}, {3, 0, 1, 4}, {4, 0, 1, 4}, {5, 0, 1, 4}};
constexpr VertexElement kAmbMeshExpandElements[] = {{8, 0, 8, 1}, {8, 1, 0, 3}, {8, 2, 1, 2}, {8, 4, 8, 1}};
constexpr VertexElement kAmbMeshConsoleElements[] = {{8, 0, 8, 1}, {8, 1, 10, 1}, {8, 2, 1, 2}, {8, 4, 8, 1}};
// Component type 6 has no device type, so CreateDeviceDeclaration answers false for this layout.
// Its stride is still defined: 8 elements of 4 x 2 bytes make 64.
constexpr VertexElement kMemExportElements[] = {{1, 0, 6, 4}, {1, 1, 6, 4}, {1, 2, 6, 4}, {1, 3, 6, 4},
                                                {1, 4, 6, 4}, {1, 5, 6, 4}, {1, 6, 6, 4}, {1, 7, 6, 4}};
constexpr VertexElement kDeferredLightElements[] = {{1, 0, 0, 4}};
constexpr VertexElement kLightingElements[] = {{2, 1, 8, 1}};

struct ElementTable {
    const VertexElement* elements;
    uint32_t count;
};

// N is deduced from the array, so the count follows when a table gains or loses an element.
template <size_t N>
constexpr ElementTable Table(const VertexElement (&elements)[N]) {
    return {elements, uint32_t(N)};
}

// Indexed by vertex type; 18 has no name and shares 17's table.
constexpr ElementTable kTables[kVertexFormatTypeCount] = {
    Table(kMungeElements),         Table(kMeshExpandElements),     Table(kMeshConsoleElements),
    Table(kSkinExpandElements),    Table(kSkinConsoleElements),    Table(kPositionElements),
    Table(kMorphElements),         Table(kDebugTriElements),       Table(kDebugLineElements),
    Table(kUtilityElements),       Table(kQuadTerrainElements),    Table(kQuadTerrainConsoleElements),
    Table(kParticleElements),      Table(kRibbonElements),         Table(kFurElements),
    Table(kAmbMeshExpandElements), Table(kAmbMeshConsoleElements), Table(kMemExportElements),
    Table(kMemExportElements),     Table(kDeferredLightElements),  Table(kLightingElements),
};

constexpr uint32_t SumBytes(const ElementTable& table) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < table.count; ++i)
        sum += table.elements[i].Bytes();
    return sum;
}

// Wraps the array because a function can't return a plain one, and MakeStrides has to return it at
// compile time.
struct StrideTable {
    uint32_t strides[kVertexFormatTypeCount] = {};
};

constexpr StrideTable MakeStrides() {
    StrideTable table;
    for (int32_t type = 0; type < kVertexFormatTypeCount; ++type)
        table.strides[type] = SumBytes(kTables[type]);
    return table;
}

// Being a compile-time constant, it can be read during static initialisation, before the formats
// exist. A changed element table that alters a stride stops the build at the assertion below.
constexpr StrideTable kStrides = MakeStrides();

// The strides the formats are known by.
static_assert(kStrides.strides[kVERTTYPE_Munge] == 96 && kStrides.strides[kVERTTYPE_Mesh_Expand] == 60 &&
              kStrides.strides[kVERTTYPE_Mesh_Console] == 32 && kStrides.strides[kVERTTYPE_Skin_Expand] == 80 &&
              kStrides.strides[kVERTTYPE_Skin_Console] == 40 && kStrides.strides[kVERTTYPE_Position] == 12 &&
              kStrides.strides[kVERTTYPE_Morph] == 36 && kStrides.strides[kVERTTYPE_DebugTri] == 28 &&
              kStrides.strides[kVERTTYPE_DebugLine] == 16 && kStrides.strides[kVERTTYPE_Utility] == 32 &&
              kStrides.strides[kVERTTYPE_QuadTerrain] == 16 && kStrides.strides[kVERTTYPE_QuadTerrain_Console] == 8 &&
              kStrides.strides[kVERTTYPE_Particle] == 64 && kStrides.strides[kVERTTYPE_Ribbon] == 80 &&
              kStrides.strides[kVERTTYPE_Fur] == 32 && kStrides.strides[kVERTTYPE_AmbMesh_Expand] == 24 &&
              kStrides.strides[kVERTTYPE_AmbMesh_Console] == 16 && kStrides.strides[kVERTTYPE_MemExport] == 64 &&
              kStrides.strides[18] == 64 && kStrides.strides[kVERTTYPE_DeferredLight] == 16 &&
              kStrides.strides[kVERTTYPE_Lighting] == 4);

struct StaticFormats {
    VertexFormat formats[kVertexFormatTypeCount];

    StaticFormats() {
        for (int32_t type = 0; type < kVertexFormatTypeCount; ++type)
            formats[type].Init(kTables[type].count, kTables[type].elements);
    }
};

// The local static is built on the first call, even one from another file's static initialiser
// that runs before s_staticFormats. The language lets one thread build it while others wait.
const StaticFormats& Formats() {
    static const StaticFormats s_formats;
    return s_formats;
}

// Built during static initialisation, so that no later reader races the build.
[[maybe_unused]] const StaticFormats& s_staticFormats = Formats();

}  // namespace

// table must not point into this format's own elements, which are emptied first. A count of 0
// leaves an empty list with stride 0 and doesn't read table.
void VertexFormat::Init(uint32_t count, const VertexElement* table) {
    elements.ClearKeepStorage();
    elements.SetTag(kMEMTAG_Mesh);
    flag = 1;
    stride = 0;
    // Room is reserved up front so the pushes need not grow the array step by step.
    elements.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        elements.PushBack(table[i]);
        stride += table[i].Bytes();
    }
}

// Comparing raw bytes works because an element is four 32-bit words without padding. Order counts,
// and stride and flag are left out. Empty lists skip memcmp, whose pointers must be valid even for
// zero bytes.
bool VertexElementListsEqual(const Array<VertexElement>& a, const Array<VertexElement>& b) {
    return a.Count() == b.Count() &&
           (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), a.Count() * sizeof(VertexElement)) == 0);
}

// The caller doesn't own the result, which points into the static formats and stays put. Types 17
// and 18 give different pointers with equal contents, so compare layouts with
// VertexElementListsEqual rather than by address.
const VertexFormat* GetVertexFormat(int32_t vertexType) {
    return IsVertexFormatType(vertexType) ? &Formats().formats[vertexType] : nullptr;
}

// Reads the compile-time table and so never triggers the building of the formats. Test for 0
// before dividing by the result.
uint32_t GetVertexStride(int32_t vertexType) {
    return IsVertexFormatType(vertexType) ? kStrides.strides[vertexType] : 0;
}

}  // namespace Yx
