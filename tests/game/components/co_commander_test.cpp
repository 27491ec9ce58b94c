// The commander: the start state from the lobby's station table; the state
// flow that follows the interacting flag only when a transition ends; idles
// 3 to 5 s after the previous idle's node is deleted, on "Spine1" only,
// with sounds for indices within IdleSounds; entering a stance ends a
// running idle at once; the lobby screens' station calls reach "Commander1".
#include "game/components/co_commander.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/animation_actions.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "audio/audio_manager.h"
#include "game/combat/test_combat_skeleton.h"
#include "net/lobby_station_table.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_type.h"
#include "resources/rs_test_support.h"
#include "sim/sim_world.h"
#include "ui/lobby_hud.h"

namespace Yx::test {
namespace {

constexpr float kCommanderTick = 1.0f / 30.0f;

// A lobby world whose clock the test advances.
class CommanderWorld : public SimWorld {
public:
    CommanderWorld() : SimWorld(WORLD_Game) {}
    void Advance(float seconds) { AdvanceTime(seconds); }
};

// Records the cue of every 3-D sound.
class CommanderAudio : public AudioManager {
public:
    SoundHandle PlaySound3D(const vec3&, const SoundCue& cue) override {
        cues.push_back(cue.name.CStr());
        return SoundHandle();
    }
    std::vector<std::string> cues;
};

// The station calls of a lobby screen that keeps the base behaviour.
class StationScreen : public LobbyHud {
public:
    int32_t GetItemSlotSize(int32_t) const override { return 0; }
    bool IsSlotValid(int32_t) const override { return false; }
    int32_t GetKeySlot(int32_t) const override { return -1; }
    void SetCurrentSlot(int32_t, bool) override {}
};

class CommanderTest : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        EntityWorld::Register(&world);
        for (int i = 0; i < 6; ++i)
            clips.push_back(AddClip());
        defaultStance = AddStance(clips[0], RsRef<AnimResource>(), RsRef<AnimResource>());
        actionStance = AddStance(clips[1], clips[2], clips[3]);
    }
    void TearDown() override {
        LobbyStationTable::SetCurrent(nullptr);
        skeleton.reset();
        delete entity;
        world.ProcessDestroyList();
        EntityWorld::Unregister(&world);
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        RsFixture::TearDown();
    }
    // A clip of one second that holds no tracks.
    RsRef<AnimResource> AddClip() {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(1.0f);
        const int32_t row = manager->AddInstance(&AnimResource::StaticRsDescriptor(), clip);
        EXPECT_GE(row, 0);
        RsRef<AnimResource> ref(RsRefFromRow(uint32_t(row)));
        ref.AddRef();
        return ref;
    }
    RsRef<Stance> AddStance(const RsRef<AnimResource>& breathe, const RsRef<AnimResource>& start,
                            const RsRef<AnimResource>& end) {
        Rs_Descriptor& type = Stance::StaticRsDescriptor();
        auto* stance = static_cast<Stance*>(type.manager->CreateObject(type));
        stance->breatheAnim = breathe;
        stance->startAnim = start;
        stance->endAnim = end;
        const int32_t row = manager->AddInstance(&type, stance);
        EXPECT_GE(row, 0);
        RsRef<Stance> ref(RsRefFromRow(uint32_t(row)));
        ref.AddRef();
        return ref;
    }
    // "Commander1" with a transform, a skeleton (with "Spine1" unless
    // told) and the commander: two idle animations, sounds as given.
    CoCommander* Build(std::vector<const char*> sounds = {"Idle_A"}, bool spine = true, bool withSkeleton = true) {
        entity = Entity::Create(Name::Intern("Commander1"), &world, &domain);
        entity->SetName(Name::Intern("Commander1"));
        entity->AddComponent(new CoTransform);
        if (withSkeleton) {
            if (spine)
                skeleton = std::make_unique<CombatSkeletonDouble>(
                    *entity, std::initializer_list<CombatJoint>{{"Root", -1, vec3()}, {"Spine1", 0, vec3()}});
            else
                skeleton = std::make_unique<CombatSkeletonDouble>(
                    *entity, std::initializer_list<CombatJoint>{{"Root", -1, vec3()}});
        }
        commander = new CoCommander;
        commander->defaultStance = defaultStance;
        commander->actionStance = actionStance;
        commander->idleAnimations.PushBack(clips[4]);
        commander->idleAnimations.PushBack(clips[5]);
        for (const char* sound : sounds)
            commander->idleSounds.PushBack(SoundCue{Name::Intern(sound)});
        EXPECT_TRUE(entity->AddComponent(commander));
        return commander;
    }
    // One tick as the world runs it: the clock, the component, its machine.
    void Step(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            world.Advance(kCommanderTick);
            commander->Tick(kCommanderTick);
            commander->GetStateMachine()->Tick(kCommanderTick);
        }
    }
    const char* StateName() const {
        const State* state = commander->GetStateMachine()->GetCurrentState();
        return state != nullptr ? state->GetType().CStr() : "none";
    }
    // The clips playing at a layer of the root stack.
    std::vector<RsRef<AnimResource>> Layer(int32_t layer) const {
        std::vector<RsRef<AnimResource>> out;
        const BlendLayer* blend = skeleton->stack->GetLayer(layer);
        for (uint32_t i = 0; blend != nullptr && i < blend->Entries().Count(); ++i)
            if (const BlendNode* node = blend->Entries()[i].node)
                out.push_back(static_cast<const BlendNode_Control*>(node)->GetClip());
        return out;
    }
    // The transition clip ends (its node goes from the stack).
    void EndTransition() { skeleton->stack->FadeOutLayer(PlayAnimAction::kDefaultPriority, 0.0f); }
    // Waits for the scheduled idle and starts it.
    void RunToIdle() {
        const float due = commander->NextIdleTime();
        ASSERT_GT(due, 0.0f);
        while (double(due) > world.ElapsedTime() + kCommanderTick)
            Step();
        Step();
        ASSERT_EQ(commander->NextIdleTime(), 0.0f);
    }

    CommanderWorld world;
    Domain domain{Name::Intern("CommanderDomain")};
    std::vector<RsRef<AnimResource>> clips;
    RsRef<Stance> defaultStance;
    RsRef<Stance> actionStance;
    Entity* entity = nullptr;
    CoCommander* commander = nullptr;
    std::unique_ptr<CombatSkeletonDouble> skeleton;
    CommanderAudio audio;
};

using Clips = std::vector<RsRef<AnimResource>>;

// Station 5 occupied starts Interacting with the action stance's breathing;
// free, or without a table, Waiting with the default stance's; an idle is
// scheduled 3 to 5 s ahead either way.
TEST_F(CommanderTest, StartsFromTheStationTable) {
    for (const int32_t occupant : {-2, LobbyStationTable::kNoPlayer, 1}) {
        LobbyStationTable table;
        table.SetOccupant(CoCommander::kStation, occupant);
        LobbyStationTable::SetCurrent(occupant == -2 ? nullptr : &table);
        Build();
        const bool interacting = occupant >= 0;
        EXPECT_EQ(commander->IsInteracting(), interacting) << occupant;
        EXPECT_STREQ(StateName(), interacting ? "CoCommander::Interacting" : "CoCommander::Waiting");
        EXPECT_EQ(Layer(CoCommander::kBreatheLayer), Clips{clips[interacting ? 1 : 0]}) << occupant;
        EXPECT_GE(commander->NextIdleTime(), 3.0f) << occupant;
        EXPECT_LT(commander->NextIdleTime(), 5.0f) << occupant;
        LobbyStationTable::SetCurrent(nullptr);
        skeleton.reset();
        delete entity;
        entity = nullptr;
    }
}

// Waiting -> Engaging (start clip) -> the flag cleared during it ->
// Disengaging (end clip) -> the flag set during that -> Engaging again, not
// Waiting -> Interacting; transitions are never cut short.
TEST_F(CommanderTest, StateFlowHonoursTheFlagWhenATransitionEnds) {
    Build();
    commander->SetInteracting(true);
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Engaging");
    EXPECT_EQ(Layer(PlayAnimAction::kDefaultPriority), Clips{clips[2]});
    commander->SetInteracting(false);
    Step(5);
    EXPECT_STREQ(StateName(), "CoCommander::Engaging");
    EndTransition();
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Disengaging");
    EXPECT_EQ(Layer(PlayAnimAction::kDefaultPriority), Clips{clips[3]});
    commander->SetInteracting(true);
    EndTransition();
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Engaging");
    EndTransition();
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Interacting");
    EXPECT_EQ(Layer(CoCommander::kBreatheLayer), Clips{clips[1]});
    commander->SetInteracting(false);
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Disengaging");
    EndTransition();
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Waiting");
    EXPECT_EQ(Layer(CoCommander::kBreatheLayer), Clips{clips[0]});
}

// Idles play once on "Spine1" at layer 2; the next is scheduled 3 to 5 s
// after the node is deleted; a sound plays only for an index within
// IdleSounds (one sound for two animations here).
TEST_F(CommanderTest, IdlesFollowTheDeletedNodeWithSoundsWithinTheList) {
    Build({"Idle_A"});
    int played[2] = {0, 0};
    for (int idle = 0; idle < 12; ++idle) {
        RunToIdle();
        const Clips layer = Layer(CoCommander::kIdleLayer);
        ASSERT_EQ(layer.size(), 1u);
        const int index = layer[0] == clips[4] ? 0 : 1;
        ++played[index];
        const auto* node = static_cast<const BlendNode_Control*>(commander->IdleNode());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->StartJoint(), CoCommander::IdleRootJoint());
        EXPECT_FALSE(node->IsLooping());
        EXPECT_EQ(audio.cues.size(), size_t(played[0])) << idle;
        // Nothing more while the idle plays.
        Step(200);
        EXPECT_EQ(commander->NextIdleTime(), 0.0f);
        skeleton->stack->FadeOutLayer(CoCommander::kIdleLayer, 0.0f);
        Step();
        const double now = world.ElapsedTime();
        EXPECT_GE(double(commander->NextIdleTime()), now + 3.0 - kCommanderTick - 1e-3) << idle;
        EXPECT_LT(double(commander->NextIdleTime()), now + 5.0 + 1e-3) << idle;
    }
    EXPECT_GT(played[0], 0);
    EXPECT_GT(played[1], 0);
    EXPECT_EQ(audio.cues[0], "Idle_A");
}

// Entering a stance ends a running idle at once and replaces the breathing
// loop; the lobby screens' station calls reach "Commander1".
TEST_F(CommanderTest, StanceChangeEndsTheIdleAndScreensSetTheFlag) {
    Build();
    RunToIdle();
    ASSERT_EQ(Layer(CoCommander::kIdleLayer).size(), 1u);
    StationScreen screen;
    screen.SetLobbyStation(4);
    EXPECT_FALSE(commander->IsInteracting());
    screen.SetLobbyStation(CoCommander::kStation);
    EXPECT_TRUE(commander->IsInteracting());
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Engaging");
    EXPECT_TRUE(Layer(CoCommander::kIdleLayer).empty());
    EXPECT_EQ(commander->IdleNode(), nullptr);
    EndTransition();
    Step();
    EXPECT_STREQ(StateName(), "CoCommander::Interacting");
    RunToIdle();
    screen.ReleaseLobbyStation(CoCommander::kStation);
    EXPECT_FALSE(commander->IsInteracting());
    Step();
    EXPECT_TRUE(Layer(CoCommander::kIdleLayer).empty());
    EXPECT_STREQ(StateName(), "CoCommander::Disengaging");
}

// Without "Spine1" an idle plays its sound only; without a skeleton, or
// with no idle animations, the first due idle ends the schedule.
TEST_F(CommanderTest, MissingPiecesSkipTheirSteps) {
    Build({"Idle_A", "Idle_B"}, false);
    RunToIdle();
    EXPECT_TRUE(Layer(CoCommander::kIdleLayer).empty());
    EXPECT_EQ(audio.cues.size(), 1u);
    Step(200);
    EXPECT_EQ(commander->NextIdleTime(), 0.0f);
    skeleton.reset();
    delete entity;

    Build({}, true, false);
    EXPECT_STREQ(StateName(), "CoCommander::Waiting");
    RunToIdle();
    commander->SetInteracting(true);
    Step(3);
    EXPECT_STREQ(StateName(), "CoCommander::Interacting");
    EXPECT_GT(commander->NextIdleTime(), 0.0f);
    delete entity;

    Build();
    commander->idleAnimations.Clear();
    RunToIdle();
    Step(200);
    EXPECT_EQ(commander->NextIdleTime(), 0.0f);
}

}  // namespace
}  // namespace Yx::test
