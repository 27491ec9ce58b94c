// The fixture of the rules' script functions: a game script state (the
// game's libraries and namespaces, lock-step) installed as the game's script
// state while the test runs, and mission scripts by name in a map
// (scripts.m_files["Data/Script/Missions/X.lua"]).
//
// Run answers a chunk's results as text: "" for no value, "nil" for nil,
// values joined as ScriptValuesToText joins them. CallWithArgumentCounts
// turns an argument-count table into one call: a function called with 0,
// 1, ... n arguments of mixed types.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "object/script/script_state.h"
#include "object/script/script_test_support.h"

namespace Yx::test {

// Base: another fixture whose SetUp runs first (the resources, the runner).
template <class Base = ::testing::Test>
class GameScriptFixtureOn : public ScriptFixtureOn<Base> {
protected:
    void SetUp() override {
        ScriptFixtureOn<Base>::SetUp();
        this->m_state.SetLockStep(true);
        m_previous = SetGameScriptState(&this->m_state);
        // After the base: the resources install their own script source.
        scripts = std::make_unique<MapScriptSource>();
    }
    void TearDown() override {
        scripts.reset();
        SetGameScriptState(m_previous);
        ScriptFixtureOn<Base>::TearDown();
    }

    // The arguments CallWithArgumentCounts passes, in order, as script
    // expressions: numbers, texts, booleans, a table and nil mixed.
    static std::vector<std::string> MixedArguments() {
        return {"1", "'two'", "true", "{3}", "4.5", "nil", "'seven'", "false", "9"};
    }

    // function (a script expression, "game.Name") called with each count of
    // arguments from 0 to maxArguments, taken in order from arguments; the
    // results' texts by count ("error: ..." when a call raised).
    std::vector<std::string> CallWithArgumentCounts(const std::string& function, size_t maxArguments,
                                                    const std::vector<std::string>& arguments = MixedArguments()) {
        std::vector<std::string> results;
        for (size_t count = 0; count <= maxArguments; ++count) {
            std::string call = "return " + function + "(";
            for (size_t i = 0; i < count; ++i)
                call += (i > 0 ? ", " : "") + arguments[i % arguments.size()];
            results.push_back(this->Run(call + ")"));
        }
        return results;
    }

    std::unique_ptr<MapScriptSource> scripts;

private:
    ScriptState* m_previous = nullptr;
};

using GameScriptFixture = GameScriptFixtureOn<>;

}  // namespace Yx::test
