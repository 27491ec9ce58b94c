/*
 * Turns DDS bytes into a level list and back, with one format table serving both directions.
 * Reading copies the header into an array of words, matches the pixel format against the table,
 * builds a description and points each level into the caller's bytes without copying texels.
 * Writing runs the same description check, then emits the header and appends each level's rows
 * tightly packed. Functions report failure as a reason string and success as null, and keep no
 * state between calls.
 */
#include "platform/gfx/dds_codec.h"

#include <cstring>

#include "core/stream.h"
#include "platform/gfx/gfx_format.h"

namespace Yx::gfx {
namespace {

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsPixelFormatSize = 32;
// 31 words, so the highest index named below, 27, stays inside the array. Words without a name are
// ignored on reading and written as zero.
constexpr uint32_t kDdsHeaderWords = kDdsHeaderSize / 4;

// Word indices of the header (after the magic).
enum DdsWord : uint32_t {
    kWordSize = 0,
    kWordFlags = 1,
    kWordHeight = 2,
    kWordWidth = 3,
    kWordPitchOrLinearSize = 4,
    kWordDepth = 5,
    kWordMipCount = 6,
    // Counted from after the magic, so word 18 sits at file byte 4 + 18 x 4 = 76.
    kWordFormatSize = 18,
    kWordFormatFlags = 19,
    kWordFourCc = 20,
    kWordBitCount = 21,
    kWordRedMask = 22,
    kWordGreenMask = 23,
    kWordBlueMask = 24,
    kWordAlphaMask = 25,
    kWordCaps = 26,
    kWordCaps2 = 27,
};

// Header flags.
constexpr uint32_t kHeaderCaps = 0x1;
constexpr uint32_t kHeaderHeight = 0x2;
constexpr uint32_t kHeaderWidth = 0x4;
constexpr uint32_t kHeaderPitch = 0x8;
constexpr uint32_t kHeaderPixelFormat = 0x1000;
constexpr uint32_t kHeaderMipCount = 0x20000;
constexpr uint32_t kHeaderLinearSize = 0x80000;
constexpr uint32_t kHeaderDepth = 0x800000;

// Pixel format flags.
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kPfBumpLuminance = 0x40000;
constexpr uint32_t kPfBumpDuDv = 0x80000;

// Caps.
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;  // +X, -X, +Y, -Y, +Z, -Z
constexpr uint32_t kCaps2Volume = 0x200000;

// The first character lands in the lowest byte: 'D', 'X', 'T', '1' gives 0x31545844. The casts
// through uint8_t keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// One format as files carry it: with kPfFourCc the code is written as the
// FourCC word; otherwise the flags, bit count and masks are, and the code
// (the format's number in the container's numbering) is only accepted on
// reading, as some writers put it there.
struct DdsFormatEntry {
    Format format;
    uint32_t code;
    uint32_t flags;
    uint32_t bits;
    uint32_t masks[4];  // red, green, blue, alpha (U, V, W, Q and U, V, L for the signed formats)
};

// Flags are compared as a whole on reading, so they must list exactly the kind bits a file
// carries: kA8R8G8B8 and kX8R8G8B8 share bit count and colour masks and are told apart by
// kPfAlphaPixels. Rows with kPfFourCc leave bits and masks zero because neither direction uses
// them.
constexpr DdsFormatEntry kDdsFormats[] = {
    {Format::kA8R8G8B8, 21, kPfRgb | kPfAlphaPixels, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    {Format::kX8R8G8B8, 22, kPfRgb, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {Format::kR5G6B5, 23, kPfRgb, 16, {0xF800, 0x07E0, 0x001F, 0}},
    {Format::kX1R5G5B5, 24, kPfRgb, 16, {0x7C00, 0x03E0, 0x001F, 0}},
    {Format::kA1R5G5B5, 25, kPfRgb | kPfAlphaPixels, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
    {Format::kA4R4G4B4, 26, kPfRgb | kPfAlphaPixels, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    {Format::kA8, 28, kPfAlpha, 8, {0, 0, 0, 0xFF}},
    {Format::kA2R10G10B10, 35, kPfRgb | kPfAlphaPixels, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
    {Format::kA16B16G16R16, 36, kPfFourCc, 0, {}},
    {Format::kL8, 50, kPfLuminance, 8, {0xFF, 0, 0, 0}},
    {Format::kX8L8V8U8, 62, kPfBumpLuminance, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}},
    {Format::kQ8W8V8U8, 63, kPfBumpDuDv, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
    {Format::kV16U16, 64, kPfBumpDuDv, 32, {0x0000FFFF, 0xFFFF0000, 0, 0}},
    {Format::kL16, 81, kPfLuminance, 16, {0xFFFF, 0, 0, 0}},
    {Format::kR16F, 111, kPfFourCc, 0, {}},
    {Format::kG16R16F, 112, kPfFourCc, 0, {}},
    {Format::kA16B16G16R16F, 113, kPfFourCc, 0, {}},
    {Format::kR32F, 114, kPfFourCc, 0, {}},
    {Format::kA32B32G32R32F, 116, kPfFourCc, 0, {}},
    {Format::kDXT1, FourCc('D', 'X', 'T', '1'), kPfFourCc, 0, {}},
    {Format::kDXT3, FourCc('D', 'X', 'T', '3'), kPfFourCc, 0, {}},
    {Format::kDXT5, FourCc('D', 'X', 'T', '5'), kPfFourCc, 0, {}},
};

// The answer points into the constant table, so it stays valid for the whole run. Null doubles as
// the test for a format that DDS files do not carry.
const DdsFormatEntry* EntryOf(Format format) {
    for (const DdsFormatEntry& entry : kDdsFormats)
        if (entry.format == format)
            return &entry;
    return nullptr;
}

// The format of a pixel-format block (words kWordFormatFlags onwards), or
// null with the reason.
const DdsFormatEntry* MatchPixelFormat(const uint32_t* h, const char** reason) {
    // The FourCC bit takes precedence: once it is set, the bit count, the masks and the other
    // flags are not looked at.
    const uint32_t flags = h[kWordFormatFlags];
    if (flags & kPfFourCc) {
        const uint32_t code = h[kWordFourCc];
        // Searches mask formats too, so a code word of 21 reads as kA8R8G8B8 although the writer
        // would describe that format by masks.
        for (const DdsFormatEntry& entry : kDdsFormats)
            if (entry.code == code)
                return &entry;
        *reason =
            code == FourCc('D', 'X', '1', '0') ? "the extended header is not supported" : "an unknown FourCC code";
        return nullptr;
    }
    // Restricts the comparison to the bits that tell formats apart, so other flag bits in a file
    // do not prevent a match.
    constexpr uint32_t kKinds = kPfAlphaPixels | kPfAlpha | kPfRgb | kPfLuminance | kPfBumpLuminance | kPfBumpDuDv;
    for (const DdsFormatEntry& entry : kDdsFormats) {
        if ((entry.flags & kPfFourCc) || (flags & kKinds) != entry.flags || h[kWordBitCount] != entry.bits)
            continue;
        // The alpha mask counts only where the file says it has alpha.
        const bool alpha = (flags & (kPfAlphaPixels | kPfAlpha)) != 0;
        // A file with flags 0x40, 32 bits and the usual colour masks matches kX8R8G8B8 even if its
        // alpha mask word holds 0xFF000000. With flags 0x41 the same words match kA8R8G8B8, and
        // there the alpha mask must agree.
        if (h[kWordRedMask] == entry.masks[0] && h[kWordGreenMask] == entry.masks[1] &&
            h[kWordBlueMask] == entry.masks[2] && (!alpha || h[kWordAlphaMask] == entry.masks[3]))
            return &entry;
    }
    *reason = "an unsupported pixel format";
    return nullptr;
}

// The shape checks readers and writers share; fills totalBytes (every level
// of every face).
const char* CheckDescription(const DdsDescription& d, uint64_t& totalBytes) {
    // Callers rely on this test: after a null answer WriteDdsHeader dereferences EntryOf without
    // checking it again.
    if (EntryOf(d.format) == nullptr)
        return "a format DDS files do not carry";
    if (d.kind != ResourceKind::kTexture && d.kind != ResourceKind::kCubeTexture &&
        d.kind != ResourceKind::kVolumeTexture)
        return "not a texture kind";
    if (d.kind == ResourceKind::kCubeTexture && d.width != d.height)
        return "a cube whose faces are not square";
    if (d.kind != ResourceKind::kVolumeTexture && d.depth != 1)
        return "a depth other than 1 outside a volume";
    // Met when writing; ReadDds has already turned a count of 0 into 1.
    if (d.levels == 0)
        return "no levels";
    TextureShape shape;
    if (const char* problem = CheckTextureShape(d.kind, d.format, d.width, d.height, d.depth, d.levels, shape))
        return problem;
    // Set on success alone, so a caller must not use the total after a refusal.
    totalBytes = shape.totalBytes;
    return nullptr;
}

}  // namespace

bool IsDdsFormat(Format format) { return EntryOf(format) != nullptr; }

const char* ReadDds(const uint8_t* bytes, size_t size, DdsImage& image) {
    // Emptied before the first check, so each early return leaves an image without levels.
    image.images.Clear();
    // Also what keeps size - kDdsHeaderBytes further down from wrapping below zero.
    if (bytes == nullptr || size < kDdsHeaderBytes)
        return "shorter than the header";
    // The reader spans 4 + 124 = 128 bytes, which the magic and the 31 words use up exactly.
    MemReader reader(bytes, kDdsHeaderBytes);
    uint32_t magic = 0;
    uint32_t h[kDdsHeaderWords] = {};
    reader.SerializeU32(magic);
    for (uint32_t& word : h)
        reader.SerializeU32(word);
    if (magic != kDdsMagic)
        return "not a DDS file";
    if (h[kWordSize] != kDdsHeaderSize)
        return "the header size is not 124";
    if (h[kWordFormatSize] != kDdsPixelFormatSize)
        return "the pixel format size is not 32";
    const char* reason = nullptr;
    const DdsFormatEntry* entry = MatchPixelFormat(h, &reason);
    if (entry == nullptr)
        return reason;

    DdsDescription d;
    d.format = entry->format;
    d.width = h[kWordWidth];
    d.height = h[kWordHeight];
    d.levels = h[kWordMipCount] == 0 ? 1 : h[kWordMipCount];
    const uint32_t caps2 = h[kWordCaps2];
    if ((caps2 & kCaps2Cube) && (caps2 & kCaps2Volume))
        return "both a cube and a volume";
    if (caps2 & kCaps2Cube) {
        // All six face bits must be set, since the level walk below assumes six complete chains in
        // the data.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return "a cube without all six faces";
        d.kind = ResourceKind::kCubeTexture;
    } else if (caps2 & kCaps2Volume) {
        d.kind = ResourceKind::kVolumeTexture;
        // The depth word counts for volumes alone; for other kinds it is ignored and the depth
        // stays 1.
        d.depth = h[kWordDepth];
    }
    uint64_t total = 0;
    if (const char* problem = CheckDescription(d, total))
        return problem;
    // Compared in this form so that nothing is added to a size taken from the file. Once it holds,
    // the walk below cannot leave the buffer.
    if (total > size - kDdsHeaderBytes)
        return "the levels reach past the data";

    // Sized after the description has passed its checks, so a wild level count in the header never
    // reaches the allocation.
    if (image.images.TryResize(d.FaceCount() * d.levels) == false)
        return "no memory for the level list";
    // Follows the file order, which is also the order DdsImage::Level indexes. For a 4 x 4
    // kA8R8G8B8 texture with three levels the levels take 64, 16 and 4 bytes, so they start at
    // file bytes 128, 192 and 208.
    const uint8_t* p = bytes + kDdsHeaderBytes;
    DdsLevel* out = image.images.Data();
    for (uint32_t face = 0; face < d.FaceCount(); ++face) {
        for (uint32_t level = 0; level < d.levels; ++level) {
            const uint32_t w = LevelExtent(d.width, level);
            out->bytes = p;
            out->rowPitch = RowPitch(d.format, w);
            p += LevelBytes(d.format, w, LevelExtent(d.height, level), LevelExtent(d.depth, level));
            ++out;
        }
    }
    // Assigned last: a refused file leaves the previous description in place beside an emptied
    // level list.
    image.description = d;
    return nullptr;
}

const char* WriteDdsHeader(const DdsDescription& d, Array<uint8_t>& out) {
    uint64_t total = 0;
    if (const char* problem = CheckDescription(d, total))
        return problem;
    const DdsFormatEntry& entry = *EntryOf(d.format);
    const bool compressed = IsCompressedFormat(d.format);
    const bool volume = d.kind == ResourceKind::kVolumeTexture;
    const bool cube = d.kind == ResourceKind::kCubeTexture;

    uint32_t h[kDdsHeaderWords] = {};
    h[kWordSize] = kDdsHeaderSize;
    // Block formats state the byte size of the top level, others the pitch of its rows; the flag
    // chosen here must agree with the value stored in kWordPitchOrLinearSize.
    h[kWordFlags] = kHeaderCaps | kHeaderHeight | kHeaderWidth | kHeaderPixelFormat |
                    (compressed ? kHeaderLinearSize : kHeaderPitch) | (d.levels > 1 ? kHeaderMipCount : 0) |
                    (volume ? kHeaderDepth : 0);
    h[kWordHeight] = d.height;
    h[kWordWidth] = d.width;
    // Both fit: the shape check keeps a level within 2^31 bytes.
    h[kWordPitchOrLinearSize] =
        compressed ? static_cast<uint32_t>(LevelBytes(d.format, d.width, d.height, 1)) : RowPitch(d.format, d.width);
    h[kWordDepth] = volume ? d.depth : 0;
    h[kWordMipCount] = d.levels;
    h[kWordFormatSize] = kDdsPixelFormatSize;
    h[kWordFormatFlags] = entry.flags;
    // Mirrors MatchPixelFormat, so a header written here reads back as the same format.
    if (entry.flags & kPfFourCc) {
        h[kWordFourCc] = entry.code;
    } else {
        h[kWordBitCount] = entry.bits;
        h[kWordRedMask] = entry.masks[0];
        h[kWordGreenMask] = entry.masks[1];
        h[kWordBlueMask] = entry.masks[2];
        h[kWordAlphaMask] = entry.masks[3];
    }
    // A 2D texture with one level gets 0x1000, a cube with one level 0x1008, and any kind with
    // more levels 0x401008.
    h[kWordCaps] = kCapsTexture | (d.levels > 1 ? kCapsComplex | kCapsMipMap : 0) | (cube || volume ? kCapsComplex : 0);
    h[kWordCaps2] = cube ? kCaps2Cube | kCaps2AllFaces : (volume ? kCaps2Volume : 0);

    // Built apart and appended in one step, so a failure does not leave part of a header in out.
    ArrayWriter writer;
    uint32_t magic = kDdsMagic;
    writer.SerializeU32(magic);
    for (uint32_t& word : h)
        writer.SerializeU32(word);
    if (out.Append(writer.Bytes().Data(), writer.Bytes().Count()) < 0)
        return "no memory for the header";
    return nullptr;
}

// Each slice start is computed from the base in 64 bits, and bytes between rowBytes and the pitch
// are neither read nor written. The two areas must not overlap, as rows go through memcpy.
void CopyTexelRows(uint8_t* to, uint32_t toPitch, uint64_t toSlicePitch, const uint8_t* from, uint32_t fromPitch,
                   uint64_t fromSlicePitch, uint32_t rowBytes, uint32_t rowCount, uint32_t slices) {
    for (uint32_t slice = 0; slice < slices; ++slice) {
        uint8_t* t = to + slice * toSlicePitch;
        const uint8_t* f = from + slice * fromSlicePitch;
        for (uint32_t row = 0; row < rowCount; ++row, t += toPitch, f += fromPitch)
            std::memcpy(t, f, rowBytes);
    }
}

const char* WriteDds(const DdsImage& image, Array<uint8_t>& out) {
    // The image's levels must not point into out, which is emptied and may be reallocated before
    // they are read.
    out.Clear();
    const DdsDescription& d = image.description;
    uint64_t total = 0;
    if (const char* problem = CheckDescription(d, total))
        return problem;
    // Guards the image.Level calls below, which index the list by face and level.
    if (image.images.Count() != d.FaceCount() * d.levels)
        return "the level list does not match the description";
    // Summed in 64 bits, so the narrowing cast in the reserve below loses nothing.
    if (total + kDdsHeaderBytes > kArrayMaxCount)
        return "too large for one byte array";
    if (!out.Reserve(static_cast<uint32_t>(total + kDdsHeaderBytes)))
        return "no memory for the file";
    if (const char* problem = WriteDdsHeader(d, out))
        return problem;
    for (uint32_t face = 0; face < d.FaceCount(); ++face) {
        for (uint32_t level = 0; level < d.levels; ++level) {
            const DdsLevel& source = image.Level(face, level);
            const uint32_t w = LevelExtent(d.width, level);
            const uint32_t rowBytes = RowPitch(d.format, w);
            const uint32_t rowCount = RowCount(d.format, LevelExtent(d.height, level));
            // A wider pitch is fine, since the padding is dropped in the copy. Clearing out keeps
            // a half-written file from reaching the caller.
            if (source.bytes == nullptr || source.rowPitch < rowBytes) {
                out.Clear();
                return "a level without texels or with a short row pitch";
            }
            const uint32_t slices = LevelExtent(d.depth, level);
            // Kept as an offset, and the pointer is taken after the resize. The 32-bit size
            // product below is one level's part of the total already held to the array limit.
            const uint32_t at = out.Count();
            out.Resize(at + rowBytes * rowCount * slices);  // within the reserve
            CopyTexelRows(out.Data() + at, rowBytes, uint64_t(rowBytes) * rowCount, source.bytes, source.rowPitch,
                          uint64_t(source.rowPitch) * rowCount, rowBytes, rowCount, slices);
        }
    }
    return nullptr;
}

}  // namespace Yx::gfx
