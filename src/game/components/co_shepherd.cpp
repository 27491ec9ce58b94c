// CoShepherd: its attributes, life, remaps, sync hash, death, sound and
// script function. The spawning is in co_shepherd_spawning.cpp, the
// steering in co_shepherd_steering.cpp.
#include "game/components/co_shepherd.h"

#include <bit>

#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/stance.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "core/memory.h"
#include "core/random_generator.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_pickup.h"
#include "game/rules/game_rules.h"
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
#include "physics/world/collision_layers.h"
#include "physics/world/physics_world_seams.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

YX_RTTI_DEFINE(CoShepherd, Component)

namespace {

// The function's static variable makes the registration run once, however often it is called.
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
// Calls the registration during static initialisation, so the names are known before the game
// starts reading attributes from text.
[[maybe_unused]] const bool s_groundCheckNamesRegistered = (RegisterGroundCheckNames(), true);

// The ground mode read by name or number; a value outside the enumeration
// is refused with a stream error and the mode stays as it was.
class GroundCheckAttribute : public ReferenceAttribute<FlockingGroundCheckMode> {
public:
    using ReferenceAttribute::ReferenceAttribute;
    // Reads into a local copy and stores it only after the range check, so a failed read or a
    // number such as 7 leaves the object untouched.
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
// Returns memory to the same allocator that operator new takes it from. As that operator is
// noexcept, a failed allocation makes the new expression yield null instead of throwing.
void FlockAgent::operator delete(void* block) noexcept { Memory::Free(block); }
void* FlockInfluence::operator new(size_t size) noexcept { return Memory::NewGameplay(size); }
void FlockInfluence::operator delete(void* block) noexcept { Memory::Free(block); }

// The creature goes with its agent only while ownsEntity is set and it is not already destroyed.
// ownedDestruction is set before Destroy, so code that runs during the destruction can already see
// it.
FlockAgent::~FlockAgent() {
    buffLook.Reset();
    Entity* creature = entity.Peek();
    if (ownsEntity && creature != nullptr && !creature->IsDestroyed()) {
        creature->ownedDestruction = true;
        creature->Destroy();
    }
}

// Only forgets the movement node and does not stop it; StartAgentDeath is the place that stops a
// playing node before dropping the pointer.
void FlockAgent::ResetMotion() {
    speed = 0.0f;
    movementNode = nullptr;
}

// ---- Attributes.

int32_t CoShepherd::SecondsToTicks(float seconds) { return FloatToInt32Saturating(seconds * kTicksPerSecond); }

// Times are written in seconds but kept as whole ticks, so the four time accessors convert both
// ways. A value read back can differ from the one stored by a fraction of a tick, and very large
// ones saturate instead of overflowing.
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
        // Uses its own attribute class instead of Member, so that a number outside the enumeration
        // is refused while reading.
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

// Deletes the agents with ownsEntity as it stands, unlike KillAllAgents, which sets it first.
// After OnRemoved the lists are already empty and the sound handle is null, so nothing is freed
// twice.
CoShepherd::~CoShepherd() {
    StopMovementSound();
    for (FlockAgent* agent : m_agents)
        delete agent;
    DeleteInfluences();
}

// ---- Small helpers.

float CoShepherd::DrawUnit() { return RandomGenerator::UnitFloatFromDraw(GetRNG().Next()); }

// Maps a unit draw onto the range from -r to r: with r = 4, a draw of 0.75 gives -4 + 6 = 2. One
// number is drawn even when r is 0, so the random sequence does not depend on the range.
float CoShepherd::DrawSpread(float r) {
    const float u = DrawUnit();
    return -r + 2.0f * r * u;
}

const Stance* CoShepherd::GetStance() const { return stance.IsValid() ? stance.Get() : nullptr; }

// Finds the entity whose joints count for spawning. A pickup answers with its holder, whatever its
// transform's parent is; otherwise the parents are climbed to the topmost transform. An owner
// without a transform stands for itself.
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

// A vector shorter than 0.00001 comes back unchanged, which avoids a division by zero. Callers
// therefore can't rely on unit length: a zero vector stays zero.
vec3 FlockNormalize(const vec3& v) {
    const float length = Sqrt(v.LengthSquared());
    return length >= 1e-5f ? v * (1.0f / length) : v;
}

// The Z axis turned by q, written out without building a matrix. The identity gives (0, 0, 1) and
// a quarter turn about Y gives (1, 0, 0). The result has unit length only if q has.
vec3 FlockForward(const quat& q) {
    return {2.0f * (q.w * q.y + q.x * q.z), 2.0f * (q.y * q.z - q.w * q.x),
            q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

// ---- The tick.

void CoShepherd::Tick(float dt) {
    Entity* owner = GetEntity();
    if (IsDestroyed() || owner == nullptr || owner->IsDestroyed())
        return;
    // The order matters: influences are refreshed after spawning and before the agents move, so
    // that steering works with this tick's influences and not the last one's.
    SpawnAgents(dt);
    UpdateInfluences();
    UpdateAgents(dt);
}

// A team change only chooses the set again. Meshes get it through ApplyRemapSet, which is not
// called here for creatures that already exist.
void CoShepherd::HandleMessage(Message& message) {
    if (RTTICast<TeamChangedMessage>(&message) != nullptr)
        ChooseRemapSet(CoTeam::Of(GetEntity()));
    Component::HandleMessage(message);
}

// The creatures are destroyed while the component is still attached, before the base class takes
// over. The destructor repeats the sound and list cleanup for a shepherd that is deleted without
// being removed.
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

// Sets ownsEntity on each agent first, so that its destructor destroys the creature even if the
// agent did not own it before. The spawn counters are not touched, so this alone does not stop
// later spawning.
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
    // The array still holds pointers to deleted agents at this point and must be emptied before
    // anything walks it again.
    m_agents.Clear();
}

// Without a team or rules, or with checkpoint saving enabled, the earlier choice stays. Otherwise
// it is cleared first, so an empty set, or a team that no case covers, ends with no remap at all.
void CoShepherd::ChooseRemapSet(const CoTeam* team) {
    const GameRules* rules = GameRules::Current();
    if (team == nullptr || rules == nullptr || rules->IsCheckpointSavingEnabled())
        return;
    m_chosenRemapSet = nullptr;
    const int32_t a = rules->GetTeamFaction(0);
    const int32_t b = rules->GetTeamFaction(1);
    // Keeps a pointer to the component's own array, not a copy, so the choice follows later
    // changes to that array and is valid as long as the component lives.
    auto pick = [this](const Array<MaterialRef>& set) {
        if (!set.IsEmpty())
            m_chosenRemapSet = &set;
    };
    // When kFT_A meets kFT_D, in either order, the set follows the faction and not the player's
    // side: kFT_A takes the primary and kFT_D the alternate one, whichever team plays it.
    if ((a == kFT_A && b == kFT_D) || (a == kFT_D && b == kFT_A)) {
        if (team->faction == kFT_A)
            pick(primaryRemapSet);
        else if (team->faction == kFT_D)
            pick(alternateRemapSet);
        return;
    }
    // In other pairings the alternate set only serves to tell equal factions apart. With both at
    // kFT_A, player 0 gets the primary and player 1 the alternate set; with different factions
    // every team gets the primary.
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
    // The set is a flat list of material pairs. A leftover entry is ignored: five entries give the
    // pairs (0, 1) and (2, 3). Writing i + 1 < Count instead of i < Count - 1 keeps an empty set
    // from wrapping around below zero.
    for (uint32_t i = 0; i + 1 < m_chosenRemapSet->Count(); i += 2)
        remaps.PushBack(MaterialRemap{(*m_chosenRemapSet)[i], (*m_chosenRemapSet)[i + 1]});
    mesh->GetMeshInstance().ApplyMaterialRemaps(remaps);
}

// Agents are hashed in array order, so two machines agree only if they also added and removed
// agents in the same order.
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

// ---- Death.

void CoShepherd::KillOffMap(FlockAgent& agent) {
    // A dying agent keeps its countdown, or it would never be removed.
    if (agent.state == kFAS_Dying)
        return;
    // The time left to a dying agent is stored as a negative life: an agentDeathTime of 60 ticks
    // gives -60. The immortal flag is worked out again from the new value, so that a mark from the
    // agent's earlier life does not carry over into its death.
    agent.life = -agentDeathTime;
    agent.immortal = agent.life == kImmortalLife;
    StartAgentDeath(agent);
    agent.state = kFAS_Dying;
}

void CoShepherd::StartAgentDeath(FlockAgent& agent) {
    Entity* creature = agent.entity.Get();
    CoSkeleton* skeleton = CoSkeleton::Of(creature);
    // Stops the movement clip before the death clip is added. The pointer is cleared even when
    // there is no blend stack, so later code does not reuse the node.
    if (skeleton != nullptr && agent.movementNode != nullptr) {
        if (BlendStack* stack = skeleton->GetRootBlendLayers())
            stack->StopNode(agent.movementNode);
        agent.movementNode = nullptr;
    }
    const Stance* moves = GetStance();
    if (moves == nullptr || !moves->HasDirectionalAnims())
        return;
    // The number is drawn only for a stance with directional clips. The draw comes from the
    // shepherd's generator, so adding or removing this call shifts the later draws from it.
    const Stance::Clip clip = moves->PickDirectionalAnim(kDIRECTION_None, kDIRECTION_None, GetRNG().Next());
    AddFlockClip(creature, clip, false, 4);
}

// Steers a falling agent. Without agentDeathFall this method leaves it where it is, and only its
// life goes on counting.
void CoShepherd::UpdateDyingAgent(FlockAgent& agent, float dt) {
    if (!agentDeathFall)
        return;
    vec3 v = FlockNormalize(FlockForward(agent.rotation)) * agent.speed;
    // The constant bends the heading and is not scaled by dt, as the vector is normalised right
    // after. A level agent at speed 10 aims along 10 forward and 9.8 down, about 44 degrees below
    // level; a slower one dives more steeply, and one at speed 0 aims straight down.
    v.y -= 9.8f;
    v = FlockNormalize(v);
    RotateAgent(agent, dt, v);
    AdjustAgentSpeed(agent, dt, v.y >= 0.0f ? 180.0f : 0.0f);
    MoveAgent(agent, v, dt);
    // The floor is the ground height stored in the agent plus minAltitude. An agent at or below it
    // loses its speed but is not removed here.
    if (agent.position.y <= minAltitude + agent.groundHeight)
        agent.speed = 0.0f;
}

// The last agent takes the freed place, so indices don't keep their order: removing 1 of 0 to 4
// puts agent 4 at 1. A loop that removes while walking must visit that index again or run from the
// end.
void CoShepherd::RemoveAgent(uint32_t index) {
    FlockAgent* agent = m_agents[index];
    m_agents.RemoveAtSwap(index);
    delete agent;
}

// ---- Sound.

void CoShepherd::StopMovementSound() {
    // A null handle means that nothing plays, which lets the destructor, OnRemoved and the sound
    // update all call this without checking first.
    if (m_movementSound.IsNull())
        return;
    if (AudioManager* audio = AudioManager::Get())
        audio->StopSoundNow(m_movementSound);
    // The handle is dropped even when there is no audio manager to stop the sound, so it can't be
    // used again later.
    m_movementSound = SoundHandle();
}

void CoShepherd::UpdateMovementSound() {
    if (!movementSound.IsValid())
        return;
    // A flock without agents is silent. The handle is null after this, so the sound starts anew
    // when agents return.
    if (m_agents.IsEmpty()) {
        StopMovementSound();
        return;
    }
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    const float scale = movementSoundAgitationScale * maxLinearVelocity;
    // Mean speed as a share of the scaled top speed: with a scale of 0.5 and a maximum of 20, a
    // mean of 5 gives 0.5, and 10 or more gives 1. A scale of zero gives 0 instead of a division
    // by zero.
    const float agitation = scale != 0.0f ? Clamp(m_meanSpeed / scale, 0.0f, 1.0f) : 0.0f;
    // The call that starts the sound sets no parameter; agitation first reaches the instance on
    // the next call. If starting yields a null handle, the next call tries again.
    if (m_movementSound.IsNull()) {
        m_movementSound = audio->PlaySound3D(m_centre, movementSound);
        return;
    }
    if (SoundInstance* instance = ResolveSound(m_movementSound)) {
        instance->Set3DPosition(m_centre);
        // A sound without an agitation parameter reports a negative index and then only follows
        // the flock's centre.
        if (const int32_t parameter = movementSound.GetParameterIndex("agitation"); parameter >= 0)
            instance->SetParameter(parameter, agitation);
    }
}

namespace {

// game.KillFlock(entity): exactly one argument.
int KillFlockScript(lua_State* L) {
    // A wrong number of arguments, or an entity without a shepherd, is ignored without a script
    // error. The returned 0 tells Lua that there are no results.
    if (lua_gettop(L) != 1)
        return 0;
    if (CoShepherd* shepherd = CoShepherd::Find(LuaGetEntity(L, 1)))
        shepherd->KillAllAgents();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "KillFlock", KillFlockScript)

}  // namespace Yx
