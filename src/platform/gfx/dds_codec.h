// DDS containers, the image files that texture payloads carry: the public
// layout (the magic "DDS ", a 124-byte header holding a 32-byte pixel
// format, then every level of every face), read and written for the
// layer's colour formats. Pixel formats travel as bit masks, as FourCC
// codes (the block formats) or as the numeric codes of the formats that
// masks cannot describe (A16B16G16R16 and the floating formats); a file in
// any other format is refused. Levels are stored tightly packed: rows of
// texels (of 4 x 4 blocks for block formats), a volume's slices one after
// the other, a cube's faces in the order +X, -X, +Y, -Y, +Z, -Z, each with
// its whole chain.
//
// Threading: plain functions over buffers the caller owns.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

// The magic and the header before the first level.
inline constexpr uint32_t kDdsHeaderBytes = 128;

// What a DDS file holds.
struct DdsDescription {
    ResourceKind kind = ResourceKind::kTexture;  // kTexture, kCubeTexture or kVolumeTexture
    Format format = Format::kUnknown;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;  // 1 unless a volume; halves with the levels like the sides
    uint32_t levels = 1;

    uint32_t FaceCount() const { return kind == ResourceKind::kCubeTexture ? kCubeFaceCount : 1; }
};

// One level of one face: its first row, and the bytes from one row (of
// blocks) to the next, at least the tight pitch (RowPitch of gfx_format.h).
// A volume level's slices follow one another, each rowPitch x RowCount bytes.
struct DdsLevel {
    const uint8_t* bytes = nullptr;
    uint32_t rowPitch = 0;
};

// A DDS file's description and where its levels are. Read images point into
// the bytes they were read from; images to write point wherever the caller
// keeps them. Neither owns the texels.
struct DdsImage {
    DdsDescription description;
    // FaceCount() x levels entries, face by face.
    Array<DdsLevel> images;

    const DdsLevel& Level(uint32_t face, uint32_t level) const { return images[face * description.levels + level]; }
};

// Whether DDS files can carry the format.
bool IsDdsFormat(Format format);

// Reads the file of size bytes. Checks the magic, the header and pixel
// format sizes, the pixel format, sides 1-16384 (a volume's 1-2048, depth
// included), a cube's six square faces, sides of block formats that are
// multiples of 4, at most the whole chain of levels (a count of 0 reads as
// 1), every size in 64-bit arithmetic, at most 2^31 bytes in all, and the
// levels against the bytes present; bytes after the last level are ignored.
// Answers null and fills image, or the reason (image then holds no levels).
const char* ReadDds(const uint8_t* bytes, size_t size, DdsImage& image);

// The header of a file of description, appended to out. Answers null, or
// the reason the description cannot be written (out then unchanged).
const char* WriteDdsHeader(const DdsDescription& description, Array<uint8_t>& out);

// Replaces out with the file of image: the header, then each level's rows
// tightly packed. Answers null, or the reason (a description a reader would
// refuse, missing level pointers, a file above the byte array's limit).
const char* WriteDds(const DdsImage& image, Array<uint8_t>& out);

// Copies rowCount rows of rowBytes, slices times, from rows pitch bytes
// apart and slices slicePitch bytes apart into to (toPitch and toSlicePitch
// likewise): the repacking between files, images and locks.
void CopyTexelRows(uint8_t* to, uint32_t toPitch, uint64_t toSlicePitch, const uint8_t* from, uint32_t fromPitch,
                   uint64_t fromSlicePitch, uint32_t rowBytes, uint32_t rowCount, uint32_t slices);

}  // namespace Yx::gfx
