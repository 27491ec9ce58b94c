// The graphics layer's plain types: result codes, formats, pools, the flag
// words of creation, locking and clearing, the value enumerations that
// render and sampler states take, vertex elements, viewports and the
// presentation parameters.
//
// Enumerations that arrive as raw 32-bit words from compiled shader library
// files (state blocks, sampler records) keep the numeric values those files
// carry; formats and resource kinds are the layer's own numbering.
#pragma once
#include <cstdint>

namespace Yx::gfx {

enum class Result : uint8_t {
    kOk = 0,
    kDeviceLost,
    kDeviceNotReset,
    kInvalidCall,
    kOutOfMemory,
};

inline bool Succeeded(Result result) { return result == Result::kOk; }

// One value per format a device can create: the texture formats, the two
// index formats and the three depth formats.
enum class Format : uint8_t {
    kUnknown = 0,
    kA8R8G8B8,
    kX8R8G8B8,
    kA4R4G4B4,
    kA1R5G5B5,
    kX1R5G5B5,
    kR5G6B5,
    kA16B16G16R16,
    kA8,
    kL8,
    kDXT1,
    kDXT3,
    kDXT5,
    kQ8W8V8U8,
    kX8L8V8U8,
    kV16U16,
    kL16,
    kR16F,
    kG16R16F,
    kA16B16G16R16F,
    kR32F,
    kA32B32G32R32F,
    kA2R10G10B10,
    kD24X8,
    kD24S8,
    kD24FS8,
    kIndex16,
    kIndex32,
    kCount,
};
inline constexpr uint32_t kFormatCount = static_cast<uint32_t>(Format::kCount);

// Where a resource's memory lives. Default-pool objects must all be released
// before a reset; managed ones survive it with their contents; system-memory
// ones are CPU memory that is never bound. Declarations and shaders belong
// to no pool.
enum class Pool : uint8_t {
    kDefault = 0,
    kManaged = 1,
    kSystemMem = 2,
    kNone = 3,
};
inline constexpr uint32_t kPoolCount = 4;

enum class ResourceKind : uint8_t {
    kVertexBuffer = 0,
    kIndexBuffer,
    kVertexDeclaration,
    kTexture,
    kCubeTexture,
    kVolumeTexture,
    kSurface,
    kVertexShader,
    kPixelShader,
    kCount,
};
inline constexpr uint32_t kResourceKindCount = static_cast<uint32_t>(ResourceKind::kCount);

// Usage bits of creation.
inline constexpr uint32_t kUsageRenderTarget = 0x1;
inline constexpr uint32_t kUsageDepthStencil = 0x2;
inline constexpr uint32_t kUsageWriteOnly = 0x8;
inline constexpr uint32_t kUsageDynamic = 0x200;

// Lock bits.
inline constexpr uint32_t kLockReadOnly = 0x10;
inline constexpr uint32_t kLockNoOverwrite = 0x1000;
inline constexpr uint32_t kLockDiscard = 0x2000;
inline constexpr uint32_t kLockDoNotWait = 0x4000;

// Clear bits: colour targets, depth, stencil, in any subset.
inline constexpr uint32_t kClearTarget = 0x1;
inline constexpr uint32_t kClearZBuffer = 0x2;
inline constexpr uint32_t kClearStencil = 0x4;

// Stream frequency words: indexed geometry drawn n times is
// kStreamIndexedData | n on its streams, per-instance data is
// kStreamInstanceData | 1 on its stream, and 1 resets a stream.
inline constexpr uint32_t kStreamIndexedData = 0x40000000;
inline constexpr uint32_t kStreamInstanceData = 0x80000000;

// Behaviour bits of device creation: one of the two vertex-processing bits;
// the others are recorded and mean nothing on this platform.
inline constexpr uint32_t kCreateFpuPreserve = 0x2;
inline constexpr uint32_t kCreateMultithreaded = 0x4;
inline constexpr uint32_t kCreatePureDevice = 0x10;
inline constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
inline constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

// Limits every device of the layer keeps.
inline constexpr uint32_t kMaxColourTargets = 4;
inline constexpr uint32_t kMaxStreams = 16;
inline constexpr uint32_t kPixelSamplerCount = 16;
inline constexpr uint32_t kFirstVertexSampler = 257;
inline constexpr uint32_t kVertexSamplerCount = 4;
inline constexpr uint32_t kVertexFloatRegisters = 256;
inline constexpr uint32_t kPixelFloatRegisters = 224;
inline constexpr uint32_t kIntRegisters = 16;
inline constexpr uint32_t kBoolRegisters = 16;
// A declaration's element list has room for 64 entries, the end marker
// among them.
inline constexpr uint32_t kMaxDeclarationElements = 63;
// Sides of 2D and cube textures and surfaces; of volume textures.
inline constexpr uint32_t kMaxTextureSide = 16384;
inline constexpr uint32_t kMaxVolumeSide = 2048;
// No resource is larger (all levels and faces together), in bytes.
inline constexpr uint64_t kMaxResourceBytes = uint64_t(1) << 31;

enum class ShaderStage : uint8_t { kVertex = 0, kPixel = 1 };

enum class PrimitiveType : uint8_t {
    kLineList = 2,
    kLineStrip = 3,
    kTriangleList = 4,
    kTriangleStrip = 5,
    kTriangleFan = 6,
};

// Indices a draw of count primitives reads; 0 for a type that is none.
inline uint64_t PrimitiveIndexCount(PrimitiveType type, uint32_t count) {
    switch (type) {
        case PrimitiveType::kLineList:
            return uint64_t(count) * 2;
        case PrimitiveType::kLineStrip:
            return uint64_t(count) + 1;
        case PrimitiveType::kTriangleList:
            return uint64_t(count) * 3;
        case PrimitiveType::kTriangleStrip:
        case PrimitiveType::kTriangleFan:
            return uint64_t(count) + 2;
    }
    return 0;
}

enum class CubeFace : uint8_t {
    kPositiveX = 0,
    kNegativeX,
    kPositiveY,
    kNegativeY,
    kPositiveZ,
    kNegativeZ,
};
inline constexpr uint32_t kCubeFaceCount = 6;

// Values of the render and sampler states (see gfx_states.h).
enum class FillMode : uint32_t { kPoint = 1, kWireframe = 2, kSolid = 3 };
enum class Cull : uint32_t { kNone = 1, kClockwise = 2, kCounterClockwise = 3 };
enum class Compare : uint32_t {
    kNever = 1,
    kLess,
    kEqual,
    kLessEqual,
    kGreater,
    kNotEqual,
    kGreaterEqual,
    kAlways,
};
enum class Blend : uint32_t {
    kZero = 1,
    kOne,
    kSrcColour,
    kInvSrcColour,
    kSrcAlpha,
    kInvSrcAlpha,
    kDestAlpha,
    kInvDestAlpha,
    kDestColour,
    kInvDestColour,
};
enum class BlendOp : uint32_t { kAdd = 1, kSubtract, kRevSubtract, kMin, kMax };
enum class StencilOp : uint32_t { kKeep = 1, kZero, kReplace, kIncrSat, kDecrSat, kInvert, kIncr, kDecr };
enum class TextureAddress : uint32_t { kWrap = 1, kMirror, kClamp, kBorder, kMirrorOnce };
enum class TextureFilter : uint32_t { kNone = 0, kPoint, kLinear, kAnisotropic };

// Vertex element types and usages.
enum class DeclType : uint8_t {
    kFloat1 = 0,
    kFloat2 = 1,
    kFloat3 = 2,
    kFloat4 = 3,
    kColour = 4,  // four bytes B, G, R, A read as normalised
    kUByte4 = 5,
    kShort2 = 6,
    kShort4 = 7,
    kUByte4N = 8,
    kShort2N = 9,
    kShort4N = 10,
    kDec3N = 14,  // 10-10-10-2, signed, normalised
    kHalf2 = 15,
    kHalf4 = 16,
};
enum class DeclUsage : uint8_t {
    kPosition = 0,
    kBlendWeight = 1,
    kBlendIndices = 2,
    kNormal = 3,
    kTexCoord = 5,
    kTangent = 6,
    kBinormal = 7,
    kPositionT = 9,
    kColour = 10,
};

// One vertex attribute: where it is in which stream, its type, and what it
// feeds.
struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;  // bytes from the start of the vertex
    DeclType type = DeclType::kFloat3;
    DeclUsage usage = DeclUsage::kPosition;
    uint8_t usageIndex = 0;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Each in [0, 1]; min 1 and max 0 is the reversed depth range.
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// Pixels, right and bottom exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct LockedRect {
    uint32_t pitch = 0;  // bytes from one row (of blocks, for block formats) to the next
    void* bits = nullptr;
};

struct LockedBox {
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    void* bits = nullptr;
};

struct BufferDesc {
    uint32_t size = 0;  // bytes
    uint32_t usage = 0;
    Pool pool = Pool::kManaged;
    Format format = Format::kUnknown;  // index buffers: kIndex16 or kIndex32
};

struct TextureDesc {
    ResourceKind kind = ResourceKind::kTexture;
    Format format = Format::kUnknown;
    uint32_t usage = 0;
    Pool pool = Pool::kManaged;
    uint32_t width = 0;
    uint32_t height = 0;  // a cube's edge for cube textures
    uint32_t depth = 1;   // 1 unless a volume
    uint32_t levels = 0;
};

struct SurfaceDesc {
    Format format = Format::kUnknown;
    uint32_t usage = 0;
    Pool pool = Pool::kDefault;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t samples = 1;
};

// The size of level `level` of a side of `size` texels: halved per level,
// never below 1.
inline uint32_t LevelExtent(uint32_t size, uint32_t level) {
    const uint32_t extent = level >= 32 ? 0 : size >> level;
    return extent == 0 ? 1 : extent;
}

enum class SwapEffect : uint8_t { kDiscard = 1, kFlip = 2, kCopy = 3 };

// kDefault and kOne wait for the vertical blank; kImmediate does not.
enum class PresentInterval : uint8_t { kDefault = 0, kOne = 1, kImmediate = 2 };

struct PresentParams {
    // 0 by 0 takes the adapter's current display mode (windowed: the
    // window's client area).
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::kX8R8G8B8;
    uint32_t backBufferCount = 2;  // 1 to 3
    SwapEffect swapEffect = SwapEffect::kDiscard;
    bool windowed = false;
    uint32_t refreshRate = 0;  // Hz, full-screen only; 0 in windowed presentation
    PresentInterval interval = PresentInterval::kDefault;
    // The window to present into, as the window layer hands it out; null
    // when headless.
    void* window = nullptr;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::kX8R8G8B8;
};

}  // namespace Yx::gfx
