// The sample pickups, remains and ambient sounds load without a report and
// make the components they name with their keys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "animation/co_ragdoll_gib.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/co_controller_resource_gather_ai.h"
#include "game/components/co_derez.h"
#include "game/components/co_idle_sound.h"
#include "game/components/co_resource.h"
#include "game/components/test_pickup_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Loads the sample pickup prototypes through the prototype library and checks the components built
// from them against expected values. The load has to come before any entity is made, because
// Create looks the name up in the prototype table and places the new entity in the fixture's
// world. Each entity made is remembered in m_made, and TearDown deletes them all while the
// prototype table and the base fixture are still in place.
class PickupsSampleData : public PickupWorld {
protected:
    void TearDown() override {
        for (Entity* entity : m_made)
            delete entity;
        ClearPrototypeTable();
        PickupWorld::TearDown();
    }
    Entity* Create(const char* name) {
        Entity* entity = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern(name)), &domain,
                                                 Prototype::kCreate_AddToWorld, quat(), &world);
        if (entity != nullptr)
            m_made.push_back(entity);
        return entity;
    }

private:
    std::vector<Entity*> m_made;
};

TEST_F(PickupsSampleData, LoadsAndMakesItsComponents) {
    RegisterBaseEntityPrototype();
    // Starts capturing ahead of the load, so the error count further down covers everything the
    // load reports.
    TraceCapture trace;
    test::SamplePrototypeFile source{"Pickups.proto"};
    PrototypeLibraryStats stats;
    ASSERT_TRUE(LoadPrototypeLibrary(source, &stats));
    EXPECT_EQ(stats.errors, 0u);
    // An exact count, so a prototype added to the sample file must be counted here too. The eight
    // are the four pickups in the table plus the gib, corpse, gatherer and cricket created below.
    EXPECT_EQ(stats.prototypes, 8u);
    EXPECT_EQ(trace.ErrorCount(), 0);

    // Pickup_ScrapOnDie shares type and amount with Pickup_Scrap; only the two flags tell them
    // apart, one starting alive and the other waiting for a death.
    const struct {
        const char* name;
        ResourceType type;
        float amount;
        bool alive;
        bool onDie;
    } pickups[] = {{"Pickup_Scrap", kRT_Scrap, 10.0f, true, false},
                   {"Pickup_Loot", kRT_Loot, 10.0f, false, false},
                   {"Pickup_Cash", kRT_Cash, 12.9f, false, false},
                   {"Pickup_ScrapOnDie", kRT_Scrap, 10.0f, false, true}};
    for (const auto& p : pickups) {
        const CoResource* resource = CoResource::Of(Create(p.name));
        ASSERT_NE(resource, nullptr) << p.name;
        EXPECT_EQ(resource->type, p.type) << p.name;
        EXPECT_FLOAT_EQ(resource->resourceAmount, p.amount) << p.name;
        EXPECT_EQ(resource->alive, p.alive) << p.name;
        EXPECT_EQ(resource->pickupOnDie, p.onDie) << p.name;
    }
    EXPECT_NE(Create("Gib_Arm")->GetComponent<CoRagdollGib>(), nullptr);
    EXPECT_NE(CoDerez::Of(Create("Corpse_Test")), nullptr);
    const auto* gatherer = CoControllerResourceGatherAI::Of(Create("Unit_Gatherer"));
    ASSERT_NE(gatherer, nullptr);
    EXPECT_EQ(gatherer->maxDistanceToCreator, 30.0f);
    const CoIdleSound* cricket = CoIdleSound::Of(Create("Ambient_Cricket"));
    ASSERT_NE(cricket, nullptr);
    EXPECT_TRUE(cricket->playSoundInIntervals);
    EXPECT_EQ(cricket->silentInterval.max, 10.0f);
}

}  // namespace
}  // namespace Yx::test
