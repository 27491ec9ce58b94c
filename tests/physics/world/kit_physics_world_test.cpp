/*
 * Drives the engine's wrapper around the physics kit world: ground and ray queries, border
 * handling, collision event order, and the words and texts used to find a desync. Tests usually
 * build a KitPhysicsWorld, fill it through GetKitWorld and then call the wrapper, with small
 * doubles installed for tiles, session, rules and trace output. Much of it is about determinism:
 * the same contents arrive in different pool orders, on another thread or with another thread
 * count, and the result must not change. Global hooks that a test replaces are put back before its
 * local doubles go out of scope.
 */
#include "physics/world/kit_physics_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/world/pathing_ray_query.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "physics/world/physics_world_test_support.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_character_proxy.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "sim/lockstep/desync_reports.h"
#include "sim/sim_world.h"
#include "support/heap_requests.h"

namespace Yx {
namespace {

// One tile at cell (0, 0) of a 100 x 100 grid of 10-unit cells: height 1,
// normal up, material 7.
class OneTile : public PhysicsTerrainTile, public PhysicsTileManager {
public:
    bool GetHeightAt(const vec3&, float* height) const override {
        *height = 1.0f;
        // The height is written even when the answer is false. GroundQueries relies on this: a
        // caller that ignored the result would report 1 instead of the 3 expected there.
        return heightOk;
    }
    bool GetHeightAndNormalAt(const vec3&, float* height, vec3* normal) const override {
        *height = 1.0f;
        *normal = vec3(0, 1, 0);
        return heightOk;
    }
    int32_t GetMaterialAt(const vec3&) const override { return 7; }
    void GetGrid(float* ox, float* oz, float* sx, float* sz, float* cx, float* cz) const override {
        *ox = *oz = 0.0f;
        *sx = *sz = 100.0f;
        *cx = *cz = 10.0f;
    }
    PhysicsTerrainTile* GetTileObject(int32_t column, int32_t row) const override {
        // The tile and its manager are one object, so the const lookup has to cast itself to hand
        // out a tile. Any cell other than (0, 0) has none.
        return column == 0 && row == 0 ? const_cast<OneTile*>(this) : nullptr;
    }
    // Keeps the handle id and not the pointer, so a test can compare the order of handling with
    // the ids directly.
    void HibernateBody(PkRigidBody& body, const Box3&) override { hibernated.push_back(body.Collidable().HandleId()); }
    void HibernateEntity(Entity& entity, const Box3&) override { entities.push_back(&entity); }
    void SetStreamingCentre(const vec3& world) override { centre = world; }

    bool heightOk = true;
    std::vector<uint32_t> hibernated;
    std::vector<Entity*> entities;
    // A marker that matches no player position in these tests, so an untouched centre can be told
    // from an updated one.
    vec3 centre = vec3(-1, -1, -1);
};

class KitPhysicsWorldTest : public test::PkKitTest {
protected:
    void SetUp() override {
        // Makes the test's own thread the main thread. Border overlaps reported here are handled
        // at once, while those reported from a worker thread wait in a queue.
        SetMainThreadId(OsCurrentThreadId());
        test::PkKitTest::SetUp();
    }

    // A fixed box whose top is at top, under the tile's centre.
    static void AddSlab(PkWorld& world, float top, const vec3& at = vec3(50, 0, 50)) {
        test::Ref<PkBoxShape> shape(PkBoxShape::Create(vec3(5, 0.5f, 5), 0.0f));
        PkRigidBodyDesc desc;
        desc.shape = shape.get();
        desc.motionType = PkMotionType::Fixed;
        // The box is 0.5 high on either side of its centre, so the centre sits 0.5 below the
        // wanted top: a top of 1.0008 gives a centre at 0.5008.
        desc.transform.position = vec3(at.x, top - 0.5f, at.z);
        test::Ref<PkRigidBody> body(PkRigidBody::Create(desc));
        // The local references end with this function, so afterwards the world's reference is what
        // keeps the body alive.
        ASSERT_TRUE(world.AddObject(body.get()));
    }
};

TEST_F(KitPhysicsWorldTest, OnlyTheGameWorldHasAKitWorld) {
    // World type 3 gets no kit world. Stepping and locking must still be harmless, and ground
    // queries still work through the tile manager.
    KitPhysicsWorld local(3, test::kWorldBox, 1);
    EXPECT_EQ(local.GetKitWorld(), nullptr);
    local.Step(1.0f / 30);
    local.LockCriticalOperations();
    local.UnlockCriticalOperations();
    EXPECT_FALSE(local.IsStepping());
    OneTile tile;
    local.SetTileManager(&tile);
    float h = 0;
    EXPECT_TRUE(local.GetGroundHeight(vec3(50, 5, 50), &h));
    EXPECT_EQ(h, 1.0f);

    // Kept for comparison: creating the Game world replaces the global pathing query, and Release
    // must bring this very pointer back.
    const PathingRayQuery* before = GetPathingRayQuery();
    KitPhysicsWorld game(0, test::kWorldBox, 1);
    ASSERT_NE(game.GetKitWorld(), nullptr);
    // The Game world answers the pathing casts while it lives.
    EXPECT_NE(GetPathingRayQuery(), before);
    EXPECT_NE(GetPathingRayQuery(), nullptr);
    EXPECT_EQ(game.Gravity().y, -16.0f);
    EXPECT_EQ(game.GetKitWorld()->GetSettings().simulationType, PkSimulationType::Continuous);
    EXPECT_EQ(game.GetKitWorld()->GetSettings().collisionTolerance, 0.1f);
    // After Release the wrapper still exists, but its kit world is gone and its place as pathing
    // query has been given up.
    game.Release();
    EXPECT_TRUE(game.IsReleased());
    EXPECT_EQ(game.GetKitWorld(), nullptr);
    EXPECT_EQ(GetPathingRayQuery(), before);
}

TEST_F(KitPhysicsWorldTest, GroundQueries) {
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    // A slab 0.0008 above the tile: only a cast ray sees it.
    AddSlab(*world.GetKitWorld(), 1.0008f);
    OneTile tile;
    // A point within a small distance of the tile takes the tile's height without a ray; the limit
    // lies somewhere between 0.0005 and 0.002. Further up, a ray is cast and can find the slab at
    // 1.0008. When neither tile nor ray gives ground, the answer is false and the height is the
    // point's own y, here 5.
    struct Case {
        const char* name;
        bool tiles;
        vec3 p;
        bool ok;
        float height;
    } cases[] = {
        {"0.0005 above the tile: no ray", true, vec3(50, 1.0005f, 50), true, 1.0f},
        {"0.002 above the tile: the ray finds the slab", true, vec3(50, 1.002f, 50), true, 1.0008f},
        {"no tile manager, no hit", false, vec3(-55, 5, -55), false, 5.0f},
        {"no tile manager, a hit", false, vec3(50, 5, 50), true, 1.0008f},
        {"beside the tile, no hit", true, vec3(-55, 5, -55), false, 5.0f},
    };
    for (const Case& c : cases) {
        world.SetTileManager(c.tiles ? &tile : nullptr);
        // No case expects this value, so it shows that the height is written on failure too.
        float h = -99;
        EXPECT_EQ(world.GetGroundHeight(c.p, &h), c.ok) << c.name;
        EXPECT_NEAR(h, c.height, 1e-4f) << c.name;
    }
    world.SetTileManager(&tile);
    tile.heightOk = false;
    float h = 0;
    // The slab lies under this point, yet the query fails: once a tile exists and cannot give a
    // height, no ray is tried in its place. The height falls back to the point's y, 3.
    EXPECT_FALSE(world.GetGroundHeight(vec3(50, 3, 50), &h));
    EXPECT_EQ(h, 3.0f);

    world.SetTileManager(nullptr);
    vec3 n(9, 9, 9);
    EXPECT_FALSE(world.GetGroundHeightAndNormal(vec3(-55, 5, -55), &n, &h));
    // This query fails differently from GetGroundHeight: the height becomes 0 instead of the
    // point's y, and the normal keeps what the caller had in it.
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(n.x, 9.0f);
    EXPECT_TRUE(world.GetGroundHeightAndNormal(vec3(50, 5, 50), &n, &h));
    EXPECT_NEAR(h, 1.0008f, 1e-4f);
    EXPECT_NEAR(n.y, 1.0f, 1e-4f);

    EXPECT_EQ(world.GetMaterialAt(vec3(50, 0, 50)), kPhysicsDefaultMaterial);
    EXPECT_EQ(world.GetTileAt(vec3(50, 0, 50)), nullptr);
    world.SetTileManager(&tile);
    EXPECT_EQ(world.GetMaterialAt(vec3(50, 0, 50)), 7);
    // A tile manager is set, but x = -55 lies outside cell 0, so there is no tile to ask and the
    // default material is returned.
    EXPECT_EQ(world.GetMaterialAt(vec3(-55, 0, 50)), kPhysicsDefaultMaterial);
}

// The smallest session that counts as active: one connected player, who is local and also the
// host.
class OneSession final : public GameSession {
public:
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return 0; }
    int32_t ConnectedPlayerCount() const override { return 1; }
    bool IsHostPlayer(int32_t) const override { return true; }
    void SendMessage(NetMessage*) override {}
    void DisconnectPlayer(int32_t) override {}
};

// Does nothing but report that it is running and not paused, which is the state the tracing check
// needs.
class IdleGateway final : public SessionGateway {
public:
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
};

// Hands out whatever the test stores in its public fields, so the rules can be changed in the
// middle of a test while installed.
class Rules final : public PhysicsRules {
public:
    bool IsMultiplayerGame() const override { return multiplayer; }
    Entity* FirstPlayerEntity() const override { return first; }
    Entity* LocalPlayerEntity() const override { return local; }
    bool multiplayer = false;
    Entity* first = nullptr;
    Entity* local = nullptr;
};

// Discards its text. It is for a test that asks only whether tracing is on.
class NoLines final : public SyncTraceSink {
public:
    void Append(const char*, uint32_t) override {}
};

// Without a session nothing is traced and the streaming centre stays; with
// one (and a gateway, for the trace) both follow the rules.
TEST_F(KitPhysicsWorldTest, SessionAndRulesGateTracingAndTheStreamingCentre) {
    EntityWorld entities(WORLD_Game);
    EntityWorld::Register(&entities);
    Domain domain(Name::Intern("StreamTest"));
    Entity* players[2];
    for (int i = 0; i < 2; ++i) {
        players[i] = Entity::Create(Name::Intern("Player"), &entities, &domain);
        auto* transform = static_cast<CoTransform*>(players[i]->AddComponentOfType(CoTransform::StaticType()));
        ASSERT_NE(transform, nullptr);
        // The first player stands at x = 10 and the second at x = 11, so the x of the streaming
        // centre tells which of them was used.
        transform->SetRelPosition(vec3(float(10 + i), 0, 0));
    }
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    OneTile tiles;
    Rules rules;
    rules.first = players[0];
    rules.local = players[1];
    NoLines sink;
    SyncTraceSink* previousSink = SetSyncTraceSink(&sink);
    PhysicsRules* previousRules = SetPhysicsRules(&rules);

    world.UpdateStreamingCentre();  // no tile manager
    world.SetTileManager(&tiles);
    // The tile manager is set by now, so the missing session alone keeps the centre at its marker.
    world.UpdateStreamingCentre();  // no session
    EXPECT_EQ(tiles.centre.x, -1.0f);
    EXPECT_FALSE(world.IsTraced());
    world.Step(1.0f / 30);  // untraced, no session: no crash

    OneSession session;
    GameSession* previousSession = SetCurrentGameSession(&session);
    EXPECT_FALSE(world.IsTraced());  // no gateway yet
    // CreateGateway gets its gateway from this global factory. A lambda without captures converts
    // to the plain function pointer it takes.
    const GatewayFactory previousFactory =
        SetGatewayFactory([](GameSession&) -> SessionGateway* { return new IdleGateway; });
    ASSERT_TRUE(session.CreateGateway(0, false));
    EXPECT_TRUE(world.IsTraced());
    // Session, gateway and sink are all in place here, so it is the world's type alone that keeps
    // it untraced.
    EXPECT_FALSE(KitPhysicsWorld(3, test::kWorldBox, 1).IsTraced());
    world.UpdateStreamingCentre();
    EXPECT_EQ(tiles.centre.x, 11.0f);  // the local player
    rules.multiplayer = true;
    world.UpdateStreamingCentre();
    EXPECT_EQ(tiles.centre.x, 10.0f);  // the first player entity
    // A multiplayer game without a first player entity leaves the centre alone. The local player
    // is still set in the rules, so this also shows that there is no fallback to it.
    rules.first = nullptr;
    tiles.centre = vec3(-1, -1, -1);
    world.UpdateStreamingCentre();
    EXPECT_EQ(tiles.centre.x, -1.0f);
    SetPhysicsRules(nullptr);
    world.UpdateStreamingCentre();
    EXPECT_EQ(tiles.centre.x, -1.0f);

    // The session, rules and sink are locals, so the globals that point at them must be restored
    // before the test returns.
    session.DeleteGateway();
    SetGatewayFactory(previousFactory);
    SetCurrentGameSession(previousSession);
    SetPhysicsRules(previousRules);
    SetSyncTraceSink(previousSink);
}

TEST_F(KitPhysicsWorldTest, BorderHibernatesEntitiesOrDestroysThem) {
    // The hooks are global and are replaced by the test component's versions, so the old ones are
    // kept for the end of the test.
    const PhysicsComponentHooks previousHooks = SetPhysicsComponentHooks(test::CoPhysicsHooks());
    EntityWorld entities(WORLD_Game);
    Domain domain(Name::Intern("BorderTest"));
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    OneTile tiles;
    world.SetTileManager(&tiles);
    auto spawn = [&](bool mayHibernate) {
        Entity* entity = Entity::Create(Name::Intern("Crate"), &entities, &domain);
        entity->mayHibernate = mayHibernate;
        return static_cast<CoPhysics*>(entity->AddComponentOfType(CoPhysics::StaticType()));
    };
    // Each row puts one object at the border. An entity that may hibernate goes to the tile
    // manager as a whole; with the bare property only its body does. An entity that may not
    // hibernate is destroyed, and a character's phantom is merely refreshed.
    struct Case {
        const char* name;
        bool phantom;
        bool mayHibernate;
        bool destroyedBefore;
        bool bare;  // property 7009
        int hibernatedBodies;
        int hibernatedEntities;
        bool destroyed;
    } cases[] = {
        {"a body of an entity", false, true, false, false, 0, 1, false},
        {"a body of an entity that may not hibernate", false, false, false, false, 0, 0, true},
        {"a body of a destroyed entity", false, true, true, false, 0, 0, true},
        {"a bare body of an entity", false, true, false, true, 1, 0, false},
        {"a phantom of a character", true, true, false, false, 0, 0, false},
        {"a phantom of an entity that may not hibernate", true, false, false, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        tiles.hibernated.clear();
        tiles.entities.clear();
        CoPhysics* physics = spawn(c.mayHibernate);
        Entity* entity = physics->GetEntity();
        // This case arrives already destroyed, so what it really checks is that neither of the
        // tile manager's lists gains an entry.
        if (c.destroyedBefore)
            entity->Destroy();
        PkWorldObject* object;
        if (c.phantom) {
            PkBoxShape* shape = PkBoxShape::Create(vec3(1, 1, 1), 0.0f);
            object = PkWorldObject::Create(PkBroadPhaseType::Phantom, shape, Transform{vec3(), quat()}, 0);
            // The object holds its own reference to the shape, so the one from Create can be
            // dropped.
            shape->RemoveReference();
            // A phantom's user data is taken as a component only when this property says so. The
            // rigid bodies below do without it.
            object->SetProperty(kPhysProp_Component, 1);
        } else {
            object = PkRigidBody::CreateBox(vec3(1, 1, 1), Transform{vec3(), quat()}, 0);
        }
        object->SetUserData(reinterpret_cast<uintptr_t>(physics));
        if (c.bare)
            object->SetProperty(kPhysProp_BareHibernate, 1);
        ASSERT_TRUE(world.GetKitWorld()->AddObject(object));
        // Called on the main thread, so the outcome can be read on the next lines without
        // ProcessPending.
        world.GetOutOfWorldHandler()->OnBorderOverlap(*object);
        EXPECT_EQ(int(tiles.hibernated.size()), c.hibernatedBodies) << c.name;
        EXPECT_EQ(int(tiles.entities.size()), c.hibernatedEntities) << c.name;
        EXPECT_EQ(entity->IsDestroyed(), c.destroyed) << c.name;
        // Velocity is touched once when the entity itself hibernates, and not for a bare body, a
        // destroyed entity or a phantom.
        EXPECT_EQ(physics->velocityCalls, c.hibernatedEntities) << c.name;
        EXPECT_EQ(physics->characterRefreshes, c.phantom && !c.destroyed ? 1 : 0) << c.name;
        world.GetKitWorld()->RemoveObject(object);
        // Gives up the reference from Create, after the world has let go of its own in
        // RemoveObject.
        object->RemoveReference();
    }
    world.Release();
    SetPhysicsComponentHooks(previousHooks);
}

TEST_F(KitPhysicsWorldTest, CellsRoundToNearest) {
    // Grid origin 0, size 100, cell 10: the centre of cell 0 is at 50.
    EXPECT_EQ(KitPhysicsWorld::CellOf(50 - 0.49f * 10, 0, 100, 10), 0);
    // The cell is the distance from the centre of cell 0 divided by the cell size, rounded to the
    // nearest whole number: 44.9 is 5.1 below 50, so -0.51 rounds to -1. The 45.1 above gives
    // -0.49 and stays in cell 0.
    EXPECT_EQ(KitPhysicsWorld::CellOf(50 - 0.51f * 10, 0, 100, 10), -1);
    EXPECT_EQ(KitPhysicsWorld::CellOf(50 + 0.49f * 10, 0, 100, 10), 0);
    EXPECT_EQ(KitPhysicsWorld::CellOf(50 + 0.51f * 10, 0, 100, 10), 1);
    EXPECT_EQ(KitPhysicsWorld::CellOf(50 - 999.0f * 10, 0, 100, 10), -999);
    // Far outside or not a number: no cell.
    EXPECT_EQ(KitPhysicsWorld::CellOf(-1.0e9f, 0, 100, 10), INT32_MIN);
    EXPECT_EQ(KitPhysicsWorld::CellOf(std::numeric_limits<float>::quiet_NaN(), 0, 100, 10), INT32_MIN);
}

TEST_F(KitPhysicsWorldTest, BoundaryWallsSurroundTheRectangle) {
    KitPhysicsWorld world(0, Box3(vec3(-10, -10, -10), vec3(110, 30, 60)), 1);
    world.AddBoundaryWalls(vec3(0, 0, 0), vec3(100, 20, 50));
    PkWorld& kit = *world.GetKitWorld();
    ASSERT_EQ(kit.ObjectCount(), 4);
    // The walls are centred on the four sides of the rectangle, low x, high x, low z, high z,
    // halfway up its height of 20. The order in which they were added is part of the check.
    const vec3 centres[4] = {vec3(0, 10, 25), vec3(100, 10, 25), vec3(50, 10, 0), vec3(50, 10, 50)};
    for (int i = 0; i < 4; ++i) {
        const PkRigidBody* body = kit.Object(i)->AsRigidBody();
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->IsFixed());
        // Without this property the border handler could treat a wall like any stray body.
        EXPECT_EQ(body->GetProperty(kPhysProp_KeepAtBorder), 1u);
        EXPECT_EQ(body->Position().x, centres[i].x);
        EXPECT_EQ(body->Position().y, centres[i].y);
        EXPECT_EQ(body->Position().z, centres[i].z);
    }
}

TEST_F(KitPhysicsWorldTest, EventOrderIgnoresPoolOrder) {
    // Three added and three removed contacts, with uidA alternating between 1 and 2 and x running
    // 0, 1, 2 in each half. No two records agree in all fields, so the comparison has to leave no
    // ties among them.
    std::vector<PkCollisionEventRecord> records(6);
    for (int i = 0; i < 6; ++i) {
        PkCollisionEventRecord& r = records[i];
        r.kind = i < 3 ? kPkEventContactAdded : kPkEventContactRemoved;
        r.uidA = 1 + i % 2;
        r.uidB = 5;
        r.position = vec3(float(i % 3), 0, 0);
        r.keysB[0] = i == 5 ? 3 : kPkKeyEnd;
    }
    std::vector<std::vector<int>> orders;
    std::vector<int> pool = {0, 1, 2, 3, 4, 5};
    // The pool starts in ascending order, which next_permutation needs to reach all 6! = 720
    // arrangements before it returns false.
    do {
        Array<PkCollisionEventRecord*> list(kMEMTAG_Container);
        for (int i : pool)
            list.PushBack(&records[i]);
        YxCachingCallbackUtil::SortCachedEvents(list);
        std::vector<int> order;
        for (PkCollisionEventRecord* r : list)
            order.push_back(static_cast<int>(r - records.data()));
        // Records are noted by their index in the vector, so the sorted results of different pools
        // can be compared as plain numbers.
        orders.push_back(order);
    } while (std::next_permutation(pool.begin(), pool.end()));
    for (const std::vector<int>& order : orders)
        EXPECT_EQ(order, orders.front());
    // Identical records compare equal, the order is strict.
    EXPECT_FALSE(YxCachingCallbackUtil::EventLess(records[0], records[0]));
    // The two copies differ only in the first key of body B. A real key, even 0, sorts before the
    // end mark, so a longer key path comes ahead of one that stops there.
    PkCollisionEventRecord endOnly = records[3];
    PkCollisionEventRecord withKey = records[3];
    withKey.keysB[0] = 0;
    EXPECT_TRUE(YxCachingCallbackUtil::EventLess(withKey, endOnly));
}

// Logs the uids of every record it hears, in order.
class EventLog final : public PkCollisionEventListener {
public:
    void ContactAdded(const PkCollisionEventRecord& r, PkRigidBody&) override { Log(r); }
    void ContactRemoved(const PkCollisionEventRecord& r, PkRigidBody&) override { Log(r); }
    // The kind is a signed 16-bit value. Going through uint16_t keeps a negative one from being
    // sign-extended, and the check on the last event below converts in the same way.
    void Log(const PkCollisionEventRecord& r) { heard.push_back({uint32_t(uint16_t(r.kind)), r.uidA, r.uidB}); }
    std::vector<std::vector<uint32_t>> heard;
};

TEST_F(KitPhysicsWorldTest, CachedEventsDispatchInOneOrderWhateverThePoolOrder) {
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    PkWorld& kit = *world.GetKitWorld();
    std::vector<test::Ref<PkRigidBody>*> bodies;
    for (int i = 0; i < 3; ++i) {
        // The references live on the heap so that the test can release them after the world, at
        // the very end.
        bodies.push_back(new test::Ref<PkRigidBody>(
            PkRigidBody::CreateBox(vec3(1, 1, 1), Transform{vec3(float(i) * 10, 0, 0), quat()}, 0)));
        ASSERT_TRUE(kit.AddObject(bodies.back()->get()));
    }
    PkRigidBody* b[3] = {bodies[0]->get(), bodies[1]->get(), bodies[2]->get()};
    auto make = [&](int16_t kind, int x, int y, float value) {
        PkCollisionEventRecord r;
        r.bodyA = b[x];
        r.bodyB = b[y];
        r.uidA = b[x]->Collidable().Uid();
        r.uidB = b[y]->Collidable().Uid();
        r.kind = kind;
        r.value = value;
        return r;
    };
    // Records 0 and 1 differ only in their value, and record 2 does not involve body 0. The
    // listener sits on body 0, so it hears four of the five.
    const PkCollisionEventRecord records[5] = {
        make(kPkEventContactAdded, 0, 1, 1.0f), make(kPkEventContactAdded, 0, 1, 0.5f),
        make(kPkEventContactAdded, 1, 2, 0.0f), make(kPkEventContactRemoved, 0, 2, 0.0f),
        make(kPkEventContactAdded, 0, 2, 0.0f),
    };
    std::vector<std::vector<std::vector<uint32_t>>> dispatches;
    for (const std::vector<int>& pool : {std::vector<int>{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 4, 0, 3, 1}}) {
        EventLog log;
        b[0]->AddCollisionListener(&log);
        PkCollisionEventCache& cache = kit.CollisionEvents();
        for (int i : pool)
            ASSERT_TRUE(cache.Append(records[i]));
        EXPECT_TRUE(YxCachingCallbackUtil::HasPendingEvents(cache));
        // Dispatching sorts the records, calls the listeners and empties the cache, which lets the
        // next round fill the same cache in another order.
        YxCachingCallbackUtil util(world);
        EXPECT_TRUE(util.DispatchCachedEvents(cache));
        EXPECT_FALSE(YxCachingCallbackUtil::HasPendingEvents(cache));  // released after dispatch
        EXPECT_FALSE(cache.IsBusy());
        // The log is local to this round, so it must be taken off the body before it goes out of
        // scope.
        b[0]->RemoveCollisionListener(&log);
        dispatches.push_back(log.heard);
    }
    ASSERT_EQ(dispatches[0].size(), 4u);  // body 0 takes part in four
    EXPECT_EQ(dispatches[1], dispatches[0]);
    EXPECT_EQ(dispatches[2], dispatches[0]);
    // Added before removed, then by uid, then by value.
    EXPECT_EQ(dispatches[0].back()[0], uint32_t(uint16_t(kPkEventContactRemoved)));
    world.Release();
    for (auto* body : bodies)
        delete body;
}

class TraceText final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

TEST_F(KitPhysicsWorldTest, EventTraceIsOneTextWhateverThePoolOrder) {
    EntityWorld entities(WORLD_Game);
    EntityWorld::Register(&entities);
    Domain domain(Name::Intern("TraceTest"));
    Entity* crate = Entity::Create(Name::Intern("Crate"), &entities, &domain);
    Component* owner = new Component;
    ASSERT_TRUE(crate->AddComponent(owner));
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    test::Ref<PkRigidBody> a(PkRigidBody::CreateBox(vec3(1, 1, 1), Transform{vec3(0, 0, 0), quat()}, 0));
    test::Ref<PkRigidBody> b(PkRigidBody::CreateBox(vec3(1, 1, 1), Transform{vec3(1, 0, 0), quat()}, 0));
    // Only the first body gets an owner, so one trace line shows both a named owner and the
    // unknown one.
    a->SetUserData(reinterpret_cast<uintptr_t>(owner));
    ASSERT_TRUE(world.GetKitWorld()->AddObject(a.get()));
    ASSERT_TRUE(world.GetKitWorld()->AddObject(b.get()));
    std::vector<PkCollisionEventRecord> records(3);
    for (int i = 0; i < 3; ++i) {
        records[i].bodyA = a.get();
        records[i].bodyB = b.get();
        records[i].uidA = a->Collidable().Uid();
        records[i].uidB = b->Collidable().Uid();
        records[i].kind = kPkEventContactAdded;
        // The value is the only field that differs between the three events, so it alone decides
        // their order in the trace.
        records[i].value = float(i);
        records[i].normal = vec3(-1, 0, 0);
    }
    auto trace = [&](const std::vector<int>& pool) {
        TraceText sink;
        SyncTraceSink* previous = SetSyncTraceSink(&sink);
        Array<PkCollisionEventRecord*> list(kMEMTAG_Container);
        for (int i : pool)
            list.PushBack(&records[i]);
        // Sorting itself writes the trace to the installed sink; there is no separate call for it.
        // The sink is a local, so the previous one goes back before the lambda returns.
        YxCachingCallbackUtil::SortCachedEvents(list);
        SetSyncTraceSink(previous);
        return sink.lines;
    };
    const std::string text = trace({0, 1, 2});
    EXPECT_EQ(trace({2, 0, 1}), text);
    EXPECT_EQ(trace({1, 2, 0}), text);
    // Four lines per event: the first names the leaves and the kind, the
    // second the owners ("unknown" without one), the others places.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Event 0x00000001 0x00000002 Box Box 0x00000014 ");
    EXPECT_EQ(lines[1], "Entities Crate Component unknown unknown 0x00000000 ");
    // Floats are printed as their bit patterns, so the text changes with the last bit. 0x3F800000
    // is 1.0, the x of the second body, and 0xBF800000 in the next line is the -1 of the normal.
    EXPECT_EQ(lines[2].rfind("Bodies < 0x00000000 0x00000000 0x00000000 > < 0x3F800000 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3],
              "ContactPoint 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 < 0xBF800000 0x00000000 "
              "0x00000000 > ");
    // Both bodies of quality 3 set bit 31 of the kind.
    a->SetQualityType(3);
    b->SetQualityType(3);
    EXPECT_NE(trace({0}).find("Box Box 0x80000014 "), std::string::npos);
    world.Release();
}

TEST_F(KitPhysicsWorldTest, ConcurrencyBorderObjectsAreHandledInHandleIdOrder) {
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    OneTile tiles;
    world.SetTileManager(&tiles);
    std::vector<test::Ref<PkRigidBody>*> bodies;
    std::vector<PkRigidBody*> raw;
    // The bodies are created in index order and their handle ids are expected to follow it, so the
    // sorted result can be written down as bodies 0, 1 and 4.
    for (int i = 0; i < 5; ++i) {
        auto* body = new test::Ref<PkRigidBody>(
            PkRigidBody::CreateBox(vec3(1, 1, 1), Transform{vec3(float(i) * 5, 0, 0), quat()}, 0));
        ASSERT_TRUE(world.GetKitWorld()->AddObject(body->get()));
        bodies.push_back(body);
        raw.push_back(body->get());
    }
    // A keyframed body kept at the border is never queued.
    raw[2]->SetMotionType(PkMotionType::Keyframed);
    raw[2]->SetProperty(kPhysProp_KeepAtBorder, 1);
    YxOutOfWorldHandler& border = *world.GetOutOfWorldHandler();
    // Reported from a second thread, the overlaps are queued instead of handled. The order 4, 1,
    // 3, 2, 0 is deliberately not the order of the ids.
    std::thread worker([&] {
        for (int i : {4, 1, 3, 2, 0})
            border.OnBorderOverlap(*raw[i]);
    });
    // The join must come first: the worker has to be finished before the count is read and the
    // queue is processed.
    worker.join();
    EXPECT_EQ(border.PendingCount(), 4);
    // One leaves the world before its turn: only released.
    world.GetKitWorld()->RemoveObject(raw[3]);
    border.ProcessPending();
    EXPECT_EQ(border.PendingCount(), 0);
    EXPECT_EQ(tiles.hibernated, (std::vector<uint32_t>{raw[0]->Collidable().HandleId(), raw[1]->Collidable().HandleId(),
                                                       raw[4]->Collidable().HandleId()}));
    // Working through the queue must leave the event cache switched on.
    EXPECT_TRUE(world.GetKitWorld()->CollisionEvents().IsCaching());
    world.Release();
    for (auto* body : bodies)
        delete body;
}

TEST_F(KitPhysicsWorldTest, CastRayNearestFirstWithMaterials) {
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    PkWorld& kit = *world.GetKitWorld();
    // Three slabs along x at 10, 20 and 30, materials 3, 4 and 5.
    for (int i = 0; i < 3; ++i) {
        test::Ref<PkBoxShape> shape(PkBoxShape::Create(vec3(1, 1, 1), 0.0f));
        // A shape carries its material in the user data above the low 16 bits, so material 3 is
        // stored as 3 << 16.
        shape->SetUserData(uintptr_t(3 + i) << 16);
        PkRigidBodyDesc desc;
        desc.shape = shape.get();
        desc.motionType = PkMotionType::Fixed;
        // The slabs are added from far to near: material 3 at x = 30, 4 at 20 and 5 at 10. The
        // nearest is therefore the last one added, and an answer in insertion order would fail.
        desc.transform.position = vec3(10.0f * float(3 - i), 0, 0);
        test::Ref<PkRigidBody> body(PkRigidBody::Create(desc));
        ASSERT_TRUE(kit.AddObject(body.get()));
    }
    RayHit hits[4];
    // There is room for a single hit, and it must be the nearest one, not the first one met. The
    // slab at 10 reaches 1 to each side, so the ray enters at x = 9, a fraction of 9 / 50 = 0.18.
    EXPECT_EQ(world.CastRay(vec3(0, 0, 0), vec3(50, 0, 0), hits, 1, 0), 1);
    EXPECT_NEAR(hits[0].position.x, 9.0f, 1e-4f);
    EXPECT_EQ(hits[0].material, 5);
    EXPECT_NEAR(hits[0].fraction, 9.0f / 50, 1e-5f);
    // The hit carries the full ray vector from start to end, not a unit direction.
    EXPECT_EQ(hits[0].direction.x, 50.0f);
    EXPECT_EQ(world.CastRay(vec3(0, 0, 0), vec3(50, 0, 0), hits, 2, 0), 2);
    EXPECT_EQ(hits[1].material, 4);
    EXPECT_EQ(world.CastRay(vec3(0, 0, 0), vec3(50, 0, 0), hits, 4, 0), 3);
    EXPECT_EQ(hits[2].material, 3);
    EXPECT_EQ(hits[2].entity.Peek(), nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A start that is not a number gives no hits rather than reaching the kit's ray code with a
    // bad position.
    EXPECT_EQ(world.CastRay(vec3(nan, 0, 0), vec3(50, 0, 0), hits, 4, 0), 0);
    // The skeletons' closest-hit probe sees the same world.
    const ClosestHitRayQuery& probe = world;
    ClosestHitRayResult result;
    EXPECT_TRUE(probe.CastClosest({vec3(0, 0, 0), vec3(50, 0, 0), 0}, result));
    EXPECT_NEAR(result.fraction, 9.0f / 50, 1e-5f);
    EXPECT_EQ(result.convexRadius, 0.0f);
    // At y = 5 the ray passes over the slabs, which end at y = 1. A miss must reset the fraction
    // to 1, since the result still holds the earlier hit.
    EXPECT_FALSE(probe.CastClosest({vec3(0, 5, 0), vec3(50, 5, 0), 0}, result));
    EXPECT_EQ(result.fraction, 1.0f);
    EXPECT_EQ(probe.OriginOffset().x, 0.0f);
    EXPECT_EQ(world.CastRay(vec3(0, 0, 0), vec3(50, 0, 0), hits, 0, 0), 0);
    KitPhysicsWorld local(3, test::kWorldBox, 1);
    EXPECT_EQ(local.CastRay(vec3(0, 0, 0), vec3(50, 0, 0), hits, 4, 0), 0);
}

TEST_F(KitPhysicsWorldTest, EntitiesInRadiusOnePerEntity) {
    // The radius query uses the sphere owned by PhysicsSystem, so the system must be up first. The
    // inner block makes the worlds and entities go before Shutdown.
    ASSERT_TRUE(PhysicsSystem::Init());
    {
        EntityWorld entities(WORLD_Game);
        Domain domain(Name::Intern("PhysicsTest"));
        Entity* first = Entity::Create(Name::Intern("First"), &entities, &domain);
        Entity* second = Entity::Create(Name::Intern("Second"), &entities, &domain);
        Component* a = new Component;
        Component* b = new Component;
        ASSERT_TRUE(first->AddComponent(a));
        ASSERT_TRUE(second->AddComponent(b));
        KitPhysicsWorld world(0, test::kWorldBox, 1);
        // Two bodies of the first entity, one of the second, one of none,
        // and one of the second beyond the radius.
        const struct {
            Component* owner;
            vec3 at;
        } bodies[] = {
            {a, vec3(1, 0, 0)}, {b, vec3(-1, 0, 0)}, {a, vec3(0, 1, 0)}, {nullptr, vec3(0, 0, 1)}, {b, vec3(40, 0, 0)}};
        for (const auto& body : bodies) {
            test::Ref<PkRigidBody> rb(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{body.at, quat()}, 0));
            rb->SetUserData(reinterpret_cast<uintptr_t>(body.owner));
            ASSERT_TRUE(world.GetKitWorld()->AddObject(rb.get()));
        }
        Array<TrackedEntry> found(kMEMTAG_Container);
        // Four bodies lie within the radius, but the first entity owns two of them and is reported
        // once. The body without an owner still gets an entry, with a null entity.
        ASSERT_EQ(world.GetEntitiesInRadius(vec3(0, 0, 0), 3.0f, found, 0), 3);
        EXPECT_EQ(found[0].entity.Peek(), first);
        EXPECT_EQ(found[1].entity.Peek(), second);
        EXPECT_EQ(found[2].entity.Peek(), nullptr);
        EXPECT_EQ(found[0].mass, 100.0f);
        EXPECT_EQ(PhysicsSystem::GetSphere()->Radius(), 3.0f);
        // Entries already there count; nothing found for a bad sphere.
        EXPECT_EQ(world.GetEntitiesInRadius(vec3(40, 0, 0), 1.0f, found, 0), 4);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(world.GetEntitiesInRadius(vec3(nan, 0, 0), 3.0f, found, 0), 4);
        EXPECT_EQ(world.GetEntitiesInRadius(vec3(0, 0, 0), -1.0f, found, 0), 4);
        // The entries refer to entities, so they are dropped while the entities still exist.
        found.Clear();
        world.Release();
    }
    PhysicsSystem::Shutdown();
    ReleaseThreadPhysicsMemory();
}

TEST_F(KitPhysicsWorldTest, ClipToBroadPhase) {
    KitPhysicsWorld world(0, test::kWorldBox, 1);  // shrunk: -90 to 90
    vec3 target(200, 0, 0);
    // The answer is 1 when the target was pulled back to the box, 0 when it was inside already,
    // and -1 when the start itself lies outside.
    EXPECT_EQ(world.ClipToBroadPhase(vec3(0, 0, 0), target), 1);
    EXPECT_NEAR(target.x, 90.0f, 1e-4f);
    EXPECT_EQ(target.y, 0.0f);
    target = vec3(200, 0, 0);
    EXPECT_EQ(world.ClipToBroadPhase(vec3(95, 0, 0), target), -1);
    // With the start at 95, beyond the limit of 90, the target is left as it was.
    EXPECT_EQ(target.x, 200.0f);
    target = vec3(50, 50, -50);
    EXPECT_EQ(world.ClipToBroadPhase(vec3(0, 0, 0), target), 0);
    EXPECT_EQ(target.x, 50.0f);
    // Both axes leave the box at the same point of the segment, 90 / 300 = 0.3, so y and z are
    // scaled together to -90 and 90.
    target = vec3(0, -300, 300);  // the nearer plane decides
    EXPECT_EQ(world.ClipToBroadPhase(vec3(0, 0, 0), target), 1);
    EXPECT_NEAR(target.y, -90.0f, 1e-3f);
    EXPECT_NEAR(target.z, 90.0f, 1e-3f);
}

// Drops a few boxes on a floor for ticks steps and answers the hash words.
std::vector<uint32_t> RunTicks(int threadCount, int ticks, float nudge = 0.0f) {
    KitPhysicsWorld world(0, test::kWorldBox, threadCount);
    PkWorld& kit = *world.GetKitWorld();
    // The floor is 1 high on either side of its centre at y = -1, so its surface lies at 0.
    test::Ref<PkBoxShape> floorShape(PkBoxShape::Create(vec3(50, 1, 50), 0.05f));
    PkRigidBodyDesc floor;
    floor.shape = floorShape.get();
    floor.motionType = PkMotionType::Fixed;
    floor.transform.position = vec3(0, -1, 0);
    test::Ref<PkRigidBody> ground(PkRigidBody::Create(floor));
    kit.AddObject(ground.get());
    std::vector<PkRigidBody*> boxes;
    for (int i = 0; i < 4; ++i) {
        // Neighbouring boxes are 0.7 apart in x but 1 wide, so they land partly on each other.
        // That gives the solver real contacts to work through.
        const vec3 at(float(i) * 0.7f, 2.0f + float(i) * 1.5f, float(i % 2) * 0.3f);
        PkRigidBody* box = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{at, quat()}, 0);
        kit.AddObject(box);
        boxes.push_back(box);
    }
    for (int t = 0; t < ticks; ++t)
        world.Step(1.0f / 30);
    if (nudge != 0.0f) {
        Transform moved = boxes.back()->GetTransform();
        // Moves x by the smallest possible step towards the nudge. Only the sign of the nudge
        // matters, not its size.
        moved.position.x = std::nextafter(moved.position.x, moved.position.x + nudge);
        boxes.back()->SetTransform(moved);
    }
    Array<uint32_t> words(kMEMTAG_Container);
    // The words are taken after the last step and the optional nudge, while the bodies are still
    // in the world.
    world.AppendSyncHashWords(words);
    for (PkRigidBody* box : boxes)
        box->RemoveReference();
    world.Release();
    return std::vector<uint32_t>(words.begin(), words.end());
}

TEST_F(KitPhysicsWorldTest, ThreadCountNeverReachesTheStepAndTheHashSeesOneUlp) {
    // 300 steps of 1/30 make ten simulated seconds, long enough for a small difference between
    // runs to grow.
    const std::vector<uint32_t> one = RunTicks(1, 300);
    const std::vector<uint32_t> four = RunTicks(4, 300);
    // One count word for each of the four sections, plus one word for each body: the floor and
    // four boxes.
    ASSERT_EQ(one.size(), 4u + 5u);  // five bodies, no phantoms, constraints or actions
    EXPECT_EQ(one, four);
    EXPECT_EQ(RunTicks(1, 300), one);
    // The run is the same except for one box moved by one step in its last bit after the final
    // tick, and that alone must change the words.
    EXPECT_NE(RunTicks(1, 300, 1.0f), one);
}

// One body held to the world by a ball joint of the given priority.
std::vector<uint32_t> ConstraintHash(uint8_t priority) {
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    PkWorld& kit = *world.GetKitWorld();
    PkRigidBody* arm = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(0, 2, 0), quat()}, 0);
    kit.AddObject(arm);
    test::Ref<PkConstraintData> ball(PkConstraintData::CreateBallAndSocket(vec3(0, 1, 0), vec3(0, 3, 0)));
    // A null second body ties the joint to the world instead of to another body.
    test::Ref<PkConstraintInstance> joint(PkConstraintInstance::Create(arm, nullptr, ball.get(), priority));
    EXPECT_TRUE(kit.AddConstraint(joint.get()));
    Array<uint32_t> words(kMEMTAG_Container);
    world.AppendSyncHashWords(words);
    arm->RemoveReference();
    world.Release();
    return std::vector<uint32_t>(words.begin(), words.end());
}

TEST_F(KitPhysicsWorldTest, ConstraintPriorityReachesTheHash) {
    const std::vector<uint32_t> low = ConstraintHash(1);
    ASSERT_EQ(low.size(), 6u);  // one body, no phantoms, one constraint, no actions
    // The repeated run shows that the words do not depend on anything left over from the first
    // one, so the difference on the next line comes from the priority.
    EXPECT_EQ(ConstraintHash(1), low);
    EXPECT_NE(ConstraintHash(2), low);
}

// The hash runs twice a tick: once its storage is warm it must not ask the
// heap, and what it kept must never outlive the world's own contents.
TEST_F(KitPhysicsWorldTest, AWarmSyncHashAsksTheHeapForNothingAndKeepsNothingStale) {
    KitPhysicsWorld world(0, test::kWorldBox, 1);
    PkWorld& kit = *world.GetKitWorld();
    PkRigidBody* arm = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(0, 2, 0), quat()}, 0);
    PkRigidBody* loose = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(4, 2, 0), quat()}, 0);
    kit.AddObject(arm);
    kit.AddObject(loose);
    test::Ref<PkConstraintData> ball(PkConstraintData::CreateBallAndSocket(vec3(0, 1, 0), vec3(0, 3, 0)));
    test::Ref<PkConstraintInstance> joint(PkConstraintInstance::Create(arm, nullptr, ball.get(), 1));
    ASSERT_TRUE(kit.AddConstraint(joint.get()));

    Array<uint32_t> cold(kMEMTAG_Container);
    world.AppendSyncHashWords(cold);
    ASSERT_EQ(cold.Count(), 7u);  // two bodies, no phantoms, one constraint, no actions
    Array<uint32_t> warm(kMEMTAG_Container);
    // Makes room for two hashes of 7 words up front, so that growing the output array is not
    // counted as a request by the hash.
    ASSERT_TRUE(warm.Reserve(cold.Count() * 2));
    // Neither the kit's memory nor the engine's heap is asked.
    size_t requests = 0;
    const int kitBlocks = memory.Allocations();
    {
        // Counting is limited to this block, which holds just the two hash calls; the test's own
        // checks afterwards may allocate freely.
        test::HeapRequests heap;
        world.AppendSyncHashWords(warm);
        world.AppendSyncHashWords(warm);
        requests = heap.Count();
    }
    EXPECT_EQ(memory.Allocations(), kitBlocks);
    EXPECT_EQ(requests, 0u);
    // The array holds two hashes in a row, so words 7 to 13 are compared with words 0 to 6 again.
    for (uint32_t i = 0; i < warm.Count(); ++i)
        EXPECT_EQ(warm[i], cold[i % cold.Count()]) << i;

    // A body gone and the other moved: the next hash sees exactly that.
    kit.RemoveObject(loose);
    arm->SetTransform(Transform{vec3(1, 2, 0), quat()});
    Array<uint32_t> after(kMEMTAG_Container);
    world.AppendSyncHashWords(after);
    ASSERT_EQ(after.Count(), cold.Count() - 1);
    EXPECT_EQ(after[0], 1u);
    EXPECT_NE(after[1], cold[1]);
    EXPECT_EQ(after[4], cold[5]);  // the constraint, unchanged
    arm->RemoveReference();
    loose->RemoveReference();
    world.Release();
}

// The desync report's physics objects: an unowned body, a crate's body held
// to the world, and one phantom of each label, in a world of its own.
struct DescribedPhysics {
    // Members are initialized in the order they are declared, so the physics world exists before
    // sim takes it over.
    DescribedPhysics() : physics(new KitPhysicsWorld(0, test::kWorldBox, 1)), sim(WORLD_Debug, physics) {
        sim.Init();
        PkWorld& kit = *physics->GetKitWorld();
        Entity* crate = Entity::Create(Name::Intern("Crate"), &sim, &domain);
        Entity* hero = Entity::Create(Name::Intern("Hero"), &sim, &domain);
        Component* crateTransform = new CoTransform;
        Component* heroTransform = new CoTransform;
        EXPECT_TRUE(crate->AddComponent(crateTransform));
        EXPECT_TRUE(hero->AddComponent(heroTransform));
        entities = {crate, hero};
        PkRigidBody* loose = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(9, 2, 0), quat()}, 0);
        PkRigidBody* owned = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(1, 2, 3), quat()}, 0);
        owned->SetUserData(reinterpret_cast<uintptr_t>(crateTransform));
        objects = {loose, owned};
        const Box3 box(vec3(-1, 0, -1), vec3(1, 2, 1));
        // Makes a phantom with at most one marking property. User data is stored together with the
        // component property, without which it would not be read as a component.
        auto addBox = [&](uint32_t property, uintptr_t userData) {
            PkBoxPhantom* phantom = PkBoxPhantom::Create(box, 0);
            if (property != 0)
                phantom->SetProperty(property, 1);
            if (userData != 0) {
                phantom->SetProperty(kPhysProp_Component, 1);
                phantom->SetUserData(userData);
            }
            objects.push_back(phantom);
        };
        // From here on the phantoms are added in the order of the labels expected later: a
        // character with an owner, one without, a region listener, a swept shape and one with no
        // marking at all.
        addBox(kPkCharacterProxyProperty, reinterpret_cast<uintptr_t>(heroTransform));
        addBox(kPkCharacterProxyProperty, 0);
        addBox(kPhysProp_RegionListener, 0);
        test::Ref<PkBoxShape> sweep(PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f));
        PkShapePhantom* cast =
            PkShapePhantom::Create(PkPhantomType::SimpleShape, sweep.get(), Transform{vec3(5, 1, 0), quat()}, 0);
        cast->SetProperty(kPhysProp_SweptShape, 1);
        objects.push_back(cast);
        addBox(0, 0);
        for (PkWorldObject* object : objects)
            EXPECT_TRUE(kit.AddObject(object));
        ball = PkConstraintData::CreateBallAndSocket(vec3(1, 1, 3), vec3(1, 3, 3));
        joint = PkConstraintInstance::Create(owned, nullptr, ball, 1);
        EXPECT_TRUE(kit.AddConstraint(joint));
    }
    ~DescribedPhysics() {
        // The joint goes before its data and the bodies it connects. Entities are only marked by
        // Destroy, so the destroy list is processed here, while sim is still whole.
        PkRelease(joint);
        PkRelease(ball);
        for (PkWorldObject* object : objects)
            object->RemoveReference();
        for (Entity* entity : entities)
            entity->Destroy();
        sim.ProcessDestroyList();
    }

    std::string Describe(int section, uint32_t index) const {
        return physics->DescribeSyncObject(section, index).CStr();
    }

    Domain domain{Name::Intern("DescribeTest")};
    KitPhysicsWorld* physics;  // the Game world's wrapper, owned by sim
    SimWorld sim;
    std::vector<Entity*> entities;
    std::vector<PkWorldObject*> objects;
    PkConstraintData* ball = nullptr;
    PkConstraintInstance* joint = nullptr;
};

// Used as a prefix by two tests. It ends at the shape type, so what follows that is not fixed by
// the comparison.
const char kCrateBody[] =
    "Crate: hkpRigidBody { position = 1.000000, 2.000000, 3.000000, 0.000000; rotation = 0.000000, 0.000000, "
    "0.000000, 1.000000; velocity = 0.000000, 0.000000, 0.000000, 0.000000; angularVelocity = 0.000000, "
    "0.000000, 0.000000, 0.000000; shapeType = ";

TEST_F(KitPhysicsWorldTest, SyncObjectsAreDescribedInTheHashOrder) {
    DescribedPhysics w;
    // The sections come in the order of the hash: bodies, phantoms, constraints and actions. An
    // index taken from a differing hash word therefore finds its object.
    const uint32_t counts[4] = {2, 5, 1, 0};
    for (int section = 0; section < 4; ++section)
        EXPECT_EQ(w.physics->SyncObjectCount(section), counts[section]) << section;
    EXPECT_EQ(w.Describe(0, 0).rfind("<Unknown>: hkpRigidBody { position = 9.000000, 2.000000, 0.000000, 0.000000;", 0),
              0u)
        << w.Describe(0, 0);
    const std::string crate = w.Describe(0, 1);
    EXPECT_EQ(crate.rfind(kCrateBody, 0), 0u) << crate;
    EXPECT_NE(crate.find("; aabbExtents = "), std::string::npos) << crate;

    const char* const labels[5] = {"<Hero>", "<Character?>", "<*RegionListener*>", "<*LinearCastShape*>", "<Unknown>"};
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(w.Describe(1, i).rfind(std::string(labels[i]) + ": hkpPhantom { hkAabb { min = ", 0), 0u)
            << w.Describe(1, i);
    EXPECT_EQ(w.Describe(1, 0),
              "<Hero>: hkpPhantom { hkAabb { min = -1.000000, 0.000000, -1.000000, 0.000000; max = 1.000000, "
              "2.000000, 1.000000, 0.000000 } }");
    // A shape phantom stands where its shape is.
    EXPECT_NE(w.Describe(1, 3).find("min = 4.5"), std::string::npos) << w.Describe(1, 3);

    // A constraint is described by the full text of the bodies it joins. The second is the world
    // side, which has no owner to name.
    EXPECT_EQ(w.Describe(2, 0), "<Unknown>: Constraint rigid bodies:\n\t\t" + crate + "\n\t\t<Unknown>");
    // Past the end, and a section that does not exist: nothing.
    EXPECT_EQ(w.Describe(0, 2), "");
    EXPECT_EQ(w.Describe(4, 0), "");
}

TEST_F(KitPhysicsWorldTest, ADesyncReportNamesTheBodyThatDiffered) {
    DescribedPhysics w;
    Array<uint32_t> a(kMEMTAG_Network);
    // Two words come ahead of the physics hash in a report, so its first word, the body count,
    // stands at index 2.
    a.PushBack(w.sim.ListCount() + 1);
    a.PushBack(w.sim.ListCount() + 2);
    w.physics->AppendSyncHashWords(a);
    Array<uint32_t> b = a;
    // Index 2 holds the body count, 3 the loose body and 4 the crate's body, so the report must
    // name number 1 of the bodies.
    b[4] += 1;  // the second body's hash (after the entry and the count)
    String out;
    ASSERT_TRUE(CompareDesyncReports(out, w.sim, 0, a, b, nullptr));
    const std::string text = out.CStr();
    EXPECT_NE(text.find("\n\t1: " + std::string(kCrateBody)), std::string::npos) << text;
    // The first body agrees in both reports and must not be listed. The absence of the other word
    // shows that both reports were read to their end.
    EXPECT_EQ(text.find("\t0: "), std::string::npos) << text;
    EXPECT_EQ(text.find("Leftover"), std::string::npos) << text;
}

}  // namespace
}  // namespace Yx
