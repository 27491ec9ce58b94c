// ClimateManager: the world clock and the stack of climates that decide the
// weather. It holds the default climate of the level, the climates pushed by
// environment volumes and scripts, at most one override climate, the forced
// weather kind, the clock with its scale and pause flag, the weather-effect
// overrides and the update hooks. Each tick advances the clock, evaluates
// every layer (period, current and next weather, transition factor) and
// mixes the layers by weight into the scene's environment records, then
// calls the hooks.
//
// Simulation state: the clock, scale, pause flag, layers with their
// weathers and factors, the forced kind and the countdowns; every draw comes
// from SimRandom() in a fixed order and every step writes a sync-trace line.
// Climates and weathers are obtained blocking, so whether one is available
// depends on the data alone, never on load timing; one that fails to load is
// remembered and not asked for again. Presentation: the blended records
// (environment, fog, post, performance, ocean), which nothing in the
// simulation reads back; the blend draws no random number.
//
// Ownership: one instance reached through Get(); the application or the
// rules create it and delete it. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/color.h"
#include "core/range.h"
#include "core/quat.h"
#include "core/slot_array.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "effects/effect_instance.h"
#include "physics/terrain/effect_ref.h"
#include "render/scene/environment_settings.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "world/climate/audio_environment.h"
#include "world/climate/climate.h"

namespace Yx {

class ClimateManager;
class Entity;
class RsClumpInstance;

// One draw from SimRandom() in range (min + (max - min) * r); a range that
// is not finite counts as 0 to 0, so a corrupt weather cannot stall a
// countdown. The interval form is never below 0: a countdown at most falls
// due once per evaluation.
float DrawWeatherRange(const Range<float>& range);
float DrawWeatherInterval(const Range<float>& range);

// Called once per tick after the climate update (cutscene commands clamp or
// replace blended values). Destroying a hook removes it from the manager.
class ClimateUpdateHook {
public:
    virtual ~ClimateUpdateHook();
    virtual void OnClimateUpdate(float dt) = 0;
};

// One of the four effects a layer keeps around the view. Presentation.
struct WeatherEffectSlot {
    EffectRef effect;
    Color colour{1.0f, 1.0f, 1.0f, 1.0f};
    EffectHandle running;
    RsClumpInstance* load = nullptr;  // owned

    // EnsureWeatherEffect for this slot at position.
    bool EnsureRunning(const vec3& position);
    // PlaceWeatherEffect of the running effect with the slot colour.
    void Place(const quat& rotation, const vec3& position, float weight) const;
    // Deletes the load request.
    void DropLoad();
};

// The slots of a layer, in this order.
enum WeatherEffectSlotIndex : uint32_t {
    kWeatherSlotSky = 0,
    kWeatherSlotPrecipitation = 1,
    kWeatherSlotSolar = 2,
    kWeatherSlotLunar = 3,
    kWeatherSlotCount = 4,
};

// A weather effect being faded out after another replaced it: where it sat
// relative to the view, and the colour it was given.
struct WeatherEffectFadeRecord {
    EffectHandle handle;
    vec4 parameters{0.0f, 0.0f, 0.0f, 0.0f};  // copied as given
    vec3 offset{0.0f, 0.0f, 0.0f};            // from the view position
    quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};
using TrailingWeatherEffect = WeatherEffectFadeRecord;

struct ClimateLayer {
    ClimateRef climate;
    int32_t currentKind = kWEATHER_Invalid;
    int32_t nextKind = kWEATHER_Invalid;
    int32_t currentPeriod = -1;
    int32_t nextPeriod = -1;
    WeatherRef currentWeather;
    WeatherRef nextWeather;
    // Simulation: drawn from SimRandom() whatever is shown locally.
    Array<float> worldSpaceCountdowns;
    EffectRef randomEffect;
    float randomCountdown = 0.0f;
    // Presentation: the running effects and what loads them.
    WeatherEffectSlot slots[kWeatherSlotCount];
    Array<TrailingWeatherEffect> trailing;
    RsClumpInstance* randomLoad = nullptr;  // owned
    float weight = 1.0f;
    float transitionFactor = 0.0f;  // share of the next weather between periods
    float effectiveWeight = 1.0f;   // share received in the last blend
    PoolHandle<ClimateLayer> handle;
};

using ClimateLayerHandle = PoolHandle<ClimateLayer>;

// One environment of the audio stack; its holder may write the weight.
struct AudioEnvironmentEntry {
    AudioEnvironmentRef environment;
    PoolHandle<AudioEnvironmentEntry> handle;
    float weight = 1.0f;
};

using AudioEnvironmentHandle = PoolHandle<AudioEnvironmentEntry>;

class ClimateManager {
public:
    ClimateManager();
    ~ClimateManager();
    ClimateManager(const ClimateManager&) = delete;
    ClimateManager& operator=(const ClimateManager&) = delete;

    static ClimateManager* Get();

    void Tick(float dt);
    void UpdateClimate(float dt);
    void PushUpdateOfDefaultClimate();

    const TimeOfDay& GetTimeOfDay() const { return m_clock; }
    // Stores the clock; every layer then chooses afresh at its next update.
    void SetTimeOfDay(const TimeOfDay& clock);

    void SetClimate(ClimateLayer& layer, const ClimateRef& climate, bool force);
    // Pushes climate with weight into handle's layer (replacing another
    // climate there); a null climate leaves the handle alone.
    void PushClimate(const ClimateRef& climate, ClimateLayerHandle& handle, float weight);
    // Removes handle's layer when it resolves; nulls the handle always.
    void RemoveClimate(ClimateLayerHandle& handle);
    void SetOverrideClimate(const ClimateRef& climate, float weight);
    // Kinds -1 (none) to 6; anything else is refused with an error and
    // counts as -1, so no per-kind array is indexed out of range.
    void ForceWeather(int32_t kind);
    void ClearClimates();
    // The tags of the dominant weather of the top stacked layer (the
    // override is not consulted).
    const Array<Name>& GetWeatherTags() const;

    void AddUpdateHook(ClimateUpdateHook* hook);
    void RemoveUpdateHook(ClimateUpdateHook* hook);

    // Fields that other parts read and write directly.
    ClimateLayer& DefaultLayer() { return *m_layers[0]; }
    ClimateLayer* OverrideLayer() { return m_override; }
    ClimateLayer* Resolve(const ClimateLayerHandle& handle) const;
    uint32_t LayerCount() const { return m_layers.Count(); }
    ClimateLayer& LayerAt(uint32_t index) { return *m_layers[index]; }
    int32_t ForcedWeather() const { return m_forcedWeather; }
    bool paused = false;
    float timeScale = 60.0f;  // game seconds per simulated second
    bool precipitationOverrideOn = false;
    bool randomEffectOverrideOn = false;
    EffectRef precipitationOverride;
    EffectRef randomEffectOverride;
    // The one layer that scripts own; it dies with the manager, so a next
    // level's manager never resolves a handle into a freed table.
    ClimateLayerHandle scriptLayer;

    // The records the blend writes: the scene graph's when one exists, else
    // the manager's own.
    SceneEnvironment& BlendTarget();

    // The angles of the last blend (degrees): raw from the clock, and the
    // light's, held within 40 to 140.
    float RawSunAngle() const { return m_rawAngle; }
    float LightAngle() const { return m_lightAngle; }
    static float RawAngleAt(float secondsOfDay) { return secondsOfDay / 240.0f - 90.0f; }
    static float LightAngleFor(float raw);
    // The sun vectors of env's angles (light direction, up vector and the
    // scene graph's frame vector), as the blend writes them.
    static void WriteSunVectors(EnvironmentSettings& env);

    // ---- Audio environments. The stack is written from Game-world
    // triggers on every peer alike; only presentation reads it (the
    // backgrounds, reverb, sound groups and ambient music).
    //
    // The default entry's environment: its sound groups change hands and
    // its reverb preset applies (reverb off without one).
    void SetAudioEnvironment(const AudioEnvironmentRef& environment);
    // Pushes environment with weight into handle's entry (replacing another
    // environment there); a null environment does nothing.
    void PushAudioEnvironment(const AudioEnvironmentRef& environment, AudioEnvironmentHandle& handle, float weight);
    // Removes handle's entry when it resolves; the handle is left as given.
    void RemoveAudioEnvironment(const AudioEnvironmentHandle& handle);
    // Stops the backgrounds at once and leaves the default entry, empty.
    void ClearAudioEnvironments();
    AudioEnvironmentEntry* Resolve(const AudioEnvironmentHandle& handle) const;
    uint32_t AudioEnvironmentCount() const { return m_audioEntries.Count(); }
    const AudioEnvironmentEntry& AudioEnvironmentAt(uint32_t index) const { return *m_audioEntries[index]; }
    // Whether the ambient music may play; cutscene mode clears it for its
    // run. Setting it runs the ambient-music update.
    bool AmbientMusicEnabled() const { return m_ambientMusic; }
    void EnableAmbientMusic(bool enabled);
    // Presentation read back by tests and diagnostics.
    const SoundHandle& PersistentBackground() const { return m_backgrounds[0].sound; }
    const SoundHandle& WeatherBackground() const { return m_backgrounds[1].sound; }
    int32_t AmbienceKind() const { return m_ambienceKind; }

    // ---- Weather effects around the local view. Presentation: they read
    // the camera and the local player and start effects in the LocalGame
    // world's list; nothing here reaches the Game world.
    static constexpr int32_t kWeatherEffectWorld = 3;

    // The application's view entity (its CoTransform is the camera) and the
    // rules' local player entity; both sit above this library and fill
    // these slots at start-up. Empty slots answer no entity. Each setter
    // answers the previous source.
    using EntitySource = Entity* (*)();
    static EntitySource SetViewEntitySource(EntitySource source);
    static EntitySource SetLocalPlayerSource(EntitySource source);
    // The local player's entity from its slot, or null.
    static Entity* LocalPlayerEntity();

    // The camera's absolute position and its forward (-Z), up (+Y) and
    // right (+X) axes, and the velocity of the outermost physics component
    // on the local player's transform chain (velocity untouched when there
    // is none). False, with nothing written, unless a session runs a game
    // with at least one player and there is a view entity with a transform.
    static bool GetLocalViewFrame(vec3& position, vec3& forward, vec3& up, vec3& right, vec3& velocity);
    // Keeps effect running at position: once the effect and the members of
    // its clump (made here into clump when null and one exists) are loaded
    // and instance no longer resolves, starts a new instance there, stores
    // its handle in instance and answers whether it started. Otherwise asks
    // for the clump's members and the effect without waiting and answers
    // false; an empty or unresolved reference answers false at once. The
    // caller owns the clump instance.
    static bool EnsureWeatherEffect(const EffectRef& effect, EffectHandle& instance, RsClumpInstance*& clump,
                                    const vec3& position);
    // Moves a live instance (nothing for a stale handle) and gives it
    // colour with its alpha scaled by weight.
    static void PlaceWeatherEffect(const EffectHandle& instance, const Color& colour, const quat& rotation,
                                   const vec3& position, float weight);
    static void MakeFadeRecord(const quat& rotation, const vec3& offset, const vec4& parameters,
                               WeatherEffectFadeRecord& out, const EffectHandle& handle);
    // The sky effect's sort counter, 0 to 3 (presentation).
    int32_t SkyEffectCounter() const { return m_skyCounter; }

private:
    // The instance of ref, loaded blocking; null for a null reference or a
    // failed load, which is remembered so that it is neither asked for nor
    // reported again.
    template <class T>
    T* Obtain(const RsRef<T>& ref) const {
        if (!ref.IsValid() || m_failedRefs.Find(ref.Value()) >= 0)
            return nullptr;
        T* object = ref.Get();
        if (object == nullptr)
            m_failedRefs.PushBack(ref.Value());
        return object;
    }
    bool UpdateLayer(ClimateLayer& layer, float dt, int32_t forced);
    // The countdowns and draws of a layer's random and world-space effects
    // (simulation, whatever is shown), and with a view the effects
    // themselves (presentation).
    void RunWeatherEffects(ClimateLayer& layer, float dt);
    // Ends every running and trailing effect of the layer (to finish).
    void EndWeatherEffects(ClimateLayer& layer);
    void RunRandomEffect(ClimateLayer& layer, const Weather& weather, float dt, const vec3* view);
    void RunWorldSpaceEffects(ClimateLayer& layer, const Weather& weather, float dt, bool view);
    // Listener, background sounds and their parameters (presentation).
    void UpdateAmbience(float dt);
    void ApplyAudioEnvironment(const AudioEnvironmentRef& environment, bool force);
    void UpdateAmbientMusic();
    void AcquireSoundGroups(const AudioEnvironmentRef& environment);
    void ReleaseSoundGroups(AudioEnvironmentEntry& entry);
    void DeleteAudioEntry(AudioEnvironmentEntry* entry);
    void BlendLayers(const Array<ClimateLayer*>& layers);
    void GatherLayers(Array<ClimateLayer*>& out) const;
    int32_t TopKind() const;
    void DeleteLayer(ClimateLayer* layer);

    struct Background {
        SoundCue cue;
        SoundHandle sound;
        int32_t heightIndex = -1;
        int32_t timeOfDayIndex = -1;
    };

    SlotArray<ClimateLayer> m_ids{kMEMTAG_Level};
    Array<ClimateLayer*> m_layers{kMEMTAG_Level};
    ClimateLayer* m_override = nullptr;
    Array<ClimateUpdateHook*> m_hooks{kMEMTAG_Level};
    int32_t m_hookCursor = 0;
    int32_t m_forcedWeather = kWEATHER_Invalid;
    TimeOfDay m_clock;
    float m_rawAngle = 0.0f;
    float m_lightAngle = 0.0f;
    bool m_reportedBadStep = false;
    int32_t m_skyCounter = 0;
    SlotArray<AudioEnvironmentEntry> m_audioIds{kMEMTAG_Sound};
    Array<AudioEnvironmentEntry*> m_audioEntries{kMEMTAG_Sound};
    AudioEnvironmentRef m_lastApplied;
    Background m_backgrounds[2];  // persistent, weather
    bool m_ambientMusic = true;
    int32_t m_ambienceKind = kWEATHER_Invalid;
    mutable Array<uint32_t> m_failedRefs = Array<uint32_t>(kMEMTAG_Level);
    SceneEnvironment m_ownEnvironment;
    // Fog, post and performance as blended before the hooks ran: restored
    // when no layer blends, so that hooks that add to or scale them start
    // from unhooked values every tick instead of compounding.
    FogSettings m_unhookedFog;
    PostSettings m_unhookedPost;
    PerfSettings m_unhookedPerf;
};

}  // namespace Yx
