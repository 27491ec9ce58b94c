/*
 * Gives a level tile its ground: a heightfield shape, a fixed rigid body and an entity in the
 * Terrain domain, along with a navigation node set. Activate has to come before the rest, since it
 * stores the position and sample count from which the body offset, the node set and the surface
 * lookup are worked out. Height queries read the shape and the body, while the surface query reads
 * the tile data's coverage map. DetachFromPhysics takes the ground out of the physics world but
 * keeps shape and body, so a later Activate can add them again.
 */
#include "world/level/terrain_tile.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/string.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/path_request_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_dummy_physics.h"
#include "physics/terrain/heightfield_preparation.h"
#include "physics/terrain/physical_surface_map.h"
#include "physics/terrain/sampled_height_field.h"
#include "physics/world/collision_shape.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/tile_data.h"
#include "world/level/tile_manager.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(TileBase, ObjectScope)
YX_RTTI_DEFINE_ABSTRACT(TerrainTile, TileBase)

namespace {

constexpr uint8_t kSurfaceDirt = 2;
constexpr uint8_t kSurfaceTypeCount = 26;

// Null when there is no Game physics world; callers then leave the body outside any world.
PkWorld* TerrainKitWorld() {
    KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    return physics != nullptr ? physics->GetKitWorld() : nullptr;
}

// floor(v) mod 2^16 (v rounded to 1/64 first): v + 1.5 * 2^17 keeps 1/64 as
// its last mantissa bit, so bits 6-21 hold floor(2^16 + v); 65535 is just
// below 0.
uint32_t FloorBits(float v) { return (std::bit_cast<uint32_t>(v + 196608.0f) >> 6) & 0xFFFF; }

}  // namespace

// Tears the global search down for the bracket's lifetime while nodes are switched on or off. A
// bracket opened with no grid set, or with the search already torn down, owns nothing, so only the
// one that destroyed the search creates it again.
NavSearchBracket::NavSearchBracket() {
    m_owns = HighLevelGraph::CurrentGrid().set && !HLGSearch::IsTornDown();
    if (m_owns)
        HLGSearch::DestroyGlobal();
}

NavSearchBracket::~NavSearchBracket() {
    if (m_owns)
        HLGSearch::CreateGlobal();
}

TileBase::TileBase(const TileData* data, int32_t column, int32_t row)
    : ObjectScope(data != nullptr ? data->placedObjects : RsRef<ObjectData>(), Name()),
      m_tileData(data),
      m_column(column),
      m_row(row) {
    // Replaces the pseudo key the ObjectScope constructor took, so render content is filed under
    // the tile's own coordinates.
    SetSceneKey({column, row});
    SetOwned(true);
}

// Swaps the record and the scope's object data only; a shape, body or node set already built stays
// as it is.
void TileBase::SetTileData(const TileData* data) {
    m_tileData = data;
    SetData(data != nullptr ? data->placedObjects : RsRef<ObjectData>());
}

TerrainTile::TerrainTile(const TileData* data, int32_t column, int32_t row, TileManager* tiles)
    : TileBase(data, column, row), m_tiles(tiles) {
    const Level* level = tiles != nullptr ? tiles->GetLevel() : nullptr;
    const LevelData* levelData = level != nullptr ? level->Data() : nullptr;
    if (tiles != nullptr)
        m_extent = tiles->TileSize();
    if (levelData != nullptr)
        m_shift = levelData->heightfieldStepShift;
    // The flag records whether Acquire succeeded, so the destructor unlocks the heightfield only
    // when a lock is really held.
    if (data != nullptr && data->heightfield.IsValid()) {
        m_heightfield = data->heightfield;
        m_heightfieldLocked = m_heightfield.Acquire() != nullptr;
    }
}

// The body leaves its world before the node set and the references go. The shape's reference is
// dropped before the prebuilt record is unlocked, because m_shape may be the very shape that
// record holds.
TerrainTile::~TerrainTile() {
    if (m_body != nullptr) {
        if (PkWorld* world = m_body->World())
            world->RemoveObject(m_body);
    }
    ReleaseNavTile();
    if (m_body != nullptr) {
        m_body->SetUserData(0);
        m_body->RemoveReference();
        m_body = nullptr;
    }
    if (m_shape != nullptr)
        m_shape->RemoveReference();
    m_shape = nullptr;
    if (m_heightfieldLocked)
        m_heightfield.Unlock();
    m_heightfieldLocked = false;
    if (m_terrainShapeLocked && m_tileData != nullptr)
        m_tileData->terrainShape.Unlock();
    m_terrainShapeLocked = false;
    if (m_entity != kNoEntity) {
        if (Entity* entity = EntityRef::Resolve(&m_entity))
            entity->Destroy();
        // Resolve was given the handle's address and may have changed it, hence the second test
        // before the release.
        if (m_entity != kNoEntity)
            EntityHandleTable::Release(m_entity);
        m_entity = kNoEntity;
    }
}

YxSampledHeightFieldShape* TerrainTile::CreateHeightfieldShape(const Heightfield* heightfield, const vec3& extent) {
    if (heightfield == nullptr || heightfield->samples == nullptr || heightfield->side == 0)
        return nullptr;
    // An extent of practically zero length would give a shape with no usable cell size.
    if (extent.x * extent.x + extent.y * extent.y + extent.z * extent.z < 1e-5f)
        return nullptr;
    const uint32_t side = heightfield->side;
    const uint16_t* samples = heightfield->samples;
    uint16_t smallest = 0xFFFF;
    uint16_t largest = 0;
    for (uint32_t i = 0; i < side * side; ++i) {
        smallest = std::min(smallest, samples[i]);
        largest = std::max(largest, samples[i]);
    }
    // The shape has one more sample per axis than the data, so side cells span the whole extent: a
    // side of 512 gives a resolution of 513 and, over 512 units, a scale of 1. Stored heights map
    // 0..65535 onto 0..extent.y, so with an extent.y of 200 a largest sample of 65535 gives a
    // highest of 200.
    YxStitchedSampledHeightFieldShape::Desc desc;
    desc.settings.xResolution = int(side) + 1;
    desc.settings.zResolution = int(side) + 1;
    desc.settings.scale = vec3(extent.x / float(side), 1.0f, extent.z / float(side));
    desc.heightRange = extent.y;
    desc.lowest = float(smallest) / 65535.0f * extent.y;
    desc.highest = float(largest) / 65535.0f * extent.y;
    desc.bordered = true;
    return YxSampledHeightFieldShape::Create(desc, samples);
}

// Distance from the body's corner to the tile's position, which is half the extent less half a
// step. With an extent of 512 and 512 samples it is 255.5 at shift 0 and 254 at shift 2. It
// depends on m_samples, so a value taken before Activate sets the count can differ.
vec3 TerrainTile::BodyOffset() const {
    const float step = std::ldexp(1.0f, m_shift);
    const float n = m_samples > 0 ? float(m_samples) : 1.0f;
    return vec3((m_extent.x - m_extent.x / n * step) * 0.5f, 0.0f, (m_extent.z - m_extent.z / n * step) * 0.5f);
}

YxStitchedSampledHeightFieldShape* TerrainTile::PrebuiltShape() {
    const Level* level = m_tiles != nullptr ? m_tiles->GetLevel() : nullptr;
    const LevelData* levelData = level != nullptr ? level->Data() : nullptr;
    // The prebuilt shape fits only an unshifted tile whose scale equals the level's; otherwise the
    // caller builds one from the heightfield.
    if (m_shift != 0 || m_tileData == nullptr || levelData == nullptr || !m_tileData->terrainShape.IsValid() ||
        !(m_tileData->scale == levelData->scale))
        return nullptr;
    CollisionShape* record = m_tileData->terrainShape.Acquire();
    auto* shape = record != nullptr ? dynamic_cast<YxSampledHeightFieldShape*>(record->m_collisionShape) : nullptr;
    if (shape == nullptr) {
        if (record != nullptr)
            m_tileData->terrainShape.Unlock();
        return nullptr;
    }
    // From here two claims are held: the record's lock, undone by the destructor through this
    // flag, and the reference added below for m_shape.
    m_terrainShapeLocked = true;
    {
        // Navigation prepares the same shapes on its tasks.
        HeightfieldPreparationLock hold;
        if (!shape->GetHeightfield().IsValid() && m_tileData->heightfield.IsValid())
            shape->SetHeightfield(m_tileData->heightfield);
    }
    shape->AddReference();
    return shape;
}

// Keeps an existing node set. It is placed at the same corner as the body, so m_position and
// m_samples must be set first.
void TerrainTile::CreateNavTile() {
    if (m_navTile != nullptr || m_tileData == nullptr || PathRequestManager::IsPathFindingDisabled())
        return;
    m_navTile = HLGTile::Create(m_tileData->pathTileData, m_position - BodyOffset(), this);
}

void TerrainTile::ReleaseNavTile() {
    if (m_navTile == nullptr)
        return;
    // Only an active node set needs the search torn down. The inner scope ends the bracket, and so
    // restores the search, before the tile is unregistered.
    if (m_navTile->IsActive()) {
        NavSearchBracket bracket;
        m_navTile->Deactivate();
    }
    HLGTile* tile = m_navTile;
    m_navTile = nullptr;
    HLGTile::Unregister(*tile);
}

// Makes the node set again from the current tile data and carries its active state over. With path
// finding disabled it returns before the release, so the existing set is kept.
void TerrainTile::RebuildNavTile() {
    if (PathRequestManager::IsPathFindingDisabled())
        return;
    const bool wasActive = m_navTile != nullptr && m_navTile->IsActive();
    ReleaseNavTile();
    CreateNavTile();
    if (wasActive && m_navTile != nullptr && !m_navTile->IsActive()) {
        NavSearchBracket bracket;
        m_navTile->Activate();
    }
}

// Can be called again: shape, body and entity are made only where absent, and an existing body
// keeps its transform. It answers true even when the tile ends up without ground.
bool TerrainTile::Activate(const vec3& position) {
    SetOrigin(position);
    m_position = position;
    // One sample per unit of width, rounded: 512.3 gives 512. The range is checked before the cast
    // because converting a NaN or out-of-range float is undefined; such extents give 0, which
    // BodyOffset and the surface lookup handle separately.
    const float rounded = m_extent.x < 0.0f ? m_extent.x - 0.5f : m_extent.x + 0.5f;
    m_samples = std::isfinite(rounded) && rounded >= 1.0f && rounded < 65536.0f ? uint32_t(rounded) : 0;
    // The node set stands on its own data: a tile without ground may still
    // carry mesh patches.
    CreateNavTile();
    const Heightfield* heightfield = m_heightfieldLocked ? m_heightfield.Get() : nullptr;
    if (m_shape == nullptr)
        m_shape = PrebuiltShape();
    // The node set reads its ground heights from the prebuilt shape, and
    // finds it only when it is loaded: a tile whose body takes a shape of
    // its own (its scale is not the level's, as a tiled level's tiles' are
    // not) still holds the prebuilt one for it.
    if (!m_terrainShapeLocked && m_navTile != nullptr && m_tileData != nullptr && m_tileData->terrainShape.IsValid())
        m_terrainShapeLocked = m_tileData->terrainShape.Acquire() != nullptr;
    if (m_shape == nullptr)
        m_shape = CreateHeightfieldShape(heightfield, m_extent);
    if (m_shape == nullptr)
        return true;
    m_shape->SetUserData(256);
    // The shape runs from its corner towards positive x and z, so the body sits at the corner
    // while position stays the tile's middle.
    const vec3 origin = position - BodyOffset();
    PkRigidBodyDesc desc;
    desc.shape = m_shape;
    desc.transform.position = m_tiles != nullptr ? m_tiles->WorldToLocal(origin) : origin;
    desc.motionType = PkMotionType::Fixed;
    desc.restitution = kTerrainRestitution;
    desc.filterInfo = kTerrainFilterInfo;
    if (m_body == nullptr)
        m_body = PkRigidBody::Create(desc);
    if (m_body == nullptr)
        return true;
    const String name = String::Format("Terrain_%03dx%03d", m_column, m_row);
    if (m_entity == kNoEntity) {
        if (Entity* entity = CreateEntityInWorld(Name::Intern(name.CStr()), WORLD_Game, kKD_Terrain)) {
            Entity::GetHandle(entity, &m_entity);
            auto* dummy = new CoDummyPhysics(m_body, nullptr);
            // A component the entity did not accept still belongs to this function and is deleted
            // here.
            if (!entity->AddComponent(dummy))
                delete dummy;
            auto* transform = new CoTransform;
            if (entity->AddComponent(transform))
                transform->SetAbsPosition(position);
            else
                delete transform;
            m_body->SetName(entity->CStr());
        }
    }
    // A body already in a world is left alone; one removed by DetachFromPhysics goes back in here.
    if (m_body->World() == nullptr) {
        if (PkWorld* world = TerrainKitWorld())
            world->AddObject(m_body);
    }
    return true;
}

// Calls CreateObjects directly instead of CreateVisuals, which would register the tile as a pseudo
// tile. Column 3, row 12 gives the suffix "03x12".
void TerrainTile::CreateStaticObjects() {
    CreateStaticCollision();
    const String suffix = String::Format("%02ix%02i", m_column, m_row);
    CreateObjects(suffix.CStr(), KnownDomainTable::Get(kKD_Terrain));
}

void TerrainTile::CreatePlacedEntities() { CreatePlacedObjects(); }

// Deletion is only marked, so the domain is also taken out of the name table at once, and the
// scope forgets its pointer.
void TerrainTile::ReleaseDomain() {
    if (Domain* domain = GetDomain()) {
        domain->MarkForDeletion();
        domain->_RemoveFromNameTable();
        ClearDomain();
    }
}

void TerrainTile::DetachFromPhysics() {
    if (m_body != nullptr) {
        if (PkWorld* world = m_body->World())
            world->RemoveObject(m_body);
    }
    DestroyStaticCollision();
    ReleaseDomain();
}

// Reverses the placement in Activate: adding the offset to the body's corner gives the tile's
// middle again, then converts it to world space.
void TerrainTile::UpdatePositionFromBody() {
    if (m_body == nullptr)
        return;
    const vec3 local = m_body->Position() + BodyOffset();
    m_position = m_tiles != nullptr ? m_tiles->LocalToWorld(local) : local;
}

// Finds the cell under a point and the position inside it, in cell units. On failure the outputs
// are left untouched.
bool TerrainTile::LocalPoint(const vec3& worldPos, float* x, float* z, int32_t* i, int32_t* j) const {
    if (m_shape == nullptr || m_body == nullptr)
        return false;
    const vec3 local = (m_tiles != nullptr ? m_tiles->WorldToLocal(worldPos) : worldPos) - m_body->Position();
    const vec3& scale = m_shape->Scale();
    const float ex = scale.x * float(m_shape->XResolution() - 1);
    const float ez = scale.z * float(m_shape->ZResolution() - 1);
    float lx = local.x;
    float lz = local.z;
    // Written as a negated test so that a NaN coordinate is refused too. Points within the
    // tolerance outside the edge are accepted and then clamped onto it.
    if (!(lx >= -kEdgeTolerance && lz >= -kEdgeTolerance && lx <= ex + kEdgeTolerance && lz <= ez + kEdgeTolerance))
        return false;
    lx = std::clamp(lx, 0.0f, ex);
    lz = std::clamp(lz, 0.0f, ez);
    const float fx = lx / scale.x;
    const float fz = lz / scale.z;
    // Because FloorBits rounds to 1/64 first, 3.995 lands in cell 4 and the fraction comes out as
    // -0.005, slightly below 0.
    uint32_t ci = FloorBits(fx);
    uint32_t cj = FloorBits(fz);
    if (ci == 0xFFFF)
        ci = 0;
    if (cj == 0xFFFF)
        cj = 0;
    if (ci > 65500 || cj > 65500)
        return false;
    // The far edge belongs to the last cell.
    const int32_t lastX = m_shape->XResolution() - 2;
    // With a resolution of 513 the far edge is at 512; the cell is cut to 511 and the fraction
    // becomes 1.
    const int32_t lastZ = m_shape->ZResolution() - 2;
    *i = std::min(int32_t(ci), lastX);
    *j = std::min(int32_t(cj), lastZ);
    *x = fx - float(*i);
    *z = fz - float(*j);
    return true;
}

bool TerrainTile::GetHeightAt(const vec3& worldPos, float* height) const {
    return GetHeightAndNormalAt(worldPos, height, nullptr);
}

bool TerrainTile::GetHeightAndNormalAt(const vec3& worldPos, float* height, vec3* normal) const {
    float fx = 0.0f;
    float fz = 0.0f;
    int32_t i = 0;
    int32_t j = 0;
    if (!LocalPoint(worldPos, &fx, &fz, &i, &j))
        return false;
    vec3 n(0.0f, 1.0f, 0.0f);
    // The shape's height is relative to the body, so the body's y is added before the conversion
    // to world space. Only y is used from that conversion; the normal is returned as the shape
    // gave it.
    const float h = m_shape->HeightAndNormalAt(i, j, fx, fz, &n) + m_body->Position().y;
    const vec3 world = m_tiles != nullptr ? m_tiles->LocalToWorld(vec3(0.0f, h, 0.0f)) : vec3(0.0f, h, 0.0f);
    *height = world.y;
    if (normal != nullptr)
        *normal = n;
    return true;
}

// Without a map or a sample count the answer is dirt; a point before the first column or row, or a
// value outside the known types, gives 0.
uint8_t TerrainTile::GetSurfaceMaterialAt(const vec3& worldPos) const {
    const TileData* data = GetTileData();
    const PhysicalSurfaceMap* map =
        data != nullptr && data->physicsMaterial.IsValid() ? data->physicsMaterial.Get() : nullptr;
    if (map == nullptr || m_samples == 0)
        return kSurfaceDirt;
    const float c = std::ldexp(1.0f, m_shift);
    const float n = float(m_samples);
    const float cellX = m_extent.x / n;
    const float cellZ = m_extent.z / n;
    const auto nearest = [](float v) -> int64_t {
        // Halves round away from zero, so -0.4 gives 0 but -0.5 gives -1 and is refused. Values
        // too large or not finite also become -1, which keeps the cast defined.
        if (!std::isfinite(v) || std::fabs(v) > 1.0e9f)
            return -1;
        return int64_t(v < 0.0f ? v - 0.5f : v + 0.5f);
    };
    // Measured from the centre of the first sample, half a step inside the edge. For a 512-unit
    // tile at 0 with shift 0, x = -255.5 is column 0.
    const float u = (worldPos.x - (m_position.x - m_extent.x * 0.5f + cellX * c * 0.5f)) / m_extent.x;
    const float v = (worldPos.z - (m_position.z - m_extent.z * 0.5f + cellZ * c * 0.5f)) / m_extent.z;
    const int64_t column = nearest(n * u);
    const int64_t row = nearest(n * v);
    if (column < 0 || row < 0 || column > INT32_MAX || row > INT32_MAX)
        return 0;
    const uint8_t value = map->coverageMap.Lookup(uint32_t(column), uint32_t(row));
    return value < kSurfaceTypeCount ? value : 0;
}

bool TerrainTile::GetHeightRange(float* lowest, float* highest) const {
    if (m_shape == nullptr || m_shape->XResolution() < 2 || m_shape->ZResolution() < 2)
        return false;
    float low = m_shape->HeightAtSample(0, 0);
    float high = low;
    // Leaves out the last row and column, the extra border samples beyond the tile's own data. The
    // results are shape heights, without the body's y.
    for (int32_t j = 0; j < m_shape->ZResolution() - 1; ++j)
        for (int32_t i = 0; i < m_shape->XResolution() - 1; ++i) {
            low = std::min(low, m_shape->HeightAtSample(i, j));
            high = std::max(high, m_shape->HeightAtSample(i, j));
        }
    *lowest = low;
    *highest = high;
    return true;
}

// Starts from 0, so the answer is never negative and is 0 without a shape.
float TerrainTile::ComputeMaxHeight() const {
    float highest = 0.0f;
    if (m_shape == nullptr)
        return highest;
    for (int32_t j = 0; j < m_shape->ZResolution() - 1; ++j)
        for (int32_t i = 0; i < m_shape->XResolution() - 1; ++i)
            highest = std::max(highest, m_shape->HeightAtSample(i, j));
    return highest;
}

}  // namespace Yx
