// The sample AI units and the sentry turret load without a report and make
// their controllers with the states their lists name, in order; the state
// list keeps out what does not belong in a controller's machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/co_controller_ai.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/co_turret_ai.h"
#include "game/components/test_pickup_world.h"
#include "game/mechs/co_inventory.h"
#include "object/entity/state_machine.h"
#include "object/prototype/compiled_prototype.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_type.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Loads prototype text, creates entities from it in the fixture's world and reads back the type
// names of the states in each controller's machine. Create records what it makes, in order, and
// the first test later picks its units out of that record by index. One test takes the sample file
// and expects no errors; the other feeds in faulty state lists and expects particular warnings.
// TearDown destroys the entities before it clears the prototype table they were created from.
class AISampleData : public PickupWorld {
protected:
    void TearDown() override {
        // With the weapons their inventories made.
        made.clear();
        world.DestroyAllEntities();
        ClearPrototypeTable();
        PickupWorld::TearDown();
    }
    // A failed creation is returned as null and not recorded, so the indexes into made hold only
    // while every earlier creation succeeded.
    Entity* Create(const char* name) {
        Entity* entity = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern(name)), &domain,
                                                 Prototype::kCreate_AddToWorld, quat(), &world);
        if (entity != nullptr)
            made.push_back(entity);
        return entity;
    }
    // Gives the names in the machine's own order. An entity without a controller, or a controller
    // without a machine, gives an empty list.
    static std::vector<std::string> StatesOf(const Entity* entity) {
        std::vector<std::string> names;
        const CoControllerAI* controller = CoControllerAI::Of(entity);
        const StateMachine* machine = controller != nullptr ? controller->GetStateMachine() : nullptr;
        for (uint32_t i = 0; machine != nullptr && i < machine->StateCount(); ++i)
            names.push_back(machine->StateAt(i)->GetType().CStr());
        return names;
    }

    std::vector<Entity*> made;
};

TEST_F(AISampleData, TheUnitsAndTheSentryMakeTheirStatesInOrder) {
    RegisterBaseEntityPrototype();
    // Capturing starts before the load, so the error count at the end covers loading and both ways
    // of creating.
    TraceCapture trace;
    SamplePrototypeFile source{"AI.proto"};
    PrototypeLibraryStats stats;
    ASSERT_TRUE(LoadPrototypeLibrary(source, &stats));
    EXPECT_EQ(stats.errors, 0u);
    EXPECT_EQ(stats.prototypes, 8u);

    using List = std::vector<std::string>;
    // The order of this table matters: made[0] to made[3] below are the brawler, rifleman, crawler
    // and swarmer.
    const struct {
        const char* prototype;
        List states;
    } units[] = {
        {"AI_Brawler",
         {"CoControllerAI::Attacking", "CoControllerAI::CirclingTarget", "CoControllerAI::Idle",
          "CoControllerAI::Reflex", "CoControllerAI::AIDoNothing", "CoControllerAI::Charge"}},
        {"AI_Rifleman",
         {"CoControllerAI::Attacking", "CoControllerAI::AttackOfOpportunity", "CoControllerAI::Idle",
          "CoControllerAI::Perch"}},
        {"AI_Crawler", {"CoControllerAI::SuicideAttack", "CoControllerAI::Sleep"}},
        {"AI_Swarmer",
         {"CoControllerAI::DefendSwarming", "CoControllerAI::Support", "CoControllerAI::BirthChildren"}},
    };
    for (const auto& unit : units) {
        Entity* entity = Create(unit.prototype);
        ASSERT_NE(entity, nullptr) << unit.prototype;
        // Comparing whole vectors catches a missing, extra or misplaced state alike.
        EXPECT_EQ(StatesOf(entity), unit.states) << unit.prototype;
    }
    // The compiled form of the list makes the same states.
    SetCompiledPrototypesEnabled(true);
    // This second brawler lands at made[4], behind the four units, so their indexes stay valid.
    EXPECT_EQ(StatesOf(Create("AI_Brawler")), units[0].states);
    // Switched off again before the compiled forms are destroyed, so the sentry below is created
    // without them.
    SetCompiledPrototypesEnabled(false);
    DestroyCompiledPrototypes();

    Entity* brawler = made[0];
    const CoControllerAI& ai = *CoControllerAI::Of(brawler);
    EXPECT_EQ(ai.maxChargeDistance, 14.0f);
    EXPECT_NE(ai.targetCirclingHandler, nullptr);
    // This agrees with the lists above: AttackOfOpportunity is named for the rifleman and not for
    // the brawler.
    EXPECT_FALSE(ai.HasOpportunityState());
    EXPECT_TRUE(CoControllerAI::Of(made[1])->HasOpportunityState());
    EXPECT_NE(CoSelfDestruct::Of(made[2]), nullptr);
    EXPECT_TRUE(CoControllerAI::Of(made[3])->isDefenseSwarmable);

    Entity* sentry = Create("Turret_Sentry");
    ASSERT_NE(sentry, nullptr);
    const CoTurretAI* turret = CoTurretAI::Of(sentry);
    ASSERT_NE(turret, nullptr);
    // An assertion and not an expectation, because the next line reads element 0.
    ASSERT_EQ(turret->offLimitArmorTypes.Count(), 1u);
    EXPECT_EQ(turret->offLimitArmorTypes[0], kARMOR_Flying);
    EXPECT_NE(CoEmplacement::Of(sentry), nullptr);
    EXPECT_NE(CoInventory::Of(sentry), nullptr);
    EXPECT_EQ(trace.ErrorCount(), 0);
}

// Component's state list: a second state of one type warns and the first
// stays; a state of another component's class is dropped with a warning; a
// class that is no state is refused by the reader, which reads nothing after
// it.
TEST_F(AISampleData, TheStateListKeepsTheFirstOfATwinDropsAForeignStateAndRefusesANonState) {
    RegisterBaseEntityPrototype();
    TraceCapture trace;
    // The refused prototype stands last on purpose: the reader stops there, and Twin and Alien
    // have to be read before it.
    OneFilePrototypes source(
        "Prototype { Name = Twin; Parent = BaseEntity; Components = [CoControllerAI { States = "
        "[CoControllerAI::Idle { }, CoControllerAI::Sleep { }, CoControllerAI::Idle { }]; }]; }\n"
        "Prototype { Name = Alien; Parent = BaseEntity; Components = [CoControllerAI { States = "
        "[CoTurretAI::Idle { }, CoControllerAI::Idle { }]; }]; }\n"
        "Prototype { Name = NotAState; Parent = BaseEntity; Components = [CoControllerAI { States = "
        "[TargetCircling { }]; }]; }\n");
    // Installing reports failure because of NotAState, yet the two prototypes ahead of it stay
    // usable and are created below.
    EXPECT_FALSE(source.Install());
    EXPECT_GE(trace.ErrorCount(), 1);
    EXPECT_EQ(FindPrototype(Name::Intern("NotAState")), nullptr);
    // Idle, Sleep, Idle becomes Idle, Sleep: the later Idle is dropped and the first keeps its
    // place.
    EXPECT_EQ(StatesOf(Create("Twin")), (std::vector<std::string>{"CoControllerAI::Idle", "CoControllerAI::Sleep"}));
    EXPECT_TRUE(trace.Contains("listed twice"));
    // The foreign state came first in the list, and dropping it does not stop the Idle after it
    // from being added.
    EXPECT_EQ(StatesOf(Create("Alien")), std::vector<std::string>{"CoControllerAI::Idle"});
    EXPECT_TRUE(trace.Contains("CoControllerAI: the state CoTurretAI::Idle belongs to another component"));
    source.Uninstall();
}

}  // namespace
}  // namespace Yx::test
