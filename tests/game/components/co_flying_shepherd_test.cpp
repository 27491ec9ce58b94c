// The flying flock: the chance storage, perches reserved at spawn, landing
// on a still owner and taking off when it moves, and the wing cross-fade.
#include "game/components/co_flying_shepherd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "animation/attachment_point_table.h"
#include "animation/blend_node_blend.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/stance.h"
#include "core/random_generator.h"
#include "game/buffs/test_buff_world.h"
#include "game/combat/co_damageable.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/test_flock_doubles.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_rules_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "physics/components/co_physics.h"
#include "resources/rs_test_support.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

YX_RTTI_DEFINE(CrowRigDouble, Component)

namespace {

constexpr float kFlyingTick = 1.0f / 30.0f;

// Two points in the group "Perch", on the owner's Root joint.
const char kPerchTable[] =
    "{ IndexHashTable = { Perch = [0, 1]; };"
    " AttachmentPoints = [<Root, <1, 2, 0>, <0, 0, 0>>, <Root, <-1, 2, 0>, <0, 0, 0>>]; }";

using MovingBody = test::BodilessPhysicsOf<>;

// Opens the protected steps the tests drive by hand.
class OpenFlyingShepherd : public CoFlyingShepherd {
public:
    using CoFlyingShepherd::OnAgentMoved;
    // An influence on entity, ahead of any other.
    void AddInfluence(Entity* entity) {
        auto* point = new FlockInfluence;
        point->entity.Set(entity);
        point->strength = 1.0f;
        m_influences.PushBack(point);
    }
};

// The newest clip node of layer on entity's stack, or null.
BlendNode_Control* NewestClip(Entity* entity, int32_t layer) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    BlendLayer* entries = stack != nullptr && int32_t(stack->LayerCount()) > layer ? stack->GetLayer(layer) : nullptr;
    if (entries == nullptr || entries->Entries().IsEmpty())
        return nullptr;
    return dynamic_cast<BlendNode_Control*>(entries->Entries()[entries->Entries().Count() - 1].node);
}

class FlyingShepherdTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        ASSERT_TRUE(prototypes.Install());
        Rs_Descriptor& type = AttachmentPointTable::StaticRsDescriptor();
        auto* table = static_cast<AttachmentPointTable*>(type.manager->CreateObject(type));
        TextInputDataStream stream(kPerchTable, sizeof kPerchTable - 1);
        void* holder = table;
        ASSERT_TRUE(type.reader(&holder, stream)) << stream.FirstError().CStr();
        const int32_t row = manager->AddInstance(&type, table);
        ASSERT_GE(row, 0);
        perches = AttachmentPointTableRef(RsRefFromRow(uint32_t(row)));
        for (RsRef<AnimResource>* clip : {&glide, &climb, &breathe, &start, &end, &die, &attack})
            *clip = test::RuntimeClip(1.0f);
    }
    void TearDown() override {
        if (CoShepherd* shepherd = CoShepherd::Find(owner))
            shepherd->KillAllAgents();
        world.ProcessDestroyList();
        skeleton.reset();
        delete owner;
        ProcessPendingDestroys();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        prototypes.Uninstall();
        test::RsFixture::TearDown();
    }
    OpenFlyingShepherd* Flock(uint32_t agents, bool withPerches) {
        owner = Entity::Create(Name::Intern("Crows"), &world, &domain);
        body = new MovingBody;
        owner->AddComponent(body);
        if (withPerches)
            AddPerches();
        auto* shepherd = new OpenFlyingShepherd;
        shepherd->entityPrototype.Set(FindPrototype(Name::Intern("Crow")));
        shepherd->numAgents = agents;
        shepherd->killOffMap = false;
        shepherd->maxLinearVelocity = 6.0f;
        shepherd->maxLinearAcceleration = 30.0f;
        shepherd->maxAngularVelocity = 720.0f;
        shepherd->respawn = false;
        owner->AddComponent(shepherd);
        return shepherd;
    }
    void AddPerches() {
        skeleton = std::make_unique<test::CombatSkeletonDouble>(
            *owner, std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()}});
        skeleton->Component()->SetAttachmentPointTable(perches);
    }
    static uint32_t Count(const CoShepherd* shepherd, FlockAgentState state) {
        uint32_t n = 0;
        for (const FlockAgent* agent : shepherd->Agents())
            n += agent->state == state ? 1u : 0u;
        return n;
    }

    // The crows' stance: two wing clips, breathe, take-off, landing, death
    // and one ranged attack clip.
    RsRef<Stance> CrowStance() {
        return test::RuntimeStance([this](Stance& stance) {
            stance.forwardAnims.PushBack(glide);
            stance.forwardAnims.PushBack(climb);
            stance.breatheAnim = breathe;
            stance.startAnim = start;
            stance.endAnim = end;
            stance.deathAnims[kDIRECTION_None].PushBack(die);
            stance.rangedAttackAnims.PushBack(Stance::RangedAttackAnim(10.0f, attack));
        });
    }
    // A flock of rigged crows with the crows' stance.
    OpenFlyingShepherd* RiggedFlock(uint32_t agents, bool withPerches) {
        OpenFlyingShepherd* shepherd = Flock(agents, withPerches);
        shepherd->entityPrototype.Set(FindPrototype(Name::Intern("RiggedCrow")));
        shepherd->stance = CrowStance();
        return shepherd;
    }

    test::OneFilePrototypes prototypes{
        "Prototype { Name = Crow; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
        "Prototype { Name = RiggedCrow; Parent = BaseEntity; Components = [CoTransform { }, CrowRigDouble { }]; }"};
    RsRef<AnimResource> glide;
    RsRef<AnimResource> climb;
    RsRef<AnimResource> breathe;
    RsRef<AnimResource> start;
    RsRef<AnimResource> end;
    RsRef<AnimResource> die;
    RsRef<AnimResource> attack;
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("FlyingShepherdDomain")};
    AttachmentPointTableRef perches;
    Entity* owner = nullptr;
    MovingBody* body = nullptr;
    std::unique_ptr<test::CombatSkeletonDouble> skeleton;
};

// A chance is trunc(value x 8192) saturated to [0, 8192]; what is not a
// number is 0.
TEST(FlyingShepherdChance, StoredSaturated) {
    const struct {
        float value;
        uint32_t stored;
    } cases[] = {{0.0f, 0},
                 {-1.0f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {409.0f / 8192.0f, 409},
                 {0.5f, 4096},
                 {1.0f, 8192},
                 {1e30f, 8192},
                 {std::numeric_limits<float>::infinity(), 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(CoFlyingShepherd::ChanceFromValue(c.value), c.stored) << c.value;
    EXPECT_EQ(CoFlyingShepherd::ValueFromChance(409), 0.0499267578125f);
}

// Free perches are reserved at spawn (immortal, attached); the rest fly.
TEST_F(FlyingShepherdTest, PerchesReservedAtSpawn) {
    CoShepherd* shepherd = Flock(3, true);
    shepherd->Tick(kFlyingTick);
    ASSERT_EQ(shepherd->Agents().Count(), 3u);
    EXPECT_EQ(Count(shepherd, kFAS_Perched), 2u);
    EXPECT_EQ(Count(shepherd, kFAS_Moving), 1u);
    for (const FlockAgent* agent : shepherd->Agents()) {
        if (agent->state != kFAS_Perched)
            continue;
        EXPECT_TRUE(agent->immortal);
        EXPECT_NE(agent->entity.Peek()->GetCoTransform()->GetParent(), nullptr);
    }
}

// With a landing chance of 1 every agent lands once the owner is still;
// when it moves, a moving take-off chance of 1 sends every perched agent
// off, and landing agents abort.
TEST_F(FlyingShepherdTest, LandOnStillOwnerTakeOffWhenItMoves) {
    CoFlyingShepherd* shepherd = Flock(2, false);
    shepherd->randomLandingChancePerTick = CoFlyingShepherd::ChanceFromValue(1.0f);
    shepherd->movingTakeOffChancePerTick = CoFlyingShepherd::ChanceFromValue(1.0f);
    shepherd->Tick(kFlyingTick);
    ASSERT_EQ(Count(shepherd, kFAS_Moving), 2u);
    AddPerches();
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(Count(shepherd, kFAS_Landing), 2u);
    for (int i = 0; i < 300 && Count(shepherd, kFAS_Perched) < 2; ++i)
        shepherd->Tick(kFlyingTick);
    EXPECT_EQ(Count(shepherd, kFAS_Perched), 2u);
    body->velocity = vec3(1, 0, 0);
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(Count(shepherd, kFAS_Perched), 0u);
    for (const FlockAgent* agent : shepherd->Agents())
        EXPECT_EQ(agent->entity.Peek()->GetCoTransform()->GetParent(), nullptr);
    // Still again: they land; moving again before they arrive aborts.
    body->velocity = vec3();
    shepherd->Tick(kFlyingTick);
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(Count(shepherd, kFAS_Landing), 2u);
    body->velocity = vec3(1, 0, 0);
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(Count(shepherd, kFAS_Landing), 0u);
}

// The wing cross-fade: climbing shows the second clip, diving the first.
TEST_F(FlyingShepherdTest, WingCrossFadeFollowsClimb) {
    OpenFlyingShepherd* shepherd = Flock(0, false);
    FlyingFlockAgent agent;
    agent.ownsEntity = false;
    BlendNode_CrossFade fade(new test::RecordingClipNode(RsRef<AnimResource>()),
                             new test::RecordingClipNode(RsRef<AnimResource>()));
    agent.movementNode = &fade;
    const struct {
        float y;
        float glide;
        float climb;
    } cases[] = {{0.25f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {-0.25f, 1.0f, 0.0f}, {0.0f, 0.5f, 0.5f}};
    for (const auto& c : cases) {
        shepherd->OnAgentMoved(agent, 0, kFlyingTick, vec3(0, c.y, 1));
        EXPECT_EQ(fade.GetChildWeight(0), c.glide) << c.y;
        EXPECT_EQ(fade.GetChildWeight(1), c.climb) << c.y;
    }
    agent.movementNode = nullptr;
}

// Every flying update picks a ranged attack clip with one SimRandom() draw
// when the stance has ranged attack clips, and draws nothing without.
TEST_F(FlyingShepherdTest, OneSimRandomDrawPerFlyingUpdateWithAttackClips) {
    for (const bool withClips : {false, true}) {
        Rs_Descriptor& type = Stance::StaticRsDescriptor();
        auto* stance = static_cast<Stance*>(type.manager->CreateObject(type));
        if (withClips)
            stance->rangedAttackAnims.PushBack(Stance::RangedAttackAnim(10.0f, Stance::Clip()));
        const int32_t row = manager->AddInstance(&type, stance);
        ASSERT_GE(row, 0);
        CoFlyingShepherd* shepherd = Flock(3, false);
        shepherd->stance = RsRef<Stance>(RsRefFromRow(uint32_t(row)));
        shepherd->Tick(kFlyingTick);
        ASSERT_EQ(Count(shepherd, kFAS_Moving), 3u);
        RandomGenerator predicted = SimRandom();
        for (int i = 0; i < (withClips ? 3 : 0); ++i)
            predicted.Next();
        shepherd->Tick(kFlyingTick);
        EXPECT_EQ(SimRandom().Peek(), predicted.Peek()) << withClips;
        shepherd->KillAllAgents();
        world.ProcessDestroyList();
        skeleton.reset();
        delete owner;
        owner = nullptr;
    }
}

// The clips of a perched spawn, its take-off and its death: the wing
// cross-fade at layer 4 (glide shown), breathing at layer 7; the take-off
// clip replaces it and keeps the agent taking off until its node goes; the
// death clip plays at layer 4 and the movement node is stopped.
TEST_F(FlyingShepherdTest, ClipsOfPerchTakeOffAndDeath) {
    CoFlyingShepherd* shepherd = RiggedFlock(1, true);
    shepherd->movingTakeOffChancePerTick = CoFlyingShepherd::ChanceFromValue(1.0f);
    shepherd->Tick(kFlyingTick);
    ASSERT_EQ(Count(shepherd, kFAS_Perched), 1u);
    auto& agent = static_cast<FlyingFlockAgent&>(*shepherd->Agents()[0]);
    Entity* crow = agent.entity.Peek();
    auto* wings = dynamic_cast<BlendNode_CrossFade*>(agent.movementNode);
    ASSERT_NE(wings, nullptr);
    EXPECT_EQ(wings->GetChildWeight(0), 1.0f);
    EXPECT_EQ(wings->GetChildWeight(1), 0.0f);
    BlendNode_Control* breathing = NewestClip(crow, 7);
    ASSERT_NE(breathing, nullptr);
    EXPECT_EQ(breathing->GetClip(), breathe);
    EXPECT_TRUE(breathing->IsLooping());
    EXPECT_EQ(agent.animationNode, breathing);

    body->velocity = vec3(1, 0, 0);
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(agent.state, kFAS_TakingOff);
    BlendNode_Control* rising = NewestClip(crow, 7);
    ASSERT_NE(rising, nullptr);
    EXPECT_EQ(rising->GetClip(), start);
    EXPECT_FALSE(rising->IsLooping());
    EXPECT_EQ(agent.animationNode, rising);
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(agent.state, kFAS_TakingOff);
    BlendStack* stack = CoSkeleton::Of(crow)->GetRootBlendLayers();
    ASSERT_TRUE(stack->FadeOutNode(rising, 0.0f));
    stack->Evaluate(kFlyingTick, nullptr);
    EXPECT_EQ(agent.animationNode, nullptr);
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(agent.state, kFAS_Moving);

    agent.immortal = false;
    agent.life = 0;
    shepherd->Tick(kFlyingTick);
    EXPECT_EQ(agent.state, kFAS_Dying);
    EXPECT_EQ(agent.movementNode, nullptr);
    BlendNode_Control* dying = NewestClip(crow, 4);
    ASSERT_NE(dying, nullptr);
    EXPECT_EQ(dying->GetClip(), die);
}

// Landing: the landing clip at layer 17 once within its distance, then on
// the perch breathing at layer 7.
TEST_F(FlyingShepherdTest, LandingClips) {
    CoFlyingShepherd* shepherd = RiggedFlock(1, false);
    shepherd->randomLandingChancePerTick = CoFlyingShepherd::ChanceFromValue(1.0f);
    shepherd->Tick(kFlyingTick);
    AddPerches();
    shepherd->Tick(kFlyingTick);
    auto& agent = static_cast<FlyingFlockAgent&>(*shepherd->Agents()[0]);
    ASSERT_EQ(agent.state, kFAS_Landing);
    Entity* crow = agent.entity.Peek();
    bool sawLandingClip = false;
    for (int i = 0; i < 300 && agent.state == kFAS_Landing; ++i) {
        shepherd->Tick(kFlyingTick);
        const BlendNode_Control* landing = NewestClip(crow, 17);
        sawLandingClip |= landing != nullptr && landing->GetClip() == end && !landing->IsLooping();
    }
    EXPECT_TRUE(sawLandingClip);
    ASSERT_EQ(agent.state, kFAS_Perched);
    const BlendNode_Control* breathing = NewestClip(crow, 7);
    ASSERT_NE(breathing, nullptr);
    EXPECT_EQ(breathing->GetClip(), breathe);
    EXPECT_EQ(agent.animationNode, breathing);
}

// The attack clip plays once at layer 17 when the first influence is
// another entity within AttackAnimationDistance, and not again while it
// lasts; not at all beyond the distance.
TEST_F(FlyingShepherdTest, AttackClipNearTheFirstInfluence) {
    for (const float reach : {100.0f, 1.0f}) {
        OpenFlyingShepherd* shepherd = RiggedFlock(1, false);
        shepherd->attackAnimationDistance = reach;
        Entity* prey = Entity::Create(Name::Intern("Prey"), &world, &domain);
        prey->AddComponent(new CoTransform);
        prey->GetCoTransform()->SetAbsPosition(vec3(0, 0, 5));
        shepherd->AddInfluence(prey);
        shepherd->Tick(kFlyingTick);
        auto& agent = static_cast<FlyingFlockAgent&>(*shepherd->Agents()[0]);
        const BlendNode_Control* strike = NewestClip(agent.entity.Peek(), 17);
        if (reach < 5.0f) {
            EXPECT_EQ(strike, nullptr);
            EXPECT_EQ(agent.attackNode, nullptr);
        } else {
            ASSERT_NE(strike, nullptr);
            EXPECT_EQ(strike->GetClip(), attack);
            EXPECT_EQ(agent.attackNode, strike);
            shepherd->Tick(kFlyingTick);
            EXPECT_EQ(NewestClip(agent.entity.Peek(), 17), strike);
        }
        shepherd->KillAllAgents();
        delete prey;
        world.ProcessDestroyList();
        skeleton.reset();
        delete owner;
        owner = nullptr;
    }
}

// A perched agent takes off when the first player comes within the flee
// distance (with the flag) and when the owner was damaged within
// DamageAgitationTime; otherwise, with no take-off chance, it stays.
TEST_F(FlyingShepherdTest, TakeOffForAPlayerOrDamage) {
    const struct {
        const char* what;
        bool flee;
        float playerAt;
        uint32_t damagedTicksAgo;  // 0: never
        bool takesOff;
    } cases[] = {
        {"player near", true, 10.0f, 0, true},   {"player far", true, 60.0f, 0, false},
        {"no fleeing", false, 10.0f, 0, false},  {"damaged 1 s ago", false, 60.0f, 30, true},
        {"damaged 7 s ago", false, 60.0f, 210, false},
    };
    for (const auto& c : cases) {
        Entity* player = Entity::Create(Name::Intern("Player"), &world, &domain);
        player->AddComponent(new CoTransform);
        player->GetCoTransform()->SetAbsPosition(vec3(c.playerAt, 0, 0));
        test::TestRulesSession<test::BuffTestRules> session;
        session.Start(1, [player](int32_t) { return player; });
        CoFlyingShepherd* shepherd = Flock(1, true);
        shepherd->shouldFleePerchFromPlayer = c.flee;
        if (c.damagedTicksAgo != 0) {
            auto* damageable = new CoDamageable;
            owner->AddComponent(damageable);
            damageable->lastDamageTick = world.ElapsedTicks() - c.damagedTicksAgo;
        }
        // Perched at spawn, the agent is asked in the same tick.
        shepherd->Tick(kFlyingTick);
        EXPECT_EQ(Count(shepherd, kFAS_Perched), c.takesOff ? 0u : 1u) << c.what;
        shepherd->KillAllAgents();
        session.End();
        delete player;
        world.ProcessDestroyList();
        skeleton.reset();
        delete owner;
        owner = nullptr;
    }
}

}  // namespace
}  // namespace Yx
