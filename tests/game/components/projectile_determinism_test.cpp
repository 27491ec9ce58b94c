// Projectiles in whole games: a turret fires the sample shells and grenades
// at a row of targets and a raid lobs seekers at a player double, with the
// random-damage mode on, over 600 ticks; sweeps are answered from the
// targets' places (by fraction, ties by handle). A second game with audio
// off, effects answering null handles and preloads traces alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_projectile.h"
#include "game/components/co_slow_projectile_ai.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/linear_cast_shape.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

// The range: targets along +Z, a player double above them, a turret at the
// origin firing every 10 ticks and a raid every 60.
class ProjectileRangeRules : public GameRules {
    YX_RTTI_DECLARE(ProjectileRangeRules)
public:
    // Also the length of the firing round: with a shot every 10 ticks, each target's turn comes
    // once every 60.
    static constexpr int kTargets = 6;
    void OnTick(float dt) override;
    // The target and ground references are static and outlive this rules object, so they are
    // emptied with the level; the next game in the process then starts with none left over.
    void OnLevelUnloading() override {
        for (EntityRef& target : targets)
            target.Reset();
        ground.Reset();
        m_player.Reset();
        GameRules::OnLevelUnloading();
    }

    // Static so that the sweeper, which has no pointer to the rules, can read the same targets and
    // ground.
    static inline EntityRef targets[kTargets];
    static inline EntityRef ground;

private:
    Entity* Spawn(const char* prototype, const vec3& at);
    void Stage();
    void Fire(uint32_t tick);
    // The range's own physics: every projectile falls and moves by its
    // velocity, in entity order.
    static void Fly(float dt);

    uint32_t m_tick = 0;
    EntityRef m_player;
};

YX_RTTI_DEFINE(ProjectileRangeRules, GameRules)

Entity* ProjectileRangeRules::Spawn(const char* prototype, const vec3& at) {
    return Prototype::CreateEntity(at, FindPrototype(Name::Intern(prototype)), Domain::GetDefault(),
                                   Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
}

// Runs once, on the first tick. Targets alternate between x 0 and 0.5 and stand 4 units apart from
// z 8; index 3, for example, is at (0.5, 1, 20).
void ProjectileRangeRules::Stage() {
    CoWeapon::SetRandomDamageMode(true);
    for (int i = 0; i < kTargets; ++i)
        targets[i].Set(Spawn("RangeTarget", vec3(float(i % 2) * 0.5f, 1.0f, 8.0f + float(i) * 4.0f)));
    // Built from the target prototype but kept out of the targets array, so sweeps never report
    // the player double as a hit.
    m_player.Set(Spawn("RangeTarget", vec3(3, 1, 30)));
    ground.Set(Spawn("RangeGround", vec3()));
}

void ProjectileRangeRules::Fly(float dt) {
    EntityWorld* world = EntityWorld::Get(WORLD_Game);
    for (uint32_t i = 0; i < world->EntityCount(); ++i) {
        CoProjectile* projectile = CoProjectile::Of(world->EntityAt(i));
        if (projectile == nullptr || projectile->GetEntity()->IsDestroyed())
            continue;
        vec3 velocity = projectile->GetVelocity();
        // Velocity is updated before position, so the fall gained in this tick already counts in
        // this tick's move. Swapping the two would shift every path and with it the hits.
        velocity.y -= 9.8f * dt;
        projectile->SetVelocity(velocity);
        projectile->SetAbsPosition(projectile->GetAbsPosition() + velocity * dt);
    }
}

// Tick 10 sends a shell at target 1 and tick 20 a grenade at target 2. Since grenades need a
// multiple of 20, they always go to even indices and shells to odd ones. A turn whose target is
// gone passes without a shot.
void ProjectileRangeRules::Fire(uint32_t tick) {
    Entity* target = targets[(tick / 10) % kTargets].Get();
    if (tick % 10 == 0 && target != nullptr) {
        const bool grenade = tick % 20 == 0;
        Entity* shot = Spawn(grenade ? "Proj_Grenade" : "Proj_Shell", vec3(0, 1, 0));
        // Both fly at 30 along +Z; only the grenade gets an upward start, which Fly's gravity then
        // bends into an arc.
        const vec3 velocity(0.0f, grenade ? 6.0f : 0.0f, 30.0f);
        if (auto* body = shot != nullptr ? static_cast<CoPhysics*>(shot->GetCachedComponent(kEntityCache_Physics))
                                         : nullptr)
            body->SetVelocity(velocity);
        ProjectileLaunch launch;
        launch.owner = m_player.Get();
        launch.homingTarget = target;
        launch.homing = 1.0f;
        launch.target = target->GetCoTransform()->GetAbsPosition();
        launch.hasTarget = true;
        launch.targetEntity = target;
        launch.launchVelocity = velocity;
        if (shot != nullptr)
            GetCombatGameplay().LaunchProjectile(*shot, launch);
    }
    // Offset by 30 from the round, so the raids fall on ticks 30, 90, 150 and so on, ten of them
    // in 600 ticks.
    if (tick % 60 == 30)
        if (Entity* seeker = Spawn("Slow_Seeker", vec3(-10, 20, 0)))
            if (CoSlowProjectileAI* ai = CoSlowProjectileAI::Of(seeker)) {
                ai->SetTargetEntity(m_player.Get());
                // The same point at which Stage places the player double.
                ai->SetTarget(vec3(3, 1, 30), 0.5f);
            }
}

void ProjectileRangeRules::OnTick(float dt) {
    if (++m_tick == 1) {
        Stage();
    } else {
        // Flying comes before firing, so a new shot stays at the muzzle until the next tick's Fly.
        // Both precede the base tick.
        Fly(dt);
        Fire(m_tick);
    }
    GameRules::OnTick(dt);
}

namespace {

// Hits within 1.5 units of the swept segment, by fraction then handle.
class RangeSweeper : public ProjectileSweeper {
public:
    RangeSweeper() : m_previous(SetProjectileSweeper(this)) {}
    ~RangeSweeper() override { SetProjectileSweeper(m_previous); }
    // The object restores the previous sweeper when destroyed, so a copy would restore it a second
    // time, too early.
    RangeSweeper(const RangeSweeper&) = delete;
    RangeSweeper& operator=(const RangeSweeper&) = delete;

    int32_t Sweep(CoProjectile&, const vec3& start, const vec3& end, RayHit* hits) override {
        struct Found {
            float fraction;
            EntityHandle handle;
            Entity* entity;
        };
        std::vector<Found> found;
        const vec3 segment = end - start;
        const float length2 = segment.LengthSquared();
        for (EntityRef& ref : ProjectileRangeRules::targets) {
            Entity* target = ref.Get();
            if (target == nullptr || length2 <= 0.0f)
                continue;
            const vec3 at = target->GetCoTransform()->GetAbsPosition();
            // How far along the segment the target's nearest point lies. From (0, 1, 0) to (0, 1,
            // 10), a target at (0, 1, 8) gives 80 / 100 = 0.8. Values outside 0 to 1 are dropped,
            // not clamped, so a target still ahead is left for a later sweep. The zero-length
            // check above keeps this division valid.
            const float t = vec3::Dot(at - start, segment) / length2;
            if (t < 0.0f || t > 1.0f || (start + segment * t - at).Length() > 1.5f)
                continue;
            found.push_back({t, target->Handle(), target});
        }
        // The ground: where the segment crosses y = 0.
        Entity* floor = ProjectileRangeRules::ground.Get();
        // Falling from y 1 to y -1 gives 1 / 2 = 0.5. The condition makes the divisor positive,
        // and a segment that starts below the ground adds no ground hit.
        if (floor != nullptr && start.y >= 0.0f && end.y < 0.0f)
            found.push_back({start.y / (start.y - end.y), floor->Handle(), floor});
        // std::sort does not keep equal elements in order, so the handle settles ties and the
        // result is the same in both games.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.fraction != b.fraction ? a.fraction < b.fraction : a.handle < b.handle;
        });
        int32_t count = 0;
        for (const Found& f : found) {
            // The cut comes after the sort, so when there are too many hits the farthest are lost.
            if (count == LinearCastShape::kMaxHits)
                break;
            hits[count].fraction = f.fraction;
            hits[count].position = start + segment * f.fraction;
            hits[count].normal = vec3(0, 0, -1);
            hits[count].entity.Set(f.entity);
            ++count;
        }
        return count;
    }

private:
    ProjectileSweeper* m_previous;
};

std::string SampleProjectiles() {
    std::ifstream in(YX_SAMPLE_DATA_DIR "/Data/Prototypes/Projectiles.proto");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class ProjectileGames : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = RangeTarget; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { "
            "MaxHealth = 400; }]; }\n"
            "Prototype { Name = RangeGround; Parent = BaseEntity; Components = [CoTransform { }]; }\n" +
            SampleProjectiles();
    }
    static test::RunnerSetup RangeSetup() {
        test::RunnerSetup setup;
        setup.randomSeed = 17;
        setup.rulesClass = "ProjectileRangeRules";
        return setup;
    }
    // As a fixture member it is installed before SetUp and removed after TearDown, so both games
    // of the test sweep through it.
    RangeSweeper sweeper;
};

TEST_F(ProjectileGames, TwoGamesTraceAlikeWithAudioAndEffectsOff) {
    test::LocalProfile quiet;
    quiet.audio = false;
    quiet.effects = false;
    quiet.preloads = true;
    const test::TwoRuns runs = RunTwice(RangeSetup(), {}, 600, quiet);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.second.ticksRun, 600u);
    // The game did what it is for: casts, hits, impacts and both reports.
    EXPECT_GE(test::TraceLinesOf(runs.first.trace, "Casting projectile").size(), 200u);
    // Two games that did nothing would also trace alike, so these checks on the first trace give
    // the comparison at the end its meaning.
    EXPECT_FALSE(test::TraceLinesOf(runs.first.trace, "Hitting entity").empty());
    EXPECT_FALSE(test::TraceLinesOf(runs.first.trace, "Sending impact message").empty());
    // The rules never spawn Proj_Bomblet themselves, so its cast shows that a projectile released
    // others during the game.
    for (const char* line : {"Casting projectile Proj_Bomblet", "Message RangedShotHitTargetMessage",
                             "Message RangedShotMissedTargetMessage", "State Tick: CoSlowProjectileAI::SeekingTarget"})
        EXPECT_NE(runs.first.trace.find(line), std::string::npos) << line;
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
