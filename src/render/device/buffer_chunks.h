// The vertex- and index-buffer chunks of munged formats: a header in the
// structure stream ("DXVB": vertex count, kind byte, vertex type; "DXIB":
// 32-bit flag, index count, primitive kind), the raw bytes in the data
// stream. Meshes and the terrain's macro tiles read and write buffers
// through them.
//
// The readers trust nothing: the vertex type is checked against the stride
// table, every byte size (64-bit) against the data stream before a buffer
// is made, and every index against the vertex count it will be drawn over.
// A refused chunk leaves nothing listed: what was made goes back through
// the graphics manager's release lists. Without a device (a headless game)
// the records keep what the chunks describe and no device buffer: the
// vertex bytes are passed over and the indices read only to be checked.
//
// Threading: the device thread (buffers are made and locked).
#pragma once
#include <cstdint>

namespace Yx {

class BinaryStream;
class GraphicsManager;
class IndexBufferRecord;
class VertexBufferRecord;

inline constexpr uint32_t kVertexChunkTag = 0x44585642;  // "DXVB"
inline constexpr uint32_t kIndexChunkTag = 0x44584942;   // "DXIB"
// The structure bytes of each header.
inline constexpr uint64_t kVertexChunkBytes = 13;
inline constexpr uint64_t kIndexChunkBytes = 16;

// A managed vertex buffer of memoryTag made from the next chunk, its tag
// included; null with why set (a constant text) when it is refused.
VertexBufferRecord* ReadVertexChunk(GraphicsManager& graphics, BinaryStream& in, BinaryStream& data,
                                    uint32_t memoryTag, const char*& why);
// An index buffer made from the next chunk, checked to hold only indices
// below vertexLimit (checkIndices off serves only to measure the check).
// checkTag: stored meshes carry any tag here, other formats the index tag.
IndexBufferRecord* ReadIndexChunk(GraphicsManager& graphics, BinaryStream& in, BinaryStream& data,
                                  uint32_t vertexLimit, bool checkTag, bool checkIndices, const char*& why);

// The chunks of a record in out's byte order (the bytes as the buffer holds
// them), read back through read-only locks. False when a buffer cannot be
// locked or a stream fails.
bool WriteVertexChunk(BinaryStream& out, BinaryStream& data, const VertexBufferRecord& buffer);
bool WriteIndexChunk(BinaryStream& out, BinaryStream& data, const IndexBufferRecord& buffer);

}  // namespace Yx
