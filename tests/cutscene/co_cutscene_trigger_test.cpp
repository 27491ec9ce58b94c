/*
 * Steps a box trigger by hand through players entering and leaving, and checks which cutscenes it
 * starts, stops and binds. An entity is moved, the trigger's Tick notices the change and asks for
 * a cutscene, and the manager's Tick then runs it. Only that later step writes the start line to
 * the world's log, so tests that read the log must tick the manager first. Playing state and the
 * manager's counts can be read straight after the trigger's Tick.
 */
#include "cutscene/co_cutscene_trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cutscene/support/cutscene_registry.h"
#include "cutscene/support/cutscene_test_world.h"
#include "object/entity/co_transform.h"
#include "resources/rs_test_support.h"
#include "world/triggers/trigger_test_doubles.h"

namespace Yx {
namespace {

// Three cutscenes, each starting a probe of its name and ending half a
// second later; triggers in the test world's Game world.
class CoCutsceneTriggerTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        world = new test::CutsceneTestWorld;
        // The registry is built on the world's log, so the world has to exist first.
        registry = new test::CutsceneRegistry(world->log);
        manager = CutsceneManager::Get();
        for (const char* name : {"one", "two", "three"})
            cutscenes.push_back(CutsceneResRef(registry->Add(name, {{name, 0.0f}, {"end", 0.5f}}).Value()));
        // Both players start far outside the box, which reaches only 2 units from the origin, so
        // the first move to the origin is a real entry.
        p0 = Place("P0", vec3(50, 0, 0));
        p1 = Place("P1", vec3(60, 0, 0));
        rules.players = {p0, p1};
    }
    void TearDown() override {
        delete world;
        delete registry;
        test::RsFixture::TearDown();
    }
    Entity* Place(const char* name, const vec3& position) {
        Entity* entity = world->Make(world->game, name);
        CoTransform* transform = entity->AddTransform();
        transform->SetAbsPosition(position);
        return entity;
    }
    // A box trigger within 2 of the origin playing the first count cutscenes.
    CoCutsceneTrigger* Trigger(uint32_t count, bool playOnce) {
        Entity* entity = world->Make(world->game, "CutsceneTrigger");
        auto* trigger = new CoCutsceneTrigger;
        trigger->SetAABB(Box3(vec3(-2, -2, -2), vec3(2, 2, 2)));
        trigger->playOnce = playOnce;
        // At most three, the number of cutscenes that SetUp registers.
        for (uint32_t i = 0; i < count; ++i)
            trigger->cutscenes.PushBack(cutscenes[i]);
        // From here the entity holds the component, so tests do not delete the trigger unless they
        // remove it first.
        EXPECT_TRUE(entity->AddComponent(trigger));
        return trigger;
    }
    static void MoveTo(Entity* entity, const vec3& position) { entity->GetCoTransform()->SetAbsPosition(position); }
    // Moves the entity in (or out), then runs the trigger and the manager
    // until the cutscene playing has ended.
    void Visit(CoCutsceneTrigger* trigger, Entity* entity) {
        MoveTo(entity, vec3());
        trigger->Tick(0.0f);
        // Thirty steps of 1/30 make one second, well past the cutscene's end at 0.5.
        for (int i = 0; i < 30; ++i)
            manager->Tick(1.0f / 30.0f);
        MoveTo(entity, vec3(50, 0, 0));
        // The trigger has to see the entity outside, or the next visit would not count as a new
        // entry.
        trigger->Tick(0.0f);
    }
    // The cutscenes started, in order.
    std::vector<std::string> Started() const {
        std::vector<std::string> started;
        // Searching backwards from position 0 is a prefix test. The end probe logs a start line
        // too and is left out, and the 6 characters cut below are the prefix.
        for (const std::string& line : world->log)
            if (line.rfind("start ", 0) == 0 && line != "start end")
                started.push_back(line.substr(6));
        return started;
    }

    test::CutsceneTestWorld* world = nullptr;
    test::CutsceneRegistry* registry = nullptr;
    CutsceneManager* manager = nullptr;
    test::TriggerRulesDouble rules;
    std::vector<CutsceneResRef> cutscenes;
    Entity* p0 = nullptr;
    Entity* p1 = nullptr;
};

TEST_F(CoCutsceneTriggerTest, PlayOnceNeverPlaysAgainAndOtherwiseTheListCycles) {
    CoCutsceneTrigger* once = Trigger(3, true);
    Visit(once, p0);
    EXPECT_FALSE(once->IsPlaying());
    Visit(once, p0);
    EXPECT_EQ(Started(), (std::vector<std::string>{"one"}));

    // Cleared so that the first trigger's start is not counted with those of the second.
    world->log.clear();
    CoCutsceneTrigger* cycling = Trigger(3, false);
    // Four visits to a list of three show the wrap back to the first cutscene.
    for (int i = 0; i < 4; ++i)
        Visit(cycling, p0);
    EXPECT_EQ(Started(), (std::vector<std::string>{"one", "two", "three", "one"}));
}

TEST_F(CoCutsceneTriggerTest, TwoPlayersEnteringTogetherStartOneCutscene) {
    CoCutsceneTrigger* trigger = Trigger(3, false);
    MoveTo(p0, vec3());
    MoveTo(p1, vec3(1, 0, 0));
    // Both players are inside the box on the same tick, which must count as one start, not two.
    trigger->Tick(0.0f);
    MoveTo(p1, vec3(60, 0, 0));  // one leaves, the other stays: still playing
    trigger->Tick(0.0f);
    manager->Tick(1.0f / 30.0f);
    EXPECT_EQ(Started(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(manager->CutsceneCount(), 1u);
}

TEST_F(CoCutsceneTriggerTest, LeavingStopsTheCutsceneOnlyWithStopOnExit) {
    CoCutsceneTrigger* trigger = Trigger(3, false);
    MoveTo(p0, vec3());
    trigger->Tick(0.0f);
    manager->Tick(1.0f / 30.0f);
    MoveTo(p0, vec3(50, 0, 0));
    trigger->Tick(0.0f);
    // Leaving without stopOnExit ends nothing: the trigger still holds its cutscene and the
    // manager still plays it.
    EXPECT_TRUE(trigger->IsPlaying());
    ASSERT_NE(trigger->PlayingCutscene(), nullptr);
    EXPECT_TRUE(manager->IsPlaying(trigger->PlayingCutscene()));

    // Set while the cutscene plays, the flag counts from the next exit, so the player has to be
    // seen inside once more before leaving.
    trigger->stopOnExit = true;
    MoveTo(p0, vec3());
    trigger->Tick(0.0f);  // still playing: nothing new
    MoveTo(p0, vec3(50, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_FALSE(trigger->IsPlaying());
    // Stopping takes effect within the trigger's own Tick: cutscene and listener are gone before
    // the manager runs again.
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    EXPECT_EQ(manager->ListenerCount(), 0u);
    MoveTo(p0, vec3());
    trigger->Tick(0.0f);
    EXPECT_EQ(Started(), (std::vector<std::string>{"one"}));  // "two" starts in its first step
    manager->Tick(1.0f / 30.0f);
    EXPECT_EQ(Started(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(CoCutsceneTriggerTest, BindingsPairEntitiesWithAliasesAndTheOriginFollowsTheTransformEntity) {
    CoCutsceneTrigger* trigger = Trigger(1, true);
    Entity* marker = Place("Marker", vec3(7, 8, 9));
    trigger->transformEntity.Set(marker);
    trigger->AddActorBinding(world->unit, Name::Intern("Guard"));
    // The null entity must drop its alias too. If only one of the pair were skipped, Pilot would
    // no longer line up with its entity.
    trigger->AddActorBinding(nullptr, Name::Intern("Nobody"));  // ignored
    trigger->AddActorBinding(world->npc, Name::Intern("Pilot"));
    trigger->cutsceneEntities.PushBack(EntityRef(world->rock));  // no alias
    MoveTo(p0, vec3());
    trigger->Tick(0.0f);
    CutsceneRef* playing = trigger->PlayingCutscene();
    ASSERT_NE(playing, nullptr);
    const Cutscene& instance = playing->Instance();
    // Four bindings were offered but two count: the null entity and the one without an alias are
    // left out.
    EXPECT_EQ(instance.ActorCount(), 2u);
    EXPECT_EQ(instance.BoundActor(Name::Intern("Guard")), world->unit);
    EXPECT_EQ(instance.BoundActor(Name::Intern("Pilot")), world->npc);
    // The origin comes from the marker at (7, 8, 9), not from the trigger's own place at the
    // centre of the box.
    EXPECT_EQ(instance.originMatrix.GetTranslation(), vec3(7, 8, 9));
    EXPECT_EQ(instance.domain, &world->domain);
}

TEST_F(CoCutsceneTriggerTest, TheCutsceneAccessorIsTheFirstOfTheList) {
    CoCutsceneTrigger* trigger = Trigger(0, true);
    EXPECT_FALSE(trigger->GetCutscene().IsValid());
    // On an empty list the setter adds an entry. On a filled one, as below, it replaces the first
    // and leaves the rest in place.
    trigger->SetCutscene(cutscenes[2]);
    EXPECT_EQ(trigger->cutscenes.Count(), 1u);
    trigger->cutscenes.PushBack(cutscenes[1]);
    trigger->SetCutscene(cutscenes[0]);
    ASSERT_EQ(trigger->cutscenes.Count(), 2u);
    EXPECT_EQ(trigger->GetCutscene(), cutscenes[0]);
    EXPECT_EQ(trigger->cutscenes[1], cutscenes[1]);
}

TEST_F(CoCutsceneTriggerTest, AnEmptyListPlaysNothing) {
    CoCutsceneTrigger* trigger = Trigger(0, false);
    MoveTo(p0, vec3());
    trigger->Tick(0.0f);
    EXPECT_FALSE(trigger->IsPlaying());
    // An entry with nothing to play must not leave an empty cutscene with the manager.
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

TEST_F(CoCutsceneTriggerTest, ATriggerDestroyedWhileItsCutscenePlaysLeavesNoListener) {
    CoCutsceneTrigger* trigger = Trigger(1, true);
    // Passed on to the running instance, as checked below, so the cutscene does not end by itself
    // while the trigger is taken away.
    trigger->playForever = true;
    MoveTo(p0, vec3());
    trigger->Tick(0.0f);
    ASSERT_EQ(manager->ListenerCount(), 1u);
    CutsceneRef* playing = trigger->PlayingCutscene();
    ASSERT_NE(playing, nullptr);
    EXPECT_TRUE(playing->Instance().playForever);
    // Removing the component hands it back to the test, which must then delete it.
    ASSERT_TRUE(trigger->GetEntity()->RemoveComponent(trigger));
    delete trigger;
    EXPECT_EQ(manager->ListenerCount(), 0u);
    // A listener left behind would be called here through a deleted trigger.
    manager->Tick(1.0f / 30.0f);
    manager->StopAllCutscenes(true);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

}  // namespace
}  // namespace Yx
