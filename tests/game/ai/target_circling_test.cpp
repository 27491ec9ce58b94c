// Target circling: range normalisation, arcs, goal offsets with their draws,
// the circle actions and the position clusters.
#include "game/ai/target_circling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/random_generator.h"
#include "game/ai/circle_target_action.h"
#include "game/ai/test_reservation_fixture.h"
#include "game/combat/test_combat_service_doubles.h"

namespace Yx {
namespace {

using Arc = std::pair<float, float>;

// Checks target circling from the layout up: how angle ranges are normalised and divided into
// arcs, how a circler picks its goal offset, how the circle actions join, wait and fail, and how
// points gather into clusters. Angles are in degrees, with the sine on x and the cosine on z. The
// layout tests add circlers by hand and take them off again, while the action tests let ticked
// actions do the joining. Arcs depend on the ranges and on who has joined, so the ranges are set
// before the circlers are added.
Array<Range<float>> Ranges(std::initializer_list<Range<float>> ranges) { return Array<Range<float>>(ranges); }

std::vector<Arc> StoredRanges(const TargetCirclingLayout& layout) {
    std::vector<Arc> out;
    for (const Range<float>& range : layout.GetValidAngleRanges())
        out.emplace_back(range.min, range.max);
    return out;
}

// Counts what it is told.
class CountingListener : public TargetCirclingListener {
public:
    void OnLayoutChanged(TargetCirclingLayout&) override { ++changed; }
    void OnLayoutDestroyed(TargetCirclingLayout&) override { ++destroyed; }
    int changed = 0;
    int destroyed = 0;
};

TEST(TargetCirclingLayout, RangesAreNormalisedAndBadBoundsDropped) {
    TargetCirclingLayout layout;
    EXPECT_EQ(StoredRanges(layout), (std::vector<Arc>{{0.0f, 360.0f}}));
    layout.SetValidAngleRanges(Ranges({{-45.0f, 45.0f}, {300.0f, 10.0f}, {NAN, 20.0f}}));
    // A negative minimum moves the whole range up by a turn, so -45..45 becomes 315..405. A
    // maximum below its minimum gains a turn, so 300..10 becomes 300..370. Stored maxima can
    // therefore exceed 360. The range with a NAN bound is dropped and the others keep their order.
    EXPECT_EQ(StoredRanges(layout), (std::vector<Arc>{{315.0f, 405.0f}, {300.0f, 370.0f}}));
    layout.SetValidAngleRanges(Ranges({{10.0f, NAN}}));
    // With its only range dropped, the layout falls back to the full circle instead of keeping the
    // earlier ranges.
    EXPECT_EQ(StoredRanges(layout), (std::vector<Arc>{{0.0f, 360.0f}}));
}

class TargetCirclingTest : public test::ReservationFixture {
protected:
    void SetUp() override {
        ReservationFixture::SetUp();
        reservation = MakeCircle(4);
        layout = &reservation->meleeCirclingLayout;
    }
    // A circler standing at bearing degrees from the target, distance 5.
    TargetCircling& Circler(const char* name, float bearing) {
        // Degrees to radians. A bearing of 90 gives a position of about (-5, 0, 0), from which the
        // target lies towards +x.
        const float radians = bearing * 0.017453292f;
        // Its bearing as AngleTo sees it: from the circler to the target.
        Entity* entity = MakeAttacker(name, vec3(-std::sin(radians) * 5.0f, 0, -std::cos(radians) * 5.0f));
        return static_cast<test::TestAIController*>(entity->GetCachedComponent(kEntityCache_Controller))->circling;
    }
    static std::vector<Arc> Arcs(const TargetCirclingLayout& layout) {
        std::vector<Arc> out;
        for (const TargetCircling* circling : layout.Circlers())
            out.emplace_back(circling->arcMin, circling->arcMax);
        return out;
    }
    CoCombatReservation* reservation = nullptr;
    TargetCirclingLayout* layout = nullptr;
};

TEST_F(TargetCirclingTest, ArcsShareTheRangesOrGiveWholeRanges) {
    struct Case {
        const char* name;
        std::vector<Range<float>> ranges;
        std::vector<float> bearings;
        std::vector<Arc> arcs;  // in list order
    };
    // Two ranges of 90 with four circlers give two circlers to each range and 45 degrees to each
    // circler. With three ranges and two circlers, each gets a whole range and 300..350 stays
    // unused. A range without width is shared as it is, so both circlers get 30..30.
    const Case cases[] = {
        {"two ranges, four circlers",
         {{0, 90}, {180, 270}},
         {10, 20, 30, 40},
         {{0, 45}, {45, 90}, {180, 225}, {225, 270}}},
        {"one range, three circlers", {{0, 360}}, {50, 150, 250}, {{0, 120}, {120, 240}, {240, 360}}},
        {"more ranges than circlers", {{0, 90}, {100, 200}, {300, 350}}, {150, 160}, {{100, 200}, {0, 90}}},
        {"a range without width", {{30, 30}}, {10, 20}, {{30, 30}, {30, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new layout for each case, so no ranges or circlers carry over. It belongs to no
        // reservation and has to be given its target here.
        TargetCirclingLayout fresh;
        fresh.SetTarget(reservation->GetEntity());
        Array<Range<float>> ranges;
        for (const Range<float>& range : c.ranges)
            ranges.PushBack(range);
        fresh.SetValidAngleRanges(ranges);
        std::vector<TargetCircling*> circlers;
        for (size_t i = 0; i < c.bearings.size(); ++i) {
            // The first three letters of the case name and the index, such as "two0", keep the
            // entity names apart, as all cases build in one world.
            const std::string name = std::string(c.name).substr(0, 3) + std::to_string(i);
            circlers.push_back(&Circler(name.c_str(), c.bearings[i]));
            ASSERT_TRUE(fresh.AddCircler(circlers.back(), nullptr));
        }
        std::vector<Arc> arcs = Arcs(fresh);
        // Rounding takes out the float error of the bearings and divisions, so that the pairs can
        // be compared exactly.
        for (Arc& arc : arcs)
            arc = Arc(std::round(arc.first), std::round(arc.second));
        EXPECT_EQ(arcs, c.arcs);
        // The circlers outlive this layout and each keeps a pointer to the one it joined, so they
        // leave before it goes out of scope.
        for (TargetCircling* circling : circlers)
            fresh.RemoveCircler(circling, nullptr);
    }
}

TEST_F(TargetCirclingTest, JoiningInsertsByBearingAndTellsTheListeners) {
    CountingListener first;
    CountingListener second;
    TargetCircling& a = Circler("A", 100.0f);
    TargetCircling& b = Circler("B", 200.0f);
    TargetCircling& c = Circler("C", 150.0f);
    ASSERT_TRUE(layout->AddCircler(&a, &first));
    ASSERT_TRUE(layout->AddCircler(&b, &second));
    ASSERT_TRUE(layout->AddCircler(&c, nullptr));
    // C goes in front of the last circler with a larger bearing (B).
    EXPECT_EQ(std::vector<const TargetCircling*>(layout->Circlers().begin(), layout->Circlers().end()),
              (std::vector<const TargetCircling*>{&a, &c, &b}));
    // Joining sets the current angle from where the circler stands.
    EXPECT_NEAR(c.currentAngle, 150.0f, 1e-3f);
    // A listener does not hear of the join it came with: the first misses A's, and the second
    // hears only of C's.
    EXPECT_EQ(first.changed, 2);  // told of B's and C's joins
    EXPECT_EQ(second.changed, 1);
    // Passing the listener takes it off together with its circler; the first one stays and is told
    // of the removal.
    layout->RemoveCircler(&b, &second);
    EXPECT_EQ(layout->Circlers().Count(), 2u);
    EXPECT_EQ(b.layout, nullptr);
    EXPECT_EQ(first.changed, 3);
    {
        // The copy brings the circlers A and C along, so a capacity of 2 is already full and B is
        // refused.
        TargetCirclingLayout copy(*layout);
        copy.capacity = 2;
        EXPECT_FALSE(copy.AddCircler(&b, nullptr));
    }
    EXPECT_EQ(first.destroyed, 1);  // the copy kept the listeners
    // The listeners are locals that die before the fixture's TearDown, so the layout must let go
    // of them here.
    layout->RemoveCircler(&a, &first);
    layout->RemoveCircler(&c, nullptr);
    EXPECT_EQ(layout->ListenerCount(), 0u);
}

TEST_F(TargetCirclingTest, GoalOffsetsDrawAsPredictedAndKeepToTheArc) {
    TargetCircling& a = Circler("A", 0.0f);
    ASSERT_TRUE(layout->AddCircler(&a, nullptr));
    // Alone on <0, 360>: the middle at 180, but at most 10 degrees a step.
    a.maxStrafeAngle = 10.0f;
    vec3 offset;
    bool relative = true;
    ASSERT_TRUE(a.ComputeGoalOffset(offset, relative));
    EXPECT_FALSE(relative);
    EXPECT_NEAR(a.currentAngle, 10.0f, 1e-4f);
    // Distance 10 plus the target's physics radius 1.
    EXPECT_NEAR(offset.x, std::sin(10.0f * 0.017453292f) * 11.0f, 1e-4f);
    EXPECT_NEAR(offset.z, std::cos(10.0f * 0.017453292f) * 11.0f, 1e-4f);

    // Without the limit and without strafing: the middle, and no draw.
    a.maxStrafeAngle = 360.0f;
    // The generator's index moves with each draw, so an unchanged index proves that nothing was
    // drawn.
    const uint32_t before = world->Random().GetIndex();
    ASSERT_TRUE(a.ComputeGoalOffset(offset, relative));
    EXPECT_FLOAT_EQ(a.currentAngle, 180.0f);
    EXPECT_EQ(world->Random().GetIndex(), before);

    a.distanceRange = Range<float>{5.0f, 9.0f};
    a.strafingAmount = 0.5f;
    // A copy, so predicting does not advance the world's generator. The draws must be taken in the
    // order the code takes them: distance first, then angle.
    RandomGenerator predicted = world->Random();
    // 5..9 from the range plus the target's radius of 1, so between 6 and 10.
    const float distance = 5.0f + 4.0f * RandomGenerator::UnitFloatFromDraw(predicted.Next()) + 1.0f;
    const float w = 360.0f * 0.5f;
    // The strafing width is half of the 360 degree arc, 180, centred on the middle: the angle
    // falls between 90 and 270.
    const float angle = 180.0f + RandomGenerator::FloatInRangeFromDraw(0.0f, w, predicted.Next()) - w / 2.0f;
    ASSERT_TRUE(a.ComputeGoalOffset(offset, relative));
    EXPECT_FLOAT_EQ(a.currentAngle, angle);
    EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.z * offset.z), distance, 1e-4f);
    // Exactly two draws were used; one more or fewer would shift every later draw in the world.
    EXPECT_EQ(world->Random().GetIndex(), predicted.GetIndex());
    layout->RemoveCircler(&a, nullptr);
    // Once off the layout, a circler has no arc and so no goal.
    EXPECT_FALSE(a.ComputeGoalOffset(offset, relative));
}

class CircleActions : public TargetCirclingTest {
protected:
    // A circler with a navigation running circle under a root action.
    Entity* Start(const char* name, const vec3& position, CircleMeleeTargetAction*& circle) {
        Entity* entity = MakeAttacker(name, position);
        auto* nav = new test::ScriptedNavigation();
        EXPECT_TRUE(entity->AddComponent(nav));
        navs.push_back(nav);
        // The root is not handed to the controller, only owned by it in name through SetOwner; the
        // fixture ticks it and deletes it.
        auto* root = new Action();
        root->SetOwner(entity->GetCachedComponent(kEntityCache_Controller));
        circle = new CircleMeleeTargetAction(reservation->GetEntity());
        root->AddChild(circle);
        roots.push_back(root);
        return entity;
    }
    void Tick() {
        // World passes first, then navigation, then actions, so an action sees a path completed in
        // the same tick.
        world->TickPasses();
        for (test::ScriptedNavigation* nav : navs)
            nav->UpdateMove(SimWorld::kBaseStep);
        for (Action* root : roots)
            root->Tick(SimWorld::kBaseStep);
    }
    void TearDown() override {
        // The actions go before the base tear-down, while their owners and target still exist.
        for (Action* root : roots)
            delete root;
        TargetCirclingTest::TearDown();
    }
    static size_t Paths() {
        return test::CallsStartingWith(test::ServiceCalls(), {"CoNavigation::PathToEntity"}).size();
    }
    std::vector<Action*> roots;
    std::vector<test::ScriptedNavigation*> navs;
};

TEST_F(CircleActions, ACircleAtCapacityFailsAtOnce) {
    // Roots tick in the order they were started, so A and B take both places and C finds none.
    layout->capacity = 2;
    CircleMeleeTargetAction* circles[3];
    Start("A", vec3(5, 0, 0), circles[0]);
    Start("B", vec3(-5, 0, 0), circles[1]);
    Start("C", vec3(0, 0, 5), circles[2]);
    Tick();
    EXPECT_EQ(layout->Circlers().Count(), 2u);
    EXPECT_EQ(roots[2]->FirstChild(), nullptr);  // the failed circle was popped
    EXPECT_NE(roots[0]->FirstChild(), nullptr);
}

TEST_F(CircleActions, AnInvalidTargetFailsTheTickOrEndsTheThink) {
    CircleMeleeTargetAction* circle = nullptr;
    Entity* a = Start("A", vec3(5, 0, 0), circle);
    Tick();
    ASSERT_EQ(circle->GetStatus(), Action::InProgress);
    auto* controller = static_cast<test::TestAIController*>(a->GetCachedComponent(kEntityCache_Controller));
    controller->acceptsTargets = false;
    // Called directly to see each status by itself: the same refusal fails a tick but lets a think
    // succeed. The Tick below then lets the root act on it.
    EXPECT_EQ(circle->OnTick(SimWorld::kBaseStep), Action::Failed);
    EXPECT_EQ(circle->OnThink(SimWorld::kBaseStep), Action::Succeeded);
    Tick();
    EXPECT_EQ(layout->Circlers().Count(), 0u);  // deactivated and taken off
}

TEST_F(CircleActions, BeyondTheCatchupDistanceACirclerMovesAtEveryThink) {
    struct Case {
        const char* name;
        vec3 at;
        bool waits;
        size_t minPaths, maxPaths;  // in one second after the first path
    };
    // The near circler waits out its strafe timer (2 s at least); the far
    // one paths again after every completed path.
    const Case cases[] = {{"Near", vec3(5, 0, 0), true, 0, 0}, {"Far", vec3(300, 0, 0), false, 10, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CircleMeleeTargetAction* circle = nullptr;
        Start(c.name, c.at, circle);
        Tick();
        // Drops the path made by the first tick, so that only the following second is counted.
        test::ServiceCalls().clear();
        for (int i = 0; i < 30; ++i)
            Tick();
        EXPECT_EQ(circle->IsWaiting(), c.waits);
        // Thirty ticks make the second. Between 10 and 30 paths means one at least every three
        // ticks on average and no more than one a tick.
        EXPECT_GE(Paths(), c.minPaths);
        EXPECT_LE(Paths(), c.maxPaths);
        // Takes this case's root and navigation out of the lists, so the next case ticks only its
        // own.
        delete roots.back();
        roots.pop_back();
        navs.pop_back();
    }
}

TEST(PositionClusters, PointsJoinTheFirstNearMeanWithWeights) {
    // The limit is a squared distance, hence 2 units for 4.0.
    PositionClusters clusters(4.0f);  // joining within 2 units
    clusters.Add(vec3(0, 0, 0));
    clusters.Add(vec3(2, 0, 0));   // mean (1, 0, 0), 1 from the point: joins
    clusters.Add(vec3(10, 0, 0));  // too far: a cluster of its own
    clusters.Add(vec3(1, 0, 3));   // the candidate mean (1, 0, 1) is 2 away: not strictly nearer
    clusters.Add(vec3(4, 0, 0));   // (1 x 2 + 4) / 3 = 2, 2 away: a new one too
    // The last point fits no other cluster either: with (10, 0, 0) the mean would be 3 away, and
    // with (1, 0, 3) about 2.12.
    ASSERT_EQ(clusters.Clusters().Count(), 4u);
    // Points that were tried and refused leave the mean and the count as they were.
    EXPECT_EQ(clusters.Clusters()[0].mean, vec3(1, 0, 0));
    EXPECT_EQ(clusters.Clusters()[0].count, 2.0f);
    clusters.Add(vec3(1.5f, 0, 0));  // joins the first: (2 + 1.5) / 3
    EXPECT_NEAR(clusters.Clusters()[0].mean.x, 3.5f / 3.0f, 1e-6f);
    EXPECT_EQ(clusters.Clusters()[0].count, 3.0f);
}

}  // namespace
}  // namespace Yx
