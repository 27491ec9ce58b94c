/*
 * Describes the level and savegame resources to the text reader and the resource system, and
 * prepares level data once it has been read. PostRead hands over to FixUp, which loads the
 * referenced tiles, copies them into the aggregate tables and computes the ranges that enclose
 * their keys. Validate judges the result, so it belongs after FixUp. FindStateTileData reads the
 * aggregated copies, while GetPodScope reads its table as the text gave it. The wasCached flag
 * ties these together: once it is set, the aggregates and ranges in place are left alone.
 */
#include "world/level/level_data.h"

#include <cmath>
#include <limits>
#include <utility>

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Interned on the first call and kept in a function static, so GetPodScope can hold a reference to
// it and compare against it without interning the text again.
const Name& BaseState() {
    static const Name base = Name::Intern("Base");
    return base;
}

// The two tests are independent, not an else-if, because FixUp starts from an inverted range and
// the first value must set both ends. From <INT32_MAX, INT32_MIN>, value 5 gives <5, 5>, and 3
// then gives <3, 5>.
void Widen(Range<int32_t>& range, int32_t value) {
    if (value < range.min)
        range.min = value;
    if (value > range.max)
        range.max = value;
}

// The isfinite test is needed beside the comparison: positive infinity is greater than zero and
// would otherwise pass.
bool FiniteAndPositive(float value) { return std::isfinite(value) && value > 0.0f; }

// The limit is symmetric, so -32768 is refused although a signed 16-bit number could hold it.
bool CoordinateInRange(int32_t value) {
    return value >= -LevelData::kMaxTileCoordinate && value <= LevelData::kMaxTileCoordinate;
}

bool KeyInRange(const TileKey& key) { return CoordinateInRange(key.first) && CoordinateInRange(key.second); }

// The result is false in every case, so a check can store its message and leave in a single return
// statement. The caller formats text even when error is null; it is then dropped.
bool Fail(String* error, String text) {
    if (error != nullptr)
        *error = std::move(text);
    return false;
}

// The first key of table outside the coordinate limits; null when none.
template <class Table>
const TileKey* KeyOutOfRange(const Table& table) {
    // "First" means first in the table's iteration order, not the lowest key. The answer points
    // into the table and holds only while the table is unchanged.
    for (const auto& entry : table) {
        if (!KeyInRange(entry.key))
            return &entry.key;
    }
    return nullptr;
}

// The first key of table outside the level's tile ranges; null when none.
const TileKey* KeyOutsideRanges(const TileCopyTable& table, const Range<int32_t>& x, const Range<int32_t>& z) {
    for (const auto& entry : table) {
        if (!x.Contains(entry.key.first) || !z.Contains(entry.key.second))
            return &entry.key;
    }
    return nullptr;
}

// Loads the tile data at once when it is not loaded; null when it cannot be.
const TileData* ObtainTile(const TileDataRef& ref) { return ref.IsValid() ? ref.Get() : nullptr; }

}  // namespace

void RegisterTerrainTilingTypeNames() {
    YX_REGISTER_ENUM(kTTT_None);
    YX_REGISTER_ENUM(kTTT_RecenterOrigin);
}

YX_RTTI_DEFINE(LevelData, RTTIObject)
YX_RECORD_DEFINE(SaveData)
YX_RECORD_DEFINE(SaveData::Fixup)

LevelData::LevelData() {
    // The order in which a table is walked depends on its growth, so these capacities affect it.
    // They have to be the same on every peer.
    aggregateTiles.Reserve(kAggregateTilesCapacity);
    aggregateOverrideTiles.Reserve(kAggregateOverrideTilesCapacity);
}

const AttributeList& LevelData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LevelData, RTTIObject>([](AttributeDeclarer<LevelData>& d) {
        // The value names are registered before the Tiling member that uses them is declared.
        RegisterTerrainTilingTypeNames();
        d.Member("Tiling", &LevelData::tiling);
        d.Member("ActiveWindowSize", &LevelData::activeWindowSize);
        d.Member("VisualWindowSize", &LevelData::visualWindowSize);
        d.Member("PrecacheWindowSize", &LevelData::precacheWindowSize);
        // The defaults given in this list repeat the member initializers in the class (2 players,
        // 2 factions, unit scale and tile size, water at -100). Change both places together.
        d.Member("MaxNumPlayers", &LevelData::maxNumPlayers).SetDefault(Any::Make(uint32_t(2)));
        d.Member("MaxNumFactions", &LevelData::maxNumFactions).SetDefault(Any::Make(uint32_t(2)));
        d.Member("Tiles", &LevelData::tiles);
        d.Member("OverrideTiles", &LevelData::overrideTiles);
        d.Member("DefaultTiles", &LevelData::defaultTiles);
        d.Member("TerrainHeightOffset", &LevelData::terrainHeightOffset);
        d.Member("Scale", &LevelData::scale).SetDefault(Any::MakeVec3(vec3(1, 1, 1)));
        d.Member("TileSize", &LevelData::tileSize).SetDefault(Any::MakeVec2(vec2(1, 1)));
        d.Member("OriginOffset", &LevelData::originOffset);
        d.Member("WaterPlaneHeight", &LevelData::waterPlaneHeight).SetDefault(Any::MakeFloat(-100.0f));
        d.Member("MaxFlyHeight", &LevelData::maxFlyHeight);
        d.Member("GlobalObjects", &LevelData::globalObjects);
        d.Member("WorldStateGlobalObjects", &LevelData::worldStateGlobalObjects);
        d.Member("PodScopes", &LevelData::podScopes);
        d.Member("Climate", &LevelData::climate);
        d.Member("QuadTileLevel0", &LevelData::quadTileLevel0);
        d.Member("QuadTileLevel1", &LevelData::quadTileLevel1);
        d.Member("QuadTileLevel2", &LevelData::quadTileLevel2);
        d.Member("QuadTileLevel3", &LevelData::quadTileLevel3);
        d.Member("NavigationSystemGraph", &LevelData::navigationSystemGraph);
        d.Member("DefaultAudioEnvironment", &LevelData::defaultAudioEnvironment);
        d.Member("Ocean", &LevelData::ocean);
        d.Member("AggregateTiles", &LevelData::aggregateTiles);
        d.Member("AggregateOverrideTiles", &LevelData::aggregateOverrideTiles);
        d.Member("XRange", &LevelData::xRange);
        d.Member("ZRange", &LevelData::zRange);
        // A text that sets WasCached is expected to bring the aggregate tables and both ranges
        // declared above, because FixUp then computes none of them.
        d.Member("WasCached", &LevelData::wasCached);
    });
}

Rs_Descriptor& LevelData::StaticRsDescriptor() {
    // Unloaded when the last reference goes (0x100).
    static Rs_Descriptor descriptor{"LevelData", "Level",           "Level Data",
                                    388,         kRsCategoryWorld,  0x100,
                                    6,           kRsKindTextRecord, &RsRecordManager<LevelData>(kMEMTAG_Level)};
    // The descriptor and the registered reference are both function statics: the first call
    // registers the type, and later calls answer the same object.
    static Rs_Descriptor& registered = RsTextRecord<LevelData>::Register(descriptor);
    return registered;
}

// Initializing this reference calls the function, which registers the resource type during static
// initialization. Nothing reads the reference itself, hence maybe_unused.
[[maybe_unused]] static const Rs_Descriptor& s_levelDataDescriptor = LevelData::StaticRsDescriptor();

// The stream is not needed: FixUp works on the members already filled from it.
void LevelData::PostRead(TextInputDataStream&) { FixUp(); }

void LevelData::FixUp() {
    // Going on would clear the aggregate tables that a cached text supplied. The flag is also set
    // at the end, which makes a second call do nothing.
    if (wasCached)
        return;
    // Without tiling, the TileSize from the text is overwritten by the horizontal scale, with z
    // going into y: Scale <512, 40, 256> gives TileSize <512, 256>. Validate's limits on
    // TileSize.x then apply to Scale.x.
    if (tiling == kTTT_None)
        tileSize = vec2(scale.x, scale.z);
    // Both ranges start inverted so that the first key sets both ends. A level without tiles keeps
    // them that way, and Validate allows for empty ranges.
    xRange = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    zRange = xRange;
    aggregateTiles.Clear();
    for (const auto& entry : tiles) {
        // The ranges widen before the tile is loaded, so a tile whose data cannot be obtained
        // still counts towards the level's extent but gets no aggregate entry.
        Widen(xRange, entry.key.first);
        Widen(zRange, entry.key.second);
        const TileData* tile = ObtainTile(entry.value);
        if (tile == nullptr)
            continue;
        // Works on a copy because the shape filled in below must not change the shared tile
        // resource. A static shape the tile already has is kept.
        TileData copy = *tile;
        if (copy.placedObjects.IsValid() && !copy.staticShape.IsValid()) {
            // The placed objects' collision becomes the tile's static shape.
            if (const ObjectData* placed = copy.placedObjects.Get();
                placed != nullptr && placed->collisionShape.IsValid())
                copy.staticShape = placed->collisionShape;
        }
        aggregateTiles.Insert(entry.key, copy);
    }
    aggregateOverrideTiles.Clear();
    for (const auto& state : overrideTiles) {
        // The inner table is made even when none of the state's tiles loads. The pointer is used
        // only until the next state's insertion, which may move the tables.
        TileCopyTable* inner = aggregateOverrideTiles.FindOrInsert(state.key, TileCopyTable(kMEMTAG_Level));
        for (const auto& entry : state.value) {
            // Replacement tiles widen the same ranges, so one placed outside the base grid extends
            // the level.
            Widen(xRange, entry.key.first);
            Widen(zRange, entry.key.second);
            if (const TileData* tile = ObtainTile(entry.value); tile != nullptr && inner != nullptr)
                inner->Insert(entry.key, *tile);
        }
    }
    wasCached = true;
}

ObjectDataRef LevelData::GetPodScope(const Name& scope, const Name& state) const {
    const StateObjectTable* states = podScopes.Find(scope);
    if (states == nullptr)
        return {};
    const Name& wanted = state.IsEmpty() ? BaseState() : state;
    // An entry with an invalid reference counts as missing. With entries for "Base" and "Night",
    // asking for "Night" answers its own data if that is valid, and asking for "Storm" falls
    // through to "Base".
    if (const ObjectDataRef* ref = states->Find(wanted); ref != nullptr && ref->IsValid())
        return *ref;
    if (wanted != BaseState()) {
        if (const ObjectDataRef* base = states->Find(BaseState()); base != nullptr && base->IsValid())
            return *base;
    }
    return {};
}

const TileData* LevelData::FindStateTileData(const Name& state, int32_t column, int32_t row) const {
    // Unlike GetPodScope, there is no fallback to "Base" and an empty state is looked up as it
    // stands. The answer points into the aggregate table.
    const TileCopyTable* inner = aggregateOverrideTiles.Find(state);
    return inner != nullptr ? inner->Find(TileKey{column, row}) : nullptr;
}

bool LevelData::Validate(String* error) const {
    if (!FiniteAndPositive(scale.x) || !FiniteAndPositive(scale.y) || !FiniteAndPositive(scale.z))
        return Fail(error, String::Format("Scale <%g, %g, %g> is not finite and positive", double(scale.x),
                                          double(scale.y), double(scale.z)));
    if (!FiniteAndPositive(tileSize.x) || !FiniteAndPositive(tileSize.y))
        return Fail(error, String::Format("TileSize <%g, %g> is not finite and positive", double(tileSize.x),
                                          double(tileSize.y)));
    // The upper bound is exclusive at kMaxPoolSide + 1 so that fractions of the last side pass:
    // 4096.5 is accepted and truncates to 4096, while 4097 is refused. A size of 0.5 would
    // truncate to 0 and is refused too.
    if (tileSize.x < 1.0f || tileSize.x >= float(kMaxPoolSide + 1))
        return Fail(error, String::Format("TileSize.x %g gives a heightfield pool side outside 1 to %d",
                                          double(tileSize.x), kMaxPoolSide));
    if (heightfieldStepShift < 0 || heightfieldStepShift > kMaxHeightfieldStepShift)
        return Fail(error, String::Format("heightfield step shift %d is outside 0 to %d", heightfieldStepShift,
                                          kMaxHeightfieldStepShift));
    const auto badKey = [&](const char* table, const TileKey& key) {
        return Fail(error, String::Format("%s has tile <%d, %d> beyond the tile coordinate limit %d", table, key.first,
                                          key.second, kMaxTileCoordinate));
    };
    if (const TileKey* key = KeyOutOfRange(tiles))
        return badKey("Tiles", *key);
    if (const TileKey* key = KeyOutOfRange(defaultTiles))
        return badKey("DefaultTiles", *key);
    for (const auto& state : overrideTiles) {
        if (const TileKey* key = KeyOutOfRange(state.value))
            return badKey("OverrideTiles", *key);
    }
    // After FixUp an empty range has ends INT32_MAX and INT32_MIN, which would fail the coordinate
    // test, so empty ranges skip it. Otherwise the lowest and highest corners are enough, since
    // every key in the ranges lies between them.
    const bool rangesEmpty = xRange.IsEmpty() || zRange.IsEmpty();
    if (!rangesEmpty && !(KeyInRange({xRange.min, zRange.min}) && KeyInRange({xRange.max, zRange.max})))
        return Fail(error, String::Format("tile ranges <%d, %d> and <%d, %d> go beyond the tile coordinate limit %d",
                                          xRange.min, xRange.max, zRange.min, zRange.max, kMaxTileCoordinate));
    // Keys within the ranges are within the limits too (checked above).
    const auto outside = [&](const char* table, const TileKey& key) {
        return Fail(error,
                    String::Format("%s has tile <%d, %d> outside the ranges XRange <%d, %d>, ZRange <%d, %d>", table,
                                   key.first, key.second, xRange.min, xRange.max, zRange.min, zRange.max));
    };
    // Ranges computed by FixUp enclose these keys by construction. The test matters for a cached
    // text, where tables and ranges were read independently and may disagree.
    if (const TileKey* key = KeyOutsideRanges(aggregateTiles, xRange, zRange))
        return outside("AggregateTiles", *key);
    for (const auto& state : aggregateOverrideTiles) {
        if (const TileKey* key = KeyOutsideRanges(state.value, xRange, zRange))
            return outside("AggregateOverrideTiles", *key);
    }
    return true;
}

const AttributeList& SaveData::Fixup::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SaveData::Fixup, Object>([](AttributeDeclarer<SaveData::Fixup>& d) {
        d.Member("Entity", &SaveData::Fixup::entity);
        d.Member("Prototype", &SaveData::Fixup::prototype);
    });
}

const AttributeList& SaveData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SaveData, Object>([](AttributeDeclarer<SaveData>& d) {
        d.Member("GameState", &SaveData::gameState);
        d.Member("Fixups", &SaveData::fixups);
    });
}

Rs_Descriptor& SaveData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"SaveData", "SavDt",           "Savegame",
                                    20,         kRsCategoryWorld,  0x8,
                                    0,          kRsKindTextRecord, &RsRecordManager<SaveData>(kMEMTAG_Level)};
    // SaveData derives from Object rather than RTTIObject, and is registered with the Record text
    // form instead of the default that LevelData uses.
    static Rs_Descriptor& registered = RsTextRecord<SaveData, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registers the savegame type during static initialization, as the level's reference above does.
[[maybe_unused]] static const Rs_Descriptor& s_saveDataDescriptor = SaveData::StaticRsDescriptor();

}  // namespace Yx
