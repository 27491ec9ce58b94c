// What the pose and move commands' tests share: the cutscene test world
// with the resource system, actors bound by name, skeletons over one small
// rig (Root, Hips, Spine1, Head, Hair, HairTip: each the child of the one
// before, half a unit above it) with their blend stacks, and clips that
// walk their root along +z at a chosen speed, served as resource rows.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <utility>

#include "animation/anim_resource.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "core/transform.h"
#include "cutscene/commands/command_test_support.h"
#include "cutscene/cutscene.h"
#include "cutscene/support/cutscene_test_world.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

namespace Yx::test {

class PosedActorTest : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        const char* names[6] = {"Root", "Hips", "Spine1", "Head", "Hair", "HairTip"};
        for (int32_t j = 0; j < 6; ++j) {
            JointTransform local;
            local.SetIdentity();
            local.translation = vec4(0.0f, j == 0 ? 0.0f : 0.5f, 0.0f, 0.0f);
            rig.AddJoint(Name::Intern(names[j]), j - 1, local);
        }
        world = std::make_unique<CutsceneTestWorld>();
    }
    void TearDown() override {
        // The skeletons go before the rig they were made from.
        world.reset();
        RsFixture::TearDown();
    }

    // An actor of the Game world at position, bound under name.
    Entity* Actor(const char* name, const vec3& position = vec3()) {
        Entity* entity = PlacedEntity(world->game, world->domain, name, position);
        cutscene.BindActor(Name::Intern(name), entity);
        return entity;
    }
    // The actor's skeleton component over the rig, with its stack.
    CoSkeleton* Skeletal(Entity& actor) {
        auto* component = new CoSkeleton;
        EXPECT_TRUE(actor.AddComponent(component));
        component->AdoptSkeleton(new Skeleton(&rig));
        return component;
    }
    // A clip of seconds whose root walks speed units a second along +z.
    RsRef<AnimResource> Clip(float seconds, float speed = 2.0f) {
        UncompressedClipParts parts;
        parts.duration = seconds;
        parts.tracks.Resize(1);
        parts.tracks[0].name = Name::Intern("Root");
        parts.root.translationKeys.PushBack(Vec3Key{0.0f, 0.0f, 0.0f, 0.0f});
        parts.root.translationKeys.PushBack(Vec3Key{0.0f, 0.0f, speed * seconds, seconds});
        AnimResource* clip = AnimResource::Create();
        clip->SetAnimation(std::unique_ptr<SkeletalAnimation>(new UncompressedSkeletalAnimation(std::move(parts))));
        const uint8_t tracks[1] = {0};
        clip->SetTrackTables(tracks, 1, nullptr, 0);
        clip->SetDuration(seconds);
        const int32_t row = manager->AddInstance(&AnimResource::StaticRsDescriptor(), clip);
        EXPECT_GE(row, 0);
        RsRef<AnimResource> ref(RsRefFromRow(uint32_t(row)));
        ref.AddRef();
        return ref;
    }
    template <class C>
    static C* Command(const char* actor) {
        auto* command = new C;
        command->actorName = Name::Intern(actor);
        return command;
    }
    // Steps a timed command as the timeline does, with the cutscene current.
    void Step(CutsceneCommand& command, float dt) {
        CurrentCutscene scope(&cutscene);
        command.Update(dt);
    }
    static vec3 At(Entity& actor) { return actor.GetCoTransform()->GetAbsPosition(); }

    Rig rig;
    std::unique_ptr<CutsceneTestWorld> world;
    Cutscene cutscene;
};

}  // namespace Yx::test
