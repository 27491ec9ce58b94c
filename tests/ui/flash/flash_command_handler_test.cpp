/*
 * Drives the handler of commands a movie sends and checks what comes back as movie variables. A
 * command can be one step of an L:Begin to L:Exec call, a built-in query, or text evaluated as Lua
 * whose argument names the variable for the result. The fixture opens one movie, makes it the
 * handler's current one and empties the Lua stack. Tests then send commands, read variables with
 * Var and compare the stack height, since a handler that leaves values behind would shift all
 * later calls.
 */
#include "ui/flash/flash_command_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hash.h"
#include "object/reflection/languages.h"
#include "object/script/script_test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

// A handler over the game's script state, sending as the movie "Panel".
class FlashCommands : public test::ScriptFixtureOn<test::FlashFixture> {
protected:
    std::vector<test::TestMovie> Movies() const override { return {{"Panel", test::Description()}}; }
    std::vector<RsMemFile::Entry> ExtraEntries() const override {
        // One text with a button token and an ampersand, which both need converting, and one that
        // exists but is empty.
        return {test::StringTableEntry("KTPC081TEXT = \"Press /BUTTON_A/ & go\"; KTPC082TEXT = \"\";")};
    }
    void SetUp() override {
        // The base puts the entries of ExtraEntries into a pack and creates the manager, so the
        // string table and the movie can be loaded only after it.
        test::ScriptFixtureOn<test::FlashFixture>::SetUp();
        RegisterLanguagesEnum();
        test::LoadTestStringTable();
        movie = Open("Panel");
        ASSERT_NE(movie, nullptr);
        handler = std::make_unique<FlashFSCommandHandler>(*manager, L, nullptr);
        handler->SetCurrentMovie(movie);
        // The tests compare absolute stack heights, so whatever the setup left has to go.
        lua_settop(L, 0);
    }
    void TearDown() override {
        // The handler was built on the manager and the Lua state, so it goes before the base tears
        // those down.
        handler.reset();
        StringTableManager::Destroy();
        test::ScriptFixtureOn<test::FlashFixture>::TearDown();
    }

    void Send(const char* command, const char* argument = "") { handler->Callback(nullptr, command, argument); }
    // A call sequence: L:Begin path, the arguments, L:Exec variable.
    void Call(const char* path, std::initializer_list<std::pair<const char*, const char*>> arguments,
              const char* variable) {
        // The kind of an argument is itself the command and its value the command's argument, so a
        // call with two arguments is four commands.
        Send("L:Begin", path);
        for (const auto& [kind, value] : arguments)
            Send(kind, value);
        Send("L:Exec", variable);
    }
    // Reads "(none)" when the variable is absent or has no text form, which is how the tests tell
    // that nothing was written.
    std::string Var(const char* path) { return Text(movie, path); }

    FlashMovieInstance* movie = nullptr;
    std::unique_ptr<FlashFSCommandHandler> handler;
};

TEST_F(FlashCommands, ASequenceCallsTheFunctionAtItsPathAndWritesItsResults) {
    // The function stores what it receives in the global seen, so the arguments can be checked
    // apart from the results. __currentPlayer is read inside the call, where it is -1, and again
    // afterwards, where it is nil.
    Run("a = { b = { f = function(n, flag, word, none) seen = { n, flag, word, none == nil, __currentPlayer }"
        "  return n + 1, flag, word, {} end } }");
    // The kind "other" is not a known one and arrives as nil, yet still takes its place as the
    // fourth argument.
    Call("a.b.f", {{"number", "3"}, {"boolean", "true"}, {"string", "word"}, {"other", "x"}}, "result");
    EXPECT_EQ(Run("return seen[1], seen[2], seen[3], seen[4], seen[5], __currentPlayer"),
              "3, true, word, true, -1, nil");
    // Several results become one array in their order: 3 + 1 gives 4, true gives 1, the word stays
    // text, and the table, which has no counterpart in the movie, becomes null.
    const flashkit::Value* result = movie->View()->Get("result");
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->ArrayCount(), 4u);
    EXPECT_EQ(result->Element(0)->NumberValue(), 4.0);
    EXPECT_EQ(result->Element(1)->NumberValue(), 1.0);  // a Boolean as 1
    EXPECT_EQ(std::u16string(result->Element(2)->StringValue()), u"word");
    EXPECT_EQ(result->Element(3)->GetKind(), flashkit::Value::Kind::kNull);
    EXPECT_EQ(lua_gettop(L), 0);

    // A shorter answer later cuts the array to its results.
    Run("a.b.f = function() return 'x', false end");
    // The variable still holds four elements from the first call; overwriting just the first two
    // would leave a count of 4.
    Call("a.b.f", {}, "result");
    EXPECT_EQ(movie->View()->Get("result")->ArrayCount(), 2u);
}

TEST_F(FlashCommands, EmptyParenthesesCallAGlobalAndOtherCommandsAreEvaluated) {
    Run("function Seven() return 7 end");
    const struct {
        const char* command;
        const char* variable;
        const char* expected;
    } cases[] = {
        {"Seven()", "seven", "7"},
        {"1+2", "sum", "3"},
        {"'a' .. 'b'", "joined", "ab"},
        {"nil", "nothing", "null"},
        {"error('boom')", "failed", "(none)"},  // the error is dropped
        {"1 +", "broken", "(none)"},            // does not compile: ignored
    };
    // Each case has a variable of its own, so no earlier result can stand in for a missing one.
    // "null" means nil was written, "(none)" that nothing was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Send(c.command, c.variable);
        EXPECT_EQ(Var(c.variable), c.expected);
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

// The movies are this machine's: in the game's lock-step state their calls
// run as local work, with serials of their own and the collector's count.
TEST_F(FlashCommands, CallsRunAsLocalWorkInALockStepState) {
    m_state.SetLockStep(true);
    // The first table a movie's call prints gets the local serial #L1.
    Send("tostring({})", "text");
    EXPECT_EQ(Var("text"), "table: #L1");
    Send("collectgarbage('count') > 0", "counted");
    EXPECT_EQ(Var("counted"), "1");
    // The game's own numbering still starts at #1, so the movie's table before it did not use up a
    // serial that other machines would count differently.
    EXPECT_EQ(Run("return tostring({})"), "table: #1");
}

TEST_F(FlashCommands, PrecompiledBytesNeverRun) {
    // The dumped chunk is sent as ordinary command text; neither a result nor a leftover stack
    // value may come of it.
    const std::string bytecode = test::DumpedBytecode();
    Send(bytecode.c_str(), "out");
    EXPECT_EQ(Var("out"), "(none)");
    EXPECT_EQ(lua_gettop(L), 0);
}

// A path through something that is not a table is nil: the call fails in
// its protected call instead of raising outside it; no metamethod runs.
TEST_F(FlashCommands, PathsWalkTablesOnly) {
    // n is a number, so n.x cannot be indexed. hooked would yield a callable print through
    // __index, and touched records whether that metamethod ran.
    Run("n = 5 hooked = setmetatable({}, { __index = function() touched = true return print end })");
    for (const char* path : {"n.x.f", "hooked.f", "missing.f", ""}) {
        SCOPED_TRACE(path);
        // The argument is still sent after a path that found nothing, so L:Exec has to clear it as
        // well when the call fails.
        Call(path, {{"number", "1"}}, "out");
        EXPECT_EQ(Var("out"), "(none)");
        EXPECT_EQ(lua_gettop(L), 0);
    }
    EXPECT_EQ(Run("return touched"), "nil");
}

TEST_F(FlashCommands, ArgumentsStopAtTheLimitAndAnOpenSequenceIsDropped) {
    Run("function Count(...) return select('#', ...) end");
    lua_pushinteger(L, 99);  // what the stack held before
    Send("L:Begin", "Count");
    // Sends 65 arguments with a limit of 64; the last is dropped and the call still runs with the
    // others.
    for (int i = 0; i < FlashFSCommandHandler::kMaxArguments + 1; ++i)
        Send("number", "1");
    EXPECT_EQ(handler->ArgumentCount(), FlashFSCommandHandler::kMaxArguments);
    Send("L:Exec", "count");
    EXPECT_EQ(Var("count"), "64");
    // Just the 99 remains: the handler works above the height it found and does not clear the
    // whole stack.
    EXPECT_EQ(lua_gettop(L), 1);

    // Never closed: the next sequence starts from the height before it.
    Send("L:Begin", "Count");
    Send("string", "left behind");
    Send("L:Begin", "Count");
    // The two values are the 99 and the new Count; the first Count and "left behind" were removed
    // by the second L:Begin.
    EXPECT_EQ(lua_gettop(L), 2);  // the old values are gone, the new function is there
    Send("L:Exec", "count");
    EXPECT_EQ(Var("count"), "0");
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 99);
}

TEST_F(FlashCommands, BuiltInQueriesAnswerIntoTheCurrentMovie) {
    // Order matters for the line codes, which share one variable: an empty answer follows a
    // non-empty one, so it shows that "" was really written. A well-formed but unknown code gets a
    // visible message, a malformed one gets "". KTPC081TEXT has 11 characters, KTPC0811TEXT one
    // too many.
    const struct {
        const char* command;
        const char* argument;
        const char* variable;
        const char* expected;
    } cases[] = {
        {"GetLineCodeText", "KTPC081TEXT", "_g_returnedLineCode",
         "Press <img src='KEY_E' align='baseline' hspace='-8' vspace='-16' width='48' height='48'> &amp; go"},
        {"GetLineCodeText", "KTPC082TEXT", "_g_returnedLineCode", ""},  // a line without text
        {"GetLineCodeText", "KTPC999TEXT", "_g_returnedLineCode", "Unknown Linecode"},
        {"GetLineCodeText", "KTPCX81TEXT", "_g_returnedLineCode", ""},   // no digit fifth
        {"GetLineCodeText", "KTPC0811TEXT", "_g_returnedLineCode", ""},  // 12 characters
        {"IsNativeResolution", "native", "native", "1"},                 // no display: wide
        {"GetCurrentLanguage", "", "_g_returnedLanguage", "kLANG_enUS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.argument);
        Send(c.command, c.argument);
        EXPECT_EQ(Var(c.variable), c.expected);
    }
    // The command changes the requested visibility at once; IsVisible is checked after a frame has
    // let the manager act on it.
    Send("DisableMovie");
    EXPECT_FALSE(movie->requestedVisible);
    Frame();
    EXPECT_FALSE(movie->IsVisible());
}

TEST_F(FlashCommands, NothingIsWrittenWithoutACurrentMovie) {
    // The fixture keeps its own pointer to the movie, so its variables can still be read to show
    // that none was set.
    handler->SetCurrentMovie(nullptr);
    Run("function Seven() ran = true return 7 end");
    Send("GetLineCodeText", "KTPC081TEXT");
    Send("IsNativeResolution", "native");
    Send("Seven()", "seven");
    EXPECT_EQ(Run("return ran"), "true");  // the call runs; its result goes nowhere
    EXPECT_EQ(Var("seven"), "(none)");
    EXPECT_EQ(Var("native"), "(none)");
    EXPECT_EQ(Var("_g_returnedLineCode"), "(none)");
}

TEST_F(FlashCommands, ATextThatCollidesWithABuiltInIsNotRunAsIt) {
    const std::string collision = test::CollidingText("DisableMovie");
    // Without a text of equal hash the rest would prove nothing, so both conditions end the test
    // early.
    ASSERT_FALSE(collision.empty());
    ASSERT_EQ(HashString(collision.c_str()), HashString("DisableMovie"));
    Send(collision.c_str());
    EXPECT_TRUE(movie->requestedVisible);
    // The real name does hide the movie, so the check before it would have noticed a match by hash
    // alone.
    Send("DisableMovie");
    EXPECT_FALSE(movie->requestedVisible);
}

}  // namespace
}  // namespace Yx
