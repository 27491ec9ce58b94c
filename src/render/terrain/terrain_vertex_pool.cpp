/*
 * Pairs each sub-tile vertex buffer with its level of detail and keeps spare ones in a growable
 * ring. Capacity is zero or a power of two, so positions wrap with a mask. The pool frees only its
 * array; the buffers in it must be popped and destroyed first.
 */
#include "render/terrain/terrain_vertex_pool.h"

#include <new>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "render/device/graphics_manager.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render/terrain/tile_geometry.h"

namespace Yx {

// Without a graphics manager the record is still made, just with no device buffer.
TerrainVertexBuffer* TerrainVertexBuffer::Create(GraphicsManager* graphics, int32_t lod) {
    auto* record = new (std::nothrow) TerrainVertexBuffer;
    if (record == nullptr)
        return nullptr;
    record->lod = lod;
    if (graphics != nullptr) {
        VertexDescription description;
        description.count = uint32_t(SubTileVertexCount(lod));
        description.vertexType = kVERTTYPE_QuadTerrain;
        record->vertexBuffer = graphics->CreateVertexBuffer(kMEMTAG_TerrainVB, 1, description);
        record->declaration = graphics->GetVertexDeclaration(kVERTTYPE_QuadTerrain);
    }
    return record;
}

void TerrainVertexBuffer::Destroy(GraphicsManager* graphics, TerrainVertexBuffer* buffer) {
    if (buffer == nullptr)
        return;
    if (graphics != nullptr)
        graphics->ReleaseVertexBuffer(buffer->vertexBuffer);
    delete buffer;
}

TerrainVertexPool::~TerrainVertexPool() { Free(); }

void TerrainVertexPool::Free() {
    Memory::Free(m_data);
    m_data = nullptr;
    m_capacity = m_count = m_head = m_tail = 0;
}

// Needs a power of two above the current count. Entries are unwrapped to start at 0: with capacity
// 4, head 3 and count 2, slots 3 and 0 become 0 and 1. A failed allocation leaves the pool as it
// was.
bool TerrainVertexPool::Regrow(uint32_t capacity) {
    auto** data = static_cast<TerrainVertexBuffer**>(
        Memory::Alloc(sizeof(TerrainVertexBuffer*) * capacity, alignof(TerrainVertexBuffer*), kMEMTAG_Terrain));
    if (data == nullptr)
        return false;
    for (uint32_t i = 0; i < m_count; ++i)
        data[i] = m_data[(m_head + i) & (m_capacity - 1)];
    Memory::Free(m_data);
    m_data = data;
    m_capacity = capacity;
    m_head = 0;
    m_tail = m_count & (capacity - 1);
    return true;
}

bool TerrainVertexPool::Reserve(uint32_t capacity) {
    if (capacity <= m_capacity)
        return true;
    // 50 becomes 64.
    uint32_t rounded = 1;
    while (rounded < capacity)
        rounded <<= 1;
    return Regrow(rounded);
}

bool TerrainVertexPool::MakeRoom() {
    // One slot stays empty after a push, so 32 slots hold 31 buffers and the next push doubles the
    // ring.
    if (m_count + 1 < m_capacity)
        return true;
    return Regrow(m_capacity == 0 ? 32u : m_capacity * 2);
}

bool TerrainVertexPool::PushTail(TerrainVertexBuffer* buffer) {
    if (!MakeRoom())
        return false;
    m_data[m_tail] = buffer;
    m_tail = (m_tail + 1) & (m_capacity - 1);
    ++m_count;
    return true;
}

bool TerrainVertexPool::PushHead(TerrainVertexBuffer* buffer) {
    if (!MakeRoom())
        return false;
    // Steps back with wrap-around: from 0 in a ring of 32, the head moves to 31.
    m_head = (m_head - 1) & (m_capacity - 1);
    m_data[m_head] = buffer;
    ++m_count;
    return true;
}

TerrainVertexBuffer* TerrainVertexPool::PopTail() {
    if (m_count == 0)
        return nullptr;
    // The tail is one past the last entry, so it steps back before the read.
    m_tail = (m_tail - 1) & (m_capacity - 1);
    --m_count;
    return m_data[m_tail];
}

}  // namespace Yx
