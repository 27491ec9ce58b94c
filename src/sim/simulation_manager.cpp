/*
 * Runs the process's simulation worlds. A frame enters through Tick, which hands most of the
 * ticking to TickWorlds and then ticks the Debug world itself. A world's number is its position in
 * m_worlds, so World is a bounds check and a lookup. Physics releases that cannot run at once go
 * through DeferPhysicsRelease into a locked list, which FlushPhysicsReleases empties between
 * ticks. Init comes before CreateWorlds, SetRunning lets Tick simulate, and DestroyWorlds or Reset
 * takes the worlds down again.
 */
#include "sim/simulation_manager.h"

#include "core/name_table.h"
#include "core/thread.h"
#include "core/trace.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_registry.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "sim/oxil_sim_world.h"
#include "sim/sim_hooks.h"
#include "sim/sim_level.h"
#include "sim/sim_world.h"
#include "sim/sim_world_input.h"

namespace Yx {

namespace {

SimulationManager* g_manager = nullptr;

// The domains whose entities go with the worlds.
constexpr KnownDomain kWorldDomains[] = {kKD_Player, kKD_Terrain, kKD_WorldState, kKD_Debug};

// Handle values may key simulation tables and reach the checksums: a game
// starts from the tables a fresh process has, whatever used them before
// (an earlier game, tools or tests with worlds of their own), or a peer
// that did something before desyncs from one that just started.
void ResetWorldHandleTables(const char* when) {
    // Table t belongs to world t; the tables below kWorldlessTable are the worlds' own. One that
    // cannot be reset is only logged, and the caller carries on with it as it is.
    for (uint32_t t = 0; t < EntityHandleTable::kWorldlessTable; ++t)
        if (!EntityHandleTable::ResetTable(t))
            Trace::Printf(TT_Sim, TL_Warning,
                          "SimulationManager::%s: %u handles of world %u are still referenced; "
                          "its handle table carries over to the next game",
                          when, EntityHandleTable::UsedCount(t), t);
}

}  // namespace

SimulationManager::SimulationManager()
    : m_worlds(m_worldRoom, kSimWorldCount, kMEMTAG_Container), m_pendingReleases(kMEMTAG_PhysicsRuntime) {
    g_manager = this;
}

// The releases come last, so that records queued while the worlds and the level go are run too.
// They need no busy check, because no Game world is left. Unlike UnloadLevel, this calls no
// levelUnloaded hooks.
SimulationManager::~SimulationManager() {
    DeleteWorlds();
    if (m_level != nullptr) {
        m_level->Unload();
        delete m_level;
    }
    for (const PhysicsRelease& release : m_pendingReleases)
        release.Run();
    if (g_manager == this)
        g_manager = nullptr;
}

SimulationManager* SimulationManager::Get() { return g_manager; }

SimWorld* SimulationManager::GameWorld() { return g_manager != nullptr ? g_manager->World(WORLD_Game) : nullptr; }

SimWorld* SimulationManager::World(uint32_t index) const {
    return index < m_worlds.Count() ? m_worlds[index] : nullptr;
}

// A null world is entered as well, since the position is the number: if world 2 could not be made,
// LocalGame must still land at 3.
void SimulationManager::AddWorld(SimWorld* world) {
    m_worlds.PushBack(world);
    if (world != nullptr)
        EntityWorld::Register(world);
}

void SimulationManager::DeleteWorlds() {
    for (uint32_t i = m_worlds.Count(); i-- > 0;)
        delete m_worlds[i];
    m_worlds.ClearKeepStorage();
}

// ---- Life.

void SimulationManager::Init() {
    m_running = false;
    m_totalTicks = 0;
    m_renderBreakCountdown = 0;
    m_ticking = false;
    m_initialised = true;
    EntityHandleTable::Init();
    if (GetPhysicsHooks().createSharedObjects != nullptr)
        GetPhysicsHooks().createSharedObjects();
    KnownDomainTable::CreateStandard();
}

// The worlds go before the handle tables, so that entities still in them
// give their slots back to live tables.
void SimulationManager::Reset() {
    // With m_running false, IsGamePhysicsBusy answers false, so physics cannot hold back the flush
    // further down.
    m_running = false;
    m_initialised = false;
    if (SimWorldInput* input = GetSimWorldInput())
        input->ClearInputRecords();
    KnownDomainTable::DestroyAll();
    DeleteWorlds();
    EntityHandleTable::ReleaseAll();
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->UnloadCategory(kRsCategoryWorld | kRsCategoryAnimation, true);
    // Runs before the shared objects and the physics kit are taken down, as the deferred records
    // may still need them.
    FlushPhysicsReleases();
    const PhysicsHooks& physics = GetPhysicsHooks();
    if (physics.releaseSharedObjects != nullptr)
        physics.releaseSharedObjects();
    if (physics.shutdownKit != nullptr)
        physics.shutdownKit();
}

void SimulationManager::CreateWorlds() {}

void SimulationManager::DestroyWorlds() {
    if (SimWorldInput* input = GetSimWorldInput())
        input->ClearInputRecords();
    for (KnownDomain kind : kWorldDomains)
        if (Domain* domain = KnownDomainTable::Get(kind))
            domain->DestroyEntities();
    // Every world is shut down before the first is deleted, so a Shutdown that looks at another
    // world still finds the object.
    for (uint32_t i = m_worlds.Count(); i-- > 0;)
        if (m_worlds[i] != nullptr)
            m_worlds[i]->Shutdown();
    DeleteWorlds();
    m_running = false;
    CleanupDeletedDomains();
    // Last, because a table with referenced handles is not reset, and the entities and worlds
    // above may hold some until they are gone.
    ResetWorldHandleTables("DestroyWorlds");
}

bool SimulationManager::LoadLevel(const Name& name, bool untiled, const vec3* start) {
    if (m_level != nullptr)
        UnloadLevel();
    const SimLevelFactory factory = GetSimLevelFactory();
    m_level = factory != nullptr ? factory() : nullptr;
    if (m_level == nullptr) {
        Trace::Printf(TT_Sim, TL_Error, "SimulationManager::LoadLevel: no level could be made");
        return false;
    }
    // m_level is set before Load runs, so Level() already answers the new level while it loads. A
    // level that refuses gets Unload as well and must accept it after a failed Load.
    if (m_level->Load(name, untiled, start))
        return true;
    // A refused level is no level: whoever waits for one (the front end, a
    // held loading screen) must see that none came.
    UnloadLevel();
    return false;
}

void SimulationManager::UnloadLevel() {
    if (m_level != nullptr) {
        m_level->Unload();
        delete m_level;
        m_level = nullptr;
    }
    if (GetPhysicsHooks().levelUnloaded != nullptr)
        GetPhysicsHooks().levelUnloaded();
    if (GetAnimationHooks().levelUnloaded != nullptr)
        GetAnimationHooks().levelUnloaded();
}

// ---- The frame.

void SimulationManager::Tick(float frameTime) {
    if (!m_running) {
        FlushPhysicsReleases();
        return;
    }
    TickCounts counts;
    TickWorlds(frameTime, counts);

    const PresentationHooks& presentation = GetPresentationHooks();
    SimWorld* game = World(WORLD_Game);
    if (counts.game > 0 && game != nullptr) {
        // Particles and fades advance by simulated time, not by frameTime: 3 ticks with a step of
        // 0.02 give 0.06 seconds, and a frame without Game ticks moves neither.
        const float time = float(counts.game) * game->Step();
        if (presentation.advanceParticles != nullptr)
            presentation.advanceParticles(time);
        if (presentation.advanceScreenFades != nullptr)
            presentation.advanceScreenFades(time);
    }

    // The Debug world takes real frame time and is not stopped by a pause, which only TickWorlds
    // checks. The session is asked before each tick, so the loop ends once a tick closes it.
    if (SimWorld* debug = World(WORLD_Debug)) {
        debug->BeginFrame(frameTime);
        while (debug->ShouldTick() && IsGameSessionActive()) {
            debug->UpdateInput();
            debug->FetchInput();
            debug->Tick();
            Trace::Printf(TT_Sim, TL_Spam, "!202 Tick.");
            ++counts.debug;
        }
    }

    NameTable::Instance().CollectGarbage();
    m_totalTicks += uint64_t(counts.game) + counts.fx + counts.debug;
    if (presentation.setSimTicked != nullptr)
        presentation.setSimTicked(false);
}

uint32_t SimulationManager::TickWorlds(float frameTime, TickCounts& counts) {
    const SessionHooks& session = GetSessionHooks();
    const PresentationHooks& presentation = GetPresentationHooks();
    SimWorld* game = World(WORLD_Game);
    if (game == nullptr || !IsGameSessionActive() || (session.isGamePaused != nullptr && session.isGamePaused()))
        return 0;

    // Set only after the early return above, so the flag cannot stay on when nothing is ticked.
    m_ticking = true;
    SimWorld* local = World(WORLD_LocalGame);
    game->BeginFrame(frameTime);
    if (local != nullptr)
        local->BeginFrame(frameTime);

    uint32_t gameTicks = 0;
    uint32_t localTicks = 0;
    while (game->ShouldTick()) {
        if (presentation.clearSimSubmitBuffer != nullptr)
            presentation.clearSimSubmitBuffer();
        if (presentation.setSimTicked != nullptr)
            presentation.setSimTicked(true);
        game->FetchInput();
        game->Tick();
        FlushPhysicsReleases();
        // An if, not a loop: LocalGame never runs more ticks in a frame than Game does.
        if (local != nullptr && local->ShouldTick()) {
            local->UpdateInput();
            local->FetchInput();
            local->Tick();
            ++localTicks;
        }
        // After the tick: the local stream submits input for a later one.
        game->UpdateInput();
        ++gameTicks;
        if (session.pumpSocket != nullptr)
            session.pumpSocket();

        // Leave the rest of the accumulated time to later frames when the
        // render thread waits for one.
        const bool renderIdle = presentation.isRenderIdle != nullptr && presentation.isRenderIdle();
        // A break sets the countdown to 5 and the next five Game ticks lower it to 0, so if tick 1
        // breaks, tick 7 is the first that can break again. The countdown is a member and carries
        // over between frames. The test follows the tick, so a frame that may tick gets at least
        // one done.
        if (m_renderBreakCountdown == 0 && renderIdle && game->Scale() < kRenderBreakMaxScale) {
            m_renderBreakCountdown = kRenderBreakTicks;
            break;
        }
        if (m_renderBreakCountdown > 0)
            --m_renderBreakCountdown;
    }

    uint32_t fxTicks = 0;
    if (SimWorld* fx = World(WORLD_FX)) {
        // FX gets the time of the Game ticks really run, with the Game scale divided out: 3 ticks
        // of 0.02 at scale 2 give 0.03 seconds. Time left over by an early break is therefore not
        // given to FX yet.
        fx->BeginFrame(float(gameTicks) * game->Step() / game->Scale());
        while (fx->ShouldTick()) {
            fx->UpdateInput();
            fx->FetchInput();
            fx->Tick();
            ++fxTicks;
        }
    }

    counts.game = gameTicks;
    counts.localGame = localTicks;
    counts.fx = fxTicks;
    m_ticking = false;
    return gameTicks + localTicks + fxTicks;
}

// ---- Worlds.

void SimulationManager::SetTimeScale(int32_t channel, float value) {
    for (uint32_t index : {uint32_t(WORLD_Game), uint32_t(WORLD_FX), uint32_t(WORLD_LocalGame), 4u})
        if (SimWorld* world = World(index))
            world->SetTimeScale(channel, value);
}

Entity* SimulationManager::FindEntity(const Name& name) const { return EntityWorld::FindNamed(name); }

void* SimulationManager::GamePhysicsCompanion() const {
    const SimWorld* game = World(WORLD_Game);
    return game != nullptr && game->GetPhysicsWorld() != nullptr ? game->GetPhysicsWorld()->Companion() : nullptr;
}

// ---- Deferred physics releases.

bool SimulationManager::IsGamePhysicsBusy() const {
    const SimWorld* game = World(WORLD_Game);
    const PhysicsWorld* physics = game != nullptr ? game->GetPhysicsWorld() : nullptr;
    // A stopped simulation never counts as busy, so its releases run at once on the main thread.
    return m_running && physics != nullptr && (physics->IsStepping() || physics->CriticalLockCount() != 0);
}

void SimulationManager::DeferPhysicsRelease(const PhysicsRelease& release) {
    // Off the main thread nothing else of the manager is read.
    if (!IsMainThread() || IsGamePhysicsBusy()) {
        OsLock hold(m_releaseLock);
        if (m_pendingReleases.PushBack(release) < 0)
            Trace::Printf(TT_Sim, TL_Error, "SimulationManager: no memory to defer a physics release");
        return;
    }
    release.Run();
}

void SimulationManager::FlushPhysicsReleases() {
    if (IsGamePhysicsBusy())
        return;
    // The records are taken under the lock but run outside it, so a release that defers another
    // one does not alter the array being walked, and other threads are not kept waiting.
    Array<PhysicsRelease> taken(kMEMTAG_PhysicsRuntime);
    {
        OsLock hold(m_releaseLock);
        if (m_pendingReleases.IsEmpty())
            return;
        taken = static_cast<Array<PhysicsRelease>&&>(m_pendingReleases);
    }
    for (const PhysicsRelease& release : taken)
        release.Run();
}

uint32_t SimulationManager::PendingReleaseCount() const {
    OsLock hold(m_releaseLock);
    return m_pendingReleases.Count();
}

// ---- The game's manager.

void OxilSimulationManager::CreateWorlds() {
    // Numbers come from list positions, so a second set of worlds must not be added behind the
    // first.
    if (WorldCount() != 0) {
        Trace::Printf(TT_Sim, TL_Error, "SimulationManager::CreateWorlds: the worlds exist already");
        return;
    }
    ResetWorldHandleTables("CreateWorlds");
    const PhysicsHooks& physics = GetPhysicsHooks();
    for (uint32_t index = 0; index < kSimWorldCount; ++index) {
        const bool withPhysics = index == WORLD_Game || index == WORLD_LocalGame;
        PhysicsWorld* physicsWorld =
            withPhysics && physics.createWorld != nullptr ? physics.createWorld(index, Physics()) : nullptr;
        OxilSimWorld* world = new OxilSimWorld(index, physicsWorld);
        if (world == nullptr) {
            Trace::Printf(TT_Sim, TL_Error, "SimulationManager: no memory for world %u", index);
            // No world was made to take the physics world, so it is deleted here.
            delete physicsWorld;
        } else {
            // Init runs before AddWorld, so World(index) does not find this world yet.
            world->Init();
        }
        AddWorld(world);
    }
}

}  // namespace Yx
