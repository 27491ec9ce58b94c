/*
 * Runs environment triggers against a real climate manager and scene graph, moving a player by
 * hand and ticking the triggers directly. A tick turns the player's depth inside the box into a
 * weight, which the climate layer, the audio entry and the settings override then carry. The tests
 * read these back through the handles kept in the trigger's overrides. A derived fixture puts two
 * overlapping triggers under a meta-environment, where the members report occupants and the group
 * alone owns overrides. Members have to tick before the group.
 */
#include "world/triggers/co_environment_trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/typed_attribute_modifier.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "render/scene/scene_graph.h"
#include "sim/sim_world.h"
#include "trigger_test_doubles.h"
#include "world/climate/climate_test_support.h"

namespace Yx {
namespace {

// Adds up the counts of every memory tag, so a steady-state check notices a change whichever tag
// it falls under.
int64_t Allocations() {
    int64_t total = 0;
    for (uint32_t tag = 0; tag < kMemTagCount; ++tag)
        total += Memory::TagStats(tag).count;
    return total;
}

// Environment triggers: boxes 20 wide about their entity with an edge width
// of 4, over the climate fixture's climates, an audio environment "Cave",
// a climate manager and a scene graph; the players come from the rules.
class EnvironmentTriggers : public test::ScriptFixtureOn<test::ClimateFixture> {
protected:
    void SetUp() override {
        ScriptFixtureOn::SetUp();
        ASSERT_NE(AddFile("env.pak", {{"Cave", &AudioEnvironment::StaticRsDescriptor(),
                                       test::Munged("AudioEnvironment { ReverbPreset = Cave; }")}}),
                  nullptr);
        EntityWorld::Register(&world);
        climate = std::make_unique<ClimateManager>();
        climate->paused = true;
        scene = std::make_unique<SceneGraph>(RenderSettings{});
        // Starts well outside the box, whose face is at x = 10, so a trigger ticked before any
        // move finds this player absent.
        player = Place("Player", vec3(50, 0, 0));
        rules.players = {player};
    }
    // Entities go first, while the climate manager and scene graph their overrides live in still
    // exist. Both are reset here because fixture members would otherwise outlast the base class's
    // TearDown.
    void TearDown() override {
        domain.DestroyEntities();
        world.ProcessDestroyList();
        scene.reset();
        climate.reset();
        EntityWorld::Unregister(&world);
        ScriptFixtureOn::TearDown();
    }
    Entity* Place(const char* name, const vec3& position) {
        // Creating the entity in the fixture's domain is what lets TearDown destroy it; tests keep
        // no ownership.
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* transform = new CoTransform;
        transform->SetAbsPosition(position);
        entity->AddComponent(transform);
        return entity;
    }
    // The trigger carries its own position, so no separate transform is added. It is fully
    // configured before it joins the entity, and the entity owns it from then on.
    CoEnvironmentTrigger* Trigger(const char* name, const vec3& at = vec3()) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* trigger = new CoEnvironmentTrigger;
        trigger->SetAABB(Box3(vec3(-10, -10, -10), vec3(10, 10, 10)));
        trigger->SetAbsPosition(at);
        trigger->SetEdgeWidth(4.0f);
        trigger->Overrides().climate = Ref("AllRain");
        trigger->Overrides().audioEnvironment = AudioEnvironmentRef::Resolve("Cave");
        // The settings override exists only if there is a modifier to apply. Without this one the
        // third value from Weights would stay at -1.
        auto* exposure = new FloatAttributeModifier;
        exposure->SetAttributeName(Name::Intern("Exposure"));
        trigger->Overrides().postModifiers.PushBack(exposure);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(entity->AddComponent(trigger));
        return trigger;
    }
    void MoveTo(const vec3& position) { player->GetCoTransform()->SetAbsPosition(position); }
    // The weights of the trigger's three overrides (-1 where not live).
    std::vector<float> Weights(EnvironmentOverrides& o) {
        // Handles are resolved afresh on each call, so a removed override shows as -1 and cannot
        // be mistaken for a live one at weight 0.
        const ClimateLayer* layer = climate->Resolve(o.climateLayer);
        const AudioEnvironmentEntry* entry = climate->Resolve(o.audioEntry);
        const SettingsOverride* settings = o.settings.Get();
        return {layer != nullptr ? layer->weight : -1.0f, entry != nullptr ? entry->weight : -1.0f,
                settings != nullptr ? settings->weight : -1.0f};
    }
    static std::vector<float> All(float w) { return {w, w, w}; }

    SimWorld world{WORLD_Game};
    Domain domain{Name::Intern("EnvironmentTriggers")};
    test::TriggerRulesDouble rules;
    std::unique_ptr<ClimateManager> climate;
    std::unique_ptr<SceneGraph> scene;
    test::SyncLines trace;
    Entity* player = nullptr;
};

TEST_F(EnvironmentTriggers, TheDepthWeightRisesOverTheEdgeWidth) {
    CoEnvironmentTrigger* trigger = Trigger("Volume");
    // The weight is the distance inside the nearest face divided by the edge width, held to 0 to
    // 1. At x = 8 the player is 2 inside, and 2 / 4 gives 0.5; at x = 6 it is 4 inside and reaches
    // 1.
    const struct {
        float x;
        float weight;
    } cases[] = {{10, 0}, {12, 0}, {8, 0.5f}, {6, 1}, {0, 1}};
    for (const auto& c : cases) {
        MoveTo(vec3(c.x, 0, 0));
        EXPECT_FLOAT_EQ(trigger->GetDepthWeight(player), c.weight) << c.x;
    }
    EXPECT_EQ(trigger->GetDepthWeight(nullptr), 0.0f);
    EXPECT_FLOAT_EQ(CoEnvironmentTrigger().GetEdgeWidth(), 10.0f);
    // Zero, negative and NaN widths all end up at the small positive minimum. NaN needs its own
    // case because it compares false with everything, so a plain "less than" check would let it
    // through.
    for (float width : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        trigger->SetEdgeWidth(width);
        EXPECT_FLOAT_EQ(trigger->GetEdgeWidth(), 0.001f) << width;
    }
    // The width is still 0.001 from the loop, so a depth of 0.01 is ten times the edge and is
    // capped at 1.
    MoveTo(vec3(9.99f, 0, 0));  // just inside: the whole weight
    EXPECT_EQ(trigger->GetDepthWeight(player), 1.0f);
}

TEST_F(EnvironmentTriggers, OverridesFollowThePlayersDepthAndGoWhenTheyLeave) {
    CoEnvironmentTrigger* trigger = Trigger("Volume");
    MoveTo(vec3(8, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_EQ(Weights(trigger->Overrides()), All(0.5f));
    // One default entry plus the trigger's own, for layers and audio environments alike.
    EXPECT_EQ(climate->LayerCount(), 2u);
    EXPECT_EQ(climate->AudioEnvironmentCount(), 2u);
    EXPECT_EQ(trigger->GetTrackedEntity(), player);
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "Climate entities changed \n"), trace.lines.end());

    // Deeper: only the weights change, nothing is allocated.
    MoveTo(vec3(7, 0, 0));
    // This tick settles the first move before the count is taken, so the measurement covers only
    // weight updates.
    trigger->Tick(0.0f);
    const int64_t before = Allocations();
    MoveTo(vec3(6.5f, 0, 0));
    for (int i = 0; i < 10; ++i)
        trigger->Tick(0.0f);
    EXPECT_EQ(Allocations(), before);
    // 3.5 inside over an edge of 4 gives 0.875.
    EXPECT_EQ(Weights(trigger->Overrides()), All(0.875f));

    MoveTo(vec3(30, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_EQ(Weights(trigger->Overrides()), All(-1.0f));
    EXPECT_EQ(climate->LayerCount(), 1u);
    EXPECT_EQ(climate->AudioEnvironmentCount(), 1u);
    EXPECT_EQ(trigger->GetTrackedEntity(), nullptr);
}

TEST_F(EnvironmentTriggers, ASecondPlayerAloneChangesNothing) {
    CoEnvironmentTrigger* trigger = Trigger("Volume");
    Entity* second = Place("Second", vec3(0, 0, 0));
    rules.players = {player, second};
    trigger->Tick(0.0f);
    // The second player does count as an occupant. Overrides follow the first player in the list,
    // who is still at x = 50, so occupancy alone does not apply them.
    EXPECT_EQ(trigger->GetOccupants().Count(), 1u);
    EXPECT_EQ(Weights(trigger->Overrides()), All(-1.0f));
    EXPECT_EQ(climate->LayerCount(), 1u);
}

TEST_F(EnvironmentTriggers, DefaultClimateAndEnvironmentStayAfterLeaving) {
    CoEnvironmentTrigger* trigger = Trigger("Volume");
    // With these flags entry replaces the default layer and the first audio environment instead of
    // adding to them. The layer count therefore stays at 1, and leaving has nothing to take away.
    trigger->SetDefaultClimate(true);
    trigger->SetDefaultAudioEnvironment(true);
    MoveTo(vec3(0, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_EQ(climate->DefaultLayer().climate, Ref("AllRain"));
    EXPECT_EQ(climate->DefaultLayer().currentKind, kWEATHER_Default);  // evaluated at once
    EXPECT_EQ(climate->AudioEnvironmentAt(0).environment, AudioEnvironmentRef::Resolve("Cave"));
    EXPECT_EQ(climate->LayerCount(), 1u);
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "Set Climate \n"), trace.lines.end());
    MoveTo(vec3(30, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_EQ(climate->DefaultLayer().climate, Ref("AllRain"));
    EXPECT_EQ(climate->AudioEnvironmentAt(0).environment, AudioEnvironmentRef::Resolve("Cave"));
}

TEST_F(EnvironmentTriggers, SetTriggerActiveRemovesAtOnceAndReappliesInside) {
    CoEnvironmentTrigger* trigger = Trigger("Volume");
    Entity* plain = Entity::Create(Name::Intern("Plain"), &world, &domain);
    // A player trigger that is not an environment trigger; the script function has to leave it
    // active.
    auto* other = new CoPlayerTrigger;
    plain->AddComponent(other);
    MoveTo(vec3(0, 0, 0));
    trigger->Tick(0.0f);
    ASSERT_EQ(Weights(trigger->Overrides()), All(1.0f));
    LuaPushObject(L, trigger->GetEntity());
    lua_setglobal(L, "volume");
    LuaPushObject(L, plain);
    lua_setglobal(L, "plain");

    ExpectResults({
        {"game.SetTriggerActive(volume)", ""},              // wrong count: nothing
        {"game.SetTriggerActive(volume, true, 1)", ""},     // likewise
        {"game.SetTriggerActive(plain, false)", ""},        // not an environment trigger
    });
    EXPECT_TRUE(trigger->IsActive());
    EXPECT_TRUE(other->IsActive());
    Run("game.SetTriggerActive(volume, false)");
    EXPECT_FALSE(trigger->IsActive());
    EXPECT_EQ(Weights(trigger->Overrides()), All(-1.0f));
    // The player is still at the centre, so this shows that an inactive trigger's tick does not
    // reapply anything.
    trigger->Tick(0.0f);
    EXPECT_EQ(Weights(trigger->Overrides()), All(-1.0f));
    Run("game.SetTriggerActive(volume, 0/0)");  // NaN reads as true, as any number does
    EXPECT_TRUE(trigger->IsActive());
    trigger->Tick(0.0f);
    EXPECT_EQ(Weights(trigger->Overrides()), All(1.0f));
}

// Two members overlapping where the player walks; the group's overrides
// sit on the meta-environment.
class MetaEnvironments : public EnvironmentTriggers {
protected:
    void SetUp() override {
        EnvironmentTriggers::SetUp();
        a = Trigger("A");
        // B's box spans x = 4.8 to 24.8 and A's ends at 10, so the two overlap from 4.8 to 10.
        b = Trigger("B", vec3(14.8f, 0, 0));
        Entity* entity = Entity::Create(Name::Intern("Group"), &world, &domain);
        meta = new CoMetaEnvironment;
        meta->Overrides().climate = Ref("AllClear");
        meta->Overrides().audioEnvironment = AudioEnvironmentRef::Resolve("Cave");
        Array<EntityRef> members;
        for (CoEnvironmentTrigger* t : {a, b}) {
            EntityRef ref;
            ref.Set(t->GetEntity());
            members.PushBack(ref);
            // The members push nothing of their own here.
            t->Overrides().climate = ClimateRef();
            t->Overrides().audioEnvironment = AudioEnvironmentRef();
            t->Overrides().DeleteModifiers();
        }
        meta->SetEnvironmentTriggers(members);
        entity->AddComponent(meta);
    }
    // Members go first so that their occupants and notices are up to date when the group works out
    // its weight.
    void TickAll() {
        a->Tick(0.0f);
        b->Tick(0.0f);
        meta->Tick(0.0f);
    }
    // Hides the base version and reads the group's overrides, not a member's.
    std::vector<float> Weights() {
        std::vector<float> w = EnvironmentTriggers::Weights(meta->Overrides());
        w.pop_back();  // no modifiers: no render override
        return w;
    }

    CoEnvironmentTrigger* a = nullptr;
    CoEnvironmentTrigger* b = nullptr;
    CoMetaEnvironment* meta = nullptr;
};

TEST_F(MetaEnvironments, WeightsOfOccupiedMembersAddUpToOne) {
    EXPECT_EQ(meta->GetEnvironmentTriggers().Count(), 2u);
    // A gives (10 - 7.2) / 4 = 0.7 and B gives (7.2 - 4.8) / 4 = 0.6. The sum of 1.3 is brought
    // down to 1.
    MoveTo(vec3(7.2f, 0, 0));  // 0.7 inside A, 0.6 inside B
    TickAll();
    EXPECT_EQ(Weights(), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(climate->LayerCount(), 2u);  // one set for the group
    MoveTo(vec3(9.2f, 0, 0));  // 0.2 and 1
    TickAll();
    EXPECT_FLOAT_EQ(Weights()[0], 1.0f);
    // A total below 1 is not scaled up: a single member at 0.5 leaves the group at 0.5.
    MoveTo(vec3(-8, 0, 0));  // A alone, at 0.5
    TickAll();
    EXPECT_FLOAT_EQ(Weights()[0], 0.5f);
    EXPECT_EQ(climate->LayerCount(), 2u);

    // Every member empty: removed by the notice, before the group's tick.
    MoveTo(vec3(-30, 0, 0));
    // B was already empty at x = -8, so A's exit notice is the one that empties the group. The
    // group is deliberately not ticked here.
    a->Tick(0.0f);
    EXPECT_EQ(Weights(), (std::vector<float>{-1.0f, -1.0f}));
    EXPECT_EQ(climate->LayerCount(), 1u);
}

TEST_F(MetaEnvironments, AMemberEmptiedSilentlyNeitherKeepsNorWrapsItsCount) {
    // Inside A only, as B starts at x = 4.8, so emptying A empties the whole group.
    MoveTo(vec3(0, 0, 0));
    TickAll();
    ASSERT_EQ(meta->OccupantCount(0), 1);
    // Deactivating empties A without a notice; the next tick sees it.
    a->SetActive(false);
    meta->Tick(0.0f);
    EXPECT_EQ(meta->OccupantCount(0), 0);
    EXPECT_EQ(Weights(), (std::vector<float>{-1.0f, -1.0f}));
    // An exit notice after the silent clear stays at 0.
    TrackedEntry gone;
    // Builds the exit notice by hand and passes it straight to the group, whose count for A is
    // already 0. Subtracting blindly would take it below zero.
    gone.entity.Set(player);
    Array<TrackedEntry> exited;
    exited.PushBack(gone);
    meta->OnTriggerVolumeChanged(*a, Array<TrackedEntry>(), exited);
    EXPECT_EQ(meta->OccupantCount(0), 0);
    // Back on and inside: applied again.
    a->SetActive(true);
    // A's tick finds the player inside again and reports an entry, which raises the count before
    // the group ticks.
    TickAll();
    EXPECT_EQ(Weights(), (std::vector<float>{1.0f, 1.0f}));
}

}  // namespace
}  // namespace Yx
