// TerrainVertexBuffer: one pooled vertex buffer of a run-time sub-tile,
// sized for one level of detail. TerrainVertexPool: a ring deque of them
// (taken at the tail, given back at the head), one per level of detail, so
// that sub-tiles changing detail reuse buffers instead of making new ones.
//
// Ownership: a pool owns the records it holds; a taken record belongs to
// its sub-tile until it goes back. Threading: the render thread, or the
// holder of the borrowed device.
#pragma once
#include <cstdint>

#include "core/box3.h"

namespace Yx {

class GraphicsManager;
class VertexBufferRecord;
class VertexDeclarationRecord;

struct TerrainVertexBuffer {
    // The shared declaration of kVERTTYPE_QuadTerrain.
    VertexDeclarationRecord* declaration = nullptr;
    // Dynamic (usage kind 1), memory tag "Terrain VB", SubTileVertexCount(lod)
    // vertices; null without a graphics manager.
    VertexBufferRecord* vertexBuffer = nullptr;
    // The horizontal extent and height range last written.
    Box3 bounds{vec3{0, 0, 0}, vec3{0, 0, 0}};
    int32_t lod = 0;

    // A new record for lod through graphics (null: no device buffer); null
    // when memory runs out.
    static TerrainVertexBuffer* Create(GraphicsManager* graphics, int32_t lod);
    // The buffer goes to the graphics manager's release list, then the
    // record is freed. Nothing for null.
    static void Destroy(GraphicsManager* graphics, TerrainVertexBuffer* buffer);
};

class TerrainVertexPool {
public:
    TerrainVertexPool() = default;
    ~TerrainVertexPool();
    TerrainVertexPool(const TerrainVertexPool&) = delete;
    TerrainVertexPool& operator=(const TerrainVertexPool&) = delete;

    // Room for capacity records (a power of two) before the ring grows.
    bool Reserve(uint32_t capacity);
    // Filling: at the tail. Giving back: at the head. False when the ring
    // cannot grow (the record is not taken).
    bool PushTail(TerrainVertexBuffer* buffer);
    bool PushHead(TerrainVertexBuffer* buffer);
    // The record at the tail, or null when empty.
    TerrainVertexBuffer* PopTail();
    // Frees the ring's storage (the records it held are the caller's to
    // have taken first).
    void Free();

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Head() const { return m_head; }
    uint32_t Tail() const { return m_tail; }

private:
    // Doubles the ring (32 when empty) when count + 1 reaches capacity,
    // copying from the head so the head becomes index 0.
    bool MakeRoom();
    bool Regrow(uint32_t capacity);

    TerrainVertexBuffer** m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
};

}  // namespace Yx
