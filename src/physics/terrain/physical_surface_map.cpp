/*
 * Connects the surface map to the resource system. A descriptor registered during static
 * initialisation names the manager and the text functions, and through these maps are created,
 * read, written and destroyed. Maps made here come from NewMap and go back through DeleteMap,
 * while the binary form is left entirely to the coverage tree.
 */
#include "physics/terrain/physical_surface_map.h"

#include <new>

#include "core/memory.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

// Built on first use, so the descriptor can take its address while other statics are still being
// initialised.
PhysicalSurfaceMap_RsManager& TheManager() {
    static PhysicalSurfaceMap_RsManager manager;
    return manager;
}

// Constructs in tagged memory, so the map must be released with DeleteMap and not with delete.
// Null when the memory runs out.
PhysicalSurfaceMap* NewMap() {
    void* block = Memory::New(sizeof(PhysicalSurfaceMap), kMEMTAG_PhysicsData);
    return block != nullptr ? new (block) PhysicalSurfaceMap() : nullptr;
}

// The destructor is called by hand because Memory::Free only takes back the block; without it the
// tree's node array would not be destroyed. Null is accepted.
void DeleteMap(PhysicalSurfaceMap* map) {
    if (map == nullptr)
        return;
    map->~PhysicalSurfaceMap();
    Memory::Free(map);
}

bool WriteMapText(const void* object, TextOutputDataStream& stream) {
    return TextValue<PhysicalSurfaceMap>::Write(stream, *static_cast<const PhysicalSurfaceMap*>(object));
}

// Reads into the object already in the holder, or puts a new one there first. If reading then
// fails, the object stays in the holder for the caller to deal with.
bool ReadMapText(void** holder, TextInputDataStream& stream) {
    if (*holder == nullptr)
        *holder = NewMap();
    if (*holder == nullptr)
        return false;
    return TextValue<PhysicalSurfaceMap>::Read(stream, *static_cast<PhysicalSurfaceMap*>(*holder));
}

const AttributeList* MapAttributes() { return &PhysicalSurfaceMap::GetAttributeList(); }

// The declared size of the record (the tree's array and its two extents in
// the 32-bit layout the type hash was first made from).
constexpr uint32_t kDeclaredMapSize = 20;

}  // namespace

YX_RECORD_DEFINE(PhysicalSurfaceMap)

const AttributeList& PhysicalSurfaceMap::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PhysicalSurfaceMap, Object>(
        [](AttributeDeclarer<PhysicalSurfaceMap>& d) { d.Member("CoverageMap", &PhysicalSurfaceMap::coverageMap); });
}

Rs_Descriptor& PhysicalSurfaceMap::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{
        "PhysicalSurfaceMap", "PhySf",      "Physical Materials", kDeclaredMapSize, kRsCategoryWorld, 0, 0,
        kRsKindBinary,        &TheManager()};
    // Registration runs once, on the first call, and callers get the reference that Register
    // returned.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, &MapAttributes, &WriteMapText, &ReadMapText);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_surfaceMapDescriptor = PhysicalSurfaceMap::StaticRsDescriptor();

void* PhysicalSurfaceMap_RsManager::CreateObject(const Rs_Descriptor&) { return NewMap(); }

void PhysicalSurfaceMap_RsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    DeleteMap(static_cast<PhysicalSurfaceMap*>(instance));
}

// Reads without swapping. The file's name is passed on so that the tree's log lines can say which
// resource was refused.
void* PhysicalSurfaceMap_RsManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor& descriptor,
                                                      const RsHashRecord*, File*, File* data, RsFile*) {
    if (data == nullptr)
        return nullptr;
    BinaryStream stream(*data, false);
    return Load(stream, data->Name());
}

void PhysicalSurfaceMap_RsManager::WriteMunged(void* instance, const Rs_Descriptor&, File& out) {
    if (instance == nullptr)
        return;
    BinaryStream stream(out, false);
    Save(*static_cast<const PhysicalSurfaceMap*>(instance), stream);
}

// Gives either a completely loaded map or null: a map whose tree was refused is destroyed here.
// The caller owns the result.
PhysicalSurfaceMap* PhysicalSurfaceMap_RsManager::Load(BinaryStream& stream, const char* what) {
    PhysicalSurfaceMap* map = NewMap();
    if (map == nullptr)
        return nullptr;
    if (!map->coverageMap.Load(stream, what)) {
        DeleteMap(map);
        return nullptr;
    }
    return map;
}

bool PhysicalSurfaceMap_RsManager::Save(const PhysicalSurfaceMap& map, BinaryStream& stream) {
    return map.coverageMap.Save(stream);
}

}  // namespace Yx
