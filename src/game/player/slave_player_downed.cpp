// CoControllerSlavePlayer going down and getting up: the single-player
// flow's entrance and button-jam mini-games, the multiplayer flow's wait
// for a teammate, the revive, the get-up and the assist of a downed
// teammate. Everything runs on every peer from the lock-step pad, the Game
// world's state and its generator; the HUD and the cameras are touched only
// where LocalPlayerEntity resolves.
#include <algorithm>
#include <cmath>

#include "animation/locomotion/co_locomotion_character.h"
#include "core/math_util.h"
#include "core/name.h"
#include "core/trace.h"
#include "dialogue/chatter_manager.h"
#include "game/combat/co_damageable.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/player_messages.h"
#include "game/rules/game_rules.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/stat_list.h"
#include "game/rules/vantor_rules.h"
#include "input/input_manager.h"
#include "input/input_state.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "sim/game_enums.h"
#include "ui/oxil_hud.h"

namespace Yx {

// Takes a mech from going down to walking again. GoDown picks the flow: alone, DownedEntrance
// leads to mini-games in random order with a DownedSleep between them until miniGamesLeft is used
// up; with teammates, DownedMultiplayer waits until another mech's AssistingDownedTeammate calls
// Revive. Both flows enter through EnterDowned, which makes the mech invulnerable and marks it
// downed, and leave through Revive and GetUp, whose OnThink undoes both. The flag
// downedInMultiplayer carries the chosen flow over to GetUp.
YX_RTTI_DEFINE(TeammateDownMessage, Message)
YX_RTTI_DEFINE(AllTeammatesDownMessage, Message)

namespace {

constexpr int32_t kMDA_HelpUp = 10;
// The butt stomp plays on a layer of the same number. GetUp fades this one out.
constexpr int32_t kDownedLayer = 7;
constexpr float kDownedBlend = 0.1f;  // seconds
// The downed look dips below the aim; the forced look turns 22 degrees
// about the vertical (constants, so that every peer computes alike).
constexpr float kDownedLookDip = -0.275f;
constexpr float kDownedTurnCos = 0.92718385f;
constexpr float kDownedTurnSin = 0.37460659f;
// The whole get-up takes this long; a shorter animation is followed by a sleep for the rest.
constexpr float kGetUpDuration = 2.5f;  // seconds
constexpr float kHelpUpTicksPerSecond = 30.0f;
// The revive's heal: a share of the maximum health shrinking with each
// downing, never below the floor.
constexpr float kReviveShare = 0.55f;
constexpr float kReviveShareStep = 0.05f;
constexpr float kReviveShareFloor = 0.2f;

// Indexed by the number NextMiniGame draws, which is 0 to 3, so the table must keep exactly four
// entries.
const char* const kMiniGames[4] = {
    "CoControllerSlavePlayer::DownedMiniGameA",
    "CoControllerSlavePlayer::DownedMiniGameB",
    "CoControllerSlavePlayer::DownedMiniGameX",
    "CoControllerSlavePlayer::DownedMiniGameY",
};

// The HUD of this machine's own player, when this mech is that player's.
OxilHud* LocalHud(CoControllerSlavePlayer& controller) {
    // Null on the other players' machines and when the HUD record is of another type, so callers
    // test the result before use.
    return controller.GetLocalPlayerEntity() != nullptr ? dynamic_cast<OxilHud*>(controller.HudRecord()) : nullptr;
}

// The hook may be unset, and on other machines there is no local entity; in both cases nothing
// happens.
void LocalCamera(CoControllerSlavePlayer& controller, void (*hook)(Entity&)) {
    if (Entity* local = controller.GetLocalPlayerEntity(); local != nullptr && hook != nullptr)
        hook(*local);
}

void SetLocalAssistForced(CoControllerSlavePlayer& controller, bool forced) {
    if (Entity* local = controller.GetLocalPlayerEntity();
        local != nullptr && GetLocalPlayerHooks().setAssistForced != nullptr)
        GetLocalPlayerHooks().setAssistForced(*local, forced);
}

// The mini-games stand still outside the combat phase, after a failed mission and under rules of
// another kind.
bool MiniGamesRun() {
    const auto* rules = dynamic_cast<VantorRules*>(GameRules::Current());
    return rules != nullptr && rules->GetPhase() == VantorRules::kPhase_Combat && !rules->missionFailed;
}

bool UsingGamepad() { return InputManager::Get().IsGamepadMode(); }

// A non-finite value from data falls back to its default, logged.
void FiniteOr(float& value, float fallback, const char* name, const Entity* entity) {
    // Infinities are replaced as well as NaN; any finite value passes unchanged.
    if (std::isfinite(value))
        return;
    Trace::Printf(TT_Gameplay, TL_Warning, "%s of %s is not a number; %g is used", name,
                  entity != nullptr ? entity->CStr() : "?", double(fallback));
    // The value is repaired in place, so the same field is not reported again unless it is loaded
    // anew.
    value = fallback;
}

}  // namespace

// ---- Data.

void CoControllerSlavePlayer::SanitizeData() {
    // A pointer to member lets one loop check all the listed fields; a new float from data needs
    // only another row in the table.
    struct Default {
        float CoControllerSlavePlayer::* member;
        float value;
        const char* name;
    };
    static const Default kDefaults[] = {
        {&CoControllerSlavePlayer::buttStompExplosionTime, 0.0f, "ButtStompExplosionTime"},
        {&CoControllerSlavePlayer::buttStompCooldownTime, 2.0f, "ButtStompCooldownTime"},
        {&CoControllerSlavePlayer::dashCooldownTime, 2.0f, "DashCooldownTime"},
        {&CoControllerSlavePlayer::lockdownCooldownTime, 2.0f, "LockdownCooldownTime"},
        {&CoControllerSlavePlayer::lockdownArmorMultiplier, 2.0f, "LockdownArmorMultiplier"},
        {&CoControllerSlavePlayer::lockdownReloadMultiplier, 1.0f, "LockdownReloadMultiplier"},
        {&CoControllerSlavePlayer::runSpeedMultiplier, 1.5f, "RunSpeedMultiplier"},
        {&CoControllerSlavePlayer::miniGameBaseJamAmount, 5.0f, "MiniGameBaseJamAmount"},
        {&CoControllerSlavePlayer::miniGameMaxJamAmount, 10.0f, "MiniGameMaxJamAmount"},
    };
    for (const Default& entry : kDefaults)
        FiniteOr(this->*entry.member, entry.value, entry.name, GetEntity());
}

// The default of 2.0 is repeated as the fallback in OnEnter, so the two should be changed
// together.
const AttributeList& CoControllerSlavePlayer::DownedEntrance::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DownedEntrance, BaseState>([](AttributeDeclarer<DownedEntrance>& d) {
        d.Member("DownedEntranceDuration", &DownedEntrance::downedEntranceDuration)
            .SetDefault(Any::MakeFloat(2.0f));
    });
}

// As above, the default of 1.0 appears again as the fallback in OnEnter.
const AttributeList& CoControllerSlavePlayer::DownedSleep::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DownedSleep, BaseState>([](AttributeDeclarer<DownedSleep>& d) {
        d.Member("SleepDuration", &DownedSleep::sleepDuration).SetDefault(Any::MakeFloat(1.0f));
    });
}

// ---- Shared.

bool CoControllerSlavePlayer::UsesMultiplayerDownedFlow() const {
    // The rules' lock-step count: the session's table reaches peers in
    // different ticks.
    const GameRules* rules = GameRules::Current();
    // The flag alone is enough, also without rules, so a single player can be sent through the
    // multiplayer flow.
    return (rules != nullptr && rules->ActivePlayerCount() > 1) || alwaysMultiplayerDowned;
}

void CoControllerSlavePlayer::CountMatchStat(const char* name) {
    GameRules* rules = GameRules::Current();
    int32_t player = -1;
    // An entity that belongs to no player of the current rules is not counted.
    if (rules == nullptr || !rules->GetPlayerIndex(player, GetEntity()))
        return;
    const Name stat = Name::Intern(name);
    // Stays 0 when the player has no table or the statistic is new, so the first count writes 1.
    uint32_t value = 0;
    if (const StatTable* table = PlayerStats(player))
        table->Get(stat, value);
    SetPlayerStat(player, stat, value + 1);
}

void CoControllerSlavePlayer::GoDown() {
    PlayAtMech(mechDownedSound);
    OxilHud* hud = LocalHud(*this);
    // Decided once and used for both the HUD and the state, so the two always show the same flow.
    const bool multiplayer = UsesMultiplayerDownedFlow();
    if (hud != nullptr)
        hud->SetDownedShown(true, multiplayer);
    SwitchToState(multiplayer ? "CoControllerSlavePlayer::DownedMultiplayer" : "CoControllerSlavePlayer::DownedEntrance");
}

void CoControllerSlavePlayer::EnterDowned(bool multiplayer) {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // A mech downed in Lockdown left it without LockdownExit; its armour and
    // reload amounts went with Lockdown's exit, and it must not come back
    // locked down.
    lockedDown = false;
    if (CoDamageable* damageable = CoDamageable::Of(entity)) {
        // A count and not a flag, so that other reasons for invulnerability can overlap with this
        // one. GetUp::OnThink takes away the one added here.
        ++damageable->invulnerableCount;
        damageable->downed = true;
    }
    // In the single-player flow the look is forced later, so the camera ability goes at once. The
    // multiplayer flow keeps it until DownedMultiplayer::OnExit.
    if (!multiplayer)
        abilities &= ~kPA_Camera;
    PlayerMechSeams& mech = GetPlayerMechSeams();
    // Ends the fire of each fitted weapon, so that none goes on shooting from the downed mech.
    for (int32_t slot = kSLOT_LeftShoulder1; slot <= kSLOT_RightArm3; ++slot)
        if (Entity* weapon = mech.SlotEntity(*entity, slot); weapon != nullptr && mech.HasWeapon(*weapon))
            mech.EndFire(*weapon);
    // The clip stays on its layer through all the downed states; GetUp fades it.
    if (CoLocomotionCharacter* character = CoLocomotionCharacter::Of(entity);
        character != nullptr && character->HasMechAnimation(CoLocomotionCharacter::kMechAnim_Downed))
        character->AddClipNode(CoLocomotionCharacter::kMechAnim_Downed, kDownedLayer, kDownedBlend, kDownedBlend,
                               character->MechAnimationLoops(CoLocomotionCharacter::kMechAnim_Downed));
    if (mech.HasMech(*entity))
        mech.DriverMechStateChanged(*entity, 1);

    GameRules* rules = GameRules::Current();
    // Without rules the count is 0, so neither loop below runs and the rules pointer is not
    // followed.
    const int32_t players = rules != nullptr ? int32_t(rules->PlayerCount()) : 0;
    ChatterManager* chatter = GetMissionRulesServices().Chatter();
    // Holds until a standing teammate is found. A player whose entity has no simulated controller
    // does not count as standing.
    bool allDown = true;
    for (int32_t i = 0; i < players; ++i) {
        Entity* other = rules->GetPlayerEntity(i);
        // The mech itself is passed over: it needs no word of its own downing and must not weigh
        // in the question whether the others stand.
        if (other == nullptr || other == entity)
            continue;
        if (const CoControllerSlavePlayer* teammate = Of(other); teammate != nullptr && !teammate->IsDowned())
            allDown = false;
        if (chatter != nullptr)
            chatter->QueuePairEvent(kCET_PlayerDown, entity, other, 0);
        SendMessage(new TeammateDownMessage(), other);
    }
    // A lone player in the single-player flow gets no message, since the mini-games can still
    // bring the mech up. In the multiplayer flow the message is sent even to a lone player.
    if (allDown && (multiplayer || (rules != nullptr && rules->ActivePlayerCount() > 1)))
        for (int32_t i = 0; i < players; ++i)
            if (Entity* player = rules->GetPlayerEntity(i))
                SendMessage(new AllTeammatesDownMessage(), player);
    // GetUp::OnThink sets this back.
    if (multiplayer)
        weaponsFollowAim = false;
    throwState = kThrow_Busy;
    EndLocalZoom();
    CountMatchStat("TimesDowned");
}

void CoControllerSlavePlayer::NextMiniGame() {
    Entity* entity = GetEntity();
    EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    if (world == nullptr)
        return;
    lastActiveTick = int32_t(world->ElapsedTicks());
    // Once all four have been played the list starts over. Without this the loop below would never
    // find an unused number and never end.
    if (playedMiniGames.Count() >= 4)
        playedMiniGames.Clear();
    int32_t game = 0;
    do {
        // Masking with 3 gives 0 to 3, and numbers already played are drawn again: with 0 and 2 in
        // the list, only 1 or 3 ends the loop. Each draw advances the world's generator, so the
        // list must be alike on every peer or their random numbers drift apart.
        game = int32_t(world->Random().Next() & 3u);
    } while (playedMiniGames.Find(game) >= 0);
    playedMiniGames.PushBack(game);
    SwitchToState(kMiniGames[game]);
}

void CoControllerSlavePlayer::Revive() {
    // Ignores a mech that is not down, so the assist can call this without asking first.
    if (!IsDowned())
        return;
    Entity* entity = GetEntity();
    // DownedEntrance has already counted the current downing, so the first one heals 0.55 - 0.05 =
    // 0.5 of the maximum health. The share reaches the floor of 0.2 at the seventh and stays
    // there.
    if (CoDamageable* damageable = CoDamageable::Of(entity))
        damageable->Heal(damageable->GetMaxHealth() *
                             std::max(kReviveShareFloor, kReviveShare - kReviveShareStep * float(timesDowned)),
                         true);
    if (entity != nullptr && entity->GetWorld() != nullptr)
        lastActiveTick = int32_t(entity->GetWorld()->ElapsedTicks());
    PlayAtMech(mechGetUpSound);
    SwitchToState("CoControllerSlavePlayer::GetUp");
}

// ---- DownedEntrance.

void CoControllerSlavePlayer::DownedEntrance::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // The duration belongs to the state and not to the controller, so SanitizeData does not cover
    // it and it is checked on each entry.
    FiniteOr(downedEntranceDuration, 2.0f, "DownedEntranceDuration", controller->GetEntity());
    controller->EnterDowned(false);
    controller->miniGamesLeft = controller->numMiniGamesWhenDowned;
    controller->playedMiniGames.Clear();
    // Counted before the first mini-game, which takes its decay and length from this number, as
    // Revive takes its heal.
    ++controller->timesDowned;
    entrancePaused = false;
    // The entrance has two parts: this pause, after which OnThink turns the camera, and then the
    // rest of the duration.
    SetStateAction(*this, new SleepAction(entranceFirstPause));
    controller->downedInMultiplayer = false;
}

void CoControllerSlavePlayer::DownedEntrance::OnThink(float) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // The second pass: the camera has been turned and the rest slept out, so the first mini-game
    // begins.
    if (entrancePaused) {
        controller->NextMiniGame();
        return;
    }
    LocalCamera(*controller, GetLocalPlayerHooks().applyChassisDownedCamera);
    SetLocalAssistForced(*controller, true);
    const vec3& aim = controller->aimDirection;
    // Keeps the aim's heading but replaces its height. An aim of (0, 0.1, 1) becomes (0, -0.275,
    // 1) and, normalised, about (0, -0.265, 0.964).
    vec3 look(aim.x, kDownedLookDip, aim.z);
    look.Normalize();
    // Kept for GetUp, which looks in the opposite direction.
    controller->downedLookDirection = look;
    // The aim is flattened and normalised before the turn, so the forced look is level however
    // steep the aim was.
    vec3 level(aim.x, 0.0f, aim.z);
    level.Normalize();
    controller->forcedLook = true;
    controller->forcedLookFromScript = false;
    // A turn about the vertical axis: a level look of (0, 0, 1) becomes about (0.375, 0, 0.927).
    controller->forcedLookDirection = vec3(level.x * kDownedTurnCos + level.z * kDownedTurnSin, 0.0f,
                                           level.z * kDownedTurnCos - level.x * kDownedTurnSin);
    entrancePaused = true;
    // If the first pause already takes up the whole duration, no sleep is added and the mini-game
    // starts within this same pass.
    const float rest = downedEntranceDuration - entranceFirstPause;
    if (rest > 0.0f)
        SetStateAction(*this, new SleepAction(rest));
    else
        controller->NextMiniGame();
}

// ---- DownedSleep.

void CoControllerSlavePlayer::DownedSleep::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    FiniteOr(sleepDuration, 1.0f, "SleepDuration", controller != nullptr ? controller->GetEntity() : nullptr);
    SetStateAction(*this, new SleepAction(sleepDuration));
}

// The pause is over and the next mini-game is drawn; Tick sends the mech here only while games are
// left.
void CoControllerSlavePlayer::DownedSleep::OnThink(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        controller->NextMiniGame();
}

// ---- The mini-games.

void CoControllerSlavePlayer::DownedMiniGame::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // The button comes from the mini-game at hand, as does the pilot's animation below; everything
    // else is common to the four.
    button = GameButton();
    progress = 0.0f;
    maxProgress = 10.0f;
    const float times = float(controller->timesDowned);
    // The loss of progress per second grows with the downings: 4 at the first, then 5, since 2 + 4
    // = 6 is capped.
    decay = std::min(2.0f + 2.0f * times, 5.0f);
    const float base = controller->miniGameBaseJamAmount;
    // Grows with each downing up to the maximum. With a base of 5 and a maximum of 10, the first
    // downing gives 7.5 and the second 10.
    remaining = std::min(base + times * base * 0.5f, controller->miniGameMaxJamAmount);
    progressPerPress = 2.0f;
    controller->PlayPilotAnim(PilotAnimation(), 2, 1);
}

void CoControllerSlavePlayer::DownedMiniGame::HandleInput(const ControllerState& input) {
    // The range check guards the array index. Only a fresh press counts, so holding the button
    // gains nothing. Progress may pass its maximum here; Tick clamps it.
    if (button >= 0 && button < int32_t(kButtonCount) && input.pressed[button])
        progress += progressPerPress;
}

void CoControllerSlavePlayer::DownedMiniGame::Tick(float dt) {
    CoControllerSlavePlayer* controller = Controller();
    // Returning here freezes both the progress and the remaining amount, so no time is lost while
    // the mini-games do not run.
    if (controller == nullptr || !MiniGamesRun())
        return;
    if (auto* hud = dynamic_cast<OxilHud*>(controller->HudRecord()))
        hud->SetMiniGamePrompt(button, true, UsingGamepad());
    Entity* entity = controller->GetEntity();
    PlayerMechSeams& mech = GetPlayerMechSeams();
    // The pilot moves faster the better it goes, from speed 1 without progress to 3 at full:
    // progress 5 of 10 gives 2.
    if (entity != nullptr && mech.HasMech(*entity))
        mech.SetDriverAnimSpeed(*entity, progress / maxProgress * 2.0f + 1.0f);
    progress = std::clamp(progress - decay * dt, 0.0f, maxProgress);
    // The amount runs down by itself and faster with progress. From 7.5 it takes 7.5 seconds
    // without a press, but 1.5 seconds if progress holds at 4, so the game cannot be lost, only
    // drawn out.
    remaining -= dt + progress * dt;
    if (!(remaining < 0.0f))
        return;
    // Counted down only when a game is finished. While some are left the mech rests before the
    // next; after the last it gets up.
    --controller->miniGamesLeft;
    if (controller->miniGamesLeft > 0)
        controller->SwitchToState("CoControllerSlavePlayer::DownedSleep");
    else
        controller->Revive();
}

void CoControllerSlavePlayer::DownedMiniGame::OnExit() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // Ends the pilot's animation, and the call below clears the prompt, where -1 names no button.
    controller->PilotGoIdle(0);
    if (auto* hud = dynamic_cast<OxilHud*>(controller->HudRecord()))
        hud->SetMiniGamePrompt(-1, false, UsingGamepad());
}

// ---- DownedMultiplayer.

void CoControllerSlavePlayer::DownedMultiplayer::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->EnterDowned(true);
    LocalCamera(*controller, GetLocalPlayerHooks().applyMultiplayerDownedCamera);
    if (OxilHud* hud = LocalHud(*controller)) {
        // Both panels are turned off while the player waits; OnExit turns them on again.
        hud->SetPanelFlag(0, false);
        hud->SetPanelFlag(1, false);
    }
    // Tells GetUp which downed camera to release and that there is no forced look to turn back.
    controller->downedInMultiplayer = true;
}

void CoControllerSlavePlayer::DownedMultiplayer::Tick(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        controller->LookAlongAim();
}

void CoControllerSlavePlayer::DownedMultiplayer::OnExit() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    if (OxilHud* hud = LocalHud(*controller)) {
        hud->SetPanelFlag(0, true);
        hud->SetPanelFlag(1, true);
    }
    // The player could look around while waiting. The camera ability goes now for the length of
    // the get-up, and GetUp::OnThink gives it back.
    controller->abilities &= ~kPA_Camera;
}

// ---- GetUp.

void CoControllerSlavePlayer::GetUp::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    Entity* entity = controller != nullptr ? controller->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    if (CoLocomotionCharacter* character = CoLocomotionCharacter::Of(entity);
        character != nullptr && character->HasBlendLayer(kDownedLayer))
        character->FadeOutLayer(kDownedLayer, kDownedBlend);
    PlayerMechSeams& mech = GetPlayerMechSeams();
    if (mech.HasMech(*entity))
        mech.DriverMechStateChanged(*entity, 0);
    // Length 0 means that no animation was started, and so no action either; the end of this
    // method handles that case.
    const float length = controller->PlayMechAnimation(*this, CoLocomotionCharacter::kMechAnim_GetUp);
    if (Entity* local = controller->GetLocalPlayerEntity()) {
        if (GetLocalPlayerHooks().releaseDownedCamera != nullptr)
            GetLocalPlayerHooks().releaseDownedCamera(*local, controller->downedInMultiplayer);
        if (OxilHud* hud = LocalHud(*controller))
            hud->SetDownedShown(false, false);
    }
    // Only the single-player flow stored a downed look. Its opposite is forced here until OnThink
    // releases it; after the multiplayer flow that vector could be stale.
    if (!controller->downedInMultiplayer) {
        controller->forcedLook = true;
        controller->forcedLookFromScript = false;
        controller->forcedLookDirection = -controller->downedLookDirection;
    }
    getUpDuration = kGetUpDuration;
    // Fills the get-up to its full 2.5 seconds: a clip of 1.8 leaves a sleep of 0.7. Without a
    // clip the sleep is the only action. With one it is added to the root directly, because
    // SetStateAction would abort the animation just started.
    const float rest = getUpDuration - length;
    if (length <= 0.0f)
        SetStateAction(*this, new SleepAction(std::max(rest, 0.0f)));
    else if (rest > 0.0f)
        GetRootAction()->AddChild(new SleepAction(rest));
}

void CoControllerSlavePlayer::GetUp::OnThink(float) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    SetLocalAssistForced(*controller, false);
    // Returned in both flows, since each has taken the camera ability away by now.
    controller->abilities |= kPA_Camera;
    controller->forcedLook = false;
    if (CoDamageable* damageable = CoDamageable::Of(controller->GetEntity())) {
        damageable->downed = false;
        // Takes away only the one that EnterDowned added, so other reasons for invulnerability
        // stay in force; the count never falls below 0.
        damageable->invulnerableCount = std::max(0, damageable->invulnerableCount - 1);
    }
    controller->weaponsFollowAim = true;
    controller->SwitchToState("CoControllerSlavePlayer::Moving");
}

// ---- AssistingDownedTeammate.

void CoControllerSlavePlayer::AssistingDownedTeammate::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // Reset before the target is checked. If the teammate is already gone, the first Tick then
    // finds nobody to revive and marks the attempt as done.
    ticksToRevive = 0;
    revived = false;
    if (controller->assistTarget.Get() == nullptr)
        return;
    const float length = controller->PlayMechAnimation(*this, CoLocomotionCharacter::kMechAnim_HelpUp);
    // The teammate rises about halfway through the animation: 3.0 seconds are 90 ticks, halved to
    // 45.
    ticksToRevive = FloatToInt32Saturating(length * kHelpUpTicksPerSecond) / 2;
    controller->NotifyAbilityUsed(0.0f, kPA_AssistTeammate);
    controller->PlayPilotAnim(kMDA_HelpUp, 1, 0);
}

void CoControllerSlavePlayer::AssistingDownedTeammate::Tick(float) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr || revived)
        return;
    // The revive comes on the tick that takes the count below 0, so a count of 45 is followed by
    // the revive on the 46th tick.
    if (--ticksToRevive >= 0)
        return;
    // The target is resolved again because the teammate may have left since the help began; then
    // neither the save nor the revive takes place.
    if (CoControllerSlavePlayer* teammate = Of(controller->assistTarget.Get())) {
        controller->CountMatchStat("TeammateSaves");
        teammate->Revive();
    }
    // Set whether or not a teammate was found, so there is one attempt per assist while the rest
    // of the animation plays.
    revived = true;
}

void CoControllerSlavePlayer::AssistingDownedTeammate::OnThink(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        controller->SwitchToState("CoControllerSlavePlayer::Moving");
}

}  // namespace Yx
