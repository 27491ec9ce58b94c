// CoSelfDestruct: keys, fuses, triggers and the blow-up.
#include "game/combat/co_self_destruct.h"

#include <cmath>

#include "audio/audio_manager.h"
#include "core/box3.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/explosion.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/region_listener.h"
#include "physics/components/rigid_body_listener.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "sim/sim_world.h"

namespace Yx {

// Blows up an entity when its fuse runs out, when it is killed or damaged, or when a collision or
// an entry into its perimeter calls for it, as the attributes allow. The triggers meet in Explode,
// which either lights a delay fuse for Tick to run down or makes the explosion, spawns the remains
// and then kills or destroys the entity. OnAdded draws the fuse times, and the sibling hooks
// attach the listeners that the trigger flags ask for. m_delayed and m_exploded tell a repeated
// call how far the blow-up has come. The random draws share the component's generator, so their
// order is part of the result.
YX_RTTI_DEFINE(CoSelfDestruct, Component)

namespace {

constexpr const char* kSelfDestructRecord = "CoSelfDestruct";
// Vectors with a squared length at most this count as zero.
constexpr float kMinSelfDestructVector = 1.0e-5f;
constexpr int kHostileRelation = 2;

// min + (max - min) x r, r a 32-bit draw over 2^32. Every draw asks for
// the generator afresh, so that each one has its trace line.
float DrawInRange(const Component& component, const Range<float>& range) {
    // Dividing by 2^32 keeps r below 1: a draw of 2147483648 gives 0.5, so a range of 2 to 4
    // yields 3. A range whose ends are equal yields that end exactly, which the -1 test in Explode
    // relies on.
    const double r = double(component.GetRNG().Next()) / 4294967296.0;
    return float(double(range.min) + double(range.max - range.min) * r);
}

// Each coordinate drawn between the two vectors' (x, y, z in order).
vec3 DrawBetween(const Component& component, const vec3& low, const vec3& high) {
    // Three statements rather than three constructor arguments: C++ leaves the order in which
    // arguments are evaluated open, and another order would hand the draws to other axes.
    const float x = component.GetRNG().FloatInRange(low.x, high.x);
    const float y = component.GetRNG().FloatInRange(low.y, high.y);
    const float z = component.GetRNG().FloatInRange(low.z, high.z);
    return vec3(x, y, z);
}

bool IsNonZero(const vec3& v) { return v.LengthSquared() > kMinSelfDestructVector; }

// The cast is unchecked and relies on the physics cache slot holding a CoPhysics. A null entity
// and an empty slot both come back as null, so callers need one test only.
CoPhysics* PhysicsOf(const Entity* entity) {
    return entity != nullptr ? static_cast<CoPhysics*>(entity->GetCachedComponent(kEntityCache_Physics)) : nullptr;
}

CoRenderMesh* RenderMeshOf(const Entity& entity) {
    return static_cast<CoRenderMesh*>(entity.GetCachedComponent(kEntityCache_RenderMesh));
}

}  // namespace

const AttributeList& CoSelfDestruct::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSelfDestruct, Component>([](AttributeDeclarer<CoSelfDestruct>& d) {
        using C = CoSelfDestruct;
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kSelfDestructRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        const auto vector = [&](const char* name, vec3 C::*member, const vec3& value) -> Attribute& {
            return d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(member), name, kSelfDestructRecord))
                .SetDefault(Any::Make(value));
        };
        // The default of -1 to -1 means "no fuse" in both places it is used: OnAdded does not
        // light a fuse with a negative end, and the unlit draw comes out as exactly -1, which
        // Explode reads as "no delay".
        const auto range = [&](const char* name, Range<float> C::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(member), name, kSelfDestructRecord))
                .SetDefault(Any::Make(Range<float>{-1.0f, -1.0f}));
        };
        const auto flag = [&](const char* name, bool C::*member, bool value) -> Attribute& {
            return d.Member(name, member).SetDefault(Any::Make(value));
        };
        const vec3 zero(0.0f, 0.0f, 0.0f);
        flag("TriggerOnDeath", &C::triggerOnDeath, true)
            .SetDescription("If true the self destruct activates when the entity is killed.");
        number("TerrainCollisionThreshold", &C::terrainCollisionThreshold, 0.0f)
            .SetDescription("The impulse magnitude required for a world collision to trigger selfdestruct (if "
                            "m_bTriggerOnCollision=true).");
        number("CharRelVelExplosionThreshold", &C::charRelVelExplosionThreshold, 0.0f)
            .SetDescription("The impulse magnitude required for a character collision to trigger selfdestruct (if "
                            "m_bTriggerOnCollision=true).");
        number("ObjectCollisionThreshold", &C::objectCollisionThreshold, 0.0f)
            .SetDescription("The impulse magnitude required for a object (bhulding, vehicle)collision to trigger "
                            "selfdestruct (if m_bTriggerOnCollision=true).");
        // Given in the entity's local space; OnCollisionEvents turns it by the current
        // orientation. It has no effect while TerrainCollisionDampeningAmount is 0.
        vector("TerrainCollisionDampeningDirection", &C::terrainCollisionDampeningDirection, vec3(0.0f, 1.0f, 0.0f))
            .SetDescription("The direction in which to dampen collision checks in local space");
        number("TerrainCollisionDampeningAmount", &C::terrainCollisionDampeningAmount, 0.0f)
            .SetDescription("The amount to dampen collisions with in the CollisionDampeningDirection direction");
        // A countdown rather than a constant: Tick lowers it by dt and goes on below 0, and
        // OnRegionEvents turns entries away while it is above 0.
        number("TimeToLive", &C::timeToLive, 0.0f)
            .SetDescription("Chill this long before becoming active.  Only functional for TriggerOnPerimiter "
                            "triggering.");
        // Goes through the setter because the flag and the listener must change together. Without
        // an entity or a rigid body only the flag is kept, and OnSiblingAdded makes the listener
        // later.
        d.Accessor<bool>(
             "TriggerOnCollision", [](const C& c) { return c.GetTriggerOnCollision(); },
             [](C& c, const bool& on) { c.SetTriggerOnCollision(on); })
            .SetDefault(Any::Make(false))
            .SetDescription("If true the self-destruct fires if the entity is in a collision with impulse mag > "
                            "CollisionImpulseTreshold");
        // As for TriggerOnCollision, the setter makes or drops the region along with the flag;
        // until there is an entity with a transform only the flag is kept.
        d.Accessor<bool>(
             "TriggerOnPerimeter", [](const C& c) { return c.GetTriggerOnPerimeter(); },
             [](C& c, const bool& on) { c.SetTriggerOnPerimeter(on); })
            .SetDefault(Any::Make(false))
            .SetDescription("If true, then trigger explosion when anyone enters the specified perimeter.  Requires "
                            "that PerimeterRadius be > 0.");
        flag("TriggerOnDamage", &C::triggerOnDamage, false)
            .SetDescription("If true, then trigger explosion when a damage message is received.");
        flag("DestroyEntityOnDestruct", &C::destroyEntityOnDestruct, false)
            .SetDescription("If true, destroy the entity.  False will call CoDamageable->Die() or fade the entity out "
                            "[if CoDamageable doesn't exist].");
        d.Member("CollisionQuery", &C::collisionQuery)
            .SetDefault(Any::Make(kQUERY_Damageable))
            .SetDescription("Collision query for perimeter collision checking.");
        number("PerimeterRadius", &C::perimeterRadius, -1.0f)
            .SetDescription("If this value is greater than zero, then this object will explode whenever anything "
                            "enters the perimeter defined by this radius.");
        flag("PerimeterEnemyOnly", &C::perimeterEnemyOnly, true)
            .SetDescription("If true, then it will only self destruct when enemies enter the perimeter.");
        flag("PerimeterTargetOnly", &C::perimeterTargetOnly, false)
            .SetDescription("If true, then it will only self destruct when the CoControllerAI target enters the "
                            "perimeter.");
        flag("AllowsIgnorePerimeter", &C::allowsIgnorePerimeter, false)
            .SetDescription("Does this allow things that ignore perimeter triggers to ignore this perimeter trigger?");
        range("FuseTimeRange", &C::fuseTimeRange)
            .SetDescription("Randomized amount amount of time before the object self destructs.");
        range("UnlitFuseTimeRange", &C::unlitFuseTimeRange)
            .SetDescription("Randomized fuse time to be used, doesn't light the fuse when object is spawned.");
        // The owned record's own attribute form: reading fills the record
        // held or makes one, copies never share it.
        d.Member("Explosion", &C::m_explosion).SetDescription("The explosion caused on self destruct.");
        d.Member("FilterData", &C::filterData).SetDescription("A sound filter applied on self destruct.");
        d.Member("ExplosionSound", &C::explosionSound)
            .SetDescription("The sound to play when the object explodes");
        d.Member("RemainsProto", &C::remainsProto)
            .SetDescription("Entity that gets created on destruction in the owners place.");
        d.Member("RemainsCount", &C::remainsCount).SetDefault(Any::Make(uint32_t(1)));
        vector("RemainsProtoVelocityMin", &C::remainsProtoVelocityMin, zero);
        vector("RemainsProtoVelocityMax", &C::remainsProtoVelocityMax, zero);
        vector("RemainsProtoAngularImpulseMin", &C::remainsProtoAngularImpulseMin, zero);
        vector("RemainsProtoAngularImpulseMax", &C::remainsProtoAngularImpulseMax, zero);
        vector("RemainsPositionOffsetMin", &C::remainsPositionOffsetMin, zero)
            .SetDescription("Position offset for remains.");
        vector("RemainsPositionOffsetMax", &C::remainsPositionOffsetMax, zero)
            .SetDescription("Position offset for remains.");
        number("RemainsAISleepTime", &C::remainsAISleepTime, 0.0f);
        flag("RemainsArePersistent", &C::remainsArePersistent, true)
            .SetDescription("Whether or not the entity should be persistent.  Use false for things that should be "
                            "destroyed if they leave the sim bubble.");
        d.Member("AchievementID", &C::achievementID)
            .SetDefault(Any::Make(kACHV_DEFAULT))
            .SetDescription("Identifier for related achievement.");
        vector("AlertColor", &C::alertColor, vec3(1.0f, 0.0f, 0.0f))
            .SetDescription("The color the entity flashes in when it's about to explode.");
        number("AlertIncandescence", &C::alertIncandescence, 0.5f)
            .SetDescription("The incandescence of the color the entity flashes in when it's about to explode.");
        // 0 switches the flash off, since IsAlertFlashing asks for a value above 0.
        number("AlertTime", &C::alertTime, 0.0f)
            .SetDescription("The the amount of time before the explosion the alert starts");
        // Used as a period in seconds, not as a rate: TickAlertFlash divides the elapsed alert
        // time by it, so a smaller value flashes faster. It blends linearly into
        // AlertFlashEndInterval as the fuse runs down.
        number("AlertFlashStartInterval", &C::alertFlashStartInterval, 1.0f)
            .SetDescription("The frequency of the alert flash when it starts");
        number("AlertFlashEndInterval", &C::alertFlashEndInterval, 0.25f)
            .SetDescription("The frequency of the alert flash when it explodes");
        d.FixedArray("DamageModifiers", &C::damageModifiers, &typeid(ArmorTypes))
            .SetDescription("Multipliers for the explosion vs. types of armor.");
    });
}

CoSelfDestruct::CoSelfDestruct() : m_ignored(kMEMTAG_Gameplay) {}

// Both listeners hold a pointer to this component, so they are detached before it goes. The
// explosion record is owned here and deleted with it.
CoSelfDestruct::~CoSelfDestruct() {
    DestroyPerimeterRegion();
    RemoveCollisionListener();
    delete m_explosion;
}

CoSelfDestruct* CoSelfDestruct::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoSelfDestruct>() : nullptr;
}

// ---- Owner and ignore list.

void CoSelfDestruct::SetOwner(Entity* owner) { m_owner.Set(owner); }

Entity* CoSelfDestruct::GetOwner() const { return m_owner.Peek(); }

// Without an owner the entity itself gets the credit. Explode calls this after its own entity
// check, so there the result is not null.
Entity* CoSelfDestruct::CreditedEntity() const {
    Entity* owner = GetOwner();
    return owner != nullptr ? owner : GetEntity();
}

// Entries whose entity is gone are swept out first, so that they neither fill the list nor block a
// new entry. The walk runs from the end down, because a removal then cannot move an entry that is
// still to be visited.
void CoSelfDestruct::AddToIgnoreList(Entity* entity) {
    for (uint32_t i = m_ignored.Count(); i-- > 0;)
        if (m_ignored[i].Peek() == nullptr)
            m_ignored.RemoveAt(i);
    if (entity == nullptr || entity->IsDestroyed() || IsIgnored(*entity))
        return;
    // Tested after the sweep and the duplicate check, so adding an entity already listed to a full
    // list stays silent.
    if (m_ignored.Count() >= kMaxIgnored) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoSelfDestruct %s: the ignore list is full (%u); %s not added",
                      GetEntity() != nullptr ? GetEntity()->CStr() : "-", kMaxIgnored, entity->CStr());
        return;
    }
    m_ignored.PushBack(EntityRef(entity));
}

bool CoSelfDestruct::IsIgnored(const Entity& entity) const {
    for (const EntityRef& ignored : m_ignored)
        if (ignored.Peek() == &entity)
            return true;
    return false;
}

// ---- Accessors.

void CoSelfDestruct::SetExplosion(ExplosionData* explosion) {
    // Handing in the record already held must change nothing: the delete below would otherwise
    // free the very record that is then stored.
    if (explosion == m_explosion)
        return;
    // The component takes ownership of the new record; null is allowed and leaves the object
    // without an explosion.
    delete m_explosion;
    m_explosion = explosion;
}

void CoSelfDestruct::SetTriggerOnCollision(bool on) {
    m_triggerOnCollision = on;
    if (on)
        MakeCollisionListener();
    else
        RemoveCollisionListener();
}

void CoSelfDestruct::SetTriggerOnPerimeter(bool on) {
    m_triggerOnPerimeter = on;
    if (on)
        MakePerimeterRegion();
    else
        DestroyPerimeterRegion();
}

void CoSelfDestruct::MakeCollisionListener() {
    Entity* self = GetEntity();
    auto* body = self != nullptr ? self->GetComponent<CoPhysicsRigidBody>() : nullptr;
    // Makes repeated calls harmless: the setter and OnSiblingAdded can both come here, and a
    // second listener would overwrite the pointer to the first.
    if (m_collisionListener != nullptr || body == nullptr)
        return;
    m_collisionListener = new RigidBodyListener(*body);
    if (m_collisionListener != nullptr)
        m_collisionListener->AddEventListener(this);
}

void CoSelfDestruct::RemoveCollisionListener() {
    if (m_collisionListener == nullptr)
        return;
    // Detached first, so that the listener no longer reports to this component however long
    // RequestDelete takes to act. Clearing the pointer lets MakeCollisionListener build a new one
    // later.
    m_collisionListener->RemoveEventListener(this);
    m_collisionListener->RequestDelete();
    m_collisionListener = nullptr;
}

void CoSelfDestruct::MakePerimeterRegion() {
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    if (m_region != nullptr || transform == nullptr)
        return;
    // An empty or inverted box would never report; refused plainly instead.
    if (!(perimeterRadius > 0.0f)) {
        // The negated comparison also catches NaN. The default radius of -1 ends here, so a
        // perimeter trigger without a radius set warns and never fires.
        Trace::Printf(TT_Gameplay, TL_Warning, "CoSelfDestruct %s: a perimeter radius of %g makes no region",
                      self->CStr(), double(perimeterRadius));
        return;
    }
    auto* world = dynamic_cast<SimWorld*>(self->GetWorld());
    if (world == nullptr)
        return;
    const vec3 reach(perimeterRadius, perimeterRadius, perimeterRadius);
    // The radius is half the side of a box, not that of a sphere: with 2 the box runs from -2 to 2
    // on each axis, and its corners lie about 3.46 from the centre.
    m_region = new RegionListener(int32_t(collisionQuery), transform->GetAbsPosition(), Box3(-reach, reach), *world);
    if (m_region == nullptr)
        return;
    m_region->SetTrackedEntity(self);
    m_region->AddEventListener(this);
}

void CoSelfDestruct::DestroyPerimeterRegion() {
    if (m_region == nullptr)
        return;
    m_region->RemoveEventListener(this);
    delete m_region;
    m_region = nullptr;
}

// ---- Life cycle.

void CoSelfDestruct::OnAdded() {
    // Both ends must be 0 or more. A range of 0 to 0 still lights the fuse, and the first Tick
    // with a dt of 0 or more then calls Explode.
    if (fuseTimeRange.min >= 0.0f && fuseTimeRange.max >= 0.0f) {
        m_fuseLit = true;
        m_fuseTime = DrawInRange(*this, fuseTimeRange);
    }
    // Drawn whether or not the range was set, so this step takes one number from the generator in
    // either case. Skipping it for the default range would shift the draws that follow.
    m_unlitFuseTime = DrawInRange(*this, unlitFuseTimeRange);
    // The offset needs both vectors to be non-zero, whereas one non-zero end is enough for the
    // velocity and the angular impulse in SpawnRemains.
    m_useRemainsOffset = IsNonZero(remainsPositionOffsetMin) && IsNonZero(remainsPositionOffsetMax);
    // The listeners come with the sibling calls the entity makes next, for
    // the siblings it already has as for later ones.
}

void CoSelfDestruct::OnSiblingAdded(Component& sibling) {
    if (sibling.IsA(CoTransform::StaticType()) && m_triggerOnPerimeter)
        MakePerimeterRegion();
    if (sibling.IsA(CoPhysics::StaticType())) {
        if (sibling.IsA(CoPhysicsRigidBody::StaticType()) && m_triggerOnCollision)
            MakeCollisionListener();
        // Registered for any CoPhysics, whatever the trigger flags say; the contact handlers test
        // the collision flag themselves through ContactsCount.
        static_cast<CoPhysics&>(sibling).AddEventListener(this);
    }
}

void CoSelfDestruct::OnSiblingRemoved(Component& sibling) {
    if (!sibling.IsA(CoPhysics::StaticType()))
        return;
    // Clears the flag as well as the listener, so a rigid body added later gets no listener until
    // the trigger is switched on again.
    if (sibling.IsA(CoPhysicsRigidBody::StaticType()) && m_triggerOnCollision)
        SetTriggerOnCollision(false);
    static_cast<CoPhysics&>(sibling).RemoveEventListener(this);
}

void CoSelfDestruct::Tick(float dt) {
    timeToLive -= dt;
    if (m_fuseLit) {
        // The fuse stays lit after a blow-up unless a KilledMessage puts it out, so Explode may be
        // called again on later ticks; m_exploded makes those calls return. The flash is updated
        // last, so it sees a blow-up of the same tick.
        m_fuseTime -= dt;
        if (m_fuseTime <= 0.0f)
            Explode();
    }
    TickAlertFlash();
}

bool CoSelfDestruct::IsAlertFlashing() const {
    const Entity* self = GetEntity();
    // The mesh test at the end is what lets TickAlertFlash and ResetAlertTint use the entity and
    // its mesh without checking again. The flash begins once the fuse is strictly below alertTime.
    return m_fuseLit && alertTime > 0.0f && m_fuseTime < alertTime && self != nullptr &&
           RenderMeshOf(*self) != nullptr;
}

void CoSelfDestruct::TickAlertFlash() {
    // The fuse can still count as lit after the blow-up, and flashing on would paint over the tint
    // that Explode has just reset.
    if (m_exploded || !IsAlertFlashing())
        return;
    // t runs from 0 when the alert starts to alertTime when the fuse ends, and f is the same on a
    // scale of 0 to 1. With alertTime 2, intervals 1 and 0.25 and 1 second left, t is 1, f is 0.5
    // and the interval is 0.625.
    const float t = alertTime - m_fuseTime;
    const float f = t / alertTime;
    const float interval = (1.0f - f) * alertFlashStartInterval + f * alertFlashEndInterval;
    // Data may give intervals that meet 0 on the way: no flash rather than
    // a NaN tint.
    if (!(interval > 0.0f))
        return;
    // The sine is moved from -1..1 to 0..1 and scaled by alertIncandescence. Going on with the
    // numbers above, t / interval is 1.6 turns, the sine is about -0.588, and with an
    // incandescence of 0.5 l is about 0.103.
    const float l = (Sin(t / interval * kTwoPi) + 1.0f) * 0.5f * alertIncandescence;
    MeshInstance& mesh = RenderMeshOf(*GetEntity())->GetMeshInstance();
    // Blends from white to alertColor by l: for a colour of (1, 0, 0) and l of 0.103 the tint is
    // (1, 0.897, 0.897).
    mesh.tint = vec4(1.0f - l + l * alertColor.x, 1.0f - l + l * alertColor.y, 1.0f - l + l * alertColor.z, 1.0f);
    mesh.incandescence = l;
}

void CoSelfDestruct::ResetAlertTint() {
    // Needs an entity with a render mesh; both callers make sure of it first.
    MeshInstance& mesh = RenderMeshOf(*GetEntity())->GetMeshInstance();
    mesh.tint = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    mesh.incandescence = 0.0f;
}

void CoSelfDestruct::HandleMessage(Message& message) {
    if (message.IsA(KilledMessage::StaticType())) {
        // Must come before the fuse is cleared, since IsAlertFlashing reads m_fuseLit and
        // m_fuseTime and would find no flash to reset afterwards.
        if (IsAlertFlashing())
            ResetAlertTint();
        m_fuseLit = false;
        // -1 removes the delay, so an object that dies blows up at once in the Explode below
        // instead of lighting its unlit fuse.
        m_unlitFuseTime = -1.0f;
        m_fuseTime = 0.0f;
        if (triggerOnDeath)
            Explode();
    } else if (message.IsA(DamageMessage::StaticType())) {
        if (triggerOnDamage)
            Explode();
    }
}

void CoSelfDestruct::HashSyncState(SyncStateHash& hash) const {
    // The values that change as the object runs towards its blow-up. The flash tint is local
    // presentation and stays out.
    hash.Bool(m_fuseLit);
    hash.Float(m_fuseTime);
    hash.Float(m_unlitFuseTime);
    hash.Bool(m_delayed);
    hash.Bool(m_exploded);
    hash.Float(timeToLive);
}

// ---- Physics reports.

bool CoSelfDestruct::ContactsCount(bool trigger) const {
    const Entity* self = GetEntity();
    // m_delayed shuts out contacts while the delay fuse burns: a further Explode would pass the
    // delay step and cut the fuse short. The transform test covers OnCollisionEvents, which reads
    // the orientation without checking.
    return trigger && !m_delayed && !m_exploded && self != nullptr && self->GetCoTransform() != nullptr;
}

void CoSelfDestruct::OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>&) {
    if (!ContactsCount(m_triggerOnCollision))
        return;
    Entity* self = GetEntity();
    const vec3 dampening =
        quat::Rotate(terrainCollisionDampeningDirection, self->GetCoTransform()->GetAbsOrientation());
    for (const PhysicsContact& contact : added) {
        // A contact without an entity is not skipped: it cannot be the object itself or an ignored
        // one, and it is judged as terrain below.
        const Entity* other = contact.other.entity.Peek();
        if (other != nullptr && (other == self || IsIgnored(*other)))
            continue;
        float value = 0.0f;
        float threshold = 0.0f;
        // Something with a controller or a CoDamageable is an object and is measured undampened
        // against objectCollisionThreshold. Anything else, an entity included, falls under the
        // terrain rule.
        if (other != nullptr && (other->GetCachedComponent(kEntityCache_Controller) != nullptr ||
                                 CoDamageable::Of(other) != nullptr)) {
            value = contact.value;
            threshold = objectCollisionThreshold;
        } else {
            // The dampening takes off most where the normal lies along its direction. With an
            // amount of 4 and unit vectors, a value of 10 drops to 6 on an aligned normal and
            // stays 10 on a perpendicular one.
            value = std::fabs(contact.value) -
                    std::fabs(vec3::Dot(contact.normal, dampening) * terrainCollisionDampeningAmount);
            // Without this clamp a dampened value of 3 - 4 = -1 would become 1 in the fabs below
            // and could pass a low threshold.
            value = std::max(value, 0.0f);
            threshold = terrainCollisionThreshold;
        }
        // Strictly greater, so a threshold of 0 still needs some impulse left after the dampening.
        if (threshold < std::fabs(value))
            Explode();
    }
}

void CoSelfDestruct::OnCharacterContacts(const Array<PhysicsContact>& contacts) {
    Entity* self = GetEntity();
    const CoPhysics* own = PhysicsOf(self);
    if (!ContactsCount(m_triggerOnCollision) || own == nullptr)
        return;
    for (const PhysicsContact& contact : contacts) {
        const Entity* other = contact.other.entity.Peek();
        const CoPhysics* theirs = PhysicsOf(other);
        if (other == nullptr || other == self || IsIgnored(*other) || theirs == nullptr)
            continue;
        // Compares the relative speed of the two bodies, not the contact's value: velocities of
        // (6, 0, 0) and (-2, 0, 0) make 8. Direction does not matter, so bodies moving apart count
        // just as well.
        if ((own->GetVelocity() - theirs->GetVelocity()).Length() > charRelVelExplosionThreshold) {
            Explode();
            return;
        }
    }
}

void CoSelfDestruct::OnRegionEvents(const Array<TrackedEntry>& entered, const Array<TrackedEntry>&) {
    Entity* self = GetEntity();
    if (m_delayed || timeToLive > 0.0f || self == nullptr)
        return;
    // Looked up once for the whole batch. With perimeterTargetOnly set and no current target, the
    // loop below skips each entry.
    const Entity* wanted = perimeterTargetOnly ? GetCombatGameplay().GetAITarget(*self) : nullptr;
    for (const TrackedEntry& entry : entered) {
        const Entity* other = entry.entity.Peek();
        if (other == nullptr)
            continue;
        if (perimeterTargetOnly && (wanted == nullptr || other != wanted))
            continue;
        if (perimeterEnemyOnly && self->GetTeamRelation(*other) != kHostileRelation)
            continue;
        const CoDamageable* damageable = CoDamageable::Of(other);
        // An entity without a CoDamageable sets the object off. One that has it must be alive, and
        // its ignoresPerimeterDestruct counts only where allowsIgnorePerimeter permits it.
        if (damageable == nullptr ||
            (!damageable->dead && !(allowsIgnorePerimeter && damageable->ignoresPerimeterDestruct))) {
            Explode();
            return;
        }
    }
}

// ---- The blow-up.

void CoSelfDestruct::Explode() {
    // The first call with an unlit time only lights the fuse. With a time of 2 and ticks of 0.5,
    // the fourth Tick brings m_fuseTime to 0 and calls again; m_delayed is then set and the
    // blow-up goes ahead. The exact comparison works because -1 is stored or drawn without
    // rounding.
    if (m_unlitFuseTime != -1.0f && !m_delayed) {
        m_fuseLit = true;
        m_fuseTime = m_unlitFuseTime;
        m_delayed = true;
        return;
    }
    if (m_exploded || GetEntity() == nullptr)
        return;
    Entity& self = *GetEntity();
    Entity* credited = CreditedEntity();
    CoTransform* transform = self.GetCoTransform();
    // Without a transform there is no place for an explosion or remains, yet the entity is still
    // killed or destroyed below. The sound belongs to this block, so an object without an
    // explosion record plays none.
    if (m_explosion != nullptr && transform != nullptr) {
        transform->SetParent(nullptr);
        const vec3 epicentre = transform->GetAbsPosition();
        MakeExplosion(self, credited, epicentre, *m_explosion, nullptr, damageScale, damageModifiers);
        if (AudioManager* audio = AudioManager::Get(); audio != nullptr && !explosionSound.IsEmpty())
            audio->PlaySound3D(epicentre, explosionSound);
    }
    // Local: the filter follows this machine's player.
    if (Entity* local = GetLocalPlayerEntity(); local != nullptr && transform != nullptr)
        if (CoTransform* listener = local->GetCoTransform())
            if (AudioManager* audio = AudioManager::Get())
                audio->ApplyDistanceFilters(filterData, transform->GetAbsPosition(), listener->GetAbsPosition());
    // Spawned before the kill, because SpawnRemains still reads the transform, team, domain and
    // world of the entity.
    if (remainsProto.Get() != nullptr && remainsCount > 0 && transform != nullptr)
        SpawnRemains(self, credited);
    // Set ahead of the kill: a KilledMessage that follows from it leads HandleMessage back into
    // Explode, which would otherwise spawn the remains a second time.
    m_exploded = true;

    // The tint is local and nothing reads it back: it is reset before the
    // kill, which may take the entity's components away.
    if (m_fuseTime < alertTime && alertTime > 0.0f && RenderMeshOf(self) != nullptr)
        ResetAlertTint();
    if (CoDamageable* damageable = CoDamageable::Of(&self)) {
        // Stored before Kill so that it is in place while the death is handled. Kill gets the
        // plain owner, which may be null, and not the credited entity, so an object without an
        // owner is not named as its own killer.
        damageable->deathExplosionScale = damageScale;
        damageable->Kill(kDAMAGE_Ranged, GetOwner());
    } else {
        // Nothing can be killed here, so the entity goes whatever destroyEntityOnDestruct says;
        // the flag makes a difference for entities with a CoDamageable.
        self.Destroy();
    }
    if (destroyEntityOnDestruct)
        self.Destroy();
}

void CoSelfDestruct::SpawnRemains(Entity& self, Entity* credited) {
    // Explode has checked the transform; another caller would have to do the same.
    CoTransform& transform = *self.GetCoTransform();
    const vec3 position = transform.GetAbsPosition();
    const quat rotation = transform.GetAbsOrientation();
    vec3 offsetMin = remainsPositionOffsetMin;
    vec3 offsetMax = remainsPositionOffsetMax;
    if (m_useRemainsOffset) {
        // The offsets are given in the entity's local space. They are turned once here, and
        // DrawBetween then draws along the world axes between the two turned corners.
        offsetMin = quat::Rotate(offsetMin, rotation);
        offsetMax = quat::Rotate(offsetMax, rotation);
    }
    uint32_t count = remainsCount;
    if (count > kMaxRemains) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoSelfDestruct %s: %u remains capped at %u", self.CStr(), count,
                      kMaxRemains);
        count = kMaxRemains;
    }
    // Decided once for the whole batch. When both ends count as zero, no velocity is set and no
    // number is drawn, so the remains keep the motion they were created with.
    const bool velocity = IsNonZero(remainsProtoVelocityMin) || IsNonZero(remainsProtoVelocityMax);
    const bool angular = IsNonZero(remainsProtoAngularImpulseMin) || IsNonZero(remainsProtoAngularImpulseMax);
    const int32_t team = self.GetTeamIndex();
    CombatGameplay& gameplay = GetCombatGameplay();
    for (uint32_t i = 0; i < count; ++i) {
        // A fixed position wins over the random offset and takes no draw. Otherwise the draws for
        // one remains run position, velocity, angular impulse; another order would change what the
        // generator hands out.
        vec3 at = position;
        if (overrideRemainsPosition)
            at = remainsPosition;
        else if (m_useRemainsOffset)
            at = position + DrawBetween(*this, offsetMin, offsetMax);
        const quat turn = overrideRemainsOrientation ? remainsOrientation : rotation;
        Entity* remains = Prototype::CreateEntity(at, remainsProto.Get(), self.GetDomain(),
                                                  Prototype::kCreate_AddToWorld, turn, self.GetWorld());
        // One failed creation does not stop the others, though its position draw has already been
        // used up.
        if (remains == nullptr)
            continue;
        remains->persistent = remainsArePersistent;
        if (team >= 0)
            gameplay.SetTeam(*remains, team, false);
        // Remains that can blow up themselves pass the credit on: if T owns a bomb, T also owns
        // the pieces it leaves. Without an owner the bomb itself becomes theirs.
        if (CoSelfDestruct* other = CoSelfDestruct::Of(remains))
            other->SetOwner(credited);
        if (credited != nullptr)
            gameplay.SetGatheredFor(*remains, *credited);
        if (CoPhysics* physics = PhysicsOf(remains)) {
            if (velocity)
                physics->SetVelocity(DrawBetween(*this, remainsProtoVelocityMin, remainsProtoVelocityMax));
            if (angular)
                physics->AddAngularImpulse(
                    DrawBetween(*this, remainsProtoAngularImpulseMin, remainsProtoAngularImpulseMax));
        }
        if (remainsAISleepTime > 0.0f)
            gameplay.SetAISleepTime(*remains, remainsAISleepTime);
    }
}

// ---- Script: game.AddEntityToSelfDestructIgnoreList(entity, other).

namespace {

int AddEntityToSelfDestructIgnoreList(lua_State* L) {
    // Any other number of arguments is ignored without an error, as are a missing entity and a
    // first entity without this component. The script gets no return value either way.
    if (lua_gettop(L) != 2)
        return 0;
    CoSelfDestruct* selfDestruct = CoSelfDestruct::Of(LuaGetEntity(L, 1));
    Entity* other = LuaGetEntity(L, 2);
    if (selfDestruct != nullptr && other != nullptr)
        selfDestruct->AddToIgnoreList(other);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "AddEntityToSelfDestructIgnoreList", AddEntityToSelfDestructIgnoreList)

}  // namespace Yx
