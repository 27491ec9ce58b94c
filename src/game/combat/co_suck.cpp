// CoSuck: keys, switching, the sounds and the three passes.
#include "game/combat/co_suck.h"

#include <cmath>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_player_seams.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "object/text/finite_attribute.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx {

// Each Game tick, an active component runs either the resource pass or the body and player passes.
// The passes measure the horizontal distance from the entity and hand whatever is in range to
// Pull, which adds the impulse and moves a pulled player's stress sound. StartSucking sets the
// flag and the strength and starts the sounds. Turret messages flip the flag alone, so the
// component can be active without any sound.
YX_RTTI_DEFINE(CoSuck, Component)

namespace {

constexpr const char* kSuckRecord = "CoSuck";
// Resource types (ResourceState::type) and the allied team relation.
constexpr int32_t kResourceLoot = 1;
constexpr int kAlliedRelation = 1;
constexpr float kResourceTicksPerSecond = 30.0f;

// Null when there is no Game world or it is not a SimWorld; the passes that use it then do
// nothing.
const SimWorld* GameSimWorld() { return dynamic_cast<const SimWorld*>(EntityWorld::Get(WORLD_Game)); }

// An entity without a transform counts as standing at the world origin.
vec3 SuckPositionOf(Entity& entity) {
    CoTransform* transform = entity.GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

CoPhysics* SuckPhysicsOf(Entity& entity) {
    return static_cast<CoPhysics*>(entity.GetCachedComponent(kEntityCache_Physics));
}

// The occupied player slots of the current session (0 outside one).
uint32_t OccupiedSlotCount() {
    // This count sizes m_stressSounds, so outside a session no stress sound is started.
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return 0;
    uint32_t count = 0;
    for (uint32_t player = 0; player < session->Setup().PlayerCount(); ++player)
        if (session->IsSlotOccupied(int32_t(player)))
            ++count;
    return count;
}

}  // namespace

// The defaults repeat the member initialisers in the header; change both together, or a component
// made without data differs from one whose record leaves the key out.
const AttributeList& CoSuck::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSuck, Component>([](AttributeDeclarer<CoSuck>& d) {
        using C = CoSuck;
        // A non-finite number from data is refused (logged) and stays 0.
        const auto number = [&](const char* name, float C::*member) {
            d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kSuckRecord))
                .SetDefault(Any::MakeFloat(0.0f));
        };
        number("MinRange", &C::minRange);
        number("MaxRange", &C::maxRange);
        number("Impulse", &C::impulse);
        number("ImpulseLoot", &C::impulseLoot);
        number("ImpulsePlayer", &C::impulsePlayer);
        d.Member("SuckSound", &C::suckSound);
        d.Member("StressSound", &C::stressSound);
        d.Member("BeginActive", &C::beginActive).SetDefault(Any::Make(false));
        d.Member("ResourceSuckOnly", &C::resourceSuckOnly).SetDefault(Any::Make(false));
        d.Member("CanBeDisabled", &C::canBeDisabled).SetDefault(Any::Make(true));
    });
}

CoSuck* CoSuck::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoSuck>() : nullptr; }

// A component that begins active pulls at the initial strength of 1 and is silent, because sounds
// start in StartSucking alone.
void CoSuck::OnAdded() { m_active = beginActive; }

// The messages switch only the flag; strength and sounds stay.
void CoSuck::HandleMessage(Message& message) {
    // The key blocks enabling as well as disabling; StartSucking and StopSucking ignore it.
    if (!canBeDisabled)
        return;
    if (message.IsA(TurretDisableMessage::StaticType()))
        m_active = false;
    else if (message.IsA(TurretEnableMessage::StaticType()))
        m_active = true;
}

// ---- Sounds.

void CoSuck::StopSounds() {
    if (SoundInstance* sound = ResolveSound(m_suckSound))
        sound->Stop();
    m_suckSound = SoundHandle();
    // The array keeps its length and just the handles are emptied, so a second call finds nothing
    // to stop.
    for (SoundHandle& handle : m_stressSounds) {
        if (SoundInstance* sound = ResolveSound(handle))
            sound->Stop();
        handle = SoundHandle();
    }
}

// A start while sucking stops the earlier sounds first, so that none plays
// on without a handle.
void CoSuck::StartSucking(float strength) {
    StopSounds();
    // Flag and strength are set before the sound checks, so the pull starts even when there is no
    // audio manager or no cue.
    m_active = true;
    m_strength = strength;
    Entity* self = GetEntity();
    AudioManager* audio = AudioManager::Get();
    if (suckSound.IsValid() && self != nullptr && self->GetCoTransform() != nullptr && audio != nullptr)
        m_suckSound = audio->PlaySound3D(SuckPositionOf(*self), suckSound);
    if (!stressSound.IsValid())
        return;
    // Slot i belongs to player index i; a player without an entity or transform keeps an empty
    // handle there.
    m_stressSounds.Clear();
    m_stressSounds.Resize(OccupiedSlotCount());
    GameRules* rules = GameRules::Current();
    if (rules == nullptr || audio == nullptr)
        return;
    for (uint32_t player = 0; player < rules->PlayerCount() && player < m_stressSounds.Count(); ++player) {
        Entity* entity = rules->GetPlayerEntity(int32_t(player));
        if (entity != nullptr && entity->GetCoTransform() != nullptr)
            m_stressSounds[player] = audio->PlaySound3D(SuckPositionOf(*entity), stressSound);
    }
}

// The strength is kept, so a later enable message resumes the pull at the same strength, but
// without sounds.
void CoSuck::StopSucking() {
    StopSounds();
    m_active = false;
}

// ---- The passes.

void CoSuck::Tick(float dt) {
    Entity* self = GetEntity();
    if (!m_active || self == nullptr)
        return;
    if (resourceSuckOnly) {
        ResourcePass(*self, dt);
        return;
    }
    BodyPass(*self, dt);
    PlayerPass(*self, dt);
}

// Written as a negated comparison so that a NaN distance is refused along with 0, before the
// division below.
void CoSuck::Pull(CoPhysics& physics, Entity& target, const vec3& direction, float horizontal, float magnitude) {
    if (!(horizontal > 0.0f))
        return;
    // With a flat direction the impulse has exactly the length of magnitude: (3, 0, 4) at distance
    // 5 and magnitude 10 gives (6, 0, 8). A direction with height gets more: (3, 12, 4) gives (6,
    // 24, 8), of length 26.
    physics.AddLinearImpulse(direction * (magnitude / horizontal));
    GameRules* rules = GameRules::Current();
    int32_t index = -1;
    // Targets that are not players leave here, as do players beyond the array, which is empty
    // until a start with a valid stress cue.
    if (rules == nullptr || !rules->GetPlayerIndex(index, &target) || uint32_t(index) >= m_stressSounds.Count())
        return;
    if (SoundInstance* sound = ResolveSound(m_stressSounds[uint32_t(index)]))
        sound->Set3DPosition(SuckPositionOf(target));
}

// CoResource has no list of its own: its components are found by scanning
// the Game world's other components in order.
void CoSuck::ResourcePass(Entity& self, float dt) {
    const SimWorld* world = GameSimWorld();
    const RTTIType* resourceType = TypeRegistry::FindByName("CoResource");
    if (world == nullptr || resourceType == nullptr)
        return;
    // The entities are gathered before any is touched, so the walk over the component list is over
    // when CollectResource and the other changing calls run.
    Array<Entity*> resources;
    for (const Component* component : world->UncachedComponents())
        if (component->GetEntity() != nullptr && component->GetType().IsDerivedFrom(*resourceType))
            resources.PushBack(component->GetEntity());
    CombatGameplay& gameplay = GetCombatGameplay();
    const vec3 centre = SuckPositionOf(self);
    const CoEmplacement* emplacement = CoEmplacement::Of(&self);
    for (Entity* resource : resources) {
        ResourceState state;
        if (resource->IsDestroyed() || !gameplay.GetResource(*resource, state))
            continue;
        const vec3 d = centre - SuckPositionOf(*resource);
        // Height is ignored and squares are compared: with MaxRange 10 an offset of (6, 50, 8)
        // gives 100, which is not below 100, so that resource is left alone.
        const float h2 = d.x * d.x + d.z * d.z;
        if (h2 >= maxRange * maxRange)
            continue;
        // Collection is tested before beingSucked, so a resource already on its way is still
        // collected on arrival. The test includes equality, which also keeps a horizontal distance
        // of 0 from reaching Pull.
        if (h2 <= minRange * minRange) {
            gameplay.CollectResource(*resource, emplacement != nullptr ? emplacement->Owner() : &self);
            continue;
        }
        if (state.beingSucked)
            continue;
        // The lifetime goes from seconds to ticks: 2.5 s becomes 75. Saturation keeps a huge
        // lifetime within int32_t.
        gameplay.SetResourceBodyTicks(*resource,
                                      FloatToInt32Saturating(state.rigidBodyLifetime * kResourceTicksPerSecond));
        gameplay.SetResourcePhysicsEnabled(*resource, true);
        if (CoPhysics* physics = SuckPhysicsOf(*resource)) {
            const float perSecond = state.type == kResourceLoot ? impulseLoot : impulse;
            Pull(*physics, *resource, d, std::sqrt(h2), m_strength * dt * perSecond);
        }
        // The mark is set even when the resource has no physics component and got no impulse.
        gameplay.MarkResourceSucked(*resource);
    }
}

void CoSuck::BodyPass(Entity& self, float dt) {
    const SimWorld* world = GameSimWorld();
    if (world == nullptr)
        return;
    CombatGameplay& gameplay = GetCombatGameplay();
    const vec3 centre = SuckPositionOf(self);
    // One value serves every body in this pass: strength 2, Impulse 300 and a tick of 1/30 s give
    // 20.
    const float magnitude = m_strength * impulse * dt;
    for (Component* component : world->TypeList("CoPhysicsRigidBody")) {
        Entity* body = component->GetEntity();
        ResourceState resource;
        // GetResource serves as a test here; its state is not used. Resources and allied bodies
        // are left out.
        if (body == nullptr || gameplay.GetResource(*body, resource) || body->GetTeamRelation(self) == kAlliedRelation)
            continue;
        const vec3 d = centre - SuckPositionOf(*body);
        const float h2 = d.x * d.x + d.z * d.z;
        // MinRange plays no part here, so bodies are pulled right up to the centre. This entity's
        // own body has distance 0, which Pull refuses.
        if (h2 < maxRange * maxRange)
            Pull(*static_cast<CoPhysics*>(component), *body, vec3(d.x, 0.0f, d.z), std::sqrt(h2), magnitude);
    }
}

// Players are pulled whatever their team, while on the ground and not in
// lockdown.
void CoSuck::PlayerPass(Entity& self, float dt) {
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    Array<Entity*> players;
    seams.CollectSimulatedPlayers(players);
    const vec3 centre = SuckPositionOf(self);
    const float magnitude = m_strength * impulsePlayer * dt;
    for (Entity* player : players) {
        CoPhysicsCharacter* character = player->GetComponent<CoPhysicsCharacter>();
        if (seams.IsInLockdown(*player) || character == nullptr || !character->IsOnGround())
            continue;
        const vec3 d = centre - SuckPositionOf(*player);
        const float h2 = d.x * d.x + d.z * d.z;
        // Both ends are exclusive: with MinRange 2 and MaxRange 10, a player at 5 is pulled, one
        // at 2 or 10 is not.
        if (h2 > minRange * minRange && h2 < maxRange * maxRange)
            Pull(*character, *player, vec3(d.x, 0.0f, d.z), std::sqrt(h2), magnitude);
    }
}

// The sound handles stay out because they depend on the local audio; hashing them would report a
// difference between machines that simulate alike.
void CoSuck::HashSyncState(SyncStateHash& hash) const {
    hash.Bool(m_active);
    hash.Float(m_strength);
}

}  // namespace Yx
