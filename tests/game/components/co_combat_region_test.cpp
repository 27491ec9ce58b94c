// The combat region: the area test, the bits it sets and clears, their free
// list per world, and the achievement.
#include "game/components/co_combat_region.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/ai/co_combat_reservation.h"
#include "game/ai/test_reservation_fixture.h"
#include "profile/game_profile.h"

namespace Yx {
namespace {

// Stands in as the current achievement tracker for as long as it lives and keeps the ids reported
// to it, in order; the progress values are dropped.
class RecordingTracker : public OxilAchievementTracker {
public:
    // Set hands back the tracker it replaces. Keeping that one lets the destructor reinstate it
    // when the test body ends, which is before TearDown runs.
    RecordingTracker() : m_previous(Set(this)) {}
    ~RecordingTracker() override { Set(m_previous); }
    bool UpdateProgress(int32_t achievement, float value) override {
        reports.push_back(achievement);
        return true;
    }
    std::vector<int32_t> reports;

private:
    OxilAchievementTracker* m_previous;
};

// The query is installed as a plain function pointer and can't capture the fixture, so the player
// it answers with sits in a global. It is null unless a test sets it, and TearDown clears it so
// that no later test sees an entity of an earlier world.
Entity* g_localPlayer = nullptr;
Entity* LocalPlayer() { return g_localPlayer; }

// Swaps in the local player query around each test and builds regions and targets in the fixture's
// world. Bits and masks are compared after TickPasses, which lets the regions test the targets'
// positions.
class CombatRegion : public test::ReservationFixture {
protected:
    void SetUp() override {
        ReservationFixture::SetUp();
        m_previousQuery = CoCombatRegion::SetLocalPlayerQuery(&LocalPlayer);
    }
    void TearDown() override {
        g_localPlayer = nullptr;
        CoCombatRegion::SetLocalPlayerQuery(m_previousQuery);
        ReservationFixture::TearDown();
    }

    // A region over the square [x0, x0 + 10] x [0, 10] (two triangles) up to
    // height 5.
    CoCombatRegion* MakeRegion(const char* name, float x0) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* region = new CoCombatRegion();
        EXPECT_TRUE(entity->AddComponent(region));
        Array<CoCombatRegion::Triangle> triangles;
        // Corners are x, z pairs. With x0 = 0 the triangles are (0,0) (10,0) (10,10) and (0,0)
        // (10,10) (0,10), sharing the diagonal x = z. Height comes only from the box below, y from
        // -1 to 5.
        triangles.PushBack({x0, 0, x0 + 10, 0, x0 + 10, 10});
        triangles.PushBack({x0, 0, x0 + 10, 10, x0, 10});
        region->SetArea(triangles, Box3(vec3(x0, -1, 0), vec3(x0 + 10, 5, 10)));
        return region;
    }
    CoCombatReservation* Target(const char* name, const vec3& at) {
        return MakeTarget([](CoCombatReservation& r) { r.numSlots = 2; }, 1.0f, at, Box3(), name);
    }
    // Takes the region off its entity and deletes it, so the pointer is dead afterwards. A failed
    // removal returns from here before the delete.
    static void Remove(CoCombatRegion* region) {
        Entity* entity = region->GetEntity();
        ASSERT_TRUE(entity->RemoveComponent(region));
        delete region;
    }

    CoCombatRegion::LocalPlayerQuery m_previousQuery = nullptr;
};

TEST_F(CombatRegion, TheAreaTestCountsEdgesAndKeepsToTheBounds) {
    CoCombatRegion* region = MakeRegion("Region", 0.0f);
    struct Case {
        vec3 at;
        bool inside;
    };
    // The last two points at x 5, z 5 differ only in height: 6 is over the box's top of 5, while
    // -1 is exactly its bottom and still counts.
    const Case cases[] = {
        {vec3(5, 0, 2), true},       {vec3(5, 0, 5), true},   // on the shared diagonal
        {vec3(10, 0, 10), true},     {vec3(0, 0, 3), true},   // a corner, an edge
        {vec3(10.01f, 0, 5), false}, {vec3(5, 6, 5), false},  // beside, above the box
        {vec3(5, -1, 5), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(region->Contains(c.at), c.inside) << c.at.x << " " << c.at.y << " " << c.at.z;
}

// Left spans x 0 to 10 and Right 5 to 15, so x = 2 is in Left only, x = 7 in both and x = 30 in
// neither.
TEST_F(CombatRegion, RegionsSetAndClearTheirOwnBits) {
    CoCombatRegion* left = MakeRegion("Left", 0.0f);
    CoCombatRegion* right = MakeRegion("Right", 5.0f);
    ASSERT_NE(left->RegionBit(), right->RegionBit());
    CoCombatReservation* a = Target("A", vec3(2, 0, 2));
    CoCombatReservation* both = Target("Both", vec3(7, 0, 2));
    CoCombatReservation* out = Target("Out", vec3(30, 0, 2));
    world->TickPasses();
    EXPECT_EQ(a->GetRegionMask(), left->RegionBit());
    EXPECT_EQ(both->GetRegionMask(), left->RegionBit() | right->RegionBit());
    EXPECT_EQ(out->GetRegionMask(), 0u);
    // Moving out clears the bit; the reservation hears of it on its tick.
    MoveTo(a->GetEntity(), vec3(2, 8, 2));
    // At y = 8 the target is above the box, though its x and z still lie in the triangles; height
    // alone takes it out.
    world->TickPasses();
    EXPECT_EQ(a->GetRegionMask(), 0u);

    // Read before Remove, which deletes the region. No pass runs between the removal and the mask
    // checks, so the removal itself must clear the bit.
    const uint32_t rightBit = right->RegionBit();
    Remove(right);
    EXPECT_EQ(both->GetRegionMask(), left->RegionBit());
    EXPECT_TRUE(both->IsRegionChanged());
    EXPECT_EQ(MakeRegion("Again", 20.0f)->RegionBit(), rightBit);  // the freed bit, reused
}

TEST_F(CombatRegion, BitsDependOnlyOnTheCurrentGame) {
    std::vector<uint32_t> games[2];
    for (int game = 0; game < 2; ++game) {
        std::vector<CoCombatRegion*> regions;
        for (const char* name : {"R0", "R1", "R2"})
            regions.push_back(MakeRegion(name, 0.0f));
        for (CoCombatRegion* region : regions)
            games[game].push_back(region->RegionBit());
        // The first game ends with its regions removed in another order than
        // they came (as the level unloads them).
        Remove(regions[1]);
        // Resetting first destroys the old world before the next one is constructed; assigning
        // alone would have both alive for a moment.
        world.reset();
        world = std::make_unique<test::ReservationWorld>();
    }
    EXPECT_EQ(games[0], (std::vector<uint32_t>{1u, 2u, 4u}));
    EXPECT_EQ(games[0], games[1]);
}

// The regions that use up the bits lie at x 100 to 110, far from the target at x = 2. Only the
// extra region covers it, so a zero mask shows that a region without a bit marks nothing.
TEST_F(CombatRegion, A33rdRegionGetsNoBitAndMarksNothing) {
    for (uint32_t i = 0; i < CoCombatRegion::kRegionBits; ++i)
        MakeRegion("Many", 100.0f);
    CoCombatRegion* extra = MakeRegion("Extra", 0.0f);
    EXPECT_EQ(extra->RegionBit(), 0u);
    CoCombatReservation* a = Target("A", vec3(2, 0, 2));
    world->TickPasses();
    EXPECT_EQ(a->GetRegionMask(), 0u);
}

TEST_F(CombatRegion, TheAchievementIsReportedOnceForTheLocalPlayerOnly) {
    RecordingTracker tracker;
    CoCombatRegion* region = MakeRegion("Region", 0.0f);
    region->achievementID = AchievementIDTypes(16);
    CoCombatReservation* player = Target("Player", vec3(2, 0, 2));
    region->SetAchievementEntity(player->GetEntity());
    // The player already stands inside the region, so only the null local player holds the report
    // back.
    world->TickPasses();
    EXPECT_TRUE(tracker.reports.empty());  // another machine's player
    g_localPlayer = player->GetEntity();
    // Three passes with the player still inside must add a single report, not one per pass.
    for (int i = 0; i < 3; ++i)
        world->TickPasses();
    EXPECT_EQ(tracker.reports, (std::vector<int32_t>{16}));
    EXPECT_TRUE(region->IsAchievementReported());
    EXPECT_EQ(int32_t(region->achievementID), 16);  // the Game-world field stays as read
}

}  // namespace
}  // namespace Yx
