// A small Game world for the AI controller's tests: a simulation world of
// the game's lists that a test ticks one controller pass at a time, an
// entity partition the units are placed in, an optional current session
// whose players the test makes, units with a bodiless physics component
// (radius 0.5, box height 2), a team, a damageable and, when asked, an AI
// controller set up before it is added; a weapon inventory and the vision
// rays answered from the test's script; the sync-trace lines kept.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/ai/co_controller_ai.h"
#include "game/ai/test_reservation_fixture.h"
#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/test_rules_session.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_partition.h"
#include "physics/world/raycast_queue.h"
#include "resources/rs_test_support.h"
#include "sim/oxil_sim_world.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx::test {

// A Game world whose controller pass a test runs tick by tick.
class AIWorld : public OxilSimWorld {
public:
    AIWorld() : OxilSimWorld(WORLD_Game) { Init(); }
    ~AIWorld() override { DestroyAllEntities(); }
    // One tick: the time advances, the partition takes the moves, then the
    // controllers' and the reservations' list passes (each drains the pass
    // dispatcher).
    void Step() {
        AdvanceTime(kBaseStep);
        if (EntityPartition* partition = GetEntityPartition())
            partition->Update(nullptr);
        TickComponentList(TypeList("CoController"), kBaseStep);
        TickComponentList(TypeList("CoCombatReservation"), kBaseStep);
    }
    // The tick count advances without a pass.
    void SkipTick() { AdvanceTime(kBaseStep); }
    // One tick of one list's pass (a gameplay component's).
    void StepList(const char* list) {
        AdvanceTime(kBaseStep);
        if (EntityPartition* partition = GetEntityPartition())
            partition->Update(nullptr);
        TickComponentList(TypeList(list), kBaseStep);
    }
};

// The holders' weapons, as the inventory would answer them.
class AIWeaponInventory : public CombatInventoryLink {
public:
    AIWeaponInventory() : m_previous(SetCombatInventoryLink(this)) {}
    ~AIWeaponInventory() override { SetCombatInventoryLink(m_previous); }
    AIWeaponInventory(const AIWeaponInventory&) = delete;
    AIWeaponInventory& operator=(const AIWeaponInventory&) = delete;
    Entity* GetCurrentWeapon(const Entity& holder) const override {
        const auto found = weapons.find(&holder);
        return found != weapons.end() ? found->second : nullptr;
    }
    Entity* GetWeaponInSlot(const Entity& holder, int32_t slot) const override {
        return slot == 0 ? GetCurrentWeapon(holder) : nullptr;
    }
    bool HasInventory(const Entity& holder) const override { return weapons.count(&holder) != 0; }
    std::map<const Entity*, Entity*> weapons;

private:
    CombatInventoryLink* m_previous;
};

// Vision rays answered by a function of the ray (the hit entity or null);
// by default nothing is hit.
class ScriptedVisionRays : public RaycastQueue::RayCaster {
public:
    ScriptedVisionRays() : m_previous(RaycastQueue::SetRayCaster(this)) {}
    ~ScriptedVisionRays() override { RaycastQueue::SetRayCaster(m_previous); }
    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t,
                    const Entity*) const override {
        ++casts;
        Entity* hit = blocker ? blocker(from, to) : nullptr;
        if (hit == nullptr || max < 1)
            return 0;
        hits[0].fraction = 0.5f;
        hits[0].entity.Set(hit);
        return 1;
    }
    std::function<Entity*(const vec3&, const vec3&)> blocker;
    mutable int casts = 0;

private:
    const RaycastQueue::RayCaster* m_previous;
};

// An entity of team at position facing +z, still being created: a bodiless
// physics component (radius 0.5, box 2 high), a team and, when asked, a
// damageable.
inline Entity* MakeTeamUnit(EntityWorld* world, Domain* domain, const char* name, int32_t team,
                            const vec3& position, bool damageable = true) {
    Entity* entity = Entity::Create(Name::Intern(name), world, domain);
    entity->SetCreating(true);
    auto* body = new BodilessPhysics();
    body->box = Box3(vec3(-0.5f, 0.0f, -0.5f), vec3(0.5f, 2.0f, 0.5f));
    body->SetCollisionRadius(0.5f);
    EXPECT_TRUE(entity->AddComponent(body));
    body->UpdateBounds();
    body->SetAbsPosition(position);
    auto* teamComponent = new CoTeam();
    EXPECT_TRUE(entity->AddComponent(teamComponent));
    teamComponent->SetTeam(team, false);
    if (damageable) {
        EXPECT_TRUE(entity->AddComponent(new CoDamageable()));
    }
    return entity;
}

// The AI controller of a unit the fixture made.
inline CoControllerAI& AI(const Entity* entity) { return *CoControllerAI::Of(entity); }

// The collision filter's team test on a query word, as the physics makes
// it: team mode 1 (alliance) admits the word's team, 2 (opponent) the
// others.
inline bool TeamFilterCollides(Entity& entity, uint32_t word) {
    const uint32_t mode = (word >> 15) & 3u;
    const int32_t team = int32_t((word >> 17) & 0xFu);
    if (mode == 1)
        return entity.GetTeamIndex() == team;
    if (mode == 2)
        return entity.GetTeamIndex() != team;
    return true;
}

// The runner's Game world made ready for a scene staged by rules: the team
// filter in the partition hooks (the replaced ones go to previous), the
// world's generator seeded from the set-up's draws (it does not follow the
// set-up's seed by itself: so another seed gives other draws), and the
// world's partition.
inline EntityPartition* StageRunnerScene(EntityPartitionHooks& previous) {
    EntityPartitionHooks hooks;
    hooks.collides = &TeamFilterCollides;
    previous = EntityPartition::SetHooks(hooks);
    auto* world = dynamic_cast<SimWorld*>(EntityWorld::Get(WORLD_Game));
    world->Random().Seed(SimRandom().Next());
    return world->GetOrCreateEntityPartition(vec3(), 8, 16.0f);
}

class AIFixture : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        EntityPartitionHooks hooks;
        hooks.collides = &TeamFilterCollides;
        m_previousHooks = EntityPartition::SetHooks(hooks);
        ServiceCalls().clear();
        world = std::make_unique<AIWorld>();
        world->Random().Seed(seed);
        partition = world->GetOrCreateEntityPartition(vec3(), 8, 16.0f);
    }
    void TearDown() override {
        EndSession();
        world.reset();
        ProcessPendingDestroys();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        EntityPartition::SetHooks(m_previousHooks);
        RsFixture::TearDown();
    }

    // A current session of count players; player i is makePlayer(i).
    GameRules* StartSession(int32_t count, std::function<Entity*(int32_t)> makePlayer) {
        return m_rulesSession.Start(count, std::move(makePlayer));
    }
    void EndSession() { m_rulesSession.End(); }

    // An entity of team at position facing +z with the fixture's physics
    // body and a damageable, in the partition; with setup, an AI controller
    // set up before it is added.
    Entity* Make(const char* name, int32_t team, const vec3& position,
                 const std::function<void(CoControllerAI&)>& setup = nullptr, bool damageable = true) {
        Entity* entity = MakeTeamUnit(world.get(), &domain, name, team, position, damageable);
        if (setup) {
            auto* controller = new CoControllerAI();
            setup(*controller);
            EXPECT_TRUE(entity->AddComponent(controller));
        }
        entity->SetCreating(false);
        partition->Insert(*entity);
        return entity;
    }
    // A unit of team 2 with an AI controller (default keys unless setup
    // changes them).
    Entity* Unit(const char* name, const vec3& position,
                 const std::function<void(CoControllerAI&)>& setup = [](CoControllerAI&) {}, int32_t team = 2) {
        return Make(name, team, position, setup);
    }
    void MoveTo(Entity* entity, const vec3& position) {
        entity->GetCoTransform()->SetAbsPosition(position);
        partition->Reinsert(*entity);
    }
    void Step(uint32_t ticks = 1) {
        for (uint32_t i = 0; i < ticks; ++i)
            world->Step();
    }

    // A target of team with a reservation of count slots on a circle of
    // radius 2, every slot valid.
    Entity* ReservedTarget(const char* name, int32_t team, const vec3& position, uint32_t count = 4) {
        Entity* target = Make(name, team, position);
        auto* reservation = new CoCombatReservation();
        reservation->numSlots = count;
        reservation->meleeSlotCircleRadius = 2.0f;
        target->AddComponent(reservation);
        reservation->BuildSlots();
        for (int i = 0; i < 40 && reservation->CountValidSlots() < count; ++i)
            Step();
        EXPECT_EQ(reservation->CountValidSlots(), count);
        return target;
    }

    // A weapon of range and melee radius that the inventory answers as
    // holder's current one.
    CoWeapon* Arm(Entity* holder, float range, float meleeRadius = 0.0f) {
        Entity* weaponEntity = Entity::Create(Name::Intern("Weapon"), world.get(), &domain);
        auto* weapon = new CoWeapon();
        weapon->range = range;
        weapon->unboundMeleeRadius = meleeRadius;
        weaponEntity->AddComponent(weapon);
        inventory.weapons[holder] = weaponEntity;
        return weapon;
    }

    uint32_t seed = 11;
    ClearanceNavigation navigation;
    AIWeaponInventory inventory;
    std::unique_ptr<AIWorld> world;
    EntityPartition* partition = nullptr;
    Domain domain{Name::Intern("AITestDomain")};

private:
    EntityPartitionHooks m_previousHooks;
    TestRulesSession<BuffTestRules> m_rulesSession;
};

}  // namespace Yx::test
