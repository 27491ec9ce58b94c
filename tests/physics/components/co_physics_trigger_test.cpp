#include "physics/components/co_physics_trigger.h"

#include <gtest/gtest.h>

#include <string>

#include "object/reflection/rtti_define.h"
#include "physics/components/kit_world_fixture.h"
#include "physics/world/collision_filter_info.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

using test::Log;

// A trigger volume that logs its notifications as "+name" and "-name".
class TestTriggerVolume : public CoPhysicsTrigger {
    YX_RTTI_DECLARE(TestTriggerVolume)
public:
    int32_t GetVolumeKind() const override { return kind; }
    Box3 GetVolumeBox() const override { return box; }
    vec3 GetSphereCentre() const override { return centre; }
    float GetSphereRadius() const override { return radius; }
    Transform GetOrientedBoxTransform() const override { return local; }
    vec3 GetOrientedBoxHalfExtents() const override { return halfExtents; }
    bool IsVolumeActive() const override { return active; }
    void NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) override {
        if (entered.IsEmpty() && exited.IsEmpty())
            return;
        for (const TrackedEntry& entry : entered)
            log.push_back("+" + std::string(entry.entity.Peek()->CStr()));
        for (const TrackedEntry& entry : exited)
            log.push_back("-" + std::string(entry.entity.Peek()->CStr()));
    }
    void ClearListeners() override { log.push_back("cleared"); }

    void SetActive(bool value) {
        active = value;
        OnActiveChanged();
    }

    int32_t kind = kVolume_Box;
    Box3 box{vec3(-2, -2, -2), vec3(2, 2, 2)};
    vec3 centre;
    float radius = 2.0f;
    Transform local;
    vec3 halfExtents{2, 2, 2};
    bool active = true;
    Log log;
};

YX_RTTI_DEFINE(TestTriggerVolume, CoPhysicsTrigger)

namespace {

class CoPhysicsTriggerTest : public test::KitWorldTest {
protected:
    // A trigger on a new entity at position, added unless told otherwise.
    TestTriggerVolume* Trigger(const vec3& position = vec3(), bool add = true) {
        entity = Entity::Create(Name::Intern("Trigger"), world.get(), &domain);
        auto* trigger = new TestTriggerVolume;
        trigger->SetAbsPosition(position);
        if (add) {
            EXPECT_TRUE(entity->AddComponent(trigger));
        }
        return trigger;
    }
    Entity* entity = nullptr;
};

// An occupant is reported once on entry and once on exit; two bodies of one
// entity are one occupant.
TEST_F(CoPhysicsTriggerTest, ReportsEachOccupantOnceOnEntryAndExit) {
    TestTriggerVolume* trigger = Trigger();
    ASSERT_NE(trigger->GetRegion(), nullptr);
    EXPECT_TRUE(trigger->GetRegion()->IsMuted());
    EXPECT_EQ(trigger->GetRegion()->GetTrackedEntity(), entity);
    PkWorldObject* first = AddBody("a", vec3(0.5f, 0, 0));
    Entity* a = last;
    PkWorldObject* second = AddBody(nullptr, vec3(-0.5f, 0, 0), a);

    trigger->Tick(1.0f / 30);
    EXPECT_EQ(trigger->log, Log{"+a"});
    EXPECT_TRUE(trigger->HasOccupants());
    EXPECT_TRUE(trigger->IsOccupant(*a));
    EXPECT_EQ(trigger->GetOccupants().Count(), 1u);
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(trigger->log, Log{"+a"});

    Kit().RemoveObject(first);  // the other body keeps it inside
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(trigger->log, Log{"+a"});
    Kit().RemoveObject(second);
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(trigger->log, (Log{"+a", "-a"}));
    EXPECT_FALSE(trigger->HasOccupants());

    entity->RemoveComponent(trigger);
    EXPECT_EQ(trigger->GetRegion(), nullptr);
    EXPECT_EQ(trigger->log.back(), "cleared");
    EXPECT_TRUE(trigger->GetOccupants().IsEmpty());
    delete trigger;
}

// The shape by volume kind: a box about the component, a sphere moved only
// when its centre is off by more than 1e-5, an oriented box placed only
// when its transform is off the identity; other kinds get none.
TEST_F(CoPhysicsTriggerTest, BuildsTheShapeOfTheVolumeKind) {
    TestTriggerVolume* trigger = Trigger(vec3(), false);
    struct Case {
        const char* name;
        int32_t kind;
        vec3 centre;
        Transform local;
        PkShapeType type;
        vec3 translation;
    } cases[] = {
        {"box", PhysicsTriggerVolume::kVolume_Box, vec3(), Transform{}, PkShapeType::Box, vec3()},
        {"sphere at 1e-5", PhysicsTriggerVolume::kVolume_Sphere, vec3(0, 1e-5f, 0), Transform{}, PkShapeType::Sphere,
         vec3()},
        {"sphere at (0, 2, 0)", PhysicsTriggerVolume::kVolume_Sphere, vec3(0, 2, 0), Transform{},
         PkShapeType::ConvexTranslate, vec3(0, 2, 0)},
        {"oriented box at identity", PhysicsTriggerVolume::kVolume_OrientedBox, vec3(),
         Transform{vec3(0.0005f, 0, 0), quat()}, PkShapeType::Box, vec3()},
        {"oriented box moved", PhysicsTriggerVolume::kVolume_OrientedBox, vec3(), Transform{vec3(0, 0, 3), quat()},
         PkShapeType::ConvexTransform, vec3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trigger->kind = c.kind;
        trigger->centre = c.centre;
        trigger->local = c.local;
        PkShape* shape = trigger->BuildShape();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->Type(), c.type);
        if (c.type == PkShapeType::ConvexTranslate) {
            EXPECT_EQ(static_cast<PkConvexTranslateShape*>(shape)->Translation(), c.translation);
        }
        shape->RemoveReference();
    }

    trigger->kind = 3;
    EXPECT_EQ(trigger->BuildShape(), nullptr);
    ASSERT_TRUE(entity->AddComponent(trigger));
    EXPECT_EQ(trigger->GetRegion(), nullptr);
    AddBody("inside", vec3());
    trigger->Tick(1.0f / 30);
    EXPECT_FALSE(trigger->HasOccupants());
    EXPECT_TRUE(trigger->GetOccupants().IsEmpty());
    EXPECT_EQ(trigger->log, Log{});
}

// A team set before adding is only stored and the region takes it; a query
// layer changed later reaches the phantom at the next pre-step update, with
// bits outside layer, team mode and team left out. A team outside 0-12 is
// refused.
TEST_F(CoPhysicsTriggerTest, FilterSettersReachTheRegionAtItsNextPreStep) {
    TestTriggerVolume* trigger = Trigger(vec3(), false);
    EXPECT_EQ(trigger->GetCollisionFilter(), CoPhysicsTrigger::kDefaultFilter);
    trigger->SetTeam(5);
    trigger->SetTeam(14);
    trigger->SetTeam(-2);
    EXPECT_EQ(trigger->GetTeam(), 5);
    ASSERT_TRUE(entity->AddComponent(trigger));
    RegionListener* region = trigger->GetRegion();
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetCollisionFilter(), CollisionFilterInfo::Make(23, 0, 5).word);

    const uint32_t before = region->GetTrackedObject()->Collidable().FilterInfo();
    trigger->SetQueryLayer(24);
    EXPECT_EQ(trigger->GetQueryLayer(), 24);
    EXPECT_EQ(region->GetTrackedObject()->Collidable().FilterInfo(), before);
    region->PreStepUpdate();
    EXPECT_EQ(region->GetTrackedObject()->Collidable().FilterInfo(), CollisionFilterInfo::Make(24, 0, 5).word);
    trigger->SetTeamMode(2);
    region->PreStepUpdate();
    EXPECT_EQ(region->GetTrackedObject()->Collidable().FilterInfo(), CollisionFilterInfo::Make(24, 2, 5).word);
}

// Deactivating empties the occupants at once without reporting exits;
// after reactivation the occupants are reported as entered again.
TEST_F(CoPhysicsTriggerTest, DeactivationAndReactivation) {
    TestTriggerVolume* trigger = Trigger();
    AddBody("a", vec3());
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(trigger->log, Log{"+a"});

    trigger->SetActive(false);
    EXPECT_EQ(trigger->GetRegion()->GetTrackedObject()->World(), nullptr);
    EXPECT_FALSE(trigger->HasOccupants());
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(trigger->log, Log{"+a"});

    trigger->SetActive(true);
    EXPECT_NE(trigger->GetRegion()->GetTrackedObject()->World(), nullptr);
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(trigger->log, (Log{"+a", "+a"}));
}

}  // namespace
}  // namespace Yx
