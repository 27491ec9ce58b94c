// The ragdoll gibs: the world's gib pool (taken, given back, reclaimed from
// a stopped gib, reset with the level, apart per world), its trace lines,
// the saved collision layer and the rest states.
#include "animation/co_ragdoll_gib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/blend_stack.h"
#include "animation/ragdoll_scene.h"
#include "object/entity/sync_trace_hooks.h"
#include "support/trace_text.h"

namespace Yx::test {
namespace {

class CoRagdollGibTest : public RagdollScene {
protected:
    std::vector<CoRagdollGib*> SpawnGibs(int count, const char* prefix = "Gib") {
        std::vector<CoRagdollGib*> out;
        const RsRef<Rig> rig = MakeRig();
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            out.push_back(Spawn<CoRagdollGib>(name.c_str(), rig, vec3(float(i) * 3.0f, 2.0f, 0)));
        }
        return out;
    }
    static uint32_t Free() { return CoRagdollGib::FreeGibs(WORLD_Game); }
};

// Ten counted gibs, none stopped: no slot can be had. One stopped: it is
// frozen in its pose on layer 7, its ragdoll removed, one slot free again,
// with the trace lines in order and byte for byte.
TEST_F(CoRagdollGibTest, ReclaimFreezesTheFirstStoppedGib) {
    std::vector<CoRagdollGib*> gibs = SpawnGibs(10);
    for (CoRagdollGib* gib : gibs) {
        EXPECT_TRUE(gib->IsCounted());
        gib->SetGibState(CoRagdollCharacter::kMoving);
    }
    EXPECT_EQ(Free(), 0u);
    EXPECT_FALSE(CoRagdollGib::ReclaimStoppedGib(world.get()));

    gibs[4]->SetGibState(CoRagdollCharacter::kStopped);
    gibs[7]->SetGibState(CoRagdollCharacter::kStopped);
    Entity* frozen = gibs[4]->GetEntity();
    TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    EXPECT_TRUE(CoRagdollGib::ReclaimStoppedGib(world.get()));
    SetSyncTraceSink(previous);
    EXPECT_EQ(frozen->GetComponent<CoRagdoll>(), nullptr);
    EXPECT_NE(gibs[7]->GetEntity(), nullptr);
    EXPECT_EQ(Free(), 1u);
    BlendLayer* layer = CoSkeleton::Of(frozen)->GetRootBlendLayers()->GetLayer(CoRagdollGib::kFrozenPoseLayer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Entries().Count(), 1u);
    const std::string& text = trace.lines;
    const size_t order[] = {
        text.find("Before adding pose to stopped ragdoll gib Gib4 \n"),
        text.find("After adding pose to stopped ragdoll gib Gib4 \n"),
        text.find("Remove stopped ragdoll gib Gib4 \n"),
        text.find("Free ragdoll gibs prior to pool 0x00000000 0x0000000A \n"),
        text.find("Free ragdoll gibs after remove 0x00000001 0x00000000 0xAAAAAAAA 0xBBBBBBBB \n"),
    };
    for (size_t i = 0; i < std::size(order); ++i) {
        ASSERT_NE(order[i], std::string::npos) << i << "\n" << text;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    // A slot is free: nothing more is reclaimed.
    EXPECT_TRUE(CoRagdollGib::ReclaimStoppedGib(world.get()));
    EXPECT_NE(gibs[7]->GetEntity(), nullptr);
}

// A gib counted with no slot free leaves the count at 0 and gives one back
// when it goes; removals never raise it above ten; the adding line carries
// the count before and after.
TEST_F(CoRagdollGibTest, TheCountStaysWithinThePool) {
    TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    std::vector<CoRagdollGib*> gibs = SpawnGibs(11);
    SetSyncTraceSink(previous);
    EXPECT_NE(trace.lines.find("Free ragdoll gibs after add 0x00000009 0x0000000A 0xAAAAAAAA 0xBBBBBBBB \n"),
              std::string::npos);
    EXPECT_TRUE(gibs[10]->IsCounted());
    EXPECT_EQ(Free(), 0u);
    Component::Destroy(gibs[10]);
    EXPECT_EQ(Free(), 1u);
    for (int i = 0; i < 10; ++i)
        Component::Destroy(gibs[size_t(i)]);
    EXPECT_EQ(Free(), 10u);
}

// The pool is the world's: a LocalGame gib leaves the Game pool alone, and a
// level unload fills every pool again; a gib from before it gives nothing
// back afterwards.
TEST_F(CoRagdollGibTest, EachWorldAndLevelHasItsOwnPool) {
    std::vector<CoRagdollGib*> gibs = SpawnGibs(3);
    SimWorld local(WORLD_LocalGame);
    Entity* other = Entity::Create(Name::Intern("Other"), &local, &domain);
    EXPECT_EQ(Free(), 7u);
    EXPECT_EQ(CoRagdollGib::FreeGibs(WORLD_LocalGame), 10u);
    ResetRagdollPools();
    EXPECT_EQ(Free(), 10u);
    std::vector<CoRagdollGib*> fresh = SpawnGibs(1, "Fresh");
    Component::Destroy(gibs[0]);
    EXPECT_EQ(Free(), 9u);
    Component::Destroy(fresh[0]);
    EXPECT_EQ(Free(), 10u);
    delete other;
}

// The physics character's layer is saved when it joins and put back when
// it leaves.
TEST_F(CoRagdollGibTest, TheCharactersLayerIsPutBack) {
    CoRagdollGib* gib = SpawnGibs(1)[0];
    Entity* entity = gib->GetEntity();
    auto* body = new RagdollTestBody;
    Component::Destroy(GetEntityPhysics<CoPhysics>(entity));
    body->SetCollisionFilter(0x1E0u | 4u);
    ASSERT_TRUE(entity->AddComponent(body));
    EXPECT_EQ(gib->SavedCollisionLayer(), 4u);
    body->SetCollisionFilter(0x1E0u | 9u);
    Component::Destroy(body);
    EXPECT_EQ(body->GetCollisionFilter(), 0x1E0u | 4u);
}

// At rest for exactly 0.5 s a gib is still settling and stops on the next
// update; a motor-driven gib stays so until the motors go off.
TEST_F(CoRagdollGibTest, RestStates) {
    AddGround();
    CoRagdollGib* gib = SpawnGibs(1)[0];
    RagdollTestBody& host = *BodyOf(gib);
    host.supported = true;
    Tick();
    ASSERT_EQ(gib->GetGibState(), CoRagdollCharacter::kSettling);
    int ticks = 0;
    while (gib->GetGibState() == CoRagdollCharacter::kSettling && ticks < 100) {
        Tick();
        ++ticks;
    }
    int expected = 0;
    for (float t = 0.0f; !(t > CoRagdollCharacter::kSettleTime); t += world->Step())
        ++expected;
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(gib->GetGibState(), CoRagdollCharacter::kStopped);
    for (const std::string& state : host.states)
        EXPECT_EQ(state, "KnockedDown");

    gib->SetPowered(true);
    for (int i = 0; i < 40; ++i)
        Tick();
    EXPECT_EQ(gib->GetGibState(), CoRagdollCharacter::kPowered);
    gib->SetPowered(false);
    Tick();
    EXPECT_NE(gib->GetGibState(), CoRagdollCharacter::kPowered);
    host.supported = false;
    host.states.clear();
    Tick();
    ASSERT_FALSE(host.states.empty());
    EXPECT_EQ(host.states[0], "Falling");
}

}  // namespace
}  // namespace Yx::test
