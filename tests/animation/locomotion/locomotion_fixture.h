// The locomotion tests' world: a simulation world without workers whose
// skeleton pass is the animation's, entities over the level rig
// (clip_resources.h) with a skeleton and a locomotion component, stances and
// clips made in memory, a character body whose physics state and velocity
// the test sets, and recording audio and effect managers.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/blend_stack.h"
#include "animation/clip_resources.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/locomotion/locomotion_seams.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "audio/audio_manager.h"
#include "effects/effect_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"
#include "sim/sim_world.h"
#include "support/fixtures/character_body_double.h"

namespace Yx::test {

// The stance layer alone (its own class has no speed).
class StanceLayer : public CoLocomotionAnimation {
public:
    float GetMaxSpeed(float scale) const override { return scale; }
};

using BodyDouble = CharacterBodyDouble;

// Keeps the cue names of the sounds started.
class SoundLog : public AudioManager {
public:
    SoundHandle PlaySound3D(const vec3& position, const SoundCue& cue) override {
        played.push_back(cue.name.CStr());
        return AudioManager::PlaySound3D(position, cue);
    }
    std::vector<std::string> played;
};

// Keeps the effects asked for: "<kinds> <x>,<z>" (-1 for a spawn).
class EffectLog : public EffectManager {
public:
    EffectHandle CreateEffect(const RsRef<Effect>& effect, const vec3& position, float, const quat&, int32_t,
                              Entity*, int32_t kindMask, float, bool) override {
        created.push_back({effect.Value(), kindMask, position});
        return EffectHandle();
    }
    void DestroyEffect(const EffectHandle&, EffectEnd end) override { destroyed.push_back(end); }
    struct Created {
        uint32_t effect;
        int32_t kinds;
        vec3 position;
    };
    std::vector<Created> created;
    std::vector<EffectEnd> destroyed;
};

// A simulation world whose clock the test advances.
class LocomotionWorld : public SimWorld {
public:
    using SimWorld::SimWorld;
    using EntityWorld::AdvanceTime;
};

class LocomotionFixture : public ClipResourceTest {
protected:
    void SetUp() override {
        ClipResourceTest::SetUp();
        m_workers = SimWorld::SetWorkerCount(0);
        m_hooks = InstallSkeletonPassHooks();
        m_seams = GetLocomotionSeams();
        rig = AddRigRow(&BuildLevelRig);
        MakeWorld(WORLD_Game);
    }
    void TearDown() override {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        SetLocomotionSeams(m_seams);
        SetAnimationHooks(m_hooks);
        SimWorld::SetWorkerCount(m_workers);
        ClipResourceTest::TearDown();
    }
    void MakeWorld(uint32_t index) {
        if (world != nullptr) {
            domain.DestroyEntities();
            world->ProcessDestroyList();
        }
        world = std::make_unique<LocomotionWorld>(index);
        world->Init();
    }

    // A clip of the level rig's eight joints: one pose, or (animated) a
    // compressed clip whose joints and root move (its duration is the
    // encoder's).
    RsRef<AnimResource> Clip(float duration = 1.0f, float motionSpeed = 0.0f, float rotationSpeed = 0.0f,
                             bool window = false, bool animated = false) {
        ClipRecipe recipe;
        recipe.keyed = !animated;
        recipe.rootMotion = animated;
        recipe.duration = duration;
        recipe.jointTracks = {0, 1, 2, 3, 4, 5, 6, 7};
        recipe.motionSpeed = motionSpeed;
        if (window)
            recipe.windows.push_back({0.25f * duration, 0.75f * duration});
        AnimResource* clip = MakeClipResource(recipe);
        clip->SetRotationSpeed(rotationSpeed);
        return AddClipResource(clip);
    }
    // A stance row that fill sets up.
    RsRef<Stance> AddStance(const std::function<void(Stance&)>& fill) {
        Rs_Descriptor& descriptor = Stance::StaticRsDescriptor();
        auto* stance = static_cast<Stance*>(RsRecordManager<Stance>(kMEMTAG_GameRsrc).CreateObject(descriptor));
        fill(*stance);
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&descriptor, stance);
        EXPECT_GE(row, 0);
        RsRef<Stance> ref(RsRefFromRow(uint32_t(row)));
        ref.AddRef();
        return ref;
    }

    // An entity with a transform (or, with a body, the body double), a
    // skeleton of the level rig and component, created in one go.
    template <class T>
    T* Spawn(const char* name, T* component, BodyDouble* body = nullptr, const std::function<void(T&)>& setup = {}) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        entity->SetCreating(true);
        if (body != nullptr)
            EXPECT_TRUE(entity->AddComponent(body));
        else
            EXPECT_TRUE(entity->AddComponent(new CoTransform));
        auto* skeleton = new CoSkeleton;
        skeleton->SetRig(rig);
        EXPECT_TRUE(entity->AddComponent(skeleton));
        if (setup)
            setup(*component);
        EXPECT_TRUE(entity->AddComponent(component));
        entity->SetCreating(false);
        return component;
    }
    static BlendStack& StackOf(const Component& component) {
        return *CoSkeleton::Of(component.GetEntity())->GetRootBlendLayers();
    }
    // The nodes of the layer at priority, oldest first.
    static std::vector<BlendNode*> Layer(const Component& component, int32_t priority) {
        std::vector<BlendNode*> nodes;
        if (BlendLayer* layer = StackOf(component).GetLayer(priority))
            for (const auto& entry : layer->Entries())
                if (entry.node != nullptr)
                    nodes.push_back(entry.node);
        return nodes;
    }
    // Ticks as the simulation does: the clock first, then the passes.
    void Step(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            world->AdvanceTime(world->Step());
            world->StepUpdate(world->Step());
        }
    }
    // Fills the slots named by fill (the fixture puts the old ones back).
    static void FillSeams(const std::function<void(LocomotionSeams&)>& fill) {
        LocomotionSeams seams = GetLocomotionSeams();
        fill(seams);
        SetLocomotionSeams(seams);
    }
    // Seeds the world's generator so that its next draw, as a unit float,
    // lies in [low, high).
    void SeedNextDraw(float low, float high) {
        RandomGenerator& random = world->Random();
        for (uint32_t seed = 1; seed < 100000; ++seed) {
            random.Seed(seed);
            const float r = RandomGenerator::UnitFloatFromDraw(random.Peek());
            if (r >= low && r < high)
                return;
        }
        FAIL() << "no seed draws in range";
    }

    RsRef<Rig> rig;
    Domain domain{Name::Intern("LocomotionDomain")};
    std::unique_ptr<LocomotionWorld> world;

private:
    int m_workers = 0;
    AnimationHooks m_hooks{};
    LocomotionSeams m_seams;
};

}  // namespace Yx::test
