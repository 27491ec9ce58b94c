// PhysicalSurfaceMap: the resource that gives every ground cell of a
// terrain tile its physical material, as a packed quad tree ("PhySf").
// The tile turns lookup results into materials: 0-25 are materials, other
// values kPMT_None, and a tile without a map kPMT_Dirt.
//
// Ownership: instances belong to the resource system, which creates and
// destroys them through PhysicalSurfaceMap_RsManager.
#pragma once
#include <cstdint>

#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "physics/terrain/packed_quad_tree.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

class BinaryStream;

struct PhysicalSurfaceMap : Object {
    YX_RECORD_DECLARE(PhysicalSurfaceMap)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_PhysicsData;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    SurfaceCoverageTree coverageMap;
};

using PhysicalSurfaceMapRef = RsRef<PhysicalSurfaceMap>;

class PhysicalSurfaceMap_RsManager final : public RsManager {
public:
    // An empty map.
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // The stored form in this machine's byte order; null, logged once, for
    // a payload the tree refuses.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;

    // The stored form through a stream that swaps for the other byte order
    // (munging for a big-endian target, reading its files).
    static PhysicalSurfaceMap* Load(BinaryStream& stream, const char* what);
    static bool Save(const PhysicalSurfaceMap& map, BinaryStream& stream);
};

}  // namespace Yx
