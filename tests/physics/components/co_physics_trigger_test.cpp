#include "physics/components/co_physics_trigger.h"

#include <gtest/gtest.h>

#include <string>

#include "object/reflection/rtti_define.h"
#include "physics/components/kit_world_fixture.h"
#include "physics/world/collision_filter_info.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

using test::Log;

// Logs a volume's notifications as "+name" and "-name".
class LoggingListener : public ITriggerVolumeListener {
public:
    void OnTriggerVolumeChanged(CoTriggerVolume&, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override {
        for (const TrackedEntry& entry : entered)
            log.push_back("+" + std::string(entry.entity.Peek()->CStr()));
        for (const TrackedEntry& entry : exited)
            log.push_back("-" + std::string(entry.entity.Peek()->CStr()));
    }
    Log log;
};

namespace {

class CoPhysicsTriggerTest : public test::KitWorldTest {
protected:
    // A trigger on a new entity at position, added unless told otherwise.
    CoPhysicsTrigger* Trigger(const vec3& position = vec3(), bool add = true) {
        entity = Entity::Create(Name::Intern("Trigger"), world.get(), &domain);
        auto* trigger = new CoPhysicsTrigger;
        trigger->SetAABB(Box3(vec3(-2, -2, -2), vec3(2, 2, 2)));
        trigger->AddListener(listener);
        trigger->SetAbsPosition(position);
        if (add) {
            EXPECT_TRUE(entity->AddComponent(trigger));
        }
        return trigger;
    }
    Entity* entity = nullptr;
    LoggingListener listener;
};

// An occupant is reported once on entry and once on exit; two bodies of one
// entity are one occupant.
TEST_F(CoPhysicsTriggerTest, ReportsEachOccupantOnceOnEntryAndExit) {
    CoPhysicsTrigger* trigger = Trigger();
    ASSERT_NE(trigger->GetRegion(), nullptr);
    EXPECT_TRUE(trigger->GetRegion()->IsMuted());
    EXPECT_EQ(trigger->GetRegion()->GetTrackedEntity(), entity);
    PkWorldObject* first = AddBody("a", vec3(0.5f, 0, 0));
    Entity* a = last;
    PkWorldObject* second = AddBody(nullptr, vec3(-0.5f, 0, 0), a);

    trigger->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, Log{"+a"});
    EXPECT_TRUE(trigger->HasOccupants());
    EXPECT_TRUE(trigger->IsOccupant(*a));
    EXPECT_EQ(trigger->GetOccupants().Count(), 1u);
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, Log{"+a"});

    Kit().RemoveObject(first);  // the other body keeps it inside
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, Log{"+a"});
    Kit().RemoveObject(second);
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, (Log{"+a", "-a"}));
    EXPECT_FALSE(trigger->HasOccupants());

    entity->RemoveComponent(trigger);
    EXPECT_EQ(trigger->GetRegion(), nullptr);
    EXPECT_EQ(trigger->ListenerCount(), 0u);
    EXPECT_EQ(listener.RegistrationCount(), 0u);
    EXPECT_TRUE(trigger->GetOccupants().IsEmpty());
    delete trigger;
}

// The shape by volume kind: a box about the component, a sphere moved only
// when its centre is off by more than 1e-5, an oriented box placed only
// when its transform is off the identity; no shape gets none.
TEST_F(CoPhysicsTriggerTest, BuildsTheShapeOfTheVolumeKind) {
    CoPhysicsTrigger* trigger = Trigger(vec3(), false);
    struct Case {
        const char* name;
        int32_t kind;
        vec3 centre;
        Transform local;
        PkShapeType type;
        vec3 translation;
    } cases[] = {
        {"box", CoTriggerVolume::kShape_Box, vec3(), Transform{}, PkShapeType::Box, vec3()},
        {"sphere at 1e-5", CoTriggerVolume::kShape_Sphere, vec3(0, 1e-5f, 0), Transform{}, PkShapeType::Sphere,
         vec3()},
        {"sphere at (0, 2, 0)", CoTriggerVolume::kShape_Sphere, vec3(0, 2, 0), Transform{},
         PkShapeType::ConvexTranslate, vec3(0, 2, 0)},
        {"oriented box at identity", CoTriggerVolume::kShape_OrientedBox, vec3(),
         Transform{vec3(0.0005f, 0, 0), quat()}, PkShapeType::Box, vec3()},
        {"oriented box moved", CoTriggerVolume::kShape_OrientedBox, vec3(), Transform{vec3(0, 0, 3), quat()},
         PkShapeType::ConvexTransform, vec3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == CoTriggerVolume::kShape_Box) {
            trigger->SetAABB(Box3(vec3(-2, -2, -2), vec3(2, 2, 2)));
        } else if (c.kind == CoTriggerVolume::kShape_Sphere) {
            trigger->SetSphere(Sphere{c.centre, 2.0f});
        } else {
            OrientedBox3 box;
            box.matrix = Matrix44::FromQuat(c.local.rotation);
            box.matrix.SetRow(3, c.local.position, 1.0f);
            box.halfExtents = vec3(2, 2, 2);
            trigger->SetOBB(box);
        }
        PkShape* shape = trigger->BuildShape();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->Type(), c.type);
        if (c.type == PkShapeType::ConvexTranslate) {
            EXPECT_EQ(static_cast<PkConvexTranslateShape*>(shape)->Translation(), c.translation);
        }
        shape->RemoveReference();
    }

    // Without a shape there is none to build; added, the volume takes the
    // unit box and its region finds what stands in it.
    CoPhysicsTrigger* unshaped = new CoPhysicsTrigger;
    EXPECT_EQ(unshaped->BuildShape(), nullptr);
    Entity* other = Entity::Create(Name::Intern("Unshaped"), world.get(), &domain);
    unshaped->AddListener(listener);
    ASSERT_TRUE(other->AddComponent(unshaped));
    EXPECT_EQ(unshaped->GetShapeKind(), CoTriggerVolume::kShape_Box);
    ASSERT_NE(unshaped->GetRegion(), nullptr);
    AddBody("inside", vec3());
    unshaped->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, Log{"+inside"});
    delete trigger;
}

// A team set before adding is only stored and the region takes it; a query
// layer changed later reaches the phantom at the next pre-step update, with
// bits outside layer, team mode and team left out. A team outside 0-12 is
// refused.
TEST_F(CoPhysicsTriggerTest, FilterSettersReachTheRegionAtItsNextPreStep) {
    CoPhysicsTrigger* trigger = Trigger(vec3(), false);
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
    CoPhysicsTrigger* trigger = Trigger();
    AddBody("a", vec3());
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, Log{"+a"});

    trigger->SetActive(false);
    EXPECT_EQ(trigger->GetRegion()->GetTrackedObject()->World(), nullptr);
    EXPECT_FALSE(trigger->HasOccupants());
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, Log{"+a"});

    trigger->SetActive(true);
    EXPECT_NE(trigger->GetRegion()->GetTrackedObject()->World(), nullptr);
    trigger->Tick(1.0f / 30);
    EXPECT_EQ(listener.log, (Log{"+a", "+a"}));
}

}  // namespace
// The trigger is a trigger volume with a factory, and so joins the trigger
// pass of the world's step.
TEST_F(CoPhysicsTriggerTest, IsATriggerVolumeThatTicksInTheTriggerPass) {
    const RTTIType& type = CoPhysicsTrigger::StaticType();
    EXPECT_EQ(type.Parent(), &CoTriggerVolume::StaticType());
    EXPECT_FALSE(type.IsAbstract());
    EXPECT_NE(type.Factory(), nullptr);

    Trigger();
    AddBody("a", vec3());
    world->StepUpdate(1.0f / 30);
    EXPECT_EQ(listener.log, Log{"+a"});
}

}  // namespace Yx
