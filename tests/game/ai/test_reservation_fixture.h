// A small Game world for the combat reservation and circling tests: a
// simulation world with the game's tick lists that a test moves on tick by
// tick, a target with a reservation and a bodiless physics component, and
// attackers with a physics radius and a test AI controller that logs the
// messages it hears; the navigation and the slot rays answered from a
// script; the sync-trace lines kept.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "game/ai/ai_controller_link.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/target_circling.h"
#include "game/buffs/test_navigation_script.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/player/co_controller.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/message.h"
#include "object/reflection/rtti_type.h"
#include "sim/oxil_sim_world.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx::test {

// The AI controller of an attacker: its circling object, a target test the
// test sets, and every message it hears logged ("Message <type> <entity>")
// with the message's address kept (to tell shared messages apart).
class TestAIController : public CoControllerAgent, public AIControllerLink {
public:
    // Its type record, registered when first used.
    static const RTTIType& StaticType() {
        static const RTTIType s_type(Name::Intern("TestAIController", -1, kNAME_Keep), &CoControllerAgent::StaticType(),
                                     &typeid(TestAIController), &typeid(TestAIController*), nullptr,
                                     &TestAIController::GetAttributeList, uint32_t(sizeof(TestAIController)),
                                     kRTTIMemoryTag);
        return s_type;
    }
    const RTTIType& GetType() const override { return TypeOr(StaticType()); }

    void OnAdded() override {
        CoControllerAgent::OnAdded();
        circling.owner.Set(GetEntity());
    }
    void HandleMessage(Message& message) override {
        LogServiceCall("Message %s %s", message.GetType().CStr(), GetEntity() != nullptr ? GetEntity()->CStr() : "-");
        Heard().push_back(&message);
    }
    TargetCircling* GetTargetCirclingHandler() override { return withCircling ? &circling : nullptr; }
    bool IsValidTarget(const Entity* target) override { return acceptsTargets && target != nullptr; }

    TargetCircling circling;
    bool withCircling = true;
    bool acceptsTargets = true;
    // Addresses of the messages heard, in order.
    static std::vector<const void*>& Heard() {
        static std::vector<const void*> heard;
        return heard;
    }
};

// Navigation queries whose clearance is a function of the probe point (by
// default unlimited).
class ClearanceNavigation : public ScriptedNavigationQueries {
public:
    bool HasClearance(const vec3& point, float radius) const override { return radius <= clearance(point); }
    std::function<float(const vec3&)> clearance = [](const vec3&) { return FLT_MAX; };
};

// A Game world of the game's lists that a test ticks.
class ReservationWorld : public OxilSimWorld {
public:
    ReservationWorld() : OxilSimWorld(WORLD_Game) { Init(); }
    ~ReservationWorld() override { DestroyAllEntities(); }
    // One tick: the time advances, then the reservations' list pass (which
    // drains the pass dispatcher) and the regions' pass.
    void TickPasses() {
        AdvanceTime(kBaseStep);
        TickComponentList(TypeList("CoCombatReservation"), kBaseStep);
        TickComponentList(TypeList("CoCombatRegion"), kBaseStep);
    }
};

class ReservationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceCalls().clear();
        TestAIController::Heard().clear();
        world = std::make_unique<ReservationWorld>();
        world->Random().Seed(seed);
    }
    void TearDown() override {
        world.reset();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
    }

    // An entity at position with a bodiless physics component (its transform)
    // of collision radius (and local box) and, when setup is given, a
    // reservation set up before it is added; the creation completes
    // (OnEntityCreated builds the slots).
    CoCombatReservation* MakeTarget(const std::function<void(CoCombatReservation&)>& setup, float radius = 1.0f,
                                    const vec3& position = vec3(), const Box3& box = Box3(),
                                    const char* name = "Target") {
        Entity* entity = Begin(name, position, radius, box);
        CoCombatReservation* reservation = nullptr;
        if (setup) {
            reservation = new CoCombatReservation();
            setup(*reservation);
            EXPECT_TRUE(entity->AddComponent(reservation));
        }
        entity->SetCreating(false);
        return reservation;
    }

    // A target with count slots on a circle of radius 2 around it.
    CoCombatReservation* MakeCircle(uint32_t count) {
        return MakeTarget([count](CoCombatReservation& reservation) {
            reservation.numSlots = count;
            reservation.meleeSlotCircleRadius = 2.0f;
        });
    }

    // An attacker with a physics radius and a test AI controller.
    Entity* MakeAttacker(const char* name, const vec3& position, float radius = 0.5f) {
        Entity* entity = Begin(name, position, radius, Box3());
        EXPECT_TRUE(entity->AddComponent(new TestAIController()));
        entity->SetCreating(false);
        return entity;
    }

    // An attacker that reserved reservation and holds a slot (null when it
    // could not).
    Entity* Seat(CoCombatReservation& reservation, const char* name, const vec3& position, float radius = 0.5f) {
        Entity* attacker = MakeAttacker(name, position, radius);
        return reservation.Reserve(attacker) && reservation.AssignSlot(attacker) ? attacker : nullptr;
    }

    static void MoveTo(Entity* entity, const vec3& position) { entity->GetCoTransform()->SetAbsPosition(position); }

    // Ticks until every slot had its static check and a processed batch.
    void TickUntilValid(CoCombatReservation& reservation, uint32_t limit = 40) {
        for (uint32_t i = 0; i < limit && reservation.CountValidSlots() < reservation.Slots().Count(); ++i)
            world->TickPasses();
    }

    uint32_t seed = 7;
    std::unique_ptr<ReservationWorld> world;
    Domain domain{Name::Intern("ReservationTestDomain")};
    ClearanceNavigation navigation;
    ScriptedCombatPhysics physics;

private:
    Entity* Begin(const char* name, const vec3& position, float radius, const Box3& box) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        entity->SetCreating(true);
        // The physics component is the entity's transform.
        auto* body = new BodilessPhysics();
        body->box = box;
        body->SetCollisionRadius(radius);
        EXPECT_TRUE(entity->AddComponent(body));
        body->SetAbsPosition(position);
        return entity;
    }
};

}  // namespace Yx::test
