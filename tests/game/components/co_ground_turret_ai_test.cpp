// The ground turret: its state table with and without a start clip, the
// life counted down to the retract, kills, the immortal retract, the
// attack clip and effect started once and stopped, the layer-7 query, a
// stance without a skeleton, and the spawn manager's seam.
#include "game/components/co_ground_turret_ai.h"

#include <gtest/gtest.h>

#include <string>

#include "animation/anim_event.h"
#include "effects/effect.h"
#include "game/ai/co_controller_ai.h"
#include "game/combat/test_reaction_fixture.h"
#include "game/components/test_gameplay_probes.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

constexpr float kTurretTick = 1.0f / 30.0f;

// Logs the turret's holds of the controller.
class HoldLoggingController : public CoControllerAI {
public:
    void SetDoNothing(bool on) override { test::LogServiceCall("CoControllerAI::SetDoNothing %d", on); }
};

class GroundTurretTest : public test::GameScriptFixtureOn<test::ReactionFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        EntityWorld::Register(&world);
    }
    void TearDown() override {
        world.DestroyAllEntities();
        world.ProcessDestroyList();
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
    // A turret of life seconds on a unit named "Turret" in stance (none: no
    // locomotion animation and no skeleton), with a controller; its
    // entity's creation completed.
    CoGroundTurretAI* Turret(const StanceRef& stance, float life = 10.0f) {
        unit = Unit("Turret", stance);
        unit->SetName(Name::Intern("Turret"));
        EXPECT_TRUE(unit->AddComponent(new HoldLoggingController()));
        auto* turret = new CoGroundTurretAI();
        turret->life = life;
        turret->spawnSound.name = Name::Intern("PopUp");
        turret->retractSound.name = Name::Intern("Sink");
        EXPECT_TRUE(unit->AddComponent(turret));
        EXPECT_TRUE(In<CoGroundTurretAI::Hidden>(*turret));
        turret->OnEntityCreated();
        return turret;
    }
    template <class S>
    static bool In(const CoGroundTurretAI& turret) {
        return &turret.GetStateMachine()->GetCurrentState()->GetType() == &S::StaticType();
    }
    // One tick of the turret's machine and the unit's skeleton pass.
    void Step(CoGroundTurretAI& turret) {
        turret.GetStateMachine()->Tick(kTurretTick);
        if (CoSkeleton* skeleton = CoSkeleton::Of(unit); skeleton != nullptr && skeleton->Tick(0, kTurretTick, nullptr))
            skeleton->PostTick_Finish(true);
    }
    // Ticks until the turret is alive; the ticks taken (at most limit).
    int TicksUntilAlive(CoGroundTurretAI& turret, int limit = 200) {
        int ticks = 0;
        while (!In<CoGroundTurretAI::Alive>(turret) && ticks < limit) {
            Step(turret);
            ++ticks;
        }
        return ticks;
    }
    size_t Calls(const char* prefix) const { return test::CallsStartingWith(test::ServiceCalls(), {prefix}).size(); }
    // Nodes on the unit's root blend layer.
    uint32_t NodesOnLayer(int32_t layer) const {
        BlendStack* stack = CoSkeleton::Of(unit)->GetRootBlendLayers();
        BlendLayer* blend = uint32_t(layer) < stack->LayerCount() ? stack->GetLayer(layer) : nullptr;
        uint32_t count = 0;
        for (uint32_t i = 0; blend != nullptr && i < blend->Entries().Count(); ++i)
            count += blend->Entries()[i].node != nullptr ? 1 : 0;
        return count;
    }
    // The probe effect, mounted: its instances live until ended.
    RsRef<Effect> ProbeEffect() {
        if (AddFile("probe.pak", {{test::kProbeEffect, &Effect::StaticRsDescriptor(),
                                   test::MungedText("{ Timeline = [ProbeEvent { }]; }")}}) == nullptr)
            ADD_FAILURE() << "probe effect";
        return RsRef<Effect>::Resolve(test::kProbeEffect);
    }

    test::RecordingEffectManager effects;
    test::RecordingAudioManager audio;
    Entity* unit = nullptr;
};

// Without a start clip: Hidden, Spawning at creation (controller held, the
// spawn sound), Alive on the first tick (controller released); Life counts
// down by each tick's dt and the retract comes in the tick it turns
// negative; the retracting entity is gone on the next tick, immortal.
TEST_F(GroundTurretTest, StateTableWithoutAStartClip) {
    CoGroundTurretAI* turret = Turret(StanceRef());
    EXPECT_TRUE(In<CoGroundTurretAI::Spawning>(*turret));
    EXPECT_TRUE(turret->HasSpawned());
    EXPECT_EQ(Calls("CoControllerAI::SetDoNothing 1"), 1u);
    EXPECT_EQ(Calls("AudioManager::PlaySound3D PopUp"), 1u);
    turret->OnEntityCreated();
    EXPECT_TRUE(In<CoGroundTurretAI::Spawning>(*turret)) << "a second creation does not start over";
    EXPECT_EQ(TicksUntilAlive(*turret), 1);
    EXPECT_EQ(Calls("CoControllerAI::SetDoNothing 0"), 1u);

    int ticks = 0;
    float before = turret->life;
    while (In<CoGroundTurretAI::Alive>(*turret) && ticks < 400) {
        before = turret->life;
        Step(*turret);
        ++ticks;
    }
    ASSERT_TRUE(In<CoGroundTurretAI::Retracting>(*turret));
    EXPECT_GE(before, 0.0f);
    EXPECT_LT(turret->life, 0.0f);
    EXPECT_NEAR(ticks, 300, 1);
    EXPECT_TRUE(test::D(unit).immortal);
    EXPECT_EQ(Calls("CoControllerAI::SetDoNothing 1"), 2u);
    EXPECT_EQ(Calls("AudioManager::PlaySound3D Sink"), 1u);
    EXPECT_FALSE(unit->IsDestroyed());
    Step(*turret);
    EXPECT_TRUE(unit->IsDestroyed());
}

// A negative Life keeps the turret alive; Retract still sinks it, from
// Hidden too.
TEST_F(GroundTurretTest, NegativeLifeStaysAliveUntilRetracted) {
    CoGroundTurretAI* turret = Turret(StanceRef(), -1.0f);
    TicksUntilAlive(*turret);
    for (int i = 0; i < 30; ++i)
        Step(*turret);
    EXPECT_TRUE(In<CoGroundTurretAI::Alive>(*turret));
    EXPECT_EQ(turret->life, -1.0f);
    GetMissionGameplaySeams().Retract(*unit);
    EXPECT_TRUE(In<CoGroundTurretAI::Retracting>(*turret));

    Entity* hidden = Unit("Hole", StanceRef());
    auto* hole = new CoGroundTurretAI();
    ASSERT_TRUE(hidden->AddComponent(hole));
    hole->Retract();
    EXPECT_TRUE(In<CoGroundTurretAI::Retracting>(*hole));
}

// With a 2-second start clip the turret is alive after 2.1 s; the end clip
// holds the retract while the retracting entity takes a killing hit
// without dying.
TEST_F(GroundTurretTest, StartClipWaitAndImmortalRetract) {
    const RsRef<AnimResource> start = Clip(2.0f);
    const RsRef<AnimResource> end = Clip(1.0f);
    CoGroundTurretAI* turret = Turret(MakeStance([&](Stance& s) {
        s.startAnim = start;
        s.endAnim = end;
    }));
    EXPECT_EQ(NodesOnLayer(CoGroundTurretAI::kClipLayer), 1u);
    EXPECT_NEAR(TicksUntilAlive(*turret), 63, 1);

    turret->Retract();
    ASSERT_TRUE(In<CoGroundTurretAI::Retracting>(*turret));
    Step(*turret);
    EXPECT_FALSE(unit->IsDestroyed()) << "the end clip plays first";
    test::D(unit).Impact(Hit(1000.0f));
    EXPECT_GT(test::D(unit).currentHealth, 0.0f);
    EXPECT_TRUE(In<CoGroundTurretAI::Retracting>(*turret));
}

// A kill switches to Dying (controller held); a dying turret ignores
// Retract, through the component and the seam alike.
TEST_F(GroundTurretTest, AKilledTurretIgnoresRetract) {
    CoGroundTurretAI* turret = Turret(StanceRef());
    TicksUntilAlive(*turret);
    SendMessage(new KilledMessage(), unit);
    ASSERT_TRUE(In<CoGroundTurretAI::Dying>(*turret));
    EXPECT_EQ(Calls("CoControllerAI::SetDoNothing 1"), 2u);
    turret->Retract();
    GetMissionGameplaySeams().Retract(*unit);
    EXPECT_TRUE(In<CoGroundTurretAI::Dying>(*turret));
    EXPECT_TRUE(GetMissionGameplaySeams().HasGroundTurret(*unit));
}

// The script function twice starts one clip (layer 7 is taken) and one
// effect (its handle is live); the stop lets the looping node play out
// and kills the effect. Wrong arguments do nothing.
TEST_F(GroundTurretTest, AttackClipAndEffectStartOnceAndStop) {
    AnimResource* looped = nullptr;
    const RsRef<AnimResource> attack = Clip(1.0f);
    looped = attack.Get();
    ASSERT_NE(looped, nullptr);
    looped->AddLoopWindow(0.2f, 0.8f);
    looped->AddEvent(new AnimEvent_LoopWindow(), 0.5f);
    CoGroundTurretAI* turret = Turret(MakeStance([&](Stance& s) {
        s.rangedAttackAnims.PushBack(Stance::RangedAttackAnim(10.0f, attack));
    }));
    turret->attackEffect = ProbeEffect();
    TicksUntilAlive(*turret);
    EXPECT_FALSE(turret->IsAttackAnimPlaying());
    EXPECT_FALSE(GetMissionGameplaySeams().IsAttackAnimPlaying(*unit));

    Unit("Plain", StanceRef())->SetName(Name::Intern("Plain"));
    for (const char* call : {"game.LoopGroundTurretAttackAnim()", "game.LoopGroundTurretAttackAnim('Turret', 1)",
                             "game.LoopGroundTurretAttackAnim('Plain')"})
        EXPECT_EQ(Run(call), "") << call;
    EXPECT_EQ(NodesOnLayer(CoGroundTurretAI::kClipLayer), 0u);
    EXPECT_EQ(Calls("EffectManager::CreateEffect"), 0u);

    EXPECT_EQ(Run("game.LoopGroundTurretAttackAnim('Turret')"), "");
    EXPECT_EQ(Run("game.LoopGroundTurretAttackAnim('Turret')"), "");
    EXPECT_EQ(NodesOnLayer(CoGroundTurretAI::kClipLayer), 1u);
    EXPECT_EQ(Calls("EffectManager::CreateEffect Fx/Probe 1"), 1u);
    EXPECT_TRUE(GetMissionGameplaySeams().IsAttackAnimPlaying(*unit));
    const BlendLayer* layer = CoSkeleton::Of(unit)->GetRootBlendLayers()->GetLayer(CoGroundTurretAI::kClipLayer);
    auto* node = static_cast<BlendNode_Control*>(layer->Entries()[0].node);
    EXPECT_TRUE(node->IsLoopWindowActive());
    EXPECT_FALSE(node->IsLooping());

    EXPECT_EQ(Run("game.StopGroundTurretAttackAnim('Turret')"), "");
    EXPECT_FALSE(node->IsLoopWindowActive());
    EXPECT_EQ(Calls("EffectManager::DestroyEffect"), 1u);
    EXPECT_TRUE(turret->AttackEffectHandle().IsNull());
}

// The layer-7 query sees only layer 7; Alive with PlayAttackAnim starts the
// clip at once.
TEST_F(GroundTurretTest, AttackQueryReadsLayerSevenOnly) {
    const RsRef<AnimResource> attack = Clip(1.0f);
    const StanceRef stance =
        MakeStance([&](Stance& s) { s.rangedAttackAnims.PushBack(Stance::RangedAttackAnim(10.0f, attack)); });
    CoGroundTurretAI* turret = Turret(stance);
    TicksUntilAlive(*turret);
    BlendStack* stack = CoSkeleton::Of(unit)->GetRootBlendLayers();
    ASSERT_TRUE(stack->AddNode(new BlendNode_Control(attack, true), 6, 0.0f, 0.0f));
    EXPECT_FALSE(turret->IsAttackAnimPlaying());

    Entity* first = unit;
    auto* eager = new CoGroundTurretAI();
    eager->playAttackAnim = true;
    Entity* other = Unit("Eager", stance);
    ASSERT_TRUE(other->AddComponent(eager));
    eager->OnEntityCreated();
    unit = other;
    TicksUntilAlive(*eager);
    EXPECT_TRUE(eager->IsAttackAnimPlaying());
    unit = first;
}

// A stance with a start clip but no skeleton (it went after the stance was
// set): nothing is posed, the wait still holds the turret for the clip's
// length.
TEST_F(GroundTurretTest, StanceWithoutASkeletonStillWaits) {
    const RsRef<AnimResource> start = Clip(1.0f);
    unit = Unit("Bare", MakeStance([&](Stance& s) { s.startAnim = start; }));
    Component::Destroy(CoSkeleton::Of(unit));
    ASSERT_EQ(CoSkeleton::Of(unit), nullptr);
    auto* turret = new CoGroundTurretAI();
    ASSERT_TRUE(unit->AddComponent(turret));
    turret->OnEntityCreated();
    EXPECT_NEAR(TicksUntilAlive(*turret), 33, 1);
}

}  // namespace
}  // namespace Yx
