// The flying flock: the chance storage, perches reserved at spawn, landing
// on a still owner and taking off when it moves, and the wing cross-fade.
#include "game/components/co_flying_shepherd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "animation/attachment_point_table.h"
#include "animation/blend_node_blend.h"
#include "animation/stance.h"
#include "core/random_generator.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_prototype_text.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/text/text_input_data_stream.h"
#include "physics/components/co_physics.h"
#include "resources/rs_test_support.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {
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
};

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

    test::OneFilePrototypes prototypes{
        "Prototype { Name = Crow; Parent = BaseEntity; Components = [CoTransform { }]; }"};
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

}  // namespace
}  // namespace Yx
