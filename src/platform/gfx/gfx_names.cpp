/*
 * Turns the layer's enumerations and flag words into short text. Enumerations map through switches
 * to string literals, which the caller need not free or copy. Flag words go through one shared
 * helper that walks a table of bit names and appends to the caller's string, leaving what it
 * already holds. Values without a name still produce output: "?" for an enumeration, hexadecimal
 * digits for leftover bits.
 */
#include "platform/gfx/gfx_names.h"

#include <cstdio>

namespace Yx::gfx {
namespace {

struct FlagName {
    uint32_t bit;
    const char* name;
};

// Names appear in table order, joined by '|', whatever order the caller combined the bits in. The
// array reference lets the compiler deduce N, so a table can grow without a count to update.
template <uint32_t N>
void AppendFlags(String& out, uint32_t flags, const FlagName (&names)[N]) {
    // Zero gets its own text, since the loop below would append nothing.
    if (flags == 0) {
        out.Append("0");
        return;
    }
    bool first = true;
    for (const FlagName& flag : names) {
        if ((flags & flag.bit) == 0)
            continue;
        if (!first)
            out.AppendChar('|');
        out.Append(flag.name);
        // Clearing each named bit leaves in flags just the bits that no entry covers.
        flags &= ~flag.bit;
        first = false;
    }
    // Unnamed bits print together as one hexadecimal number, with a separator only if a name came
    // before: 0x300 left over gives "|0x300" after a name and "0x300" alone. The longest text,
    // "|0x" and eight digits, takes 12 bytes with its terminator.
    if (flags != 0) {
        char rest[16];
        std::snprintf(rest, sizeof rest, "%s0x%x", first ? "" : "|", flags);
        out.Append(rest);
    }
}

// The order here is the order in the output. A usage bit missing from the table is still printed,
// as part of the hexadecimal rest.
constexpr FlagName kUsageNames[] = {{kUsageRenderTarget, "RENDERTARGET"},
                                    {kUsageDepthStencil, "DEPTHSTENCIL"},
                                    {kUsageDynamic, "DYNAMIC"},
                                    {kUsageWriteOnly, "WRITEONLY"}};
constexpr FlagName kLockNames[] = {{kLockReadOnly, "READONLY"},
                                   {kLockDiscard, "DISCARD"},
                                   {kLockNoOverwrite, "NOOVERWRITE"},
                                   {kLockDoNotWait, "DONOTWAIT"}};
constexpr FlagName kClearNames[] = {{kClearTarget, "TARGET"}, {kClearZBuffer, "ZBUFFER"}, {kClearStencil, "STENCIL"}};

}  // namespace

// The switch has no default, which lets a compiler warn when an enumerator is added without a
// name; the return after it catches values outside the enumeration. The other name functions
// follow the same pattern.
const char* ResultName(Result result) {
    switch (result) {
        case Result::kOk:
            return "OK";
        case Result::kDeviceLost:
            return "DEVICELOST";
        case Result::kDeviceNotReset:
            return "DEVICENOTRESET";
        case Result::kInvalidCall:
            return "INVALIDCALL";
        case Result::kOutOfMemory:
            return "OUTOFMEMORY";
    }
    return "?";
}

const char* PoolName(Pool pool) {
    switch (pool) {
        case Pool::kDefault:
            return "DEFAULT";
        case Pool::kManaged:
            return "MANAGED";
        case Pool::kSystemMem:
            return "SYSTEMMEM";
        case Pool::kNone:
            return "NONE";
    }
    return "?";
}

const char* ResourceKindName(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::kVertexBuffer:
            return "VertexBuffer";
        case ResourceKind::kIndexBuffer:
            return "IndexBuffer";
        case ResourceKind::kVertexDeclaration:
            return "VertexDeclaration";
        case ResourceKind::kTexture:
            return "Texture";
        case ResourceKind::kCubeTexture:
            return "CubeTexture";
        case ResourceKind::kVolumeTexture:
            return "VolumeTexture";
        case ResourceKind::kSurface:
            return "Surface";
        case ResourceKind::kVertexShader:
            return "VertexShader";
        case ResourceKind::kPixelShader:
            return "PixelShader";
        // kCount is no kind of resource; it is listed to keep the switch complete and falls out to
        // "?".
        case ResourceKind::kCount:
            break;
    }
    return "?";
}

const char* PrimitiveTypeName(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::kLineList:
            return "LINELIST";
        case PrimitiveType::kLineStrip:
            return "LINESTRIP";
        case PrimitiveType::kTriangleList:
            return "TRIANGLELIST";
        case PrimitiveType::kTriangleStrip:
            return "TRIANGLESTRIP";
        case PrimitiveType::kTriangleFan:
            return "TRIANGLEFAN";
    }
    return "?";
}

const char* CubeFaceName(CubeFace face) {
    switch (face) {
        case CubeFace::kPositiveX:
            return "POSITIVE_X";
        case CubeFace::kNegativeX:
            return "NEGATIVE_X";
        case CubeFace::kPositiveY:
            return "POSITIVE_Y";
        case CubeFace::kNegativeY:
            return "NEGATIVE_Y";
        case CubeFace::kPositiveZ:
            return "POSITIVE_Z";
        case CubeFace::kNegativeZ:
            return "NEGATIVE_Z";
    }
    return "?";
}

const char* TextureFilterName(TextureFilter filter) {
    switch (filter) {
        case TextureFilter::kNone:
            return "NONE";
        case TextureFilter::kPoint:
            return "POINT";
        case TextureFilter::kLinear:
            return "LINEAR";
        case TextureFilter::kAnisotropic:
            return "ANISOTROPIC";
    }
    return "?";
}

const char* PresentIntervalName(PresentInterval interval) {
    switch (interval) {
        case PresentInterval::kDefault:
            return "DEFAULT";
        case PresentInterval::kOne:
            return "ONE";
        case PresentInterval::kImmediate:
            return "IMMEDIATE";
    }
    return "?";
}

void AppendUsageFlags(String& out, uint32_t usage) { AppendFlags(out, usage, kUsageNames); }
void AppendLockFlags(String& out, uint32_t flags) { AppendFlags(out, flags, kLockNames); }
void AppendClearFlags(String& out, uint32_t flags) { AppendFlags(out, flags, kClearNames); }

// Splits the setting into its marker bit and the number below it: kStreamIndexedData | 3 gives
// "INDEXEDDATA|3", kStreamInstanceData | 1 gives "INSTANCEDATA|1", and a plain 1 gives "1". The
// indexed marker is tested first, so if both were set the instance bit would stay in the printed
// number.
void AppendStreamFrequency(String& out, uint32_t setting) {
    // The longest result, "INSTANCEDATA|" with ten digits, needs 24 bytes including the
    // terminator.
    char text[32];
    if (setting & kStreamIndexedData)
        std::snprintf(text, sizeof text, "INDEXEDDATA|%u", setting & ~kStreamIndexedData);
    else if (setting & kStreamInstanceData)
        std::snprintf(text, sizeof text, "INSTANCEDATA|%u", setting & ~kStreamInstanceData);
    else
        std::snprintf(text, sizeof text, "%u", setting);
    out.Append(text);
}

}  // namespace Yx::gfx
