// A Game world for the character controller: a heightfield tile (flat at
// height 0 unless a test asks for hills) with a tile manager and a terrain
// tile double that answer its height, its height range and the level's
// water plane; the rules double's world minimum hover height; and helpers
// for a slope, a ledge and crates. A tick runs the character pass as the
// simulation world does: flush, kit step, lock, schedule, wait without
// completions, unlock, wait with completions, then each component's tick
// (the pull) and its state machine.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/task_dispatcher.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/terrain/stitched_height_field.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"

namespace Yx::test {

inline void StartCharacterWorker(void*) { InitThreadPhysicsMemory(); }
inline void EndCharacterWorker(void*) { ReleaseThreadPhysicsMemory(); }

// The terrain tile under every point of the scene.
class SceneTile : public PhysicsTerrainTile {
public:
    bool GetHeightAt(const vec3&, float* height) const override {
        *height = ground;
        return true;
    }
    bool GetHeightAndNormalAt(const vec3&, float* height, vec3* normal) const override {
        *height = ground;
        *normal = vec3(0, 1, 0);
        return true;
    }
    int32_t GetMaterialAt(const vec3&) const override { return 2; }
    bool GetHeightRange(float* low, float* high) const override {
        *low = lowest;
        *high = highest;
        return knowsRange;
    }
    float ground = 0.0f;
    bool knowsRange = true;
    float lowest = 0.0f;
    float highest = 0.0f;
};

// One tile over the whole scene (cells of 1000 around the origin).
class SceneTiles : public PhysicsTileManager {
public:
    void GetGrid(float* ox, float* oz, float* sx, float* sz, float* cx, float* cz) const override {
        *ox = *oz = 0.0f;
        *sx = *sz = 1.0f;
        *cx = *cz = 1000.0f;
    }
    PhysicsTerrainTile* GetTileObject(int32_t column, int32_t row) const override {
        return hasTile && column == 0 && row == 0 ? const_cast<SceneTile*>(&tile) : nullptr;
    }
    bool GetWaterPlaneHeight(float* height) const override {
        *height = water;
        return hasWater;
    }
    bool IsInsideBroadphase(const Box3& box, float margin) const override {
        return BoxInside(Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), box, margin);
    }
    SceneTile tile;
    bool hasTile = true;
    bool hasWater = false;
    float water = 0.0f;
};

class SceneRules : public PhysicsRules {
public:
    bool IsMultiplayerGame() const override { return false; }
    Entity* FirstPlayerEntity() const override { return nullptr; }
    Entity* LocalPlayerEntity() const override { return nullptr; }
    float GetHoverFloorHeight() const override { return hoverFloor; }
    float hoverFloor = -1.0f;
};

// The simulation world with its clock in the test's hands.
class SceneWorld : public SimWorld {
public:
    using SimWorld::SimWorld;
    using EntityWorld::AdvanceTime;
};

class CharacterScene : public PkKitTest {
protected:
    static constexpr float kDt = 1.0f / 30.0f;

    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        PkKitTest::SetUp();
        ASSERT_TRUE(PhysicsSystem::Init());
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        physics->SetTileManager(&tiles);
        previousRules = SetPhysicsRules(&rules);
        world = std::make_unique<SceneWorld>(WORLD_Game, physics);
    }
    void TearDown() override {
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
        physics->SetTileManager(nullptr);
        world.reset();
        SetPhysicsRules(previousRules);
        PhysicsSystem::Shutdown();
        PkKitTest::TearDown();
    }

    PkWorld& Kit() { return *physics->GetKitWorld(); }

    // A fixed box of half extents at centre.
    void AddBox(const vec3& half, const vec3& centre) {
        PkBoxShape* shape = PkBoxShape::Create(half, 0.0f);
        PkWorldObject* box = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform{centre, quat()}, 0);
        shape->RemoveReference();
        EXPECT_TRUE(Kit().AddObject(box));
        box->RemoveReference();
    }
    // The heightfield: 64 x 64 cells of 1 from (-32, -32); flat at height 0,
    // or with gentle hills (0 to 0.4 high).
    void AddHeightfield(bool hills = false) {
        YxStitchedSampledHeightFieldShape::Desc desc;
        desc.settings.xResolution = desc.settings.zResolution = 65;
        desc.heightRange = 65535.0f / 1000.0f;
        desc.bordered = true;
        std::vector<uint16_t> samples(64 * 64, 0);
        if (hills)
            for (int j = 0; j < 64; ++j)
                for (int i = 0; i < 64; ++i) {
                    const int a = i % 16 < 8 ? i % 16 : 16 - i % 16;
                    const int b = j % 16 < 8 ? j % 16 : 16 - j % 16;
                    samples[size_t(j * 64 + i)] = uint16_t(25 * (a + b));
                }
        PkShape* shape = YxStitchedSampledHeightFieldShape::Create(desc, samples.data());
        ASSERT_NE(shape, nullptr);
        PkRigidBodyDesc body;
        body.shape = shape;
        body.motionType = PkMotionType::Fixed;
        body.transform = Transform{vec3(-32, 0, -32), quat()};
        body.filterInfo = 17;
        PkRigidBody* terrain = PkRigidBody::Create(body);
        shape->RemoveReference();
        EXPECT_TRUE(Kit().AddObject(terrain));
        terrain->RemoveReference();
    }
    // A platform with its top at height, ending in a ledge at x = edge.
    void AddLedge(float height, float edge) {
        AddBox(vec3(10, height * 0.5f, 10), vec3(edge - 10, height * 0.5f, 0));
    }
    // A dynamic crate of half size 0.5 resting at centre.
    PkRigidBody* AddCrate(const vec3& centre, float mass) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.transform = Transform{centre, quat()};
        desc.motionType = PkMotionType::Dynamic;
        desc.mass = mass;
        desc.localInertia = vec3(mass, mass, mass) * (0.5f / 3.0f);
        PkRigidBody* body = PkRigidBody::Create(desc);
        shape->RemoveReference();
        EXPECT_TRUE(Kit().AddObject(body));
        body->RemoveReference();
        return body;
    }

    // A character with its feet at feet; setup sets fields before it is added.
    template <class Setup>
    CoPhysicsCharacter* AddCharacter(const char* name, const vec3& feet, Setup&& setup) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* character = new CoPhysicsCharacter;
        character->SetAbsPosition(feet);
        setup(*character);
        EXPECT_TRUE(entity->AddComponent(character));
        character->ApplyPendingChanges();
        characters.push_back(character);
        return character;
    }
    CoPhysicsCharacter* AddCharacter(const char* name, const vec3& feet) {
        return AddCharacter(name, feet, [](CoPhysicsCharacter&) {});
    }

    // One character pass as the simulation world runs it.
    void Tick(TaskDispatcher& dispatcher) {
        const float dt = world->Step();
        for (CoPhysicsCharacter* c : characters)
            c->ApplyPendingChanges();
        Kit().Step(dt);
        physics->LockCriticalOperations();
        for (CoPhysicsCharacter* c : characters)
            c->ScheduleUpdate(dt, &dispatcher);
        dispatcher.Wait(false);
        physics->UnlockCriticalOperations();
        dispatcher.Wait(true);
        for (CoPhysicsCharacter* c : characters) {
            c->Tick(dt);
            if (StateMachine* machine = c->GetStateMachine())
                machine->Tick(dt);
        }
        world->AdvanceTime(dt);
    }
    void Ticks(int count, int workers = 0) {
        ThreadPool pool("Characters", workers, &StartCharacterWorker, &EndCharacterWorker);
        if (workers > 0) {
            EXPECT_TRUE(pool.Start());
        }
        TaskDispatcher dispatcher(0, 0, &pool, 8);
        for (int i = 0; i < count; ++i)
            Tick(dispatcher);
    }

    SceneTiles tiles;
    SceneRules rules;
    PhysicsRules* previousRules = nullptr;
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SceneWorld> world;
    Domain domain{Name::Intern("CharacterDomain")};
    std::vector<CoPhysicsCharacter*> characters;
};

}  // namespace Yx::test
