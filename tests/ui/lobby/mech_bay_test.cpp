// The lobby HUD's mech bay: the slots and the cursor over three mechs, the
// item tables and their tests, buying and selling (with the confirmation
// that must still name its cell's item), the bay camera's cutscenes and
// the slot markers. The shown mech, the lobby's attributes and shop, the
// camera and the joints stand in through the HUD's seams.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cutscene/cutscene_manager.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/experience.h"
#include "game/rules/lobby_rules_attributes.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_test_support.h"
#include "platform/flash/movie_view.h"
#include "profile/game_profile.h"
#include "sim/game_enums.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/hud_writes.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/ui_test_support.h"
#include "ui/vantor_modal_dialog.h"
#include "support/script_names.h"

namespace Yx {
namespace {

using Cell = OxilLobbyHud::ItemCell;

// Reads a movie's whole text from the sample data directory. A file that can't be opened raises no
// error here: the stream insertion copies nothing and the result is an empty string, so a wrong
// name first shows up later, where the movie is used.
std::string BayMovieText(const char* file) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/UI/Movies/" + file + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Chassis: 2 two left-arm positions (3/2/3/3), emplacements 0 (1) and 1
// (2); 3 every position and class (3/3/3/3, 1/1/1/1); 4 one left-shoulder
// position and no emplacement. Weapons: 10, 11 machine guns; 12 a shotgun;
// 13 rank 5; 14 dear; 15 no class; 16 a cannon over three positions.
const std::vector<std::pair<std::string, std::string>> kItems = {
    {"Items/Legs.MItem", "Legs { LootID = 1; BuyPrice = 10; SellPrice = 4; }"},
    {"Items/TwoLeft.MItem",
     "Chassis { LootID = 2; SlotSizes = { kSLOT_LeftShoulder1 = 3; kSLOT_LeftArm1 = 2; kSLOT_RightShoulder1 = 3; "
     "kSLOT_RightArm1 = 3; }; EmplacementSizes = { kEMP_SLOT_Up = 1; kEMP_SLOT_Down = 2; }; }"},
    {"Items/Full.MItem",
     "Chassis { LootID = 3; SlotSizes = { kSLOT_LeftShoulder1 = 3; kSLOT_LeftArm1 = 3; kSLOT_RightShoulder1 = 3; "
     "kSLOT_RightArm1 = 3; }; EmplacementSizes = { kEMP_SLOT_Up = 1; kEMP_SLOT_Down = 1; kEMP_SLOT_Left = 1; "
     "kEMP_SLOT_Right = 1; }; }"},
    {"Items/Bare.MItem", "Chassis { LootID = 4; SlotSizes = { kSLOT_LeftShoulder1 = 1; }; }"},
    {"Items/Paint.MItem", "PaintJob { LootID = 6; }"},
    {"Items/GunA.MItem",
     "LoadoutItem { LootID = 10; SlotCount = 1; ItemClass = kLIC_MachineGun; MinLevel = 1; BuyPrice = 100; "
     "SellPrice = 40; }"},
    {"Items/GunB.MItem", "LoadoutItem { LootID = 11; SlotCount = 1; ItemClass = kLIC_MachineGun; MinLevel = 2; }"},
    {"Items/Shotgun.MItem", "LoadoutItem { LootID = 12; SlotCount = 1; ItemClass = kLIC_Shotgun; MinLevel = 1; }"},
    {"Items/Elite.MItem", "LoadoutItem { LootID = 13; SlotCount = 1; ItemClass = kLIC_MachineGun; MinLevel = 5; }"},
    {"Items/Dear.MItem",
     "LoadoutItem { LootID = 14; SlotCount = 1; ItemClass = kLIC_MachineGun; MinLevel = 1; BuyPrice = 100000; }"},
    {"Items/Classless.MItem", "LoadoutItem { LootID = 15; SlotCount = 1; MinLevel = 1; }"},
    {"Items/Cannon.MItem", "LoadoutItem { LootID = 16; SlotCount = 3; ItemClass = kLIC_Cannon; MinLevel = 1; }"},
    {"Items/Turret.MItem", "Emplacement { LootID = 30; SlotCount = 1; MinLevel = 1; BuyPrice = 50; }"},
    {"Items/Tower.MItem", "Emplacement { LootID = 31; SlotCount = 2; MinLevel = 1; }"},
    {"Items/Huge.MItem", "Emplacement { LootID = 32; SlotCount = 4; MinLevel = 1; }"},
    {"Items/Hat.MItem", "Hat { LootID = 40; }"},
    {"Items/Head.MItem", "Head { LootID = 41; }"},
    {"Items/Jacket.MItem", "Jacket { LootID = 42; }"},
};

// Maps a LootID to the raw value of its item reference. It is static because SetLootIdResolver
// takes a plain function that can't carry the fixture with it. SetUp fills it from kItems and
// TearDown empties it, so no id outlives its test.
std::map<int32_t, uint32_t>& Ids() {
    static std::map<int32_t, uint32_t> ids;
    return ids;
}
// The resolver installed for the length of a test. An id that is not in the map, such as 999 or
// the -1 used for an empty emplacement, gives a default reference instead of failing.
MechItemRef ResolveFromMap(int32_t id) {
    const auto found = Ids().find(id);
    return found != Ids().end() ? MechItemRef(found->second) : MechItemRef();
}
MechItemRef Item(int32_t id) { return ResolveFromMap(id); }

// Hands out a pointer to its own member, so whatever a test writes to profile.data, such as
// credits, experience, owned items or unread flags, is what the HUD reads at its next call.
struct ProfileWithChest : GameProfile {
    ExtendedOxilProfileData* Extended() override { return &data; }
    ExtendedOxilProfileData data;
};

// Answers the HUD's questions about the lobby and records what it asks for as text. The local
// player is 0, and the selected map 2 and mission 3 are the pair the recommendation test has to
// match.
struct BaySession : LobbyHudSession {
    int32_t LocalPlayerIndex() override { return 0; }
    bool IsLocalHostOrRelay() override { return false; }
    bool AllowModeChanges(int32_t) override { return false; }
    uint32_t SelectedMap() override { return 2; }
    uint32_t SelectedMission() override { return 3; }
    // Logs the four numbers in the order message, player, field, item. "56 0 5 10" is message 56
    // from player 0 putting item 10 on inventory slot 5. The tests expect field -1 where the kind
    // has no positions, and item -1 when a slot is emptied.
    void SendFitting(int32_t message, int32_t player, int32_t field, int32_t item) override {
        sent.push_back(std::to_string(message) + " " + std::to_string(player) + " " + std::to_string(field) + " " +
                       std::to_string(item));
    }
    bool IsInLobby() override { return inLobby; }
    bool IsLoggedOn() override { return loggedOn; }
    bool IsOfflineMode() override { return offline; }
    void RequestRelaunch() override { sent.push_back("relaunch"); }
    void StoreExtendedProfile() override { sent.push_back("store"); }
    int32_t PlayerSlotCount() override { return int32_t(names.size()); }
    // An index outside the names fails and leaves the three outputs untouched. Every listed player
    // is human and not ready.
    bool PlayerSlot(int32_t slot, WString& name, bool& human, bool& ready) override {
        if (slot < 0 || slot >= int32_t(names.size()))
            return false;
        name = WString(names[size_t(slot)].c_str());
        human = true;
        ready = false;
        return true;
    }
    std::vector<std::string> sent;
    // The slash in the second name is there for the launch test, which expects the dialog to show
    // it doubled, as "B//o". Clearing this list leaves the lobby with no player slots.
    std::vector<std::u16string> names{u"Ann", u"B/o", u"Cy"};
    bool inLobby = true;
    bool loggedOn = true;
    bool offline = false;
};

// Cutscenes by name: plays, pauses and stops logged on the manager's real
// entries made from bare references.
std::vector<std::string>& CutsceneLog() {
    // Static because the manager is made by a factory function that has no link to the test. SetUp
    // clears it, and tests clear it again before a step whose plays they want to see alone.
    static std::vector<std::string> log;
    return log;
}
// Declared ahead because the manager below needs it, while the name table it reads comes after the
// class.
std::string NameOf(const RsRefBase& ref);
// A real CutsceneManager, so states, listeners and pausing behave as in the game. Only two points
// differ: references are made straight from the resource row, and each play is logged. Pauses and
// stops are not logged; tests ask StateOf or the HUD for those.
class RecordingCutscenes : public CutsceneManager {
public:
    CutsceneRef* CreateCutsceneRef(const RsRefBase& cutscene, bool) override {
        return AdoptRef(new CutsceneRef(cutscene));
    }
    // The entry is logged before the base class runs, so a play that is started from inside this
    // call lands after it in the log.
    void PlayCutscene(CutsceneRef& cutscene, bool skipNextFrame) override {
        CutsceneLog().push_back("play " + NameOf(cutscene.Resource()));
        CutsceneManager::PlayCutscene(cutscene, skipNextFrame);
    }
    static CutsceneManager* Make() { return new RecordingCutscenes; }
};

// The order must match the pointer list in MechBayTest::CutsceneSlot, as the index is all that
// ties a name to an attribute. Index 5 is row 4005, sits in mechToEmpCutscene and is logged as
// "MechToEmp".
const char* const kCutsceneNames[] = {"MechRidu",   "EmpRidu",   "PilotRidu",     "EmpToMech", "PilotToMech",
                                      "MechToEmp",  "MechToPilot", "MissionSelect", "Comms"};
CutsceneResRef CutsceneNumbered(uint32_t i) { return CutsceneResRef(RsRefFromRow(4000 + i)); }
std::string NameOf(const RsRefBase& ref) {
    // Undoes the offset of CutsceneNumbered. The subtraction is unsigned, so a row below 4000
    // wraps to a huge number and is caught by the same upper bound as a row above 4008; both read
    // "?".
    const uint32_t i = ref.Row() - 4000;
    return i < 9 ? kCutsceneNames[i] : "?";
}

// The bay's world as the tests set it.
struct BayWorld {
    // False makes ReadShownMech fail, which is how tests take the mech away without losing its
    // chassis and fittings.
    bool hasMech = true;
    OxilLobbyHud::BayMech mech;
    // Kept beside the mech and not in it: a BayMech only points at its items and emplacements, and
    // ReadShownMech sets those pointers on each read.
    SlottedItems items;
    HashTable<EmplacementSlots, int32_t> emplacements;
    std::map<std::string, vec3> bodyJoints;
    std::map<std::string, vec3> pilotJoints;
    // False makes BayCamera report failure, although it still fills both outputs.
    bool hasCamera = true;
    ConvexVolume volume;
    LobbyRulesAttributes attributes;
    WarChest shop;
};

// The HUD under test with its outside reads redirected to a BayWorld. Slot logic, tables, messages
// and movie writes are those of OxilLobbyHud, so a test changes the world and then calls the HUD
// method that is to notice it.
class BayHud : public OxilLobbyHud {
public:
    BayHud(Entity* owner, BayWorld& world) : OxilLobbyHud(owner), m_world(world) {}
    // Copies the mech and then points it at the world's live fittings. A Fit call after the copy
    // is therefore visible through it. Without a mech the output stays as it was.
    bool ReadShownMech(BayMech& out) const override {
        if (!m_world.hasMech)
            return false;
        out = m_world.mech;
        out.items = &m_world.items;
        out.emplacements = &m_world.emplacements;
        return true;
    }
    using OxilLobbyHud::CoveredPositions;
    // Players without an entry count as state 0. The launch and leave tests set 1 to make a
    // player's mech incomplete.
    int32_t PlayerMechState(int32_t player) const override {
        const auto found = mechStates.find(player);
        return found != mechStates.end() ? found->second : 0;
    }
    std::map<int32_t, int32_t> mechStates;

protected:
    const LobbyRulesAttributes* BayAttributes() const override { return &m_world.attributes; }
    WarChest* BayShop() const override { return &m_world.shop; }
    // With an identity matrix a joint's coordinates are already screen coordinates from -1 to 1,
    // so the marker tests can work out pixels by hand: x = 0.5 on a stage 1280 wide is 640 + 0.5 *
    // 640 = 960.
    bool BayCamera(Matrix44& viewProjection, ConvexVolume& volume) const override {
        viewProjection = Matrix44::Identity();
        volume = m_world.volume;
        return m_world.hasCamera;
    }
    // The joint may be null here. It is replaced before the lookup because a std::string can't be
    // built from a null pointer. PilotJointPosition has no such guard and needs a real name.
    bool MechBodyPosition(const char* joint, vec3& out) const override {
        return Find(m_world.bodyJoints, joint == nullptr ? "" : joint, out);
    }
    bool PilotJointPosition(const char* joint, vec3& out) const override {
        return Find(m_world.pilotJoints, joint, out);
    }

private:
    // A joint that is not in the map gives false and leaves the output alone, the case in which
    // the HUD must show no marker.
    static bool Find(const std::map<std::string, vec3>& joints, const std::string& name, vec3& out) {
        const auto found = joints.find(name);
        if (found == joints.end())
            return false;
        out = found->second;
        return true;
    }
    // A reference, so the world must outlive the HUD. The fixture declares its world before the
    // HUD pointer and also resets the HUD first in TearDown.
    BayWorld& m_world;
};

// Each test starts with chassis 2 shown, nothing fitted, nothing owned, an empty shop, 1000
// credits and rank 3. The HUD itself does not exist until a test calls Make, which lets one test
// check the script functions without it.
class MechBayTest : public test::ScriptFixtureOn<test::FlashFixture> {
protected:
    // Supplies the three movies as their text from the sample data, so the tests run against the
    // variables those movies really declare.
    std::vector<test::TestMovie> Movies() const override {
        std::vector<test::TestMovie> movies;
        for (const char* name : {"LobbyHUD", "MechBay", "CustomizeLobbyHUD"})
            movies.push_back({std::string("UI/Flash/") + name + "/" + name, BayMovieText(name)});
        return movies;
    }
    // The order matters. The enums come before the item texts that use their names, the items
    // before the id map, the map before Mech(2), and the cutscene factory before the manager is
    // created.
    void SetUp() override {
        test::ScriptFixtureOn<test::FlashFixture>::SetUp();
        // The item texts write enum values by name, such as kSLOT_LeftArm1 or kLIC_Shotgun, so
        // these names must be known before the texts are read.
        test::RegisterMechDataEnums();
        Ids().clear();
        // The previous value of each global replaced from here on is kept, so that TearDown can
        // put it back for tests of other fixtures in the same program.
        m_previousResolver = SetLootIdResolver(&ResolveFromMap);
        std::vector<test::MemRsFile::Entry> entries;
        for (const auto& [name, text] : kItems)
            entries.emplace_back(name, &MechItem::StaticRsDescriptor(), test::MungedText(text));
        // A failed ASSERT leaves SetUp at once and GoogleTest then skips the test body, so no test
        // runs on a half-filled item table.
        ASSERT_NE(AddFile("items.pack", std::move(entries)), nullptr);
        // The key is the LootID read back from the parsed item and not a number typed twice. An
        // item that does not resolve gets no entry, and Item() then returns an invalid reference
        // for it.
        for (const auto& record : kItems)
            if (const MechItem* item = MechItemRef::Resolve(record.first.c_str()).Get())
                Ids()[item->lootID] = MechItemRef::Resolve(record.first.c_str()).Value();
        m_previousSession = SetLobbyHudSession(&session);
        m_previousProfile = GameProfile::SetLocal(&profile);
        m_previousLevels = Experience::LevelUpTable();
        // With steps of 100, the rank is the number of steps reached: 300 points give rank 3 and
        // 250 give rank 2. The rank-5 gun, item 13, therefore stays out of reach in every test.
        Experience::SetLevelUpTable(Array<uint32_t>{100, 200, 300, 400, 500});
        profile.data.xp = 300;  // rank 3
        profile.data.warChest.credits = 1000;
        for (uint32_t i = 0; i < 9; ++i)
            *CutsceneSlot(i) = CutsceneNumbered(i);
        CutsceneLog().clear();
        // Must precede CreateCutsceneManager, or the manager made would not be the recording one.
        m_previousFactory = SetCutsceneManagerFactory(&RecordingCutscenes::Make);
        CreateCutsceneManager();
        owner = entities.Make("Avatar");
        // Looks up chassis 2 through the id map, so it can't move above the loop that fills the
        // map.
        Mech(2);
        ASSERT_TRUE(ScriptHost::RegisterNamespace(L, g_scriptFunctions_lobby));
    }
    // Undoes SetUp from the inside out. The HUD goes first, while the cutscene manager, session,
    // profile and resolver it may still use are in place.
    void TearDown() override {
        hud.reset();
        DestroyCutsceneManager();
        SetCutsceneManagerFactory(m_previousFactory);
        // The mode test switches off a check on the shared main menu; resetting it keeps that from
        // reaching later tests.
        MainMenu::ResetState();
        Experience::SetLevelUpTable(m_previousLevels);
        GameProfile::SetLocal(m_previousProfile);
        SetLobbyHudSession(m_previousSession);
        SetLootIdResolver(m_previousResolver);
        Ids().clear();
        test::ScriptFixtureOn<test::FlashFixture>::TearDown();
    }
    // Returns the address of the i-th cutscene attribute, in the order of kCutsceneNames. The
    // index is not checked and must be below 9.
    CutsceneResRef* CutsceneSlot(uint32_t i) {
        LobbyRulesAttributes& a = world.attributes;
        CutsceneResRef* slots[] = {&a.mechRiduCutscene,    &a.empRiduCutscene,      &a.pilotRiduCutscene,
                                   &a.empToMechCutscene,   &a.pilotToMechCutscene,  &a.mechToEmpCutscene,
                                   &a.mechToPilotCutscene, &a.missionSelectCutscene, &a.commsCutscene};
        return slots[i];
    }

    // The shown mech with chassis id: empty positions, no emplacement.
    void Mech(int32_t chassis) {
        world.mech = OxilLobbyHud::BayMech();
        world.mech.chassisRef = Item(chassis);
        world.mech.chassis = GetMechItemAs<Chassis>(world.mech.chassisRef);
        world.mech.legsRef = Item(1);
        world.mech.hasPilot = true;
        // Rebuilds the positions from the chassis, which also drops whatever was fitted. Chassis 2
        // gives 3, 2, 3 and 3 positions, so inventory slot 7, left arm C, does not exist on it.
        world.items.InitFromSlotCounts(world.mech.chassis->slotSizes);
        world.emplacements.Clear();
    }
    // Writes straight into the mech's records, as if a fitting had already arrived. The group is
    // the inventory slot its records start at: slot 12 lies in group 11 and is record 1. The
    // chassis must give that position. Covering is not worked out, so a cannon on slot 2 needs its
    // two neighbours marked kSS_Unavailable by the test.
    void Fit(int32_t inventorySlot, int32_t id, SlotStatus status = kSS_Valid) {
        const int32_t group = InventorySlotGroup(inventorySlot);
        Array<ItemSlot>& records = *world.items.groups.Find(InventorySlots(group));
        records[uint32_t(inventorySlot - group)].item = id;
        records[uint32_t(inventorySlot - group)].status = status;
    }
    // Appends an entry and never merges it with an earlier one of the same id. The order of calls
    // is the index order that tests rely on when they use items[0] or RemoveAt.
    void Own(int32_t id, int32_t count) {
        PlayerWarchestItem entry;
        entry.item = id;
        entry.count = count;
        profile.data.warChest.items.PushBack(entry);
    }
    // The shop stores an item reference where the owned list stores a bare id, so the id is
    // resolved here. The rank is the shop entry's own requirement and is separate from the item's
    // MinLevel.
    void Stock(int32_t id, int32_t count, uint32_t rank = 0) {
        WarchestItem entry;
        entry.item = Item(id);
        entry.count = count;
        entry.requiredRank = rank;
        world.shop.items.PushBack(entry);
    }
    // Every slot available (inspecting another player's mech).
    void AllAvailable() {
        hud->SetPrompt(1, kLHM_Inspect);
        hud->RefreshSlotAvailability();
    }
    // Builds the HUD on the current world and creates its movies. Session, profile and managers
    // must already be installed, which SetUp has done.
    BayHud& Make() {
        hud = std::make_unique<BayHud>(owner, world);
        hud->CreateMovies();
        return *hud;
    }
    // Asks for a mode and runs one HUD update and one frame so that it takes effect. That update
    // counts as a frame for anything timed, such as the marker delay. Mode changes are allowed
    // first, because the session itself refuses them.
    void Enter(int32_t mode) {
        hud->SetModeChangesAllowed(true);
        hud->RequestMode(mode);
        hud->Update(FlashManager::kStep);
        Frame();
    }
    // The ids of a row of the item table.
    std::vector<int32_t> RowIds(int32_t row) const {
        std::vector<int32_t> ids;
        if (const Array<Cell>* cells = hud->ItemTableRow(row))
            for (const Cell& cell : *cells)
                ids.push_back(cell.item.Get()->lootID);
        return ids;
    }
    // Gives NaN when the array, the element or a number in it is missing, so a test can tell
    // "never written" from a written 0. NaN equals nothing, itself included, so it has to be
    // tested with std::isnan.
    static double Element(const FlashMovieInstance* movie, const char* path, uint32_t k) {
        const flashkit::Value* array = movie->View()->Get(path);
        const flashkit::Value* value = array != nullptr ? array->Element(k) : nullptr;
        return value != nullptr && value->GetKind() == flashkit::Value::Kind::kNumber ? value->NumberValue() : NAN;
    }

    BayWorld world;
    BaySession session;
    ProfileWithChest profile;
    test::TestEntities entities;
    Entity* owner = nullptr;
    std::unique_ptr<BayHud> hud;

private:
    LootIdResolver m_previousResolver = nullptr;
    LobbyHudSession* m_previousSession = nullptr;
    GameProfile* m_previousProfile = nullptr;
    Array<uint32_t> m_previousLevels;
    CutsceneManagerFactory m_previousFactory = nullptr;
};

// ---- Slots and cursor.

TEST(MechBaySlots, TablesMapSlotsInventorySlotsSidesAndCells) {
    // Runs one step past each end of 0 to 21, so the two out-of-range answers are covered as well.
    // A slot has an inventory slot exactly if it is a weapon slot, and the way back must lead to
    // the same slot.
    for (int32_t slot = -1; slot <= 22; ++slot) {
        const int32_t inventory = bay::SlotToInventorySlot(slot);
        EXPECT_EQ(inventory >= 0, bay::IsWeaponSlot(slot)) << slot;
        if (inventory >= 0) {
            EXPECT_EQ(bay::InventorySlotToSlot(inventory), slot);
        }
    }
    // The cursor's order is not that of the inventory: arms come before shoulders on the cursor
    // and after them in the inventory. Left arm A is cursor slot 3 and inventory slot 5; left
    // shoulder A is 6 and 2.
    EXPECT_EQ(bay::SlotToInventorySlot(3), 5);
    EXPECT_EQ(bay::SlotToInventorySlot(6), 2);
    EXPECT_EQ(bay::SlotToInventorySlot(12), 8);
    EXPECT_EQ(bay::InventorySlotToSlot(1), -1);
    EXPECT_EQ(bay::SlotSide(8), bay::kLeftSide);
    EXPECT_EQ(bay::SlotSide(9), bay::kRightSide);
    EXPECT_EQ(bay::SlotSide(15), -1);
    // Stepping wraps round, from 0 down to 21 and from 21 up to 0.
    EXPECT_EQ(bay::StepDown(0), 21);
    EXPECT_EQ(bay::StepUp(21), 0);
    uint32_t word = 0;
    // Row and column share one 32-bit word. A row of 65536 needs a seventeenth bit and a negative
    // column has no encoding, so both are refused instead of being cut to some other cell.
    ASSERT_TRUE(bay::PackCell(3, 70, word));
    EXPECT_EQ(bay::CellRow(word), 3);
    EXPECT_EQ(bay::CellColumn(word), 70);
    EXPECT_FALSE(bay::PackCell(65536, 0, word));
    EXPECT_FALSE(bay::PackCell(0, -1, word));
}

// StepSlot must never leave the cursor on a weapon position the shown chassis lacks. A slot that
// exists, such as 4 on chassis 2, is returned as it is when the third argument is true.
TEST_F(MechBayTest, StepSlotSkipsPositionsTheChassisDoesNotGive) {
    Make();
    // Two left-arm positions: slot 5 (left arm C) moves down the table.
    EXPECT_EQ(hud->StepSlot(38, 5, true), 1);
    EXPECT_EQ(hud->StepSlot(38, 4, true), 4);
    // Every chain of the step tables ends below slot 3 or on a position
    // the mech has, for each of the three chassis.
    for (int32_t chassis : {2, 3, 4}) {
        Mech(chassis);
        // The arrow key codes: 37 left, 38 up, 39 right, 40 down.
        for (int32_t key : {37, 38, 39, 40})
            for (int32_t slot = 0; slot < bay::kSlotCount; ++slot) {
                // Covers each start slot, even those the chassis itself lacks, since the chassis
                // can change while the cursor stands on one.
                const int32_t r = hud->StepSlot(key, slot, false);
                ASSERT_TRUE(bay::IsSlot(r)) << chassis << " " << key << " " << slot;
                if (bay::IsWeaponSlot(r)) {
                    EXPECT_NE(world.items.FindSlot(bay::SlotToInventorySlot(r)), nullptr)
                        << chassis << " " << key << " " << slot << " -> " << r;
                }
            }
    }
    // Without a shown mech the slot is returned as it is.
    world.hasMech = false;
    EXPECT_EQ(hud->StepSlot(38, 5, true), 5);
}

// GetSlotNeighbor answers from the current slot, so each case sets the cursor first. The fixed
// list pins the layout of the full mech, and the loops after it check the rule for the smaller
// chassis.
TEST_F(MechBayTest, ArrowKeysLeadToNeighbours) {
    Make();
    Mech(3);
    AllAvailable();
    struct Case {
        int32_t from, key, to;
    };
    // The full mech, every slot available.
    for (const Case& c : std::vector<Case>{{1, 37, 11},  {1, 39, 5},   {3, 37, 1},   {9, 39, 1},   {15, 37, 17},
                                          {15, 39, 18}, {17, 39, 18}, {0, 38, 1},   {1, 38, 16},  {3, 38, 6},
                                          {8, 38, 7},   {6, 38, 16},  {12, 38, 16}, {16, 38, 15}, {19, 38, 0},
                                          {20, 38, 19}, {21, 38, 20}, {1, 40, 0},   {0, 40, 19},  {4, 40, 5},
                                          {5, 40, 1},   {15, 40, 16}, {16, 40, 1},  {19, 40, 20}, {20, 40, 21},
                                          {2, 38, -1},  {2, 40, -1},  {21, 40, -1}, {15, 38, -1}, {0, 37, -1}}) {
        hud->SetCurrentSlot(c.from, false);
        EXPECT_EQ(hud->GetSlotNeighbor(c.key), c.to) << c.from << " key " << c.key;
    }
    // Over every chassis every neighbour is -1 or a slot the cursor may
    // enter; weapon neighbours stand on positions the mech has.
    for (int32_t chassis : {2, 3, 4}) {
        Mech(chassis);
        for (int32_t slot = 0; slot < bay::kSlotCount; ++slot) {
            hud->SetCurrentSlot(slot, false);
            for (int32_t key : {37, 38, 39, 40}) {
                const int32_t r = hud->GetSlotNeighbor(key);
                if (r < 0)
                    continue;
                EXPECT_TRUE(bay::IsSlot(r)) << chassis << " " << slot << " " << key;
                if (bay::IsWeaponSlot(r)) {
                    EXPECT_NE(world.items.FindSlot(bay::SlotToInventorySlot(r)), nullptr)
                        << chassis << " " << slot << " " << key << " -> " << r;
                }
            }
        }
    }
}

// The shoulder slots stay usable throughout; only the emplacement above them opens. With guns
// alone the way up is closed, and owning two of item 31, an emplacement of size 2 that fits class
// 1, opens it.
TEST_F(MechBayTest, UpFromTheTopShoulderReachesTheEmplacementsOnlyWhenSixteenIsAvailable) {
    Make();
    // The own mech: slot 16 available only with something to choose.
    hud->SetPrompt(0, kLHM_Customize);
    Own(10, 5);
    hud->RefreshSlotAvailability();
    ASSERT_FALSE(hud->IsSlotAvailable(16));
    for (int32_t from : {6, 12}) {
        hud->SetCurrentSlot(from, false);
        EXPECT_EQ(hud->GetSlotNeighbor(38), -1) << from;
    }
    Own(31, 2);
    hud->RefreshSlotAvailability();
    ASSERT_TRUE(hud->IsSlotAvailable(16));
    for (int32_t from : {6, 12}) {
        hud->SetCurrentSlot(from, false);
        // Chassis 2's first class in the order 1, 2, 3, 0 is 1.
        EXPECT_EQ(hud->GetSlotNeighbor(38), 16) << from;
    }
}

// Goes from nothing to choose, through a few items, to another player's mech, and refreshes after
// each change because availability is computed and stored, not looked up live.
TEST_F(MechBayTest, AvailabilityFollowsWhatThereIsToChooseAndEveryoneElsesMechIsOpen) {
    Make();
    hud->SetPrompt(0, kLHM_Customize);
    // Nothing owned, nothing in the shop: nothing to choose anywhere.
    hud->RefreshSlotAvailability();
    for (int32_t slot = 0; slot < bay::kSlotCount; ++slot)
        EXPECT_FALSE(hud->IsSlotAvailable(slot)) << slot;
    // The first available slot is not simply the lowest: with all slots open it is 1, while 0 is
    // the answer when only 0 and 19 are open. With none open it is -1.
    EXPECT_EQ(hud->GetFirstAvailableSlot(), -1);
    Stock(1, -1);
    Own(1, 1);
    Own(40, 1);
    hud->RefreshSlotAvailability();
    EXPECT_TRUE(hud->IsSlotAvailable(0));
    // No hat worn: one owned hat is something to choose.
    EXPECT_TRUE(hud->IsSlotAvailable(19));
    EXPECT_FALSE(hud->IsSlotAvailable(1));
    EXPECT_EQ(hud->GetFirstAvailableSlot(), 0);
    // Another player's mech: every slot, whatever the chest holds.
    profile.data.warChest.items.Clear();
    world.shop.items.Clear();
    AllAvailable();
    for (int32_t slot = 0; slot < bay::kSlotCount; ++slot)
        EXPECT_TRUE(hud->IsSlotAvailable(slot)) << slot;
    EXPECT_EQ(hud->GetFirstAvailableSlot(), 1);
    // Valid: weapon positions the chassis gives, emplacement classes it has.
    EXPECT_FALSE(hud->IsSlotValid(5));
    EXPECT_TRUE(hud->IsSlotValid(4));
    EXPECT_TRUE(hud->IsSlotValid(16));
    EXPECT_FALSE(hud->IsSlotValid(17));
    // Without a profile nothing is available.
    GameProfile::SetLocal(nullptr);
    hud->RefreshSlotAvailability();
    EXPECT_FALSE(hud->IsSlotAvailable(1));
    GameProfile::SetLocal(&profile);
}

// An item that takes several positions must answer for each of them, or the cursor on a covered
// position would show an empty slot.
TEST_F(MechBayTest, SlotItemsSizesAndKeySlotsFollowTheCoveringItem) {
    Make();
    Mech(3);
    // The cannon takes three positions from left shoulder A on. Inventory slots 2, 3 and 4 are
    // cursor slots 6, 7 and 8.
    Fit(2, 16);
    Fit(3, 0, kSS_Unavailable);
    Fit(4, 0, kSS_Unavailable);
    world.emplacements.Set(kEMP_SLOT_Down, 30);
    world.mech.hat = Item(40);
    EXPECT_EQ(hud->GetSlotItemId(6), Item(16));
    EXPECT_EQ(hud->GetSlotItemId(8), Item(16));
    EXPECT_EQ(hud->GetItemSlotSize(7), 3);
    EXPECT_EQ(hud->GetItemSlotSize(3), 1);
    EXPECT_EQ(hud->GetKeySlot(8), 6);
    // Slot 11 is empty and still has 9 as its key slot, so the first slot of an arm stands for the
    // empty ones too. Slots outside the weapon groups, such as 16, are their own key slot.
    EXPECT_EQ(hud->GetKeySlot(11), 9);
    EXPECT_EQ(hud->GetKeySlot(16), 16);
    EXPECT_EQ(hud->GetSlotItemId(16), Item(30));
    EXPECT_FALSE(hud->GetSlotItemId(15).IsValid());
    EXPECT_EQ(hud->GetSlotItemId(19), Item(40));
    EXPECT_EQ(hud->GetSlotItemId(1), Item(3));
    // Mirroring keeps the position letter and changes sides, 3 to 9 and 12 to 6. Slot 13 would
    // land on 7, which the cannon covers, and slot 15 is no weapon slot, so both give -1.
    EXPECT_EQ(hud->MirrorWeaponSlot(3), 9);
    EXPECT_EQ(hud->MirrorWeaponSlot(12), 6);
    EXPECT_EQ(hud->MirrorWeaponSlot(13), -1);  // onto a covered position
    EXPECT_EQ(hud->MirrorWeaponSlot(15), -1);
    EXPECT_EQ(hud->FirstEmplacementClass(), 1);
    world.hasMech = false;
    EXPECT_FALSE(hud->GetSlotItemId(1).IsValid());
    EXPECT_EQ(hud->CountSlotsOfKind(3), 0);
    EXPECT_EQ(hud->MirrorWeaponSlot(3), -1);
}

// ---- Items.

TEST_F(MechBayTest, TheShopViewListsOnlyShopItemsAndTheOwnedViewOnlyOwnedOnes) {
    Make();
    Stock(10, -1);
    Stock(12, 4);
    Stock(13, 1, 9);  // above the player's rank: not listed
    Stock(15, 1);     // no class: not listed
    Own(10, 2);
    Own(11, 1);  // the shop does not sell it
    hud->showShop = true;
    hud->SetCurrentSlot(3, false);
    ASSERT_EQ(hud->RowCountOfTable(), 6u);
    EXPECT_EQ(RowIds(0), std::vector<int32_t>{10});
    EXPECT_EQ(RowIds(1), std::vector<int32_t>{12});
    // The shop's cell takes the owned count.
    EXPECT_EQ((*hud->ItemTableRow(0))[0].count, 2);
    // The flag alone changes no cells. Selecting the slot again rebuilds the table, even though
    // the cursor is already there.
    hud->showShop = false;
    hud->SetCurrentSlot(3, false);
    // MinLevel descending: 11 (2) before 10 (1).
    EXPECT_EQ(RowIds(0), (std::vector<int32_t>{11, 10}));
    EXPECT_TRUE(RowIds(1).empty());
    // Emplacement slots: rows by slot count; a slot count of 4 is not listed.
    Own(30, 1);
    Own(31, 1);
    Own(32, 1);
    hud->SetCurrentSlot(16, false);
    // Weapon slots have six rows and emplacement slots three, for slot counts 1, 2 and 3. Item 32
    // takes 4 and so has no row to go in.
    ASSERT_EQ(hud->RowCountOfTable(), 3u);
    EXPECT_EQ(RowIds(0), std::vector<int32_t>{30});
    EXPECT_EQ(RowIds(1), std::vector<int32_t>{31});
    EXPECT_TRUE(RowIds(2).empty());
    hud->SetCurrentSlot(40, false);  // outside 0-21: nothing changes
    EXPECT_EQ(hud->CurrentSlot(), 16);
}

// Item 11 leads by its level 2. Items 14 and 10 share level 1, so the larger owned count decides:
// 7 before 3. The item fitted in the current slot becomes the selected one wherever it is sorted.
TEST_F(MechBayTest, RowsSortByLevelThenCountThenFitted) {
    Make();
    Mech(3);
    Fit(5, 10);
    Own(10, 3);
    Own(11, 1);  // level 2
    Own(14, 7);
    hud->SetCurrentSlot(3, false);
    EXPECT_EQ(RowIds(0), (std::vector<int32_t>{11, 14, 10}));
    EXPECT_EQ(hud->SelectedItem(), Item(10));
    EXPECT_EQ((*hud->ItemTableRow(0))[2].fitted, 1);
}

// The answers share one set of codes: 0 usable, 1 does not fit, 2 rank too low, 3 too dear, 4 no
// spare copy. The price is only asked when buying and the spare copy only when using an owned
// item.
TEST_F(MechBayTest, UsabilityAndStatusFailEachTestInTheirOrder) {
    Make();
    Mech(4);  // one left-shoulder position
    Fit(2, 12);
    Own(10, 1);   // usable
    Own(16, 1);   // three positions: does not fit
    Own(13, 1);   // rank 5
    Own(14, 1);   // too dear
    Own(12, 1);   // fitted: no spare copy... but it is the selected item
    Own(11, 1);   // rank 2, usable
    hud->SetCurrentSlot(6, false);
    ASSERT_EQ(hud->SelectedItem(), Item(12));
    // Finds the cell of an item, because sorting decides where it lands. FAIL only leaves the
    // lambda: the test goes on with row 6, which lies outside the table.
    auto at = [&](int32_t id, int32_t& row, int32_t& column) {
        for (row = 0; row < 6; ++row) {
            const std::vector<int32_t> ids = RowIds(row);
            for (column = 0; column < int32_t(ids.size()); ++column)
                if (ids[size_t(column)] == id)
                    return;
        }
        FAIL() << id;
    };
    // Owned rank 5 is listed? Its RequiredRank is 0: listed; MinLevel fails.
    struct Case {
        int32_t id;
        int32_t buying, owned;
    };
    // Each item has one reason to fail on chassis 4. Item 14 shows the split between the two
    // questions: it can't be bought with 1000 credits, yet a copy already owned can be used. Item
    // 12 has no spare copy but passes because it is the one selected in this slot.
    for (const Case& c : std::vector<Case>{{10, 0, 0}, {16, 1, 1}, {13, 2, 2}, {14, 3, 0}, {12, 0, 0}}) {
        int32_t row = 0;
        int32_t column = 0;
        at(c.id, row, column);
        EXPECT_EQ(hud->GetItemUsability(row, column, true), c.buying) << c.id;
        EXPECT_EQ(hud->GetItemUsability(row, column, false), c.owned) << c.id;
    }
    EXPECT_EQ(hud->GetItemUsability(9, 0, true), -1);
    EXPECT_EQ(hud->GetItemUsability(0, 99, false), -1);
    EXPECT_FALSE(hud->IsItemPriceValid(99, 0));
    // No spare copy: the one copy fitted elsewhere.
    Mech(3);
    Fit(5, 10);
    hud->SetCurrentSlot(4, false);
    int32_t row = 0;
    int32_t column = 0;
    at(10, row, column);
    EXPECT_EQ(hud->GetItemUsability(row, column, false), 4);
    // Status: the price first, then the rank, then the fit.
    Mech(2);
    hud->SetCurrentSlot(3, false);  // two left-arm positions
    EXPECT_EQ(hud->GetItemStatus(MechItemRef(), true), -1);
    EXPECT_EQ(hud->GetItemStatus(Item(14), true), 3);
    EXPECT_EQ(hud->GetItemStatus(Item(14), false), 0);
    EXPECT_EQ(hud->GetItemStatus(Item(13), true), 2);
    EXPECT_EQ(hud->GetItemStatus(Item(16), true), 1);
    EXPECT_EQ(hud->GetItemStatus(Item(10), true), 0);
    hud->SetCurrentSlot(15, false);
    EXPECT_EQ(hud->GetItemStatus(Item(30), false), 0);   // class 0 has size 1
    EXPECT_EQ(hud->GetItemStatus(Item(31), false), 1);
    hud->SetCurrentSlot(16, false);
    EXPECT_EQ(hud->GetItemStatus(Item(31), false), 0);   // class 1 has size 2
    EXPECT_FALSE(hud->IsItemUnread(Item(10)));
    // Entry 0 is item 10, the first one owned in this test. Item 30 is not owned at all and so
    // can't be unread.
    profile.data.warChest.items[0].unread = true;
    EXPECT_TRUE(hud->IsItemUnread(Item(10)));
    EXPECT_FALSE(hud->IsItemUnread(Item(30)));
}

// A fitted item counts once however many positions it takes: the cannon on right arm A covers B
// and C and still gives 1 when asked from slot 14. Two separate copies, as with item 10 on
// shoulder and arm, give 2.
TEST_F(MechBayTest, CountsOfFittedItemsAndOfPositions) {
    Make();
    Mech(3);
    Fit(2, 10);
    Fit(5, 10);
    Fit(11, 16);
    Fit(12, 0, kSS_Unavailable);
    Fit(13, 0, kSS_Unavailable);
    world.emplacements.Set(kEMP_SLOT_Up, 30);
    world.emplacements.Set(kEMP_SLOT_Left, 30);
    // An entry of -1 is a class without an emplacement, so it must not be taken for a fitted item.
    world.emplacements.Set(kEMP_SLOT_Down, -1);
    struct Case {
        int32_t slot, item, fitted, positions;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 1, 1},
                                          {1, 3, 1, 1},
                                          {1, 2, 0, 1},
                                          {2, 6, 0, 1},
                                          {3, 10, 2, 3},
                                          {14, 16, 1, 3},
                                          {9, 12, 0, 3},
                                          {15, 30, 2, 3},
                                          {19, 40, 0, 0},
                                          {20, 41, 0, 1},
                                          {21, 42, 0, 1}}) {
        EXPECT_EQ(hud->CountFitted(c.slot, Item(c.item)), c.fitted) << c.slot << " " << c.item;
        EXPECT_EQ(hud->CountSlotsOfKind(c.slot), c.positions) << c.slot;
    }
    world.mech.hat = Item(40);
    EXPECT_EQ(hud->CountFitted(19, Item(40)), 1);
    EXPECT_EQ(hud->CountSlotsOfKind(19), 1);
    EXPECT_TRUE(hud->IsItemFitted(Item(40)));
    EXPECT_TRUE(hud->IsItemFitted(Item(30)));
    EXPECT_FALSE(hud->IsItemFitted(Item(12)));
}

// Bit i of each mask belongs to item set i of the entry whose map and mission both match the
// selected ones. The first entry shares the map but has mission 4, so it must add nothing.
TEST_F(MechBayTest, RecommendationsOfTheSelectedMission) {
    Make();
    Mech(3);
    Fit(2, 12);
    RecommendedItems other;
    other.mapID = 2;
    other.missionID = 4;
    other.itemSets.PushBack(Array<MechItemRef>{Item(10)});
    RecommendedItems entry;
    entry.mapID = 2;
    entry.missionID = 3;
    entry.itemSets.PushBack(Array<MechItemRef>{Item(10), Item(12)});
    entry.itemSets.PushBack(Array<MechItemRef>{Item(30)});
    entry.itemSets.PushBack(Array<MechItemRef>{Item(12), Item(40)});
    entry.descriptions.PushBack(LineCode("RECOMMEND_A"));
    world.attributes.recommendedItemSets.PushBack(other);
    world.attributes.recommendedItemSets.PushBack(entry);
    EXPECT_EQ(hud->GetRecommendationSlots(), 0b111u);
    // Item 12 is in sets 0 and 2, which gives binary 101; item 30 is only in set 1, which gives
    // 010.
    EXPECT_EQ(hud->GetRecommendationMask(Item(12)), 0b101u);
    EXPECT_EQ(hud->GetRecommendationMask(Item(30)), 0b010u);
    EXPECT_EQ(hud->GetRecommendationMask(Item(11)), 0u);
    // One fitted item is enough to fulfil a set. Only item 12 is fitted, yet set 0 counts although
    // its item 10 is missing, and so does set 2 without the hat.
    EXPECT_EQ(hud->GetRecommendationsFulfilled(), 0b101u);
    ASSERT_NE(hud->GetRecommendedDescription(), nullptr);
    EXPECT_EQ(hud->GetRecommendedDescription()->Count(), 1u);
    // Takes out the matching entry. The one left is for another mission, so masks are 0 and the
    // description is null.
    world.attributes.recommendedItemSets.RemoveAt(1);
    EXPECT_EQ(hud->GetRecommendationSlots(), 0u);
    EXPECT_EQ(hud->GetRecommendationsFulfilled(), 0u);
    EXPECT_EQ(hud->GetRecommendedDescription(), nullptr);
}

// ---- Buying and selling.

TEST_F(MechBayTest, APurchaseSendsTheSlotsFittingMessage) {
    Make();
    Mech(3);
    // One item of each kind, so that cell (0, 0) is the wanted item whichever slot is selected.
    for (int32_t id : {1, 3, 6, 10, 30, 40, 41, 42})
        Own(id, 1);
    struct Case {
        int32_t slot, item;
        std::string sent;
    };
    for (const Case& c : std::vector<Case>{{0, 1, "53 0 -1 1"},
                                          {1, 3, "54 0 -1 3"},
                                          {2, 6, "55 0 -1 6"},
                                          {3, 10, "56 0 5 10"},
                                          {12, 10, "56 0 8 10"},
                                          {17, 30, "57 0 2 30"},
                                          {19, 40, "58 0 -1 40"},
                                          {20, 41, "59 0 -1 41"},
                                          {21, 42, "60 0 -1 42"}}) {
        session.sent.clear();
        hud->SetCurrentSlot(c.slot, false);
        // Taken anew for each case, since the purchases add up. The first one, legs at a price of
        // 10, brings 1000 credits down to 990.
        const uint32_t credits = profile.data.warChest.credits;
        hud->BuyCell(0, 0);
        EXPECT_EQ(session.sent, std::vector<std::string>{c.sent}) << c.slot;
        EXPECT_EQ(profile.data.warChest.credits, credits - Item(c.item).Get()->buyPrice) << c.slot;
        EXPECT_EQ(test::FlashFixture::Number(hud->MechBayMovie(), "g_iBuyConfirmed"), 1.0);
    }
}

// The confirmation variable tells the movie that the request was dealt with and not that it
// succeeded, so it is 1 even when nothing was bought. The value 2 marks a purchase that goes only
// into the inventory.
TEST_F(MechBayTest, ARefusedPurchaseSendsNothingButRebuildsAndAnswers) {
    Make();
    Mech(3);
    Own(14, 1);
    hud->SetCurrentSlot(3, false);
    profile.data.warChest.credits = 10;
    hud->BuyCell(0, 0);
    EXPECT_TRUE(session.sent.empty());
    EXPECT_EQ(profile.data.warChest.credits, 10u);
    EXPECT_EQ(test::FlashFixture::Number(hud->MechBayMovie(), "g_iBuyConfirmed"), 1.0);
    EXPECT_EQ(RowIds(0), std::vector<int32_t>{14});
    // A cell outside the table buys nothing either.
    hud->BuyCell(5, 0);
    EXPECT_TRUE(session.sent.empty());
    // Into the inventory: 2, nothing sent.
    profile.data.warChest.credits = 1000;
    // Item 10 costs 100, so 1000 becomes 900. The item is stored and not fitted, which is why no
    // message goes out.
    hud->BuyIntoInventory(10);
    EXPECT_EQ(test::FlashFixture::Number(hud->MechBayMovie(), "g_iBuyConfirmed"), 2.0);
    EXPECT_TRUE(session.sent.empty());
    EXPECT_EQ(profile.data.warChest.credits, 900u);
}

// Without a cell, the item's kind decides where it goes. The weapon needs the cursor on a weapon
// slot, and slot 4 gives inventory slot 6. The legs need no position and are sent from any slot.
TEST_F(MechBayTest, BuyingByIdFitsByKindAndOnlyWhereAMessageCanFollow) {
    Make();
    Mech(3);
    hud->SetCurrentSlot(4, false);
    hud->BuyItemById(10);
    hud->BuyItemById(1);
    EXPECT_EQ(session.sent, (std::vector<std::string>{"56 0 6 10", "53 0 -1 1"}));
    // An emplacement outside the emplacement slots, a weapon outside the
    // weapon slots, an unknown id: nothing bought, nothing sent.
    session.sent.clear();
    // The three calls that follow must cost nothing: a purchase that can't be followed by a
    // fitting message would take credits for an item that never reaches the mech.
    const uint32_t credits = profile.data.warChest.credits;
    hud->BuyItemById(30);
    hud->SetCurrentSlot(19, false);
    hud->BuyItemById(10);
    hud->BuyItemById(999);
    EXPECT_TRUE(session.sent.empty());
    EXPECT_EQ(profile.data.warChest.credits, credits);
    hud->SetCurrentSlot(18, false);
    hud->BuyItemById(30);
    EXPECT_EQ(session.sent, std::vector<std::string>{"57 0 3 30"});
}

// Selling item 10 brings 40, so 1000 becomes 1040, and its entry leaves the chest with the last
// copy. An item that is not owned changes nothing, but the movie is answered all the same.
TEST_F(MechBayTest, SellingCreditsOnlyWhatIsOwnedAndAlwaysAnswers) {
    Make();
    Mech(3);
    Fit(5, 10);
    Own(10, 1);
    hud->SetCurrentSlot(3, false);
    // The last copy of a fitted item sells: the fitted count is not asked.
    hud->SellCell(0, 0);
    EXPECT_EQ(profile.data.warChest.credits, 1040u);
    EXPECT_TRUE(profile.data.warChest.items.IsEmpty());
    EXPECT_EQ(test::FlashFixture::Text(hud->MechBayMovie(), "g_bSellConfirmed"), "true");
    // Not owned: nothing credited, still answered.
    HudWriteBool(hud->MechBayMovie(), Name::Intern("g_bSellConfirmed"), false);
    hud->SellItemById(12);
    EXPECT_EQ(profile.data.warChest.credits, 1040u);
    EXPECT_EQ(test::FlashFixture::Text(hud->MechBayMovie(), "g_bSellConfirmed"), "true");
}

// The dialog's answer buys or sells the item it named, not whatever the
// rebuilt table now holds at that cell.
TEST_F(MechBayTest, AConfirmationOnlyActsOnTheCellItNamed) {
    Make();
    Mech(3);
    Own(10, 1);
    hud->SetCurrentSlot(3, false);
    // The word that travels with the dialog and comes back with its answer. It ties the answer to
    // one armed cell; 0 matches none.
    int32_t user = 0;
    ASSERT_TRUE(hud->ArmCellConfirmation(0, 0, user));
    // Row 0 has one cell, so column 1 can't be armed.
    EXPECT_FALSE(hud->ArmCellConfirmation(0, 1, user));
    // Another peer's fitting rebuilds the table under the open dialog.
    Own(11, 1);
    hud->SetCurrentSlot(3, false);
    ASSERT_EQ(RowIds(0), (std::vector<int32_t>{11, 10}));
    OxilLobbyHud::OnConfirmBuy(1, user);
    EXPECT_TRUE(session.sent.empty());
    EXPECT_EQ(profile.data.warChest.credits, 1000u);
    EXPECT_EQ(test::FlashFixture::Number(hud->MechBayMovie(), "g_iBuyConfirmed"), 1.0);
    // The same for a sale; an unarmed answer acts on nothing.
    ASSERT_TRUE(hud->ArmCellConfirmation(0, 1, user));
    // Cell (0, 1) held item 10 when it was armed and no longer exists after this. The one entry
    // that remains must be item 11, unsold.
    profile.data.warChest.items.RemoveAt(0);  // 10 gone: the table shrinks
    hud->SetCurrentSlot(3, false);
    OxilLobbyHud::OnConfirmSell(1, user);
    EXPECT_EQ(profile.data.warChest.items.Count(), 1u);
    OxilLobbyHud::OnConfirmSell(1, 0);
    EXPECT_EQ(profile.data.warChest.items.Count(), 1u);
    // An armed cell that still holds its item buys it; 0 answers nothing.
    ASSERT_TRUE(hud->ArmCellConfirmation(0, 0, user));
    // Answer 0 is a refusal. The cell is armed again before the accepting answer that follows.
    OxilLobbyHud::OnConfirmBuy(0, user);
    EXPECT_TRUE(session.sent.empty());
    ASSERT_TRUE(hud->ArmCellConfirmation(0, 0, user));
    OxilLobbyHud::OnConfirmBuy(1, user);
    EXPECT_EQ(session.sent, std::vector<std::string>{"56 0 5 11"});
}

// The flag is set to false by hand first, so reading "false" after the three foreign players
// proves that nothing was written.
TEST_F(MechBayTest, MessagesIntoTheBayActOnlyForTheShownPlayer) {
    Make();
    hud->SetPrompt(0, kLHM_Customize);
    Enter(kLHM_Customize);
    HudWriteBool(hud->MechBayMovie(), Name::Intern("g_bEmplacementChanged"), false);
    for (int32_t player : {-1, 1, 40})
        hud->SetEmplacementChanged(player);
    EXPECT_EQ(test::FlashFixture::Text(hud->MechBayMovie(), "g_bEmplacementChanged"), "false");
    hud->SetEmplacementChanged(0);
    EXPECT_EQ(test::FlashFixture::Text(hud->MechBayMovie(), "g_bEmplacementChanged"), "true");
}

// A sign only offers a mode; PromptConfirm requests it and the next Update opens it. Sign 0 is the
// local player's bay and offers customizing, sign 2 is someone else's and offers inspecting, and
// sign 4 is the commander's.
TEST_F(MechBayTest, ABaysSignOffersItsModeAndTheConfirmOpensIt) {
    Make();
    Enter(kLHM_None);
    hud->SetSignPrompt(2, nullptr, true);
    EXPECT_EQ(hud->PromptMode(), kLHM_Inspect);
    EXPECT_EQ(hud->StationPlayer(), 2);
    hud->SetSignPrompt(0, nullptr, true);
    EXPECT_EQ(hud->PromptMode(), kLHM_Customize);
    EXPECT_EQ(hud->StationPlayer(), 0);
    // The commander's sign offers the mission screen, for nobody's bay.
    hud->SetSignPrompt(4, nullptr, true);
    EXPECT_EQ(hud->PromptMode(), kLHM_Mission);
    EXPECT_EQ(hud->StationPlayer(), -1);
    hud->SetSignPrompt(0, nullptr, true);
    // With the stations switched off the offer stays, but confirming it must not request anything.
    hud->stationsEnabled = false;
    hud->PromptConfirm();
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
    hud->stationsEnabled = true;
    hud->PromptConfirm();
    EXPECT_EQ(hud->RequestedMode(), kLHM_Customize);
    hud->Update(FlashManager::kStep);
    EXPECT_TRUE(hud->IsMechBayOpen());
    // In the bay a sign's prompt waits; leaving the sign clears it.
    hud->SetSignPrompt(1, nullptr, true);
    EXPECT_EQ(hud->StationPlayer(), 0);
    hud->ClearInteractionPrompt();
    hud->PromptConfirm();
    EXPECT_EQ(hud->RequestedMode(), kLHM_Customize);
    Enter(kLHM_None);
    EXPECT_EQ(hud->PromptMode(), 0);
    EXPECT_EQ(hud->StationPlayer(), -1);
}

// ---- Opening and the variables.

TEST_F(MechBayTest, OpeningWritesTheBaysStateAndBlocksTheRest) {
    Make();
    Mech(3);
    profile.data.xp = 250;
    hud->SetPrompt(0, kLHM_Customize);
    Enter(kLHM_Customize);
    FlashMovieInstance* bay = hud->MechBayMovie();
    ASSERT_NE(bay, nullptr);
    EXPECT_TRUE(hud->IsMechBayOpen());
    EXPECT_TRUE(hud->ScreenHasFocus());
    EXPECT_TRUE(bay->requestedVisible);
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_iChassisID"), 3.0);
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_iMode"), double(kLHM_Customize));
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_uiCash"), 1000.0);
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_uiRank"), 2.0);
    EXPECT_EQ(test::FlashFixture::Text(bay, "g_bReset"), "true");
    // The view cutscene plays at the mech.
    EXPECT_EQ(CutsceneLog(), std::vector<std::string>{"play MechRidu"});
    // The per-frame variables are written when they change.
    hud->SetCurrentSlot(3, false);
    hud->showShop = true;
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_iSlot"), 3.0);
    EXPECT_EQ(test::FlashFixture::Text(bay, "g_bShowShop"), "true");
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_iCamera"), -1.0);
    // Writes a false value behind the HUD's back. If the HUD wrote each frame, 7 would be gone
    // after the next update; it stays, because the HUD compares with its own last value.
    // ResetMechBayCache forgets that value, and the true slot 3 is written again.
    HudWriteNumber(bay, Name::Intern("g_iSlot"), 7.0);
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_iSlot"), 7.0);  // unchanged: not written
    hud->ResetMechBayCache();
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(test::FlashFixture::Number(bay, "g_iSlot"), 3.0);
    // Leaving: cleanup, hidden, the camera cutscenes stopped.
    Enter(kLHM_None);
    EXPECT_FALSE(hud->IsMechBayOpen());
    EXPECT_EQ(test::FlashFixture::Text(bay, "g_bCleanup"), "true");
    EXPECT_FALSE(bay->requestedVisible);
    EXPECT_EQ(hud->ViewCutscene(), nullptr);
    // Closing releases the movie; the next update makes it again.
    hud->CloseMechBay();
    EXPECT_EQ(hud->MechBayMovie(), nullptr);
    hud->Update(FlashManager::kStep);
    EXPECT_NE(hud->MechBayMovie(), nullptr);
}

// The mech changes here without any call to the HUD, as when a message arrives between frames.
// UpdateSlotCursor has to notice that by itself, first for the item and then for the chassis.
TEST_F(MechBayTest, TheCursorFollowsTheFittedItemAndLeavesHiddenPositions) {
    Make();
    Mech(3);
    Own(10, 2);
    hud->SetCurrentSlot(5, false);
    EXPECT_FALSE(hud->SelectedItem().IsValid());
    // A fitting message handled on a later frame: the table is rebuilt.
    Fit(7, 10);
    hud->UpdateSlotCursor();
    EXPECT_EQ(hud->SelectedItem(), Item(10));
    EXPECT_EQ((*hud->ItemTableRow(0))[0].fitted, 1);
    // The chassis changes to one without left arm C: the cursor steps off.
    Mech(2);
    hud->UpdateSlotCursor();
    // The same step that StepSlot gives for slot 5 on chassis 2.
    EXPECT_EQ(hud->CurrentSlot(), 1);
}

// ---- Camera.

TEST_F(MechBayTest, TheCameraTurnsBetweenViewsWithTransitions) {
    Make();
    struct Step {
        int32_t slot;
        int32_t view;
        std::vector<std::string> played;
    };
    // No cutscene leads from the emplacements straight to the pilot, so slot 20 is asked for
    // twice: the first call goes back to view 0 and the second goes on to view 2. A slot in the
    // view already shown plays nothing.
    for (const Step& s : std::vector<Step>{{3, 0, {}},
                                          {17, 1, {"play MechToEmp"}},
                                          {15, 1, {}},
                                          // Straight to the pilot: back to the mech first.
                                          {20, 0, {"play EmpToMech"}},
                                          {20, 2, {"play MechToPilot"}},
                                          {21, 2, {}},
                                          {1, 0, {"play PilotToMech"}}}) {
        CutsceneLog().clear();
        hud->LookAtSlot(s.slot);
        EXPECT_EQ(hud->CameraViewIndex(), s.view) << s.slot;
        EXPECT_EQ(CutsceneLog(), s.played) << s.slot;
    }
    // A transition's end plays its view's cutscene; the listener goes.
    CutsceneLog().clear();
    hud->LookAtSlot(16);
    CutsceneRef* transition = hud->TransitionCutscene();
    ASSERT_NE(transition, nullptr);
    CutsceneManager* manager = CutsceneManager::Get();
    // The HUD listens to the manager only while a transition runs. A listener left behind would
    // react to a later cutscene that has nothing to do with it.
    EXPECT_EQ(manager->ListenerCount(), 1u);
    manager->StopCutsceneNow(transition, true);
    EXPECT_EQ(hud->TransitionCutscene(), nullptr);
    EXPECT_EQ(manager->ListenerCount(), 0u);
    EXPECT_EQ(CutsceneLog(), (std::vector<std::string>{"play MechToEmp", "play EmpRidu"}));
    ASSERT_NE(hud->ViewCutscene(), nullptr);
    // The view's cutscene has to last as long as the bay looks that way, so it must not run out.
    EXPECT_TRUE(hud->ViewCutscene()->Instance().playForever);
    // Stopping both tells nobody and starts nothing.
    hud->LookAtSlot(3);
    CutsceneLog().clear();
    hud->StopCameraCutscenes();
    EXPECT_EQ(hud->TransitionCutscene(), nullptr);
    EXPECT_EQ(hud->ViewCutscene(), nullptr);
    EXPECT_TRUE(CutsceneLog().empty());
    // An invalid reference plays nothing; the view still changes.
    world.attributes.mechToPilotCutscene = CutsceneResRef();
    hud->LookAtSlot(19);
    EXPECT_EQ(hud->CameraViewIndex(), 2);
    EXPECT_TRUE(CutsceneLog().empty());
}

// A camera cutscene takes over from the intro and switches the HUD on. Stopping it has to restore
// both the intro's state and the HUD's disabled state.
TEST_F(MechBayTest, ACameraCutscenePausesTheIntroUntilItStops) {
    Make();
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* intro = manager->CreateCutsceneRef(CutsceneNumbered(8));
    manager->PlayCutscene(*intro);
    // Either state is acceptable at the start, so the actual one is remembered and compared after
    // the stop.
    const int32_t playing = manager->StateOf(intro);
    ASSERT_TRUE(playing == CutsceneManager::kPlaying || playing == CutsceneManager::kWaitingForFade);
    hud->introCutscene = intro;
    hud->SetEnabled(false);
    hud->PlayCameraCutscene("MissionSelectCutscene", false);
    EXPECT_EQ(manager->StateOf(intro), CutsceneManager::kPaused);
    EXPECT_TRUE(hud->IsEnabled());
    hud->StopCameraCutscenes();
    EXPECT_EQ(manager->StateOf(intro), playing);
    EXPECT_FALSE(hud->IsEnabled());
    hud->introCutscene = nullptr;
}

// ---- Markers.

TEST_F(MechBayTest, MarkersStandOnTheirJointsAndCoveredPositionsBelow) {
    Make();
    Mech(3);
    Fit(2, 16);
    Fit(3, 0, kSS_Unavailable);
    Fit(4, 0, kSS_Unavailable);
    Fit(8, 10);
    world.emplacements.Set(kEMP_SLOT_Up, 30);
    world.mech.jacket = Item(42);
    world.bodyJoints[""] = vec3(0.0f, 0.0f, 0.5f);
    world.bodyJoints["Lf_Shoulder_A"] = vec3(0.5f, 0.5f, 0.5f);
    world.bodyJoints["Rt_Shoulder_A"] = vec3(-0.5f, 0.0f, 0.5f);
    world.pilotJoints["Hat"] = vec3(0.0f, 0.5f, 0.5f);
    world.pilotJoints["Spine1"] = vec3(0.25f, 0.0f, 0.5f);
    hud->ComputeNodePositions();
    hud->ComputeNodeStatus(true);
    const auto& at = hud->NodePositions();
    const auto& status = hud->NodeStatus();
    // ASSERT and not EXPECT, as the checks below index up to 21.
    ASSERT_EQ(at.Count(), 22u);
    ASSERT_EQ(status.Count(), 22u);
    using P = OxilLobbyHud::NodePosition;
    // The body at the stage's centre, slots 0-2 offset.
    EXPECT_EQ(at[0], (P{640, 390}));
    EXPECT_EQ(at[1], (P{640, 280}));
    EXPECT_EQ(at[2], (P{640, 335}));
    // The cannon on left shoulder A covers B and C, 16 and 32 below.
    EXPECT_EQ(at[6], (P{960, 180}));
    EXPECT_EQ(at[7], (P{960, 196}));
    EXPECT_EQ(at[8], (P{960, 212}));
    EXPECT_EQ(status[6], OxilLobbyHud::kNodeFilled);
    EXPECT_EQ(status[7], OxilLobbyHud::kNodeFilled);
    EXPECT_EQ(status[8], OxilLobbyHud::kNodeFilled);
    EXPECT_EQ(at[12], (P{320, 360}));
    EXPECT_EQ(status[12], OxilLobbyHud::kNodeFilled);
    EXPECT_EQ(status[13], OxilLobbyHud::kNodeEmpty);
    // A joint the skeleton lacks: no marker.
    EXPECT_EQ(at[3], (P{-1, -1}));
    // Emplacements: states only.
    for (int32_t slot = 15; slot <= 18; ++slot)
        EXPECT_EQ(at[uint32_t(slot)], (P{-1, -1})) << slot;
    EXPECT_EQ(status[15], OxilLobbyHud::kNodeFilled);
    EXPECT_EQ(status[16], OxilLobbyHud::kNodeEmpty);
    // The pilot: hat joint, no neck joint, the jacket worn.
    EXPECT_EQ(at[19], (P{640, 180}));
    EXPECT_EQ(at[20], (P{-1, -1}));
    EXPECT_EQ(status[19], OxilLobbyHud::kNodeEmpty);
    EXPECT_EQ(status[21], OxilLobbyHud::kNodeFilled);
    // Outside the view volume, or not finite: (-1, -1).
    world.volume.planes[0] = Plane{vec3(1.0f, 0.0f, 0.0f), 0.6f};  // x above 0.4 is out by more than 1
    world.pilotJoints["Hat"] = vec3(NAN, 0.0f, 0.5f);
    hud->ComputeNodePositions();
    // The shoulder's x of 0.5 plus the plane's 0.6 is 1.1, just past the margin of 1.
    EXPECT_EQ(hud->NodePositions()[6], (P{-1, -1}));
    EXPECT_EQ(hud->NodePositions()[19], (P{-1, -1}));
    // No camera: nothing anywhere.
    world.volume = ConvexVolume();
    world.hasCamera = false;
    hud->ComputeNodePositions();
    for (const P& p : hud->NodePositions())
        EXPECT_EQ(p, (P{-1, -1}));
    // No mech: weapon and emplacement states empty, slots 0-2 filled.
    world.hasMech = false;
    hud->ComputeNodeStatus(false);
    EXPECT_EQ(hud->NodeStatus()[0], OxilLobbyHud::kNodeFilled);
    EXPECT_EQ(hud->NodeStatus()[6], OxilLobbyHud::kNodeEmpty);
    EXPECT_EQ(hud->NodeStatus()[17], OxilLobbyHud::kNodeEmpty);
}

// The result is the item's size less one, limited by the positions left after the slot: size 4 on
// slot 6 gives 2 and not 3. Emplacement slots cover nothing. The function is static, so no HUD is
// made.
TEST_F(MechBayTest, CoveringStopsAtTheGroupsLastPosition) {
    // Slot 6 is its group's first position, slot 7 its second, slot 8 its
    // last; a footprint of 4 covers only what the group still holds.
    EXPECT_EQ(BayHud::CoveredPositions(6, 3), 2);
    EXPECT_EQ(BayHud::CoveredPositions(6, 4), 2);
    EXPECT_EQ(BayHud::CoveredPositions(7, 4), 1);
    EXPECT_EQ(BayHud::CoveredPositions(8, 2), 0);
    EXPECT_EQ(BayHud::CoveredPositions(6, 1), 0);
    EXPECT_EQ(BayHud::CoveredPositions(15, 3), 0);
}

// The count is one frame for entering, eight that must write nothing, and the tenth that writes.
// The delay is part of the contract, so an extra Update before the loop would break the test.
TEST_F(MechBayTest, MarkersWaitTenFramesAndAreWrittenWhenTheyChange) {
    Make();
    Mech(3);
    world.bodyJoints[""] = vec3(0.0f, 0.0f, 0.5f);
    hud->SetPrompt(0, kLHM_Customize);
    Enter(kLHM_Customize);
    FlashMovieInstance* bay = hud->MechBayMovie();
    // Entering set the delay; the entering frame counted one.
    for (int32_t frame = 0; frame < 8; ++frame) {
        hud->Update(FlashManager::kStep);
        ASSERT_TRUE(std::isnan(Element(bay, "g_aNodeXs", 0))) << frame;
    }
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(Element(bay, "g_aNodeXs", 0), 640.0);
    EXPECT_EQ(Element(bay, "g_aNodeYs", 1), 280.0);
    EXPECT_EQ(Element(bay, "g_aNodeStatus", 17), 1.0);
    // The emplacement markers get states only.
    EXPECT_TRUE(std::isnan(Element(bay, "g_aNodeXs", 15)));
    EXPECT_EQ(Element(bay, "g_aNodeStatus", 15), 1.0);
    // Unchanged values are not written again.
    HudWriteNumber(bay, Name::Intern("g_aNodeXs"), 5.0, 0);
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(Element(bay, "g_aNodeXs", 0), 5.0);
    world.bodyJoints[""] = vec3(0.5f, 0.0f, 0.5f);
    hud->Update(FlashManager::kStep);
    EXPECT_EQ(Element(bay, "g_aNodeXs", 0), 960.0);
}

// ---- The contract with the movie.

TEST_F(MechBayTest, TheBayWritesOnlyWhatItsMovieDeclares) {
    Make();
    Mech(3);
    world.bodyJoints[""] = vec3(0.0f, 0.0f, 0.5f);
    world.bodyJoints["Lf_Arm_A"] = vec3(0.1f, 0.0f, 0.5f);
    Own(10, 1);
    Stock(10, -1);
    hud->SetPrompt(0, kLHM_Customize);
    Enter(kLHM_Customize);
    // Entering sets the delay, so it is cleared afterwards; otherwise the marker arrays might not
    // be written in time to be checked.
    hud->SetNodeDelay(0);
    AllAvailable();
    for (int32_t slot = 0; slot < bay::kSlotCount; ++slot) {
        hud->SetCurrentSlot(slot, true);
        hud->Update(FlashManager::kStep);
    }
    hud->SetCurrentSlot(3, true);
    hud->showShop = true;
    hud->BuyCell(0, 0);
    hud->SellItemById(10);
    hud->SetEmplacementChanged(0);
    hud->Update(FlashManager::kStep);
    Enter(kLHM_None);
    FlashMovieInstance* bay = hud->MechBayMovie();
    ASSERT_NE(bay, nullptr);
    std::vector<std::string> undeclared;
    for (const auto& name : bay->View()->UndeclaredWrites())
        undeclared.push_back(std::string(name.View()));
    // The text after the << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(undeclared.empty()) << undeclared.front();
}

// ---- The lobby's script functions.

TEST_F(MechBayTest, ScriptFunctionsCheckTheirArgumentCountAndAnswerDefaultsWithoutTheHud) {
    // name, the arguments it takes (least, most, a right call's text) and
    // its answer without a lobby HUD.
    struct Case {
        const char* name;
        int least;
        int most;
        const char* answer;
    } const cases[] = {
        {"hud.InitItemsAndNodes", 0, 0, ""},
        {"hud.InitItems", 0, 0, ""},
        {"hud.SetCurrentSlot", 1, 2, ""},
        {"hud.LookAtSlot", 1, 1, ""},
        {"hud.RefreshNodeStatus", 0, 0, ""},
        {"hud.GetCurrentSlot", 0, 0, "-1"},
        {"hud.GetShowShop", 0, 0, "0"},
        {"hud.GetCurrentItemID", 0, 0, "-1"},
        {"hud.GetItemIDAtSlot", 1, 1, "-1"},
        {"hud.GetCurrentMoney", 0, 0, "0"},
        {"hud.GetCurrentRank", 0, 0, "0"},
        {"hud.GetCurrentItemInfo", 0, 0, "-1, , , 0, 0, , , 0, 0, 0, 0, 0, 0, false, false"},
        {"hud.GetAvailableItem", 2, 2, "-1"},
        {"hud.GetInventorySummary", 2, 2, "-1, 0, false"},
        {"hud.ShowItemIcon", 2, 2, ""},
        {"hud.ShowItemPortrait", 2, 2, ""},
        {"hud.GetRecommendationsFulfilled", 0, 0, "0"},
        {"hud.GetRecommendedDescription", 0, 0, ""},
        {"hud.GetNumAvailableItems", 1, 1, "0"},
        {"hud.GetAvailableItemSlotsValid", 2, 2, "false"},
        {"hud.GetAvailableItemLevelValid", 2, 2, "false"},
        {"hud.GetAvailableItemPriceValid", 2, 2, "false"},
        {"hud.MarkItemAsRead", 1, 1, ""},
        {"hud.RefreshSlot", 0, 0, ""},
        {"hud.ResolutionChangedFlash", 0, 0, ""},
        {"hud.GetSlotNeighbors", 0, 0, "false, false, false, false"},
        {"hud.GoToNewSlot", 1, 1, "-1"},
        {"hud.GetEmplacementIcon", 1, 1, "0"},
        {"hud.GetEmplacementIcons", 0, 0, "0, 0, 0, 0"},
        {"hud.GetEmplacementID", 1, 1, "-1"},
        {"hud.GetEmplacementSlotSize", 1, 1, "0"},
        {"hud.GetEmplacementSlotSizes", 0, 0, "0, 0, 0, 0"},
        {"hud.IsMyMech", 0, 0, "false"},
        {"hud.GetMechPlayerID", 0, 0, "-1"},
        {"hud.MechTrigger", 1, 1, ""},
        {"hud.MissionTrigger", 1, 1, ""},
        {"hud.MatchmakingTrigger", 0, 0, ""},
        {"hud.ResetTrigger", 0, 0, ""},
        {"hud.CancelMode", 0, 0, ""},
        {"hud.ExitCustomization", 0, 0, ""},
        {"hud.GetMissions", 1, 1, ""},
        {"hud.GetMissionName", 2, 2, ""},
        {"hud.IsSurvival", 2, 2, "false"},
        {"hud.IsCurrentSurvival", 0, 0, "false"},
        {"hud.GetLevels", 0, 0, ""},
        {"hud.GetLevelName", 1, 1, "europe"},
        {"hud.GetMissionBullets", 2, 2, ""},
        {"hud.IsMissionAvailable", 2, 2, "false"},
        {"hud.RefreshNodes", 0, 0, ""},
        {"hud.GetXCoords", 0, 0, ""},
        {"hud.GetYCoords", 0, 0, ""},
        {"hud.GetWeaponSlotInfo", 1, 1, "1, 1"},
        {"hud.GetItemSlotSize", 1, 1, "1"},
        {"hud.GetAvailableSlots", 1, 1, "0"},
        {"hud.GetAvailableWeaponSlots", 0, 0, "0, 0"},
        {"hud.GetAvailableEmplacementClasses", 0, 0, "0, 0, 0, 0"},
        {"hud.IsNodeVisible", 1, 1, "false"},
        {"hud.IsSlotValid", 1, 1, "false"},
        {"hud.GetKeySlot", 1, 1, "1"},
        {"hud.ShowEmplacements", 0, 0, "false"},
        {"hud.ReloadMechBay", 0, 0, ""},
        {"lobby.IsInLobby", 0, 0, "true"},
        {"lobby.EnterBoat", 0, 0, ""},
        {"lobby.Launch", 0, 0, ""},
        {"lobby.ActivateMission", 2, 2, ""},
        {"lobby.CancelMission", 0, 0, ""},
        {"lobby.SetItem", 2, 2, ""},
        {"lobby.SetItemByID", 1, 1, "false"},
        {"lobby.UnequipItem", 0, 0, ""},
        {"lobby.BuyItem", 2, 2, ""},
        {"lobby.BuyItemByID", 1, 1, ""},
        {"lobby.PreviewItemPurchase", 1, 1, "false"},
        {"lobby.BuyItemIntoInventory", 1, 1, ""},
        {"lobby.SellItemByID", 1, 1, ""},
        {"lobby.SellItem", 2, 2, ""},
        {"lobby.GetItemEquipStatus", 2, 2, "-1"},
        {"lobby.Exit", 0, 0, ""},
        {"lobby.ViewStats", 0, 0, ""},
        {"lobby.ViewRegUpdate", 0, 1, ""},
        {"lobby.LBInspect", 1, 1, ""},
        {"lobby.GetCurrentLBName", 0, 0, ""},
        {"lobby.ShowCurrentLBCard", 0, 0, ""},
        {"lobby.SetIntroCutscene", 1, 1, ""},
        {"lobby.SetCommanderMap", 2, 2, ""},
        {"lobby.ShowShopItems", 1, 1, ""},
        {"lobby.ShowRewardImage", 3, 3, ""},
        {"lobby.GetPersonalChallengeUpdate", 0, 0, "false"},
        {"lobby.SetNextMode", 1, 1, ""},
        {"lobby.OverrideCommanderMap", 1, 1, ""},
        {"lobby.ResetCommanderMap", 0, 0, ""},
        {"lobby.ReadyToDeploy", 0, 0, ""},
        {"lobby.IsReadyToDeploy", 0, 1, "true"},
        {"lobby.SetLootImage", 1, 1, ""},
        {"lobby.ProfileNext", 0, 0, ""},
    };
    // Leaves the session without any player slots, which the expected defaults are based on.
    session.names.clear();
    // Builds a call with the wanted number of arguments, all of them 1, such as "return
    // hud.GetMissionName(1, 1)".
    auto call = [&](const char* name, int count) {
        std::string args;
        for (int i = 0; i < count; ++i)
            args += (i > 0 ? ", " : "") + std::string("1");
        return std::string("return ") + name + "(" + args + ")";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.least > 0) {
            // Dropping the first 7 characters removes "return " so the call can stand inside
            // select('#', ...), which counts results. This tells no result from a nil or an empty
            // text. For a function that takes 1 to 2 arguments, 0 and 3 are tried.
            EXPECT_EQ(Run("return select('#', " + call(c.name, c.least - 1).substr(7) + ")"), "0");
        }
        EXPECT_EQ(Run("return select('#', " + call(c.name, c.most + 1).substr(7) + ")"), "0");
        EXPECT_EQ(Run(call(c.name, c.least)), c.answer);
    }
}

// The HUD exists here and stands on slot 3, so the defaults come from the lobby check alone. The
// default item information keeps its full 15 values, so a script that unpacks them gets the usual
// number.
TEST_F(MechBayTest, OutsideTheLobbyTheBayFunctionsAnswerTheirDefaults) {
    Make();
    Mech(3);
    hud->SetPrompt(0, kLHM_Customize);
    hud->SetCurrentSlot(3, false);
    session.inLobby = false;
    ExpectResults({{"return hud.GetCurrentSlot()", "-1"},
                   {"return select('#', hud.GetCurrentItemInfo())", "15"},
                   {"return hud.GetCurrentItemID()", "-1"},
                   {"return select('#', hud.InitItemsAndNodes())", "0"}});
    session.inLobby = true;
    ExpectResults({{"return hud.GetCurrentSlot()", "3"}, {"return select('#', hud.InitItemsAndNodes())", "22"}});
}

// The expected slot is read before the script runs, since GoToNewSlot moves the cursor that
// GetSlotNeighbor starts from. It must be a real slot, or the comparison would only match -1 with
// -1.
TEST_F(MechBayTest, TheArrowKeysMoveTheCursorUnlessTheCameraMoves) {
    Make();
    Mech(3);
    AllAvailable();
    hud->SetCurrentSlot(3, false);
    const int32_t below = hud->GetSlotNeighbor(bay::kKeyDown);
    ASSERT_GE(below, 0);
    EXPECT_EQ(Run("return hud.GoToNewSlot(40)"), std::to_string(below));
    EXPECT_EQ(hud->CurrentSlot(), below);
}

// A script unpacks these values by position, so their number is fixed for each kind: 17 for
// weapons and emplacements, 23 for a chassis, 15 for legs. The shop keeps filling up, but each
// slot lists only its own kind, so cell (0, 0) is the item just stocked.
TEST_F(MechBayTest, ItemInformationListsHaveTheirKindsLength) {
    Make();
    Mech(3);
    AllAvailable();
    struct Case {
        int32_t slot;
        int32_t item;
        const char* count;
    } const cases[] = {{3, 10, "17"}, {15, 30, "17"}, {1, 3, "23"}, {0, 1, "15"}};
    hud->showShop = true;
    for (const Case& c : cases) {
        Stock(c.item, 1);
        hud->SetCurrentSlot(c.slot, false);
        EXPECT_EQ(Run("return select('#', hud.GetAvailableItem(0, 0))"), c.count) << c.item;
    }
    EXPECT_EQ(Run("return hud.GetAvailableItem(0, 99)"), "-1");
}

// A cell that can't be used opens a dialog that gives the reason and sends nothing; a usable one
// sends the fitting message and opens no dialog. Slot 6 is inventory slot 2, the only position on
// chassis 4.
TEST_F(MechBayTest, SetItemEquipsOnlyAUsableCellOfTheOwnBay) {
    Make();
    Mech(4);  // one left-shoulder position
    // Makes each line's text equal to its code, so a dialog's body shows directly which line was
    // chosen.
    for (const char* code : {"BOAT059TEXT", "BOAT060TEXT", "BOAT075TEXT", "BOAT089TEXT"})
        test::SetVoicedLine(code, code, nullptr);
    Own(10, 1);
    Own(16, 1);
    Own(13, 1);
    Own(14, 1);  // too dear, but owned: equipping does not ask for credits
    hud->SetCurrentSlot(6, false);
    // Returns "row, column" ready to be put into a script call, as sorting decides the place. "9,
    // 9" lies outside the table.
    auto cellOf = [&](int32_t id) {
        for (int32_t row = 0; row < 6; ++row) {
            const std::vector<int32_t> ids = RowIds(row);
            for (size_t column = 0; column < ids.size(); ++column)
                if (ids[column] == id)
                    return std::to_string(row) + ", " + std::to_string(column);
        }
        return std::string("9, 9");
    };
    auto body = [&] {
        const ModalDialogEntry* top = hud->Dialog()->Top();
        return top != nullptr ? std::string(top->body.ToUtf8().CStr()) : std::string();
    };
    // Another player's bay: nothing.
    Run("lobby.SetItem(" + cellOf(10) + ")");
    EXPECT_TRUE(session.sent.empty());
    hud->SetPrompt(0, kLHM_Customize);
    hud->SetCurrentSlot(6, false);
    struct Case {
        int32_t id;
        const char* body;
        const char* sent;
    } const cases[] = {{16, "BOAT059TEXT", ""}, {13, "BOAT060TEXT", ""}, {10, "", "56 0 2 10"}, {14, "", "56 0 2 14"}};
    for (const Case& c : cases) {
        // Without this, the dialog of the case before would be read as the answer of this one.
        hud->Dialog()->Clear();
        session.sent.clear();
        Run("lobby.SetItem(" + cellOf(c.id) + ")");
        EXPECT_EQ(body(), c.body) << c.id;
        EXPECT_EQ(session.sent.empty() ? "" : session.sent[0], std::string(c.sent)) << c.id;
    }
    // The one copy fitted elsewhere: no spare copy.
    Mech(3);
    Fit(5, 10);
    hud->SetCurrentSlot(4, false);
    hud->Dialog()->Clear();
    Run("lobby.SetItem(" + cellOf(10) + ")");
    EXPECT_EQ(body(), "BOAT075TEXT");
}

// The question depends on what the player already has. Item 10 is the one fitted in this slot, 12
// is owned but not fitted, 14 costs more than the 1000 credits, and 11 is new. Selling gets a line
// of its own when the only copy is fitted.
TEST_F(MechBayTest, BuyingAsksWithTheBodyOfTheCell) {
    Make();
    Mech(3);
    for (const char* code : {"BOAT051TEXT", "BOAT061TEXT", "BOAT062TEXT", "BOAT074TEXT", "BOAT058TEXT", "BOAT057TEXT"})
        test::SetVoicedLine(code, code, nullptr);
    hud->SetPrompt(0, kLHM_Customize);
    Fit(5, 10);
    Own(10, 1);  // owned and selected, its one copy fitted
    Own(12, 1);
    Own(14, 1);  // too dear
    hud->SetCurrentSlot(3, false);
    auto body = [&] {
        const ModalDialogEntry* top = hud->Dialog()->Top();
        return top != nullptr ? std::string(top->body.ToUtf8().CStr()) : std::string();
    };
    auto find = [&](int32_t id) {
        for (int32_t row = 0; row < 6; ++row) {
            const std::vector<int32_t> ids = RowIds(row);
            for (size_t column = 0; column < ids.size(); ++column)
                if (ids[column] == id)
                    return std::to_string(row) + ", " + std::to_string(column);
        }
        return std::string("9, 9");
    };
    struct Case {
        int32_t id;
        const char* body;
    } const cases[] = {{10, "BOAT062TEXT"}, {12, "BOAT074TEXT"}, {14, "BOAT061TEXT"}};
    for (const Case& c : cases) {
        hud->Dialog()->Clear();
        Run("lobby.BuyItem(" + find(c.id) + ")");
        EXPECT_EQ(body(), c.body) << c.id;
    }
    // By id: a new item; selling the one copy that is fitted.
    hud->Dialog()->Clear();
    Run("lobby.BuyItemByID(11)");
    EXPECT_EQ(body(), "BOAT051TEXT");
    hud->Dialog()->Clear();
    Run("lobby.SellItem(" + find(10) + ")");
    EXPECT_EQ(body(), "BOAT057TEXT");
}

// A row's summary is as good as its best cell: with one usable cell the status is 0, whatever the
// others lack, and one unread cell makes the row unread. A row without cells gives -1.
TEST_F(MechBayTest, TheInventorySummaryOfARow) {
    Make();
    Mech(2);
    hud->SetCurrentSlot(3, false);
    EXPECT_EQ(Run("return hud.GetInventorySummary(0, false)"), "-1, 0, false");
    // Mixed cells: too dear to buy, rank too low, usable.
    Own(13, 1);
    Own(10, 1);
    // Entry 1 is item 10, the second one owned above.
    profile.data.warChest.items[1].unread = true;
    hud->SetCurrentSlot(3, false);
    const OxilLobbyHud::InventorySummary owned = hud->SummarizeRow(0, false);
    EXPECT_EQ(owned.status, 0);
    EXPECT_TRUE(owned.unread);
    // Only the rank-5 gun: candidates, none usable.
    profile.data.warChest.items.RemoveAt(1);
    hud->SetCurrentSlot(3, false);
    // The cell itself would report 2 for its rank. The row reports 5, its own code for having
    // items of which none can be used.
    EXPECT_EQ(hud->SummarizeRow(0, false).status, 5);
}

// F13: slots without an inventory slot send nothing.
TEST_F(MechBayTest, UnequippingSendsOnlyForSlotsThatCanBeEmpty) {
    Make();
    Mech(3);
    hud->SetPrompt(0, kLHM_Customize);
    AllAvailable();
    // AllAvailable left the prompt on player 1, and only the own mech may be changed. The slots it
    // opened are still open.
    hud->SetPrompt(0, kLHM_Customize);
    struct Case {
        int32_t slot;
        const char* sent;
    } const cases[] = {{0, ""},          {1, ""},          {2, ""},           {3, "56 0 5 -1"},
                       {14, "56 0 10 -1"}, {16, "57 0 1 -1"}, {19, "58 0 -1 -1"}, {20, ""},
                       {21, ""}};
    for (const Case& c : cases) {
        session.sent.clear();
        hud->SetCurrentSlot(c.slot, false);
        // A slot the HUD does not accept is passed over, since the call would then act on the slot
        // before it.
        if (hud->CurrentSlot() != c.slot)
            continue;
        Run("lobby.UnequipItem()");
        EXPECT_EQ(session.sent.empty() ? "" : session.sent[0], std::string(c.sent)) << c.slot;
    }
}

// Covers the questions in the order of their causes: not logged on, another player's mech
// incomplete, the own one incomplete. Nothing may be launched while a question is open.
TEST_F(MechBayTest, LaunchAsksWhileAMechIsIncompleteAndNamesTheOthers) {
    Make();
    for (const char* code : {"MSGS001TEXT", "BOAT035TEXT", "BOAT036TEXT", "KTPC081TEXT"})
        test::SetVoicedLine(code, code, nullptr);
    auto body = [&] {
        const ModalDialogEntry* top = hud->Dialog()->Top();
        return top != nullptr ? std::string(top->body.ToUtf8().CStr()) : std::string();
    };
    // Complete and logged on: at once.
    Run("lobby.Launch()");
    EXPECT_EQ(session.sent, std::vector<std::string>{"relaunch"});
    // Logged off and not offline: asks; offline: at once.
    session.sent.clear();
    session.loggedOn = false;
    Run("lobby.Launch()");
    EXPECT_EQ(body(), "KTPC081TEXT");
    EXPECT_TRUE(session.sent.empty());
    session.offline = true;
    Run("lobby.Launch()");
    EXPECT_EQ(session.sent, std::vector<std::string>{"relaunch"});
    // Another player's mech is incomplete: named, escaped.
    hud->Dialog()->Clear();
    session.sent.clear();
    // Player 1 is "B/o", whose slash must come out doubled in the dialog text.
    hud->mechStates[1] = 1;
    Run("lobby.Launch()");
    EXPECT_EQ(body(), "BOAT036TEXT\nB//o");
    EXPECT_TRUE(session.sent.empty());
    // The local one: the plain question.
    hud->mechStates[0] = 1;
    Run("lobby.Launch()");
    EXPECT_EQ(body(), "BOAT035TEXT");
}

// With an incomplete mech the exit only opens a dialog: the mode stays and the profile is not
// stored. With a complete one the profile is stored and the mode goes back to none.
TEST_F(MechBayTest, LeavingCustomizationWithAnIncompleteMechAsksFirst) {
    Make();
    hud->SetPrompt(0, kLHM_Customize);
    hud->RequestMode(kLHM_Customize);
    hud->mechStates[0] = 1;
    Run("hud.ExitCustomization()");
    ASSERT_NE(hud->Dialog()->Top(), nullptr);
    EXPECT_EQ(hud->RequestedMode(), kLHM_Customize);
    EXPECT_TRUE(session.sent.empty());
    hud->Dialog()->Clear();
    hud->mechStates[0] = 0;
    Run("hud.ExitCustomization()");
    EXPECT_EQ(session.sent, std::vector<std::string>{"store"});
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
}

// Numbers from a script are checked before they become a mode. The -1 comes after a valid 10, so
// the mode staying at kLHM_Stats proves that a bad number is ignored and does not reset the
// request.
TEST_F(MechBayTest, ModesFromScriptsAreRangeChecked) {
    MainMenu::Get().SetRegimentCheck(false);
    Make();
    Run("lobby.SetNextMode(99)");
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
    Run("lobby.SetNextMode(10)");
    EXPECT_EQ(hud->RequestedMode(), kLHM_Stats);
    Run("lobby.SetNextMode(-1)");
    EXPECT_EQ(hud->RequestedMode(), kLHM_Stats);
    Run("lobby.LBInspect(3)");
    EXPECT_EQ(hud->LeaderboardEntry(), 3);
}

TEST(ScriptNamesOfOwner, UiLobbyRegistersEveryNameNotPending) { test::ExpectScriptNamesOfOwner("ui/lobby"); }

}  // namespace
}  // namespace Yx
