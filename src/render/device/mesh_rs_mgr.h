// The managers of the two mesh resource types: MeshRsMgr turns munged bytes
// into drawable meshes through the graphics manager, writes them back and
// destroys them ("Mesh"); MeshMungerRsMgr keeps intermediate meshes
// ("MeshMunger"), which are never read from stored data. Also the
// reflected munge parameters of meshes and the munging output's byte order.
//
// Both managers are static objects registered with their descriptors.
// Threading: meshes are constructed and destroyed on the thread the mesh
// type is bound to (the device thread); the service hook acts only there.
#pragma once
#include <cstdint>

#include "render/device/mesh.h"
#include "resources/rs_manager.h"
#include "resources/rs_munge_params.h"

namespace Yx {

// Munged meshes and textures are written big-endian (every 16- and 32-bit
// number swapped) while this is set: the munging of a big-endian target
// sets it. Off by default.
bool MungeBigEndian();
void SetMungeBigEndian(bool bigEndian);

// Material references in munged meshes: names of the "Material" type
// through the resource system's codec (a name that does not resolve, or a
// type not registered, reads as the null reference).
class RsMeshRefCodec final : public MeshRefCodec {
public:
    explicit RsMeshRefCodec(RsCacheHelper& helper) : m_helper(helper) {}
    bool ReadRef(BinaryStream& in, uint32_t& ref) override;
    bool WriteRef(BinaryStream& out, uint32_t ref) override;

private:
    RsCacheHelper& m_helper;
};

// The buffer operations the mesh and texture managers share: a block of
// size bytes (16-aligned, under tag) appended to the list, nothing for a
// size of -1; and the blocks freed.
void AddRsBuffer(Array<RsBuffer>& out, uint64_t size, uint32_t tag);
void FreeRsBuffers(Array<RsBuffer>& buffers, uint32_t first, uint32_t count);
// On the graphics manager's device thread only: the render pool's pending
// hold groups are released.
void ServiceRenderPool();

class MeshRsMgr final : public RsManager {
public:
    // How a mesh source is munged (registered as "MeshRsMgr::MungeParams").
    // Nothing reads the switches at run time.
    class MungeParams : public RsMungeParams {
        YX_RTTI_DECLARE(MungeParams)
    public:
        static const AttributeList& GetAttributeList();

        bool optimize = true;
        bool useEdge = false;
        bool useCompression = true;
    };

    static MeshRsMgr& Instance();

    // True exactly when the graphics manager exists.
    bool IsReady() override;
    // Meshes exist only from data.
    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    // A mesh listed by the graphics manager leaves the list and is
    // destroyed; one it does not list (it went with an earlier manager) is
    // left alone.
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // extra: the structure stream, data: the raw bytes. A new mesh in the
    // manager's list with its own reference set; null (logged with the
    // resource's name, nothing left listed) when the bytes are refused.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // The structure needs WriteMungedParts; this writes the raw bytes alone.
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    uint64_t GetSize(const void* instance) override;
    void OnWait(uint32_t ref, const Rs_Descriptor& descriptor) override;
};

class MeshMungerRsMgr final : public RsManager {
public:
    static MeshMungerRsMgr& Instance();

    // A new intermediate mesh with its constructor values; null when memory
    // runs out.
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // Nothing is read from stored data, and nothing is written.
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
};

}  // namespace Yx
