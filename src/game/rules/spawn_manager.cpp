// SpawnManager: the states, the tick and the spawn events. The wave choice
// is in spawn_wave_choice.cpp, the spawning in spawn_enemies.cpp, the
// defense targets and the markers in spawn_defense_targets.cpp.
#include "game/rules/spawn_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "animation/locomotion/co_locomotion_character.h"
#include "audio/audio_manager.h"
#include "audio/music_player.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "effects/effect_manager.h"
#include "game/rules/game_settings.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/spawn_event.h"
#include "game/rules/spawn_manager_internal.h"
#include "game/rules/spawn_messages.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "physics/world/kit_physics_world.h"
#include "resources/rs_clump.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// The static cues' names (StaticSoundCue).
constexpr char kCueDefeat[] = "InGameUI/Combat/Defeat";
constexpr char kCueVictory[] = "InGameUI/Combat/Victory";

// Seconds of the closet states' waits.
constexpr float kClosetWait = 3.0f;
// This wait starts once all closets have closed. It lets the next wave come while enemies still
// live, except after the last wave, which waits for the field to be empty.
constexpr float kWaveEndSeconds = 45.0f;
constexpr int32_t kCalmChatterTicks = 45;
// The closets' countdowns (ticks): placing, opening, closing (plus 60).
constexpr uint32_t kPlaceSpread = 60;
constexpr uint32_t kOpenSpread = 30;
constexpr uint32_t kCloseSpread = 30;
// Added to a draw of 0 to 29, this gives countdowns of 60 to 89. A closet acts when its countdown
// drops below zero, so it closes on the 61st to 90th tick of the wave end state.
constexpr int32_t kCloseBase = 60;

constexpr const char kMusicLongWave[] = "LongWave";
constexpr const char kMusicPostWave[] = "PostWave";
constexpr const char kMusicPreWave[] = "PreWave";
constexpr const char kMusicWave[] = "Wave";

Entity* FindLevelEntity(const Name& name) { return SpawnEvent::FindNamedEntity(name); }

}  // namespace

SpawnManager::SpawnManager(VantorRules* rules) : m_rules(rules) {}

void SpawnManager::PlayCue2D(const SoundCue& cue) {
    if (AudioManager* audio = AudioManager::Get())
        audio->PlaySound(cue);
}

SpawnManager::~SpawnManager() {
    delete m_clump;
    delete m_currentEvent;
}

// ---- Set-up.

void SpawnManager::SetAttributes(const SpawnManagerAttributesRef& attributes) {
    m_attributes = attributes;
    // The old instance is held until the new one has its reference and its prefetch, then deleted.
    // On the first call it is null and the delete does nothing.
    RsClumpInstance* previous = m_clump;
    m_clump = RsClumpInstance::Create(attributes);
    if (m_clump != nullptr) {
        m_clump->AddRef(1);
        m_clump->Prefetch(1);
    }
    delete previous;
}

const SpawnManagerAttributes* SpawnManager::Attributes() const {
    return m_attributes.IsValid() ? m_attributes.Get() : nullptr;
}

// Sets waveCount to 0 and empties eventWaveRanges, so both must be filled in after this runs. With
// a wave count of 0, the first wave takes the final intensity and leads straight to victory. The
// state, enemyCount and overrideIntensity are left as they are.
void SpawnManager::ResetWaves() {
    waveCount = 0;
    currentWave = 1;
    calmChatterCountdown = -1;
    // Starts as true so that a calm reached before any spawning does not announce a finished wave.
    // Entering the spawning state clears it.
    waveCompleteShown = true;
    firstSpawnAnnounced = false;
    stateTimer = 0.0f;
    // While this is above 0 it wins over the attributes' defaultCalmDuration when a calm begins.
    // Set it to 0 or less to get the default.
    postWaveDelay = 10.0f;
    victoryCuePlayed = false;
    majorEventCursor = 0;
    chosenIndex = -1;
    chosenDefinition = -1;
    previousRepeatGroup = -1;
    intensity = 0.0f;
    majorEventCountdown = -1;
    eventWaveRanges.Clear();
    paused = false;
    enabled = true;
    eventsAllowed = true;
}

void SpawnManager::Initialize() {
    ResetWaves();
    missileIndex = 0;
    flavorEventTimer = SimRandom().FloatInRange(kFlavorIntervalMin, kFlavorIntervalMax);
    DeleteEvent();
}

// Takes the current defense targets out of play without destroying them, then starts the wave
// count afresh. A target whose entity is gone or has no damageable adds no retired health, so
// indices into retiredTargetHealth need not match the old target list. Unlike Initialize, this
// leaves missileIndex, the flavor timer and a running event alone.
void SpawnManager::ReInitializeForSubMission() {
    ReleaseClosets();
    RulesDamageable& damageable = GetRulesDamageable();
    for (DefenseTarget& target : defenseTargets) {
        Entity* entity = target.entity.Get();
        if (entity == nullptr || !damageable.HasDamageable(*entity))
            continue;
        // The count is raised by one, not set, so that invulnerability already counted on the
        // entity is kept.
        damageable.SetInvulnerableCount(*entity, damageable.GetInvulnerableCount(*entity) + 1);
        damageable.SetOffLimits(*entity, true);
        retiredTargetHealth.PushBack(RetiredHealth{damageable.GetHealth(*entity), damageable.GetMaxHealth(*entity)});
    }
    defenseTargets.Clear();
    ResetWaves();
}

// A closet with a ground turret is told to retract, while other closets are destroyed at once. The
// list itself stays, so a caller that wants it empty must clear it afterwards.
void SpawnManager::ReleaseClosets() {
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    for (SpawnPosition& position : spawnPositions) {
        Entity* closet = position.closet.Get();
        if (closet == nullptr)
            continue;
        if (seams.HasGroundTurret(*closet))
            seams.Retract(*closet);
        else
            closet->Destroy();
    }
}

// The closets must be released before the list is cleared, because its handles are the way to
// reach them.
void SpawnManager::BuildSpawnPositions() {
    ReleaseClosets();
    spawnPositions.Clear();
    if (const SpawnManagerAttributes* attributes = Attributes()) {
        for (const Array<Name>& group : attributes->spawnPositionGroups) {
            for (const Name& name : group) {
                // A name found in several groups is listed once, at its first place: groups {A, B}
                // and {B, C} give A, B, C. Names without a level entity are left out, so a list
                // index is not an index into the groups. The order matters because the closet
                // countdowns are drawn from SimRandom in list order.
                const bool listed = std::any_of(spawnPositions.begin(), spawnPositions.end(),
                                                [&](const SpawnPosition& p) { return p.name == name; });
                Entity* entity = listed ? nullptr : FindLevelEntity(name);
                if (entity == nullptr)
                    continue;
                SpawnPosition position;
                position.name = name;
                position.marker.Set(entity);
                spawnPositions.PushBack(std::move(position));
            }
        }
    }
    if (spawnPositions.IsEmpty())
        enabled = false;
}

// Drops the handles without calling ReleaseClosets, so closets are neither retracted nor destroyed
// here.
void SpawnManager::ReleaseEntities() {
    spawnPositions.Clear();
    defenseTargets.Clear();
    DeleteEvent();
}

void SpawnManager::SetDefenseConfiguration() {
    configuration = kConfig_Defense;
    BuildSpawnPositions();
    BuildDefenseTargets();
    ActivateDefenseTargets();
    SetState(kState_OpeningCalm);
}

// ---- Players and intensity.

int32_t SpawnManager::PlayerScaleCount() const { return std::max(GetNumSessionPlayers(), 1); }

bool SpawnManager::RulesInLastAct() const { return m_rules != nullptr && m_rules->IsInLastAct(); }

// Intensity moves in a straight line from the initial towards the final maximum. With maxima of
// 100 and 300, a per-player scale of 0.5 and three players, the scale is 2 and the limits are 200
// and 600, so wave 2 of 4 gets 400. Wave 1 of 4 is already a quarter of the way, at 300, and the
// last wave gets exactly the final value.
float SpawnManager::ComputeWaveIntensity() const {
    // The override is used as it stands: it is not scaled by the player count and works even
    // without attributes.
    if (overrideIntensity > 0.0f)
        return overrideIntensity;
    const SpawnManagerAttributes* attributes = Attributes();
    if (attributes == nullptr)
        return 0.0f;
    const float scale = 1.0f + attributes->perPlayerIntensityScale * float(PlayerScaleCount() - 1);
    const float initial = attributes->maxIntensityInitial * scale;
    const float final = attributes->maxIntensityFinal * scale;
    // A wave count of 0 or less takes the final intensity.
    const float progress = waveCount > 0 ? float(currentWave) / float(waveCount) : 1.0f;
    return initial + (final - initial) * progress;
}

float SpawnManager::GetIntensityRatio() const {
    const SpawnManagerAttributes* attributes = Attributes();
    if (attributes == nullptr)
        return -1.0f;
    const float final =
        attributes->maxIntensityFinal * (1.0f + attributes->perPlayerIntensityScale * float(PlayerScaleCount() - 1));
    // The ratio can exceed 1 when overrideIntensity is above the scaled final maximum. It reads 0
    // during a calm, since entering one clears intensity.
    return final > 0.0f ? intensity / final : 0.0f;
}

void SpawnManager::ReportDataError(uint32_t bit, const char* format, int32_t value) {
    if ((m_reportedErrors & bit) != 0)
        return;
    // The bit stays set until the next wave start clears the mask. The format text is printed
    // through %s, so conversion marks inside it are not expanded; value follows it in brackets.
    m_reportedErrors |= bit;
    const char* name = m_attributes.GetName();
    Trace::Printf(TT_Gameplay, TL_Error, "SpawnManager '%s', wave %d: %s (%d)", name != nullptr ? name : "",
                  currentWave, format, value);
}

// ---- States.

void SpawnManager::SetState(int32_t newState) {
    // The state is stored first because EnterState switches on it. Setting the current state again
    // runs its entry steps again, with fresh timers and draws.
    state = newState;
    EnterState();
}

void SpawnManager::EnterState() {
    const SpawnManagerAttributes* attributes = Attributes();
    // Without attributes the state number still changes, but its timers and countdowns keep their
    // old values.
    if (attributes == nullptr)
        return;
    RandomGenerator& random = SimRandom();
    switch (state) {
        case kState_OpeningCalm:
            stateTimer = attributes->calmDurationBeginning;
            break;
        case kState_PlacingClosets:
            stateTimer = kClosetWait;
            for (SpawnPosition& position : spawnPositions) {
                position.countdown = int32_t(random.Next() % kPlaceSpread);
                position.done = false;
            }
            break;
        case kState_Calm: {
            stateTimer = postWaveDelay > 0.0f ? postWaveDelay : attributes->defaultCalmDuration;
            // Below this mark Tick asks for the music before the wave. A calm of 10 seconds gives
            // 5.
            halfCalm = stateTimer * 0.5f;
            intensity = 0.0f;
            // Enemies left from the last wave select the long-wave music. The spawning state then
            // keeps it instead of changing to the normal wave music.
            MusicPlayer::Get().GotoState(enemyCount > 0 ? kMusicLongWave : kMusicPostWave);
            break;
        }
        case kState_WaveStart:
            // Cleared before ChooseWave, so that errors met while choosing this wave are logged
            // even if an earlier wave had them too.
            m_reportedErrors = 0;
            intensity = ComputeWaveIntensity();
            ChooseWave(*attributes);
            stateTimer = kClosetWait;
            // Positions the wave will not use get a countdown as well, which keeps the number of
            // draws equal to the length of the list. CountClosetsDown skips the unused ones later.
            for (SpawnPosition& position : spawnPositions) {
                position.countdown = int32_t(random.Next() % kOpenSpread);
                position.done = false;
            }
            break;
        case kState_Spawning: {
            RollMajorEvent();
            calmChatterCountdown = kCalmChatterTicks;
            waveCompleteShown = false;
            if (OxilHud* hud = OxilHud::GetLocal())
                hud->SetWave(currentWave, waveCount, RulesInLastAct() && currentWave == waveCount);
            // The chosen index may be -1 or outside the list; the wave then starts without its HUD
            // sound.
            const bool defined =
                chosenDefinition >= 0 && uint32_t(chosenDefinition) < attributes->waveDefinitions.Count();
            if (defined)
                if (AudioManager* audio = AudioManager::Get())
                    audio->PlaySound(attributes->waveDefinitions[uint32_t(chosenDefinition)].hudSound);
            MusicPlayer& music = MusicPlayer::Get();
            if (!music.IsCurrentState(kMusicLongWave))
                music.GotoState(kMusicWave);
            break;
        }
        case kState_WaveEnd:
            stateTimer = kWaveEndSeconds;
            for (SpawnPosition& position : spawnPositions) {
                position.countdown = int32_t(random.Next() % kCloseSpread) + kCloseBase;
                position.done = false;
            }
            break;
        case kState_Victory:
            // No timer is set here. TickWaveEnd sets stateTimer after it enters this state.
            victoryCuePlayed = false;
            MusicPlayer::Get().GotoState(kMusicPostWave);
            break;
        case kState_Defeat:
            PlayCue2D(StaticSoundCue<kCueDefeat>());
            break;
        default:
            break;
    }
}

// Runs once on entry to spawning and starts at most one countdown. For a range of waves 2 to 4 the
// chance is 1/3 in wave 2, 1/2 in wave 3 and 1 in wave 4, so a range rolled in each of its waves
// fires by its last one, with equal odds for every wave.
void SpawnManager::RollMajorEvent() {
    for (uint32_t i = 0; i < eventWaveRanges.Count(); ++i) {
        const SpawnEventWaveRange range = eventWaveRanges[i];
        if (currentWave < range.firstWave || currentWave > range.lastWave)
            continue;
        // The subtraction is done in 64 bits so that extreme wave numbers cannot overflow.
        const float p = 1.0f / float(int64_t(range.lastWave) - int64_t(currentWave) + 1);
        const float x = RandomGenerator::UnitFloatFromDraw(SimRandom().Next());
        if (!(x <= p))
            continue;
        // An empty or reversed delay range takes minDelay without a second draw, so the number of
        // draws depends on the data.
        if (range.maxDelay <= range.minDelay) {
            majorEventCountdown = range.minDelay;
        } else {
            const uint32_t span = uint32_t(int64_t(range.maxDelay) - int64_t(range.minDelay));
            // The upper bound is excluded: delays of 60 and 90 give 60 to 89 ticks.
            const int64_t delay = int64_t(range.minDelay) + int64_t(SimRandom().Next() % span);
            majorEventCountdown = int32_t(std::min<int64_t>(delay, std::numeric_limits<int32_t>::max()));
        }
        // Removing the range makes it fire once. The loop must end here, since the removal shifts
        // the later entries.
        eventWaveRanges.RemoveAt(i);
        return;
    }
}

// ---- The tick.

bool SpawnManager::CountClosetsDown(bool onlyUsed) {
    // Stays true when the last open countdown runs out in this very pass, and also for an empty
    // list or one whose positions are all skipped. A countdown of 0 acts on the first pass.
    bool all = true;
    for (SpawnPosition& position : spawnPositions) {
        if ((onlyUsed && !position.used) || position.done)
            continue;
        if (--position.countdown < 0) {
            ClosetAction(position);
            position.done = true;
        } else {
            all = false;
        }
    }
    return all;
}

// The current state selects the action: placing creates the closet, a wave start opens it, and
// otherwise it closes. The caller marks the position done even when nothing could be created.
void SpawnManager::ClosetAction(SpawnPosition& position) {
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    if (state == kState_PlacingClosets) {
        Entity* marker = position.marker.Get();
        CoTransform* transform = marker != nullptr ? marker->GetCoTransform() : nullptr;
        if (transform == nullptr)
            return;
        position.position = transform->GetAbsPosition();
        position.orientation = transform->GetAbsOrientation();
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        if (IsSyncTraced(game)) {
            String line;
            AppendPositionHex(line, position.position);
            WriteSyncTraceLine(game, "MonClosPos", line.CStr());
        }
        const GameSettings* settings = m_rules != nullptr ? m_rules->GetGameSettings() : nullptr;
        Entity* closet = settings != nullptr
                             ? SpawnCreate(settings->monsterClosetProto.Get(), position.position, position.orientation)
                             : nullptr;
        position.closet.Set(closet);
        return;
    }
    Entity* closet = position.closet.Get();
    if (closet == nullptr || !seams.HasGroundTurret(*closet))
        return;
    if (state == kState_WaveStart)
        seams.StartAttackAnim(*closet);
    else
        seams.StopAttackAnim(*closet);
}

bool SpawnManager::AnyRemaining() const {
    return std::any_of(runners.begin(), runners.end(), [](const SubWaveRunner& r) { return r.remaining > 0.0f; });
}

void SpawnManager::Tick(float dt) {
    if (Attributes() == nullptr)
        return;
    switch (state) {
        case kState_OpeningCalm:
            stateTimer -= dt;
            if (stateTimer < 0.0f)
                SetState(kState_PlacingClosets);
            break;
        case kState_PlacingClosets:
        case kState_WaveStart:
            // The wait of 3 seconds begins when the last closet has acted. Placing waits for every
            // position, a wave start just for those the wave uses.
            if (!CountClosetsDown(state == kState_WaveStart))
                break;
            stateTimer -= dt;
            // The timer keeps falling while paused, so once it is below zero, unpausing moves on
            // at the next tick. The calm state works the same way.
            if (stateTimer < 0.0f && !paused)
                SetState(state == kState_PlacingClosets ? kState_WaveStart : kState_Spawning);
            break;
        case kState_Calm: {
            stateTimer -= dt;
            MusicPlayer& music = MusicPlayer::Get();
            // The check of NextState avoids asking again on every tick while the change is pending
            // and the current state is still the old one.
            if (halfCalm > stateTimer && music.IsCurrentState(kMusicPostWave) &&
                std::strcmp(music.NextState(), kMusicPreWave) != 0)
                music.GotoState(kMusicPreWave);
            ChatterManager* chatter = m_rules != nullptr ? &m_rules->GetChatterManager() : nullptr;
            // Counts just the ticks without enemies. From 45, the line comes on the 45th such
            // tick, after which -1 disarms it until the next spawning state.
            if (calmChatterCountdown > 0 && enemyCount == 0 && --calmChatterCountdown <= 0) {
                if (chatter != nullptr)
                    chatter->OnBeginCalm();
                calmChatterCountdown = -1;
            }
            OxilHud* hud = OxilHud::GetLocal();
            if (!waveCompleteShown && enemyCount == 0) {
                waveCompleteShown = true;
                if (hud != nullptr)
                    hud->SetWaveComplete();
            }
            if (hud != nullptr)
                hud->SetMissionTimer(stateTimer, paused);
            if (stateTimer < 0.0f && !paused)
                SetState(kState_WaveStart);
            break;
        }
        case kState_Spawning:
            TickSpawning(dt);
            break;
        case kState_WaveEnd:
            TickWaveEnd(dt);
            break;
        case kState_Victory:
            TickVictory(dt);
            break;
        default:
            break;
    }
}

void SpawnManager::TickSpawning(float dt) {
    // The dereference relies on Tick having returned already when there are no attributes.
    const SpawnManagerAttributes& attributes = *Attributes();
    for (SubWaveRunner& runner : runners) {
        if (!(runner.remaining > 0.0f))
            continue;
        runner.timer -= dt;
        // At the enemy cap the timer runs on below zero, so a waiting runner spawns as soon as
        // there is room.
        if (runner.timer <= 0.0f && runner.remaining > 0.0f && enemyCount < kEnemyCap)
            SpawnForRunner(runner, attributes);
    }
    // The wave end begins when the intensity is spent, not when the enemies are dead. With no
    // runners at all this happens on the first spawning tick.
    if (!AnyRemaining())
        SetState(kState_WaveEnd);
}

void SpawnManager::TickWaveEnd(float dt) {
    if (!CountClosetsDown(false))
        return;
    stateTimer -= dt;
    // With 5 waves, wave 3 ends after 45 seconds even with enemies alive, or sooner once none are
    // left. Wave 5 fails the wave count test and so ends solely at an enemy count of zero.
    if (AnyRemaining() || !((stateTimer < 0.0f && currentWave < waveCount) || enemyCount == 0))
        return;
    if (currentWave < std::numeric_limits<int32_t>::max())
        ++currentWave;
    // In the victory state currentWave is therefore one past waveCount, unless the integer limit
    // held it back.
    if (currentWave > waveCount) {
        SetState(kState_Victory);
        stateTimer = kVictoryDelay;
        intensity = 0.0f;
        if (OxilHud* hud = OxilHud::GetLocal())
            hud->SetWaveComplete();
    } else {
        SetState(kState_Calm);
    }
}

void SpawnManager::TickVictory(float dt) {
    // One timer serves two waits: kVictoryDelay before the cue, then postFinalWaveDuration before
    // the completion message. It stops falling once it is below zero.
    if (!(stateTimer < 0.0f))
        stateTimer -= dt;
    if (!(stateTimer < 0.0f))
        return;
    if (!victoryCuePlayed) {
        stateTimer = Attributes()->postFinalWaveDuration;
        victoryCuePlayed = true;
        PlayCue2D(StaticSoundCue<kCueVictory>());
        return;
    }
    SendToPlayers([]() -> Message* { return new DefenseConfigurationCompleteMessage; }, nullptr);
}

// ---- Spawn events.

void SpawnManager::DeleteEvent() {
    if (m_currentEvent == nullptr)
        return;
    m_currentEvent->Stop();
    delete m_currentEvent;
    m_currentEvent = nullptr;
}

// Overwrites m_currentEvent, so the caller must make sure that no event is running. The clone
// holds the running event, while the resource stays as it was loaded.
void SpawnManager::StartEvent(const SpawnEventRef& ref) {
    const SpawnEvent* event = ref.IsValid() ? ref.Get() : nullptr;
    if (event == nullptr)
        return;
    m_currentEvent = event->Clone();
    if (m_currentEvent != nullptr)
        m_currentEvent->Begin();
}

void SpawnManager::BeginEvent(const char* eventName) {
    // A name from a script that names no spawn event changes nothing.
    const SpawnEventRef ref =
        eventName != nullptr && eventName[0] != '\0' ? SpawnEventRef::Resolve(eventName) : SpawnEventRef();
    if (!ref.IsValid())
        return;
    // Done after the name has resolved, so that a bad name leaves the running event untouched.
    DeleteEvent();
    StartEvent(ref);
}

// The event stays current after this. TickEvents goes on ticking it and deletes it once it reports
// that it is finished.
void SpawnManager::CleanStopEvent() {
    if (m_currentEvent != nullptr)
        m_currentEvent->CleanStop();
}

// A running event comes first, then a pending major event, then the flavor timer, and each holds
// back those after it. Clearing eventsAllowed also freezes an event that is already running.
void SpawnManager::TickEvents(float dt) {
    if (!eventsAllowed)
        return;
    if (m_currentEvent != nullptr) {
        m_currentEvent->Tick(this, dt);
        if (m_currentEvent->IsFinished(this))
            DeleteEvent();
        return;
    }
    const SpawnManagerAttributes* attributes = Attributes();
    if (attributes == nullptr)
        return;
    if (majorEventCountdown >= 0) {
        // A countdown of 0 starts the event on the next tick that gets here, and one of 60 on the
        // 61st.
        if (--majorEventCountdown < 0) {
            majorEventCountdown = -1;
            const uint32_t count = attributes->eventsMajor.Count();
            if (count == 0) {
                majorEventCursor = 0;
                return;
            }
            // The major events are taken in turn. With three in the list, cursor 2 starts the
            // third and wraps to 0. A negative cursor counts as 0 and one that is too large is
            // wrapped.
            const uint32_t cursor = majorEventCursor >= 0 ? uint32_t(majorEventCursor) % count : 0;
            majorEventCursor = int32_t((cursor + 1) % count);
            StartEvent(attributes->eventsMajor[cursor]);
        }
        return;
    }
    flavorEventTimer -= dt;
    const uint32_t flavors = attributes->eventsFlavor.Count();
    if (flavorEventTimer < 0.0f && flavors > 0) {
        RandomGenerator& random = SimRandom();
        // The event is drawn before the next interval, and this order must stay the same on all
        // peers. The new interval does not count down while the event runs.
        StartEvent(attributes->eventsFlavor[random.Next() % flavors]);
        flavorEventTimer = random.FloatInRange(kFlavorIntervalMin, kFlavorIntervalMax);
    }
}

}  // namespace Yx
