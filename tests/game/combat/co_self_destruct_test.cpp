// CoSelfDestruct: the triggers (death, damage, fuse, unlit fuse, collision,
// character contact, perimeter), the single blow-up, the remains with their
// draws, owner, team, persistence, AI sleep and gatherer, the kill or the
// destruction, the alert flash, the listeners its setters make, and the
// capped remains and ignore list.
#include "game/combat/co_self_destruct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/combat/combat_messages.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_combat_session.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_prototype_text.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "physics/components/co_physics_rigid_body.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

// A body for remains made from prototypes: logs what it is given.
class RemainsBody : public test::BodilessPhysics {
    // The reflected name is what the prototype text resolves, so the Shard prototype can list
    // RemainsBody as a component.
    YX_RTTI_DECLARE(RemainsBody)
public:
    // Logs and does nothing else, so a velocity given to a shard does not shift it and its
    // position stays where the spawn offset put it.
    void SetVelocity(const vec3& v) override {
        test::LogServiceCall("SetVelocity %s <%g %g %g>", GetEntity()->CStr(), double(v.x), double(v.y), double(v.z));
    }
    // Reached when the pending changes are applied, not at the moment of the blow-up; the remains
    // test depends on that split.
    void PushAngularImpulse(const vec3& v) override {
        test::LogServiceCall("AngularImpulse %s <%g %g %g>", GetEntity()->CStr(), double(v.x), double(v.y),
                             double(v.z));
    }
};
// The reflected parent is CoPhysics, while the C++ base is the bodiless double in between.
YX_RTTI_DEFINE(RemainsBody, CoPhysics)

namespace {

using test::LogServiceCall;
using test::ServiceCalls;

// Shard carries a logging body, so velocity and impulse can be read back. Bomblet carries its own
// self-destruct, so the owner handed on to remains can be read back.
constexpr const char* kRemainsPrototypes =
    "Prototype { Name = Shard; Parent = BaseEntity; Components = [RemainsBody { }]; }\n"
    "Prototype { Name = Bomblet; Parent = BaseEntity; Components = [CoTransform { }, CoSelfDestruct { }]; }\n";

// The calls that show a blow-up and what it did.
std::vector<std::string> Kept(const std::vector<std::string>& calls) {
    // Callers index into the result, so a prefix added here shifts the positions the remains test
    // expects.
    return test::CallsStartingWith(calls, {"CombatPhysics::GetEntitiesInRadius", "AudioManager::", "SetVelocity",
                                           "AngularImpulse", "CoTeam::SetTeam", "CoControllerAI",
                                           "CoControllerResourceGatherAI"});
}

// Mines are built by MakeMine, driven by Tick, Contact with Collide, and Enter, and judged by
// HasExploded or by the blast queries in the service log.
class SelfDestruct : public test::DamageableFixture {
protected:
    void SetUp() override {
        DamageableFixture::SetUp();
        ASSERT_TRUE(m_prototypes.Install());
    }
    void TearDown() override {
        // Entities go first, while the prototypes some of them were made from are still installed;
        // the base fixture comes down last.
        world.DestroyAllEntities();
        m_prototypes.Uninstall();
        DamageableFixture::TearDown();
    }

    // An entity "Mine" at position with a self-destruct that setup
    // configures before it is added (and a damageable unless told not).
    CoSelfDestruct& MakeMine(
        const std::function<void(CoSelfDestruct&)>& setup = [](CoSelfDestruct&) {}, bool damageable = true,
        const vec3& position = vec3(), const char* name = "Mine") {
        // A null callback makes the entity without a damageable; an empty one adds a damageable
        // with its defaults.
        Entity* entity = damageable ? Make(name, [](CoDamageable&) {}, position) : Make(name, nullptr, position);
        auto* component = new CoSelfDestruct();
        // Setup has to run before AddComponent, because the fuse times are drawn from their ranges
        // when the component is added. A range set afterwards would miss that draw.
        setup(*component);
        EXPECT_TRUE(entity->AddComponent(component));
        return *component;
    }
    // Each call makes a new object, which goes to one mine through SetExplosion. The radius of 3
    // is the first number in the logged sphere query.
    static ExplosionData* Blast() {
        auto* data = new ExplosionData();
        data->radius = 3.0f;
        return data;
    }
    static void Tick(CoSelfDestruct& mine, uint32_t ticks, float dt = 0.5f) {
        // The tick count is an upper limit: the loop stops at the blow-up, so an exploded mine
        // gets no further ticks from here.
        for (uint32_t i = 0; i < ticks && !mine.HasExploded(); ++i)
            mine.Tick(dt);
    }
    // Explosions set off so far (their sphere queries).
    static size_t Blasts() {
        // Counts over the whole service log, so the log must be cleared before each case. It
        // relies on the mine having explosion data; tests that set none ask HasExploded instead.
        size_t count = 0;
        for (const std::string& call : ServiceCalls())
            count += call.rfind("CombatPhysics::GetEntitiesInRadius", 0) == 0 ? 1 : 0;
        return count;
    }
    // A null other stands for terrain and is measured against the terrain threshold; an entity is
    // measured against the object threshold. The dampening case passes its own normals along y.
    static PhysicsContact Contact(Entity* other, float impulse, const vec3& normal = vec3(1.0f, 0.0f, 0.0f)) {
        PhysicsContact contact;
        contact.other.entity.Set(other);
        contact.value = impulse;
        contact.normal = normal;
        return contact;
    }
    static void Collide(CoSelfDestruct& mine, std::initializer_list<PhysicsContact> contacts) {
        const Array<PhysicsContact> added(contacts);
        // The second array holds the contacts that ended; none do here.
        mine.OnCollisionEvents(added, Array<PhysicsContact>());
    }
    static void Enter(CoSelfDestruct& mine, std::initializer_list<Entity*> entities) {
        // A null entity is allowed and yields an entry with an empty handle, which the perimeter
        // test uses.
        Array<TrackedEntry> entered;
        for (Entity* entity : entities) {
            TrackedEntry entry;
            entry.entity.Set(entity);
            entered.PushBack(entry);
        }
        mine.OnRegionEvents(entered, Array<TrackedEntry>());
    }

    // These doubles are members, so they outlive TearDown and are still there while it destroys
    // the entities.
    test::ScriptedCombatPhysics physics;
    test::RecordingCombatGameplay gameplay;
    test::RecordingAudioManager audio;

private:
    // Built with the fixture but not usable until SetUp installs it; FindPrototype depends on
    // that.
    test::OneFilePrototypes m_prototypes{kRemainsPrototypes};
};

// One row per trigger rule: what the mine is, what happens to it, and
// whether (and how often) it blew up.
TEST_F(SelfDestruct, TriggersBlowItUpOnce) {
    // setup runs before the component is added and act afterwards; blasts is the exact number of
    // explosions, so a double blow-up fails too.
    struct Case {
        const char* what;
        std::function<void(CoSelfDestruct&)> setup;
        std::function<void(CoSelfDestruct&)> act;
        size_t blasts;
    };
    // The message goes straight to the self-destruct and bypasses the damageable, so the mine
    // loses no health and a blow-up cannot come from the death trigger.
    const auto damage = [](CoSelfDestruct& mine) {
        DamageMessage message(nullptr, mine.GetEntity(), mine.GetEntity(), 1.0f, kDAMAGE_Normal, vec3(), nullptr);
        mine.HandleMessage(message);
    };
    // Goes through the damageable, so the self-destruct hears of the death as it would in play.
    const auto kill = [](CoSelfDestruct& mine) { test::D(mine.GetEntity()).Kill(kDAMAGE_Normal, nullptr); };
    // Adds explosion data ahead of the row's own settings, since without it there would be no
    // query to count. more is captured by copy because the returned function outlives this call.
    const auto armed = [](std::function<void(CoSelfDestruct&)> more) {
        return [more](CoSelfDestruct& c) {
            c.SetExplosion(Blast());
            more(c);
        };
    };
    const auto none = [](CoSelfDestruct&) {};
    const std::vector<Case> cases = {
        {"death with the default data", armed(none), [&](CoSelfDestruct& m) { kill(m); }, 1},
        {"no death trigger", armed([](CoSelfDestruct& c) { c.triggerOnDeath = false; }),
         [&](CoSelfDestruct& m) { kill(m); }, 0},
        {"a fuse of 2 s burns four half-second ticks",
         armed([](CoSelfDestruct& c) { c.fuseTimeRange = {2.0f, 2.0f}; }),
         [](CoSelfDestruct& m) {
             // Three ticks burn 1.5 s of the 2 s; the fourth reaches 2.0 and sets it off.
             Tick(m, 3);
             EXPECT_FALSE(m.HasExploded());
             Tick(m, 1);
         },
         1},
        {"a fuse range from -1 lights nothing", armed([](CoSelfDestruct& c) { c.fuseTimeRange = {-1.0f, 5.0f}; }),
         [](CoSelfDestruct& m) {
             // The upper bound of 5 does not light the fuse when the lower one is negative. Twenty
             // half-second ticks make 10 s, well past that bound.
             EXPECT_FALSE(m.IsFuseLit());
             Tick(m, 20);
         },
         0},
        {"damage without its trigger", armed(none), [&](CoSelfDestruct& m) { damage(m); }, 0},
        {"an unlit fuse delays the first damage; collisions wait",
         armed([](CoSelfDestruct& c) {
             // Both triggers are on, so the collision sent during the delay would blow the mine up
             // if the delay did not hold it back.
             c.triggerOnDamage = true;
             c.SetTriggerOnCollision(true);
             c.unlitFuseTimeRange = {1.0f, 1.0f};
         }),
         [&](CoSelfDestruct& m) {
             // The damage starts the 1 s delay. The impulse of 1000 is then ignored, one tick
             // leaves 0.5 s, and the second tick ends it.
             damage(m);
             EXPECT_TRUE(m.IsDelayedByTrigger());
             Collide(m, {Contact(nullptr, 1000.0f)});
             Tick(m, 1);
             EXPECT_FALSE(m.HasExploded());
             Tick(m, 1);
         },
         1},
        {"a second damage within the unlit fuse blows it up at once",
         armed([](CoSelfDestruct& c) {
             c.triggerOnDamage = true;
             c.unlitFuseTimeRange = {1.0f, 1.0f};
         }),
         [&](CoSelfDestruct& m) {
             // Half of the 1 s delay is still left when the second damage arrives, so the blow-up
             // comes from that message and not from the timer.
             damage(m);
             Tick(m, 1);
             damage(m);
         },
         1},
        {"an impulse equal to the threshold does not trigger",
         armed([](CoSelfDestruct& c) {
             // The comparison is strict: 10 against a threshold of 10 does nothing, and neither
             // does -10.
             c.SetTriggerOnCollision(true);
             c.terrainCollisionThreshold = 10.0f;
         }),
         [](CoSelfDestruct& m) { Collide(m, {Contact(nullptr, 10.0f), Contact(nullptr, -10.0f)}); }, 0},
        {"a hair above does",
         armed([](CoSelfDestruct& c) {
             // Both contacts arrive in one batch and both exceed 10, yet the expected count is
             // one.
             c.SetTriggerOnCollision(true);
             c.terrainCollisionThreshold = 10.0f;
         }),
         [](CoSelfDestruct& m) { Collide(m, {Contact(nullptr, 10.001f), Contact(nullptr, 50.0f)}); },
         1},
        {"dampening along the normal takes its amount off",
         armed([](CoSelfDestruct& c) {
             c.SetTriggerOnCollision(true);
             c.terrainCollisionThreshold = 10.0f;
             c.terrainCollisionDampeningAmount = 50.0f;
         }),
         [](CoSelfDestruct& m) {
             // 60 less the dampening of 50 leaves exactly 10, which is not above the threshold.
             // The second contact leaves 10.01 if dampened, and is above 10 either way.
             Collide(m, {Contact(nullptr, 60.0f, vec3(0.0f, 1.0f, 0.0f))});
             EXPECT_FALSE(m.HasExploded());
             Collide(m, {Contact(nullptr, 60.01f, vec3(0.0f, -1.0f, 0.0f))});
         },
         1},
        {"units meet the object threshold; the ignore list never triggers",
         armed([](CoSelfDestruct& c) {
             // The thresholds are far apart so that the Truck's impulse of 6 passes as an object
             // hit, above 5, and would fail as a terrain hit, below 1000.
             c.SetTriggerOnCollision(true);
             c.objectCollisionThreshold = 5.0f;
             c.terrainCollisionThreshold = 1000.0f;
         }),
         [this](CoSelfDestruct& m) {
             Entity* friendUnit = Make("Ignored", [](CoDamageable&) {});
             m.AddToIgnoreList(friendUnit);
             // A million exceeds both thresholds, so what holds these two back is the ignore list
             // for the unit and, for the other contact, that it is the mine itself.
             Collide(m, {Contact(friendUnit, 1.0e6f), Contact(m.GetEntity(), 1.0e6f)});
             EXPECT_FALSE(m.HasExploded());
             Collide(m, {Contact(Make("Truck", [](CoDamageable&) {}), 6.0f)});
         },
         1},
        {"fuse, collision and death in one tick blow up once",
         armed([](CoSelfDestruct& c) {
             // One half-second tick outlasts the 0.1 s fuse, so the mine has already exploded when
             // the collision and the kill arrive; neither may add a second blast.
             c.fuseTimeRange = {0.1f, 0.1f};
             c.SetTriggerOnCollision(true);
         }),
         [&](CoSelfDestruct& m) {
             Tick(m, 1);
             Collide(m, {Contact(nullptr, 100.0f)});
             kill(m);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blasts reads the whole log, so what earlier rows left there would be counted in this
        // one.
        ServiceCalls().clear();
        CoSelfDestruct& mine = MakeMine(c.setup);
        c.act(mine);
        EXPECT_EQ(Blasts(), c.blasts);
        EXPECT_EQ(mine.HasExploded(), c.blasts > 0);
        // Clears the field, so that a mine left unexploded by one row cannot take part in the
        // next.
        world.DestroyAllEntities();
    }
}

TEST_F(SelfDestruct, PerimeterEntriesTriggerForLivingEnemiesAfterTheChill) {
    // Teams are given by entity name before the entities exist, and the rows pick an entrant by
    // name. Stranger gets none, which makes it the team-less case.
    SetTeam("Mine", 1);
    SetTeam("Friend", 1);
    SetTeam("Enemy", 2);
    SetTeam("Corpse", 2);
    SetTeam("Ghost", 2);
    struct Case {
        const char* what;
        std::function<void(CoSelfDestruct&)> setup;
        const char* enters;
        bool blows;
    };
    // No time passes in any row, so a timeToLive of 1 is still running when the enemy enters. The
    // first three rows show that enemy-only is the default; Ghost's two rows show that an entity's
    // wish to be ignored counts once the mine allows it.
    const std::vector<Case> cases = {
        {"a friend", [](CoSelfDestruct&) {}, "Friend", false},
        {"a team-less entity", [](CoSelfDestruct&) {}, "Stranger", false},
        {"an enemy", [](CoSelfDestruct&) {}, "Enemy", true},
        {"an enemy during the chill", [](CoSelfDestruct& c) { c.timeToLive = 1.0f; }, "Enemy", false},
        {"a dead enemy", [](CoSelfDestruct&) {}, "Corpse", false},
        {"an enemy that ignores perimeters", [](CoSelfDestruct&) {}, "Ghost", true},
        {"... where the mine allows that", [](CoSelfDestruct& c) { c.allowsIgnorePerimeter = true; }, "Ghost", false},
        {"anyone when not enemy-only", [](CoSelfDestruct& c) { c.perimeterEnemyOnly = false; }, "Stranger", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No damageable and no explosion data: HasExploded alone tells the outcome.
        CoSelfDestruct& mine = MakeMine(c.setup, false);
        Entity* other = Make(c.enters, [](CoDamageable&) {});
        // The flag is set directly instead of through Kill, so no death is played out and only the
        // check for a living entrant is exercised.
        test::D(other).dead = std::string(c.enters) == "Corpse";
        test::D(other).ignoresPerimeterDestruct = std::string(c.enters) == "Ghost";
        // The empty entry comes first to show that it is skipped without ending the search for a
        // valid entrant.
        Enter(mine, {nullptr, other});
        EXPECT_EQ(mine.HasExploded(), c.blows);
        world.DestroyAllEntities();
    }
}

TEST_F(SelfDestruct, TheBlowUpCreditsTheOwnerKillsAndSpawnsRemainsWithItsDraws) {
    // Has to exist before the mine is made, because the unlit fuse's draw happens as the component
    // is added.
    test::TraceLines trace;
    SetTeam("Mine", 1);
    Entity* owner = Make("Owner", nullptr);
    CoSelfDestruct& mine = MakeMine(
        [](CoSelfDestruct& c) {
            // The offsets put shards at x from 4 to 6 around the mine at 5, with y fixed at 0. The
            // impulse's minimum equals its maximum, so its value is certain although it is still
            // drawn. The velocity varies in y, so only its x is compared later.
            c.SetExplosion(Blast());
            c.explosionSound.name = Name::Intern("Bang");
            c.remainsProto.Set(FindPrototype(Name::Intern("Shard")));
            c.remainsCount = 2;
            c.remainsPositionOffsetMin = vec3(-1.0f, 0.0f, -1.0f);
            c.remainsPositionOffsetMax = vec3(1.0f, 0.0f, 1.0f);
            c.remainsProtoVelocityMax = vec3(0.0f, 4.0f, 0.0f);
            c.remainsProtoAngularImpulseMin = vec3(1.0f, 1.0f, 1.0f);
            c.remainsProtoAngularImpulseMax = vec3(1.0f, 1.0f, 1.0f);
            c.remainsAISleepTime = 3.0f;
            c.remainsArePersistent = false;
            c.damageScale = 2.0f;
        },
        true, vec3(5.0f, 0.0f, 0.0f));
    mine.SetOwner(owner);
    Entity* self = mine.GetEntity();
    // Only the unlit fuse's draw: the fuse range is below 0.
    EXPECT_EQ(trace.With("Component::GetRNG").size(), 1u);
    // Drops the draw made on adding, so that the count below covers the blow-up alone.
    trace.lines.clear();
    ServiceCalls().clear();
    mine.Explode();

    EXPECT_TRUE(test::D(self).dead);
    // The kill is credited to the owner, not to the mine, and damageScale reaches the damageable
    // as its death explosion scale.
    EXPECT_EQ(test::D(self).lastAttacker.Peek(), owner);
    EXPECT_EQ(test::D(self).deathExplosionScale, 2.0f);
    // Per remains: the offset's x, y, z, the velocity's, the impulse's.
    EXPECT_EQ(trace.With("Component::GetRNG CoSelfDestruct Mine").size(), 18u);
    const std::vector<std::string> calls = Kept(ServiceCalls());
    // Guards the indexing below. The blast query comes before the sound, and both come before
    // anything done to the remains.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "CombatPhysics::GetEntitiesInRadius 3 28");
    EXPECT_EQ(calls[1], "AudioManager::PlaySound3D Bang");
    std::vector<Entity*> shards;
    // Shards are found by prototype name, since the names of the spawned entities are not known in
    // advance.
    for (uint32_t i = 0; i < world.EntityCount(); ++i)
        if (world.EntityAt(i)->GetPrototypeName() == Name::Intern("Shard"))
            shards.push_back(world.EntityAt(i));
    ASSERT_EQ(shards.size(), 2u);
    for (Entity* shard : shards) {
        EXPECT_FALSE(shard->persistent);
        const vec3 at = shard->GetCoTransform()->GetAbsPosition();
        EXPECT_GE(at.x, 4.0f);
        EXPECT_LE(at.x, 6.0f);
        EXPECT_EQ(at.y, 0.0f);
    }
    const std::string shard = shards[0]->CStr();
    ASSERT_GE(calls.size(), 6u);
    // The first shard's calls in order: the mine's team 1, the owner to gather for, the velocity,
    // then the sleep time. Reordering the spawn steps breaks these indexes.
    EXPECT_EQ(calls[2], "CoTeam::SetTeam " + shard + " 1 0");
    EXPECT_EQ(calls[3], "CoControllerResourceGatherAI::SetGatheredFor " + shard + " Owner");
    EXPECT_EQ(calls[4].rfind("SetVelocity " + shard + " <0 ", 0), 0u) << calls[4];
    EXPECT_EQ(calls[5], "CoControllerAI::SetSleepTime " + shard + " 3");
    // The angular impulse waits for the body's flush.
    ServiceCalls().clear();
    // The log was cleared first, so the exact match also shows that the flush does not send the
    // velocity again.
    static_cast<CoPhysics*>(shards[0]->GetCachedComponent(kEntityCache_Physics))->ApplyPendingChanges();
    EXPECT_EQ(Kept(ServiceCalls()), std::vector<std::string>{"AngularImpulse " + shard + " <1 1 1>"});
}

TEST_F(SelfDestruct, WithoutADamageableTheEntityIsDestroyedAndRemainsAreCapped) {
    CoSelfDestruct& mine = MakeMine(
        [](CoSelfDestruct& c) {
            // Bomblets have a self-destruct of their own, so each can be asked for its owner
            // below.
            c.remainsProto.Set(FindPrototype(Name::Intern("Bomblet")));
            c.remainsCount = 1000;
        },
        false);
    Entity* owner = Make("Owner", nullptr);
    mine.SetOwner(owner);
    Entity* self = mine.GetEntity();
    mine.Explode();
    // The entity is marked destroyed but can still be read here, as the world has not yet
    // processed its destroy list.
    EXPECT_TRUE(self->IsDestroyed());
    uint32_t bomblets = 0;
    for (uint32_t i = 0; i < world.EntityCount(); ++i) {
        Entity* entity = world.EntityAt(i);
        if (entity->GetPrototypeName() != Name::Intern("Bomblet"))
            continue;
        ++bomblets;
        // The owner passes from the mine to each remains' self-destruct, so later blow-ups can be
        // credited to the same entity.
        EXPECT_EQ(CoSelfDestruct::Of(entity)->GetOwner(), owner);
    }
    // 1000 were asked for; the count stops exactly at the cap.
    EXPECT_EQ(bomblets, CoSelfDestruct::kMaxRemains);
}

TEST_F(SelfDestruct, DestroyEntityOnDestructDestroysAKilledEntityToo) {
    CoSelfDestruct& mine = MakeMine([](CoSelfDestruct& c) { c.destroyEntityOnDestruct = true; });
    Entity* self = mine.GetEntity();
    // With a damageable the blow-up kills the entity; the flag adds the destruction on top, so
    // both checks must hold.
    mine.Explode();
    EXPECT_TRUE(test::D(self).dead);
    EXPECT_TRUE(self->IsDestroyed());
}

TEST_F(SelfDestruct, TheAlertFlashesTowardsTheBlowUpAndSkipsAZeroInterval) {
    const auto make = [&](float endInterval) -> CoSelfDestruct& {
        Entity* entity = Make("Flasher", nullptr);
        EXPECT_TRUE(entity->AddComponent(new CoRenderMesh()));
        auto* mine = new CoSelfDestruct();
        // A fuse of 2 s with an alert time of 1 s puts the flash in the second half of the burn.
        mine->fuseTimeRange = {2.0f, 2.0f};
        mine->alertTime = 1.0f;
        mine->alertFlashStartInterval = 1.0f;
        mine->alertFlashEndInterval = endInterval;
        EXPECT_TRUE(entity->AddComponent(mine));
        return *mine;
    };
    CoSelfDestruct& mine = make(0.25f);
    // The reference stays in use past Explode, which works because the entity is not freed until
    // DestroyAllEntities.
    const MeshInstance& mesh = mine.GetEntity()->GetComponent<CoRenderMesh>()->GetMeshInstance();
    // t = AlertTime - fuse; interval = (1 - t) x 1 + t x 0.25; l = (sin(t /
    // interval x 2 pi) + 1) / 2 x 0.5; tint (1, 1 - l, 1 - l).
    struct Step {
        float dt;
        float incandescence;
    };
    const float t1 = 0.25f;
    const float t2 = 0.5f;
    // At t = 0.25 the interval is 0.8125 and the glow about 0.484; at t = 0.5 the interval is
    // 0.625 and the glow about 0.012. The last factor caps the glow at 0.5.
    const auto glow = [](float t) {
        const float interval = (1.0f - t) * 1.0f + t * 0.25f;
        return (std::sin(t / interval * 6.28318530717958647692f) + 1.0f) * 0.5f * 0.5f;
    };
    // Not yet at one second before the blow-up; then two times within it.
    for (const Step& step : {Step{1.0f, 0.0f}, Step{t1, glow(t1)}, Step{t2 - t1, glow(t2)}}) {
        mine.Tick(step.dt);
        EXPECT_NEAR(mesh.incandescence, step.incandescence, 1.0e-5f);
        EXPECT_NEAR(mesh.tint.x, 1.0f, 1.0e-6f);
        EXPECT_NEAR(mesh.tint.y, 1.0f - step.incandescence, 1.0e-5f);
    }
    mine.Explode();
    // The blow-up puts the mesh back to no glow and a plain tint, whatever phase the flash was in.
    EXPECT_EQ(mesh.incandescence, 0.0f);
    EXPECT_EQ(mesh.tint.y, 1.0f);
    world.DestroyAllEntities();

    // Intervals that meet 0 on the way: no flash, no NaN.
    CoSelfDestruct& broken = make(-1.0f);
    const MeshInstance& plain = broken.GetEntity()->GetComponent<CoRenderMesh>()->GetMeshInstance();
    for (int i = 0; i < 7; ++i) {
        broken.Tick(0.25f);
        EXPECT_FALSE(std::isnan(plain.incandescence));
        EXPECT_FALSE(std::isnan(plain.tint.y));
    }
}

TEST_F(SelfDestruct, APerimeterOfNoRadiusMakesNoRegion) {
    CoSelfDestruct& mine = MakeMine([](CoSelfDestruct& c) {
        c.perimeterRadius = 0.0f;
        c.SetTriggerOnPerimeter(true);
    });
    // The flag keeps the value it was given although no region is made for it.
    EXPECT_TRUE(mine.GetTriggerOnPerimeter());
    EXPECT_FALSE(mine.HasPerimeterRegion());
    // The other triggers still work.
    test::D(mine.GetEntity()).Kill(kDAMAGE_Normal, nullptr);
    EXPECT_TRUE(mine.HasExploded());
}

TEST_F(SelfDestruct, TheIgnoreListDropsStaleEntriesAndKeepsAtMost64) {
    CoSelfDestruct& mine = MakeMine();
    Entity* first = Make("First", nullptr);
    mine.AddToIgnoreList(first);
    // A repeated entity is not stored twice.
    mine.AddToIgnoreList(first);
    EXPECT_EQ(mine.IgnoredCount(), 1u);
    first->Destroy();
    // Processing the destroy list really removes the entity, which leaves the list holding a stale
    // entry.
    world.ProcessDestroyList();
    // With the cap at 64 this makes 69 new entities, five too many. The check is on the number
    // kept, not on which ones.
    for (uint32_t i = 0; i < CoSelfDestruct::kMaxIgnored + 5; ++i)
        mine.AddToIgnoreList(Make(("Other" + std::to_string(i)).c_str(), nullptr));
    EXPECT_EQ(mine.IgnoredCount(), CoSelfDestruct::kMaxIgnored);
}

TEST(CoSelfDestructKeys, AreRegisteredInOrderAndRefuseNonFiniteNumbers) {
    const char* const expected[] = {
        "TriggerOnDeath", "TerrainCollisionThreshold", "CharRelVelExplosionThreshold", "ObjectCollisionThreshold",
        "TerrainCollisionDampeningDirection", "TerrainCollisionDampeningAmount", "TimeToLive", "TriggerOnCollision",
        "TriggerOnPerimeter", "TriggerOnDamage", "DestroyEntityOnDestruct", "CollisionQuery", "PerimeterRadius",
        "PerimeterEnemyOnly", "PerimeterTargetOnly", "AllowsIgnorePerimeter", "FuseTimeRange", "UnlitFuseTimeRange",
        "Explosion", "FilterData", "ExplosionSound", "RemainsProto", "RemainsCount", "RemainsProtoVelocityMin",
        "RemainsProtoVelocityMax", "RemainsProtoAngularImpulseMin", "RemainsProtoAngularImpulseMax",
        "RemainsPositionOffsetMin", "RemainsPositionOffsetMax", "RemainsAISleepTime", "RemainsArePersistent",
        "AchievementID", "AlertColor", "AlertIncandescence", "AlertTime", "AlertFlashStartInterval",
        "AlertFlashEndInterval", "DamageModifiers"};
    const AttributeList& list = CoSelfDestruct::GetAttributeList();
    // The component's own keys follow those inherited from Component, so the comparison starts at
    // this offset and does not depend on how many there are.
    const uint32_t base = Component::GetAttributeList().Count();
    // An assertion, not an expectation, because the loop below would index past a shorter list.
    ASSERT_EQ(list.Count(), base + std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i)
        EXPECT_STREQ(list[base + i]->CStr(), expected[i]) << "key " << i;

    // Never added to an entity: reading attributes needs just the object and its list.
    CoSelfDestruct mine;
    const char* text =
        "{ TimeToLive = nan; PerimeterRadius = inf; FuseTimeRange = <0, nan>; AlertColor = <0, inf, 0>; "
        "RemainsCount = 3; Explosion = ExplosionData { Radius = 2; }; DamageModifiers = [1, 0.5]; }";
    TextInputDataStream in(text, std::strlen(text));
    // The result is left unchecked because the text holds refused values on purpose. The first
    // four fields keep their defaults, and the keys after them are still read.
    ReadAttributes(in, &mine, list);
    EXPECT_EQ(mine.timeToLive, 0.0f);
    EXPECT_EQ(mine.perimeterRadius, -1.0f);
    EXPECT_EQ(mine.fuseTimeRange.max, -1.0f);
    EXPECT_EQ(mine.alertColor.y, 0.0f);
    EXPECT_EQ(mine.remainsCount, 3u);
    ASSERT_NE(mine.GetExplosion(), nullptr);
    EXPECT_EQ(mine.GetExplosion()->radius, 2.0f);
    EXPECT_EQ(mine.damageModifiers[1], 0.5f);
}

TEST_F(SelfDestruct, ItsSettersMakeAndRemoveTheCollisionListener) {
    Entity* self = Entity::Create(Name::Intern("Mine"), &world, &domain);
    auto* component = new CoSelfDestruct();
    // Set before there is an entity, so the flag must be remembered and not acted on at once.
    component->SetTriggerOnCollision(true);
    ASSERT_TRUE(self->AddComponent(component));
    CoSelfDestruct& mine = *component;
    // No rigid body yet: the flag waits for one.
    EXPECT_TRUE(mine.GetTriggerOnCollision());
    EXPECT_FALSE(mine.HasCollisionListener());
    auto* body = new CoPhysicsRigidBody();
    // Adding the body is what makes the listener; the flag is not set again in between.
    ASSERT_TRUE(self->AddComponent(body));
    EXPECT_TRUE(mine.HasCollisionListener());
    mine.SetTriggerOnCollision(false);
    EXPECT_FALSE(mine.HasCollisionListener());
    mine.SetTriggerOnCollision(true);
    EXPECT_TRUE(mine.HasCollisionListener());
    // The body going away clears the trigger with its listener.
    ASSERT_TRUE(self->RemoveComponent(body));
    EXPECT_FALSE(mine.GetTriggerOnCollision());
    EXPECT_FALSE(mine.HasCollisionListener());
    // Removing the component does not delete it, so the test has to.
    delete body;
}

// Sets up three named entities for the script calls: Mine with a self-destruct, and Other and
// Plain without one.
class SelfDestructScripts : public test::GameScriptFixtureOn<test::DamageableFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        // Scripts refer to entities by name, so the world is registered before any call can look
        // one up.
        EntityWorld::Register(&world);
        Entity* mine = Make("Mine", nullptr);
        mine->SetName(Name::Intern("Mine"));
        ASSERT_TRUE(mine->AddComponent(new CoSelfDestruct()));
        Make("Other", nullptr)->SetName(Name::Intern("Other"));
        Make("Plain", nullptr)->SetName(Name::Intern("Plain"));
        selfDestruct = CoSelfDestruct::Of(mine);
    }
    void TearDown() override {
        // The world leaves the registry before the base fixture tears it down.
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
    CoSelfDestruct* selfDestruct = nullptr;
};

TEST_F(SelfDestructScripts, AddToTheIgnoreListWithExactlyTwoEntities) {
    // One argument, three arguments, and a first entity without a self-destruct: each is passed
    // over without an error text.
    for (const char* call :
         {"game.AddEntityToSelfDestructIgnoreList('Mine')", "game.AddEntityToSelfDestructIgnoreList('Mine', 'Other', 1)",
          "game.AddEntityToSelfDestructIgnoreList('Plain', 'Other')"})
        EXPECT_EQ(Run(call), "") << call;
    // A name that is no entity is the script's error, as for every entity
    // argument.
    EXPECT_NE(Run("game.AddEntityToSelfDestructIgnoreList('Mine', 'Nobody')").find("nonexistent entity name"),
              std::string::npos);
    // Checked before the valid calls, so it shows that none of the four calls above changed the
    // list.
    EXPECT_EQ(selfDestruct->IgnoredCount(), 0u);
    Run("game.AddEntityToSelfDestructIgnoreList('Mine', 'Other')");
    // The repeated call leaves the count at 1, the same rule against duplicates as for
    // AddToIgnoreList called from code.
    Run("game.AddEntityToSelfDestructIgnoreList('Mine', 'Other')");
    EXPECT_EQ(selfDestruct->IgnoredCount(), 1u);
}

}  // namespace
}  // namespace Yx
