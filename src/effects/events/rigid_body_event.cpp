/*
 * Turns a shared debris description into entities and keeps an event instance alive until they are
 * gone. Start throws one burst or opens a stream that Tick feeds from accumulated time; both go
 * through SpawnBodies, which places each piece, gives it its components and records a handle. Tick
 * then drops the handles of destroyed pieces and reports the instance finished once spawning has
 * ended and none are left. Draws from the world's generator must keep their number and order,
 * since peers stay in step by making the same ones.
 */
#include "effects/events/rigid_body_event.h"

#include <cmath>

#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "core/trace.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/rigid_body_listener.h"
#include "render/scene/co_fade_out.h"
#include "render/scene/co_render_mesh.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RTTI_DEFINE(RigidBodyEventData, RTTIObject)
YX_RTTI_DEFINE(RigidBodyEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(RigidBodyEventInstance, EventInstance)

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// Seconds. SpawnBodies keeps a piece's life between these two bounds, and a curve value that is
// not finite becomes the lower one.
constexpr float kMinLifetime = 0.01f;
constexpr float kMaxLifetime = 15.0f;
constexpr float kMaxFade = 2.5f;

// Maps a unit draw onto a range centred on zero, so 0.25 becomes -0.5; it uses exactly one draw.
float Signed(RandomGenerator& random) { return 2.0f * random.UnitFloat() - 1.0f; }

}  // namespace

// ---- The shared spawn helpers.

uint32_t CappedSpawnCount(float count, const char* kind, bool& reported) {
    // Written as a negated test so that NaN, for which the comparison is false, also lands here.
    // Fractions below one give 0 too.
    if (!(count >= 1.0f))
        return 0;
    // The range is checked before the cast because converting a float too large for the integer
    // type is undefined. 256.9 passes and truncates to 256; 257 or infinity goes on to the cap and
    // the warning.
    if (count < float(kMaxSpawnsPerTick + 1))
        return uint32_t(count);
    if (!reported) {
        reported = true;
        Trace::Printf(TT_Default, TL_Warning, "%s: %g spawns asked in one tick; %u made", kind, double(count),
                      kMaxSpawnsPerTick);
    }
    return kMaxSpawnsPerTick;
}

void ConeCosines(const vec2& cone, float& c1, float& c2) {
    // One flag serves all callers for the whole run, so a bad cone that is evaluated again at each
    // spawn logs a single line.
    static bool s_reported = false;
    if ((!std::isfinite(cone.x) || !std::isfinite(cone.y)) && !s_reported) {
        s_reported = true;
        Trace::Printf(TT_Default, TL_Warning, "DirectionCone <%g, %g>: a non-finite angle counts as 0",
                      double(cone.x), double(cone.y));
    }
    c1 = Cos((std::isfinite(cone.x) ? cone.x : 0.0f) * kDegreesToRadians);
    c2 = Cos((std::isfinite(cone.y) ? cone.y : 0.0f) * kDegreesToRadians);
}

// The height m is drawn evenly between the two cosines, not the angle between its limits, which
// spreads directions evenly over the sphere's surface instead of crowding them at the pole. A cone
// of 0 and 90 degrees gives c1 = 1 and c2 = 0, so a second draw of 0.25 yields m = 0.75 and s of
// about 0.66.
vec3 DrawConeDirection(RandomGenerator& random, float c1, float c2) {
    const float phi = kTwoPi * random.UnitFloat();
    const float m = c1 + random.UnitFloat() * (c2 - c1);
    // Rounding may put |m| a hair above 1: no NaN on any peer.
    const float s = Sqrt(Max(0.0f, 1.0f - m * m));
    return vec3(Cos(phi) * s, Sin(phi) * s, m);
}

quat TurnTowards(const quat& rotation, const vec3& direction) {
    const quat q = quat::FromTwoVectors(direction, vec3(0.0f, 0.0f, 1.0f), vec3(1.0f, 0.0f, 0.0f));
    quat out = quat::Multiply(rotation, q);
    // The product of two unit quaternions has unit length only up to rounding, so it is scaled
    // back before it serves as an orientation.
    out.Normalize();
    return out;
}

void DrawVelocities(RandomGenerator& random, const quat& rotation, const vec3& linear, const vec3& linearVariance,
                    const vec3& angular, const vec3& angularVariance, vec3& linearOut, vec3& angularOut) {
    // The six draws are stored first because C++ leaves the order of evaluating function arguments
    // open; drawing inside the vec3 calls could hand the numbers to different axes in different
    // builds. The first draw goes to z and the third to x, so a base x of 5 with variance 2 and a
    // third draw of -0.5 gives 4 before the rotation.
    float u[6];
    for (float& value : u)
        value = Signed(random);
    linearOut = quat::Rotate(
        linear + vec3(linearVariance.x * u[2], linearVariance.y * u[1], linearVariance.z * u[0]), rotation);
    // Unlike the linear velocity, this one is not turned by rotation.
    angularOut = angular + vec3(angularVariance.x * u[5], angularVariance.y * u[4], angularVariance.z * u[3]);
}

void TraceSpawnLine(int32_t world, const char* head, const char* name, const char* label, const Transform& at) {
    // Other worlds get a null here and write nothing, so local effects add no lines to the Game
    // world's trace.
    EntityWorld* entities = world == int32_t(WORLD_Game) ? EntityWorld::Get(WORLD_Game) : nullptr;
    if (entities == nullptr || !IsSyncTraced(entities))
        return;
    String line;
    line.Append(head);
    if (name != nullptr) {
        // With an empty head, as CreateInstance passes, the name opens the line without a leading
        // space.
        if (head[0] != '\0')
            line.Append(" ");
        AppendSyncTraceName(line, name);
    }
    line.Append(" ");
    line.Append(label);
    line.Append(" ");
    AppendTraceTransform(line, at);
    WriteSyncTraceLine(entities, line.CStr());
}

// ---- The data.

RigidBodyEventData::RigidBodyEventData() {
    lifetime.InitLinear({0.0f, 0.0f}, {0.0f, 0.0f});
    scaleX.InitLinear({1.0f, 1.0f}, {0.0f, 0.0f});
    scaleY.InitLinear({1.0f, 1.0f}, {0.0f, 0.0f});
    scaleZ.InitLinear({1.0f, 1.0f}, {0.0f, 0.0f});
}

const AttributeList& RigidBodyEventData::GetAttributeList() {
    using D = RigidBodyEventData;
    static AttributeListHolder holder;
    return holder.Get<D, RTTIObject>([](AttributeDeclarer<D>& d) {
        RegisterEffectBehaviorNames();  // EffectBehavior is read by name
        constexpr const char* kRecord = "RigidBodyEventData";
        d.Member("RigidBody", &D::rigidBody);
        d.Member("MeshSet", &D::meshSet);
        d.Member("Effect", &D::effect);
        // The defaults given in this list repeat the member initialisers in the header (this
        // behavior, the fast debris layer, a fade of 0.5), so a change to one needs the same
        // change to the other.
        d.Member("EffectBehavior", &D::effectBehavior).SetDefault(Any::Make(kEB_DoNothingOnComplete));
        d.Member("CollisionLayer", &D::collisionLayer).SetDefault(Any::Make(kLAYER_FastDebris));
        d.Member("EmitterType", &D::emitterType);
        d.Add(new FiniteAttribute<vec3>(MemberOffset<D>(&D::emitterSize), "EmitterSize", kRecord));
        d.Member("DirectionCone", &D::directionCone);
        d.Add(new FiniteAttribute<vec3>(MemberOffset<D>(&D::linearVelocity), "LinearVelocity", kRecord));
        d.Add(new FiniteAttribute<vec3>(MemberOffset<D>(&D::linearVelocityVariance), "LinearVelocityVariance",
                                        kRecord));
        d.Add(new FiniteAttribute<vec3>(MemberOffset<D>(&D::angularVelocity), "AngularVelocity", kRecord));
        d.Add(new FiniteAttribute<vec3>(MemberOffset<D>(&D::angularVelocityVariance), "AngularVelocityVariance",
                                        kRecord));
        d.Add(new ReferenceAttribute<AttributeCurve>(MemberOffset<D>(&D::lifetime), "Lifetime"));
        d.Add(new FiniteAttribute<float>(MemberOffset<D>(&D::eventLifetime), "EventLifetime", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<D>(&D::fadeOutTime), "FadeOutTime", kRecord))
            .SetDefault(Any::MakeFloat(0.5f));
        d.Add(new FiniteAttribute<float>(MemberOffset<D>(&D::spawnRate), "SpawnRate", kRecord));
        d.Add(new ReferenceAttribute<AttributeCurve>(MemberOffset<D>(&D::scaleX), "ScaleX"));
        d.Add(new ReferenceAttribute<AttributeCurve>(MemberOffset<D>(&D::scaleY), "ScaleY"));
        d.Add(new ReferenceAttribute<AttributeCurve>(MemberOffset<D>(&D::scaleZ), "ScaleZ"));
        d.Member("ImpactEffectsData", &D::impactEffectsData);
    });
}

// The statics are built on the first call and in this order, as the descriptor keeps the manager's
// address and registration takes the descriptor. Being local to the function, they are ready even
// when another source file's static initialiser calls first.
Rs_Descriptor& RigidBodyEventData::StaticRsDescriptor() {
    static RsObjectManager<RigidBodyEventData> manager(kMEMTAG_Effect);
    static Rs_Descriptor descriptor{"RigidBodyEventData", "RBEvt", "Rigid Body Event Data", 608, kRsCategoryRender,
                                    0,                    2,       kRsKindTextRecord,       &manager};
    static Rs_Descriptor& registered = RsTextRecord<RigidBodyEventData>::Register(descriptor);
    return registered;
}

// Initialising this reference calls the function during static initialisation, so the type is
// registered without a first use elsewhere.
[[maybe_unused]] static const Rs_Descriptor& s_rigidBodyEventDataDescriptor = RigidBodyEventData::StaticRsDescriptor();

// ---- The event.

const AttributeList& RigidBodyEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RigidBodyEvent, Event>(
        [](AttributeDeclarer<RigidBodyEvent>& d) { d.Member("EventData", &RigidBodyEvent::eventData); });
}

EventInstance* RigidBodyEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                              const Transform& parent, float scale, int32_t world,
                                              Entity* owner) const {
    // A mask without this kind's bit makes no instance, and the caller receives null.
    if ((kindMask & int32_t(kEVK_RigidBody)) == 0)
        return nullptr;
    auto* instance = new RigidBodyEventInstance(*this, scale, parent, owner, effect, index, world);
    if (instance != nullptr)
        TraceSpawnLine(world, "", effect.GetEffect().GetName(), "initial XF", instance->GetTransform());
    return instance;
}

// ---- The instance.

RigidBodyEventInstance::RigidBodyEventInstance(const RigidBodyEvent& event, float scale, const Transform& parent,
                                               Entity* owner, const EffectInstance& effect, int32_t index,
                                               int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_data(event.eventData),
      m_local{event.position * scale, event.orientation} {}

RigidBodyEventInstance::~RigidBodyEventInstance() {
    if (m_listener != nullptr)
        m_listener->Release();
}

// Ending is set first so that an early return leaves a state Tick can close: without pieces it
// becomes Finished on the next tick. A burst stays in Ending too, as nothing more will be spawned,
// and waits for its pieces. Setting it after the burst would overwrite the Finished that the gore
// check in SpawnBodies may leave.
void RigidBodyEventInstance::Start() {
    m_state = kFXS_Ending;
    const RigidBodyEventData* data = m_data.Get();
    // Debris is simulation state: only the Game world's instances make it.
    if (data == nullptr || m_world != int32_t(WORLD_Game))
        return;
    m_remaining = data->eventLifetime;
    // Only exactly -1 is endless. Another negative lifetime, say -2, is raised to 0 by the first
    // Tick and ends there.
    m_endless = data->eventLifetime == -1.0f;
    if (data->eventLifetime == 0.0f)
        SpawnBodies(CappedSpawnCount(data->spawnRate, "RigidBodyEvent", m_capReported));
    else
        m_state = kFXS_Playing;
}

// Ends the spawning only; debris already thrown lives out its time, and Tick reports Finished once
// it is gone. A finished instance is left alone, or it would count as live again.
void RigidBodyEventInstance::Kill() {
    if (m_state != kFXS_Finished)
        m_state = kFXS_Ending;
}

void RigidBodyEventInstance::UnloadResources() {
    if (m_data.IsValid())
        m_data.UnloadIfUnused();
}

int32_t RigidBodyEventInstance::Tick(float dt) {
    if (m_state == kFXS_Playing) {
        const RigidBodyEventData* data = m_data.Get();
        // Without data the rate is 0, so nothing spawns while the event's lifetime still runs
        // down.
        const float rate = data != nullptr ? data->spawnRate : 0.0f;
        m_accumulator += dt;
        // Time gathers until it is worth one whole piece and is then cleared along with any
        // fraction. At 10 per second and ticks of 0.04 s the products are 0.4, 0.8 and 1.2, so
        // every third tick makes one piece.
        if (rate * m_accumulator >= 1.0f) {
            const uint32_t n = CappedSpawnCount(rate * m_accumulator, "RigidBodyEvent", m_capReported);
            if (n > 0)
                SpawnBodies(n);
            m_accumulator = 0.0f;
        }
        // The state is tested again because SpawnBodies may have finished the instance; counting
        // down then could set it back to Ending.
        if (!m_endless && m_state == kFXS_Playing) {
            m_remaining = Max(m_remaining - dt, 0.0f);
            if (m_remaining == 0.0f)
                m_state = kFXS_Ending;
        }
    }
    // Walking backwards means a removal moves only entries that were already looked at, so none is
    // skipped.
    for (uint32_t i = m_pieces.Count(); i-- > 0;) {
        Entity* piece = m_pieces[i].Get();
        if (piece == nullptr || piece->IsDestroyed())
            m_pieces.RemoveAt(i);
    }
    // Comes after the countdown and the sweep, so a stream that runs out with no pieces left
    // finishes within this same tick.
    if (m_state == kFXS_Ending && m_pieces.Count() == 0)
        m_state = kFXS_Finished;
    return m_state;
}

// The new listener is referenced before the old one is released. Pieces already thrown are passed
// to the new one here, and SpawnBodies passes on the later ones.
void RigidBodyEventInstance::SetRigidBodyListener(RigidBodyListener* listener) {
    if (listener == m_listener)
        return;
    if (listener != nullptr)
        listener->AddRef();
    if (m_listener != nullptr)
        m_listener->Release();
    m_listener = listener;
    if (m_listener == nullptr)
        return;
    for (EntityRef& piece : m_pieces)
        if (Entity* entity = piece.Get())
            m_listener->AddIgnoredEntity(entity);
}

void RigidBodyEventInstance::SpawnBodies(uint32_t count) {
    const RigidBodyEventData* data = m_data.Get();
    EntityWorld* world = EntityWorld::Get(uint32_t(m_world));
    if (data == nullptr || world == nullptr || count == 0)
        return;
    float c1 = 1.0f;
    float c2 = 1.0f;
    ConeCosines(data->directionCone, c1, c2);
    bool visible = true;
    if (const Event* event = GetEvent()) {
        const GoreVerdict verdict = FilterGore(*event, m_world);
        // Outside multiplayer no peer has to match, so the event is dropped before a single draw
        // is made; Finished also ends a stream that was already running.
        if (verdict != GoreVerdict::kShow && !IsMultiplayerGame()) {
            m_state = kFXS_Finished;
            return;
        }
        // In a multiplayer game the same pieces exist on every peer; the
        // local gore option only hides them.
        visible = verdict == GoreVerdict::kShow;
    }
    TraceSpawnLine(m_world, "RigidBodyEvent", nullptr, "xf", m_transform);
    RandomGenerator& random = world->Random();
    const Name name = Name::Intern("RigidBodyEvent");
    const float fade = Clamp(data->fadeOutTime, 0.0f, kMaxFade);
    // Each piece takes its draws in this order: three for a box emitter, two for the direction,
    // six for the velocities if there is a rigid body, one for the lifetime. That is twelve for a
    // box with a body and three for a point without one. The conditions rest on the shared data
    // and not on the local visible flag; a draw that depended on it would shift the numbers of
    // later pieces on one peer only.
    for (uint32_t i = 0; i < count; ++i) {
        Entity* piece = Entity::Create(name, world, KnownDomainTable::Get(kKD_Terrain));
        if (piece == nullptr)
            break;
        piece->keepWhenOutOfWorld = false;
        vec3 box{0.0f, 0.0f, 0.0f};
        if (data->emitterType == kEMITTER_Box) {
            // Separate statements fix the order, and the first draw goes to z. emitterSize is a
            // half extent: with x = 2 and c = 0.25 the offset is -1.
            const float a = random.UnitFloat();
            const float b = random.UnitFloat();
            const float c = random.UnitFloat();
            box = vec3(data->emitterSize.x * (2.0f * c - 1.0f), data->emitterSize.y * (2.0f * b - 1.0f),
                       data->emitterSize.z * (2.0f * a - 1.0f));
        }
        const vec3 direction = DrawConeDirection(random, c1, c2);
        const quat orientation =
            TurnTowards(quat::Multiply(m_transform.rotation, m_local.rotation), direction);
        // The constructor has already multiplied m_local.position by the scale, while the box
        // offset stays unscaled. Both are turned by the instance's rotation alone, so the event's
        // own orientation affects the cone but not the box.
        const Transform at{m_transform.position + quat::Rotate(m_local.position + box, m_transform.rotation),
                           orientation};
        if (data->rigidBody.IsValid()) {
            auto* body = new CoPhysicsRigidBody(data->rigidBody, 0);
            if (body != nullptr) {
                body->SetCollisionLayer(data->collisionLayer);
                body->SetAbsTransform(at);
                vec3 linear;
                vec3 angular;
                // Drawn before AddComponent, so a body that the entity refuses still uses up its
                // six draws.
                DrawVelocities(random, orientation, data->linearVelocity, data->linearVelocityVariance,
                               data->angularVelocity, data->angularVelocityVariance, linear, angular);
                body->SetVelocity(linear);
                body->SetAngularVelocity(angular);
                body->GetImpactEffects() = data->impactEffectsData;
                // The entity takes the body over only on success; a refused one is still owned
                // here and must be deleted.
                if (!piece->AddComponent(body))
                    delete body;
                else if (m_listener != nullptr)
                    m_listener->AddIgnoredEntity(piece);
            }
        } else if (CoTransform* transform = piece->AddTransform()) {
            transform->SetAbsTransform(at);
        }
        if (data->meshSet.IsValid()) {
            if (auto* mesh = static_cast<CoRenderMesh*>(piece->AddCoRenderMesh())) {
                mesh->SetMeshSet(data->meshSet);
                mesh->SetVisualType(mesh->GetVisualType());
                mesh->SetVisible(visible);
            }
        }
        if (data->effect.IsValid()) {
            auto* effect = new CoEffect(1.0f, data->effect, data->effectBehavior);
            // A hidden piece keeps its effect at intensity 0 instead of going without, so it has
            // the same components on every peer.
            if (effect != nullptr && piece->AddComponent(effect))
                effect->SetIntensity(visible ? 1.0f : 0.0f);
            else
                delete effect;
        }
        const float u = Signed(random);
        float life = data->lifetime.Evaluate(0.0f, u);
        // Finiteness is tested separately because comparisons cannot bring a NaN into the range.
        life = std::isfinite(life) ? Clamp(life, kMinLifetime, kMaxLifetime) : kMinLifetime;
        if (auto* fader = static_cast<CoFadeOut*>(piece->AddComponentOfType(CoFadeOut::StaticType()))) {
            // The fade is the tail of the life, not an addition to it. A life of 3 with a fade of
            // 0.5 waits 2.5 and then fades for 0.5; a life of 0.2 starts fading at once and takes
            // 0.2.
            fader->delay = Max(life - fade, 0.0f);
            fader->duration = Min(fade, life);
            fader->elapsed = 0.0f;
        }
        piece->keepWhenOutOfWorld = false;
        m_pieces.PushBack(EntityRef(piece));
        if (m_state == kFXS_Finished)
            break;
    }
}

}  // namespace Yx
