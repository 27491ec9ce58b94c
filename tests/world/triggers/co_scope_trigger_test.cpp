#include "world/triggers/co_scope_trigger.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "object/entity/entity.h"
#include "object/entity/domain.h"
#include "object/entity/entity_world.h"
#include "object/script/script_test_support.h"
#include "physics/world/kit_physics_world.h"
#include "resources/rs_clump.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"
#include "sim/sim_world.h"
#include "world/level/object_scope.h"
#include "world/level/tile_manager.h"
#include "trigger_test_doubles.h"

namespace Yx {
namespace {

// Scope triggers on object data rows of their own (the debug data, so no
// level is needed): a box 20 wide about the origin with an edge width of 4.
// The world is a simulation world, as the tile manager expects; scripts
// reach the triggers through the script functions.
class CoScopeTriggerTest : public test::ScriptFixtureOn<test::RsFixture> {
protected:
    void SetUp() override {
        ScriptFixtureOn::SetUp();
        EntityWorld::Register(&world);
    }
    void TearDown() override {
        EntityWorld::Unregister(&world);
        ScriptFixtureOn::TearDown();
    }
    RsRef<ObjectData> DataRow() {
        Rs_Descriptor& type = ObjectData::StaticRsDescriptor();
        void* data = type.manager->CreateObject(type);
        const int32_t row = manager->AddInstance(&type, data);
        EXPECT_GE(row, 0);
        RsRef<ObjectData> ref(RsRefFromRow(uint32_t(row)));
        ref.AddRef();
        return ref;
    }
    Entity* Place(const char* name, const vec3& position) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, nullptr);
        auto* transform = new CoTransform;
        transform->SetAbsPosition(position);
        entity->AddComponent(transform);
        return entity;
    }
    CoScopeTrigger* Trigger(RsRef<ObjectData> data) {
        Entity* entity = Entity::Create(Name::Intern("ScopeTrigger"), &world, nullptr);
        auto* trigger = new CoScopeTrigger;
        trigger->SetAABB(Box3(vec3(-10, -10, -10), vec3(10, 10, 10)));
        trigger->SetEdgeWidth(4.0f);
        trigger->SetDebugObjectDataToLoad(data);
        EXPECT_TRUE(entity->AddComponent(trigger));
        return trigger;
    }
    static void MoveTo(Entity* entity, const vec3& position) { entity->GetCoTransform()->SetAbsPosition(position); }

    SimWorld world{WORLD_Game};
    test::TriggerRulesDouble rules;
};

// Within the edge width the clump is primed and released once each and
// nothing loads; a second player never loads anything; player 0 an edge
// width inside loads the scope, owned by the trigger, and leaving unloads
// it. A second load gets the same name.
TEST_F(CoScopeTriggerTest, LoadsOnlyForPlayerZeroAnEdgeWidthInside) {
    Entity* first = Place("First", vec3(50, 0, 0));
    Entity* second = Place("Second", vec3(0, 0, 0));
    rules.players = {first, second};
    CoScopeTrigger* trigger = Trigger(DataRow());
    RsClumpInstance* clump = trigger->GetClumpInstance();
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(clump->Users(), 0);

    trigger->Tick(0.0f);
    EXPECT_EQ(trigger->GetLoadedScope(), nullptr);  // the second player is deep inside
    EXPECT_EQ(clump->Users(), 0);

    MoveTo(first, vec3(8, 0, 0));  // 2 inside: half the edge width
    trigger->Tick(0.0f);
    EXPECT_EQ(clump->Users(), 1);
    EXPECT_EQ(trigger->GetTrackedPlayer(), first);
    EXPECT_FLOAT_EQ(trigger->GetTrackedPlayerDepth(), 0.5f);
    EXPECT_EQ(trigger->GetLoadedScope(), nullptr);
    MoveTo(first, vec3(11, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_EQ(clump->Users(), 0);
    EXPECT_EQ(trigger->GetTrackedPlayer(), nullptr);
    EXPECT_EQ(trigger->GetLoadedScope(), nullptr);

    MoveTo(first, vec3(8, 0, 0));
    trigger->Tick(0.0f);
    MoveTo(first, vec3(5, 0, 0));  // deeper than the edge width: loads on the next tick
    trigger->Tick(0.0f);
    ObjectScope* scope = trigger->GetLoadedScope();
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(scope->IsOwned());
    EXPECT_EQ(scope->GetOrigin(), trigger->GetOffset());
    const std::string name = scope->GetName().CStr();

    MoveTo(first, vec3(50, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_EQ(trigger->GetLoadedScope(), nullptr);
    MoveTo(first, vec3());  // straight in: loads on entry
    trigger->Tick(0.0f);
    ASSERT_NE(trigger->GetLoadedScope(), nullptr);
    EXPECT_EQ(std::string(trigger->GetLoadedScope()->GetName().CStr()), name);
}

// A refresh to other data keeps the tracked player, so another player's
// exit leaves the scope loaded while player 0 stays inside; the same data
// does nothing.
TEST_F(CoScopeTriggerTest, RefreshKeepsTheTrackedPlayer) {
    Entity* first = Place("First", vec3());
    Entity* second = Place("Second", vec3(1, 0, 0));
    rules.players = {first, second};
    CoScopeTrigger* trigger = Trigger(DataRow());
    trigger->Tick(0.0f);
    ObjectScope* scope = trigger->GetLoadedScope();
    ASSERT_NE(scope, nullptr);
    trigger->Refresh();
    EXPECT_EQ(trigger->GetLoadedScope(), scope);

    const RsRef<ObjectData> other = DataRow();
    trigger->SetDebugObjectDataToLoad(other);
    trigger->Refresh();
    ASSERT_NE(trigger->GetLoadedScope(), nullptr);
    EXPECT_EQ(trigger->GetLoadedScope()->GetData(), other);
    EXPECT_EQ(trigger->GetTrackedPlayer(), first);
    EXPECT_EQ(trigger->GetClumpInstance()->Users(), 1);

    MoveTo(second, vec3(50, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_NE(trigger->GetLoadedScope(), nullptr);
}

// Without data when it was added the trigger has no clump instance:
// entering tracks the player and loads all the same.
TEST_F(CoScopeTriggerTest, NoClumpInstanceWhenTheDataDidNotResolve) {
    rules.players = {Place("First", vec3())};
    CoScopeTrigger* trigger = Trigger(RsRef<ObjectData>());
    EXPECT_EQ(trigger->GetClumpInstance(), nullptr);
    trigger->SetDebugObjectDataToLoad(DataRow());
    trigger->Tick(0.0f);
    EXPECT_NE(trigger->GetLoadedScope(), nullptr);
}

// Restoring a saved game forces the player in and out; deactivation unloads
// at once.
TEST_F(CoScopeTriggerTest, ForcedEntryAndExitAndDeactivation) {
    Entity* first = Place("First", vec3(50, 0, 0));
    rules.players = {first};
    CoScopeTrigger* trigger = Trigger(DataRow());
    TrackedEntry entry;
    entry.entity.Set(first);
    trigger->ForceEnter(entry);
    trigger->ForceEnter(entry);
    EXPECT_EQ(trigger->GetOccupants().Count(), 1u);
    EXPECT_EQ(trigger->GetTrackedPlayer(), first);
    EXPECT_EQ(trigger->GetLoadedScope(), nullptr);  // outside: not deep enough
    MoveTo(first, vec3());
    trigger->ForceExit(entry);
    trigger->ForceEnter(entry);
    EXPECT_NE(trigger->GetLoadedScope(), nullptr);
    trigger->ForceExit(entry);
    EXPECT_EQ(trigger->GetLoadedScope(), nullptr);
    EXPECT_FALSE(trigger->HasOccupants());

    trigger->Tick(0.0f);
    ASSERT_NE(trigger->GetLoadedScope(), nullptr);
    trigger->SetActive(false);
    EXPECT_EQ(trigger->GetLoadedScope(), nullptr);
    EXPECT_FALSE(trigger->HasOccupants());
}

// The tile manager's seam: a game-state switch refreshes every scope
// trigger (other data reloads with the player still tracked, the same data
// keeps the scope); a reload destroys the scope's entities and builds its
// placed objects in a new domain.
TEST_F(CoScopeTriggerTest, TileManagerSwitchesAndReloadsTheLoadedScopes) {
    Entity* first = Place("First", vec3());
    rules.players = {first};
    CoScopeTrigger* trigger = Trigger(DataRow());
    trigger->Tick(0.0f);
    ObjectScope* scope = trigger->GetLoadedScope();
    ASSERT_NE(scope, nullptr);
    TileManager tiles(0, vec3(100, 10, 100), nullptr, 1, 1);
    tiles.SetGameState(Name::Intern("Night"));
    EXPECT_EQ(trigger->GetLoadedScope(), scope);

    const RsRef<ObjectData> other = DataRow();
    trigger->SetDebugObjectDataToLoad(other);
    tiles.SetGameState(Name::Intern("Day"));
    scope = trigger->GetLoadedScope();
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->GetData(), other);
    EXPECT_EQ(trigger->GetTrackedPlayer(), first);

    ASSERT_NE(scope->GetDomain(), nullptr);
    EntityRef placed;
    placed.Set(Entity::Create(Name::Intern("Placed"), &world, scope->GetDomain()));
    ASSERT_NE(placed.Get(), nullptr);
    tiles.ReloadFlaggedTiles();
    EXPECT_EQ(placed.Get(), nullptr);
    EXPECT_EQ(trigger->GetLoadedScope(), scope);
    EXPECT_NE(scope->GetDomain(), nullptr);
}

// game.SetScopeEnabled finds the triggers by the scope they load; an
// unknown name changes nothing and is not added to the names; false
// deactivates and unloads at once. game.SetScopesEnabled reaches every
// trigger. Wrong argument counts do nothing.
TEST_F(CoScopeTriggerTest, ScriptsEnableAndDisableScopes) {
    rules.players = {Place("First", vec3())};
    CoScopeTrigger* bunker = Trigger(DataRow());
    CoScopeTrigger* tower = Trigger(DataRow());
    bunker->Tick(0.0f);
    tower->Tick(0.0f);
    // Loaded from the debug data; the scope name only selects them now.
    bunker->SetScopeToLoad(Name::Intern("Bunker"));
    tower->SetScopeToLoad(Name::Intern("Tower"));
    ASSERT_NE(bunker->GetLoadedScope(), nullptr);
    ASSERT_NE(tower->GetLoadedScope(), nullptr);

    ExpectResults({
        {"return game.SetScopeEnabled('NoSuchScopeName_141', false)", ""},
        {"return game.SetScopeEnabled('Bunker')", ""},
        {"return game.SetScopeEnabled('Bunker', false, 1)", ""},
        {"return game.SetScopesEnabled()", ""},
        {"return game.SetScopesEnabled(false, 1)", ""},
    });
    EXPECT_TRUE(Name::Intern("NoSuchScopeName_141", -1, kNAME_Lookup).IsEmpty());
    EXPECT_TRUE(bunker->IsActive());
    EXPECT_NE(bunker->GetLoadedScope(), nullptr);
    EXPECT_TRUE(tower->IsActive());

    Run("game.SetScopeEnabled('Bunker', false)");
    EXPECT_FALSE(bunker->IsActive());
    EXPECT_EQ(bunker->GetLoadedScope(), nullptr);
    EXPECT_TRUE(tower->IsActive());
    EXPECT_NE(tower->GetLoadedScope(), nullptr);
    Run("game.SetScopeEnabled('Bunker', true)");
    EXPECT_TRUE(bunker->IsActive());

    Run("game.SetScopesEnabled(false)");
    EXPECT_FALSE(bunker->IsActive());
    EXPECT_FALSE(tower->IsActive());
    EXPECT_EQ(tower->GetLoadedScope(), nullptr);
    Run("game.SetScopesEnabled(true)");
    EXPECT_TRUE(bunker->IsActive());
    EXPECT_TRUE(tower->IsActive());
}

TEST_F(CoScopeTriggerTest, EdgeWidthKeepsAPositiveMinimum) {
    CoScopeTrigger trigger;
    EXPECT_FLOAT_EQ(trigger.GetEdgeWidth(), 10.0f);
    for (float width : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        trigger.SetEdgeWidth(width);
        EXPECT_FLOAT_EQ(trigger.GetEdgeWidth(), 0.001f) << width;
    }
}

}  // namespace
}  // namespace Yx
