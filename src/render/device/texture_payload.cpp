// The munged texture payload: the 64-byte header, then a DDS file with its
// byte count. Integers follow the stream's byte order; the DDS file is
// little-endian as DDS files are.
#include <cstring>

#include "core/array.h"
#include "core/memory.h"
#include "core/trace.h"
#include "platform/gfx/dds_texture.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "render/device/texture.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

constexpr uint32_t kHeaderVersion = 0;
// Two groups of 8 four-byte words, 32 + 32 bytes, make up the 64-byte header; changing either
// count moves the DDS byte count that follows.
constexpr uint32_t kDescriptionWords = 8;
constexpr uint32_t kExtraWords = 8;
constexpr size_t kExtraBytes = kExtraWords * sizeof(uint32_t);

bool IsZero(const uint32_t (&words)[kExtraWords]) {
    for (uint32_t word : words)
        if (word != 0)
            return false;
    return true;
}

// Why a header's description is refused, or null.
const char* HeaderProblem(const uint32_t (&w)[kDescriptionWords]) {
    // The indexes follow the order in which WriteHeader lays out the words. The flags, w[3], are
    // not examined, so no flag value causes a refusal.
    const uint32_t kind = w[1];
    const uint32_t format = w[2];
    const uint32_t width = w[4];
    const uint32_t height = w[5];
    const uint32_t depth = w[6];
    const uint32_t mips = w[7];
    if (w[0] != kHeaderVersion)
        return "the version is not 0";
    if (kind > kTEXTYPE_Volume)
        return "the kind is not 0, 1 or 2";
    // The record keeps the format in one byte, so larger values are refused before the cast could
    // fold them: 0x106 would otherwise be stored as 6.
    if (format > 0xFF || ToDeviceFormat(int32_t(format)) == gfx::Format::kUnknown)
        return "the format has no device format";
    const uint32_t maxSide = kind == kTEXTYPE_Volume ? gfx::kMaxVolumeSide : gfx::kMaxTextureSide;
    if (width == 0 || height == 0 || width > maxSide || height > maxSide)
        return "a side is 0 or too large";
    if (depth > gfx::kMaxVolumeSide || (kind == kTEXTYPE_Volume && depth == 0))
        return "the depth is out of range";
    // Depth lengthens the chain for volumes only. A 256 x 64 bitmap has 9 levels (256 down to 1),
    // so 9 passes and 10 is refused; 0 always passes.
    if (mips > gfx::FullChainLevels(width, height, kind == kTEXTYPE_Volume ? depth : 1))
        return "more mip levels than the chain of that size";
    return nullptr;
}

}  // namespace

bool Texture::WriteHeader(BinaryStream& out) const {
    const uint32_t words[kDescriptionWords] = {kHeaderVersion, kind, format, flags, width, height, depth, mipCount};
    for (uint32_t word : words)
        if (out.WriteU32(word) != 1)
            return false;
    // Zeros stand in for an absent extra header, which keeps the header's size fixed; ReadHeader
    // turns eight zeros back into null.
    for (uint32_t i = 0; i < kExtraWords; ++i)
        if (out.WriteU32(extraHeader != nullptr ? extraHeader[i] : 0) != 1)
            return false;
    return true;
}

bool Texture::ReadHeader(BinaryStream& in) {
    // Everything is read into locals, and the members are assigned only after the last check and
    // the allocation, so a failure leaves the record as it was.
    uint32_t words[kDescriptionWords] = {};
    uint32_t extra[kExtraWords] = {};
    for (uint32_t& word : words)
        if (in.ReadU32(word) != 1) {
            Trace::Printf(TT_Render, TL_Error, "Texture::ReadHeader: the stream ends inside the header");
            return false;
        }
    for (uint32_t& word : extra)
        if (in.ReadU32(word) != 1) {
            Trace::Printf(TT_Render, TL_Error, "Texture::ReadHeader: the stream ends inside the header");
            return false;
        }
    if (const char* problem = HeaderProblem(words)) {
        Trace::Printf(TT_Render, TL_Error,
                      "Texture::ReadHeader: %s (version %u, kind %u, format %u, %u x %u x %u, %u mips); refused",
                      problem, words[0], words[1], words[2], words[4], words[5], words[6], words[7]);
        return false;
    }
    uint32_t* kept = nullptr;
    if (!IsZero(extra)) {
        kept = static_cast<uint32_t*>(Memory::New(kExtraBytes, kMEMTAG_Texture));
        if (kept == nullptr)
            return false;
        std::memcpy(kept, extra, kExtraBytes);
    }
    // The narrowing casts lose nothing, because HeaderProblem has already bounded these words:
    // sides of at most 16384 fit 16 bits, and their chain of at most 15 levels fits 8.
    kind = uint8_t(words[1]);
    format = uint8_t(words[2]);
    flags = words[3];
    width = uint16_t(words[4]);
    height = uint16_t(words[5]);
    depth = uint16_t(words[6]);
    mipCount = uint8_t(words[7]);
    reserved = 0;
    // The old block must go before the pointer is replaced; the other order would free the new
    // words and leak the old ones.
    FreeExtraHeader();
    extraHeader = kept;
    return true;
}

bool Texture::SaveToStream(BinaryStream& out) {
    UpdateStateBytes();
    gfx::BaseTexture* object = internal != nullptr ? internal->AsTexture() : nullptr;
    if (object == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "Texture::SaveToStream: the record holds no texture");
        return false;
    }
    // The file is built in memory first because its byte count precedes it in the stream; a failed
    // conversion therefore writes nothing to out.
    Array<uint8_t> file(kMEMTAG_Texture);
    if (gfx::SaveTextureToDds(*object, file) != gfx::Result::kOk)
        return false;
    if (!WriteHeader(out) || out.WriteU32(file.Count()) != 1)
        return false;
    // The DDS bytes go straight to the underlying file, untouched by the stream's byte order, and
    // a short write counts as failure.
    return out.GetFile().WriteNow(file.Data(), file.Count()) == int64_t(file.Count());
}

namespace {

// The payload's header into texture, then its DDS file into file.
bool ReadPayload(Texture& texture, BinaryStream& in, Array<uint8_t>& file) {
    // From here on the record carries the header's description, even if reading the DDS file fails
    // below.
    if (!texture.ReadHeader(in))
        return false;
    uint32_t bytes = 0;
    // Checking the count against the remaining bytes before resizing keeps a damaged count from
    // requesting a buffer of up to 4 GB.
    if (in.ReadU32(bytes) != 1 || bytes > in.BytesLeft()) {
        Trace::Printf(TT_Render, TL_Error, "Texture::LoadFromStream: a DDS file of %u bytes with %llu left", bytes,
                      static_cast<unsigned long long>(in.BytesLeft()));
        return false;
    }
    if (!file.TryResize(bytes) || in.GetFile().ReadNow(file.Data(), bytes) != int64_t(bytes)) {
        Trace::Printf(TT_Render, TL_Error, "Texture::LoadFromStream: the DDS file of %u bytes cannot be read", bytes);
        return false;
    }
    return true;
}

}  // namespace

bool Texture::LoadHeaderFromStream(BinaryStream& in) {
    Array<uint8_t> file(kMEMTAG_Texture);
    // The DDS bytes are read into a temporary array and dropped unparsed, which leaves the stream
    // just past the payload.
    return ReadPayload(*this, in, file);
}

bool Texture::LoadFromStream(gfx::Device& device, BinaryStream& in) {
    Array<uint8_t> file(kMEMTAG_Texture);
    if (!ReadPayload(*this, in, file))
        return false;
    const uint32_t bytes = file.Count();
    gfx::BaseTexture* object = nullptr;
    gfx::Result result = gfx::Result::kInvalidCall;
    if (kind == kTEXTYPE_Bitmap) {
        // Each creation function fills a pointer of its own texture type, so every branch has a
        // typed local that is then converted to the common base.
        gfx::Texture* made = nullptr;
        result = gfx::CreateTextureFromDds(device, file.Data(), bytes, mipCount, 0, gfx::Pool::kManaged, &made);
        object = made;
    } else if (kind == kTEXTYPE_Cubemap) {
        gfx::CubeTexture* made = nullptr;
        result = gfx::CreateCubeTextureFromDds(device, file.Data(), bytes, mipCount, 0, gfx::Pool::kManaged, &made);
        object = made;
    } else {
        gfx::VolumeTexture* made = nullptr;
        result = gfx::CreateVolumeTextureFromDds(device, file.Data(), bytes, mipCount, 0, gfx::Pool::kManaged, &made);
        object = made;
    }
    if (result != gfx::Result::kOk || object == nullptr)
        return false;
    const gfx::TextureDesc desc = object->GetDesc();
    // A bitmap or cube counts as depth 1 here, whatever depth its header holds, to match the
    // description of the created object.
    const uint32_t wantedDepth = kind == kTEXTYPE_Volume ? depth : 1;
    if (desc.width != width || desc.height != height || desc.depth != wantedDepth) {
        Trace::Printf(TT_Render, TL_Error,
                      "Texture::LoadFromStream: the header says %u x %u x %u, the DDS file %u x %u x %u; refused",
                      unsigned(width), unsigned(height), wantedDepth, desc.width, desc.height, desc.depth);
        // The reference is still held here, since only WrapTexture takes it over; without this
        // call the refused texture would leak.
        object->Release();
        return false;
    }
    // The flags of 0 replace those ReadHeader stored, and the mip count now comes from the object,
    // so a header count of 0 ends up as the real number of levels.
    WrapTexture(object, kind, 0, false);
    return true;
}

}  // namespace Yx
