// The interaction component: CanInteract's refusals in their order as a
// table, one interactor at a time, enemies only when allowed, the ending
// (state, controller unless nested, sound) by call and by an impact, the
// distance accessor and the seams filled for the AI, combat and the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/co_ragdoll.h"
#include "game/ai/ai_seams.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/components/co_interaction.h"
#include "game/player/co_controller.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"

namespace Yx {

// A console's state that notes the end of the interaction.
class ConsoleInUse : public CoInteraction::BaseState {
    YX_RTTI_DECLARE(ConsoleInUse)
public:
    void OnInteractionEnded() override { test::LogServiceCall("State::OnInteractionEnded"); }
};

YX_RTTI_DEFINE(ConsoleInUse, CoInteraction::BaseState)

namespace {

// A controller that refuses when told to and notes what it is asked.
class InteractionAgent : public CoControllerAgent {
public:
    bool CanInteractWith(const Entity* entity) const override {
        test::LogServiceCall("Agent::CanInteractWith %s", entity != nullptr ? entity->CStr() : "-");
        return !refuse;
    }
    void OnInteractionEnded(Entity* entity) override {
        test::LogServiceCall("Agent::OnInteractionEnded %s", entity != nullptr ? entity->CStr() : "-");
    }
    bool refuse = false;
};

// A closing notification that is heard.
class LoggingInteraction : public CoInteraction {
public:
    void OnInteractionClosed(int32_t reason) override { test::LogServiceCall("Closed %d", reason); }
};

class CoInteractionTest : public test::DamageableFixture {
protected:
    void SetUp() override {
        DamageableFixture::SetUp();
        SetTeam("Console", 1);
        SetTeam("Pilot", 1);
        SetTeam("Other", 1);
        SetTeam("Enemy", 2);
    }
    // A console with an interaction (and its own agent) at the origin.
    LoggingInteraction* Console() {
        Entity* console = Make("Console", nullptr);
        auto* interaction = new LoggingInteraction;
        EXPECT_TRUE(console->AddComponent(interaction));
        return interaction;
    }
    // An interactor with a physics character and a controller.
    Entity* Pilot(const char* name = "Pilot") {
        Entity* pilot = Entity::Create(Name::Intern(name), &world, &domain);
        EXPECT_TRUE(pilot->AddComponent(new CoPhysicsCharacter));
        EXPECT_TRUE(pilot->AddComponent(new InteractionAgent));
        return pilot;
    }
    static InteractionAgent* AgentOf(Entity* entity) {
        return static_cast<InteractionAgent*>(entity->GetCachedComponent(kEntityCache_Controller));
    }
};

// Each refusal alone refuses; those before the controller's own test are
// decided without asking it.
TEST_F(CoInteractionTest, CanInteractRefusesInOrder) {
    enum Refusal { kNone, kDisabled, kDead, kRagdoll, kAgent, kFalling, kOtherInteracting, kEnemy, kTooFar };
    struct Case {
        const char* name;
        Refusal refusal;
        bool agentAsked;
    };
    const Case cases[] = {
        {"none", kNone, true},
        {"DisableInteraction", kDisabled, false},
        {"the entity is dead", kDead, false},
        {"the entity is a ragdoll", kRagdoll, false},
        {"the entity's controller refuses", kAgent, true},
        {"the interactor is falling", kFalling, true},
        {"another is interacting", kOtherInteracting, true},
        {"an enemy without AllowEnemy", kEnemy, true},
        {"beyond InteractionDistance", kTooFar, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingInteraction* interaction = Console();
        Entity* console = interaction->GetEntity();
        auto* consoleAgent = new InteractionAgent;
        ASSERT_TRUE(console->AddComponent(consoleAgent));
        Entity* who = Pilot(c.refusal == kEnemy ? "Enemy" : "Pilot");
        float squared = 49.0f;  // exactly the distance: accepted
        switch (c.refusal) {
            case kDisabled: interaction->disableInteraction = true; break;
            case kDead: {
                auto* damageable = new CoDamageable;
                ASSERT_TRUE(console->AddComponent(damageable));
                damageable->dead = true;
                break;
            }
            case kRagdoll: ASSERT_TRUE(console->AddComponent(new CoRagdoll)); break;
            case kAgent: consoleAgent->refuse = true; break;
            case kFalling: CoPhysicsCharacter::Of(who)->SwitchToState(CoPhysicsCharacter::kPhysFalling); break;
            case kOtherInteracting: interaction->SetInteractingEntity(Pilot("Other")); break;
            case kTooFar: squared = 49.01f; break;
            default: break;
        }
        test::ServiceCalls().clear();
        EXPECT_EQ(interaction->CanInteract(who, squared), c.refusal == kNone);
        EXPECT_EQ(!test::ServiceCalls().empty(), c.agentAsked);
        world.DestroyAllEntities();
    }
}

// One interactor at a time (the same one is welcome again); an enemy only
// with AllowEnemy; the distance keeps its square.
TEST_F(CoInteractionTest, WhoMayInteract) {
    LoggingInteraction* interaction = Console();
    Entity* pilot = Pilot();
    Entity* other = Pilot("Other");
    Entity* enemy = Pilot("Enemy");
    interaction->SetInteractingEntity(pilot);
    EXPECT_TRUE(interaction->IsInUse());
    EXPECT_TRUE(interaction->CanInteract(pilot, 1.0f));
    EXPECT_FALSE(interaction->CanInteract(other, 1.0f));
    interaction->ClearInteractingEntity();
    EXPECT_TRUE(interaction->CanInteract(other, 1.0f));
    EXPECT_FALSE(interaction->CanInteract(enemy, 1.0f));
    interaction->allowEnemy = true;
    EXPECT_TRUE(interaction->CanInteract(enemy, 1.0f));

    interaction->SetInteractionDistance(3.0f);
    EXPECT_TRUE(interaction->CanInteract(enemy, 9.0f));
    EXPECT_FALSE(interaction->CanInteract(enemy, 9.5f));
    interaction->SetInteractionDistance(std::nanf(""));
    EXPECT_EQ(interaction->GetInteractionDistance(), 3.0f);
}

// Ending tells the state, closes with 0, tells the interactor's controller
// unless nested, lets go and stops the sound; an impact whose reflex
// carries the second flag ends it too, and nothing ends twice.
TEST_F(CoInteractionTest, EndingNotifiesAndStopsTheSound) {
    test::PlayingAudioManager audio;
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "plain");
        LoggingInteraction* interaction = Console();
        interaction->nestedInteraction = nested;
        interaction->interactionSoundCue.name = Name::Intern("Console_Hum");
        ASSERT_TRUE(interaction->GetStateMachine() == nullptr ||
                    interaction->GetStateMachine()->GetCurrentState() == nullptr);
        Entity* pilot = Pilot();
        interaction->SetInteractingEntity(pilot);
        interaction->StartInteractionSound();
        test::ServiceCalls().clear();
        interaction->Tick(1.0f / 30.0f);
        EXPECT_EQ(test::ServiceCalls(), std::vector<std::string>{"SoundInstance::Set3DPosition"});

        auto* reflex = new BeginImpactReflexMessage();
        SendMessage(reflex, interaction->GetEntity());
        EXPECT_TRUE(interaction->IsInUse());
        test::ServiceCalls().clear();
        reflex = new BeginImpactReflexMessage();
        reflex->secondFlag = true;
        SendMessage(reflex, interaction->GetEntity());
        EXPECT_FALSE(interaction->IsInUse());
        std::vector<std::string> expected = {"Closed 0"};
        if (!nested)
            expected.push_back("Agent::OnInteractionEnded Console");
        expected.push_back("SoundInstance::Stop");
        EXPECT_EQ(test::ServiceCalls(), expected);
        test::ServiceCalls().clear();
        interaction->EndInteraction();
        EXPECT_TRUE(test::ServiceCalls().empty());
        world.DestroyAllEntities();
    }
}

// The current state hears the end first.
TEST_F(CoInteractionTest, TheCurrentStateHearsTheEnd) {
    LoggingInteraction* interaction = Console();
    StateMachine& machine = interaction->GetOrCreateStateMachine();
    auto* state = new ConsoleInUse;
    ASSERT_TRUE(machine.AddState(state));
    machine.SwitchTo(state);
    interaction->SetInteractingEntity(Pilot());
    test::ServiceCalls().clear();
    interaction->EndInteraction();
    EXPECT_EQ(test::ServiceCalls(), (std::vector<std::string>{"State::OnInteractionEnded", "Closed 0",
                                                              "Agent::OnInteractionEnded Console"}));
}

// The AI, combat and the rules reach the interaction through their seams.
TEST_F(CoInteractionTest, SeamsReachTheInteraction) {
    LoggingInteraction* interaction = Console();
    Entity* console = interaction->GetEntity();
    Entity* plain = Make("Plain", nullptr);
    EXPECT_TRUE(GetCombatGameplay().HasInteraction(*console));
    EXPECT_FALSE(GetCombatGameplay().HasInteraction(*plain));
    EXPECT_FALSE(IsInteractionInUse(*console));
    interaction->SetInteractingEntity(Pilot());
    EXPECT_TRUE(IsInteractionInUse(*console));
    EXPECT_FALSE(IsInteractionInUse(*plain));
    GetRulesPlayerSeams().EndInteraction(*console);
    EXPECT_FALSE(interaction->IsInUse());
}

}  // namespace
}  // namespace Yx
