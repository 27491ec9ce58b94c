// Two peers play the same Game-world effects with sound events and a
// Game-world clip's sound event, one on the null output, the other on the
// offline output with its listener far away (every cue beyond its cut-off
// is refused there): their per-tick checksums and sync-trace lines match.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"
#include "effect_audio_fixture.h"
#include "effects/co_effect.h"
#include "effects/events/anim_events.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_world.h"

namespace Yx::test {
namespace {

// One run's trace lines gathered in one string, which the per-tick record reads through
// TickRecord. Each run makes its own, so the lines of the first peer never mix with those of the
// second.
class TraceLinesSink final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

class SoundDeterminism : public EffectAudioTest {};

TEST_F(SoundDeterminism, TwoPeersEndSoundsAlikeWhateverTheirOutput) {
    AddEffects("sounds.pack", {{"Calls", "{ Timeline = [SoundEvent { SoundCue = FarShot; }, "
                                         "SoundEvent { StartTime = 0.5; SoundCue = Cool; }, "
                                         "SoundEvent { StartTime = 0.2; SoundCue = NoSuchCue; }]; }"}});
    const RsRef<Effect> calls = RsRef<Effect>::Resolve("Calls");
    Rig rig;
    rig.AddJoint(Name::Intern("Root"), -1, MakeJoint(vec3()));

    // Plays the whole scene once and returns one record per tick. The audio is reset at the start,
    // and the registered world, the trace sink and the effect manager are put back or renewed at
    // the end, so the second call starts as the first did and only the output differs.
    auto run = [&](bool silent) {
        ResetAudio();
        if (silent) {
            sound->StartSilent();
        } else {
            sound->Start();
            sound->SetListener(vec3(5000, 0, 0));
        }
        TraceLinesSink trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        // The fixture's world gives up its registration while this run's own game world takes its
        // place; the two are swapped back at the end of the run.
        EntityWorld::Unregister(&world);
        SimWorld game(WORLD_Game);
        game.Init();
        EntityWorld::Register(&game);
        Domain owners(Name::Intern("SoundOwners"));
        Entity* walker = Entity::Create(Name::Intern("Walker"), &game, &owners);
        walker->AddComponent(new CoTransform);
        Skeleton skeleton(&rig);
        skeleton.SetOwner(walker);
        skeleton.UpdateOwnerTransform();
        std::unique_ptr<AnimEvent_PlaySound> clipSound;
        std::vector<std::string> record;
        for (int tick = 0; tick < 300; ++tick) {
            // An owner at ticks 0, 40, 80 and so on up to 280, eight in all, so effects start
            // while the clip's sound is at different points of its life.
            if (tick % 40 == 0) {
                Entity* owner = Entity::Create(Name::Intern(("Owner" + std::to_string(tick)).c_str()), &game, &owners);
                owner->AddComponent(new CoTransform);
                owner->GetCoTransform()->SetAbsPosition(vec3(float(tick % 3), 0, 0));
                owner->AddComponent(new CoEffect(1.0f, calls, kEB_DestroyOnComplete));
            }
            // A clip sound still alive at a multiple of 50 is left alone; the next one waits for a
            // later multiple.
            if (tick % 50 == 0 && clipSound == nullptr) {
                AnimEvent_PlaySound authored;
                authored.sound = AudioHarness::Cue("FarShot");
                // The clone is what plays, since the authored event goes at the end of this block.
                clipSound.reset(static_cast<AnimEvent_PlaySound*>(authored.Clone()));
                clipSound->Trigger(&skeleton, walker);
            }
            const bool clipAlive = clipSound != nullptr && clipSound->Update(&skeleton, walker, kDt);
            if (clipSound != nullptr && !clipAlive)
                clipSound.reset();
            game.StepUpdate(kDt);
            effects->Tick(kDt, WORLD_Game);
            sound->Frame(kDt);
            // Taken after simulation, effects and audio have all advanced, so an effect or a clip
            // ending one tick apart on the two peers shows up in the counts or the clip flag.
            record.push_back(std::to_string(owners.Entities().Count()) + " " +
                             std::to_string(effects->ListCount(WORLD_Game)) + " " + (clipAlive ? "clip " : "- ") +
                             TickRecord(game, trace.lines));
        }
        // The clip's sound and the effects go before the entities they play on, and the destroy
        // list runs while the game world is still registered.
        clipSound.reset();
        effects->DisableAndClear();
        owners.DestroyEntities();
        game.ProcessDestroyList();
        EntityWorld::Unregister(&game);
        EntityWorld::Register(&world);
        SetSyncTraceSink(previous);
        delete effects;
        effects = new EffectManager;
        return record;
    };
    const std::vector<std::string> silent = run(true);
    const std::vector<std::string> far = run(false);
    // Equal lengths make the shared index below valid for both records.
    ASSERT_EQ(silent.size(), far.size());
    for (size_t tick = 0; tick < silent.size(); ++tick)
        ASSERT_EQ(silent[tick], far[tick]) << "tick " << tick;
}

}  // namespace
}  // namespace Yx::test
