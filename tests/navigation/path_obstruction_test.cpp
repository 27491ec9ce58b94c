/*
 * Checks the life of a path obstruction, from an outline of points to a record that patches hold.
 * Create returns a handle to a record that is only pending; ApplyChanges makes it active and puts
 * it on the patches within reach, and RequestRemoval queues the way back, which the next
 * ApplyChanges carries out. Between those calls the tests read the queue counts, the trace lines
 * and the record behind the handle. The later fixtures work through a component, which builds its
 * outline from named points or a physics body, and through a script function that switches the
 * component.
 */
#include "navigation/path_obstruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/co_path_obstruction.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "path_request_fixtures.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

namespace {

using test::NavTraceLines;

// The lines of the trace about obstructions.
std::vector<std::string> ObstructionLines(const NavTraceLines& trace) {
    // Keeps the lines in the order they were traced, so a test can compare a whole sequence of
    // events and not just their presence.
    std::vector<std::string> out;
    for (const std::string& line : trace.lines)
        if (line.find("path obstruction") != std::string::npos)
            out.push_back(line);
    return out;
}

// A segment is a start and an extent: {3, 1, 4, 0} runs from (3, 1) to (7, 1) and starts 1 away
// from the box's edge at x = 2. {-3, 1, 2, 0} ends at (-1, 1), 1 short of the edge at x = 0. In
// the last row the segment does cross the box, but a rectangle clear of the box's bounds rules out
// a hit.
TEST(SegmentHitsObstruction, EdgesWithinTheRadiusAheadOrNot) {
    const vec3 square[4] = {vec3(0, 0, 0), vec3(2, 0, 0), vec3(2, 0, 2), vec3(0, 0, 2)};
    const PathObstruction box(square, 4, true);
    const NavRect everywhere{-10, -10, 10, 10};
    const struct {
        Segment2 segment;
        NavRect rectangle;
        float radius;
        bool ahead;
        bool hit;
    } cases[] = {
        {{3, 1, 4, 0}, everywhere, 0.5f, false, false},     // 1 away, radius 0.5
        {{3, 1, 4, 0}, everywhere, 1.0f, false, true},      // exactly at the radius
        {{3, 1, 4, 0}, everywhere, 1.0f, true, false},      // the box lies behind the start
        {{-3, 1, 2, 0}, everywhere, 1.0f, true, true},      // ahead
        {{-1, 1, 4, 0}, everywhere, 0.0f, false, true},     // through it
        {{-1, 1, 4, 0}, {5, 5, 6, 6}, 0.0f, false, false},  // the rectangle misses the bounds
    };
    for (const auto& c : cases) {
        // Labels a failure with a number built from the row: the third one gives 3 + 10 + 100 =
        // 113.
        SCOPED_TRACE(c.segment.x + c.radius * 10.0f + (c.ahead ? 100.0f : 0.0f));
        EXPECT_EQ(SegmentHitsObstruction(c.rectangle, c.segment, box, c.radius, c.ahead), c.hit);
    }
}

// The manager is fetched once MakeWorld has run. A null one is a fatal failure in SetUp, after
// which GoogleTest skips the test body, so the tests use the pointer without checking it.
class PathObstructionManagerTest : public test::PathRequestFixture {
protected:
    void SetUp() override {
        test::PathRequestFixture::SetUp();
        MakeWorld();
        manager = PathObstructionManager::Get();
        ASSERT_NE(manager, nullptr);
    }
    // A square of side 2 with its corner at world (x, z).
    PathObstructionHandle Square(float x, float z, bool hard = true) {
        const vec3 points[4] = {vec3(x, 0, z), vec3(x + 2, 0, z), vec3(x + 2, 0, z + 2), vec3(x, 0, z + 2)};
        return manager->Create(points, 4, hard);
    }
    // Patches of every tile that hold obstructions.
    static uint32_t ObstructedPatches() {
        uint32_t count = 0;
        for (const HLGTile* tile : HighLevelGraph::RegisteredTiles())
            count += tile->ObstructedPatches().Count();
        return count;
    }

    PathObstructionManager* manager = nullptr;
};

// A record that was never applied has nothing to undo on the patches, so its removal takes it from
// the activation queue straight to the destruction queue.
TEST_F(PathObstructionManagerTest, CreatedAndRemovedInOneTickLeavesNoTrace) {
    NavTraceLines trace;
    const vec3 at = CellCentre(0, 0, 30, 30);
    const PathObstructionHandle handle = Square(at.x, at.z);
    ASSERT_NE(manager->Resolve(handle), nullptr);
    manager->RequestRemoval(handle);
    // A repeated request must not queue the record twice; the count of 1 below depends on it.
    manager->RequestRemoval(handle);
    EXPECT_EQ(manager->PendingActivations(), 0u);
    EXPECT_EQ(manager->PendingDestructions(), 1u);
    EndTick();
    // No activation line may appear: the end of the tick destroys the record without ever having
    // put it on a patch.
    EXPECT_EQ(ObstructionLines(trace), (std::vector<std::string>{"Destroying path obstruction: false \n"}));
    EXPECT_EQ(ObstructedPatches(), 0u);
    EXPECT_EQ(manager->RecordCount(), 0u);
    EXPECT_EQ(manager->Resolve(handle), nullptr);
}

// Follows one record through both directions. The link is kept on two sides, the record's list of
// patches and each tile's list of obstructed patches, so both counts have to agree at 4.
TEST_F(PathObstructionManagerTest, ApplyingTakesThePatchesWithinReachAndRemovingGivesThemBack) {
    NavTraceLines trace;
    // Near the corner where the four patches of tile (0, 0) meet.
    const vec3 at = CellCentre(0, 0, 29, 29);
    const PathObstructionHandle handle = Square(at.x, at.z);
    manager->ApplyChanges();
    PathObstruction* record = manager->Resolve(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->IsActive());
    EXPECT_EQ(record->Patches().Count(), 4u);
    EXPECT_EQ(ObstructedPatches(), 4u);
    EXPECT_EQ(ObstructionLines(trace), (std::vector<std::string>{"Activating path obstruction: 0x00000004 \n"}));

    // Active: queued for deactivation, once.
    manager->RequestRemoval(handle);
    manager->RequestRemoval(handle);
    EXPECT_EQ(manager->PendingDeactivations(), 1u);
    // One call does both steps: it takes the record off its patches and then destroys it, as the
    // order of the last two trace lines shows.
    manager->ApplyChanges();
    EXPECT_EQ(ObstructionLines(trace),
              (std::vector<std::string>{"Activating path obstruction: 0x00000004 \n",
                                        "Deactivating path obstruction \n", "Destroying path obstruction: false \n"}));
    EXPECT_EQ(ObstructedPatches(), 0u);
    // The stale handle names nothing, and its removal does nothing.
    EXPECT_EQ(manager->Resolve(handle), nullptr);
    manager->RequestRemoval(handle);
    manager->RequestRemoval(PathObstructionHandle());
    // Neither a stale handle nor a null one may reach a queue; a sum of 0 covers both.
    EXPECT_EQ(manager->PendingDeactivations() + manager->PendingDestructions(), 0u);
    // A new record reuses the slot with a new generation.
    const PathObstructionHandle again = Square(at.x, at.z);
    // The index alone would let the old handle name the new record. The changed generation is what
    // tells them apart.
    EXPECT_EQ(again.index, handle.index);
    EXPECT_NE(again.generation, handle.generation);
}

TEST_F(PathObstructionManagerTest, QueriesSeeActiveRecordsInSlotOrder) {
    // A two-point outline: a wall there and back along x.
    const vec3 a = CellCentre(0, 0, 10, 10, 0.0f);
    const vec3 pair[2] = {a, a + vec3(6, 0, 0)};
    const PathObstructionHandle wall = manager->Create(pair, 2, false);
    const PathObstructionHandle box = Square(a.x + 20, a.z);
    // Runs from z - 2 to z + 2 at x + 3, so it cuts the wall halfway along its 6 units. The wall
    // is soft, and still counts as blocking.
    const Segment2 across{a.x + 3, a.z - 2, 0, 4};
    EXPECT_FALSE(manager->SegmentBlocked(across, 0.0f));  // not applied yet
    manager->ApplyChanges();
    EXPECT_TRUE(manager->SegmentBlocked(across, 0.0f));
    // Parallel to the wall at a distance of 2: a radius of 1.5 falls short, and 2.0 just reaches
    // it.
    const Segment2 beside{a.x, a.z + 2, 6, 0};
    EXPECT_FALSE(manager->SegmentBlocked(beside, 1.5f));
    EXPECT_TRUE(manager->SegmentBlocked(beside, 2.0f));

    Array<PathObstructionHandle> found(kMEMTAG_Navigation);
    // The box is 20 units along x and starts at the wall's z, so this rectangle meets both bounds.
    manager->QueryRect(NavRect{a.x - 1, a.z - 1, a.x + 30, a.z + 1}, found);
    ASSERT_EQ(found.Count(), 2u);
    EXPECT_EQ(found[0], wall);
    EXPECT_EQ(found[1], box);
    // The wall's slot is reused by a later record, which comes first.
    manager->RequestRemoval(wall);
    // The removal has to be applied before the next Create, or the wall's slot would still be
    // taken and the new record would not come ahead of the box.
    manager->ApplyChanges();
    const PathObstructionHandle later = Square(a.x + 10, a.z);
    manager->ApplyChanges();
    found.Clear();
    manager->QueryRect(NavRect{a.x - 1, a.z - 1, a.x + 30, a.z + 1}, found);
    ASSERT_EQ(found.Count(), 2u);
    EXPECT_EQ(found[0], later);
    EXPECT_EQ(found[1], box);
    // Touching counts.
    found.Clear();
    // This rectangle shares just one corner with the box, the point (a.x + 22, a.z + 2).
    manager->QueryRect(NavRect{a.x + 22, a.z + 2, a.x + 23, a.z + 3}, found);
    EXPECT_EQ(found.Count(), 1u);
}

// Active records outlive a tile's deactivation. The patch and the record drop each other, the
// record stays resolvable, and activating the tile joins them again without a call to ApplyChanges
// here.
TEST_F(PathObstructionManagerTest, ATileActivatedLaterTakesTheActiveRecords) {
    const vec3 at = CellCentre(1, 0, 10, 10);
    const PathObstructionHandle handle = Square(at.x, at.z);
    manager->ApplyChanges();
    // Held across Deactivate and Activate below, so the same patch object is looked at before and
    // after.
    TerrainPatch& patch = *At(1, 0)->GridPatch(0, 0);
    ASSERT_NE(patch.Obstructions(), nullptr);
    Deactivate(1, 0);
    EXPECT_EQ(patch.Obstructions(), nullptr);
    EXPECT_TRUE(manager->Resolve(handle)->Patches().IsEmpty());
    ASSERT_TRUE(Activate(1, 0));
    ASSERT_NE(patch.Obstructions(), nullptr);
    EXPECT_EQ(manager->Resolve(handle)->Patches().Count(), 1u);
    EXPECT_EQ(manager->Resolve(handle)->Patches()[0], patch.GetHandle());
}

// One NaN coordinate refuses the whole outline, and so does an outline without points; the caller
// gets a null handle. Too many points are no reason to refuse: the outline is cut to kMaxPoints.
TEST_F(PathObstructionManagerTest, UntrustedOutlinesAreRefusedOrCut) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const vec3 bad[3] = {vec3(0, 0, 0), vec3(nan, 0, 1), vec3(1, 0, 1)};
    EXPECT_TRUE(manager->Create(bad, 3, true).IsNull());
    EXPECT_TRUE(manager->Create(nullptr, 0, true).IsNull());
    std::vector<vec3> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(vec3(float(i), 0, float(i % 2)));
    const PathObstructionHandle cut = manager->Create(many.data(), uint32_t(many.size()), true);
    ASSERT_NE(manager->Resolve(cut), nullptr);
    EXPECT_EQ(manager->Resolve(cut)->Points().Count(), PathObstruction::kMaxPoints);
}

class CoPathObstructionTest : public PathObstructionManagerTest {
protected:
    // The entities go first, while the world and the manager of the base fixture still exist,
    // because destroying an entity with an obstruction component asks the manager to remove its
    // record.
    void TearDown() override {
        domain.DestroyEntities();
        game.world.ProcessDestroyList();
        PathObstructionManagerTest::TearDown();
    }
    Entity* Point(const char* name, const vec3& at) {
        Entity* entity = Entity::Create(Name::Intern(name), &game.world, &domain);
        entity->SetName(Name::Intern(name));  // found by name in its world
        auto* transform = new CoTransform;
        // EXPECT and not ASSERT: GoogleTest's fatal assertions return without a value, which does
        // not compile in a function that returns a pointer.
        EXPECT_TRUE(entity->AddComponent(transform));
        transform->SetAbsPosition(at);
        return entity;
    }
    Domain domain{Name::Intern("PathObstructionDomain")};
};

TEST_F(CoPathObstructionTest, AnOutlineOfNamedPointsInTheOwnersWorld) {
    const vec3 a = CellCentre(0, 0, 10, 10, 0.0f);
    Point("ObstructionA", a);
    Point("ObstructionB", a + vec3(4, 0, 0));
    Point("ObstructionC", a + vec3(4, 0, 4));
    Entity* owner = Entity::Create(Name::Intern("Obstructor"), &game.world, &domain);
    auto* component = new CoPathObstruction;
    // The names have to be in place before AddComponent, which activates the component and looks
    // them up. "Missing" matches no entity and is skipped, leaving A, B and C in their order as
    // the three points.
    for (const char* name : {"ObstructionA", "ObstructionB", "Missing", "ObstructionC"})
        component->ObstructionPointNames().PushBack(Name::Intern(name));
    component->SetHardObstruction(false);
    ASSERT_TRUE(owner->AddComponent(component));
    // Activated when added: a record pending, of the points found.
    EXPECT_TRUE(component->IsActive());
    const PathObstruction* record = manager->Resolve(component->Obstruction());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(component->ObstructionPoints().Count(), 3u);
    ASSERT_EQ(record->Points().Count(), 3u);
    EXPECT_EQ(record->Points()[1], a + vec3(4, 0, 0));
    EXPECT_FALSE(record->IsHard());
    manager->ApplyChanges();
    EXPECT_TRUE(record->IsActive());
    // Switching it off queues the removal.
    component->SetActive(false);
    // The record was already applied, so it waits in the deactivation queue; a pending one would
    // go to the destruction queue, as at the end of this test.
    EXPECT_EQ(manager->PendingDeactivations(), 1u);
    manager->ApplyChanges();
    EXPECT_EQ(manager->Resolve(component->Obstruction()), nullptr);
    // Removed with the entity: nothing more to remove.
    component->SetActive(true);
    // Switching on again creates a fresh record, since the earlier one no longer resolves.
    EXPECT_EQ(manager->PendingActivations(), 1u);
    // Destroying the owner has to withdraw its pending record. The component is not touched after
    // the destroy list has run.
    owner->Destroy();
    game.world.ProcessDestroyList();
    EXPECT_EQ(manager->PendingActivations(), 0u);
    EXPECT_EQ(manager->PendingDestructions(), 1u);
}

// With UsePhysics set, the outline comes from the body's box, so the component stays inactive and
// creates no record until a body joins the entity. The order of the two AddComponent calls is the
// point of the test.
TEST_F(CoPathObstructionTest, UsePhysicsWaitsForTheBody) {
    Entity* owner = Entity::Create(Name::Intern("Crate"), &game.world, &domain);
    auto* component = new CoPathObstruction;
    component->SetUsePhysics(true);
    ASSERT_TRUE(owner->AddComponent(component));
    EXPECT_FALSE(component->IsActive());
    EXPECT_EQ(manager->RecordCount(), 0u);
    auto* body = new test::BodilessPhysics;
    // Half extents of 1 along x and 2 along z; the difference makes the quarter turn visible in
    // the bounds, which become 2 along x and 1 along z.
    body->box = Box3{vec3(-1, 0, -2), vec3(1, 3, 2)};
    const vec3 at = CellCentre(0, 0, 12, 12, 100.0f);
    // Position and orientation are set before the body is added, as the outline is taken at that
    // moment.
    body->SetAbsPosition(at);
    // A quarter turn about y: the box's x extent lies along z.
    body->SetAbsOrientation(quat(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    ASSERT_TRUE(owner->AddComponent(body));
    EXPECT_TRUE(component->IsActive());
    const PathObstruction* record = manager->Resolve(component->Obstruction());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->Points().Count(), 4u);
    // The bottom face's corners, (max x, max z) first, turned and placed.
    EXPECT_NEAR(record->Bounds().minX, at.x - 2.0f, 1e-4f);
    EXPECT_NEAR(record->Bounds().maxX, at.x + 2.0f, 1e-4f);
    EXPECT_NEAR(record->Bounds().minZ, at.z - 1.0f, 1e-4f);
    EXPECT_NEAR(record->Bounds().maxZ, at.z + 1.0f, 1e-4f);
    // The box spans y from 0 to 3 above the body's position, so at.y means the bottom face; the
    // top would give at.y + 3.
    EXPECT_NEAR(record->Points()[0].y, at.y, 1e-4f);
}

TEST(CoPathObstruction, AttributesInDeclarationOrder) {
    const AttributeList& list = CoPathObstruction::GetAttributeList();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.Count(); ++i)
        names.push_back(list[i]->GetName().CStr());
    // The component's own attributes are the last five of the list, so anything ahead of them is
    // not checked.
    const std::vector<std::string> own(names.end() - 5, names.end());
    EXPECT_EQ(own, (std::vector<std::string>{"StartActive", "HardObstruction", "UsePhysics", "ObstructionPoints",
                                             "ObstructionPointNames"}));
    // The description carries runs of 24 spaces inside its text, and the comparison is exact.
    // Count() - 4 picks HardObstruction, the second of the last five.
    const std::string blanks(24, ' ');
    EXPECT_EQ(std::string(list[list.Count() - 4]->Description().CStr()),
              "A 'hard' obstruction will actually prevent movement through it." + blanks +
                  "A soft obstruction will only make the path cost more expensive," + blanks +
                  "making it more likely to be avoided.");
}

class PathObstructionScripts : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        EntityWorld::Register(&world);  // its names are found
    }
    // The entities are destroyed while the world is still registered; unregistering comes last.
    void TearDown() override {
        domain.DestroyEntities();
        world.ProcessDestroyList();
        EntityWorld::Unregister(&world);
    }
    // Declared before the domain, so C++ destroys it after the domain.
    EntityWorld world{WORLD_Debug};
    Domain domain{Name::Intern("PathObstructionScripts")};
};

// The call acts on exactly two arguments, an entity or its name and a value for the state. With
// one or three arguments, an entity without the component, nil, or an unknown name, it changes
// nothing.
TEST_F(PathObstructionScripts, SetDynamicPathObstructionActiveWithExactlyTwoArguments) {
    Entity* entity = Entity::Create(Name::Intern("Gate"), &world, &domain);
    auto* component = new CoPathObstruction;
    // Starts switched off, so the check after the refused calls would notice if the three-argument
    // one had switched it on.
    component->SetStartActive(false);
    ASSERT_TRUE(entity->AddComponent(component));
    Entity* plain = Entity::Create(Name::Intern("Plain"), &world, &domain);
    LuaPushObject(L, entity);
    // lua_setglobal pops the pushed object, which leaves the stack as it was.
    lua_setglobal(L, "gate");
    LuaPushObject(L, plain);
    lua_setglobal(L, "plain");
    ExpectResults({
        {"return game.SetDynamicPathObstructionActive(gate)", ""},
        {"return game.SetDynamicPathObstructionActive(gate, true, 1)", ""},
        {"return game.SetDynamicPathObstructionActive(plain, true)", ""},
        {"return game.SetDynamicPathObstructionActive(nil, true)", ""},
        {"return game.SetDynamicPathObstructionActive('Nobody', true)", ""},
    });
    EXPECT_FALSE(component->IsActive());
    // The state follows Lua's truth rules: 1 counts as true. A nil written out still counts as the
    // second argument, so the call further down switches the component off and is not refused for
    // having too few.
    EXPECT_EQ(Run("return game.SetDynamicPathObstructionActive(gate, 1)"), "");
    EXPECT_TRUE(component->IsActive());
    EXPECT_EQ(Run("return game.SetDynamicPathObstructionActive(gate, nil)"), "");
    EXPECT_FALSE(component->IsActive());
    // By the entity's name.
    entity->SetName(Name::Intern("Gate"));
    EXPECT_EQ(Run("return game.SetDynamicPathObstructionActive('Gate', true)"), "");
    EXPECT_TRUE(component->IsActive());
}

}  // namespace
}  // namespace Yx
