#include "world/triggers/co_player_trigger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/world/kit_physics_world.h"
#include "trigger_test_doubles.h"

namespace Yx {
namespace {

using Heard = std::vector<std::string>;

// Records each notification as "+a+b-c".
class Recorder : public ITriggerVolumeListener {
public:
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override {
        std::string line;
        for (const TrackedEntry& entry : entered)
            line += "+" + std::string(entry.entity.Peek()->CStr());
        for (const TrackedEntry& entry : exited)
            line += "-" + std::string(entry.entity.Peek() != nullptr ? entry.entity.Peek()->CStr() : "?");
        heard.push_back(line);
        if (removes != nullptr)
            volume.RemoveListener(*removes);
    }
    Heard heard;
    Recorder* removes = nullptr;
};

int64_t AllocationCount() {
    int64_t total = 0;
    for (uint32_t tag = 0; tag < kMemTagCount; ++tag)
        total += Memory::TagStats(tag).count;
    return total;
}

class CoPlayerTriggerTest : public ::testing::Test {
protected:
    // An entity at position with a transform.
    Entity* Place(const char* name, const vec3& position) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, nullptr);
        auto* transform = new CoTransform;
        transform->SetAbsPosition(position);
        entity->AddComponent(transform);
        return entity;
    }
    // A box trigger covering x, y, z within 2 of the origin.
    CoPlayerTrigger* Trigger() {
        Entity* entity = Entity::Create(Name::Intern("Trigger"), &world, nullptr);
        auto* trigger = new CoPlayerTrigger;
        trigger->SetAABB(Box3(vec3(-2, -2, -2), vec3(2, 2, 2)));
        EXPECT_TRUE(entity->AddComponent(trigger));
        trigger->AddListener(recorder);
        return trigger;
    }
    static void MoveTo(Entity* entity, const vec3& position) { entity->GetCoTransform()->SetAbsPosition(position); }

    EntityWorld world{0};
    test::TriggerRulesDouble rules;
    Recorder recorder;
};

// Players are tested in index order: two entering on one tick make one
// notification; occupants keep their order of entry; a listener that
// removes another mid-notification does not stop the rest.
TEST_F(CoPlayerTriggerTest, PlayersEnterAndLeaveInIndexOrder) {
    Entity* p0 = Place("P0", vec3(50, 0, 0));
    Entity* p1 = Place("P1", vec3(1, 0, 0));
    Entity* p2 = Place("P2", vec3(0, 1, 0));
    rules.players = {p0, nullptr, p1, p2};
    CoPlayerTrigger* trigger = Trigger();
    Recorder second, third;
    recorder.removes = &second;
    trigger->AddListener(second);
    trigger->AddListener(third);

    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard, Heard{"+P1+P2"});
    EXPECT_EQ(third.heard, Heard{"+P1+P2"});
    EXPECT_TRUE(second.heard.empty());
    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard.size(), 1u);

    MoveTo(p0, vec3(0, 0, 2));  // on the surface
    MoveTo(p1, vec3(3, 0, 0));
    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard.back(), "+P0-P1");
    ASSERT_EQ(trigger->GetOccupants().Count(), 2u);
    EXPECT_EQ(trigger->GetOccupants()[0].entity.Peek(), p2);
    EXPECT_EQ(trigger->GetOccupants()[1].entity.Peek(), p0);
    EXPECT_TRUE(trigger->IsEntityInside(p0));
    EXPECT_FALSE(trigger->IsEntityInside(p1));
}

// "LocalPlayerOnly": the local player alone in a single-player game; in a
// multiplayer game player index 0 on every peer, whichever player is local
// here, so peers agree. IsEntityInside still answers by position.
TEST_F(CoPlayerTriggerTest, LocalPlayerOnlyFollowsPlayerZeroInAMultiplayerGame) {
    Entity* p0 = Place("P0", vec3());
    Entity* p1 = Place("P1", vec3(1, 0, 0));
    rules.players = {p0, p1};
    CoPlayerTrigger* trigger = Trigger();
    trigger->SetLocalPlayerOnly(true);
    rules.localPlayer = 1;
    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard, Heard{"+P1"});
    EXPECT_TRUE(trigger->IsEntityInside(p0));

    test::SessionDouble session(2);
    GameSession* previous = SetCurrentGameSession(&session);
    for (int32_t local : {0, 1}) {
        rules.localPlayer = local;
        trigger->Tick(0.0f);
    }
    SetCurrentGameSession(previous);
    EXPECT_EQ(recorder.heard, (Heard{"+P1", "+P0-P1"}));
}

// Tracked entities are tested after the players; one destroyed while inside
// is dropped without a report; players and repeats are not tracked. Without
// rules (no session) nobody counts as a player but tracked entities still
// do.
TEST_F(CoPlayerTriggerTest, TrackedEntitiesAndNoRules) {
    Entity* player = Place("Player", vec3());
    Entity* crate = Place("Crate", vec3(0, 0, 1));
    rules.players = {player};
    CoPlayerTrigger* trigger = Trigger();
    trigger->AddTrackedEntity(player);
    trigger->AddTrackedEntity(crate);
    trigger->AddTrackedEntity(crate);
    trigger->AddTrackedEntity(nullptr);
    EXPECT_EQ(trigger->GetTrackedEntities().Count(), 1u);
    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard, Heard{"+Player+Crate"});

    crate->Destroy();
    world.ProcessDestroyList();
    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(trigger->GetOccupants().Count(), 1u);
    EXPECT_EQ(trigger->GetTrackedEntities().Count(), 0u);

    Entity* barrel = Place("Barrel", vec3(1, 1, 1));
    trigger->AddTrackedEntity(barrel);
    TriggerRules* installed = SetTriggerRules(nullptr);
    trigger->Tick(0.0f);
    SetTriggerRules(installed);
    EXPECT_EQ(recorder.heard.back(), "+Barrel-Player");
}

// A completed mission named in "MissionPostreqs" empties the trigger in
// one notification; "MissionPrereqs" hold players out until completed.
TEST_F(CoPlayerTriggerTest, MissionListsGateTheCandidates) {
    rules.players = {Place("A", vec3()), Place("B", vec3(1, 0, 0))};
    CoPlayerTrigger* trigger = Trigger();
    trigger->MissionPrereqs().PushBack(Name::Intern("Intro"));
    trigger->MissionPostreqs().PushBack(Name::Intern("Outro"));
    trigger->Tick(0.0f);
    EXPECT_TRUE(recorder.heard.empty());
    rules.completed = {Name::Intern("Intro")};
    trigger->Tick(0.0f);
    rules.completed.push_back(Name::Intern("Outro"));
    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard, (Heard{"+A+B", "-A-B"}));
}

// "Active" false empties the occupants silently; back on, those inside
// enter again. Ticks without change allocate nothing.
TEST_F(CoPlayerTriggerTest, DeactivationIsSilentAndSteadyTicksAllocateNothing) {
    rules.players = {Place("A", vec3())};
    CoPlayerTrigger* trigger = Trigger();
    for (int i = 0; i < 8; ++i)
        trigger->AddTrackedEntity(Place("Crate", vec3(0, 0, float(i) - 4.0f)));
    trigger->Tick(0.0f);
    ASSERT_EQ(recorder.heard.size(), 1u);

    const int64_t before = AllocationCount();
    for (int i = 0; i < 5; ++i)
        trigger->Tick(0.0f);
    EXPECT_EQ(AllocationCount(), before);

    trigger->SetActive(true);
    trigger->SetActive(false);
    EXPECT_FALSE(trigger->HasOccupants());
    trigger->Tick(0.0f);
    trigger->SetActive(true);
    trigger->Tick(0.0f);
    EXPECT_EQ(recorder.heard.size(), 2u);
    EXPECT_EQ(trigger->GetOccupants().Count(), 6u);  // A and the crates at z -2 to 2
}

// "UnlockId": every update with an occupant adds 1, the leaving tick too;
// without the profile's operations nothing is counted.
TEST_F(CoPlayerTriggerTest, UnlockIdCountsTheTicksWithOccupants) {
    Entity* player = Place("P", vec3());
    rules.players = {player};
    CoPlayerTrigger* trigger = Trigger();
    trigger->SetUnlockId(kULE_Num);
    trigger->Tick(0.0f);  // nothing counted: no profile
    test::LocalUnlocksDouble unlocks;
    for (int i = 0; i < 30; ++i)
        trigger->Tick(0.0f);
    EXPECT_EQ(unlocks.progress.GetEventProgress(kULE_Num), 30.0f);
    MoveTo(player, vec3(9, 0, 0));
    trigger->Tick(0.0f);
    trigger->Tick(0.0f);
    EXPECT_EQ(unlocks.progress.GetEventProgress(kULE_Num), 31.0f);
}

}  // namespace
}  // namespace Yx
