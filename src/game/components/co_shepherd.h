// CoShepherd: the invisible leader of a flock. It spawns creature entities
// from a prototype, keeps them alive up to a budget and steers every one of
// them itself each tick (separation, attraction to influence points, a turn
// limit, a speed limit with acceleration, gravity and a ground check), lets
// them die and respawn, and plays one looping sound for the whole flock.
// The agents have no behaviour of their own.
//
// Lock-step: every draw comes from the component's GetRNG in a fixed order;
// lists are walked by index, last to first, and removal moves the last
// entry into the hole. The sound, the mesh fade and remaps are presentation:
// written, never read. Ownership: the shepherd owns its agents and
// influences; an agent destroys its entity when it owns it. Threading: main
// thread, inside the Game world's tick.
#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/euler.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "game/buffs/buff_effect_table.h"
#include "game/buffs/buff_visuals.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "render/device/material.h"
#include "resources/rs_ref.h"

namespace Yx {

class AnimResource;
class BlendNode;
class BlendNode_Control;
class CoTeam;
struct Stance;

// Which ground MoveAgent keeps the agents above.
enum FlockingGroundCheckMode : int32_t {
    kFGC_None = 0,              // none; only the terrain-tile test of KillOffMap
    kFGC_NearestInfluence = 1,  // the ground stored in the nearest influence
    kFGC_PhysicsWhenDying = 2,  // the physics ground, for dying agents only
    kFGC_Physics = 3,           // the physics ground
    kFGC_Terrain = 4,           // the terrain tile's height
};

enum FlockAgentState : int32_t {
    kFAS_Moving = 0,
    kFAS_Dying = 1,
    kFAS_Perched = 2,  // the entity's own transform is authoritative
    kFAS_TakingOff = 3,
    kFAS_Landing = 4,
};

// One point that attracts (or, closer than InfluenceMinDistance, repels)
// the agents.
struct FlockInfluence {
    // Under the gameplay tag; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    float strength = 0.0f;
    float nearestDistance = FLT_MAX;  // of the nearest agent this tick
    vec3 nearestPosition;
    quat nearestRotation;
    float groundHeight = 0.0f;
    int32_t groupBit = 0;  // tested against an agent's influence mask
    bool active = true;
    float effectiveStrength = 0.0f;  // strength while the entity exists
    float sampleX = -FLT_MAX;        // where the ground was last sampled
    float sampleZ = -FLT_MAX;
    vec3 position;  // entity position plus offset
    vec3 offset;
    EntityRef entity;
    bool useHeart = true;
};

// One creature.
class FlockAgent {
public:
    FlockAgent() = default;
    FlockAgent(const FlockAgent&) = delete;
    FlockAgent& operator=(const FlockAgent&) = delete;
    // Under the gameplay tag; null when memory runs out (a failed spawn).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Destroys the entity when the agent owns it and it still exists.
    virtual ~FlockAgent();
    // Speed 0; the movement node is forgotten.
    virtual void ResetMotion();

    bool ownsEntity = true;
    bool immortal = true;
    int32_t life = INT32_MAX;  // ticks; counts down by one per tick
    FlockAgentState state = kFAS_Moving;
    int32_t nearestInfluence = 0;
    uint32_t influenceMask = 1;
    vec3 separation;
    float groundHeight = -FLT_MAX;
    int32_t groundCountdown = -1;  // ticks until the ground is sampled again
    float nearestInfluenceDistance = FLT_MAX;
    EntityRef entity;
    vec3 position;
    quat rotation;
    BlendNode* movementNode = nullptr;
    float speed = 0.0f;
    BuffVisuals buffLook;
};

class CoShepherd : public Component {
    YX_RTTI_DECLARE(CoShepherd)
public:
    static const AttributeList& GetAttributeList();
    static constexpr float kTicksPerSecond = 30.0f;
    static constexpr int32_t kImmortalLife = INT32_MAX;

    static CoShepherd* Find(const Entity* entity);

    ~CoShepherd() override;

    void Tick(float dt) override;
    void OnRemoved() override;
    void HandleMessage(Message& message) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // Deletes every agent, destroying the entities; the spawn counters stay.
    void KillAllAgents();

    // Chooses the remap set for agents spawned afterwards (team: the
    // owner's; null chooses nothing).
    void ChooseRemapSet(const CoTeam* team);

    // ---- The seconds-as-ticks and switch accessors.
    float GetRollSnap() const { return rollSnap; }
    void SetRollSnap(float value) {
        rollSnap = value;
        rollSnapOn = value > 1e-5f;
    }
    static int32_t SecondsToTicks(float seconds);
    static float TicksToSeconds(int32_t ticks) { return float(ticks) * (1.0f / kTicksPerSecond); }

    // ---- Inspection.
    const Array<FlockAgent*>& Agents() const { return m_agents; }
    const Array<FlockInfluence*>& Influences() const { return m_influences; }
    uint32_t SpawnAttempts() const { return m_spawnAttempts; }
    int32_t LifetimeSpawns() const { return m_lifetimeSpawns; }
    int32_t TicksSinceRemoval() const { return m_ticksSinceRemoval; }
    float SpawnAccumulator() const { return m_spawnAccumulator; }
    const vec3& Centre() const { return m_centre; }
    float MeanSpeed() const { return m_meanSpeed; }
    const SoundHandle& MovementSoundHandle() const { return m_movementSound; }
    const Array<MaterialRef>* ChosenRemapSet() const { return m_chosenRemapSet; }

    // ---- Attributes, in registration order.
    float separation = 0.0f;
    float separationDistance = 5.0f;
    float influence = 0.0f;
    float influenceMinDistance = 0.0f;
    bool splitInfluence = false;
    float entityInfluence = 0.0f;
    vec3 entityInfluenceOffset;
    float minStartingLinearVelocity = 0.0f;
    float maxLinearVelocity = 0.0f;
    float maxLinearAcceleration = 0.1f;
    float maxAngularVelocity = 0.0f;  // degrees per second
    float rollSnap = 0.0f;            // degrees
    bool rollSnapOn = false;
    float minAltitude = 0.05f;
    float gravity = 0.0f;
    Name spawnJoint;
    vec3 spawnOrientationRange;  // Euler degrees
    uint32_t numAgents = 0;
    float spawnRate = 1000.0f;            // agents per second
    int32_t minTimeFromDeathToSpawn = 0;  // ticks
    bool killOffMap = true;
    bool respawn = true;
    bool agentDeathFall = false;
    int32_t minAgentLifeTime = kImmortalLife;  // ticks
    int32_t maxAgentLifeTime = kImmortalLife;  // ticks
    int32_t agentDeathTime = 150;              // ticks
    FlockingGroundCheckMode flockingGroundCheck = kFGC_None;
    float groundRepulsionInfluence = 0.0f;
    int32_t maxSimultaneousAgents = -1;
    int32_t maxAgentsInLifetime = -1;
    PrototypeRef entityPrototype;
    RsRef<Stance> stance;
    bool useSurge = false;
    float surgeRange = 0.0f;
    float surgeSpeedRatioMin = 0.0f;
    float surgeSpeedRatioMax = 0.0f;
    float maxVerticalSpawnOffset = 0.0f;
    float maxHorizontalSpawnOffset = 0.0f;
    int32_t groundHeightUpdateCycle = 15;  // ticks
    SoundCue movementSound;
    float movementSoundAgitationScale = 1.0f;
    RsRef<BuffEffectTable> buffEffects;
    // (source, replacement) material pairs, written as consecutive entries.
    Array<MaterialRef> primaryRemapSet;
    Array<MaterialRef> alternateRemapSet;

protected:
    // ---- The overridable steps, in order.
    virtual bool SpawnAgent();
    virtual void UpdateAgents(float dt);
    virtual void SpawnAgents(float dt);
    virtual FlockAgent* CreateAgent(Entity& entity, bool ownsEntity, FlockAgentState state);
    virtual void UpdateInfluences();
    virtual float UpdateAgent(FlockAgent& agent, int32_t index, float dt);
    virtual void OnAgentMoved(FlockAgent& agent, int32_t index, float dt, const vec3& dir) {}
    virtual vec3 ComputeInfluence(FlockAgent& agent, int32_t index, float dt, float& distance);

    // ---- Shared steps.
    // Binds a new agent to entity and takes its placement; answers agent.
    // Null (allocation failed) stays null.
    static FlockAgent* InitAgent(FlockAgent* agent, Entity& entity, bool ownsEntity, FlockAgentState state);
    // Destroys the entity of a spawn whose agent could not be made.
    static void DiscardAgentEntity(Entity& entity);
    // The spawn position and Euler angles (degrees); three draws.
    void ComputeSpawnLocation(vec3& position, Euler& angles);
    // The draws of SpawnAgent step 2: roll, yaw, pitch offsets.
    void DrawOrientationOffsets(Euler& angles);
    // The entity of a spawn at position and q, or null.
    Entity* CreateAgentEntity(const vec3& position, const quat& rotation);
    // The base life: one draw.
    void DrawLife(FlockAgent& agent);
    void ComputeSeparation();
    float RotateAgent(FlockAgent& agent, float dt, vec3& dir);
    void AdjustAgentSpeed(FlockAgent& agent, float dt, float angle);
    void MoveAgent(FlockAgent& agent, const vec3& dir, float dt);
    void StartAgentDeath(FlockAgent& agent);
    // Off the map with KillOffMap: the agent starts dying with its life at
    // -AgentDeathTime, so it is removed in the next tick.
    void KillOffMap(FlockAgent& agent);
    void UpdateDyingAgent(FlockAgent& agent, float dt);
    void RemoveAgent(uint32_t index);
    // The joint owner: the holder of the owner's pickup, else the root of
    // the owner's transform hierarchy; null when there is none.
    Entity* JointOwner() const;
    // A clip node (flags: root rotation and translation) added to entity's
    // root blend stack at layer, blends 0.1 s; null when nothing was added
    // (no skeleton, stack or clip).
    static BlendNode_Control* AddFlockClip(Entity* entity, const RsRef<AnimResource>& clip, bool loop, int32_t layer);
    // Arms the fade-in of entity's mesh from the graphics clock
    // (presentation only).
    static void ArmMeshFade(Entity& entity);
    // The resolved stance, or null.
    const Stance* GetStance() const;
    // One uniform value in [0, 1) of GetRNG.
    float DrawUnit();
    // A value in [-r, r]; one draw.
    float DrawSpread(float r);

    Array<FlockAgent*> m_agents;
    Array<FlockInfluence*> m_influences;
    float m_spawnAccumulator = 0.0f;
    uint32_t m_spawnAttempts = 0;
    int32_t m_lifetimeSpawns = 0;
    vec3 m_centre;
    float m_meanSpeed = 0.0f;
    int32_t m_ticksSinceRemoval = 30000;
    SoundHandle m_movementSound;

    // The chosen set (primaryRemapSet, alternateRemapSet or null).
    const Array<MaterialRef>* m_chosenRemapSet = nullptr;

private:
    // Presentation: the chosen remap set on entity's mesh.
    void ApplyRemapSet(Entity& entity) const;
    void UpdateMovementSound();
    void StopMovementSound();
    void DeleteInfluences();
};

// Bit-exact float helpers of the flock (pure float arithmetic).
// v normalised when its length is at least 1e-5, else unchanged.
vec3 FlockNormalize(const vec3& v);
// The forward axis (the rotated +Z) of q, computed from its components.
vec3 FlockForward(const quat& q);

}  // namespace Yx
