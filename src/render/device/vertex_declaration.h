// VertexDeclarationRecord: one vertex layout shared by every user of it: one
// stream format per vertex buffer, an optional per-instance format, and the
// device declaration built from them.
//
// Ownership: the graphics manager keeps every record in its declaration list
// until it is destroyed (GetVertexDeclaration); records are never released
// before that. Threading: a record is built once on the thread that owns the
// device and only read afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "render/device/vertex_format.h"

namespace Yx {

namespace gfx {
class Device;
class VertexDeclaration;
}  // namespace gfx

class VertexBufferRecord;

// A device declaration has room for this many entries, the end marker among
// them.
inline constexpr uint32_t kMaxDeclarationEntries = 63;

class VertexDeclarationRecord {
public:
    VertexDeclarationRecord() = default;
    ~VertexDeclarationRecord();
    VertexDeclarationRecord(const VertexDeclarationRecord&) = delete;
    VertexDeclarationRecord& operator=(const VertexDeclarationRecord&) = delete;
    // Records are counted under kMEMTAG_Mesh; new answers null when memory
    // runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Appends a copy of format (elements, flag, stride) as the next stream.
    void AddStream(const VertexFormat& format);
    // Empties the record, then one stream per buffer (the static format of
    // its vertex type) in list order, then an owned copy of instance (may be
    // null), then the device declaration. False (logged) when a buffer's
    // vertex type selects no format or the declaration cannot be built.
    bool InitForStreams(gfx::Device* device, const VertexFormat* instance, const VertexBufferRecord* const* buffers,
                        uint32_t bufferCount);
    // The single-stream form: the static format of vertexType.
    bool InitForType(gfx::Device* device, int32_t vertexType);
    // Builds the device declaration from the streams (stream i's elements
    // on stream i, offsets from 0 in each stream) and the instance format
    // (on the stream after the last buffer). False, logged and with no
    // device declaration, when an element's component type has no device
    // type of its size, when the elements do not fit one declaration with
    // its end marker, or when the streams pass the device's limit; the
    // device's own answer is kept as it comes (null on refusal).
    bool CreateDeviceDeclaration(gfx::Device* device);

    // Whether the record serves these buffers (stream j has the element list
    // of buffer j's vertex type) and this instance format (both absent, or
    // both present with equal element lists).
    bool Matches(const VertexBufferRecord* const* buffers, uint32_t bufferCount, const VertexFormat* instance) const;

    uint32_t StreamCount() const { return m_streams.Count(); }
    const VertexFormat& Stream(uint32_t index) const { return m_streams[index]; }
    const VertexFormat* Instance() const { return m_hasInstance ? &m_instance : nullptr; }
    int32_t VertexType() const { return m_vertexType; }
    gfx::VertexDeclaration* DeviceDeclaration() const { return m_device; }

private:
    void Clear();

    Array<VertexFormat> m_streams{kMEMTAG_Mesh};
    VertexFormat m_instance;
    bool m_hasInstance = false;
    int32_t m_vertexType = kVERTTYPE_NONE;
    gfx::VertexDeclaration* m_device = nullptr;
};

}  // namespace Yx
