/*
 * Loads, saves, sizes and frees macro tile records, and registers their resource type. Loading
 * allocates an empty record, reads the main part through one stream and the buffer bytes through
 * another, and destroys the record again if any step is refused. Saving emits the same fields in
 * the same order, so Read and Write have to change together. The manager is a single shared object
 * that the type's descriptor points to, and the overrides mostly adapt its files and helpers to
 * the static functions.
 */
#include "render/terrain/quad_tile_data.h"

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/buffer_chunks.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh_rs_mgr.h"
#include "render/device/munged_stream.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

YX_RECORD_DEFINE(QuadTileTxtData)
YX_RTTI_DEFINE(QuadTileRsManager::MungeParams, RsMungeParams)

namespace {

// Returns false so that a caller can log and refuse in one return statement.
bool RefuseQuad(const char* what, const char* why) {
    Trace::Printf(TT_Render, TL_Error, "QuadTileData %s: %s; the record is refused", what, why);
    return false;
}

// The name of the resource in this row, or the type's own name when there is no instance manager
// or it knows no name, so a log line has something to print.
const char* ResourceName(uint32_t row, const Rs_Descriptor& descriptor) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    const char* name = resources != nullptr ? resources->GetName(row) : nullptr;
    return name != nullptr ? name : descriptor.name;
}

}  // namespace

const AttributeList& QuadTileTxtData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<QuadTileTxtData, Object>([](AttributeDeclarer<QuadTileTxtData>& d) {
        d.Member("Tiles", &QuadTileTxtData::tiles);
        d.Member("Level", &QuadTileTxtData::level);
    });
}

const AttributeList& QuadTileRsManager::MungeParams::GetAttributeList() {
    static AttributeListHolder holder;
    // The defaults declared here repeat the member initialisers, so a change to one needs the same
    // change in the other.
    return holder.Get<MungeParams, RsMungeParams>([](AttributeDeclarer<MungeParams>& d) {
        d.Member("UseEdge", &MungeParams::useEdge).SetDefault(Any::Make(true));
        d.Member("Reduce", &MungeParams::reduce).SetDefault(Any::Make(true));
        d.Member("Simplify", &MungeParams::simplify).SetDefault(Any::Make(true));
    });
}

// Fills the record in stream order and stops at the first refusal, leaving whatever was read so
// far in place. That partial record is still fit for Destroy, since the buffer pointers start null
// and are set as soon as each buffer exists.
bool QuadTileRsManager::Read(GraphicsManager& graphics, QuadTileData& record, BinaryStream& stream, BinaryStream& data,
                             TerrainRefCodec& refs, const char* what) {
    MungedReader in(stream);
    uint32_t ref = kRsNullRef;
    if (!in.U32(record.value) || !in.Box(record.bounds) ||
        !refs.ReadRef(stream, Texture::StaticRsDescriptor(), ref))
        return RefuseQuad(what, "the header is cut short");
    record.texture = RsRef<Texture>(ref);
    uint32_t tag = 0;
    // The tag guards against a stream that is out of step: without it, a misread reference would
    // go on to be taken as buffer headers.
    if (!in.U32(tag) || tag != kEdgeTag)
        return RefuseQuad(what, "the \"ygde\" tag is wrong or missing");
    uint32_t empty = 0;
    if (!in.U32(empty))
        return RefuseQuad(what, "the empty word is cut short");
    // A macro tile without a mesh.
    if (empty != 0)
        return true;
    // Set by the chunk readers to the reason of a failure and passed on to the log.
    const char* why = nullptr;
    // Vertices come before indices both because their bytes lie first in data and because the
    // index reader is given the vertex count.
    record.vertexBuffer = ReadVertexChunk(graphics, stream, data, kMEMTAG_TerrainVB, why);
    if (record.vertexBuffer == nullptr)
        return RefuseQuad(what, why);
    record.indexBuffer =
        ReadIndexChunk(graphics, stream, data, record.vertexBuffer->VertexCount(), true, true, why);
    if (record.indexBuffer == nullptr)
        return RefuseQuad(what, why);
    // Looked up from the type of the buffer just read, as the stream stores no declaration of its
    // own.
    record.vertexDeclaration = graphics.GetVertexDeclaration(record.vertexBuffer->VertexType());
    return record.vertexDeclaration != nullptr || RefuseQuad(what, "the vertex type makes no declaration");
}

bool QuadTileRsManager::Write(const QuadTileData& record, BinaryStream& stream, BinaryStream& data,
                              TerrainRefCodec& refs) {
    MungedWriter out(stream);
    out.U32(record.value);
    out.Box(record.bounds);
    if (!out.ok || !refs.WriteRef(stream, record.texture.Value()))
        return false;
    out.U32(kEdgeTag);
    // A record with only one of its two buffers is written as empty, because Read accepts either
    // both or none.
    const bool buffers = record.vertexBuffer != nullptr && record.indexBuffer != nullptr;
    out.U32(buffers ? 0 : 1);
    if (!out.ok)
        return false;
    // The vertex chunk goes first and a failure there skips the index chunk. An empty record ends
    // after its empty word.
    return !buffers ||
           (WriteVertexChunk(stream, data, *record.vertexBuffer) && WriteIndexChunk(stream, data, *record.indexBuffer));
}

void QuadTileRsManager::Destroy(GraphicsManager* graphics, QuadTileData* record) {
    if (record == nullptr)
        return;
    if (graphics != nullptr) {
        // The vertex buffer waits on the release list for the device thread;
        // the index buffer is released there at once, elsewhere it waits too.
        graphics->ReleaseVertexBuffer(record->vertexBuffer);
        graphics->ReleaseIndexBuffer(record->indexBuffer);
    }
    // The record was built by placement new in a block from Memory::Alloc, so it is destructed by
    // hand and the block goes back to Memory. The destructor also drops the texture reference.
    record->~QuadTileData();
    Memory::Free(record);
}

uint64_t QuadTileRsManager::ObjectSize(const QuadTileData& record) {
    uint64_t size = 60;
    if (const VertexBufferRecord* vertices = record.vertexBuffer) {
        const uint32_t elements = record.vertexDeclaration != nullptr && record.vertexDeclaration->StreamCount() > 0
                                      ? record.vertexDeclaration->Stream(0).elements.Count()
                                      : 0;
        // For 4 elements and 100 vertices of 32 bytes: 60 + 64 + 3200 + 20 = 3344. Only stream 0's
        // elements count, and the index buffer adds nothing.
        size += uint64_t(elements) * 16 + uint64_t(vertices->VertexCount()) * vertices->Stride() + 20;
    }
    return size;
}

QuadTileRsManager& QuadTileRsManager::Instance() {
    // Built on first use, so the descriptor can take its address during static initialisation,
    // whatever the order of the source files.
    static QuadTileRsManager manager;
    return manager;
}

bool QuadTileRsManager::IsReady() { return GraphicsManager::Get() != nullptr; }

// Gives null when the allocation fails; ConstructFromData checks for this before reading.
void* QuadTileRsManager::CreateObject(const Rs_Descriptor&) {
    void* block = Memory::Alloc(sizeof(QuadTileData), alignof(QuadTileData), kMEMTAG_Terrain);
    return block != nullptr ? new (block) QuadTileData() : nullptr;
}

void QuadTileRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    Destroy(GraphicsManager::Get(), static_cast<QuadTileData*>(instance));
}

void* QuadTileRsManager::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor,
                                           const RsHashRecord*, File* extra, File* data, RsFile*) {
    GraphicsManager* graphics = GraphicsManager::Get();
    const char* name = ResourceName(helper.row, descriptor);
    if (graphics == nullptr || data == nullptr) {
        RefuseQuad(name, "no graphics manager or no data");
        return nullptr;
    }
    auto* record = static_cast<QuadTileData*>(CreateObject(descriptor));
    if (record == nullptr)
        return nullptr;
    // An empty file for the case without an extra part, as with a macro tile that has no mesh. It
    // is declared before the stream that refers to it and so outlives it.
    MemFile none;
    BinaryStream in(*data, false);
    BinaryStream bytes(extra != nullptr ? *extra : static_cast<File&>(none), false);
    RsTerrainRefCodec refs(helper);
    if (!Read(*graphics, *record, in, bytes, refs, name)) {
        // Read may have made one or both buffers before it refused, so the record goes through
        // Destroy and not straight back to Memory.
        Destroy(graphics, record);
        return nullptr;
    }
    return record;
}

void QuadTileRsManager::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    RsCacheHelper helper;
    // Takes the buffer bytes and is dropped on return, so a record with buffers leaves only their
    // chunk headers in out.
    MemFile bytes;
    RsHashRecord hash{};
    WriteMungedParts(instance, descriptor, helper, bytes, out, hash);
}

void QuadTileRsManager::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper,
                                         File& extra, File& data, RsHashRecord&) {
    BinaryStream out(data, MungeBigEndian());
    BinaryStream bytes(extra, MungeBigEndian());
    RsTerrainRefCodec refs(helper);
    // The main part goes to data and the buffer bytes to extra, the split ConstructFromData
    // expects. A failure is logged but not returned, and data may by then hold part of a record.
    if (instance == nullptr || !Write(*static_cast<const QuadTileData*>(instance), out, bytes, refs))
        Trace::Printf(TT_Render, TL_Error, "QuadTileRsManager: %s: the record cannot be written", descriptor.name);
}

void QuadTileRsManager::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    AddRsBuffer(out, unpackedSize, kMEMTAG_Terrain);
}

void QuadTileRsManager::ReleaseBuffers(Array<RsBuffer>& buffers) { FreeRsBuffers(buffers, 0, buffers.Count()); }

uint64_t QuadTileRsManager::GetSize(const void* instance) {
    return instance != nullptr ? ObjectSize(*static_cast<const QuadTileData*>(instance)) : 0;
}

void QuadTileRsManager::OnWait(uint32_t, const Rs_Descriptor&) { ServiceRenderPool(); }

Rs_Descriptor& QuadTileData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"QuadTileData",
                                    "qtd",
                                    "Quad Terrain Macro-Tile Data",
                                    0,
                                    kRsCategoryRender,
                                    0x1 | kRsFlagManagerBuffers | kRsFlagBoundThread | kRsFlagUnloadUnreferenced |
                                        kRsFlagReadEvents,
                                    19,
                                    kRsKindBinary,
                                    &QuadTileRsManager::Instance()};
    // The second static makes registration happen once, on the first call, and callers get the
    // reference that Register returned.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Forces the registration at start-up, so the type is known before any code asks for it by
// descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_quadTileDataDescriptor = QuadTileData::StaticRsDescriptor();

}  // namespace Yx
