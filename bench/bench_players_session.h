// A current game session of human players for the gameplay benchmarks:
// rules whose players the benchmark makes (makePlayer gives player i's
// entity), hosted on a session double. Start makes the rules current,
// loads their level and makes their players, as the game starts every
// game; End (or the destructor) leaves the game and restores what Start
// replaced. End it before the players' world goes.
//
// Header-only, for one benchmark program each.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "game/rules/game_rules.h"
#include "net/current_session.h"
#include "net/rules_level_list.h"
#include "net/session_double.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "sim/sim_level.h"
#include "sim/simulation_manager.h"
#include "support/fixtures/mem_rs_file.h"
#include "world/level/level_data.h"

namespace Yx::bench {

class BenchRules : public GameRules {
public:
    static inline std::function<Entity*(int32_t)> makePlayer;
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = makePlayer ? makePlayer(playerIndex) : nullptr;
    }
};

// The level the rules load: map 1 of the installed list, an empty level
// record from memory, whose load makes no worlds (the benchmark's own world
// stands for the level's). The resource system and a simulation manager
// run while it lives, started here when none runs.
class BenchLevel {
public:
    static constexpr int32_t kMap = 1;

    BenchLevel() {
        m_resources = Rs_Init();
        if (m_resources)
            test::AddMemRsFile(m_files, "bench_level.pak",
                               {{kPath, &LevelData::StaticRsDescriptor(), test::MungedText("LevelData { }")}});
        if (SimulationManager::Get() == nullptr)
            m_manager = std::make_unique<SimulationManager>();
        m_previousList = SetRulesLevelList(&m_list);
        m_previousFactory = SetSimLevelFactory([]() -> SimLevel* { return new Worldless(); });
    }
    ~BenchLevel() {
        SetSimLevelFactory(m_previousFactory);
        SetRulesLevelList(m_previousList);
        m_manager.reset();
        if (m_resources) {
            Rs_ClearMountedFiles();
            Rs_Shutdown();
        }
        for (RsFile* file : m_files)
            delete file;
    }
    BenchLevel(const BenchLevel&) = delete;
    BenchLevel& operator=(const BenchLevel&) = delete;

private:
    static constexpr const char* kPath = "Levels/Bench";

    class Worldless : public SimLevel {
    public:
        bool Load(const Name&, bool, const vec3*) override { return true; }
        void Unload() override {}
    };
    class List : public RulesLevelList {
    public:
        String LevelPath(int32_t mapId, int32_t) const override { return mapId == kMap ? String(kPath) : String(); }
        bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
            if (levelId != uint32_t(kMap))
                return false;
            level.levelId = levelId;
            level.resourcePath = String(kPath);
            return true;
        }
        uint32_t LevelCount() const override { return 1; }
        uint32_t LevelIdAt(uint32_t index) const override { return index == 0 ? uint32_t(kMap) : 0; }
        bool Contains(uint32_t levelId) const override { return levelId == 0 || levelId == uint32_t(kMap); }
    };

    bool m_resources = false;
    std::vector<RsFile*> m_files;
    std::unique_ptr<SimulationManager> m_manager;
    List m_list;
    const RulesLevelList* m_previousList = nullptr;
    SimLevelFactory m_previousFactory = nullptr;
};

class BenchPlayersSession {
public:
    BenchPlayersSession() = default;
    ~BenchPlayersSession() { End(); }
    BenchPlayersSession(const BenchPlayersSession&) = delete;
    BenchPlayersSession& operator=(const BenchPlayersSession&) = delete;

    void Start(int32_t players, std::function<Entity*(int32_t)> makePlayer) {
        End();
        m_level = std::make_unique<BenchLevel>();
        m_session = std::make_unique<test::SessionDouble>(players);
        m_session->Setup().Game().mapID = uint32_t(BenchLevel::kMap);
        for (int32_t i = 0; i < players; ++i) {
            PlayerSetupData player;
            player.kind = kST_Human;
            m_session->Setup().AppendPlayer(player);
        }
        BenchRules::makePlayer = std::move(makePlayer);
        m_previousFactory = SetRulesFactory([](int32_t) -> SessionRules* { return new BenchRules(); });
        m_previousSession = SetCurrentGameSession(m_session.get());
        m_session->CreateLevelRules(0);
    }
    void End() {
        if (!m_session)
            return;
        m_session->LeaveGame();
        SetCurrentGameSession(m_previousSession);
        SetRulesFactory(m_previousFactory);
        BenchRules::makePlayer = nullptr;
        m_session.reset();
        m_level.reset();
    }

private:
    std::unique_ptr<BenchLevel> m_level;
    std::unique_ptr<test::SessionDouble> m_session;
    GameSession* m_previousSession = nullptr;
    RulesFactory m_previousFactory = nullptr;
};

}  // namespace Yx::bench
