/*
 * Moves meshes between the resource system's byte streams and the graphics manager's mesh list.
 * Loading creates a mesh in that list, fills it from a structure stream and a raw byte stream, and
 * takes it out again if reading fails; destruction also goes through the list first. Writing sends
 * a mesh to two such streams in the selected byte order, and RsMeshRefCodec carries the material
 * references in both directions. Intermediate meshes need only creation and deletion. Both
 * resource types are registered during static initialisation.
 */
#include "render/device/mesh_rs_mgr.h"

#include <atomic>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/graphics_manager.h"
#include "render/device/mesh_munger.h"
#include "render/device/render_pool.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Relaxed order is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> g_mungeBigEndian{false};

// The resource's name for reports: its entry name, else the type's.
const char* ResourceName(uint32_t row, const Rs_Descriptor& descriptor) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    const char* name = resources != nullptr ? resources->GetName(row) : nullptr;
    return name != nullptr ? name : descriptor.name;
}

// Accepts -1 in both widths, since a 32-bit -1 widened to 64 bits arrives as 0xFFFFFFFF. A real
// size of exactly that value therefore also counts as no size.
bool IsNoSize(uint64_t size) { return size == 0xFFFFFFFFu || size == UINT64_MAX; }

}  // namespace

bool MungeBigEndian() { return g_mungeBigEndian.load(std::memory_order_relaxed); }

void SetMungeBigEndian(bool bigEndian) { g_mungeBigEndian.store(bigEndian, std::memory_order_relaxed); }

void AddRsBuffer(Array<RsBuffer>& out, uint64_t size, uint32_t tag) {
    if (IsNoSize(size))
        return;
    // When the allocation fails nothing is appended, so the list can be shorter than the number of
    // requests; it holds no entry with a null block from here.
    void* block = Memory::Alloc(size_t(size), 16, tag);
    if (block != nullptr)
        out.PushBack(RsBuffer{block, size});
}

void FreeRsBuffers(Array<RsBuffer>& buffers, uint32_t first, uint32_t count) {
    // The range is clipped to the list: with 3 buffers, first 1 and count 5, entries 1 and 2 are
    // freed. Entries stay in the list with null data, so the positions of the others do not shift.
    for (uint32_t i = first; i < buffers.Count() && i < first + count; ++i) {
        Memory::Free(buffers[i].data);
        buffers[i].data = nullptr;
    }
}

void ServiceRenderPool() {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics != nullptr && graphics->IsDeviceThread())
        graphics->Pool().FlushPending();
}

// ---- RsMeshRefCodec

bool RsMeshRefCodec::ReadRef(BinaryStream& in, uint32_t& ref) {
    // Set before anything can fail, so the caller holds the null reference on the paths that
    // resolve nothing.
    ref = kRsNullRef;
    if (Rs_Descriptor* material = Rs_FindDescriptor("Material"))
        return m_helper.ReadRef(in, *material, ref);
    // Without the type no name resolves; the name is passed over.
    char name[RsCacheHelper::kMaxNameBytes + 1];
    // The name has to be consumed even though it is thrown away, or the next read would start in
    // the middle of it. Only a negative result counts as failure; an empty name is accepted.
    return in.ReadString(sizeof name, name) >= 0;
}

bool RsMeshRefCodec::WriteRef(BinaryStream& out, uint32_t ref) { return m_helper.WriteRef(out, ref); }

// ---- MeshRsMgr

YX_RTTI_DEFINE(MeshRsMgr::MungeParams, RsMungeParams)

const AttributeList& MeshRsMgr::MungeParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MungeParams, RsMungeParams>([](AttributeDeclarer<MungeParams>& d) {
        d.Member("Optimize", &MungeParams::optimize).SetDefault(Any::Make(true));
        d.Member("UseEdge", &MungeParams::useEdge);
        d.Member("UseCompression", &MungeParams::useCompression);
    });
}

MeshRsMgr& MeshRsMgr::Instance() {
    // A function-local static is built on first use, so the descriptors, which take its address
    // during static initialisation, get a constructed manager whatever the order of the
    // translation units.
    static MeshRsMgr manager;
    return manager;
}

bool MeshRsMgr::IsReady() { return GraphicsManager::Get() != nullptr; }

void MeshRsMgr::DestroyObject(const Rs_Descriptor&, void* instance) {
    GraphicsManager* graphics = GraphicsManager::Get();
    Mesh* mesh = static_cast<Mesh*>(instance);
    if (mesh == nullptr || graphics == nullptr)
        return;
    // Removal comes before destruction so that the list never holds a freed mesh. Its result also
    // decides whether this manager may destroy the mesh at all.
    if (!graphics->RemoveMesh(mesh)) {
        Trace::Printf(TT_Render, TL_Error, "MeshRsMgr: a mesh the graphics manager does not list is left alone");
        return;
    }
    Mesh::Destroy(*graphics, mesh);
}

void* MeshRsMgr::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                   File* extra, File* data, RsFile*) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr || extra == nullptr || data == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "MeshRsMgr: %s: no graphics manager or no structure and data parts",
                      ResourceName(helper.row, descriptor));
        return nullptr;
    }
    Mesh* mesh = graphics->CreateMesh();
    if (mesh == nullptr)
        return nullptr;
    // The second argument is the byte-order switch that WriteMungedParts takes from
    // MungeBigEndian. Loading passes false, so it expects bytes written with that switch off.
    BinaryStream in(*extra, false);
    BinaryStream bytes(*data, false);
    RsMeshRefCodec refs(helper);
    if (!mesh->Read(*graphics, in, bytes, refs)) {
        Trace::Printf(TT_Render, TL_Error, "MeshRsMgr: the mesh %s is refused", ResourceName(helper.row, descriptor));
        // CreateMesh has already listed the mesh, so a refused one must be unlisted and destroyed
        // here; the caller gets null and has nothing to release.
        graphics->RemoveMesh(mesh);
        Mesh::Destroy(*graphics, mesh);
        return nullptr;
    }
    // A row of UINT32_MAX means the mesh is built without a resource row, so its own reference
    // stays null and the marker is not converted as if it were a row.
    mesh->ownRef = RsRef<Mesh>(helper.row == UINT32_MAX ? kRsNullRef : RsRefFromRow(helper.row));
    return mesh;
}

void MeshRsMgr::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    // Runs the full writer with a scratch helper, hash and in-memory structure file, which are
    // dropped on return; only the raw bytes reach the caller's file.
    RsCacheHelper helper;
    MemFile structure;
    RsHashRecord hash{};
    WriteMungedParts(instance, descriptor, helper, structure, out, hash);
}

void MeshRsMgr::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                                 File& data, RsHashRecord&) {
    const Mesh* mesh = static_cast<const Mesh*>(instance);
    // Structure goes to extra and raw bytes to data, the same split ConstructFromData reads. The
    // byte order is fetched once per stream, so SetMungeBigEndian must not be called during a
    // write, or the two parts could differ in order.
    BinaryStream out(extra, MungeBigEndian());
    BinaryStream bytes(data, MungeBigEndian());
    RsMeshRefCodec refs(helper);
    if (mesh == nullptr || !mesh->Write(out, bytes, refs))
        Trace::Printf(TT_Render, TL_Error, "MeshRsMgr: %s: the mesh cannot be written", descriptor.name);
}

void MeshRsMgr::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    // Uses the same tag as the mesh's other arrays. The blocks come back through ReleaseBuffers,
    // which frees the whole list.
    AddRsBuffer(out, unpackedSize, kMEMTAG_Mesh);
}

void MeshRsMgr::ReleaseBuffers(Array<RsBuffer>& buffers) { FreeRsBuffers(buffers, 0, buffers.Count()); }

uint64_t MeshRsMgr::GetSize(const void* instance) {
    return instance != nullptr ? static_cast<const Mesh*>(instance)->GetMemorySize() : 0;
}

void MeshRsMgr::OnWait(uint32_t, const Rs_Descriptor&) { ServiceRenderPool(); }

Rs_Descriptor& Mesh::StaticRsDescriptor() {
    // Meshes are made on the device thread, from buffers the manager
    // supplies, and go once nothing references them. The manager hears of
    // waits (to serve the render pool meanwhile); clumps neither prefetch
    // meshes nor wait for them to count as ready.
    static Rs_Descriptor descriptor{"Mesh",
                                    "Mesh",
                                    "Mesh Data",
                                    0,
                                    kRsCategoryRender,
                                    kRsFlagOptional | kRsFlagManagerBuffers | kRsFlagBoundThread |
                                        kRsFlagUnloadUnreferenced | kRsFlagReadEvents,
                                    49,
                                    kRsKindBinary,
                                    &MeshRsMgr::Instance()};
    // The static reference makes registration happen once, on the first call; later calls return
    // the same registered descriptor.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// ---- MeshMungerRsMgr

MeshMungerRsMgr& MeshMungerRsMgr::Instance() {
    static MeshMungerRsMgr manager;
    return manager;
}

// The class's operator new is noexcept, so when it returns null the constructor is skipped and the
// expression yields null, not an exception.
void* MeshMungerRsMgr::CreateObject(const Rs_Descriptor&) { return new MeshMunger(); }

// The cast restores the type that CreateObject made, so delete runs the mesh's destructor and its
// own operator delete. A null instance does nothing.
void MeshMungerRsMgr::DestroyObject(const Rs_Descriptor&, void* instance) { delete static_cast<MeshMunger*>(instance); }

Rs_Descriptor& MeshMunger::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"MeshMunger",
                                    "MsMng",
                                    "Munge-time mesh data",
                                    0,
                                    kRsCategoryRender,
                                    0,
                                    1,
                                    kRsKindBinary,
                                    &MeshMungerRsMgr::Instance()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

namespace {
// These references exist for their initialisers: they register both types at startup. Without them
// a type would be registered only when something first called its StaticRsDescriptor.
[[maybe_unused]] const Rs_Descriptor& s_meshDescriptor = Mesh::StaticRsDescriptor();
[[maybe_unused]] const Rs_Descriptor& s_meshMungerDescriptor = MeshMunger::StaticRsDescriptor();
}  // namespace

}  // namespace Yx
