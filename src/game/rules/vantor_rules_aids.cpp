// The mission rules' small services for scripts and gameplay components:
// bosses, the boss effect, the navigation target, the defense markers, the
// tutorial arrows, the sniper perches, the looping sounds, the loaded area
// and the fresh start. Game-world state changes only inside the tick on
// every peer; the boss effect, the arrows' icons and the sound instances
// are this machine's presentation and feed nothing back.
#include <cmath>

#include "animation/co_skeleton.h"
#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_instance.h"
#include "core/trace.h"
#include "effects/co_effect.h"
#include "effects/effect_manager.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_world_seams.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// Reservation slots nearer than this (x/z, squared) share one marker.
constexpr float kMarkerSpacingSquared = 56.25f;
// A player this near a marker (x/z, squared) reaches it.
constexpr float kMarkerReachSquared = 900.0f;
// A marker takes this colour once it is reached; CheckMarkers sets it on the flare's CoEffect when
// it has one.
const vec4 kReachedMarkerColour(0.0f, 1.0f, 1.0f, 1.0f);
// The damage kind of the fresh start's kills.
constexpr int32_t kFreshStartDamage = 10;
constexpr const char kFreshStartAIType[] = "CoControllerAI";

// A null entity and one without a transform both read as the origin, so callers for which that
// would matter test the transform first, as AddSniperPerch and ClaimPerchPoint do.
vec3 AidPositionOf(Entity* entity) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

// Height is left out and no root is taken, so limits must be squares too: 7.5 units is 56.25 and
// 30 units is 900. Points (0, 50, 0) and (3, 0, 4) give 25.
float PlanarDistanceSquared(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

}  // namespace

// ---- Bosses.

void VantorRules::AddBoss(Entity* entity) {
    if (entity == nullptr)
        return;
    // The maximum is read once, here; a later change of the entity's maximum health does not reach
    // the sum. Duplicates are not filtered: an entity added twice counts twice in both the sum and
    // the list, which keeps the percentage in proportion.
    const RulesDamageable& health = GetRulesDamageable();
    if (health.HasDamageable(*entity))
        bossMaxHealthSum += health.GetMaxHealth(*entity);
    m_bosses.PushBack(EntityRef(entity));
}

// Sum and list must go together: with 1000 left over from an earlier boss, a new one with 1000 at
// full health would show 50 percent.
void VantorRules::ClearBosses() {
    bossMaxHealthSum = 0.0f;
    m_bosses.Clear();
}

// False leaves bossTimer at the value it had reached; only true sets it back to zero.
void VantorRules::SetBossAlive(bool alive) {
    bossAlive = alive;
    if (alive)
        bossTimer = 0.0f;
}

void VantorRules::SetBossStageInfo(int32_t stage, int32_t count) {
    bossStage = stage;
    bossStageCount = count;
}

// The negated comparison also turns away a sum that is not a number, so the division below has a
// positive divisor.
float VantorRules::GetBossHealthPercent() const {
    // Bosses without a damageable add nothing to the sum: no percentage.
    if (m_bosses.IsEmpty() || !(bossMaxHealthSum > 0.0f))
        return 0.0f;
    const RulesDamageable& health = GetRulesDamageable();
    // A boss whose entity is gone adds no health here while its maximum stays in the sum, so it
    // counts as dead. Two bosses of 1000 each, one gone and one at 500, give 500 / 2000 * 100 =
    // 25.
    float sum = 0.0f;
    for (const EntityRef& boss : m_bosses)
        if (const Entity* entity = boss.Peek(); entity != nullptr && health.HasDamageable(*entity))
            sum += health.GetHealth(*entity);
    return sum / bossMaxHealthSum * 100.0f;
}

void VantorRules::CreateBossEffect(const RsRef<Effect>& effect, Entity* entity, const Name& joint, int32_t) {
    // The old effect goes before the null test, so a call with a null entity just removes it.
    DestroyBossEffect();
    if (entity == nullptr)
        return;
    // The effect starts at the entity's own position without rotation; the joint is first applied
    // by the next TickBossEffect.
    m_bossEffect = SpawnEffect(entity, WORLD_LocalGame, effect, AidPositionOf(entity), quat());
    m_bossEffectEntity.Set(entity);
    m_bossEffectJoint = joint;
}

void VantorRules::DestroyBossEffect() {
    if (EffectManager* effects = EffectManager::Get())
        effects->DestroyEffect(m_bossEffect, EffectEnd::kImmediately);
    // All three fields are reset even without an effect manager, so TickBossEffect has nothing
    // left to move.
    m_bossEffect = EffectHandle();
    m_bossEffectEntity.Reset();
    m_bossEffectJoint = Name();
}

void VantorRules::TickBossEffect() {
    // Both handles are resolved again on each call, because the effect can end or the entity can
    // go between ticks.
    EffectInstance* instance = m_bossEffect.Get();
    Entity* entity = m_bossEffectEntity.Get();
    if (instance == nullptr || entity == nullptr)
        return;
    Transform joint;
    CoSkeleton* skeleton = entity->GetComponent<CoSkeleton>();
    // A joint that is unnamed, or that the skeleton cannot resolve, falls back to the entity's
    // position with the identity rotation.
    if (!m_bossEffectJoint.IsEmpty() && skeleton != nullptr && skeleton->GetJointWorldTransform(m_bossEffectJoint, joint))
        instance->SetTransform(joint.rotation, joint.position);
    else
        instance->SetTransform(quat(), AidPositionOf(entity));
}

// ---- Navigation and defense markers.

vec3 VantorRules::GetNavigationTarget() {
    // Only the first boss is asked. When its handle no longer resolves, later bosses are not tried
    // and the search goes on with the markers.
    if (!m_bosses.IsEmpty())
        if (Entity* boss = m_bosses[0].Get())
            return AidPositionOf(boss);
    // List order is route order: the earliest open marker wins, however far it is from the
    // players.
    for (DefenseMarker& marker : m_markers)
        if (marker.active && !marker.reached)
            if (Entity* entity = marker.entity.Get())
                return AidPositionOf(entity);
    return vec3(0.0f, 0.0f, 0.0f);
}

void VantorRules::CreateDefenseMarkers() {
    static const Name kFlare = Name::Intern("NavigationFlare");
    RTTIPrototype* flare = FindPrototype(kFlare);
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    if (flare == nullptr || game == nullptr)
        return;
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    Array<vec3> slots(kMEMTAG_Gameplay);
    for (SpawnManager::DefenseTarget& target : m_spawnManager->defenseTargets) {
        Entity* entity = target.entity.Get();
        // The array is reused for each target, so the previous target's slots must be gone before
        // the next ones are read.
        slots.Clear();
        if (entity == nullptr || entity->GetCoTransform() == nullptr || !seams.GetReservationSlots(*entity, slots))
            continue;
        vec3 last(0.0f, 0.0f, 0.0f);
        for (vec3 p : slots) {
            // A slot is compared only with the last one that got a marker. After a marker at x =
            // 100, a slot at 105 is skipped (25) and one at 108 gets its own (64).
            if (PlanarDistanceSquared(p, last) <= kMarkerSpacingSquared)
                continue;
            // The slot keeps its own height unless the physics world finds ground below or above
            // it.
            float ground = p.y;
            if (const KitPhysicsWorld* physics = KitPhysicsWorld::Game(); physics != nullptr &&
                                                                            physics->GetGroundHeight(p, &ground))
                p.y = ground;
            Entity* marker = Prototype::CreateEntity(p, flare, KnownDomainTable::Get(kKD_GameMission),
                                                     Prototype::kCreate_AddToWorld, quat(), game);
            DefenseMarker record;
            record.entity.Set(marker);
            m_markers.PushBack(record);
            last = p;
        }
    }
}

void VantorRules::CheckMarkers() {
    for (uint32_t i = 0; i < m_markers.Count(); ++i) {
        DefenseMarker& marker = m_markers[i];
        // An inactive or already reached marker is treated like one whose entity is gone: it
        // cannot trigger, though the walk back below may still pass over it.
        Entity* entity = marker.active && !marker.reached ? marker.entity.Get() : nullptr;
        if (entity == nullptr)
            continue;
        const vec3 at = AidPositionOf(entity);
        bool near = false;
        // The search stops at the first player near enough. Empty player slots are skipped, and
        // the comparison is strict, so exactly 30 units away does not count.
        for (uint32_t p = 0; p < PlayerCount() && !near; ++p)
            if (Entity* player = GetPlayerEntity(int32_t(p)))
                near = PlanarDistanceSquared(AidPositionOf(player), at) < kMarkerReachSquared;
        if (!near)
            continue;
        // The walk starts at the marker itself and goes back to index 0, so players who took a
        // short cut to marker 2 also close 0 and 1 and the navigation target does not lead them
        // back. The index is signed because the loop ends at -1.
        for (int32_t j = int32_t(i); j >= 0; --j) {
            DefenseMarker& earlier = m_markers[uint32_t(j)];
            if (!earlier.active)
                continue;
            // This is set before the entity is looked up, so a marker whose flare is gone is
            // closed as well.
            earlier.reached = true;
            Entity* reached = earlier.entity.Get();
            if (CoEffect* effect = reached != nullptr ? reached->GetComponent<CoEffect>() : nullptr)
                effect->SetColour(kReachedMarkerColour);
        }
        // One trigger per call: a later marker that is also in reach waits for the next check.
        return;
    }
}

void VantorRules::ClearDefenseMarkers() {
    // The rules made these flares, so they destroy them; clearing the list alone would leave them
    // in the world.
    for (DefenseMarker& marker : m_markers)
        if (Entity* entity = marker.entity.Get())
            entity->Destroy();
    m_markers.Clear();
}

// ---- Tutorial arrows.

void VantorRules::AddTutorialArrow(Entity* entity, const vec3& offset) {
    TutorialArrow arrow;
    arrow.entity.Set(entity);
    arrow.offset = offset;
    m_tutorialArrows.PushBack(arrow);
}

// The entities belong to others, so only the records go.
void VantorRules::ClearTutorialArrows() { m_tutorialArrows.Clear(); }

void VantorRules::ShowTutorialArrows() {
    OxilHud* hud = OxilHud::GetLocal();
    if (hud == nullptr)
        return;
    const WString blank(u" ");
    // An arrow whose entity is gone shows nothing but keeps its record until ClearTutorialArrows.
    for (TutorialArrow& arrow : m_tutorialArrows)
        if (Entity* entity = arrow.entity.Get())
            hud->Icons().AddIcon(entity, Name(), "tutorial_arrow", "default", blank, arrow.offset, nullptr);
}

// ---- Sniper perches.

void VantorRules::AddSniperPerch(const Array<Entity*>& entities) {
    PerchGroup group;
    vec3 sum(0.0f, 0.0f, 0.0f);
    for (Entity* entity : entities) {
        if (entity == nullptr || entity->GetCoTransform() == nullptr)
            continue;
        PerchPoint point;
        point.position = AidPositionOf(entity);
        sum = sum + point.position;
        group.points.PushBack(point);
    }
    // This also guards the division below against a count of zero.
    if (group.points.IsEmpty())
        return;
    // The mean covers the kept points only: x positions 0, 10 and 50 give 20. It serves to choose
    // a group and is not a perch itself.
    group.centroid = sum * (1.0f / float(group.points.Count()));
    m_perchGroups.PushBack(std::move(group));
}

bool VantorRules::ClaimPerchPoint(Entity* sniper, vec3& position) {
    if (m_perchGroups.IsEmpty() || sniper == nullptr || sniper->GetCoTransform() == nullptr)
        return false;
    const vec3 at = AidPositionOf(sniper);
    PerchGroup* nearest = nullptr;
    float best = 0.0f;
    for (PerchGroup& group : m_perchGroups) {
        // Height counts here, unlike for the markers, so groups above one another are told apart.
        // On a tie the earlier group stays.
        const float distance = (group.centroid - at).LengthSquared();
        if (nearest == nullptr || distance < best) {
            nearest = &group;
            best = distance;
        }
    }
    for (PerchPoint& point : nearest->points) {
        // A point has no release call: it is free again once its occupant's handle no longer
        // resolves.
        if (point.occupant.Get() != nullptr)
            continue;
        point.occupant.Set(sniper);
        // The caller's position is written only on success.
        position = point.position;
        return true;
    }
    return false;
}

// ---- Looping sounds.

void VantorRules::PlayLoopingSound(const Name& key, const Name& parameter, float value, bool is3D,
                                   const vec3& position) {
    if (key.IsEmpty() || m_loopingSounds.Find(key) != nullptr)
        return;
    SoundHandle handle;
    if (AudioManager* audio = AudioManager::Get()) {
        // The key doubles as the cue's name, and the cue turns a parameter name into the index the
        // sound needs.
        SoundCue cue;
        cue.name = key;
        handle = is3D ? audio->PlaySound3D(position, cue) : audio->PlaySound(cue);
        if (SoundInstance* sound = ResolveSound(handle); sound != nullptr && !parameter.IsEmpty())
            sound->SetParameter(cue.GetParameterIndex(parameter.CStr()), value);
    }
    m_loopingSounds.Set(key, handle);
}

void VantorRules::UpdateLoopingSound(const Name& key, const Name& parameter, float value) {
    const SoundHandle* handle = m_loopingSounds.Find(key);
    SoundInstance* sound = handle != nullptr ? ResolveSound(*handle) : nullptr;
    if (sound == nullptr || parameter.IsEmpty())
        return;
    // Only the handle is kept in the table, so the cue is built again from the key to look up the
    // parameter.
    SoundCue cue;
    cue.name = key;
    sound->SetParameter(cue.GetParameterIndex(parameter.CStr()), value);
}

void VantorRules::StopLoopingSound(const Name& key) {
    SoundHandle* handle = m_loopingSounds.Find(key);
    if (handle == nullptr)
        return;
    if (SoundInstance* sound = ResolveSound(*handle))
        sound->StopNow();
    // The entry goes even when its sound has already ended. PlayLoopingSound refuses a key that is
    // present, so a cue must be stopped here before it can start again.
    m_loopingSounds.Remove(key);
}

void VantorRules::StopAllLoopingSounds() {
    // The sounds are stopped first, because clearing the table drops the handles needed to reach
    // them.
    for (auto& entry : m_loopingSounds)
        if (SoundInstance* sound = ResolveSound(entry.value))
            sound->StopNow();
    m_loopingSounds.Clear();
}

// ---- The loaded area and the fresh start.

bool VantorRules::GetLoadedAreaBounds(Box3& out) const {
    const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    const PhysicsTileManager* tiles = physics != nullptr ? physics->GetTileManager() : nullptr;
    return tiles != nullptr && tiles->GetActiveBounds(out);
}

void VantorRules::FreshStart() {
    RulesPlayerSeams& players = GetRulesPlayerSeams();
    Array<Entity*> simulated(kMEMTAG_Gameplay);
    players.CollectSimulatedPlayers(simulated);
    for (Entity* player : simulated)
        if (RulesPlayerController* controller = players.GetPlayerController(*player))
            controller->Restore();

    SimulationManager* manager = SimulationManager::Get();
    const SimWorld* world = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
    const RTTIType* type = TypeRegistry::FindByName(kFreshStartAIType);
    // A missing manager, world, type or list all end as -1: no enemy is killed, but the markers
    // are still cleared.
    const int32_t list = world != nullptr && type != nullptr ? world->FindComponentListIndex(*type) : -1;
    if (list >= 0) {
        // Killing may take components off the list: walk a copy of handles.
        // The list is the controllers' (players' too): AI controllers only.
        Array<EntityRef> enemies(kMEMTAG_Gameplay);
        for (Component* component : world->TypeList(uint32_t(list)))
            if (component->GetEntity() != nullptr && component->GetType().IsDerivedFrom(*type))
                enemies.PushBack(EntityRef(component->GetEntity()));
        RulesDamageable& health = GetRulesDamageable();
        for (EntityRef& handle : enemies) {
            // An earlier kill in this loop may have taken this entity along, so the handle is
            // resolved only now and a destroyed entity is passed over.
            Entity* enemy = handle.Get();
            if (enemy == nullptr || enemy->IsDestroyed())
                continue;
            if (health.HasDamageable(*enemy))
                health.Kill(*enemy, kFreshStartDamage, nullptr);
            else
                enemy->Destroy();
        }
    }
    ClearDefenseMarkers();
}

}  // namespace Yx
