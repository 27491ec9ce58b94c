/*
 * Exercises the obstacle avoidance component through its stages: a refresh gathers nearby entities
 * and classifies each, a tick ages waits and annoyances, and a batched pass answers queued
 * requests. Each test starts with one mover at the origin, spawned by the fixture after it has
 * swapped in its own team table. Most state is written and read directly on the component, so a
 * test can enter at one stage without running the others. Order matters where the clock, the
 * spatial partition or a pass is involved: the world advances after the ticks, bounds are updated
 * before a new gathering, and queueing sits between the begin and the end of a pass. The team map
 * and table are globals, reset around each test.
 */
#include "navigation/co_obstacle_avoidance.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "animation/co_ragdoll.h"
#include "core/random_generator.h"
#include "navigation/avoidance_fixtures.h"
#include "navigation/path_request_fixtures.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/type_registry.h"
#include "physics/world/collision_layers.h"

namespace Yx {
namespace {

using test::AvoidanceWorld;
using test::BodilessPhysics;
using test::LinesStartingWith;

// Teams by entity; the owner team's row: team 0 is allied to 0 and 2 and
// opposed to 1.
std::map<const Entity*, int32_t> g_teams;
// Indexed by the asking team times the team count plus the other team, so with the mover on team 0
// the first entries are its row. A value of 1 reads as allied, 2 as opposed and 0 as no relation.
uint8_t g_relations[Entity::kTeamCount * Entity::kTeamCount] = {};

// An entity missing from the map gets -1, which lies outside the table. Tests that fill no teams
// therefore run with units that have no relation to one another.
int32_t TeamOf(const Entity& entity) {
    const auto found = g_teams.find(&entity);
    return found != g_teams.end() ? found->second : -1;
}

// Gives Classify a ragdoll component to find, with impact effects dropped because no test here
// looks at them.
class StillRagdoll : public CoRagdoll {
public:
    void SetImpactEffects(const ImpactEffectsData&) override {}
};

// Answers yes for whatever it is asked, so a solid verdict while this hook is set must come from a
// further condition in Classify.
bool BreaksEverything(const Entity&, const CoPhysics&) { return true; }

class CoObstacleAvoidanceTest : public ::testing::Test, protected AvoidanceWorld {
protected:
    CoObstacleAvoidanceTest() {
        g_relations[0] = 1;
        g_relations[1] = 2;
        g_relations[2] = 1;
        // The call hands back the function and table that were in force, which the destructor
        // needs to put them back.
        m_teams = Entity::SetTeamRelations(&TeamOf, g_relations);
        avoidance = SpawnMover("Mover", vec3(0, 0, 0));
        mover = avoidance->GetEntity();
    }
    // The relations are process-wide, so leaving them set would leak into other tests. The map is
    // keyed by address; an old entry could give its team to a later entity created at the same
    // address.
    ~CoObstacleAvoidanceTest() override {
        Entity::SetTeamRelations(m_teams.teamIndex, m_teams.table);
        g_teams.clear();
    }
    void Request() { avoidance->SetInputs(vec3(20, 0, 0), nullptr, vec3(1, 0, 0), 4.0f, false); }

    CoObstacleAvoidance* avoidance = nullptr;
    Entity* mover = nullptr;

private:
    Entity::TeamRelations m_teams;
};

TEST_F(CoObstacleAvoidanceTest, TypesAttributesAndDefaults) {
    const AttributeList& list = CoObstacleAvoidance::GetAttributeList();
    std::vector<std::string> names;
    // Looks at the last four attributes alone, in order, so entries registered ahead of them can
    // change without touching this test.
    for (uint32_t i = list.Count() - 4; i < list.Count(); ++i)
        names.push_back(std::string(list[i]->CStr()) + ": " + list[i]->Description().CStr());
    EXPECT_EQ(names, std::vector<std::string>({
                         "StopForFriends: If true, stop and wait for friends to move when they are blocking you.",
                         "UseStopOnlyAvoidance: If true, never go around stuff, just stop when we get something in "
                         "our way",
                         "OnlyAvoidNonPhysical: If true, only avoid non-physical obstacles",
                         "CalculateAnnoyances: If true, keep a persistant list of obstacle entities.",
                     }));
    for (const char* name : {"CoObstacleAvoidance", "CoObstacle"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        EXPECT_NE(object, nullptr) << name;
        delete object;
    }
    // A component that sits on no entity keeps a look-ahead of 0, while the fixture's spawned one
    // has its radius worked out from the mover.
    CoObstacleAvoidance fresh;
    EXPECT_EQ(fresh.goalPoint, vec3(-1, -1, -1));
    EXPECT_EQ(fresh.enabled, 1);
    EXPECT_EQ(fresh.lookAheadRadius, 0.0f);
    // The mover's radius: 3 x 4 + 0.5.
    EXPECT_FLOAT_EQ(avoidance->lookAheadRadius, 12.5f);
}

TEST_F(CoObstacleAvoidanceTest, ATickWithoutARequestClearsTheWaitAndTheRepulsion) {
    test::NavTraceLines trace;
    avoidance->waitCount = 12;
    avoidance->repulsion = vec3(0, 0, 1);
    avoidance->repulsionWeight = 0.5f;
    // The fixture makes no request, so this tick takes the idle path. The three fields were set to
    // nonzero values first, otherwise their clearing could not be seen.
    avoidance->Tick(0.1f);
    EXPECT_EQ(avoidance->waitCount, 0u);
    EXPECT_EQ(avoidance->repulsion, vec3());
    EXPECT_EQ(avoidance->repulsionWeight, 0.0f);
    // Comparing the whole list also shows that the idle tick writes no other trace line, such as
    // one for a refresh.
    EXPECT_EQ(trace.lines, std::vector<std::string>({"No DOA to process: Mover \n"}));
}

TEST_F(CoObstacleAvoidanceTest, RefreshesStartStaggeredThenComeEverySixteenTicksWithARequest) {
    world.Advance(5);
    // The copy foretells the draw without using it up, so it has to be taken before the spawn. The
    // low four bits give 0 to 15, so the first refresh is due between tick 5 and tick 20; a draw
    // ending in 7 gives 12.
    RandomGenerator copy = world.Random();
    const uint32_t due = 5 + (copy.Next() & 15u);
    CoObstacleAvoidance* other = SpawnMover("Late", vec3(50, 0, 50));
    EXPECT_EQ(other->nextRefreshTick, due);

    test::NavTraceLines trace;
    std::vector<uint32_t> refreshed;
    // The latest possible start is 20, which puts the third refresh at 52 and still inside the
    // loop.
    for (uint32_t tick = 5; tick < 60; ++tick) {
        // The gap falls between two due ticks. It must not shift the schedule: the next refresh
        // still comes at due + 16, not 16 ticks after requests resume.
        if (tick != due + 3)  // a tick without a request: no refresh then
            other->SetInputs(vec3(60, 0, 50), nullptr, vec3(1, 0, 0), 4.0f, false);
        // Lines from here on belong to this tick, which ties each refresh line to the tick that
        // wrote it.
        const size_t before = trace.lines.size();
        other->Tick(0.1f);
        for (size_t i = before; i < trace.lines.size(); ++i)
            if (trace.lines[i].rfind("Updating physical obstacles ", 0) == 0)
                refreshed.push_back(tick);
        // Advancing after the tick keeps the world's clock equal to the loop variable while the
        // component runs.
        world.Advance(1);
    }
    EXPECT_EQ(refreshed, std::vector<uint32_t>({due, due + 16, due + 32}));
}

TEST_F(CoObstacleAvoidanceTest, GatheringListsEachObstacleOnceAndMarkersEvenWhenNonPhysical) {
    BodilessPhysics* marked = Spawn("Marked", vec3(3, 0, 0));
    ASSERT_TRUE(marked->GetEntity()->AddComponent(new CoObstacle()));
    // Has a body but no marker component, so it is the one that drops out when only non-physical
    // obstacles count.
    Spawn("Plain", vec3(0, 0, 4));
    Spawn("Far", vec3(40, 0, 0));
    BodilessPhysics* farMarker = Spawn("FarMarker", vec3(0, 0, 14));  // 14 >= 12.5 + 0.5
    ASSERT_TRUE(farMarker->GetEntity()->AddComponent(new CoObstacle()));
    BodilessPhysics* lone = Spawn("LoneMarker", vec3(0, 0, -12.5f));  // within 12.5 + 0.5
    ASSERT_TRUE(lone->GetEntity()->AddComponent(new CoObstacle()));

    struct Row {
        bool onlyNonPhysical;
        std::vector<std::string> listed;
    };
    const Row rows[] = {
        {false, {"Marked", "Plain", "LoneMarker"}},
        {true, {"Marked", "LoneMarker"}},
    };
    for (const Row& row : rows) {
        avoidance->onlyAvoidNonPhysical = row.onlyNonPhysical;
        test::NavTraceLines trace;
        // Runs twice on the same component. The second list has no leftover Plain, so a refresh
        // rebuilds the list instead of adding to it.
        avoidance->RefreshObstacles();
        std::vector<std::string> listed;
        for (const ObstacleEntry& entry : avoidance->obstacles) {
            listed.push_back(entry.entity.Peek()->CStr());
            EXPECT_EQ(entry.obstacleClass, ObstacleEntry::kSolid);
            EXPECT_EQ(entry.kind, kObstacle_None);
            EXPECT_EQ(entry.influence, -1.0f);
            EXPECT_EQ(entry.top, 2.0f);
        }
        EXPECT_EQ(listed, row.listed) << row.onlyNonPhysical;
        const auto markers = LinesStartingWith(trace.lines, {"  Already", "  Adding", "  Ignoring CoObstacle"});
        EXPECT_EQ(markers.size(), 3u);
        // With bodies allowed, Marked is already listed when its marker is reached, so it is not
        // added twice. With bodies left out, the marker itself brings it in.
        EXPECT_EQ(markers[0].rfind(row.onlyNonPhysical ? "  Adding CoObstacle: Marked" : "  Already added: Marked", 0),
                  0u);
    }
}

// The second argument is the relation, and a result of 0 means the entity is ignored. Each case
// changes one property and undoes it before the next, since an earlier check left active would
// answer for the later one.
TEST_F(CoObstacleAvoidanceTest, ClassifyTestsInOrder) {
    BodilessPhysics* other = Spawn("Other", vec3(2, 0, 0));
    Entity* entity = other->GetEntity();
    const Attribute* doa = CoPhysics::GetAttributeList().FindByName("IsDOAObstacle");
    ASSERT_NE(doa, nullptr);
    EXPECT_EQ(avoidance->Classify(nullptr, 0), 0);
    EXPECT_EQ(avoidance->Classify(mover, 0), 0);
    EXPECT_EQ(avoidance->Classify(entity, 0), ObstacleEntry::kSolid);

    // Debris, then not an obstacle, then breakable through the seam.
    other->SetCollisionLayer(kLAYER_Debris);
    EXPECT_EQ(avoidance->Classify(entity, 0), 0);
    other->SetCollisionLayer(1);
    doa->SetAny(other, Any::Make(false));
    EXPECT_EQ(avoidance->Classify(entity, 0), 0);
    doa->SetAny(other, Any::Make(true));
    // The hook is global and the setter returns the old one, so it is put back straight after the
    // check. Even with a yes from the hook, an entity with no damageable component stays solid.
    const BreakableContactHook before = SetBreakableContactHook(&BreaksEverything);
    EXPECT_EQ(avoidance->Classify(entity, 0), ObstacleEntry::kSolid);  // no damageable
    SetBreakableContactHook(before);

    // Stop-only: solid unless opposed.
    avoidance->useStopOnlyAvoidance = true;
    EXPECT_EQ(avoidance->Classify(entity, 1), ObstacleEntry::kSolid);
    EXPECT_EQ(avoidance->Classify(entity, 2), 0);
    avoidance->useStopOnlyAvoidance = false;

    // A ragdoll.
    auto* ragdoll = new StillRagdoll();
    // Comes last because the component stays on the entity and would turn the earlier solid
    // results into 0.
    ASSERT_TRUE(entity->AddComponent(ragdoll));
    EXPECT_EQ(avoidance->Classify(entity, 0), 0);
}

TEST_F(CoObstacleAvoidanceTest, TeamsAndTheIgnoreList) {
    BodilessPhysics* friendBody = Spawn("Friend", vec3(2, 0, 0));
    BodilessPhysics* foe = Spawn("Foe", vec3(-2, 0, 0));
    g_teams[mover] = 0;
    g_teams[friendBody->GetEntity()] = 2;
    g_teams[foe->GetEntity()] = 1;
    EXPECT_EQ(avoidance->RelationTo(*friendBody->GetEntity()), 1);
    EXPECT_EQ(avoidance->RelationTo(*foe->GetEntity()), 2);
    g_teams[foe->GetEntity()] = 40;  // outside the table: no relation
    EXPECT_EQ(avoidance->RelationTo(*foe->GetEntity()), 0);

    // Ignoring: not for entities Classify ignores already.
    Entity* bodiless = Entity::Create(Name::Intern("NoPhysics"), &world, &domain);
    avoidance->AddIgnoredEntity(nullptr);
    // Without physics Classify gives 0, so the entity would not be gathered anyway and takes no
    // place in the ignore list.
    avoidance->AddIgnoredEntity(bodiless);
    EXPECT_EQ(avoidance->ignoreList.Count(), 0u);
    avoidance->AddIgnoredEntity(friendBody->GetEntity());
    EXPECT_EQ(avoidance->ignoreList.Count(), 1u);
    avoidance->AddIgnoredEntity(friendBody->GetEntity());
    EXPECT_EQ(avoidance->ignoreList.Count(), 1u);
    // The foe is still on team 40 here, so it has no relation and is gathered as solid, while the
    // friend is held back by the ignore list.
    avoidance->RefreshObstacles();
    ASSERT_EQ(avoidance->obstacles.Count(), 1u);
    EXPECT_EQ(avoidance->obstacles[0].entity.Peek(), foe->GetEntity());

    // Stop-only gathering: opposed units are ignored.
    g_teams[foe->GetEntity()] = 1;
    avoidance->useStopOnlyAvoidance = true;
    // Both units now drop out for different reasons: the friend is on the ignore list, and the
    // foe, back on team 1, is opposed.
    avoidance->RefreshObstacles();
    EXPECT_EQ(avoidance->obstacles.Count(), 0u);
}

TEST_F(CoObstacleAvoidanceTest, AnnoyancesCountSecondsAndDropThoseThatLeft) {
    avoidance->calculateAnnoyances = true;
    BodilessPhysics* near = Spawn("Near", vec3(2, 0, 0));
    Entity* nearEntity = near->GetEntity();
    avoidance->RefreshObstacles();
    EXPECT_EQ(CoObstacleAvoidance::GetAnnoyance(avoidance, nearEntity), 0.0f);
    // Three ticks of 0.5 add up to 1.5 seconds. No request is pending during them, so the count
    // runs without one.
    for (int i = 0; i < 3; ++i)
        avoidance->Tick(0.5f);
    EXPECT_FLOAT_EQ(avoidance->GetAnnoyance(nearEntity), 1.5f);
    EXPECT_EQ(CoObstacleAvoidance::GetAnnoyance(nullptr, nearEntity), 0.0f);

    near->SetAbsPosition(vec3(60, 0, 0));
    near->UpdateBounds();
    // The refresh looks entities up through the partition, so the new bounds must reach it first.
    // At 60 the entity is far outside the 12.5 look-ahead.
    world.GetEntityPartition()->Update(nullptr);
    avoidance->RefreshObstacles();
    EXPECT_EQ(avoidance->GetAnnoyance(nearEntity), 0.0f);
    // The entry itself is gone; an answer of 0 alone could also come from an entry that had been
    // reset.
    EXPECT_EQ(avoidance->annoyances.Count(), 0u);
}

// A batch holds nine components. Nine fit in the first and stay undispatched; the tenth opens a
// second batch and sends the first off.
TEST_F(CoObstacleAvoidanceTest, TheTenthQueuedComponentStartsASecondBatch) {
    std::vector<CoObstacleAvoidance*> units;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "Unit" + std::to_string(i);
        units.push_back(SpawnMover(name.c_str(), vec3(float(i) * 3.0f, 0, 30)));
    }
    CoObstacleAvoidance::BeginPass(&world);
    for (size_t i = 0; i < units.size(); ++i) {
        units[i]->SetInputs(vec3(0, 0, 60), nullptr, vec3(0, 0, 1), 4.0f, false);
        CoObstacleAvoidance::QueueForProcessing(units[i]);
        EXPECT_EQ(CoObstacleAvoidance::BatchCount(&world), i < 9 ? 1u : 2u);
        // The first batch went to the dispatcher with the tenth.
        EXPECT_EQ(world.PassDispatcher().Tasks().Count(), i < 9 ? 0u : 1u);
    }
    // Ending the pass sends the partly filled batch, here one holding a single unit. Without it
    // that unit would get no result.
    CoObstacleAvoidance::EndPass(&world);
    EXPECT_EQ(world.PassDispatcher().Tasks().Count(), 2u);
    // Results are written by the dispatched tasks, so they are read after the wait.
    world.PassDispatcher().Wait(true);
    for (CoObstacleAvoidance* unit : units) {
        EXPECT_EQ(unit->resultReady, 1);
        EXPECT_EQ(unit->requestPending, 0);
    }
    // Another pass reuses the batches.
    CoObstacleAvoidance::BeginPass(&world);
    EXPECT_EQ(CoObstacleAvoidance::BatchCount(&world), 0u);
    CoObstacleAvoidance::EndPass(&world);
}

}  // namespace
}  // namespace Yx
