// The damageable's hit and death: the early exits, the hit directions and
// the amount, the armour piece, the DamageMessage gate, immortality, the
// statistics, the trace lines, the order of the death's steps and the kill
// statistics. Players come from rules in a session double whose players
// are entities of the test's world ("Player0", ...).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/combat_messages.h"
#include "game/combat/emplacement_owner.h"
#include "game/combat/test_combat_session.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/stat_list.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/collision_layers.h"
#include "profile/game_profile.h"
#include "resources/rs_instance_mgr.h"
#include "sim/lockstep/input_records.h"
#include "ui/oxil_hud.h"

namespace Yx {

// CoControllerAI is defined as a child of CoController. The tests add it to entities as a
// component and later look it up by type, which is how they see that a death removed it.
YX_RTTI_DEFINE(CoController, Component)
YX_RTTI_DEFINE(CoControllerAI, CoController)

namespace {

using test::D;
using test::LogServiceCall;
using test::ServiceCalls;

// Team descriptions by entity name.
class TeamGameplay : public test::RecordingCombatGameplay {
public:
    // The lookup goes by entity name, so a test describes an entity by filling teams under the
    // same string it passed to Make. A name without an entry returns false and leaves out
    // untouched.
    bool GetOxilTeam(const Entity& entity, OxilTeamInfo& out) const override {
        const auto found = teams.find(entity.CStr());
        if (found == teams.end())
            return false;
        out = found->second;
        return true;
    }
    // Writes the fade request to the log instead of fading anything. With %g a 4.0f prints as 4
    // and a 1.5f as 1.5, and the bool prints as 0 or 1, so expected strings must be written that
    // way.
    void StartDeathDerez(Entity& entity, float delay, float duration, float third, bool sink) override {
        LogServiceCall("CoDerez %s %g %g %g %d", entity.CStr(), double(delay), double(duration), double(third), sink);
    }
    std::map<std::string, OxilTeamInfo> teams;
};

// Every message delivered to the entities it listens to, in one log.
class MessageRecorder : public RTTIObject {
public:
    // The name logged is the message's own subject, not the entity the recorder listens to. One
    // recorder may listen to an attacker and a victim at once, and the log then does not tell
    // through which of them a message came.
    void HandleMessage(Message& message) override {
        const Entity* subject = message.GetEntity();
        LogServiceCall("Message %s %s", message.GetType().CStr(), subject != nullptr ? subject->CStr() : "-");
    }
};

// A damageable whose reactions are always entered (the reaction package's
// part), answering as it is told.
class ReactingDamageable : public CoDamageable {
public:
    // Returns a copy of answer with its state replaced by the Temp state of this entity's own
    // machine, so a state put into answer has no effect. The other fields, such as knocksDown,
    // pass through as the test set them.
    DamageReaction SelectDamageResponse(const ImpactResult&) override {
        DamageReaction reaction = answer;
        reaction.state = GetStateMachine()->FindState(Temp::StaticType());
        return reaction;
    }
    // Counts the reaction as entered if SelectDamageResponse found a state. The word logged
    // follows the dead flag at the moment of the call, so "death" also shows that the flag was set
    // before the reaction was asked for.
    bool DoImpactResponse(DamageReaction& reaction, ImpactResult&) override {
        LogServiceCall("DoImpactResponse %s", dead ? "death" : "hit");
        return reaction.state != nullptr;
    }
    // Tests set this before each hit; it is read afresh for each response, so it may change
    // between two hits on the same entity.
    DamageReaction answer;
};

// FancyBullet derives from Bullet so that a list naming Bullet can be matched through a parent.
// BaseEntity is not in this text; SetUp registers it before the library is loaded.
constexpr const char* kPrototypes =
    "Prototype { Name = Bullet; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = FancyBullet; Parent = Bullet; Components = [CoTransform { }]; }\n"
    "Prototype { Name = Loot; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = Cash; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

class PrototypeText : public PrototypeFileSource {
public:
    // Serves a single path and fails for any other. The path has to agree with the folder and file
    // name that ListFolder reports.
    bool ReadFile(const char* path, String& text) override {
        if (std::string(path) != "Data/All.proto")
            return false;
        text = kPrototypes;
        return true;
    }
    void ListFolder(const char* folder, Array<String>& names) override {
        if (std::string(folder) == "Data")
            names.PushBack(String("All.proto"));
    }
};

class DamageableImpact : public test::DamageableFixture {
protected:
    // The order matters: the base prototype is registered and the text source installed before the
    // library loads, because each prototype in the text descends from BaseEntity. Friendly fire
    // and the statistics are shared beyond one fixture, so they are reset here as well as in
    // TearDown.
    void SetUp() override {
        DamageableFixture::SetUp();
        SetFriendlyFireAllowed(false);
        RegisterBaseEntityPrototype();
        m_previousSource = SetPrototypeFileSource(&m_prototypes);
        ASSERT_TRUE(LoadPrototypeLibrary(m_prototypes));
        StatStore::ClearAll();
    }
    void TearDown() override {
        // Queued chatter holds its entities' handles.
        mission.chatter.Tick(0.0f);
        // The rules end while the world still has its entities, because the session's players are
        // entities of that world.
        EndRules();
        world.DestroyAllEntities();
        // The installed source is a member of this fixture, so the former one has to be put back
        // before the fixture goes, or the global pointer would dangle.
        SetPrototypeFileSource(m_previousSource);
        ClearPrototypeTable();
        StatStore::ClearAll();
        SetFriendlyFireAllowed(false);
        DamageableFixture::TearDown();
    }

    // Rules of count human players (entities "Player<i>" of team 2, each
    // with a player controller unless listed) in a current session.
    GameRules* StartRules(int32_t count, const std::vector<int32_t>& withoutController = {}) {
        // The session calls this for each player index and takes the returned entity as that
        // player. The list is captured by copy, so the callback does not depend on the caller's
        // argument staying alive.
        m_session.Start(count, [this, withoutController](int32_t index) {
            const std::string name = "Player" + std::to_string(index);
            Entity* entity = Make(name.c_str(), [](CoDamageable&) {});
            entity->SetName(Name::Intern(name.c_str()));
            test::DamageableFixture::SetTeam(entity->CStr(), kTEAM_Player1);
            if (std::find(withoutController.begin(), withoutController.end(), index) == withoutController.end())
                players.AddPlayer(entity->CStr());
            return entity;
        });
        // Remembers that there is a session to end. TearDown calls EndRules whether or not a test
        // started rules, and the flag turns that call into a no-op for tests without them.
        m_rulesStarted = true;
        return GameRules::Current();
    }
    void EndRules() {
        if (!m_rulesStarted)
            return;
        m_session.End();
        m_rulesStarted = false;
    }
    // Dereferences the current rules without a check, so it may be called only between StartRules
    // and EndRules.
    static Entity* Player(int32_t index) { return GameRules::Current()->GetPlayerEntity(index); }

    // An enemy of team 1 with an AI controller.
    Entity* MakeEnemy(
        const char* name, const std::function<void(CoDamageable&)>& setup = [](CoDamageable&) {}) {
        // The AI controller matters to the kill statistics, which ignore victims without one. Team
        // 1 differs from the players' team, so a player's hit on this entity is not friendly fire
        // unless a test changes the team afterwards.
        Entity* enemy = Make(name, setup);
        EXPECT_TRUE(enemy->AddComponent(new CoControllerAI()));
        SetTeam(name, 1);
        return enemy;
    }
    // The defaults describe a normal hit with no attacker and no source, travelling along +z,
    // which the direction test shows to be Forward. Tests name only the arguments they care about.
    static DamageInfo Hit(float amount, Entity* attacker = nullptr, DamageTypes type = kDAMAGE_Normal,
                          Entity* source = nullptr, const vec3& direction = vec3(0.0f, 0.0f, 1.0f)) {
        return DamageInfo(source, attacker, amount, type, vec3(), direction, vec3(), -1.0f, -1.0f, false);
    }
    static float PlayerFloat(int32_t player, const char* stat) {
        // The -1 survives when the player has no table or the statistic was never written, so a
        // test can tell "nothing recorded" from a recorded 0.
        float value = -1.0f;
        const StatTable* table = PlayerStats(player);
        if (table != nullptr)
            table->Get(Name::Intern(stat), value);
        return value;
    }
    static int32_t PlayerCount(int32_t player, const char* stat) {
        // Unlike PlayerFloat this starts from 0, so an expected count of 0 holds both for a
        // missing statistic and for one recorded as 0.
        int32_t value = 0;
        const StatTable* table = PlayerStats(player);
        if (table != nullptr)
            table->Get(Name::Intern(stat), value);
        return value;
    }

    test::NamedPlayerSeams players;
    test::RecordingMissionRules mission;
    TeamGameplay gameplay;

private:
    PrototypeText m_prototypes;
    PrototypeFileSource* m_previousSource = nullptr;
    test::CombatSession m_session;
    bool m_rulesStarted = false;
};

// Every early exit: what it reports, whether the health moved and whether
// the listeners heard of it.
TEST_F(DamageableImpact, EarlyExitsReportWhatTheyComputedAndChangeNothing) {
    // Player 0 is the victim in each row and Player 1, on the same team, is the attacker in the
    // friendly fire rows.
    GameRules* rules = StartRules(2);
    ASSERT_NE(rules, nullptr);
    Mission* root = rules->SetRootMission(rules->CreateRootMission());
    ASSERT_NE(root, nullptr);
    // A real entity of FancyBullet is needed as the source, since the impervious and exclusive
    // lists are matched against its prototype and that prototype's parents.
    Entity* bullet =
        Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("FancyBullet")), &domain, 0, quat(), &world);
    ASSERT_NE(bullet, nullptr);
    test::RecordingAudioManager audio;
    test::RecordingEffectManager effects;
    struct Row {
        const char* name;
        std::function<void(Entity* victim)> setup;
        std::function<DamageInfo(Entity* victim)> hit;
        float healthAfter;
        bool listenersHear;
        // Compared as a whole and in order, so an unexpected call to the sound, effect or chatter
        // doubles fails the row too.
        std::vector<std::string> calls;  // besides the listener's
    };
    // Health starts at 100 and hits are worth 10, so 100 means the hit was stopped and 90 that it
    // landed. Only the skirmish fall leaves the listeners unaware; the other refused hits still
    // reach them.
    const std::vector<Row> rows = {
        {"dead", [](Entity* v) { D(v).dead = true; }, [](Entity*) { return Hit(10); }, 100, true, {}},
        {"fall to a player in a skirmish",
         [&](Entity*) { root->isSkirmishMission = true; },
         [](Entity*) { return Hit(10, nullptr, kDAMAGE_Fall); },
         100,
         false,
         {}},
        {"friendly fire",
         [](Entity*) {},
         [&](Entity*) { return Hit(10, Player(1)); },
         100,
         true,
         {"ChatterManager::QueueEvent 9 0 -> 1", "ChatterManager::QueueEvent 10 0 -> 1"}},
        {"friendly parry",
         [](Entity*) {},
         [&](Entity*) { return Hit(10, Player(1), kDAMAGE_FriendlyParry); },
         90,
         true,
         {}},
        {"friendly fire allowed by the hit",
         [](Entity*) {},
         [&](Entity*) {
             // Hit has no parameter for this permission, so the flag is set on the finished
             // DamageInfo. It lets this one hit through while the global switch stays off.
             DamageInfo hit = Hit(10, Player(1));
             hit.allowFriendlyFire = true;
             return hit;
         },
         90,
         true,
         {}},
        {"friendly fire switched on",
         [](Entity*) { SetFriendlyFireAllowed(true); },
         [&](Entity*) { return Hit(10, Player(1)); },
         90,
         true,
         {}},
        {"invulnerable",
         [](Entity* v) {
             // The sound and effect stay on the player for the rows that follow. They do no harm
             // there, because the loop sets invulnerableCount back to 0 and later rows never reach
             // the invulnerable answer.
             D(v).SetInvulnerable(true);
             D(v).invulnerableSound.name = Name::Intern("Ping");
             D(v).invulnerableEffect = RsRef<Effect>(RsRefFromRow(3));
         },
         [](Entity*) { return Hit(10); },
         100,
         true,
         {"AudioManager::PlaySound3D Ping", "EffectManager::CreateEffect  0"}},
        {"impervious to a parent of the source",
         [](Entity* v) { D(v).imperviousToProto.PushBack(Name::Intern("Bullet")); },
         [&](Entity*) { return Hit(10, nullptr, kDAMAGE_Normal, bullet); },
         100,
         true,
         {}},
        {"only pervious to another",
         [](Entity* v) { D(v).exclusivelyDamagedByProto.PushBack(Name::Intern("Loot")); },
         [&](Entity*) { return Hit(10, nullptr, kDAMAGE_Normal, bullet); },
         100,
         true,
         {}},
        {"pervious to a parent of the source",
         [](Entity* v) { D(v).exclusivelyDamagedByProto.PushBack(Name::Intern("Bullet")); },
         [&](Entity*) { return Hit(10, nullptr, kDAMAGE_Normal, bullet); },
         90,
         true,
         {}},
        {"impervious lists without a source",
         [](Entity* v) { D(v).imperviousToProto.PushBack(Name::Intern("Bullet")); },
         [](Entity*) { return Hit(10); },
         90,
         true,
         {}},
        {"nothing to do",
         [](Entity* v) {
             // With all multipliers at 0 the damage is 10 * 0 = 0 whatever the direction, which
             // takes the exit for a hit with nothing to do.
             std::fill(std::begin(D(v).directionalDamageMultipliers), std::end(D(v).directionalDamageMultipliers),
                       0.0f);
         },
         [](Entity*) { return Hit(10); },
         100,
         true,
         {}},
    };
    // The same player serves all rows, so whatever a row's setup may change and a later row
    // depends on is put back first. A new row that touches another field must have it reset here
    // too.
    for (const Row& row : rows) {
        Entity* victim = Player(0);
        Entity* enemy = MakeEnemy("Enemy");
        CoDamageable& d = D(victim);
        d.dead = false;
        d.currentHealth = 100.0f;
        d.invulnerableCount = 0;
        d.imperviousToProto.Clear();
        d.exclusivelyDamagedByProto.Clear();
        std::fill(std::begin(d.directionalDamageMultipliers), std::end(d.directionalDamageMultipliers), 1.0f);
        test::LoggingListener listener("L");
        d.AddListener(&listener);
        root->isSkirmishMission = false;
        SetFriendlyFireAllowed(false);
        // Flushes chatter queued by the previous row. It has to come before the log is cleared, so
        // that nothing left over counts towards this row.
        mission.chatter.Tick(0.0f);
        row.setup(victim);
        ServiceCalls().clear();
        const ImpactResult result = d.Impact(row.hit(victim));
        // The listener lives on this iteration's stack while the player outlives it, so it must be
        // removed before the scope ends.
        d.RemoveListener(&listener);
        std::vector<std::string> calls;
        bool heard = false;
        // Splits the log: listener lines only set heard, chatter ticks are dropped, and the rest
        // must equal the row's calls. A find from the end limited to position 0 is a test for a
        // prefix.
        for (const std::string& call : ServiceCalls()) {
            if (call.rfind("Listener L", 0) == 0)
                heard = true;
            else if (call.rfind("ChatterManager::Tick", 0) != 0)
                calls.push_back(call);
        }
        EXPECT_EQ(d.currentHealth, row.healthAfter) << row.name;
        EXPECT_EQ(heard, row.listenersHear) << row.name;
        EXPECT_EQ(calls, row.calls) << row.name;
        // This row alone also checks the reported amount, and that the rule covers players only:
        // the enemy takes the same fall in the same mission and drops from 100 to 90.
        if (std::string(row.name) == "fall to a player in a skirmish") {
            EXPECT_EQ(result.amount, 0.0f);
            // The same fall hurts an enemy.
            D(enemy).Impact(Hit(10, nullptr, kDAMAGE_Fall));
            EXPECT_EQ(D(enemy).currentHealth, 90.0f);
        }
        delete enemy;
    }
}

// The primary direction picks the multiplier; straight from behind is
// Backward with Left second (0 is not above 0).
TEST_F(DamageableImpact, TheHitDirectionPicksTheMultiplier) {
    struct Row {
        vec3 direction;
        Directions primary;
        Directions secondary;
        float applied;
    };
    // The height is ignored and the larger of x and z decides. On a tie x wins, so (1, 5, 1) is
    // Left with Forward second. A direction straight up has neither and falls through to Left and
    // Backward, since 0 is not above 0.
    const Row rows[] = {
        {vec3(0, 0, 1), kDIRECTION_Forward, kDIRECTION_Left, 2.0f},
        {vec3(0, 0, -1), kDIRECTION_Backward, kDIRECTION_Left, 3.0f},
        {vec3(1, 0, 0), kDIRECTION_Left, kDIRECTION_Backward, 5.0f},
        {vec3(-1, 0, 0), kDIRECTION_Right, kDIRECTION_Backward, 7.0f},
        {vec3(1, 5, 1), kDIRECTION_Left, kDIRECTION_Forward, 5.0f},
        {vec3(0, 1, 0), kDIRECTION_Left, kDIRECTION_Backward, 5.0f},
    };
    for (const Row& row : rows) {
        Entity* target = Make("Target", [](CoDamageable& d) {
            // All the multipliers differ, so with a hit of 1 the applied damage names the entry
            // that was used: 5 can only come from the Left one.
            const float multipliers[] = {2, 3, 5, 7, 11};
            std::copy(std::begin(multipliers), std::end(multipliers), d.directionalDamageMultipliers);
        });
        const ImpactResult result = D(target).Impact(Hit(1.0f, nullptr, kDAMAGE_Normal, nullptr, row.direction));
        EXPECT_EQ(result.primaryDirection, row.primary) << row.direction.x << " " << row.direction.z;
        EXPECT_EQ(result.secondaryDirection, row.secondary) << row.direction.x << " " << row.direction.z;
        EXPECT_EQ(result.damageApplied, row.applied) << row.direction.x << " " << row.direction.z;
        // The result carries the flattened direction, so the 5 in (1, 5, 1) must be gone.
        EXPECT_EQ(result.hitDirection.y, 0.0f);
        delete target;
    }
}

// The armour piece scales the damage and wears down from explosions and
// heavy electricity alone, by the amount before its modifier, even with
// infinite health.
TEST_F(DamageableImpact, TheArmourPieceWearsDownFromBlastsAlone) {
    struct Row {
        DamageTypes type;
        bool infinite;
        float health;
        float armour;
    };
    // A hit of 8 with modifier 0.5 costs 4 health, giving 96, while the armour loses the full 8
    // and goes from 10 to 2. The ranged hit is halved too but leaves the armour at 10.
    for (const Row& row : {Row{kDAMAGE_Explosion, false, 96, 2}, Row{kDAMAGE_ElectricityHeavy, false, 96, 2},
                           Row{kDAMAGE_Ranged, false, 96, 10}, Row{kDAMAGE_Explosion, true, 100, 2}}) {
        Entity* target = Make("Armoured", [&](CoDamageable& d) {
            d.usingArmorAccessory = true;
            d.armorAccessoryDamageModifier = 0.5f;
            d.infiniteHealth = row.infinite;
        });
        D(target).Impact(Hit(8.0f, nullptr, row.type));
        EXPECT_EQ(D(target).currentHealth, row.health) << row.type;
        EXPECT_EQ(D(target).armorAccessoryHealth, row.armour) << row.type;
        delete target;
    }
}

// Hits of one kind by one attacker within 15 ticks send one DamageMessage;
// a killing hit always sends one. Immortal entities stop at 1; infinite
// health never moves yet the messages go.
TEST_F(DamageableImpact, TheDamageMessageGateAndTheUndying) {
    Entity* attacker = Make("Attacker", nullptr);
    MessageRecorder recorder;
    // Hits a fresh target for 10, advances the world by gap ticks, hits again for second, and
    // returns the number of DamageMessages, the health and the dead flag. Health and flag are
    // copied out because the target is deleted before the return.
    const auto messagesAfter = [&](uint32_t gap, float second, const std::function<void(CoDamageable&)>& setup) {
        Entity* target = Make("Target", setup);
        target->AddMessageListener(&recorder);
        ServiceCalls().clear();
        D(target).Impact(Hit(10.0f, attacker));
        world.Advance(gap);
        D(target).Impact(Hit(second, attacker));
        int count = 0;
        for (const std::string& call : ServiceCalls())
            count += call == "Message DamageMessage Target" ? 1 : 0;
        target->RemoveMessageListener(&recorder);
        const float health = D(target).currentHealth;
        const bool dead = D(target).dead;
        delete target;
        return std::make_tuple(count, health, dead);
    };
    const auto plain = [](CoDamageable&) {};
    EXPECT_EQ(messagesAfter(10, 10.0f, plain), std::make_tuple(1, 80.0f, false));
    // A gap of exactly 15 ticks already opens the gate again; the 10 ticks above do not.
    EXPECT_EQ(messagesAfter(15, 10.0f, plain), std::make_tuple(2, 80.0f, false));
    // One tick is too soon for a second message, but the hit kills and sends one anyway. Health is
    // not clamped at 0: 100 - 10 - 500 = -410.
    EXPECT_EQ(messagesAfter(1, 500.0f, plain), std::make_tuple(2, -410.0f, true));
    // The immortal target would fall to -410 too but stops at 1. As it did not die, the hit gets
    // no exception from the gate and the count stays at 1.
    EXPECT_EQ(messagesAfter(1, 500.0f, [](CoDamageable& d) { d.immortal = true; }), std::make_tuple(1, 1.0f, false));
    EXPECT_EQ(messagesAfter(15, 500.0f, [](CoDamageable& d) { d.infiniteHealth = true; }),
              std::make_tuple(2, 100.0f, false));
}

// Who damaged whom goes to the players' statistics; the local player's hit
// on a player-team enemy shows the reticle mark; infinite health records
// nothing.
TEST_F(DamageableImpact, PlayersDamageIsRecordedInTheirStatistics) {
    StartRules(2);
    // The query is global, so the former one is kept and put back at the end of the test.
    const OxilHud::MissionRulesQuery previousQuery = OxilHud::SetMissionRulesQuery([] { return true; });
    test::RecordingOxilHud hud;
    Entity* enemy = MakeEnemy("Enemy");
    // On the players' team, for the reticle mark.
    SetTeam("Enemy", kTEAM_Player1);
    // The enemy now shares the players' team, so without this switch the players' hits would be
    // refused as friendly fire and nothing would be recorded.
    SetFriendlyFireAllowed(true);
    D(enemy).Impact(Hit(10.0f, Player(0)));
    D(enemy).Impact(Hit(5.0f, Player(1)));
    D(enemy).Impact(Hit(2.5f, Player(0)));
    D(Player(1)).Impact(Hit(4.0f, enemy));
    // Player 0 dealt 10 + 2.5 and Player 1 dealt 5, each kept in a separate table. Player 0 was
    // never hit, so the DamageTaken entry is missing and reads as -1.
    EXPECT_EQ(PlayerFloat(0, "DamageInflicted"), 12.5f);
    EXPECT_EQ(PlayerFloat(1, "DamageInflicted"), 5.0f);
    EXPECT_EQ(PlayerFloat(1, "DamageTaken"), 4.0f);
    EXPECT_EQ(PlayerFloat(0, "DamageTaken"), -1.0f);
    // Two of the three hits on the enemy came from Player 0, the local player; Player 1's hit adds
    // no mark.
    EXPECT_EQ(hud.State().reticleDamageShown, 2);
    D(enemy).infiniteHealth = true;
    D(enemy).Impact(Hit(10.0f, Player(0)));
    EXPECT_EQ(PlayerFloat(0, "DamageInflicted"), 12.5f);
    OxilHud::SetMissionRulesQuery(previousQuery);
}

// The trace of a scripted sequence, byte for byte.
TEST_F(DamageableImpact, TracesEveryStepOfASequence) {
    Entity* attacker = Make("Attacker", nullptr);
    Entity* target = Make("Target");
    test::TraceLines trace;
    CoDamageable& d = D(target);
    d.Impact(Hit(10.0f, attacker));
    // Three ticks lie inside the 15-tick window, so the next hit traces false at the DamageMessage
    // check.
    world.Advance(3);
    d.Impact(Hit(2.0f, attacker));
    d.SetInvulnerable(true);
    d.Impact(Hit(2.0f, attacker));
    d.SetInvulnerable(false);
    d.Impact(Hit(0.0f, attacker));
    // Still within the window of the first hit, yet it traces true because it kills.
    d.Impact(Hit(1000.0f, attacker, kDAMAGE_Blast));
    d.Impact(Hit(1.0f, attacker));
    // Each of the six hits gives an entry line and one line for its outcome. The hex values are
    // the bits of the amount as a 32-bit float: 0x41200000 is 10, 0x40000000 is 2 and 0x447A0000
    // is 1000.
    const std::vector<std::string> expected = {
        "CoDamageable::Impact \n", "CoDamageable::Impact - conditional to check DamageMessage true 0x41200000 \n",
        "CoDamageable::Impact \n", "CoDamageable::Impact - conditional to check DamageMessage false 0x40000000 \n",
        "CoDamageable::Impact \n", "CoDamageable::Impact - Invulnerable - do nothing \n",
        "CoDamageable::Impact \n", "CoDamageable::Impact - Damage Amount is zero - do nothing \n",
        "CoDamageable::Impact \n", "CoDamageable::Impact - conditional to check DamageMessage true 0x447A0000 \n",
        "CoDamageable::Impact \n", "CoDamageable::Impact - already dead, doing nothing \n",
    };
    EXPECT_EQ(trace.With("CoDamageable::Impact"), expected);
}

// The death's steps in their order against the doubles: the sound, the
// kill credit, the scrap shares, the loot and cash draws, experience, the
// two messages, the voice and chatter, the rules' count, the deathsplosion,
// then the destruction.
TEST_F(DamageableImpact, DeathRunsItsStepsInOrder) {
    // Player 2 is the one left without a player controller.
    StartRules(3, {2});
    test::RecordingAudioManager audio;
    test::RecordingVoice* voice = new test::RecordingVoice();
    ASSERT_TRUE(Player(0)->AddComponent(voice));
    MessageRecorder recorder;
    Player(0)->AddMessageListener(&recorder);
    Entity* enemy = MakeEnemy("Enemy", [](CoDamageable& d) {
        d.deathSound.name = Name::Intern("Scream");
        d.deathScrap = 5;
        d.deathXP = 7;
        // A draw is a fraction below 1, so a chance of 1 makes both drops certain and the test
        // does not depend on the generator's state.
        d.lootDropPercentage = 1.0f;
        d.lootPrototype.Set(FindPrototype(Name::Intern("Loot")));
        d.cashDropPercentage = 1.0f;
        d.cashPrototype.Set(FindPrototype(Name::Intern("Cash")));
        d.countedByRules = true;
        d.deathExplosionArmed = true;
        // A leftover name that the death must overwrite; the last checks expect the effect to be
        // empty.
        d.deathExplosion.effect.SetName("Effects/Stale");
    });
    enemy->AddMessageListener(&recorder);
    gameplay.teams["Enemy"] = OxilTeamInfo{4, 0, -1};
    // Taken after the enemy was made. The killed enemy is only marked as destroyed and still
    // counts, so the two drops raise the number by exactly 2.
    const uint32_t entitiesBefore = world.EntityCount();
    ServiceCalls().clear();
    const ImpactResult result = D(enemy).Impact(Hit(500.0f, Player(0)));
    EXPECT_TRUE(result.killedByThisHit);
    EXPECT_TRUE(D(enemy).dead);
    // DamageMessage comes last because the death runs inside the hit, before the hit sends its own
    // message.
    const std::vector<std::string> expected = {
        "AudioManager::PlaySound3D Scream",
        "Rules::ShareReward 5",
        "Rules::AwardExperience 7",
        "Message KilledMessage Enemy",
        "Message KillingBlowMessage Enemy",
        "CoVoiceBase::PlayDialogType DT_KillingBlow",
        "ChatterManager::QueueEvent 16 4 -> 1",
        "Rules::OnCountedEnemyDied Enemy",
        "Message DamageMessage Enemy",
    };
    // Effect calls are left out of the comparison, so this test says nothing about their place in
    // the order.
    std::vector<std::string> calls;
    for (const std::string& call : ServiceCalls())
        if (call.rfind("EffectManager", 0) != 0)
            calls.push_back(call);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(PlayerCount(0, "PlayerKills"), 1);
    // Loot and cash were made; the entity is going; the deathsplosion took
    // the damageable's (none).
    EXPECT_EQ(world.EntityCount(), entitiesBefore + 2);
    EXPECT_TRUE(enemy->IsDestroyed());
    EXPECT_TRUE(D(enemy).deathExplosion.effect.IsEmpty());
    enemy->RemoveMessageListener(&recorder);
    Player(0)->RemoveMessageListener(&recorder);
}

// Loot and cash are drawn in that order from the world's generator, the
// draw compared with the chance.
TEST_F(DamageableImpact, LootAndCashDrawInOrder) {
    // Draws from a copy to learn the two numbers the death will get, without moving the world's
    // generator. Dividing by 2 to the 32nd turns them into fractions from 0 up to but not
    // including 1.
    const RandomGenerator start = world.Random();
    RandomGenerator copy = start;
    const double loot = double(copy.Next()) / 4294967296.0;
    const double cash = double(copy.Next()) / 4294967296.0;
    struct Row {
        double lootChance;
        double cashChance;
        uint32_t made;
    };
    // Each chance lies just above or just below its predicted draw, a margin well beyond the
    // rounding to float. The middle row shows that a failed loot draw still uses up its number,
    // since cash is then judged by the second one.
    for (const Row& row :
         {Row{loot + 1e-6, cash + 1e-6, 2}, Row{loot - 1e-6, cash + 1e-6, 1}, Row{loot - 1e-6, cash - 1e-6, 0}}) {
        Entity* enemy = Make("Dropper", [&](CoDamageable& d) {
            d.lootDropPercentage = float(row.lootChance);
            d.lootPrototype.Set(FindPrototype(Name::Intern("Loot")));
            d.cashDropPercentage = float(row.cashChance);
            d.cashPrototype.Set(FindPrototype(Name::Intern("Cash")));
        });
        const uint32_t before = world.EntityCount();
        // Rewound after the dropper is made and right before the kill, so each row meets the same
        // two draws whatever came before.
        world.Random() = start;
        D(enemy).Kill(kDAMAGE_Ranged, nullptr);
        EXPECT_EQ(world.EntityCount() - before, row.made) << row.lootChance;
    }
}

// With a death reaction entered the body stays: its AI and navigation go
// and it fades over "DeadBodyLifetime".
TEST_F(DamageableImpact, AReactedDeathKeepsTheBodyAndFadesIt) {
    Entity* enemy = Make("Enemy", nullptr);
    auto* damageable = new ReactingDamageable();
    // The low bound comes out as the fade's delay and again as its third argument, the high bound
    // as its duration, hence "1.5 4 1.5" in the expected line.
    damageable->deadBodyLifetime = Range<float>{1.5f, 4.0f};
    damageable->derezSinkInToGround = true;
    ASSERT_TRUE(enemy->AddComponent(damageable));
    ASSERT_TRUE(enemy->AddComponent(new CoControllerAI()));
    ServiceCalls().clear();
    damageable->Kill(kDAMAGE_Ranged, nullptr);
    EXPECT_FALSE(enemy->IsDestroyed());
    // The body remains in the world, so the controller has to be removed from it explicitly.
    EXPECT_EQ(enemy->GetComponent<CoControllerAI>(), nullptr);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"DoImpactResponse death", "CoDerez Enemy 1.5 4 1.5 1"}));
}

// A reaction entered for a hit tells the attacker of a knock-down and the
// entity of its reflex (the amount as its first float).
TEST_F(DamageableImpact, AnEnteredReactionSendsTheReflexMessages) {
    Entity* attacker = Make("Attacker", nullptr);
    // Listens to attacker and target alike, so the single log also shows the order between
    // messages sent to different entities.
    MessageRecorder recorder;
    attacker->AddMessageListener(&recorder);
    Entity* target = Make("Target", nullptr);
    auto* damageable = new ReactingDamageable();
    damageable->answer.knocksDown = true;
    ASSERT_TRUE(target->AddComponent(damageable));
    target->AddMessageListener(&recorder);
    ServiceCalls().clear();
    damageable->Impact(Hit(6.0f, attacker));
    // The knock-down line names Target although it goes to the attacker, because the subject of
    // the message is the one knocked down.
    EXPECT_EQ(ServiceCalls(),
              (std::vector<std::string>{"DoImpactResponse hit", "Message KnockedSomeoneDownMessage Target",
                                        "Message BeginImpactReflexMessage Target", "Message DamageMessage Target"}));
    damageable->answer.suppressesReflexes = true;
    damageable->answer.knocksDown = false;
    ServiceCalls().clear();
    // Moves past the 15-tick window, so DamageMessage is due again and the only lines to disappear
    // are those the changed answer holds back.
    world.Advance(20);
    damageable->Impact(Hit(6.0f, attacker));
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"DoImpactResponse hit", "Message DamageMessage Target"}));
    target->RemoveMessageListener(&recorder);
    attacker->RemoveMessageListener(&recorder);
}

// Kill statistics by the source's weapon category; emplacements credit
// their owner; only the local player's achievement advances.
TEST_F(DamageableImpact, KillsAreRecordedByWeaponCategory) {
    StartRules(2);
    test::RecordingAchievementTracker achievements;
    struct Row {
        int32_t category;
        int32_t killer;
        const char* stat;
        bool achievement;
    };
    // Player 0 is the local player. The sniper row is Player 1's: the kill is recorded for that
    // player but the achievement does not move. The general category has no statistic of its own
    // and still advances it.
    const Row rows[] = {
        {kWC_MachineGun, 0, "MachineGunKills", true},           {kWC_Shotgun, 0, "ShotgunKills", true},
        {kWC_SniperRifle, 1, "SniperRifleKills", false},        {kWC_GrenadeLauncher, 0, "GrenadeLauncherKills", true},
        {kWC_ArtilleryCannon, 0, "ArtilleryCannonKills", true}, {kWC_Broadcaster, 0, "BroadcasterKills", true},
        {kWC_Emplacement, 0, "EmplacementKills", true},         {kWC_General, 0, nullptr, true},
    };
    for (const Row& row : rows) {
        StatStore::ClearAll();
        Entity* source = Make("Gun", nullptr);
        // The category belongs to the source of the hit, not to the attacker, so it is given to
        // the gun as the second field of its description.
        gameplay.teams["Gun"] = OxilTeamInfo{0, row.category, -1};
        Entity* enemy = MakeEnemy("Enemy");
        ServiceCalls().clear();
        D(enemy).Impact(Hit(500.0f, Player(row.killer), kDAMAGE_Normal, source));
        // An emplacement kill goes into its own statistic and is not counted among PlayerKills.
        const bool emplacement = row.category == kWC_Emplacement;
        EXPECT_EQ(PlayerCount(row.killer, "PlayerKills"), emplacement ? 0 : 1) << row.category;
        if (row.stat != nullptr) {
            EXPECT_EQ(PlayerCount(row.killer, row.stat), 1) << row.category;
        }
        const bool advanced = std::find(ServiceCalls().begin(), ServiceCalls().end(),
                                        "OxilAchievementTracker::UpdateProgress 15 1") != ServiceCalls().end();
        EXPECT_EQ(advanced, row.achievement) << row.category;
        delete enemy;
        delete source;
    }

    // A turret's kill: its kill counter hears of it, its owner is credited
    // and the scrap is shared a second time.
    StatStore::ClearAll();
    Entity* turret = Make("Turret", nullptr);
    SetTeam("Turret", kTEAM_Player1);
    // Answers with Player 1 for the turret and null for anything else. It replaces a global query,
    // so the former one is restored after the checks.
    const EmplacementOwnerQuery previous = SetEmplacementOwnerQuery(
        [](const Entity& e) { return e.GetName() == Name::Intern("Turret") ? Player(1) : nullptr; });
    Entity* enemy = MakeEnemy("Enemy", [](CoDamageable& d) { d.deathScrap = 4; });
    ServiceCalls().clear();
    // The turret is the attacker itself and no source is given, so here the credit comes through
    // the owner query and not through a weapon category.
    D(enemy).Impact(Hit(500.0f, turret));
    EXPECT_EQ(PlayerCount(1, "EmplacementKills"), 1);
    EXPECT_EQ(ServiceCalls(),
              (std::vector<std::string>{"CoKillCounter::Kill Turret Enemy", "Rules::ShareReward 4",
                                        "Rules::ShareReward 4"}));
    SetEmplacementOwnerQuery(previous);

    // Nothing for a kill of a non-AI entity or by its own team.
    StatStore::ClearAll();
    // Team 1 makes this a hostile kill, so the missing AI controller is the only reason it is not
    // counted.
    Entity* plain = Make("Plain");
    SetTeam("Plain", 1);
    D(plain).Impact(Hit(500.0f, Player(0)));
    Entity* traitor = MakeEnemy("Traitor");
    // Overrides the team that MakeEnemy gave. Friendly fire is then switched on so that the hit
    // can kill, leaving the shared team as the reason for not counting it.
    SetTeam("Traitor", kTEAM_Player1);
    SetFriendlyFireAllowed(true);
    D(traitor).Impact(Hit(500.0f, Player(0)));
    // One check covers both kills, since either of them being recorded would lift the count above
    // 0.
    EXPECT_EQ(PlayerCount(0, "PlayerKills"), 0);
}

}  // namespace
}  // namespace Yx
