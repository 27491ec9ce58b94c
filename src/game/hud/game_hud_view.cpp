// The mission HUD's view of the game: the local mech, its weapons and
// emplacements, its damageable and slave controller, and the mission
// rules' bosses, headquarters and players, answered as plain values. It
// also sends a pilot chosen on the pilot selection, and its closing, as
// lock-step input that every peer applies at the same tick. Installed at static
// initialisation; everything it reads is read only.
#include "game/hud/game_hud_view.h"

#include "core/seam_registry.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/stat_list.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"
#include "game/mechs/data/driver_outfit.h"
#include "net/setup_data.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "profile/game_profile.h"
#include "profile/pilot_list.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_gateway.h"
#include "ui/flash/flash_manager.h"
#include "ui/hud_game_view.h"
#include "ui/oxil_hud.h"

namespace Yx {

void ReadHudWeapon(const CoWeapon& simulated, HudWeaponSlot& out) {
    const CoWeapon* linked = simulated.GetLinkedWeapon();
    const CoWeapon& weapon = linked != nullptr ? *linked : simulated;
    out.hasWeapon = true;
    out.ammo = weapon.RoundsLeft();
    // The ticks left are reported as 0 unless a reload is running, while the total is passed on
    // either way, so a reader can divide by it at any time it is not zero.
    out.reloadTicksLeft = weapon.IsReloading() ? weapon.ReloadTicksLeft() : 0;
    out.reloadTicksTotal = weapon.ReloadTicksTotal();
    out.dryFireCount = weapon.dryFireTotal;
}

namespace {

// The view is handed const entities, but the transform is fetched through a non-const one. The
// callers below only read from what they get.
Entity* Mutable(const Entity& entity) { return const_cast<Entity*>(&entity); }

// Accepts null, so callers can pass the result of a Peek or a failed lookup directly. The two
// outputs are written only when the result is true.
bool HealthOf(const Entity* entity, float& health, float& maxHealth) {
    const CoDamageable* damageable = entity != nullptr ? CoDamageable::Of(entity) : nullptr;
    if (damageable == nullptr)
        return false;
    health = damageable->currentHealth;
    maxHealth = damageable->GetMaxHealth();
    return true;
}

// The entity's position; out unchanged (and true) without a transform.
bool PositionOf(const Entity* entity, vec3& out) {
    // The entity is dereferenced without a test, so a caller must have ruled out null, as both
    // calls in NeedleTarget do.
    if (CoTransform* transform = Mutable(*entity)->GetCoTransform())
        out = transform->GetAbsPosition();
    return true;
}

// Declares no data of its own: each query looks up the component or the rules again, so no pointer
// is held from one call to the next. Where a query returns false, its outputs have not been
// written.
class GameHudView : public HudGameView {
public:
    bool HasMech(const Entity& owner) const override { return CoMech::Of(&owner) != nullptr; }

    bool WeaponSlot(const Entity& owner, int32_t slot, HudWeaponSlot& out) const override {
        const CoMech* mech = CoMech::Of(&owner);
        if (mech == nullptr)
            return false;
        // The slot is reset first because the two lookups below fill it independently. A loadout
        // item may have no weapon entity and the reverse, and the result is true even when neither
        // is found.
        out = HudWeaponSlot();
        // The cast gives null for an empty slot as well as for an item of another kind, and both
        // leave the loadout fields at their defaults.
        if (const auto* item = dynamic_cast<const LoadoutItem*>(mech->GetSlotItemRef(slot).Get())) {
            out.inLoadout = true;
            out.icon = item->icon;
            out.weaponClass = int32_t(item->itemClass);
        }
        const CoInventory* inventory = CoInventory::Of(&owner);
        const Entity* entity = inventory != nullptr ? inventory->GetSlotEntity(slot) : nullptr;
        if (const CoWeapon* weapon = entity != nullptr ? CoWeapon::Of(entity) : nullptr)
            ReadHudWeapon(*weapon, out);
        return true;
    }

    bool EmplacementSlot(const Entity& owner, int32_t index, HudEmplacementSlot& out) const override {
        const CoMech* mech = CoMech::Of(&owner);
        if (mech == nullptr)
            return false;
        out = HudEmplacementSlot();
        // True is returned for an empty slot too, so a caller has to look at present and not only
        // at the result.
        if (const auto* item = dynamic_cast<const Emplacement*>(mech->GetEmplacementItemRef(index).Get())) {
            out.present = true;
            out.icon = item->icon;
            out.scrapCost = float(item->scrapCost);
        }
        return true;
    }

    float ScrapCostFactor(const Entity& owner) const override {
        return GetPlayerMechSeams().EmplacementCostMultiplier(owner);
    }

    bool UpgradeItem(const Entity& owner, const Entity& emplacement, HudUpgradeItem& out) const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr)
            return false;
        PlacedEmplacements& placed = rules->GetPlacedEmplacements();
        const int32_t index = placed.IndexOf(emplacement);
        // A negative index means the entity is not among the placed emplacements. It becomes a
        // null item, which the cast below turns into the same early exit as an item of the wrong
        // kind.
        const MechItem* item = index >= 0 ? placed.PlacedItem(index) : nullptr;
        const auto* record = dynamic_cast<const Emplacement*>(item);
        if (record == nullptr)
            return false;
        out = HudUpgradeItem();
        out.lootId = record->lootID;
        out.friendlyName = record->friendlyName;
        out.upgradeType = int32_t(record->upgradeType);
        out.power = record->power;
        out.rangeRadius = record->rangeRadius;
        // An emplacement without a further upgrade still counts as a success: hasUpgrade and the
        // upgrade fields then keep their defaults.
        if (const auto* upgrade = dynamic_cast<const Emplacement*>(record->upgrade.Get())) {
            out.hasUpgrade = true;
            out.upgradeScrapCost = float(upgrade->scrapCost);
            out.upgradePower = upgrade->power;
            out.upgradeRangeRadius = upgrade->rangeRadius;
        }
        // The upgrade cost above is the record's plain cost. The factor is handed over beside it
        // and not multiplied in, so the reader has to apply it, once.
        out.costMultiplier = GetPlayerMechSeams().EmplacementCostMultiplier(owner);
        return true;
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
        // The total is a flat 100 whether one boss is listed or three, to go with a sum given as a
        // percentage. Without bosses it is 0, so a reader must not divide by it unchecked.
        out.bossHealthTotal = rules->Bosses().IsEmpty() ? 0.0f : 100.0f;
        out.bossStage = rules->bossStage;
        // Counts destroyed targets that are still listed, so that the indexes agree with those
        // Headquarters takes. With three listed and the second destroyed, the count is 3 and index
        // 1 answers with present false.
        out.headquartersCount = int32_t(rules->GetSpawnManager().defenseTargets.Count());
        return true;
    }

    bool Headquarters(int32_t index, HudHeadquarters& out) const override {
        VantorRules* rules = GetVantorRules();
        // Negative indexes have to be refused before the unsigned cast below, which would turn -1
        // into 4294967295.
        if (rules == nullptr || index < 0)
            return false;
        const Array<SpawnManager::DefenseTarget>& targets = rules->GetSpawnManager().defenseTargets;
        if (uint32_t(index) >= targets.Count())
            return false;
        const SpawnManager::DefenseTarget& target = targets[uint32_t(index)];
        out = HudHeadquarters();
        // The destroyed flag is tested first, so a destroyed target's health is not read and stays
        // at its default. The query still returns true, since the index itself was valid.
        out.present = !target.destroyed && HealthOf(target.entity.Peek(), out.health, out.maxHealth);
        return true;
    }

    // The first boss, else the first active marker not reached, else the
    // origin; through Peek, which leaves the rules' handles as they are.
    bool NeedleTarget(vec3& out) const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr)
            return false;
        out = vec3(0.0f, 0.0f, 0.0f);
        const Array<EntityRef>& bosses = rules->Bosses();
        // Only the first boss is considered. If its reference no longer leads to an entity, the
        // search goes on to the markers, even when further bosses are listed.
        if (!bosses.IsEmpty())
            if (const Entity* boss = bosses[0].Peek())
                return PositionOf(boss, out);
        // A marker that qualifies but has no entity is passed over and the next one is tried, so
        // the order of the list decides between several open markers.
        for (const VantorRules::DefenseMarker& marker : rules->DefenseMarkers())
            if (marker.active && !marker.reached)
                if (const Entity* entity = marker.entity.Peek())
                    return PositionOf(entity, out);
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
        Entity* entity = rules->PeekPlayerEntity(index);
        // A valid index whose player has no entity is not a failure: the result is true with
        // present false, so the caller can tell an empty place from an index out of range.
        out.present = entity != nullptr;
        if (entity == nullptr)
            return true;
        // hasEntity depends on the transform and not on the entity alone. A player can therefore
        // be present with hasEntity false, and the position is then only the default.
        if (CoTransform* transform = entity->GetCoTransform()) {
            out.hasEntity = true;
            out.position = transform->GetAbsPosition();
        }
        out.hasHealth = HealthOf(entity, out.health, out.maxHealth);
        return true;
    }
};

// Has to come before g_installed in this file, whose initialiser passes on its address.
GameHudView g_gameHudView;

// The pilot chosen on the pilot selection, applied at its tick on every peer
// (or at once without a lock-step gateway): the player's mech pilot wears
// the pilot's head and the player's "PlayerPilot" statistic is its type.
void ApplyPilot(Entity& player, int32_t playerIndex, int32_t pilot) {
    const PilotList* pilots = RsRef<PilotList>::Resolve(kPilotListName).Get();
    // PilotChosen only makes sure that the number fits its message, so the length of the list is
    // checked here, before it is used as an index.
    if (pilots == nullptr || pilot < 0 || uint32_t(pilot) >= pilots->pilots.Count())
        return;
    const CoMech* mech = CoMech::Of(&player);
    Entity* driverEntity = mech != nullptr ? mech->GetDriver() : nullptr;
    CoMechDriver* driver = driverEntity != nullptr ? CoMechDriver::Of(driverEntity) : nullptr;
    const MechItemRef head = pilots->pilots[uint32_t(pilot)].head;
    // This is the step that can refuse the choice. When the head is not accepted, neither the
    // profile nor the statistic is touched, so they do not name a pilot the mech is not wearing.
    if (driver == nullptr || !driver->SetHead(head, true))
        return;
    // The local player's profile keeps the outfit the new head completes;
    // the other peers' choices stay theirs.
    if (playerIndex >= 0 && playerIndex == GetLocalPlayerIndex())
        if (GameProfile* profile = GameProfile::GetLocal()) {
            DriverOutfit outfit;
            if (GetPlayerMechSeams().GetDriverOutfit(*driverEntity, outfit))
                profile->SetCurrentOutfit(outfit);
        }
    // An index of -1, which RunningGateway gives for an owner who is not a player, has no
    // statistics to write to, though the head has already been changed by then.
    if (const auto* item = dynamic_cast<const Head*>(head.Get()); item != nullptr && playerIndex >= 0)
        SetPlayerStat(playerIndex, Name::Intern("PlayerPilot", -1, kNAME_Keep), int32_t(item->type));
}

// The game session keeps the post-mission movie across the change to the
// lobby, whose HUD takes it; a movie it still held is released.
bool TakePostMission(FlashMovieInstance* movie) {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    FlashMovieInstance* previous = session->SetPostMissionMovie(movie);
    // Handing over the movie the session already holds gives the same pointer back, and releasing
    // it would destroy the one just stored.
    if (previous != nullptr && previous != movie)
        if (FlashManager* flash = FlashManager::Get())
            flash->ReleaseMovie(previous, true);
    return true;
}

// The result screen's background textures of a level from the level list.
bool PostMissionTextures(int32_t levelId, int32_t, bool victory, String& screen, String& blur) {
    RulesLevelInfo level;
    // The sign is tested before the cast, so a negative id cannot turn into a large unsigned one.
    // On false both strings are left as they were.
    if (levelId <= 0 || !GetRulesLevelList().FindLevel(uint32_t(levelId), level))
        return false;
    screen = victory ? level.victoryScreen : level.defeatScreen;
    blur = victory ? level.victoryScreenBlur : level.defeatScreenBlur;
    return true;
}

// Shared by both routes: called directly without a gateway, and installed below as the input
// message's hook. The message lives on the stack, so a receiver must not keep a pointer to it.
void TellSelectionClosed(Entity& player) {
    CharSelectCutsceneCompleteMessage message;
    player.HandleMessage(message);
}

// The lock-step gateway of the current game and the owner's player index
// (-1: not a player); null without a gateway (offline, the lobby).
LockstepGateway* RunningGateway(const Entity& owner, int32_t& playerIndex) {
    playerIndex = -1;
    GameSession* session = GetCurrentGameSession();
    auto* rules = session != nullptr ? dynamic_cast<GameRules*>(session->Rules()) : nullptr;
    // The index is set back to -1 in case a failed lookup wrote to it. It is settled before the
    // gateway is looked at, so a caller that gets null can still use it.
    if (rules == nullptr || !rules->GetPlayerIndex(playerIndex, &owner))
        playerIndex = -1;
    // A session whose gateway is of another kind also gives null here, and is then handled as if
    // there were none.
    return session != nullptr ? dynamic_cast<LockstepGateway*>(session->Gateway()) : nullptr;
}

// The HUD's side: a lock-step input message of the local player when a
// gateway runs the game, else applied at once.
void PilotChosen(Entity* owner, int32_t pilot) {
    // The number travels in a uint8_t, so it is bounded before the cast: 300 would otherwise
    // arrive as 44 and choose another pilot.
    if (owner == nullptr || pilot < 0 || pilot > 254)
        return;
    int32_t playerIndex = -1;
    LockstepGateway* gateway = RunningGateway(*owner, playerIndex);
    if (gateway == nullptr) {
        // The same function the input message's hook runs, so a choice has the same effect on both
        // routes.
        ApplyPilot(*owner, playerIndex, pilot);
        return;
    }
    if (auto* message = new InputMessage_PilotChosen()) {
        message->SetPlayerIndex(playerIndex);
        message->pilot = uint8_t(pilot);
        // Nothing here touches or deletes the message once it is sent. The choice is not applied
        // locally either, because this peer has to wait for the same tick as the others.
        gateway->SendInputMessage(message);
    }
}

void PilotSelectionClosed(Entity* owner) {
    if (owner == nullptr)
        return;
    int32_t playerIndex = -1;
    LockstepGateway* gateway = RunningGateway(*owner, playerIndex);
    if (gateway == nullptr) {
        TellSelectionClosed(*owner);
        return;
    }
    // As with the choice, the closing is only sent from here. Telling the player at once as well
    // would deliver it twice on this peer, and the first time at a tick of its own.
    if (auto* message = new InputMessage_PilotSelectionClosed()) {
        message->SetPlayerIndex(playerIndex);
        gateway->SendInputMessage(message);
    }
}

[[maybe_unused]] const bool g_installed = [] {
    SetHudGameView(&g_gameHudView);
    OxilHud::Hooks hooks;
    hooks.pilotChosen = &PilotChosen;
    hooks.pilotSelectionClosed = &PilotSelectionClosed;
    hooks.takePostMission = &TakePostMission;
    hooks.postMissionTextures = &PostMissionTextures;
    OxilHud::SetHooks(hooks);
    // Starts from the hooks already set and replaces two of them, so those installed elsewhere
    // survive. The HUD's hooks above are built from an empty set instead.
    InputMessageHooks messages = GetInputMessageHooks();
    messages.applyPilot = &ApplyPilot;
    messages.pilotSelectionClosed = &TellSelectionClosed;
    SetInputMessageHooks(messages);
    return true;
}();

}  // namespace

}  // namespace Yx
