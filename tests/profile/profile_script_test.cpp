/*
 * Runs Lua snippets that call the profile and history functions and compares their answers with
 * expected text. The fixture swaps in its own services and dialog slot and starts with no local
 * profile; a test that needs one makes the fixture's profile local. Script calls then change that
 * object, and their effects are read back through further calls, its options, the services' log or
 * the list of shown dialogs.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialogue/line_codes/line_code.h"
#include "object/reflection/languages.h"
#include "object/script/script_test_support.h"
#include "profile/game_profile.h"
#include "profile/profile_services.h"
#include "profile/save_storage.h"
#include "support/script_names.h"

namespace Yx {
namespace {

// Records calls in one string, so a test can check their order as well as their arguments. The
// volume level itself is not logged.
class ScriptServices : public ProfileServices {
public:
    bool DisplayModeSize(int32_t& width, int32_t& height) override {
        width = 1280;
        height = modeHeight;
        return true;
    }
    void SetCategoryVolume(const char* category, float) override { log += std::string("volume ") + category + ";"; }
    void PlayPreviewCue(const char* cue, bool at3D) override { log += std::string(cue) + (at3D ? " 3d;" : " 2d;"); }
    void SetRumble(bool on) override { log += on ? "rumble on;" : "rumble off;"; }
    void ApplyRenderSettings(const GameOptions&) override {}
    void ApplyDisplayOptions(const GameOptions&) override {}
    std::string log;
    int32_t modeHeight = 720;
};

// RecordShownDialog is a free function without access to the fixture, so dialogs go into a global
// list, which SetUp empties for each test.
std::vector<SaveDialog> g_shownDialogs;
void RecordShownDialog(const SaveDialog& dialog) { g_shownDialogs.push_back(dialog); }

class ProfileScript : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        RegisterLanguagesEnum();
        m_previous = GameProfile::SetLocal(nullptr);
        m_services = SetProfileServices(&services);
        m_dialog = SaveStorage::SetDialogSlot(&RecordShownDialog);
        g_shownDialogs.clear();
    }
    // Puts back what SetUp replaced, in reverse order and before the fixture's members are
    // destroyed; otherwise the global pointers would still refer to this test's services and
    // profile.
    void TearDown() override {
        SaveStorage::SetDialogSlot(m_dialog);
        SetProfileServices(m_services);
        GameProfile::SetLocal(m_previous);
        test::ScriptFixture::TearDown();
    }
    ScriptServices services;
    GameProfile profile;

private:
    GameProfile* m_previous = nullptr;
    ProfileServices* m_services = nullptr;
    SaveStorage::DialogSlot m_dialog = nullptr;
};

TEST_F(ProfileScript, EveryNameIsRegistered) { test::ExpectScriptNamesOfOwner("profile"); }

// Name, argument count (-1: any), the answer without a profile and with a
// fresh one (storage-less, default options) called with that count.
struct Row {
    const char* name;
    int args;
    const char* without;
    const char* with;
};
// The rows run in this order on one profile, so profile.GetFOV, which expects fresh options, has
// to stand before profile.SetFOV. Its 88.888889551163 is the default 50 times the mode's aspect
// ratio 1280 / 720, with the rounding of float arithmetic.
const Row kRows[] = {
    {"profile.GetFOV", 0, "", "88.888889551163"},
    {"profile.GetFOVDefault", 0, "88.888889551163", "88.888889551163"},
    {"profile.GetUploadReportsDefault", 0, "0", "0"},
    {"profile.GetUploadReports", 0, "", "false"},
    {"profile.GetCameraRotationSensitivityDefault", 0, "8.5", "8.5"},
    {"profile.GetCameraMoveSensitivity", 0, "", "1"},
    {"profile.IsGoreEnabled", 0, "false", "true"},
    {"profile.GetGamma", 0, "", "0.5"},
    {"profile.GetGammaDefault", 0, "0.5", "0.5"},
    {"profile.GetMusicVolume", 0, "", "1"},
    {"profile.GetRumble", 0, "", "true"},
    {"profile.IsSaveDeviceSelected", -1, "false", "false"},
    {"profile.HasDeviceChoiceBeenMade", -1, "false", "false"},
    {"profile.HasSave", 0, "true", "false"},
    {"profile.IsSaveCorrupted", 0, "false", "false"},
    {"profile.GetNumChapters", -1, "0", "0"},
    {"profile.GetChapterFileName", 1, "", ""},
    {"profile.GetChapterTimePlayed", 1, "", "0"},
    {"profile.IsSubtitlesEnabled", 0, "false", "true"},
    {"profile.GetForceEnglishVoice", 0, "false", "false"},
    {"profile.GetCurrentLanguage", 0, "kLANG_enUS", "kLANG_enUS"},
    {"profile.GetHistoryDepth", -1, "0", "0"},
    {"profile.IsSignedIn", 1, "false", "true"},
    {"profile.IsPlayPermitted", 1, "false", "true"},
    {"profile.GetAsyncInit", -1, "false", "false"},
    {"profile.SetFOV", 1, "", ""},
    {"history.GetXP", 1, "-1, -1, -1", "-1, -1, -1"},
    {"history.getMyTeam", 1, "0", "0"},
    {"history.GetWinner", 1, "-1", "-1"},
    {"history.getPlayerID", 3, "-1", "-1"},
    {"history.getPlayerName", 3, "", ""},
    {"history.GetLoot", 1, "-1, , , 0, 0, , ", "-1, , , 0, 0, , "},
    {"history.GetMapName", 1, "Unknown!", "Unknown!"},
    {"history.GetEarnedMedal", 1, "0, 0, 0, false, 0", "0, 0, 0, false, 0"},
    {"history.GetPlayerStats", 2, ", , 0, 0, 0, 0, 0, 0", ", , 0, 0, 0, 0, 0, 0"},
};

std::string Call(const char* name, int n) {
    std::string args;
    for (int i = 0; i < n; ++i)
        args += std::string(i == 0 ? "" : ", ") + "0";
    return std::string("return ") + name + "(" + args + ")";
}

TEST_F(ProfileScript, AnswersWithAndWithoutAProfileAndRefusesWrongCounts) {
    // The cast gives both entries the same pointer type; with a bare nullptr the list's type could
    // not be deduced.
    for (GameProfile* local : {static_cast<GameProfile*>(nullptr), &profile}) {
        GameProfile::SetLocal(local);
        for (const Row& row : kRows) {
            const int given = row.args < 0 ? 0 : row.args;
            EXPECT_EQ(Run(Call(row.name, given)), local != nullptr ? row.with : row.without) << row.name;
            if (row.args < 0)
                continue;
            // substr(7) cuts off the leading "return ", so that the call fits inside select('#',
            // ...), which counts results. For profile.GetFOV this runs select('#',
            // profile.GetFOV(0, 0)); 0 means no result at all, whereas a returned nil would count
            // as 1.
            const std::string wrong = std::string("return select('#', ") + Call(row.name, row.args + 2).substr(7) + ")";
            EXPECT_EQ(Run(wrong), "0") << wrong;
        }
    }
}

TEST_F(ProfileScript, FieldOfViewFollowsTheModesAspectRatio) {
    GameProfile::SetLocal(&profile);
    ExpectResults({{"profile.SetFOV(80) return string.format('%.3f', profile.GetFOV())", "80.000"}});
    // The options hold the angle divided by the aspect ratio: 80 / (1280 / 720) = 45. Reading
    // multiplies it again.
    EXPECT_FLOAT_EQ(profile.Options()->fov, 45.0f);
    services.modeHeight = 0;  // a mode without height counts as square
    // With a ratio of 1, the 60 is read back unchanged and the default is the plain 50. In Lua 0/0
    // is NaN, which leaves the stored 60 alone.
    ExpectResults({{"profile.SetFOV(60) return profile.GetFOV(), profile.GetFOVDefault()", "60, 50"},
                   {"profile.SetFOV(0/0) return profile.GetFOV()", "60"}});
}

TEST_F(ProfileScript, VolumesApplyAtOnceWithOnePreviewEach) {
    GameProfile::SetLocal(&profile);
    Run("profile.SetVoiceVolume(0.5) profile.SetMusicVolume(0.25) profile.SetFXVolume(0.75) profile.SetRumble(false)");
    // Each volume setter first sets its category, then plays its cue. The log is compared before
    // ResetOptions runs, so calls made by the reset cannot affect it.
    EXPECT_EQ(services.log,
              "volume Voice;Voice/Options/VolumePreview 3d;volume music;FactionA/Action 2d;volume FX;"
              "Faction_Common/Impacts/AxeImpact_Metal 3d;rumble off;");
    EXPECT_EQ(Run("return profile.GetVoiceVolume(), profile.GetMusicVolume(), profile.GetRumble()"), "0.5, 0.25, false");
    Run("profile.EnableGore(false) profile.ResetOptions()");
    EXPECT_EQ(Run("return profile.IsGoreEnabled(), profile.GetMusicVolume()"), "true, 1");
}

TEST_F(ProfileScript, LanguagesOutsideTheEnumerationSelectTheDefault) {
    GameProfile::SetLocal(&profile);
    // German is selected first, so that 99 is seen to move the choice back to the default and not
    // merely to be ignored.
    ExpectResults({{"profile.SetLanguage(3) return profile.GetCurrentLanguage()", "kLANG_deDE"},
                   {"profile.SetLanguage(99) return profile.GetCurrentLanguage()", "kLANG_enUS"},
                   {"profile.SetLanguage(-1e300) return profile.GetCurrentLanguage()", "kLANG_enUS"},
                   {"profile.SetDifficultyLevel('Hard') return profile.GetDifficultyLevel()", "Hard"}});
}

TEST_F(ProfileScript, ShowAchievementsFallsBackToTheDialog) {
    Run("profile.ShowAchievements()");
    EXPECT_TRUE(g_shownDialogs.empty()) << "nothing without a profile";
    GameProfile::SetLocal(&profile);
    Run("profile.ShowAchievements()");
    ASSERT_EQ(g_shownDialogs.size(), 1u);
    EXPECT_EQ(g_shownDialogs[0].titleLineCode, LineCode("BOAT056TEXT").id);
    EXPECT_EQ(g_shownDialogs[0].bodyLineCode, LineCode("KTPC090TEXT").id);
}

// Six matches: two humans on team 1 and one on team 2 each time, the local
// player at position 1, match m on map m.
TEST_F(ProfileScript, HistoryReadsTheNewestMatchesAndDefaultsOutside) {
    GameProfile::SetLocal(&profile);
    for (uint32_t m = 1; m <= 6; ++m) {
        MatchRecord record;
        record.game.SetUInt(Name::Intern("MapID"), m);
        // Matches 1 to 5 store 1, 2, 0, 1, 2 and match 6 stores 3. A stored 2 is answered as 1,
        // while 0 and 3 both read as -1.
        record.game.SetUInt(Name::Intern("WinningTeam"), m == 6 ? 3u : m % 3);
        record.game.Set(Name::Intern("MyPlayerID"), int32_t(1));
        record.game.Set(Name::Intern("MyTeam"), kTEAM_Player0);
        record.game.Set(Name::Intern("MatchTime"), 61.9f);
        const char* names[] = {"Ann", "Bo", "Cy"};
        const TeamType teams[] = {kTEAM_Player0, kTEAM_Player1, kTEAM_Player0};
        for (int p = 0; p < 3; ++p) {
            StatTable player;
            player.Set(Name::Intern("PlayerName"), names[p]);
            player.Set(Name::Intern("PlayerTeam"), teams[p]);
            player.SetUInt(Name::Intern("LevelXP"), 10 * m);
            record.players.PushBack(player);
        }
        MechItem item;
        item.lootID = 7;
        // Passing true adds a further value under the same name, so GetNumLoot answers 3.
        for (int k = 0; k < 3; ++k)
            record.game.Set(Name::Intern("Loot"), item, true);
        profile.AppendMatch(std::move(record));
    }
    // Five matches are kept, index 0 being the newest: index 0 is match 6, index 4 is match 2, and
    // match 1 has dropped out, so index 5 gives the default 0. Players are addressed by match,
    // team and position within the team: (0, 0, 1) is Cy, second on team 0, whose position in the
    // whole record is 2. The time 61.9 is cut to 61, and the 60 from GetXP is LevelXP, 10 * 6.
    ExpectResults({
        {"return profile.GetHistoryDepth(), history.GetMapID(0), history.GetMapID(4), history.GetMapID(5)",
         "5, 6, 2, 0"},
        {"return history.GetWinner(0), history.GetWinner(1), history.GetWinner(3)", "-1, 1, -1"},
        {"return history.getPlayerName(0, 1, 0), history.getPlayerName(0, 0, 1), history.getPlayerID(0, 0, 1)",
         "Bo, Cy, 2"},
        {"return history.getTeamSize(0), history.getAIOpponent(0), history.getMyTeam(0)", "2, false, 0"},
        {"return history.GetXP(0)", "0, 60, 0"},
        {"return history.getMatchTime(0), history.GetNumLoot(0), history.GetLoot(0, 1)", "61, 3, 7, , , 0, 0, , "},
        {"return history.GetLoot(0, 5)", "-1, , , 0, 0, , "},
        {"return history.GetMapID(-1), history.GetMapID(0/0), history.GetMapID(1e300), history.getPlayerID(0, -1, 0)",
         "0, 0, 0, -1"},
    });
}

}  // namespace
}  // namespace Yx
