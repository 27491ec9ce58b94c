#include "sim/sim_world.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "sim/physics_world.h"
#include "sim/sim_hooks.h"
#include "sim/sim_script_settings.h"
#include "sim/sim_world_input.h"

namespace Yx {

const char* const SimWorld::kListTypeNames[kListTypeCount] = {
    "CoPhysicsFixedRigidBody",
    "CoSkeleton",
    "CoRagdoll",
    "CoPhysicsRigidBody",
    "CoPhysics",
    "CoSimulation",
    "CoTriggerVolume",
    "CoController",
    "CoInteraction",
    "CoNavigation",
    "CoLocomotion",
    "CoObstacleAvoidance",
    "CoCamera",
    "CoCameraController",
    "CoDamageableBase",
    "CoRenderMesh",
    "CoDebugRender",
    "CoLight",
    "CoTeam",
    "CoTransform",
    "CoSoundData",
    "CoObstacle",
    "CoOccluder",
    "CoIncluder",
    "CoScript",
    "CoSpline",
    "CoNavWaypoint",
    "CoPlayerStart",
    "CoPathObstruction",
    "CoDummyPhysics",
};

namespace {

// The pass dispatcher feeds the pool's high-priority queue, since the pass
// waits for its tasks; background tasks take the low one. Both hand tasks
// over in small batches.
constexpr uint8_t kPassPriority = 1;
constexpr uint8_t kBackgroundPriority = 0;
constexpr uint8_t kGeneralTaskType = 0;
constexpr uint32_t kPassFlushSize = 6;
constexpr uint32_t kBackgroundFlushSize = 4;

// The frame's limits: time carried into a frame (steps), the frame length
// after which only one tick runs (seconds), the share of a step that lets a
// tick run, and the tick limits per frame (more while the speed channel is
// raised).
constexpr float kMaxCarriedSteps = 1.5f;
constexpr float kLongFrameTime = 0.5f;
constexpr float kTickSlack = 0.1f;
constexpr float kFastSpeed = 1.00001f;
constexpr int32_t kTicksPerFrame = 2;
constexpr int32_t kFastTicksPerFrame = 8;
// Rounds of Shutdown's name-table and destroy-list processing.
constexpr int kShutdownRounds = 5;
// The largest time scale of either channel: a tick of one second (what
// debug.SetSimulationPeriod allows). Larger values would make a tick's
// step, and so the Game world's outcome, whatever data asked for.
constexpr float kMaxTimeScale = 30.0f;
// The channel and bits of the last value refused (0: none), so that a
// caller asking again every tick logs once; any thread may ask.
std::atomic<uint64_t> g_lastRefusedScale{0};

bool HasWorkers(uint32_t index) { return index == WORLD_Game || index == WORLD_LocalGame; }

int g_workerCount = SimWorld::kWorkerCount;

}  // namespace

SimWorld::SimWorld(uint32_t index, PhysicsWorld* physics)
    : EntityWorld(index),
      m_uncachedComponents(kMEMTAG_Entity),
      m_typeLists(kMEMTAG_Entity),
      m_listTypes(kMEMTAG_Entity),
      m_physicsListeners(kMEMTAG_Container),
      m_physicsWorld(physics),
      m_threadPool("Sim", HasWorkers(index) ? g_workerCount : 0, &OnWorkerStart, &OnWorkerEnd, this),
      m_passDispatcher(kPassPriority, kGeneralTaskType, &m_threadPool, kPassFlushSize),
      m_backgroundDispatcher(kBackgroundPriority, kGeneralTaskType, &m_threadPool, kBackgroundFlushSize) {}

SimWorld::~SimWorld() {
    // While the lists still exist: the base's teardown would no longer
    // reach this class's OnComponentRemoved.
    DestroyAllEntities();
    // After the entities, whose components leave it as they go.
    delete m_entityPartition;
    m_entityPartition = nullptr;
    m_passDispatcher.Wait(true);
    m_backgroundDispatcher.Wait(true);
    m_threadPool.Shutdown();
    delete m_physicsWorld;
    m_physicsWorld = nullptr;
}

void* SimWorld::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Level); }
void SimWorld::operator delete(void* block) { Memory::Free(block); }

// Every worker starts from the same floating-point state (round to
// nearest, no flush to zero), so that tasks compute the same bits on every
// peer; the physics layer adds its thread memory.
void SimWorld::OnWorkerStart(void*) {
    std::fesetenv(FE_DFL_ENV);
    if (GetPhysicsHooks().threadStart != nullptr)
        GetPhysicsHooks().threadStart();
}

void SimWorld::OnWorkerEnd(void*) {
    if (GetPhysicsHooks().threadEnd != nullptr)
        GetPhysicsHooks().threadEnd();
}

bool SimWorld::s_outsideStep = true;

EntityPartition* SimWorld::GetOrCreateEntityPartition(const vec3& centre, int32_t halfWidth, float cellSize) {
    if (m_entityPartition != nullptr) {
        m_entityPartition->Shift(centre);
        return m_entityPartition;
    }
    const float side = float(2 * std::max(halfWidth, 0) + 1) * cellSize;
    m_entityPartition = new EntityPartition(centre, side);
    if (m_entityPartition == nullptr)
        Trace::Printf(TT_Sim, TL_Error, "SimWorld: no memory for the entity partition");
    return m_entityPartition;
}

void SimWorld::Init() {
    StartPool();
    RegisterListTypes(kListTypeNames, kListTypeCount);
}

int SimWorld::SetWorkerCount(int count) {
    const int previous = g_workerCount;
    g_workerCount = count > 0 ? count : 0;
    return previous;
}

void SimWorld::StartPool() {
    if (HasWorkers(Index()) && g_workerCount > 0 && m_threadPool.WorkerCount() == 0 && !m_threadPool.Start())
        Trace::Printf(TT_Sim, TL_Error, "SimWorld %u: no workers; its tasks run on the main thread", Index());
}

void SimWorld::RegisterListTypes(const char* const* names, uint32_t count) {
    m_listNames = names;
    m_typeLists.Clear();
    m_listTypes.Clear();
    m_listIndexByType.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        m_listTypes.PushBack(TypeRegistry::FindByName(names[i]));
        m_typeLists.PushBack(Array<Component*>(kMEMTAG_Entity));
    }
    m_lists = PassLists{
        ListIndexOf("CoSkeleton"),         ListIndexOf("CoRagdoll"),           ListIndexOf("CoPhysicsRigidBody"),
        ListIndexOf("CoPhysics"),          ListIndexOf("CoTriggerVolume"),     ListIndexOf("CoSimulation"),
        ListIndexOf("CoController"),       ListIndexOf("CoInteraction"),       ListIndexOf("CoNavigation"),
        ListIndexOf("CoLocomotion"),       ListIndexOf("CoObstacleAvoidance"), ListIndexOf("CoCamera"),
        ListIndexOf("CoCameraController"), ListIndexOf("CoDamageableBase"),
    };
    m_characterType = TypeRegistry::FindByName("CoPhysicsCharacter");
    m_roverType = TypeRegistry::FindByName("CoPhysicsRover");
}

int32_t SimWorld::ListIndexOf(const char* name) const {
    for (uint32_t i = 0; m_listNames != nullptr && i < m_typeLists.Count(); ++i)
        if (std::strcmp(m_listNames[i], name) == 0)
            return int32_t(i);
    return -1;
}

Array<Component*>& SimWorld::ListAt(int32_t index) {
    if (index < 0 || uint32_t(index) >= m_typeLists.Count())
        return m_noList;
    return m_typeLists[uint32_t(index)];
}

const Array<Component*>& SimWorld::TypeList(const char* name) const {
    const int32_t index = ListIndexOf(name);
    return index < 0 ? m_noList : m_typeLists[uint32_t(index)];
}

void SimWorld::Shutdown() {
    for (int round = 0; round < kShutdownRounds && EntityNames().Count() != 0; ++round) {
        ProcessEntityRegistry();
        ProcessDestroyList();
    }
    if (m_physicsWorld != nullptr)
        m_physicsWorld->TearDownContents();
}

// ---- The frame.

void SimWorld::SetTimeScale(int32_t channel, float value) {
    if (channel < 0 || channel > 1 || !(value > 0.0f && value <= kMaxTimeScale)) {
        const uint64_t bits = (uint64_t(uint32_t(channel)) << 32 | std::bit_cast<uint32_t>(value)) + 1;
        if (g_lastRefusedScale.exchange(bits) != bits)
            Trace::Printf(TT_Sim, TL_Error, "SimWorld::SetTimeScale: channel %d cannot take %g (0 to %g)", channel,
                          double(value), double(kMaxTimeScale));
        return;
    }
    m_timeScale[channel] = value;
    m_timeScaleChanged = true;
}

void SimWorld::UpdateTimeScale() {
    if (!m_timeScaleChanged)
        return;
    m_step = m_timeScale[0] * kBaseStep;
    m_ticksPerSecond = 30.0f / m_timeScale[0];
    m_scale = m_timeScale[0] * m_timeScale[1];
    m_maxTicksPerFrame = m_timeScale[1] > kFastSpeed ? kFastTicksPerFrame : kTicksPerFrame;
    m_timeScaleChanged = false;
}

bool SimWorld::BeginFrame(float frameTime) {
    if (!std::isfinite(frameTime) || frameTime < 0.0f)
        frameTime = 0.0f;
    m_ticksThisFrame = 0;
    m_accumulator = std::min(m_accumulator, kMaxCarriedSteps * m_step);
    m_longFrame = frameTime > kLongFrameTime;
    m_accumulator += m_scale * frameTime;
    return m_longFrame;
}

bool SimWorld::IsInputReady() {
    SimWorldInput* input = GetSimWorldInput();
    return input != nullptr && input->IsInputReady(Index());
}

bool SimWorld::ShouldTick() {
    const int32_t scripts = ScriptTickLimit();
    const int32_t limit = (m_lockedToFrameRate || m_longFrame) ? 1 : scripts > 0 ? scripts : m_maxTicksPerFrame;
    return m_ticksThisFrame < limit && IsInputReady() && m_accumulator + kTickSlack * m_step >= m_step;
}

void SimWorld::UpdateInput() {
    if (SimWorldInput* input = GetSimWorldInput())
        input->UpdateInput(Index());
}

void SimWorld::FetchInput() {
    if (SimWorldInput* input = GetSimWorldInput())
        input->FetchInput(Index());
}

void SimWorld::Tick() {
    const SessionHooks& session = GetSessionHooks();
    const bool game = Index() == WORLD_Game;
    if (game && session.tickInput != nullptr)
        session.tickInput();
    UpdateTimeScale();
    ProcessDestroyList();
    if (!IsGameSessionActive())
        return;

    SetTicking(true);
    AdvanceTime(m_step);
    ++m_ticksThisFrame;
    m_accumulator -= m_step;
    if (SimWorldInput* input = GetSimWorldInput())
        input->DispatchInputs(Index(), m_step);
    WriteTickTraceLines();
    StepUpdate(m_step);
    CleanupDeletedDomains();
    ProcessDestroyList();
    SetTicking(false);
    if (game && session.sendTickChecksums != nullptr)
        session.sendTickChecksums();
}

void SimWorld::WriteTickTraceLines() {
    if (!IsSyncTraced(this))
        return;
    WriteSyncTraceHexLine(this, "Elapsed Time", std::bit_cast<uint32_t>(float(ElapsedTime())));
    WriteSyncTraceHexLine(this, "Elapsed Ticks", ElapsedTicks());
    WriteSyncTraceHexLine(this, "Universe Rand", Random().Peek());
    WriteSyncTraceHexLine(this, "Sim Rand", SimRandom().Peek());
    WriteSyncTraceHexLine(this, "Num Entities", EntityNames().Count());
}

// ---- Components and their lists.

int32_t SimWorld::FindComponentListIndex(const RTTIType& type) const {
    for (uint32_t i = 0; i < m_listTypes.Count(); ++i)
        if (m_listTypes[i] != nullptr && type.IsDerivedFrom(*m_listTypes[i]))
            return int32_t(i);
    return -1;
}

void SimWorld::OnComponentAdded(Component& component) {
    // The names are looked up only for a traced world: every component of
    // every entity passes here.
    if (IsSyncTraced(this)) {
        const Entity* entity = component.GetEntity();
        WriteSyncTraceNameLine(this, "Component Added", entity ? entity->CStr() : "", component.GetType().CStr());
    }
    AddComponent(component);
}

void SimWorld::OnComponentRemoved(Component& component) {
    // The names are looked up only for a traced world: every component of
    // every entity passes here.
    if (IsSyncTraced(this)) {
        const Entity* entity = component.GetEntity();
        WriteSyncTraceNameLine(this, "Component Removed", entity ? entity->CStr() : "", component.GetType().CStr());
    }
    RemoveComponent(component);
}

int32_t SimWorld::ListNumberOf(const RTTIType& type) {
    if (const int32_t* cached = m_listIndexByType.Find(&type))
        return *cached;
    const int32_t index = FindComponentListIndex(type);
    m_listIndexByType.Set(&type, index);  // not kept when memory runs out: searched again
    return index;
}

Array<Component*>& SimWorld::ListByNumber(int32_t number) {
    return number < 0 || uint32_t(number) >= m_typeLists.Count() ? m_uncachedComponents : m_typeLists[uint32_t(number)];
}

void SimWorld::AddComponent(Component& component) {
    if (component.WorldListIndex() >= 0)
        return;  // already in
    const int32_t number = ListNumberOf(component.GetType());
    component.SetWorldList(number);
    component.SetWorldListIndex(ListByNumber(number).PushBack(&component));
}

void SimWorld::RemoveComponent(Component& component) {
    const int32_t index = component.WorldListIndex();
    if (index < 0)
        return;
    Array<Component*>& list = ListByNumber(component.WorldList());
    if (uint32_t(index) >= list.Count() || list[uint32_t(index)] != &component)
        return;
    list.RemoveAtSwap(uint32_t(index));
    if (uint32_t(index) < list.Count())
        list[uint32_t(index)]->SetWorldListIndex(index);
    component.SetWorldListIndex(-1);
    // The next removal from this list moves its new last component: fetched
    // now, it is there by then when many components go at once.
    if (!list.IsEmpty())
        __builtin_prefetch(list.Back(), 1);
}

void SimWorld::AddPhysicsListener(PhysicsListener* listener) {
    if (listener != nullptr && m_physicsListeners.Find(listener) < 0)
        m_physicsListeners.PushBack(listener);
}

void SimWorld::RemovePhysicsListener(PhysicsListener* listener) {
    const int32_t index = m_physicsListeners.Find(listener);
    if (index >= 0)
        m_physicsListeners.RemoveAt(uint32_t(index));
}

}  // namespace Yx
