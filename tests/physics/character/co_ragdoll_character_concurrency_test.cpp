// Twelve characters with three-bone ragdolls knocked down one after another
// on a hilly heightfield tile and a slope, under a pool limit of 5, through
// the simulation world's own step: two runs in one process, and runs with
// no worker and with two, give the same physics hashes, pose traces and
// pool lines, bit for bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/ragdoll_pool.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pass.h"
#include "core/string.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/character/character_scene.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/physics_world_hooks.h"
#include "support/fixtures/ragdoll_rig.h"

namespace Yx::test {
namespace {

class RagdollSceneTrace final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

class CoRagdollCharacterConcurrencyTest : public CharacterScene {
protected:
    void SetUp() override {
        CharacterScene::SetUp();
        rig = std::make_unique<Rig>();
        BuildRagdollRig(*rig, RagdollRigRecipe(), true);
    }
    // The skeletons borrow the rig, whose ragdoll setup holds kit objects:
    // it goes after the entities and before the kit.
    void TearDown() override {
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
        rig.reset();
        CharacterScene::TearDown();
        // The world's workers have ended (with their kit memory released).
        if (m_hooksInstalled) {
            SetPhysicsHooks(m_physicsHooks);
            SetAnimationHooks(m_animationHooks);
            m_hooksInstalled = false;
        }
    }

    std::string Run(int workers, int ticks) {
        TearDown();
        SetUp();
        m_physicsHooks = GetPhysicsHooks();
        m_animationHooks = GetAnimationHooks();
        m_hooksInstalled = true;
        InstallPhysicsWorldHooks();
        InstallPhysicsComponentHooks();
        InstallPhysicsCharacterHooks();
        InstallSkeletonPassHooks();
        const int previousWorkers = SimWorld::SetWorkerCount(workers);
        world->Init();
        ResetRagdollPools();
        const int32_t limit = SetMaxRagdolls(5);

        AddHeightfield(true);
        // A slope of 30 degrees beside the hills.
        PkBoxShape* shape = PkBoxShape::Create(vec3(4, 0.5f, 4), 0.0f);
        PkWorldObject* slope = PkWorldObject::Create(
            PkBroadPhaseType::Entity, shape,
            Transform{vec3(20, 1.0f, 0), quat::FromAxisAngle(vec3(0, 0, 1), 0.5235988f)}, 9);
        shape->RemoveReference();
        Kit().AddObject(slope);
        slope->RemoveReference();

        for (int i = 0; i < 12; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "R%02d", i);
            const vec3 at = i < 8 ? vec3(float(i % 4) * 4.0f - 8.0f, 1.0f, float(i / 4) * 4.0f - 4.0f)
                                  : vec3(18.0f + float(i - 8), 4.0f, float(i % 2) * 2.0f - 1.0f);
            CoPhysicsCharacter* character = AddCharacter(name, at);
            auto* skeleton = new CoSkeleton;
            skeleton->AdoptSkeleton(new Skeleton(rig.get()));
            character->GetEntity()->AddComponent(skeleton);
        }

        RagdollSceneTrace trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        for (int tick = 0; tick < ticks; ++tick) {
            // One knock-down every ten ticks, as the damage reaction asks.
            if (tick % 10 == 5 && tick / 10 < 12) {
                Entity& entity = *characters[size_t(tick / 10)]->GetEntity();
                if (FreeOldestStoppedRagdoll(world.get()))
                    if (CoRagdoll* ragdoll = AddCoRagdoll(entity))
                        ragdoll->ApplyImpulse(vec3(float(tick % 3) - 1.0f, 2.0f, 1.0f));
            }
            world->StepUpdate(world->Step());
            world->AdvanceTime(world->Step());
            Array<uint32_t> words;
            physics->AppendSyncHashWords(words);
            String hash;
            for (uint32_t word : words)
                AppendSyncTraceHex(hash, word);
            WriteSyncTraceLine(world.get(), "Physics", hash.CStr());
        }
        SetSyncTraceSink(previous);

        SetMaxRagdolls(limit);
        SimWorld::SetWorkerCount(previousWorkers);
        return trace.lines;
    }

    std::unique_ptr<Rig> rig;

private:
    PhysicsHooks m_physicsHooks{};
    AnimationHooks m_animationHooks{};
    bool m_hooksInstalled = false;
};

TEST_F(CoRagdollCharacterConcurrencyTest, RunsMatchWithAndWithoutWorkers) {
    const std::string first = Run(0, 150);
    const std::string again = Run(0, 150);
    const std::string workers = Run(2, 150);
    // The pool filled up and a stopped ragdoll was frozen for a new one.
    EXPECT_NE(first.find("Free ragdolls after add 0x00000000"), std::string::npos);
    EXPECT_NE(first.find("CoRagdollCharacter::_RagdollUpdateCompleted R00"), std::string::npos);
    EXPECT_NE(first.find("Remove stopped ragdoll"), std::string::npos);
    EXPECT_TRUE(first == again) << "a second run in the same process differs";
    EXPECT_TRUE(first == workers) << "two workers differ from none";
}

}  // namespace
}  // namespace Yx::test
