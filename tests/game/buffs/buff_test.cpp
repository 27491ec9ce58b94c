// Buffs: the target test, application and activation, MetaBuffs, the
// resource text, the local player's screen override and the script
// functions.
#include "game/buffs/buff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "game/buffs/test_recording_buff.h"
#include "game/combat/co_damageable.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/reflection/typed_attribute_modifier.h"
#include "object/text/text_input_data_stream.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "physics/world/collision_layers.h"
#include "sim/game_enums.h"

namespace Yx {
namespace {

// Ages in these tests are counted in ticks of this length. A duration of 0.1 s is three such
// steps, yet an instance gets four ticks, because the first one falls at the start of its life,
// and the fifth call ends it.
constexpr float kBuffTick = 1.0f / 30.0f;

// Recording buffs write their lines through a static pointer, so templates and the instances made
// from them all report to this one vector, and a test reads the events back in the order they
// happened.
class BuffTest : public test::BuffWorld {
protected:
    void SetUp() override { test::RecordingBuff::log = &log; }
    void TearDown() override {
        // The static pointer outlives the fixture but the vector does not, so it is cleared here.
        // Clearing it before the base teardown also keeps buffs that go with the world from adding
        // lines.
        test::RecordingBuff::log = nullptr;
        test::BuffWorld::TearDown();
    }
    // A buffable entity with a damageable, on team (-1: none).
    Entity* MakeTarget(const char* name, int32_t team) {
        Entity* entity = Make(name);
        entity->AddComponent(new CoDamageable);
        AddBuffAggregator(*entity);
        // With team -1 the entity gets no team component at all, which is a different case from
        // being on a team that has no relation to the instigator's.
        if (team >= 0)
            static_cast<CoTeam*>(entity->AddCoTeam())->SetTeam(team, true);
        return entity;
    }
    // Matches whole lines of the form "label event", so "Brief Tick" counts neither another buff's
    // ticks nor Brief's other events.
    int Count(const std::string& line) const { return int(std::count(log.begin(), log.end(), line)); }

    std::vector<std::string> log;
};

// Friendly targets need AffectFriendly; every other one (hostile, no
// relation, no instigator, an instigator without a team) AffectEnemies.
// The dead pass only when forced, those without a damageable never, and
// the armour type decides last (an unknown one never passes).
TEST_F(BuffTest, PassesFiltersTable) {
    Entity* player = MakeTarget("Player", kTEAM_Player0);
    Entity* teamless = MakeTarget("Teamless", -1);
    // The last two columns are the results expected for a buff with only AffectFriendly set and
    // for one with only AffectEnemies set. Each row has exactly one of them true, so every
    // relation must fall on one side and never on both.
    const struct {
        const char* what;
        int32_t targetTeam;
        Entity* instigator;
        bool friendlyOnly;
        bool enemiesOnly;
    } relations[] = {
        {"friendly", kTEAM_Player0, player, true, false},
        {"hostile", kTEAM_Hostile, player, false, true},
        {"no relation", kTEAM_Flora, player, false, true},
        {"no instigator", kTEAM_Player0, nullptr, false, true},
        {"instigator without team", kTEAM_Player0, teamless, false, true},
    };
    // A default Buff affects friends and enemies alike, so switching one flag off leaves a buff
    // that passes for the other side alone.
    Buff friendly;
    friendly.affectEnemies = false;
    Buff hostile;
    hostile.affectFriendly = false;
    for (const auto& r : relations) {
        Entity* target = MakeTarget("Target", r.targetTeam);
        EXPECT_EQ(Buff::PassesFilters(target, friendly, r.instigator, false), r.friendlyOnly) << r.what;
        EXPECT_EQ(Buff::PassesFilters(target, hostile, r.instigator, false), r.enemiesOnly) << r.what;
    }

    // This target is hostile to the player and plain affects enemies, so the relation passes
    // throughout the rest of the test. What changes the answer below is death, the force argument
    // or the armour.
    Entity* target = MakeTarget("Armoured", kTEAM_Hostile);
    CoDamageable* damageable = CoDamageable::Of(target);
    const Buff plain;
    damageable->dead = true;
    EXPECT_FALSE(Buff::PassesFilters(target, plain, player, false));
    EXPECT_TRUE(Buff::PassesFilters(target, plain, player, true));
    damageable->dead = false;
    // Forcing lifts the check for death, not the need for a damageable, so this stays false even
    // with the last argument true.
    EXPECT_FALSE(Buff::PassesFilters(Make("NoDamageable"), plain, player, true));

    // Pairs each armour type with the member that switches it, as a pointer to member, so the loop
    // can clear exactly the flag that belongs to the row.
    const struct {
        int32_t armor;
        bool Buff::*flag;
    } armors[] = {
        {kARMOR_Standard, &Buff::affectStandardArmor},
        {kARMOR_Flying, &Buff::affectFlyingArmor},
        {kARMOR_Building, &Buff::affectBuildingArmor},
        {kARMOR_Player, &Buff::affectPlayerArmor},
    };
    for (const auto& a : armors) {
        damageable->armorType = ArmorTypes(a.armor);
        // A new buff for each row keeps the flags cleared in earlier rows from adding up. The
        // first check proves that the armour passes by default, so the refusal after it can come
        // only from the cleared flag.
        Buff buff;
        EXPECT_TRUE(Buff::PassesFilters(target, buff, player, false)) << a.armor;
        buff.*a.flag = false;
        EXPECT_FALSE(Buff::PassesFilters(target, buff, player, false)) << a.armor;
    }
    // The cast makes a value that has no row in the table above. Although plain has all its armour
    // flags on and the call is forced, the target is refused.
    damageable->armorType = ArmorTypes(7);
    EXPECT_FALSE(Buff::PassesFilters(target, plain, player, true));
}

// A persistent application skips the test and waits, pending, until the
// target passes; a plain one is refused. Activation happens once per
// pending or ended period.
TEST_F(BuffTest, PersistentApplicationWaitsAndActivationHappensOnce) {
    Entity* target = MakeTarget("Target", kTEAM_Hostile);
    test::RecordingBuff refusing("Waiting", 1.0f);
    refusing.refuse = true;
    // Without persistence the target test runs at application time, so the refusing buff yields a
    // null handle.
    EXPECT_TRUE(Buff::ApplyToEntity(&refusing, nullptr, target, nullptr, false, 1.0f, nullptr).IsNull());
    Buff::Handle out;
    // The same refusing template is now applied as persistent, so an instance is made anyway. The
    // out parameter receives the same handle that is returned, and the scale of 2 is stored on the
    // instance.
    const Buff::Handle handle = Buff::ApplyToEntity(&refusing, &out, target, nullptr, true, 2.0f, nullptr);
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(out, handle);
    EXPECT_EQ(handle.Get()->scale, 2.0f);
    CoBuffAggregator* aggregator = CoBuffAggregator::Of(target);
    aggregator->Tick(kBuffTick);
    EXPECT_EQ(handle.Get()->state, kBUFF_Pending);
    // The flag is cleared on the instance the handle resolves to, not on the template, because the
    // aggregator ticks the instance. Changing the local variable here would leave it pending.
    static_cast<test::RecordingBuff*>(handle.Get())->refuse = false;
    aggregator->Tick(kBuffTick);
    EXPECT_EQ(handle.Get()->state, kBUFF_Active);
    // The tick has already activated the instance, so this extra call must do nothing. A second
    // OnApplied would show up in the count.
    Buff::Activate(*handle.Get());
    EXPECT_EQ(Count("Waiting OnApplied"), 1);
    // The first call ends the active period and logs OnRemoved, and the second finds the instance
    // already ended and logs nothing.
    Buff::Deactivate(*handle.Get());
    Buff::Deactivate(*handle.Get());
    EXPECT_EQ(Count("Waiting OnRemoved"), 1);
    // Deactivate called directly also gives up the hold that the persistent application had set.
    // That differs from the aggregator's pause for a dead target, which ends the instance but
    // leaves lastsForever true.
    EXPECT_FALSE(handle.Get()->lastsForever);
    EXPECT_EQ(handle.Get()->state, kBUFF_Ended);
}

// A MetaBuff applies when any child can, binds only the children that can,
// keeps a child whose own time is up active (unticked) until it ends, and
// ends them together.
TEST_F(BuffTest, MetaBuffsActForTheirChildren) {
    Entity* target = MakeTarget("Target", kTEAM_Hostile);
    CoBuffAggregator* aggregator = CoBuffAggregator::Of(target);
    MetaBuff refusing;
    for (const char* label : {"X", "Y"}) {
        auto* child = new test::RecordingBuff(label, 1.0f);
        child->refuse = true;
        refusing.buffs.PushBack(child);
    }
    // Both children refuse, so no child can carry the MetaBuff and the application below fails as
    // it would for a single refusing buff.
    EXPECT_FALSE(refusing.CanApply(target, nullptr));
    EXPECT_TRUE(Buff::ApplyToEntity(&refusing, nullptr, target, nullptr, false, 1.0f, nullptr).IsNull());

    MetaBuff meta;
    meta.duration = 0.1f;  // four ticks
    // With duration 0 this child is due one tick, while its parent lives for four. The three ticks
    // in between show that it stays active without being ticked.
    auto* brief = new test::RecordingBuff("Brief", 0.0f);
    auto* refused = new test::RecordingBuff("Refused", 1.0f);
    refused->refuse = true;
    meta.buffs.PushBack(brief);
    meta.buffs.PushBack(refused);
    const Buff::Handle handle = Buff::ApplyToEntity(&meta, nullptr, target, nullptr, false, 3.0f, nullptr);
    ASSERT_NE(handle.Get(), nullptr);
    // State and scale are read from the instance's own children, since meta is only the template.
    // The refused child keeps its place in the array, hence a count of two, and the scale of 3
    // reaches the children.
    const auto* instance = static_cast<const MetaBuff*>(handle.Get());
    ASSERT_EQ(instance->buffs.Count(), 2u);
    EXPECT_EQ(instance->buffs[0]->scale, 3.0f);
    // The first tick binds Brief. Refused cannot apply, so it stays in the created state and is
    // neither activated nor removed later.
    aggregator->Tick(kBuffTick);
    EXPECT_EQ(instance->buffs[0]->state, kBUFF_Active);
    EXPECT_EQ(instance->buffs[1]->state, kBUFF_Created);
    for (int i = 0; i < 3; ++i)
        aggregator->Tick(kBuffTick);
    EXPECT_EQ(Count("Brief Tick"), 1);
    EXPECT_EQ(instance->buffs[0]->state, kBUFF_Active);
    EXPECT_EQ(Count("Brief OnRemoved"), 0);
    // This fifth tick passes the MetaBuff's duration, ends Brief with it and deletes the instance.
    // From here on the instance pointer dangles, so only the handle and the log may be consulted.
    aggregator->Tick(kBuffTick);
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(Count("Brief OnRemoved"), 1);
    EXPECT_EQ(Count("Refused OnApplied"), 0);
}

// A buff resource's text names its class: a MetaBuff with nested children
// reads as one; a class that is not a buff is refused.
TEST_F(BuffTest, ResourceTextNamesTheClass) {
    // The text below gives the stack type by its enumerator name, kBST_Refill, so the enum is
    // registered before anything is read.
    RegisterBuffStackType();
    Rs_Descriptor& type = Buff::StaticRsDescriptor();
    EXPECT_TRUE(type.Has(kRsFlagReaderCreates));
    EXPECT_EQ(type.version, 2u);
    const char text[] = "MetaBuff { Duration = 2; Stackable = kBST_Refill; BuffID = Rage;"
                        " Buffs = [Buff { Duration = 1; AffectFriendly = false; }, MetaBuff { Buffs = [Buff {}]; }]; }";
    // The holder starts out null because this reader creates the object itself: the class to build
    // is known only once the text has named it.
    void* holder = nullptr;
    // The length leaves out the terminating zero of the array, which is not part of the text.
    TextInputDataStream in(text, sizeof text - 1);
    ASSERT_TRUE(type.reader(&holder, in)) << in.FirstError().CStr();
    // The untyped pointer is first taken as Buff, the type this descriptor stands for, and
    // RTTICast then checks that the object really is a MetaBuff.
    auto* meta = RTTICast<MetaBuff>(static_cast<Buff*>(holder));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->stackable, kBST_Refill);
    EXPECT_EQ(meta->buffID, Name::Intern("Rage"));
    ASSERT_EQ(meta->buffs.Count(), 2u);
    EXPECT_FALSE(meta->buffs[0]->affectFriendly);
    EXPECT_NE(RTTICast<MetaBuff>(meta->buffs[1]), nullptr);
    // The clone is a second object with its own owner: the unique_ptr frees it at the end of the
    // test, while the one that was read is deleted by hand.
    std::unique_ptr<Buff> clone(meta->Clone());
    EXPECT_EQ(static_cast<MetaBuff*>(clone.get())->buffs.Count(), 2u);
    delete meta;

    // A class that is not a buff, and MetaBuffs nested past the reader's
    // limit, are refused.
    std::string deep;
    // Each turn opens one more MetaBuff, and the second loop closes as many. With a limit of 2 the
    // text would be MetaBuff { Buffs = [MetaBuff { Buffs = [Buff {}]; }]; }, whose inner Buff lies
    // one object deeper than the limit.
    for (uint32_t i = 0; i < TextInputDataStream::kMaxNesting; ++i)
        deep += "MetaBuff { Buffs = [";
    deep += "Buff {}";
    for (uint32_t i = 0; i < TextInputDataStream::kMaxNesting; ++i)
        deep += "]; }";
    for (const std::string& wrong : {std::string("CoTeam { }"), deep}) {
        void* refused = nullptr;
        TextInputDataStream bad(wrong.c_str(), uint32_t(wrong.size()));
        EXPECT_FALSE(type.reader(&refused, bad)) << wrong.substr(0, 20);
        // Frees whatever a failed read may have left in the holder; deleting null does nothing.
        // The cast goes to RTTIObject, not Buff, because one of the texts names a class that is
        // not a buff.
        delete static_cast<RTTIObject*>(refused);
    }
}

// The post and fog override exists only where the target is this peer's
// local player, one per instance, and goes with the instance.
TEST_F(BuffTest, TheScreenOverrideIsTheLocalPlayersOnly) {
    ASSERT_TRUE(Rs_Init());
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    Rs_Descriptor& lookType = BuffEffectsData::StaticRsDescriptor();
    auto* look = static_cast<BuffEffectsData*>(lookType.manager->CreateObject(lookType));
    look->postModifiers.PushBack(new FloatAttributeModifier);
    // The returned row is what references are built from, and a negative one means that the
    // instance was not added, so it is checked before use.
    const int32_t lookRow = manager->AddInstance(&BuffEffectsData::StaticRsDescriptor(), look);
    ASSERT_GE(lookRow, 0);
    Rs_Descriptor& tableType = BuffEffectTable::StaticRsDescriptor();
    auto* table = static_cast<BuffEffectTable*>(tableType.manager->CreateObject(tableType));
    // The table finds a look by the buff's identity, so this name has to equal the buffID given to
    // the buff below.
    table->SetBodyEffect(Name::Intern("Rage"), RsRef<BuffEffectsData>(RsRefFromRow(uint32_t(lookRow))));
    const int32_t tableRow = manager->AddInstance(&BuffEffectTable::StaticRsDescriptor(), table);
    ASSERT_GE(tableRow, 0);
    {
        // The scene lives in an inner block so that it is gone before the resource system is shut
        // down.
        SceneGraph scene{RenderSettings()};
        StartSession(1, [this](int32_t) -> Entity* { return MakeTarget("LocalPlayer", kTEAM_Player0); });
        Entity* local = GetLocalPlayerEntity();
        ASSERT_NE(local, nullptr);
        // Placed on the local player's own team, so that the missing override cannot be explained
        // by the team, only by this entity not being the local player.
        Entity* other = MakeTarget("Other", kTEAM_Player0);
        Buff rage;
        rage.duration = 1.0f;
        rage.buffID = Name::Intern("Rage");
        Buff::Handle handles[2];
        int i = 0;
        for (Entity* target : {local, other}) {
            // Both targets get the same table, the same buff and the same two ticks, which leaves
            // who the target is as the sole difference between the two handles.
            CoBuffAggregator::Of(target)->buffEffects = RsRef<BuffEffectTable>(RsRefFromRow(uint32_t(tableRow)));
            handles[i++] = Buff::ApplyToEntity(&rage, nullptr, target, nullptr, false, 1.0f, nullptr);
            CoBuffAggregator::Of(target)->Tick(kBuffTick);
            CoBuffAggregator::Of(target)->Tick(kBuffTick);
        }
        EXPECT_EQ(scene.Overrides().Count(), 1u);
        EXPECT_FALSE(handles[0].Get()->settingsOverride.IsNull());
        EXPECT_TRUE(handles[1].Get()->settingsOverride.IsNull());
        // The local player's buffs go first and the scene is checked before the other entity's do,
        // which ties the disappearance of the override to the instance that held it.
        CoBuffAggregator::Of(local)->RemoveAllBuffs();
        EXPECT_EQ(scene.Overrides().Count(), 0u);
        CoBuffAggregator::Of(other)->RemoveAllBuffs();
    }
    Rs_ClearMountedFiles();
    Rs_Shutdown();
}

// ---- Script functions.

class BuffScripts : public test::GameScriptFixtureOn<BuffTest> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        // Script functions name their entity by a string, so the world is registered for the
        // lookup and the entity is given the name the scripts use. The base fixture has to be set
        // up before this.
        EntityWorld::Register(&world);
        target = MakeTarget("Target", kTEAM_Hostile);
        target->SetName(Name::Intern("Target"));
        held = Buff::ApplyToEntity(&buff, nullptr, target, nullptr, true, 1.0f, nullptr);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the world leaves the registry before the base
        // fixture tears it down.
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
    Entity* target = nullptr;
    Buff buff;
    Buff::Handle held;
};

// Each answers only to its own argument count and returns nothing; the
// flag is the second argument's truth.
TEST_F(BuffScripts, CheckTheirArgumentCounts) {
    const std::vector<std::string> arguments = {"'Target'", "false", "5", "'x'"};
    EXPECT_EQ(CallWithArgumentCounts("game.SetEntityBuffable", 1, arguments), (std::vector<std::string>{"", ""}));
    // The second argument is false and would switch the entity off, but three arguments are one
    // too many, so it stays buffable and keeps its buff.
    Run("game.SetEntityBuffable('Target', false, 5)");
    EXPECT_TRUE(CoBuffAggregator::Of(target)->IsBuffable());
    EXPECT_NE(held.Get(), nullptr);
    // An explicit nil still counts as an argument, so the count is right and nil reads as false.
    // Switching off also removes the held instance at once, without a tick.
    EXPECT_EQ(Run("return game.SetEntityBuffable('Target', nil)"), "");
    EXPECT_FALSE(CoBuffAggregator::Of(target)->IsBuffable());
    EXPECT_EQ(held.Get(), nullptr);
    // In Lua the number 0 is true, so this switches the entity back on.
    Run("game.SetEntityBuffable('Target', 0)");
    EXPECT_TRUE(CoBuffAggregator::Of(target)->IsBuffable());

    // The earlier instance went with the switch, so a new one is needed to show that the wrong
    // argument counts below remove nothing.
    held = Buff::ApplyToEntity(&buff, nullptr, target, nullptr, true, 1.0f, nullptr);
    for (const char* call : {"game.RemoveAllBuffs()", "game.RemoveAllBuffs('Target', 1)",
                             "game.RemoveAllBuffs('Target', 1, 2)"})
        EXPECT_EQ(Run(call), "") << call;
    EXPECT_NE(held.Get(), nullptr);
    EXPECT_EQ(Run("return game.RemoveAllBuffs('Target')"), "");
    EXPECT_EQ(held.Get(), nullptr);
    // A right argument count with an unknown name reports an error, unlike a wrong count, which
    // returns quietly with nothing.
    EXPECT_NE(Run("game.RemoveAllBuffs('Nobody')").find("error"), std::string::npos);
}

}  // namespace
}  // namespace Yx
