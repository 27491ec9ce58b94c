// The crusher and the enemy magnet over a small kit world: what the crusher
// flattens (a table of targets), and whom the magnet takes, keeps, lets go
// and pulls, with the asymmetric team pair of the relation table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/components/co_crush.h"
#include "game/components/co_enemy_magnet.h"
#include "object/entity/entity_partition.h"
#include "physics/components/region_listener.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "core/thread.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world_object.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// A physics component over a box of half extent half in the kit world.
class CrushBox : public CoPhysics {
public:
    CrushBox(const vec3& at, float half) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(half, half, half), 0.0f);
        m_object = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform{at, quat()}, 0);
        // The world object was built over the shape, so the creator's own reference is dropped
        // here. The reference to m_object, by contrast, is held until the destructor.
        shape->RemoveReference();
        m_object->SetProperty(kPhysProp_Component, 1);
        SetBody(m_object);
        SetAbsPosition(at);
        m_half = half;
    }
    // The order matters: leaving the world reads m_object, so its reference can be given up only
    // afterwards.
    ~CrushBox() override {
        RemoveFromWorld(nullptr);
        m_object->RemoveReference();
    }
    CrushBox(const CrushBox&) = delete;
    CrushBox& operator=(const CrushBox&) = delete;
    void SetMass(float) override {}
    float GetMass() const override { return 1.0f; }
    // A null world gives false without touching the object; the other two parameters are ignored.
    bool AddToWorld(KitPhysicsWorld* world, void*, uint32_t) override {
        return world != nullptr && world->GetKitWorld()->AddObject(m_object);
    }
    void RemoveFromWorld(void*) override {
        // World() is null when the box was not added or has already been taken out, which lets the
        // destructor call this in either state.
        if (m_object->World() != nullptr)
            m_object->World()->RemoveObject(m_object);
    }
    void PullBodyState() override {}
    // The push overrides are empty, so nothing sent through them reaches the kit object. Impulses
    // can therefore be read back as a sum in the magnet test instead of turning into motion.
    void PushTransform(uint32_t, const vec3&, const quat&) override {}
    void PushVelocity(const vec3&) override {}
    void PushAngularVelocity(const vec3&) override {}
    void PushLinearImpulse(const vec3&) override {}
    void PushAngularImpulse(const vec3&) override {}
    void PushCollisionFilter() override {}
    void GetLocalAabb(Box3& out) const override { out = Box3(vec3(-m_half, -m_half, -m_half), vec3(m_half, m_half, m_half)); }
    bool HasBody() const override { return true; }
    // Returns the public field, so a test dictates the velocity and applied impulses do not change
    // it between ticks.
    vec3 GetVelocity() const override { return velocity; }

    vec3 velocity;

private:
    PkWorldObject* m_object;
    float m_half;
};

// Magnet of team 0 sees team 3 as hostile (row: the other's team, column:
// the asking entity's); team 3 sees team 0 as neutral. Team 1 is friendly
// to 0 and team 4 neutral.
const uint8_t* MagnetRelations() {
    // Pairs that are not set stay 0, which is neutral. Row 0, column 3 is one of them, while row
    // 3, column 0 holds 2, and this makes the pair one-sided. The table is static because Entity
    // is given a pointer to it that must outlive this call.
    static uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
    table[3 * Entity::kTeamCount + 0] = 2;
    table[1 * Entity::kTeamCount + 0] = 1;
    table[0 * Entity::kTeamCount + 0] = 1;
    return table;
}

class CrushMagnetTest : public test::PkKitTest {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        PkKitTest::SetUp();
        ASSERT_TRUE(PhysicsSystem::Init());
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        world->GetOrCreateEntityPartition(vec3(), 8, 16.0f);
        // The relations are set through a static function and outlast the fixture, so the previous
        // ones are kept for TearDown to put back.
        m_previousTeams = Entity::SetTeamRelations(&TeamIndexOf, MagnetRelations());
    }
    void TearDown() override {
        // Teardown runs from the inside out: entities are destroyed and the destroy list is
        // processed while the world still exists, then the world goes together with the physics
        // world it owns, and only then is the physics system shut down.
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        PhysicsSystem::Shutdown();
        PkKitTest::TearDown();
    }

    // An entity named name with a box body at at (team: -1 for none).
    Entity* Body(const char* name, const vec3& at, float half = 0.5f, int32_t team = -1) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* box = new CrushBox(at, half);
        // The layer is chosen before the box joins the entity, so the body does not enter with
        // another one.
        box->SetCollisionLayer(kLAYER_Character);
        EXPECT_TRUE(entity->AddComponent(box));
        // A negative team adds no CoTeam at all, which is how the "no team" case differs from a
        // neutral team.
        if (team >= 0) {
            auto* component = new CoTeam;
            EXPECT_TRUE(entity->AddComponent(component));
            component->SetTeam(team, false);
        }
        return entity;
    }
    static CoDamageable* AddDamageable(Entity* entity) {
        auto* damageable = new CoDamageable;
        EXPECT_TRUE(entity->AddComponent(damageable));
        return damageable;
    }
    static CrushBox* BoxOf(const Entity* entity) {
        // The cast is unchecked. It holds for entities whose physics component is a CrushBox, as
        // with those made by Body.
        return static_cast<CrushBox*>(entity->GetCachedComponent(kEntityCache_Physics));
    }

    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    Domain domain{Name::Intern("CrushDomain")};
    test::RecordingMissionRules rules;

private:
    Entity::TeamRelations m_previousTeams;
};

// A crusher of reach 1 (+ 1) at the origin; each target's fate by what it is
// and where it stands.
TEST_F(CrushMagnetTest, CrusherFlattensTouchedVisibleEmplacements) {
    struct Case {
        const char* name;
        float x;
        bool emplacement;
        bool invisible;
        bool damageable;
        bool simpleRadius;
        const char* fate;  // "killed", "removed" or "stands"
    };
    // The crusher's box ends at x = 1 and a target reaches 0.5 to each side. At 1.5 the target
    // spans 1.0 to 2.0 and touches; at 1.2 it spans 0.7 to 1.7 and overlaps by 0.3. At 2.5 it
    // spans 2.0 to 3.0, leaving a gap of 1, so with simpleRadius off the shape test spares it.
    const Case cases[] = {
        {"touching, killable", 1.5f, true, false, true, true, "killed"},
        {"touching, no damageable", 1.5f, true, false, false, true, "removed"},
        {"invisible to enemies", 1.5f, true, true, true, true, "stands"},
        {"not an emplacement", 1.5f, false, false, true, true, "stands"},
        {"beyond the search radius", 6.0f, true, false, true, true, "stands"},
        {"in the radius, off the shape", 2.5f, true, false, true, false, "stands"},
        {"against the shape", 1.2f, true, false, true, false, "killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* crusher = Body("Crusher", vec3(), 1.0f);
        auto* crush = new CoCrush;
        crush->simpleRadiusCrush = c.simpleRadius;
        ASSERT_TRUE(crusher->AddComponent(crush));
        Entity* target = Body("Target", vec3(c.x, 0.0f, 0.0f));
        CoDamageable* damageable = c.damageable ? AddDamageable(target) : nullptr;
        if (c.emplacement) {
            auto* emplacement = new CoEmplacement;
            emplacement->invisibleToEnemies = c.invisible;
            ASSERT_TRUE(target->AddComponent(emplacement));
        }
        crush->Tick(test::kDt);
        // Death is asked first, because a killed target may be destroyed as well. "removed" thus
        // means destroyed without a dead damageable.
        const std::string fate = damageable != nullptr && damageable->dead ? "killed"
                                 : target->IsDestroyed()                  ? "removed"
                                                                          : "stands";
        EXPECT_EQ(fate, c.fate);
        // Both entities are cleared out for each case, since the next crusher and target stand in
        // the same area.
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }
}

// The magnet's detector is made with the transform; of the entered entities
// the first hostile living one is taken and the detector switched off.
TEST_F(CrushMagnetTest, MagnetTakesTheFirstLivingEnemy) {
    struct Case {
        const char* name;
        int32_t magnetTeam;
        int32_t otherTeam;
        bool damageable;
        bool dead;
        bool taken;
    };
    const Case cases[] = {
        {"hostile", 0, 3, true, false, true},
        {"the reverse pair is not hostile", 3, 0, true, false, false},
        {"friendly", 0, 1, true, false, false},
        {"neutral", 0, 4, true, false, false},
        {"dead enemy", 0, 3, true, true, false},
        {"enemy without a damageable", 0, 3, false, false, true},
        {"no team", 0, -1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* mine = Entity::Create(Name::Intern("Mine"), world.get(), &domain);
        auto* magnet = new CoEnemyMagnet;
        // The magnet is added before any body, so the detector is still null; adding the box
        // afterwards has to create it.
        ASSERT_TRUE(mine->AddComponent(magnet));
        EXPECT_EQ(magnet->GetDetector(), nullptr);
        auto* box = new CrushBox(vec3(), 0.5f);
        ASSERT_TRUE(mine->AddComponent(box));
        ASSERT_NE(magnet->GetDetector(), nullptr);
        EXPECT_TRUE(magnet->GetDetector()->IsActive());
        auto* team = new CoTeam;
        ASSERT_TRUE(mine->AddComponent(team));
        // The team is set after the detector exists, so hostility has to be judged when an entity
        // enters.
        team->SetTeam(c.magnetTeam, false);
        Entity* other = Body("Other", vec3(3.0f, 0.0f, 0.0f), 0.5f, c.otherTeam);
        if (c.damageable)
            AddDamageable(other)->dead = c.dead;
        Array<TrackedEntry> entered(kMEMTAG_Gameplay);
        Array<TrackedEntry> none(kMEMTAG_Gameplay);
        entered.PushBack(TrackedEntry{});
        entered[0].entity.Set(other);
        // The event is delivered by hand, so the outcome does not depend on a physics step finding
        // the overlap.
        magnet->OnRegionEvents(entered, none);
        EXPECT_EQ(magnet->GetTarget() == other, c.taken);
        EXPECT_EQ(magnet->GetDetector()->IsActive(), !c.taken);
        // The pull needs a damageable: one without is let go at the next
        // tick, and detection resumes the tick after.
        magnet->Tick(test::kDt);
        // For the enemy without a damageable, the target is null after this tick but the detector
        // is still off; the second tick switches it on. Rows that were not taken keep a null
        // target and an active detector throughout.
        EXPECT_EQ(magnet->GetTarget() != nullptr, c.taken && c.damageable);
        magnet->Tick(test::kDt);
        EXPECT_EQ(magnet->GetDetector()->IsActive(), !(c.taken && c.damageable));
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }
}

// The spring grows with the distance to the heart; Damper 1 takes away the
// whole velocity. After the target dies the magnet detects again.
TEST_F(CrushMagnetTest, MagnetPullsTowardsTheHeartUntilTheTargetDies) {
    Entity* mine = Body("Mine", vec3(), 0.5f, 0);
    auto* magnet = new CoEnemyMagnet;
    magnet->pullStrength = 3.0f;
    ASSERT_TRUE(mine->AddComponent(magnet));
    Entity* enemy = Body("Enemy", vec3(10.0f, 0.0f, 0.0f), 0.5f, 3);
    CoDamageable* damageable = AddDamageable(enemy);
    Array<TrackedEntry> entered(kMEMTAG_Gameplay);
    entered.PushBack(TrackedEntry{});
    entered[0].entity.Set(enemy);
    // The same list is passed for both arguments, and the enemy must still be the target
    // afterwards.
    magnet->OnRegionEvents(entered, entered);
    ASSERT_EQ(magnet->GetTarget(), enemy);

    CrushBox* body = BoxOf(mine);
    body->velocity = vec3(0.0f, 0.0f, 4.0f);
    const vec3 heart = damageable->GetHeartPosition();
    // A step of 0.5 at strength 3 gives the factor 1.5. The magnet's body is at the origin, so the
    // heart position is also the offset: a heart at x = 10 would give 15. The damping takes the
    // full 4 from z, unscaled by the step.
    magnet->Tick(0.5f);
    const vec3 first = body->GetLinearImpulseSum();
    EXPECT_NEAR(first.x, heart.x * 1.5f, 1e-4f);
    EXPECT_NEAR(first.z, heart.z * 1.5f - 4.0f, 1e-4f);
    BoxOf(enemy)->SetAbsPosition(vec3(20.0f, 0.0f, 0.0f));
    const vec3 farHeart = damageable->GetHeartPosition();
    magnet->Tick(0.5f);
    // The impulse sum accumulates, so the first tick's share is subtracted to isolate the second
    // pull.
    EXPECT_NEAR(body->GetLinearImpulseSum().x - first.x, farHeart.x * 1.5f, 1e-4f);
    // Confirms that moving the box moved the heart; otherwise the check above could pass with an
    // unchanged distance.
    EXPECT_GT(farHeart.x, heart.x);

    damageable->dead = true;
    magnet->Tick(0.5f);
    EXPECT_EQ(magnet->GetTarget(), nullptr);
    // Letting go and detecting again take separate ticks, so the detector is still off here.
    EXPECT_FALSE(magnet->GetDetector()->IsActive());
    magnet->Tick(0.5f);
    EXPECT_TRUE(magnet->GetDetector()->IsActive());
}

}  // namespace
}  // namespace Yx
