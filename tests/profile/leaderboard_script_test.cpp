/*
 * Checks the leaderboard functions that scripts call, by running short snippets and comparing
 * their results as text. Without a profile or a view they must give fixed neutral answers. With a
 * profile over the online fixture, two uploaded boards are loaded, paged and read. Loading takes
 * several updates, so loadBoard has to be followed by Settle before rows are read. The last test
 * takes the calls out of a movie's text and replays them against the same view.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dialogue/line_codes/line_code.h"
#include "object/script/script_test_support.h"
#include "profile/game_profile.h"
#include "profile/oxil_leaderboard.h"
#include "profile/sample_data.h"
#include "profile/save_storage.h"
#include "support/online_fixture.h"
#include "support/script_names.h"

namespace Yx {
namespace {

// Every function of the namespace with the argument counts it takes (-1:
// any count).
struct ScriptFunction {
    const char* name;
    int args;
    // The answer without a profile, as the call's results read.
    const char* without;
};
// The neutral answers are not all zero: GetTimeFormatIndex gives 4 and GetLevelAt gives 1 even
// when there is nothing to show.
const ScriptFunction kFunctions[] = {
    {"leaderboard.getTotalRows", -1, "0"},
    {"leaderboard.getNumRows", -1, "0"},
    {"leaderboard.anyMoreRows", 1, "false"},
    {"leaderboard.pageUp", 1, "false"},
    {"leaderboard.pageDown", 1, "false"},
    {"leaderboard.getState", -1, "0"},
    {"leaderboard.getRankAt", 1, "0"},
    {"leaderboard.findMyRow", 1, "0"},
    {"leaderboard.getPlayerAt", 1, ""},
    {"leaderboard.getRatingAt", 1, "0"},
    {"leaderboard.showSystemCard", 1, ""},
    {"leaderboard.resetLocal", -1, ""},
    {"leaderboard.resetGlobal", -1, ""},
    {"leaderboard.GetGameplayStatTitles", -1, ""},
    {"leaderboard.GetGameplayStats", 1, ""},
    {"leaderboard.GetTimeFormatIndex", -1, "4"},
    {"leaderboard.GetLevelAt", 1, "1"},
    {"leaderboard.GetMechDetails", 1, ""},
    {"leaderboard.GetDriverDetails", 1, ""},
    {"leaderboard.IsSurvival", 0, "false"},
    {"profile.loadBoard", 4, "false"},
};

// The results of a call with n number arguments.
std::string Call(const ScriptFunction& f, int n) {
    // Builds the snippet as text. With n = 2 the argument list becomes "1, 1", and with n = 0 it
    // stays empty.
    std::string args;
    for (int i = 0; i < n; ++i)
        args += std::string(i == 0 ? "" : ", ") + "1";
    return std::string("return ") + f.name + "(" + args + ")";
}

class LeaderboardScript : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        // Starts without a local profile, whatever ran before. The earlier one is kept and put
        // back in TearDown.
        m_previous = GameProfile::SetLocal(nullptr);
    }
    void TearDown() override {
        GameProfile::SetLocal(m_previous);
        test::ScriptFixture::TearDown();
    }

private:
    GameProfile* m_previous = nullptr;
};

TEST_F(LeaderboardScript, EveryNameIsRegistered) { test::ExpectScriptNamesOfOwner("profile"); }

TEST_F(LeaderboardScript, WithoutAProfileOrAViewAndWithWrongArgumentCounts) {
    GameProfile profile;  // a profile without a view answers as none
    // The cast gives both list entries the same pointer type, which the loop needs to deduce its
    // list.
    for (GameProfile* local : {static_cast<GameProfile*>(nullptr), &profile}) {
        GameProfile::SetLocal(local);
        for (const ScriptFunction& f : kFunctions) {
            if (local != nullptr && std::string(f.name) == "profile.loadBoard")
                continue;  // it makes the view
            // Functions that take any count are called with no arguments and skip the wrong-count
            // part below.
            const int given = f.args < 0 ? 0 : f.args;
            EXPECT_EQ(Run(Call(f, given)), f.without) << f.name;
            if (f.args < 0)
                continue;
            // Tries one argument fewer and one more. For a one-argument function that is 0 and 2,
            // and for IsSurvival the -1 is skipped.
            for (int wrong : {f.args - 1, f.args + 1}) {
                if (wrong < 0)
                    continue;
                // select('#', ...) counts results, so "0" means the call returned nothing at all,
                // not even nil.
                const std::string call = std::string("return select('#', ") + f.name + "(" +
                                         (wrong == 0 ? "" : wrong == 1 ? "1" : std::string("1") + ", 1") +
                                         (wrong > 2 ? ", 1, 1, 1" : "") + "))";
                EXPECT_EQ(Run(call), "0") << call;
            }
        }
    }
}

// Knows a single title and gives null for the others, which then read as empty text. It depends on
// SetUp having registered the code that Find looks up.
const char* TitleText(int32_t lineCode) { return lineCode == LineCode::Find("LDBD007TEXT") ? "Kills" : nullptr; }

// The profile's view over the online fixture: a player on each of two
// boards.
class LeaderboardScriptOnline : public LeaderboardScript {
protected:
    // The base class runs first, because it saves the earlier local profile before this one takes
    // its place.
    void SetUp() override {
        LeaderboardScript::SetUp();
        GameProfile::SetLocal(&profile);
        LineCode::Register("LDBD007TEXT");
        m_previousLookup = SaveStorage::SetTextLookup(&TitleText);
        // Pairs of a column and its value. The values can be recognised in the script answers: 11
        // and 4 are the first and last gameplay statistics, 6 the level, 40 appears in the mech
        // details and 3 in the driver details.
        ASSERT_TRUE(online.Upload(online.local, test::kProfileBoardNames[0], 500,
                                  {{7, 11}, {15, 4}, {37, 6}, {23, 40}, {36, 3}}));
        ASSERT_TRUE(online.Upload(online.local, test::kProfileBoardNames[1], 900, {{39, 321}, {38, 900}}));
    }
    void TearDown() override {
        SaveStorage::SetTextLookup(m_previousLookup);
        LeaderboardScript::TearDown();
    }
    // Needs the view that loadBoard makes. Each round lets the online side work and then lets the
    // profile take the result. The limit of 20 rounds turns a read that never finishes into a
    // failed expectation instead of a hang.
    void Settle() {
        for (int i = 0; i < 20 && profile.FindLeaderboard()->IsPending(); ++i) {
            online.Pump();
            profile.Update(0.0);
        }
    }

    // Declared before the profile, so the online side outlives the view that reads from it.
    test::ProfileOnlineFixture online;
    GameProfile profile;

private:
    SaveStorage::TextLookup m_previousLookup = nullptr;
};

TEST_F(LeaderboardScriptOnline, ShowsTheRowsOfALoadedBoard) {
    // The load is only started here, so the state reads 1 while the request is pending. It becomes
    // 2 once Settle has brought the rows in.
    ExpectResults({
        {"return profile.loadBoard(0, 2, false, false), leaderboard.getState()", "true, 1"},
        {"return leaderboard.GetTimeFormatIndex(), leaderboard.IsSurvival()", "4, false"},
    });
    Settle();
    // Four rows at two a page make two pages, and rows count from 0 within the page. The entries
    // share one view, so pageDown(2) moves on to "Stranger" and pageUp(2) must return before the
    // later reads. NaN, infinity, negative and huge numbers neither move the page nor find a row.
    // Extra parentheses keep only the first result. In the last entry the wrong-count IsSurvival
    // adds nothing, leaving two nils.
    ExpectResults({
        {"return leaderboard.getState(), leaderboard.getTotalRows(), leaderboard.getNumRows()", "2, 4, 2"},
        {"return leaderboard.getRankAt(0), leaderboard.getPlayerAt(0), leaderboard.getRatingAt(0)",
         "1, Local Pilot, 500"},
        {"return leaderboard.findMyRow(2), leaderboard.anyMoreRows(true), leaderboard.anyMoreRows(false)",
         "0, true, false"},
        {"return leaderboard.pageDown(2), leaderboard.getPlayerAt(0), leaderboard.anyMoreRows(false)",
         "true, Stranger, true"},
        {"return leaderboard.pageUp(-1), leaderboard.pageDown(0/0), leaderboard.pageDown(1/0)", "false, false, false"},
        {"return leaderboard.pageUp(2), leaderboard.GetLevelAt(0), leaderboard.GetLevelAt(1)", "true, 6, 1"},
        {"return leaderboard.getRankAt(0/0), leaderboard.getRankAt(1e300), leaderboard.getRankAt(-1), "
         "leaderboard.getPlayerAt('x')",
         "0, 0, 0, "},
        {"return select('#', leaderboard.GetGameplayStatTitles()), (leaderboard.GetGameplayStatTitles())",
         "11, Kills"},
        {"return leaderboard.GetGameplayStats(0)", "11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4"},
        {"return select('#', leaderboard.GetGameplayStats(9))", "11"},
        {"return leaderboard.GetMechDetails(0)", "-1, -1, -1, -1, -1, -1, -1, 40, 40, -1, -1, -1, -1, -1, -1, -1, -1"},
        {"return leaderboard.GetDriverDetails(0)", "-1, -1, -1, -1, 3"},
        {"return leaderboard.GetDriverDetails(0/0)", "-1, -1, -1, -1, -1"},
        {"return leaderboard.showSystemCard(0), leaderboard.resetLocal(), leaderboard.IsSurvival(1)", "nil, nil"},
    });

    // A survival board: its own statistic and title first.
    EXPECT_EQ(Run("return profile.loadBoard(2, 10, false, false)"), "true");
    Settle();
    // Board 2 in the script shows the 900 and 321 uploaded under name index 1, so script board
    // numbers are not indexes into that name table. The extra statistic makes 12 instead of 11,
    // and its title has no text, which leaves the part after the comma empty.
    ExpectResults({
        {"return leaderboard.IsSurvival(), leaderboard.GetTimeFormatIndex()", "true, 5"},
        {"return select('#', leaderboard.GetGameplayStatTitles()), (leaderboard.GetGameplayStatTitles())",
         "12, "},
        {"return leaderboard.GetGameplayStats(0)", "321, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0"},
        {"return leaderboard.getRatingAt(0)", "900"},
    });
    // A board without a name is refused.
    EXPECT_EQ(Run("return profile.loadBoard(5, 10, false, false), leaderboard.getState()"), "false, 0");
}

// The calls a movie's bindings make, as script calls of the results' count:
// each "L:Begin" with its arguments up to "L:Exec".
std::vector<std::string> MovieCalls(const std::string& movie) {
    std::vector<std::string> calls;
    // Matches a pair of quoted texts in angle brackets: the kind, then the value. Neither part can
    // run past its closing quote.
    const std::regex command("<\"([^\"]*)\", \"([^\"]*)\">");
    std::string call;
    int args = 0;
    for (std::sregex_iterator it(movie.begin(), movie.end(), command), end; it != end; ++it) {
        const std::string kind = (*it)[1];
        const std::string value = (*it)[2];
        if (kind == "L:Begin") {
            // Leaves two brackets open, which "L:Exec" closes. A begin with
            // leaderboard.getPlayerAt, a number 0 and an exec give "return select('#',
            // leaderboard.getPlayerAt(0))".
            call = "return select('#', " + value + "(";
            args = 0;
        } else if (kind == "L:Exec") {
            calls.push_back(call + "))");
        } else {
            // Any other kind counts as an argument. Strings get quotes, other values go in as
            // written, and the counter puts a comma before all but the first.
            call += (args++ == 0 ? "" : ", ") + (kind == "string" ? "'" + value + "'" : value);
        }
    }
    return calls;
}

TEST_F(LeaderboardScriptOnline, TheLeaderboardsScreenFillsItsPageThroughTheView) {
    const std::vector<std::string> calls = MovieCalls(test::SampleText("UI/Movies/Leaderboards.gfx"));
    int leaderboardCalls = 0;
    for (const std::string& call : calls) {
        if (call.find("hud.") != std::string::npos)
            continue;  // the menu's own
        ++leaderboardCalls;
        // Every call answers the variable it fills.
        EXPECT_EQ(Run(call), "1") << call;
        // The calls run in the movie's order, so the load has to finish before those after it read
        // rows.
        if (call.find("loadBoard") != std::string::npos)
            Settle();
    }
    // Guards against a pattern that matches nothing, which would let the loop pass without testing
    // a call.
    EXPECT_GE(leaderboardCalls, 30);
    EXPECT_EQ(profile.FindLeaderboard()->Board(), 0);
    EXPECT_EQ(Run("return leaderboard.getPlayerAt(0)"), "Local Pilot");
}

}  // namespace
}  // namespace Yx
