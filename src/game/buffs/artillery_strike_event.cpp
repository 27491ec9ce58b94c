/*
 * Runs a timed bombardment as a state machine: climate and sound fade over, charges appear one by
 * one at chosen spots, everything goes silent for a moment, then the charges go off in the order
 * they were placed. Tick advances the current state by m_timer, and Enter does the one-time work
 * of the next state. The steps from build-up to pause repeat for each wave before the final
 * fade-out. Positions and charges share one index. Mutes, volume factors and the override climate
 * live in the audio and climate managers, so they outlast the event unless it puts them back.
 */
#include "game/buffs/artillery_strike_event.h"

#include <algorithm>

#include "audio/audio_manager.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "game/combat/co_self_destruct.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/world/kit_physics_world.h"
#include "world/climate/climate_manager.h"

namespace Yx {

YX_RTTI_DEFINE(ArtilleryStrikeEvent, SpawnEvent)

namespace {

constexpr const char* kRecord = "ArtilleryStrikeEvent";

// Declares a float setting through FiniteAttribute instead of d.Member, and returns the attribute
// so that further calls can be chained.
Attribute& ArtilleryFloat(AttributeDeclarer<ArtilleryStrikeEvent>& d, const char* name,
                          float ArtilleryStrikeEvent::*member, float value, const char* help) {
    return d.Add(new FiniteAttribute<float>(MemberOffset<ArtilleryStrikeEvent>(member), name, kRecord))
        .SetDefault(Any::MakeFloat(value))
        .SetDescription(help);
}

void Play2D(const SoundCue& cue) {
    if (AudioManager* audio = AudioManager::Get())
        audio->PlaySound(cue);
}

void SetHighpass(float cutoff, float attack) {
    if (AudioManager* audio = AudioManager::Get())
        audio->SetHighpassTarget(1.0f, cutoff, attack, 0.01f);
}

}  // namespace

const AttributeList& ArtilleryStrikeEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ArtilleryStrikeEvent, SpawnEvent>([](AttributeDeclarer<ArtilleryStrikeEvent>& d) {
        using A = ArtilleryStrikeEvent;
        d.Member("ClimateOverride", &A::climateOverride)
            .SetDescription("Climate to apply while the event is active.");
        d.Member("ChargeProto", &A::chargeProto)
            .SetDescription("Entity that is used to show the projected target position.");
        d.Member("NumChargesToSpawnPerWave", &A::numChargesToSpawnPerWave)
            .SetDefault(Any::Make(int32_t(10)))
            .SetDescription("How many bombs to explode each wave.");
        d.Member("NumWaves", &A::numWaves)
            .SetDefault(Any::Make(int32_t(1)))
            .SetDescription("How many waves of bombs the event contains.");
        // Spaces the detonations in seconds, a new draw after each one. Placement is paced by
        // placementInterval, which has no entry in this list.
        d.Member("ChargeFrequency", &A::chargeFrequency)
            .SetDefault(Any::Make(Range<float>{0.1f, 0.2f}))
            .SetDescription("The amount of time between each shot.");
        ArtilleryFloat(d, "ChargeSelectionRadius", &A::chargeSelectionRadius, 75.0f,
                       "The furthest distance from the player to test.");
        ArtilleryFloat(d, "ChargeBlastRadius", &A::chargeBlastRadius, 15.0f,
                       "The area a charge will take up when selecting positions.");
        ArtilleryFloat(d, "FadeMusicDuration", &A::fadeMusicDuration, 1.5f,
                       "The amount of time for fading out the music at the start.");
        // This duration, not FadeMusicDuration, ends the fade-in. With the defaults the music is
        // down after 1.5 s and the climate goes on fading until 3 s; a music fade longer than the
        // weather fade would be cut short by the mute.
        ArtilleryFloat(d, "WeatherFadeInDuration", &A::weatherFadeInDuration, 3.0f,
                       "The amount of time for fading in the weather.");
        ArtilleryFloat(d, "WeatherFadeOutDuration", &A::weatherFadeOutDuration, 3.0f,
                       "The amount of time for fading out the weather.");
        // The build-up also runs before the first wave. Between two waves it follows
        // PauseBetweenWavesDuration, so by default 3 s + 4 s pass before the next placement
        // starts.
        ArtilleryFloat(d, "BuildUpDuration", &A::buildUpDuration, 4.0f, "The amount of time between each wave.");
        ArtilleryFloat(d, "PauseBetweenWavesDuration", &A::pauseBetweenWavesDuration, 3.0f,
                       "The amount of time to enjoy the damage.");
        ArtilleryFloat(d, "PauseBeforeDetonationDuration", &A::pauseBeforeDetonationDuration, 3.0f,
                       "The amount of time to hold after charges have been placed before blowing them up.");
        ArtilleryFloat(d, "AllMutePauseDuration", &A::allMutePauseDuration, 0.2f,
                       "The amount of time to hold during all mute.");
        ArtilleryFloat(d, "HighPassFilterTarget", &A::highPassFilterTarget, 7000.0f, "Build up high pass target.");
        d.Member("PreDetonationSound", &A::preDetonationSound)
            .SetDescription("Sound effect to play during the pre-detonation phase.");
        d.Member("DetonationSound", &A::detonationSound)
            .SetDescription("Sound effect to play when the first bomb triggers.");
        d.Member("RepeatPreDetonationSound", &A::repeatPreDetonationSound)
            .SetDescription("Sound effect to play when the first bomb triggers.");
    });
}

// Returns null when no copy can be created. Only settings are copied here, not the timer, the wave
// count or the charges, so a new setting has to be added to this list by hand or clones will lack
// it.
SpawnEvent* ArtilleryStrikeEvent::Clone() const {
    ArtilleryStrikeEvent* copy = NewClone<ArtilleryStrikeEvent>();
    if (copy == nullptr)
        return nullptr;
    CopySettingsTo(*copy);
    copy->numWaves = numWaves;
    copy->numChargesToSpawnPerWave = numChargesToSpawnPerWave;
    copy->placementInterval = placementInterval;
    copy->chargeFrequency = chargeFrequency;
    copy->chargeSelectionRadius = chargeSelectionRadius;
    copy->chargeBlastRadius = chargeBlastRadius;
    copy->fadeMusicDuration = fadeMusicDuration;
    copy->weatherFadeInDuration = weatherFadeInDuration;
    copy->weatherFadeOutDuration = weatherFadeOutDuration;
    copy->buildUpDuration = buildUpDuration;
    copy->pauseBetweenWavesDuration = pauseBetweenWavesDuration;
    copy->pauseBeforeDetonationDuration = pauseBeforeDetonationDuration;
    copy->allMutePauseDuration = allMutePauseDuration;
    copy->highPassFilterTarget = highPassFilterTarget;
    copy->chargeProto = chargeProto;
    copy->climateOverride = climateOverride;
    copy->preDetonationSound = preDetonationSound;
    copy->detonationSound = detonationSound;
    copy->repeatPreDetonationSound = repeatPreDetonationSound;
    return copy;
}

void ArtilleryStrikeEvent::Begin() {
    // The base's sounds and groups; its pause has no effect on this kind,
    // whose Tick never counts it.
    SpawnEvent::Begin();
    // The override has to be set before the first tick, because the fade-in only changes the
    // weight of a layer that already exists.
    if (ClimateManager* climate = ClimateManager::Get())
        climate->SetOverrideClimate(climateOverride, 0.0f);
}

// Does nothing without a climate manager or an override layer, so the timeline runs on without the
// visual part.
void ArtilleryStrikeEvent::SetOverrideWeight(float weight) const {
    ClimateManager* climate = ClimateManager::Get();
    if (ClimateLayer* layer = climate != nullptr ? climate->OverrideLayer() : nullptr)
        layer->weight = weight;
}

// The first factor drives music and environment, the second the player and enemy effects. Factors
// are separate from mutes, so both have to be undone before a category is back to normal.
void ArtilleryStrikeEvent::ScaleCategories(float ambience, float effects) {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    audio->SetCategoryFactor("music", kAudioFactorGame, ambience);
    audio->SetCategoryFactor("FX/Environment", kAudioFactorGame, ambience);
    audio->SetCategoryFactor("FX/Player", kAudioFactorGame, effects);
    audio->SetCategoryFactor("FX/Enemy", kAudioFactorGame, effects);
}

void ArtilleryStrikeEvent::MuteCategory(const char* category, bool muted) {
    if (AudioManager* audio = AudioManager::Get())
        audio->SetCategoryMuted(category, muted);
}

// Undoes at once what the fade-in set up. The "Voice" and "FX" mutes are not covered; callers lift
// those themselves.
void ArtilleryStrikeEvent::RestoreSoundAndClimate() {
    MuteCategory("music", false);
    MuteCategory("FX/Environment", false);
    ScaleCategories(1.0f, 1.0f);
    if (ClimateManager* climate = ClimateManager::Get())
        climate->SetOverrideClimate(ClimateRef(), 1.0f);
}

// Every state starts with a timer of zero except placement, which starts at its interval and
// counts down. Detonation also counts down, so starting from zero makes its first charge go off on
// the first tick with a positive dt.
void ArtilleryStrikeEvent::Enter(int32_t state) {
    m_timer = 0.0f;
    switch (state) {
    case kState_Placement:
        m_timer = placementInterval;
        m_chargeIndex = 0;
        // Both lists must be empty before ChoosePositions runs, since AddPosition tests new points
        // against the stored ones and the last wave's spots would block this one's.
        m_positions.Clear();
        m_charges.Clear();
        ChoosePositions();
        break;
    case kState_Hold:
        Play2D(preDetonationSound);
        break;
    case kState_AllMute:
        MuteCategory("Voice", true);
        MuteCategory("FX", true);
        break;
    case kState_Detonation:
        // The mutes are lifted before the cue is played, so that they cannot swallow the
        // detonation sound.
        MuteCategory("Voice", false);
        MuteCategory("FX", false);
        m_chargeIndex = 0;
        Play2D(detonationSound);
        break;
    case kState_FadeOut:
        // The fade-in normally left these factors at 0, so unmuting here is not heard as a jump;
        // the fade-out ticks then raise them from there.
        MuteCategory("music", false);
        MuteCategory("FX/Environment", false);
        break;
    default:
        break;
    }
    m_state = state;
}

// Keeps a point only if it is at least two blast radii from every stored one, measured flat and
// ignoring height. With a radius of 15 the limit is 30: a point 20 away on both x and z gives 800
// < 900 and is dropped.
void ArtilleryStrikeEvent::AddPosition(const vec3& point) {
    const float limit = 2.0f * chargeBlastRadius;
    for (const vec3& chosen : m_positions) {
        const float dx = point.x - chosen.x;
        const float dz = point.z - chosen.z;
        if (dx * dx + dz * dz < limit * limit)
            return;
    }
    m_positions.PushBack(point);
}

// Each player with a transform gets two tries, the spot they stand on and one two blast radii
// along their aim, then random spots are added. Earlier points win over later ones that come too
// close, so a wave may hold fewer charges than were tried.
void ArtilleryStrikeEvent::ChoosePositions() {
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return;
    const uint32_t slots = rules->PlayerCount();
    for (uint32_t i = 0; i < slots; ++i) {
        Entity* player = rules->GetPlayerEntity(int32_t(i));
        CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr;
        if (transform == nullptr)
            continue;
        const vec3 p = transform->GetAbsPosition();
        AddPosition(p);
        const CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(player);
        const vec3 direction = controller != nullptr ? controller->aimDirection : vec3(0.0f, 0.0f, 1.0f);
        const float reach = 2.0f * chargeBlastRadius;
        AddPosition(vec3(p.x + direction.x * reach, p.y + direction.y * reach, p.z + direction.z * reach));
    }
    // Without session players the random part adds nothing and draws
    // nothing (no remainder by zero).
    const int32_t players = SessionPlayers();
    if (players <= 0)
        return;
    const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    for (int32_t n = 0; n < numChargesToSpawnPerWave; ++n) {
        // k counts only players that have a transform, not slots: with slots 0 and 2 filled, k = 1
        // picks slot 2. If fewer such players exist than the session counts, k may match nobody,
        // and that try ends without drawing an offset.
        const uint32_t k = SimRandom().Next() % uint32_t(players);
        Entity* chosen = nullptr;
        uint32_t live = 0;
        for (uint32_t i = 0; i < slots && chosen == nullptr; ++i) {
            Entity* player = rules->GetPlayerEntity(int32_t(i));
            if (player == nullptr || player->GetCoTransform() == nullptr)
                continue;
            if (live++ == k)
                chosen = player;
        }
        if (chosen == nullptr)
            continue;
        vec3 point = chosen->GetCoTransform()->GetAbsPosition();
        // The draws run x first, then z, and happen even if the point is later rejected. Changing
        // their order or number shifts every later result of this generator.
        point.x += SimRandom().FloatInRange(-chargeSelectionRadius, chargeSelectionRadius);
        point.z += SimRandom().FloatInRange(-chargeSelectionRadius, chargeSelectionRadius);
        // Without ground under it the point keeps its height.
        float ground = point.y;
        if (physics != nullptr && physics->GetGroundHeight(point, &ground))
            point.y = ground;
        AddPosition(point);
    }
}

// Runs one state per call. A state entered here starts on the next tick, and time left over from
// the old one is dropped.
void ArtilleryStrikeEvent::Tick(SpawnManager*, float dt) {
    switch (m_state) {
    case kState_FadeIn: {
        m_timer += dt;
        SetOverrideWeight(std::min(m_timer / weatherFadeInDuration, 1.0f));
        const float m = std::min(m_timer / fadeMusicDuration, 1.0f);
        // Halfway through the music fade, m = 0.5 gives factors of 0.5 and 0.75. At the end they
        // are 0 and 0.5, the values the fade-out starts from.
        ScaleCategories(1.0f - m, 1.0f - m / 2.0f);
        if (m_timer >= weatherFadeInDuration) {
            MuteCategory("music", true);
            MuteCategory("FX/Environment", true);
            // Later waves return to the build-up and not to the fade-in, so the chatter is queued
            // once and not per wave.
            if (VantorRules* rules = GetVantorRules())
                rules->GetChatterManager().QueueSpawnEvent(eventType);
            Enter(kState_BuildUp);
        }
        break;
    }
    case kState_BuildUp:
        // A build-up of no length sweeps straight to the target.
        SetHighpass(buildUpDuration > 0.0f ? m_timer / buildUpDuration * highPassFilterTarget : highPassFilterTarget,
                    0.01f);
        m_timer += dt;
        if (m_timer >= buildUpDuration)
            Enter(kState_Placement);
        break;
    case kState_Placement:
        SetHighpass(highPassFilterTarget, 0.01f);
        if (m_positions.Count() == 0) {
            // A wave without positions (no live player) has nothing to place.
            Enter(kState_Hold);
            break;
        }
        m_timer -= dt;
        if (!(m_timer < 0.0f))
            break;
        if (m_chargeIndex < int32_t(m_positions.Count())) {
            // Without a charge prototype, or when creation fails, the
            // position keeps an empty handle so that the timeline runs on.
            m_charges.PushBack(EntityRef());
            m_charges.Back().Set(
                CreateInGame(chargeProto.Get(), m_positions[uint32_t(m_chargeIndex)], quat::Identity()));
            ++m_chargeIndex;
        }
        // The timer restarts in full after each charge, so at most one is placed per tick, however
        // large dt is. The last one moves on without another wait.
        if (m_chargeIndex < int32_t(m_positions.Count()))
            m_timer = placementInterval;
        else
            Enter(kState_Hold);
        break;
    case kState_Hold:
        m_timer += dt;
        if (m_timer >= pauseBeforeDetonationDuration)
            Enter(kState_AllMute);
        else
            SetHighpass(highPassFilterTarget, 0.1f);
        break;
    case kState_AllMute:
        m_timer += dt;
        if (m_timer >= allMutePauseDuration)
            Enter(kState_Detonation);
        break;
    case kState_Detonation: {
        m_timer -= dt;
        if (!(m_timer < 0.0f))
            break;
        // An empty handle still uses up its turn and its delay. In a wave without positions the
        // index goes to 1, which is past the count of 0, and the state ends at once.
        if (m_chargeIndex < int32_t(m_charges.Count())) {
            Entity* charge = m_charges[uint32_t(m_chargeIndex)].Get();
            if (CoSelfDestruct* destruct = CoSelfDestruct::Of(charge))
                destruct->Explode();
            else if (charge != nullptr)
                charge->Destroy();
        }
        ++m_chargeIndex;
        if (m_chargeIndex >= int32_t(m_positions.Count()))
            Enter(kState_Pause);
        else
            m_timer = SimRandom().FloatInRange(chargeFrequency.min, chargeFrequency.max);
        break;
    }
    case kState_Pause:
        m_timer += dt;
        if (m_timer >= pauseBetweenWavesDuration) {
            // The count goes up before the test, so numWaves = 1 ends after the first wave, and 0
            // or less still plays one.
            if (++m_wavesDone >= numWaves) {
                Enter(kState_FadeOut);
            } else {
                Play2D(repeatPreDetonationSound);
                Enter(kState_BuildUp);
            }
        }
        break;
    case kState_FadeOut: {
        m_timer += dt;
        const float d = std::min(m_timer / weatherFadeOutDuration, 1.0f);
        SetOverrideWeight(1.0f - d);
        // Mirrors the fade-in: the factors go from 0 and 0.5 back to 1 and 1 as d goes from 0 to
        // 1.
        ScaleCategories(d, 0.5f * d + 0.5f);
        if (m_timer > weatherFadeOutDuration) {
            if (ClimateManager* climate = ClimateManager::Get())
                climate->SetOverrideClimate(ClimateRef(), 1.0f);
            // Set directly because nothing needs entering; from here on Tick falls into the
            // default case and does nothing.
            m_state = kState_Finished;
        }
        break;
    }
    default:
        break;
    }
}

// Ends the event early but gently: placed charges are destroyed without exploding and any
// remaining waves are skipped. Tick has to keep running afterwards for the fade-out to finish.
void ArtilleryStrikeEvent::CleanStop() {
    for (EntityRef& charge : m_charges)
        if (Entity* entity = charge.Get())
            entity->Destroy();
    m_charges.Clear();
    // The call may come during the all-mute, and the fade-out only unmutes music and environment.
    MuteCategory("Voice", false);
    MuteCategory("FX", false);
    Enter(kState_FadeOut);
}

void ArtilleryStrikeEvent::Stop() {
    SpawnEvent::Stop();
    // Stopped before its fade-out ended (another event replaced it): what
    // the fade-out would restore, and the all-mute's categories, come back
    // at once.
    if (m_state >= kState_Finished)
        return;
    RestoreSoundAndClimate();
    MuteCategory("Voice", false);
    MuteCategory("FX", false);
}

}  // namespace Yx
