/*
 * Checks how character ragdolls share a limited pool of places, settle to rest, take on a
 * character's mass and find the ground under them. The tests spawn ragdolls, push them into a
 * situation by setting rest states, velocities or host flags directly, and judge the result by the
 * free count, the rest state or the trace lines. Counts start from a limit of five places and are
 * kept apart per kind of world. The ray tests extend the same fixture with one ragdoll put in a
 * fixed pose, and vary what lies below its root body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/ragdoll_scene.h"
#include "object/entity/sync_trace_hooks.h"
#include "platform/physkit/pk_phantom.h"
#include "support/trace_text.h"

namespace Yx::test {
namespace {

class CoRagdollCharacterTest : public RagdollScene {
protected:
    // count character ragdolls in a row along x.
    std::vector<CoRagdollCharacter*> SpawnRow(int count, const char* prefix = "Guy") {
        std::vector<CoRagdollCharacter*> out;
        const RsRef<Rig> rig = MakeRig();
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            out.push_back(Spawn(name.c_str(), rig, vec3(float(i) * 3.0f, 0, 0)));
        }
        return out;
    }
    static bool HasPoseAt7(CoRagdoll* ragdoll) {
        BlendLayer* layer = CoSkeleton::Of(ragdoll->GetEntity())->GetRootBlendLayers()->GetLayer(kAP_AIAnim);
        return layer != nullptr && !layer->Entries().IsEmpty();
    }
};

TEST_F(CoRagdollCharacterTest, ASixthRequestFreesTheFirstStoppedRagdoll) {
    std::vector<CoRagdollCharacter*> row = SpawnRow(5);
    for (CoRagdollCharacter* ragdoll : row)
        EXPECT_TRUE(ragdoll->IsCounted());
    EXPECT_EQ(FreeRagdolls(), 0);

    // None stopped: nothing is freed.
    for (CoRagdollCharacter* ragdoll : row)
        ragdoll->SetRestState(CoRagdollCharacter::kMoving);
    EXPECT_FALSE(RagdollPlaceObtainable(world.get()));
    EXPECT_FALSE(FreeOldestStoppedRagdoll(world.get()));
    for (CoRagdollCharacter* ragdoll : row)
        EXPECT_NE(ragdoll->GetEntity(), nullptr);

    // The query changes nothing; the request frees the first stopped one in
    // list order and freezes its entity's pose.
    row[1]->SetRestState(CoRagdollCharacter::kStopped);
    // Two are stopped so that order decides: row[1] comes before row[3] and has to be the one
    // freed.
    row[3]->SetRestState(CoRagdollCharacter::kStopped);
    Entity* frozen = row[1]->GetEntity();
    EXPECT_TRUE(RagdollPlaceObtainable(world.get()));
    EXPECT_EQ(FreeRagdolls(), 0);
    EXPECT_NE(frozen->GetComponent<CoRagdoll>(), nullptr);

    TraceText trace;
    // The sink is a local of this test, so the earlier one has to go back before returning; doing
    // it right after the request also keeps later lines out of the text.
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    EXPECT_TRUE(FreeOldestStoppedRagdoll(world.get()));
    SetSyncTraceSink(previous);
    EXPECT_EQ(frozen->GetComponent<CoRagdoll>(), nullptr);
    EXPECT_NE(row[3]->GetEntity(), nullptr);
    EXPECT_EQ(FreeRagdolls(), 1);
    BlendLayer* layer = CoSkeleton::Of(frozen)->GetRootBlendLayers()->GetLayer(kAP_AIAnim);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Entries().Count(), 1u);
    const std::string& text = trace.lines;
    const size_t before = text.find("Before adding pose to stopped ragdoll Guy1 \n");
    const size_t after = text.find("After adding pose to stopped ragdoll Guy1 \n");
    const size_t removed = text.find("Remove stopped ragdoll Guy1 \n");
    const size_t pool = text.find("Free ragdolls after remove 0x00000001 0xDFDFDFDF 0xDFDFDFDF \n");
    ASSERT_NE(before, std::string::npos) << text;
    EXPECT_LT(before, after);
    EXPECT_LT(after, removed);
    EXPECT_LT(removed, pool);
    // A place is free now: the request frees nothing more.
    EXPECT_TRUE(FreeOldestStoppedRagdoll(world.get()));
    EXPECT_NE(row[3]->GetEntity(), nullptr);
}

TEST_F(CoRagdollCharacterTest, AddCoRagdollAddsOneCharacterRagdollWhereTheRigHasASetup) {
    const auto entityWith = [&](const char* name, bool setup) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        entity->AddComponent(new RagdollTestBody);
        auto* skeleton = new CoSkeleton;
        skeleton->SetRig(MakeRig(RagdollRigRecipe(), setup));
        entity->AddComponent(skeleton);
        return entity;
    };
    Entity& ragdolling = *entityWith("WithSetup", true);
    CoRagdoll* ragdoll = AddCoRagdoll(ragdolling);
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_TRUE(ragdoll->IsA(CoRagdollCharacter::StaticType()));
    EXPECT_TRUE(ragdoll->IsActive());
    // Asking again hands back the component already there, so only one place is taken: 5 - 1 = 4
    // free.
    EXPECT_EQ(AddCoRagdoll(ragdolling), ragdoll);
    EXPECT_EQ(FreeRagdolls(), 4);
    EXPECT_EQ(AddCoRagdoll(*entityWith("WithoutSetup", false)), nullptr);
}

TEST_F(CoRagdollCharacterTest, TheLimitCountsThePlacesInUse) {
    std::vector<CoRagdollCharacter*> row = SpawnRow(4);
    EXPECT_EQ(FreeRagdolls(), 1);
    SetMaxRagdolls(2);
    // Four in use under a limit of 2 reads as 0, not as 2 - 4 = -2.
    EXPECT_EQ(FreeRagdolls(), 0);
    // 4 alive under a limit of 6: 2 free, never 4.
    SetMaxRagdolls(6);
    EXPECT_EQ(FreeRagdolls(), 2);

    // With the limit 0 nothing can be had, stopped or not.
    SetMaxRagdolls(0);
    row[0]->SetRestState(CoRagdollCharacter::kStopped);
    EXPECT_FALSE(FreeOldestStoppedRagdoll(world.get()));
    // Freeing the stopped one would gain no place under a limit of 0, so it keeps its ragdoll.
    EXPECT_NE(row[0]->GetEntity(), nullptr);
}

TEST_F(CoRagdollCharacterTest, OnlyCountedRagdollsOfTheCurrentLevelGiveTheirPlaceBack) {
    std::vector<CoRagdollCharacter*> row = SpawnRow(2);
    EXPECT_EQ(FreeRagdolls(), 3);
    // A ragdoll that never met a controller holds no place.
    CoRagdollCharacter* plain =
        Spawn("Plain", MakeRig(), vec3(0, 0, 9), new BodilessPhysics);
    EXPECT_FALSE(plain->IsCounted());
    Component::Destroy(plain);
    EXPECT_EQ(FreeRagdolls(), 3);

    // A level unload: the pool is back at the limit, and ragdolls that
    // were counted before it do not raise it further or lower what the new
    // level took.
    ResetRagdollPools();
    EXPECT_EQ(FreeRagdolls(), 5);
    CoRagdollCharacter* fresh = SpawnRow(1, "Fresh")[0];
    EXPECT_EQ(FreeRagdolls(), 4);
    // row[0] took its place before the reset. Giving it back now would read 5 while fresh still
    // holds one of the new level's places.
    Component::Destroy(row[0]);
    EXPECT_EQ(FreeRagdolls(), 4);
    Component::Destroy(fresh);
    EXPECT_EQ(FreeRagdolls(), 5);
    Component::Destroy(row[1]);
    EXPECT_EQ(FreeRagdolls(), 5);
}

TEST_F(CoRagdollCharacterTest, RagdollsOfAnotherWorldUseThatWorldsPool) {
    SimWorld local(WORLD_LocalGame);
    local.Init();
    Domain localDomain{Name::Intern("LocalRagdolls")};
    Entity* entity = Entity::Create(Name::Intern("LocalGuy"), &local, &localDomain);
    entity->AddComponent(new RagdollTestBody);
    auto* skeleton = new CoSkeleton;
    skeleton->SetRig(MakeRig());
    entity->AddComponent(skeleton);
    auto* ragdoll = new CoRagdollCharacter;
    entity->AddComponent(ragdoll);
    EXPECT_TRUE(ragdoll->IsCounted());
    EXPECT_EQ(FreeRagdolls(WORLD_LocalGame), 4);
    EXPECT_EQ(FreeRagdolls(), 5);
    localDomain.DestroyEntities();
    local.ProcessDestroyList();
    EXPECT_EQ(FreeRagdolls(WORLD_LocalGame), 5);
}

TEST_F(CoRagdollCharacterTest, TheMassIsScaledUpToTheCharactersOnly) {
    struct Case {
        const char* what;
        float bodyMass;  // of each of two bodies
        float character;
        float expected;
    };
    // The factor is the character's mass over the sum of the bodies, and is used only above 1.
    // With 25 + 25 = 50 against 200 it is 4, so each body gets 100; against 30 it would be 0.6, so
    // the bodies keep 25. Bodies with no mass have no ratio and stay at 0.
    const Case cases[] = {
        {"heavier character", 25.0f, 200.0f, 100.0f},
        {"lighter character", 25.0f, 30.0f, 25.0f},
        {"massless setup", 0.0f, 200.0f, 0.0f},
    };
    for (const Case& c : cases) {
        RagdollRigRecipe recipe;
        recipe.bones = 2;
        recipe.bodyMass = c.bodyMass;
        auto* body = new RagdollTestBody;
        body->mass = c.character;
        CoRagdollCharacter* ragdoll = Spawn(c.what, MakeRig(recipe), vec3(), body);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(ragdoll->GetBody(i)->Mass(), c.expected) << c.what;
            // Inertia has to grow by the same factor as mass: 0.05 becomes 0.2 for the heavier
            // character. The massless case takes 1, since 0 / 0 would compare against NaN.
            const float scale = c.bodyMass > 0.0f ? c.expected / c.bodyMass : 1.0f;
            EXPECT_FLOAT_EQ(ragdoll->GetBody(i)->LocalInertia().x, 0.05f * scale) << c.what;
        }
        Component::Destroy(ragdoll);
    }
}

TEST_F(CoRagdollCharacterTest, ARagdollAtRestStopsAfterHalfASecond) {
    AddGround();
    CoRagdollCharacter* ragdoll = SpawnRow(1)[0];
    RagdollTestBody& host = *BodyOf(ragdoll);
    EXPECT_EQ(ragdoll->GetRestState(), CoRagdollCharacter::kMoving);
    // A supported controller standing still counts as at rest.
    host.supported = true;
    Tick();
    EXPECT_EQ(ragdoll->GetRestState(), CoRagdollCharacter::kSettling);
    int ticks = 0;
    // The cap of 100 ends the loop if the ragdoll never stops, so that a check below fails instead
    // of the test hanging.
    while (ragdoll->GetRestState() == CoRagdollCharacter::kSettling && ticks < 100) {
        Tick();
        ++ticks;
    }
    // Stopped on the tick whose summed tick lengths first pass 0.5 s.
    int expected = 0;
    // Summed in floats, step by step, so that rounding falls as in a running timer. The comparison
    // is strict: with a step of 0.125, four ticks make exactly 0.5 and a fifth is needed.
    for (float t = 0.0f; !(t > CoRagdollCharacter::kSettleTime); t += world->Step())
        ++expected;
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(ragdoll->GetRestState(), CoRagdollCharacter::kStopped);
    // Movement above the threshold: back to moving.
    host.velocity = vec3(0, 0, 0.2f);
    Tick();
    EXPECT_EQ(ragdoll->GetRestState(), CoRagdollCharacter::kMoving);
    host.velocity = vec3();
    // A still tick lets it settle again, as the first tick did. Finding kMoving after the next one
    // therefore shows that 0.15 already counts as movement.
    Tick();
    host.velocity = vec3(0.15f, 0, 0);
    Tick();
    EXPECT_EQ(ragdoll->GetRestState(), CoRagdollCharacter::kMoving);
    // Every tick the controller was kept down; mode 2 makes it fall.
    for (const std::string& state : host.states)
        EXPECT_EQ(state, "KnockedDown");
    host.mode = 2;
    host.states.clear();
    Tick();
    ASSERT_FALSE(host.states.empty());
    EXPECT_EQ(host.states[0], "Falling");
    // Motors on: powered, and the state machine leaves it there.
    ragdoll->SetPowered(true);
    Tick();
    EXPECT_EQ(ragdoll->GetRestState(), CoRagdollCharacter::kPowered);
}

TEST_F(CoRagdollCharacterTest, AnUnsupportedRagdollRestsByItsBodies) {
    CoRagdollCharacter* ragdoll = SpawnRow(1)[0];
    // A root at 0.25 fails even on the ground. With ground contact the other bodies do not matter,
    // not even at 1. Without it their speeds are added up, leaving out the root: 0.14 + 0.14 =
    // 0.28 is at rest, 0.16 + 0.16 = 0.32 is not.
    const struct {
        vec3 root;
        vec3 others;
        bool ground;
        bool atRest;
    } cases[] = {
        {vec3(0.25f, 0, 0), vec3(), true, false},     // root too fast
        {vec3(0.1f, 0, 0), vec3(1, 0, 0), true, true},  // on the ground
        {vec3(0.1f, 0, 0), vec3(0.14f, 0, 0), false, true},  // 0.28 < 0.3
        {vec3(0.1f, 0, 0), vec3(0.16f, 0, 0), false, false},
    };
    for (const auto& c : cases) {
        ragdoll->GetBody(0)->SetLinearVelocity(c.root);
        for (int32_t i = 1; i < 3; ++i)
            ragdoll->GetBody(i)->SetLinearVelocity(c.others);
        ragdoll->SetGroundContact(c.ground);
        EXPECT_EQ(ragdoll->IsAtRest(), c.atRest) << c.root.x << " " << c.others.x << " " << c.ground;
    }
}

// The ground ray: the root body lifted to 3 and turned sideways, so that
// the ray from its origin straight down (bind height 1.5) meets only what
// each case puts below.
class RagdollGroundRayTest : public CoRagdollCharacterTest {
protected:
    void SetUp() override {
        CoRagdollCharacterTest::SetUp();
        ragdoll = SpawnRow(1)[0];
        const quat sideways = quat::FromAxisAngle(vec3(0, 0, 1), 1.5707964f);
        Transform model[3];
        for (int32_t i = 0; i < 3; ++i)
            model[i] = Transform{vec3(-10.0f - float(i), 3, 0), sideways};
        // The loop has put bodies 1 and 2 at x = -11 and -12, well away from the ray; only the
        // root goes back to x = 0. With the identity root transform below, these model positions
        // are world positions.
        model[0].position = vec3(0, 3, 0);
        ragdoll->GetRagdoll()->SetPoseModelSpace(model, Transform{vec3(), quat::Identity()});
    }
    // A fixed box, another entity's body unless bare.
    PkRigidBody* AddSlab(float top, bool ofOtherEntity) {
        // Half of the thickness lies above the centre: a top of 2.0 puts the centre at 1.98 with a
        // half height of 0.02.
        PkRigidBody* slab =
            PkRigidBody::CreateBox(vec3(1, 0.02f, 1), Transform{vec3(0, top - 0.02f, 0), quat::Identity()}, 9);
        if (ofOtherEntity) {
            other = Entity::Create(Name::Intern("Other"), world.get(), &domain);
            auto* component = new BodilessPhysics;
            other->AddComponent(component);
            slab->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(component)));
            slab->SetProperty(kPhysProp_Component, 1);
        }
        EXPECT_TRUE(Kit().AddObject(slab));
        // The reference from creation is dropped once the slab is in the world, so the pointer
        // returned holds none of its own and is good only while the slab stays there.
        slab->RemoveReference();
        return slab;
    }
    void AddPhantom(float y) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(1, 0.02f, 1), 0.0f);
        PkShapePhantom* phantom =
            PkShapePhantom::Create(PkPhantomType::SimpleShape, shape, Transform{vec3(0, y, 0), quat::Identity()}, 9);
        shape->RemoveReference();
        EXPECT_TRUE(Kit().AddObject(phantom));
        phantom->RemoveReference();
    }
    // An own body (the last) across the ray at height y.
    void PutOwnBodyAt(float y) {
        const quat sideways = quat::FromAxisAngle(vec3(0, 0, 1), 1.5707964f);
        ragdoll->GetBody(2)->SetTransform(Transform{vec3(-0.1f, y, 0), sideways});
    }
    // Casts 1.5 down from the root body, from y = 3 to y = 1.5, and returns the placement found:
    // at the height of the hit, or at the ray's end when nothing was hit. The contact itself stays
    // on the ragdoll for the test to ask about.
    Transform Cast() {
        Transform out;
        ragdoll->GetRootBodyTransform(out, Transform{vec3(0, 1.5f, 0), quat::Identity()});
        return out;
    }

    CoRagdollCharacter* ragdoll = nullptr;
    Entity* other = nullptr;
};

TEST_F(RagdollGroundRayTest, OwnBodiesAndPhantomsAreSteppedOverUntilAnotherEntitysBody) {
    PutOwnBodyAt(2.6f);
    AddPhantom(2.2f);
    AddSlab(2.0f, true);
    const Transform out = Cast();
    EXPECT_TRUE(ragdoll->HasGroundContact());
    EXPECT_NEAR(out.position.y, 2.0f, 1e-3f);
    vec3 normal;
    ASSERT_TRUE(ragdoll->GetGroundContact(normal));
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    EXPECT_LT(ragdoll->GetRayLength(), 1.5f);
    // The placement turns with the root body about the up axis only.
    EXPECT_NEAR(out.rotation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.rotation.z, 0.0f, 1e-5f);
}

TEST_F(RagdollGroundRayTest, FiveStepOversLeaveNoHit) {
    // The phantoms lie at 2.8, 2.6, 2.4, 2.2 and 2.0. The slab at 1.7 is still above the ray's end
    // at 1.5, so it is missed because the fifth step over was the last, not because it is out of
    // reach.
    for (int i = 0; i < 5; ++i)
        AddPhantom(2.8f - 0.2f * float(i));
    AddSlab(1.7f, true);
    const Transform out = Cast();
    EXPECT_FALSE(ragdoll->HasGroundContact());
    EXPECT_NEAR(out.position.y, 1.5f, 1e-5f);
}

TEST_F(RagdollGroundRayTest, FourStepOversStillReachTheGround) {
    // One phantom fewer, the lowest now at 2.2, leaves a cast over for the slab at 1.7.
    for (int i = 0; i < 4; ++i)
        AddPhantom(2.8f - 0.2f * float(i));
    AddSlab(1.7f, true);
    Cast();
    EXPECT_TRUE(ragdoll->HasGroundContact());
}

TEST_F(RagdollGroundRayTest, AHitAtTheEndOfTheSegmentEndsTheSearch) {
    // A phantom whose top lies at fraction 1 - 1e-6 of the ray: not a
    // body, yet the search ends with it.
    AddPhantom(1.48f + 1.5e-6f);
    // The phantom's top is at 1.48 + 0.02 + 0.0000015 = 1.5000015, so the fraction is 1.4999985 /
    // 1.5 = 0.999999. It is reported as ground contact although it is a phantom.
    const Transform out = Cast();
    EXPECT_TRUE(ragdoll->HasGroundContact());
    EXPECT_NEAR(out.position.y, 1.5f, 1e-4f);
}

}  // namespace
}  // namespace Yx::test
