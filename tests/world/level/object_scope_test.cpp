/*
 * Packs small ObjectData resources in memory and checks what an ObjectScope makes from them:
 * effect and light entities, sound entries, scene graph calls and a fixed rigid body. The first
 * fixture has simulation worlds and a recording scene graph; the static one starts the physics kit
 * and a physics world instead; the script one runs the first fixture under a script state.
 * Resources are added before the worlds are created, and the worlds have to exist before a test
 * makes entities. Handles got through Entity::GetHandle stay usable for lookups after an entity is
 * gone, which is how the tests tell a freed entity from a live one.
 */
#include "world/level/object_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "effects/co_effect.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "physics/components/co_dummy_physics.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "render/scene/co_light.h"
#include "render/scene/scene_graph.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "support/test_support.h"
#include "world/level/level_data.h"

namespace Yx {
namespace {

// Sees what the scopes register with the scene graph.
class RecordingSceneGraph : public SceneGraph {
public:
    // No test hands this object to a scope. Constructing it is enough for the scopes' calls to
    // arrive here, and as a fixture member it exists before SetUp runs and before a test makes its
    // first scope.
    RecordingSceneGraph() : SceneGraph(RenderSettings{}) {}
    // The key is appended on each call, so comparing the list with a single key also checks that
    // the call came exactly once.
    void QueueAddObjectData(const RsRefBase&, SceneKey key, const vec3&) override { added.push_back(key); }
    void QueueAddTile(const vec3&, SceneKey key, const AmbientRegionDesc&, const TerrainTileRefs&) override {
        tiles.push_back(key);
    }
    void QueueRemoveTile(SceneKey key) override { removed.push_back(key); }
    std::vector<SceneKey> added, tiles, removed;
};

// Position goes into values[0] to values[2] and the object id into words[0], which is the id the
// scope's tables and the diff go by. Everything else keeps the defaults of ObjectPlacement.
ObjectPlacement Placement(uint32_t id, const vec3& position = vec3(0, 0, 0)) {
    ObjectPlacement placement;
    placement.values[0] = position.x;
    placement.values[1] = position.y;
    placement.values[2] = position.z;
    placement.words[0] = id;
    return placement;
}

// Goes through the resource manager's own writer, so the packs in these tests hold what loading
// expects. The size is passed along because the bytes may contain zeros, at which a string built
// from the pointer alone would end.
std::string Binary(const ObjectData& object) {
    MemFile file;
    BinaryStream stream(file, false);
    EXPECT_TRUE(ObjectDataRsManager::Write(stream, object));
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// Object data "Obj/Lit": effects 1 and 2 (2 with visual type 4), a point
// light 10 and a projected light 11, sound 20. "Obj/Empty": nothing.
class ObjectScopeTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        ObjectData lit;
        lit.effects.Resize(2);
        lit.effects[0].placement = Placement(1, vec3(1, 2, 3));
        lit.effects[1].placement = Placement(2);
        lit.effects[1].value = 4;
        lit.lights.Resize(2);
        lit.lights[0].placement = Placement(10);
        lit.lights[1].placement = Placement(11);
        // Apart from the id, this byte is the only difference between the two light records.
        // Without it record 10 becomes a CoPointLight; with it record 11 becomes a
        // CoProjectedLight.
        lit.lights[1].bytes[0] = 1;
        lit.sounds.Resize(1);
        lit.sounds[0].placement = Placement(20);
        lit.sounds[0].name = Name::Intern("Ambience/Wind");
        ASSERT_NE(AddFile("scope.pak", {{"Obj/Lit", &ObjectData::StaticRsDescriptor(), Binary(lit)},
                                        {"Obj/Empty", &ObjectData::StaticRsDescriptor(), Binary(ObjectData())}}),
                  nullptr);
        manager.Init();
        manager.CreateWorlds();
    }
    void TearDown() override {
        // Undoes SetUp backwards: the worlds and their entities go first, while the resources they
        // were made from are still loaded, and the resource fixture goes last.
        manager.DestroyWorlds();
        manager.Reset();
        test::RsFixture::TearDown();
    }

    // A name that no pack holds may be passed too: "Obj/Missing" relies on that to get a reference
    // without data behind it.
    static RsRef<ObjectData> Data(const char* name) { return RsRef<ObjectData>::Resolve(name); }
    // Finds the entity only if the handle is live and the entity is not marked destroyed. The
    // second check matters because Destroy can leave an entity in memory, still found by its
    // handle, until the destroy list is processed.
    static Entity* Live(EntityHandle handle) {
        Entity* entity = nullptr;
        return EntityHandleTable::Find(handle, &entity) == EntityHandleTable::kLive && entity != nullptr &&
                       !entity->IsDestroyed()
                   ? entity
                   : nullptr;
    }
    Entity* Make(const char* name, uint32_t world = WORLD_Game) {
        return Entity::Create(Name::Intern(name), manager.World(world), nullptr);
    }

    OxilSimulationManager manager;
    RecordingSceneGraph scene;
};

// "Obj/Empty" loads but names no shape, while "Obj/Missing" has no data at all; both must end the
// same way. The entity is looked up by the name that a scope with a shape does give it,
// "StaticObjs_" and the scope's name, so finding nothing means that none was made.
TEST_F(ObjectScopeTest, DataWithoutACollisionShapeMakesNoStaticBodyOrEntity) {
    for (const char* data : {"Obj/Empty", "Obj/Missing"}) {
        ObjectScope scope(Data(data), Name::Intern("Bunker"));
        scope.CreateStaticCollision();
        EXPECT_EQ(scope.GetStaticBody(), nullptr) << data;
        EXPECT_EQ(scope.GetStaticObjectsEntity(), kNoEntity) << data;
        EXPECT_EQ(manager.FindEntity(Name::Intern("StaticObjs_Bunker")), nullptr) << data;
    }
}

// Follows one scope through its whole life: create, create again, destroy, create once more.
TEST_F(ObjectScopeTest, ObjectsAreCreatedOnceAndDestroyedCompletely) {
    ObjectScope scope(Data("Obj/Lit"), Name::Intern("Bunker"));
    // Set before anything is created, because the entities are placed relative to it when they are
    // made.
    scope.SetOrigin(vec3(100, 0, 200));
    scope.CreateVisuals();
    scope.CreateObjects("Bunker", nullptr);  // a second pass makes nothing
    ASSERT_EQ(scope.Effects().Count(), 2u);
    ASSERT_EQ(scope.Lights().Count(), 2u);
    EXPECT_EQ(scope.Sounds().Count(), 1u);
    // The tables are keyed by object id, so their counts alone might not show a second set of
    // entities. The world's own count and the one-key lists of the scene graph would.
    EXPECT_EQ(manager.World(WORLD_FX)->EntityCount(), 2u);
    EXPECT_EQ(scene.tiles, std::vector<SceneKey>{scope.GetSceneKey()});
    EXPECT_EQ(scene.added, std::vector<SceneKey>{scope.GetSceneKey()});

    Entity* first = Live(*scope.Effects().Find(1));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->CStr(), "FX1_Bunker");
    EXPECT_EQ(first->GetWorld(), manager.World(WORLD_FX));
    // The scope's origin plus the record's position: (100, 0, 200) + (1, 2, 3) = (101, 2, 203).
    EXPECT_EQ(first->GetCoTransform()->GetAbsPosition(), vec3(101, 2, 203));
    const CoEffect* effect = first->GetComponent<CoEffect>();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetBehaviour(), kEB_LoopOnComplete);
    // Record 1 leaves its value unset and gets the default type, while record 2 carries 4 and
    // keeps it, so the pair covers both ways.
    EXPECT_EQ(effect->GetVisualType(), CoEffect::kDefaultVisualType);
    EXPECT_EQ(Live(*scope.Effects().Find(2))->GetComponent<CoEffect>()->GetVisualType(), 4);

    Entity* point = Live(*scope.Lights().Find(10));
    Entity* projected = Live(*scope.Lights().Find(11));
    ASSERT_NE(point, nullptr);
    ASSERT_NE(projected, nullptr);
    EXPECT_STREQ(point->CStr(), "Light10_Bunker");
    EXPECT_EQ(point->GetWorld(), manager.World(WORLD_Game));
    EXPECT_NE(point->GetComponent<CoPointLight>(), nullptr);
    EXPECT_NE(projected->GetComponent<CoProjectedLight>(), nullptr);

    // The handles are copied out first because DestroyObjects empties the tables, after which
    // there would be nothing left to look up.
    std::vector<EntityHandle> made;
    for (const auto& entry : scope.Effects())
        made.push_back(entry.value);
    for (const auto& entry : scope.Lights())
        made.push_back(entry.value);
    scope.DestroyObjects();
    EXPECT_FALSE(scope.AreObjectsCreated());
    EXPECT_EQ(scope.Effects().Count() + scope.Lights().Count() + scope.Sounds().Count(), 0u);
    for (EntityHandle handle : made)
        EXPECT_EQ(Live(handle), nullptr);
    // One removal is enough for the key, although both a tile and object data were queued under
    // it.
    EXPECT_EQ(scene.removed, std::vector<SceneKey>{scope.GetSceneKey()});

    scope.CreateObjects("Bunker", nullptr);  // possible again after the destruction
    // The scope is a local, so it is destroyed with these objects still made, but before TearDown
    // takes the worlds away.
    EXPECT_EQ(scope.Effects().Count(), 2u);
}

// CreateEffects sorts the records against the entities of an earlier pass. A live entry of
// previous moves to created, a dead one is dropped and made anew, and a record without an entry is
// made. An entry that matches no record stays in previous for the caller to deal with.
TEST_F(ObjectScopeTest, CreateEffectsKeepsLiveEntriesAndMakesTheRest) {
    Array<ObjectEffectRecord> records;
    records.Resize(3);
    for (uint32_t i = 0; i < 3; ++i)
        records[i].placement = Placement(i + 1);
    ObjectScope::EntityTable previous, created;
    EntityHandle alive = kNoEntity, dead = kNoEntity, other = kNoEntity;
    Entity::GetHandle(Make("Alive", WORLD_FX), &alive);
    Entity* doomed = Make("Dead", WORLD_FX);
    Entity::GetHandle(doomed, &dead);
    Entity::GetHandle(Make("Other", WORLD_FX), &other);
    // Destroy alone would leave the entity waiting; processing the list makes it really gone,
    // while its handle still stands in previous under id 2.
    doomed->Destroy();
    manager.World(WORLD_FX)->ProcessDestroyList();
    previous.Insert(1, alive);
    previous.Insert(2, dead);
    previous.Insert(9, other);

    // Returns the number of entities newly made, not the size of created: of the ids 1, 2 and 3
    // only 2 and 3 are new, so the result is 2 while created holds 3.
    EXPECT_EQ(ObjectScope::CreateEffects("Pod", vec3(0, 0, 0), records, nullptr, previous, created), 2u);
    ASSERT_EQ(created.Count(), 3u);
    EXPECT_EQ(*created.Find(1), alive);
    EXPECT_STREQ(Live(*created.Find(2))->CStr(), "FX2_Pod");
    EXPECT_STREQ(Live(*created.Find(3))->CStr(), "FX3_Pod");
    ASSERT_EQ(previous.Count(), 1u);
    EXPECT_EQ(*previous.Find(9), other);
    // The handles in created are the caller's to release, the kept one as well as the new ones.
    // The entity of id 9 never got there and is released on its own.
    for (auto& entry : created)
        EntityHandleTable::Release(entry.value);
    EntityHandleTable::Release(other);
}

TEST(ObjectScope, ObjectNamesAreCutToTheFormatsLimit) {
    const std::string longName(300, 'n');
    const String name = ObjectScope::ObjectName("FX", 12345, longName.c_str());
    EXPECT_EQ(name.Length(), ObjectScope::kMaxObjectNameLength);
    // "FX12345_" takes 8 of the 63 characters, which leaves 55 for the scope's name. The cut falls
    // on the end of the name, so the prefix and the id survive and long names still differ by id.
    EXPECT_EQ(std::string(name.CStr()), "FX12345_" + longName.substr(0, 63 - 8));
    EXPECT_STREQ(ObjectScope::ObjectName("Light", 7, "Pod").CStr(), "Light7_Pod");
}

// Two of the scopes share both data and the lack of a name, and one has no data, so the keys
// cannot come from the data or the name alone. All four live at once while they are compared.
TEST_F(ObjectScopeTest, EveryScopeHasItsOwnSceneKeyOutsideTheTileColumns) {
    const RsRef<ObjectData> data = Data("Obj/Lit");
    ObjectScope unnamed(data, Name());
    ObjectScope named(data, Name::Intern("Pod"));
    ObjectScope again(data, Name());
    ObjectScope plain;
    const SceneKey keys[] = {unnamed.GetSceneKey(), named.GetSceneKey(), again.GetSceneKey(), plain.GetSceneKey()};
    for (size_t i = 0; i < std::size(keys); ++i) {
        // A first part below the lowest tile coordinate keeps a scope's key from ever equalling
        // that of a tile, which would let one remove the other's visuals.
        EXPECT_LT(keys[i].first, -LevelData::kMaxTileCoordinate) << i;
        for (size_t j = i + 1; j < std::size(keys); ++j)
            EXPECT_NE(keys[i], keys[j]) << i << " " << j;
    }
    EXPECT_NE(unnamed.GetSceneKey().first, named.GetSceneKey().first);
}

// The diff matches records by id, not by position: the new data holds 3, 4, 1 where the old held
// 1, 2, 3, and the mere move of 1 and 3 must change nothing.
TEST_F(ObjectScopeTest, DiffPlacedObjects) {
    ObjectData before, after;
    before.prototypes.Resize(3);
    after.prototypes.Resize(3);
    const uint32_t beforeIds[] = {1, 2, 3}, afterIds[] = {3, 4, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        before.prototypes[i].placement = Placement(beforeIds[i]);
        after.prototypes[i].placement = Placement(afterIds[i]);
    }
    // Entities made from records 1, 2 and 3, and one that is gone.
    Array<EntityHandle> entities;
    // The last entity repeats id 2 and is destroyed below. Were dead handles not passed over, it
    // would turn up as index 3 beside index 1 when record 2 is removed.
    for (int32_t id : {1, 2, 3, 2}) {
        Entity* entity = Make("Placed");
        entity->placedObjectId = id;
        EntityHandle handle = kNoEntity;
        Entity::GetHandle(entity, &handle);
        entities.PushBack(handle);
    }
    Live(entities[3])->Destroy();
    manager.World(WORLD_Game)->ProcessDestroyList();

    struct Case {
        const char* what;
        const ObjectData* from;
        const ObjectData* to;
        std::vector<uint32_t> created;
        std::vector<uint32_t> destroyedEntities;  // indices into entities
    } cases[] = {
        {"identical", &before, &before, {}, {}},
        {"without old data", nullptr, &after, {3, 4, 1}, {}},
        {"record 2 removed, record 4 added", &before, &after, {4}, {1}},
    };
    // Without old data every new record is created, in the order of the new data, and nothing is
    // destroyed, not even the entity of id 2, which the new data lacks. With old data, 2 is
    // missing from the new records, so entity 1 goes, and 4 is the only id to create.
    for (const Case& c : cases) {
        // Each case gets a copy of its own, so that nothing a call does to the list reaches the
        // next case.
        Array<EntityHandle> handles = entities;
        Array<EntityHandle> destroy;
        Array<ObjectPrototypeRecord> create;
        ObjectScope::DiffPlacedObjects(c.from, *c.to, handles, destroy, create);
        std::vector<uint32_t> createdIds;
        for (const ObjectPrototypeRecord& record : create)
            createdIds.push_back(record.placement.words[0]);
        EXPECT_EQ(createdIds, c.created) << c.what;
        std::vector<uint32_t> destroyed;
        for (EntityHandle handle : destroy) {
            for (uint32_t i = 0; i < entities.Count(); ++i) {
                if (entities[i] == handle)
                    destroyed.push_back(i);
            }
        }
        EXPECT_EQ(destroyed, c.destroyedEntities) << c.what;
    }
    for (uint32_t i = 0; i < 3; ++i)
        EntityHandleTable::Release(entities[i]);
}

// Applies the changes from inside the component passes and notes whether
// the destroyed entity was already freed when the call returned.
class ChangeDuringPasses : public Component {
    YX_RTTI_DECLARE(ChangeDuringPasses)
public:
    // Runs in the middle of StepUpdate. The list of new records is empty, so the call only
    // destroys, and the lookup right after it shows whether the entity was freed within the call.
    void Tick(float) override {
        Array<ObjectPrototypeRecord> none;
        ObjectScope::ApplyPlacedObjectChanges(toDestroy, none, nullptr, vec3(0, 0, 0));
        Entity* entity = nullptr;
        freedAtOnce = EntityHandleTable::Find(watched, &entity) != EntityHandleTable::kLive;
        ran = true;
    }
    Array<EntityHandle> toDestroy;
    EntityHandle watched = kNoEntity;
    // Both flags start at the failing value, so a Tick that never ran cannot pass for a good
    // result.
    bool freedAtOnce = true;
    bool ran = false;
};
YX_RTTI_DEFINE(ChangeDuringPasses, Component)

TEST_F(ObjectScopeTest, ApplyingChangesInsideThePassesLeavesTheDestroyListToTheirEnd) {
    // The first half calls from outside the passes, where the entity must be gone on return. The
    // second makes the same call from a component's Tick, where freeing an entity at once could
    // pull it from under the pass that is walking the entities.
    Entity* outside = Make("Outside");
    EntityHandle outsideHandle = kNoEntity;
    Entity::GetHandle(outside, &outsideHandle);
    Array<EntityHandle> list;
    list.PushBack(outside->Handle());
    ObjectScope::ApplyPlacedObjectChanges(list, Array<ObjectPrototypeRecord>(), nullptr, vec3(0, 0, 0));
    Entity* found = nullptr;
    EXPECT_NE(EntityHandleTable::Find(outsideHandle, &found), EntityHandleTable::kLive) << "freed at once outside";
    EntityHandleTable::Release(outsideHandle);

    Entity* victim = Make("Victim");
    EntityHandle victimHandle = kNoEntity;
    Entity::GetHandle(victim, &victimHandle);
    auto* changer = new ChangeDuringPasses;
    changer->toDestroy.PushBack(victim->Handle());
    changer->watched = victimHandle;
    Entity* host = Make("Host");
    ASSERT_TRUE(host->AddComponent(changer));
    manager.World(WORLD_Game)->StepUpdate(0.1f);
    ASSERT_TRUE(changer->ran);
    // Still found inside Tick, no longer found once StepUpdate has returned: the destroy list was
    // processed in between, at the end of the passes.
    EXPECT_FALSE(changer->freedAtOnce);
    EXPECT_NE(EntityHandleTable::Find(victimHandle, &found), EntityHandleTable::kLive) << "freed at the passes' end";
    EntityHandleTable::Release(victimHandle);
}

// The kit and the Game world's physics world, and object data "Obj/Shaped"
// whose collision shape is the box "Shapes/Box".
class ObjectScopeStatic : public test::RsFixture {
protected:
    void SetUp() override {
        // The kit comes first because the box shape is made with it. The shape's pack is then
        // added before "Obj/Shaped", whose data refers to the shape by name.
        reports = test::StartTestKit(memory);
        test::RsFixture::SetUp();
        test::Ref<PkShape> box(PkBoxShape::Create(vec3(1, 2, 3)));
        const std::vector<uint8_t> bytes =
            test::WriteResource(PkResourceContents{PkResourceKind::CollisionShape, box.get()});
        ObjectData shaped;
        ASSERT_NE(AddFile("shapes.pak", {{"Shapes/Box", &CollisionShape::StaticRsDescriptor(),
                                          std::string(bytes.begin(), bytes.end())}}),
                  nullptr);
        shaped.collisionShape = RsRef<CollisionShape>::Resolve("Shapes/Box");
        ASSERT_NE(AddFile("scope.pak", {{"Obj/Shaped", &ObjectData::StaticRsDescriptor(), Binary(shaped)}}), nullptr);
        manager.Init();
        manager.CreateWorlds();
        // Made for the Game world after the simulation worlds exist. The scope is never given it;
        // the test checks that the body ended up in it.
        physics = new KitPhysicsWorld(WORLD_Game, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
    }
    void TearDown() override {
        // The physics world goes before the simulation worlds, and the kit stops last, after the
        // resource fixture that loaded the collision shape has been torn down.
        delete physics;
        manager.DestroyWorlds();
        manager.Reset();
        test::RsFixture::TearDown();
        test::StopTestKit(memory);
    }

    test::CountingMemory memory;
    test::RecordingErrorHandler* reports = nullptr;
    OxilSimulationManager manager;
    KitPhysicsWorld* physics = nullptr;
};

TEST_F(ObjectScopeStatic, TheStaticBodyIsAFixedBodyOfTheShapeTiedToItsEntity) {
    ObjectScope scope(RsRef<ObjectData>::Resolve("Obj/Shaped"), Name::Intern("Pod"));
    scope.SetOrigin(vec3(5, 0, 7));
    scope.CreateStaticCollision();
    scope.CreateStaticCollision();  // one body only
    PkRigidBody* body = scope.GetStaticBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->World(), physics->GetKitWorld());
    EXPECT_TRUE(body->IsFixed());
    EXPECT_EQ(body->Collidable().FilterInfo(), ObjectScope::kStaticFilterInfo);
    EXPECT_FLOAT_EQ(body->Restitution(), ObjectScope::kStaticRestitution);
    EXPECT_EQ(body->GetProperty(7007), 1u);
    EXPECT_EQ(body->Position(), vec3(5, 0, 7));

    Entity* entity = nullptr;
    ASSERT_EQ(EntityHandleTable::Find(scope.GetStaticObjectsEntity(), &entity), EntityHandleTable::kLive);
    EXPECT_STREQ(entity->CStr(), "StaticObjs_Pod");
    EXPECT_EQ(entity->GetWorld(), manager.World(WORLD_Game));
    const CoDummyPhysics* dummy = entity->GetComponent<CoDummyPhysics>();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->GetBody(), body);
    // The link runs both ways: the component knows its body, and the body's user data leads back
    // to the component, as a CoDummyPhysics address.
    EXPECT_EQ(body->UserData(), reinterpret_cast<uintptr_t>(dummy));
    EXPECT_EQ(entity->GetCoTransform()->GetAbsPosition(), vec3(5, 0, 7));

    const EntityHandle handle = scope.GetStaticObjectsEntity();
    // A reference of the test's own, held while the scope gives up the entity and released once
    // the entity has been looked at.
    EntityHandleTable::AddRef(handle);
    scope.DestroyStaticCollision();
    EXPECT_EQ(scope.GetStaticBody(), nullptr);
    EXPECT_EQ(scope.GetStaticObjectsEntity(), kNoEntity);
    EXPECT_TRUE(entity->IsDestroyed());
    EntityHandleTable::Release(handle);
}

// Adds the script state L and Run to the first fixture, so that scripts act on scopes with the
// worlds and the recording scene graph in place.
class ObjectScopeScript : public test::ScriptFixtureOn<ObjectScopeTest> {};

TEST_F(ObjectScopeScript, DestroyObjectScopeDeletesOnlyAScopeNoOwnerHolds) {
    test::TraceCapture trace;
    // Both scopes are on the heap because the script function deletes the one it accepts. The
    // owned flag is what makes it refuse the other, which the test deletes itself.
    auto* owned = new ObjectScope(Data("Obj/Lit"), Name::Intern("Tile"));
    owned->SetOwned(true);
    auto* free = new ObjectScope(Data("Obj/Lit"), Name::Intern("Loose"));
    // Gives the loose scope something to withdraw, so its deletion shows as one removed key.
    free->CreateVisuals();
    LuaPushObject(L, owned);
    lua_setglobal(L, "owned");
    LuaPushObject(L, free);
    lua_setglobal(L, "free");

    EXPECT_EQ(Run("debug.DestroyObjectScope(owned)"), "");
    EXPECT_TRUE(trace.Contains("not destroyed"));
    EXPECT_EQ(Run("debug.DestroyObjectScope(free)"), "");
    EXPECT_EQ(scene.removed.size(), 1u);
    // The deleted scope no longer resolves; other arguments do nothing.
    EXPECT_NE(Run("debug.DestroyObjectScope(free)").find("error"), std::string::npos);
    // An extra or a missing argument is ignored without an error, and the owned scope is still
    // there to be deleted below.
    EXPECT_EQ(Run("debug.DestroyObjectScope(owned, 1)"), "");
    EXPECT_EQ(Run("debug.DestroyObjectScope()"), "");
    delete owned;
}

}  // namespace
}  // namespace Yx
