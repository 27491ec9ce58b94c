/*
 * Turns vertex formats into one device declaration and tells whether a record already built fits a
 * given set of buffers. Both Init methods empty the record, copy static formats in as streams and
 * end in CreateDeviceDeclaration, which flattens the streams into one entry array through
 * AppendStream and hands it to the device. The copied formats stay in the record even when that
 * build fails. Matches compares those copies and doesn't look at the device declaration.
 */
#include "render/device/vertex_declaration.h"

#include "core/memory.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/vertex_buffer.h"

namespace Yx {

namespace {

// The device type of an element and its bytes; false when the component
// type has no device type of the element's size. Type 10 (4 bytes) is
// declared as a packed 10-10-10 vector; types 2, 4, 6 and 7 and counts
// whose device type would read another size have none.
bool DeviceElementType(const VertexElement& element, gfx::DeclType& out) {
    using gfx::DeclType;
    // Stays 0 for a type or count without a device type, which the final test turns into false.
    uint32_t bytes = 0;
    switch (element.type) {
        case kVCT_Float:
            // The range test also guards the table index below; a count of 0 would wrap to a huge
            // index.
            if (element.count >= 1 && element.count <= 4) {
                constexpr DeclType kFloats[] = {DeclType::kFloat1, DeclType::kFloat2, DeclType::kFloat3,
                                                DeclType::kFloat4};
                out = kFloats[element.count - 1];
                bytes = 4 * element.count;
            }
            break;
        case kVCT_Half:
            // A count other than 2 is taken as four components here; the size test at the end
            // turns away 1 and 3.
            out = element.count == 2 ? DeclType::kHalf2 : DeclType::kHalf4;
            bytes = element.count == 2 ? 4 : 8;
            break;
        case kVCT_Short:
            out = element.count == 2 ? DeclType::kShort2 : DeclType::kShort4;
            bytes = element.count == 2 ? 4 : 8;
            break;
        case kVCT_UByte:
            out = DeclType::kUByte4;
            bytes = 4;
            break;
        case kVCT_Colour:
            out = DeclType::kColour;
            bytes = 4;
            break;
        case kVCT_Dec3N:
        case kVCT_PackedNormal:
            out = DeclType::kDec3N;
            bytes = 4;
            break;
        case kVCT_ShortN:
            out = element.count == 2 ? DeclType::kShort2N : DeclType::kShort4N;
            bytes = element.count == 2 ? 4 : 8;
            break;
        case kVCT_UByteN:
            out = DeclType::kUByte4N;
            bytes = 4;
            break;
        default:
            break;
    }
    // The device type must read exactly the bytes the element occupies, since AppendStream
    // advances offsets by Bytes(). Three halves take 6 bytes but kHalf4 reads 8, so they fail;
    // four take 8 and pass. out may already be written when the answer is false.
    return bytes != 0 && bytes == element.Bytes();
}

gfx::DeclUsage DeviceUsage(uint32_t usage) {
    switch (usage) {
        case kVEU_Colour:
            return gfx::DeclUsage::kColour;
        case kVEU_Normal:
            return gfx::DeclUsage::kNormal;
        case kVEU_Tangent:
            return gfx::DeclUsage::kTangent;
        case kVEU_TexCoord:
            return gfx::DeclUsage::kTexCoord;
        case kVEU_BlendIndices:
            return gfx::DeclUsage::kBlendIndices;
        case kVEU_BlendWeight:
            return gfx::DeclUsage::kBlendWeight;
        case kVEU_Binormal:
            return gfx::DeclUsage::kBinormal;
        case kVEU_PositionT:
            return gfx::DeclUsage::kPositionT;
        default:
            return gfx::DeclUsage::kPosition;
    }
}

// Appends format's elements on stream to entries; false (logged) when one
// has no device type or an offset passes the device's 16 bits.
bool AppendStream(const VertexFormat& format, uint32_t stream, gfx::VertexElement* entries, uint32_t& count) {
    // Each stream reads its own buffer, so offsets restart at 0, while count runs on across
    // streams.
    uint32_t offset = 0;
    for (const VertexElement& element : format.elements) {
        // No bound is tested here: the caller has checked the element total against the array
        // before the first call.
        gfx::VertexElement& entry = entries[count];
        if (!DeviceElementType(element, entry.type)) {
            Trace::Printf(TT_Render, TL_Error,
                          "CreateDeviceDeclaration: stream %u: component type %u x %u (%u bytes) has no device type "
                          "of that size; no declaration",
                          stream, element.type, element.count, element.Bytes());
            return false;
        }
        // Tested before the narrowing cast, which would turn 65536 into 0. Only the element's
        // start has to fit, not its end.
        if (offset > 0xFFFF) {
            Trace::Printf(TT_Render, TL_Error, "CreateDeviceDeclaration: stream %u: offset %u past 16 bits", stream,
                          offset);
            return false;
        }
        entry.stream = uint16_t(stream);
        entry.offset = uint16_t(offset);
        entry.usage = DeviceUsage(element.usage);
        entry.usageIndex = uint8_t(element.usageIndex);
        offset += element.Bytes();
        ++count;
    }
    return true;
}

}  // namespace

// Being noexcept, a null answer makes the new expression yield null without running the
// constructor.
void* VertexDeclarationRecord::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Mesh); }

void VertexDeclarationRecord::operator delete(void* block) { Memory::Free(block); }

VertexDeclarationRecord::~VertexDeclarationRecord() { Clear(); }

// Leaves m_vertexType alone; both Init methods set it right after calling this. Nulling m_device
// keeps a second call from releasing it twice.
void VertexDeclarationRecord::Clear() {
    if (m_device != nullptr)
        m_device->Release();
    m_device = nullptr;
    m_streams.ClearKeepStorage();
    m_instance.elements.Clear();
    m_instance.stride = 0;
    m_hasInstance = false;
}

void VertexDeclarationRecord::AddStream(const VertexFormat& format) { m_streams.PushBack(format); }

// instance must not be this record's own Instance(), because Clear empties that before the copy is
// made. After a false answer the streams added so far remain.
bool VertexDeclarationRecord::InitForStreams(gfx::Device* device, const VertexFormat* instance,
                                             const VertexBufferRecord* const* buffers, uint32_t bufferCount) {
    Clear();
    // A record built from buffers carries no single type, even when there is just one buffer.
    m_vertexType = kVERTTYPE_NONE;
    for (uint32_t i = 0; i < bufferCount; ++i) {
        const VertexFormat* format = GetVertexFormat(buffers[i]->VertexType());
        if (format == nullptr) {
            Trace::Printf(TT_Render, TL_Error, "VertexDeclarationRecord: buffer %u has vertex type %d, no format", i,
                          buffers[i]->VertexType());
            return false;
        }
        AddStream(*format);
    }
    if (instance != nullptr) {
        m_instance = *instance;
        m_instance.elements.SetTag(kMEMTAG_Mesh);
        // Presence is kept apart from the element list, so an instance format without elements
        // still takes up a stream.
        m_hasInstance = true;
    }
    return CreateDeviceDeclaration(device);
}

bool VertexDeclarationRecord::InitForType(gfx::Device* device, int32_t vertexType) {
    Clear();
    // Stored before the lookup, so VertexType() reports the requested type even when it selects no
    // format.
    m_vertexType = vertexType;
    const VertexFormat* format = GetVertexFormat(vertexType);
    if (format == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "VertexDeclarationRecord: vertex type %d selects no format", vertexType);
        return false;
    }
    AddStream(*format);
    return CreateDeviceDeclaration(device);
}

bool VertexDeclarationRecord::CreateDeviceDeclaration(gfx::Device* device) {
    // The old declaration has to go first, as the pointer is overwritten below and its reference
    // would be lost.
    if (m_device != nullptr)
        m_device->Release();
    m_device = nullptr;
    const uint32_t streamCount = m_streams.Count() + (m_hasInstance ? 1 : 0);
    uint32_t elementCount = m_hasInstance ? m_instance.elements.Count() : 0;
    for (const VertexFormat& stream : m_streams)
        elementCount += stream.elements.Count();
    // Bounds both local arrays before they are written. With 63 entries and one kept for the end
    // marker, 62 elements pass and 63 fail.
    if (elementCount + 1 > kMaxDeclarationEntries || streamCount > gfx::kMaxStreams) {
        Trace::Printf(TT_Render, TL_Error,
                      "CreateDeviceDeclaration: %u elements on %u streams do not fit (at most %u elements with the "
                      "end marker, %u streams)",
                      elementCount, streamCount, kMaxDeclarationEntries, gfx::kMaxStreams);
        return false;
    }
    gfx::VertexElement entries[kMaxDeclarationEntries];
    uint32_t strides[gfx::kMaxStreams] = {};
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_streams.Count(); ++i) {
        if (!AppendStream(m_streams[i], i, entries, count))
            return false;
        strides[i] = m_streams[i].stride;
    }
    if (m_hasInstance) {
        // Buffer streams use indices 0 to Count() - 1, so with two buffers the instance elements
        // land on stream 2.
        if (!AppendStream(m_instance, m_streams.Count(), entries, count))
            return false;
        strides[m_streams.Count()] = m_instance.stride;
    }
    // Tested only after the layout is complete, so format errors are still logged without a
    // device. This return itself logs nothing.
    if (device == nullptr)
        return false;
    // count covers the elements alone, without the end marker. Success is judged by the pointer
    // the device fills in.
    device->CreateVertexDeclaration(entries, count, strides, streamCount, &m_device);
    return m_device != nullptr;
}

bool VertexDeclarationRecord::Matches(const VertexBufferRecord* const* buffers, uint32_t bufferCount,
                                      const VertexFormat* instance) const {
    // Equal stream counts are needed before the loop below, which indexes m_streams by buffer
    // number.
    if (m_streams.Count() != bufferCount || m_hasInstance != (instance != nullptr))
        return false;
    if (instance != nullptr && !VertexElementListsEqual(m_instance.elements, instance->elements))
        return false;
    // Order matters: the same buffers in another order match only if their layouts are equal.
    // Layouts are compared rather than type numbers, so types 17 and 18, which share a table, can
    // stand in for each other.
    for (uint32_t j = 0; j < bufferCount; ++j) {
        const VertexFormat* format = GetVertexFormat(buffers[j]->VertexType());
        if (format == nullptr || !VertexElementListsEqual(m_streams[j].elements, format->elements))
            return false;
    }
    return true;
}

}  // namespace Yx
