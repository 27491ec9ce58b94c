/*
 * Makes TileData readable and writable as a text resource. The attribute list ties each text name
 * to a member, and the resource descriptor is registered with that list and the write and read
 * functions, which add null handling around the generic record code. The static reference at the
 * end calls StaticRsDescriptor during start-up, so the type gets registered without waiting for a
 * caller. The list holder and the descriptor are function-local statics, built on first use, so
 * they do not depend on the initialisation order of other files.
 */
#include "world/level/tile_data.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(TileData)

namespace {

// A null record writes the null value.
bool WriteTile(const void* object, TextOutputDataStream& stream) {
    // The null test has to come first, because the typed write below dereferences the pointer.
    if (object == nullptr) {
        stream.WriteNull();
        return true;
    }
    return TextValue<TileData>::Write(stream, *static_cast<const TileData*>(object));
}

// The null value into an empty slot leaves it empty.
bool ReadTile(void** holder, TextInputDataStream& stream) {
    // Both conditions are needed: a null value meant for a holder that already has a record goes
    // on to the record reader below.
    if (*holder == nullptr && stream.IsNull())
        return stream.ReadNull();
    return RsTextRecord<TileData, RsTextForm::Record>::Read(holder, stream);
}

const AttributeList* TileAttributes() { return &TileData::GetAttributeList(); }

}  // namespace

const AttributeList& TileData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TileData, Object>([](AttributeDeclarer<TileData>& d) {
        d.Member("Scale", &TileData::scale);
        d.Member("Index", &TileData::index);
        d.Member("Center", &TileData::center);
        d.Member("PathTileData", &TileData::pathTileData);
        d.Member("AmbTileData", &TileData::ambTileData);
        d.Member("RndTileData", &TileData::rndTileData);
        d.Member("PlacedObjects", &TileData::placedObjects);
        d.Member("VisualObjects", &TileData::visualObjects);
        // The shapes and the surface map stay readable: here the read flag
        // decides whether text is read at all, and written text must read back.
        d.Member("TerrainShape", &TileData::terrainShape);
        d.Member("StaticShape", &TileData::staticShape);
        d.Member("Heightfield", &TileData::heightfield);
        d.Member("PhysicsMaterial", &TileData::physicsMaterial);
        // Neighbour heightfields and the path texture are read, never written.
        d.Member("NCollision", &TileData::nCollision).ClearFlags(kATTR_Write);
        d.Member("SCollision", &TileData::sCollision).ClearFlags(kATTR_Write);
        d.Member("ECollision", &TileData::eCollision).ClearFlags(kATTR_Write);
        d.Member("WCollision", &TileData::wCollision).ClearFlags(kATTR_Write);
        d.Member("NWCollision", &TileData::nwCollision).ClearFlags(kATTR_Write);
        d.Member("NECollision", &TileData::neCollision).ClearFlags(kATTR_Write);
        d.Member("SWCollision", &TileData::swCollision).ClearFlags(kATTR_Write);
        d.Member("SECollision", &TileData::seCollision).ClearFlags(kATTR_Write);
        d.Member("PaintedPathValidity", &TileData::paintedPathValidity).ClearFlags(kATTR_Write);
    });
}

Rs_Descriptor& TileData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"TileData",
                                    "Tile",
                                    "TerrainTile Data",
                                    104,
                                    kRsCategoryWorld,
                                    0x28,
                                    7,
                                    kRsKindTextRecord,
                                    &RsRecordManager<TileData>(kMEMTAG_GameRsrc)};
    // The second static makes registration happen once, on the first call; later calls return the
    // same reference. It must follow the descriptor it is given, since statics in a function are
    // initialised as control reaches them.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, &TileAttributes, &WriteTile, &ReadTile);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_tileDataDescriptor = TileData::StaticRsDescriptor();

}  // namespace Yx
