/*
 * Checks a spatial index of entities that is asked for everything within a radius and compares
 * distances in fixed point. The partition learns where an entity is through hooks; here they read
 * a PlaceComponent, so a test moves an entity by editing that component, and the grid follows at
 * the next Update or Reinsert. The hooks are shared by all partitions, so the fixture installs
 * them and puts the defaults back. Beyond plain queries, the tests cover queued inserts, hooks
 * that call back into the partition, enter and leave events, memory growth, and updates run on
 * workers.
 */
#include "object/entity/entity_partition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_test_util.h"
#include "object/reflection/rtti_define.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// One fixed-point unit: 16384 of them make one world unit. It is a power of two, so a sum such as
// 6 + kStep is exact in a float.
constexpr float kStep = 1.0f / 16384.0f;

// Where a test entity is, as the physics layer would tell the partition.
class PlaceComponent : public Component {
    YX_RTTI_DECLARE(PlaceComponent)
public:
    PartitionEntityInfo info;
    // Matches the default filter of Near, so an entity is found unless a test gives it another
    // layer.
    uint32_t layer = 1;
};
YX_RTTI_DEFINE(PlaceComponent, Component)

bool DescribePlace(Entity& entity, PartitionEntityInfo& info) {
    // Returning false tells the partition that the entity has no place it can use; an entity
    // without the component takes this path.
    const PlaceComponent* place = entity.GetComponent<PlaceComponent>();
    if (place == nullptr)
        return false;
    info = place->info;
    return true;
}
// A filter word collides when it names the entity's layer.
bool CollidesWithLayer(Entity& entity, uint32_t filterWord) {
    // The low five bits carry the filter. Mode and team sit from bit 15 up and are masked off, so
    // 24 and 24 | 1 << 15 name the same layer. The entity must have a PlaceComponent.
    return entity.GetComponent<PlaceComponent>()->layer == (filterWord & 0x1F);
}

class EntityPartitionTest : public ::testing::Test {
protected:
    EntityPartitionTest() {
        EntityPartitionHooks hooks;
        hooks.describe = DescribePlace;
        hooks.collides = CollidesWithLayer;
        EntityPartition::SetHooks(hooks);
    }
    // The hooks would otherwise stay in force for partitions of later tests.
    ~EntityPartitionTest() override { EntityPartition::SetHooks(EntityPartitionHooks()); }

    // Makes and describes the entity but doesn't insert it, so each test chooses when and in what
    // order that happens.
    Entity* Make(const char* name, const vec3& position, float bounding = 0.0f, float height = 0.0f) {
        Entity* entity = world.Make(name);
        PlaceComponent* place = new PlaceComponent;
        place->info.position = position;
        place->info.boundingRadius = bounding;
        place->info.horizontalRadius = bounding * 0.5f;
        place->info.heightOffset = height;
        entity->AddComponent(place);
        return entity;
    }
    // Changes the component alone; the partition goes on answering from the old position until it
    // reads the component again.
    static void MoveTo(Entity* entity, const vec3& position) {
        entity->GetComponent<PlaceComponent>()->info.position = position;
    }
    // Keeps the order in which the query returned the entities, so comparing the names checks the
    // order too.
    std::vector<std::string> Near(const vec3& centre, float radius, uint32_t filter = 1) {
        Array<Entity*> found;
        partition.QueryRect(centre, radius, found, filter, false);
        std::vector<std::string> names;
        for (Entity* entity : found)
            names.push_back(entity->CStr());
        return names;
    }

    test::TestWorld world;
    // Declared after world and so destroyed before it, while the entities' world still exists.
    EntityPartition partition{vec3(), 512.0f};
};

TEST_F(EntityPartitionTest, InclusionIsDecidedAtTheExactRadiusInFixedPoint) {
    const struct {
        const char* what;
        vec3 position;
        float bounding;
        float height;
        bool found;
    } cases[] = {
        {"at the radius", {6.0f, 0.0f, 0.0f}, 0.0f, 0.0f, true},
        {"a fixed unit beyond", {6.0f + kStep, 0.0f, 0.0f}, 0.0f, 0.0f, false},
        {"the bounding radius is added", {8.0f, 0.0f, 0.0f}, 2.0f, 0.0f, true},
        {"a unit beyond radius and bounding radius", {8.0f + kStep, 0.0f, 0.0f}, 2.0f, 0.0f, false},
        {"raised out of reach by its height offset", {0.0f, 4.0f, 0.0f}, 0.0f, 2.0f + kStep, false},
        {"raised to the radius", {0.0f, 4.0f, 0.0f}, 0.0f, 2.0f, true},
        {"(3.6, 0, 4.8) at 6", {3.6f, 0.0f, 4.8f}, 0.0f, 0.0f, true},
    };
    // An entity counts when its distance is at most the query radius plus its own bounding radius:
    // 6 + 2 = 8 in the third case. The height offset is added to y first, so 4 + 2 = 6 is just in.
    // In the last case 3.6 and 4.8 have no exact float, yet 12.96 + 23.04 = 36 must still count as
    // 6. Each entity is removed again so that the next case starts empty.
    for (const auto& c : cases) {
        Entity* entity = Make(c.what, c.position, c.bounding, c.height);
        ASSERT_TRUE(partition.Insert(*entity));
        EXPECT_EQ(Near(vec3(), 6.0f).size(), c.found ? 1u : 0u) << c.what;
        EXPECT_TRUE(partition.Remove(*entity));
    }
}

TEST_F(EntityPartitionTest, AnInsertWhileSuspendedIsAppliedOnUpdate) {
    Entity* a = Make("a", vec3(1.0f, 0.0f, 0.0f));
    Entity* b = Make("b", vec3(2.0f, 0.0f, 0.0f));
    partition.Suspend();
    EXPECT_TRUE(partition.Insert(*a));
    EXPECT_TRUE(partition.Insert(*b));
    EXPECT_TRUE(partition.Insert(*a));  // queued once
    EXPECT_EQ(partition.PendingCount(), 2u);
    EXPECT_FALSE(partition.Contains(*a));
    // Queries see the grid and not the queue, so neither entity is found yet.
    EXPECT_TRUE(Near(vec3(), 10.0f).empty());

    // Held: the queue waits.
    partition.SetHold(true);
    partition.Update(nullptr);
    EXPECT_EQ(partition.PendingCount(), 2u);
    partition.SetHold(false);

    // Remove acts at once, on the queue too.
    test::TraceLines lines;
    EXPECT_TRUE(partition.Remove(*b));
    // The message belongs to leaving the grid, and b never got there.
    EXPECT_EQ(lines.Count("Unregistering entity from SP:"), 0);  // it was only queued

    // Applies the queue although the partition is still suspended: Suspend diverts inserts, while
    // SetHold is what stops Update from draining them.
    partition.Update(nullptr);
    partition.Resume();
    EXPECT_EQ(partition.PendingCount(), 0u);
    EXPECT_EQ(Near(vec3(), 10.0f), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(partition.Remove(*a));
    EXPECT_EQ(lines.Count("Unregistering entity from SP:"), 1);
    // The second Remove has nothing left to take out, neither in the grid nor in the queue.
    EXPECT_FALSE(partition.Remove(*a));
}

TEST_F(EntityPartitionTest, UpdateMovesReinsertsAndPrunesInInsertionOrder) {
    // Inserted first and later moved to distance 3, behind near at distance 1. Results sorted by
    // distance would put it second, so the expected order tells the two apart.
    Entity* far = Make("far", vec3(300.0f, 0.0f, 300.0f));
    Entity* near = Make("near", vec3(1.0f, 0.0f, 0.0f));
    Entity* gone = Make("gone", vec3(2.0f, 0.0f, 0.0f));
    for (Entity* entity : {far, near, gone})
        partition.Insert(*entity);
    MoveTo(far, vec3(0.0f, 0.0f, 3.0f));
    gone->Destroy();
    // The entity has to be really gone before Update, which then drops its record and leaves a
    // count of 2.
    world.world.ProcessDestroyList();
    partition.Update(nullptr);
    EXPECT_EQ(partition.Count(), 2u);
    EXPECT_EQ(Near(vec3(), 5.0f), (std::vector<std::string>{"far", "near"}));  // insertion order

    near->GetComponent<PlaceComponent>()->info.boundingRadius = 3.0f;
    // Reads the description again at once, so the new radius counts without an Update.
    EXPECT_TRUE(partition.Reinsert(*near));
    int32_t horizontal = 0;
    int32_t bounding = 0;
    ASSERT_TRUE(partition.GetRadii(*near, horizontal, bounding));
    EXPECT_EQ(bounding, 3 * 16384);
    EXPECT_EQ(horizontal, 0);  // the test hook keeps the old half
    // near is 6 away from this centre, exactly the query radius 3 plus its bounding radius 3. far
    // is about 7.6 away and stays out.
    EXPECT_EQ(Near(vec3(7.0f, 0.0f, 0.0f), 3.0f), (std::vector<std::string>{"near"}));

    // Shifting keeps world distances.
    partition.Shift(vec3(1000.0f, 0.0f, 0.0f));
    EXPECT_EQ(Near(vec3(), 5.0f), (std::vector<std::string>{"far", "near"}));
}

TEST_F(EntityPartitionTest, AHookThatRemovesDuringUpdateLeavesTheGridWhole) {
    // Describing "c" removes "a", whose move is taken already, and "d",
    // whose move is not.
    static EntityPartition* target;
    // Static because the hook below is a lambda without captures and can reach nothing local.
    static Entity* victims[2];
    static Entity* remover;
    target = &partition;
    victims[0] = Make("a", vec3(1.0f, 0.0f, 0.0f));
    Make("b", vec3(2.0f, 0.0f, 0.0f));
    remover = Make("c", vec3(3.0f, 0.0f, 0.0f));
    victims[1] = Make("d", vec3(4.0f, 0.0f, 0.0f));
    for (uint32_t i = 0; i < world.world.EntityCount(); ++i)
        partition.Insert(*world.world.EntityAt(i));
    // Starts from the installed hooks, so the collision hook stays and just the description is
    // replaced.
    EntityPartitionHooks hooks = EntityPartition::GetHooks();
    hooks.describe = [](Entity& entity, PartitionEntityInfo& info) {
        if (&entity == remover)
            for (Entity* victim : victims)
                target->Remove(*victim);
        return DescribePlace(entity, info);
    };
    EntityPartition::SetHooks(hooks);
    // This move is worked out before the description of c removes a. Applying it afterwards would
    // write to a record that is no longer a's.
    MoveTo(victims[0], vec3(50.0f, 0.0f, 0.0f));
    partition.Update(nullptr);
    EXPECT_EQ(partition.Count(), 2u);
    EXPECT_EQ(Near(vec3(), 100.0f), (std::vector<std::string>{"b", "c"}));

    // The records freed meanwhile come back whole.
    remover = nullptr;
    // New entities may take over the records of a and d. f stands where a was about to move, so a
    // leftover move would show in the last query.
    partition.Insert(*Make("e", vec3(5.0f, 0.0f, 0.0f)));
    partition.Insert(*Make("f", vec3(50.0f, 0.0f, 0.0f)));
    partition.Update(nullptr);
    EXPECT_EQ(Near(vec3(), 100.0f), (std::vector<std::string>{"b", "c", "e", "f"}));
    EXPECT_EQ(Near(vec3(50.0f, 0.0f, 0.0f), 1.0f), (std::vector<std::string>{"f"}));
}

TEST_F(EntityPartitionTest, NaNPositionsAreFoundByNoQuery) {
    test::TraceCapture capture;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Entity* lost = Make("lost", vec3(nan, 0.0f, 0.0f));
    Make("origin", vec3());
    for (uint32_t i = 0; i < world.world.EntityCount(); ++i)
        partition.Insert(*world.world.EntityAt(i));
    // Two updates at the same NaN position, to show below that the report is made once and not on
    // each Update.
    partition.Update(nullptr);
    partition.Update(nullptr);
    EXPECT_EQ(Near(vec3(), 10.0f), (std::vector<std::string>{"origin"}));
    // A NaN centre finds nothing either, not even the entity at the origin.
    EXPECT_TRUE(Near(vec3(nan, 0.0f, 0.0f), 10.0f).empty());
    // Counts matching lines captured since the start of the test, so the figure adds up over both
    // phases.
    const auto reports = [&] {
        int count = 0;
        for (const test::TraceLine& line : capture.Lines())
            count += line.text.find("lost is at a NaN position") != std::string::npos ? 1 : 0;
        return count;
    };
    EXPECT_EQ(reports(), 1);
    // Back at a number it is found again; NaN once more is reported again.
    MoveTo(lost, vec3(1.0f, 0.0f, 0.0f));
    partition.Update(nullptr);
    EXPECT_EQ(Near(vec3(), 10.0f), (std::vector<std::string>{"lost", "origin"}));
    // NaN in y this time: one bad coordinate of any axis is enough to lose the entity.
    MoveTo(lost, vec3(0.0f, nan, 0.0f));
    partition.Update(nullptr);
    EXPECT_EQ(Near(vec3(), 10.0f), (std::vector<std::string>{"origin"}));
    EXPECT_EQ(reports(), 2);
}

// Bytes the heap hands out: storage that grows to exactly the new size on
// every insert moves all earlier elements each time, and shows as bytes per
// insert that grow with the count.
size_t g_heapBytes = 0;
// Adds up what is requested and never subtracts on release, so repeated regrowing shows even
// though the old blocks are given back.
void* CountingAllocate(size_t bytes) {
    g_heapBytes += bytes;
    return std::malloc(bytes);
}
void CountingRelease(void* block) { std::free(block); }

TEST_F(EntityPartitionTest, InsertCostDoesNotGrowWithTheCount) {
    constexpr uint32_t kSmall = 500;
    constexpr uint32_t kLarge = 8 * kSmall;
    std::vector<Entity*> entities;
    // All entities are made before the heap is swapped, so their own memory stays out of the
    // measurement.
    for (uint32_t i = 0; i < kLarge; ++i)
        entities.push_back(Make("e", vec3(float(i % 400), 0.0f, float(i / 400))));
    auto bytesPerInsert = [&](EntityPartition& into, uint32_t count) {
        // Static so that it outlives the call, as the heap is installed by address.
        static const SystemHeap counting{&CountingAllocate, &CountingRelease};
        const SystemHeap* previous = Memory::SetSystemHeap(&counting);
        g_heapBytes = 0;
        for (uint32_t i = 0; i < count; ++i)
            into.Insert(*entities[i]);
        const size_t bytes = g_heapBytes;
        Memory::SetSystemHeap(previous);
        return double(bytes) / count;
    };
    EntityPartition small(vec3(), 512.0f);
    EntityPartition large(vec3(), 512.0f);
    const double perSmall = bytesPerInsert(small, kSmall);
    const double perLarge = bytesPerInsert(large, kLarge);
    EXPECT_EQ(large.Count(), kLarge);
    // Storage that grows to the exact size would cost roughly eight times as much per insert for
    // eight times the entities. Growth by a factor keeps the figure nearly level, and the limit of
    // 2 leaves room for where the last growth step falls.
    EXPECT_LT(perLarge, 2.0 * perSmall) << perSmall << " bytes per insert at " << kSmall << ", " << perLarge << " at "
                                        << kLarge;
}

TEST_F(EntityPartitionTest, FiltersAndFilterWords) {
    Entity* a = Make("a", vec3(1.0f, 0.0f, 0.0f));
    Entity* b = Make("b", vec3(2.0f, 0.0f, 0.0f));
    b->GetComponent<PlaceComponent>()->layer = 24;
    partition.Insert(*a);
    partition.Insert(*b);
    EXPECT_EQ(Near(vec3(), 5.0f, 24), (std::vector<std::string>{"b"}));

    // A hook that queries the partition itself leaves the outer query whole.
    static EntityPartition* nested;
    nested = &partition;
    EntityPartitionHooks hooks = EntityPartition::GetHooks();
    // The inner query looks around x = 100, where nothing is, so it returns 0 and the hook accepts
    // every entity. It runs in the middle of the outer query, which must not lose its own state to
    // it.
    hooks.collides = [](Entity&, uint32_t) {
        Array<Entity*> inner;
        return nested->QueryRect(vec3(100.0f, 0.0f, 0.0f), 1.0f, inner, 0, false) == 0;
    };
    EntityPartition::SetHooks(hooks);
    // b is included although its layer is 24, because the replaced hook ignores layers.
    EXPECT_EQ(Near(vec3(), 5.0f), (std::vector<std::string>{"a", "b"}));

    // The filter fills the low bits, the mode starts at bit 15 and the team at bit 17. Filter 24,
    // mode 2, team 1 gives 2 | 4 = 6, shifted to 196608, plus 24 = 196632. Teams -2 and 13 add no
    // team bits.
    const struct {
        uint32_t filter, mode;
        int32_t team;
        uint32_t word;
    } words[] = {
        {24, 2, 1, 24u | (2u | 1u << 2) << 15},
        {27, 2, 2, 27u | (2u | 2u << 2) << 15},
        {24, 0, 0, 24u},
        {24, 1, -2, 24u | 1u << 15},  // kTEAM_Default is no filter-word team
        {24, 3, 13, 24u | 3u << 15},
    };
    for (const auto& w : words)
        EXPECT_EQ(PartitionQuery::MakeFilterWord(w.filter, w.mode, w.team), w.word) << w.team;
}

// Keeps what a query reported.
struct Events : IEntityPartitionEventListener {
    std::vector<std::string> log;
    void OnPartitionEvent(const Array<Entity*>& entered, const Array<Entity*>& left) override {
        // Strictly rising handles prove both the order and that no entity is listed twice on one
        // side.
        for (const Array<Entity*>* side : {&entered, &left})
            for (uint32_t i = 1; i < side->Count(); ++i)
                EXPECT_LT((*side)[i - 1]->Handle(), (*side)[i]->Handle());
        // One string for each event, entered before left, so the size of the log is the number of
        // events.
        std::string line;
        for (Entity* entity : entered)
            line += std::string("+") + entity->CStr();
        for (Entity* entity : left)
            line += std::string("-") + entity->CStr();
        log.push_back(line);
    }
};

TEST_F(EntityPartitionTest, FindEntitiesNearReportsEnteredAndLeft) {
    Entity* a = Make("a", vec3(5.0f, 0.0f, 0.0f));
    Entity* b = Make("b", vec3(20.0f, 0.0f, 0.0f));
    Entity* c = Make("c", vec3(0.0f, 0.0f, 8.0f));
    for (Entity* entity : {a, b, c})
        partition.Insert(*entity);
    Events events;
    PartitionQuery query(vec3(), 0, 10.0f, "test", 1, 0);
    query.listener = &events;

    // The query starts with no results, so all it finds counts as entered: a at 5 and c at 8,
    // while b at 20 is outside the radius of 10.
    EntityPartition::FindEntitiesNear(query, &partition);
    MoveTo(b, vec3(3.0f, 0.0f, 0.0f));
    MoveTo(a, vec3(50.0f, 0.0f, 0.0f));
    // b is now inside and a outside, giving "+b-a". c is in both results and so isn't mentioned.
    partition.Update(nullptr);
    EntityPartition::FindEntitiesNear(query, &partition);
    EntityPartition::FindEntitiesNear(query, &partition);  // no change, no event
    // Entities are reported by rising handle, and the test doesn't assume which of the two handles
    // is lower.
    const std::string first = a->Handle() < c->Handle() ? "+a+c" : "+c+a";
    EXPECT_EQ(events.log, (std::vector<std::string>{first, "+b-a"}));
    EXPECT_EQ(query.results.Count(), 2u);

    // A result whose entity is gone leaves quietly.
    c->Destroy();
    // The dead entity disappears from the results, leaving b, but no event is sent for it.
    world.world.ProcessDestroyList();
    EntityPartition::FindEntitiesNear(query, &partition);
    EXPECT_EQ(events.log.size(), 2u);
    EXPECT_EQ(query.results.Count(), 1u);

    // Disabled: nothing runs. Re-centred on an entity: around it.
    query.enabled = false;
    MoveTo(b, vec3(100.0f, 0.0f, 0.0f));
    partition.Update(nullptr);
    EntityPartition::FindEntitiesNear(query, &partition);
    EXPECT_EQ(events.log.size(), 2u);
    query.enabled = true;
    // The centre entity replaces the fixed centre. Around a at x = 50 only a itself is in reach,
    // and b, still in the results from before the query was disabled, is reported as left.
    query.centreEntity.Set(a);
    EntityPartition::FindEntitiesNear(query, &partition);
    EXPECT_EQ(events.log.back(), "+a-b");

    // A centre the partition cannot describe is followed by its transform.
    Entity* bare = world.Make("bare");
    // This entity has no PlaceComponent, so the describe hook fails and the centre comes from the
    // transform at x = 100, where b stands.
    CoTransform* transform = bare->AddTransform();
    ASSERT_NE(transform, nullptr);
    transform->SetAbsPosition(vec3(100.0f, 0.0f, 0.0f));
    query.centreEntity.Set(bare);
    EntityPartition::FindEntitiesNear(query, &partition);
    EXPECT_EQ(events.log.back(), "+b-a");
}

TEST_F(EntityPartitionTest, UpdateTasksComeFromTheTaggedAllocator) {
    for (int i = 0; i < 600; ++i)
        partition.Insert(*Make("e", vec3(float(i % 50), 0.0f, float(i / 50))));
    partition.Update(nullptr);  // the move list takes its size
    ThreadPool pool("Inline", 0);
    TaskDispatcher dispatcher(0, 0, &pool, 2);
    // Read after the pool and the dispatcher are built, so their own allocations aren't counted as
    // the update's.
    const int64_t before = Memory::TagStats(kMEMTAG_TitleMisc).count;
    partition.Update(&dispatcher);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_TitleMisc).count, before + 1);  // one array of three tasks
    partition.Update(&dispatcher);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_TitleMisc).count, before + 1);  // reused
}

TEST(EntityPartitionConcurrency, UpdateOnWorkersMatchesUpdateInline) {
    // This test doesn't use the fixture, so it installs the describe hook itself and must restore
    // the defaults at its end. Its queries pass filter 0, and no collision hook is set.
    EntityPartitionHooks hooks;
    hooks.describe = DescribePlace;
    EntityPartition::SetHooks(hooks);
    test::TestWorld world;
    EntityPartition inline_(vec3(), 1024.0f);
    EntityPartition workers(vec3(), 1024.0f);
    ThreadPool pool("Partition", 2);
    ASSERT_TRUE(pool.Start());
    TaskDispatcher dispatcher(0, 0, &pool, 2);

    std::vector<Entity*> entities;
    for (int i = 0; i < 600; ++i) {
        Entity* entity = world.Make("e");
        PlaceComponent* place = new PlaceComponent;
        // Spreads the entities over x from -240 to 240 and z from -220 to 220. 97 and 89 share no
        // factor, so no two of the 600 start in the same place.
        place->info.position = vec3(float(i % 97) * 5.0f - 240.0f, 0.0f, float(i % 89) * 5.0f - 220.0f);
        entity->AddComponent(place);
        inline_.Insert(*entity);
        workers.Insert(*entity);
        entities.push_back(entity);
    }
    for (int step = 0; step < 3; ++step) {
        for (size_t i = 0; i < entities.size(); ++i) {
            // Both partitions read the same component, so one change serves both. In step 0,
            // (-240, 0, -220) becomes (-110, 0, 180), a jump large enough to give the grid real
            // work.
            vec3& p = entities[i]->GetComponent<PlaceComponent>()->info.position;
            p = vec3(p.z * 0.5f + float(step), p.y, -p.x * 0.75f);
        }
        inline_.Update(nullptr);
        workers.Update(&dispatcher);
        for (const vec3& centre : {vec3(), vec3(50.0f, 0.0f, -40.0f), vec3(-80.0f, 0.0f, 60.0f)}) {
            Array<Entity*> a;
            Array<Entity*> b;
            inline_.QueryRect(centre, 60.0f, a, 0, false);
            workers.QueryRect(centre, 60.0f, b, 0, false);
            // Stops the test on a mismatch, as the loop below indexes b by the count of a.
            ASSERT_EQ(a.Count(), b.Count());
            // Two empty results would match without proving anything.
            EXPECT_GT(a.Count(), 0u);
            for (uint32_t i = 0; i < a.Count(); ++i)
                EXPECT_EQ(a[i], b[i]);
        }
    }
    pool.Shutdown();
    EntityPartition::SetHooks(EntityPartitionHooks());
}

}  // namespace
}  // namespace Yx
