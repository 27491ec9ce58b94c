// The layer's formats as GL stores them. Upload formats and types are
// chosen so that GL reads the bytes exactly as the layer lays them out
// (gfx_texel.h): a lock's bytes go to GL unchanged, but for X8L8V8U8, which
// is converted to signed RGBA on upload.
#include "platform/gfx/gl_backend.h"

namespace Yx::gfx::gl {
namespace {

// The swizzle says, for the shader's red, green, blue and alpha in turn, which stored channel or
// constant is read; left out, each channel reads itself.
FormatMap MapPlain(GLenum internal, GLenum format, GLenum type, GLint r = GL_RED, GLint g = GL_GREEN, GLint b = GL_BLUE,
               GLint a = GL_ALPHA) {
    FormatMap map;
    map.internal = internal;
    map.format = format;
    map.type = type;
    map.swizzle[0] = r;
    map.swizzle[1] = g;
    map.swizzle[2] = b;
    map.swizzle[3] = a;
    return map;
}

// Compressed uploads pass the internal format and a byte count, so format and type are not set
// here. The swizzle keeps FormatMap's default, which TextureCore::Create still applies.
FormatMap MapCompressed(GLenum internal) {
    FormatMap map;
    map.internal = internal;
    map.compressed = true;
    return map;
}

// The depth flag makes textures refuse locks and skip contents and swizzle, and makes a surface of
// its own use a renderbuffer.
FormatMap MapDepth(GLenum internal, GLenum type) {
    FormatMap map = MapPlain(internal, GL_DEPTH_STENCIL, type);
    map.depth = true;
    return map;
}

}  // namespace

FormatMap MapFormat(Format format, const GlCapabilities& caps, bool renderTarget) {
    // sRGB storage makes reading and writing sRGB a switch per sampler and
    // per draw; without the sampler switch plain storage keeps reads raw.
    const GLenum rgba8 = caps.srgbDecode ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    switch (format) {
        case Format::kA8R8G8B8:
            // With BGRA and a REV type, blue sits in the lowest bits and alpha in the highest, so
            // the word 0x80FF0000 is half-transparent red.
            return MapPlain(rgba8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
        case Format::kX8R8G8B8:
            // Alpha reads as one, whatever the X bits hold.
            return MapPlain(rgba8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        case Format::kA4R4G4B4:
            return MapPlain(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        case Format::kA1R5G5B5:
            return MapPlain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        case Format::kX1R5G5B5:
            return MapPlain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        case Format::kR5G6B5:
            // A target that cannot be 565 is stored as RGBA8, but format and type stay 5_6_5: GL
            // converts on transfer and the CPU layout does not change.
            return MapPlain(renderTarget && !caps.rgb565Target ? GL_RGBA8 : GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        case Format::kA16B16G16R16:
            return MapPlain(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
        case Format::kA8:
            // The single byte is stored as red and read as alpha: 0x80 samples as about (0, 0, 0,
            // 0.5).
            return MapPlain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        case Format::kL8:
            return MapPlain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_RED, GL_RED, GL_RED, GL_ONE);
        case Format::kL16:
            return MapPlain(GL_R16, GL_RED, GL_UNSIGNED_SHORT, GL_RED, GL_RED, GL_RED, GL_ONE);
        case Format::kDXT1:
            if (!caps.s3tc)
                return {};
            // Needs both the sRGB block formats and the sampler switch. Without the switch, sRGB
            // storage would decode every read, and raw reads would be impossible.
            return MapCompressed(caps.s3tcSrgb && caps.srgbDecode ? kCompressedSrgbDxt1
                                                               : GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
        case Format::kDXT3:
            if (!caps.s3tc)
                return {};
            return MapCompressed(caps.s3tcSrgb && caps.srgbDecode ? kCompressedSrgbDxt3
                                                               : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
        case Format::kDXT5:
            if (!caps.s3tc)
                return {};
            return MapCompressed(caps.s3tcSrgb && caps.srgbDecode ? kCompressedSrgbDxt5
                                                               : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
        case Format::kQ8W8V8U8:
        case Format::kX8L8V8U8:
            // X8L8V8U8 shares this storage because its unsigned L is rescaled to a signed byte
            // before upload.
            return MapPlain(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
        case Format::kV16U16:
            // Channels the format lacks read as one, here and in the one- and two-channel float
            // formats below.
            return MapPlain(GL_RG16_SNORM, GL_RG, GL_SHORT, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        case Format::kR16F:
            return MapPlain(GL_R16F, GL_RED, GL_HALF_FLOAT, GL_RED, GL_ONE, GL_ONE, GL_ONE);
        case Format::kG16R16F:
            return MapPlain(GL_RG16F, GL_RG, GL_HALF_FLOAT, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        case Format::kA16B16G16R16F:
            return MapPlain(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
        case Format::kR32F:
            return MapPlain(GL_R32F, GL_RED, GL_FLOAT, GL_RED, GL_ONE, GL_ONE, GL_ONE);
        case Format::kA32B32G32R32F:
            return MapPlain(GL_RGBA32F, GL_RGBA, GL_FLOAT);
        case Format::kA2R10G10B10:
            return MapPlain(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV);
        case Format::kD24X8:
        case Format::kD24S8:
            // D24X8 gets stencil bits too, so both formats share one depth-stencil layout.
            return MapDepth(GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8);
        case Format::kD24FS8:
            return MapDepth(GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
        default:
            // An empty map means the format is not supported; GlSurface::Create recognises it by
            // an internal format of 0.
            return {};
    }
}

}  // namespace Yx::gfx::gl
