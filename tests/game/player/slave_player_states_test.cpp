// The simulated player's movement, ability and downed states on the
// headless runner: scripted pads drive the mechs of mission rules held in
// combat; the mech's clips, weapons and pilot are doubles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "animation/locomotion/co_locomotion_character.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/player_messages.h"
#include "game/player/test_mech_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "world/level_rules.h"
#include "object/reflection/type_registry.h"
#include "object/reflection/attribute_list.h"
#include "navigation/co_locomotion.h"
#include "object/entity/domain.h"
#include "object/entity/message.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "core/random_generator.h"

namespace Yx {

// Mission rules held in combat from the start, each player a mech with
// clips, a damageable and two weapons (one with a linked twin).
class DownedMechRules : public VantorRules {
    YX_RTTI_DECLARE(DownedMechRules)
protected:
    // Places the mechs 3 units apart along x: player 0 at 0, player 1 at 3. outEntity is cleared
    // before the early return, so a missing world or prototype answers null and not an old
    // pointer.
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* mech = FindPrototypeByName("StateMech");
        outEntity = nullptr;
        if (game == nullptr || mech == nullptr)
            return;
        const vec3 at(float(playerIndex) * 3.0f, 0.0f, 0.0f);
        outEntity = Prototype::CreateEntity(at, mech, Domain::GetDefault(), Prototype::kCreate_AddToWorld, quat(), game);
    }
    // Restores each player's controller and only then enters combat. A player without an entity or
    // a controller is skipped.
    void OnGameStarted() override {
        for (int32_t player = 0; player < int32_t(PlayerCount()); ++player)
            if (Entity* entity = GetPlayerEntity(player))
                if (RulesPlayerController* controller = GetRulesPlayerSeams().GetPlayerController(*entity))
                    controller->Restore();
        SetPhase(kPhase_Combat);
    }
    // The runner's pads, as the engine's rules take them.
    void CreateInputStreams() override { GameRules::CreateInputStreams(); }
    // The mission's own work on entering and leaving a phase is emptied, here and for pre-mission
    // below. A test can thus switch phases, as the mini game test does, and see what the player's
    // states make of it.
    void EnterCombat() override {}
    void ExitCombat() override {}
    // The chatter speaks for its queue (and lets go of the speakers).
    void TickCombat(float dt) override { GetChatterManager().Tick(dt); }
    void EnterPreMission() override {}
    void ExitPreMission() override {}
    void TickPreMission(float) override {}
};

// Registers the class under its name, by which Players() asks for it in rulesClass.
YX_RTTI_DEFINE(DownedMechRules, VantorRules)

// The locomotion: a character with a fixed speed whose clips have lengths
// (its Forward speed, 8, is what running multiplies).
class StateTestCharacter : public CoLocomotionCharacter {
    YX_RTTI_DECLARE(StateTestCharacter)
public:
    StateTestCharacter() { m_currentSpeeds[kDIRECTION_Forward] = 8.0f; }
    float GetMaxSpeed(float scale) const override { return 10.0f * scale; }
    // Answers 0 for a number outside the array and for a clip no test has set. A lockdown entry or
    // exit of length 0 is over at once, which some tests use to pass straight through it.
    float MechAnimationLength(int32_t animation) const override {
        return animation >= 0 && animation < kMechAnimCount ? lengths[animation] : 0.0f;
    }
    // Seconds per clip; a clip is set by SetClip.
    float lengths[kMechAnimCount] = {};
    // Gives the animation a length and a reference that isn't null and differs from the other
    // animations': 0 becomes (1 << 4) | 1 = 17, 3 becomes 65. The number is used as an index
    // unchecked, so it must lie in 0 to kMechAnimCount - 1.
    void SetClip(int32_t animation, float seconds) {
        mechAnimations[animation] = RsRef<AnimResource>((uint32_t(animation + 1) << 4) | 1u);
        lengths[animation] = seconds;
    }
};
YX_RTTI_DEFINE(StateTestCharacter, CoLocomotionCharacter)

namespace {

using test::ButtonBit;
using test::TraceLinesOf;
constexpr float kTick = 1.0f / 30.0f;

// Every mech's weapon slots 2 and 8 hold the weapon entities the test made.
class StateMechSeams : public test::RecordingMechSeams {
public:
    bool HasInventory(const Entity& mech) const override { return CoControllerSlavePlayer::Of(&mech) != nullptr; }
    bool HasMech(const Entity& mech) const override { return HasInventory(mech); }
    bool HasWeapon(const Entity& weapon) const override { return CoWeapon::Of(&weapon) != nullptr; }
    void PlayDriverAnim(Entity& mech, int32_t animation, int32_t priority, int32_t flag) override {
        anims.push_back(animation);
    }
    void DriverMechStateChanged(Entity& mech, int32_t state) override { mechStates.push_back(state); }
    std::vector<int32_t> anims;
    std::vector<int32_t> mechStates;
};

// Counts the teammate messages an entity hears, by the entity's name.
class TeammateMessageLog : public RTTIObject {
public:
    explicit TeammateMessageLog(std::string name) : m_name(std::move(name)) {}
    // A message counts under the listener's name: "down player 1" means that player 1's mech heard
    // of a teammate going down, not that it went down itself.
    void HandleMessage(Message& message) override {
        if (RTTICast<TeammateDownMessage>(&message) != nullptr)
            ++heard["down " + m_name];
        if (RTTICast<AllTeammatesDownMessage>(&message) != nullptr)
            ++heard["all " + m_name];
    }
    // Shared by all logs and alive beyond a test, so SetUp clears it. Reading a key that was not
    // counted gives 0.
    static inline std::map<std::string, int> heard;

private:
    std::string m_name;
};

// Runs DownedMechRules games on StateMech players. A test starts a game, sets clips and abilities
// on the fresh mechs, wounds them or feeds them pad scripts, then ticks on and reads their states
// through the short accessors.
class CoControllerSlavePlayerStatesTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = StateMech; Parent = BaseEntity; Components = [CoTransform { },"
            " CoControllerSlavePlayer { }, StateTestCharacter { }, CoDamageable { }]; }"
            "Prototype { Name = StateGun; Parent = BaseEntity; Components = [CoTransform { }, CoWeapon { }]; }";
        ASSERT_NE(CameraRegistry::Create(), nullptr);
        TeammateMessageLog::heard.clear();
        // The whole hook set is kept for TearDown and only missionPlayer is replaced in the copy.
        // It looks up the current rules at each call, because a test may start and end several
        // games, and answers null while there are none.
        InputMessageHooks hooks = GetInputMessageHooks();
        m_previousHooks = hooks;
        hooks.missionPlayer = [](int32_t index) -> Entity* {
            GameRules* rules = GameRules::Current();
            return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
        };
        SetInputMessageHooks(hooks);
    }
    // The game ends first, while the hooks and the camera registry it was played with still stand.
    void TearDown() override {
        GameWorldRunner::TearDown();
        SetInputMessageHooks(m_previousHooks);
        CameraRegistry::Destroy();
    }

    static test::RunnerSetup Players(int32_t players, uint32_t seed = 7) {
        test::RunnerSetup setup;
        setup.players = players;
        setup.randomSeed = seed;
        setup.rulesClass = "DownedMechRules";
        return setup;
    }
    CoControllerSlavePlayer& C(int32_t player) const {
        return *CoControllerSlavePlayer::Of(Rules()->GetPlayerEntity(player));
    }
    Entity& E(int32_t player) const { return *Rules()->GetPlayerEntity(player); }
    // The cast is unchecked and holds because StateMech is built with a StateTestCharacter.
    StateTestCharacter& Character(int32_t player) const {
        return *static_cast<StateTestCharacter*>(CoLocomotionCharacter::Of(&E(player)));
    }
    CoDamageable& Damageable(int32_t player) const { return *CoDamageable::Of(&E(player)); }
    // Moves the pointer past the 25 characters of the prefix, so CoControllerSlavePlayer::Moving
    // becomes Moving. Each state's type name must have that form, and the machine must have a
    // current state.
    std::string State(int32_t player) const {
        return C(player).CurrentState()->GetType().GetName().CStr() + std::strlen("CoControllerSlavePlayer::");
    }
    // Finds the state's object by type whether or not the machine is in that state, so a test can
    // set its fields beforehand. S must be a state of this machine, as the result is followed
    // unchecked.
    template <class S>
    S& StateObject(int32_t player) const {
        return *static_cast<S*>(C(player).GetStateMachine()->FindStateByTypeName(S::StaticType().GetName()));
    }
    // Gives player's mech a weapon in slot 2 and one in slot 8 with a
    // linked twin; answers the three weapons.
    std::vector<CoWeapon*> Arm(int32_t player) {
        std::vector<CoWeapon*> weapons;
        RTTIPrototype* gun = FindPrototypeByName("StateGun");
        for (int i = 0; i < 3; ++i) {
            Entity* entity = Prototype::CreateEntity(vec3(0, 0, 0), gun, Domain::GetDefault(),
                                                     Prototype::kCreate_AddToWorld, quat(), GameWorld());
            EXPECT_NE(entity, nullptr);
            weapons.push_back(CoWeapon::Of(entity));
        }
        // Only the first two weapons sit in slots. The third is reached through the second's twin
        // link alone, so a modifier found on it shows that the link was followed.
        mech.weapons[{&E(player), kSLOT_LeftShoulder1}] = weapons[0]->GetEntity();
        mech.weapons[{&E(player), kSLOT_RightArm1}] = weapons[1]->GetEntity();
        weapons[1]->SetTwinEntity(weapons[2]->GetEntity());
        return weapons;
    }
    // Ticks one at a time until done; answers the ticks run (limit + 1
    // when it never was).
    uint32_t TicksUntil(uint32_t limit, const std::function<bool()>& done) {
        // The condition is asked after each tick and not before the first, so the smallest answer
        // is 1 even if it held already.
        for (uint32_t i = 1; i <= limit; ++i) {
            Tick(1);
            if (done())
                return i;
        }
        return limit + 1;
    }
    // The states player passed through over ticks, as "State@tick ...".
    std::string Path(int32_t player, uint32_t ticks) {
        // A state is written down only when it differs from the one after the previous tick. As
        // last starts empty, the state after the first tick opens the path even if nothing
        // changed.
        std::string path;
        std::string last;
        for (uint32_t i = 0; i < ticks; ++i) {
            Tick(1);
            const std::string now = State(player);
            if (now != last)
                path += (path.empty() ? "" : " ") + now + "@" + std::to_string(GameWorld()->ElapsedTicks());
            last = now;
        }
        return path;
    }
    VantorRules& Mission() const { return *dynamic_cast<VantorRules*>(Rules()); }
    uint32_t Stat(int32_t player, const char* name) const {
        uint32_t value = 0;
        if (const StatTable* table = PlayerStats(player))
            table->Get(Name::Intern(name), value);
        return value;
    }
    // Down the mech by damage on the next tick.
    void Wound(int32_t player) { Damageable(player).currentHealth = 1.0f; }

    StateMechSeams mech;

private:
    InputMessageHooks m_previousHooks{};
};

// A press of buttons every other tick of [from, to), released between.
test::InputScript PressEveryOtherTick(uint32_t buttons, uint32_t from, uint32_t to, int32_t player = 0) {
    // From 10 to 110 this gives presses at 10, 12 and so on to 108, with releases at 11 to 109. A
    // pair that doesn't fit before the end is left out, so the buttons are up afterwards.
    test::InputScript inputs;
    for (uint32_t tick = from; tick + 1 < to; tick += 2) {
        inputs.push_back({tick, player, buttons, 0, 0, {}});
        inputs.push_back({tick + 1, player, 0, 0, buttons, {}});
    }
    return inputs;
}

// Input for tick 10 shows in the state at tick 11. The stomp's 1 s is 30 ticks, 11 to 40 with the
// entry counted; the 61st tick after that is 101, met by the press at 100. The lockdown's entry
// takes 15 ticks, 11 to 26, and its cooldown runs from 42 to the press at 102, seen at 103.
TEST_F(CoControllerSlavePlayerStatesTest, SpecialAbilitiesRunTheirStatesAndCoolDownForSixtyTicks) {
    struct Case {
        const char* name;
        int32_t legs;
        test::InputScript inputs;
        const char* path;
    };
    test::InputScript dash = {{10, 0, ButtonBit(kButton_A), ButtonBit(kButton_A), 0, {}},
                              {310, 0, 0, 0, ButtonBit(kButton_A), {}}};
    const Case cases[] = {
        // The stomp explodes in the machine's first tick in the state (the
        // explosion time is 0) and leaves after the rest of its 1 s clip; a
        // second stomp is refused for 60 ticks after leaving and accepted
        // on the 61st.
        {"stomp", 1, PressEveryOtherTick(ButtonBit(kButton_A), 10, 110), "Moving@1 ButtStomp@11 Moving@40 ButtStomp@101 "},
        // Held for 300 ticks, then released: the 0.5 s clip plays out.
        {"dash", 2, dash, "Moving@1 Dash@11 Moving@325 "},
        // The 0.5 s entry clip, the loop until the next press, the 0.5 s
        // exit clip, then 60 ticks of cooldown.
        {"lockdown", 3, PressEveryOtherTick(ButtonBit(kButton_A), 10, 120),
         "Moving@1 LockdownEntry@11 Lockdown@26 LockdownExit@27 Moving@42 LockdownEntry@103 "},
    };
    // The ability and the clips are set after StartGame, which makes the mechs, and before the
    // first tick, as the presses begin at 10.
    for (const Case& t : cases) {
        ASSERT_TRUE(StartGame(Players(1), t.inputs)) << t.name;
        C(0).legsSpecialAbility = t.legs;
        StateTestCharacter& character = Character(0);
        character.SetClip(CoLocomotionCharacter::kMechAnim_ButtStomp, 1.0f);
        character.SetClip(CoLocomotionCharacter::kMechAnim_Dash, 0.5f);
        character.SetClip(CoLocomotionCharacter::kMechAnim_LockdownEntry, 0.5f);
        character.SetClip(CoLocomotionCharacter::kMechAnim_LockdownExit, 0.5f);
        character.SetClip(CoLocomotionCharacter::kMechAnim_Lockdown, 1.0f);
        std::string path;
        std::string last;
        bool explodedOnEntry = false;
        for (uint32_t i = 0; i < 330; ++i) {
            Tick(1);
            const std::string now = State(0);
            if (now != last) {
                path += now + "@" + std::to_string(GameWorld()->ElapsedTicks()) + " ";
                // find equals rfind only while the name stands once in the path, so the flag is
                // read on entry to the first stomp and a second one can't overwrite it.
                if (now == "ButtStomp" && last == "Moving" && path.find("ButtStomp") == path.rfind("ButtStomp"))
                    explodedOnEntry = StateObject<CoControllerSlavePlayer::ButtStomp>(0).exploded;
            }
            last = now;
            if (now == "Dash") {
                EXPECT_TRUE(character.dashing);
            }
        }
        // Only the start of the path is compared, as more states may follow by tick 330; the
        // second stomp, for one, still has to end. The closing space in the expected text keeps a
        // tick number from matching the front of a longer one.
        EXPECT_EQ(path.substr(0, std::strlen(t.path)), t.path) << t.name;
        if (t.legs == 1) {
            EXPECT_TRUE(explodedOnEntry);
        }
        EXPECT_FALSE(character.dashing) << t.name;
        EXPECT_TRUE(character.ClipNodes().IsEmpty() || t.legs == 1) << t.name;
        EndGame();
    }
}

TEST_F(CoControllerSlavePlayerStatesTest, WithdrawingTheAbilityInTheLockdownFamilyWalksAndKeepsLockedDown) {
    // Each state is reached by way of the ones before it, so that their entry and exit steps have
    // run. SwitchToState acts at once, without a tick, as the ASSERT on the state relies on.
    for (const char* state : {"LockdownEntry", "Lockdown", "LockdownExit"}) {
        ASSERT_TRUE(StartGame(Players(1)));
        Tick(1);
        // Clips of 1 s keep the entry and the exit from running out in the single tick that
        // follows, so the change to Moving comes from the withdrawn ability.
        Character(0).SetClip(CoLocomotionCharacter::kMechAnim_LockdownEntry, 1.0f);
        Character(0).SetClip(CoLocomotionCharacter::kMechAnim_LockdownExit, 1.0f);
        C(0).SwitchToState("CoControllerSlavePlayer::LockdownEntry");
        if (std::string(state) != "LockdownEntry")
            C(0).SwitchToState("CoControllerSlavePlayer::Lockdown");
        if (std::string(state) == "LockdownExit")
            C(0).SwitchToState("CoControllerSlavePlayer::LockdownExit");
        ASSERT_EQ(State(0), state);
        C(0).DisableAbilities(kPA_SpecialAbility);
        Tick(1);
        EXPECT_EQ(State(0), "Moving") << state;
        // Kept as specified: only LockdownExit's exit clears it.
        EXPECT_EQ(C(0).lockedDown, std::string(state) != "LockdownExit") << state;
        // 1 is the unmodified value: the armour bonus is gone even in the two cases where
        // lockedDown stays set.
        EXPECT_EQ(Damageable(0).armorModifier.value, 1.0f) << state;
        EndGame();
    }
}

TEST_F(CoControllerSlavePlayerStatesTest, LockdownAmountsComeAndGoWithLockdownAndAttraction) {
    // Attraction held from tick 20 to 40 while locked down.
    test::InputScript inputs = {{10, 0, ButtonBit(kButton_A), 0, 0, {}},
                                {11, 0, 0, 0, ButtonBit(kButton_A), {}},
                                {20, 0, 0, ButtonBit(kButton_RightShoulder), 0, {}},
                                {40, 0, 0, 0, ButtonBit(kButton_RightShoulder), {}},
                                {60, 0, ButtonBit(kButton_A), 0, 0, {}},
                                {61, 0, 0, 0, ButtonBit(kButton_A), {}}};
    ASSERT_TRUE(StartGame(Players(1), inputs));
    C(0).legsSpecialAbility = 3;
    const std::vector<CoWeapon*> weapons = Arm(0);
    CoDamageable& damageable = Damageable(0);
    // Checks the armour and all three weapons, the linked twin among them. A value of 1 means that
    // no bonus applies.
    const auto amounts = [&](float armor, float reload) {
        EXPECT_EQ(damageable.armorModifier.value, armor);
        for (CoWeapon* weapon : weapons)
            EXPECT_EQ(weapon->ReloadSpeedModifier().value, reload) << weapon->GetEntity()->CStr();
    };
    Tick(11);
    ASSERT_EQ(State(0), "Lockdown");  // no entry clip: the next think
    amounts(3.0f, 2.0f);  // armour +2; reload +1: legs without the fast reload
    // Tick 21 is the first to show the hold begun at 20. Attraction takes both bonuses away but
    // leaves lockedDown set, which is why the mech still can't move.
    Tick(10);
    ASSERT_EQ(State(0), "AttractingResources");
    amounts(1.0f, 1.0f);
    EXPECT_FALSE(C(0).CurrentState()->CanMove());  // locked down
    // At tick 41 the release at 40 has taken effect. Because lockedDown was kept, the attraction
    // ends in Lockdown and not in Moving, and the bonuses are back.
    Tick(20);
    ASSERT_EQ(State(0), "Lockdown");
    amounts(3.0f, 2.0f);
    // The press at 60 leads out of the lockdown, and with no exit clip set the mech is in Moving
    // by tick 61.
    Tick(20);
    EXPECT_EQ(State(0), "Moving");
    EXPECT_FALSE(C(0).lockedDown);
    amounts(1.0f, 1.0f);
}

TEST_F(CoControllerSlavePlayerStatesTest, GoingDownInLockdownNoLongerComesBackLockedDown) {
    test::InputScript inputs = {{10, 0, ButtonBit(kButton_A), 0, 0, {}}};
    ASSERT_TRUE(StartGame(Players(1), inputs));
    C(0).legsSpecialAbility = 3;
    // Only the loop gets a clip: the entry passes at once, and there is a clip node whose removal
    // can be seen when the mech goes down.
    Character(0).SetClip(CoLocomotionCharacter::kMechAnim_Lockdown, 1.0f);
    const std::vector<CoWeapon*> weapons = Arm(0);
    Tick(12);
    ASSERT_EQ(State(0), "Lockdown");
    ASSERT_EQ(Character(0).ClipNodes().Count(), 1u);  // the loop on layer 2
    Wound(0);
    Tick(1);
    ASSERT_EQ(State(0), "DownedEntrance");
    EXPECT_TRUE(Character(0).ClipNodes().IsEmpty());  // faded as it went down
    EXPECT_FALSE(C(0).lockedDown);
    EXPECT_EQ(Damageable(0).armorModifier.value, 1.0f);
    EXPECT_EQ(weapons[2]->ReloadSpeedModifier().value, 1.0f);
    // Up again, an attraction ends in Moving and lets the mech move.
    C(0).Revive();
    // Whether an attraction holds the mech in place depends on the lockedDown flag. Had going down
    // left it set, CanMove would answer false here, as it does for the attraction in the test
    // before.
    C(0).SwitchToState("CoControllerSlavePlayer::AttractingResources");
    EXPECT_TRUE(C(0).CurrentState()->CanMove());
}

// The world builder's mode on this machine.
class WorldBuilderLevel : public LevelRules {
public:
    bool IsWorldBuilderMode() const override { return true; }
};

TEST_F(CoControllerSlavePlayerStatesTest, RunningNeedsAllowRunningOrTheWorldBuilderModeOfOnePlayer) {
    struct Case {
        int32_t players;
        bool allowRunning;
        bool worldBuilder;
        bool runs;
    } const cases[] = {
        {1, false, false, false}, {1, true, false, true}, {1, false, true, true}, {2, false, true, false},
    };
    const test::InputScript inputs = {{10, 0, 0, ButtonBit(kButton_B), 0, {}},
                                      {20, 0, 0, 0, ButtonBit(kButton_B), {}}};
    for (const Case& t : cases) {
        WorldBuilderLevel level;
        // SetLevelRules hands back the rules it replaces. The level lives for one pass of the
        // loop, so the old rules must return before the pass ends, and only in the cases that
        // replaced them.
        LevelRules* previous = t.worldBuilder ? SetLevelRules(&level) : nullptr;
        ASSERT_TRUE(StartGame(Players(t.players), inputs));
        C(0).allowRunning = t.allowRunning;
        // B is held from tick 10 to 20, so tick 12 lies within the hold and tick 22, further down,
        // after it. An override speed of -1 means that none is set.
        Tick(12);
        StateTestCharacter& character = Character(0);
        EXPECT_EQ(character.topSpeedOverride, t.runs) << t.players << t.allowRunning << t.worldBuilder;
        EXPECT_EQ(character.overrideSpeeds[3], t.runs ? 12.0f : -1.0f);  // 1.5 x 8
        Tick(10);
        EXPECT_FALSE(character.topSpeedOverride);
        EXPECT_EQ(character.overrideSpeeds[0], -1.0f);
        EndGame();
        if (t.worldBuilder)
            SetLevelRules(previous);
    }
}

TEST_F(CoControllerSlavePlayerStatesTest, AloneTheMechMashesItsWayUp) {
    struct Case {
        const char* name;
        bool mash;
        const char* path;
    } const cases[] = {
        // 2 s of entrance (entered in tick 11, the game's first tick is
        // tick 71), then Decay 4 and Remaining 7.5 drained at 1 per second
        // without presses: the float sum of 225 ticks of 1/30 s leaves a
        // remainder, the 226th ends it; then the 2.5 s get-up.
        {"idle", false, "DownedEntrance@11 DownedMiniGame?@70 GetUp@296 Moving@371"},
        {"mashing", true, "DownedEntrance@11 DownedMiniGame?@70 GetUp@95 Moving@170"},
    };
    for (const Case& t : cases) {
        // Whichever game it is, its button is among the four pressed.
        const uint32_t all = ButtonBit(kButton_A) | ButtonBit(kButton_B) | ButtonBit(kButton_X) | ButtonBit(kButton_Y);
        const test::InputScript pads = t.mash ? PressEveryOtherTick(all, 70, 400) : test::InputScript{};
        ASSERT_TRUE(StartGame(Players(1), pads)) << t.name;
        // The wound after ten ticks puts the entrance on tick 11; its 60 ticks end at 70, where
        // the mashing starts too. The get-up's 2.5 s are 75 ticks: 296 + 75 = 371, and 95 + 75 =
        // 170.
        Tick(10);
        Damageable(0).currentHealth = 1.0f;
        std::string path = Path(0, 400);
        // Cuts off whatever came before the downing. If there was no entrance, find answers npos
        // and erase empties the path, so the comparison fails.
        path.erase(0, path.find("DownedEntrance"));
        // Which mini game comes up is left open. Their names differ in the character after
        // MiniGame, 8 places on from the match, and that one is masked.
        for (size_t at = path.find("MiniGame"); at != std::string::npos; at = path.find("MiniGame", at + 1))
            path[at + 8] = '?';
        EXPECT_EQ(path, t.path) << t.name;
        // The heal is added to the 1 left at the downing: 1 + 50 = 51.
        EXPECT_EQ(Damageable(0).currentHealth, 51.0f) << t.name;  // 50% of 100
        // Every raise of the count must have been matched by a lowering; a remainder above 0 would
        // leave the mech invulnerable after it got up.
        EXPECT_EQ(Damageable(0).invulnerableCount, 0);
        EXPECT_FALSE(Damageable(0).downed);
        EXPECT_EQ(Stat(0, "TimesDowned"), 1u);
        EXPECT_EQ(C(0).abilities, int32_t(kPA_All));
        EndGame();
    }
}

TEST_F(CoControllerSlavePlayerStatesTest, MiniGamesComeWithoutRepetitionAndFreezeOutsideCombat) {
    ASSERT_TRUE(StartGame(Players(1)));
    Tick(10);
    // One more than the four kinds of mini game, so a single downing plays them all and has to
    // start over.
    C(0).numMiniGamesWhenDowned = 5;
    C(0).timesDowned = 6;  // the seventh downing: the heal's floor
    Damageable(0).currentHealth = 1.0f;
    std::vector<std::string> games;
    std::string last;
    bool frozen = false;
    // The limit ends the loop if the mech doesn't get up. The two frozen stretches run inside one
    // pass and don't count towards it.
    for (uint32_t i = 0; i < 3000 && State(0) != "GetUp"; ++i) {
        Tick(1);
        const std::string now = State(0);
        // rfind from position 0 can match only at the start of the string, so this asks whether
        // the state is a mini game.
        if (now != last && now.rfind("DownedMiniGame", 0) == 0)
            games.push_back(now);
        last = now;
        // The second game: frozen through the results and a failed mission.
        if (games.size() == 2 && !frozen) {
            frozen = true;
            // Remaining drains by at least 1 per second in play, so 100 ticks would take off more
            // than 3. Exact equality after both stretches shows that it wasn't touched. The cast
            // holds because this pass has just entered a mini game.
            const float remaining = static_cast<CoControllerSlavePlayer::DownedMiniGame*>(C(0).CurrentState())->remaining;
            Mission().SetPhase(VantorRules::kPhase_PreMission);
            Tick(100);
            Mission().SetPhase(VantorRules::kPhase_Combat);
            Mission().missionFailed = true;
            Tick(100);
            EXPECT_EQ(State(0), now);
            EXPECT_EQ(static_cast<CoControllerSlavePlayer::DownedMiniGame*>(C(0).CurrentState())->remaining,
                      remaining);
            Mission().missionFailed = false;
        }
    }
    ASSERT_EQ(games.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j)
            EXPECT_NE(games[i], games[j]);
    EXPECT_EQ(C(0).playedMiniGames.Count(), 1u);  // the fifth began a new series
    EXPECT_FLOAT_EQ(Damageable(0).currentHealth, 21.0f);  // 20% of 100
}

TEST_F(CoControllerSlavePlayerStatesTest, TwoPlayersDownedTellEachOtherAndATeammateHelpsUp) {
    // Player 1 holds the assist button from tick 30 on.
    const test::InputScript inputs = {{30, 1, 0, ButtonBit(kButton_Y), 0, {}}};
    ASSERT_TRUE(StartGame(Players(2), inputs));
    Tick(10);
    const std::string mech0 = "player 0";
    const std::string mech1 = "player 1";
    TeammateMessageLog log0(mech0), log1(mech1);
    E(0).AddMessageListener(&log0);
    E(1).AddMessageListener(&log1);
    // Player 0 lies in front of player 1, within reach.
    E(0).GetCoTransform()->SetAbsPosition(E(1).GetCoTransform()->GetAbsPosition() + vec3(0.0f, 0.0f, 2.0f));
    // 2 s are 60 ticks: the revival comes about halfway, and player 1 stays in the assist for the
    // other half.
    Character(1).SetClip(CoLocomotionCharacter::kMechAnim_HelpUp, 2.0f);
    Wound(0);
    Tick(1);
    // With a teammate in the game the mech goes straight to DownedMultiplayer, without entrance or
    // mini game. As player 1 still stands, the message that all are down must not go out.
    ASSERT_EQ(State(0), "DownedMultiplayer");
    EXPECT_EQ(TeammateMessageLog::heard["down " + mech1], 1);
    EXPECT_EQ(TeammateMessageLog::heard["all " + mech0] + TeammateMessageLog::heard["all " + mech1], 0);
    EXPECT_TRUE(Damageable(0).IsInvulnerable());
    EXPECT_FALSE(C(0).weaponsFollowAim);
    uint32_t assisting = 0;
    // The condition doubles as a counter. It is asked once per tick, so assisting becomes the
    // number of ticks player 1 spent helping, the one of the revival included.
    const uint32_t revivedAfter = TicksUntil(200, [&] {
        if (State(1) == "AssistingDownedTeammate")
            ++assisting;
        return State(0) == "GetUp";
    });
    ASSERT_LE(revivedAfter, 200u);
    EXPECT_EQ(assisting, 31u);  // int(2 s x 30) / 2 = 30, revived below 0
    EXPECT_FLOAT_EQ(Damageable(0).currentHealth, 56.0f);  // 55% while never downed alone
    EXPECT_EQ(Stat(0, "TimesDowned"), 1u);
    EXPECT_EQ(Stat(1, "TeammateSaves"), 1u);
    EXPECT_EQ(TicksUntil(40, [&] { return State(1) == "Moving"; }), 30u);  // the clip's end
    EXPECT_LE(TicksUntil(100, [&] { return State(0) == "Moving"; }), 100u);
    EXPECT_EQ(Damageable(0).invulnerableCount, 0);
    EXPECT_FALSE(Damageable(0).downed);
    EXPECT_TRUE(C(0).weaponsFollowAim);

    // Both down in turn: the second downing tells both that all are down.
    TeammateMessageLog::heard.clear();
    // Player 0 stands again, so this wound sends only the down message. The next one finds nobody
    // standing, and both mechs hear the second message, the one already down included.
    Wound(1);
    Tick(1);
    EXPECT_EQ(TeammateMessageLog::heard["down " + mech0], 1);
    Wound(0);
    Tick(1);
    EXPECT_EQ(TeammateMessageLog::heard["down " + mech1], 1);
    EXPECT_EQ(TeammateMessageLog::heard["all " + mech0], 1);
    EXPECT_EQ(TeammateMessageLog::heard["all " + mech1], 1);
    // The logs are locals of this test and the mechs outlive them until TearDown, so they must be
    // taken off the listener lists here.
    E(0).RemoveMessageListener(&log0);
    E(1).RemoveMessageListener(&log1);
}

TEST_F(CoControllerSlavePlayerStatesTest, NonFiniteDataFallsBackToTheDefaults) {
    ASSERT_TRUE(StartGame(Players(1)));
    Tick(10);
    CoControllerSlavePlayer& controller = C(0);
    // Spoils the values on a mech that is already attached, then calls OnAttached again by hand to
    // have the controller's numbers checked.
    controller.dashCooldownTime = std::nanf("");
    controller.miniGameBaseJamAmount = std::numeric_limits<float>::infinity();
    StateObject<CoControllerSlavePlayer::DownedSleep>(0).sleepDuration = std::nanf("");
    controller.OnAttached();
    EXPECT_EQ(controller.dashCooldownTime, 2.0f);
    EXPECT_EQ(controller.miniGameBaseJamAmount, 5.0f);
    controller.SwitchToState("CoControllerSlavePlayer::DownedSleep");
    EXPECT_EQ(StateObject<CoControllerSlavePlayer::DownedSleep>(0).sleepDuration, 1.0f);
    // A huge cooldown saturates.
    controller.buttStompCooldownTime = 1e30f;
    // The cooldown is set on leaving the stomp, hence the switch in and out. 1e30 s in ticks is
    // far beyond an int32_t, and converting such a float is undefined in C++, so the count has to
    // be capped.
    controller.SwitchToState("CoControllerSlavePlayer::ButtStomp");
    controller.SwitchToState("CoControllerSlavePlayer::Moving");
    EXPECT_EQ(controller.specialCooldownTicks, INT32_MAX);
}

TEST_F(CoControllerSlavePlayerStatesTest, MessagesAndStateAttributesAreReflected) {
    // Creating the messages by name and casting them shows that the registry knows both types and
    // that Message is their base. The object belongs to the caller, hence the delete.
    for (const char* name : {"TeammateDownMessage", "AllTeammatesDownMessage"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        EXPECT_NE(RTTICast<Message>(object), nullptr) << name;
        delete object;
    }
    const AttributeList& entrance = CoControllerSlavePlayer::DownedEntrance::StaticType().GetAttributeList();
    const AttributeList& sleep = CoControllerSlavePlayer::DownedSleep::StaticType().GetAttributeList();
    // Asserted before the elements are read, so an empty list ends the test instead of being
    // indexed.
    ASSERT_EQ(entrance.Count(), 1u);
    ASSERT_EQ(sleep.Count(), 1u);
    EXPECT_STREQ(entrance[0]->CStr(), "DownedEntranceDuration");
    EXPECT_STREQ(sleep[0]->CStr(), "SleepDuration");
}


// Both mechs stomp, dash and lock down; player 0 goes down and player 1
// helps it up; then player 1 goes down and stays.
test::InputScript TwoPlayerScenario() {
    // Only the pads are here; wounds, abilities and clips come from the test's onTick, and the
    // times must fit together. The assist is held from 40, after the wound at tick 20, and the
    // dash waits until 300, when player 0 is up again.
    test::InputScript inputs = {
        {40, 1, 0, ButtonBit(kButton_Y), 0, {{0, 60}, {20, 0}}},  // assist held, walking
        {200, 1, 0, 0, ButtonBit(kButton_Y), {}},
        {300, 0, ButtonBit(kButton_A), ButtonBit(kButton_A), 0, {{40, 40}, {0, 0}}},  // dash
        {360, 0, 0, 0, ButtonBit(kButton_A), {}},
        {400, 1, ButtonBit(kButton_A), 0, 0, {}},  // stomp
        {401, 1, 0, 0, ButtonBit(kButton_A), {}},
        {500, 0, ButtonBit(kButton_A), 0, 0, {}},  // dash again, released at once
        {501, 0, 0, 0, ButtonBit(kButton_A), {}},
    };
    return inputs;
}

TEST_F(CoControllerSlavePlayerStatesTest, NineHundredTicksOfTwoPlayersTraceAlikeOnEveryMachine) {
    std::vector<uint32_t> sim, world;
    std::set<std::string> visited;
    // RunTwice starts the games itself, so the set-up has to happen in this callback, at the same
    // ticks in each game. It does nothing while there are no rules or no second player.
    onTick = [&](uint32_t tick) {
        GameRules* rules = Rules();
        if (rules == nullptr || rules->GetPlayerEntity(1) == nullptr)
            return;
        if (tick > 20)
            for (int32_t player = 0; player < 2; ++player)
                visited.insert(std::to_string(player) + " " + State(player));
        if (tick == 20) {
            C(0).legsSpecialAbility = 2;
            C(1).legsSpecialAbility = 1;
            Character(0).SetClip(CoLocomotionCharacter::kMechAnim_Dash, 0.5f);
            Character(1).SetClip(CoLocomotionCharacter::kMechAnim_ButtStomp, 1.0f);
            Character(1).SetClip(CoLocomotionCharacter::kMechAnim_HelpUp, 2.0f);
            E(0).GetCoTransform()->SetAbsPosition(E(1).GetCoTransform()->GetAbsPosition() + vec3(0.0f, 0.0f, 2.0f));
            Wound(0);
        }
        // Player 1 changes from the stomp to the lockdown and is put into it directly. With no
        // entry clip set it has reached Lockdown when next looked at, so LockdownEntry is missing
        // from the visited states.
        if (tick == 600) {
            C(1).legsSpecialAbility = 3;
            C(1).SwitchToState("CoControllerSlavePlayer::LockdownEntry");
        }
        if (tick == 700)
            Wound(1);
        // The last of the 900 ticks, counted from 0. Each run adds one value per generator, so an
        // extra random draw in one run would show even where the states agree.
        if (tick == 899) {
            sim.push_back(SimRandom().Peek());
            world.push_back(GameWorld()->Random().Peek());
        }
    };
    // A first short game: what earlier tests left in the process must not
    // make the first of the compared games differ.
    Run(Players(2, 5), {}, 1);
    // The one-tick game before this ended long before tick 20, so the callback has changed and
    // recorded nothing yet.
    const test::TwoRuns runs = RunTwice(Players(2, 5), TwoPlayerScenario(), 900);
    ASSERT_EQ(runs.first.ticksRun, 900u);
    ASSERT_EQ(runs.second.ticksRun, 900u);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    ASSERT_EQ(sim.size(), 2u);
    EXPECT_EQ(sim[0], sim[1]);
    EXPECT_EQ(world[0], world[1]);
    // The states ran: player 0 was helped up and player 1 lies down.
    EXPECT_EQ(visited, (std::set<std::string>{"0 Dash", "0 DownedMultiplayer", "0 GetUp", "0 Moving",
                                              "1 AssistingDownedTeammate", "1 ButtStomp", "1 DownedMultiplayer",
                                              "1 Lockdown", "1 Moving"}));

    // Player 1's machine: the same game.
    test::LocalProfile other;
    other.localPlayer = 1;
    // Emptied so that entries 0 and 1 belong to the two runs that follow.
    sim.clear();
    world.clear();
    const test::TwoRuns machines = RunTwice(Players(2, 5), TwoPlayerScenario(), 900, other);
    ASSERT_EQ(machines.first.ticksRun, 900u);
    // Compared with a run in which player 0 was local: who sits at the machine must not reach the
    // simulation, or two machines in one game would drift apart.
    EXPECT_TRUE(machines.first.trace == runs.first.trace);
    EXPECT_EQ(sim[0], sim[1]);
}

// What the owner-only steps ask of the local player controller.
std::vector<std::string> g_localCalls;

TEST_F(CoControllerSlavePlayerStatesTest, OwnerOnlyStepsLeaveTheGameWorldAsItWas) {
    LocalPlayerHooks hooks{};
    hooks.applyChassisDownedCamera = [](Entity&) { g_localCalls.push_back("chassis camera"); };
    hooks.setAssistForced = [](Entity&, bool on) { g_localCalls.push_back(on ? "assist on" : "assist off"); };
    hooks.releaseDownedCamera = [](Entity&, bool) { g_localCalls.push_back("release camera"); };
    hooks.endZoom = [](Entity&) { g_localCalls.push_back("end zoom"); };
    const LocalPlayerHooks previous = SetLocalPlayerHooks(hooks);
    const auto run = [&](bool local) {
        g_localCalls.clear();
        // The callback stays in onTick after this lambda has returned, so local is copied into it
        // and not referenced.
        onTick = [&, local](uint32_t tick) {
            if (tick != 20 || Rules() == nullptr)
                return;
            if (local) {
                // The owner goes into the LocalGame world, so the Game world gains no entity.
                // Linking it to the controller is the only thing that sets the two runs apart.
                Entity* owner = Entity::Create(Name::Intern("LocalOwner"), SimWorldAt(WORLD_LocalGame),
                                               Domain::GetDefault());
                C(0).localPlayerEntity.Set(owner);
            }
            C(0).legsSpecialAbility = 1;
            Wound(0);
        };
        // Presses at 500 and 502. By then the mech is up: alone and without presses it takes 360
        // ticks from the entrance to Moving, as 11 to 371 in the idle case, so it walks again at
        // about 381.
        const test::InputScript stomp = PressEveryOtherTick(ButtonBit(kButton_A), 500, 504);
        return Run(Players(1, 9), stomp, 600);
    };
    Run(Players(1, 9), {}, 1);
    const test::RunResult without = run(false);
    EXPECT_TRUE(g_localCalls.empty());
    const test::RunResult with = run(true);
    // The order counts as well as the calls: the camera and the forced assist that going down
    // switches on are let go again later in the same game.
    EXPECT_EQ(g_localCalls, (std::vector<std::string>{"end zoom", "chassis camera", "assist on", "release camera",
                                                      "assist off", "end zoom"}));
    EXPECT_TRUE(with.trace == without.trace);
    SetLocalPlayerHooks(previous);
}

// What the emplacements and the suction ask of the simulated controllers
// through the rules' seams: the Game world's controllers in list order,
// the beacon prototype (none without a controller) and the lockdown state.
TEST_F(CoControllerSlavePlayerStatesTest, TheSeamsAnswerForEmplacementsAndSuction) {
    const test::InputScript press = {{10, 0, ButtonBit(kButton_A), 0, 0, {}}, {11, 0, 0, 0, ButtonBit(kButton_A), {}}};
    ASSERT_TRUE(StartGame(Players(2), press));
    C(0).legsSpecialAbility = 3;
    Character(0).SetClip(CoLocomotionCharacter::kMechAnim_LockdownEntry, 0.5f);
    Character(0).SetClip(CoLocomotionCharacter::kMechAnim_Lockdown, 1.0f);
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    Array<Entity*> players;
    seams.CollectSimulatedPlayers(players);
    ASSERT_EQ(players.Count(), 2u);
    EXPECT_EQ(players[0], &E(0));
    EXPECT_EQ(players[1], &E(1));

    RTTIPrototype* gun = FindPrototype(Name::Intern("StateGun"));
    // Any prototype serves as the beacon here, as only the pointer is passed through.
    C(0).emplacementBeaconProto.Set(gun);
    RTTIPrototype* beacon = nullptr;
    EXPECT_TRUE(seams.GetEmplacementBeaconProto(E(0), beacon));
    EXPECT_EQ(beacon, gun);
    // Player 1 has a controller but no beacon prototype. The answer is still true, and null
    // replaces the pointer left from player 0.
    EXPECT_TRUE(seams.GetEmplacementBeaconProto(E(1), beacon));
    EXPECT_EQ(beacon, nullptr);
    Entity* plain = Prototype::CreateEntity(vec3(), gun, nullptr, Prototype::kCreate_AddToWorld, quat(),
                                            EntityWorld::Get(WORLD_Game));
    // Set to something other than null before the question, so that a write by the seam would
    // show. Without a controller the answer is false and the argument stays as it was.
    beacon = gun;
    EXPECT_FALSE(seams.GetEmplacementBeaconProto(*plain, beacon));
    EXPECT_EQ(beacon, gun);

    EXPECT_FALSE(seams.IsInLockdown(E(0)));
    // The press at 10 starts the entry at 11, and its 0.5 s clip takes 15 ticks. The loop begins
    // at 26, so tick 30 lies inside it.
    Tick(30);
    ASSERT_EQ(State(0), "Lockdown");
    EXPECT_TRUE(seams.IsInLockdown(E(0)));
    EXPECT_FALSE(seams.IsInLockdown(E(1)));
    EndGame();
}

}  // namespace

}  // namespace Yx
