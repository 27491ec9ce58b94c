// The mission HUD's movies and element writers over a fake game view, with
// the sample data's movie descriptions: what each update writes, and that
// every written variable is one the movie declares.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "object/script/script_test_support.h"
#include "platform/flash/movie_view.h"
#include "profile/game_profile.h"
#include "ui/flash/flash_fixture.h"
#include "ui/hud_game_view.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/oxil_hud.h"
#include "ui/ui_services.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

// Reads the whole description into a string. A file that can't be opened gives an empty string and
// no error here, so a wrong path shows up only later, in the tests that use the movie.
std::string SampleMovie(const char* file) {
    std::ifstream in(std::string(YX_UI_TEST_DIR) + "/../../data/UI/Movies/" + file + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A full game as plain values the test changes between updates.
class FakeView : public HudGameView {
public:
    bool HasMech(const Entity&) const override { return true; }
    bool WeaponSlot(const Entity&, int32_t slot, HudWeaponSlot& out) const override {
        // Slot numbers start at kFirstWeaponSlot while the array starts at 0. The index is not
        // checked, so a slot outside the HUD's range would read past the array.
        out = weapons[slot - kFirstWeaponSlot];
        return true;
    }
    bool EmplacementSlot(const Entity&, int32_t index, HudEmplacementSlot& out) const override {
        out = emplacements[index];
        return true;
    }
    bool Health(const Entity&, float& h, float& m) const override {
        h = health;
        m = maxHealth;
        return true;
    }
    bool Scrap(const Entity&, float& s, int32_t& active) const override {
        s = scrap;
        active = 1;
        return true;
    }
    bool PlayerView(const Entity&, vec3& p, vec3& f) const override {
        p = position;
        f = vec3(0.0f, 0.0f, 1.0f);
        return true;
    }
    bool Rules(HudRulesInfo& out) const override {
        out = rules;
        return true;
    }
    bool Headquarters(int32_t index, HudHeadquarters& out) const override {
        // There is room for three, so rules.headquartersCount must not be set above 3 if the HUD
        // asks for each index below it.
        out = hqs[index];
        return true;
    }
    bool NeedleTarget(vec3& out) const override {
        out = needleTarget;
        return true;
    }
    int32_t PlayerCount() const override { return players; }
    int32_t LocalPlayerIndex() const override { return 0; }
    // Any index gets a living player at 50 of 100 health, 10 units further along x than the one
    // before. Raising the players field is therefore enough to make someone join.
    bool Player(int32_t index, HudPlayer& out) const override {
        out.present = true;
        out.hasEntity = true;
        out.position = vec3(float(index) * 10.0f, 0.0f, 10.0f);
        out.hasHealth = true;
        out.health = 50.0f;
        out.maxHealth = 100.0f;
        return true;
    }
    bool StagePosition(const Entity&, const vec3&, vec2& out) const override {
        out = vec2(100.0f, 200.0f);
        return true;
    }

    HudWeaponSlot weapons[kWeaponSlotCount];
    HudEmplacementSlot emplacements[kEmplacementSlotCount];
    // The fraction is deliberate input for the rounding check: 75.5 must reach the movie as 75.
    float health = 75.5f;
    float maxHealth = 100.0f;
    float scrap = 12.0f;
    vec3 position{0.0f, 0.0f, 0.0f};
    HudRulesInfo rules;
    HudHeadquarters hqs[3];
    vec3 needleTarget{0.0f, 0.0f, 10.0f};
    int32_t players = 2;
};

// A point in direction degrees (0 ahead along +z, clockwise in x).
vec3 Toward(float degrees) {
    const float r = degrees * 3.14159265f / 180.0f;
    return vec3(std::sin(r) * 10.0f, 0.0f, std::cos(r) * 10.0f);
}

bool g_hudRulesRunning = true;
// Read through a lambda at each call, so a test can pause the game between two updates. It
// outlives the fixture, which is why TearDown sets it back.
bool g_hudGamePaused = false;

// Builds a HUD whose surroundings are all replaceable: the game view, the mission rules query and
// the app services. Each setter returns what was installed before, and TearDown puts that back, so
// that no later test is left with a pointer into a destroyed fixture.
class OxilHudMovies : public test::ScriptFixtureOn<test::FlashFixture> {
protected:
    std::vector<test::TestMovie> Movies() const override {
        std::vector<test::TestMovie> movies;
        for (const char* name : {"HUD", "Subtitles", "TextChat", "HUDAnnotations", "HUD3DSpace", "PauseMenu",
                                 "Leaderboards", "Challenges", "CreditsStart", "Options", "HowToPlay", "Controls"}) {
            const std::string folder = name;
            // Folder and file share the name, so "HUD" is registered as "UI/Flash/HUD/HUD" with
            // the text of HUD.gfx.
            movies.push_back({"UI/Flash/" + folder + "/" + folder, SampleMovie(name)});
        }
        return movies;
    }
    void SetUp() override {
        test::ScriptFixtureOn<test::FlashFixture>::SetUp();
        for (int32_t i = 0; i < HudGameView::kWeaponSlotCount; ++i) {
            view.weapons[i].inLoadout = true;
            view.weapons[i].hasWeapon = true;
            // Icons differ by slot, so a value written to the wrong array element is noticed: slot
            // index 1 must show icon 2.
            view.weapons[i].icon = i + 1;
            // Classes repeat as 1, 2, 3, 1, 2, 3 and so on. The duplicates let a test check that
            // the list of equipped types holds each class once.
            view.weapons[i].weaponClass = 1 + i % 3;
            view.weapons[i].ammo = 10;
        }
        view.rules.headquartersCount = 3;
        for (HudHeadquarters& hq : view.hqs)
            hq = {true, 80.0f, 100.0f};
        m_previousView = SetHudGameView(&view);
        m_previousRules = OxilHud::SetMissionRulesQuery([] { return g_hudRulesRunning; });
        UiAppServices app;
        app.isGamePaused = [] { return g_hudGamePaused; };
        m_previousApp = SetUiAppServices(app);
        // The view, rules query and services are in place before the HUD is made, so it can't pick
        // up the previous ones.
        owner = entities.Make("Mech");
        hud = std::make_unique<OxilHud>(owner);
    }
    void TearDown() override {
        // The HUD goes first, while the view, the services and the entities it was given still
        // exist; the Flash fixture below them is torn down last.
        hud.reset();
        // The menu is one shared object, so a screen requested by one test would otherwise still
        // be requested in the next.
        MainMenu::ResetState();
        SetUiAppServices(m_previousApp);
        OxilHud::SetMissionRulesQuery(m_previousRules);
        SetHudGameView(m_previousView);
        g_hudGamePaused = false;
        test::ScriptFixtureOn<test::FlashFixture>::TearDown();
    }
    double HudNumber(const char* path) const { return Number(hud->HudMovie(), path); }
    // An array element of the HUD movie: its number (NaN without one) or
    // its truth.
    const flashkit::Value* Element(const char* path, uint32_t index) const {
        const flashkit::Value* array = hud->HudMovie()->View()->Get(path);
        // Gives null both for a missing variable and for one that is not an array, which the
        // callers below turn into NaN or a failed assertion.
        return array != nullptr && array->GetKind() == flashkit::Value::Kind::kArray ? array->Element(index) : nullptr;
    }
    double HudElement(const char* path, uint32_t index) const {
        const flashkit::Value* value = Element(path, index);
        return value != nullptr && value->GetKind() == flashkit::Value::Kind::kNumber ? value->NumberValue() : NAN;
    }
    // Counts the writes of a single update as the difference of a running total. Writes made by
    // setters before the call are in the starting total and so are left out.
    uint64_t WritesOf(float dt = FlashManager::kStep) {
        const uint64_t before = hud->WriteCount();
        hud->Update(dt);
        return hud->WriteCount() - before;
    }

    test::TestEntities entities;
    FakeView view;
    Entity* owner = nullptr;
    std::unique_ptr<OxilHud> hud;
    HudGameView* m_previousView = nullptr;
    OxilHud::MissionRulesQuery m_previousRules = nullptr;
    UiAppServices m_previousApp;
};

TEST_F(OxilHudMovies, TheFirstUpdateWritesEveryElementThenOnlyChanges) {
    const uint64_t first = WritesOf();
    ASSERT_NE(hud->HudMovie(), nullptr);
    EXPECT_EQ(HudNumber("g_CurrentHealth"), 75.0);  // rounded down
    EXPECT_EQ(HudNumber("g_MaxHealth"), 100.0);
    EXPECT_EQ(HudNumber("g_ScrapCount"), 12.0);
    EXPECT_EQ(Number(hud->SpaceMovie(), "g_ScrapCount"), 12.0);
    EXPECT_EQ(HudElement("g_RTAmmo", 2), 10.0);
    EXPECT_EQ(HudElement("g_LBIcons", 1), 2.0);
    EXPECT_EQ(HudElement("g_WeaponGroupSizeArray", 3), 3.0);
    // Ascending index 2 holds the second distinct class, not the class of the weapon in slot 2,
    // which would be 3.
    EXPECT_EQ(HudElement("g_EquippedWeaponTypeArray", 2), 2.0);  // classes 1-3 listed once each
    EXPECT_EQ(HudNumber("g_NumHQs"), 3.0);
    EXPECT_EQ(HudElement("g_HQHealthArray", 2), 80.0);

    // The view has not changed, so what remains is the cost of an idle update. The tests below
    // compare against this measured number rather than a fixed one.
    const uint64_t steady = WritesOf();
    EXPECT_LT(steady, first / 2);
    // One change costs one more write than the steady state.
    view.health = 40.0f;
    EXPECT_EQ(WritesOf(), steady + 1);
    EXPECT_EQ(HudNumber("g_CurrentHealth"), 40.0);
    // Back to the idle cost: the new health is remembered once written and is not sent again.
    EXPECT_EQ(WritesOf(), steady);
    // Enabling again forces a full refresh.
    hud->SetEnabled(true);
    // The view is the same as before, so the extra writes can come only from the refresh. The
    // margin of 40 keeps a handful of changed values from passing as one.
    EXPECT_GT(WritesOf(), steady + 40);
}

TEST_F(OxilHudMovies, ShowComponentHidesWhatItNames) {
    struct Case {
        int32_t component;
        bool shown[5];
        bool reticle;
    };
    // Each row gives the component number to hide, the five expected elements of
    // g_ShowComponentArray and whether the reticle stays. Numbers that name no component must
    // leave everything shown.
    const Case cases[] = {
        {5, {false, false, false, false, false}, false},  // all and the reticle
        {2, {true, true, false, true, true}, true},       // the headquarters only
        {6, {true, true, true, true, true}, true},        // no such component
        {-1, {true, true, true, true, true}, true},
    };
    for (const Case& c : cases) {
        // Shows everything again before each case, as hiding adds up and a row would otherwise
        // inherit what the row before it hid.
        hud->ShowComponent(kHCT_All, true);
        hud->Update(FlashManager::kStep);
        // Goes through the script binding rather than the method, so the passing of the number and
        // the flag is tested too.
        Run("hud.ShowComponent(" + std::to_string(c.component) + ", false)");
        hud->Update(FlashManager::kStep);
        for (int32_t i = 0; i < 5; ++i) {
            const flashkit::Value* value = Element("g_ShowComponentArray", uint32_t(i));
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->BoolValue(), c.shown[i]) << c.component << " element " << i;
        }
        EXPECT_EQ(hud->State().reticleShown, c.reticle) << c.component;
    }
}

// Covers the shares written to the movie as percentages, with each kind of zero total. A total of
// 0 must give a definite number and not a division result: 100 for a reload, 0 for a health bar.
TEST_F(OxilHudMovies, WeaponsHeadquartersAndZeroDivisors) {
    // 45 of 90 ticks left is half a reload, written as 50. A weapon that is not reloading reads
    // 100, so the number stands for the finished part, not the remaining one.
    view.weapons[0].reloadTicksLeft = 45;  // left group
    view.weapons[0].reloadTicksTotal = 90;
    view.weapons[1].reloadTicksLeft = 10;  // a reload time of 0
    view.weapons[1].reloadTicksTotal = 0;
    // Its health still says 80 of 100, so the 0 expected below must come from the missing
    // presence. The count stays 3, which keeps the other headquarters at their own elements.
    view.hqs[1].present = false;  // destroyed
    view.hqs[2].maxHealth = 0.0f;
    view.rules.bossHealthSum = 50.0f;
    view.rules.bossHealthTotal = 0.0f;
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(HudElement("g_LBReload", 0), 50.0);
    EXPECT_EQ(HudElement("g_LBReload", 1), 100.0);
    EXPECT_EQ(HudElement("g_LBReload", 2), 100.0);  // not reloading
    EXPECT_EQ(HudNumber("g_NumHQs"), 3.0);
    EXPECT_EQ(HudElement("g_HQHealthArray", 0), 80.0);
    EXPECT_EQ(HudElement("g_HQHealthArray", 1), 0.0);
    EXPECT_EQ(HudElement("g_HQHealthArray", 2), 0.0);
    EXPECT_EQ(HudNumber("g_BossHealth"), 0.0);

    // Two right-hand weapons dry-fire in one update: one write of the
    // right flag, none of the left; nothing in the game view changes.
    const flashkit::Value* left = hud->HudMovie()->View()->Get("g_bDryFireLeft");
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->BoolValue());
    const uint64_t steady = WritesOf();
    // Both counters belong to weapons of the right group and rise by different amounts. That a
    // counter changed is what matters, so 1 and 4 together still cost one write of the shared
    // flag.
    view.weapons[7].dryFireCount = 1;
    view.weapons[10].dryFireCount = 4;
    EXPECT_EQ(WritesOf(), steady + 1);
    EXPECT_TRUE(hud->HudMovie()->View()->Get("g_bDryFireRight")->BoolValue());
    EXPECT_FALSE(hud->HudMovie()->View()->Get("g_bDryFireLeft")->BoolValue());
    // The counters are the same as in the last update, so an old dry fire is not reported a second
    // time.
    EXPECT_EQ(WritesOf(), steady);
}

TEST_F(OxilHudMovies, TheNeedleTurnsTheShortWayAndSpinsWhileJammed) {
    // The compass angle is 180 minus the direction, wrapped to 0-360: direction 190 gives -10,
    // which is 350, and a target straight ahead gives 180.
    view.needleTarget = Toward(190.0f);  // the compass angle 350
    // The needle eases towards its target over many steps, so it gets 300 of them to settle before
    // the angle is compared.
    for (int i = 0; i < 300; ++i)
        hud->Update(FlashManager::kStep);
    EXPECT_NEAR(hud->NeedleAngle(), 350.0f, 0.5f);
    view.needleTarget = Toward(170.0f);  // 10: through 0, not 180
    for (int i = 0; i < 5; ++i) {
        hud->Update(FlashManager::kStep);
        const float angle = hud->NeedleAngle();
        // From 350 to 10 the short way is 20 degrees across 0, so the angle stays near 0. Going
        // the long way round would pass through 180 and fall between the two bounds.
        EXPECT_TRUE(angle > 330.0f || angle < 30.0f) << angle;
    }
    hud->SetNeedleJammed(true);
    const float before = hud->NeedleAngle();
    hud->Update(0.1f);
    // Adding 360 before the remainder keeps the difference positive when the spin crosses 0: from
    // 350 to 69.3 is -280.7, which becomes 79.3.
    EXPECT_NEAR(std::fmod(hud->NeedleAngle() - before + 360.0f, 360.0f), 79.3f, 0.01f);
    EXPECT_EQ(HudNumber("g_TargetAngle"), double(hud->NeedleAngle()));

    float angle = 0.0f;
    EXPECT_TRUE(HUDAngleTo(vec3(0, 0, 0), vec3(0, 0, 1), vec3(0, 0, 5), angle));
    // The target's distance plays no part: 5 units straight ahead gives the same 180 as any other
    // point ahead would.
    EXPECT_FLOAT_EQ(angle, 180.0f);
    // A position or a facing that is not finite is refused with false, so the caller has to check
    // the result before it uses the angle.
    EXPECT_FALSE(HUDAngleTo(vec3(NAN, 0, 0), vec3(0, 0, 1), vec3(0, 0, 5), angle));
    EXPECT_FALSE(HUDAngleTo(vec3(0, 0, 0), vec3(0, INFINITY, 1), vec3(0, 0, 5), angle));
    // A player position that is not finite writes no angle.
    view.position = vec3(NAN, 0.0f, 0.0f);
    hud->SetNeedleJammed(false);
    // Forces a full refresh in the next update. Without it, an unchanged angle could also mean
    // that the HUD had just found nothing new to write.
    hud->SetEnabled(true);
    const double written = HudNumber("g_TargetAngle");
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(HudNumber("g_TargetAngle"), written);
}

TEST_F(OxilHudMovies, EventMarkersAreEightAndAFreedOneWritesTypeZeroOnce) {
    for (int32_t i = 0; i < OxilHudState::kStatusSlotCount; ++i)
        EXPECT_EQ(hud->AddStatusSlot(Toward(float(i) * 40.0f)), i);
    // All slots are taken, so one more marker is refused with -1 and replaces none of the existing
    // ones.
    EXPECT_EQ(hud->AddStatusSlot(vec3(1.0f, 0.0f, 0.0f)), -1);
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(HudElement("g_EventTypeArray", 7), 3.0);
    // Frees a slot in the middle, so the markers after it have to keep their own numbers and array
    // elements.
    hud->ClearStatusSlot(3);
    const uint64_t before = hud->WriteCount();
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(HudElement("g_EventTypeArray", 3), 0.0);
    const double angle = HudElement("g_EventAngleArray", 3);
    view.position = vec3(5.0f, 0.0f, -5.0f);  // every angle moves
    // Nothing was written since the last update, so this is that update's cost alone, including
    // the single write of type 0 for the freed slot.
    const uint64_t steady = hud->WriteCount() - before;
    // Taken from the last update's cost: one less for the type 0 that is not repeated, seven more
    // for the angles of the remaining markers and one more for the needle, so steady + 7 in all.
    EXPECT_EQ(WritesOf(), steady - 1 + 7 + 1);  // no type 0 again; 7 marker angles and the needle
    // The freed slot's angle keeps its old value although the player moved; with type 0 written,
    // its angle is no longer kept up to date.
    EXPECT_EQ(HudElement("g_EventAngleArray", 3), angle);
}

// A player who joins later gets a teammate entry; the local player has
// none written.
TEST_F(OxilHudMovies, TeammatesGrowWithTheSessionsPlayers) {
    hud->Update(FlashManager::kStep);
    // The count includes the local player at index 0, so two players mean one teammate with
    // written values.
    EXPECT_EQ(hud->PeerCount(), 2);
    EXPECT_EQ(HudElement("g_PeerHealthArray", 1), 50.0);
    view.players = 4;
    // No call announces the new players; the update itself reads the count from the view and adds
    // the missing entries.
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(hud->PeerCount(), 4);
    EXPECT_EQ(HudElement("g_PeerHealthArray", 3), 50.0);
    // NaN is this helper's answer for an element without a number, so it shows that nothing was
    // written for the local player.
    EXPECT_TRUE(std::isnan(HudElement("g_PeerHealthArray", 0)));
}

TEST_F(OxilHudMovies, ScriptsTextChatAndToggling) {
    hud->Update(FlashManager::kStep);
    Run("hud.SetMissionObjectiveText('NO_SUCH_CODE') hud.ShowMissionObjective()");
    // Without an argument the objective is shown for the default 5 seconds; an explicit 0 in the
    // next call empties it instead.
    EXPECT_EQ(HudNumber("g_ObjectiveDuration"), 5.0);
    Run("hud.ShowMissionObjective(0)");
    EXPECT_EQ(HudNumber("g_ObjectiveDuration"), 0.0);
    EXPECT_EQ(Text(hud->HudMovie(), "g_MissionObjective"), "");
    Run("hud.ShowMissionObjective(1, 2)");  // wrong count: nothing
    EXPECT_EQ(HudNumber("g_ObjectiveDuration"), 0.0);

    hud->SetTextChatMode(true);
    EXPECT_EQ(Text(hud->TextChatMovie(), "g_bsChatMode"), "true");
    // The chat movie has to hold the input focus while typing, or the keys would go elsewhere.
    EXPECT_EQ(manager->GetInputFocus(), hud->TextChatMovie());
    hud->SetTextChatMode(false);
    EXPECT_EQ(Text(hud->TextChatMovie(), "g_bsChatMode"), "false");
    // The mode travels as the words "true" and "false" in a string. Writing a truth value instead
    // would change the variable's kind, which this line catches.
    EXPECT_EQ(hud->TextChatMovie()->View()->Get("g_bsChatMode")->GetKind(), flashkit::Value::Kind::kString);
    // A peer's long text is cut.
    EXPECT_TRUE(hud->AddTextChatMessage(WString(u"Pilot"), WString(std::u16string(500, u'x').c_str())));
    // The name's 5 characters, 2 characters between name and message, and the message cut to the
    // limit. The limit thus applies to the message alone, not to the whole line.
    EXPECT_EQ(Text(hud->TextChatMovie(), "g_TextChatMessage").size(), 5u + 2u + OxilHud::kMaxChatText);

    // Toggled back on while paused: the pause menu, unless the pilot
    // selection is up.
    g_hudGamePaused = true;
    for (bool selection : {false, true}) {
        // Clears the request of the pass before, so that the second pass can show that no screen
        // was requested at all.
        MainMenu::ResetState();
        hud->ShowPilotSelection(selection);
        hud->Toggle();
        hud->Update(FlashManager::kStep);
        EXPECT_FALSE(hud->State().enabled);
        hud->Toggle();
        hud->Update(FlashManager::kStep);
        EXPECT_TRUE(hud->State().enabled);
        // The first toggle only turns the HUD off. The request comes with the second one, and with
        // the pilot selection up it must stay at 0.
        EXPECT_EQ(MainMenu::Get().RequestedScreen(), selection ? 0 : 1) << selection;
    }
}

// A hider (a tutorial card) takes the HUD's movie off the screen at once
// (the game it pauses gives the HUD no update) until the last one is gone;
// enabling the HUD under a hider keeps it off.
TEST_F(OxilHudMovies, HidersTakeTheMovieOffTheScreen) {
    hud->Update(FlashManager::kStep);
    ASSERT_NE(hud->HudMovie(), nullptr);
    EXPECT_TRUE(hud->HudMovie()->requestedVisible);
    hud->AddHider();
    // Hiders are counted, so two added and one removed still leave the movie hidden.
    hud->AddHider();
    EXPECT_FALSE(hud->HudMovie()->requestedVisible);
    hud->RemoveHider();
    hud->SetEnabled(true);
    EXPECT_FALSE(hud->HudMovie()->requestedVisible);
    hud->RemoveHider();
    EXPECT_TRUE(hud->HudMovie()->requestedVisible);
    hud->SetEnabled(false);
    // Adding and removing a hider on a disabled HUD must not turn it on: the movie is visible only
    // if the HUD is enabled and no hider is left.
    hud->AddHider();
    hud->RemoveHider();
    EXPECT_FALSE(hud->HudMovie()->requestedVisible);
}

// Every writer and every menu screen: nothing written that a movie does
// not declare.
TEST_F(OxilHudMovies, TheCodeWritesOnlyWhatTheMoviesDeclare) {
    test::OnePadPlayer pad;
    hud->SetState(2);
    hud->AddStatusSlot(Toward(30.0f));
    hud->SetAssistTarget(owner, vec3(0.0f, 1.0f, 0.0f));
    hud->SetMiniGamePrompt(3, true, false);
    hud->SetDownedShown(true, true);
    hud->AddEarnedXP(5);
    hud->SetSubtitle("*NO_SUCH_CODE", 2.0f);
    hud->Icons().AddIcon(owner, Name(), "loot_drop", "default", WString(u" "), vec3(0.0f, 0.0f, 0.0f), nullptr);
    // The first update creates the movies and the second runs with them present. The setters after
    // this loop then act on existing movies, while those before it had their values stored first.
    for (int i = 0; i < 2; ++i)
        hud->Update(FlashManager::kStep);
    hud->SetMissionObjective(-1, 3.0f);
    hud->SetMissionTimer(30.0f, false);
    hud->SetWave(2, 5, true);
    hud->SetWaveComplete();
    hud->ShowBossMeter(true);
    hud->ShowLootGet(4);
    hud->ShowReticleDamage();
    hud->AddTextChatMessage(WString(u"A"), WString(u"b"));
    hud->SetLocalTextChatMessage(WString(u"c"));
    hud->SetTextChatMode(true);

    MainMenu& menu = MainMenu::Get();
    menu.RequestPauseMenu();
    menu.Update();
    menu.Refresh();
    menu.SetMenuIgnoreB();
    // These pointers are checked after the loop over the screens, which relies on the pause menu's
    // movie staying alive, merely hidden, while another screen is open.
    std::vector<FlashMovieInstance*> movies = {hud->HudMovie(),         hud->SubtitlesMovie(), hud->TextChatMovie(),
                                               hud->AnnotationsMovie(), hud->SpaceMovie(),     menu.PauseMenuMovie()};
    // Steps through the screen numbers, so a screen added after kLastScreen is not covered until
    // that constant moves.
    for (int32_t screen = MainMenu::kChallengesScreen; screen <= MainMenu::kLastScreen; ++screen) {
        menu.RequestScreen(screen);
        menu.Update();
        ASSERT_NE(menu.ScreenMovie(), nullptr) << screen;
        menu.ShowRewardImage(-1, 0, false);
        Frame();
        // Checked inside the loop because the next request replaces this screen's movie and its
        // record of undeclared writes.
        EXPECT_TRUE(menu.ScreenMovie()->View()->UndeclaredWrites().IsEmpty()) << screen;
    }
    Frame();
    for (FlashMovieInstance* movie : movies) {
        ASSERT_NE(movie, nullptr);
        const auto& undeclared = movie->View()->UndeclaredWrites();
        EXPECT_TRUE(undeclared.IsEmpty())
            << movie->fileName.CStr() << ": " << (undeclared.IsEmpty() ? "" : std::string(undeclared[0].View()));
    }
}

// ---- The pause menu.

struct ProfileDouble : GameProfile {
    // Counts the save instead of passing it on, so the tests can tell that closing the options
    // asked for one.
    void SaveOptions() override { ++saves; }
    int saves = 0;
};

// One shared object, since the hooks are lambdas without captures and can't reach the fixture.
// Assigning a fresh MenuCalls sets all counters back and logs the user off.
struct MenuCalls {
    static MenuCalls& Get() {
        static MenuCalls calls;
        return calls;
    }
    int restarts = 0;
    int resets = 0;
    int quits = 0;
    bool loggedOn = false;
};

// Adds what the menu reaches outside the HUD: its hooks, the local profile and the game's dialog.
// Quits and restarts are merely counted, so the test process carries on after a confirmed quit.
class PauseMenu : public OxilHudMovies {
protected:
    void SetUp() override {
        OxilHudMovies::SetUp();
        MenuCalls::Get() = MenuCalls();
        MainMenu::Hooks hooks;
        hooks.setRestartRequested = [] { ++MenuCalls::Get().restarts; };
        hooks.resetSessions = [] { ++MenuCalls::Get().resets; };
        hooks.requestAppQuit = [] { ++MenuCalls::Get().quits; };
        hooks.isLoggedOn = [] { return MenuCalls::Get().loggedOn; };
        m_previousHooks = MainMenu::SetHooks(hooks);
        m_previousProfile = GameProfile::SetLocal(&profile);
        m_previousDialog = ModalDialog::SetGameDialog(&dialog);
    }
    void TearDown() override {
        // Drops questions a test left unanswered before the dialog stops being the game's.
        dialog.Clear();
        ModalDialog::SetGameDialog(m_previousDialog);
        GameProfile::SetLocal(m_previousProfile);
        MainMenu::SetHooks(m_previousHooks);
        OxilHudMovies::TearDown();
    }
    MainMenu& menu = MainMenu::Get();
    test::OnePadPlayer pad;
    ProfileDouble profile;
    ModalDialog dialog;
    MainMenu::Hooks m_previousHooks;
    GameProfile* m_previousProfile = nullptr;
    ModalDialog* m_previousDialog = nullptr;
};

TEST_F(PauseMenu, OptionsOpenOverThePauseMenuAndCloseWithTheSave) {
    // Options open only on top of an open menu. The request is dropped, not kept for later, as the
    // update right after it shows.
    Run("hud.ShowOptions(true)");  // no menu open: nothing
    menu.Update();
    EXPECT_EQ(menu.Screen(), 0);
    hud->ShowMainMenu(true);
    menu.Update();
    ASSERT_NE(menu.PauseMenuMovie(), nullptr);
    // Opening the menu takes one input block from the player; the count must be back at 0 after
    // closing, or the player could not control the game.
    EXPECT_EQ(pad.BlockCount(), 1);
    Run("hud.ShowOptions(true)");
    menu.Update();
    EXPECT_EQ(menu.Screen(), MainMenu::kOptionsScreen);
    ASSERT_NE(menu.ScreenMovie(), nullptr);
    // The pause menu's movie is hidden but kept, so returning from the options only has to show it
    // again.
    EXPECT_FALSE(menu.PauseMenuMovie()->requestedVisible);
    EXPECT_TRUE(menu.ScreenMovie()->View()->Get("g_bMainMenu")->BoolValue());
    EXPECT_EQ(manager->GetInputFocus(), menu.ScreenMovie());
    Run("hud.ShowOptions(false)");
    menu.Update();
    EXPECT_EQ(menu.Screen(), MainMenu::kPauseMenuScreen);
    EXPECT_EQ(menu.ScreenMovie(), nullptr);
    EXPECT_TRUE(menu.PauseMenuMovie()->requestedVisible);
    Run("hud.ShowOptions(true)");
    menu.Update();
    hud->ShowMainMenu(false);  // closing from the options saves them
    menu.Update();
    EXPECT_GE(profile.saves, 1);
    EXPECT_EQ(menu.Screen(), 0);
    EXPECT_EQ(menu.PauseMenuMovie(), nullptr);
    EXPECT_EQ(pad.BlockCount(), 0);  // the input block given back once
    menu.Update();
    EXPECT_EQ(pad.BlockCount(), 0);
    EXPECT_FALSE(menu.RequestScreen(8));  // outside 0-7: refused
    EXPECT_FALSE(menu.RequestScreen(-1));
    EXPECT_EQ(menu.RequestedScreen(), 0);
}

TEST_F(PauseMenu, ConfirmedQuitsRunInTheNextUpdate) {
    struct Case {
        const char* confirm;
        int restarts, resets, quits;
    };
    const Case cases[] = {
        {"hud.ConfirmMissionQuit()", 1, 0, 0},
        {"hud.ConfirmSessionQuit()", 0, 1, 0},  // no network session: the manager resets
        {"hud.ConfirmAppQuit()", 0, 0, 1},
    };
    hud->ShowMainMenu(true);
    menu.Update();
    for (const Case& c : cases) {
        MenuCalls::Get() = MenuCalls();
        // Set to false so that the true expected after the action must have been set by the action
        // itself.
        menu.SetRegimentCheck(false);
        Run(c.confirm);
        Run(c.confirm);  // a key and its pad button in one update: asked once
        ASSERT_TRUE(dialog.IsActive());
        dialog.Answer(1);
        // The confirmation was requested twice but a single answer empties the queue, which proves
        // that the second request added no entry.
        EXPECT_FALSE(dialog.IsActive());
        EXPECT_NE(menu.PendingAction(), 0);
        // The answer only records a pending action. The hooks run in the next Update, so nothing
        // is torn down from inside the dialog's callback.
        EXPECT_EQ(MenuCalls::Get().restarts + MenuCalls::Get().resets + MenuCalls::Get().quits, 0);
        menu.Update();
        EXPECT_EQ(MenuCalls::Get().restarts, c.restarts) << c.confirm;
        EXPECT_EQ(MenuCalls::Get().resets, c.resets) << c.confirm;
        EXPECT_EQ(MenuCalls::Get().quits, c.quits) << c.confirm;
        EXPECT_TRUE(menu.RegimentCheck());
        EXPECT_EQ(menu.PendingAction(), 0);
    }
    // Answered no: nothing; BackToGame cancels an action not yet run.
    Run("hud.ConfirmAppQuit()");
    dialog.Answer(0);
    EXPECT_EQ(menu.PendingAction(), 0);
    Run("hud.AppQuit() hud.BackToGame()");
    menu.Update();
    // The 1 is left over from the last case of the table, as the counters are not reset after the
    // loop. A 2 would mean that BackToGame failed to cancel the quit.
    EXPECT_EQ(MenuCalls::Get().quits, 1);

    // A game without a gateway (the lobby) quit from the menu: its end is
    // pending, reported at the session's next tick as a gateway's end is.
    test::RunningGame game;
    Run("hud.ConfirmSessionQuit()");
    dialog.Answer(1);
    menu.Update();
    EXPECT_TRUE(game.session.EndPending());
    EXPECT_FALSE(game.session.QuitRequested());
}

TEST_F(PauseMenu, LeaderboardsNeedALoggedOnUser) {
    test::RunningGame game;  // the local HUD answers in a game
    hud->ShowMainMenu(true);
    menu.Update();
    Run("hud.ShowLeaderboards(true, 3)");
    menu.Update();
    EXPECT_EQ(menu.Screen(), MainMenu::kPauseMenuScreen);
    // The refused request falls back to the pause menu, so it does not open the leaderboards
    // later, once the user logs on.
    EXPECT_EQ(menu.RequestedScreen(), MainMenu::kPauseMenuScreen);
    ASSERT_NE(hud->Dialog(), nullptr);
    EXPECT_TRUE(hud->Dialog()->IsActive());
    // The selection is stored even though the screen was refused. Leaving the argument out, as the
    // call further down does, sets it back to 0.
    EXPECT_EQ(Run("return hud.GetLeaderboardSelection()"), "3");
    MenuCalls::Get().loggedOn = true;
    Run("hud.ShowLeaderboards(true)");
    menu.Update();
    EXPECT_EQ(menu.Screen(), MainMenu::kLeaderboardsScreen);
    EXPECT_NE(menu.ScreenMovie(), nullptr);
    EXPECT_EQ(Run("return hud.GetLeaderboardSelection()"), "0");
    hud->Dialog()->Clear();
}

TEST_F(PauseMenu, RewardImagesAndTheVersionText) {
    hud->ShowMainMenu(true);
    menu.Update();
    Run("hud.ShowChallenges(true)");
    menu.Update();
    FlashMovieInstance* screen = menu.ScreenMovie();
    ASSERT_NE(screen, nullptr);
    Run("hud.ShowRewardImage(false, 3, -1)");  // the empty item (no such texture here)
    Run("hud.ShowRewardImage(false, 12, 0)");  // no such row: released
    // ReleaseImage returns false as no image is held under that name any more, so the unknown row
    // did release the one before it.
    EXPECT_FALSE(screen->ReleaseImage(Name::Intern("loot_img")));
    Run("hud.ShowRewardImage(false, 3)");  // wrong count: nothing
    EXPECT_EQ(Run("return hud.GetVersionString()"), "H:1.4 X:1.10 T:notsup PS: 0 +");
}

}  // namespace
}  // namespace Yx
