// The agent layer of the controllers: its keys, the impact-reflex
// messages, the post-cutscene state, the eye and the release of its facing
// requests.
#include <gtest/gtest.h>

#include "game/player/co_controller.h"
#include "navigation/co_locomotion.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {
namespace {

// An agent whose locomotion double keeps requests.
class TestLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float) const override { return 1.0f; }
};

// Keeps the arguments of the last reflex start, so the test can check what the message handler
// passed on.
class TestAgent : public CoControllerAgent {
public:
    Name GetDefaultPostCutsceneState() const override { return Name::Intern("Agent::Idle"); }
    void BeginImpactReflex(float duration, bool release, bool flag) override {
        // The base call must stay: IsInImpactReflex is read from the base class, and this override
        // only records the arguments.
        CoControllerAgent::BeginImpactReflex(duration, release, flag);
        seen = duration;
        released = release;
    }
    float seen = 0.0f;
    bool released = false;
};

TEST(CoControllerAgent, KeysReflexesEyeAndFacingSlots) {
    const RTTIType& type = CoControllerAgent::StaticType();
    ASSERT_NE(type.FindAttribute(Name::Intern("SkipZTargetingRaycast")), nullptr);
    ASSERT_NE(type.FindAttribute(Name::Intern("PostCutsceneState")), nullptr);
    // The player controllers inherit them.
    EXPECT_NE(CoControllerPlayer::StaticType().FindAttribute(Name::Intern("PostCutsceneState")), nullptr);

    Entity* entity = Entity::Create(Name::Intern("Agent"), nullptr, nullptr);
    auto* body = new test::BodilessPhysics();
    body->box = Box3(vec3(-1, 0, -1), vec3(1, 4, 1));
    entity->AddComponent(body);
    body->UpdateBounds();
    body->SetAbsPosition(vec3(1, 2, 3));
    auto* locomotion = new TestLocomotion();
    entity->AddComponent(locomotion);
    auto* agent = new TestAgent();
    entity->AddComponent(agent);

    // The box spans y 0 to 4, so the eye is 0.9375 x 4 = 3.75 above the body's position, at y =
    // 5.75. These values are exact in binary, so equality holds without a tolerance.
    EXPECT_EQ(agent->GetEyePosition(), vec3(1, 2 + 0.9375f * 4, 3));
    // With no state set, the getter falls back to the virtual default; a set postCutsceneState
    // wins over it.
    EXPECT_EQ(agent->GetPostCutsceneState(), Name::Intern("Agent::Idle"));
    agent->postCutsceneState = Name::Intern("Agent::Other");
    EXPECT_EQ(agent->GetPostCutsceneState(), Name::Intern("Agent::Other"));

    auto* begin = new BeginImpactReflexMessage;
    begin->duration = 0.75f;
    // firstFlag arrives as the release argument of BeginImpactReflex.
    begin->firstFlag = true;
    SendMessage(begin, entity);
    EXPECT_TRUE(agent->IsInImpactReflex());
    EXPECT_EQ(agent->seen, 0.75f);
    EXPECT_TRUE(agent->released);
    SendMessage(new EndImpactReflexMessage, entity);
    EXPECT_FALSE(agent->IsInImpactReflex());

    // The facing requests it holds are freed when it leaves.
    int32_t slot = -1;
    // The slot goes in as -1 and comes back as the index of the request, which is used below to
    // look it up.
    locomotion->SetLookAtEntity(slot, entity, 1, 3, vec3());
    agent->SetLookRequest(0, slot);
    // Removal detaches the agent without deleting it, so its cleared slot can still be read and
    // the test must delete it. The locomotion is still attached here, so its request can be
    // checked as freed.
    entity->RemoveComponent(agent);
    EXPECT_EQ(agent->GetLookRequest(0), -1);
    EXPECT_FALSE(locomotion->LookRequests()[uint32_t(slot)].inUse);
    delete agent;
    delete entity;
    EXPECT_TRUE(EntityHandleTable::ResetTable(0));
}

}  // namespace
}  // namespace Yx
