// Tutorial cards over the Flash stand-in: the movie of the template, its
// variables and sound, the pause held in a game of one player and the HUD
// hidden in every game, all released exactly once; the set's text form and
// the script functions.
#include "world/tutorial_cards.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "object/script/script_test_support.h"
#include "resources/rs_ref.h"
#include "support/test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/hud.h"
#include "ui/modal_dialog.h"
#include "ui/ui_services.h"
#include "ui/ui_test_support.h"
#include "world/level_rules.h"

namespace Yx {
namespace tutorial_cards_test {
namespace {

// Keeps the name of each requested cue in order and returns a default handle, so tests can compare
// the names or count them.
class CardAudio final : public AudioManager {
public:
    std::vector<std::string> played;
    SoundHandle PlaySound(const SoundCue& cue) override {
        played.push_back(cue.name.CStr());
        return SoundHandle{};
    }
};

// Counts pause requests and releases. The hooks are lambdas that capture nothing, so they reach
// the counters through this static instead of through the fixture.
struct Holds {
    static Holds& Get() {
        static Holds holds;
        return holds;
    }
    int requests = 0;
    int releases = 0;
};

// A set of two cards on the template Basic and one on a template with no
// movie; string table lines for their codes.
class TutorialCards : public test::ScriptFixtureOn<test::FlashFixture> {
protected:
    // Only Basic and Wide have movies. A card on another template is found in the set but cannot
    // be shown.
    std::vector<test::TestMovie> Movies() const override {
        return {{"UI/Flash/TC_Basic/TC_Basic", test::Description()}, {"UI/Flash/TC_Wide/TC_Wide", test::Description()}};
    }
    std::vector<RsMemFile::Entry> ExtraEntries() const override {
        return {test::StringTableEntry("CARD_TITLE = \"Moving\"; CARD_ONE = \"Walk\"; CARD_TWO = \"Run\";")};
    }
    // Installs the recording audio, the pause hooks and the HUD before the card manager is made,
    // keeping the earlier hooks and HUD so that TearDown can put them back.
    void SetUp() override {
        test::ScriptFixtureOn<test::FlashFixture>::SetUp();
        test::LoadTestStringTable();
        audio = std::make_unique<CardAudio>();
        // The counters are static and outlast a test, so each test has to start them from zero.
        Holds::Get() = Holds();
        UiAppServices app;
        app.requestSessionPause = [] { ++Holds::Get().requests; };
        m_previousApp = SetUiAppServices(app);
        m_previousRelease = ModalDialog::SetReleaseSessionPause([] { ++Holds::Get().releases; });
        m_previousHud = Hud::SetLocal(&hud);
        // The fixture never deletes the cards it creates here; once added they belong to the set.
        auto* move = new TutorialCard;
        move->tutorialCardTemplate = Name::Intern("Basic");
        move->nameLineCode = LineCode("CARD_TITLE");
        move->infoLineCodes.PushBack(LineCode("CARD_ONE"));
        move->infoLineCodes.PushBack(LineCode("CARD_TWO"));
        set.Add(Name::Intern("Move"), move);
        auto* wide = new TutorialCard;
        wide->tutorialCardTemplate = Name::Intern("Wide");
        set.Add(Name::Intern("Wide"), wide);
        // The lookup finds this card but its movie does not exist. That is a different failure
        // from a name the set does not know, which leaves the current card alone.
        auto* missing = new TutorialCard;
        missing->tutorialCardTemplate = Name::Intern("Gone");
        set.Add(Name::Intern("Missing"), missing);
        // A template name with a path step in it, used to check that a card cannot reach a movie
        // outside its own folder.
        auto* escape = new TutorialCard;
        escape->tutorialCardTemplate = Name::Intern("../Basic");
        set.Add(Name::Intern("Escape"), escape);
        // The lookup captures the fixture and reads the set at the time of the call, so the set
        // must live as long as the manager does.
        cards = std::make_unique<TutorialCardManager>([this](const Name& name) { return set.Find(name); });
    }
    void TearDown() override {
        // The manager goes first, while the test's release hook and HUD are still installed. A
        // card still up gives back its holds as the manager ends, and with the hooks already
        // restored those releases would go elsewhere.
        cards.reset();
        Hud::SetLocal(m_previousHud);
        ModalDialog::SetReleaseSessionPause(m_previousRelease);
        SetUiAppServices(m_previousApp);
        audio.reset();
        StringTableManager::Destroy();
        test::ScriptFixtureOn<test::FlashFixture>::TearDown();
    }
    bool Show(const char* name) { return cards->ShowTutorialCard(Name::Intern(name)); }
    // The elements of the movie's "info" array as text.
    static std::vector<std::string> Info(const FlashMovieInstance* movie) {
        std::vector<std::string> texts;
        // A movie without the array gives an empty list. An element that cannot be turned into
        // text is left out, so the result can be shorter than the array.
        const flashkit::Value* info = movie->View()->Get("info");
        for (uint32_t i = 0; info != nullptr && i < info->ArrayCount(); ++i) {
            flashkit::KitString text;
            if (info->Element(i)->AppendText(text))
                texts.emplace_back(text.View());
        }
        return texts;
    }
    // Pause holds and HUD hiders now in force.
    std::pair<int, int> Held() const { return {Holds::Get().requests - Holds::Get().releases, hud.HideCount()}; }

    Hud hud;
    TutorialCardSet set;
    std::unique_ptr<CardAudio> audio;
    std::unique_ptr<TutorialCardManager> cards;
    test::RunningGame game;

private:
    UiAppServices m_previousApp;
    ModalDialog::ReleaseSessionPause m_previousRelease = nullptr;
    Hud* m_previousHud = nullptr;
};

TEST_F(TutorialCards, AShownCardFillsItsMovieHoldsThePauseAndHidesTheHud) {
    // The template name appears twice in the path, once for the folder and once for the movie.
    EXPECT_EQ(TutorialCardManager::MoviePath(Name::Intern("Basic")), String("UI/Flash/TC_Basic/TC_Basic"));
    ASSERT_TRUE(Show("Move"));
    FlashMovieInstance* movie = cards->CurrentMovie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(Text(movie, "_global.template"), "Basic");
    EXPECT_EQ(Text(movie, "cardname"), "Moving");
    EXPECT_EQ(Info(movie), (std::vector<std::string>{"Walk", "Run"}));
    // The fixture sets no cue on the card, so this name is the card's default.
    EXPECT_EQ(audio->played, std::vector<std::string>{"GUI/SinglePlayer/TuteCard"});
    EXPECT_TRUE(cards->IsPaused());
    // One request less no releases, and one hider on the HUD.
    EXPECT_EQ(Held(), std::make_pair(1, 1));
    // The card runs and takes the keys while the game it pauses stands.
    EXPECT_EQ(movie->updateGroup, kFlashGroupFrame);
    EXPECT_TRUE(movie->takesInput);
    EXPECT_EQ(manager->GetInputFocus(), movie);
    EXPECT_EQ(cards->CurrentCardName(), Name::Intern("Move"));
    cards->HideTutorialCard();
    EXPECT_EQ(cards->CurrentMovie(), nullptr);
    EXPECT_EQ(manager->GetInputFocus(), nullptr);
    EXPECT_TRUE(cards->CurrentCardName().IsEmpty());
    EXPECT_EQ(Held(), std::make_pair(0, 0));
}

// A program without a Flash layer shows no card and holds nothing.
TEST_F(TutorialCards, WithoutAFlashLayerNoCardShows) {
    // The layer is taken away after SetUp, so the manager and its cards exist and only the Flash
    // side is absent.
    FlashManager::Shutdown();
    EXPECT_FALSE(Show("Move"));
    EXPECT_EQ(Held(), std::make_pair(0, 0));
    EXPECT_TRUE(audio->played.empty());
}

// Each row: the calls in order, then the holds left (pause, HUD), whether a
// card is up and the sounds played.
TEST_F(TutorialCards, CallSequencesBalanceTheirHolds) {
    struct Case {
        const char* name;
        std::vector<std::string> calls;
        std::pair<int, int> held;
        bool up;
        size_t sounds;
    };
    // Replacing a card leaves (1, 1), not (2, 2), because the first card's holds are given back.
    // UnPause returns the HUD hold along with the pause while the card stays up, and a later hide
    // must not release again, which would give -1. A card whose movie fails plays no sound, so
    // that row counts only the one from Move.
    const std::vector<Case> cases = {
        {"another replaces the first", {"show Move", "show Wide"}, {1, 1}, true, 2},
        {"unpause then hide", {"show Move", "unpause", "hide"}, {0, 0}, false, 1},
        {"unpause keeps the card", {"show Move", "unpause"}, {0, 0}, true, 1},
        {"unpause with no card", {"unpause"}, {0, 0}, false, 0},
        {"a new card pauses again", {"show Move", "unpause", "show Wide"}, {1, 1}, true, 2},
        {"disabled shows nothing", {"disable", "show Move"}, {0, 0}, false, 0},
        {"a failing movie takes the old card down", {"show Move", "show Missing"}, {0, 0}, false, 1},
        {"a template leaving its folder", {"show Escape"}, {0, 0}, false, 0},
        {"an unknown card changes nothing", {"show Move", "show Nothing"}, {1, 1}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix "show " has five characters, so the rest of the call from index 5 is the card
        // name. The result of Show is not checked here; the expected state after the last call
        // covers it.
        for (const std::string& call : c.calls) {
            if (call.rfind("show ", 0) == 0)
                Show(call.substr(5).c_str());
            else if (call == "hide")
                cards->HideTutorialCard();
            else if (call == "unpause")
                cards->UnPause();
            else if (call == "disable")
                cards->SetEnabled(false);
        }
        EXPECT_EQ(Held(), c.held);
        EXPECT_EQ(cards->CurrentMovie() != nullptr, c.up);
        EXPECT_EQ(audio->played.size(), c.sounds);
        // Reset for the next row: everything down and given back.
        cards->HideTutorialCard();
        // All rows share one manager, so a row that disabled it would stop later rows from showing
        // anything.
        cards->SetEnabled(true);
        // The counters are not zeroed between rows, so a hold lost or released twice in one row
        // would carry over into the next. Checking here reports it under the row that caused it.
        EXPECT_EQ(Held(), std::make_pair(0, 0));
        audio->played.clear();
    }
}

TEST_F(TutorialCards, AMultiplayerGameHidesTheHudWithoutPausing) {
    test::SessionDouble twoPlayers(2);
    twoPlayers.SetRunsGame(true);
    GameSession* previous = SetCurrentGameSession(&twoPlayers);
    ASSERT_TRUE(Show("Move"));
    // Reads the raw counter, not Held(), because a request matched by a release would also give a
    // difference of zero. The same goes for the releases below.
    EXPECT_EQ(Holds::Get().requests, 0);
    EXPECT_EQ(hud.HideCount(), 1);
    cards->HideTutorialCard();
    EXPECT_EQ(Holds::Get().releases, 0);
    EXPECT_EQ(hud.HideCount(), 0);
    // The session lives in this function, so the earlier one goes back before it ends.
    SetCurrentGameSession(previous);
}

// The manager's end takes a card up down as a hide would.
TEST_F(TutorialCards, TheRulesEndTakesTheCardDown) {
    ASSERT_TRUE(Show("Move"));
    // Destroys the manager with the card still up. The reset in TearDown then finds nothing left
    // to do.
    cards.reset();
    EXPECT_EQ(Held(), std::make_pair(0, 0));
}

// The script functions act on the current rules' manager; without one, or
// with other argument counts, they do nothing.
TEST_F(TutorialCards, ScriptFunctions) {
    // Rules whose manager can be absent: the pointer starts null, which gives the first script
    // call no manager to act on.
    class Rules final : public LevelRules {
    public:
        TutorialCardManager* GetTutorialCardManager() const override { return cards; }
        TutorialCardManager* cards = nullptr;
    } rules;
    LevelRules* previous = SetLevelRules(&rules);
    ExpectResults({{"game.ShowTutorialCard('Move')", ""}});
    EXPECT_EQ(cards->CurrentMovie(), nullptr);  // no current game's manager
    rules.cards = cards.get();
    // The first call has one argument too many and the second passes a number where a name
    // belongs; neither brings up a card.
    ExpectResults({{"game.ShowTutorialCard('Move', 1) game.ShowTutorialCard(3)", ""}});
    EXPECT_EQ(cards->CurrentMovie(), nullptr);
    // The extra argument makes the second call do nothing, so the card just shown still holds its
    // pause.
    ExpectResults({{"game.ShowTutorialCard('Move') game.TutorialCardUnPause(1)", ""}});
    EXPECT_TRUE(cards->IsPaused());
    ExpectResults({{"game.TutorialCardUnPause()", ""}});
    EXPECT_FALSE(cards->IsPaused());
    ExpectResults({{"game.HideTutorialCard() game.EnableTutorialCards(false) game.ShowTutorialCard('Move')", ""}});
    EXPECT_EQ(cards->CurrentMovie(), nullptr);
    ExpectResults({{"game.EnableTutorialCards(true) game.ShowTutorialCard('Move')", ""}});
    EXPECT_NE(cards->CurrentMovie(), nullptr);
    // By now the scripts have shown two cards: two pause requests less the one release from
    // UnPause leave one. The hide after UnPause released nothing more, and the show made while
    // disabled requested nothing.
    EXPECT_EQ(Held(), std::make_pair(1, 1));
    // The rules object is local to this test, so the global pointer must not keep it.
    SetLevelRules(previous);
}

// The sample card's own movie: Enter takes it down through the game's
// script function while the game it pauses stands (no Game tick).
class SampleCard : public TutorialCards {
protected:
    std::vector<test::TestMovie> Movies() const override {
        std::ifstream in(std::string(YX_DATA_SOURCE_DIR) + "/UI/Movies/TC_Basic.gfx");
        std::stringstream text;
        text << in.rdbuf();
        return {{"UI/Flash/TC_Basic/TC_Basic", text.str()}};
    }
};

TEST_F(SampleCard, EnterTakesTheCardDownWhileTheGameIsPaused) {
    // The movies' calls run in the game's script state.
    FlashManager::Shutdown();
    // Only the Flash manager is made anew, this time on the fixture's Lua state. The card manager
    // from SetUp stays in use and shows its card through the new layer.
    manager = FlashManager::Create(L);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->InitKit());
    class Rules final : public LevelRules {
    public:
        TutorialCardManager* GetTutorialCardManager() const override { return cards; }
        TutorialCardManager* cards = nullptr;
    } rules;
    rules.cards = cards.get();
    LevelRules* previous = SetLevelRules(&rules);
    ASSERT_TRUE(Show("Move"));
    // A frame without input comes first, to show that the card does not come down by itself.
    Frame(false);
    EXPECT_NE(cards->CurrentMovie(), nullptr);
    // 13 is the key code of Enter. The next frame lets the movie react and call the script
    // function that hides the card.
    manager->PostKey(true, 13, 0);
    Frame(false);
    EXPECT_EQ(cards->CurrentMovie(), nullptr);
    EXPECT_EQ(Held(), std::make_pair(0, 0));
    SetLevelRules(previous);
}

TEST_F(TutorialCards, TheSetReadsFromTextAndOwnsItsCards) {
    // Two entries: Move with one info line and no sound cue, and Empty, whose value "@" stands for
    // no object.
    const std::string text =
        "TutorialCardSet { TutorialCards = { Move = TutorialCard { CardName = Move; TutorialCardTemplate = Basic; "
        "NameLineCode = CARD_TITLE; InfoLineCodes = [CARD_ONE]; }; Empty = @; }; }";
    ASSERT_NE(AddFile("cards.pack", {{"Tutorial/Cards", &TutorialCardSet::StaticRsDescriptor(),
                                      test::MungedRecord(text)}}),
              nullptr);
    const TutorialCardSet* read = RsRef<TutorialCardSet>::Resolve("Tutorial/Cards").Get();
    ASSERT_NE(read, nullptr);
    const TutorialCard* move = read->Find(Name::Intern("Move"));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->tutorialCardTemplate, Name::Intern("Basic"));
    EXPECT_EQ(move->infoLineCodes.Count(), 1u);
    // The text gives no cue, so reading leaves the default in place.
    EXPECT_EQ(move->cardSoundCue.name, Name::Intern("GUI/SinglePlayer/TuteCard"));
    // An entry without a card gives null, so callers need only one check for it.
    EXPECT_EQ(read->Find(Name::Intern("Empty")), nullptr);
}

}  // namespace
}  // namespace tutorial_cards_test
}  // namespace Yx
