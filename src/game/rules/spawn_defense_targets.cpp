// SpawnManager: the defense targets (the list, the per-tick watch, the
// health answers), the HUD icons of the targets and the closets, the
// tutorial's targets and closets, and the spawn manager's messages.
//
// Lock-step: the watch runs alike on every peer; the icons and the closet
// markers are presentation (counted only where a local HUD shows them).
#include <algorithm>
#include <utility>

#include "audio/data/sound_cue.h"
#include "core/wstring.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/spawn_messages.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/hud_icon_list.h"
#include "ui/oxil_hud.h"

namespace Yx {

// Keeps the list of entities a mission must defend and turns their health into defeat, alarms,
// chatter and HUD icons. BuildDefenseTargets fills the list from the attributes by name,
// ActivateDefenseTargets opens the targets to damage, and CheckDefenseTargets then watches them
// tick by tick. The health answers read the same list without changing it, and the tutorial fills
// the list and the spawn positions directly. Health goes through the damageable seam, so a target
// without a damageable is passed over.
YX_RTTI_DEFINE(DefenseConfigurationCompleteMessage, Message)
YX_RTTI_DEFINE(DefenseTargetsDestroyed, Message)

namespace {

// The static cues' names (StaticSoundCue).
constexpr char kCueBuildingUnderAttack[] = "InGameUI/Combat/BuildingUnderAttack";

// Fractions of full health: destroyed at or below, alarm at or below, and
// the drop since the last report that makes the chatter speak.
constexpr float kDestroyedFraction = 0.01f;
constexpr float kAlarmFraction = 0.2f;
constexpr float kReportedDrop = 0.075f;
// The players a message of the spawn manager reaches at most.
constexpr uint32_t kMessagedPlayers = 4;
constexpr const char* kTargetIcons[] = {"HQ_green", "HQ_blue", "HQ_orange"};
constexpr const char kClosetJoint[] = "Tp_Mouth_3";
constexpr const char kClosetIcon[] = "Wave";
constexpr const char kTutorialTargetName[] = "TutorialTarget";

// The entity's health fraction; false without a damageable or a positive
// maximum.
bool TargetFraction(const Entity& entity, float& fraction) {
    // On a false answer the fraction is left as the caller set it, so callers must test the result
    // before they use it.
    const RulesDamageable& damageable = GetRulesDamageable();
    if (!damageable.HasDamageable(entity))
        return false;
    const float maximum = damageable.GetMaxHealth(entity);
    // Written as a negation so that a NaN maximum is refused along with zero and negative ones,
    // which keeps the division below sound.
    if (!(maximum > 0.0f))
        return false;
    fraction = damageable.GetHealth(entity) / maximum;
    return true;
}

WString MarkerText(LineCode code) {
    WString text;
    const StringTableManager* tables = StringTableManager::Get();
    // An invalid code, missing tables and an unknown text all end in an empty string.
    const char* utf8 = code.IsValid() && tables != nullptr ? tables->GetLineCodeText(code.id) : nullptr;
    if (utf8 != nullptr)
        text.AppendUtf8(utf8);
    return text;
}

}  // namespace

// Answers how many players were sent a message, which the defeat check relies on. The maker is
// called once per player, so each gets a message object of its own.
uint32_t SpawnManager::SendToPlayers(Message* (*make)(), const char* traceLine) {
    if (m_rules == nullptr)
        return 0;
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    uint32_t reached = 0;
    // The limit is on slots, not on players found: with six slots only 0 to 3 are visited, and an
    // empty one among them is not made up for by slot 4.
    const uint32_t players = std::min(m_rules->PlayerCount(), kMessagedPlayers);
    for (uint32_t i = 0; i < players; ++i) {
        Entity* player = m_rules->GetPlayerEntity(int32_t(i));
        if (player == nullptr)
            continue;
        if (traceLine != nullptr)
            WriteSyncTraceLine(game, traceLine);
        SendMessage(make(), player);
        ++reached;
    }
    return reached;
}

void SpawnManager::BuildDefenseTargets() {
    defenseTargets.Clear();
    const SimulationManager* manager = SimulationManager::Get();
    if (const SpawnManagerAttributes* attributes = Attributes(); attributes != nullptr && manager != nullptr) {
        for (const Array<Name>& group : attributes->defenseTargetGroups) {
            for (const Name& name : group) {
                // A name listed in several groups becomes one target; otherwise its health would
                // count twice in the total. Names that find no entity are left out as well.
                const bool listed = std::any_of(defenseTargets.begin(), defenseTargets.end(),
                                                [&](const DefenseTarget& t) { return t.name == name; });
                Entity* entity = listed ? nullptr : manager->FindEntity(name);
                if (entity == nullptr)
                    continue;
                DefenseTarget target;
                target.name = name;
                target.entity.Set(entity);
                defenseTargets.PushBack(std::move(target));
            }
        }
    }
    // With nothing to defend the spawn manager is switched off. This is also the result without
    // attributes or a simulation manager, and filling the list later does not switch it on again
    // here.
    if (defenseTargets.IsEmpty())
        enabled = false;
}

void SpawnManager::ActivateDefenseTargets() {
    RulesDamageable& damageable = GetRulesDamageable();
    for (DefenseTarget& target : defenseTargets) {
        Entity* entity = target.entity.Get();
        if (entity == nullptr || !damageable.HasDamageable(*entity))
            continue;
        damageable.SetOffLimits(*entity, false);
        // Takes away one count and leaves the others: 2 becomes 1, and 0 stays 0. Each call takes
        // off another, so activating the same targets twice removes two.
        const int32_t count = damageable.GetInvulnerableCount(*entity);
        if (count > 0)
            damageable.SetInvulnerableCount(*entity, count - 1);
    }
}

void SpawnManager::CheckDefenseTargets() {
    // After a defeat the watch stops, so the message is not sent again on later ticks.
    if (state == kState_Defeat)
        return;
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    bool lowHealth = false;
    for (DefenseTarget& target : defenseTargets) {
        Entity* entity = target.entity.Get();
        float fraction = 0.0f;
        if (entity == nullptr || !TargetFraction(*entity, fraction))
            continue;
        if (fraction <= kDestroyedFraction) {
            WriteSyncTraceLine(game, "Defense Target destroyed!");
            target.destroyed = true;
            // One defeat however many players hear of it.
            const uint32_t reached = SendToPlayers([]() -> Message* { return new DefenseTargetsDestroyed; },
                                                   "Sending DefenseTargetDestroyed message!");
            // If no player could be reached the state stays as it was, and the next tick finds the
            // same target and tries again.
            if (reached > 0)
                SetState(kState_Defeat);
            // The first destroyed target in list order ends the loop, so later ones are not marked
            // in this tick.
            break;
        }
        if (fraction <= kAlarmFraction)
            lowHealth = true;
        // Compares with the last report and not with the last tick, so slow damage adds up. From a
        // report at 1.0, a fall to 0.93 is silent (0.93 + 0.075 = 1.005), while 0.92 speaks and
        // becomes the new mark. Healing does not raise the mark.
        if (target.lastReportedFraction > fraction + kReportedDrop) {
            if (m_rules != nullptr)
                m_rules->GetChatterManager().OnBaseUnderAttack(entity);
            target.lastReportedFraction = fraction;
        }
    }
    // Counts only on ticks with a target in the alarm range, and once per tick however many there
    // are. With a period of 10 the countdown passes through 9 to 0 and the cue plays again on the
    // eleventh such tick. The countdown is part of the sync checksum, so it must not depend on
    // local sound or HUD state.
    if (lowHealth && --alarmCountdown < 0) {
        alarmCountdown = alarmPeriod;
        PlayCue2D(StaticSoundCue<kCueBuildingUnderAttack>());
    }
}

void SpawnManager::UpdateMarkers() {
    OxilHud* hud = OxilHud::GetLocal();
    // These early returns also hold the marker timers, so a marker hidden by a camera override
    // goes on where it stopped.
    if (hud == nullptr || GetRulesPlayerSeams().IsCameraOverridden())
        return;
    if (m_rules != nullptr && !m_rules->annotationsEnabled)
        return;
    // The tutorial is exempt and shows its icons in every state.
    if (configuration != kConfig_Tutorial &&
        (state == kState_OpeningCalm || state == kState_Victory || state == kState_Defeat))
        return;
    HudIconList& icons = hud->Icons();
    const WString blank(u" ");
    const vec3 zero(0.0f, 0.0f, 0.0f);
    // There is one icon per list position, so targets beyond the third get none.
    const uint32_t iconTargets = std::min(defenseTargets.Count(), uint32_t(std::size(kTargetIcons)));
    for (uint32_t i = 0; i < iconTargets; ++i) {
        DefenseTarget& target = defenseTargets[i];
        if (Entity* entity = target.entity.Get())
            icons.AddIcon(entity, Name(), kTargetIcons[i], "default", blank, target.annotationOffset, nullptr);
    }
    const Name joint = Name::Intern(kClosetJoint);
    for (SpawnPosition& position : spawnPositions) {
        if (position.markerShown) {
            // A closet that is gone draws nothing, but its timer still runs down and frees the
            // marker for later use.
            if (Entity* closet = position.closet.Get())
                icons.AddIcon(closet, joint, kClosetIcon, "default", MarkerText(position.markerText), zero, nullptr);
            // The test follows the decrement, so the marker is drawn for one tick more than its
            // starting count: from 3 it is drawn at 3, 2, 1 and 0. The timer is then reused for
            // the closing icon, which is drawn exactly kMarkerDieTicks times.
            if (--position.markerTimer < 0) {
                position.markerShown = false;
                position.markerTimer = kMarkerDieTicks;
            }
        } else if (position.markerTimer > 0) {
            if (Entity* closet = position.closet.Get())
                icons.AddIcon(closet, joint, kClosetIcon, "die", MarkerText(position.markerText), zero, nullptr);
            --position.markerTimer;
        }
    }
}

void SpawnManager::SetClosetMarker(int32_t index, LineCode text) {
    if (index < 0 || uint32_t(index) >= spawnPositions.Count())
        return;
    SpawnPosition& position = spawnPositions[uint32_t(index)];
    // A marker that is showing or dying is left alone, so repeated calls neither restart it nor
    // change its text.
    if (position.markerTimer > 0 || position.markerShown)
        return;
    position.markerTimer = kMarkerTicks;
    position.markerShown = true;
    position.markerText = text;
}

float SpawnManager::GetDefenseTargetHealthPercent(int32_t index) const {
    if (index < 0 || uint32_t(index) >= defenseTargets.Count())
        return 0.0f;
    const Entity* entity = defenseTargets[uint32_t(index)].entity.Peek();
    float fraction = 0.0f;
    // An index out of range, a missing entity and one without health all answer 0, the same as a
    // target with no health left.
    return entity != nullptr && TargetFraction(*entity, fraction) ? fraction * 100.0f : 0.0f;
}

float SpawnManager::GetDefenseHealthFraction() const {
    // An empty list answers 0 before the retired health is looked at.
    if (defenseTargets.IsEmpty())
        return 0.0f;
    const RulesDamageable& damageable = GetRulesDamageable();
    float health = 0.0f;
    float maximum = 0.0f;
    for (const DefenseTarget& target : defenseTargets) {
        const Entity* entity = target.entity.Peek();
        if (entity == nullptr || !damageable.HasDamageable(*entity))
            continue;
        // Health and maximum are summed apart, so large targets weigh more: 50 of 100 and 300 of
        // 300 give 350 / 400 = 0.875, not the mean of 0.75.
        health += damageable.GetHealth(*entity);
        maximum += damageable.GetMaxHealth(*entity);
    }
    // Retired entries stay in both sums, so the fraction does not jump when a target leaves the
    // list and its health is kept here.
    for (const RetiredHealth& retired : retiredTargetHealth) {
        health += retired.health;
        maximum += retired.maximum;
    }
    return maximum > 0.0f ? health / maximum : 0.0f;
}

Name SpawnManager::GetDestroyedDefenseTargetName() const {
    // Relies on the flag set by CheckDefenseTargets. The name is stored in the target, so it can
    // be answered even after the entity is gone.
    for (const DefenseTarget& target : defenseTargets)
        if (target.destroyed)
            return target.name;
    return Name();
}

void SpawnManager::SetTutorialTarget(Entity* entity) {
    // Replaces the whole list, so the tutorial has one target at a time, at index 0.
    defenseTargets.Clear();
    DefenseTarget target;
    target.name = Name::Intern(kTutorialTargetName);
    target.entity.Set(entity);
    defenseTargets.PushBack(std::move(target));
}

void SpawnManager::AddTutorialSpawner(Entity* closet) {
    SpawnPosition position;
    position.closet.Set(closet);
    // The new position goes to the end, so indices already handed to SetClosetMarker or OpenCloset
    // keep their meaning.
    spawnPositions.PushBack(std::move(position));
}

void SpawnManager::OpenCloset(int32_t index) {
    if (index < 0 || uint32_t(index) >= spawnPositions.Count())
        return;
    Entity* closet = spawnPositions[uint32_t(index)].closet.Get();
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    // Only a closet with a ground turret is animated; for others the call does nothing.
    if (closet != nullptr && seams.HasGroundTurret(*closet))
        seams.StartAttackAnim(*closet);
}

}  // namespace Yx
