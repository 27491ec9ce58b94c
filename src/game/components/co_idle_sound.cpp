/*
 * Restarts one sound, on request or after a counted silence. OnAdded may start it and draws the
 * first silence. From then on Tick either moves a playing 3-D sound with its entity or, once
 * nothing plays, counts the silence down and calls Play. Play and Stop both replace the one sound
 * handle, which IsPlaying resolves afresh each time. The script function reaches the same two
 * methods through Of.
 */
#include "game/components/co_idle_sound.h"

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RTTI_DEFINE(CoIdleSound, Component)

namespace {

// seconds x 30, truncated (saturating).
int32_t SilenceTicks(float seconds) { return FloatToInt32Saturating(seconds * CoIdleSound::kTicksPerSecond); }

}  // namespace

const AttributeList& CoIdleSound::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoIdleSound, Component>([](AttributeDeclarer<CoIdleSound>& d) {
        using C = CoIdleSound;
        d.Member("AmbientSound", &C::ambientSound).SetDescription("Sound effect to play while active.");
        d.Member("3DSound", &C::sound3D)
            .SetDefault(Any::Make(true))
            .SetDescription("Whether or not the ambient sound is 3d.");
        d.Member("PlayOnCreation", &C::playOnCreation)
            .SetDefault(Any::Make(true))
            .SetDescription("Whether or not to trigger the ambient sound when the entity is created.");
        d.Member("PlaySoundInIntervals", &C::playSoundInIntervals)
            .SetDefault(Any::Make(false))
            .SetDescription("Whether or not to replay the sound on intervals.");
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(&C::silentInterval), "SilentInterval", "CoIdleSound"))
            .SetDefault(Any::Make(Range<float>{7.0f, 10.0f}))
            .SetDescription("Range of time (in seconds) for silent intervals.");
    });
}

CoIdleSound* CoIdleSound::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoIdleSound>() : nullptr;
}

bool CoIdleSound::IsPlaying() const {
    const SoundInstance* instance = ResolveSound(m_sound);
    return instance != nullptr && instance->IsPlaying();
}

void CoIdleSound::Play() {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    if (IsPlaying())
        audio->StopSoundNow(m_sound);
    // Cleared before the 3-D branch, so that without a transform no handle to the stopped sound is
    // left behind.
    m_sound = SoundHandle();
    if (!sound3D) {
        m_sound = audio->PlaySound(ambientSound);
        return;
    }
    if (CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr)
        m_sound = audio->PlaySound3D(transform->GetAbsPosition(), ambientSound);
}

void CoIdleSound::Stop() {
    if (SoundInstance* instance = ResolveSound(m_sound); instance != nullptr && instance->IsPlaying())
        instance->Stop();
    // With the handle gone, a sound that still fades is no longer followed. Intervals stay on, so
    // Tick may play the sound again later.
    m_sound = SoundHandle();
}

void CoIdleSound::OnAdded() {
    Component::OnAdded();
    if (playOnCreation && !IsPlaying())
        Play();
    // Drawn even when intervals are off. With 7 to 10 seconds and a draw of 0.5 the silence is 8.5
    // seconds, or 255 ticks.
    m_silenceCountdown = SilenceTicks(silentInterval.min + (silentInterval.max - silentInterval.min) *
                                                              LocalRandom().UnitFloat());
}

void CoIdleSound::OnRemoved() {
    Stop();
    Component::OnRemoved();
}

void CoIdleSound::Tick(float) {
    // The return keeps the countdown still while the sound plays, so the interval measures silence
    // only.
    if (IsPlaying()) {
        CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
        if (sound3D && transform != nullptr)
            ResolveSound(m_sound)->Set3DPosition(transform->GetAbsPosition());
        return;
    }
    // The test follows the decrement: a countdown of 210 lets 210 silent ticks pass and plays on
    // the 211th.
    if (!playSoundInIntervals || --m_silenceCountdown >= 0)
        return;
    Play();
    // Redrawn whether or not Play got a sound started, so a failed start waits a new interval
    // instead of retrying on the next tick.
    m_silenceCountdown = SilenceTicks(LocalRandom().FloatInRange(silentInterval.min, silentInterval.max));
}

namespace {

// game.TriggerAmbientSound(entity, play): exactly two arguments; an entity
// without an idle sound is ignored.
int TriggerAmbientSoundScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    CoIdleSound* sound = CoIdleSound::Of(LuaGetEntity(L, 1));
    if (sound == nullptr)
        return 0;
    if (LuaToBool(L, 2))
        sound->Play();
    else
        sound->Stop();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "TriggerAmbientSound", TriggerAmbientSoundScript)

}  // namespace Yx
