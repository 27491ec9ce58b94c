/*
 * Frames shader text behind a 12-byte header, opens such frames again, and maps vertex usages to
 * attribute locations. WriteShaderBlob and ParseShaderBlob mirror each other through the same byte
 * helpers, magic and size limit, so a change to the layout must be made in both. Parsing copies
 * nothing: the view it fills points into the caller's blob. The location mapping is a pure
 * function, independent of the framing.
 */
#include "platform/gfx/shader_blob.h"

#include <cstring>

namespace Yx::gfx {
namespace {

// Assembling single bytes makes the result independent of the host's byte order and of p's
// alignment.
uint32_t ReadLittle32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLittle32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Locations of the pairs with usage index 0, and where higher indices go.
constexpr int32_t kPosition = 0;
constexpr int32_t kBlendWeight = 1;
constexpr int32_t kBlendIndices = 2;
constexpr int32_t kNormal = 3;
constexpr int32_t kColour0 = 4;
constexpr int32_t kTexCoord0 = 6;
constexpr int32_t kTangent = 14;
constexpr int32_t kBinormal = 15;
constexpr uint32_t kColourIndices = 2;
constexpr uint32_t kAliasedIndices = 8;  // position, texture coordinates and binormals 0-7

}  // namespace

int32_t VertexAttributeLocation(DeclUsage usage, uint32_t usageIndex) {
    switch (usage) {
        case DeclUsage::kPosition:
            return usageIndex < kAliasedIndices ? kPosition + static_cast<int32_t>(usageIndex) : -1;
        case DeclUsage::kPositionT:
            return usageIndex == 0 ? kPosition : -1;
        case DeclUsage::kBlendWeight:
            return usageIndex == 0 ? kBlendWeight : -1;
        case DeclUsage::kBlendIndices:
            return usageIndex == 0 ? kBlendIndices : -1;
        case DeclUsage::kNormal:
            return usageIndex == 0 ? kNormal : -1;
        case DeclUsage::kColour:
            return usageIndex < kColourIndices ? kColour0 + static_cast<int32_t>(usageIndex) : -1;
        // Indices 0-7 give locations 6-13, which end just below the tangent's 14.
        case DeclUsage::kTexCoord:
            return usageIndex < kAliasedIndices ? kTexCoord0 + static_cast<int32_t>(usageIndex) : -1;
        case DeclUsage::kTangent:
            return usageIndex == 0 ? kTangent : -1;
        case DeclUsage::kBinormal:
            // Only index 0 has a location of its own. Binormal 3, for example, gets 6 + 3 = 9, the
            // same as texture coordinate 3.
            if (usageIndex == 0)
                return kBinormal;
            return usageIndex < kAliasedIndices ? kTexCoord0 + static_cast<int32_t>(usageIndex) : -1;
    }
    return -1;
}

const char* ParseShaderBlob(const void* blob, uint32_t bytes, ShaderBlobView& view) {
    if (blob == nullptr || bytes < kShaderBlobHeaderBytes)
        return "shorter than the frame";
    const auto* p = static_cast<const uint8_t*>(blob);
    if (std::memcmp(p, kShaderBlobMagic, sizeof kShaderBlobMagic) != 0)
        return "not a GLSL frame";
    const uint32_t stage = ReadLittle32(p + 4);
    if (stage > 1)
        return "unknown stage";
    const uint32_t length = ReadLittle32(p + 8);
    if (length > kMaxShaderTextBytes)
        return "text longer than 1 MiB";
    // The first check ensured at least 12 bytes, so the subtraction cannot wrap. Trailing bytes
    // are refused as well as missing ones.
    if (length != bytes - kShaderBlobHeaderBytes)
        return "the text length does not match the blob";
    // The view is written only once the checks have passed, so a refused blob leaves it as it was.
    // The text is valid only as long as the blob's memory.
    view.stage = static_cast<ShaderStage>(stage);
    view.text = reinterpret_cast<const char*>(p + kShaderBlobHeaderBytes);
    view.length = length;
    return nullptr;
}

bool WriteShaderBlob(ShaderStage stage, const char* text, uint32_t length, Array<uint8_t>& out) {
    // Cleared before the checks, so a refusal leaves out empty.
    out.Clear();
    if (length > kMaxShaderTextBytes || (text == nullptr && length != 0))
        return false;
    out.Resize(kShaderBlobHeaderBytes + length);
    uint8_t* p = out.Data();
    std::memcpy(p, kShaderBlobMagic, sizeof kShaderBlobMagic);
    WriteLittle32(p + 4, static_cast<uint32_t>(stage));
    WriteLittle32(p + 8, length);
    // Empty text may come with a null pointer, which memcpy must not be given even for zero bytes.
    if (length != 0)
        std::memcpy(p + kShaderBlobHeaderBytes, text, length);
    return true;
}

}  // namespace Yx::gfx
