// The mission rules' aids on the headless runner: bosses, the defense
// markers, the perches, the de-rez spots, the looping sounds and the player
// picks, with doubles for health and the combat reservations.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_sound_project.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// Mission rules whose players are plain entities 10 units apart on x.
class AidRules : public VantorRules {
    YX_RTTI_DECLARE(AidRules)
protected:
    // Only the player index is used: player i stands at x = 10 * i, so three players are at 0, 10
    // and 20. The entity comes from the AidThing prototype, which must be registered before the
    // game starts, and goes back to the caller through outEntity.
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = Prototype::CreateEntity(vec3(float(playerIndex) * 10.0f, 0.0f, 0.0f),
                                            FindPrototypeByName("AidThing"), Domain::GetDefault(),
                                            Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
    // Goes straight to the combat phase without calling VantorRules::OnGameStarted. Together with
    // the empty phase overrides below, this keeps the mission flow from running, so a test sees
    // only the state it sets up itself.
    void OnGameStarted() override { SetPhase(kPhase_Combat); }
    // Calls the GameRules version by name, so anything VantorRules does in its place is bypassed.
    void CreateInputStreams() override { GameRules::CreateInputStreams(); }
    void EnterCombat() override {}
    void TickCombat(float) override {}
    void EnterPreMission() override {}
    void ExitPreMission() override {}
    void TickPreMission(float) override {}
};
// RunnerSetup picks the rules by the string "AidRules", so the class has to be registered under
// that name.
YX_RTTI_DEFINE(AidRules, VantorRules)

namespace {

// Health by entity; an entity without an entry has no damageable.
class AidHealth : public RulesDamageable {
public:
    bool HasDamageable(const Entity& entity) const override { return health.count(&entity) != 0; }
    // map::at throws for an entity without an entry, so HasDamageable has to be asked first.
    float GetHealth(const Entity& entity) const override { return health.at(&entity).first; }
    float GetMaxHealth(const Entity& entity) const override { return health.at(&entity).second; }
    // Each pair is current health, then maximum health. The keys are raw pointers and own nothing,
    // so an entry should go before its entity does.
    std::map<const Entity*, std::pair<float, float>> health;
};

// Combat reservations by target: the test fills slots, and the rules read them when they place
// defense markers.
class AidReservations : public MissionGameplaySeams {
public:
    // Appends to positions without clearing it. A target without an entry gives false and leaves
    // the array untouched, while one with an empty list gives true and adds nothing.
    bool GetReservationSlots(const Entity& target, Array<vec3>& positions) const override {
        const auto found = slots.find(&target);
        if (found == slots.end())
            return false;
        for (const vec3& slot : found->second)
            positions.PushBack(slot);
        return true;
    }
    std::map<const Entity*, std::vector<vec3>> slots;
};

class VantorRulesAidsTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        // The runner reads these prototypes when a game starts, so they are set here, before any
        // test calls Start.
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = AidThing; Parent = BaseEntity; Components = [CoTransform { }]; }"
            "Prototype { Name = NavigationFlare; Parent = BaseEntity; Components = [CoTransform { }]; }";
        // Each setter returns the double installed before it, which is kept so that TearDown can
        // put it back.
        m_previousHealth = SetRulesDamageable(&health);
        m_previousSeams = SetMissionGameplaySeams(&reservations);
    }
    void TearDown() override {
        // The runner is torn down first, so whatever the ending game still asks reaches these
        // doubles. Restoring the previous ones earlier would change the answers halfway through
        // the teardown.
        GameWorldRunner::TearDown();
        SetRulesDamageable(m_previousHealth);
        SetMissionGameplaySeams(m_previousSeams);
    }
    // Starts a game under AidRules and runs one tick before handing out the rules. The start is
    // checked with EXPECT_TRUE because gtest's ASSERT macros need a function that returns void.
    // The reference is good only while that game runs.
    VantorRules& Start(int32_t players = 1, bool audio = true) {
        test::RunnerSetup setup;
        setup.players = players;
        setup.rulesClass = "AidRules";
        setup.profile.audio = audio;
        EXPECT_TRUE(StartGame(setup));
        Tick(1);
        return *GetVantorRules();
    }
    static Entity* Make(const vec3& at) {
        return Prototype::CreateEntity(at, FindPrototypeByName("AidThing"), Domain::GetDefault(),
                                       Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
    static vec3 At(Entity* entity) { return entity->GetCoTransform()->GetAbsPosition(); }

    AidHealth health;
    AidReservations reservations;
    // Outlives the runner's audio manager, which goes with the game's end.
    test::SoundProject sounds;

private:
    RulesDamageable* m_previousHealth = nullptr;
    MissionGameplaySeams* m_previousSeams = nullptr;
};

// Each target's first slot is measured from (0, 0), the others from the
// target's last marker: slots 7.5 or less apart share one.
TEST_F(VantorRulesAidsTest, DefenseMarkersAreSpacedPerTarget) {
    VantorRules& rules = Start();
    Entity* a = Make(vec3(0, 0, 0));
    Entity* b = Make(vec3(0, 0, 0));
    // From (0, 0) the slot at 10 is far enough for a marker. The one at 15 is only 5 from that
    // marker and shares it. The last is measured from the marker at 10, not from the skipped slot:
    // about 10.4 away, so it gets its own, whereas from 15 it would be 5.8 and be dropped.
    reservations.slots[a] = {vec3(10, 0, 0), vec3(15, 0, 0), vec3(20, 0, 3)};
    // (5, 5) is about 7.07 from the origin, within 7.5, so it gets no marker; 30 does.
    reservations.slots[b] = {vec3(5, 0, 5), vec3(30, 0, 0)};
    for (Entity* target : {a, b}) {
        SpawnManager::DefenseTarget record;
        record.entity.Set(target);
        rules.GetSpawnManager().defenseTargets.PushBack(record);
    }
    rules.CreateDefenseMarkers();
    std::vector<float> xs;
    for (const VantorRules::DefenseMarker& marker : rules.DefenseMarkers()) {
        xs.push_back(At(marker.entity.Peek()).x);
        EXPECT_FALSE(marker.active || marker.reached);
    }
    EXPECT_EQ(xs, (std::vector<float>{10, 20, 30}));
    // Inactive markers are no navigation target; the first boss is.
    EXPECT_EQ(rules.GetNavigationTarget(), vec3(0, 0, 0));
    rules.AddBoss(Make(vec3(4, 0, 4)));
    EXPECT_EQ(rules.GetNavigationTarget(), vec3(4, 0, 4));
    // Fetched before FreshStart, which empties the marker list.
    Entity* first = rules.DefenseMarkers()[0].entity.Peek();
    rules.FreshStart();
    EXPECT_TRUE(rules.DefenseMarkers().IsEmpty());
    EXPECT_TRUE(first == nullptr || first->IsDestroyed());
    rules.ClearBosses();
}

TEST_F(VantorRulesAidsTest, BossHealthIsTheShareOfTheLivingBosses) {
    VantorRules& rules = Start();
    EXPECT_EQ(rules.GetBossHealthPercent(), 0.0f);
    // Bosses without a damageable: a zero sum gives 0.
    rules.AddBoss(Make(vec3()));
    EXPECT_EQ(rules.GetBossHealthPercent(), 0.0f);
    rules.ClearBosses();
    Entity* hurt = Make(vec3());
    Entity* whole = Make(vec3());
    health.health[hurt] = {50.0f, 100.0f};
    health.health[whole] = {100.0f, 100.0f};
    rules.AddBoss(hurt);
    rules.AddBoss(whole);
    // (50 + 100) of (100 + 100) gives 75.
    EXPECT_FLOAT_EQ(rules.GetBossHealthPercent(), 75.0f);
    // The entry goes before the entity is destroyed, so the map keeps no key to a dead entity.
    health.health.erase(whole);
    whole->Destroy();
    Tick(1);
    // The maximum sum stays at 200 from when the bosses were added: 50 of 200 is 25. Summing only
    // the living would give 50.
    EXPECT_FLOAT_EQ(rules.GetBossHealthPercent(), 25.0f);
    rules.SetBossAlive(true);
    EXPECT_EQ(rules.bossTimer, 0.0f);
    rules.ClearBosses();
    // The sum must start again from 0, or the old bosses would dilute the next fight's percentage.
    EXPECT_EQ(rules.bossMaxHealthSum, 0.0f);
}

// The nearest group decides even when it is full and another has room; a
// point whose sniper is gone is free again.
TEST_F(VantorRulesAidsTest, PerchesAreClaimedFromTheNearestGroupOnly) {
    VantorRules& rules = Start();
    vec3 out;
    EXPECT_FALSE(rules.ClaimPerchPoint(Make(vec3()), out));
    Array<Entity*> near;
    near.PushBack(Make(vec3(0, 0, 10)));
    // A null entry is no usable point, so this group has room for one sniper.
    near.PushBack(nullptr);
    Array<Entity*> far;
    far.PushBack(Make(vec3(100, 0, 0)));
    far.PushBack(Make(vec3(100, 0, 10)));
    rules.AddSniperPerch(near);
    rules.AddSniperPerch(far);
    rules.AddSniperPerch(Array<Entity*>());
    // The empty group is not kept.
    EXPECT_EQ(rules.PerchGroupCount(), 2u);

    Entity* first = Make(vec3(0, 0, 0));
    ASSERT_TRUE(rules.ClaimPerchPoint(first, out));
    EXPECT_EQ(out, vec3(0, 0, 10));
    // The near group's only point is held by first, and the two free points of the far group are
    // not offered.
    EXPECT_FALSE(rules.ClaimPerchPoint(Make(vec3(1, 0, 0)), out));
    ASSERT_TRUE(rules.ClaimPerchPoint(Make(vec3(90, 0, 0)), out));
    EXPECT_EQ(out, vec3(100, 0, 0));
    first->Destroy();
    Tick(1);
    EXPECT_TRUE(rules.ClaimPerchPoint(Make(vec3(1, 0, 0)), out));
}

TEST_F(VantorRulesAidsTest, DerezSpotsLimitThreeWithin75Units) {
    VantorRules& rules = Start();
    rules.AddDerezEntry(vec3(0, 50, 0), 1.0f);
    rules.AddDerezEntry(vec3(70, 0, 0), 1.0f);
    // An entry with no time left is not stored: it neither counts towards the limit here nor
    // appears in the entry count below.
    rules.AddDerezEntry(vec3(10, 0, 0), 0.0f);
    EXPECT_TRUE(rules.CanDerezAt(vec3(0, 0, 0)));
    rules.AddDerezEntry(vec3(0, 0, 75), 2.0f);
    // The new spot is exactly 75 away and still counts, making three. From (0, 0, -10) it is 85
    // away, which leaves two.
    EXPECT_FALSE(rules.CanDerezAt(vec3(0, 0, 0)));
    EXPECT_TRUE(rules.CanDerezAt(vec3(0, 0, -10)));
    // The first 32 spots stay inside the rules.
    for (int i = 0; i < 29; ++i)
        rules.AddDerezEntry(vec3(1000, 0, 0), 1.0f);
    // Three stored spots plus the 29 from the loop.
    EXPECT_EQ(rules.DerezEntryCount(), 32u);
    EXPECT_TRUE(rules.DerezEntriesInline());
    rules.AddDerezEntry(vec3(1000, 0, 0), 1.0f);
    EXPECT_FALSE(rules.DerezEntriesInline());
    // Spots with 1 second left expire at exactly 0; only the one added with 2 seconds remains.
    rules.UpdateDerezEntries(1.0f);
    EXPECT_EQ(rules.DerezEntryCount(), 1u);
}

// The key set is the same with and without audio; a key already present is
// neither restarted nor changed.
TEST_F(VantorRulesAidsTest, LoopingSoundsAreKeyedAlikeWithAndWithoutAudio) {
    for (const bool audio : {true, false}) {
        VantorRules& rules = Start(1, audio);
        const Name hum = Name::Intern("Hum"), wind = Name::Intern("Wind");
        rules.PlayLoopingSound(hum, Name::Intern("level"), 1.0f, true, vec3());
        rules.PlayLoopingSound(hum, Name(), 0.0f, false, vec3());
        rules.PlayLoopingSound(wind, Name(), 0.0f, false, vec3());
        rules.UpdateLoopingSound(wind, Name::Intern("level"), 2.0f);
        EXPECT_EQ(rules.LoopingSoundCount(), 2u) << audio;
        rules.StopLoopingSound(hum);
        // Stopping a key that is no longer there does nothing.
        rules.StopLoopingSound(hum);
        EXPECT_FALSE(rules.HasLoopingSound(hum));
        EXPECT_TRUE(rules.HasLoopingSound(wind));
        rules.StopAllLoopingSounds();
        EXPECT_EQ(rules.LoopingSoundCount(), 0u);
        // The game has to end before the next pass starts one with the other audio setting.
        EndGame();
    }
}

// Live looping sounds that duck other categories until stopped: stopping one
// ends its ducking alone, stopping them all ends the rest, and the ducked
// categories come back.
TEST_F(VantorRulesAidsTest, StoppedLoopingSoundsEndTheirDucking) {
    VantorRules& rules = Start(1, true);
    AudioManager& audio = *doubles->audio;
    const auto ducker = [](const char* name, const char* category, float volume) {
        test::SoundProject::Cue cue = test::SoundProject::MakeCue(name, "FX", kAudioEventLooping);
        cue.properties.categoriesToDuck.PushBack(Name::Intern(category));
        cue.properties.duckingVolumes.PushBack(volume);
        cue.properties.duckingSustainTime = -1.0f;  // until stopped
        cue.properties.duckingReleaseTime = 0.1f;
        return cue;
    };
    ASSERT_TRUE(sounds.Start(audio, {ducker("Hum", "music", 0.3f), ducker("Wind", "Voice", 0.5f)}));
    rules.PlayLoopingSound(Name::Intern("Hum"), Name(), 0.0f, false, vec3());
    rules.PlayLoopingSound(Name::Intern("Wind"), Name(), 0.0f, false, vec3());
    audio.Update(1.0f);
    EXPECT_EQ(audio.DuckingCount(), 2u);
    EXPECT_NEAR(audio.CategoryFactor("music", kAudioFactorDucking), 0.3f, 1e-4f);
    EXPECT_NEAR(audio.CategoryFactor("Voice", kAudioFactorDucking), 0.5f, 1e-4f);

    rules.StopLoopingSound(Name::Intern("Hum"));
    // The ducking entry ends with the stop itself, without an audio update in between.
    EXPECT_EQ(audio.DuckingCount(), 1u);
    rules.StopAllLoopingSounds();
    EXPECT_EQ(audio.DuckingCount(), 0u);
    // Half a second outlasts the 0.1 s release, so both factors are back at exactly 1.
    audio.Update(0.5f);
    EXPECT_EQ(audio.CategoryFactor("music", kAudioFactorDucking), 1.0f);
    EXPECT_EQ(audio.CategoryFactor("Voice", kAudioFactorDucking), 1.0f);
}

// Nearest in x/z and weakest, the first of equal ones; none with a
// position gives player 0.
TEST_F(VantorRulesAidsTest, PlayerPicksTakeTheFirstOfEqualOnes) {
    VantorRules& rules = Start(3);
    Entity* p0 = rules.GetPlayerEntity(0);
    Entity* p1 = rules.GetPlayerEntity(1);
    Entity* p2 = rules.GetPlayerEntity(2);
    ASSERT_TRUE(p0 != nullptr && p1 != nullptr && p2 != nullptr);
    // x = 15 is 5 from both p1 and p2, so the lower index wins.
    EXPECT_EQ(rules.FindNearestPlayer(vec3(15, 100, 0)), p1);
    EXPECT_EQ(rules.FindNearestPlayer(vec3(19, 0, 0)), p2);
    for (Entity* player : {p0, p1, p2})
        health.health[player] = {80.0f, 100.0f};
    health.health[p2] = {30.0f, 100.0f};
    EXPECT_EQ(rules.FindWeakestPlayer(), p2);
    // Now p1 ties with p2 at 30 and is picked because it comes first.
    health.health[p1] = {30.0f, 100.0f};
    EXPECT_EQ(rules.FindWeakestPlayer(), p1);
    Box3 bounds;
    EXPECT_FALSE(rules.GetLoadedAreaBounds(bounds));
}

}  // namespace

}  // namespace Yx
