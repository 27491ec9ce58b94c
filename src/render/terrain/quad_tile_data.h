// QuadTileData: one prebuilt macro tile of the far terrain (resource
// "QuadTileData", munged only): a ready-made mesh (a vertex and an index
// buffer) covering a square of tiles at a coarse quad level, with its
// bounds and one texture. The level data lists them per static quad level;
// the terrain renderer's static levels load and draw them.
//
// The munged record is two parts. The main part (the munged file's data
// part): value, bounds minimum and maximum (3 floats each), texture
// reference, the tag "ygde", the empty word (non-zero: no buffers follow),
// then the vertex- and index-buffer chunk headers (buffer_chunks.h). The
// secondary part (the munged file's extra part): the vertex bytes, then
// the index bytes.
//
// Presentation data only: nothing in the Game world reads it.
// Ownership: the resource system creates and destroys records through
// QuadTileRsManager; a record's buffers go back through the graphics
// manager's release lists, never freed on the loading thread. Threading:
// built and destroyed on the thread the type is bound to (the device's).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "render/device/texture.h"
#include "render/terrain/terrain_ref_codec.h"
#include "resources/rs_manager.h"
#include "resources/rs_munge_params.h"
#include "resources/rs_ref.h"

namespace Yx {

class GraphicsManager;
class IndexBufferRecord;
class VertexBufferRecord;
class VertexDeclarationRecord;

struct QuadTileData {
    static Rs_Descriptor& StaticRsDescriptor();

    RsRef<Texture> texture;
    // The shared declaration of the vertex buffer's type (the graphics
    // manager keeps it); null without buffers.
    VertexDeclarationRecord* vertexDeclaration = nullptr;
    VertexBufferRecord* vertexBuffer = nullptr;
    IndexBufferRecord* indexBuffer = nullptr;
    // The record's first word, carried unchanged.
    uint32_t value = 0;
    Box3 bounds{vec3{0, 0, 0}, vec3{0, 0, 0}};
};

// The authoring form of a macro tile: the tiles it covers and its level.
class QuadTileTxtData : public Object {
    YX_RECORD_DECLARE(QuadTileTxtData)
public:
    static const AttributeList& GetAttributeList();

    Array<String> tiles = Array<String>(kMEMTAG_Terrain);
    int32_t level = 0;
};

class QuadTileRsManager final : public RsManager {
public:
    // How a macro tile is munged; nothing reads the switches at run time.
    class MungeParams : public RsMungeParams {
        YX_RTTI_DECLARE(MungeParams)
    public:
        static const AttributeList& GetAttributeList();

        bool useEdge = true;
        bool reduce = true;
        bool simplify = true;
    };

    static constexpr uint32_t kEdgeTag = 0x65646779;  // "ygde"

    static QuadTileRsManager& Instance();

    // Reads a record from the main part in and the buffer bytes of data,
    // making its buffers through graphics. False (logged, naming what) on
    // any refusal; the caller then destroys the record.
    static bool Read(GraphicsManager& graphics, QuadTileData& record, BinaryStream& in, BinaryStream& data,
                     TerrainRefCodec& refs, const char* what);
    // Writes the main part to out and the buffer bytes to data, in out's
    // byte order. False when a buffer cannot be read back or a stream fails.
    static bool Write(const QuadTileData& record, BinaryStream& out, BinaryStream& data, TerrainRefCodec& refs);
    // Hands the buffers to the graphics manager's release lists and frees
    // the record. Nothing for null.
    static void Destroy(GraphicsManager* graphics, QuadTileData* record);
    // The size memory accounting reports: 60, plus for a record with a
    // vertex buffer its declaration's elements x 16 + its bytes + 20. It
    // counts a 32-bit layout and feeds the statistics alone.
    static uint64_t ObjectSize(const QuadTileData& record);

    bool IsReady() override;
    void* CreateObject(const Rs_Descriptor&) override;
    void DestroyObject(const Rs_Descriptor&, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // The buffer bytes need WriteMungedParts; this writes the main part alone.
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    uint64_t GetSize(const void* instance) override;
    void OnWait(uint32_t ref, const Rs_Descriptor& descriptor) override;
};

}  // namespace Yx
