// ArtilleryStrikeEvent: a bombardment staged as a timeline. The music and
// ambience fade while an override climate fades in (0), a high-pass sweep
// builds up (1), charges mark positions around the players one by one (2),
// a hold (3), a moment of silence (4), the charges go off one by one (5), a
// pause (6), then per further wave back to 1, and at the end the weather
// and the sound fade back (7) and the event is finished (8). CleanStop
// removes the placed charges and fades out; Stop before the fade-out
// restores the sound and the climate at once.
//
// Lock-step: the states, timers, positions, charges and the climate
// override's weight are Game-world state; draws come from SimRandom (k and
// two offsets per random charge, one interval per detonation). The audio
// categories, the filter and the sounds are presentation, never read back.
//
// Ownership: owns its arrays and handles; the charges belong to the Game
// world. Main thread, inside the rules' tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/range.h"
#include "core/vec3.h"
#include "game/rules/spawn_event.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "world/climate/climate.h"

namespace Yx {

class ArtilleryStrikeEvent : public SpawnEvent {
    YX_RTTI_DECLARE(ArtilleryStrikeEvent)
public:
    enum State : int32_t {
        kState_FadeIn = 0,
        kState_BuildUp = 1,
        kState_Placement = 2,
        kState_Hold = 3,
        kState_AllMute = 4,
        kState_Detonation = 5,
        kState_Pause = 6,
        kState_FadeOut = 7,
        kState_Finished = 8,
    };

    static const AttributeList& GetAttributeList();
    void Begin() override;
    void Tick(SpawnManager* manager, float dt) override;
    bool IsFinished(SpawnManager* manager) override { return m_state == kState_Finished; }
    void Stop() override;
    void CleanStop() override;
    SpawnEvent* Clone() const override;

    int32_t numWaves = 1;
    int32_t numChargesToSpawnPerWave = 10;
    // Seconds between two placed charges (not an attribute).
    float placementInterval = 0.05f;
    Range<float> chargeFrequency{0.1f, 0.2f};
    float chargeSelectionRadius = 75.0f;
    float chargeBlastRadius = 15.0f;
    float fadeMusicDuration = 1.5f;
    float weatherFadeInDuration = 3.0f;
    float weatherFadeOutDuration = 3.0f;
    float buildUpDuration = 4.0f;
    float pauseBetweenWavesDuration = 3.0f;
    float pauseBeforeDetonationDuration = 3.0f;
    float allMutePauseDuration = 0.2f;
    float highPassFilterTarget = 7000.0f;
    PrototypeRef chargeProto;
    ClimateRef climateOverride;
    SoundCue preDetonationSound;
    SoundCue detonationSound;
    SoundCue repeatPreDetonationSound;

    int32_t GetState() const { return m_state; }
    float Timer() const { return m_timer; }
    int32_t WavesDone() const { return m_wavesDone; }
    int32_t ChargeIndex() const { return m_chargeIndex; }
    const Array<vec3>& Positions() const { return m_positions; }
    uint32_t ChargeCount() const { return m_charges.Count(); }

    // Chooses the positions of a wave (entry step B's choice).
    void ChoosePositions();

private:
    void Enter(int32_t state);
    // Appends point unless it lies horizontally nearer than twice the
    // blast radius to a chosen one.
    void AddPosition(const vec3& point);
    void SetOverrideWeight(float weight) const;
    // Scales "music" and "FX/Environment" by ambience, "FX/Player" and
    // "FX/Enemy" by effects.
    static void ScaleCategories(float ambience, float effects);
    static void MuteCategory(const char* category, bool muted);
    // The sound back as before the event: the fade-out's restoration.
    void RestoreSoundAndClimate();

    int32_t m_state = kState_FadeIn;
    float m_timer = 0.0f;
    int32_t m_wavesDone = 0;
    int32_t m_chargeIndex = 0;
    Array<EntityRef> m_charges;
    Array<vec3> m_positions;
};

}  // namespace Yx
