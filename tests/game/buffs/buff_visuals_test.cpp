// The looks of buffed entities: the choice per slot, local-only looks and
// accessories, hiding, the weapon slot, the instigator's targeted look,
// starting over after RemoveAllBuffs, the Slots reader, and the accessory
// trace that depends on Game-world state only.
#include "game/buffs/buff_visuals.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "game/buffs/test_gameplay_doubles.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/text/text_input_data_stream.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
#include "sim/game_enums.h"

namespace Yx {
namespace {

constexpr float kLookTick = 1.0f / 30.0f;

// Inventories: entities with a TestInventory. Accessories are entities named
// after the accessory, destroyed when removed; every call is logged.
class AccessoryInventory : public CombatInventoryLink {
public:
    // Installs itself as the process-wide link and keeps the one it replaces, which the destructor
    // puts back. Copying is deleted because a copy's destructor would put the old link back while
    // this object is still in use.
    AccessoryInventory(std::function<Entity*(const char*)> make) : m_make(std::move(make)) {
        m_previous = SetCombatInventoryLink(this);
    }
    ~AccessoryInventory() override { SetCombatInventoryLink(m_previous); }
    AccessoryInventory(const AccessoryInventory&) = delete;
    AccessoryInventory& operator=(const AccessoryInventory&) = delete;
    bool HasInventory(const Entity& holder) const override {
        return holder.GetComponent<test::TestInventory>() != nullptr;
    }
    Entity* GetCurrentWeapon(const Entity& holder) const override {
        // Null is a valid answer in two cases: the holder has no inventory, or its inventory has
        // no current weapon.
        auto* inventory = holder.GetComponent<test::TestInventory>();
        return inventory != nullptr ? inventory->currentWeapon.Get() : nullptr;
    }
    // The new entity bears the accessory's name, so a later remove line shows the same name as the
    // attach line and the two can be paired in the log.
    Entity* AttachAccessory(Entity& holder, const AccessoryInfo& accessory) override {
        log.push_back(std::string("attach ") + holder.CStr() + " " + accessory.accessoryName.CStr());
        return m_make(accessory.accessoryName.CStr());
    }
    // The derez value is logged as a whole number, which is enough to tell 0 from 1. The line is
    // built before Destroy because it needs the accessory's name.
    void RemoveAccessory(Entity& holder, Entity& accessory, float derez) override {
        log.push_back(std::string("remove ") + holder.CStr() + " " + accessory.CStr() + " " +
                      std::to_string(int(derez)));
        accessory.Destroy();
    }
    std::vector<std::string> log;

private:
    std::function<Entity*(const char*)> m_make;
    CombatInventoryLink* m_previous;
};

// Captures sync trace lines for as long as it lives. It takes over the sink on construction and
// gives it back on destruction, so its scope decides what is recorded.
class Trace : public SyncTraceSink {
public:
    Trace() : m_previous(SetSyncTraceSink(this)) {}
    ~Trace() override { SetSyncTraceSink(m_previous); }
    // The visuals' lines only.
    void Append(const char* text, uint32_t length) override {
        // The text comes with a length, so the string is built from both and does not rely on a
        // terminating zero.
        std::string line(text, length);
        // The first letter is left out so that both "Accessory" and "accessory" match.
        if (line.find("ccessory") != std::string::npos)
            lines.push_back(line);
    }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

class BuffVisualsTest : public test::BuffWorld {
protected:
    void SetUp() override { ASSERT_TRUE(Rs_Init()); }
    // Rs_Shutdown deletes the looks and tables.
    void TearDown() override {
        // The world goes first because its aggregators hold references to the looks and tables
        // that Rs_Shutdown deletes.
        test::BuffWorld::TearDown();
        Rs_Shutdown();
    }

    // A look with an accessory and one remap (its row tells it apart).
    RsRef<BuffEffectsData> Look(const char* accessory, uint32_t row) {
        // Creates the look through its type's own manager and hands it to the instance manager,
        // whose row becomes the reference. The tests never delete it.
        Rs_Descriptor& type = BuffEffectsData::StaticRsDescriptor();
        auto* look = static_cast<BuffEffectsData*>(type.manager->CreateObject(type));
        look->accessory.accessoryName = Name::Intern(accessory);
        // The source row is the look's mark and the target is simply 100 higher: Look("HatB", 2)
        // maps 2 to 102, and RemapRow then reports 2 while that look shows.
        look->materialRemapSet.Insert(MaterialRef(RsRefFromRow(row)), MaterialRef(RsRefFromRow(row + 100)));
        return RsRef<BuffEffectsData>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, look))));
    }
    // Packages by buff identity: {slot, look, priority}.
    struct SlotLook {
        uint32_t slot;
        RsRef<BuffEffectsData> look;
        uint32_t priority;
    };
    RsRef<BuffEffectTable> Table(const std::map<std::string, std::vector<SlotLook>>& packages) {
        Rs_Descriptor& type = BuffEffectTable::StaticRsDescriptor();
        auto* table = static_cast<BuffEffectTable*>(type.manager->CreateObject(type));
        for (const auto& [id, slots] : packages) {
            // The key is the buff's identity, so a buff finds its package through a buffID of the
            // same name. Slots that a test does not list keep their default value.
            BuffEffectsPackage* package = table->buffEffects.FindOrInsert(Name::Intern(id.c_str()));
            for (const SlotLook& s : slots)
                package->slots[s.slot] = BuffEffectsSlot(s.look, s.priority);
        }
        return RsRef<BuffEffectTable>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, table))));
    }
    // A buffable entity with a mesh and an inventory.
    Entity* Unit(const char* name, const RsRef<BuffEffectTable>& table, int32_t team = kTEAM_Player0) {
        Entity* entity = Make(name);
        entity->AddComponent(new CoDamageable);
        entity->AddComponent(new CoRenderMesh);
        entity->AddComponent(new test::TestInventory);
        static_cast<CoTeam*>(entity->AddCoTeam())->SetTeam(team, true);
        auto* aggregator = new CoBuffAggregator;
        // The table is set before the component joins the entity, so the aggregator never runs
        // without its looks.
        aggregator->buffEffects = table;
        entity->AddComponent(aggregator);
        return entity;
    }
    // Holds a buff of identity id on entity (localOnly: LocalOnlyVisuals).
    static Buff::Handle Hold(Entity* entity, const char* id, bool localOnly = false, Entity* instigator = nullptr) {
        // This buff is only a template on the stack. The application is persistent, so the
        // instance waits as pending and its look appears with the next Tick, not when Hold
        // returns.
        Buff buff;
        buff.buffID = Name::Intern(id);
        buff.lastsForever = true;
        buff.localOnlyVisuals = localOnly;
        return Buff::ApplyToEntity(&buff, nullptr, entity, instigator, true, 1.0f, nullptr);
    }
    static void Tick(Entity* entity) { CoBuffAggregator::Of(entity)->Tick(kLookTick); }
    static uint32_t RemapRow(Entity* owner) {
        const auto& remaps = CoRenderMesh::Of(owner)->GetMeshInstance().GetMaterialRemaps();
        // 0 stands for "no remap at all", which is why the looks in these tests use rows from 1
        // upwards.
        return remaps.IsEmpty() ? 0 : remaps[0].source.Row();
    }
    Entity* MakeAccessory(const char* name) { return Make(name); }

    // As a member it is installed before SetUp and is destroyed after TearDown, so accessories
    // removed while the world is torn down still reach it.
    AccessoryInventory inventory{[this](const char* name) { return MakeAccessory(name); }};
};

// The first candidate with the strictly greatest priority shows, both its
// look and its accessory; priority 0 never shows.
TEST_F(BuffVisualsTest, StrictlyGreatestPriorityWins) {
    const RsRef<BuffEffectsData> a = Look("HatA", 1);
    const RsRef<BuffEffectsData> b = Look("HatB", 2);
    // The cases in order: on a tie of 5 and 5 the buff held first stays; 7 beats 5, so the second
    // one shows; with 0 and 0 nobody does; and 3 wins over a first candidate that cannot show at
    // all.
    const struct {
        uint32_t first;
        uint32_t second;
        uint32_t row;
        const char* accessory;
    } cases[] = {{5, 5, 1, "HatA"}, {5, 7, 2, "HatB"}, {0, 0, 0, nullptr}, {0, 3, 2, "HatB"}};
    int n = 0;
    for (const auto& c : cases) {
        const RsRef<BuffEffectTable> table = Table({{"A", {{kBS_Head, a, c.first}, {kBS_Body, a, c.first}}},
                                                    {"B", {{kBS_Head, b, c.second}, {kBS_Body, b, c.second}}}});
        Entity* unit = Unit(("Unit" + std::to_string(n++)).c_str(), table);
        Hold(unit, "A");
        Hold(unit, "B");
        // Cleared after the buffs are held, so the count below covers this unit's single tick and
        // none of the earlier cases.
        inventory.log.clear();
        Tick(unit);
        EXPECT_EQ(RemapRow(unit), c.row) << c.first << " " << c.second;
        // The accessory is null when nothing shows. EXPECT_STREQ treats two null pointers as
        // equal, so the row without a winner needs no branch of its own.
        const AccessoryInfo* shown = CoBuffAggregator::Of(unit)->Visuals().Applied(kBS_Head).accessory;
        EXPECT_STREQ(shown != nullptr ? shown->accessoryName.CStr() : nullptr, c.accessory);
        // Accessories are attached per slot: the same hat wins in both head and body, and that
        // makes two attach calls.
        EXPECT_EQ(inventory.log.size(), c.accessory != nullptr ? 2u : 0u);  // head and body
    }
}

// A local-only look shows only on the local player's team, and never
// chooses an accessory: that comes from the best buff that is not
// local-only.
TEST_F(BuffVisualsTest, LocalOnlyLooksStayOffTheAccessories) {
    const RsRef<BuffEffectsData> glow = Look("Halo", 1);
    const RsRef<BuffEffectsData> plain = Look("Cap", 2);
    const RsRef<BuffEffectTable> table = Table({{"Glow", {{kBS_Body, glow, 9}}}, {"Plain", {{kBS_Body, plain, 2}}}});
    // Local-only looks are judged against the local player's team, so a session with a player on a
    // known team has to exist before the units tick.
    StartSession(1, [&](int32_t) -> Entity* { return Unit("LocalPlayer", table, kTEAM_Player0); });
    ASSERT_NE(GetLocalPlayerEntity(), nullptr);
    Entity* friendly = Unit("Friend", table, kTEAM_Player0);
    Entity* enemy = Unit("Enemy", table, kTEAM_Hostile);
    // Glow is the only buff so far. The friend shows its look and the enemy shows none, and the
    // log stays empty because a local-only buff offers no accessory even where it is seen.
    for (Entity* unit : {friendly, enemy})
        Hold(unit, "Glow", true);
    Tick(friendly);
    Tick(enemy);
    EXPECT_EQ(RemapRow(friendly), 1u);
    EXPECT_EQ(RemapRow(enemy), 0u);
    EXPECT_TRUE(inventory.log.empty());

    // Now look and accessory part ways on the friend: Glow keeps the look with priority 9 against
    // 2, while the cap comes from Plain. On the enemy Glow does not count, so Plain supplies both.
    for (Entity* unit : {friendly, enemy})
        Hold(unit, "Plain");
    Tick(friendly);
    Tick(enemy);
    EXPECT_EQ(RemapRow(friendly), 1u);
    EXPECT_EQ(RemapRow(enemy), 2u);
    // The entries follow the order of the two Tick calls. Halo does not appear, although its
    // priority is the higher one.
    EXPECT_EQ(inventory.log, (std::vector<std::string>{"attach Friend Cap", "attach Enemy Cap"}));
}

// Hidden empties every slot (the accessory goes too); the looks return on
// the tick after the unhide. After RemoveAllBuffs the same look shows again.
TEST_F(BuffVisualsTest, HiddenAndRemoveAllStartOver) {
    const RsRef<BuffEffectsData> look = Look("Cape", 3);
    const RsRef<BuffEffectTable> table = Table({{"Hero", {{kBS_Body, look, 1}}}});
    Entity* unit = Unit("Unit", table);
    Hold(unit, "Hero");
    Tick(unit);
    ASSERT_EQ(RemapRow(unit), 3u);
    HideMessage hide;
    // The message alone is not relied on to change the look; the slots are checked after the tick
    // that follows it. The buff itself stays held, which is why unhiding needs no new Hold.
    CoBuffAggregator::Of(unit)->HandleMessage(hide);
    Tick(unit);
    EXPECT_EQ(RemapRow(unit), 0u);
    EXPECT_EQ(CoBuffAggregator::Of(unit)->Visuals().Applied(kBS_Body).accessory, nullptr);
    UnhideMessage unhide;
    CoBuffAggregator::Of(unit)->HandleMessage(unhide);
    Tick(unit);
    EXPECT_EQ(RemapRow(unit), 3u);

    // Here the look is gone at once, with no tick in between, and so is the buff. It has to be
    // held again before the look can return.
    CoBuffAggregator::Of(unit)->RemoveAllBuffs();
    EXPECT_EQ(RemapRow(unit), 0u);
    Hold(unit, "Hero");
    Tick(unit);
    EXPECT_EQ(RemapRow(unit), 3u);
    // Hiding removes the cape with a derez value of 1, RemoveAllBuffs with 0. The three attach
    // lines are the first show, the return after unhiding and the new buff after the removal.
    EXPECT_EQ(inventory.log, (std::vector<std::string>{"attach Unit Cape", "remove Unit Cape 1", "attach Unit Cape",
                                                       "remove Unit Cape 0", "attach Unit Cape"}));
}

// The weapon slot shows on the current weapon and follows a switch within
// one tick.
TEST_F(BuffVisualsTest, WeaponLookFollowsTheCurrentWeapon) {
    const RsRef<BuffEffectsData> look = Look("Sight", 4);
    const RsRef<BuffEffectTable> table = Table({{"Aim", {{kBS_Weapon, look, 1}}}});
    Entity* unit = Unit("Unit", table);
    Entity* weapons[2] = {Make("Rifle"), Make("Cannon")};
    // The look is put on the weapon's own mesh and not on the unit's, so each weapon needs one.
    for (Entity* weapon : weapons)
        weapon->AddComponent(new CoRenderMesh);
    unit->GetComponent<test::TestInventory>()->currentWeapon.Set(weapons[0]);
    Hold(unit, "Aim");
    Tick(unit);
    EXPECT_EQ(RemapRow(weapons[0]), 4u);
    EXPECT_EQ(RemapRow(unit), 0u);
    // Only the inventory changes and no message is sent, so the tick itself has to notice the new
    // weapon. That same tick clears the old weapon and dresses the new one, leaving no frame with
    // two.
    unit->GetComponent<test::TestInventory>()->currentWeapon.Set(weapons[1]);
    Tick(unit);
    EXPECT_EQ(RemapRow(weapons[0]), 0u);
    EXPECT_EQ(RemapRow(weapons[1]), 4u);
}

// A mesh that refuses buff materials keeps its own.
TEST_F(BuffVisualsTest, RefusingMeshKeepsItsMaterials) {
    const RsRef<BuffEffectsData> look = Look("None", 5);
    Entity* unit = Unit("Unit", Table({{"Paint", {{kBS_Body, look, 1}}}}));
    // The flag is set before the buff is held, so the mesh never takes the remap. The look has
    // priority 1 and no rival, so the empty result is due to the flag.
    CoRenderMesh::Of(unit)->GetMeshInstance().flags |= MeshInstance::kFlag_NoBuffModifiers;
    Hold(unit, "Paint");
    Tick(unit);
    EXPECT_EQ(RemapRow(unit), 0u);
}

// The Slots record takes BuffSlots names only.
TEST_F(BuffVisualsTest, SlotsKeysAreBuffSlotNames) {
    RegisterBuffSlotsEnum();
    // The package exposes a single attribute, the slots record, so index 0 is the one to read. The
    // count is asserted first because the index depends on it.
    const AttributeList& list = BuffEffectsPackage::GetAttributeList();
    ASSERT_EQ(list.Count(), 1u);
    BuffEffectsPackage package;
    const char good[] = "{ kBS_Head = <null, 3>; }";
    TextInputDataStream in(good, sizeof good - 1);
    ASSERT_TRUE(list[0]->ReadText(in, &package)) << in.FirstError().CStr();
    // A slot is a pair of look and priority, and element 1 is the priority, here the 3 from the
    // text. The look itself is null.
    EXPECT_EQ(package.slots[kBS_Head].Get<1>(), 3u);
    // Differs from the accepted text in the key alone. The error message is checked as well, so
    // that a refusal for some other reason would not count.
    const char bad[] = "{ kBS_Tail = <null, 3>; }";
    TextInputDataStream wrong(bad, sizeof bad - 1);
    EXPECT_FALSE(list[0]->ReadText(wrong, &package));
    EXPECT_NE(std::string(wrong.FirstError().CStr()).find("invalid enum value"), std::string::npos)
        << wrong.FirstError().CStr();
}

// The accessory trace depends on Game-world state only: another local
// player's team and an effect system answering null handles give the same
// lines while accessories come and go.
TEST_F(BuffVisualsTest, AccessoryTraceIgnoresPresentation) {
    const RsRef<BuffEffectsData> glow = Look("Halo", 1);
    const RsRef<BuffEffectsData> plain = Look("Cap", 2);
    const RsRef<BuffEffectTable> table =
        Table({{"Glow", {{kBS_Body, glow, 9}, {kBS_Head, glow, 9}}}, {"Plain", {{kBS_Head, plain, 2}}}});
    // One run builds its own effect manager, trace, session and unit, plays a fixed sequence and
    // returns the accessory lines. The looks and the table are shared, so two runs differ only in
    // the two parameters.
    const auto run = [&](int32_t localTeam, bool nullEffects) {
        test::RecordingEffectManager effects;
        effects.nullHandles = nullEffects;
        Trace trace;
        StartSession(1, [&](int32_t) -> Entity* { return Unit("Local", table, localTeam); });
        Entity* unit = Unit("Unit", table, kTEAM_Player0);
        // Glow outranks Plain in the head slot, 9 to 2, but is local-only: whether its look shows
        // depends on the local team. The accessory must come and go with Plain in either case.
        Buff::Handle glowing = Hold(unit, "Glow", true);
        Tick(unit);
        Buff::Handle capped = Hold(unit, "Plain");
        for (int i = 0; i < 3; ++i)
            Tick(unit);
        Buff::RemoveFromEntity(unit, capped);
        Tick(unit);
        Tick(unit);
        Buff::RemoveFromEntity(unit, glowing);
        Tick(unit);
        Tick(unit);
        CoBuffAggregator::Of(unit)->RemoveAllBuffs();
        // Empties the world while the trace is still listening, so the next run starts afresh
        // under the same entity names. The fixture's own TearDown calls this again afterwards, so
        // it has to bear repeated calls.
        test::BuffWorld::TearDown();
        return trace.lines;
    };
    const std::vector<std::string> first = run(kTEAM_Player0, false);
    // Two empty traces would also be equal, so the comparison means something only if the first
    // run recorded lines.
    EXPECT_FALSE(first.empty());
    // Changes both presentation inputs at once: a local player on the other side, who does not see
    // Glow, and effects that return null handles.
    EXPECT_EQ(run(kTEAM_Hostile, true), first);
}

}  // namespace
}  // namespace Yx
