// Breakable contact: which colliders break an entity by touching it, under
// each condition, and the keys that carry the condition; the accessory
// damageable's detach effect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/combat/co_accessory_damageable.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_messages.h"
#include "game/combat/test_combat_session.h"
#include "game/combat/test_damageable_fixture.h"
#include "navigation/co_obstacle_avoidance.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/object_text.h"
#include "object/entity/messages.h"
#include "object/reflection/attribute.h"
#include "resources/rs_instance_mgr.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/collision_layers.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

// The agent controller sits above combat; the tests bring one of its name.
class CoControllerAgent : public CoController {
    YX_RTTI_DECLARE(CoControllerAgent)
};
YX_RTTI_DEFINE(CoControllerAgent, CoController)

// A message derived from the dropped one.
class ThrownAccessoryMessage : public AccessoryDroppedMessage {
    // Sent next to its base in the detach test: a handler that compared exact types instead of
    // testing descent would miss it, and one effect would be counted instead of two.
    YX_RTTI_DECLARE(ThrownAccessoryMessage)
};
YX_RTTI_DEFINE(ThrownAccessoryMessage, AccessoryDroppedMessage)

namespace {

using test::ServiceCalls;

// A body of a given size (its big-unit value).
class SizedBody : public test::BodilessPhysics {
public:
    // Reads the public field, so a test can set the size before or after the body is attached.
    float GetBigUnitValue() const override { return bigUnit; }
    float bigUnit = 0.0f;
};

// Has the vehicle base type that kBCC_Vehicles looks for; a SizedBody at the same contact does not
// count as a vehicle, whatever its speed.
class VehicleBody : public test::BodilessPhysicsOf<CoPhysicsVehicleBase> {};

class BreakableContact : public test::DamageableFixture {};

// Each row builds a crate with the condition and a collider with the described traits, then puts
// the same question through the damageable, the avoidance hook and the character check. The three
// answers must agree with the row, so a rule changed in one path alone shows up here.
TEST_F(BreakableContact, EachConditionBreaksForItsColliders) {
    struct Case {
        const char* what;
        BreakableContactConditions condition;
        // Goes to the crate's minBreakableSpeed. The limit is inclusive, as the 9 of 10 and 10 of
        // 10 rows show, and 0 lets even a standing vehicle break the crate.
        float minSpeed;
        bool vehicle;
        float speed;
        // Given to a SizedBody, so it has no effect in a row with vehicle set. 1 is the smallest
        // value that counts as big; 0.99 does not.
        float bigUnit;
        bool agent;
        // Makes the collider belong to a player. Under kBCC_AnyAI that excludes an agent unless it
        // is also a big unit.
        bool player;
        int32_t team;  // -1: none
        int32_t layer;
        bool breaks;
    };
    const int32_t ai = kLAYER_AI;
    // Must differ from kLAYER_AI: the two any-contact rows have the same values except for the
    // layer, so the layer alone turns the answer from true to false.
    const int32_t other = 1;
    const std::vector<Case> cases = {
        {"none never", kBCC_None, 0, true, 50, 5, true, false, 1, other, false},
        {"any contact", kBCC_AnyContact, 0, false, 0, 0, false, false, -1, other, true},
        {"never from the AI layer", kBCC_AnyContact, 0, false, 0, 0, false, false, -1, ai, false},
        {"big units: 1", kBCC_BigUnits, 0, false, 0, 1, false, false, -1, other, true},
        {"big units: below 1", kBCC_BigUnits, 0, false, 0, 0.99f, false, false, -1, other, false},
        {"vehicles: 9 of 10", kBCC_Vehicles, 10, true, 9, 0, false, false, -1, other, false},
        {"vehicles: 10 of 10", kBCC_Vehicles, 10, true, 10, 0, false, false, -1, other, true},
        {"vehicles: any speed without a minimum", kBCC_Vehicles, 0, true, 0, 0, false, false, -1, other, true},
        {"vehicles: not a vehicle", kBCC_Vehicles, 0, false, 50, 5, false, false, -1, other, false},
        {"any AI: an agent", kBCC_AnyAI, 0, false, 0, 0, true, false, -1, other, true},
        {"any AI: a player's agent, small", kBCC_AnyAI, 0, false, 0, 0, true, true, -1, other, false},
        {"any AI: a player's mech, big", kBCC_AnyAI, 0, false, 0, 1, true, true, -1, other, true},
        {"any AI: no agent", kBCC_AnyAI, 0, false, 0, 0, false, false, -1, other, false},
        {"any friend: a friend", kBCC_AnyFriend, 0, false, 0, 0, false, false, 1, other, true},
        {"any friend: an enemy", kBCC_AnyFriend, 0, false, 0, 0, false, false, 2, other, false},
        {"any friend: team-less", kBCC_AnyFriend, 0, false, 0, 0, false, false, -1, other, false},
    };
    // The avoidance's drive-through and a character's push ask the same rule.
    const BreakableContactHook avoidance = SetBreakableContactHook(nullptr);
    // The setter hands back the hook it replaces, so the installed one is read by swapping in
    // null. It has to be put back at once, or whatever runs later would find no hook.
    SetBreakableContactHook(avoidance);
    ASSERT_NE(avoidance, nullptr);
    test::NamedPlayerSeams players;
    // The crate is on team 1 for the whole table, which makes a collider of team 1 a friend and
    // one of team 2 an enemy.
    SetTeam("Crate", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* crate = Make("Crate", [&](CoDamageable& d) {
            d.contactBreakCondition = c.condition;
            d.minBreakableSpeed = c.minSpeed;
        });
        // A player's collider gets a name of its own, ColliderP. Players are registered by name
        // and stay registered for the later rows, so sharing the name would turn plain colliders
        // into players too.
        const std::string name = std::string("Collider") + (c.player ? "P" : "");
        if (c.player)
            players.AddPlayer(name.c_str());
        if (c.team >= 0)
            SetTeam(name.c_str(), c.team);
        // Created after the player and team seams know its name.
        Entity* collider = Entity::Create(Name::Intern(name.c_str()), &world, &domain);
        CoPhysics* body = nullptr;
        if (c.vehicle) {
            auto* vehicle = new VehicleBody();
            // All the speed lies on one axis, so the length of the velocity is exactly the row's
            // speed and the comparison with the minimum has no rounding in it.
            vehicle->velocity = vec3(0.0f, 0.0f, c.speed);
            body = vehicle;
        } else {
            auto* sized = new SizedBody();
            sized->bigUnit = c.bigUnit;
            body = sized;
        }
        ASSERT_TRUE(collider->AddComponent(body));
        body->SetCollisionLayer(c.layer);
        if (c.agent) {
            ASSERT_TRUE(collider->AddComponent(new CoControllerAgent()));
        }
        EXPECT_EQ(test::D(crate).MeetsBreakableContactCondition(body), c.breaks);
        // Without a body there is nothing to judge, so the answer is false under each condition,
        // kBCC_AnyContact included.
        EXPECT_FALSE(test::D(crate).MeetsBreakableContactCondition(nullptr));
        // The hook takes the breakable first and the collider's body second, while the character
        // check below takes the collider first and the breakable second. Both orders matter when a
        // call is copied.
        EXPECT_EQ(avoidance(*crate, *body), c.breaks);
        EXPECT_EQ(MeetsCharacterBreakableCondition(collider, crate), c.breaks);
        // The next row makes its entities under the same names, so this row's crate and collider
        // must be gone first.
        world.DestroyAllEntities();
    }
    // Broken by a character: killed at once, credited to nobody.
    Entity* crate = Make("Crate", [](CoDamageable& d) { d.contactBreakCondition = kBCC_AnyContact; });
    // Called directly, with no collider and no question about the condition: deciding whether to
    // break is the caller's part, and this function does the killing.
    KillBrokenByCharacter(*crate);
    EXPECT_EQ(test::D(crate).currentHealth, 0.0f);
    // An AI controller that is no agent is not found as one.
    Entity* unit = Make("Unit", nullptr);
    ASSERT_TRUE(unit->AddComponent(new CoControllerAI()));
    EXPECT_EQ(GetCoControllerAgent(unit), nullptr);
}

// Reads the two keys from text into a bare damageable, then checks the descriptions attached to
// them.
TEST_F(BreakableContact, TheConditionIsReadByName) {
    // Has to come before the read: the text holds the enumerator's name, and the registry is what
    // turns that name into a value.
    RegisterBreakableContactConditionsEnum();
    CoDamageable damageable;
    const char* text = "{ ContactBreakCondition = kBCC_AnyFriend; MinBreakableSpeed = 4; }";
    TextInputDataStream in(text, std::strlen(text));
    ReadAttributes(in, &damageable, CoDamageable::GetAttributeList());
    EXPECT_EQ(damageable.contactBreakCondition, kBCC_AnyFriend);
    EXPECT_EQ(damageable.minBreakableSpeed, 4.0f);
    const AttributeList& keys = CoDamageable::GetAttributeList();
    // An ASSERT, because the next statement dereferences the result of the same lookup.
    ASSERT_NE(keys.FindByName("ContactBreakCondition"), nullptr);
    EXPECT_STREQ(keys.FindByName("ContactBreakCondition")->Description().CStr(),
                 "If other than kBCC_None, determines what kind of unit may break this object by touching it");
    EXPECT_STREQ(keys.FindByName("MinBreakableSpeed")->Description().CStr(),
                 "Speed that collider must be going in order to trigger the breaking condition.  Currently only used "
                 "for vehicle collisions.");
}

class AccessoryDamageable : public test::DamageableFixture {};

// Sends the accessory a dropped message, one derived from it and an unrelated one, and counts the
// effects requested. A second accessory without an effect must request none.
TEST_F(AccessoryDamageable, PlaysItsDetachEffectWhereTheAccessoryIsWhenDropped) {
    test::RecordingEffectManager effects;
    // Builds an accessory with or without a detach effect, so that the two halves of the test
    // differ in that field alone.
    const auto make = [&](bool withEffect) {
        Entity* accessory = Make("Gun", nullptr, vec3(1.0f, 2.0f, 3.0f));
        auto* component = new CoAccessoryDamageable();
        if (withEffect)
            component->detachEffect = RsRef<Effect>(RsRefFromRow(3));
        // EXPECT and not ASSERT: gtest's ASSERT returns without a value, which does not compile in
        // a lambda that returns the component.
        EXPECT_TRUE(accessory->AddComponent(component));
        return component;
    };
    CoAccessoryDamageable* accessory = make(true);
    AccessoryDroppedMessage dropped;
    ThrownAccessoryMessage thrown;
    KilledMessage unrelated;
    // Empties the recorded calls, so that whatever the set-up logged is not counted.
    ServiceCalls().clear();
    accessory->HandleMessage(dropped);
    accessory->HandleMessage(thrown);
    accessory->HandleMessage(unrelated);
    const auto created = test::CallsStartingWith(ServiceCalls(), {"EffectManager::CreateEffect"});
    // One for the dropped message and one for the derived one; the killed message adds nothing.
    EXPECT_EQ(created.size(), 2u);
    ServiceCalls().clear();
    // The filter afterwards is the wider prefix EffectManager::, so without an effect no recorded
    // call to the manager is accepted, not just no creation.
    make(false)->HandleMessage(dropped);
    EXPECT_TRUE(test::CallsStartingWith(ServiceCalls(), {"EffectManager::"}).empty());
}

}  // namespace
}  // namespace Yx
