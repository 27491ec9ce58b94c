/*
 * Blends post-processing and fog changes into the scene, and bends the speed of simulation time,
 * for the length of an effect. Both kinds of instance work alike: Start may refuse to play, and
 * each Tick turns age and camera position into a weight and applies it before adding the step.
 * Post instances write that weight into a settings override they hold in the scene graph, while
 * time instances write a blended scale to channel 0 of the simulation manager. The camera may
 * influence what is shown, but not the lifetime of Game world post instances or the time scale of
 * a multiplayer game.
 */
#include "effects/events/post_event.h"

#include <cmath>

#include "core/math_util.h"
#include "effects/effect_instance.h"
#include "effects/local_view.h"
#include "net/current_session.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "render/scene/scene_graph.h"
#include "sim/simulation_manager.h"

namespace Yx {

YX_RTTI_DEFINE(PostEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(PostEventInstance, EventInstance)
YX_RTTI_DEFINE(TimeEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(TimeEventInstance, EventInstance)

namespace {

// Keeps the divisions below from dividing by zero when a range or a fade has no width.
constexpr float kGuard = 0.00001f;

// Distance from at to the active camera; false without one.
bool CameraDistance(const vec3& at, float& distance) {
    const EffectLocalView* view = GetEffectLocalView();
    vec3 position;
    vec3 forward;
    if (view == nullptr || !view->GetCamera(position, forward))
        return false;
    distance = (position - at).Length();
    return true;
}

// A time event's scale at full weight: a slow-motion moment down to a
// hundredth of the speed, or a speed-up to four times. The written channel
// lies between this and 1, so a value outside would reach the Game world's
// tick length (and so its outcome) as data asked.
constexpr float kMinEventTimeScale = 0.01f;
constexpr float kMaxEventTimeScale = 4.0f;

// TimeScale: finite (the base) and within the range above; a value outside
// is refused with one line per record read, and the member keeps what it
// held (its default in a new record).
class TimeScaleAttribute final : public FiniteAttribute<float> {
public:
    using FiniteAttribute<float>::FiniteAttribute;

    bool ReadText(TextInputDataStream& stream, void* object) const override {
        // Saved first, because the base class writes the new value straight into the member.
        const float kept = *Member(object);
        if (!FiniteAttribute<float>::ReadText(stream, object))
            return false;
        // A refused value still counts as a successful read: the text was consumed and the member
        // is valid again.
        Bound(object, kept);
        return true;
    }
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        const float kept = *Member(object);
        // The count is returned unchanged even when the value is refused, since it tells how much
        // data was used, not whether the value was kept.
        const uint32_t used = FiniteAttribute<float>::ApplyCompiled(object, data, size, records);
        if (used != 0)
            Bound(object, kept);
        return used;
    }
    // Clones as this class, so that the range check survives the SetDefault call in TimeEvent's
    // attribute list.
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

private:
    void Bound(void* object, float kept) const {
        float& value = *Member(object);
        // Both limits are allowed. A value outside is not clamped: 5 in a new record leaves the
        // default 1, not 4.
        if (value >= kMinEventTimeScale && value <= kMaxEventTimeScale)
            return;
        Trace::Printf(TT_Object, TL_Warning, "%s: %s %g is outside %g to %g; the value is refused and %g kept",
                      RecordName(), CStr(), double(value), double(kMinEventTimeScale), double(kMaxEventTimeScale),
                      double(kept));
        value = kept;
    }
};

void SetChannel0(float value) {
    if (SimulationManager* simulation = SimulationManager::Get())
        simulation->SetTimeScale(0, value);
}

}  // namespace

// With an end of 10, a fade-in of 2 and a fade-out of 4, the factor is 0.5 at age 1, 1 at age 5
// and 0.5 at age 8. The fade-in is tested first, so it wins where the two overlap. With a fade-in
// of 0, an age of 0 or more skips the first division.
float EventFadeFactor(float age, float endTime, float fadeIn, float fadeOut, bool endless) {
    if (age < fadeIn)
        return age / fadeIn;
    if (endless || !(age > endTime - fadeOut))
        return 1.0f;
    return fadeOut >= kGuard ? (endTime - age) / fadeOut : 0.0f;
}

// Full weight up to range.min, falling to about 0 at range.max: for 10 to 20, a distance of 15
// gives about 0.5.
float EventDistanceFactor(float distance, const Range<float>& range) {
    const float l = (distance - range.min) / (range.max - range.min + kGuard);
    return 1.0f - Clamp(l, 0.0f, 1.0f);
}

// Rises with g, unlike the distance factor: for 0.5 to 1, a g of 0.75 gives about 0.5.
float EventFacingFactor(float g, const Range<float>& range) {
    return Clamp((g - range.min) / (range.max - range.min + kGuard), 0.0f, 1.0f);
}

// ---- Post events.

const AttributeList& PostEvent::GetAttributeList() {
    using E = PostEvent;
    static AttributeListHolder holder;
    return holder.Get<E, Event>([](AttributeDeclarer<E>& d) {
        constexpr const char* kRecord = "PostEvent";
        d.Member("PostModifiers", &E::postModifiers);
        d.Member("FogModifiers", &E::fogModifiers);
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::duration), "Duration", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeInTime), "FadeInTime", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeOutTime), "FadeOutTime", kRecord));
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<E>(&E::distance), "Distance", kRecord));
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<E>(&E::facingRange), "FacingRange", kRecord));
    });
}

// The event owns the modifiers in both lists. They must not be shared with another event, or they
// would be deleted twice.
PostEvent::~PostEvent() {
    for (AttributeModifier* modifier : postModifiers)
        delete modifier;
    for (AttributeModifier* modifier : fogModifiers)
        delete modifier;
}

EventInstance* PostEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                         const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Post)) == 0)
        return nullptr;
    return new PostEventInstance(*this, effect.DurationScale(), parent, owner, effect, index, world);
}

PostEventInstance::PostEventInstance(const PostEvent& event, float durationScale, const Transform& parent,
                                     Entity* owner, const EffectInstance& effect, int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_endTime(event.duration >= 0.0f ? event.duration * durationScale : event.duration),
      m_fadeIn(event.fadeInTime),
      m_fadeOut(event.fadeOutTime),
      m_distance(event.distance),
      m_facing(event.facingRange),
      m_endless(event.duration < 0.0f),
      m_distanceCheck(event.distance.min > 0.0f),
      m_facingCheck(event.facingRange.max > -1.0f) {
    // The duration scale stretches the end time but not the fades: 4 seconds at 0.5 end at 2 with
    // unchanged fade times. A negative duration means endless and is left unscaled. Distance
    // counts only if its minimum is above 0, and facing only if its maximum is above -1.
    m_transform = Transform::Multiply(parent, event.Offset());
}

PostEventInstance::~PostEventInstance() { RemoveOverride(); }

// Can be called repeatedly: the handle is reset, so Stop, the last Tick and the destructor may
// each call it. Without a scene graph the handle is simply dropped.
void PostEventInstance::RemoveOverride() {
    if (m_override.IsNull())
        return;
    if (SceneGraph* scene = SceneGraph::Get())
        scene->RemoveSettingsOverride(m_override);
    m_override = SettingsOverride::Handle();
}

float PostEventInstance::ViewFactor() const {
    const EffectLocalView* view = GetEffectLocalView();
    vec3 camera;
    vec3 forward;
    // Without a camera there is nothing to weigh against, so the event shows at full strength.
    if (view == nullptr || !view->GetCamera(camera, forward))
        return 1.0f;
    const vec3 toCamera = camera - m_transform.position;
    const float d = toCamera.Length();
    const float e = m_distanceCheck ? EventDistanceFactor(d, m_distance) : 1.0f;
    float f = 1.0f;
    if (m_facingCheck) {
        // The direction runs from the event to the camera. With the camera exactly on the event it
        // is zero, which gives a dot product of 0 and avoids dividing by zero.
        const vec3 v = d > 0.0f ? toCamera * (1.0f / d) : vec3(0.0f, 0.0f, 0.0f);
        f = EventFacingFactor(vec3::Dot(forward, v), m_facing);
    }
    return e * f;
}

void PostEventInstance::Start() {
    const auto* event = static_cast<const PostEvent*>(GetEvent());
    if (event == nullptr || FilterGore(*event, m_world) == GoreVerdict::kFinish) {
        m_state = kFXS_Finished;
        return;
    }
    // The Game world's instances end by their age alone: the local camera
    // only weights what shows.
    const bool gameWorld = m_world == int32_t(WORLD_Game);
    // These tests only refuse finite instances, and only here. An endless one plays on and has its
    // weight follow the camera.
    if (!m_endless && !gameWorld) {
        float d = 0.0f;
        if (m_distanceCheck && CameraDistance(m_transform.position, d) && d >= m_distance.max) {
            m_state = kFXS_Finished;
            return;
        }
        const EffectLocalView* view = GetEffectLocalView();
        if (m_facingCheck && view != nullptr && !view->IsSphereInFrustum(m_transform.position, 1.0f)) {
            m_state = kFXS_Finished;
            return;
        }
    }
    // Depends on the event's data alone, so it may also finish Game world instances: every peer
    // with the same data decides alike.
    if (event->postModifiers.Count() == 0 && event->fogModifiers.Count() == 0) {
        m_state = kFXS_Finished;
        return;
    }
    SceneGraph* scene = SceneGraph::Get();
    if (scene != nullptr) {
        ModifierDescriptions post(kMEMTAG_Effect);
        ModifierDescriptions fog(kMEMTAG_Effect);
        for (const AttributeModifier* modifier : event->postModifiers)
            post.PushBack(modifier);
        for (const AttributeModifier* modifier : event->fogModifiers)
            fog.PushBack(modifier);
        scene->AddSettingsOverride(ModifierDescriptions(kMEMTAG_Effect), post, &m_override, fog, 0.0f, false);
    }
    // Registration is confirmed by looking the handle up. A Game world instance plays even when
    // that fails, so its state does not depend on having a scene.
    const bool registered = scene != nullptr && scene->Overrides().Find(m_override) != nullptr;
    m_state = registered || gameWorld ? kFXS_Playing : kFXS_Finished;
}

void PostEventInstance::Stop() {
    RemoveOverride();
    m_state = kFXS_Finished;
}

// Does not finish at once: it moves the age to the start of the fade-out and lets Tick run down
// the rest.
void PostEventInstance::Kill() {
    if (m_endless) {
        m_endless = false;
        // An endless instance gets an end time here. With fades of 1 and 2 seconds the end becomes
        // 3 and the age 1, so the fade-in is past and the weight falls from full over 2 seconds.
        m_endTime = m_fadeIn + m_fadeOut;
    }
    m_age = m_endTime - m_fadeOut;
}

int32_t PostEventInstance::Tick(float dt) {
    if (m_state != kFXS_Playing)
        return m_state;
    SceneGraph* scene = SceneGraph::Get();
    SettingsOverride* active = scene != nullptr ? scene->Overrides().Find(m_override) : nullptr;
    const bool running = m_endless || m_age <= m_endTime;
    // Outside the Game world a lost override ends the instance; in the Game world only the age
    // does. The weight is then still computed but has nowhere to go.
    if (running && (active != nullptr || m_world == int32_t(WORLD_Game))) {
        m_weight = ViewFactor() * EventFadeFactor(m_age, m_endTime, m_fadeIn, m_fadeOut, m_endless);
        if (active != nullptr)
            active->weight = m_weight;
    } else {
        RemoveOverride();
        m_state = kFXS_Finished;
    }
    // Added after the weight is set, so the first Tick after Start shows the starting age and not
    // one step later.
    m_age += dt;
    return m_state;
}

// ---- Time events.

const AttributeList& TimeEvent::GetAttributeList() {
    using E = TimeEvent;
    static AttributeListHolder holder;
    return holder.Get<E, Event>([](AttributeDeclarer<E>& d) {
        constexpr const char* kRecord = "TimeEvent";
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::duration), "Duration", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeInTime), "FadeInTime", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeOutTime), "FadeOutTime", kRecord));
        d.Add(new TimeScaleAttribute(MemberOffset<E>(&E::timeScale), "TimeScale", kRecord))
            .SetDefault(Any::MakeFloat(1.0f));
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<E>(&E::distance), "Distance", kRecord));
    });
}

EventInstance* TimeEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                         const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Time)) == 0)
        return nullptr;
    return new TimeEventInstance(*this, effect.DurationScale(), parent, owner, effect, index, world);
}

TimeEventInstance::TimeEventInstance(const TimeEvent& event, float durationScale, const Transform& parent,
                                     Entity* owner, const EffectInstance& effect, int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_endTime(event.duration * durationScale),
      m_fadeIn(event.fadeInTime),
      m_fadeOut(event.fadeOutTime),
      m_timeScale(event.timeScale),
      m_distance(event.distance),
      m_distanceCheck(event.distance.min > 0.0f) {
    m_transform = Transform::Multiply(parent, event.Offset());
}

// In a multiplayer game only the Game world's instance may touch the channel. Otherwise an
// instance in any world may.
bool TimeEventInstance::Writes() const { return !IsMultiplayerGame() || m_world == int32_t(WORLD_Game); }

void TimeEventInstance::Start() {
    // In a multiplayer game the camera never decides: peers look elsewhere.
    float d = 0.0f;
    if (!IsMultiplayerGame() && m_distanceCheck && CameraDistance(m_transform.position, d) && d >= m_distance.max) {
        m_state = kFXS_Finished;
        return;
    }
    m_state = kFXS_Playing;
}

// Puts the channel back to normal speed. An instance that may not write must not reset it either.
void TimeEventInstance::End() {
    if (Writes())
        SetChannel0(1.0f);
    m_state = kFXS_Finished;
}

void TimeEventInstance::Stop() {
    // Only a running instance has written the scale.
    if (m_state == kFXS_Playing)
        End();
    m_state = kFXS_Finished;
}

int32_t TimeEventInstance::Tick(float dt) {
    if (m_state != kFXS_Playing)
        return m_state;
    // There is no endless form here: a negative duration is simply an end time that has already
    // passed.
    if (m_age <= m_endTime) {
        float w = EventFadeFactor(m_age, m_endTime, m_fadeIn, m_fadeOut, false);
        float d = 0.0f;
        // Skipped in multiplayer for the same reason as in Start: the weight decides the time
        // scale, which must not depend on where a peer is looking.
        if (!IsMultiplayerGame() && m_distanceCheck && CameraDistance(m_transform.position, d))
            w *= EventDistanceFactor(d, m_distance);
        if (Writes())
            SetChannel0(m_timeScale * w + (1.0f - w));
    } else {
        End();
    }
    m_age += dt;
    return m_state;
}

}  // namespace Yx
