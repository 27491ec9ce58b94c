// The slots of combat's seams: the inventory link, the gameplay subsystems
// and the physics queries.
#include "core/seam_registry.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_physics.h"

namespace Yx {

namespace {

CombatInventoryLink g_defaultInventoryLink;
// The slots start as constant null, which is in place before any dynamic initialiser runs. An
// installer in another library can therefore fill a slot early without this file resetting it
// later.
CombatInventoryLink* g_inventoryLink = nullptr;
CombatGameplay g_defaultGameplay;
CombatGameplay* g_gameplay = nullptr;
CombatPhysics g_defaultPhysics;
CombatPhysics* g_physics = nullptr;

// Swaps the slot and hands back what it held, so a caller can restore it afterwards. From an empty
// slot, installing A answers null and then installing B answers A; passing null brings the default
// back into use. The slot does not own its object, which must outlive its installation.
template <class T>
T* Replace(T*& slot, T* value) {
    T* previous = slot;
    slot = value;
    return previous;
}

}  // namespace

// The slot is consulted on each call, so a reference kept across a Set still names the earlier
// object.
CombatInventoryLink& GetCombatInventoryLink() {
    return g_inventoryLink != nullptr ? *g_inventoryLink : g_defaultInventoryLink;
}
CombatInventoryLink* SetCombatInventoryLink(CombatInventoryLink* link) { return Replace(g_inventoryLink, link); }

CombatGameplay& GetCombatGameplay() { return g_gameplay != nullptr ? *g_gameplay : g_defaultGameplay; }
CombatGameplay* SetCombatGameplay(CombatGameplay* gameplay) { return Replace(g_gameplay, gameplay); }

CombatPhysics& GetCombatPhysics() { return g_physics != nullptr ? *g_physics : g_defaultPhysics; }
CombatPhysics* SetCombatPhysics(CombatPhysics* physics) { return Replace(g_physics, physics); }
// The conditions test the slots and not the getters, because a getter also answers when nothing is
// installed and could not show the difference.
YX_SEAM("SetCombatInventoryLink", "game/combat", g_inventoryLink != nullptr);
YX_SEAM("SetCombatGameplay", "game/combat", g_gameplay != nullptr);
YX_OPTIONAL_SEAM("SetCombatPhysics", "game/combat", g_physics != nullptr);

// ---- The forwarding default.

int32_t CombatPhysics::CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                               const Entity* ignore) const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    return world != nullptr ? world->CastRay(from, to, hits, max, query, ignore) : 0;
}

int32_t CombatPhysics::GetEntitiesInRadius(const vec3& centre, float radius, uint32_t query,
                                           Array<TrackedEntry>& out) const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    // Results are appended, so without a world the answer is the count already in out: an array
    // that came in with 3 records answers 3, not 0. The world takes out before query, the reverse
    // of this interface.
    return world != nullptr ? world->GetEntitiesInRadius(centre, radius, out, query) : int32_t(out.Count());
}

int32_t CombatPhysics::GetShapeContacts(const vec3& position, const quat& rotation, const PkShape& shape,
                                        uint32_t filter, Array<RayHit>& out) const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    // As with the radius query, out keeps its earlier contacts and their count is the answer
    // without a world.
    return world != nullptr ? world->GetShapeContacts(position, rotation, shape, filter, out) : int32_t(out.Count());
}

bool CombatPhysics::GetGroundHeight(vec3& position) const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    // The height goes into a local first, so a failed query leaves position as it was. On success
    // only y changes.
    float height = 0.0f;
    if (world == nullptr || !world->GetGroundHeight(position, &height))
        return false;
    position.y = height;
    return true;
}

bool CombatPhysics::GetGroundHeightAndNormal(const vec3& position, float& height, vec3& normal) const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    // Upward is written before the query so that normal is usable even when the answer is false.
    // For the same reason normal must not be the same object as position, which is read
    // afterwards. Without a world, height is left untouched.
    normal = vec3(0.0f, 1.0f, 0.0f);
    return world != nullptr && world->GetGroundHeightAndNormal(position, &normal, &height);
}

PhysicsTerrainTile* CombatPhysics::GetTerrainTileAt(const vec3& position) const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    return world != nullptr ? world->GetTileAt(position) : nullptr;
}

vec3 CombatPhysics::Gravity() const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    return world != nullptr ? world->Gravity() : vec3();
}

int32_t CombatPhysics::LinearCastSphere(const vec3& centre, float radius, const vec3& target, Array<RayHit>& out,
                                        uint32_t query, bool includeStart) const {
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    if (world == nullptr) {
        // This query replaces the contents of out instead of appending, so hits left from an
        // earlier sweep must be dropped here too, or a caller walking the array would take them
        // for new ones.
        out.Resize(0);
        return 0;
    }
    return world->LinearCastSphere(centre, radius, target, out, query, includeStart);
}

}  // namespace Yx
