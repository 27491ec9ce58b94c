// GameWorldRunner: the headless Game-world runner as the test fixture every
// gameplay test of the rules and the players is built on. The runner itself
// (what it plays and records) is GameWorldRunnerCore
// (tests/support/fixtures/game_world_runner_core.h), which the tools and
// benchmarks use without the test framework; the fixture starts it over the
// resource fixture, mounts its records there and counts its complaints as
// failures.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include "core/quat.h"
#include "core/random_generator.h"
#include "effects/event.h"
#include "game/rules/game_rules.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_start.h"
#include "game/rules/test_service_doubles.h"
#include "input/input_state.h"
#include "input/pad_source.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/type_registry.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "profile/sample_data.h"
#include "render/device/graphics_manager.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_simulation.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/lockstep/sync_trace_manager.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "support/fixtures/game_world_runner_core.h"
#include "support/temp_folder.h"
#include "world/climate/climate_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/tile_data.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Yx::test {

class GameWorldRunner : public RsFixture, public GameWorldRunnerCore {
public:
    // The simulation manager (the resource fixture's instance manager is
    // RsFixture::manager).
    using GameWorldRunnerCore::manager;
    // The runner's whole game (the test framework's Run is its own).
    using GameWorldRunnerCore::Run;

    MemRsFile* MountRecords(const char* path, std::vector<MemRsFile::Entry> entries) override {
        return AddFile(path, std::move(entries));
    }
    void Complain(const std::string& what) override { ADD_FAILURE() << what; }

protected:
    void SetUp() override {
        RsFixture::SetUp();
        ASSERT_TRUE(Open());
    }
    void TearDown() override {
        Close();
        RsFixture::TearDown();
    }
};

}  // namespace Yx::test
