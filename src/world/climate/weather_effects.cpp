// The climate layers' weather effects. The countdowns and draws of the
// random and world-space effects are simulation: they run in every
// evaluation of a layer with a weather and weight, in the same order on
// every peer, whatever is shown or loaded here. Starting, placing and
// trailing effects is presentation: only with a local view and once the
// effect has loaded; a spawn that falls due without either is drawn and
// dropped.
#include <cmath>

#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/random_generator.h"
#include "effects/effect.h"
#include "effects/effect_ground.h"
#include "effects/effect_manager.h"
#include "object/entity/entity_world.h"
#include "resources/rs_clump.h"
#include "world/climate/climate_manager.h"

namespace Yx {

namespace {

// Priority classes of the loads the effects ask for.
constexpr int kSpawnedEffectClass = 1;
// The sky effects' particle systems sort in steps of this.
constexpr float kSkySortStep = 2000.0f;

const quat kIdentity(0.0f, 0.0f, 0.0f, 1.0f);

// False if any component is NaN or infinite; Start and Place use it to keep such positions away
// from the effect system.
bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The rotation turning +Z onto direction with up (0, 1, 0).
quat Facing(const vec3& direction) { return quat::FromMatrix(Matrix44::FromDirection(direction)); }

// Only alpha takes the weight: an alpha of 0.8 at weight 0.5 becomes 0.4, and the colour itself is
// unchanged.
vec4 Faded(const Color& colour, float weight) { return vec4(colour.r, colour.g, colour.b, colour.a * weight); }

// Gives null when there is no effect manager or the position is not finite, so callers test the
// result before colouring it. The handle is not passed back, which means a spawned effect is not
// tracked by its layer afterwards.
EffectInstance* Start(const EffectRef& effect, const vec3& position, const quat& rotation) {
    EffectManager* manager = EffectManager::Get();
    if (manager == nullptr || !Finite(position))
        return nullptr;
    const EffectHandle handle =
        manager->CreateEffect(RsRef<Effect>(effect.Value()), position, 1.0f, rotation,
                              ClimateManager::kWeatherEffectWorld, nullptr, kAllEventKinds, 1.0f, true);
    return manager->Resolve(handle);
}

bool Loaded(const EffectRef& effect) { return RsRef<Effect>(effect.Value()).IsLoaded(); }
// Kept apart from Loaded because a reference may name an effect that is still to be loaded; only
// such a reference is worth a preload.
bool Named(const EffectRef& effect) { return RsRef<Effect>(effect.Value()).IsValid(); }

}  // namespace

// Takes its draw even when the range is unusable. If either bound is NaN or infinite, both become
// 0 and the generator is still called; returning early would shift the later draws of the shared
// simulation sequence.
float DrawWeatherRange(const Range<float>& range) {
    const bool finite = std::isfinite(range.min) && std::isfinite(range.max);
    return SimRandom().FloatInRange(finite ? range.min : 0.0f, finite ? range.max : 0.0f);
}

// Negative draws become 0, so a range of -1 to 3 that yields -0.5 means due again at once. The
// test is written so that NaN would also give 0.
float DrawWeatherInterval(const Range<float>& range) {
    const float interval = DrawWeatherRange(range);
    return interval > 0.0f ? interval : 0.0f;
}

bool WeatherEffectSlot::EnsureRunning(const vec3& position) {
    return ClimateManager::EnsureWeatherEffect(effect, running, load, position);
}

// A position that is not finite leaves the running effect as it was last placed.
void WeatherEffectSlot::Place(const quat& rotation, const vec3& position, float weight) const {
    if (Finite(position))
        ClimateManager::PlaceWeatherEffect(running, colour, rotation, position, weight);
}

// The slot owns its load. Clearing the pointer after the delete makes a second call harmless.
void WeatherEffectSlot::DropLoad() {
    delete load;
    load = nullptr;
}

// Places the four view-bound effects, then runs the random and world-space countdowns, then moves
// the replaced effects still winding down. Only the middle part runs without a view. A layer whose
// weather cannot be obtained returns first, so its countdowns stand still.
void ClimateManager::RunWeatherEffects(ClimateLayer& layer, float dt) {
    const Weather* weather = Obtain(layer.currentWeather);
    if (weather == nullptr)
        return;
    vec3 view, forward, up, right, velocity(0.0f, 0.0f, 0.0f);
    const bool hasView = GetLocalViewFrame(view, forward, up, right, velocity);
    const float weight = layer.effectiveWeight;

    if (hasView) {
        // Leads the precipitation along the camera's motion: a velocity of 10 with dt 0.02 and
        // scale 5 puts it 1 unit ahead.
        vec3 precipitation = view + velocity * (dt * weather->precipitationEffectVelocityScale);
        if (weather->snapPrecipitationToGround) {
            const EffectGroundQueries& ground = GetEffectGroundQueries();
            float height = precipitation.y;
            // The query may be absent or find nothing; the height then stays that of the led
            // position.
            if (ground.groundHeight != nullptr && ground.groundHeight(WORLD_Game, precipitation, height))
                precipitation.y = height;
        }
        // An override replaces the effect only; the colour below still comes from the weather.
        const EffectRef& rain = precipitationOverrideOn ? precipitationOverride : weather->precipitationEffect;
        // Holds references to locals and to the weather, so a Source must not outlive this block.
        struct Source {
            uint32_t slot;
            const EffectRef& effect;
            const Color& colour;
            const vec3& at;
        };
        const Source sources[] = {
            {kWeatherSlotPrecipitation, rain, weather->precipitationEffectColor, precipitation},
            {kWeatherSlotSky, weather->skyEffect, weather->skyEffectColor, view},
            {kWeatherSlotSolar, weather->solarEffect, weather->solarEffectColor, view},
            {kWeatherSlotLunar, weather->lunarEffect, weather->lunarEffectColor, view},
        };
        for (const Source& source : sources) {
            WeatherEffectSlot& slot = layer.slots[source.slot];
            if (slot.effect != source.effect) {
                if (EffectInstance* running = slot.running.Get()) {
                    // The replaced effect winds down where it was, following
                    // the view while it lives.
                    running->Kill();
                    TrailingWeatherEffect trail;
                    // Has to run before the slot is overwritten, since it needs the old colour and
                    // handle. The place is kept as an offset: an effect at x 12 with its source at
                    // x 10 stores 2, and is later drawn 2 from wherever the view has moved.
                    MakeFadeRecord(running->GetTransform().rotation, running->GetTransform().position - source.at,
                                   vec4(slot.colour.r, slot.colour.g, slot.colour.b, slot.colour.a), trail,
                                   slot.running);
                    layer.trailing.PushBack(trail);
                }
                // The trail now follows the old instance, so the slot lets go of the handle and of
                // the load made for the old effect before it takes the new one.
                slot.running = EffectHandle();
                slot.DropLoad();
                slot.effect = source.effect;
                slot.colour = source.colour;
            }
            if (slot.EnsureRunning(source.at) && source.slot == kWeatherSlotSky) {
                // The counter belongs to the manager, so sky effects of different layers get
                // different sort steps. It cycles through four values: from 0 it goes to 1 and a
                // bias of 2000, from 3 back to 0 and no bias.
                m_skyCounter = (m_skyCounter + 1) % 4;
                if (EffectInstance* sky = slot.running.Get())
                    sky->SetSortBias(kSkySortStep * float(m_skyCounter));
            }
        }
        layer.slots[kWeatherSlotPrecipitation].Place(kIdentity, precipitation, weight);
        layer.slots[kWeatherSlotSky].Place(kIdentity, view, weight);

        // The sun from the raw clock angle, not the light's held one.
        const EnvironmentSettings& blended = BlendTarget().environment;
        EnvironmentSettings sun;
        sun.rawAngle = m_rawAngle;
        sun.sunDeclination = blended.sunDeclination;
        sun.sunRotation = blended.sunRotation;
        vec3 toSun = -sun.GetTrueSunMatrix().GetRow3(2);
        const float length = toSun.Length();
        // A vector too short to normalise is used as it is instead of being divided by nearly
        // zero. A NaN length also fails this test, and Place then rejects the resulting position.
        if (length >= 1e-5f)
            toSun = toSun * (1.0f / length);
        // Sun and moon sit on opposite sides of the view and both turn +Z back towards it. With
        // the view at height 2, the sun straight up and both distances 100, they are at heights
        // 102 and -98.
        layer.slots[kWeatherSlotSolar].Place(Facing(-toSun), view + toSun * weather->solarEffectDistance, weight);
        layer.slots[kWeatherSlotLunar].Place(Facing(toSun), view - toSun * weather->lunarEffectDistance, weight);
    }

    // Both draw from the same generator, so swapping these calls would change the values each
    // receives. They get the view only as a condition for showing something.
    RunRandomEffect(layer, *weather, dt, hasView ? &view : nullptr);
    RunWorldSpaceEffects(layer, *weather, dt, hasView);

    if (!hasView)
        return;
    for (uint32_t i = 0; i < layer.trailing.Count();) {
        const TrailingWeatherEffect& trail = layer.trailing[i];
        EffectInstance* effect = trail.handle.Get();
        if (effect == nullptr) {
            layer.trailing.RemoveAtSwap(i);  // the last takes its place and is visited next
            continue;
        }
        effect->SetTransform(trail.rotation, view + trail.offset);
        // The current layer weight is applied each time, so trailing effects fade along with their
        // layer.
        effect->SetColor(vec4(trail.parameters.x, trail.parameters.y, trail.parameters.z, trail.parameters.w * weight));
        ++i;
    }
}

// Counts down to the next spawn at a random point around the view. The load and the countdown live
// in the layer; changing the effect drops the load but keeps the time remaining.
void ClimateManager::RunRandomEffect(ClimateLayer& layer, const Weather& weather, float dt, const vec3* view) {
    const EffectRef& chosen = randomEffectOverrideOn ? randomEffectOverride : weather.randomEffect;
    if (chosen != layer.randomEffect) {
        delete layer.randomLoad;
        layer.randomLoad = nullptr;
        layer.randomEffect = chosen;
    }
    // Without a named effect the countdown stops and nothing is drawn. This depends on the
    // reference, not on whether the effect has loaded here.
    if (!Named(layer.randomEffect))
        return;
    // Sampled before the requests below, so a spawn due in this call is judged by the state at its
    // start.
    const bool loaded = Loaded(layer.randomEffect);
    if (view != nullptr && !loaded) {
        if (layer.randomLoad == nullptr)
            layer.randomLoad = RsClumpInstance::Create(RsRef<Effect>(layer.randomEffect.Value()));
        if (layer.randomLoad != nullptr)
            layer.randomLoad->Prefetch(kSpawnedEffectClass);
        PreloadEffect(RsRef<Effect>(layer.randomEffect.Value()), kSpawnedEffectClass);
    }
    layer.randomCountdown -= dt;
    // Exactly zero counts as due here, whereas world-space entries wait until they are below zero.
    if (!(layer.randomCountdown <= 0.0f))
        return;
    // Distance, angle and next interval are drawn in this order, ahead of the test for a view. The
    // new interval replaces the countdown: one at -0.02 that draws 5 becomes 5, not 4.98.
    const float distance = DrawWeatherRange(weather.randomEffectDistance);
    const float degrees = SimRandom().UnitFloat() * 360.0f;
    layer.randomCountdown = DrawWeatherInterval(weather.randomEffectInterval);
    if (view == nullptr || !loaded)
        return;  // drawn and dropped: nothing to show it with here
    const float radians = DegToRad(degrees);
    // A point on a level circle around the view: distance 10 at 90 degrees lies 10 along +Z. The
    // answer of the ground query is not tested, so the effect is started either way.
    vec3 at(view->x + Cos(radians) * distance, view->y, view->z + Sin(radians) * distance);
    const EffectGroundQueries& ground = GetEffectGroundQueries();
    if (ground.groundHeight != nullptr)
        ground.groundHeight(WORLD_Game, at, at.y);
    if (EffectInstance* effect = Start(layer.randomEffect, at, kIdentity))
        effect->SetColor(Faded(weather.randomEffectColor, layer.effectiveWeight));
}

void ClimateManager::RunWorldSpaceEffects(ClimateLayer& layer, const Weather& weather, float dt, bool view) {
    const Array<WSWeatherEffect>& entries = weather.worldSpaceEffects;
    // Sized with the weather; one that somehow differs gets fresh draws for
    // its missing entries, in entry order.
    while (layer.worldSpaceCountdowns.Count() < entries.Count())
        layer.worldSpaceCountdowns.PushBack(DrawWeatherInterval(entries[layer.worldSpaceCountdowns.Count()].triggerInterval));
    // Entry order matters because each entry that falls due takes a draw. Countdowns beyond the
    // last entry are left alone.
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const WSWeatherEffect& entry = entries[i];
        float& countdown = layer.worldSpaceCountdowns[i];
        countdown -= dt;
        const bool loaded = Loaded(entry.effect);
        if (view && !loaded && Named(entry.effect))
            PreloadEffect(RsRef<Effect>(entry.effect.Value()), kSpawnedEffectClass);
        // A NaN or infinite countdown counts as due, so it is replaced by a fresh draw instead of
        // blocking the entry for good. Otherwise 0.05 with steps of 0.03 waits at 0.02 and fires
        // at -0.01.
        if (!(countdown < 0.0f) && std::isfinite(countdown))
            continue;
        // Redrawn before the view and load are looked at, so what is shown here cannot alter the
        // sequence.
        countdown = DrawWeatherInterval(entry.triggerInterval);
        if (!view || !loaded)
            continue;
        if (EffectInstance* effect = Start(entry.effect, entry.position, quat::FromEuler(entry.orientation)))
            effect->SetColor(Faded(entry.color, layer.effectiveWeight));
    }
}

// Winds down the slots' effects and the trailing ones. Random and world-space spawns are not
// tracked, so they run out by themselves, and the slots keep their effect references and loads.
// Without a manager the handles are simply forgotten.
void ClimateManager::EndWeatherEffects(ClimateLayer& layer) {
    EffectManager* manager = EffectManager::Get();
    for (WeatherEffectSlot& slot : layer.slots) {
        if (manager != nullptr)
            manager->DestroyEffect(slot.running, EffectEnd::kWindDown);
        slot.running = EffectHandle();
    }
    if (manager != nullptr)
        for (const TrailingWeatherEffect& trail : layer.trailing)
            manager->DestroyEffect(trail.handle, EffectEnd::kWindDown);
    layer.trailing.Clear();
}

}  // namespace Yx
