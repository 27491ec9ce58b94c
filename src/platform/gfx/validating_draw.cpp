// The validating device's draws, clears, copies and read-back. Draws are
// checked against the stored declaration, streams and index data and then
// only counted: no pixel is drawn, and the targets they touch read back as
// incomplete.
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_texel.h"
#include "platform/gfx/validating_device.h"
#include "platform/gfx/validating_objects.h"

namespace Yx::gfx {

using validating::ObjectRecord;
using validating::SurfaceObject;

namespace {

// The contents are a byte copy the caller filled through its own pointers:
// each index is copied out rather than read through an Index pointer.
template <typename Index>
void IndexBounds(const uint8_t* data, uint64_t first, uint64_t count, uint32_t& low, uint32_t& high) {
    // The first index is read before the loop, so count must be at least 1 and the whole range
    // must lie inside the contents. CheckDraw refuses an empty draw and an overlong range before
    // it calls this.
    const uint8_t* at = data + first * sizeof(Index);
    Index lo;
    std::memcpy(&lo, at, sizeof(Index));
    Index hi = lo;
    for (uint64_t i = 1; i < count; ++i) {
        Index index;
        std::memcpy(&index, at + i * sizeof(Index), sizeof(Index));
        lo = index < lo ? index : lo;
        hi = index > hi ? index : hi;
    }
    low = lo;
    high = hi;
}

// The downcast is unchecked: the surface must be one of this device's own objects. Callers pass
// bound targets, or surfaces that Own has already recognised.
SurfaceObject& SurfaceOf(Surface* surface) { return static_cast<SurfaceObject&>(*surface); }

}  // namespace

// Shared by both draw paths and Clear. Target 0 is the reference: the other bound colour targets
// must match its size exactly, while the depth surface may be larger but must have the same sample
// count.
Result ValidatingDevice::CheckTargets(CallKind kind) {
    Surface* first = m_state.targets[0];
    if (first == nullptr)
        return Raise(RuleId::kBadArgument, kind, "no colour target 0 (its surface was destroyed)");
    const SurfaceDesc base = first->GetDesc();
    // Unbound slots are skipped, so targets 0 and 2 may be bound with nothing in 1.
    for (uint32_t i = 1; i < kMaxColourTargets; ++i) {
        if (m_state.targets[i] == nullptr)
            continue;
        const SurfaceDesc desc = m_state.targets[i]->GetDesc();
        if (desc.width != base.width || desc.height != base.height)
            return Raise(RuleId::kTargetSize, kind, "colour target %u is %ux%u, target 0 %ux%u", i, desc.width,
                         desc.height, base.width, base.height);
    }
    // With a 1280x720 colour target a 1280x1024 depth surface passes and a 1024x1024 one is
    // refused, since its width falls short.
    if (m_state.depthStencil != nullptr) {
        const SurfaceDesc depth = m_state.depthStencil->GetDesc();
        if (depth.width < base.width || depth.height < base.height)
            return Raise(RuleId::kDepthMismatch, kind, "the depth surface is %ux%u, colour target 0 %ux%u", depth.width,
                         depth.height, base.width, base.height);
        if (depth.samples != base.samples)
            return Raise(RuleId::kDepthMismatch, kind, "the depth surface has %u samples, colour target 0 %u",
                         depth.samples, base.samples);
    }
    return Result::kOk;
}

// The tests run from cheap state checks to the scan of the index data, whose cost grows with the
// index count. The order matters: the null tests on the declaration and index buffer come before
// the code that dereferences them, and the byte range is proved before the indices are read.
Result ValidatingDevice::CheckDraw(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t startIndex, uint32_t primitiveCount, uint64_t& indexCount) {
    constexpr CallKind kKind = CallKind::kDrawIndexedPrimitive;
    const DeviceState& s = m_state;
    // Set before the first return, so the caller's value is defined even when the draw is refused.
    // A count of 0 for a non-zero primitiveCount is how an unknown primitive type shows itself
    // below.
    indexCount = PrimitiveIndexCount(type, primitiveCount);
    if (!s.inScene)
        return Raise(RuleId::kOutsideScene, kKind, "a draw outside BeginScene/EndScene");
    if (indexCount == 0 || primitiveCount == 0)
        return Raise(RuleId::kBadArgument, kKind, "no primitives, or a primitive type the device lacks");
    if (s.declaration == nullptr)
        return Raise(RuleId::kNoDeclaration, kKind, "no vertex declaration");
    if (s.indices == nullptr)
        return Raise(RuleId::kNoIndices, kKind, "no index buffer");
    // The sum is signed and 64 bits wide because a negative base vertex is legal as long as the
    // lowest vertex is not. Base -10 with min index 10 starts at vertex 0 and passes; base -11
    // gives -1 and is refused before the cast to unsigned could turn it into a huge number.
    const int64_t firstVertex = int64_t(baseVertex) + minIndex;
    if (firstVertex < 0)
        return Raise(RuleId::kVertexRange, kKind, "base vertex %d + min index %u is below 0", baseVertex, minIndex);
    if (const Result streams = CheckStreams(kKind, uint64_t(firstVertex), numVertices); streams != Result::kOk)
        return streams;
    if (const Result targets = CheckTargets(kKind); targets != Result::kOk)
        return targets;
    auto& indices = static_cast<validating::IndexBufferObject&>(*s.indices).Impl();
    const BufferDesc desc = indices.Desc();
    const uint32_t indexBytes = desc.format == Format::kIndex32 ? 4 : 2;
    // Widened to 64 bits so that a large startIndex cannot wrap past the test. Start 10 plus 6
    // indices of 2 bytes needs 32 bytes, so a 30-byte buffer is refused. IndexBounds does no range
    // check of its own and relies on this one.
    if ((uint64_t(startIndex) + indexCount) * indexBytes > desc.size)
        return Raise(RuleId::kIndexRange, kKind, "indices %u + %llu pass the index buffer's %u", startIndex,
                     static_cast<unsigned long long>(indexCount), desc.size / indexBytes);
    uint32_t low = 0;
    uint32_t high = 0;
    if (indexBytes == 4)
        IndexBounds<uint32_t>(indices.Contents(), startIndex, indexCount, low, high);
    else
        IndexBounds<uint16_t>(indices.Contents(), startIndex, indexCount, low, high);
    // Index values are compared without the base vertex, which is added only when vertices are
    // fetched. Min index 4 with 4 vertices allows the values 4 to 7. With numVertices 0 no value
    // can pass, so such a draw is refused here.
    if (low < minIndex || uint64_t(high) >= uint64_t(minIndex) + numVertices)
        return Raise(RuleId::kIndexValue, kKind, "indices %u to %u leave the draw's vertices %u to %llu", low, high,
                     minIndex, static_cast<unsigned long long>(uint64_t(minIndex) + numVertices));
    return Result::kOk;
}

// Needs a non-null declaration, which both callers test first. Only streams the declaration reads
// are checked, so a stale or missing binding on another stream does not refuse the draw.
Result ValidatingDevice::CheckStreams(CallKind kind, uint64_t firstVertex, uint64_t vertexCount) {
    const DeviceState& s = m_state;
    const auto& declaration = static_cast<const validating::DeclarationObject&>(*s.declaration);
    // Instances drawn: the count of the indexed-data frequency, 1 without one.
    uint64_t instances = 1;
    // The flag bit shares the word with the count: kStreamIndexedData | 50 means 50 instances. All
    // streams are searched, whether or not the declaration reads them, and if several carry the
    // flag the last one decides.
    for (const StreamState& stream : s.streams)
        if (stream.frequency & kStreamIndexedData)
            instances = stream.frequency & ~kStreamIndexedData;
    for (uint32_t i = 0; i < declaration.StreamCount(); ++i) {
        // An extent of 0 means that no element reads this stream.
        const uint32_t extent = declaration.StreamExtent(i);
        if (extent == 0)
            continue;
        const StreamState& stream = s.streams[i];
        if (stream.buffer == nullptr)
            return Raise(RuleId::kStreamUnbound, kind, "the declaration reads stream %u, which is unbound", i);
        // The extent is at least 1 here, so passing this test also proves the stride non-zero,
        // which the division below depends on.
        if (stream.stride < extent)
            return Raise(RuleId::kShortStride, kind, "stream %u's stride %u is below its elements' %u bytes", i,
                         stream.stride, extent);
        const uint64_t size = stream.buffer->GetDesc().size;
        // An instance stream advances once per instance, so the vertex range does not matter to
        // it. For the others the vertices are counted from the stream's offset: a draw of 50
        // vertices from vertex 100 needs room for 150.
        const uint64_t vertices = (stream.frequency & kStreamInstanceData) ? instances : firstVertex + vertexCount;
        // offset + vertices * stride <= size, without the product (it can pass 2^64).
        const uint64_t room = size > stream.offset ? size - stream.offset : 0;
        // For 1000 bytes, offset 40 and stride 32 the room is 960 bytes: 30 vertices pass and 31
        // are refused. The last vertex must have its full stride, not just its elements. An offset
        // at or past the end leaves a room of 0, which refuses a non-zero count.
        if (vertices > room / stream.stride)
            return Raise(RuleId::kVertexRange, kind, "stream %u: %llu vertices of %u bytes from byte %u pass its %llu",
                         i, static_cast<unsigned long long>(vertices), stream.stride, stream.offset,
                         static_cast<unsigned long long>(size));
    }
    return Result::kOk;
}

// Called only once the checks, and the backend if there is one, have accepted the draw, so refused
// draws leave these counts and the targets' marks alone.
void ValidatingDevice::NoteDraw(CallKind kind, uint32_t primitiveCount, uint64_t indexCount) {
    // The result of Raise is dropped on purpose of flow: a draw without a program is still counted
    // and still marks its targets.
    if (m_state.vertexShader == nullptr || m_state.pixelShader == nullptr) {
        ++m_frame.drawsWithoutProgram;
        Raise(RuleId::kDrawWithoutProgram, kind, "no vertex or no pixel shader bound: nothing would be drawn");
    }
    // The mark makes ReadBack without a backend report the surface as incomplete. It stays until a
    // clear covers the whole level or StretchRect overwrites the surface from an unmarked one.
    for (Surface* target : m_state.targets)
        if (target != nullptr)
            SurfaceOf(target).GetLevel().drawn = true;
    ++m_frame.draws;
    m_frame.primitives += primitiveCount;
    m_frame.indices += indexCount;
}

Result ValidatingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    constexpr CallKind kKind = CallKind::kDrawPrimitive;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    // Without an index buffer each index the primitives would use stands for one vertex, so the
    // index count serves as the vertex count: two triangles of a list read 6 vertices.
    const uint64_t vertexCount = PrimitiveIndexCount(type, primitiveCount);
    Result result = Result::kOk;
    if (!m_state.inScene)
        result = Raise(RuleId::kOutsideScene, kKind, "a draw outside BeginScene/EndScene");
    else if (vertexCount == 0 || primitiveCount == 0)
        result = Raise(RuleId::kBadArgument, kKind, "no primitives, or a primitive type the device lacks");
    else if (m_state.declaration == nullptr)
        result = Raise(RuleId::kNoDeclaration, kKind, "no vertex declaration");
    else if (result = CheckStreams(kKind, startVertex, vertexCount); result == Result::kOk)
        result = CheckTargets(kKind);
    // The backend sees only calls that passed, and its answer replaces the result. If it fails,
    // NoteDraw is skipped but the trace below still records the call with the failure.
    if (result == Result::kOk && m_backend)
        result = m_backend->DrawPrimitive(type, startVertex, primitiveCount);
    if (result == Result::kOk)
        NoteDraw(kKind, primitiveCount, 0);
    m_trace.Record(kKind, result, static_cast<uint32_t>(type), startVertex, primitiveCount);
    return result;
}

Result ValidatingDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                              uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
    constexpr CallKind kKind = CallKind::kDrawIndexedPrimitive;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    uint64_t indexCount = 0;
    Result result = CheckDraw(type, baseVertex, minIndex, numVertices, startIndex, primitiveCount, indexCount);
    if (result == Result::kOk && m_backend)
        result = m_backend->DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex, primitiveCount);
    if (result == Result::kOk)
        NoteDraw(kKind, primitiveCount, indexCount);
    // Refused draws are recorded too, with their result; only a call from the wrong thread returns
    // before this point. The base vertex is stored as its unsigned bit pattern, so -1 appears as
    // 4294967295.
    m_trace.Record(kKind, result, static_cast<uint32_t>(type), static_cast<uint32_t>(baseVertex), minIndex, numVertices,
                   startIndex, primitiveCount);
    return result;
}

// Writes the clear colour into the stored contents, within the viewport only. A target without
// stored bits, or in a format that has no texel codec, is left as it was, including its drawn
// mark.
void ValidatingDevice::FillViewport(SurfaceObject& target, uint32_t colour) {
    uint8_t* bits = target.Bits();
    validating::Level& level = target.GetLevel();
    if (bits == nullptr || !HasTexelCodec(target.GetDesc().format))
        return;
    const Viewport& v = m_state.viewport;
    // The viewport is clipped to the level: one 1280 wide at x 0 on a 640 wide level stops at 640.
    // If it starts beyond the level, the loops below do not run.
    const uint32_t right = v.x + v.width < level.width ? v.x + v.width : level.width;
    const uint32_t bottom = v.y + v.height < level.height ? v.y + v.height : level.height;
    const Format format = target.GetDesc().format;
    const uint32_t texelBytes = GetFormatInfo(format).bytes;
    // The colour is encoded once and the bytes are then copied to each texel.
    uint8_t texel[16];
    EncodeTexel(format, ColourFromArgb(colour), texel);
    for (uint32_t y = v.y; y < bottom; ++y)
        for (uint32_t x = v.x; x < right; ++x)
            std::memcpy(bits + uint64_t(y) * level.rowPitch + uint64_t(x) * texelBytes, texel, texelBytes);
    // Only a fill of the whole level replaces everything earlier draws may have touched. A 640x360
    // viewport on a 1280x720 target leaves the mark as it was.
    if (v.x == 0 && v.y == 0 && right == level.width && bottom == level.height)
        level.drawn = false;
}

Result ValidatingDevice::Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) {
    constexpr CallKind kKind = CallKind::kClear;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    const Surface* depthSurface = m_state.depthStencil;
    // The order of the chain carries its preconditions: the missing depth surface is caught before
    // the stencil test reads its format. The depth value is tested only when depth is cleared, and
    // the negated comparison also refuses a NaN.
    if (flags == 0 || (flags & ~(kClearTarget | kClearZBuffer | kClearStencil)))
        result = Raise(RuleId::kBadArgument, kKind, "clear bits 0x%x", flags);
    else if (!m_state.inScene)
        result = Raise(RuleId::kOutsideScene, kKind, "a clear outside BeginScene/EndScene");
    else if ((flags & (kClearZBuffer | kClearStencil)) && depthSurface == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "depth or stencil cleared without a depth surface");
    else if ((flags & kClearStencil) && !HasStencil(depthSurface->GetDesc().format))
        result = Raise(RuleId::kBadArgument, kKind, "stencil cleared on a depth format without stencil");
    else if ((flags & kClearZBuffer) && !(depth >= 0.0f && depth <= 1.0f))
        result = Raise(RuleId::kBadArgument, kKind, "depth %g outside [0, 1]", static_cast<double>(depth));
    else
        result = CheckTargets(kKind);
    if (result == Result::kOk && m_backend)
        result = m_backend->Clear(flags, colour, depth, stencil);
    if (result == Result::kOk) {
        // Only colour is written to the stored contents; a depth or stencil clear is checked,
        // forwarded and counted. The colour fill happens with a backend too, although ReadBack
        // then takes the backend's pixels.
        if (flags & kClearTarget)
            for (Surface* target : m_state.targets)
                if (target != nullptr)
                    FillViewport(SurfaceOf(target), colour);
        ++m_frame.clears;
    }
    // The trace takes the float's bits, not a rounded value: a depth of 1.0 is recorded as
    // 0x3f800000.
    uint32_t depthBits;
    std::memcpy(&depthBits, &depth, sizeof depthBits);
    m_trace.Record(kKind, result, flags, colour, depthBits, stencil);
    return result;
}

// Copies the whole source over the whole destination, scaling if their sizes differ. The filter is
// checked and forwarded, but the stored copy is point sampled whichever one is given.
Result ValidatingDevice::StretchRect(Surface* source, Surface* destination, TextureFilter filter) {
    constexpr CallKind kKind = CallKind::kStretchRect;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    // Own answers null for a null or foreign pointer, so the first test below must stay first: the
    // later ones dereference both records.
    ObjectRecord* from = Own(source);
    ObjectRecord* to = Own(destination);
    Result result = Result::kOk;
    if (from == nullptr || to == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not two surfaces of this device");
    else if (source == destination)
        result = Raise(RuleId::kBadArgument, kKind, "a surface copied onto itself");
    else if (from->pool == Pool::kSystemMem || to->pool == Pool::kSystemMem)
        result = Raise(RuleId::kBindSystemMemory, kKind, "system-memory surfaces cannot be copied by the device");
    else if (!HasTexelCodec(from->format) || !HasTexelCodec(to->format))
        result = Raise(RuleId::kBadArgument, kKind, "only uncompressed colour surfaces are copied");
    else if ((to->usage & kUsageRenderTarget) == 0)
        result = Raise(RuleId::kBadArgument, kKind, "the destination is not a render target");
    else if (filter != TextureFilter::kNone && filter != TextureFilter::kPoint && filter != TextureFilter::kLinear)
        result = Raise(RuleId::kBadArgument, kKind, "the filter is none, point or linear");
    else if (SurfaceOf(source).GetLevel().locked || SurfaceOf(destination).GetLevel().locked)
        result = Raise(RuleId::kBadArgument, kKind, "a locked surface");
    // The backend knows only its own surfaces, so it gets the objects behind the two records, not
    // the caller's pointers.
    if (result == Result::kOk && m_backend)
        result =
            m_backend->StretchRect(static_cast<Surface*>(from->backend), static_cast<Surface*>(to->backend), filter);
    if (result == Result::kOk) {
        SurfaceObject& src = SurfaceOf(source);
        SurfaceObject& dst = SurfaceOf(destination);
        const validating::Level& a = src.GetLevel();
        validating::Level& b = dst.GetLevel();
        const uint32_t aBytes = GetFormatInfo(from->format).bytes;
        const uint32_t bBytes = GetFormatInfo(to->format).bytes;
        const uint8_t* aBits = src.Bits();
        uint8_t* bBits = dst.Bits();
        // Point sampling at texel centres when the sizes differ.
        for (uint32_t y = 0; y < b.height; ++y) {
            // This is (y + 0.5) * a.height / b.height in whole numbers. Shrinking 4 rows to 2
            // reads rows 1 and 3; growing 2 to 4 reads 0, 0, 1, 1. Equal sizes give sy = y, and
            // the result stays below a.height because 2y + 1 is less than twice b.height.
            const uint32_t sy = static_cast<uint32_t>((uint64_t(y) * 2 + 1) * a.height / (uint64_t(b.height) * 2));
            for (uint32_t x = 0; x < b.width; ++x) {
                const uint32_t sx = static_cast<uint32_t>((uint64_t(x) * 2 + 1) * a.width / (uint64_t(b.width) * 2));
                const uint8_t* texel = aBits + uint64_t(sy) * a.rowPitch + uint64_t(sx) * aBytes;
                uint8_t* out = bBits + uint64_t(y) * b.rowPitch + uint64_t(x) * bBytes;
                // Equal formats copy the bytes unchanged; going through decode and encode is
                // needed only to convert.
                if (from->format == to->format)
                    std::memcpy(out, texel, aBytes);
                else
                    EncodeTexel(to->format, DecodeTexel(from->format, texel), out);
            }
        }
        // Assigned rather than combined, because every destination texel was just replaced: a copy
        // from an unmarked source makes a drawn destination complete again.
        b.drawn = a.drawn;
        ++m_frame.stretchRects;
    }
    // A surface that is not this device's is recorded as serial 0.
    m_trace.Record(kKind, result, from != nullptr ? from->serial : 0, to != nullptr ? to->serial : 0,
                   static_cast<uint32_t>(filter));
    return result;
}

Result ValidatingDevice::ReadBack(Surface* surface, RgbaImage* out) {
    constexpr CallKind kKind = CallKind::kReadBack;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    ObjectRecord* record = Own(surface);
    Result result = Result::kOk;
    if (record == nullptr || out == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not a surface of this device, or no output");
    else if (!HasTexelCodec(record->format))
        result = Raise(RuleId::kBadArgument, kKind, "only uncompressed colour surfaces are read back");
    // With a backend the stored contents are not consulted, and the image, with its complete flag,
    // is whatever the backend answers.
    if (result == Result::kOk && m_backend) {
        result = m_backend->ReadBack(static_cast<Surface*>(record->backend), out);
    } else if (result == Result::kOk) {
        SurfaceObject& object = SurfaceOf(surface);
        const validating::Level& level = object.GetLevel();
        // An allocation failure is answered as kOutOfMemory without raising a rule, since the
        // caller broke none.
        if (!out->Allocate(level.width, level.height)) {
            result = Result::kOutOfMemory;
        } else {
            const uint32_t texelBytes = GetFormatInfo(record->format).bytes;
            const uint8_t* bits = object.Bits();
            uint8_t* pixels = out->Pixels();
            for (uint32_t y = 0; y < level.height; ++y)
                for (uint32_t x = 0; x < level.width; ++x) {
                    const Rgba8 pixel = ToRgba8(
                        DecodeTexel(record->format, bits + uint64_t(y) * level.rowPitch + uint64_t(x) * texelBytes));
                    // The output rows are packed at width * 4 bytes, while the stored rows are
                    // rowPitch apart, so whole rows cannot be copied across even for a matching
                    // format.
                    std::memcpy(pixels + (uint64_t(y) * level.width + x) * 4, &pixel, 4);
                }
            // Without a backend a draw changes no stored texel, so the pixels of a marked level
            // lack what was drawn and are answered as incomplete.
            out->complete = !level.drawn;
        }
    }
    m_trace.Record(kKind, result, record != nullptr ? record->serial : 0);
    return result;
}

}  // namespace Yx::gfx
