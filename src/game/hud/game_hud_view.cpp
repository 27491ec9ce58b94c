// The mission HUD's view of the game: the local mech, its weapons and
// emplacements, its damageable and slave controller, and the mission
// rules' bosses, headquarters and players, answered as plain values. It
// also applies a pilot chosen on the pilot selection and tells the
// player's entity when the selection closes. Installed at static
// initialisation; everything it reads is read only.
#include "core/seam_registry.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/mech_item.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "profile/pilot_list.h"
#include "ui/hud_game_view.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

Entity* Mutable(const Entity& entity) { return const_cast<Entity*>(&entity); }

bool HealthOf(const Entity* entity, float& health, float& maxHealth) {
    const CoDamageable* damageable = entity != nullptr ? CoDamageable::Of(entity) : nullptr;
    if (damageable == nullptr)
        return false;
    health = damageable->currentHealth;
    maxHealth = damageable->GetMaxHealth();
    return true;
}

class GameHudView : public HudGameView {
public:
    bool HasMech(const Entity& owner) const override { return CoMech::Of(&owner) != nullptr; }

    bool WeaponSlot(const Entity& owner, int32_t slot, HudWeaponSlot& out) const override {
        const CoMech* mech = CoMech::Of(&owner);
        if (mech == nullptr)
            return false;
        out = HudWeaponSlot();
        if (const auto* item = dynamic_cast<const LoadoutItem*>(mech->GetSlotItemRef(slot).Get())) {
            out.inLoadout = true;
            out.icon = item->icon;
            out.weaponClass = int32_t(item->itemClass);
        }
        const CoInventory* inventory = CoInventory::Of(&owner);
        const Entity* entity = inventory != nullptr ? inventory->GetSlotEntity(slot) : nullptr;
        const CoWeapon* weapon = entity != nullptr ? CoWeapon::Of(entity) : nullptr;
        if (weapon == nullptr)
            return true;
        out.hasWeapon = true;
        out.ammo = weapon->RoundsLeft();
        out.reloadTicksLeft = weapon->IsReloading() ? weapon->ReloadTicksLeft() : 0;
        out.reloadTicksTotal = weapon->ReloadTicksTotal();
        out.dryFireCount = weapon->dryFireTotal;
        return true;
    }

    bool EmplacementSlot(const Entity& owner, int32_t index, HudEmplacementSlot& out) const override {
        const CoMech* mech = CoMech::Of(&owner);
        if (mech == nullptr)
            return false;
        out = HudEmplacementSlot();
        if (const auto* item = dynamic_cast<const Emplacement*>(mech->GetEmplacementItemRef(index).Get())) {
            out.present = true;
            out.icon = item->icon;
            out.scrapCost = float(item->scrapCost);
        }
        return true;
    }

    float ScrapCostFactor(const Entity& owner) const override {
        const CoMech* mech = CoMech::Of(&owner);
        const auto* chassis = mech != nullptr ? dynamic_cast<const Chassis*>(mech->ChassisRef().Get()) : nullptr;
        return chassis != nullptr ? chassis->emplacementCostModifier : 1.0f;
    }

    bool Health(const Entity& owner, float& health, float& maxHealth) const override {
        return HealthOf(&owner, health, maxHealth);
    }

    bool Scrap(const Entity& owner, float& scrap, int32_t& activeEmplacement) const override {
        const CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(&owner);
        if (slave == nullptr)
            return false;
        scrap = slave->scrap;
        activeEmplacement = slave->selectedEmplacementSlot;
        return true;
    }

    bool PlayerView(const Entity& owner, vec3& position, vec3& forward) const override {
        CoTransform* transform = Mutable(owner)->GetCoTransform();
        if (transform == nullptr)
            return false;
        position = transform->GetAbsPosition();
        forward = transform->GetForward();
        return true;
    }

    bool Rules(HudRulesInfo& out) const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr)
            return false;
        out = HudRulesInfo();
        // The spawn manager writes the timer itself.
        out.missionTimer = -1.0f;
        out.bossHealthSum = rules->GetBossHealthPercent();
        out.bossHealthTotal = rules->Bosses().IsEmpty() ? 0.0f : 100.0f;
        out.bossStage = rules->bossStage;
        out.headquartersCount = int32_t(rules->GetSpawnManager().defenseTargets.Count());
        return true;
    }

    bool Headquarters(int32_t index, HudHeadquarters& out) const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr || index < 0)
            return false;
        const Array<SpawnManager::DefenseTarget>& targets = rules->GetSpawnManager().defenseTargets;
        if (uint32_t(index) >= targets.Count())
            return false;
        const SpawnManager::DefenseTarget& target = targets[uint32_t(index)];
        out = HudHeadquarters();
        out.present = !target.destroyed && HealthOf(target.entity.Peek(), out.health, out.maxHealth);
        return true;
    }

    bool NeedleTarget(vec3& out) const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr)
            return false;
        out = rules->GetNavigationTarget();
        return true;
    }

    int32_t PlayerCount() const override {
        VantorRules* rules = GetVantorRules();
        return rules != nullptr ? int32_t(rules->PlayerCount()) : 0;
    }

    int32_t LocalPlayerIndex() const override { return GetLocalPlayerIndex(); }

    bool Player(int32_t index, HudPlayer& out) const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr || index < 0 || uint32_t(index) >= rules->PlayerCount())
            return false;
        out = HudPlayer();
        Entity* entity = rules->GetPlayerEntity(index);
        out.present = entity != nullptr;
        if (entity == nullptr)
            return true;
        if (CoTransform* transform = entity->GetCoTransform()) {
            out.hasEntity = true;
            out.position = transform->GetAbsPosition();
        }
        out.hasHealth = HealthOf(entity, out.health, out.maxHealth);
        return true;
    }
};

GameHudView g_gameHudView;

// The pilot chosen on the selection screen: the local mech's pilot wears
// its head. Applied here only without a lock-step gateway (offline, where
// no peer can differ); a running lock-step game keeps its pilots.
void ApplyChosenPilot(Entity* owner, int32_t index) {
    GameSession* session = GetCurrentGameSession();
    if (owner == nullptr || (session != nullptr && session->Gateway() != nullptr))
        return;
    const PilotList* pilots = RsRef<PilotList>::Resolve(kPilotListName).Get();
    if (pilots == nullptr || index < 0 || uint32_t(index) >= pilots->pilots.Count())
        return;
    const CoMech* mech = CoMech::Of(owner);
    Entity* driverEntity = mech != nullptr ? mech->GetDriver() : nullptr;
    if (CoMechDriver* driver = driverEntity != nullptr ? CoMechDriver::Of(driverEntity) : nullptr)
        driver->SetHead(pilots->pilots[uint32_t(index)].head, true);
}

void TellSelectionClosed(Entity* owner) {
    if (owner == nullptr)
        return;
    CharSelectCutsceneCompleteMessage message;
    owner->HandleMessage(message);
}

[[maybe_unused]] const bool g_installed = [] {
    SetHudGameView(&g_gameHudView);
    OxilHud::Hooks hooks;
    hooks.pilotChosen = &ApplyChosenPilot;
    hooks.pilotSelectionClosed = &TellSelectionClosed;
    OxilHud::SetHooks(hooks);
    return true;
}();

}  // namespace

}  // namespace Yx
