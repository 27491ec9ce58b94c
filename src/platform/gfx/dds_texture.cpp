/*
 * Creates device textures from DDS bytes and saves them back, with one template per direction
 * shared by 2D, cube and volume textures. Small overloads hide how each type is created, locked
 * and unlocked. Loading parses the bytes, settles the level count, creates the texture and fills
 * it face by face, taking levels from the file while they last and box-filtering the rest from the
 * level above. Saving writes the header first and then appends each locked level in the same
 * order. The caller gets a complete texture or file, or a null pointer or empty array.
 */
#include "platform/gfx/dds_texture.h"

#include "core/trace.h"
#include "platform/gfx/dds_codec.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_texel.h"

namespace Yx::gfx {
namespace {

// Used for log messages; a kind that is neither cube nor volume prints as "2D".
const char* DdsKindName(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::kCubeTexture:
            return "cube";
        case ResourceKind::kVolumeTexture:
            return "volume";
        default:
            return "2D";
    }
}

// One level of one face, locked: its bits with the row and slice pitches.
Result LockDdsLevel(Texture& t, uint32_t, uint32_t level, uint32_t flags, LockedBox& box) {
    // A rectangle lock has no slice pitch, so the box carries 0 there and callers work one out
    // from the row pitch. The box means something only when the returned result is a success.
    LockedRect rect;
    const Result result = t.LockRect(level, flags, &rect);
    box = {rect.pitch, 0, rect.bits};
    return result;
}
Result LockDdsLevel(CubeTexture& t, uint32_t face, uint32_t level, uint32_t flags, LockedBox& box) {
    LockedRect rect;
    // The face index of the file is used directly as the CubeFace value, so the enum has to keep
    // the file's order of faces.
    const Result result = t.LockRect(static_cast<CubeFace>(face), level, flags, &rect);
    box = {rect.pitch, 0, rect.bits};
    return result;
}
Result LockDdsLevel(VolumeTexture& t, uint32_t, uint32_t level, uint32_t flags, LockedBox& box) {
    return t.LockBox(level, flags, &box);
}
Result UnlockDdsLevel(Texture& t, uint32_t, uint32_t level) { return t.UnlockRect(level); }
Result UnlockDdsLevel(CubeTexture& t, uint32_t face, uint32_t level) {
    return t.UnlockRect(static_cast<CubeFace>(face), level);
}
Result UnlockDdsLevel(VolumeTexture& t, uint32_t, uint32_t level) { return t.UnlockBox(level); }

// The overload is picked by the type of out, which lets LoadDds create any of the three kinds with
// the same call.
Result CreateForDds(Device& device, const DdsDescription& d, uint32_t levels, uint32_t usage, Pool pool, Texture** out,
                    const char* name) {
    return device.CreateTexture(d.width, d.height, levels, usage, d.format, pool, out, name);
}
Result CreateForDds(Device& device, const DdsDescription& d, uint32_t levels, uint32_t usage, Pool pool,
                    CubeTexture** out, const char* name) {
    // The width alone is enough, as ReadDds refuses a cube whose width and height differ.
    return device.CreateCubeTexture(d.width, levels, usage, d.format, pool, out, name);
}
Result CreateForDds(Device& device, const DdsDescription& d, uint32_t levels, uint32_t usage, Pool pool,
                    VolumeTexture** out, const char* name) {
    return device.CreateVolumeTexture(d.width, d.height, d.depth, levels, usage, d.format, pool, out, name);
}

// The extents of one level of a description.
struct DdsLevelSize {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t rowBytes;
    uint32_t rowCount;
};

// Level 1 of an 8 x 8 x 4 volume in kA8R8G8B8 gives 4 x 4 x 2, with 16 bytes a row and 4 rows. For
// block formats rowBytes and rowCount count rows of blocks, while width and height stay in texels.
DdsLevelSize DdsLevelSizeOf(const DdsDescription& d, uint32_t level) {
    const uint32_t w = LevelExtent(d.width, level);
    const uint32_t h = LevelExtent(d.height, level);
    return {w, h, LevelExtent(d.depth, level), RowPitch(d.format, w), RowCount(d.format, h)};
}

// Copies one level into the texture between a lock and its unlock. The source rows lie pitch bytes
// apart with slices directly after one another. A failed unlock counts as a failure of the level.
template <typename T>
Result FillDdsLevel(T& texture, uint32_t face, uint32_t level, const DdsLevelSize& size, const uint8_t* rows,
                    uint32_t pitch) {
    LockedBox box;
    Result result = LockDdsLevel(texture, face, level, 0, box);
    if (!Succeeded(result))
        return result;
    // With a slice pitch of 0 there is a single slice, so the computed value just has to be well
    // formed. For volumes the device's own pitch is used, as its slices may be padded.
    const uint64_t toSlice = box.slicePitch != 0 ? box.slicePitch : uint64_t(box.rowPitch) * size.rowCount;
    CopyTexelRows(static_cast<uint8_t*>(box.bits), box.rowPitch, toSlice, rows, pitch, uint64_t(pitch) * size.rowCount,
                  size.rowBytes, size.rowCount, size.depth);
    return UnlockDdsLevel(texture, face, level);
}

// T and kind have to name the same texture type: T selects the create and lock overloads, kind is
// what the file is checked against. The bytes must stay alive during the call, because the parsed
// image points into them.
template <typename T>
Result LoadDds(Device& device, const uint8_t* bytes, size_t size, uint32_t mipCount, uint32_t usage, Pool pool,
               ResourceKind kind, T** out, const char* debugName) {
    const char* name = debugName != nullptr ? debugName : "texture";
    if (out == nullptr)
        return Result::kInvalidCall;
    *out = nullptr;
    DdsImage image;
    const char* reason = ReadDds(bytes, size, image);
    // Checked before anything is created, since the texture type is fixed by T and cannot follow
    // the file.
    if (reason == nullptr && image.description.kind != kind)
        reason = image.description.kind == ResourceKind::kCubeTexture     ? "the file holds a cube texture"
                 : image.description.kind == ResourceKind::kVolumeTexture ? "the file holds a volume texture"
                                                                          : "the file holds a 2D texture";
    if (reason != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gfx: %s: the %s texture's DDS data is refused: %s", name, DdsKindName(kind),
                      reason);
        return Result::kInvalidCall;
    }
    const DdsDescription& d = image.description;
    // The number of levels down to 1 x 1 x 1, the upper bound for whatever the caller asks for.
    const uint32_t chain = FullChainLevels(d.width, d.height, d.depth);
    // For a 256 x 256 file the chain is 9 levels: a mipCount of 0 or kDdsWholeChain gives 9, 4
    // gives 4, and 20 is cut to 9. This may exceed what the file holds; the missing levels are
    // then made below.
    uint32_t levels = mipCount == 0 || mipCount == kDdsWholeChain ? chain : (mipCount < chain ? mipCount : chain);
    if (levels > d.levels && !HasTexelCodec(d.format))
        levels = d.levels;  // block formats are not filtered: the file's levels are all there is

    T* texture = nullptr;
    // Receives debugName itself, which may be null, while name with its fallback serves the log
    // lines.
    Result result = CreateForDds(device, d, levels, usage, pool, &texture, debugName);
    if (!Succeeded(result)) {
        Trace::Printf(TT_Render, TL_Error, "gfx: %s: the device refused a %s texture of %ux%ux%u %s, %u levels", name,
                      DdsKindName(kind), d.width, d.height, d.depth, FormatName(d.format), levels);
        return result;
    }
    // Two buffers take turns because a made level is filtered from the one before it. Level 3 goes
    // into made[1] while its source, level 2, still lies in made[0]; with one buffer the source
    // would be overwritten during filtering.
    Array<uint8_t> made[2] = {Array<uint8_t>(kMEMTAG_Texture), Array<uint8_t>(kMEMTAG_Texture)};
    for (uint32_t face = 0; face < d.FaceCount() && Succeeded(result); ++face) {
        // Declared outside the level loop on purpose: they carry the rows of the previous level
        // into the next pass, where the filter reads them. Each face starts afresh from its own
        // level 0 in the file.
        const uint8_t* rows = nullptr;
        uint32_t pitch = 0;
        for (uint32_t level = 0; level < levels && Succeeded(result); ++level) {
            const DdsLevelSize size = DdsLevelSizeOf(d, level);
            if (level < d.levels) {
                rows = image.Level(face, level).bytes;
                pitch = image.Level(face, level).rowPitch;
            } else {
                // level is at least 1 here, as a parsed file has one level or more, so level - 1
                // is valid and rows is already set.
                const DdsLevelSize above = DdsLevelSizeOf(d, level - 1);
                Array<uint8_t>& next = made[level & 1];
                BoxFilterLevel(d.format, rows, pitch, above.width, above.height, above.depth, next);
                rows = next.Data();
                // BoxFilterLevel packs its rows tightly, so the pitch is the row size and no
                // longer the file's.
                pitch = size.rowBytes;
            }
            result = FillDdsLevel(*texture, face, level, size, rows, pitch);
        }
    }
    if (!Succeeded(result)) {
        Trace::Printf(TT_Render, TL_Error, "gfx: %s: a level of the %s texture could not be filled", name,
                      DdsKindName(kind));
        // Gives back the reference the create call handed out; *out is still null from the start
        // of the function.
        texture->Release();
        return result;
    }
    *out = texture;
    return Result::kOk;
}

// Expects out to hold the header already and to have room reserved for all levels. On a failed
// lock it returns with the levels appended so far, and SaveTextureToDds empties the array.
template <typename T>
Result AppendDdsLevels(T& texture, const DdsDescription& d, Array<uint8_t>& out) {
    for (uint32_t face = 0; face < d.FaceCount(); ++face) {
        for (uint32_t level = 0; level < d.levels; ++level) {
            const DdsLevelSize size = DdsLevelSizeOf(d, level);
            LockedBox box;
            // Locked for reading alone, since saving leaves the texels as they are. A texture that
            // refuses the lock makes the save fail with that result.
            const Result result = LockDdsLevel(texture, face, level, kLockReadOnly, box);
            if (!Succeeded(result))
                return result;
            const uint32_t at = out.Count();
            out.Resize(at + size.rowBytes * size.rowCount * size.depth);  // within the reserve
            // Same rule as in FillDdsLevel: a 0 from a rectangle lock is replaced by the size of
            // the one slice.
            const uint64_t fromSlice = box.slicePitch != 0 ? box.slicePitch : uint64_t(box.rowPitch) * size.rowCount;
            CopyTexelRows(out.Data() + at, size.rowBytes, uint64_t(size.rowBytes) * size.rowCount,
                          static_cast<const uint8_t*>(box.bits), box.rowPitch, fromSlice, size.rowBytes, size.rowCount,
                          size.depth);
            UnlockDdsLevel(texture, face, level);
        }
    }
    return Result::kOk;
}

}  // namespace

Result CreateTextureFromDds(Device& device, const uint8_t* bytes, size_t size, uint32_t mipCount, uint32_t usage,
                            Pool pool, Texture** out, const char* debugName) {
    return LoadDds(device, bytes, size, mipCount, usage, pool, ResourceKind::kTexture, out, debugName);
}

Result CreateCubeTextureFromDds(Device& device, const uint8_t* bytes, size_t size, uint32_t mipCount, uint32_t usage,
                                Pool pool, CubeTexture** out, const char* debugName) {
    return LoadDds(device, bytes, size, mipCount, usage, pool, ResourceKind::kCubeTexture, out, debugName);
}

Result CreateVolumeTextureFromDds(Device& device, const uint8_t* bytes, size_t size, uint32_t mipCount, uint32_t usage,
                                  Pool pool, VolumeTexture** out, const char* debugName) {
    return LoadDds(device, bytes, size, mipCount, usage, pool, ResourceKind::kVolumeTexture, out, debugName);
}

Result SaveTextureToDds(BaseTexture& texture, Array<uint8_t>& out) {
    out.Clear();
    const TextureDesc desc = texture.GetDesc();
    DdsDescription d;
    d.kind = desc.kind;
    d.format = desc.format;
    d.width = desc.width;
    d.height = desc.height;
    // Set to 1 for other kinds because the header writer refuses any other depth outside a volume.
    d.depth = desc.kind == ResourceKind::kVolumeTexture ? desc.depth : 1;
    d.levels = desc.levels;
    TextureShape shape;
    // Run ahead of the header writer's own check to learn the total, so that the header and all
    // levels go into one reservation.
    const char* reason = CheckTextureShape(d.kind, d.format, d.width, d.height, d.depth, d.levels, shape);
    if (reason == nullptr && shape.totalBytes + kDdsHeaderBytes > kArrayMaxCount)
        reason = "too large for one byte array";
    if (reason == nullptr && !out.Reserve(static_cast<uint32_t>(shape.totalBytes + kDdsHeaderBytes)))
        reason = "no memory for the file";
    // Also where a format with a valid shape that DDS files cannot carry is refused.
    if (reason == nullptr)
        reason = WriteDdsHeader(d, out);
    if (reason != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gfx: a %s texture of %s cannot be saved as DDS data: %s",
                      DdsKindName(d.kind), FormatName(d.format), reason);
        out.Clear();
        return Result::kInvalidCall;
    }
    Result result = Result::kInvalidCall;
    // The casts rest on the kind reported by GetDesc, which must match the object's real type.
    if (d.kind == ResourceKind::kTexture)
        result = AppendDdsLevels(static_cast<Texture&>(texture), d, out);
    else if (d.kind == ResourceKind::kCubeTexture)
        result = AppendDdsLevels(static_cast<CubeTexture&>(texture), d, out);
    else if (d.kind == ResourceKind::kVolumeTexture)
        result = AppendDdsLevels(static_cast<VolumeTexture&>(texture), d, out);
    if (!Succeeded(result))
        out.Clear();
    return result;
}

// Halves each side, with 1 as the minimum, and writes the result tightly packed. The format needs
// a texel codec, which LoadDds makes sure of before asking for made levels. source must not lie in
// out, as out is resized before the first read.
void BoxFilterLevel(Format format, const uint8_t* source, uint32_t sourcePitch, uint32_t width, uint32_t height,
                    uint32_t depth, Array<uint8_t>& out) {
    const uint32_t texel = GetFormatInfo(format).bytes;
    const uint32_t w = LevelExtent(width, 1);
    const uint32_t h = LevelExtent(height, 1);
    const uint32_t d = LevelExtent(depth, 1);
    out.Resize(w * h * d * texel);
    // Source slices are taken to follow one another without a gap, which holds for levels in the
    // file and for levels made here.
    const uint64_t sourceSlice = uint64_t(sourcePitch) * height;
    uint8_t* to = out.Data();
    for (uint32_t z = 0; z < d; ++z) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x, to += texel) {
                Colour4 sum;
                uint32_t n = 0;
                // The bounds against the source extents matter once a side has shrunk to 1: a 1 x
                // 4 level averages 2 texels per result, a 2 x 2 level 4, and a 2 x 2 x 2 volume 8.
                for (uint32_t sz = 2 * z; sz < 2 * z + 2 && sz < depth; ++sz) {
                    for (uint32_t sy = 2 * y; sy < 2 * y + 2 && sy < height; ++sy) {
                        for (uint32_t sx = 2 * x; sx < 2 * x + 2 && sx < width; ++sx) {
                            // Averages decoded colours rather than raw bytes, so channels packed
                            // into one word, as in kR5G6B5, cannot spill into each other.
                            const Colour4 c = DecodeTexel(
                                format, source + sz * sourceSlice + uint64_t(sy) * sourcePitch + uint64_t(sx) * texel);
                            sum.r += c.r;
                            sum.g += c.g;
                            sum.b += c.b;
                            sum.a += c.a;
                            ++n;
                        }
                    }
                }
                // n is at least 1, because the first texel of each group always lies inside the
                // source, so the division is defined.
                const float scale = 1.0f / static_cast<float>(n);
                EncodeTexel(format, {sum.r * scale, sum.g * scale, sum.b * scale, sum.a * scale}, to);
            }
        }
    }
}

}  // namespace Yx::gfx
