// The cutscene test world: what a playing cutscene touches, as doubles that
// record. A Game and a LocalGame world (entities of non-actor types among
// others), two players whose controllers record "cutscene runs" calls, a
// camera registry with an override camera, the scene graph, a climate
// manager, a sync trace that keeps its text, and waits that never sleep:
// the blocking preload's passes and sleeps are counted and the sound groups
// waited for recorded instead.
//
// Probe is a command that records every call the timeline makes into the
// world's log ("start A", "end A", ...), with a chosen priority, duration
// and preload readiness.
//
// Header-only, so the command libraries' tests include it too. One world at
// a time: it installs the process's doubles and puts the previous back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cutscene/cutscene.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_manager.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/scene_graph.h"
#include "sim/sim_world.h"
#include "world/climate/climate_manager.h"

namespace Yx::test {

class CutsceneTestWorld;

// The world currently installed (the waits are plain functions).
inline CutsceneTestWorld*& CurrentCutsceneTestWorld() {
    static CutsceneTestWorld* world = nullptr;
    return world;
}

// The game services: players, cameras, respawns; every call is logged.
class RecordingCutsceneGame : public CutsceneGameServices {
public:
    explicit RecordingCutsceneGame(std::vector<std::string>& log) : m_log(log) {}
    bool IsMultiplayer() const override { return multiplayer; }
    Entity* LocalPlayer() override { return localPlayer; }
    void PlayerEntities(Array<Entity*>& out) override {
        for (Entity* player : players)
            out.PushBack(player);
    }
    void SetCutsceneRunning(Entity& player, bool running) override {
        m_log.push_back(std::string(running ? "hud hide " : "hud restore ") + player.CStr());
    }
    void SnapPlayerCameras() override { m_log.push_back("snap cameras"); }
    Entity* ActiveCamera() override { return overrideOn ? overrideCamera : playerCamera; }
    bool ActiveCameraIsCutsceneCamera() override { return overrideOn && overrideCamera != nullptr; }
    void PrepareOverrideCamera(bool fullFrame) override {
        m_log.push_back(fullFrame ? "override camera full frame" : "override camera letterboxed");
    }
    void ReleaseOverrideCamera() override {
        overrideOn = false;
        m_log.push_back("override camera released");
    }
    bool IsRegisteredForRespawn(const Entity& entity) const override { return &entity == awaitingRespawn; }
    bool IsAwaitingRespawn(const Entity& entity) const override { return &entity == awaitingRespawn; }
    Entity* RespawnNow(Entity& entity) override {
        m_log.push_back(std::string("respawn ") + entity.CStr());
        awaitingRespawn = nullptr;
        return replacement;
    }
    // The take-over: logged, then done by takeOver when the commands' tests
    // install the game's own.
    void FreezePhysics(CutsceneCommand& command, Entity& entity) override {
        m_log.push_back(std::string("freeze physics ") + entity.CStr());
        if (takeOver != nullptr)
            takeOver->FreezePhysics(command, entity);
    }
    void DisableController(CutsceneCommand& command, Entity& entity) override {
        m_log.push_back(std::string("disable controller ") + entity.CStr());
        if (takeOver != nullptr)
            takeOver->DisableController(command, entity);
    }
    void PreloadActorResources(CutsceneCommand& command, Entity& entity) override {
        if (takeOver != nullptr)
            takeOver->PreloadActorResources(command, entity);
    }
    void SetActorTeam(Entity& entity, int32_t team) override {
        m_log.push_back(std::string("team ") + entity.CStr() + " " + std::to_string(team));
        if (takeOver != nullptr)
            takeOver->SetActorTeam(entity, team);
    }

    CutsceneGameServices* takeOver = nullptr;
    bool multiplayer = false;
    Entity* localPlayer = nullptr;
    std::vector<Entity*> players;
    Entity* playerCamera = nullptr;
    Entity* overrideCamera = nullptr;
    bool overrideOn = false;
    Entity* awaitingRespawn = nullptr;
    Entity* replacement = nullptr;

private:
    std::vector<std::string>& m_log;
};

// A sync trace that keeps what is appended.
class KeptSyncTrace : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { text_.append(text, length); }
    std::string text_;
};

class CutsceneTestWorld {
public:
    CutsceneTestWorld()
        : game(WORLD_Game),
          local(WORLD_LocalGame),
          domain(Name::Intern("CutsceneTestDomain")),
          scene(RenderSettings()),
          services(log) {
        EntityWorld::Register(&game);
        EntityWorld::Register(&local);
        m_previousWorld = CurrentCutsceneTestWorld();
        CurrentCutsceneTestWorld() = this;
        m_previousServices = SetCutsceneGameServices(&services);
        m_previousWaits = SetCutsceneWaits(CutsceneWaits{&Sleep, &ServiceResources, &WaitForSoundGroup});
        m_previousTrace = SetSyncTraceSink(&trace);
        CreateCutsceneManager();
        // Two players, a camera each way, and the non-actor types.
        playerOne = Make(game, "Pilot");
        playerTwo = Make(game, "Wingman");
        services.players = {playerOne, playerTwo};
        services.localPlayer = playerOne;
        services.playerCamera = Make(local, "PlayerCamera");
        services.overrideCamera = Make(local, "OverrideCamera");
        unit = MakeShown(game, "Unit");
        npc = MakeShown(game, "NPC");
        rock = MakeShown(game, "Rock");
        localUnit = MakeShown(local, "Unit");
    }
    ~CutsceneTestWorld() {
        DestroyCutsceneManager();
        SetSyncTraceSink(m_previousTrace);
        SetCutsceneWaits(m_previousWaits);
        SetCutsceneGameServices(m_previousServices);
        CurrentCutsceneTestWorld() = m_previousWorld;
        // Before the scene graph and the domain they use.
        game.DestroyAllEntities();
        local.DestroyAllEntities();
    }
    CutsceneTestWorld(const CutsceneTestWorld&) = delete;
    CutsceneTestWorld& operator=(const CutsceneTestWorld&) = delete;

    Entity* Make(EntityWorld& world, const char* name) { return Entity::Create(Name::Intern(name), &world, &domain); }
    // An entity with a render mesh, shown.
    Entity* MakeShown(EntityWorld& world, const char* name) {
        Entity* entity = Make(world, name);
        if (entity != nullptr)
            entity->AddCoRenderMesh();
        return entity;
    }
    static bool Shown(const Entity* entity) {
        const CoRenderMesh* mesh = CoRenderMesh::Of(entity);
        return mesh != nullptr && mesh->IsActive();
    }
    // Steps cutscene by dt with it current, as the manager does.
    static void Step(Cutscene& cutscene, float dt) {
        CurrentCutscene scope(&cutscene);
        cutscene.Update(dt);
    }

    std::vector<std::string> log;
    SimWorld game;
    SimWorld local;
    Domain domain;
    ClimateManager climate;
    SceneGraph scene;
    KeptSyncTrace trace;
    RecordingCutsceneGame services;
    Entity* playerOne = nullptr;
    Entity* playerTwo = nullptr;
    Entity* unit = nullptr;
    Entity* npc = nullptr;
    Entity* rock = nullptr;
    Entity* localUnit = nullptr;
    // The waits: sleeps and resource passes counted, never slept.
    uint32_t sleeps = 0;
    uint32_t sleptMs = 0;
    uint32_t resourcePasses = 0;
    // The sound groups waited for, in order.
    std::vector<std::string> soundGroupWaits;

private:
    static void Sleep(uint32_t milliseconds) {
        CutsceneTestWorld* world = CurrentCutsceneTestWorld();
        ++world->sleeps;
        world->sleptMs += milliseconds;
    }
    static void ServiceResources() { ++CurrentCutsceneTestWorld()->resourcePasses; }
    static void WaitForSoundGroup(const Name& group) {
        CurrentCutsceneTestWorld()->soundGroupWaits.push_back(group.CStr());
    }

    CutsceneTestWorld* m_previousWorld = nullptr;
    CutsceneGameServices* m_previousServices = nullptr;
    CutsceneWaits m_previousWaits;
    SyncTraceSink* m_previousTrace = nullptr;
};

// A command that records the timeline's calls into log as "<call> <label>".
class Probe : public CutsceneCommand {
public:
    Probe(std::vector<std::string>& log, const char* label, float start, uint32_t priority = 0x9040)
        : m_log(log), m_label(label), m_priority(priority) {
        startTime = start;
    }
    void Update(float) override {
        Log("update");
        ++m_updates;
    }
    bool IsFinished() override { return updatesToFinish >= 0 && m_updates >= updatesToFinish; }
    void End() override { Log("end"); }
    bool Preload(float untilStart, bool blocking) override {
        ++preloads;
        if (blocking)
            ++blockingPreloads;
        lastUntilStart = untilStart;
        return preloads > preloadsUntilReady;
    }
    void OnShotBegin() override { Log("shot begin"); }
    void OnShotEnd() override { Log("shot end"); }
    uint32_t GetPriority() const override { return m_priority; }
    void Start() override {
        Log("start");
        if (entersMode && CutsceneHelpers::Current() != nullptr)
            CutsceneHelpers::Current()->EnterCutsceneMode();
    }
    CutsceneCommand* Clone() const override {
        auto* copy = new Probe(m_log, m_label.c_str(), startTime, m_priority);
        copy->updatesToFinish = updatesToFinish;
        copy->preloadsUntilReady = preloadsUntilReady;
        copy->entersMode = entersMode;
        return copy;
    }

    // Updates before it reports finished (0: instant; negative: never).
    int updatesToFinish = 0;
    // Start enters cutscene mode, as a camera command does.
    bool entersMode = false;
    // Preload answers not ready this many times.
    int preloadsUntilReady = 0;
    int preloads = 0;
    int blockingPreloads = 0;
    float lastUntilStart = 0.0f;

private:
    void Log(const char* call) { m_log.push_back(std::string(call) + " " + m_label); }
    std::vector<std::string>& m_log;
    std::string m_label;
    uint32_t m_priority;
    int m_updates = 0;
};

}  // namespace Yx::test
