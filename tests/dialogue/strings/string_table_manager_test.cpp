/*
 * Tests the manager of stories, languages and line records, with resources served from memory and
 * audio and video requests recorded instead of made. The fixture installs the recording hooks,
 * then creates the manager. A test sets a base story, which decides the languages on offer, loads
 * voice and text languages separately, and may add stories on top. A voice load shows as entries
 * in the shared log, a text load as changed line records. Calls takes the log and empties it, so
 * an expectation covers what happened since the last one.
 */
#include "dialogue/strings/string_table_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "object/reflection/languages.h"
#include "object/script/script_test_support.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using test::Munged;
using test::SampleText;

// What the manager asked of the audio manager, and the voice banks that are
// installed.
struct AudioLog {
    std::vector<std::string> calls;
    // Read by bankExists alone. Loading does not consult it, so a load is logged even for a bank
    // that is not listed, such as Voice2_frFR.
    std::set<std::string> installed;
};
// The hooks capture nothing and reach the log of the running test through this pointer. It is set
// before they are installed and cleared after the previous ones are back, so they do not meet it
// null.
AudioLog* g_audio = nullptr;

StringTableManager::AudioService RecordingAudio() {
    StringTableManager::AudioService service;
    service.bankExists = [](const char* bank) { return g_audio->installed.count(bank) > 0; };
    service.loadBanks = [](const char* bank) { g_audio->calls.push_back(std::string("load ") + bank); };
    service.unloadBanks = [] { g_audio->calls.push_back("unload"); };
    service.loadVoiceProject = [] { g_audio->calls.push_back("project"); };
    return service;
}

// The lines are pasted in as they stand, so each entry has to bring its own closing brace and
// semicolon.
std::string Table(const char* lines) {
    return Munged(std::string("StringTable { LineCodeData = { ") + lines + " }; }");
}

// A base story offering English and French voices, German texts alone,
// Italian without its bank and Spanish without tables; a patch story with a
// line of its own and a bank per voice language.
class StringTableManagerTest : public test::ScriptFixtureOn<test::RsFixture> {
protected:
    void SetUp() override {
        test::ScriptFixtureOn<test::RsFixture>::SetUp();
        // The story texts and the script results name languages by their enum names, so the enum
        // is registered before any story is read.
        RegisterLanguagesEnum();
        const Rs_Descriptor* story = &Story::StaticRsDescriptor();
        const Rs_Descriptor* table = &StringTable::StaticRsDescriptor();
        ASSERT_NE(
            AddFile("text.pack",
                    {{"StringTable/Base", story, Munged(R"(Story { StoryName = Base; Languages = {
                        kLANG_enUS = { StringTables = ["T/en"]; AudioProjects = ["Voice_enUS"]; };
                        kLANG_frFR = { StringTables = ["T/fr"]; AudioProjects = ["Voice_frFR", "Voice2_frFR"];
                                       VideoSoundIndex = 1; };
                        kLANG_itIT = { StringTables = ["T/it"]; AudioProjects = ["Voice_itIT"]; };
                        kLANG_deDE = { StringTables = ["T/de"]; };
                        kLANG_esES = { AudioProjects = ["Voice_enUS"]; }; }; })")},
                     {"StringTable/Patch", story, Munged(R"(Story { Languages = {
                        kLANG_enUS = { StringTables = ["P/en"]; AudioProjects = ["Patch_enUS"]; };
                        kLANG_frFR = { StringTables = ["P/fr"]; AudioProjects = ["Patch_frFR"]; }; }; })")},
                     {"T/en", table, Table(R"(STMA001TEXT = { Text = "One"; }; STMA002TEXT = { Text = "Two";
                                             SoundCue = VO_StmTwo; VolumeDB = -6; }; STMA003TEXT = { };)")},
                     {"T/fr", table, Table(R"(STMA001TEXT = { Text = "Un"; SoundCue = VO_StmOne; };)")},
                     {"T/it", table, Table(R"(STMA001TEXT = { Text = "Uno"; };)")},
                     {"T/de", table, Table(R"(STMA001TEXT = { Text = "Eins"; };)")},
                     {"P/en", table, Table(R"(STMA004TEXT = { Text = "Four"; };)")},
                     {"P/fr", table, Table(R"(STMA004TEXT = { Text = "Quatre"; };)")},
                     {kCommonLineCodesResource, &CommonLineCodes::StaticRsDescriptor(),
                      Munged(SampleText("StringTable/Common.LnCds"))}}),
            nullptr);
        // The first banks of English and French are here and Italian's is not. French's second
        // bank is left out too, which shows that the first one alone decides whether a language is
        // offered.
        audio.installed = {"Voice_enUS", "Voice_frFR"};
        g_audio = &audio;
        m_previousAudio = StringTableManager::SetAudioService(RecordingAudio());
        m_previousVideo = StringTableManager::SetVideoSoundTrackSlot([](uint32_t pair) {
            g_audio->calls.push_back("video " + std::to_string(pair));
        });
        // The hooks have to be in place by now, as creating the manager may already use them.
        // Whatever it logs is cleared, so tests start with an empty log.
        tables = StringTableManager::Create();
        audio.calls.clear();
    }
    void TearDown() override {
        // The manager goes while the recording hooks are still installed, so anything it asks for
        // on the way out lands in the log and not in the previous services. The resource fixture
        // comes down last.
        StringTableManager::Destroy();
        StringTableManager::SetAudioService(m_previousAudio);
        StringTableManager::SetVideoSoundTrackSlot(m_previousVideo);
        g_audio = nullptr;
        test::ScriptFixtureOn<test::RsFixture>::TearDown();
    }

    // Clears the log at the end, so a test sees the calls it causes itself. A failed assertion in
    // here leaves this helper but not the test that called it.
    void StartInEnglish() {
        tables->SetBaseStory(StoryRef::Resolve("StringTable/Base"));
        ASSERT_TRUE(tables->LoadVoiceLanguage(kLANG_enUS));
        ASSERT_TRUE(tables->LoadTextLanguage(kLANG_enUS));
        audio.calls.clear();
    }
    // Building a LineCode registers the code if it is new, so a code that no table lists reads as
    // an empty text here, not as null.
    const char* Text(const char* code) const { return tables->GetLineCodeText(LineCode(code).id); }
    // The swap leaves the log empty, so calls are not counted twice.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        calls.swap(audio.calls);
        return calls;
    }

    AudioLog audio;
    StringTableManager* tables = nullptr;

private:
    StringTableManager::AudioService m_previousAudio;
    StringTableManager::VideoSoundTrackSlot m_previousVideo = nullptr;
};

TEST_F(StringTableManagerTest, OffersTheLanguagesWithTablesAndAnInstalledFirstBank) {
    EXPECT_EQ(StringTableManager::Create(), tables);  // one manager
    // Before a base story nothing is available.
    for (int32_t language = 0; language <= kLanguageNone; ++language) {
        // The loop runs up to and including kLanguageNone, so the value for no language has to be
        // refused as well.
        EXPECT_FALSE(tables->LoadVoiceLanguage(language));
        EXPECT_FALSE(tables->LoadTextLanguage(language));
    }
    EXPECT_EQ(tables->VoiceLanguage(), kLanguageNone);
    tables->SetBaseStory(StoryRef::Resolve("StringTable/Base"));
    // 3 of the 5 listed languages remain. Spanish drops out although its bank, Voice_enUS, is
    // installed, because it has no tables; German stays although it has no bank, because a bank is
    // checked only where one is listed.
    ASSERT_EQ(tables->AvailableCount(), 3u);
    EXPECT_EQ(tables->AvailableLanguage(0), kLANG_enUS);
    EXPECT_EQ(tables->AvailableLanguage(1), kLANG_frFR);
    EXPECT_EQ(tables->AvailableLanguage(2), kLANG_deDE);  // texts only
    EXPECT_EQ(Run("return game.GetLanguages()"), "kLANG_enUS, kLANG_frFR, kLANG_deDE");
    EXPECT_FALSE(tables->LoadVoiceLanguage(kLANG_itIT));  // its bank is not installed
    // Setting the base story checks banks but loads none, and the refused language leaves no trace
    // either.
    EXPECT_TRUE(Calls().empty());

    // A base story that does not load offers nothing.
    tables->SetBaseStory(StoryRef());
    EXPECT_EQ(tables->AvailableCount(), 0u);
    // The empty reference still fills the base story's place, so the count is 1 and not 0.
    EXPECT_EQ(tables->Stories().Count(), 1u);
}

TEST_F(StringTableManagerTest, VoiceAndTextLanguagesLoadSeparately) {
    StartInEnglish();
    EXPECT_STREQ(Text("STMA001TEXT"), "One");
    EXPECT_FALSE(StringTableRef::Resolve("T/en").IsLoaded());  // unloaded once copied
    const LineCodeData* two = tables->GetLineCodeData(LineCode("STMA002TEXT"));
    ASSERT_NE(two, nullptr);
    EXPECT_NEAR(two->GetVolumeDB(), -6.0f, 0.01f);
    ASSERT_NE(tables->GetLineCodeCue(LineCode("STMA002TEXT").id), nullptr);
    EXPECT_STREQ(tables->GetLineCodeCue(LineCode("STMA002TEXT").id)->name.CStr(), "VO_StmTwo");

    ASSERT_TRUE(tables->LoadTextLanguage(kLANG_frFR));
    EXPECT_EQ(tables->TextLanguage(), kLANG_frFR);
    EXPECT_EQ(tables->VoiceLanguage(), kLANG_enUS);
    EXPECT_TRUE(Calls().empty());  // texts load no bank
    EXPECT_STREQ(Text("STMA001TEXT"), "Un");
    EXPECT_STREQ(Text("STMA002TEXT"), "Two");  // not in the French table: kept
    // The script function reports the voice language: the texts are French by now and it still
    // answers English.
    EXPECT_EQ(Run("return game.GetCurrentLanguage()"), "kLANG_enUS");
    // The same language again loads nothing; an unavailable one changes nothing.
    EXPECT_TRUE(tables->LoadTextLanguage(kLANG_frFR));
    // Italian has a table of its own, yet its texts are refused too, because voice and text loads
    // accept the same list of available languages.
    EXPECT_FALSE(tables->LoadTextLanguage(kLANG_itIT));
    EXPECT_FALSE(tables->LoadTextLanguage(kLanguageNone));
    EXPECT_EQ(tables->TextLanguage(), kLANG_frFR);
    EXPECT_STREQ(Text("STMA001TEXT"), "Un");
}

TEST_F(StringTableManagerTest, ASwitchOfVoiceUnloadsTheBanksOnceAndTellsTheVideos) {
    StartInEnglish();
    ASSERT_TRUE(tables->AddStory(StoryRef::Resolve("StringTable/Patch")));
    // Adding a story loads its share of the current languages at once: the Patch_enUS bank for the
    // voice and the P/en table for the texts. The story gives no VideoSoundIndex for English, so
    // the videos are told 0.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load Patch_enUS", "video 0"}));
    EXPECT_STREQ(Text("STMA004TEXT"), "Four");
    EXPECT_FALSE(tables->AddStory(StoryRef::Resolve("StringTable/Patch")));  // listed already
    EXPECT_FALSE(tables->AddStory(StoryRef::Resolve("StringTable/NoSuchStory")));
    // From a script, a story already listed, an unknown name and a number are passed over without
    // an error, so all three calls run and the count stays at 2.
    Run("debug.AddStory('StringTable/Patch') debug.AddStory('StringTable/NoSuchStory') debug.AddStory(7)");
    EXPECT_EQ(tables->Stories().Count(), 2u);
    EXPECT_TRUE(Calls().empty());

    ASSERT_TRUE(tables->LoadVoiceLanguage(kLANG_frFR));
    // One unload covers the banks of both stories, so it comes once and ahead of the first load.
    // The stories then follow in the order they were added: the base story with video index 1,
    // then the patch with 0, which is the value the videos hear last.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"unload", "load Voice_frFR", "load Voice2_frFR", "video 1",
                                                 "load Patch_frFR", "video 0"}));  // each story tells its own
    // German lists no bank: the voice stays French.
    ASSERT_TRUE(tables->LoadVoiceLanguage(kLANG_deDE));
    EXPECT_TRUE(Calls().empty());
    // The call returned true although the voice did not change, so a caller that needs the voice
    // in use has to read it back.
    EXPECT_EQ(tables->VoiceLanguage(), kLANG_frFR);

    // Disabling holds back the bank loads alone. The old banks are still unloaded, both stories
    // still tell the videos, and the voice language still changes.
    tables->SetVoiceLoadDisabled(true);
    ASSERT_TRUE(tables->LoadVoiceLanguage(kLANG_enUS));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"unload", "video 0", "video 0"}));
    EXPECT_EQ(tables->VoiceLanguage(), kLANG_enUS);
}

TEST_F(StringTableManagerTest, ResettingKeepsTheBaseStoryAndTheVoiceFollowsTheText) {
    StartInEnglish();
    tables->ResetToBaseStory();  // only the base story: nothing
    Run("debug.ResetToBaseStory()");
    EXPECT_TRUE(Calls().empty());
    EXPECT_STREQ(Text("STMA001TEXT"), "One");

    ASSERT_TRUE(tables->AddStory(StoryRef::Resolve("StringTable/Patch")));
    ASSERT_TRUE(tables->LoadTextLanguage(kLANG_frFR));
    EXPECT_STREQ(Text("STMA004TEXT"), "Quatre");
    Calls();
    // At this point the voice is English and the texts are French. The reset reloads both in the
    // text language, so the French banks are loaded even though nobody asked for a French voice.
    Run("debug.ResetToBaseStory()");
    EXPECT_EQ(tables->Stories().Count(), 1u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"unload", "load Voice_frFR", "load Voice2_frFR", "video 1"}));
    EXPECT_EQ(tables->VoiceLanguage(), kLANG_frFR);
    EXPECT_EQ(tables->TextLanguage(), kLANG_frFR);
    // Before the reset STMA002TEXT still read as the English "Two", since the French table does
    // not list it. The reset clears the records before it reads T/fr again, so only what that
    // table holds is left.
    EXPECT_STREQ(Text("STMA001TEXT"), "Un");
    EXPECT_STREQ(Text("STMA004TEXT"), "");  // the patch's line went with its story
    EXPECT_STREQ(Text("STMA002TEXT"), "");  // texts were reloaded from nothing
}

TEST_F(StringTableManagerTest, MissingLinesReadEmptyAndEveryRegisteredCodeHasARecord) {
    StartInEnglish();
    // Ids outside the registered range, below zero or past the count, are caught and read as
    // empty.
    EXPECT_STREQ(tables->GetLineCodeText(-1), "");
    EXPECT_STREQ(tables->GetLineCodeText(int32_t(LineCode::Count()) + 10), "");
    EXPECT_STREQ(Text("STMA003TEXT"), "");  // listed without text
    // A record or a cue that is missing comes back as null, unlike a missing text. Callers have to
    // check these two before use.
    EXPECT_EQ(tables->GetLineCodeData(LineCode()), nullptr);
    EXPECT_EQ(tables->GetLineCodeCue(LineCode("STMA001TEXT").id), nullptr);

    // Registered after the last text load: a record all the same, empty.
    const LineCode late("STMZ999TEXT");
    // Asking for the record is enough to make one for a code that came after the tables were read.
    // It starts with no text, a gain of 1 and cue slot 0.
    const LineCodeData* record = tables->GetLineCodeData(late);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->HasText());
    EXPECT_EQ(record->Gain(), 1.0f);
    EXPECT_EQ(record->cueSlot, 0);
    EXPECT_STREQ(Text("STMA001TEXT"), "One");  // growing keeps the others

    EXPECT_STREQ(tables->GetTextByID(kLC_Title), "");  // no code mapped
    // Looking up by name does not register the name, so an unknown one gives null where Text would
    // give an empty string.
    EXPECT_EQ(tables->GetLineCodeTextByName("STMNOTACODE"), nullptr);
    EXPECT_STREQ(tables->GetLineCodeTextByName("STMA001TEXT"), "One");
}

TEST_F(StringTableManagerTest, TheCommonLineCodesNameTheIdentifiersTexts) {
    const Rs_Descriptor* table = &StringTable::StaticRsDescriptor();
    const Rs_Descriptor* story = &Story::StaticRsDescriptor();
    // The languages are a plain list here, not keyed by name, so an entry's position gives its
    // language and the first one is English. It lists no bank, so it is offered for its texts
    // alone.
    ASSERT_NE(AddFile("common.pack", {{"StringTable/Common", story,
                                       Munged(R"(Story { Languages = [ { StringTables = ["T/common"]; } ]; })")},
                                      {"T/common", table, Table(R"(CMMN013TEXT = { Text = "Warning"; };)")}}),
              nullptr);
    tables->SetBaseStory(StoryRef::Resolve("StringTable/Common"));
    ASSERT_TRUE(tables->LoadTextLanguage(kLANG_enUS));
    // The identifier is turned into a line code by the common line codes, here CMMN013TEXT, and
    // that code's text comes from the story's table.
    EXPECT_STREQ(tables->GetTextByID(kLC_TitleWarning), "Warning");
    EXPECT_STREQ(tables->GetTextByID(-1), "");
}

// The sample data's stories as the game starts them: the same lines in
// English and French, Italian not offered without its bank, the patch's
// correction over the base story's line.
TEST_F(StringTableManagerTest, TheSampleStoriesShowTheSameLinesInEachLanguage) {
    const Rs_Descriptor* story = &Story::StaticRsDescriptor();
    const Rs_Descriptor* table = &StringTable::StaticRsDescriptor();
    std::vector<test::MemRsFile::Entry> entries = {
        {"StringTable/Vantor", story, Munged(SampleText("StringTable/Vantor.Story"))},
        {"StringTable/Patch1", story, Munged(SampleText("StringTable/Patch1.Story"))},
        {"StringTable/enUS/Patch1", table, Munged(SampleText("StringTable/enUS/Patch1.STbl"))}};
    // The Italian table is served as well, so its absence from the offered languages below comes
    // from its missing bank and not from a missing table.
    for (const char* language : {"enUS", "frFR", "itIT", "deDE"}) {
        const std::string name = std::string("StringTable/") + language + "/Vantor";
        entries.push_back({name, table, Munged(SampleText((name + ".STbl").c_str()))});
    }
    ASSERT_NE(AddFile("sample.pack", entries), nullptr);
    tables->SetBaseStory(StoryRef::Resolve("StringTable/Vantor"));
    EXPECT_EQ(Run("return game.GetLanguages()"), "kLANG_enUS, kLANG_frFR, kLANG_deDE");

    ASSERT_TRUE(tables->LoadVoiceLanguage(kLANG_frFR));
    ASSERT_TRUE(tables->LoadTextLanguage(kLANG_frFR));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load Voice_frFR", "video 1"}));
    EXPECT_STREQ(Text("CMMN013TEXT"), "Attention");
    EXPECT_STREQ(Text("CHAT003TEXT"), "Je recharge !");
    // This pointer is held across the next text load and compared afterwards, so the manager has
    // to keep the cue itself, not build an equal one.
    const SoundCue* french = tables->GetLineCodeCue(LineCode("CHAT003TEXT").id);
    ASSERT_TRUE(tables->LoadTextLanguage(kLANG_enUS));
    EXPECT_STREQ(Text("CMMN013TEXT"), "Warning");
    EXPECT_STREQ(Text("CHAT003TEXT"), "Reloading!");
    EXPECT_EQ(tables->GetLineCodeCue(LineCode("CHAT003TEXT").id), french);  // the same cue in every language
    ASSERT_NE(french, nullptr);
    EXPECT_STREQ(french->name.CStr(), "Line3D");
    EXPECT_TRUE(tables->GetLineCodeData(LineCode("CHAT003TEXT"))->loadIntoMemory);
    EXPECT_NEAR(tables->GetLineCodeData(LineCode("CHAT006TEXT"))->GetVolumeDB(), -6.0f, 0.01f);
    EXPECT_EQ(tables->GetLineCodeCue(LineCode("CHAT005TEXT").id), nullptr);

    EXPECT_STREQ(Text("CMMN014TEXT"), "Error");
    // The texts are English at this point, the one language for which a table of the patch is
    // served. Its line replaces the base story's, and CMMN013TEXT keeps the base text.
    ASSERT_TRUE(tables->AddStory(StoryRef::Resolve("StringTable/Patch1")));
    EXPECT_STREQ(Text("CMMN014TEXT"), "Something went wrong");
    EXPECT_STREQ(Text("CMMN013TEXT"), "Warning");
}

// Every line a sample movie or a menu script names ("*" and its code), every
// mission's and level's name and every line the code asks for by code on
// the way from the title through the lobby and a mission back to the title
// (the HUDs, the menus, the dialogs of the start, the stations, the launch
// and the mech bay) reads as text in each language the game offers: a
// missing line would show an empty title or body.
TEST_F(StringTableManagerTest, TheMoviesAndMenusLinesHaveTextInEveryOfferedLanguage) {
    // These are the lines asked for by code, which no search of the data files would find. The set
    // drops duplicates when the searches below add theirs.
    std::set<std::string> codes = {
        "MENU013TEXT", "MENU014TEXT", "MENU020TEXT", "KTPC019TEXT", "KTPC083TEXT", "BOAT056TEXT", "BOAT054TEXT",
        "BOAT191TEXT", "BOAT192TEXT", "CMMN013TEXT", "CMMN031TEXT", "BOAT243TEXT", "MSGS001TEXT", "KTPC081TEXT",
        "BOAT035TEXT", "BOAT036TEXT", "KTPC082TEXT", "BOAT068TEXT", "KTPC088TEXT", "KTPC006TEXT", "BOAT073TEXT",
        "BOAT077TEXT", "BOAT090TEXT", "BOAT091TEXT", "BOAT049TEXT", "BOAT050TEXT", "BOAT051TEXT", "BOAT057TEXT",
        "BOAT058TEXT", "BOAT059TEXT", "BOAT060TEXT", "BOAT061TEXT", "BOAT062TEXT", "BOAT074TEXT", "BOAT075TEXT",
        "BOAT089TEXT", "BOAT189TEXT", "TUTE001TEXT", "TUTE002TEXT", "TUTE003TEXT"};
    // Matches a quoted star, four capitals, three digits and TEXT. The group leaves out the quotes
    // and the star, so "*MENU001TEXT" gives MENU001TEXT.
    const std::regex named(R"re("\*([A-Z]{4}[0-9]{3}TEXT)")re");
    auto collect = [&](const std::string& text, const std::regex& pattern) {
        // The iterator refers to the text and the pattern without copying them. Both may be
        // temporaries at the call, as they live until collect returns.
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
            codes.insert((*it)[1].str());
    };
    size_t movies = 0;
    for (const char* folder : {"UI/Movies", "Data/Scripts"}) {
        for (const auto& file : std::filesystem::directory_iterator(std::string(YX_SAMPLE_DATA_DIR "/") + folder)) {
            const std::string extension = file.path().extension().string();
            // Movies are searched as raw text just like scripts, so a code is found where it
            // stands unbroken in the file.
            if (extension != ".gfx" && extension != ".lua")
                continue;
            // Adds 1 for a movie and 0 for a script.
            movies += extension == ".gfx";
            collect(SampleText((std::string(folder) + "/" + file.path().filename().string()).c_str()), named);
        }
    }
    collect(SampleText("Gameplay/Levels/Levels.Lvls"), std::regex(R"re(Name = ([A-Z]{4}[0-9]{3}TEXT);)re"));
    // Without this check an empty movie folder would let the test pass on the few codes that
    // remain. The three lookups after it do the same for single sources.
    ASSERT_GT(movies, 0u);
    EXPECT_TRUE(codes.count("MENU001TEXT"));  // the pause menu's title
    EXPECT_TRUE(codes.count("RSLT001TEXT"));  // the results' outcome, named by their script
    EXPECT_TRUE(codes.count("MISN001TEXT"));  // the first mission's name
    const Rs_Descriptor* story = &Story::StaticRsDescriptor();
    const Rs_Descriptor* table = &StringTable::StaticRsDescriptor();
    std::vector<test::MemRsFile::Entry> entries = {
        {"StringTable/Vantor", story, Munged(SampleText("StringTable/Vantor.Story"))}};
    for (const char* language : {"enUS", "frFR", "itIT", "deDE"}) {
        const std::string name = std::string("StringTable/") + language + "/Vantor";
        entries.push_back({name, table, Munged(SampleText((name + ".STbl").c_str()))});
    }
    ASSERT_NE(AddFile("sample.pack", entries), nullptr);
    // Each language on a fresh manager: no earlier language's lines stand in
    // for its own.
    for (const Languages language : {kLANG_enUS, kLANG_frFR, kLANG_deDE}) {
        StringTableManager::Destroy();
        // Text reads through this pointer, so it has to follow the new manager; the old one is
        // gone.
        tables = StringTableManager::Create();
        tables->SetBaseStory(StoryRef::Resolve("StringTable/Vantor"));
        ASSERT_TRUE(tables->LoadTextLanguage(language));
        for (const std::string& code : codes) {
            const char* text = Text(code.c_str());
            // An empty text counts as missing too, since that is how the manager answers for a
            // line that no table gave.
            EXPECT_TRUE(text != nullptr && text[0] != '\0') << code << " in language " << int(language);
        }
    }
}

TEST_F(StringTableManagerTest, ScriptFunctionsWithOtherArgumentCountsDoNothing) {
    StartInEnglish();
    // An empty result means the function returned nothing. A wrong number of arguments raises no
    // error and changes no state, which the empty log and the unchanged text language confirm
    // after the list.
    ExpectResults({{"return game.SetLanguage()", ""},
                   {"return game.SetLanguage(1, 2)", ""},
                   {"return game.GetCurrentLanguage(1)", ""},
                   {"return game.GetLanguages(1)", ""},
                   {"return debug.IsLeetEnabled(1)", ""},
                   {"return debug.IsLeetEnabled()", "false"},
                   {"debug.EnableLeet(true) return debug.IsLeetEnabled()", "false"},
                   {"return debug.AddStory()", ""},
                   {"return debug.ResetToBaseStory(1)", ""},
                   {"return game.SetLanguage(9)", ""},  // no such language
                   {"return game.GetCurrentLanguage()", "kLANG_enUS"}});
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(tables->TextLanguage(), kLANG_enUS);

    // A number is cut to a whole one, so 1.7 becomes 1, which is French. The call sets the voice
    // as well as the texts: the script reads back the voice, and the next line checks the texts.
    EXPECT_EQ(Run("game.SetLanguage(1.7) return game.GetCurrentLanguage()"), "kLANG_frFR");
    EXPECT_EQ(tables->TextLanguage(), kLANG_frFR);
    EXPECT_EQ(Run("game.SetLanguage('frFR') return game.GetCurrentLanguage()"), "kLANG_enUS");  // other types: 0
    // The script functions stay callable once the manager is gone and answer nil or an empty list.
    // The pointer is cleared so that nothing here uses the old manager, and TearDown's own Destroy
    // then finds none.
    StringTableManager::Destroy();
    tables = nullptr;
    EXPECT_EQ(Run("return game.GetCurrentLanguage()"), "nil");
    EXPECT_EQ(Run("return game.GetLanguages()"), "");
}

}  // namespace
}  // namespace Yx
