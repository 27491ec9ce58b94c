// The mech's weapon and emplacement slots, its weapon groups, its item
// queries and its script functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/co_weapon.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/test_mech_fixture.h"
#include "game/rules/test_rules_session.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "ui/lobby_hud.h"
#include "ui/oxil_hud.h"

namespace Yx {
namespace {

// Rules whose player i is what makePlayer answers (player 0 is local).
class MechSlotRules : public GameRules {
public:
    static inline std::function<Entity*(int32_t)> makePlayer;
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = makePlayer ? makePlayer(playerIndex) : nullptr;
    }
};

// The local lobby screen, recording the slots it refreshes.
class RecordingLobbyScreen : public LobbyHud {
public:
    RecordingLobbyScreen() : m_previous(SetLocal(this)) {}
    ~RecordingLobbyScreen() override { SetLocal(m_previous); }
    int32_t GetItemSlotSize(int32_t) const override { return 0; }
    bool IsSlotValid(int32_t) const override { return true; }
    int32_t GetKeySlot(int32_t slot) const override { return slot; }
    void SetCurrentSlot(int32_t, bool) override {}
    void RefreshSlot(int32_t screenIndex, bool flag) override { refreshed.push_back(screenIndex); }
    std::vector<int32_t> refreshed;

private:
    LobbyHud* m_previous;
};

class CoMechSlotsTest : public test::ScriptFixtureOn<test::MechFixture> {
protected:
    void TearDown() override {
        world.DestroyAllEntities();
        test::ScriptFixtureOn<test::MechFixture>::TearDown();
    }
    CoMech& Built(const Loadout& loadout, const char* name = "Mech") {
        Entity* entity = MakeMech("PilotedMech");
        entity->SetName(Name::Intern(name));
        CoMech* mech = CoMech::Of(entity);
        mech->BuildMechFromLoadout(&loadout);
        return *mech;
    }
    static CoWeapon* WeaponIn(const CoMech& mech, int32_t slot) {
        return CoWeapon::Of(CoInventory::Of(mech.GetEntity())->GetSlotEntity(slot));
    }
};

// Weapons of one class in one group fire with one sound: the group's first
// weapon carries the count, the others go silent. Class none never groups,
// and a two-slot weapon's second slot holds no item.
TEST_F(CoMechSlotsTest, WeaponGroups) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> weapons;
        int32_t group;
        const char* expected;  // per slot of the group: count, or s(ilent), or 1 (alone)
    } cases[] = {
        {"mg shotgun mg", {{5, 10}, {6, 12}, {7, 11}}, 5, "2 1 s"},
        {"three mg", {{2, 10}, {3, 11}, {4, 10}}, 2, "3 s s"},
        {"two-slot and mg", {{11, 20}, {13, 10}}, 11, "1 - 1"},
        {"class none", {{8, 14}, {9, 14}}, 8, "1 1 -"},
        {"mg mg shotgun", {{8, 10}, {9, 10}, {10, 12}}, 8, "2 s 1"},
        {"shotgun mg mg", {{2, 12}, {3, 10}, {4, 11}}, 2, "1 2 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loadout loadout = MakeLoadout(1, 2, -1);
        for (const auto& [slot, id] : c.weapons)
            loadout.items.SetItem(slot, Item(id));
        loadout.items.rearrangedSlot = -1;
        CoMech& mech = Built(loadout);
        // Stale values from an earlier grouping are reset first.
        if (CoWeapon* first = WeaponIn(mech, c.group))
            first->startsOwnFireSound = false;
        mech.UpdateWeaponGroups();
        std::string got;
        for (int32_t slot = c.group; slot < c.group + 3; ++slot) {
            const CoWeapon* weapon = WeaponIn(mech, slot);
            got += got.empty() ? "" : " ";
            if (weapon == nullptr)
                got += "-";
            else if (!weapon->startsOwnFireSound)
                got += "s";
            else
                got += std::to_string(int(weapon->simultaneousWeaponsValue));
        }
        EXPECT_EQ(got, c.expected);
        mech.GetEntity()->Destroy();
        ProcessPendingDestroys();
    }
}

// A two-slot weapon put into the right arm's third slot while its first
// holds a one-slot weapon: that weapon moves to slot 13, the new one is
// made in slot 11, and the local player's lobby screen refreshes the
// group's first slot. The mission HUD refreshes for the local player's
// mech.
TEST_F(CoMechSlotsTest, LobbyRearrangementRefreshesTheScreen) {
    test::TestRulesSession<MechSlotRules> session;
    Entity* avatar = Make("Avatar");
    ASSERT_NE(session.Start(1, [avatar](int32_t) { return avatar; }), nullptr);
    ASSERT_EQ(GameRules::Current()->GetLocalPlayerEntity(), avatar);
    RecordingLobbyScreen screen;
    CoMech& mech = Built(MakeLoadout(1, 2, -1, {{kSLOT_RightArm1, 10}}));
    mech.SetLobbyOwner(avatar);
    Entity* moved = CoInventory::Of(mech.GetEntity())->GetSlotEntity(kSLOT_RightArm1);
    ASSERT_NE(moved, nullptr);

    EXPECT_TRUE(mech.SetWeapon(kSLOT_RightArm3, Item(20), false));
    EXPECT_EQ(Weapons(*mech.GetEntity()), "-----------G-G");
    EXPECT_EQ(mech.GetSlotItemRef(kSLOT_RightArm1), Item(20));
    EXPECT_EQ(mech.GetSlotItemRef(kSLOT_RightArm2), MechItemRef());
    EXPECT_EQ(mech.GetSlotItemRef(kSLOT_RightArm3), Item(10));
    EXPECT_EQ(screen.refreshed, std::vector<int32_t>{kSLOT_RightArm1});
    EXPECT_EQ(mech.Items().rearrangedSlot, -1);

    // Removing the spanning item through its second slot clears it whole.
    EXPECT_TRUE(mech.RemoveWeapon(kSLOT_RightArm2));
    EXPECT_EQ(Weapons(*mech.GetEntity()), "-------------G");
    EXPECT_FALSE(mech.RemoveWeapon(kSLOT_RightArm2));
    EXPECT_FALSE(mech.SetWeapon(kSLOT_RightArm1, MechItemRef(), true));
    EXPECT_FALSE(mech.RemoveWeapon(14));
}

// The local player's mission HUD refreshes its weapons and emplacements
// when the local player's own mech changes, and not for another mech.
TEST_F(CoMechSlotsTest, TheLocalPlayersHudRefreshes) {
    CoMech& own = Built(MakeLoadout(1, 2, -1));
    CoMech& other = Built(MakeLoadout(1, 2, -1), "Other");
    test::TestRulesSession<MechSlotRules> session;
    Entity* entity = own.GetEntity();
    ASSERT_NE(session.Start(1, [entity](int32_t) { return entity; }), nullptr);
    const OxilHud::MissionRulesQuery previous = OxilHud::SetMissionRulesQuery([] { return true; });
    {
        OxilHud hud(nullptr);
        ASSERT_EQ(OxilHud::GetLocal(), &hud);
        // A new HUD refreshes everything on its first update; start from
        // an updated one.
        hud.SetWeaponRefresh(false);
        hud.SetEmplacementRefresh(false);
        EXPECT_TRUE(other.SetWeapon(kSLOT_LeftArm1, Item(10), true));
        EXPECT_TRUE(other.SetEmplacement(kEMP_SLOT_Up, Item(8), true, nullptr));
        EXPECT_FALSE(hud.State().weaponRefresh);
        EXPECT_FALSE(hud.State().emplacementRefresh);
        EXPECT_TRUE(own.SetWeapon(kSLOT_LeftArm1, Item(10), true));
        EXPECT_TRUE(hud.State().weaponRefresh);
        EXPECT_FALSE(hud.State().emplacementRefresh);
        EXPECT_TRUE(own.SetEmplacement(kEMP_SLOT_Up, Item(8), true, nullptr));
        EXPECT_TRUE(hud.State().emplacementRefresh);
    }
    OxilHud::SetMissionRulesQuery(previous);
}

// Emplacements fit when the item's SlotCount is the chassis's size for the
// slot (a slot the chassis does not list has size 0); a misfit empties the
// slot; no item clears it.
TEST_F(CoMechSlotsTest, EmplacementFit) {
    CoMech& mech = Built(MakeLoadout(1, 2, -1));
    struct Case {
        int32_t slot;
        int32_t item;
        bool fits;
        int32_t entry;
    } cases[] = {
        {kEMP_SLOT_Up, 8, true, 8},       {kEMP_SLOT_Left, 9, true, 9},    {kEMP_SLOT_Left, 8, false, -1},
        {kEMP_SLOT_Down, 13, false, -1},  {kEMP_SLOT_Up, -1, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.item);
        EXPECT_EQ(mech.SetEmplacement(c.slot, Item(c.item), true, nullptr), c.fits);
        EXPECT_EQ(*mech.Emplacements().Find(EmplacementSlots(c.slot)), c.entry);
    }
    EXPECT_FALSE(mech.AreRequiredSlotsFilled());
    EXPECT_TRUE(mech.SetEmplacement(kEMP_SLOT_Up, Item(8), true, nullptr));
    EXPECT_TRUE(mech.SetEmplacement(kEMP_SLOT_Down, Item(8), true, nullptr));
    EXPECT_TRUE(mech.AreRequiredSlotsFilled());
    EXPECT_TRUE(mech.RemoveEmplacement(kEMP_SLOT_Down));
    EXPECT_FALSE(mech.RemoveEmplacement(kEMP_SLOT_Down));
    uint32_t size = 0;
    EXPECT_TRUE(mech.GetChassisEmplacementSlotCount(kEMP_SLOT_Up, size));
    EXPECT_EQ(size, 1u);
    EXPECT_FALSE(mech.GetChassisEmplacementSlotCount(kEMP_SLOT_Right, size));
    EXPECT_TRUE(mech.GetChassisInventorySlotCount(kSLOT_LeftArm2, size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(mech.GetChassisInventorySlotCount(kSLOT_Melee, size));
}

// Only a record that names an item counts: an unavailable slot reads as
// id 0, which here is a real item's id.
TEST_F(CoMechSlotsTest, SubClassTestReadsValidRecordsOnly) {
    CoMech& mech = Built(MakeLoadout(1, 3, -1, {{kSLOT_LeftShoulder1, 10}}, {{kEMP_SLOT_Up, 13}}));
    ASSERT_EQ(Loadout::GetSlotItem(kSLOT_LeftArm1, mech.Items()).status, kSS_Unavailable);
    EXPECT_FALSE(mech.ContainsItemOfSubClass(kMISC_TripodLegs));
    EXPECT_EQ(mech.GetSlotItemRef(kSLOT_LeftArm1), MechItemRef());
    EXPECT_TRUE(mech.ContainsItemOfSubClass(kMISC_BipedLegs));
    EXPECT_TRUE(mech.ContainsItemOfSubClass(kMISC_MachineGun));
    EXPECT_FALSE(mech.ContainsItemOfSubClass(kMISC_FlakTurret));
    Make("Plain")->SetName(Name::Intern("Plain"));
    EXPECT_EQ(Run("return game.DoesLoadoutContainItem('Mech', 17), game.DoesLoadoutContainItem('Mech', 14), "
                  "game.DoesLoadoutContainItem('Plain', 17)"),
              "true, false, false");
}

// A lobby avatar answers its mech; the local player's meshes are marked.
TEST_F(CoMechSlotsTest, LobbyAvatarAndLocalMarks) {
    CoMech& mech = Built(MakeLoadout(1, 2, -1, {{kSLOT_LeftShoulder1, 10}}));
    Entity* avatar = Make("Avatar");
    controllers.lobbyAvatar.Set(avatar);
    controllers.lobbyMech.Set(mech.GetEntity());
    EXPECT_EQ(CoMech::FromEntity(avatar), &mech);
    EXPECT_EQ(CoMech::FromEntity(mech.GetEntity()), &mech);
    EXPECT_EQ(CoMech::FromEntity(nullptr), nullptr);
    mech.SetLobbyOwner(avatar);
    test::ServiceCalls().clear();
    mech.PlaceInLobbyBay();
    EXPECT_EQ(test::ServiceCalls(), std::vector<std::string>{"PlaceMechInBay Avatar"});

    controllers.localPlayer.Set(avatar);
    mech.UpdateWeaponGroups();
    EXPECT_EQ(CoRenderMesh::Of(mech.GetEntity())->GetMeshInstance().localPlayerMarks, 1);
}

// Each function does nothing with another argument count; GetDriverEntity
// answers nothing without a mech and nil for a mech without a pilot.
TEST_F(CoMechSlotsTest, ScriptFunctionArguments) {
    CoMech& mech = Built(MakeLoadout(1, 2, -1));
    Make("Rock")->SetName(Name::Intern("Rock"));
    for (const char* call :
         {"game.SwitchLoadout('Mech')", "game.SwitchLoadoutWithResource('Mech')", "game.GetDriverEntity()",
          "game.ReattachDriverToMechEntity('Mech', 1)", "game.SetEmplacement('Mech', 0)",
          "game.DoesLoadoutContainItem('Mech')"})
        EXPECT_EQ(Run(std::string("return ") + call), "") << call;
    EXPECT_EQ(Run("return game.GetDriverEntity('Rock')"), "");
    EXPECT_NE(Run("return game.GetDriverEntity('Mech')"), "nil");
    mech.GetDriver()->Destroy();
    EXPECT_EQ(Run("return game.GetDriverEntity('Mech')"), "nil");
    // Another kind of object where a loadout is expected raises.
    EXPECT_NE(Run("return game.SwitchLoadoutWithResource('Mech', 'Rock')").find("error"), std::string::npos);
}

// The script's SetEmplacement fills an empty slot only, refuses slots
// outside 0-3 and stores the loadout of a player of the rules.
TEST_F(CoMechSlotsTest, ScriptSetEmplacement) {
    static std::vector<std::string> stored;
    stored.clear();
    const StoreCurrentLoadoutHook previous = SetStoreCurrentLoadoutHook([](int32_t player, const Loadout& loadout) {
        const int32_t* id = loadout.emplacements.Find(kEMP_SLOT_Up);
        stored.push_back(std::to_string(player) + ":" + std::to_string(id != nullptr ? *id : -2));
    });
    CoMech& mech = Built(MakeLoadout(1, 2, -1));
    test::TestRulesSession<MechSlotRules> session;
    Entity* entity = mech.GetEntity();
    ASSERT_NE(session.Start(1, [entity](int32_t) { return entity; }), nullptr);
    test::TraceCapture capture;
    ExpectResults({{"return game.SetEmplacement('Mech', 0, 'Items/Turret.MItem')", ""},
                   {"return game.SetEmplacement('Mech', 0, 'Items/Beacon.MItem')", ""},
                   {"return game.SetEmplacement('Mech', 4, 'Items/Turret.MItem')", ""},
                   {"return game.SetEmplacement('Mech', 0 / 0, 'Items/Nothing.MItem')", ""}});
    EXPECT_EQ(mech.GetEmplacementItemRef(kEMP_SLOT_Up), Item(8));
    EXPECT_EQ(stored, std::vector<std::string>{"0:8"});
    EXPECT_TRUE(capture.Contains("slot 4 is outside 0-3"));
    SetStoreCurrentLoadoutHook(previous);
}

// SwitchLoadoutWithResource rebuilds from a loadout object that passes the
// check, and refuses a hostile one whole.
TEST_F(CoMechSlotsTest, ScriptSwitchLoadoutWithResource) {
    CoMech& mech = Built(MakeLoadout(1, 2, -1));
    Loadout good = MakeLoadout(1, 3, -1, {{kSLOT_LeftShoulder1, 10}});
    LuaPushObject(L, &good);
    lua_setglobal(L, "good");
    Loadout hostile = MakeLoadout(1, 3, -1);
    hostile.emplacements.Set(EmplacementSlots(7), 8);
    LuaPushObject(L, &hostile);
    lua_setglobal(L, "hostile");
    test::TraceCapture capture;
    EXPECT_EQ(Run("return game.SwitchLoadoutWithResource('Mech', hostile)"), "");
    EXPECT_TRUE(capture.Contains("refused an invalid loadout"));
    EXPECT_EQ(mech.ChassisRef(), Item(2));
    EXPECT_EQ(Run("return game.SwitchLoadoutWithResource('Mech', good)"), "");
    EXPECT_EQ(mech.ChassisRef(), Item(3));
    EXPECT_EQ(Weapons(*mech.GetEntity()), "--G-----------");
}

}  // namespace
}  // namespace Yx
