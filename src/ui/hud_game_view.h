// HudGameView: what the mission HUD reads of the game, as plain values. The
// game libraries above the user interface (mech, weapons, rules, player
// controllers) implement it and install it at start-up; the HUD never holds
// a component. Every query answers false (or an empty value) when what it
// reads does not exist, and the HUD then writes nothing for that element.
//
// Without an installed view the HUD's element writers do nothing. Install
// and read on the main thread.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "core/vec3.h"
#include "dialogue/line_codes/line_code.h"

namespace Yx {

class Entity;
class EntityRef;

// One mech inventory slot (2-13) as the weapon elements show it.
struct HudWeaponSlot {
    // The loadout has an item in the slot; its icon.
    bool inLoadout = false;
    int32_t icon = 0;
    // A weapon component answers for the slot; its class (a loadout item
    // class), ammunition and reload.
    bool hasWeapon = false;
    int32_t weaponClass = 0;
    int32_t ammo = -1;
    // Ticks left of a running reload (0: not reloading) of a reload lasting
    // reloadTicksTotal ticks.
    int32_t reloadTicksLeft = 0;
    int32_t reloadTicksTotal = 0;
    // How many times the weapon dry-fired; raised on the tick it does,
    // never lowered, so the HUD sees a dry fire without clearing anything.
    uint32_t dryFireCount = 0;
};

// One of the mech's four emplacement slots.
struct HudEmplacementSlot {
    bool present = false;
    int32_t icon = 0;
    float scrapCost = 0.0f;
};

// The emplacement item the upgrade prompt is about.
struct HudUpgradeItem {
    // -1: none, the prompt is hidden.
    int32_t lootId = -1;
    LineCode friendlyName;
    int32_t upgradeType = 0;
    float power = 0.0f;
    float rangeRadius = 0.0f;
    bool hasUpgrade = false;
    float upgradeScrapCost = 0.0f;
    float upgradePower = 0.0f;
    float upgradeRangeRadius = 0.0f;
    // The scrap-cost factor of the player's mech.
    float costMultiplier = 0.0f;
};

// The mission rules' values the HUD shows.
struct HudRulesInfo {
    // Seconds; below 0: no timer.
    float missionTimer = -1.0f;
    float bossHealthSum = 0.0f;
    float bossHealthTotal = 0.0f;
    int32_t bossStage = 0;
    int32_t headquartersCount = 0;
};

struct HudHeadquarters {
    // False once the headquarters' entity is gone.
    bool present = false;
    float health = 0.0f;
    float maxHealth = 0.0f;
};

// One player of the rules' player list.
struct HudPlayer {
    bool present = false;
    bool hasEntity = false;
    vec3 position{0.0f, 0.0f, 0.0f};
    bool hasHealth = false;
    float health = 0.0f;
    float maxHealth = 0.0f;
};

class HudGameView {
public:
    static constexpr int32_t kFirstWeaponSlot = 2;
    static constexpr int32_t kWeaponSlotCount = 12;
    static constexpr int32_t kEmplacementSlotCount = 4;

    virtual ~HudGameView() = default;

    // ---- The owner entity (the local player's mech).
    virtual bool HasMech(const Entity& owner) const { return false; }
    // slot: 2-13.
    virtual bool WeaponSlot(const Entity& owner, int32_t slot, HudWeaponSlot& out) const { return false; }
    virtual bool EmplacementSlot(const Entity& owner, int32_t index, HudEmplacementSlot& out) const { return false; }
    // The mech's scrap-cost factor.
    virtual float ScrapCostFactor(const Entity& owner) const { return 1.0f; }
    virtual bool Health(const Entity& owner, float& health, float& maxHealth) const { return false; }
    // The slave player controller's scrap and active emplacement.
    virtual bool Scrap(const Entity& owner, float& scrap, int32_t& activeEmplacement) const { return false; }
    // The player controls another entity than its mech (an emplacement).
    virtual bool ControlsOtherEntity(const Entity& owner) const { return false; }
    // The player's position (of the entity it controls instead, when there
    // is one) and the chase camera's forward axis.
    virtual bool PlayerView(const Entity& owner, vec3& position, vec3& forward) const { return false; }
    // The item of the placed emplacement the upgrade prompt is about, with
    // the owner's scrap-cost factor.
    virtual bool UpgradeItem(const Entity& owner, const Entity& emplacement, HudUpgradeItem& out) const {
        return false;
    }

    // ---- The mission rules.
    virtual bool Rules(HudRulesInfo& out) const { return false; }
    virtual bool Headquarters(int32_t index, HudHeadquarters& out) const { return false; }
    // The first boss, else the first active defence target not destroyed.
    virtual bool NeedleTarget(vec3& out) const { return false; }
    // The session's player count and the local player's index in it.
    virtual int32_t PlayerCount() const { return 0; }
    virtual int32_t LocalPlayerIndex() const { return -1; }
    virtual bool Player(int32_t index, HudPlayer& out) const { return false; }

    // ---- Placing: the entity's position plus offset on the Flash stage
    // through the local player's active camera; false without one.
    virtual bool StagePosition(const Entity& entity, const vec3& offset, vec2& out) const;
};

// The installed view (null: none). Answers the previous one.
HudGameView* SetHudGameView(HudGameView* view);
HudGameView* GetHudGameView();

}  // namespace Yx
