// The melee unit actions in a crowd, one tick of all of them:
// - Melee crowd: 50 units each running a MeleeAttackAction against one
//   target with a five-slot reservation: five hold its reservations by the
//   slots (each tick a slot holder gives its slot up and takes one again,
//   with its facing request, and attacks when it may), the other 45 come in
//   directly (the relaxed pass: no reservation is left for them) from
//   beyond the chase distance along a path; plus 5 units each playing a
//   ComboAnimAction with two hot weapons. An action that ends is replaced
//   by a fresh one in the same tick, as the controller's state would start
//   it again.
// - Floor: the same 55 units ticking an action that does nothing.
// Counters: the AssignSlot calls per tick (the slot holders' give-up and
// take-back, counted before each tick) and the actions renewed per tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "animation/anim_resource.h"
#include "core/memory.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/combo_anim_action.h"
#include "game/ai/combo_data.h"
#include "game/ai/melee_attack_action.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game_ai_bench_scene.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr int kMeleeUnits = 50;
constexpr int kComboUnits = 5;
constexpr uint32_t kSlots = 5;

using bench::Around;
using bench::BenchWorld;
using bench::MakeBody;
using bench::OpenNavigation;

class BenchLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float scale) const override { return 5.0f * scale; }
};

// Every holder's weapon from a table.
class BenchInventory : public CombatInventoryLink {
public:
    BenchInventory() : m_previous(SetCombatInventoryLink(this)) {}
    ~BenchInventory() override { SetCombatInventoryLink(m_previous); }
    Entity* GetCurrentWeapon(const Entity& holder) const override {
        for (const auto& [owner, weapon] : weapons)
            if (owner == &holder)
                return weapon;
        return nullptr;
    }
    Entity* GetWeaponInSlot(const Entity& holder, int32_t) const override { return GetCurrentWeapon(holder); }
    bool HasInventory(const Entity& holder) const override { return GetCurrentWeapon(holder) != nullptr; }
    std::vector<std::pair<const Entity*, Entity*>> weapons;

private:
    CombatInventoryLink* m_previous;
};

// The floor's action: in progress for ever, doing nothing.
class IdleAction : public Action {
public:
    Status OnThink(float) override { return InProgress; }
};

HotWeapon Hot(float start, float end) {
    HotWeapon hot;
    hot.damageWindow = Range<float>{start, end};
    hot.slot = kSLOT_Invalid;
    return hot;
}

struct MeleeScene {
    explicit MeleeScene(bool empty) : empty(empty) {
        auto* clip = AnimResource::Create();
        clip->SetDuration(1.0f);
        uint32_t clipRef = kRsNullRef;
        Rs_InstanceMgr::Get()->BindRuntimeInstance(clipRef, &AnimResource::StaticRsDescriptor(), clip);
        auto* anim = new (Memory::New(sizeof(ComboAnim), kMEMTAG_Gameplay)) ComboAnim();
        anim->animation = RsRef<AnimResource>(clipRef);
        anim->stopOnContact = false;
        anim->hotWeapons.PushBack(Hot(0.0f, 0.3f));
        anim->hotWeapons.PushBack(Hot(0.2f, 0.6f));
        uint32_t comboRef = kRsNullRef;
        Rs_InstanceMgr::Get()->BindRuntimeInstance(comboRef, &ComboAnim::StaticRsDescriptor(), anim);
        combo = anim;
        ComboMove move;
        move.comboAnimation = RsRef<ComboAnim>(comboRef);
        move.directions.PushBack(kDIRECTION_Forward);
        pose.transitions.PushBack(move);

        target = MakeBody(world, domain, "BenchTarget", vec3(), 1.0f);
        reservation = new CoCombatReservation();
        reservation->numSlots = kSlots;
        reservation->meleeSlotCircleRadius = 2.0f;
        target->AddComponent(reservation);
        target->SetCreating(false);
        for (int i = 0; i < kMeleeUnits + kComboUnits; ++i) {
            const bool melee = i < kMeleeUnits;
            // The first five stand by the slots, the others out beyond
            // the chase distance, walking in.
            Entity* unit = MakeBody(world, domain, melee ? "BenchAttacker" : "BenchComboUnit",
                                    Around(i, i < int(kSlots) ? 3.2f : 9.0f + float(i % 7)), 0.5f);
            auto* controller = new BenchAIController();
            unit->AddComponent(controller);
            unit->AddComponent(new BenchLocomotion());
            unit->AddComponent(new CoNavigation());
            unit->SetCreating(false);
            Entity* weaponEntity = Entity::Create(Name::Intern("BenchSword"), &world, &domain);
            auto* weapon = new CoWeapon();
            weapon->meleeRange = 1.5f;
            weapon->SetMeleeAttackAngle(360.0f);
            weaponEntity->AddComponent(weapon);
            inventory.weapons.emplace_back(unit, weaponEntity);
            units.push_back(unit);
            controllers.push_back(controller);
        }
        for (int tick = 0; tick < 40; ++tick) {
            world.Advance();
            reservation->Tick(SimWorld::kBaseStep);
        }
        for (int i = 0; i < kMeleeUnits; ++i)
            reservation->Reserve(units[size_t(i)]);
        actions.resize(units.size());
        for (size_t i = 0; i < units.size(); ++i)
            Renew(i);
    }
    ~MeleeScene() {
        for (size_t i = 0; i < actions.size(); ++i)
            End(i);
    }
    void End(size_t i) {
        if (actions[i] != nullptr && actions[i]->GetStatus() == Action::InProgress)
            actions[i]->Deactivate();
        actions[i].reset();
    }
    // A fresh action for unit i, activated as its parent would.
    void Renew(size_t i) {
        End(i);
        Action* action = nullptr;
        if (empty) {
            action = new IdleAction();
        } else if (i < size_t(kMeleeUnits)) {
            // Five hold the reservations; the others come in the relaxed
            // pass, directly.
            auto* melee = new MeleeAttackAction(target, i >= size_t(kSlots));
            melee->SetCurrentPose(&pose);
            action = melee;
        } else {
            action = new ComboAnimAction(vec3(), combo, vec3(0.0f, 0.0f, 1.0f), target, false, false);
        }
        actions[i].reset(action);
        action->SetOwner(controllers[i]);
        action->OnActivate();
    }
    // One tick of every unit's action; answers the actions renewed.
    int Tick() {
        int renewed = 0;
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i]->Tick(SimWorld::kBaseStep) != Action::InProgress) {
                Renew(i);
                ++renewed;
            }
        world.Advance();
        reservation->Tick(SimWorld::kBaseStep);
        return renewed;
    }
    int SlotHolders() {
        int holders = 0;
        for (int i = 0; i < kMeleeUnits; ++i)
            holders += reservation->HasSlot(units[size_t(i)]) ? 1 : 0;
        return holders;
    }

    bool empty;
    OpenNavigation navigation;
    BenchInventory inventory;
    BenchWorld world;
    Domain domain{Name::Intern("BenchMelee")};
    const ComboAnim* combo = nullptr;
    ComboPose pose;
    Entity* target = nullptr;
    CoCombatReservation* reservation = nullptr;
    std::vector<Entity*> units;
    std::vector<Component*> controllers;
    std::vector<std::unique_ptr<Action>> actions;
};

void RunMelee(benchmark::State& s, bool empty) {
    Rs_Init();
    {
        MeleeScene scene(empty);
        long holders = 0;
        long renewed = 0;
        for (auto _ : s) {
            holders += scene.SlotHolders();
            renewed += scene.Tick();
        }
        const double ticks = double(s.iterations());
        s.counters["assign_slot_per_tick"] = ticks > 0 ? double(holders) / ticks : 0.0;
        s.counters["renewed_per_tick"] = ticks > 0 ? double(renewed) / ticks : 0.0;
    }
    Rs_Shutdown();
}

void BM_MeleeCrowdTick(benchmark::State& s) { RunMelee(s, false); }
BENCHMARK(BM_MeleeCrowdTick)->Unit(benchmark::kMicrosecond);

void BM_MeleeCrowdFloor(benchmark::State& s) { RunMelee(s, true); }
BENCHMARK(BM_MeleeCrowdFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
