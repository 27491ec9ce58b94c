// A minimal munged mesh written by hand, field by field, little-endian: one
// material (written as its bare reference word), one subset of one stream
// of three position vertices, three 16-bit indices, two joints and no
// groups. Built without the project's writer, so that a reader and writer
// sharing a mistake cannot hide it.
#pragma once
#include <cstddef>
#include <cstdint>

#define YX_FIXTURE_U32(v) \
    uint8_t((v) & 0xFF), uint8_t(((v) >> 8) & 0xFF), uint8_t(((v) >> 16) & 0xFF), uint8_t(((v) >> 24) & 0xFF)

namespace Yx::test {

// clang-format off
inline constexpr uint8_t kMinimalMeshStructure[] = {
    // The mesh chunk.
    YX_FIXTURE_U32(0x6D657368),  // "mesh"
    YX_FIXTURE_U32(0),           // version
    YX_FIXTURE_U32(0x3F800000), YX_FIXTURE_U32(0x40000000), YX_FIXTURE_U32(0x40400000),  // sphere 1, 2, 3
    YX_FIXTURE_U32(0x40800000),                                                          // radius 4
    YX_FIXTURE_U32(0xBF800000), YX_FIXTURE_U32(0xBF800000), YX_FIXTURE_U32(0xBF800000),  // box A -1
    YX_FIXTURE_U32(0x3F800000), YX_FIXTURE_U32(0x3F800000), YX_FIXTURE_U32(0x3F800000),  // to 1
    YX_FIXTURE_U32(0xC0000000), YX_FIXTURE_U32(0xC0000000), YX_FIXTURE_U32(0xC0000000),  // box B -2
    YX_FIXTURE_U32(0x40000000), YX_FIXTURE_U32(0x40000000), YX_FIXTURE_U32(0x40000000),  // to 2
    YX_FIXTURE_U32(0x3F000000), YX_FIXTURE_U32(0x3E800000),  // floats 0.5, 0.25
    YX_FIXTURE_U32(0x6D74726C),  // "mtrl"
    YX_FIXTURE_U32(1),           // material count
    YX_FIXTURE_U32(0x51),        // the material: row 5
    YX_FIXTURE_U32(1),           // subset count
    // The subset chunk (offset 96).
    YX_FIXTURE_U32(0x73627374),  // "sbst"
    YX_FIXTURE_U32(0),           // material index
    YX_FIXTURE_U32(1),           // stream count
    YX_FIXTURE_U32(0x44585642),  // "DXVB" (offset 108)
    YX_FIXTURE_U32(3),           // vertex count
    0,                           // kind: managed
    YX_FIXTURE_U32(5),           // vertex type: position, 12 bytes (offset 117)
    YX_FIXTURE_U32(0),           // group count (offset 121)
    YX_FIXTURE_U32(0x44584942),  // "DXIB"
    YX_FIXTURE_U32(0),           // 16-bit indices
    YX_FIXTURE_U32(3),           // index count (offset 133)
    YX_FIXTURE_U32(2),           // triangle list
    2, 1, 4,                     // two joints: 1 and 4
    YX_FIXTURE_U32(0), YX_FIXTURE_U32(0), YX_FIXTURE_U32(0), YX_FIXTURE_U32(0x3F800000),  // sphere 0, radius 1
    YX_FIXTURE_U32(0), YX_FIXTURE_U32(0), YX_FIXTURE_U32(0),                              // box 0
    YX_FIXTURE_U32(0x3F800000), YX_FIXTURE_U32(0x3F800000), YX_FIXTURE_U32(0),            // to (1, 1, 0)
    YX_FIXTURE_U32(3),           // depth-bias level
    7, 8,                        // the two carried bytes
    YX_FIXTURE_U32(0x40000000),  // the carried float, 2
    1, 0, 1, 0, 1,               // five flag bytes
    1,                           // rigid skinning
    // The mesh chunk's end.
    0xFE, 0xFF,                  // second short, -2
    0x05, 0x00,                  // first short, 5
};

// Three positions (0,0,0), (1,0,0), (0,1,0), then the indices 0, 1, 2.
inline constexpr uint8_t kMinimalMeshData[] = {
    YX_FIXTURE_U32(0), YX_FIXTURE_U32(0), YX_FIXTURE_U32(0),
    YX_FIXTURE_U32(0x3F800000), YX_FIXTURE_U32(0), YX_FIXTURE_U32(0),
    YX_FIXTURE_U32(0), YX_FIXTURE_U32(0x3F800000), YX_FIXTURE_U32(0),
    0, 0, 1, 0, 2, 0,
};
// clang-format on

// Where fields lie, for the corrupt variants.
inline constexpr size_t kMinimalMaterialCountAt = 84;
inline constexpr size_t kMinimalSubsetCountAt = 92;
inline constexpr size_t kMinimalSubsetTagAt = 96;
inline constexpr size_t kMinimalMaterialIndexAt = 100;
inline constexpr size_t kMinimalStreamCountAt = 104;
inline constexpr size_t kMinimalVertexTagAt = 108;
inline constexpr size_t kMinimalVertexCountAt = 112;
inline constexpr size_t kMinimalVertexTypeAt = 117;
inline constexpr size_t kMinimalGroupCountAt = 121;
inline constexpr size_t kMinimalIndexCountAt = 133;
inline constexpr size_t kMinimalLastIndexAt = 40;  // in the data stream

}  // namespace Yx::test

#undef YX_FIXTURE_U32
