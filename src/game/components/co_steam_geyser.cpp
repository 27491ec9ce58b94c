/*
 * Runs a build-up, burst and rest cycle from one tick countdown and two flags. A script call
 * reaches Start, which arms the build-up; Tick then moves on to the burst and back to rest,
 * switching the entity's buff generator along the way. Both phases share one effect handle, so
 * starting an effect ends the one before it.
 */
#include "game/components/co_steam_geyser.h"

#include "core/math_util.h"
#include "effects/effect_manager.h"
#include "game/components/co_buff_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RTTI_DEFINE(CoSteamGeyser, Component)

namespace {

// One second gives 30 ticks; 0.05 seconds gives 1.5, cut to 1.
int32_t GeyserTicks(float seconds) { return FloatToInt32Saturating(seconds * CoSteamGeyser::kTicksPerSecond); }

}  // namespace

const AttributeList& CoSteamGeyser::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSteamGeyser, Component>([](AttributeDeclarer<CoSteamGeyser>& d) {
        using C = CoSteamGeyser;
        constexpr const char* kRecord = "CoSteamGeyser";
        d.Member("SteamBuildUpEffect", &C::steamBuildUpEffect)
            .SetDescription("Effect that plays when the steam geyser is charging up.");
        d.Member("SteamBurstEffect", &C::steamBurstEffect)
            .SetDescription("Effect that plays when the steam geyser is blowing up.");
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::buildUpDuration), "BuildUpDuration", kRecord))
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Amount of time the geyser builds up before bursting.");
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::burstDuration), "BurstDuration", kRecord))
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Amount of time the geyser buff generator is active.");
    });
}

CoSteamGeyser* CoSteamGeyser::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoSteamGeyser>() : nullptr;
}

void CoSteamGeyser::SwitchGenerator(bool on) {
    // An entity without a buff generator still goes through both phases, with effects only.
    if (CoBuffGenerator* generator = CoBuffGenerator::Of(GetEntity()))
        generator->SetActive(on);
}

void CoSteamGeyser::KillEffect() {
    if (EffectManager* manager = EffectManager::Get(); manager != nullptr && !m_effect.IsNull())
        manager->DestroyEffect(m_effect, EffectEnd::kImmediately);
    m_effect = EffectHandle();
}

void CoSteamGeyser::StartEffect(const RsRef<Effect>& effect) {
    // Comes before the checks, so the old effect ends even when no new one can be created.
    KillEffect();
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    EffectManager* manager = EffectManager::Get();
    if (transform == nullptr || manager == nullptr || self->GetWorld() == nullptr)
        return;
    m_effect = manager->CreateEffect(effect, transform->GetAbsPosition(), 1.0f, transform->GetAbsOrientation(),
                                     int32_t(self->GetWorld()->Index()), self, -1, 1.0f, true);
}

void CoSteamGeyser::OnEntityCreated() {
    // Tick leaves this value alone while the geyser is inactive, and Start sets it again.
    m_countdown = GeyserTicks(buildUpDuration);
    SwitchGenerator(false);
}

void CoSteamGeyser::Start() {
    m_countdown = GeyserTicks(buildUpDuration);
    m_active = true;
    m_bursting = false;
    // Needed when a burst is interrupted: the end of that burst, which would have switched the
    // generator off, is no longer reached.
    SwitchGenerator(false);
    StartEffect(steamBuildUpEffect);
}

void CoSteamGeyser::Tick(float) {
    // The activity test comes first, so a resting geyser does not count. From 30, thirty ticks
    // reach 0 and the next, at -1, passes. A duration of zero or less passes on the first tick.
    if (!m_active || --m_countdown >= 0)
        return;
    if (!m_bursting) {
        StartEffect(steamBurstEffect);
        SwitchGenerator(true);
        m_bursting = true;
        m_countdown = GeyserTicks(burstDuration);
        // The end of the burst is left to a later tick, so even a burst of zero ticks keeps the
        // generator on until the next one.
        return;
    }
    KillEffect();
    SwitchGenerator(false);
    m_bursting = false;
    m_active = false;
}

void CoSteamGeyser::HashSyncState(SyncStateHash& hash) const {
    hash.Int(m_countdown);
    hash.Bool(m_active);
    hash.Bool(m_bursting);
}

namespace {

// game.SetSteamGeyserActive(entity): exactly one argument.
int SetSteamGeyserActiveScript(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // Null for a missing entity and for one without a geyser; the call then does nothing.
    if (CoSteamGeyser* geyser = CoSteamGeyser::Of(LuaGetEntity(L, 1)))
        geyser->Start();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetSteamGeyserActive", SetSteamGeyserActiveScript)

}  // namespace Yx
