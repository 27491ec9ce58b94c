/*
 * Turns the age of a dying entity into a progress value that drives either a fade or a sink. Tick
 * advances the clock, lets CheckOffScreen end things early, and once the delay is over hands the
 * progress to SinkStep or straight to Finish. Each way out ends in Finish, which applies one step
 * to the entity and to whatever hangs on it. The timings are fields of the base class, which Init
 * and CopyFrom fill and HashSyncState feeds to the hash.
 */
#include "game/components/co_derez.h"

#include <algorithm>

#include "core/box3.h"
#include "core/frustum.h"
#include "core/matrix44.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_physics.h"
#include "game/mechs/co_inventory.h"
#include "game/player/camera_registry.h"
#include "game/player/camera_view.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(CoDerez, CoFadeOut)

const AttributeList& CoDerez::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoDerez, Component>([](AttributeDeclarer<CoDerez>& d) {
        d.Member("BeginDisabled", &CoDerez::beginDisabled).SetDescription("Whether to start disabled or not.");
        d.Member("DerezEffect", &CoDerez::derezEffect)
            .SetDescription("Effect that is plays when the entity is sinking in to the ground.");
    });
}

CoDerez::CoDerez(float fadeDuration) { duration = fadeDuration; }

CoDerez* CoDerez::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoDerez>() : nullptr; }

// Leaves elapsed and beginDisabled alone: a call on a running fade keeps the time already spent,
// and a disabled one stays disabled.
void CoDerez::Init(float fadeDuration, bool sinkIntoGround, float checkStartSeconds, float delaySeconds) {
    duration = fadeDuration;
    sink = sinkIntoGround;
    checkStart = checkStartSeconds;
    delay = delaySeconds;
}

void CoDerez::CopyFrom(const CoFadeOut& source) {
    checkStart = source.checkStart;
    delay = source.delay;
    duration = source.duration;
    // The age comes along, so the copy carries on where the source stood instead of sitting
    // through the delay again.
    elapsed = source.elapsed;
    // A plain CoFadeOut has no such flags, and this component then keeps its own. A copied
    // effectStarted that is true also keeps SinkStep from trying the effect again.
    if (source.IsA(CoDerez::StaticType())) {
        const auto& other = static_cast<const CoDerez&>(source);
        effectStarted = other.effectStarted;
        checkOffScreen = other.checkOffScreen;
        sink = other.sink;
    }
    beginDisabled = false;
    derezEffect = RsRef<Effect>();
    m_effect = EffectHandle();
}

void CoDerez::OnRemoved() {
    if (EffectManager* manager = EffectManager::Get(); manager != nullptr && !m_effect.IsNull())
        manager->DestroyEffect(m_effect, EffectEnd::kImmediately);
    m_effect = EffectHandle();
    CoFadeOut::OnRemoved();
}

namespace {

CoPhysics* DerezPhysicsOf(const Entity& entity) {
    return static_cast<CoPhysics*>(entity.GetCachedComponent(kEntityCache_Physics));
}

// A part that goes with the dying entity: destroyed, or faded with it.
void FadePart(Entity& part, Entity& owner, CoFadeOut* fade, bool done, float value) {
    if (done) {
        part.Destroy();
        return;
    }
    if (CoRenderMesh* mesh = CoRenderMesh::Of(&part))
        mesh->GetMeshInstance().tint.w = value;
    CoFadeOut::ApplyFade(owner, fade, false, value);
}

Box3 LocalBox(const CoPhysics& physics) {
    Box3 box;
    physics.GetLocalAabb(box);
    return box;
}

}  // namespace

// The entity comes last because the lists walked before it belong to its own components, and a
// done step may destroy it.
void CoDerez::Finish(Entity& entity, CoFadeOut* fade, bool done, float value) {
    if (CoDamageable* damageable = CoDamageable::Of(&entity)) {
        // Slot order: the joint names' hashes, the same on every peer.
        for (auto& entry : damageable->attachedGibs)
            if (Entity* piece = entry.value.Get())
                CoFadeOut::ApplyFade(*piece, fade, done, value);
        // The index moves on only past a live part. RemoveAtSwap puts the last entry into slot i,
        // so that slot must be looked at again: with A, gone, C the second pass drops the gone
        // entry and the third handles C, still at index 1.
        for (uint32_t i = 0; i < damageable->gibEntities.Count();) {
            if (Entity* part = damageable->gibEntities.Resolve(i)) {
                FadePart(*part, entity, fade, done, value);
                ++i;
            } else {
                damageable->gibEntities.RemoveAtSwap(i);
            }
        }
    }
    if (CoInventory* inventory = entity.GetComponent<CoInventory>())
        for (uint32_t i = 0; i < inventory->AccessoryCount(); ++i)
            if (Entity* accessory = inventory->AccessoryAt(i).entity.Peek())
                FadePart(*accessory, entity, fade, done, value);
    CoFadeOut::ApplyFade(entity, fade, done, value);
}

bool CoDerez::CheckOffScreen(Entity& entity) {
    CoPhysics* physics = DerezPhysicsOf(entity);
    EntityWorld* world = entity.GetWorld();
    // The countdown also runs before checkStart, so it has often expired by then and the first
    // check comes on the first tick that reaches checkStart.
    if (!checkOffScreen || elapsed < checkStart || checkCountdown > 0.0f || physics == nullptr || world == nullptr ||
        world->Index() == WORLD_Game)
        return false;
    Array<CoCamera*> cameras(kMEMTAG_Gameplay);
    if (CameraRegistry* registry = CameraRegistry::Get())
        registry->CollectActiveCoCameras(world->Index(), cameras);
    const Box3 box = LocalBox(*physics);
    // The sphere around the local box has half its diagonal as radius: half extents of 1, 2 and 2
    // give 3. It stays in local space, and the absolute matrix goes to the frustum test beside it.
    const Sphere bounds{box.Centre(), box.HalfExtents().Length()};
    const Matrix44 absolute = physics->GetAbsMatrix();
    for (CoCamera* camera : cameras) {
        // One camera that sees the sphere is enough to keep the entity and to put the next check
        // off by kCheckInterval.
        if (Frustum::IntersectsBounds(bounds, camera->GetViewInfo().frustum, absolute)) {
            checkCountdown = kCheckInterval;
            return false;
        }
    }
    // Also reached when no camera was collected: nobody is looking, so the entity goes.
    Finish(entity, this, true, 0.0f);
    return true;
}

void CoDerez::SinkStep(Entity& entity, float t) {
    VantorRules* rules = GetVantorRules();
    CoPhysics* physics = DerezPhysicsOf(entity);
    if (!effectStarted) {
        // Set before the conditions are tested, so there is a single attempt: an effect refused by
        // the rules is not tried again on later ticks.
        effectStarted = true;
        CoTransform* transform = entity.GetCoTransform();
        if (derezEffect.IsValid() && m_effect.IsNull() && transform != nullptr &&
            (rules == nullptr || rules->CanSpawnDerezEffect(transform->GetAbsPosition()))) {
            const EntityWorld* world = entity.GetWorld();
            m_effect = SpawnEffect(nullptr, world != nullptr ? int32_t(world->Index()) : 0, derezEffect,
                                   transform->GetAbsPosition(), transform->GetAbsOrientation());
            if (rules != nullptr)
                rules->AddDerezEntry(transform->GetAbsPosition(), duration);
        }
    }
    if (physics != nullptr) {
        const Transform& absolute = physics->GetAbsTransform();
        vec3 ground = absolute.position;
        const float groundHeight = GetCombatPhysics().GetGroundHeight(ground) ? ground.y : absolute.position.y;
        // The box is turned by the rotation alone, so the height is that of the body as it lies
        // now; a toppled walker sinks by its thickness, not by its standing height.
        const Box3 box = Box3::TransformBounds(LocalBox(*physics), Matrix44::FromQuat(absolute.rotation));
        const float height = box.max.y - box.min.y;
        // With the ground at 10, a height of 4 and t at 0.25 the entity is placed at 9.
        physics->SetAbsPosition(vec3(absolute.position.x, groundHeight - height * t, absolute.position.z));
    }
    if (t >= 1.0f)
        Finish(entity, this, true, 0.0f);
}

void CoDerez::Tick(float dt) {
    Entity* self = GetEntity();
    if (beginDisabled || self == nullptr || self->IsDestroyed())
        return;
    elapsed += dt;
    checkCountdown -= dt;
    // The check comes before the delay test, so an unseen entity can go while its delay still
    // runs. After a true result the entity is finished and must not be stepped again.
    if (CheckOffScreen(*self) || elapsed <= delay)
        return;
    // With a delay of 2, a duration of 4 and elapsed at 3, t is 0.25 and a fade gets 0.75. A
    // duration of zero or less ends on the first tick past the delay. The clamp returns exactly 1,
    // which the equality test below relies on.
    const float t = duration > 0.0f ? std::clamp((elapsed - delay) / duration, 0.0f, 1.0f) : 1.0f;
    if (sink)
        SinkStep(*self, t);
    else
        Finish(*self, this, t == 1.0f, 1.0f - t);
}

// The off-screen fields are left out because they steer only a check that the Game world skips.
void CoDerez::HashSyncState(SyncStateHash& hash) const {
    hash.Float(elapsed);
    hash.Float(delay);
    hash.Float(duration);
    hash.Bool(beginDisabled);
    hash.Bool(sink);
    hash.Bool(effectStarted);
}

}  // namespace Yx
