#include "script_api/fixed_answer_script_functions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "object/script/script_function_registry.h"
#include "object/script/script_lib_global_debug.h"
#include "object/script/script_test_support.h"
#include "support/script_names.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// What each fixed answer gives for 0, 1, 2 and 3 arguments, each result as
// type:value, so that "no result" and nil, or 1 and "1", differ.
struct FixedAnswer {
    lua_CFunction handler;
    const char* answers[4];
};

const std::map<std::string, FixedAnswer> kFixedAnswers = {
    {"noop", {ScriptNoOp, {"", "", "", ""}}},
    {"one_always", {ScriptAnswerOne, {"number:1", "number:1", "number:1", "number:1"}}},
    {"pc_without_arguments", {ScriptAnswerPlatform, {"string:PC", "", "", ""}}},
    {"false_always", {ScriptAnswerFalse, {"boolean:false", "boolean:false", "boolean:false", "boolean:false"}}},
    {"false_without_arguments", {ScriptAnswerFalseWithoutArguments, {"boolean:false", "", "", ""}}},
    {"false_with_one_argument", {ScriptAnswerFalseWithOneArgument, {"", "boolean:false", "", ""}}},
    {"false_with_up_to_two_arguments",
     {ScriptAnswerFalseWithUpToTwoArguments, {"boolean:false", "boolean:false", "boolean:false", ""}}},
    {"true_without_arguments", {ScriptAnswerTrueWithoutArguments, {"boolean:true", "", "", ""}}},
    {"one_without_arguments", {ScriptAnswerOneWithoutArguments, {"number:1", "", "", ""}}},
    {"zero_always", {ScriptAnswerZero, {"number:0", "number:0", "number:0", "number:0"}}},
    // Called in NotAvailableWarnsOncePerName only: it warns once per process.
    {"not_available", {ScriptNotAvailable, {"", "", "", ""}}},
};

// Arguments of mixed types: none is read, so none can matter.
const char* const kArguments[4] = {"()", "('x')", "(nil, {})", "(true, 2.5, function() end)"};

class FixedAnswerScriptFunctions : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // flash and frontend have openers of their own in the game.
        ASSERT_TRUE(ScriptHost::RegisterNamespace(L, g_scriptFunctions_flash));
        ASSERT_TRUE(ScriptHost::RegisterNamespace(L, g_scriptFunctions_frontend));
        ASSERT_EQ(Run("function Typed(...)"
                      "  local text = {}"
                      "  for i = 1, select('#', ...) do"
                      "    local v = select(i, ...)"
                      "    text[i] = type(v) .. ':' .. tostring(v)"
                      "  end"
                      "  return table.concat(text, ' ')"
                      "end"),
                  "");
    }
};

TEST_F(FixedAnswerScriptFunctions, EveryNameAnswersItsFixedAnswerWhateverItIsGiven) {
    ExpectScriptNamesOfOwner("script_api");
    int checked = 0;
    for (const ScriptNameRow& row : kScriptNames) {
        const auto answer = kFixedAnswers.find(row.handlerGroup);
        if (answer == kFixedAnswers.end())
            continue;
        SCOPED_TRACE(std::string(row.ns) + "." + row.name);
        // One handler per answer, shared by every name that gives it.
        EXPECT_EQ(FindScriptFunction(*FindScriptRegistry(row.ns), row.name), answer->second.handler);
        // GenerateMemoryDump is a global: global_debug opens into _G.
        const std::string function =
            std::string(row.ns) == "global_debug" ? row.name : std::string(row.ns) + "." + row.name;
        for (int count = 0; count < 4 && answer->second.handler != ScriptNotAvailable; ++count)
            EXPECT_EQ(Run("return Typed(" + function + kArguments[count] + ")"), answer->second.answers[count])
                << count;
        ++checked;
    }
    EXPECT_EQ(checked, 84);
}

// Each name warns once, by the name it was called by; an alias that is no
// registered name warns once as "?.?".
TEST_F(FixedAnswerScriptFunctions, NotAvailableWarnsOncePerName) {
    TraceCapture capture;
    EXPECT_EQ(Run("return select('#', game.ClearSaveGames())"), "0");
    EXPECT_EQ(Run("return select('#', game.ClearSaveGames(1, 'x'))"), "0");
    EXPECT_EQ(Run("return select('#', debug.Defer(print))"), "0");
    EXPECT_EQ(Run("return select('#', debug.Defer())"), "0");
    // A tail call keeps no name either.
    EXPECT_EQ(Run("local alias = hud.ShowSellScreen alias() return hud.PreviewMissions(true, {})"), "");
    std::vector<std::string> warnings;
    for (const TraceLine& line : capture.Lines())
        if (line.level == TL_Warning && line.text.find("is not available") != std::string::npos)
            warnings.push_back(line.text);
    const std::vector<std::string> expected = {"game.ClearSaveGames is not available", "debug.Defer is not available",
                                               "?.? is not available"};
    ASSERT_EQ(warnings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(warnings[i].find(expected[i]), std::string::npos) << warnings[i];
}

}  // namespace
}  // namespace Yx::test
