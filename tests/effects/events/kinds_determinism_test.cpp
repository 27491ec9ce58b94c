// Two peers of one multiplayer game play the same Game-world effects, with
// every event kind, over 600 ticks: one with gore on, a near camera and a
// frame per Game tick, the other with gore off, no camera and a frame per
// two Game ticks. Their per-tick checksums (the Game world's generator
// among them) and sync-trace lines match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/array.h"
#include "core/random_generator.h"
#include "effects/co_effect.h"
#include "effects/effect_manager.h"
#include "effects/events/rigid_body_event.h"
#include "effects/events/shown_event_fixture.h"
#include "effects/local_view.h"
#include "game/combat/test_prototype_text.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/particles/particle_manager.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// Gathers a run's sync-trace text in one string, which goes to TickRecord with the Game world
// after each tick.
class Lines final : public SyncTraceSink {
public:
    // Goes by the given length, so text needs no terminator.
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

// A camera at z = 2 looking back at the origin. The owners stand at x = 0, 3 and 6, at most about
// 6.3 away, which is nearer than the 10 where the Distance ranges in kAll begin.
class NearView final : public EffectLocalView {
public:
    bool GetCamera(vec3& position, vec3& forward) const override {
        position = vec3(0, 0, 2);
        forward = vec3(0, 0, -1);
        return true;
    }
    bool IsSphereInFrustum(const vec3&, float) const override { return true; }
};

// Gore is installed by its address and can capture nothing, so each run passes its setting through
// this global.
bool g_goreOn = true;
bool Gore(bool& on) {
    on = g_goreOn;
    return true;
}

// GoreOnly and NoGoreOnly sit on different events, so the two gore settings bear on different
// parts of the timeline. Sparks, Debris, Glow and Shard must match the names that the test
// registers below.
constexpr const char* kAll =
    "{ Timeline = ["
    " ParticleEvent { ParticleSystem = \"Fx/Sparks\"; GoreOnly = true; },"
    " MetaparticleEvent { ParticleSystem = \"Fx/Sparks\"; ChildEffect = \"Glow\"; DeathEffect = \"Glow\"; },"
    " PostEvent { PostModifiers = [FloatAttributeModifier { AttributeName = Bloom; Value = 2; }]; Duration = 0.5; "
    "Distance = <10, 20>; FacingRange = <-1, 0>; },"
    " TimeEvent { Duration = 0.4; TimeScale = 0.5; FadeInTime = 0.1; Distance = <10, 20>; },"
    " RigidBodyEvent { EventData = \"Fx/Debris\"; NoGoreOnly = true; },"
    " PrototypeEvent { StartTime = 0.1; Prototype = Shard; SpawnRate = 4; EventLifetime = 0.5; "
    "DirectionCone = <0, 45>; },"
    " MeshEvent { Lifetime = 0.3; GoreOnly = true; }"
    "]; }";

class KindsDeterminism : public test::EffectsTest {};

TEST_F(KindsDeterminism, TwoPeersPlayEveryKindAlike) {
    const Rs_Descriptor* particles = &ParticleSystemData::StaticRsDescriptor();
    const Rs_Descriptor* debris = &RigidBodyEventData::StaticRsDescriptor();
    ASSERT_NE(AddFile("data.pack",
                      {{"Fx/Sparks", particles,
                        test::Munged("ParticleSystemData { Duration = 0.6; DurationType = kDURATION_Limited; "
                                     "ParticleRate = [<0, 40, 10>, <1, 40, 10>]; "
                                     "ParticleLifetime = [<0, 0.4, 0.1>, <1, 0.4, 0.1>]; "
                                     "InitialSpeed = [<0, 3, 1>, <1, 3, 1>]; DirectionCone = <0, 60>; }")},
                       {"Fx/Debris", debris,
                        test::Munged("RigidBodyEventData { SpawnRate = 9; EventLifetime = 0.3; "
                                     "DirectionCone = <0, 90>; Lifetime = [<0, 1, 0.5>, <1, 1, 0.5>]; "
                                     "FadeOutTime = 0.3; EmitterType = kEMITTER_Box; EmitterSize = <1, 1, 1>; }")}}),
              nullptr);
    AddEffects("all.pack", {{"All", kAll}, {"Glow", "{ Timeline = [MeshEvent { Lifetime = 0.2; }]; }"}});
    test::OneFilePrototypes prototypes("Prototype { Name = Shard; Parent = BaseEntity; "
                                       "Components = [CoTransform { }]; }");
    ASSERT_TRUE(prototypes.Install());
    const RsRef<Effect> all = RsRef<Effect>::Resolve("All");
    test::SessionDouble session;
    SetCurrentGameSession(&session);
    const GoreOptionSource previousGore = SetGoreOptionSource(&Gore);
    NearView nearView;

    // Plays one peer from scratch with its own worlds, emitters, generator and trace, and returns
    // one line per tick. The global hooks it replaces are put back at its end, so the second run
    // starts as the first did.
    auto run = [&](bool goreOn, EffectLocalView* view, int ticksPerFrame) {
        g_goreOn = goreOn;
        EffectLocalView* previousView = SetEffectLocalView(view);
        // The seeds differ on purpose: a Game-world result that drew on presentation randomness
        // would make the records part.
        RandomGenerator presentation(goreOn ? 1u : 2u);
        ParticleManager emitters(presentation);
        Lines trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        // The fixture's Game world steps aside for this run's own and is registered again at the
        // end.
        EntityWorld::Unregister(&world);
        SimWorld game(WORLD_Game);
        game.Init();
        EntityWorld::Register(&game);
        SimWorld fx(WORLD_FX);
        fx.Init();
        EntityWorld::Register(&fx);
        Domain owners(Name::Intern("KindOwners"));
        Domain spawned(Name::Intern("KindSpawns"));
        // Both known domains lead to the same one, so entities put in either are counted together,
        // apart from the owners.
        KnownDomainTable::Set(kKD_Terrain, &spawned);
        KnownDomainTable::Set(kKD_Player, &spawned);
        std::vector<std::string> record;
        uint32_t mostGame = 0;
        for (int tick = 0; tick < 600; ++tick) {
            // Ticks 0, 30 up to 570 give 20 owners with distinct names, their x going 0, 3, 6 and
            // round again. New effects therefore keep starting while earlier ones may still play.
            if (tick % 30 == 0) {
                Entity* owner =
                    Entity::Create(Name::Intern(("Owner" + std::to_string(tick)).c_str()), &game, &owners);
                owner->AddComponent(new CoTransform);
                owner->GetCoTransform()->SetAbsPosition(vec3{float(tick % 90) * 0.1f, 0, 0});
                owner->AddComponent(new CoEffect(1.0f, all, kEB_DestroyOnComplete));
            }
            // The simulation steps first, then the Game effects, then the presentation ones; both
            // peers keep this order, and only the emitters' frame rate below differs.
            game.StepUpdate(kDt);
            effects->Tick(kDt, WORLD_Game);
            effects->Tick(kDt, WORLD_FX);
            // With two ticks per frame the emitters update after ticks 1, 3, 5 and so on, by 2 kDt
            // each time, so both peers cover the same total time.
            if ((tick + 1) % ticksPerFrame == 0)
                emitters.UpdateFrame(kDt * float(ticksPerFrame));
            mostGame = std::max(mostGame, spawned.Entities().Count());
            // The two counts come before the checksums, so a mismatch in owners or Game effects
            // can be read straight from the failure message.
            record.push_back(std::to_string(owners.Entities().Count()) + " " +
                             std::to_string(effects->ListCount(WORLD_Game)) + " " +
                             test::TickRecord(game, trace.lines));
        }
        // Without this the peers could agree merely because no prototype ever spawned.
        EXPECT_GT(mostGame, 0u);
        // Effects go first, while the worlds, emitters and entities they may refer to still exist.
        // The domain table and world registrations are cleared before the locals they point at go
        // out of scope.
        effects->DisableAndClear();
        emitters.RemoveAllEmitters();
        owners.DestroyEntities();
        spawned.DestroyEntities();
        game.ProcessDestroyList();
        fx.ProcessDestroyList();
        KnownDomainTable::Set(kKD_Terrain, nullptr);
        KnownDomainTable::Set(kKD_Player, nullptr);
        EntityWorld::Unregister(&fx);
        EntityWorld::Unregister(&game);
        EntityWorld::Register(&world);
        SetSyncTraceSink(previous);
        SetEffectLocalView(previousView);
        // A new manager keeps anything the first peer left in the old one from reaching the
        // second, and leaves the fixture a valid pointer.
        delete effects;
        effects = new EffectManager;
        return record;
    };
    const std::vector<std::string> first = run(true, &nearView, 1);
    const std::vector<std::string> second = run(false, nullptr, 2);
    ASSERT_EQ(first.size(), second.size());
    // Stops at the first tick that differs, since later differences would mostly follow from it.
    for (size_t tick = 0; tick < first.size(); ++tick)
        ASSERT_EQ(first[tick], second[tick]) << "tick " << tick;
    SetGoreOptionSource(previousGore);
    SetCurrentGameSession(nullptr);
    prototypes.Uninstall();
}

}  // namespace
}  // namespace Yx
