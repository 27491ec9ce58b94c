/*
 * Keeps one record per placed emplacement and answers whether another may stand at a point.
 * SpawnEmplacement stores a record, with a beacon entity when it gets a prototype; when the
 * emplacement entity appears, Add matches it to the nearest free record, swaps the beacon for it
 * and hands back owner, radius and level. Both placement tests read the same records, so a spot is
 * taken from the moment of the throw, before its emplacement exists. RemoveDestroyed ages expiring
 * records and is meant to run once per tick. A static initialiser installs the factory through
 * which the rules create the grid.
 */
#include "game/mechs/turret_grid.h"

#include <limits>

#include "core/random_generator.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/material_weight_table.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/inventory_internal.h"
#include "game/rules/game_settings.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "profile/outfit.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

namespace {

// Full 3D distance, so height counts in the placement tests, unlike the horizontal match in Add.
// Left squared to spare a root: callers compare it with squared limits.
float GridDistanceSquared(const vec3& a, const vec3& b) {
    const vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The owner's fitted paint job on the new emplacement: through its
// inventory's outfits, else straight on its mesh from the simulation's
// generator (a fixed point of the Game tick, the same draw on every peer).
void ApplyOwnerPaint(Entity* owner, Entity& emplacement) {
    const CoMech* mech = CoMech::Of(owner);
    const PaintJob* paintJob = mech != nullptr ? GetMechItemAs<PaintJob>(mech->PaintJobRef()) : nullptr;
    if (paintJob == nullptr)
        return;
    const RsRef<Outfit> outfit(paintJob->paintJobOutfit.Value());
    if (CoInventory* inventory = CoInventory::Of(&emplacement)) {
        inventory->ApplyOutfitMaterialModifiers(outfit);
        return;
    }
    CoRenderMesh* mesh = CoRenderMesh::Of(&emplacement);
    const Outfit* resolved = outfit.Get();
    if (mesh != nullptr && resolved != nullptr)
        ApplyRandomMaterials(resolved->materials, mesh->GetMeshInstance(), SimRandom());
}

// The caller takes ownership of the new grid.
PlacedEmplacements* MakeTurretGrid() { return new TurretGrid; }

}  // namespace

// ---- The registry.

void TurretGrid::SpawnEmplacement(const vec3& position, RTTIPrototype* beacon, const quat& orientation,
                                  float radius, Entity* owner, bool expiring, const MechItem* item, float level) {
    // Stays null without a prototype; the record is then stored with no beacon.
    Entity* beaconEntity = nullptr;
    if (beacon != nullptr)
        beaconEntity = Prototype::CreateEntity(position, beacon, KnownDomainTable::Get(kKD_GameMission),
                                               Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    PlacedEmplacement record;
    record.position = position;
    record.radius = radius;
    record.beacon.Set(beaconEntity);
    record.owner.Set(owner);
    record.expiring = expiring;
    record.countdown = kExpiryTicks;
    record.level = level;
    // The type test guards the downcast: an item of another kind leaves the record's default,
    // empty item in place.
    if (RTTIObject::IsA(item, Emplacement::StaticType()))
        record.item = *static_cast<const Emplacement*>(item);
    // Stored before the light is looked up, so a beacon without a projected light, or no beacon at
    // all, still reserves the spot.
    m_placed.PushBack(static_cast<PlacedEmplacement&&>(record));
    auto* light = static_cast<CoProjectedLight*>(Entity::GetComponent(beaconEntity, CoProjectedLight::StaticType()));
    if (light == nullptr)
        return;
    // The light takes a diameter: a footprint radius of 10 gives 20.
    light->SetDiameter(2.0f * radius);
    if (CoTransform* transform = beaconEntity->GetCoTransform())
        transform->SetAbsOrientation(orientation);
}

bool TurretGrid::Add(Entity& emplacement, PlacementClaim& claim) {
    const vec3 at = AbsTransformOf(emplacement).position;
    // The nearest free record below 1 unit horizontally; ties go to the
    // earlier record, so two throws landing close each find their own.
    int32_t best = -1;
    // Squared, like the distances compared with it. An offset of 0.6 by 0.6 gives 0.72 and
    // matches; 0.8 by 0.8 gives 1.28 and does not.
    float bestDistance = 1.0f;
    for (uint32_t i = 0; i < m_placed.Count(); ++i) {
        PlacedEmplacement& record = m_placed[i];
        // A record whose emplacement is still alive is taken; skipping it keeps one record from
        // serving two emplacements.
        if (LiveEntity(record.emplacement) != nullptr)
            continue;
        const float dx = record.position.x - at.x, dz = record.position.z - at.z;
        const float distance = dx * dx + dz * dz;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int32_t(i);
        }
    }
    if (best < 0)
        return false;
    PlacedEmplacement& record = m_placed[uint32_t(best)];
    record.emplacement.Set(&emplacement);
    if (Entity* beacon = LiveEntity(record.beacon))
        beacon->Destroy();
    // Drops the reference as well, so the record no longer holds the destroyed beacon.
    record.beacon.Reset();
    Entity* owner = LiveEntity(record.owner);
    ApplyOwnerPaint(owner, emplacement);
    claim.owner = owner;
    claim.radius = record.radius;
    claim.level = record.level;
    return true;
}

// An emplacement being removed is already marked destroyed: its handle
// still resolves, and that is what finds its record.
int32_t TurretGrid::IndexOf(const Entity& entity) {
    // An unclaimed record holds a null handle and cannot match, since a reference always has an
    // address.
    for (uint32_t i = 0; i < m_placed.Count(); ++i)
        if (m_placed[i].emplacement.Get() == &entity)
            return int32_t(i);
    return -1;
}

void TurretGrid::RemoveAt(int32_t index) {
    // Accepts the -1 that IndexOf returns for an unknown entity and does nothing. Indexes obtained
    // before a removal may no longer name the same record.
    if (index >= 0 && uint32_t(index) < m_placed.Count())
        m_placed.RemoveAt(uint32_t(index));
}

void TurretGrid::RemoveDestroyed() {
    for (uint32_t i = 0; i < m_placed.Count(); ++i) {
        PlacedEmplacement& record = m_placed[i];
        // Only expiring records count down, whether claimed or not. A count of 150 reaches 0 on
        // the 150th decrement and the record goes on the next, at -1.
        if (!record.expiring || --record.countdown >= 0)
            continue;
        if (Entity* beacon = LiveEntity(record.beacon))
            beacon->Destroy();
        m_placed.RemoveAt(i);
        // Leaves at once because the array has just changed under the loop, so one call removes at
        // most one record.
        return;
    }
}

// Releases the records' references only; unlike expiry, it destroys no beacon.
void TurretGrid::Clear() { m_placed.Clear(); }

// ---- Placement tests.

void TurretGrid::HighlightRules(bool& all, float& distanceSquared) const {
    VantorRules* rules = GetVantorRules();
    const GameSettings* settings = rules != nullptr ? rules->GetGameSettings() : nullptr;
    // The limit itself is excluded: with a maximum of 5, four records highlight all and five do
    // not. Both sides are widened to a signed type so that the comparison cannot wrap.
    all = settings == nullptr || int64_t(m_placed.Count()) < int64_t(settings->maxTurretsToHighlight);
    const float distance = settings != nullptr ? settings->distToAlwaysShowHighlightsWithin : 0.0f;
    distanceSquared = settings != nullptr ? distance * distance : std::numeric_limits<float>::infinity();
}

bool TurretGrid::NearCloset(const vec3& position) {
    VantorRules* rules = GetVantorRules();
    return rules != nullptr && rules->GetSpawnManager().IsNearSpawnPosition(position);
}

bool TurretGrid::BuildingAt(const vec3& position) {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    if (world == nullptr)
        return false;
    Array<RayHit> hits(kMEMTAG_Container);
    const vec3 up(0.0f, kProbeHeight, 0.0f);
    // The probe runs from 2 units above the point to 2 below, so a building is found even when the
    // point lies slightly above or under its surface.
    world->GetClosestPointsToSphere(position + up, kProbeRadius, position - up, hits, kProbeFilter, false);
    for (uint32_t i = 0; i < hits.Count(); ++i) {
        const auto* physics = static_cast<const CoPhysics*>(
            Entity::GetComponent(hits[i].entity.Peek(), CoPhysics::StaticType()));
        // The query's filter can admit other damageable things, so the layer decides what counts
        // as a building.
        if (physics != nullptr && physics->GetCollisionLayer() == kLAYER_Building)
            return true;
    }
    return false;
}

bool TurretGrid::CanPlaceTurret(const vec3& position, const vec3& normal, float radius, bool show) {
    // A restriction replaces all the tests below: inside the area every point passes, whatever its
    // slope or neighbours.
    if (m_restricted)
        return GridDistanceSquared(position, m_restrictionCentre) < m_restrictionRadius * m_restrictionRadius;
    // Reserved areas share one radius, 8 by default, and the turret's own footprint is not added:
    // 7 units away (49 < 64) is refused, exactly 8 is allowed.
    const float reserved = m_reservedRadius * m_reservedRadius;
    for (uint32_t i = 0; i < m_reservedAreas.Count(); ++i)
        if (GridDistanceSquared(position, m_reservedAreas[i]) < reserved)
            return false;
    // Expects a unit normal: a 50 degree slope (0.643) passes, a 60 degree one (0.5) is refused.
    if (NearCloset(position) || normal.y < kMaxSlopeCos)
        return false;
    bool all = true;
    float highlight = 0.0f;
    HighlightRules(all, highlight);
    for (uint32_t i = 0; i < m_placed.Count(); ++i) {
        PlacedEmplacement& record = m_placed[i];
        const float distance = GridDistanceSquared(position, record.position);
        const float reach = record.radius + radius;
        // Touching footprints are allowed: two radii of 10 reach 20, so a squared distance of 400
        // passes and 399 does not.
        const bool overlap = distance < reach * reach;
        // Affects display only; overlap is worked out beforehand from the record, so show cannot
        // change the answer.
        Entity* emplacement = show ? LiveEntity(record.emplacement) : nullptr;
        if (emplacement != nullptr && (all || distance < highlight))
            SetEmplacementBoundaryVisible(*emplacement, overlap);
        if (overlap)
            return false;
    }
    // The physics query comes last, so that cheaper refusals skip it.
    return !BuildingAt(position);
}

bool TurretGrid::CanPlaceDefault(const vec3& position, const vec3& normal, bool show) {
    if (NearCloset(position))
        return false;
    // The spacing holds on every slope: a steep one may take an emplacement
    // without a footprint, never one on top of another.
    static_cast<void>(normal);
    for (uint32_t i = 0; i < m_placed.Count(); ++i) {
        PlacedEmplacement& record = m_placed[i];
        // Ignores both footprints and uses the fixed spacing: 7 units apart gives 49, below 64,
        // and is refused.
        const bool near = GridDistanceSquared(position, record.position) < kDefaultSpacingSquared;
        if (Entity* emplacement = show ? LiveEntity(record.emplacement) : nullptr)
            SetEmplacementBoundaryVisible(*emplacement, near);
        if (near)
            return false;
    }
    return !BuildingAt(position);
}

void TurretGrid::SetMarkersVisible(bool visible) {
    if (visible == m_markersShown)
        return;
    m_markersShown = visible;
    bool all = true;
    float highlight = 0.0f;
    HighlightRules(all, highlight);
    // Only turning on is limited by the count. Hiding reaches every live emplacement, as the count
    // may have grown since the markers were shown.
    if (visible && !all)
        return;
    for (uint32_t i = 0; i < m_placed.Count(); ++i)
        if (Entity* emplacement = LiveEntity(m_placed[i].emplacement))
            SetEmplacementMarkersVisible(*emplacement, visible);
}

// ---- The scripts' areas.

void TurretGrid::RestrictToArea(const vec3& centre, float radius) {
    // One restriction exists at a time; a new call replaces the last.
    m_restrictionCentre = centre;
    m_restrictionRadius = radius;
    m_restricted = true;
}

// Puts back the fields' initial values; reserved areas are kept.
void TurretGrid::ClearRestriction() {
    m_restricted = false;
    m_restrictionCentre = vec3(0.0f, 0.0f, 0.0f);
    m_restrictionRadius = 1.0f;
}

TurretGrid* GetCurrentTurretGrid() {
    VantorRules* rules = GetVantorRules();
    // The cast gives null when another kind of registry is installed, so callers must check the
    // result.
    return rules != nullptr ? dynamic_cast<TurretGrid*>(&rules->GetPlacedEmplacements()) : nullptr;
}

void InstallTurretGridFactory() { SetPlacedEmplacementsFactory(&MakeTurretGrid); }

namespace {
// The comma expression runs the installation during static initialisation and yields true; nothing
// reads the variable, hence the attribute.
[[maybe_unused]] const bool s_turretGridInstalled = (InstallTurretGridFactory(), true);
}  // namespace

}  // namespace Yx
