#include "world/climate/climate_manager.h"

#include <cmath>
#include <new>

#include "core/random_generator.h"
#include "core/trace.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

ClimateManager* g_climate = nullptr;

void SyncTrace(const char* text, const char* name = nullptr) {
    WriteSyncTraceLine(EntityWorld::Get(WORLD_Game), text, name);
}

// Stored references keep their rows referenced while a layer holds them.
template <class T>
void Store(RsRef<T>& slot, const RsRef<T>& value) {
    if (value.IsValid())
        value.AddRef();
    if (slot.IsValid())
        slot.Release();
    slot = value;
}

const Array<Name>& NoTags() {
    static const Array<Name> empty;
    return empty;
}

}  // namespace

ClimateUpdateHook::~ClimateUpdateHook() {
    if (g_climate != nullptr)
        g_climate->RemoveUpdateHook(this);
}

ClimateManager::ClimateManager() {
    if (g_climate == nullptr)
        g_climate = this;
    ClimateLayer* layer = new (std::nothrow) ClimateLayer;
    YX_ASSERT_MSG(layer != nullptr, "out of memory creating the default climate layer");
    layer->handle = m_ids.Add(layer);
    m_layers.PushBack(layer);
}

ClimateManager::~ClimateManager() {
    for (ClimateLayer* layer : m_layers) {
        m_ids.Free(layer->handle);
        DeleteLayer(layer);
    }
    m_layers.Clear();
    DeleteLayer(m_override);
    m_override = nullptr;
    if (g_climate == this)
        g_climate = nullptr;
}

ClimateManager* ClimateManager::Get() { return g_climate; }

void ClimateManager::DeleteLayer(ClimateLayer* layer) {
    if (layer == nullptr)
        return;
    Store(layer->climate, ClimateRef());
    Store(layer->currentWeather, WeatherRef());
    Store(layer->nextWeather, WeatherRef());
    delete layer;
}

ClimateLayer* ClimateManager::Resolve(const ClimateLayerHandle& handle) const {
    return handle.array == &m_ids ? handle.Get() : nullptr;
}

void ClimateManager::Tick(float dt) {
    SyncTrace("ClimateManager::Tick begin");
    if (!paused) {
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
    // The ambience (listener, sounds, music) runs here while a game session
    // is active; it is presentation and not built yet.
    for (; m_hookCursor < int32_t(m_hooks.Count());) {
        ClimateUpdateHook* hook = m_hooks[uint32_t(m_hookCursor)];
        ++m_hookCursor;
        hook->OnClimateUpdate(dt);
    }
    m_hookCursor = 0;
    SyncTrace("ClimateManager::Tick end");
}

void ClimateManager::GatherLayers(Array<ClimateLayer*>& out) const {
    for (ClimateLayer* layer : m_layers)
        out.PushBack(layer);
    if (m_override != nullptr)
        out.PushBack(m_override);
}

void ClimateManager::UpdateClimate(float dt) {
    SyncTrace("ClimateManager::_UpdateClimate begin");
    Array<ClimateLayer*> layers(kMEMTAG_Level);
    GatherLayers(layers);
    bool any = false;
    for (ClimateLayer* layer : layers)
        any = UpdateLayer(*layer, dt, m_forcedWeather) || any;
    if (any)
        BlendLayers(layers);
    SyncTrace("ClimateManager::_UpdateClimate end");
}

void ClimateManager::PushUpdateOfDefaultClimate() {
    SyncTrace("ClimateManager::PushUpdateOfDefaultClimate begin");
    UpdateClimate(0.0f);
    SyncTrace("ClimateManager::PushUpdateOfDefaultClimate end");
}

void ClimateManager::SetTimeOfDay(const TimeOfDay& clock) {
    m_clock = TimeOfDay::Make(clock.hours, clock.minutes, clock.seconds);
    if (m_override != nullptr)
        SetClimate(*m_override, m_override->climate, true);
    for (ClimateLayer* layer : m_layers)
        SetClimate(*layer, layer->climate, true);
}

void ClimateManager::SetClimate(ClimateLayer& layer, const ClimateRef& climate, bool force) {
    SyncTrace("Set Climate");
    if (layer.climate == climate && !force)
        return;
    SyncTrace("Replace climate");
    Store(layer.climate, climate);
    layer.currentKind = layer.nextKind = kWEATHER_Invalid;
    layer.currentPeriod = layer.nextPeriod = -1;
    layer.worldSpaceCountdowns.Clear();
    if (climate.IsValid()) {
        // Obtained blocking: availability must not depend on load timing.
        (void)climate.Get();
    } else {
        Store(layer.currentWeather, WeatherRef());
        Store(layer.nextWeather, WeatherRef());
        // The layer's weather effects end here once they exist.
    }
}

int32_t ClimateManager::TopKind() const {
    if (m_override != nullptr)
        return m_override->currentKind;
    return m_layers.Count() > 0 ? m_layers[m_layers.Count() - 1]->currentKind : kWEATHER_Invalid;
}

void ClimateManager::PushClimate(const ClimateRef& climate, ClimateLayerHandle& handle, float weight) {
    SyncTrace("Pushed climate");
    if (!climate.IsValid())
        return;
    if (ClimateLayer* existing = Resolve(handle)) {
        if (existing->climate == climate)
            return;
        RemoveClimate(handle);
    }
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
    SyncTrace("Removed climate");
    if (ClimateLayer* layer = Resolve(handle)) {
        const ClimateLayerHandle own = layer->handle;
        m_ids.Free(handle);
        if (own != handle && m_ids.Get(own.index, own.generation) == layer)
            m_ids.Free(own);
        const int32_t index = m_layers.Find(layer);
        if (index > 0)  // the default layer is never removed
            m_layers.RemoveAt(uint32_t(index));
        DeleteLayer(layer);
    }
    handle = ClimateLayerHandle();
}

void ClimateManager::SetOverrideClimate(const ClimateRef& climate, float weight) {
    SyncTrace("ClimateManager::SetOverrideClimate");
    if (m_override != nullptr && m_override->climate == climate)
        return;  // callers that fade the override write its weight directly
    if (!climate.IsValid()) {
        DeleteLayer(m_override);
        m_override = nullptr;
        return;
    }
    const int32_t shown = TopKind();
    SyncTrace("ClimateManager::SetOverrideClimate applying climate", climate.GetName());
    if (m_override == nullptr) {
        m_override = new (std::nothrow) ClimateLayer;
        if (m_override == nullptr) {
            Trace::Printf(TT_Sim, TL_Error, "ClimateManager: out of memory setting an override climate");
            return;
        }
    }
    SetClimate(*m_override, climate, true);
    SyncTrace("ClimateManager::SetOverrideClimate climate set");
    m_override->weight = weight;
    SyncTrace("ClimateManager::SetOverrideClimate weight set");
    UpdateLayer(*m_override, 0.0f, shown);
    SyncTrace("ClimateManager::SetOverrideClimate climate updated");
}

void ClimateManager::ForceWeather(int32_t kind) {
    if (kind < kWEATHER_Invalid || kind >= int32_t(kWeatherKindCount)) {
        Trace::Printf(TT_Lua, TL_Error, "ForceWeather: kind %d is not -1 to 6; no weather is forced", kind);
        kind = kWEATHER_Invalid;
    }
    m_forcedWeather = kind;
    if (m_override != nullptr)
        SetClimate(*m_override, m_override->climate, true);
    if (TopKind() == kind)
        return;
    for (ClimateLayer* layer : m_layers)
        SetClimate(*layer, layer->climate, true);
    UpdateClimate(0.0f);
}

void ClimateManager::ClearClimates() {
    m_forcedWeather = kWEATHER_Invalid;
    DeleteLayer(m_override);
    m_override = nullptr;
    while (m_layers.Count() > 1) {
        ClimateLayer* layer = m_layers[m_layers.Count() - 1];
        m_ids.Free(layer->handle);
        m_layers.RemoveAt(m_layers.Count() - 1);
        DeleteLayer(layer);
    }
    ClimateLayer& base = *m_layers[0];
    SyncTrace("Set Climate");
    if (base.climate.IsValid()) {
        SyncTrace("Replace climate");
        Store(base.climate, ClimateRef());
        base.currentKind = base.nextKind = kWEATHER_Invalid;
        base.currentPeriod = base.nextPeriod = -1;
        base.worldSpaceCountdowns.Clear();
        Store(base.currentWeather, WeatherRef());
        Store(base.nextWeather, WeatherRef());
    }
}

const Array<Name>& ClimateManager::GetWeatherTags() const {
    const ClimateLayer& top = *m_layers[m_layers.Count() - 1];
    const WeatherRef& dominant = top.transitionFactor > 0.5f ? top.nextWeather : top.currentWeather;
    const Weather* weather = dominant.IsValid() ? dominant.Get() : nullptr;
    return weather != nullptr ? weather->tags : NoTags();
}

void ClimateManager::AddUpdateHook(ClimateUpdateHook* hook) {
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
    SyncTrace("Climate update");
    const Climate* climate = layer.climate.IsValid() ? layer.climate.Get() : nullptr;
    if (climate == nullptr)
        return false;
    const uint32_t count = climate->timesOfDay.Count();
    if (count > 0) {
        const float t = m_clock.Seconds();
        int32_t current = int32_t(count) - 1;
        int32_t next = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const TimePeriod& period = climate->timesOfDay[i];
            const uint32_t j = (i + 1) % count;
            const float end = period.endTime.Seconds();
            const float nextStart = climate->timesOfDay[j].startTime.Seconds();
            if (period.Covers(t)) {
                current = next = int32_t(i);
                layer.transitionFactor = 0.0f;
                break;
            }
            if (end < t && t < nextStart) {
                current = int32_t(i);
                next = int32_t(j);
                const float gap = (nextStart - t) / (nextStart - end);
                layer.transitionFactor = 1.0f - (gap < 0.0f ? 0.0f : gap > 1.0f ? 1.0f : gap);
                break;
            }
        }
        if (current != layer.currentPeriod) {
            SyncTrace("New current");
            WeatherChoice choice;
            if (current == layer.nextPeriod) {
                choice = {layer.nextKind, layer.nextWeather};
            } else {
                choice = ChooseWeather(climate->timesOfDay[uint32_t(current)], forced, SimRandom());
            }
            // Obtained blocking as the choice is stored (see the header).
            if (choice.weather.IsValid())
                (void)choice.weather.Get();
            Store(layer.currentWeather, choice.weather);
            layer.currentKind = choice.kind;
            layer.currentPeriod = current;
            layer.worldSpaceCountdowns.Clear();
            if (const Weather* weather = layer.currentWeather.IsValid() ? layer.currentWeather.Get() : nullptr) {
                for (const WSWeatherEffect& effect : weather->worldSpaceEffects)
                    layer.worldSpaceCountdowns.PushBack(
                        SimRandom().FloatInRange(effect.triggerInterval.min, effect.triggerInterval.max));
            }
        }
        if (next != layer.nextPeriod) {
            SyncTrace("New next");
            WeatherChoice choice{layer.currentKind, layer.currentWeather};
            if (next != layer.currentPeriod)
                choice = ChooseWeather(climate->timesOfDay[uint32_t(next)], forced, SimRandom());
            if (choice.weather.IsValid())
                (void)choice.weather.Get();
            Store(layer.nextWeather, choice.weather);
            layer.nextKind = choice.kind;
            layer.nextPeriod = next;
        }
    }
    // The layer's weather effects run here (when its current weather is
    // available and its effective weight is above 0) once they exist.
    (void)dt;
    SyncTrace("Climate update done");
    return layer.currentPeriod >= 0;
}

float ClimateManager::LightAngleFor(float e) {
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
    m_rawAngle = RawAngleAt(m_clock.Seconds());
    m_lightAngle = LightAngleFor(m_rawAngle);
    float sum = 0.0f;
    for (uint32_t k = layers.Count(); k-- > 0;) {
        ClimateLayer& layer = *layers[k];
        const float share = layer.weight < 1.0f - sum ? layer.weight : 1.0f - sum;
        if (std::fabs(sum - 1.0f) <= 1e-5f) {
            layer.effectiveWeight = 0.0f;
            continue;
        }
        layer.effectiveWeight = share;
        const bool loaded = layer.currentWeather.IsValid() && layer.nextWeather.IsValid() &&
                            layer.currentWeather.Get() != nullptr && layer.nextWeather.Get() != nullptr;
        if (!loaded)
            continue;  // a layer without its weathers passes its share down
        sum += share;
    }
}

}  // namespace Yx
