#include "physics/components/region_listener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "physics/components/kit_world_fixture.h"

namespace Yx {
namespace {

using test::Log;
using test::TraceText;

// Logs "+name" per entered and "-name" per left entity.
struct Target : IPhysicsEventListener {
    void OnRegionEvents(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& left) override {
        for (const TrackedEntry& entry : entered)
            log.push_back("+" + Name(entry));
        for (const TrackedEntry& entry : left)
            log.push_back("-" + Name(entry));
    }
    static std::string Name(const TrackedEntry& entry) {
        const Entity* entity = entry.entity.Peek();
        return entity != nullptr ? entity->CStr() : "";
    }
    Log log;
};

Log Names(const Array<TrackedEntry>& entries) {
    Log names;
    for (const TrackedEntry& entry : entries)
        names.push_back(Target::Name(entry));
    return names;
}

class RegionListenerTest : public test::KitWorldTest {
protected:
    std::unique_ptr<RegionListener> BoxRegion(const vec3& position = vec3()) {
        return std::make_unique<RegionListener>(1, position, Box3(vec3(-2, -2, -2), vec3(2, 2, 2)), *world);
    }
};

// An entry and an exit of one entity within one update cancel either way
// round; names come in descending order, traced one line each.
TEST_F(RegionListenerTest, ReportsEntriesAndExitsOncePerUpdateByName) {
    auto region = BoxRegion();
    Target target;
    region->AddEventListener(&target);
    TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);

    PkWorldObject* a = AddBody("a", vec3(0.5f, 0, 0));
    AddBody("b", vec3(-0.5f, 0, 0));
    trace.lines.clear();
    region->Dispatch();
    EXPECT_EQ(target.log, (Log{"+b", "+a"}));
    EXPECT_EQ(trace.lines, "regionListener added b \nregionListener added a \n");

    target.log.clear();
    PkWorldObject* c = AddBody("c", vec3(1, 1, 1));
    Kit().RemoveObject(c);  // in and out
    a->AddReference();
    Kit().RemoveObject(a);  // out and back in
    Kit().AddObject(a);
    a->RemoveReference();
    region->Dispatch();
    EXPECT_EQ(target.log, Log{});
    EXPECT_TRUE(region->GetEntered().IsEmpty());
    EXPECT_TRUE(region->GetLeft().IsEmpty());

    Kit().RemoveObject(a);
    region->Dispatch();
    EXPECT_EQ(target.log, Log{"-a"});

    // Muted or without targets nothing is recorded, but the overlaps are
    // marked changed.
    target.log.clear();
    region->SetMuted(true);
    AddBody("d", vec3());
    region->Dispatch();
    region->SetMuted(false);
    region->RemoveEventListener(&target);
    region->Collect();
    EXPECT_FALSE(region->AreOverlapsDirty());
    AddBody("e", vec3());
    EXPECT_TRUE(region->AreOverlapsDirty());
    EXPECT_TRUE(region->GetEntered().IsEmpty());
    EXPECT_EQ(target.log, Log{});
    SetSyncTraceSink(previous);
}

// Collect drops a second body of one entity and sorts by name hash, then
// text, both descending; an unchanged box region keeps its array.
TEST_F(RegionListenerTest, CollectRemovesDuplicatesAndSortsByNameHash) {
    auto region = BoxRegion();
    const char* names[] = {"alpha", "beta", "gamma", "delta"};
    Entity* beta = nullptr;
    for (int i = 0; i < 4; ++i) {
        AddBody(names[i], vec3(-1.5f + float(i), 0, 0));
        beta = i == 1 ? last : beta;
    }
    AddBody(nullptr, vec3(-0.5f, 1, 0), beta);

    const Array<TrackedEntry>& current = region->Collect();
    ASSERT_EQ(current.Count(), 4u);
    for (uint32_t i = 1; i < current.Count(); ++i)
        EXPECT_GT(Name::Compare(current[i - 1].entity.Peek()->GetName(), current[i].entity.Peek()->GetName()), 0);

    const Log before = Names(current);
    EXPECT_EQ(&region->Collect(), &current);
    EXPECT_EQ(Names(region->Collect()), before);
    EXPECT_FALSE(region->AreOverlapsDirty());
}

// Moves under 0.001 stay out of the kit world and the tile manager; leaving
// the broad phase hibernates the phantom, coming back wakes it, each time
// with the current overlaps emptied.
TEST_F(RegionListenerTest, SmallMovesAreIgnoredAndTheBroadPhaseHibernatesAndWakes) {
    AddBody("inside", vec3());
    auto region = BoxRegion();
    ASSERT_TRUE(region->IsInKitWorld());
    EXPECT_EQ(region->Collect().Count(), 1u);

    region->SetPosition(vec3(0.0009f, -0.0009f, 0.0005f));
    region->PreStepUpdate();
    EXPECT_EQ(tiles.log, Log{});

    region->SetPosition(vec3(9, 0, 0));  // the box reaches 11
    region->PreStepUpdate();
    EXPECT_EQ(tiles.log, Log{"hibernate"});
    EXPECT_FALSE(region->IsInKitWorld());
    EXPECT_EQ(region->GetTrackedObject()->World(), nullptr);
    EXPECT_TRUE(region->GetCurrentOverlaps().IsEmpty());
    EXPECT_TRUE(region->Collect().IsEmpty());
    region->SetEnabled(true);  // kept once, not hibernated again
    EXPECT_EQ(tiles.log, Log{"hibernate"});

    region->SetPosition(vec3());
    region->PreStepUpdate();
    EXPECT_EQ(tiles.log, (Log{"hibernate", "wake"}));
    EXPECT_TRUE(region->IsInKitWorld());
    EXPECT_EQ(region->Collect().Count(), 1u);
}

// Disabling takes the phantom out of the world and the hibernation table
// and empties the overlaps; enabling puts it back.
TEST_F(RegionListenerTest, SetEnabledRemovesAndRestoresThePhantom) {
    AddBody("inside", vec3());
    auto region = BoxRegion();
    EXPECT_EQ(region->Collect().Count(), 1u);

    region->SetEnabled(false);
    EXPECT_FALSE(region->IsActive());
    EXPECT_EQ(region->GetTrackedObject()->World(), nullptr);
    EXPECT_TRUE(region->GetCurrentOverlaps().IsEmpty());
    EXPECT_FALSE(region->AreOverlapsDirty());
    EXPECT_TRUE(region->Collect().IsEmpty());
    EXPECT_EQ(tiles.log, Log{"unhibernate"});

    region->SetEnabled(true);
    EXPECT_EQ(region->GetTrackedObject()->World(), &Kit());
    EXPECT_EQ(region->Collect().Count(), 1u);
}

// Outside the broad phase a region is hibernated unless it keeps in world;
// a world without a tile manager counts as wholly inside.
TEST_F(RegionListenerTest, AddingOutsideTheBroadPhase) {
    struct Case {
        const char* name;
        bool keepInWorld;
        bool withTiles;
        bool added;
        Log tiles;
    } cases[] = {
        {"plain", false, true, false, {"hibernate"}},
        {"keep in world", true, true, true, {}},
        {"no tile manager", false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tiles.log.clear();
        tiles.Drop();
        physics->SetTileManager(c.withTiles ? &tiles : nullptr);
        PkSphereShape* sphere = PkSphereShape::Create(1.0f);
        RegionListener region(0, 1, Transform{vec3(50, 0, 0), quat()}, sphere, *world, 0, c.keepInWorld);
        sphere->RemoveReference();
        PkWorldObject* phantom = region.GetTrackedObject();
        EXPECT_EQ(phantom->World() != nullptr, c.added);
        EXPECT_EQ(region.IsInKitWorld(), c.added);
        EXPECT_EQ(phantom->HasProperty(kPhysProp_KeepAtBorder), c.keepInWorld);
        EXPECT_EQ(RegionListener::OfPhantom(*phantom), &region);
        EXPECT_EQ(phantom->UserData(), reinterpret_cast<uintptr_t>(&region));
        EXPECT_EQ(tiles.log, c.tiles);
    }
}

// A phantom made elsewhere is moved to the region's position and carries
// the region; the maker's reference outlives the region.
TEST_F(RegionListenerTest, TakesAnExistingShapePhantom) {
    AddBody("inside", vec3(3, 0, 0));
    PkSphereShape* sphere = PkSphereShape::Create(1.0f);
    PkShapePhantom* phantom = PkShapePhantom::Create(PkPhantomType::CachingShape, sphere, Transform{}, 0);
    sphere->RemoveReference();
    {
        RegionListener region(1, *world, phantom, vec3(3, 0, 0));
        EXPECT_EQ(phantom->Position(), vec3(3, 0, 0));
        EXPECT_EQ(phantom->World(), &Kit());
        EXPECT_EQ(RegionListener::OfPhantom(*phantom), &region);
        EXPECT_EQ(Names(region.Collect()), Log{"inside"});
    }
    EXPECT_EQ(phantom->World(), nullptr);
    EXPECT_FALSE(phantom->HasProperty(kPhysProp_RegionListener));
    phantom->RemoveReference();
}

// A tracked entity moves the region at the next update and its trace
// lines name it; the filter word reaches the phantom at the next update.
TEST_F(RegionListenerTest, FollowsTheTrackedEntityAndWritesTheFilterAtPreStep) {
    TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    Entity* owner = Entity::Create(Name::Intern("Owner"), world.get(), &domain);
    auto* body = new TestPhysicsBody;
    ASSERT_TRUE(owner->AddComponent(body));
    body->SetAbsPosition(vec3(3, 0, 0));

    PkSphereShape* sphere = PkSphereShape::Create(1.0f);
    auto region = std::make_unique<RegionListener>(0, 1, Transform{}, sphere, *world, 0, false);
    sphere->RemoveReference();
    trace.lines.clear();
    region->SetTrackedEntity(owner);
    EXPECT_EQ(region->GetRegionTransform().position, vec3(3, 0, 0));
    auto* phantom = static_cast<PkShapePhantom*>(region->GetTrackedObject());
    EXPECT_EQ(phantom->Position(), vec3(3, 0, 0));
    EXPECT_EQ(trace.lines,
              "Setting tracked entity: Owner 0x00000000 0x00000000 0x00000000 \n"
              "Update Attached RegionListener Owner < 0x40400000 0x00000000 0x00000000 > "
              "[ 0x00000000 0x00000000 0x00000000 0x3F800000 ] \n");

    body->SetAbsPosition(vec3(4, 0, 0));
    region->PreStepUpdate();
    EXPECT_EQ(phantom->Position(), vec3(4, 0, 0));

    const uint32_t word = region->GetCollisionFilter() ^ 0x3;
    region->SetCollisionFilter(word);
    EXPECT_NE(phantom->Collidable().FilterInfo(), word);
    region->PreStepUpdate();
    EXPECT_EQ(phantom->Collidable().FilterInfo(), word);

    trace.lines.clear();
    region.reset();
    EXPECT_EQ(trace.lines,
              "~RegionListener \nRemoving RegionListener tracking Owner \nRemoving PhysicsListener "
              "0x00000000 0x00000001 \n");
    SetSyncTraceSink(previous);
}

// Destruction takes the phantom out, drops property 7003 with the missing-
// property report switched off and restored, and traces for the Game world
// only.
TEST_F(RegionListenerTest, DestructionRestoresTheReportSwitchAndTracesForTheGameWorldOnly) {
    PkErrorHandler* handler = PkGetErrorHandler();
    for (bool enabled : {true, false}) {
        handler->SetEnabled(kPkReportMissingProperty, enabled);
        auto region = BoxRegion();
        PkWorldObject* phantom = region->GetTrackedObject();
        phantom->AddReference();
        phantom->RemoveProperty(kPhysProp_RegionListener);  // someone took it already
        reports->Clear();
        region.reset();
        EXPECT_EQ(reports->Count(kPkReportMissingProperty), 0);
        EXPECT_EQ(handler->IsEnabled(kPkReportMissingProperty), enabled);
        EXPECT_EQ(phantom->World(), nullptr);
        EXPECT_EQ(phantom->UserData(), 0u);
        phantom->RemoveReference();
    }

    TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    {
        SimWorld local(WORLD_LocalGame);
        RegionListener region(1, vec3(), Box3(vec3(-1, -1, -1), vec3(1, 1, 1)), local);
        EXPECT_FALSE(region.IsInKitWorld());
    }
    EXPECT_EQ(trace.lines, "");
    BoxRegion().reset();
    EXPECT_EQ(trace.lines,
              "Adding PhysicsListener 0x00000000 0x00000001 \n"
              "Creating RegionListener from AABB. \n"
              "~RegionListener \n"
              "Removing RegionListener (not tracking) \n"
              "Removing PhysicsListener 0x00000000 0x00000001 \n");
    SetSyncTraceSink(previous);
}

}  // namespace
}  // namespace Yx
