// The mission HUD's element writers: each polls the installed HudGameView
// and the HUD's own fields, and writes a value when it differs from the
// one last written or a refresh is forced.
#include <cmath>
#include <limits>

#include "core/math_util.h"
#include "object/entity/entity.h"
#include "profile/data/game_options.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/local_game_options.h"
#include "ui/hud_game_view.h"
#include "ui/oxil_hud.h"
#include "ui/oxil_hud_vars.h"
#include "ui/ui_services.h"

namespace Yx {

namespace {

// Headquarters beyond this many are not shown (a sane bound on what the
// rules answer).
constexpr int32_t kMaxHeadquarters = 64;
// Players beyond this many are not tracked.
constexpr int32_t kMaxPeers = 64;
// Weapon classes that are not shown as equipped types.
constexpr int32_t kNoWeaponClass = 0;
// A weapon of this class still gets its icon, ammo and reload written; BuildWeaponTables only
// leaves it out of the weaponTypes list.
constexpr int32_t kHiddenWeaponClass = 7;
// Below this length a pair is left as it is, which avoids a division by zero when the target is
// directly above, below or on the player.
constexpr float kMinPairLength = 1e-5f;

// Truncated toward zero, saturated; NaN gives 0.
int32_t ToInt(double value) {
    // NaN is the one value unequal to itself. It would slip through both range tests below, and
    // casting it to an integer is undefined.
    if (!(value == value))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined behaviour.
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Differs from ToInt only for negative fractions: -0.5 gives -1 here and 0 there.
int32_t FloorToInt(double value) { return ToInt(std::floor(value)); }

bool GamepadGlyphs() {
    const FlashManager* flash = FlashManager::Get();
    return flash != nullptr && flash->GamepadGlyphs();
}

// Answers 0 while there are no local options, so callers can write the result without a check.
int32_t OptionsRemap(RemapSlot slot) {
    const GameOptions* options = LocalGameOptions();
    return options != nullptr ? options->remap[slot] : 0;
}

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Normalised unless shorter than kMinPairLength.
void NormalisePair(float& x, float& z) {
    const float length = std::sqrt(x * x + z * z);
    if (length < kMinPairLength)
        return;
    x /= length;
    z /= length;
}

}  // namespace

// The angle on the HUD's compass from the player's facing to the target,
// in degrees: 180 straight ahead. False for non-finite inputs.
bool HUDAngleTo(const vec3& position, const vec3& forward, const vec3& target, float& angle) {
    if (!Finite(position) || !Finite(forward) || !Finite(target))
        return false;
    float dx = target.x - position.x;
    float dz = target.z - position.z;
    float fx = forward.x;
    float fz = forward.z;
    // Only x and z count, so height differences do not move the compass. A target exactly on the
    // player stays (0, 0), which makes d 0 and the angle 90.
    NormalisePair(dx, dz);
    NormalisePair(fx, fz);
    float d = dx * fx + dz * fz;
    // Rounding can carry the dot product of two unit pairs slightly past 1 or -1, outside the
    // domain of the arc cosine.
    d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
    // Turns the angle between facing and target round, so that ahead (d = 1, arc cosine 0) becomes
    // 180 and behind (d = -1, arc cosine 180) becomes 0.
    const float a = std::fabs(AcosClamped(d) - 180.0f);  // AcosClamped answers degrees
    // The sign of the cross product tells the two sides apart, which the arc cosine cannot. Facing
    // (0, 1) in x and z, a target toward +x gives 1 and stays at 90; one toward -x gives -1 and
    // becomes 360 - 90 = 270.
    angle = fz * dx - dz * fx < 0.0f ? 360.0f - a : a;
    // Finite but huge coordinates can still overflow in the subtractions, so the result is tested
    // as well. By then angle has been overwritten, so a caller that wants its old value after a
    // false must put it back.
    return std::isfinite(angle);
}

// Only adds entries. A player who leaves keeps an entry, which lets UpdateDirections go on writing
// -1 as that player's health instead of leaving the last value on screen.
void OxilHud::GrowPeers(const HudGameView& view) {
    int32_t count = view.PlayerCount();
    count = count < 0 ? 0 : (count > kMaxPeers ? kMaxPeers : count);
    while (int32_t(m_peers.Count()) < count)
        m_peers.PushBack(Peer());
}

// Returns before touching m_componentWritten when the movie or owner is missing, so a change made
// meanwhile still counts as unwritten and goes out later.
void OxilHud::UpdateComponents() {
    if (m_hudMovie == nullptr || Owner() == nullptr)
        return;
    for (int32_t i = 0; i < kComponentCount; ++i) {
        if (!m_refreshAll && m_componentShown[i] == m_componentWritten[i])
            continue;
        // The reticle follows component 0 and the enable state together, while the component
        // variable below carries the component's own flag alone. A forced refresh comes through
        // here even when the flag did not change, so the reticle picks up a new enable state.
        if (i == kHCT_Weapons)
            ShowReticle(m_state.enabled && m_componentShown[i]);
        WriteBool(m_hudMovie, HudVars().components, m_componentShown[i], i);
        m_componentWritten[i] = m_componentShown[i];
    }
}

// Runs the HUD movie's writers in a fixed order. GrowPeers must come before UpdateDirections,
// which walks m_peers, and UpdateRules runs even without an owner because it needs only the view.
void OxilHud::UpdateElements(float dt) {
    const HudGameView* view = GetHudGameView();
    if (view == nullptr || m_hudMovie == nullptr)
        return;
    const OxilHudVars& vars = HudVars();
    GrowPeers(*view);
    if (const Entity* owner = Owner()) {
        // Without a mech neither table is built and both refresh flags stay set, so the tables are
        // filled once a mech is there.
        if (view->HasMech(*owner)) {
            UpdateWeapons(*view, *owner);
            if (m_refreshAll || m_state.emplacementRefresh)
                UpdateEmplacementItems(*view, *owner);
        }
        float health = 0.0f;
        float maxHealth = 0.0f;
        // A failed query or a non-finite value leaves the last written health on screen.
        if (view->Health(*owner, health, maxHealth) && std::isfinite(health) && std::isfinite(maxHealth)) {
            if (m_refreshAll || maxHealth != m_maxHealthWritten) {
                WriteNumber(m_hudMovie, vars.maxHealth, double(maxHealth));
                m_maxHealthWritten = maxHealth;
            }
            if (m_refreshAll || health != m_healthWritten) {
                // The change test uses the exact value but the movie gets the floor, so 99.7 is
                // shown as 99.
                WriteNumber(m_hudMovie, vars.health, double(FloorToInt(health)));
                m_healthWritten = health;
            }
        }
        // Sums what was earned since the last write, and the reset makes it a one-time value: a
        // forced refresh does not repeat it. While the movie is missing the method returns earlier
        // and the sum keeps growing.
        if (m_earnedXP != 0) {
            WriteNumber(m_hudMovie, vars.earnedXP, double(m_earnedXP));
            m_earnedXP = 0;
        }
        WriteBool(m_hudMovie, vars.gamepad, GamepadGlyphs());
        // The order here fixes which index of emplacementKeys belongs to which direction: up,
        // right, down, left.
        const RemapSlot keys[4] = {kREMAP_DPadUp, kREMAP_DPadRight, kREMAP_DPadDown, kREMAP_DPadLeft};
        for (int32_t i = 0; i < 4; ++i)
            WriteNumber(m_hudMovie, vars.emplacementKeys[i], double(OptionsRemap(keys[i])));
        float scrap = 0.0f;
        int32_t active = 0;
        if (view->Scrap(*owner, scrap, active)) {
            // Truncated before the comparison, so a change from 120.2 to 120.9 causes no write.
            const int32_t amount = ToInt(scrap);
            if (m_refreshAll || amount != m_scrapWritten) {
                WriteNumber(m_hudMovie, vars.scrap, double(amount));
                WriteNumber(m_spaceMovie, vars.scrap, double(amount));
                m_scrapWritten = amount;
            }
            if (m_refreshAll || active != m_activeEmplacementWritten) {
                WriteNumber(m_hudMovie, vars.activeEmplacement, double(active));
                m_activeEmplacementWritten = active;
            }
        }
        UpdateDirections(*view, *owner, dt);
    }
    UpdateRules(*view);
}

// Polls all twelve slots, numbered group * 3 + place, so group 2, place 1 is index 7. The tables
// are rebuilt first when asked for; ammo and reload are then compared slot by slot.
void OxilHud::UpdateWeapons(const HudGameView& view, const Entity& owner) {
    if (m_refreshAll || m_state.weaponRefresh)
        BuildWeaponTables(view, owner);
    const OxilHudVars& vars = HudVars();
    bool dryLeft = false;
    bool dryRight = false;
    for (int32_t g = 0; g < kWeaponGroups; ++g) {
        for (int32_t k = 0; k < kSlotsPerGroup; ++k) {
            const int32_t index = g * kSlotsPerGroup + k;
            HudWeaponSlot weapon;
            // An empty slot keeps these defaults and is written as ammo -1 and reload 100.
            int32_t ammo = -1;
            float fraction = 1.0f;
            if (view.WeaponSlot(owner, HudGameView::kFirstWeaponSlot + index, weapon) && weapon.hasWeapon) {
                ammo = weapon.ammo;
                // A reload time of 0 counts as finished.
                if (weapon.reloadTicksLeft > 0 && weapon.reloadTicksTotal > 0) {
                    // The finished share of the reload: 30 ticks left of 120 give 90 / 120 = 0.75,
                    // written below as 75. The clamp covers a remainder larger than the total,
                    // which would give a negative share.
                    fraction = float(weapon.reloadTicksTotal - weapon.reloadTicksLeft) / float(weapon.reloadTicksTotal);
                    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
                }
                // The weapon's count only grows: a move since the last look
                // is a dry fire. A weapon seen for the first time sets none.
                if (m_dryFireKnown[index] && weapon.dryFireCount != m_dryFireSeen[index])
                    (g < 2 ? dryLeft : dryRight) = true;
                m_dryFireSeen[index] = weapon.dryFireCount;
                m_dryFireKnown[index] = true;
            } else {
                // Forgetting the count of an emptied slot keeps the next weapon placed there, with
                // a count of its own, from being taken for a dry fire.
                m_dryFireKnown[index] = false;
            }
            if (m_refreshAll || ammo != m_ammoWritten[index]) {
                WriteNumber(m_hudMovie, vars.groupAmmo[g], double(ammo), k);
                m_ammoWritten[index] = ammo;
            }
            if (m_refreshAll || fraction != m_reloadWritten[index]) {
                WriteNumber(m_hudMovie, vars.groupReload[g], double(FloorToInt(double(fraction) * 100.0)), k);
                m_reloadWritten[index] = fraction;
            }
        }
    }
    // Groups 0 and 1 count as left, 2 and 3 as right. The flags are gathered over the loop so that
    // each side gets at most one write per update, however many of its weapons ran dry.
    if (dryLeft)
        WriteBool(m_hudMovie, vars.dryFireLeft, true);
    if (dryRight)
        WriteBool(m_hudMovie, vars.dryFireRight, true);
}

// Writes each group's icons and size, then the list of distinct weapon classes carried. Icons and
// sizes go by inLoadout, the class list by hasWeapon, so a slot can count for one and not the
// other.
void OxilHud::BuildWeaponTables(const HudGameView& view, const Entity& owner) {
    const OxilHudVars& vars = HudVars();
    int32_t classes[kWeaponSlots];
    int32_t classCount = 0;
    for (int32_t g = 0; g < kWeaponGroups; ++g) {
        int32_t size = 0;
        for (int32_t k = 0; k < kSlotsPerGroup; ++k) {
            HudWeaponSlot weapon;
            const int32_t slot = HudGameView::kFirstWeaponSlot + g * kSlotsPerGroup + k;
            const bool known = view.WeaponSlot(owner, slot, weapon);
            if (known && weapon.inLoadout)
                ++size;
            WriteNumber(m_hudMovie, vars.groupIcons[g], known && weapon.inLoadout ? double(weapon.icon) : 0.0, k);
            if (!known || !weapon.hasWeapon || weapon.weaponClass == kNoWeaponClass ||
                weapon.weaponClass == kHiddenWeaponClass)
                continue;
            bool listed = false;
            for (int32_t j = 0; j < classCount; ++j)
                listed = listed || classes[j] == weapon.weaponClass;
            // Classes are listed in the order first met. Each slot adds at most one, so the array
            // of kWeaponSlots entries cannot overflow.
            if (!listed)
                classes[classCount++] = weapon.weaponClass;
        }
        WriteNumber(m_hudMovie, vars.groupSizes, double(size), g);
    }
    // Class 0 means no weapon and is never listed, so the movie's types start one lower: class 3
    // is written as 2.
    for (int32_t j = 0; j < classCount; ++j)
        WriteNumber(m_hudMovie, vars.weaponTypes, double(classes[j] - 1), j);
    m_state.weaponRefresh = false;
}

// Writes every slot without comparing, since it runs only on a refresh or on request. Empty slots
// are written as icon 0 and cost 0, so an item that is gone does not linger.
void OxilHud::UpdateEmplacementItems(const HudGameView& view, const Entity& owner) {
    const OxilHudVars& vars = HudVars();
    const float factor = view.ScrapCostFactor(owner);
    for (int32_t i = 0; i < kEmplacementSlots; ++i) {
        HudEmplacementSlot item;
        const bool present = view.EmplacementSlot(owner, i, item) && item.present;
        // The owner's factor scales the base cost: 100 at a factor of 0.8 is written as 80. The
        // product is not rounded, and a non-finite one is written as 0.
        const float cost = present ? item.scrapCost * factor : 0.0f;
        WriteNumber(m_hudMovie, vars.itemTypes, present ? double(item.icon) : 0.0, i);
        WriteNumber(m_hudMovie, vars.itemCosts, std::isfinite(cost) ? double(cost) : 0.0, i);
    }
    m_state.emplacementRefresh = false;
}

// Does nothing when the view has no rules to report, leaving the last timer, boss and headquarters
// values in place.
void OxilHud::UpdateRules(const HudGameView& view) {
    const OxilHudVars& vars = HudVars();
    HudRulesInfo rules;
    if (!view.Rules(rules))
        return;
    // A negative time means the rules give no timer, so the one set earlier through
    // SetMissionTimer stays.
    if (rules.missionTimer >= 0.0f)
        SetMissionTimer(rules.missionTimer, false);
    // A total of 0 (no boss, or bosses without health) shows 0.
    const int32_t bossHealth =
        rules.bossHealthTotal > 0.0f ? ToInt(double(rules.bossHealthSum) / double(rules.bossHealthTotal) * 100.0) : 0;
    // Stage and health are written as a pair when either changes. The health is a whole percentage
    // over all bosses together: 150 left of 600 gives 25.
    if (m_refreshAll || bossHealth != m_bossHealthWritten || rules.bossStage != m_bossStageWritten) {
        WriteNumber(m_hudMovie, vars.bossStage, double(rules.bossStage));
        WriteNumber(m_hudMovie, vars.bossHealth, double(bossHealth));
        m_bossHealthWritten = bossHealth;
        m_bossStageWritten = rules.bossStage;
    }
    int32_t count = rules.headquartersCount;
    count = count < 0 ? 0 : (count > kMaxHeadquarters ? kMaxHeadquarters : count);
    if (m_refreshAll || count != m_hqCountWritten) {
        WriteNumber(m_hudMovie, vars.hqCount, double(count));
        m_hqCountWritten = count;
        if (!m_hqHealthWritten.TryResize(uint32_t(count)))
            count = int32_t(m_hqHealthWritten.Count());
        // A new count makes the remembered percentages meaningless, so the loop below must write
        // every headquarters and not compare with them.
        m_refreshAll = true;
    }
    // The voice mark needs more than one player; with one, the transmit state is not even asked.
    WriteBool(m_hudMovie, vars.voice, view.PlayerCount() > 1 && UiVoiceTransmitting());
    for (int32_t i = 0; i < count; ++i) {
        HudHeadquarters hq;
        // A destroyed headquarters, or one without a maximum, shows 0.
        int32_t percent = 0;
        // Truncated to a whole percentage, so 450 of 600 gives 75, and small changes within one
        // percent cause no write.
        if (view.Headquarters(i, hq) && hq.present && hq.maxHealth > 0.0f)
            percent = ToInt(double(hq.health) / double(hq.maxHealth) * 100.0);
        if (m_refreshAll || percent != m_hqHealthWritten[uint32_t(i)]) {
            WriteNumber(m_hudMovie, vars.hqHealth, double(percent), i);
            m_hqHealthWritten[uint32_t(i)] = percent;
        }
    }
}

// Turns the needle, the other players and the event markers into compass angles from one shared
// position and facing. Without a player view it returns before clearing any marker's changed flag,
// so those markers are written once a view is back.
void OxilHud::UpdateDirections(const HudGameView& view, const Entity& owner, float dt) {
    vec3 position;
    vec3 forward;
    if (!view.PlayerView(owner, position, forward))
        return;
    const OxilHudVars& vars = HudVars();
    vec3 target(0.0f, 0.0f, 0.0f);
    // With no target the needle points at the world origin. The vector is set again in case the
    // failed call left something in it.
    if (!view.NeedleTarget(target))
        target = vec3(0.0f, 0.0f, 0.0f);
    float angle = 0.0f;
    if (HUDAngleTo(position, forward, target, angle))
        UpdateNeedle(angle, dt);

    const int32_t local = view.LocalPlayerIndex();
    for (int32_t i = 0; i < int32_t(m_peers.Count()); ++i) {
        if (i == local)
            continue;
        Peer& peer = m_peers[uint32_t(i)];
        HudPlayer player;
        const bool present = view.Player(i, player) && player.present;
        // -1 stands for a player who is absent or has no usable health, which keeps it apart from
        // a present player at 0.
        float health = -1.0f;
        if (present && player.hasHealth && player.maxHealth > 0.0f && std::isfinite(player.health))
            health = player.health / player.maxHealth * 100.0f;
        float peerAngle = 0.0f;
        // When no angle can be worked out the last one is kept, which also makes the comparison
        // below skip the write. A player without an entity gets 0.
        if (present && player.hasEntity && !HUDAngleTo(position, forward, player.position, peerAngle))
            peerAngle = peer.angle;
        WriteNumber(m_hudMovie, vars.peerHealth, double(health), i);
        peer.health = health;
        if (m_refreshAll || peerAngle != peer.angle) {
            WriteNumber(m_hudMovie, vars.peerAngle, double(peerAngle), i);
            peer.angle = peerAngle;
        }
    }

    for (int32_t i = 0; i < OxilHudState::kStatusSlotCount; ++i) {
        HudStatusSlot& marker = m_state.statusSlots[i];
        // The kind is written only when flagged, including the change to 0 that frees an entry;
        // the angle below has its own comparison because it moves with the player.
        if (m_refreshAll || marker.changed) {
            WriteNumber(m_hudMovie, vars.eventTypes, double(marker.kind), i);
            marker.changed = false;
        }
        float markerAngle = 0.0f;
        if (marker.kind == 0 || !HUDAngleTo(position, forward, marker.position, markerAngle))
            continue;
        if (m_refreshAll || markerAngle != marker.lastAngle) {
            WriteNumber(m_hudMovie, vars.eventAngles, double(markerAngle), i);
            marker.lastAngle = markerAngle;
        }
    }
}

// Keeps m_needleAngle both as the last written angle and as the place the next spring starts from.
// Non-finite input is refused at the top because it would stay in the angle or the spring and
// spoil later updates.
void OxilHud::UpdateNeedle(float target, float dt) {
    if (!std::isfinite(target) || !std::isfinite(dt))
        return;
    float angle = 0.0f;
    if (m_state.needleJammed) {
        // Advances by time, not by frame: 0.02 seconds add 15.86 degrees, so 350 becomes 365.86
        // and wraps to 5.86.
        angle = m_needleAngle + dt * kNeedleSpinRate;
        if (angle > 360.0f)
            angle -= 360.0f;
    } else {
        if (target != m_needleTarget) {
            // Start the spring on the near side of the target, so the needle
            // turns the short way round.
            float start = m_needleAngle;
            // With the needle at 350 and a target of 10, the start becomes -10 and the needle
            // travels 20 degrees up instead of 340 down. From 10 to 350 the start becomes 370 and
            // it travels 20 down.
            if (m_needleAngle + 180.0f < target)
                start += 360.0f;
            else if (target < m_needleAngle - 180.0f)
                start -= 360.0f;
            m_needleSpring = SpringFloat{start, target, 0.0f, 50.0f, 0.1f};
            m_needleTarget = target;
        }
        m_needleSpring.Update(dt);
        angle = m_needleSpring.position;
        if (!std::isfinite(angle))
            return;
        // The shifted start lets the spring run below 0 or above 360, so its position is folded
        // back here: -10 becomes 350. fmod keeps the sign, hence the correction for negatives.
        angle = std::fmod(angle, 360.0f);
        if (angle < 0.0f)
            angle += 360.0f;
    }
    if (m_refreshAll || angle != m_needleAngle) {
        WriteNumber(m_hudMovie, HudVars().targetAngle, double(angle));
        m_needleAngle = angle;
    }
}

// Only a change of text triggers a write; a new style alone waits for the next one.
void OxilHud::UpdateSubtitles() {
    const String& text = SubtitleText();
    if (!m_refreshAll && m_subtitleEverWritten && text == m_subtitleWritten)
        return;
    WriteNumber(m_subtitlesMovie, HudVars().style, double(m_subtitleStyle));
    WriteString(m_subtitlesMovie, HudVars().subtitle, text.CStr());
    m_subtitleWritten = text;
    // Needed because the first text may equal the initial m_subtitleWritten, and would then never
    // be written.
    m_subtitleEverWritten = true;
    m_subtitleStyleWritten = m_subtitleStyle;
    // A style serves one write. Unless it is set again, the next text goes out with -1.
    m_subtitleStyle = -1;
}

// Looks the key up on every call while an action is set, so a rebinding made with the prompt on
// screen reaches the movie. With action -1 the last key is kept.
void OxilHud::UpdateRevivePrompt() {
    const OxilHudVars& vars = HudVars();
    const int32_t action = m_state.miniGameButton;
    if (action != -1) {
        const GameOptions* options = LocalGameOptions();
        m_rezKey = options != nullptr ? GameOptions::GetRemap(*options, action, false) : 0;
    }
    const bool gamepad = m_state.miniGameGamepad;
    if (m_refreshAll || m_state.downedShown != m_downedOverlayWritten) {
        WriteBool(m_hudMovie, vars.downedOverlay, m_state.downedShown);
        m_downedOverlayWritten = m_state.downedShown;
    }
    if (m_refreshAll || m_state.multiplayerDownedShown != m_downedMessageWritten) {
        WriteBool(m_hudMovie, vars.downedMessage, m_state.multiplayerDownedShown);
        m_downedMessageWritten = m_state.multiplayerDownedShown;
    }
    // Action, key and pad flag describe one prompt, so a change in one writes all three.
    if (m_refreshAll || action != m_rezActionWritten || m_rezKey != m_rezKeyWritten || gamepad != m_rezGamepadWritten) {
        WriteNumber(m_hudMovie, vars.rezButton, double(action));
        WriteNumber(m_hudMovie, vars.rezKey, double(m_rezKey));
        WriteBool(m_hudMovie, vars.rezGamepad, gamepad);
        m_rezActionWritten = action;
        m_rezKeyWritten = m_rezKey;
        m_rezGamepadWritten = gamepad;
    }
}

// While the owner controls another entity nothing here is written, and the icons and both prompts
// keep their last values. A missing owner does not stop the update.
void OxilHud::UpdatePrompts() {
    const HudGameView* view = GetHudGameView();
    if (view == nullptr)
        return;
    if (const Entity* owner = Owner(); owner != nullptr && view->ControlsOtherEntity(*owner))
        return;
    if (m_annotationsMovie != nullptr)
        m_icons.PushToFlash(m_annotationsMovie);
    UpdateUpgrade(*view);
    UpdateTeammate(*view);
}

// A missing target answers true with (0, 0), so callers must rule that case out themselves:
// UpdateTeammate tests the reference first, and UpdateUpgrade asks only for a visible item.
bool OxilHud::TargetStagePosition(const HudGameView& view, const EntityRef& target, const vec3& offset, vec2& out) {
    out = vec2(0.0f, 0.0f);
    const Entity* entity = target.Peek();
    if (entity == nullptr)
        return true;
    return view.StagePosition(*entity, offset, out) && std::isfinite(out.x) && std::isfinite(out.y);
}

void OxilHud::UpdateUpgrade(const HudGameView& view) {
    if (m_spaceMovie == nullptr)
        return;
    const OxilHudVars& vars = HudVars();
    HudUpgradeItem item;
    const Entity* emplacement = m_state.upgradeTarget.Peek();
    const Entity* owner = Owner();
    // If any part is missing the item is replaced by a default one, so nothing a failed query half
    // filled in is shown.
    if (emplacement == nullptr || owner == nullptr || !view.UpgradeItem(*owner, *emplacement, item))
        item = HudUpgradeItem();
    const bool visible = item.lootId != -1;
    WriteBool(m_spaceMovie, vars.upgradeVisible, visible);
    WriteBool(m_spaceMovie, vars.upgradeGamepad, GamepadGlyphs());
    WriteNumber(m_spaceMovie, vars.upgradeKey, double(OptionsRemap(kREMAP_Y)));
    // Loot id and cost multiplier alone decide whether the texts and numbers are written again, so
    // the item's other fields are taken as fixed for a given id. A field that can change under the
    // same id has to join this test.
    if (m_refreshAll || item.lootId != m_upgradeWrittenId || item.costMultiplier != m_upgradeWrittenMultiplier) {
        if (visible) {
            WriteString(m_spaceMovie, vars.upgradeName, OxilHudLineText(item.friendlyName.id));
            const bool range = item.upgradeType == 2;
            static const LineCode power("BOAT191TEXT");
            static const LineCode radius("BOAT192TEXT");
            static const LineCode other("BOAT054TEXT");
            // Type 2 compares ranges and every other type compares power, so types other than 1
            // and 2 differ from type 1 in the label only.
            const LineCode label = item.upgradeType == 1 ? power : (range ? radius : other);
            WriteString(m_spaceMovie, vars.upgradeLabel, OxilHudLineText(label.id));
            WriteNumber(m_spaceMovie, vars.upgradeOldPower, double(range ? item.rangeRadius : item.power));
            // The cost is scaled and then truncated: 75 at a multiplier of 0.5 is 37.5 and is
            // written as 37. Without a further upgrade both cost and new value are -1.
            if (item.hasUpgrade) {
                WriteNumber(m_spaceMovie, vars.upgradeCost,
                            double(ToInt(double(item.upgradeScrapCost) * double(item.costMultiplier))));
                WriteNumber(m_spaceMovie, vars.upgradeNewPower,
                            double(range ? item.upgradeRangeRadius : item.upgradePower));
            } else {
                WriteNumber(m_spaceMovie, vars.upgradeCost, -1.0);
                WriteNumber(m_spaceMovie, vars.upgradeNewPower, -1.0);
            }
        } else {
            WriteString(m_spaceMovie, vars.upgradeName, "");
            WriteNumber(m_spaceMovie, vars.upgradeOldPower, -1.0);
            WriteNumber(m_spaceMovie, vars.upgradeCost, -1.0);
            WriteNumber(m_spaceMovie, vars.upgradeNewPower, -1.0);
        }
        m_upgradeWrittenId = item.lootId;
        m_upgradeWrittenMultiplier = item.costMultiplier;
    }
    vec2 at;
    // Written outside the change test because the stage position can move while the item stays the
    // same. When no position can be found, the last one stays.
    if (visible && TargetStagePosition(view, m_state.upgradeTarget, m_state.upgradeOffset, at)) {
        WriteNumber(m_spaceMovie, vars.upgradeX, double(at.x));
        WriteNumber(m_spaceMovie, vars.upgradeY, double(at.y));
    }
}

// Has no visibility variable of its own, unlike the upgrade prompt: a position of (-1, -1) is what
// the movie gets when there is no teammate to mark or no stage position.
void OxilHud::UpdateTeammate(const HudGameView& view) {
    if (m_spaceMovie == nullptr)
        return;
    const OxilHudVars& vars = HudVars();
    WriteBool(m_spaceMovie, vars.assistGamepad, GamepadGlyphs());
    WriteNumber(m_spaceMovie, vars.assistKey, double(OptionsRemap(kREMAP_Y)));
    vec2 at(-1.0f, -1.0f);
    // The position is set again on failure because TargetStagePosition has by then overwritten the
    // initial -1 values.
    if (m_state.assistTarget.Peek() == nullptr ||
        !TargetStagePosition(view, m_state.assistTarget, m_state.assistOffset, at))
        at = vec2(-1.0f, -1.0f);
    WriteNumber(m_spaceMovie, vars.teammateX, double(at.x));
    WriteNumber(m_spaceMovie, vars.teammateY, double(at.y));
}

}  // namespace Yx
