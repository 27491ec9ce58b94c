/*
 * Runs the world clock and turns a stack of weighted climates into one environment for the scene.
 * Each tick advances the clock, lets every layer keep or choose the weathers of its current and
 * next period, blends the layers from the top down until their shares reach 1, and then calls the
 * update hooks. Layer 0 is the default, pushed layers lie above it, and an override counts as the
 * top. A change of climate, clock or forced weather resets a layer's periods to -1, and its next
 * update chooses again, so the order of layers decides the order of random draws.
 */
#include "world/climate/climate_manager.h"

#include <cmath>
#include <new>
#include <utility>

#include "core/random_generator.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

// The first manager constructed becomes the one that Get returns, and its destructor clears the
// pointer. The two entity sources below are independent of any manager and outlive it.
ClimateManager* g_climate = nullptr;
ClimateManager::EntitySource g_viewEntitySource = nullptr;
ClimateManager::EntitySource g_localPlayerSource = nullptr;

// A source that has not been set gives no entity, the same answer as a source that finds none.
Entity* FromSource(ClimateManager::EntitySource source) { return source != nullptr ? source() : nullptr; }

// Stored references keep their rows referenced, and the drawing resources
// of what they name resident, while a layer holds them.
template <class T>
void Store(RsRef<T>& slot, const RsRef<T>& value) {
    // The new value is counted before the old one is given back. SetTimeOfDay and ForceWeather
    // store a layer's climate over itself, and in the other order its last reference could go in
    // between.
    if (value.IsValid()) {
        value.AddRef();
        RenderResidency::AddResourceListRefs(value.Value());
    }
    if (slot.IsValid()) {
        slot.Release();
        RenderResidency::ReleaseResourceListRefs(slot.Value());
    }
    slot = value;
}

// GetWeatherTags returns a reference, so the empty answer needs an array that outlives the call.
const Array<Name>& NoTags() {
    static const Array<Name> empty;
    return empty;
}

// Every blended field of a weather, times weight.
void AddWeather(SceneEnvironment& out, const Weather& w, float g) {
    // Each value is added to what is already there, so the target must have been zeroed first, and
    // the sum is a true average only when all the weights add up to 1. A new Weather field has to
    // be added here, or in the settings added at the end, to take part in the blend.
    EnvironmentSettings& e = out.environment;
    BlendAdd(e.sunDeclination, w.sunDeclination, g);
    BlendAdd(e.sunRotation, w.sunRotation, g);
    BlendAdd(e.skyColorZenith, w.skyColorZenith, g);
    BlendAdd(e.skyIntensityZenith, w.skyIntensityZenith, g);
    BlendAdd(e.skyColorHorizon, w.skyColorHorizon, g);
    BlendAdd(e.skyIntensityHorizon, w.skyIntensityHorizon, g);
    BlendAdd(e.skyBoxFogAmount, w.skyBoxFogAmount, g);
    BlendAdd(e.skyDitherScale, w.skyDitherScale, g);
    BlendAdd(e.skyDitherStrength, w.skyDitherStrength, g);
    BlendAdd(e.sunDisc.intensity, w.sunIntensity, g);
    BlendAdd(e.sunDisc.color, w.sunColor, g);
    BlendAdd(e.sunScaleInverse, w.sunScaleInverse, g);
    BlendAdd(e.horizonFogAngle, w.horizonFogAngle, g);
    BlendAdd(e.sunLight.color, w.sunLight.color, g);
    BlendAdd(e.sunLight.intensity, w.sunLight.intensity, g);
    BlendAdd(e.sunLight.specularIntensity, w.sunLight.specularIntensity, g);
    BlendAdd(e.sunLight.shadowFactor, w.sunSpecularShadowFactor, g);
    BlendAdd(e.skyLight.color, w.skyLight.color, g);
    BlendAdd(e.skyLight.intensity, w.skyLight.intensity, g);
    BlendAdd(e.skyLight.specularIntensity, w.skyLight.specularIntensity, g);
    BlendAdd(e.skyLight.shadowFactor, w.skySpecularShadowFactor, g);
    BlendAdd(e.rimLightColor, w.rimLightColor, g);
    BlendAdd(e.rimLightIntensity, w.rimLightIntensity, g);
    BlendAdd(e.rimLightWidth, w.rimLightWidth, g);
    BlendAdd(e.rimLightShadowFactor, w.rimLightShadowFactor, g);
    BlendAdd(e.shadowColor, w.shadowColor, g);
    BlendAdd(e.terrainAOStrength, w.terrainAOStrength, g);
    BlendAdd(e.normalMapZFactor, w.normalMapZFactor, g);
    BlendAdd(e.ssaoSampleWidth, w.ssaoSampleWidth, g);
    BlendAdd(e.ssaoSampleDepth, w.ssaoSampleDepth, g);
    BlendAdd(e.ssaoSampleCutoff, w.ssaoSampleCutoff, g);
    BlendAdd(e.ssaoSampleCutoffDepthSlope, w.ssaoSampleCutoffDepthSlope, g);
    BlendAdd(e.environmentMap.color, w.environmentMapColor, g);
    BlendAdd(e.environmentMap.intensity, w.environmentMapIntensity, g);
    BlendAdd(e.environmentMap.shadowFactor, w.environmentMapShadowFactor, g);
    BlendAdd(e.averageEnvironmentColor, w.averageEnvironmentColor, g);
    BlendAdd(e.averageEnvironmentIntensity, w.averageEnvironmentIntensity, g);
    BlendAdd(e.averageLightColor, w.averageLightColor, g);
    BlendAdd(e.averageLightIntensity, w.averageLightIntensity, g);
    out.fog.AddScaled(w.fogSettings, g);
    out.post.AddScaled(w.postSettings, g);
    out.perf.AddScaled(w.perfSettings, g);
}

// Textures cannot be summed: slot holds weather's with its weight.
void SetTextureSlot(EnvironmentSettings& e, uint32_t slot, const Weather& w, float weight) {
    // The four groups of textures share one slot number and one weight. BlendLayers gives slots 0
    // and 1 to the top layer's current and next weather, and 2 and 3 to those of the layer below
    // it.
    e.environmentMap.textures[slot] = w.environmentMap;
    e.environmentMap.weights[slot] = weight;
    e.sunDisc.textures[slot] = w.sunTexture;
    e.sunDisc.weights[slot] = weight;
    e.sunLight.textures[slot] = w.sunLight.gradient;
    e.sunLight.weights[slot] = weight;
    e.skyLight.textures[slot] = w.skyLight.gradient;
    e.skyLight.weights[slot] = weight;
}

}  // namespace

ClimateUpdateHook::~ClimateUpdateHook() {
    // The hook takes itself off the list, so Tick does not call one that has been destroyed.
    // Without a manager there is no list to leave.
    if (g_climate != nullptr)
        g_climate->RemoveUpdateHook(this);
}

ClimateManager::ClimateManager() {
    if (g_climate == nullptr)
        g_climate = this;
    // The default layer and the default audio entry are created here and stay at index 0 until the
    // destructor. Code elsewhere relies on this when it indexes 0 or the last element without
    // testing for an empty list.
    ClimateLayer* layer = new (std::nothrow) ClimateLayer;
    YX_ASSERT_MSG(layer != nullptr, "out of memory creating the default climate layer");
    layer->handle = m_ids.Add(layer);
    m_layers.PushBack(layer);
    AudioEnvironmentEntry* entry = new (std::nothrow) AudioEnvironmentEntry;
    YX_ASSERT_MSG(entry != nullptr, "out of memory creating the default audio environment");
    entry->handle = m_audioIds.Add(entry);
    m_audioEntries.PushBack(entry);
}

ClimateManager::~ClimateManager() {
    for (ClimateLayer* layer : m_layers) {
        // The id is freed before the layer is deleted, so no handle resolves to a deleted layer.
        m_ids.Free(layer->handle);
        DeleteLayer(layer);
    }
    m_layers.Clear();
    DeleteLayer(m_override);
    m_override = nullptr;
    // This removes the pushed environments but needs entry 0 to be present, so the default entry
    // can be deleted only afterwards.
    ClearAudioEnvironments();
    m_audioIds.Free(m_audioEntries[0]->handle);
    DeleteAudioEntry(m_audioEntries[0]);
    m_audioEntries.Clear();
    if (g_climate == this)
        g_climate = nullptr;
}

ClimateManager* ClimateManager::Get() { return g_climate; }

SceneEnvironment& ClimateManager::BlendTarget() {
    SceneGraph* scene = SceneGraph::Get();
    // Without a scene graph the blend goes into the manager's own environment, so the layers,
    // their choices and their random draws proceed just the same.
    return scene != nullptr ? scene->Environment() : m_ownEnvironment;
}

// Every layer is destroyed through here. Effects end and pending loads are dropped while the
// layer's data still exists, and storing empty references gives back the counts that Store took.
// Null is accepted, so callers can pass an override that was never set.
void ClimateManager::DeleteLayer(ClimateLayer* layer) {
    if (layer == nullptr)
        return;
    EndWeatherEffects(*layer);
    for (WeatherEffectSlot& slot : layer->slots)
        slot.DropLoad();
    delete layer->randomLoad;
    Store(layer->climate, ClimateRef());
    Store(layer->currentWeather, WeatherRef());
    Store(layer->nextWeather, WeatherRef());
    delete layer;
}

ClimateLayer* ClimateManager::Resolve(const ClimateLayerHandle& handle) const {
    // Only handles made by this manager's own id array can resolve. Any other gives null.
    return handle.array == &m_ids ? handle.Get() : nullptr;
}

void ClimateManager::Tick(float dt) {
    WriteGameSyncTraceLine("ClimateManager::Tick begin");
    if (!paused) {
        // Only the clock uses timeScale; the layers and hooks get the plain dt and are updated
        // even while the clock is paused. At 23:59:45 a timeScale of 60 and a dt of 0.5 add 30
        // seconds, and Make wraps the result to 0:00:15.
        const float step = timeScale * dt;
        if (std::isfinite(step)) {
            m_clock = TimeOfDay::Make(m_clock.hours, m_clock.minutes, step + m_clock.seconds);
        } else if (!m_reportedBadStep) {
            // A step that is not a number would stop or scramble the clock.
            m_reportedBadStep = true;
            Trace::Printf(TT_Sim, TL_Error, "ClimateManager: clock step %f is not finite; clock unchanged",
                          double(step));
        }
    }
    UpdateClimate(dt);
    if (IsNetSessionActive())
        UpdateAmbience(dt);
    // The cursor is a member so that RemoveUpdateHook can correct it during the loop. It moves on
    // before the call: if hook 0 removes itself, the cursor goes from 1 back to 0 and the hook
    // that moved up is called next. The count is read again each time, so a hook added by another
    // still runs in this tick.
    for (; m_hookCursor < int32_t(m_hooks.Count());) {
        ClimateUpdateHook* hook = m_hooks[uint32_t(m_hookCursor)];
        ++m_hookCursor;
        hook->OnClimateUpdate(dt);
    }
    m_hookCursor = 0;
    WriteGameSyncTraceLine("ClimateManager::Tick end");
}

void ClimateManager::GatherLayers(Array<ClimateLayer*>& out) const {
    // The order runs from bottom to top with the override last. BlendLayers gives weight from the
    // end of this list, and TopKind follows the same rule.
    for (ClimateLayer* layer : m_layers)
        out.PushBack(layer);
    if (m_override != nullptr)
        out.PushBack(m_override);
}

void ClimateManager::UpdateClimate(float dt) {
    WriteGameSyncTraceLine("ClimateManager::_UpdateClimate begin");
    Array<ClimateLayer*> layers(kMEMTAG_Level);
    GatherLayers(layers);
    bool any = false;
    // UpdateLayer stands on the left of the || so that it runs for every layer. The other way
    // round, the first success would skip the rest, together with their choices and random draws.
    for (ClimateLayer* layer : layers)
        any = UpdateLayer(*layer, dt, m_forcedWeather) || any;
    if (any) {
        BlendLayers(layers);
        const SceneEnvironment& blended = BlendTarget();
        // These copies are taken before Tick calls the hooks. When no layer has a weather, the
        // branch below puts them back, so changes made to the target since the last blend do not
        // pile up from tick to tick.
        m_unhookedFog = blended.fog;
        m_unhookedPost = blended.post;
        m_unhookedPerf = blended.perf;
    } else {
        SceneEnvironment& out = BlendTarget();
        out.environment.SetDefaults();
        out.fog = m_unhookedFog;
        out.post = m_unhookedPost;
        out.perf = m_unhookedPerf;
    }
    WriteGameSyncTraceLine("ClimateManager::_UpdateClimate end");
}

void ClimateManager::PushUpdateOfDefaultClimate() {
    WriteGameSyncTraceLine("ClimateManager::PushUpdateOfDefaultClimate begin");
    UpdateClimate(0.0f);
    WriteGameSyncTraceLine("ClimateManager::PushUpdateOfDefaultClimate end");
}

void ClimateManager::SetTimeOfDay(const TimeOfDay& clock) {
    // The clock is normalised again, whatever the caller passes. The forced resets that follow
    // make every layer choose anew at its next update, even if the new time lies in the same
    // period.
    m_clock = TimeOfDay::Make(clock.hours, clock.minutes, clock.seconds);
    if (m_override != nullptr)
        SetClimate(*m_override, m_override->climate, true);
    for (ClimateLayer* layer : m_layers)
        SetClimate(*layer, layer->climate, true);
}

void ClimateManager::SetClimate(ClimateLayer& layer, const ClimateRef& climate, bool force) {
    WriteGameSyncTraceLine("Set Climate");
    if (layer.climate == climate && !force)
        return;
    WriteGameSyncTraceLine("Replace climate");
    Store(layer.climate, climate);
    // A period of -1 matches no index, so the next UpdateLayer sees both periods as new and
    // chooses for them. Until then the old weathers stay stored, and a blend in between still has
    // something to show.
    layer.currentKind = layer.nextKind = kWEATHER_Invalid;
    layer.currentPeriod = layer.nextPeriod = -1;
    layer.worldSpaceCountdowns.Clear();
    if (climate.IsValid()) {
        // Obtained blocking: availability must not depend on load timing.
        (void)Obtain(climate);
    } else {
        // Without a climate UpdateLayer returns early and would never replace these, so the
        // weathers and effects are given up right here.
        Store(layer.currentWeather, WeatherRef());
        Store(layer.nextWeather, WeatherRef());
        EndWeatherEffects(layer);
    }
}

int32_t ClimateManager::TopKind() const {
    if (m_override != nullptr)
        return m_override->currentKind;
    return m_layers.Count() > 0 ? m_layers[m_layers.Count() - 1]->currentKind : kWEATHER_Invalid;
}

void ClimateManager::PushClimate(const ClimateRef& climate, ClimateLayerHandle& handle, float weight) {
    WriteGameSyncTraceLine("Pushed climate");
    if (!climate.IsValid())
        return;
    // A live handle with the same climate is kept as it is, and the weight passed in is not
    // applied. A different climate removes the old layer first, which also keeps the old one from
    // counting as the kind being shown.
    if (ClimateLayer* existing = Resolve(handle)) {
        if (existing->climate == climate)
            return;
        RemoveClimate(handle);
    }
    // The kind is read before the new layer joins the stack, since afterwards TopKind would ask
    // the new layer, which has no kind yet.
    const int32_t shown = TopKind();
    ClimateLayer* layer = new (std::nothrow) ClimateLayer;
    if (layer == nullptr) {
        Trace::Printf(TT_Sim, TL_Error, "ClimateManager: out of memory pushing a climate");
        return;
    }
    SetClimate(*layer, climate, false);
    layer->weight = weight;
    layer->handle = m_ids.Add(layer);
    m_layers.PushBack(layer);
    // A climate pushed on top keeps the kind that is showing when it can.
    UpdateLayer(*layer, 0.0f, shown);
    handle = layer->handle;
}

void ClimateManager::RemoveClimate(ClimateLayerHandle& handle) {
    WriteGameSyncTraceLine("Removed climate");
    if (ClimateLayer* layer = Resolve(handle)) {
        const ClimateLayerHandle own = layer->handle;
        m_ids.Free(handle);
        // As with audio entries, a layer can be known under an id other than the one passed in,
        // and its own id is freed only while it still leads to this layer.
        if (own != handle && m_ids.Get(own.index, own.generation) == layer)
            m_ids.Free(own);
        const int32_t index = m_layers.Find(layer);
        if (index > 0)  // the default layer is never removed
            m_layers.RemoveAt(uint32_t(index));
        DeleteLayer(layer);
    }
    // The caller's handle is cleared even when it no longer resolved, so a later push through it
    // starts a new layer.
    handle = ClimateLayerHandle();
}

void ClimateManager::SetOverrideClimate(const ClimateRef& climate, float weight) {
    WriteGameSyncTraceLine("ClimateManager::SetOverrideClimate");
    if (m_override != nullptr && m_override->climate == climate)
        return;  // callers that fade the override write its weight directly
    // An invalid climate ends the override, and the layers below take over at the next blend.
    if (!climate.IsValid()) {
        DeleteLayer(m_override);
        m_override = nullptr;
        return;
    }
    // The kind showing now, which may be that of the override being replaced, is read before the
    // reset below erases it.
    const int32_t shown = TopKind();
    WriteSyncTraceNameLine(EntityWorld::Get(WORLD_Game), "ClimateManager::SetOverrideClimate applying climate",
                           climate.GetName());
    if (m_override == nullptr) {
        m_override = new (std::nothrow) ClimateLayer;
        if (m_override == nullptr) {
            Trace::Printf(TT_Sim, TL_Error, "ClimateManager: out of memory setting an override climate");
            return;
        }
    }
    // An existing override layer is reused for the new climate, and the forced reset makes
    // UpdateLayer choose again with the shown kind preferred.
    SetClimate(*m_override, climate, true);
    WriteGameSyncTraceLine("ClimateManager::SetOverrideClimate climate set");
    m_override->weight = weight;
    WriteGameSyncTraceLine("ClimateManager::SetOverrideClimate weight set");
    UpdateLayer(*m_override, 0.0f, shown);
    WriteGameSyncTraceLine("ClimateManager::SetOverrideClimate climate updated");
}

void ClimateManager::ForceWeather(int32_t kind) {
    if (kind < kWEATHER_Invalid || kind >= int32_t(kWeatherKindCount)) {
        Trace::Printf(TT_Lua, TL_Error, "ForceWeather: kind %d is not -1 to 6; no weather is forced", kind);
        kind = kWEATHER_Invalid;
    }
    m_forcedWeather = kind;
    if (m_override != nullptr)
        SetClimate(*m_override, m_override->climate, true);
    // With an override present, the reset above has just set its kind to kWEATHER_Invalid, so a
    // kind from 0 to 6 always passes this test. Without one, asking for the kind already on top
    // keeps the weathers as they are and spends no random draws.
    if (TopKind() == kind)
        return;
    for (ClimateLayer* layer : m_layers)
        SetClimate(*layer, layer->climate, true);
    // A step of zero makes the choices and blends them at once, without moving the clock or
    // waiting for the next tick.
    UpdateClimate(0.0f);
}

void ClimateManager::ClearClimates() {
    m_forcedWeather = kWEATHER_Invalid;
    DeleteLayer(m_override);
    m_override = nullptr;
    // Layers come off from the top down to the default one, which is emptied below but stays in
    // the list. Each id is freed before its layer is deleted.
    while (m_layers.Count() > 1) {
        ClimateLayer* layer = m_layers[m_layers.Count() - 1];
        m_ids.Free(layer->handle);
        m_layers.RemoveAt(m_layers.Count() - 1);
        DeleteLayer(layer);
    }
    ClimateLayer& base = *m_layers[0];
    WriteGameSyncTraceLine("Set Climate");
    if (base.climate.IsValid()) {
        WriteGameSyncTraceLine("Replace climate");
        Store(base.climate, ClimateRef());
        base.currentKind = base.nextKind = kWEATHER_Invalid;
        base.currentPeriod = base.nextPeriod = -1;
        base.worldSpaceCountdowns.Clear();
        Store(base.currentWeather, WeatherRef());
        Store(base.nextWeather, WeatherRef());
    }
    EndWeatherEffects(base);
}

const Array<Name>& ClimateManager::GetWeatherTags() const {
    const ClimateLayer& top = *m_layers[m_layers.Count() - 1];
    // The weather with the larger part of the transition counts, and at exactly 0.5 it is still
    // the current one. The top of the pushed layers is asked; the override is not consulted.
    const WeatherRef& dominant = top.transitionFactor > 0.5f ? top.nextWeather : top.currentWeather;
    const Weather* weather = Obtain(dominant);
    return weather != nullptr ? weather->tags : NoTags();
}

void ClimateManager::AddUpdateHook(ClimateUpdateHook* hook) {
    // A hook already on the list is not added twice, so one removal is enough to take it off.
    if (hook != nullptr && m_hooks.Find(hook) < 0)
        m_hooks.PushBack(hook);
}

void ClimateManager::RemoveUpdateHook(ClimateUpdateHook* hook) {
    const int32_t index = m_hooks.Find(hook);
    if (index < 0)
        return;
    m_hooks.RemoveAt(uint32_t(index));
    // A hook may remove itself or another while hooks are being called.
    if (index < m_hookCursor)
        --m_hookCursor;
}

bool ClimateManager::UpdateLayer(ClimateLayer& layer, float dt, int32_t forced) {
    WriteGameSyncTraceLine("Climate update");
    const Climate* climate = Obtain(layer.climate);
    if (climate == nullptr)
        return false;
    const uint32_t count = climate->timesOfDay.Count();
    if (count > 0) {
        // The loop finds the period that covers the clock, or the gap between two periods that
        // holds it. If neither turns up, as at 23:00 when the last period ends at 22:00 and the
        // first starts at 6:00, the starting values stand: from the last period to the first.
        const float t = m_clock.Seconds();
        int32_t current = int32_t(count) - 1;
        int32_t next = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const TimePeriod& period = climate->timesOfDay[i];
            const uint32_t j = (i + 1) % count;
            const float end = period.endTime.Seconds();
            const float nextStart = climate->timesOfDay[j].startTime.Seconds();
            // Inside a period both indices are the same and the factor is 0, so the current
            // weather shows alone. The first match wins where periods overlap.
            if (period.Covers(t)) {
                current = next = int32_t(i);
                layer.transitionFactor = 0.0f;
                break;
            }
            if (end < t && t < nextStart) {
                current = int32_t(i);
                next = int32_t(j);
                // The factor rises from 0 to 1 across the gap. Between an end at 6:00 (21600) and
                // a start at 7:00 (25200), the time 6:15 (22500) gives gap = 2700 / 3600 = 0.75
                // and a factor of 0.25.
                const float gap = (nextStart - t) / (nextStart - end);
                layer.transitionFactor = 1.0f - (gap < 0.0f ? 0.0f : gap > 1.0f ? 1.0f : gap);
                break;
            }
        }
        if (current != layer.currentPeriod) {
            WriteGameSyncTraceLine("New current");
            WeatherChoice choice;
            // When a transition ends, the weather that was faded in becomes the current one.
            // Drawing again here could make the sky jump to something else just as the fade
            // completes.
            if (current == layer.nextPeriod) {
                choice = {layer.nextKind, layer.nextWeather};
            } else {
                choice = ChooseWeather(climate->timesOfDay[uint32_t(current)], forced, SimRandom());
            }
            // Obtained blocking as the choice is stored (see the header).
            (void)Obtain(choice.weather);
            Store(layer.currentWeather, choice.weather);
            layer.currentKind = choice.kind;
            layer.currentPeriod = current;
            // The countdowns match the new weather's worldSpaceEffects by index, so the list is
            // rebuilt whole, with one interval drawn for each effect.
            layer.worldSpaceCountdowns.Clear();
            if (const Weather* weather = Obtain(layer.currentWeather)) {
                for (const WSWeatherEffect& effect : weather->worldSpaceEffects)
                    layer.worldSpaceCountdowns.PushBack(DrawWeatherInterval(effect.triggerInterval));
            }
        }
        if (next != layer.nextPeriod) {
            WriteGameSyncTraceLine("New next");
            // Inside a period the next weather is a copy of the current one and costs no draw.
            // Only entering a gap makes a new choice, which is then kept for the period that
            // follows.
            WeatherChoice choice{layer.currentKind, layer.currentWeather};
            if (next != layer.currentPeriod)
                choice = ChooseWeather(climate->timesOfDay[uint32_t(next)], forced, SimRandom());
            (void)Obtain(choice.weather);
            Store(layer.nextWeather, choice.weather);
            layer.nextKind = choice.kind;
            layer.nextPeriod = next;
        }
    }
    // effectiveWeight is set by BlendLayers, which runs after the layers have been updated, so the
    // effects go by the share from the previous blend. A layer that is wholly covered ends its
    // effects.
    if (Obtain(layer.currentWeather) != nullptr && layer.effectiveWeight > 0.0f)
        RunWeatherEffects(layer, dt);
    else
        EndWeatherEffects(layer);
    WriteGameSyncTraceLine("Climate update done");
    // A climate without periods leaves the index at -1 and reports false. If no layer reports
    // true, UpdateClimate sets defaults instead of blending.
    return layer.currentPeriod >= 0;
}

void ClimateManager::WriteSunVectors(EnvironmentSettings& env) {
    const SceneGraph* scene = SceneGraph::Get();
    // The matrix comes from env itself, so the blended sun values must be complete before this is
    // called.
    const Matrix44 sun = env.GetSunMatrix();
    env.sunDirection = sun.GetRow3(2);
    env.sunUp = sun.GetRow3(1);
    env.frameVector = scene != nullptr ? scene->FrameVector() : vec3(0.0f, 0.0f, 0.0f);
}

float ClimateManager::LightAngleFor(float e) {
    // The pieces meet at each border, so the light does not jump: -40 and 40 both give 40, and 140
    // and 220 both give 140. In between, 10 is held at 40, 90 stays 90, 180 is held at 140, 250
    // becomes 110 and -60 becomes 60.
    if (e < -40.0f)
        return -e;
    if (e < 40.0f)
        return 40.0f;
    if (e <= 140.0f)
        return e;
    if (e <= 220.0f)
        return 140.0f;
    return 360.0f - e;
}

void ClimateManager::BlendLayers(const Array<ClimateLayer*>& layers) {
    SceneGraph* scene = SceneGraph::Get();
    SceneEnvironment& out = BlendTarget();
    EnvironmentSettings& env = out.environment;
    // Everything blended below is added up, so each part of the target has to start from zero.
    env.ResetForBlend();
    out.fog.SetZero();
    out.post.SetZero();
    out.perf.SetZero();
    out.ocean.SetZero();
    const OceanData* levelOcean = scene != nullptr ? scene->GetOceanData() : nullptr;

    m_rawAngle = RawAngleAt(m_clock.Seconds());
    m_lightAngle = LightAngleFor(m_rawAngle);
    env.rawAngle = m_rawAngle;
    env.lightAngle = m_lightAngle;

    float sum = 0.0f;
    bool contributed = false;
    const uint32_t count = layers.Count();
    // The top layer takes its weight first, and those below share what is left. With 0.25 on top
    // and 1 below it, the shares are 0.25 and 0.75, and a third layer gets 0.
    for (uint32_t k = count; k-- > 0;) {
        ClimateLayer& layer = *layers[k];
        // Rounding can leave the sum just short of or past 1, so it is compared with a small
        // tolerance.
        if (std::fabs(sum - 1.0f) <= 1e-5f) {
            layer.effectiveWeight = 0.0f;  // the layers above took everything
            continue;
        }
        // A weight below 0 (a fade that overshoots for a tick) or not a
        // number takes nothing, instead of handing the layers below more
        // than the whole or poisoning every sum.
        const float room = 1.0f - sum;
        const float share = layer.weight > 0.0f ? (layer.weight < room ? layer.weight : room) : 0.0f;
        layer.effectiveWeight = share;
        const Weather* current = Obtain(layer.currentWeather);
        const Weather* next = Obtain(layer.nextWeather);
        if (current == nullptr || next == nullptr)
            continue;  // a layer without its weathers passes its share down
        const float v = layer.transitionFactor;
        // The layer's share is split between its two weathers, and the two parts always add up to
        // the share again.
        const float u = 1.0f - v;
        AddWeather(out, *current, u * share);
        AddWeather(out, *next, v * share);
        // Textures are taken from the top two places in the list only. For the second, the weight
        // is the whole room left, not its share, so the weights of the slots still add up to 1
        // when there are more layers: with 0.25 on top, slots 2 and 3 get 0.75 between them.
        if (k + 1 == count) {
            SetTextureSlot(env, 0, *current, u * share);
            SetTextureSlot(env, 1, *next, v * share);
            out.post.postVignetteColor = current->postSettings.postVignetteColor;
            out.post.postVignetteTexture = current->postSettings.postVignetteTexture;
            out.post.postNoiseTexture = current->postSettings.postNoiseTexture;
        } else if (k + 2 == count) {
            // Stands for everything below the top layer.
            SetTextureSlot(env, 2, *current, u * room);
            SetTextureSlot(env, 3, *next, v * room);
        }
        if (levelOcean != nullptr) {
            // A weather without ocean data uses the level's at the same weight. If it were
            // skipped, the sum would fall short and the ocean would fade towards zero.
            const OceanData* currentOcean = Obtain(current->oceanData);
            const OceanData* nextOcean = Obtain(next->oceanData);
            out.ocean.AddScaled(currentOcean != nullptr ? *currentOcean : *levelOcean, u * share);
            out.ocean.AddScaled(nextOcean != nullptr ? *nextOcean : *levelOcean, v * share);
        }
        // The sum grows only for layers that really added something, which is what lets a layer
        // without weathers leave its share to those below.
        sum += share;
        contributed = true;
    }
    env.blended = true;

    WriteSunVectors(env);

    if (levelOcean != nullptr) {
        // Textures cannot be summed and come from the level's ocean. If no layer contributed, the
        // target is still zero and the level's ocean is copied whole.
        if (contributed)
            out.ocean.TakeTextures(*levelOcean);
        else
            out.ocean.Assign(*levelOcean);
    }
}

ClimateManager::EntitySource ClimateManager::SetViewEntitySource(EntitySource source) {
    // The previous source is returned so that a caller can put it back later.
    return std::exchange(g_viewEntitySource, source);
}

ClimateManager::EntitySource ClimateManager::SetLocalPlayerSource(EntitySource source) {
    return std::exchange(g_localPlayerSource, source);
}
Entity* ClimateManager::LocalPlayerEntity() { return FromSource(g_localPlayerSource); }

YX_SEAM("ClimateManager::SetViewEntitySource", "world/climate", g_viewEntitySource != nullptr);
YX_SEAM("ClimateManager::SetLocalPlayerSource", "world/climate", g_localPlayerSource != nullptr);

bool ClimateManager::GetLocalViewFrame(vec3& position, vec3& forward, vec3& up, vec3& right, vec3& velocity) {
    // A local game is hosted as a session too, so this holds in single play.
    const GameSession* session = GetCurrentGameSession();
    // The session is used only after it is known to be active, because the second test
    // dereferences it.
    if (!IsNetSessionActive() || session->ConnectedPlayerCount() < 1)
        return false;
    Entity* view = FromSource(g_viewEntitySource);
    CoTransform* camera = view != nullptr ? view->GetCoTransform() : nullptr;
    if (camera == nullptr)
        return false;  // between levels, or a view entity without a place
    const quat rotation = camera->GetAbsOrientation();
    // The outputs are written only from here on, so a caller's starting values survive every false
    // return. The velocity also keeps its starting value if the player or its parents have no
    // physics component.
    position = camera->GetAbsPosition();
    forward = quat::Rotate(vec3(0.0f, 0.0f, -1.0f), rotation);
    up = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), rotation);
    right = quat::Rotate(vec3(1.0f, 0.0f, 0.0f), rotation);
    // A player riding something moves with what carries it: the outermost
    // physics component up the chain wins.
    Entity* player = FromSource(g_localPlayerSource);
    for (CoTransform* t = player != nullptr ? player->GetCoTransform() : nullptr; t != nullptr; t = t->GetParent()) {
        if (const CoPhysics* physics = RTTICast<CoPhysics>(t))
            velocity = physics->GetVelocity();
    }
    return true;
}

bool ClimateManager::EnsureWeatherEffect(const EffectRef& effect, EffectHandle& instance, RsClumpInstance*& clump,
                                         const vec3& position) {
    const RsRef<Effect> ref(effect.Value());
    if (!ref.IsValid())
        return false;
    // The clump is created once and kept in the caller's variable, so repeated calls go on with
    // the same load. It may still be null afterwards, and the effect then depends on its own
    // resource alone.
    if (clump == nullptr)
        clump = RsClumpInstance::Create(ref);
    EffectManager* manager = EffectManager::Get();
    // An instance is created only when none is running and both the effect and its clump are
    // loaded. True therefore means that this very call started the effect; one already running
    // gives false, as does one still loading.
    if (manager != nullptr && ref.IsLoaded() && manager->Resolve(instance) == nullptr &&
        (clump == nullptr || clump->IsLoaded())) {
        instance = manager->CreateEffect(ref, position, 1.0f, quat(0.0f, 0.0f, 0.0f, 1.0f), kWeatherEffectWorld,
                                         nullptr, kAllEventKinds, 1.0f, true);
        // A disabled manager or an effect without events starts nothing:
        // the caller tries again next time instead of believing it runs.
        return manager->Resolve(instance) != nullptr;
    }
    // Until the effect can start, each call asks for the clump and the effect to be loaded, and
    // the caller is expected to call again.
    if (clump != nullptr)
        clump->Prefetch(2);
    PreloadEffect(ref, 2);
    return false;
}

void ClimateManager::PlaceWeatherEffect(const EffectHandle& instance, const Color& colour, const quat& rotation,
                                        const vec3& position, float weight) {
    EffectInstance* effect = instance.Get();
    if (effect == nullptr)
        return;
    effect->SetTransform(rotation, position);  // counts a change: the events follow at the next tick
    // The weight scales only the alpha, so an effect of alpha 0.8 in a layer at 0.5 is drawn at
    // 0.4 with its colour unchanged.
    effect->SetColor(vec4(colour.r, colour.g, colour.b, colour.a * weight));
}

void ClimateManager::MakeFadeRecord(const quat& rotation, const vec3& offset, const vec4& parameters,
                                    WeatherEffectFadeRecord& out, const EffectHandle& handle) {
    // The record keeps the handle and the placement together, so a fade can go on placing the
    // effect without the layer's slot. The instance itself is not touched here.
    out.handle = handle;
    out.parameters = parameters;
    out.offset = offset;
    out.rotation = rotation;
}

}  // namespace Yx
