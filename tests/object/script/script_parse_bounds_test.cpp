#include "object/script/script_parse_bounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "object/script/script_test_support.h"

namespace Yx::test {
namespace {

class ScriptParseBounds : public ScriptFixture {
protected:
    // The message of loading text as a mission chunk, or "loaded".
    std::string LoadMission(const std::string& text) {
        lua_settop(L, 0);
        const int status = LoadScriptBuffer(L, text.data(), text.size(), "@Data/Mission.lua");
        std::string result = status == 0 ? "loaded" : lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }
};

std::string Repeat(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Shapes whose parse time grows with their square are refused past their
// limit, naming the chunk and the line, before the parser spends that time;
// at the limit they load.
TEST_F(ScriptParseBounds, LongChainsAreRefusedNamingTheChunkAndLine) {
    const std::string chainFault = "more than 200 'and'/'or' operators in one expression";
    const std::string elseIfFault = "more than 200 'elseif' branches in one 'if'";
    const std::string labelFault = "more than 200 labels and gotos in one chunk";
    const auto labels = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "::l" + std::to_string(i) + ":: f()\n";
        return text;
    };
    struct Shape {
        const char* name;
        std::string atLimit;
        std::string pastLimit;
        std::string refusal;  // after the chunk's name
    };
    const Shape shapes[] = {
        {"or", "return x" + Repeat(" or x", 200), "return x" + Repeat(" or x", 201), "1: " + chainFault},
        {"and, on a later line", "\n\nif x" + Repeat(" and x", 200) + " then end",
         "\n\nif x" + Repeat(" and x", 201) + " then end", "3: " + chainFault},
        // A parenthesised operand's jumps join the enclosing chain's, and a
        // function operand does not end it.
        {"parenthesised", "return x" + Repeat(" or (x or x)", 100), "return x" + Repeat(" or (x or x)", 101),
         "1: " + chainFault},
        {"function operands", "return x" + Repeat(" or function() return a or b end", 200),
         "return x" + Repeat(" or function() return a or b end", 201), "1: " + chainFault},
        {"elseif", "if x then" + Repeat("\nelseif x then", 200) + "\nend",
         "if x then" + Repeat("\nelseif x then", 201) + "\nend", "202: " + elseIfFault},
        {"labels", labels(200), labels(201), "201: " + labelFault},
        {"gotos", "do" + Repeat(" goto a", 199) + " end ::a::", "do" + Repeat(" goto a", 200) + " end ::a::",
         "1: " + labelFault},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(LoadMission(shape.atLimit), "loaded");
        EXPECT_EQ(LoadMission(shape.pastLimit), "Data/Mission.lua:" + shape.refusal);
    }
    // Under the text cap, the longest chain that fits is refused at once
    // (the parser alone took a minute and a half to refuse it).
    std::string capped = "return x";
    capped.reserve(kDefaultScriptTextBytes);
    while (capped.size() + 5 <= kDefaultScriptTextBytes)
        capped += " or x";
    EXPECT_EQ(LoadMission(capped), "Data/Mission.lua:1: " + chainFault);
    // Every loader says so: load, loadstring and a script's file.
    const std::string chain = "\nreturn x" + Repeat(" or x", 201);
    lua_pushlstring(L, chain.data(), chain.size());
    lua_setglobal(L, "chain");
    MapScriptSource source;
    source.m_files["Data/long.lua"] = chain;
    EXPECT_EQ(Run("return select(2, loadstring(chain, '=chain'))"), "chain:2: " + chainFault);
    EXPECT_EQ(Run("return select(2, load(function() local c = chain chain = nil return c end, '=pieces'))"),
              "pieces:2: " + chainFault);
    EXPECT_EQ(Run("return select(2, loadfile('Data/long.lua'))"), "Data/long.lua:2: " + chainFault);
    EXPECT_EQ(Run("return pcall(dofile, 'Data/long.lua')"), "false, Data/long.lua:2: " + chainFault);
}

// What ends an expression, or stands apart from it, does not count towards
// its chain: statements, arguments, fields, strings and comments.
TEST_F(ScriptParseBounds, SeparateExpressionsCountApart) {
    const std::string separate[] = {
        Repeat("x = a or b\n", 300),
        Repeat("f(a or b) ", 300),
        Repeat("t[a or b] = 1 ", 300),
        "return {" + Repeat("a or b, ", 300) + "}",
        "return f(" + Repeat("a or b or c, ", 120) + "x)",
        Repeat("x = 'or' .. \"or or\" -- or or\n", 150),
        "return [==[" + Repeat(" or ]] ", 300) + "]==] --[[" + Repeat(" or ", 300) + "]]",
        Repeat("if a or b then elseif c or d then end ", 150),
        Repeat("while a or b do break end repeat until a or b ", 150),
        "local goto = 1 return " + Repeat("goto + ", 300) + "goto",
    };
    for (const std::string& text : separate) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(LoadMission(text), "loaded");
        const ScriptTextShape shape = MeasureScriptText(text.data(), text.size());
        EXPECT_LE(shape.longestChain, 2u);
        EXPECT_LE(shape.longestElseIfs, 1u);
        EXPECT_EQ(shape.labelsAndGotos, 0u);
    }
}

// The game's own scripts and the tests' start-up scripts all load.
TEST_F(ScriptParseBounds, SampleScriptsLoad) {
    int scripts = 0;
    for (const char* root : {YX_DATA_SOURCE_DIR, YX_TESTS_SOURCE_DIR}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".lua")
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(LoadMission(text.str()), "loaded");
            ++scripts;
        }
    }
    EXPECT_GT(scripts, 0);
}

}  // namespace
}  // namespace Yx::test
