// CoWeapon's life and tick: cadence, clip and reload, bursts, pending shots,
// muzzles, the melee window, activation, detach and destruction, over a
// small world with the inventory, gameplay and skeleton doubles.
#include "game/combat/co_weapon.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/locomotion_setup.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_hit_sphere.h"
#include "game/combat/test_world_order_physics.h"
#include "game/rules/player_mech_seams.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/render_residency.h"
#include "sim/sim_world.h"
#include "support/test_support.h"

namespace Yx {

// A weapon whose firing records the shot: the tick it fired on and the
// world time. It can stand in for the firing code's aim checks (always able
// to fire at its target), give a melee hit shape, and queue a shot from a
// fired pending shot.
class TestWeapon : public CoWeapon {
    YX_RTTI_DECLARE(TestWeapon)
public:
    // A mode that needs no aim target: the cadence alone decides.
    TestWeapon() { rangedWeaponMode = kRWM_None; }
    // The tick is stored before the base method runs, so a call counts as a shot whatever the base
    // then does with it. Cadence tests read this list as world ticks, not as seconds.
    void FireWeapon() override {
        shots.push_back(GetEntity()->GetWorld()->ElapsedTicks());
        CoWeapon::FireWeapon();
    }
    // With alwaysAble set the base check is skipped, so a test can fire without placing a target
    // or aiming at it.
    bool CanFireAtTarget() override { return alwaysAble || CoWeapon::CanFireAtTarget(); }
    // The shape comes from the kit that the Weapon fixture keeps as a member, so hitShape is for
    // tests built on that fixture.
    const PkShape* GetHitShape() const override { return hitShape ? test::HitSphereKit::Current() : nullptr; }
    // A shot with shotsLeft 3 records 3, queues a copy with 2, which records 2 and queues 1, which
    // records 1 and queues nothing. The base method is not called, so no real shot leaves the
    // weapon here.
    void FirePendingShot(const PendingShot& shot) override {
        pendingFired.push_back(shot.shotsLeft);
        if (shot.shotsLeft > 1) {
            // The next shot is a copy finished before AddPendingShot changes the weapon's list,
            // and shot is not read again after that.
            PendingShot next = shot;
            next.shotsLeft -= 1;
            next.delay = -1.0f;  // already due: fired in this walk
            AddPendingShot(next);
        }
    }
    // Counts the request without calling the base, so burst tests can tell how often an animation
    // was asked for with no clip or skeleton in place.
    void BeginFireAnimation() override { ++animations; }
    // Records the operation in place of sending it, so a local twin can be tested without a
    // session. The order of the list is the order of sending.
    void SendWeaponOperation(WeaponOperation operation) override { operations.push_back(operation); }

    std::vector<uint32_t> shots;
    std::vector<int32_t> pendingFired;
    std::vector<WeaponOperation> operations;
    int animations = 0;
    bool alwaysAble = false;
    bool hitShape = false;
};
YX_RTTI_DEFINE(TestWeapon, CoWeapon)

namespace {

constexpr float kStep = SimWorld::kBaseStep;

// The LocalGame world of a local twin.
class TickedLocalWorld : public EntityWorld {
public:
    TickedLocalWorld() : EntityWorld(WORLD_LocalGame) {}
    // The entities are destroyed here, while this derived world is still whole, before the base
    // destructor runs.
    ~TickedLocalWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(kStep); }
};

// The buff generator a test sets, and what the weapon asked of it.
class GeneratorGameplay : public test::RecordingCombatGameplay {
public:
    // The state is copied out even when present is false; the return value alone tells the weapon
    // whether there is a generator.
    bool GetBuffGenerator(const Entity&, BuffGeneratorState& out) const override {
        out = state;
        return present;
    }
    // The new value is written back as well as logged, so the next GetBuffGenerator sees the
    // change. A test that reuses a state must therefore set it again.
    void SetBuffGeneratorActive(Entity& generator, bool active) override {
        test::LogServiceCall("CoBuffGenerator::SetActive %s %d", test::EntityText(&generator), int(active));
        state.startActive = active;
    }
    bool present = false;
    BuffGeneratorState state;
};

class Weapon : public test::DamageableFixture {
protected:
    // Lives as long as the test, which keeps a current hit shape available to
    // TestWeapon::GetHitShape.
    test::HitSphereKit kit;
    // A weapon entity "Gun" at position whose keys setup gives before it is
    // added, in world (the Game world by default).
    TestWeapon& MakeWeapon(
        const std::function<void(TestWeapon&)>& setup = [](TestWeapon&) {}, EntityWorld* in = nullptr,
        const char* name = "Gun", const vec3& position = vec3()) {
        Entity* entity = Entity::Create(Name::Intern(name), in != nullptr ? in : &world, &domain);
        auto* transform = new CoTransform();
        EXPECT_TRUE(entity->AddComponent(transform));
        transform->SetAbsPosition(position);
        auto* weapon = new TestWeapon();
        // Keys must be in place before AddComponent, because some results are read straight after
        // this call with no tick between, such as the bullet countdown drawn from the frequency
        // range.
        setup(*weapon);
        EXPECT_TRUE(entity->AddComponent(weapon));
        return *weapon;
    }
    // n ticks of the weapon, the world moving on after each.
    void Tick(CoWeapon& weapon, uint32_t n = 1) {
        // The weapon ticks before the world moves, so the first pass runs at the world's current
        // tick, which is 0 in a fresh world. Only the fixture's Game world advances here; a weapon
        // in a local world has to be stepped by its own loop.
        for (uint32_t i = 0; i < n; ++i) {
            weapon.Tick(kStep);
            world.Advance(1);
        }
    }
};

TEST_F(Weapon, CadenceAndReadiness) {
    TestWeapon& never = MakeWeapon();
    EXPECT_FALSE(never.IsCadenceElapsed());  // FireInterval -1
    EXPECT_FALSE(never.IsReadyToFire());
    TestWeapon& gun = MakeWeapon([](TestWeapon& w) { w.fireInterval = 0.1f; }, nullptr, "Gun2");
    EXPECT_TRUE(gun.IsReadyToFire());
    // The minimum is lowered to 0 before the factor is set to 0, so that no floor stands in the
    // way of a rate that stops the cadence altogether.
    gun.AttackRateModifier().minimum = 0.0f;
    gun.AttackRateModifier().Set(0.0f);
    EXPECT_FALSE(gun.IsCadenceElapsed());
    gun.AttackRateModifier().Set(1.0f);
    // A count of -1 asks for fire until EndFire. Readiness turns false at once, before any tick,
    // because shots are now requested.
    gun.BeginFire(-1);
    EXPECT_FALSE(gun.IsReadyToFire());  // shots requested
    // Seven passes cover world ticks 0 to 6. An interval of 0.1 s is 3 ticks, so shots fall on 0,
    // 3 and 6, and the three of them bring the clip down to 5.
    Tick(gun, 7);
    // Every third tick at 30 ticks per second and 0.1 s.
    EXPECT_EQ(gun.shots, (std::vector<uint32_t>{0, 3, 6}));
    EXPECT_EQ(gun.RoundsLeft(), 5);
}

// The simulated player's weapon operations reach the weapon component of
// the slot's entity through the mech seam that combat installs; an entity
// without one is left alone.
TEST_F(Weapon, TheSimulatedPlayersOperationsReachItThroughTheMechSeam) {
    TestWeapon& gun = MakeWeapon([](TestWeapon& w) {
        w.numberOfRoundsInClip = 8;
        w.allowPitchOverride = true;
    });
    TestWeapon& rifle = MakeWeapon([](TestWeapon& w) { w.numberOfRoundsInClip = 8; }, nullptr, "Rifle");
    Entity* plain = Entity::Create(Name::Intern("Plain"), &world, &domain);
    PlayerMechSeams& seams = GetPlayerMechSeams();
    EXPECT_TRUE(seams.HasWeapon(*gun.GetEntity()));
    EXPECT_FALSE(seams.HasWeapon(*plain));
    EXPECT_TRUE(seams.AllowsPitchOverride(*gun.GetEntity()));
    EXPECT_FALSE(seams.AllowsPitchOverride(*rifle.GetEntity()));
    // An entity without a weapon component answers false, the same as a weapon whose key is off.
    EXPECT_FALSE(seams.AllowsPitchOverride(*plain));

    // The seam passes the shot count through and marks the trigger as held; EndFire below undoes
    // both. No tick runs between them, so the requested shot is not fired.
    seams.BeginFire(*rifle.GetEntity(), 1);
    EXPECT_EQ(rifle.ShotsRequested(), 1);
    EXPECT_FALSE(rifle.IsTriggerReleased());
    seams.EndFire(*rifle.GetEntity());
    EXPECT_EQ(rifle.ShotsRequested(), 0);
    EXPECT_TRUE(rifle.IsTriggerReleased());

    seams.DryFire(*rifle.GetEntity());
    EXPECT_EQ(rifle.dryFireCount, 1);

    // The clip holds 8, so it is lowered to 5 first: a full clip would have the request refused,
    // and the check after it would prove nothing.
    gun.SetRoundsLeft(5);
    seams.AttemptReload(*gun.GetEntity());
    EXPECT_FALSE(gun.AttemptReload());  // already requested
    // These four calls have no expectation of their own. They pass by returning normally for an
    // entity that has no weapon component.
    seams.BeginFire(*plain, 1);
    seams.EndFire(*plain);
    seams.AttemptReload(*plain);
    seams.DryFire(*plain);
}

TEST_F(Weapon, AttemptReloadRefusesWhileFiringReloadingOrFull) {
    // A reload is taken when no shots are requested and the clip is either below its size or
    // unlimited. The unlimited row matters because there the rounds equal the clip size, which in
    // the 8 of 8 row means refusal.
    const struct {
        const char* label;
        int32_t clip;
        int32_t rounds;
        int32_t shots;
        bool expected;
    } cases[] = {
        {"full clip", 8, 8, 0, false},
        {"partly used", 8, 5, 0, true},
        {"unlimited and full", CoWeapon::kUnlimitedClip, CoWeapon::kUnlimitedClip, 0, true},
        {"firing", 8, 5, 2, false},
        {"firing until stopped", 8, 5, -1, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        TestWeapon& weapon = MakeWeapon(
            [&](TestWeapon& w) {
                w.numberOfRoundsInClip = c.clip;
                w.useAutomaticFiring = true;
            },
            nullptr, ("Case" + std::to_string(index++)).c_str());
        // The rounds are set after the weapon has been added, so the row's value is the one in
        // force when the reload is asked for.
        weapon.SetRoundsLeft(c.rounds);
        if (c.shots != 0)
            weapon.BeginFire(c.shots);
        // No tick has run, so the two firing rows show that requested shots are enough to refuse a
        // reload, before the first one has left the weapon.
        EXPECT_EQ(weapon.AttemptReload(), c.expected) << c.label;
        if (c.expected) {
            EXPECT_FALSE(weapon.AttemptReload()) << c.label << ": already requested";
        }
    }
}

TEST_F(Weapon, AReloadWaitsForTheAnimationLayerAndTheWeaponFiresMeanwhile) {
    TestWeapon& gun = MakeWeapon([](TestWeapon& w) {
        w.fireInterval = 0.0f;
        w.numberOfRoundsInClip = 4;
        w.reloadDuration = 0.1f;
        w.alwaysAble = true;
    });
    test::CombatSkeletonDouble skeleton(*gun.GetEntity(), {{"Root", -1, vec3()}});
    // A node on the AI animation layer makes that layer busy. While it stays there the reload
    // remains a request and does not start.
    auto* busy = new test::RecordingClipNode(RsRef<AnimResource>());
    ASSERT_TRUE(skeleton.stack->AddNode(busy, kAP_AIAnim, 0.0f, 0.0f));
    // Two rounds are left and the interval is 0, so the two ticks below fire one shot each and
    // empty the clip while the reload is still waiting.
    gun.SetRoundsLeft(2);
    ASSERT_TRUE(gun.AttemptReload());
    gun.BeginFire(-1);
    Tick(gun, 2);
    EXPECT_EQ(gun.shots.size(), 2u);  // fired while the layer was busy
    EXPECT_FALSE(gun.IsReloading());
    // Emptying the layer removes what held the reload back. EndFire then drops the open-ended fire
    // request, so the ticks that follow belong to the reload alone.
    skeleton.stack->GetLayer(kAP_AIAnim)->DiscardAll();
    gun.EndFire();
    gun.reloadAnim = RsRef<AnimResource>((9u << 4) | 1u);
    Tick(gun);
    EXPECT_TRUE(gun.IsReloading());
    // 0.1 s at 30 ticks per second is 3 ticks. The tick that starts the reload sets the count and
    // does not yet take from it.
    EXPECT_EQ(gun.ReloadTicksLeft(), 3);
    // The reload's clip plays on the same layer, without blends.
    ASSERT_EQ(skeleton.stack->GetLayer(kAP_AIAnim)->Entries().Count(), 1u);
    EXPECT_EQ(skeleton.stack->GetLayer(kAP_AIAnim)->Entries()[0].blendOut, 0.0f);
    // Three ticks use up the count of 3 and the weapon is still reloading; the fourth ends the
    // reload and fills the clip to 4. So a reload lasts one tick more than its duration in ticks,
    // counted from the tick that started it.
    Tick(gun, 3);
    EXPECT_TRUE(gun.IsReloading());
    Tick(gun);
    EXPECT_FALSE(gun.IsReloading());
    EXPECT_EQ(gun.RoundsLeft(), 4);
}

TEST_F(Weapon, ClipRulesAndTheReloadSpeed) {
    test::TraceCapture trace;
    // A reload of 0 s refills one tick after it starts.
    TestWeapon& quick = MakeWeapon([](TestWeapon& w) { w.numberOfRoundsInClip = 6; });
    // One round of six keeps the clip from counting as full, so the request is accepted.
    quick.SetRoundsLeft(1);
    ASSERT_TRUE(quick.AttemptReload());
    // The first tick turns the request into a reload with nothing to count down, and the second
    // refills. This is the same extra tick that a timed reload has.
    Tick(quick);
    EXPECT_TRUE(quick.IsReloading());
    Tick(quick);
    EXPECT_FALSE(quick.IsReloading());
    EXPECT_EQ(quick.RoundsLeft(), 6);

    // Rounds left go below 0 when a shot takes more than is left; without
    // auto-reload nothing is requested.
    TestWeapon& heavy = MakeWeapon(
        [](TestWeapon& w) {
            w.fireInterval = 0.0f;
            w.numberOfRoundsInClip = 8;
            w.SetNumberOfRoundsFiredPerShot(3);
            w.allowAutoReload = false;
        },
        nullptr, "Heavy");
    // Three shots of 3 rounds take the clip from 8 to 5, 2 and then -1. The last shot fires
    // although only 2 rounds remain, and the count is not clamped to 0.
    heavy.BeginFire(3);
    Tick(heavy, 3);
    EXPECT_EQ(heavy.RoundsLeft(), -1);
    EXPECT_EQ(heavy.GetShotsLeft(), 0);
    EXPECT_FALSE(heavy.IsReloadRequested());
    // With auto-reload the empty clip asks for one.
    heavy.allowAutoReload = true;
    // Three rounds are what one shot takes, so the single shot below brings the clip to exactly 0,
    // which is enough for the automatic request.
    heavy.SetRoundsLeft(3);
    // Ends the earlier firing and releases the trigger, so the BeginFire after it counts as a new
    // pull.
    heavy.EndFire();
    heavy.BeginFire(1);
    Tick(heavy);
    EXPECT_TRUE(heavy.IsReloadRequested());

    // A reload-speed factor of 0 reloads at normal speed, with one line;
    // a factor of 2 halves the ticks.
    TestWeapon& stalled = MakeWeapon([](TestWeapon& w) { w.reloadDuration = 1.0f; }, nullptr, "Stalled");
    stalled.ReloadSpeedModifier().Set(0.0f);
    // With its clip full the weapon would refuse the reload, so the rounds are set to 0 before
    // asking.
    stalled.SetRoundsLeft(0);
    ASSERT_TRUE(stalled.AttemptReload());
    Tick(stalled);
    // 1.0 s is 30 ticks at the normal speed, so the factor of 0 was treated as 1 and did not
    // divide the duration.
    EXPECT_EQ(stalled.ReloadTicksLeft(), 30);
    EXPECT_TRUE(trace.Contains("reload-speed factor"));
    TestWeapon& fast = MakeWeapon([](TestWeapon& w) { w.reloadDuration = 1.0f; }, nullptr, "Fast");
    fast.ReloadSpeedModifier().Set(2.0f);
    fast.SetRoundsLeft(0);
    ASSERT_TRUE(fast.AttemptReload());
    Tick(fast);
    // 30 ticks divided by the factor of 2.
    EXPECT_EQ(fast.ReloadTicksLeft(), 15);
}

TEST_F(Weapon, TheReloadSoundFollowsTheSpeedAndTheRole) {
    test::RecordingAudioManager audio;
    // The sound depends on three things: a speed factor above normal picks the fast sound, a
    // simulated weapon stays silent, and so does a weapon whose playsReloadSound is off. An empty
    // list means that no 3D sound may be played.
    const struct {
        const char* label;
        int32_t role;
        float speed;
        bool playsReload;
        std::vector<std::string> sounds;
    } cases[] = {
        {"normal", CoWeapon::kTwin_Ordinary, 1.0f, true, {"AudioManager::PlaySound3D Reload"}},
        {"sped up", CoWeapon::kTwin_Ordinary, 1.5f, true, {"AudioManager::PlaySound3D ReloadFast"}},
        {"a linked group's other weapon", CoWeapon::kTwin_Ordinary, 1.0f, false, {}},
        {"simulated", CoWeapon::kTwin_Simulated, 1.0f, true, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        TestWeapon& gun = MakeWeapon(
            [&](TestWeapon& w) {
                w.twinRole = c.role;
                w.reloadSound.name = Name::Intern("Reload");
                w.reloadFastSound.name = Name::Intern("ReloadFast");
                w.playsReloadSound = c.playsReload;
                w.ReloadSpeedModifier().Set(c.speed);
            },
            nullptr, ("Reloader" + std::to_string(index++)).c_str());
        // Creating the weapon may log calls of its own, so the log is emptied to leave just what
        // BeginReload does.
        test::ServiceCalls().clear();
        // Called directly, without AttemptReload or a tick, so the full clip and the state of the
        // animation layer have no say in the result.
        gun.BeginReload();
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"AudioManager::PlaySound3D"}), c.sounds) << c.label;
    }
}

TEST_F(Weapon, TheSharedFireSoundFollowsTheMuzzleAndIsLeftOnDetach) {
    test::RecordingInventoryLink inventory;
    Entity* holder = Make("Mech", nullptr);
    TestWeapon& gun = MakeWeapon([](TestWeapon& w) {
        w.fireSound.name = Name::Intern("Chaingun");
        w.fireSoundIsLooping = true;
        w.fireSoundIsAggregated = true;
    });
    // The holder is what the inventory calls name: the shared sound is refreshed and stopped on
    // Mech, not on the weapon's own entity.
    gun.SetHolder(holder, false, kSLOT_Ranged);
    gun.aggregatedSoundRegistered = true;  // as the firing code registers it
    test::ServiceCalls().clear();
    Tick(gun);
    // EndFire stops the weapon's share of the sound and clears the flag, so the second tick
    // refreshes nothing. One refresh and one stop are therefore the whole expected list.
    gun.EndFire();
    EXPECT_FALSE(gun.aggregatedSoundRegistered);
    Tick(gun);
    EXPECT_EQ(
        test::CallsStartingWith(test::ServiceCalls(), {"Inventory::RefreshWeaponSound", "Inventory::StopWeaponSound"}),
        (std::vector<std::string>{"Inventory::RefreshWeaponSound Mech Chaingun",
                                  "Inventory::StopWeaponSound Mech Chaingun -1"}));
}

// A weapon's own looping fire sound starts at the muzzle with the first
// shot, follows the muzzle each tick while the weapon moves, and stops at
// once when firing ends; nothing follows it afterwards.
TEST_F(Weapon, TheOwnLoopingFireSoundFollowsTheMuzzle) {
    test::PlayingAudioManager audio;
    TestWeapon& gun = MakeWeapon(
        [](TestWeapon& w) {
            w.fireInterval = 0.1f;
            w.fireSound.name = Name::Intern("Gatling");
            w.fireSoundIsLooping = true;
            w.muzzleOffsets.PushBack(vec3(0.0f, 0.0f, 2.0f));
        },
        nullptr, "Gun", vec3(1.0f, 0.0f, 0.0f));
    CoTransform* transform = gun.GetEntity()->GetCoTransform();
    test::ServiceCalls().clear();
    gun.BeginFire(-1);
    // The first shot comes on the first tick and starts the sound, so one play call is expected
    // before the weapon has moved.
    Tick(gun);
    ASSERT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"AudioManager::PlaySound3D"}),
              (std::vector<std::string>{"AudioManager::PlaySound3D Gatling"}));
    ASSERT_EQ(audio.sounds.size(), 1u);
    test::RecordingSoundInstance& sound = *audio.sounds[0];
    // Drops the positions recorded so far, so that what the loop reads can only come from its own
    // moves.
    sound.positions.clear();
    for (const float x : {5.0f, 9.0f}) {
        transform->SetAbsPosition(vec3(x, 0.0f, 0.0f));
        Tick(gun);
        ASSERT_FALSE(sound.positions.empty()) << x;
        // The muzzle is the weapon's new position plus its offset: (5, 0, 0) and (0, 0, 2) give
        // (5, 0, 2).
        EXPECT_EQ(sound.positions.back(), vec3(x, 0.0f, 2.0f));
    }
    // The three ticks before this were 0, 1 and 2, so these are 3, 4 and 5. A shot is due on tick
    // 3 at this cadence, and it must reuse the playing sound and not start a second one.
    Tick(gun, 3);  // a looping sound is started once
    EXPECT_EQ(audio.sounds.size(), 1u);

    test::ServiceCalls().clear();
    // The stop is expected in the log before any further tick, so it has to happen inside EndFire
    // itself.
    gun.EndFire();
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"SoundInstance::"}),
              (std::vector<std::string>{"SoundInstance::StopNow"}));
    sound.positions.clear();
    // The move after the stop would show up as a new position if the weapon still held on to the
    // sound.
    transform->SetAbsPosition(vec3(20.0f, 0.0f, 0.0f));
    Tick(gun);
    EXPECT_TRUE(sound.positions.empty());
}

TEST_F(Weapon, PendingShotsFireWhenDueIncludingThoseAddedDuringTheWalk) {
    test::TraceLines trace;
    TestWeapon& gun = MakeWeapon();
    PendingShot chain;
    chain.delay = 0.05f;
    chain.shotsLeft = 3;
    gun.AddPendingShot(chain);
    PendingShot later;
    later.delay = 1.0f;
    later.shotsLeft = 1;
    gun.AddPendingShot(later);
    // One tick is about 0.033 s. A delay of 0.05 s has about 0.017 s left after the first tick and
    // is past due on the second, while the delay of 1 s is far from due.
    Tick(gun);
    EXPECT_TRUE(gun.pendingFired.empty());
    Tick(gun);
    // The due shot queued two more already due: all three in this tick.
    EXPECT_EQ(gun.pendingFired, (std::vector<int32_t>{3, 2, 1}));
    // The chain has used itself up and left no entry behind; what remains is the shot with the
    // delay of 1 s.
    EXPECT_EQ(gun.PendingShotCount(), 1u);
    // One trace line for each fired pending shot, including the two added during the walk.
    EXPECT_EQ(trace.With("CoWeapon::OnTick ricochet").size(), 3u);
}

TEST_F(Weapon, BurstsWaitAfterTheLastShotOnALocalTwinOnly) {
    // The twin lives in its own world with its own clock, which the fixture's Tick does not move.
    // Its branch below therefore steps the weapon and this world by hand.
    TickedLocalWorld local;
    for (int32_t role : {int32_t(CoWeapon::kTwin_Local), int32_t(CoWeapon::kTwin_Simulated)}) {
        TestWeapon& gun = MakeWeapon(
            [&](TestWeapon& w) {
                w.twinRole = role;
                w.fireInterval = 0.0f;
                w.burstCount = 3;
                w.postBurstDelay = 0.1f;
                w.animateOnEveryShotOfBurst = false;
            },
            role == CoWeapon::kTwin_Local ? static_cast<EntityWorld*>(&local) : &world,
            role == CoWeapon::kTwin_Local ? "Twin" : "Simulated");
        gun.BeginFire(1);
        // On the local twin one request grows to the whole burst of 3. The simulated weapon keeps
        // the count it was given; if it also expanded the request, the twin's three begin-fire
        // operations would become nine shots.
        EXPECT_EQ(gun.ShotsRequested(), role == CoWeapon::kTwin_Local ? 3 : 1);
        if (role == CoWeapon::kTwin_Local) {
            gun.EndFire();  // ignored mid-burst
            EXPECT_EQ(gun.ShotsRequested(), 3);
            // With an interval of 0 the burst fires one shot a tick, so three ticks finish it and
            // the wait begins.
            for (int i = 0; i < 3; ++i) {
                gun.Tick(kStep);
                local.Advance();
            }
            EXPECT_EQ(gun.animations, 1);  // the burst's first shot only
            EXPECT_TRUE(gun.IsPostBurstWait());
            gun.BeginFire(1);  // the trigger was not released
            EXPECT_EQ(gun.ShotsRequested(), 0);
            // The wait of 0.1 s is 3 ticks. When it is over the trigger counts as released too,
            // although the EndFire given during the burst had no effect.
            for (int i = 0; i < 3; ++i) {
                gun.Tick(kStep);
                local.Advance();
            }
            EXPECT_FALSE(gun.IsPostBurstWait());
            EXPECT_TRUE(gun.IsTriggerReleased());
            // One begin-fire for each shot and a single end-fire after them. Had the EndFire
            // during the burst been sent, it would stand first in this list.
            EXPECT_EQ(gun.operations,
                      (std::vector<WeaponOperation>{kWO_BeginFire, kWO_BeginFire, kWO_BeginFire, kWO_EndFire}));
        } else {
            // The same burst keys on the simulated weapon give one shot, no wait and no
            // operations, since the twin is the one that decides and sends.
            Tick(gun, 3);
            EXPECT_EQ(gun.shots.size(), 1u);
            EXPECT_FALSE(gun.IsPostBurstWait());
            EXPECT_TRUE(gun.operations.empty());
        }
    }
}

TEST_F(Weapon, EachShotDrawsItsOffsetAndMuzzlesCycle) {
    TestWeapon& gun = MakeWeapon([](TestWeapon& w) {
        w.fireInterval = 0.1f;
        w.fireIntervalPercentOffset = 0.5f;
        w.muzzleOffsets = {vec3(1, 0, 0), vec3(2, 0, 0), vec3(3, 0, 0)};
        w.numberOfRoundsInClip = CoWeapon::kUnlimitedClip;
    });
    gun.GetEntity()->GetCoTransform()->SetAbsPosition(vec3(0, 5, 0));
    // The first muzzle offset (1, 0, 0) is added to the weapon's position (0, 5, 0).
    EXPECT_EQ(gun.MuzzlePoint(), vec3(1, 5, 0));
    gun.BeginFire(-1);
    std::vector<float> offsets;
    std::vector<int32_t> muzzles;
    for (int i = 0; i < 40; ++i) {
        // Comparing the count before and after the tick picks out the ticks that fired, so the
        // offset and muzzle are sampled right after a shot.
        const size_t before = gun.shots.size();
        Tick(gun);
        if (gun.shots.size() != before) {
            offsets.push_back(gun.FireTimeOffset());
            muzzles.push_back(gun.CurrentMuzzle());
        }
    }
    ASSERT_GE(offsets.size(), 4u);
    // The muzzle moves on after the shot: the first leaves from index 0 and the sample already
    // reads 1. With three offsets the index wraps, giving 1, 2, 0, 1.
    EXPECT_EQ(std::vector<int32_t>(muzzles.begin(), muzzles.begin() + 4), (std::vector<int32_t>{1, 2, 0, 1}));
    for (float offset : offsets) {
        // Half of the 0.1 s interval is 0.05 s, so a draw lies from -0.05 up to but not including
        // 0.05.
        EXPECT_GE(offset, -0.05f);
        EXPECT_LT(offset, 0.05f);
    }
    EXPECT_NE(offsets[0], offsets[1]);
    // Firing does not count an unlimited clip down, which is also why the run of shots above is
    // not broken by a reload.
    EXPECT_EQ(gun.RoundsLeft(), CoWeapon::kUnlimitedClip);
    // Without muzzle offsets the muzzle is the weapon's position.
    TestWeapon& bare = MakeWeapon([](TestWeapon&) {}, nullptr, "Bare", vec3(4, 0, 0));
    EXPECT_EQ(bare.MuzzlePoint(), vec3(4, 0, 0));
}

TEST_F(Weapon, TheCadenceHoldsItsTicksAfterHoursOfPlay) {
    // The same weapon at 0 s and at 2^16 s shoots on the same ticks.
    std::vector<std::vector<uint32_t>> runs;
    // 65536 s at 30 ticks per second. A 32-bit float of that size moves in steps of about 0.008 s,
    // roughly a quarter of a tick, so a cadence that compared world seconds held in floats could
    // slip to another tick.
    for (uint32_t start : {0u, 65536u * 30u}) {
        test::TickedWorld late;
        // The world is moved on before the weapon exists, so both runs begin with a new weapon and
        // differ in the clock alone.
        late.Advance(start);
        Entity* entity = Entity::Create(Name::Intern("Late"), &late, &domain);
        auto* weapon = new TestWeapon();
        weapon->fireInterval = 0.1f;
        weapon->numberOfRoundsInClip = CoWeapon::kUnlimitedClip;
        ASSERT_TRUE(entity->AddComponent(weapon));
        weapon->BeginFire(-1);
        for (int i = 0; i < 300; ++i) {
            weapon->Tick(kStep);
            late.Advance(1);
        }
        // Makes the ticks relative to the start of the run so that the two lists can be compared.
        // No shot can be earlier than start, so the unsigned subtraction does not wrap.
        for (uint32_t& tick : weapon->shots)
            tick -= start;
        // The list is copied out here because the world goes out of scope at the end of this pass.
        runs.push_back(weapon->shots);
    }
    // 300 ticks with a shot every 3 ticks make 100 shots.
    EXPECT_EQ(runs[0].size(), 100u);
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(Weapon, TheBulletCountdownFollowsTheFrequency) {
    // The limit is 1 divided by the lowest frequency: 0.5 gives 2, so the countdown is 0 or 1, and
    // 0.1 gives 10. For the range 1 to 2 the limit is 1, which leaves 0 as the one possible value.
    const struct {
        Range<float> frequency;
        int32_t below;  // the countdown is below this
    } cases[] = {{{0.5f, 0.5f}, 2}, {{1.0f, 2.0f}, 1}, {{0.1f, 0.1f}, 10}};
    int index = 0;
    for (const auto& c : cases) {
        TestWeapon& weapon = MakeWeapon([&](TestWeapon& w) { w.bulletFrequencyRange = c.frequency; }, nullptr,
                                        ("Bullets" + std::to_string(index++)).c_str());
        EXPECT_GE(weapon.BulletCountdown(), 0);
        EXPECT_LT(weapon.BulletCountdown(), c.below);
    }
    // A fraction of 0 or below shows no bullets and divides by nothing.
    for (const Range<float>& none : {Range<float>{0.0f, 0.0f}, Range<float>{-1.0f, -0.5f}}) {
        TestWeapon& weapon = MakeWeapon([&](TestWeapon& w) { w.bulletFrequencyRange = none; }, nullptr,
                                        ("NoBullets" + std::to_string(index++)).c_str());
        // The largest 32-bit count stands for no bullets, so the code that counts down needs no
        // special case for a missing frequency.
        EXPECT_EQ(weapon.BulletCountdown(), INT32_MAX);
    }
}

TEST_F(Weapon, TheMeleeWindowSparesItsEntitiesExplodesAndHoldsMeshes) {
    test::WorldOrderPhysics physics(&world);
    // The holder stands at the default position and the other two one unit from it, well within
    // the explosion's radius of 3, so distance does not decide who is hurt.
    Entity* holder = Make("Holder", [](CoDamageable&) {});
    Entity* spared = Make(
        "Spared", [](CoDamageable&) {}, vec3(1, 0, 0));
    Entity* victim = Make(
        "Victim", [](CoDamageable&) {}, vec3(0, 0, 1));
    SetTeam("Holder", 1);
    SetTeam("Victim", 2);
    const MeshSetRef mesh((7u << 4) | 1u);
    TestWeapon& sword = MakeWeapon([&](TestWeapon& w) {
        w.hitShape = true;
        auto* explosion = new ExplosionData();
        explosion->radius = 3.0f;
        explosion->damageAmount = 10.0f;
        w.SetMeleeAttackExplosion(explosion);
        w.SetMeshReferences({mesh});
    });
    sword.SetHolder(holder, false, kSLOT_Melee);
    sword.DamageModifier().Add(1.0f);  // factor 2
    // An aim target is set beforehand so that the kAim_None expected below shows that opening the
    // window cleared it.
    sword.SetAimTargetEntity(victim);
    // The counts are read through static calls and are not the weapon's own, so the test compares
    // with the value found here and does not assume 0.
    const int32_t held = RenderResidency::LODRefCount(mesh.Value());
    // Opening the window does several things in one call: it fills the hit list with the weapon,
    // its holder and the spared entity in that order, drops the aim, sets off the explosion and
    // takes hold of the meshes.
    sword.SetWeaponActive(true, false, spared);
    EXPECT_TRUE(sword.IsWeaponActive());
    ASSERT_EQ(sword.HitEntities().Count(), 3u);
    EXPECT_EQ(sword.HitEntities().Peek(0), sword.GetEntity());
    EXPECT_EQ(sword.HitEntities().Peek(1), holder);
    EXPECT_EQ(sword.HitEntities().Peek(2), spared);
    EXPECT_EQ(sword.AimMode(), CoWeapon::kAim_None);
    // The factor starts at 1, and adding 1 makes it 2. The damage of 20 leaves 80 of a health of
    // 100.
    EXPECT_EQ(test::D(victim).currentHealth, 80.0f);  // 10 x the damage multiplier 2
    EXPECT_EQ(RenderResidency::LODRefCount(mesh.Value()), held + 1);
    // If the same state were applied again, a second explosion would bring the health to 60 and
    // the mesh would be held twice.
    sword.SetWeaponActive(true, false, nullptr);  // unchanged: nothing happens
    EXPECT_EQ(test::D(victim).currentHealth, 80.0f);
    // Meshes set while held change hands.
    const MeshSetRef other((8u << 4) | 1u);
    // While the window is open the weapon must release the old meshes and hold the new ones, or
    // the release on closing would not match what was taken.
    sword.SetMeshReferences({other});
    EXPECT_EQ(RenderResidency::LODRefCount(mesh.Value()), held);
    EXPECT_EQ(RenderResidency::LODRefCount(other.Value()), 1);
    sword.SetWeaponActive(false, false, nullptr);
    EXPECT_EQ(RenderResidency::LODRefCount(other.Value()), 0);
}

TEST_F(Weapon, ActivationSetsTheGeneratorStancesAndTheHeadLook) {
    GeneratorGameplay gameplay;
    test::TraceLines trace;
    const struct {
        const char* label;
        bool present;
        BuffGeneratorState state;
        bool active;
        std::vector<std::string> calls;
    } cases[] = {
        {"activates", true, {false, false, 0}, true, {"CoBuffGenerator::SetActive Gun 1"}},
        {"a spent limited life stays off", true, {false, true, -1}, true, {}},
        {"a live limited life turns on", true, {false, true, 5}, true, {"CoBuffGenerator::SetActive Gun 1"}},
        {"deactivating releases",
         true,
         {true, true, -1},
         false,
         {"CoBuffGenerator::SetActive Gun 0", "CoBuffGenerator::ReleaseAffectedEntities Gun"}},
        {"unchanged", true, {true, false, 0}, true, {}},
        {"none", false, {false, false, 0}, true, {}},
    };
    for (const auto& c : cases) {
        // Clears the weapon of the previous row, so that one Gun exists at a time and the logged
        // name is not ambiguous.
        world.DestroyAllEntities();
        TestWeapon& gun = MakeWeapon();
        gameplay.present = c.present;
        gameplay.state = c.state;
        test::ServiceCalls().clear();
        if (c.active) {
            gun.Clear(true);
        } else {
            // The weapon must be active before SetActive(false) has anything to change. This first
            // call may log lines and overwrite the generator's state, so both are put back before
            // the call under test.
            gun.SetActive(true);
            test::ServiceCalls().clear();
            gameplay.state = c.state;
            gun.SetActive(false);
        }
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"CoBuffGenerator"}), c.calls) << c.label;
    }

    // Stances go to the holder's character while active and leave with it.
    world.DestroyAllEntities();
    gameplay.present = false;
    Entity* holder = Make("Holder", nullptr);
    auto* character = new test::RecordingLocomotionCharacter();
    ASSERT_TRUE(holder->AddComponent(character));
    test::CombatSkeletonDouble skeleton(*holder, {{"Root", -1, vec3()}});
    TestWeapon& gun = MakeWeapon();
    gun.EnsureCoreStances().groundStance = StanceRef((3u << 4) | 1u);
    // The holder is set before the weapon is activated, because activation passes the stances on
    // to the character of the current holder.
    gun.SetHolder(holder, false, kSLOT_Ranged);
    gun.SetActive(true);
    EXPECT_EQ(character->GetStanceSet().groundStance, gun.GetCoreStances()->groundStance);
    // The head-look node fades out with the layer when the weapon goes.
    auto* look = new test::RecordingClipNode(RsRef<AnimResource>());
    ASSERT_TRUE(skeleton.stack->AddNode(look, kAP_HeadLook, 0.0f, 0.5f));
    gun.SetTurretLookAtNode(look);
    test::ServiceCalls().clear();
    // Deactivating clears the character's stances with a blend of 0.1 s and lets go of the
    // head-look node. The node stays in its layer, marked as fading out, so the pose is not cut
    // off in one step.
    gun.SetActive(false);
    EXPECT_FALSE(character->GetStanceSet().groundStance.IsValid());
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"CoLocomotionCharacter::SetStanceSet"}),
              (std::vector<std::string>{"CoLocomotionCharacter::SetStanceSet 0.1"}));
    EXPECT_EQ(gun.TurretLookAtNode(), nullptr);
    EXPECT_EQ(trace.With("CoWeapon::Clear Headlook on weapon").size(), 1u);
    ASSERT_EQ(skeleton.stack->GetLayer(kAP_HeadLook)->Entries().Count(), 1u);
    EXPECT_NE(skeleton.stack->GetLayer(kAP_HeadLook)->Entries()[0].fadingOut, 0);

    // Detached while active: the character's stances are cleared, the fire
    // animation's node is forgotten and no longer listened to.
    gun.SetActive(true);
    // This node is not added to any stack, so the test owns it and deletes it below. The weapon
    // registers as its delete listener to learn when its pointer goes stale.
    auto* fire = new test::RecordingClipNode(RsRef<AnimResource>());
    gun.SetFireAnimationNode(fire);
    EXPECT_EQ(fire->GetDeleteListener(), &gun);
    // Read before the removal, while the weapon is still attached to its entity.
    Entity* gunEntity = gun.GetEntity();
    gunEntity->RemoveComponent(&gun);
    EXPECT_FALSE(character->GetStanceSet().groundStance.IsValid());
    // The listener has to be gone before the node is deleted, or the node would still point at a
    // weapon that no longer belongs to an entity.
    EXPECT_EQ(fire->GetDeleteListener(), nullptr);
    EXPECT_EQ(gun.FireAnimationNode(), nullptr);
    delete fire;
    // RemoveComponent detaches the component without freeing it, so the test deletes it. The
    // reference must not be used after this.
    delete &gun;
}

TEST_F(Weapon, DestructionUnlinksTwinsAndBlowsUpTrackedProjectiles) {
    TickedLocalWorld local;
    TestWeapon& twin = MakeWeapon([](TestWeapon& w) { w.twinRole = CoWeapon::kTwin_Local; }, &local, "Twin");
    TestWeapon& simulated = MakeWeapon([](TestWeapon& w) { w.twinRole = CoWeapon::kTwin_Simulated; });
    // The link is stored on both sides and set by hand here: the simulated weapon knows its twin,
    // and the twin its simulated weapon.
    simulated.SetTwinEntity(twin.GetEntity());
    twin.SetSimulatedEntity(simulated.GetEntity());
    EXPECT_EQ(simulated.GetLinkedWeapon(), &twin);

    // An unlit fuse: the weapon's blow-up lights it, where destroying the
    // entity would end it.
    Entity* bomb = Make("Bomb", nullptr);
    auto* destruct = new CoSelfDestruct();
    // Equal ends of the range fix the fuse at 1 s, and no time passes in this test, so a lit bomb
    // is still there when it is checked.
    destruct->unlitFuseTimeRange = Range<float>{1.0f, 1.0f};
    ASSERT_TRUE(bomb->AddComponent(destruct));
    Entity* dart = Make("Dart", nullptr);
    simulated.TrackProjectile(bomb);
    simulated.TrackProjectile(dart);
    // These references are taken before anything is destroyed. Peek gives null once the entity is
    // gone, where the plain pointers would dangle.
    const EntityRef twinEntity(twin.GetEntity());
    const EntityRef bombEntity(bomb);
    const EntityRef dartEntity(dart);
    test::ServiceCalls().clear();
    simulated.GetEntity()->Destroy();
    // The Game world's list goes first: taking down the simulated weapon marks its twin for
    // destruction, and the local world's list processed after it then removes the twin.
    world.ProcessDestroyList();
    local.ProcessDestroyList();
    // The twin went with it; the bomb was set off (its fuse lit), the dart
    // without a self-destruct was destroyed.
    EXPECT_EQ(twinEntity.Peek(), nullptr);
    // An assertion that ends the test on failure, because the next line reads the bomb's component
    // through a plain pointer.
    ASSERT_NE(bombEntity.Peek(), nullptr);
    EXPECT_TRUE(destruct->IsFuseLit());
    EXPECT_EQ(dartEntity.Peek(), nullptr);

    // A local twin going first clears its simulated weapon's link.
    TestWeapon& twin2 = MakeWeapon([](TestWeapon& w) { w.twinRole = CoWeapon::kTwin_Local; }, &local, "Twin2");
    TestWeapon& simulated2 =
        MakeWeapon([](TestWeapon& w) { w.twinRole = CoWeapon::kTwin_Simulated; }, nullptr, "Simulated2");
    simulated2.SetTwinEntity(twin2.GetEntity());
    twin2.SetSimulatedEntity(simulated2.GetEntity());
    // The link works differently in this direction: losing the twin clears the simulated weapon's
    // pointer to it, and the simulated weapon itself stays alive.
    twin2.GetEntity()->Destroy();
    local.ProcessDestroyList();
    EXPECT_EQ(simulated2.TwinEntity(), nullptr);
    EXPECT_FALSE(simulated2.GetEntity()->IsDestroyed());
}

}  // namespace
}  // namespace Yx
