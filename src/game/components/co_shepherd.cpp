#include "game/components/co_shepherd.h"

#include <bit>

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/stance.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "core/memory.h"
#include "core/random_generator.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_pickup.h"
#include "game/combat/combat_physics.h"
#include "game/rules/game_rules.h"
#include "navigation/nav_position_queries.h"
#include "navigation/navigation_graph.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_world_seams.h"
#include "render/device/graphics_manager.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

YX_RTTI_DEFINE(CoShepherd, Component)

namespace {

void RegisterGroundCheckNames() {
    static const bool registered = [] {
        YX_REGISTER_ENUM(kFGC_None);
        YX_REGISTER_ENUM(kFGC_NearestInfluence);
        YX_REGISTER_ENUM(kFGC_PhysicsWhenDying);
        YX_REGISTER_ENUM(kFGC_Physics);
        YX_REGISTER_ENUM(kFGC_Terrain);
        return true;
    }();
    (void)registered;
}
[[maybe_unused]] const bool s_groundCheckNamesRegistered = (RegisterGroundCheckNames(), true);

constexpr float kRadToDegFlock = 57.29578f;

// The navigation mesh's height under point; false where no mesh patch
// covers it (terrain cells do not count).
bool NavMeshHeightAt(const vec3& point, float& height) {
    const NavigationGraph* graph = nullptr;
    uint32_t node = 0;
    if (!FindGraphNodeAt(point, graph, node) || !graph->IsNavMesh())
        return false;
    height = graph->GetHeightOnNode(node, point);
    return true;
}

// The ground mode read by name or number; a value outside the enumeration
// is refused with a stream error and the mode stays as it was.
class GroundCheckAttribute : public ReferenceAttribute<FlockingGroundCheckMode> {
public:
    using ReferenceAttribute::ReferenceAttribute;
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        FlockingGroundCheckMode value = *Member(object);
        if (!TextValue<FlockingGroundCheckMode>::Read(stream, value))
            return false;
        if (int32_t(value) < kFGC_None || int32_t(value) > kFGC_Terrain) {
            stream.ReportError("FlockingGroundCheck %d is not a ground check mode (0-4)", int32_t(value));
            return false;
        }
        *Member(object) = value;
        return true;
    }
};

}  // namespace

// ---- Agents.

void* FlockAgent::operator new(size_t size) noexcept { return Memory::NewGameplay(size); }
void FlockAgent::operator delete(void* block) noexcept { Memory::Free(block); }
void* FlockInfluence::operator new(size_t size) noexcept { return Memory::NewGameplay(size); }
void FlockInfluence::operator delete(void* block) noexcept { Memory::Free(block); }

FlockAgent::~FlockAgent() {
    buffLook.Reset();
    Entity* creature = entity.Peek();
    if (ownsEntity && creature != nullptr && !creature->IsDestroyed()) {
        creature->ownedDestruction = true;
        creature->Destroy();
    }
}

void FlockAgent::ResetMotion() {
    speed = 0.0f;
    movementNode = nullptr;
}

// ---- Attributes.

int32_t CoShepherd::SecondsToTicks(float seconds) { return FloatToInt32Saturating(seconds * kTicksPerSecond); }

const AttributeList& CoShepherd::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoShepherd, Component>([](AttributeDeclarer<CoShepherd>& d) {
        using C = CoShepherd;
        d.Member("Separation", &C::separation).SetDescription("The amount the flock separates from each other");
        d.Member("SeparationDistance", &C::separationDistance)
            .SetDescription("Agents need to be this close to eachother before separation kicks in");
        d.Member("Influence", &C::influence).SetDescription("The amount the influence points affect the flock");
        d.Member("InfluenceMinDistance", &C::influenceMinDistance)
            .SetDescription(
                "If an agent is closer than this to an influence, he avoids it instead of being attracted to it");
        d.Member("SplitInfluence", &C::splitInfluence)
            .SetDescription("If true agents will only be attracted to one influence");
        d.Member("EntityInfluence", &C::entityInfluence)
            .SetDescription("Amount of attraction (or repulsion if negative) of the flock to the Entity");
        d.Member("EntityInfluenceOffset", &C::entityInfluenceOffset)
            .SetDescription("Offset from entity position that entity offset originates");
        d.Member("MinStartingLinearVelocity", &C::minStartingLinearVelocity)
            .SetDescription("Minimum starting linear velocity of flock agent");
        d.Member("MaxLinearVelocity", &C::maxLinearVelocity).SetDescription("Maximum linear velocity of flock agent");
        d.Member("MaxLinearAcceleration", &C::maxLinearAcceleration)
            .SetDescription("Maximum linear acceleration of flock agent");
        d.Member("MaxAngularVelocity", &C::maxAngularVelocity)
            .SetDescription("Maximum angular velocity of flock agent in degrees / sec");
        d.Accessor<float>(
            "RollSnap", [](const C& c) { return c.GetRollSnap(); }, [](C& c, const float& v) { c.SetRollSnap(v); });
        d.Member("MinAltitude", &C::minAltitude);
        d.Member("Gravity", &C::gravity).SetDescription("Gravity acceleration applied to units");
        d.Member("SpawnJoint", &C::spawnJoint).SetDescription("SpawnJoint to create agents on");
        d.Member("SpawnOrientationRange", &C::spawnOrientationRange)
            .SetDescription("Range in euler angle of agent spawn orientation");
        d.Member("NumAgents", &C::numAgents).SetDescription("Number of agents for the flock to maintain");
        d.Member("SpawnRate", &C::spawnRate)
            .SetDescription("The max number of entities per second for the CoShepherd to spawn");
        d.Accessor<float>(
             "MinTimeFromDeathToSpawn", [](const C& c) { return TicksToSeconds(c.minTimeFromDeathToSpawn); },
             [](C& c, const float& v) { c.minTimeFromDeathToSpawn = SecondsToTicks(v); })
            .SetDescription("Wait at least this long after an agent dies before spawning any new agents");
        d.Member("KillOffMap", &C::killOffMap)
            .SetDescription("Should flock agents that fly off map be killed (otherwise they slide)");
        d.Member("Respawn", &C::respawn)
            .SetDescription("Should the CoShepherd continue to spawn new flock agents as flock agents die");
        d.Member("AgentDeathFall", &C::agentDeathFall)
            .SetDescription("True if the agent should fall to the ground with gravity on death");
        d.Accessor<float>(
             "MinAgentLifeTime", [](const C& c) { return TicksToSeconds(c.minAgentLifeTime); },
             [](C& c, const float& v) { c.minAgentLifeTime = SecondsToTicks(v); })
            .SetDescription("Minimum lifetime of Agent (s)");
        d.Accessor<float>(
             "MaxAgentLifeTime", [](const C& c) { return TicksToSeconds(c.maxAgentLifeTime); },
             [](C& c, const float& v) { c.maxAgentLifeTime = SecondsToTicks(v); })
            .SetDescription("Maximum liftime of Agent (s)");
        d.Accessor<float>(
             "AgentDeathTime", [](const C& c) { return TicksToSeconds(c.agentDeathTime); },
             [](C& c, const float& v) { c.agentDeathTime = SecondsToTicks(v); })
            .SetDescription("Duration of Agent death (s)");
        d.Add(new GroundCheckAttribute(MemberOffset<C>(&C::flockingGroundCheck), "FlockingGroundCheck"))
            .SetDescription("Type of ground collision to use");
        d.Member("GroundRepulsionInfluence", &C::groundRepulsionInfluence)
            .SetDescription("Upward repulsion influence of the ground at the nearest influence");
        d.Member("MaxSimultaneousAgents", &C::maxSimultaneousAgents)
            .SetDescription("Never have more than this many agents alive at once (if > -1)");
        d.Member("MaxAgentsInLifetime", &C::maxAgentsInLifetime)
            .SetDescription("Don't spawn more than this many in our entire lifetime (if > -1)");
        d.Member("EntityPrototype", &C::entityPrototype).SetDescription("The Entity to spawn in this flock.");
        d.Member("Stance", &C::stance).SetDescription(" Stance file containing movement anims for the flock ");
        d.Member("UseSurge", &C::useSurge);
        d.Member("SurgeRange", &C::surgeRange);
        d.Member("SurgeSpeedRatioMin", &C::surgeSpeedRatioMin);
        d.Member("SurgeSpeedRatioMax", &C::surgeSpeedRatioMax);
        d.Member("MaxVerticalSpawnOffset", &C::maxVerticalSpawnOffset);
        d.Member("MaxHorizontalSpawnOffset", &C::maxHorizontalSpawnOffset);
        d.Member("GroundHeightUpdateCycle", &C::groundHeightUpdateCycle);
        d.Member("MovementSound", &C::movementSound)
            .SetDescription("The sound the flock makes as its moving around (and while attacking?)");
        d.Member("MovementSoundAgitationScale", &C::movementSoundAgitationScale);
        d.Member("BuffEffects", &C::buffEffects).SetDescription("Used for buff effects on the flock entities");
        d.Member("PrimaryRemapSet", &C::primaryRemapSet);
        d.Member("AlternateRemapSet", &C::alternateRemapSet);
    });
}

CoShepherd* CoShepherd::Find(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoShepherd>() : nullptr;
}

CoShepherd::~CoShepherd() {
    StopMovementSound();
    for (FlockAgent* agent : m_agents)
        delete agent;
    DeleteInfluences();
}

// ---- Small helpers.

float CoShepherd::DrawUnit() { return RandomGenerator::UnitFloatFromDraw(GetRNG().Next()); }

float CoShepherd::DrawSpread(float r) {
    const float u = DrawUnit();
    return -r + 2.0f * r * u;
}

const Stance* CoShepherd::GetStance() const { return stance.IsValid() ? stance.Get() : nullptr; }

Entity* CoShepherd::JointOwner() const {
    Entity* owner = GetEntity();
    if (owner == nullptr)
        return nullptr;
    if (const CoPickup* pickup = owner->GetComponent<CoPickup>())
        return pickup->GetHolder();
    CoTransform* transform = owner->GetCoTransform();
    if (transform == nullptr)
        return owner;
    while (transform->GetParent() != nullptr)
        transform = transform->GetParent();
    return transform->GetEntity();
}

vec3 FlockNormalize(const vec3& v) {
    const float length = Sqrt(v.LengthSquared());
    return length >= 1e-5f ? v * (1.0f / length) : v;
}

vec3 FlockForward(const quat& q) {
    return {2.0f * (q.w * q.y + q.x * q.z), 2.0f * (q.y * q.z - q.w * q.x),
            q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

// ---- The tick.

void CoShepherd::Tick(float dt) {
    Entity* owner = GetEntity();
    if (IsDestroyed() || owner == nullptr || owner->IsDestroyed())
        return;
    SpawnAgents(dt);
    UpdateInfluences();
    UpdateAgents(dt);
}

void CoShepherd::HandleMessage(Message& message) {
    if (RTTICast<TeamChangedMessage>(&message) != nullptr)
        ChooseRemapSet(CoTeam::Of(GetEntity()));
    Component::HandleMessage(message);
}

void CoShepherd::OnRemoved() {
    StopMovementSound();
    KillAllAgents();
    DeleteInfluences();
    Component::OnRemoved();
}

void CoShepherd::DeleteInfluences() {
    for (FlockInfluence* entry : m_influences)
        delete entry;
    m_influences.Clear();
}

void CoShepherd::KillAllAgents() {
    for (FlockAgent* agent : m_agents) {
        agent->ownsEntity = true;
        if (Entity* creature = agent->entity.Get()) {
            if (CoTransform* transform = creature->GetCoTransform()) {
                agent->position = transform->GetAbsPosition();
                agent->rotation = transform->GetAbsOrientation();
            }
        }
        delete agent;
    }
    m_agents.Clear();
}

void CoShepherd::ChooseRemapSet(const CoTeam* team) {
    const GameRules* rules = GameRules::Current();
    if (team == nullptr || rules == nullptr || rules->IsCheckpointSavingEnabled())
        return;
    m_chosenRemapSet = nullptr;
    const int32_t a = rules->GetTeamFaction(0);
    const int32_t b = rules->GetTeamFaction(1);
    auto pick = [this](const Array<MaterialRef>& set) {
        if (!set.IsEmpty())
            m_chosenRemapSet = &set;
    };
    if ((a == kFT_A && b == kFT_D) || (a == kFT_D && b == kFT_A)) {
        if (team->faction == kFT_A)
            pick(primaryRemapSet);
        else if (team->faction == kFT_D)
            pick(alternateRemapSet);
        return;
    }
    if (team->GetTeam() == kTEAM_Player0 || a != b)
        pick(primaryRemapSet);
    else if (team->GetTeam() == kTEAM_Player1)
        pick(alternateRemapSet);
}

void CoShepherd::ApplyRemapSet(Entity& entity) const {
    CoRenderMesh* mesh = CoRenderMesh::Of(&entity);
    if (mesh == nullptr || m_chosenRemapSet == nullptr)
        return;
    Array<MaterialRemap> remaps;
    for (uint32_t i = 0; i + 1 < m_chosenRemapSet->Count(); i += 2)
        remaps.PushBack(MaterialRemap{(*m_chosenRemapSet)[i], (*m_chosenRemapSet)[i + 1]});
    mesh->GetMeshInstance().ApplyMaterialRemaps(remaps);
}

void CoShepherd::HashSyncState(SyncStateHash& hash) const {
    hash.Word(m_agents.Count());
    hash.Word(m_spawnAttempts);
    hash.Int(m_lifetimeSpawns);
    hash.Int(m_ticksSinceRemoval);
    hash.Float(m_spawnAccumulator);
    for (const FlockAgent* agent : m_agents) {
        hash.Int(agent->life);
        hash.Int(int32_t(agent->state));
        hash.Float(agent->position.x);
        hash.Float(agent->position.y);
        hash.Float(agent->position.z);
        hash.Float(agent->speed);
    }
}

// ---- Spawning.

void CoShepherd::SpawnAgents(float dt) {
    m_ticksSinceRemoval += 1;
    // A rate of 0 or less spawns nothing and keeps the credit finite.
    if (!(spawnRate > 0.0f))
        return;
    m_spawnAccumulator += dt;
    int64_t budget = FloatToInt64Saturating(std::floor(m_spawnAccumulator * spawnRate));
    if (minTimeFromDeathToSpawn > 0 && m_ticksSinceRemoval < minTimeFromDeathToSpawn)
        budget = 0;
    int64_t spawned = 0;
    for (;;) {
        if (maxAgentsInLifetime != -1 && m_lifetimeSpawns >= maxAgentsInLifetime)
            break;
        if (maxSimultaneousAgents != -1 && int64_t(m_agents.Count()) >= int64_t(maxSimultaneousAgents))
            break;
        if (spawned >= budget)
            break;
        if (!(m_spawnAttempts < numAgents || (respawn && m_agents.Count() < numAgents)))
            break;
        // A failed creation ends this tick's spawning; the next tick tries
        // again (a prototype that never makes an entity cannot loop).
        if (!SpawnAgent())
            break;
        m_lifetimeSpawns += 1;
        spawned += 1;
    }
    m_spawnAccumulator -= float(spawned) / spawnRate;
}

void CoShepherd::ComputeSpawnLocation(vec3& position, Euler& angles) {
    Entity* owner = GetEntity();
    CoTransform* transform = owner->GetCoTransform();
    position = transform != nullptr ? transform->GetAbsPosition() : vec3();
    position.x += DrawSpread(maxHorizontalSpawnOffset);
    position.z += DrawSpread(maxHorizontalSpawnOffset);
    position.y += DrawSpread(maxVerticalSpawnOffset);
    angles = Euler();
    if (spawnJoint.IsEmpty())
        return;
    Entity* jointOwner = JointOwner();
    CoSkeleton* skeleton = CoSkeleton::Of(jointOwner);
    Transform joint;
    if (skeleton == nullptr || !skeleton->GetJointWorldTransform(spawnJoint, joint))
        return;
    position = joint.position;
    CoTransform* ownerTransform = jointOwner->GetCoTransform();
    if (ownerTransform != nullptr) {
        angles = Euler::FromDirection(ownerTransform->GetAbsZAxis());
        angles.z = 0.0f;
    }
}

void CoShepherd::DrawOrientationOffsets(Euler& angles) {
    angles.z += DrawSpread(spawnOrientationRange.z);
    angles.y += DrawSpread(spawnOrientationRange.y);
    angles.x += DrawSpread(spawnOrientationRange.x);
}

Entity* CoShepherd::CreateAgentEntity(const vec3& position, const quat& rotation) {
    if (!entityPrototype)
        return nullptr;
    Entity* owner = GetEntity();
    return Prototype::CreateEntity(position, entityPrototype.Get(), owner->GetDomain(), Prototype::kCreate_AddToWorld,
                                   rotation, owner->GetWorld());
}

void CoShepherd::DrawLife(FlockAgent& agent) {
    // Minimum above maximum counts as the minimum; the modulus is unsigned
    // so that the full range (0 .. INT32_MAX) cannot overflow.
    const int32_t m = minAgentLifeTime;
    const int32_t M = Max(maxAgentLifeTime, m);
    const uint32_t value = GetRNG().Next();
    const uint32_t modulus = uint32_t(M) - uint32_t(m) + 1u;
    const uint32_t offset = modulus != 0 ? value % modulus : value;
    const int64_t t = int64_t(offset) + int64_t(m) - 1;
    agent.life = t >= m ? int32_t(t) : m;
    agent.immortal = agent.life == kImmortalLife;
}

BlendNode_Control* CoShepherd::AddFlockClip(Entity* entity, const RsRef<AnimResource>& clip, bool loop, int32_t layer) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    BlendStack* stack = skeleton != nullptr && clip.IsValid() ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return nullptr;
    auto* node = new BlendNode_Control(clip, loop, BlendNode_Control::RootJointName(), 3);
    if (node == nullptr)
        return nullptr;
    if (!stack->AddNode(node, layer, 0.1f, 0.1f)) {
        delete node;
        return nullptr;
    }
    return node;
}

void CoShepherd::ArmMeshFade(Entity& entity) {
    CoRenderMesh* mesh = CoRenderMesh::Of(&entity);
    const GraphicsManager* graphics = GraphicsManager::Get();
    if (mesh == nullptr)
        return;
    MeshInstance& instance = mesh->GetMeshInstance();
    instance.fadeRate = 4.0f;
    instance.MarkNotReady(graphics != nullptr ? graphics->GetElapsedSeconds() : 0.0f);
}

bool CoShepherd::SpawnAgent() {
    vec3 position;
    Euler angles;
    ComputeSpawnLocation(position, angles);
    DrawOrientationOffsets(angles);
    quat q = quat::FromEuler(angles);
    const float s = (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) * 0.5f;
    const float a = 1.5f - s;
    const float k = a * 1.5f - a * a * a * s;
    q.x *= k;
    q.y *= k;
    q.z *= k;
    q.w = Clamp(q.w * k, -1.0f, 1.0f);
    Entity* creature = CreateAgentEntity(position, q);
    if (creature == nullptr) {
        m_spawnAttempts += 1;
        return false;
    }
    ArmMeshFade(*creature);
    ApplyRemapSet(*creature);
    Entity* owner = GetEntity();
    CoTeam* creatureTeam = CoTeam::Of(creature);
    if (const CoTeam* ownerTeam = CoTeam::Of(owner); ownerTeam != nullptr && creatureTeam != nullptr)
        creatureTeam->SetTeam(ownerTeam->GetTeam(), true);
    FlockAgent* agent = CreateAgent(*creature, true, kFAS_Moving);
    if (agent == nullptr) {
        DiscardAgentEntity(*creature);
        m_spawnAttempts += 1;
        return false;
    }
    m_agents.PushBack(agent);
    DrawLife(*agent);
    agent->speed = minStartingLinearVelocity + (maxLinearVelocity - minStartingLinearVelocity) * DrawUnit();
    if (const Stance* moves = GetStance(); moves != nullptr && !moves->forwardAnims.IsEmpty() &&
                                           moves->forwardAnims[0].IsValid() && CoSkeleton::Of(creature) != nullptr) {
        const float phase = GetRNG().FloatInRange(0.0f, 1.0f);
        if (BlendNode_Control* node = AddFlockClip(creature, moves->forwardAnims[0], true, 4)) {
            node->SetPhase(phase);
            agent->movementNode = node;
        }
    }
    const vec3 offsets[BuffVisuals::kSlotCount] = {};
    agent->buffLook.Init(agent->entity.Handle(), buffEffects, offsets);
    m_spawnAttempts += 1;
    return true;
}

FlockAgent* CoShepherd::CreateAgent(Entity& entity, bool ownsEntity, FlockAgentState state) {
    return InitAgent(new FlockAgent, entity, ownsEntity, state);
}

void CoShepherd::DiscardAgentEntity(Entity& entity) {
    entity.ownedDestruction = true;
    entity.Destroy();
}

FlockAgent* CoShepherd::InitAgent(FlockAgent* agent, Entity& entity, bool ownsEntity, FlockAgentState state) {
    if (agent == nullptr)
        return nullptr;
    agent->entity.Set(&entity);
    agent->ownsEntity = ownsEntity;
    agent->state = state;
    if (ownsEntity)
        entity.ownedDestruction = false;
    if (CoTransform* transform = entity.GetCoTransform()) {
        agent->position = transform->GetAbsPosition();
        agent->rotation = transform->GetAbsOrientation();
    }
    return agent;
}

// ---- Influences.

void CoShepherd::UpdateInfluences() {
    Entity* owner = GetEntity();
    if (entityInfluence != 0.0f && m_influences.IsEmpty()) {
        auto* point = new FlockInfluence;
        if (point == nullptr)
            return;
        point->strength = entityInfluence;
        point->offset = entityInfluenceOffset;
        point->entity.Set(owner);
        m_influences.PushBack(point);
    }
    for (uint32_t i = m_influences.Count(); i-- > 0;) {
        FlockInfluence& point = *m_influences[i];
        Entity* target = point.entity.Get();
        if (target == nullptr) {
            point.position = vec3();
            point.effectiveStrength = 0.0f;
            continue;
        }
        const CoDamageable* damageable = point.useHeart ? CoDamageable::Of(target) : nullptr;
        CoTransform* transform = target->GetCoTransform();
        const vec3 base = damageable != nullptr ? damageable->GetHeartPosition()
                                                : (transform != nullptr ? transform->GetAbsPosition() : vec3());
        point.position = base + point.offset;
        point.effectiveStrength = point.strength;
        if (!(groundRepulsionInfluence > 0.0f))
            continue;
        bool accepted = false;
        float candidate = 0.0f;
        for (CoTransform* walk = transform; walk != nullptr; walk = walk->GetParent()) {
            const auto* character =
                walk->GetEntity() != nullptr ? walk->GetEntity()->GetComponent<CoPhysicsCharacter>() : nullptr;
            if (character == nullptr)
                continue;
            candidate = walk->GetAbsPosition().y;
            accepted = character->GetSupportState() == CoPhysicsCharacter::kSupported ||
                       character->GetSupportState() == CoPhysicsCharacter::kSliding;
            break;
        }
        if (!accepted) {
            const float dx = point.position.x - point.sampleX;
            const float dz = point.position.z - point.sampleZ;
            if (dx * dx + dz * dz > 9.0f) {
                vec3 ground = point.position;
                if (NavMeshHeightAt(point.position, candidate)) {
                    accepted = true;
                } else if (GetCombatPhysics().GetGroundHeight(ground)) {
                    candidate = ground.y;
                    accepted = true;
                }
            }
        }
        if (accepted) {
            point.groundHeight = candidate;
            point.sampleX = point.position.x;
            point.sampleZ = point.position.z;
        }
    }
}

// ---- Agents.

void CoShepherd::UpdateAgents(float dt) {
    for (uint32_t i = m_agents.Count(); i-- > 0;) {
        FlockAgent* agent = m_agents[i];
        if (agent->entity.Get() != nullptr)
            continue;
        agent->entity.Reset();
        delete agent;
        m_agents.RemoveAtSwap(i);
    }
    for (FlockInfluence* point : m_influences)
        point->nearestDistance = FLT_MAX;
    CoTransform* transform = GetEntity()->GetCoTransform();
    m_centre = transform != nullptr ? transform->GetAbsPosition() : vec3();
    m_meanSpeed = 0.0f;
    ComputeSeparation();
    for (uint32_t i = m_agents.Count(); i-- > 0;) {
        FlockAgent& agent = *m_agents[i];
        const int32_t previous = agent.life;
        agent.life = previous == INT32_MIN ? previous : previous - 1;
        if (!agent.immortal && previous >= 0 && agent.life < 0) {
            StartAgentDeath(agent);
            agent.state = kFAS_Dying;
        }
        switch (agent.state) {
            case kFAS_Moving:
                UpdateAgent(agent, int32_t(i), dt);
                break;
            case kFAS_Dying:
                UpdateDyingAgent(agent, dt);
                if (agent.life < -agentDeathTime) {
                    m_ticksSinceRemoval = 0;
                    RemoveAgent(i);
                }
                break;
            case kFAS_Perched:
                if (Entity* creature = agent.entity.Get();
                    creature != nullptr && creature->GetCoTransform() != nullptr) {
                    agent.position = creature->GetCoTransform()->GetAbsPosition();
                    agent.rotation = creature->GetCoTransform()->GetAbsOrientation();
                }
                break;
            case kFAS_TakingOff:
            case kFAS_Landing:
                break;
        }
    }
    UpdateMovementSound();
}

void CoShepherd::ComputeSeparation() {
    const uint32_t count = m_agents.Count();
    if (count == 0)
        return;
    struct Record {
        vec3 position;
        vec3 sum;
        float nearest = FLT_MAX;
    };
    Record inlineRecords[8];
    Array<Record> records(inlineRecords, 8, kMEMTAG_Gameplay);
    vec3 centre;
    float speeds = 0.0f;
    for (const FlockAgent* agent : m_agents) {
        records.PushBack(Record{agent->position, vec3(), FLT_MAX});
        centre += agent->position;
        speeds += agent->speed;
    }
    m_centre = centre * (1.0f / float(count));
    m_meanSpeed = speeds / float(count);
    const float limit = separationDistance * separationDistance;
    for (uint32_t i = count; i-- > 0;) {
        for (uint32_t j = i; j-- > 0;) {
            const vec3 d = records[i].position - records[j].position;
            const float m = d.LengthSquared();
            const vec3 unit = d * RsqrtEstimate(Max(m, 0.001f));
            if (m < limit) {
                records[i].sum += unit;
                records[j].sum -= unit;
            }
            records[i].nearest = Min(records[i].nearest, m);
            records[j].nearest = Min(records[j].nearest, m);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        FlockAgent& agent = *m_agents[i];
        // A separation distance of 0 or less separates nothing (0/0 below);
        // no neighbour inside it gives a factor of 0, without the sqrt of
        // FLT_MAX, which is not finite, for a lone agent.
        if (!(separationDistance > 0.0f) || !(records[i].nearest < limit)) {
            agent.separation = vec3();
            continue;
        }
        const vec3& sum = records[i].sum;
        const float length2 = sum.LengthSquared();
        const float n = length2 >= 1e-5f ? RsqrtEstimate(length2) : 1.0f;
        const float r = SqrtEstimateQuotient(records[i].nearest) / separationDistance;
        agent.separation = sum * n * (1.0f - Clamp(r * r, 0.0f, 1.0f));
    }
}

float CoShepherd::UpdateAgent(FlockAgent& agent, int32_t index, float dt) {
    float distance = FLT_MAX;
    const vec3 pull = ComputeInfluence(agent, index, dt, distance);
    vec3 dir = FlockNormalize(agent.separation * separation + pull * influence);
    const float angle = RotateAgent(agent, dt, dir);
    AdjustAgentSpeed(agent, dt, angle);
    MoveAgent(agent, dir, dt);
    OnAgentMoved(agent, index, dt, dir);
    return distance;
}

vec3 CoShepherd::ComputeInfluence(FlockAgent& agent, int32_t index, float dt, float& distance) {
    (void)dt;
    vec3 result;
    const uint32_t count = m_influences.Count();
    if (count == 0)
        return result;
    const float w = splitInfluence ? 1.0f : 1.0f / float(count);
    uint32_t first = 0;
    uint32_t last = count;
    if (splitInfluence) {
        first = uint32_t(index) % count;
        last = first + 1;
    }
    float best = FLT_MAX;
    int32_t bestIndex = -1;
    float bestGround = 0.0f;
    for (uint32_t i = first; i < last; ++i) {
        FlockInfluence& point = *m_influences[i];
        if (!point.active || point.entity.Get() == nullptr)
            continue;
        if (point.groupBit < 0 || point.groupBit > 31 || (agent.influenceMask & (1u << point.groupBit)) == 0)
            continue;
        const vec3 d = point.position - agent.position;
        const float g = Sqrt(d.LengthSquared());
        const float h = g < 1e-5f ? 1.0f : 1.0f / g;
        distance = g;
        if (g < best) {
            best = g;
            bestIndex = int32_t(i);
            bestGround = point.groundHeight;
        }
        if (g < point.nearestDistance) {
            point.nearestDistance = g;
            point.nearestPosition = agent.position;
            point.nearestRotation = agent.rotation;
        }
        const float sign = g >= influenceMinDistance ? 1.0f : -1.0f;
        result += d * h * point.effectiveStrength * w * sign;
    }
    agent.nearestInfluenceDistance = best;
    agent.nearestInfluence = bestIndex >= 0 ? bestIndex : 0;
    float k = groundRepulsionInfluence;
    float e = bestIndex >= 0 ? agent.position.y - bestGround : 0.0f;
    if (e < 0.0f)
        k *= 2.0f;
    e = Max(e, 0.001f);
    result.y += Max(k, 0.0f) * Min(1.0f / (e * e), 1.0f);
    return result;
}

float CoShepherd::RotateAgent(FlockAgent& agent, float dt, vec3& dir) {
    const quat target = quat::FromEuler(Euler::FromDirection(dir));
    const quat& rotation = agent.rotation;
    const float d = Clamp(quat::Dot(rotation, target), -1.0f, 1.0f);
    const float angle = FAbs(Acos(d)) * kRadToDegFlock;
    const float t = angle != 0.0f ? Min(maxAngularVelocity * dt / angle, 1.0f) : 1.0f;
    const float s = d >= 0.0f ? 1.0f - t : t - 1.0f;
    quat q = rotation * s + target * t;
    q.Normalize();
    if (rollSnapOn) {
        Euler e = quat::ToEuler(q);
        if (rollSnap >= FAbs(e.z))
            e.z = 0.0f;
        if (rollSnap >= FAbs(e.x))
            e.x = 0.0f;
        q = quat::FromEuler(e);
    }
    if (Entity* creature = agent.entity.Get(); creature != nullptr && creature->GetCoTransform() != nullptr)
        creature->GetCoTransform()->SetAbsOrientation(q);
    agent.rotation = q;
    dir = FlockForward(q);
    return angle;
}

void CoShepherd::AdjustAgentSpeed(FlockAgent& agent, float dt, float angle) {
    float ratio = 0.0f;
    float target = maxLinearVelocity;
    if (useSurge) {
        // A surge range of 0 or less takes the minimum ratio.
        const float reach = surgeRange > 0.0f ? agent.nearestInfluenceDistance / surgeRange : surgeSpeedRatioMin;
        ratio = Min(surgeSpeedRatioMax, Max(reach, surgeSpeedRatioMin));
        target = ratio * maxLinearVelocity;
    }
    const float floorSpeed = 0.15f * target;
    const float a = maxLinearAcceleration * dt;
    if (angle < 45.0f) {
        if (agent.speed >= target) {
            const float slower = agent.speed - a;
            agent.speed = slower > floorSpeed ? slower : floorSpeed;
        } else {
            agent.speed = Min(agent.speed + a, target);
        }
        if (useSurge && FAbs(ratio - surgeSpeedRatioMin) < 1e-5f)
            agent.speed = surgeSpeedRatioMin * maxLinearVelocity;
    } else {
        agent.speed = Max(agent.speed - a, floorSpeed);
    }
}

void CoShepherd::MoveAgent(FlockAgent& agent, const vec3& dir, float dt) {
    const float step = agent.speed * dt;
    vec3 p = agent.position + dir * step;
    p.y += gravity * dt;
    bool moves = true;
    if (flockingGroundCheck == kFGC_None) {
        if (killOffMap && GetCombatPhysics().GetTerrainTileAt(p) == nullptr)
            KillOffMap(agent);
    } else {
        PhysicsTerrainTile* tile = GetCombatPhysics().GetTerrainTileAt(p);
        bool found = tile != nullptr;
        const bool need = agent.groundCountdown <= 0 || step > p.y - agent.groundHeight;
        agent.groundCountdown -= 1;
        vec3 query(p.x, p.y + step, p.z);
        bool valid = false;
        switch (flockingGroundCheck) {
            case kFGC_NearestInfluence:
                if (need && agent.nearestInfluence >= 0 && uint32_t(agent.nearestInfluence) < m_influences.Count()) {
                    agent.groundHeight = m_influences[uint32_t(agent.nearestInfluence)]->groundHeight;
                    valid = true;
                }
                break;
            case kFGC_PhysicsWhenDying:
                if (agent.state == kFAS_Dying && need) {
                    found = GetCombatPhysics().GetGroundHeight(query);
                    if (found)
                        agent.groundHeight = query.y;
                    valid = true;
                }
                break;
            case kFGC_Physics:
                if (need) {
                    found = GetCombatPhysics().GetGroundHeight(query);
                    if (found)
                        agent.groundHeight = query.y;
                    valid = true;
                }
                break;
            case kFGC_Terrain:
                if (tile == nullptr) {
                    found = false;
                } else if (need) {
                    float height = 0.0f;
                    found = tile->GetHeightAt(p, &height);
                    if (found)
                        agent.groundHeight = height;
                    valid = true;
                }
                break;
            case kFGC_None:
                break;
        }
        if (valid) {
            // A cycle of 0 or less samples every tick and makes no draw.
            agent.groundCountdown =
                groundHeightUpdateCycle > 0 ? int32_t(GetRNG().Next() % uint32_t(groundHeightUpdateCycle)) : 0;
        }
        if (!found) {
            if (killOffMap)
                KillOffMap(agent);
            moves = false;
        } else {
            p.y = Max(p.y, agent.groundHeight + minAltitude - 1e-5f);
        }
    }
    if (!moves)
        return;
    if (Entity* creature = agent.entity.Get(); creature != nullptr && creature->GetCoTransform() != nullptr)
        creature->GetCoTransform()->SetAbsPosition(p);
    agent.position = p;
}

// ---- Death.

void CoShepherd::KillOffMap(FlockAgent& agent) {
    // A dying agent keeps its countdown, or it would never be removed.
    if (agent.state == kFAS_Dying)
        return;
    agent.life = -agentDeathTime;
    agent.immortal = agent.life == kImmortalLife;
    StartAgentDeath(agent);
    agent.state = kFAS_Dying;
}

void CoShepherd::StartAgentDeath(FlockAgent& agent) {
    Entity* creature = agent.entity.Get();
    CoSkeleton* skeleton = CoSkeleton::Of(creature);
    if (skeleton != nullptr && agent.movementNode != nullptr) {
        if (BlendStack* stack = skeleton->GetRootBlendLayers())
            stack->StopNode(agent.movementNode);
        agent.movementNode = nullptr;
    }
    const Stance* moves = GetStance();
    if (moves == nullptr || !moves->HasDirectionalAnims())
        return;
    const Stance::Clip clip = moves->PickDirectionalAnim(kDIRECTION_None, kDIRECTION_None, GetRNG().Next());
    AddFlockClip(creature, clip, false, 4);
}

void CoShepherd::UpdateDyingAgent(FlockAgent& agent, float dt) {
    if (!agentDeathFall)
        return;
    vec3 v = FlockNormalize(FlockForward(agent.rotation)) * agent.speed;
    v.y -= 9.8f;
    v = FlockNormalize(v);
    RotateAgent(agent, dt, v);
    AdjustAgentSpeed(agent, dt, v.y >= 0.0f ? 180.0f : 0.0f);
    MoveAgent(agent, v, dt);
    if (agent.position.y <= minAltitude + agent.groundHeight)
        agent.speed = 0.0f;
}

void CoShepherd::RemoveAgent(uint32_t index) {
    FlockAgent* agent = m_agents[index];
    m_agents.RemoveAtSwap(index);
    delete agent;
}

// ---- Sound.

void CoShepherd::StopMovementSound() {
    if (m_movementSound.IsNull())
        return;
    if (AudioManager* audio = AudioManager::Get())
        audio->StopSoundNow(m_movementSound);
    m_movementSound = SoundHandle();
}

void CoShepherd::UpdateMovementSound() {
    if (!movementSound.IsValid())
        return;
    if (m_agents.IsEmpty()) {
        StopMovementSound();
        return;
    }
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    const float scale = movementSoundAgitationScale * maxLinearVelocity;
    const float agitation = scale != 0.0f ? Clamp(m_meanSpeed / scale, 0.0f, 1.0f) : 0.0f;
    if (m_movementSound.IsNull()) {
        m_movementSound = audio->PlaySound3D(m_centre, movementSound);
        return;
    }
    if (SoundInstance* instance = ResolveSound(m_movementSound)) {
        instance->Set3DPosition(m_centre);
        if (const int32_t parameter = movementSound.GetParameterIndex("agitation"); parameter >= 0)
            instance->SetParameter(parameter, agitation);
    }
}

namespace {

// game.KillFlock(entity): exactly one argument.
int KillFlockScript(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (CoShepherd* shepherd = CoShepherd::Find(LuaGetEntity(L, 1)))
        shepherd->KillAllAgents();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "KillFlock", KillFlockScript)

}  // namespace Yx
