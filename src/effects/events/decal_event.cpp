/*
 * Spawns decals on the ground around an effect, either all at once or as a timed stream. Creating
 * an instance copies the event's spawn settings and works out how long it runs; Start then picks
 * the mode from that length, and Tick drives the stream and counts the time down. Both modes place
 * their decals through SpawnDecal, which jitters the origin, finds the surface and hands the
 * result to the scene. The remaining time is shared by the modes: first a stream's length, later
 * the wait for the last decals to go.
 */
#include "effects/events/decal_event.h"

#include "core/math_util.h"
#include "core/random_generator.h"
#include "effects/effect_ground.h"
#include "effects/effect_instance.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "render/device/texture.h"
#include "render/scene/scene_graph.h"

namespace Yx {

YX_RTTI_DEFINE(DecalEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(DecalEventInstance, EventInstance)

namespace {

// 2r - 1 for a draw r of the presentation generator.
float SignedDraw() { return 2.0f * LocalRandom().UnitFloat() - 1.0f; }

constexpr float kRayLength = 10.0f;
constexpr float kLiftOffSurface = 0.05f;

}  // namespace

const AttributeList& DecalEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DecalEvent, Event>([](AttributeDeclarer<DecalEvent>& d) {
        constexpr const char* kRecord = "DecalEvent";
        const auto number = [&](const char* name, float DecalEvent::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<DecalEvent>(member), name, kRecord));
        };
        d.Member("Material", &DecalEvent::material);
        d.Member("Scale", &DecalEvent::scale);
        number("Lifetime", &DecalEvent::lifetime);
        number("FadeInTime", &DecalEvent::fadeInTime).SetDefault(Any::MakeFloat(0.0f));
        number("FadeOutTime", &DecalEvent::fadeOutTime);
        number("Rotation", &DecalEvent::rotation);
        number("SpawnRate", &DecalEvent::spawnRate).SetDefault(Any::MakeFloat(1.0f));
        number("SpawnPositionVar", &DecalEvent::spawnPositionVar).SetDefault(Any::MakeFloat(0.0f));
        number("SpawnRotationVar", &DecalEvent::spawnRotationVar).SetDefault(Any::MakeFloat(0.0f));
        number("SpawnScaleVar", &DecalEvent::spawnScaleVar).SetDefault(Any::MakeFloat(0.0f));
        number("EventLifetime", &DecalEvent::eventLifetime).SetDefault(Any::MakeFloat(0.0f));
        d.Member("RayCastLandscapeOnly", &DecalEvent::rayCastLandscapeOnly);
    });
}

EventInstance* DecalEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                          const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Decal)) == 0)
        return nullptr;
    // Asked for now, never waited for: the scene drops a decal whose
    // material or texture has not arrived. The material's texture levels are
    // the render side's to stream: a level asked for here where no render
    // side runs (a headless game) would stay in flight and hold the level's
    // unload for ever.
    if (material.GetIfResident() == nullptr)
        material.RequestLoad(1);
    // The sign of the event lifetime selects the mode (0 a burst, negative a stream until ended),
    // so only a positive length is scaled: 3 seconds at a duration scale of 2 become 6, while -1
    // stays -1.
    const float remaining = eventLifetime > 0.0f ? eventLifetime * effect.DurationScale() : eventLifetime;
    return new DecalEventInstance(*this, remaining, parent, owner, effect, index, world);
}

DecalEventInstance::DecalEventInstance(const DecalEvent& event, float remaining, const Transform& parent,
                                       Entity* owner, const EffectInstance& effect, int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_material(event.material),
      m_spawnRate(event.spawnRate),
      m_positionVar(event.spawnPositionVar),
      m_rotationVar(event.spawnRotationVar),
      m_scaleVar(event.spawnScaleVar),
      m_remaining(remaining),
      m_offset(event.position),
      m_landscapeOnly(event.rayCastLandscapeOnly) {}

// The draw r is mapped from [0, 1] to plus or minus the variance, then the angle between the x
// axis and its rotated self is taken off. With rotation 30, variance 20, r 0.75 and q a quarter
// turn about y, R00 is 0 and the result is 30 + 10 - 90 = -50.
float DecalEventInstance::DecalAngle(const quat& q, float rotation, float rotationVar, float r) {
    const float r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    return rotation + rotationVar * (2.0f * r - 1.0f) - AcosClamped(r00);
}

void DecalEventInstance::Start() {
    const auto* event = static_cast<const DecalEvent*>(GetEvent());
    // A missing event counts as a finish verdict, which is what lets the burst below read the
    // event without another null check.
    const GoreVerdict gore = event != nullptr ? FilterGore(*event, World()) : GoreVerdict::kFinish;
    if (gore == GoreVerdict::kFinish) {
        m_state = kFXS_Finished;
        return;
    }
    // A hidden instance goes through the same states and times as a visible one; only SpawnDecal
    // looks at the flag.
    m_hidden = gore == GoreVerdict::kRunHidden;
    if (m_remaining != 0.0f) {
        m_state = kFXS_Playing;
        return;
    }
    // A burst has no length of its own, so the time now becomes one decal lifetime, and the
    // Stopped state lets Tick count it down without spawning more.
    m_remaining = event->lifetime;
    // In a burst the rate is a count, cut to a whole number: 3.7 gives three decals, and a rate
    // below 1 gives none.
    for (int32_t i = 0, count = m_spawnRate >= 1.0f ? int32_t(m_spawnRate) : 0; i < count; ++i)
        SpawnDecal();
    m_state = kFXS_Stopped;
}

void DecalEventInstance::Kill() {
    // A finished event stays finished, and one whose decals last no time
    // has nothing left to wait for: without that a winding-down effect of
    // such a burst would never end.
    if (m_state == kFXS_Finished)
        return;
    // The wait starts over at a full decal lifetime, because a stream may have spawned its last
    // decal just before the kill.
    const Event* event = GetEvent();
    m_remaining = event != nullptr ? static_cast<const DecalEvent*>(event)->lifetime : 0.0f;
    m_state = m_remaining > 0.0f ? kFXS_Stopped : kFXS_Finished;
}

int32_t DecalEventInstance::Tick(float dt) {
    if (m_state == kFXS_Playing) {
        m_spawnTimer += dt;
        // The timer restarts from 0 instead of keeping the excess, so a tick spawns at most one
        // decal: at rate 4 the interval is 0.25, and ticks of 0.1 spawn on every third one.
        if (m_spawnRate > 0.0f && m_spawnTimer > 1.0f / m_spawnRate) {
            m_spawnTimer = 0.0f;
            // The timer has already been reset, so a decal skipped for lack of intensity is lost,
            // not postponed.
            if (m_intensity > 0.0f)
                SpawnDecal();
        }
    }
    // A negative time never enters here, which is how an endless stream keeps playing until Kill
    // gives it a time to count down.
    if (m_remaining > 0.0f) {
        m_remaining -= dt;
        if (m_remaining <= 0.0f)
            m_state = kFXS_Finished;
    }
    return m_state;
}

void DecalEventInstance::SpawnDecal() {
    const auto* event = static_cast<const DecalEvent*>(GetEvent());
    SceneGraph* scene = SceneGraph::Get();
    if (event == nullptr || scene == nullptr || m_hidden)
        return;
    const quat& q = m_transform.rotation;
    const vec3 facing{2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
                      q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
    // The ray keeps the horizontal part of the facing and always drops by 1: an unrotated effect
    // faces +z, so its ray goes down at 45 degrees. The fixed -1 also keeps the length at 1 or
    // more, even when the facing is vertical.
    vec3 spray{facing.x, -1.0f, facing.z};
    const float length = spray.Length();
    spray = spray * (1.0f / (length - 0.00001f < 0.0f ? 1.0f : length));
    // A point in the unit disk by rejection.
    float a = 0.0f;
    float b = 0.0f;
    // Pairs outside the unit circle are thrown away, which spreads the points evenly over the
    // disk; about four in five pairs are kept.
    do {
        b = SignedDraw();
        a = SignedDraw();
    } while (a * a + b * b > 1.0f);
    // The event's offset turns with the effect, but the jitter does not, so it stays horizontal
    // however the effect is tilted.
    const vec3 origin = m_transform.position + vec3{a, 0.0f, b} * m_positionVar + quat::Rotate(m_offset, q);
    const float angle = DecalAngle(q, event->rotation, m_rotationVar, LocalRandom().UnitFloat());
    // One draw serves both sizes, so they change by the same amount: a 2 by 1 decal with variance
    // 0.5 and a draw of -0.4 becomes 1.8 by 0.8.
    const float s = SignedDraw();
    const float width = event->scale.x + m_scaleVar * s;
    const float height = event->scale.y + m_scaleVar * s;
    // Always the Game world's physics: decals lie on the shared ground.
    const EffectGroundQueries& ground = GetEffectGroundQueries();
    vec3 point;
    vec3 normal;
    // The terrain case ignores the ray's direction and takes the height at the jittered x and z.
    // In either case, no surface found means no decal.
    if (m_landscapeOnly) {
        float groundHeight = 0.0f;
        if (ground.groundHeightAndNormal == nullptr ||
            !ground.groundHeightAndNormal(int32_t(WORLD_Game), origin, groundHeight, normal))
            return;
        point = vec3{origin.x, groundHeight, origin.z};
    } else if (ground.castRay == nullptr ||
               !ground.castRay(int32_t(WORLD_Game), origin, origin + spray * kRayLength, point, normal)) {
        return;
    }
    scene->AddDecal(m_material, point + normal * kLiftOffSurface, normal, event->lifetime, event->fadeInTime,
                    event->fadeOutTime, width, height, angle, m_intensity);
}

}  // namespace Yx
