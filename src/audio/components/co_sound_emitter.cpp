/*
 * Plays one positioned sound for an entity and keeps it in step with the entity's transform, shape
 * and mute flag. The sound starts when a transform joins the entity; m_sound is the handle to it,
 * resolved anew at each use because the sound may have ended. Tick then moves it, either to a
 * point on a volume or spline chosen by the listener's position, or to the transform's own
 * position. StopSound ends it on removal, on destruction and, if asked for, when the entity is
 * killed.
 */
#include "audio/components/co_sound_emitter.h"

#include <algorithm>

#include "audio/components/sound_shape_queries.h"
#include "audio/sound_instance.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

YX_RTTI_DEFINE(CoSoundEmitter, Component)

const AttributeList& CoSoundEmitter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSoundEmitter, Component>([](AttributeDeclarer<CoSoundEmitter>& d) {
        using C = CoSoundEmitter;
        d.Member("Sound", &C::sound).SetDescription("The SoundCue that this emitter should play");
        d.Member("Mute", &C::mute).SetDefault(Any::Make(false)).SetDescription("(Un)mutes the sound emitter.");
        d.Member("StopOnEntityKilled", &C::stopOnEntityKilled)
            .SetDefault(Any::Make(false))
            .SetDescription("Stops sound when a KilledMessage is received.");
    });
}

CoSoundEmitter::~CoSoundEmitter() { StopSound(); }

// Can be called repeatedly, as a sound that no longer resolves is simply skipped. Once the handle
// is cleared Tick has nothing to update, and the sound stays off until a transform is added again.
void CoSoundEmitter::StopSound() {
    if (SoundInstance* instance = ResolveSound(m_sound))
        instance->Stop();
    m_sound = SoundHandle();
}

CoTransform* CoSoundEmitter::Transform() const {
    Entity* entity = GetEntity();
    return entity != nullptr ? entity->GetComponent<CoTransform>() : nullptr;
}

vec3 CoSoundEmitter::TransformPosition(CoTransform& transform) {
    return transform.GetParent() != nullptr ? transform.GetAbsPosition() : transform.GetRelTransform().position;
}

vec3 CoSoundEmitter::GetSoundPosition() {
    CoTransform* transform = Transform();
    if (transform == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    vec3 position = TransformPosition(*transform);
    const AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return position;
    const vec3& listener = audio->ListenerPosition();
    const SoundShapeQueries& queries = GetSoundShapeQueries();
    if (m_followsVolume) {
        vec3 low, high;
        if (queries.volumeBox != nullptr && queries.volumeBox(*transform, low, high)) {
            // An inverted box clamps between its corners all the same.
            const vec3 offset = listener - position;
            // With a box from -2 to 3 on x, a listener 7 away moves the position by 3, and one 1
            // away moves it by 1, level with the listener. std::clamp needs its lower bound first,
            // hence min and max.
            position.x += std::clamp(offset.x, std::min(low.x, high.x), std::max(low.x, high.x));
            position.y += std::clamp(offset.y, std::min(low.y, high.y), std::max(low.y, high.y));
            position.z += std::clamp(offset.z, std::min(low.z, high.z), std::max(low.z, high.z));
        }
    } else if (m_followsSpline) {
        // The entity's spline, found anew: it may have gone since.
        const Entity* entity = GetEntity();
        // The entity is not null here, since Transform() found a component on it. The first
        // component that yields segments wins; if none does, the transform's position stands.
        for (uint32_t i = 0; queries.splineSegments != nullptr && i < entity->ComponentCount(); ++i)
            if (queries.splineSegments(*entity->ComponentAt(i), m_path)) {
                AudioManager::NearestPointOnSoundPath(listener, m_path, position);
                break;
            }
    }
    return position;
}

void CoSoundEmitter::OnSiblingAdded(Component& sibling) {
    if (sibling.GetType().IsDerivedFrom(CoTransform::StaticType())) {
        // Any other version at the next Tick then counts as a move, so the position is sent again.
        m_chainVersion = 0;
        vec3 low, high;
        const SoundShapeQueries& queries = GetSoundShapeQueries();
        m_followsVolume = queries.volumeBox != nullptr && queries.volumeBox(sibling, low, high);
        // A transform that arrives again must not leave the kept sound behind.
        StopSound();
        AudioManager* audio = AudioManager::Get();
        if (audio == nullptr)
            return;
        m_sound = audio->PlaySound3D(GetSoundPosition(), sound, true, -1);
        SoundInstance* instance = ResolveSound(m_sound);
        if (mute && instance != nullptr && (instance->Flags() & kSoundMuted) == 0)
            instance->SetMuteFlag(true);
    } else if (GetSoundShapeQueries().splineSegments != nullptr &&
               GetSoundShapeQueries().splineSegments(sibling, m_path)) {
        // If the spline comes before the transform there is no sound to move yet; the flag then
        // shapes the position when the sound starts.
        m_followsSpline = true;
        if (SoundInstance* instance = ResolveSound(m_sound))
            instance->Set3DPosition(GetSoundPosition());
    }
}

void CoSoundEmitter::Tick(float) {
    SoundInstance* instance = ResolveSound(m_sound);
    if (instance == nullptr)
        return;
    // These positions depend on the listener too, so they are sent at each tick; a plain transform
    // is sent only when its chain version changes.
    if (m_followsVolume || m_followsSpline) {
        instance->Set3DPosition(GetSoundPosition());
    } else if (CoTransform* transform = Transform()) {
        const uint64_t version = transform->GetChainVersion();
        if (version != m_chainVersion) {
            m_chainVersion = version;
            instance->Set3DPosition(TransformPosition(*transform));
        }
    }
    // Carries a changed mute to the sound, including one set by the script function below, and
    // makes no call when both already agree.
    if (((instance->Flags() & kSoundMuted) != 0) != mute)
        instance->SetMuteFlag(mute);
}

void CoSoundEmitter::OnRemoved() { StopSound(); }

void CoSoundEmitter::HandleMessage(Message& message) {
    if (stopOnEntityKilled && message.GetType().IsDerivedFrom(KilledMessage::StaticType()))
        StopSound();
}

namespace {

// sound.MuteEmitter(entity, mute): the emitter's Mute, reaching the sound at
// its next tick. Any other argument count, or no emitter, changes nothing.
int SoundMuteEmitter(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    CoSoundEmitter* emitter = entity != nullptr ? entity->GetComponent<CoSoundEmitter>() : nullptr;
    if (emitter != nullptr)
        emitter->mute = lua_toboolean(L, 2) != 0;
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(sound, "MuteEmitter", SoundMuteEmitter)

}  // namespace Yx
