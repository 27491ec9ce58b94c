// The slow projectile: its 16 curve points against the Hermite weights
// computed here, the walk across segment ends, the start of homing, the
// travel time, a new target mid-flight, homing and its height test, the end
// of the curve (dormant, pinball, the three deaths), and the degenerate
// curve, target and body.
#include "game/components/co_slow_projectile_ai.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/combat/co_self_destruct.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_damageable_fixture.h"
#include "object/entity/state_machine.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {
namespace {

constexpr float kSlowTick = SimWorld::kBaseStep;
using Ai = CoSlowProjectileAI;

class SlowProjectileTest : public test::DamageableFixture {
protected:
    struct Options {
        bool physics = false;
        bool damageable = false;
        bool selfDestruct = false;
    };
    template <class Setup>
    Ai* Pod(const vec3& at, const Options& options, Setup setup) {
        Entity* entity = Entity::Create(Name::Intern("Pod"), &world, &domain);
        CoTransform* transform = options.physics ? new test::BodilessPhysics() : new CoTransform();
        EXPECT_TRUE(entity->AddComponent(transform));
        transform->SetAbsPosition(at);
        if (options.damageable) {
            EXPECT_TRUE(entity->AddComponent(new CoDamageable()));
        }
        if (options.selfDestruct) {
            EXPECT_TRUE(entity->AddComponent(new CoSelfDestruct()));
        }
        auto* ai = new Ai();
        setup(*ai);
        EXPECT_TRUE(entity->AddComponent(ai));
        return ai;
    }
    Ai* Pod(const vec3& at = vec3()) {
        return Pod(at, Options(), [](Ai&) {});
    }
    static void Step(Ai& ai, int ticks = 1) {
        for (int i = 0; i < ticks && !ai.GetEntity()->IsDestroyed(); ++i)
            ai.GetStateMachine()->Tick(kSlowTick);
    }
    template <class S>
    static bool In(Ai& ai) {
        return &ai.GetStateMachine()->GetCurrentState()->GetType() == &S::StaticType();
    }
    static vec3 Position(Ai& ai) { return ai.GetEntity()->GetCoTransform()->GetAbsPosition(); }

    test::ScriptedCombatPhysics physics;
};

// The curve of P0, P1 and the two tangents, as the weights give it, v
// advanced by adding the float step.
void ExpectCurve(const Ai& ai, const vec3& p0, const vec3& p1, const vec3& t0, const vec3& t1) {
    float v = 0.0f;
    for (int32_t k = 1; k < Ai::kCurvePoints; ++k) {
        v += 0.06666667f;
        const float a = 2.0f * (v * v * v) - 3.0f * (v * v) + 1.0f;
        const float b = -2.0f * (v * v * v) + 3.0f * (v * v);
        const float c = (v * v * v) - 2.0f * (v * v) + v;
        const float d = (v * v * v) - (v * v);
        const vec3 expected = p0 * a + p1 * b + t0 * c + t1 * d;
        EXPECT_EQ(ai.GetCurvePoint(k).position, expected) << "point " << k;
    }
    EXPECT_EQ(ai.GetCurvePoint(0).position, p0);
    EXPECT_EQ(ai.GetCurvePoint(Ai::kLastSegment).length, 0.0f);
}

TEST_F(SlowProjectileTest, TheSixteenCurvePoints) {
    // Defaults: straight up and straight down.
    Ai* plain = Pod(vec3(1, 0, 2));
    EXPECT_TRUE(In<Ai::Spawning>(*plain));
    plain->SetTarget(vec3(4, 0, 6), 0.0f);
    EXPECT_TRUE(In<Ai::PathingToTarget>(*plain));
    ExpectCurve(*plain, vec3(1, 0, 2), vec3(4, 0, 6), vec3(0, 1, 0), vec3(0, -1, 0));

    // Tan1XZScale 1, TangentRatioScaleMax 2, ratio 0.5: factors 2 and 3;
    // the horizontal direction is (3, 4) / 5.
    Ai* scaled = Pod(vec3(1, 0, 2), Options(), [](Ai& ai) {
        ai.tan1XZScale = 1.0f;
        ai.tangentRatioScaleMax = 2.0f;
    });
    scaled->SetTarget(vec3(4, 0, 6), 0.5f);
    EXPECT_EQ(scaled->GetHorizontalTangentFactor(), 2.0f);
    EXPECT_EQ(scaled->GetVerticalTangentFactor(), 3.0f);
    ExpectCurve(*scaled, vec3(1, 0, 2), vec3(4, 0, 6), vec3(2.0f * 0.6f, 3, 2.0f * 0.8f), vec3(0, -3, 0));
    float total = 0.0f;
    for (int32_t k = 0; k < Ai::kLastSegment; ++k)
        total += scaled->GetCurvePoint(k).length;
    EXPECT_EQ(scaled->GetCurveLength(), total);

    // P0 = P1 with zero tangents: every point is P0, the curve has no
    // length and is complete at once (a derived speed of 0 would never end
    // the walk).
    Ai* still = Pod(vec3(), Options(), [](Ai& ai) {
        ai.tan1YScale = 0.0f;
        ai.tan2YScale = 0.0f;
        ai.totalTimeOfTravel = 2.0f;
        ai.dormantOnSplineComplete = true;
    });
    still->SetTarget(vec3(), 1.0f);
    ExpectCurve(*still, vec3(), vec3(), vec3(0, 0, 0), vec3(0, 0, 0));
    EXPECT_EQ(still->GetCurveLength(), 0.0f);
    Step(*still);
    EXPECT_TRUE(In<Ai::Dormant>(*still));
}

// A tick's walk crosses segment ends: the rest of the step goes on into the
// next segment; the position lies between its two points; the pod faces
// its movement.
TEST_F(SlowProjectileTest, TheWalkCrossesSegmentEnds) {
    Ai* ai = Pod();
    ai->SetTarget(vec3(0, 0, 30), 0.0f);
    const float first = ai->GetCurvePoint(0).length;
    ai->movementSpeed = (first + ai->GetCurvePoint(1).length * 0.5f) / kSlowTick;
    Step(*ai);
    EXPECT_EQ(ai->GetSegment(), 1);
    EXPECT_EQ(ai->GetAlong(), ai->movementSpeed * kSlowTick - first);
    const vec3 a = ai->GetCurvePoint(1).position;
    const vec3 b = ai->GetCurvePoint(2).position;
    const vec3 at = a + (b - a) * (ai->GetAlong() / ai->GetCurvePoint(1).length);
    EXPECT_EQ(Position(*ai), at);
    vec3 moved = at;
    moved.Normalize();
    const vec3 forward = quat::Rotate(vec3(0, 0, 1), ai->GetEntity()->GetCoTransform()->GetAbsOrientation());
    EXPECT_NEAR((forward - moved).Length(), 0.0f, 1e-5f);
}

// 0.5 starts homing as the walk enters segment 8; 1.0 never does. With
// TotalTimeOfTravel 2 the curve ends in two seconds whatever its length
// (60 ticks, or 61 where the float steps fall just short).
TEST_F(SlowProjectileTest, HomingStartAndTravelTime) {
    for (const float percentage : {0.5f, 1.0f}) {
        Ai* ai = Pod(vec3(), Options(), [&](Ai& a) {
            a.beginSeekingPercentage = percentage;
            a.dormantOnSplineComplete = true;
        });
        ai->SetTarget(vec3(0, 0, 40), 0.0f);
        int32_t segment = 0;
        while (In<Ai::PathingToTarget>(*ai)) {
            Step(*ai);
            segment = ai->GetSegment();
        }
        EXPECT_EQ(In<Ai::SeekingTarget>(*ai), percentage == 0.5f) << percentage;
        if (percentage == 0.5f) {
            EXPECT_EQ(segment, 8);
        }
    }
    for (const float distance : {3.0f, 40.0f, 700.0f}) {
        Ai* ai = Pod(vec3(), Options(), [](Ai& a) {
            a.totalTimeOfTravel = 2.0f;
            a.dormantOnSplineComplete = true;
        });
        ai->SetTarget(vec3(distance, 0, 0), 0.0f);
        int ticks = 0;
        while (In<Ai::PathingToTarget>(*ai) && ticks < 100) {
            Step(*ai);
            ++ticks;
        }
        EXPECT_TRUE(ticks == 60 || ticks == 61) << distance << ": " << ticks;
        EXPECT_EQ(Position(*ai), vec3(distance, 0, 0));
    }
}

// A target set again while pathing starts the curve over from where the
// pod is.
TEST_F(SlowProjectileTest, ANewTargetRestartsFromHere) {
    Ai* ai = Pod();
    ai->SetTarget(vec3(0, 0, 30), 0.0f);
    Step(*ai, 20);
    const vec3 here = Position(*ai);
    ai->SetTarget(vec3(10, 0, 0), 0.0f);
    EXPECT_TRUE(In<Ai::PathingToTarget>(*ai));
    EXPECT_EQ(ai->GetSegment(), 0);
    EXPECT_EQ(ai->GetAlong(), 0.0f);
    EXPECT_EQ(ai->GetCurvePoint(0).position, here);
    EXPECT_EQ(ai->GetCurvePoint(Ai::kLastSegment).position, vec3(10, 0, 0));
}

// Homing writes direction x SeekingMovementSpeed x dt as the velocity,
// toward the heart of a damageable target and the position of any other;
// a pod without a body only turns. A dead target is no longer steered to;
// the height test ends the flight, but only where there is ground.
TEST_F(SlowProjectileTest, HomingAndTheHeightTest) {
    Options withBody;
    withBody.physics = true;
    Ai* ai = Pod(vec3(0, 10, 0), withBody, [](Ai& a) { a.seekingMovementSpeed = 30.0f; });
    Entity* plain = Make("Plain", nullptr, vec3(0, 10, 8));
    ai->SetTargetEntity(plain);
    ai->SteerToTarget(kSlowTick);
    auto* body = static_cast<CoPhysics*>(ai->GetEntity()->GetCachedComponent(kEntityCache_Physics));
    EXPECT_EQ(body->CoPhysics::GetVelocity(), vec3(0, 0, 1) * 30.0f * kSlowTick);

    Entity* player = Make("Player", [](CoDamageable&) {}, vec3(0, 10, -8));
    ai->SetTargetEntity(player);
    ai->SteerToTarget(kSlowTick);
    vec3 toHeart = test::D(player).GetHeartPosition() - vec3(0, 10, 0);
    toHeart.Normalize();
    EXPECT_EQ(body->CoPhysics::GetVelocity(), toHeart * 30.0f * kSlowTick);

    Ai* bodiless = Pod(vec3(0, 10, 0));
    bodiless->SetTargetEntity(plain);
    bodiless->SteerToTarget(kSlowTick);
    const vec3 forward = quat::Rotate(vec3(0, 0, 1), bodiless->GetEntity()->GetCoTransform()->GetAbsOrientation());
    EXPECT_NEAR(forward.z, 1.0f, 1e-5f);

    // Dead target: the velocity stays; no ground: flies on; ground 9 below
    // a minimum of 2: flies on; ground 8.5: ends.
    ai->beginSeekingPercentage = 0.0625f;
    ai->SetTarget(vec3(0, 10, 20), 0.0f);
    Step(*ai);
    ASSERT_TRUE(In<Ai::SeekingTarget>(*ai));
    const vec3 before = body->CoPhysics::GetVelocity();
    player->Destroy();
    world.ProcessDestroyList();
    Step(*ai, 3);
    EXPECT_EQ(body->CoPhysics::GetVelocity(), before);
    EXPECT_FALSE(ai->GetEntity()->IsDestroyed());
    physics.hasGround = true;
    physics.groundHeight = Position(*ai).y - 2.5f;
    Step(*ai);
    EXPECT_FALSE(ai->GetEntity()->IsDestroyed());
    physics.groundHeight = Position(*ai).y - 1.5f;
    Step(*ai);
    EXPECT_TRUE(ai->GetEntity()->IsDestroyed());
}

// The end of the curve: dormant at the target; pinball pushes by the
// horizontal span x PinballSpeed each tick, plays its sound and expires;
// otherwise death by damageable, self-destruct or destruction.
TEST_F(SlowProjectileTest, TheEndOfTheCurve) {
    Ai* dormant = Pod(vec3(), Options(), [](Ai& a) {
        a.dormantOnSplineComplete = true;
        a.movementSpeed = 1000.0f;
    });
    dormant->SetTarget(vec3(5, 0, 5), 0.0f);
    Step(*dormant);
    EXPECT_TRUE(In<Ai::Dormant>(*dormant));
    EXPECT_EQ(Position(*dormant), vec3(5, 0, 5));

    test::RecordingAudioManager audio;
    test::ServiceCalls().clear();
    Options withBody;
    withBody.physics = true;
    Ai* pinball = Pod(vec3(1, 0, 1), withBody, [](Ai& a) {
        a.pinballOnSplineComplete = true;
        a.movementSpeed = 1000.0f;
        a.pinballSpeed = 2.0f;
        a.pinballMaxLifespan = 0.1f;
        a.pinballImpactSound.name = Name::Intern("Pinball_Hit");
    });
    pinball->SetTarget(vec3(4, 7, 5), 0.0f);
    Step(*pinball);
    ASSERT_TRUE(In<Ai::Pinball>(*pinball));
    EXPECT_EQ(pinball->GetPinballPush(), vec3(3, 0, 4));
    EXPECT_EQ(test::ServiceCalls().size(), 1u);
    Step(*pinball, 2);
    auto* body = static_cast<CoPhysics*>(pinball->GetEntity()->GetCachedComponent(kEntityCache_Physics));
    EXPECT_EQ(body->GetLinearImpulseSum(), vec3(3, 0, 4) * 2.0f + vec3(3, 0, 4) * 2.0f);
    EXPECT_FALSE(pinball->GetEntity()->IsDestroyed());
    Step(*pinball);  // 0.1 s
    EXPECT_TRUE(pinball->GetEntity()->IsDestroyed());

    Options damageable;
    damageable.damageable = true;
    Options destruct;
    destruct.selfDestruct = true;
    Ai* killed = Pod(vec3(), damageable, [](Ai& a) { a.movementSpeed = 1000.0f; });
    Ai* exploded = Pod(vec3(), destruct, [](Ai& a) { a.movementSpeed = 1000.0f; });
    Ai* destroyed = Pod(vec3(), Options(), [](Ai& a) { a.movementSpeed = 1000.0f; });
    for (Ai* ai : {killed, exploded, destroyed}) {
        ai->SetTarget(vec3(0, 0, 5), 0.0f);
        Step(*ai);
    }
    EXPECT_TRUE(test::D(killed->GetEntity()).dead);
    EXPECT_TRUE(CoSelfDestruct::Of(exploded->GetEntity())->HasExploded());
    EXPECT_TRUE(destroyed->GetEntity()->IsDestroyed());
}

}  // namespace
}  // namespace Yx
