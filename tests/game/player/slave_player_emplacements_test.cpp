// The simulated player's emplacement throw and upgrade on the headless
// runner: scripted pads aim and release throws over a recording stand-in of
// the placed-emplacement registry; the mech's emplacement slots hold items
// read from a small pack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/combat/co_emplacement.h"
#include "game/combat/co_self_destruct.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/test_sample_manifest.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/test_mech_seams.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "dialogue/chatter_manager.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_light.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"

namespace Yx {

// Mission rules held in combat from the start, each player a mech with a
// beacon, an upgrade light and ring markers; the chatter queue is left
// for the test to read.
class ThrowMechRules : public VantorRules {
    // Start asks for its rules by the string "ThrowMechRules", so the class has to be known to the
    // type system under that name.
    YX_RTTI_DECLARE(ThrowMechRules)
protected:
    // Players stand 50 units apart along X: player 0 at the origin, player 1 at (50, 0, 0). The
    // long trace test relies on this spacing when player 1 looks back along -X with an upgrade
    // reach of 60.
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = Prototype::CreateEntity(vec3(float(playerIndex) * 50.0f, 0.0f, 0.0f),
                                            FindPrototypeByName("ThrowMech"), Domain::GetDefault(),
                                            Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
    // Every controller is restored before the phase changes, so the mechs are ready when combat
    // begins. A player entity without a slave controller is skipped.
    void OnGameStarted() override {
        for (int32_t player = 0; player < int32_t(PlayerCount()); ++player)
            if (CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(GetPlayerEntity(player)))
                controller->Restore();
        SetPhase(kPhase_Combat);
    }
    // Calls the GameRules version directly and so passes over whatever VantorRules would do here.
    void CreateInputStreams() override { GameRules::CreateInputStreams(); }
    // The phase hooks are empty: SetPhase still moves the game into combat, but none of the
    // inherited enter, exit or tick work of the two phases runs and disturbs the scrap, chatter or
    // spawn counts that the tests read.
    void EnterCombat() override {}
    void ExitCombat() override {}
    void TickCombat(float) override {}
    void EnterPreMission() override {}
    void ExitPreMission() override {}
    void TickPreMission(float) override {}
};
YX_RTTI_DEFINE(ThrowMechRules, VantorRules)

namespace {

using test::ButtonBit;
using test::TraceLinesOf;
// The throw button. The scripts below use the same bit to begin an aim and, in a later entry, to
// let it go.
const uint32_t kThrow = ButtonBit(kButton_LeftShoulder);

// ThrowBeacon serves both as the aiming beacon and as the upgrade light, since both are read
// through a CoProjectedLight. ThrowTurret carries CoSelfDestruct because the placement test reads
// the owner and the remains overrides from it. The upgrade reach of 30 units and view angle of 30
// are what the upgrade cases are laid out against.
constexpr const char* kThrowPrototypes =
    "Prototype { Name = ThrowBeacon; Parent = BaseEntity; Components = [CoTransform { }, CoProjectedLight { }]; }"
    "Prototype { Name = ThrowRing; Parent = BaseEntity; Components = [CoTransform { }]; }"
    "Prototype { Name = ThrowTurret; Parent = BaseEntity; Components = [CoTransform { }, CoEmplacement { },"
    " CoSelfDestruct { }]; }"
    "Prototype { Name = ThrowMech; Parent = BaseEntity; Components = [CoTransform { }, CoControllerSlavePlayer {"
    " EmplacementBeaconProto = ThrowBeacon; UpgradeLightProto = ThrowBeacon; EmplacementRangeMarkerProto = ThrowRing;"
    " EmplacementAnimFireTime = 0.1; EmplacementUpgradeDistance = 30.0; EmplacementUpgradeViewAngle = 30.0; }]; }";

// Ranges 30, 5 and 200 give rings of 9, 4 and 40 markers.
const std::vector<std::pair<std::string, std::string>> kThrowItems = {
    {"Throw/Small.MItem",
     "Emplacement { LootID = 901; Prototype = ThrowTurret; ScrapCost = 100; GridRadius = 3.0; RangeRadius = 30.0; "
     "ChatterType = kCEMT_MachineGun; Upgrade = \"Throw/Big.MItem\"; }"},
    {"Throw/Big.MItem",
     "Emplacement { LootID = 902; Prototype = ThrowTurret; ScrapCost = 200; GridRadius = 3.0; RangeRadius = 200.0; }"},
    {"Throw/Flat.MItem",
     "Emplacement { LootID = 903; Prototype = ThrowTurret; ScrapCost = 50; GridRadius = 0.0; RangeRadius = 5.0; }"},
};

// The registry: every call logged; placements answer `valid`.
class RecordingGrid : public PlacedEmplacements {
public:
    // One placement. It starts without an entity: SpawnEmplacement writes the record, and Add
    // fills in emplacement when a turret claims it.
    struct Spawned {
        vec3 position;
        float radius;
        bool expiring;
        const MechItem* item;
        Entity* emplacement = nullptr;
    };
    // Logs the radius cut to a whole number, so a radius of 3.0 with show set becomes "turret 3
    // show".
    bool CanPlaceTurret(const vec3&, const vec3&, float radius, bool show) override {
        calls.push_back("turret " + std::to_string(int(radius)) + (show ? " show" : ""));
        return valid;
    }
    // The test for items without a grid radius. It logs "default" or "default show", which lets a
    // test tell from the last call which of the two tests was asked.
    bool CanPlaceDefault(const vec3&, const vec3&, bool show) override {
        calls.push_back(std::string("default") + (show ? " show" : ""));
        return valid;
    }
    void SetMarkersVisible(bool visible) override { highlighted = visible; }
    // Creates no entity and only appends a record, so the size of spawned counts the placements
    // requested, upgrades included.
    void SpawnEmplacement(const vec3& position, RTTIPrototype*, const quat&, float radius, Entity*, bool expiring,
                          const MechItem* item, float) override {
        spawned.push_back({position, radius, expiring, item});
    }
    // Hands the emplacement the oldest record that nobody has claimed, so claims follow the order
    // of spawning. With no free record it answers false, which is how the upgrade case without a
    // record gets a turret unknown to the registry.
    bool Add(Entity& emplacement, PlacementClaim&) override {
        for (Spawned& record : spawned)
            if (record.emplacement == nullptr) {
                record.emplacement = &emplacement;
                return true;
            }
        return false;
    }
    // The index is the position in spawned. Records are only appended, so an index stays valid for
    // the life of this registry; -1 stands for an entity without a record.
    int32_t IndexOf(const Entity& entity) override {
        for (size_t i = 0; i < spawned.size(); ++i)
            if (spawned[i].emplacement == &entity)
                return int32_t(i);
        return -1;
    }
    // The range check lets the -1 of IndexOf be passed straight in and answers null for it.
    const MechItem* PlacedItem(int32_t index) const override {
        return index >= 0 && size_t(index) < spawned.size() ? spawned[size_t(index)].item : nullptr;
    }

    // The registry made last, kept so that the tests can look into it. Each call of Make replaces
    // it, and TearDown sets it back to null.
    static inline RecordingGrid* current = nullptr;
    static PlacedEmplacements* Make() { return current = new RecordingGrid; }

    // The answer of both placement tests. Start makes a game and with it a new registry, so a case
    // has to set this after Start.
    bool valid = true;
    bool highlighted = false;
    std::vector<std::string> calls;
    std::vector<Spawned> spawned;
};

// Answers the mech's questions about its inventory from plain fields. The slots and the multiplier
// are shared by all mechs, so in a game of two players both hold the same items.
class ThrowSeams : public test::RecordingMechSeams {
public:
    bool HasInventory(const Entity& mech) const override { return CoControllerSlavePlayer::Of(&mech) != nullptr; }
    // Derived from EmplacementItem, so a slot cannot count as filled while its item is null.
    bool EmplacementSlotFilled(const Entity& mech, int32_t slot) const override {
        return EmplacementItem(mech, slot) != nullptr;
    }
    // Slots outside 0 to 3 answer null like an empty slot.
    const MechItem* EmplacementItem(const Entity&, int32_t slot) const override {
        return slot >= 0 && slot < 4 ? items[slot] : nullptr;
    }
    float EmplacementCostMultiplier(const Entity&) const override { return multiplier; }
    const MechItem* items[4] = {};
    // At 1.0 the costs are the items' own ScrapCost, which the scrap figures in the tests count
    // on.
    float multiplier = 1.0f;
};

class SlavePlayerEmplacementsTest : public test::GameWorldRunner {
protected:
    // The enums are registered before the item texts are munged, as those texts name the enum
    // value kCEMT_MachineGun. The prototypes, the pack and the registry factory are all in place
    // before a test starts its first game.
    void SetUp() override {
        GameWorldRunner::SetUp();
        test::RegisterMechRecordEnums();
        prototypeFiles["Data/All.proto"] = kThrowPrototypes;
        std::vector<test::MemRsFile::Entry> entries;
        for (const auto& [name, text] : kThrowItems)
            entries.emplace_back(name, &MechItem::StaticRsDescriptor(), test::MungedText(text));
        ASSERT_NE(AddFile("throw.pak", std::move(entries)), nullptr);
        // The factory is global state, so the one found here is kept and put back in TearDown.
        m_previousFactory = SetPlacedEmplacementsFactory(&RecordingGrid::Make);
        // Its seams answer the upgrading player's beacon.
        ASSERT_NE(CameraRegistry::Create(), nullptr);
    }
    // The base class is torn down first, while the camera registry and the factory still stand.
    // The pointer to the recording registry is cleared last, so no later test can read a registry
    // of this one.
    void TearDown() override {
        GameWorldRunner::TearDown();
        CameraRegistry::Destroy();
        SetPlacedEmplacementsFactory(m_previousFactory);
        RecordingGrid::current = nullptr;
    }
    // A game of players whose slot 1 holds item (the others empty).
    bool Start(const char* item, const test::InputScript& inputs, int32_t players = 1, int32_t local = 0) {
        test::RunnerSetup setup;
        setup.players = players;
        setup.randomSeed = 5;
        setup.rulesClass = "ThrowMechRules";
        setup.profile.localPlayer = local;
        if (!StartGame(setup, inputs))
            return false;
        // Slot 1 is filled after the game has started, and a null item leaves it empty. The field
        // outlives a game, so each Start sets it anew.
        seams.items[1] = item != nullptr ? MechItemRef::Resolve(item).Get() : nullptr;
        // The chatter keeps every event reported: no delays, no evaluation.
        ChatterManager& chatter = dynamic_cast<VantorRules*>(Rules())->GetChatterManager();
        for (int32_t& countdown : chatter.eventCountdown)
            countdown = 0;
        chatter.enabled = false;
        for (int32_t i = 0; i < players; ++i) {
            // 1000 is more than the dearest item's 200, so scrap does not stand in the way unless
            // a test lowers it.
            C(i).scrap = 1000.0f;
            C(i).emplacementBeaconTextures.Clear();
            // Four distinct references, 0x11, 0x21, 0x31 and 0x41, so BeaconTexture can tell by
            // comparison alone which entry the beacon shows.
            for (uint32_t t = 0; t < 4; ++t)
                C(i).emplacementBeaconTextures.PushBack(TextureRef((t + 1) << 4 | 1u));
        }
        return true;
    }
    // Dereferences without a check: the game must be running and the player must exist.
    CoControllerSlavePlayer& C(int32_t player) const {
        return *CoControllerSlavePlayer::Of(Rules()->GetPlayerEntity(player));
    }
    // Steps over the class prefix of the state's type name, so "CoControllerSlavePlayer::Moving"
    // reads "Moving". The state must be a type nested in that class, or the offset would cut into
    // an unrelated name.
    std::string State(int32_t player = 0) const {
        return C(player).CurrentState()->GetType().GetName().CStr() + std::strlen("CoControllerSlavePlayer::");
    }
    CoProjectedLight& Beacon(int32_t player = 0) const {
        return *C(player).beaconEntity.Get()->GetComponent<CoProjectedLight>();
    }
    // Finds the beacon's texture in the player's list and gives its index, or -1 when the beacon
    // shows none of them.
    int32_t BeaconTexture(int32_t player = 0) const {
        for (uint32_t t = 0; t < C(player).emplacementBeaconTextures.Count(); ++t)
            if (Beacon(player).texture == C(player).emplacementBeaconTextures[t])
                return int32_t(t);
        return -1;
    }
    // Packs each waiting event into one number, type times 100 plus the value of its first
    // parameter, or plus 0 when that parameter is unused. The events are read tier by tier and
    // stay in the queue, so a second call gives the same list.
    std::vector<int32_t> Chatter() const {
        std::vector<int32_t> events;
        const ChatterManager& chatter = dynamic_cast<VantorRules*>(Rules())->GetChatterManager();
        for (uint32_t tier = 0; tier < ChatterManager::kTiers; ++tier)
            for (uint32_t i = 0; i < chatter.PendingCount(tier); ++i) {
                const ChatterEventRecord& record = chatter.Pending(tier, i);
                events.push_back(record.type * 100 + (record.params[0].kind != kCEPM_None ? record.params[0].value : 0));
            }
        return events;
    }
    // Reads a count of player 0. The value starts at 0, so a player without a stat table reads as
    // nothing counted.
    uint32_t Stat(const char* name) const {
        uint32_t value = 0;
        if (const StatTable* table = PlayerStats(0))
            table->Get(Name::Intern(name), value);
        return value;
    }
    RecordingGrid& Grid() const { return *RecordingGrid::current; }
    // Ticks until the throw pressed at script tick 10 aims; from then on
    // Reach(t) runs the game to where script tick t has taken effect.
    bool AimFromTick10() {
        // Gives up after 40 ticks, so a throw that fails to start ends the test instead of hanging
        // it. Player 1 is asked only when the game has a second player.
        for (int i = 0; i < 40; ++i) {
            Tick(1);
            if (C(0).throwState == CoControllerSlavePlayer::kThrow_Aiming ||
                (Rules()->PlayerCount() > 1 && C(1).throwState == CoControllerSlavePlayer::kThrow_Aiming)) {
                // The offset between the world's ticks and the script's. Were the aim first seen
                // at world tick 13, the offset would be 3 and Reach(20) would run until world tick
                // 23.
                m_offset = int64_t(GameWorld()->ElapsedTicks()) - 10;
                return true;
            }
        }
        return false;
    }
    // Does nothing when the tick is already past, so the calls in a test have to name rising
    // ticks.
    void Reach(int64_t scriptTick) {
        while (int64_t(GameWorld()->ElapsedTicks()) < scriptTick + m_offset)
            Tick(1);
    }

    ThrowSeams seams;

private:
    PlacedEmplacementsFactory m_previousFactory = nullptr;
    // Set anew by each successful AimFromTick10; Reach means script ticks only after that call.
    int64_t m_offset = 0;
};

// Held from tick 10, released at tick 20 (B pressed at 15 in the cancel
// case); the release decides by the last aiming tick only.
TEST_F(SlavePlayerEmplacementsTest, ReleasingAThrowPlacesOrExplainsWhyNot) {
    struct Case {
        const char* name;
        bool valid;
        float scrap;
        bool cancel;
        int32_t texture;
        bool red;
        const char* state;
        std::vector<int32_t> chatter;
    };
    // The code that Chatter gives for a throw, with the item's ChatterType as its parameter.
    const int32_t thrown = kCET_EmplacementThrown * 100 + kCEMT_MachineGun;
    // Scrap of 99 is one short of the item's cost of 100. The cancelled row has room and scrap, so
    // the cancel alone keeps it from placing, and it leaves no chatter.
    const Case cases[] = {
        {"valid", true, 300.0f, false, 0, false, "CreatingEmplacement", {thrown}},
        {"no room", false, 300.0f, false, 1, true, "Moving", {kCET_EmplacementNoRoom * 100}},
        {"no scrap", true, 99.0f, false, 3, true, "Moving", {kCET_EmplacementNoScrap * 100}},
        {"cancelled", true, 300.0f, true, 0, false, "Moving", {}},
    };
    for (const Case& t : cases) {
        test::InputScript inputs = {{10, 0, kThrow, kThrow, 0, {}}, {20, 0, 0, 0, kThrow, {}}};
        if (t.cancel)
            inputs.push_back({15, 0, ButtonBit(kButton_B), 0, 0, {}});
        ASSERT_TRUE(Start("Throw/Small.MItem", inputs)) << t.name;
        // Room and scrap are set before the aim begins, so every aiming tick sees them.
        Grid().valid = t.valid;
        C(0).scrap = t.scrap;
        ASSERT_TRUE(AimFromTick10()) << t.name;
        Reach(14);
        EXPECT_EQ(C(0).throwState, CoControllerSlavePlayer::kThrow_Aiming) << t.name;
        EXPECT_TRUE(Grid().highlighted) << t.name;
        EXPECT_TRUE(Beacon().enabled) << t.name;
        EXPECT_EQ(BeaconTexture(), t.texture) << t.name;
        // The beacon spans the footprint, twice the grid radius of 3, but widens to 20 when the
        // scrap falls short.
        EXPECT_EQ(Beacon().Diameter(), t.scrap < 100.0f ? 20.0f : 6.0f) << t.name;
        EXPECT_EQ(C(0).innerMarkerColor, t.red ? CoControllerSlavePlayer::kMarkerRed
                                               : CoControllerSlavePlayer::kMarkerWhite)
            << t.name;
        Reach(19);
        // One tick before the release the cancelled throw is still held in its own state:
        // cancelling does not idle it while the button is down.
        EXPECT_EQ(C(0).throwState, t.cancel ? CoControllerSlavePlayer::kThrow_Cancelled
                                            : CoControllerSlavePlayer::kThrow_Aiming)
            << t.name;
        Reach(20);
        EXPECT_EQ(State(), t.state) << t.name;
        EXPECT_EQ(Chatter(), t.chatter) << t.name;
        // Counted at the release: the one valid throw has a record and the other three have none.
        EXPECT_EQ(Grid().spawned.size(), t.chatter == std::vector<int32_t>{thrown} ? 1u : 0u) << t.name;
        // A throw keeps its aiming state until the mech moves again.
        Reach(24);
        EXPECT_EQ(State(), "Moving") << t.name;
        EXPECT_EQ(C(0).throwState, CoControllerSlavePlayer::kThrow_Idle) << t.name;
        EXPECT_FALSE(Grid().highlighted) << t.name;
        // Ends this case's game so that the next row starts from a fresh world, registry and
        // chatter queue.
        EndGame();
    }
}

// The throw pays in OnThink whatever the scrap is then, places the turret
// at the placement with the master orientation and the self-destruct's
// overrides, claims the record (an expiring one without a grid radius)
// and counts the throw; a locked-down mech returns to Lockdown.
TEST_F(SlavePlayerEmplacementsTest, CreatingEmplacementPaysAndPlacesTheTurret) {
    // Both runs make the same throw; the flag decides only which state the mech returns to.
    for (const bool lockedDown : {false, true}) {
        ASSERT_TRUE(Start("Throw/Small.MItem", {{10, 0, kThrow, kThrow, 0, {}}, {12, 0, 0, 0, kThrow, {}}}));
        C(0).lockedDown = lockedDown;
        C(0).scrap = 300.0f;
        ASSERT_TRUE(AimFromTick10());
        Reach(12);
        ASSERT_EQ(State(), "CreatingEmplacement");
        // The record exists as soon as the release takes effect, ahead of the payment checked
        // further down. That gap is what lets the scrap change in between.
        ASSERT_EQ(Grid().spawned.size(), 1u);
        EXPECT_FALSE(Grid().spawned[0].expiring);
        EXPECT_EQ(Grid().spawned[0].radius, 3.0f);
        EXPECT_EQ(Stat("EmplacementsThrown"), 1u);
        C(0).scrap = 20.0f;  // spent meanwhile
        Reach(16);
        EXPECT_EQ(State(), lockedDown ? "Lockdown" : "Moving");
        // 20 - 100 = -80: the cost is taken in full and the scrap may go below zero, since it was
        // weighed only while aiming.
        EXPECT_EQ(C(0).scrap, -80.0f);
        // Filled in by Add when the turret claimed its record, so a null here would mean that no
        // turret was created or that it made no claim.
        Entity* turret = Grid().spawned[0].emplacement;
        ASSERT_NE(turret, nullptr);
        EXPECT_EQ(turret->GetCoTransform()->GetAbsPosition(), C(0).placementPosition);
        const CoSelfDestruct* fuse = CoSelfDestruct::Of(turret);
        ASSERT_NE(fuse, nullptr);
        EXPECT_EQ(fuse->GetOwner(), Rules()->GetPlayerEntity(0));
        EXPECT_TRUE(fuse->overrideRemainsPosition && fuse->overrideRemainsOrientation);
        EXPECT_EQ(fuse->remainsPosition, C(0).placementPosition);
        EndGame();
    }
    // Without a grid radius: the default test, texture 2, a footprint of 8
    // and an expiring record.
    ASSERT_TRUE(Start("Throw/Flat.MItem", {{10, 0, kThrow, kThrow, 0, {}}, {12, 0, 0, 0, kThrow, {}}}));
    ASSERT_TRUE(AimFromTick10());
    // Aiming repeats the placement test, so the last call logged is the one of the current tick.
    EXPECT_EQ(Grid().calls.back(), "default show");
    EXPECT_EQ(BeaconTexture(), 2);
    EXPECT_EQ(Beacon().Diameter(), 8.0f);
    Reach(12);
    ASSERT_EQ(Grid().spawned.size(), 1u);
    EXPECT_TRUE(Grid().spawned[0].expiring);
    // Half the footprint of 8, not the item's own grid radius of 0.
    EXPECT_EQ(Grid().spawned[0].radius, 4.0f);
}

// Rings of the item's range while aiming: int(range x 2pi x 0.05) markers
// within 4-40, on the owner's machine only and in the LocalGame world, so
// that the Game world's handles and trace are alike on every machine.
TEST_F(SlavePlayerEmplacementsTest, RangeRingsAreLocalAndSizedByTheRange) {
    // 30 x 2pi x 0.05 is 9.42 and gives 9 markers; 5 gives 1.57, raised to 4; 200 gives 62.8,
    // lowered to 40.
    const struct {
        const char* item;
        uint32_t markers;
    } rings[] = {{"Throw/Small.MItem", 9}, {"Throw/Flat.MItem", 4}, {"Throw/Big.MItem", 40}};
    for (const auto& ring : rings) {
        ASSERT_TRUE(Start(ring.item, {{10, 0, kThrow, kThrow, 0, {}}}));
        ASSERT_TRUE(AimFromTick10());
        ASSERT_EQ(C(0).innerMarkers.Count(), ring.markers) << ring.item;
        for (CoControllerSlavePlayer::RangeMarker& marker : C(0).innerMarkers)
            EXPECT_EQ(marker.entity.Get()->GetWorld()->Index(), uint32_t(WORLD_LocalGame));
        EndGame();
    }
    // The same throw of player 1 seen from either machine.
    std::vector<uint32_t> handles;
    std::vector<std::string> traces;
    // Player 1 throws in both games and only the local player differs: its rings exist when local
    // is 1 and are absent when it is 0.
    for (const int32_t local : {0, 1}) {
        ASSERT_TRUE(Start("Throw/Small.MItem", {{10, 1, kThrow, kThrow, 0, {}}}, 2, local));
        ASSERT_TRUE(AimFromTick10());
        Reach(14);
        EXPECT_EQ(C(1).innerMarkers.Count(), local == 1 ? 9u : 0u);
        // Taken while the game still runs and the aim is on, so rings that used up handles of this
        // table would show as a difference between the two machines.
        handles.push_back(EntityHandleTable::UsedCount(0));
        traces.push_back(EndGame().trace);
    }
    EXPECT_EQ(handles[0], handles[1]);
    EXPECT_EQ(traces[0], traces[1]);
}

// Drives the ring methods directly, without an item or a throw.
TEST_F(SlavePlayerEmplacementsTest, ARingStartedBeyondItsRadiusDoesNotGrow) {
    ASSERT_TRUE(Start(nullptr, {}));
    Tick(1);
    C(0).emplacementRangeMarkerProto = PrototypeRef(FindPrototypeByName("ThrowRing"));
    // A radius of 20 with a start at 30. The speed comes out as 0 instead of negative, and after
    // the update the markers stand at 20. The count checked below follows the same rule as above:
    // 20 x 2pi x 0.05 is 6.28, so 6.
    C(0).CreateRangeMarkers(vec3(0, 0, 0), 20.0f, 30.0f, true, true);
    EXPECT_EQ(C(0).outerMarkerSpeed, 0.0f);
    C(0).UpdateRangeMarkers(true, vec3(0, 0, 0), 1.0f);
    ASSERT_EQ(C(0).outerMarkers.Count(), 6u);
    for (const CoControllerSlavePlayer::RangeMarker& marker : C(0).outerMarkers)
        EXPECT_EQ(marker.radius, 20.0f);
    // A growing ring reaches its radius in 1 / 2.75 s.
    C(0).CreateRangeMarkers(vec3(0, 0, 0), 20.0f, 9.0f, false, true);
    // The way left to grow is 20 - 9 = 11, covered at 2.75 times that distance per second, so the
    // speed is 30.25. This ring is an inner one and leaves the outer ring in place until it is
    // destroyed below.
    EXPECT_FLOAT_EQ(C(0).innerMarkerSpeed, 11.0f * 2.75f);
    C(0).DestroyRangeMarkers(true);
    EXPECT_TRUE(C(0).outerMarkers.IsEmpty());
}

// The emplacement in view within reach is the upgrade target; the upgrade
// needs the ability, the target's record with an Upgrade item, an enabled
// emplacement and the scrap, and each missing alone does nothing.
TEST_F(SlavePlayerEmplacementsTest, UpgradesNeedEveryCondition) {
    // The single condition a case takes away; kNone leaves them all met.
    enum Lack { kNone, kAbility, kRecord, kUpgradeItem, kEnabled, kScrap, kView };
    const struct {
        const char* name;
        Lack lack;
    } cases[] = {{"all", kNone},        {"ability", kAbility}, {"record", kRecord}, {"upgrade item", kUpgradeItem},
                 {"enabled", kEnabled}, {"scrap", kScrap},     {"view", kView}};
    for (const auto& t : cases) {
        ASSERT_TRUE(Start(nullptr, {}));
        Tick(2);
        // Both places are 10 units off and within reach. The aim is along +Z, so the turret at
        // (10, 0, 0) lies 90 degrees aside and fails by the angle alone.
        const vec3 at = t.lack == kView ? vec3(10, 0, 0) : vec3(0, 0, 10);
        // Small names Big as its Upgrade, while Big names none.
        const char* item = t.lack == kUpgradeItem ? "Throw/Big.MItem" : "Throw/Small.MItem";
        // The record has to come before the turret, because the turret claims a free record when
        // it is created.
        if (t.lack != kRecord)
            Grid().SpawnEmplacement(at, nullptr, quat(), 3.0f, nullptr, false, MechItemRef::Resolve(item).Get(), 1.0f);
        Entity* turret = Prototype::CreateEntity(at, FindPrototypeByName("ThrowTurret"), Domain::GetDefault(),
                                                 Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
        ASSERT_NE(turret, nullptr);
        if (t.lack == kEnabled)
            CoEmplacement::Of(turret)->SetDisabled(true);
        if (t.lack == kAbility)
            C(0).DisableAbilities(kPA_UpgradeEmplacement);
        // The upgrade costs Big's 200: 199 is one short, and 250 leaves 50.
        C(0).scrap = t.lack == kScrap ? 199.0f : 250.0f;
        C(0).aimDirection = vec3(0, 0, 1);
        // Called by hand after the aim direction is set, so the target comes from this direction
        // and not from an earlier tick.
        C(0).UpgradeSearch(1.0f / 30.0f);
        // Only a missing ability or a turret out of view hides the target. In the other cases it
        // is found and lit, and its ring tells by colour whether the upgrade is possible.
        const bool seen = t.lack != kAbility && t.lack != kView;
        EXPECT_EQ(C(0).upgradeTarget.Get(), seen ? turret : nullptr) << t.name;
        CoProjectedLight* light = C(0).upgradeLightEntity.Get()->GetComponent<CoProjectedLight>();
        EXPECT_EQ(light->enabled, seen) << t.name;
        if (seen) {
            const bool possible = t.lack == kNone;
            EXPECT_EQ(C(0).outerMarkerColor, possible ? CoControllerSlavePlayer::kMarkerYellow
                                                      : CoControllerSlavePlayer::kMarkerRed)
                << t.name;
        }
        // Counted before the upgrade because most cases already hold the record placed above; an
        // upgrade adds exactly one.
        const size_t records = Grid().spawned.size();
        C(0).UpgradeTargetEmplacement();
        const bool upgraded = t.lack == kNone;
        EXPECT_EQ(C(0).scrap, upgraded ? 50.0f : t.lack == kScrap ? 199.0f : 250.0f) << t.name;
        EXPECT_EQ(Stat("EmplacementsUpgraded"), upgraded ? 1u : 0u) << t.name;
        EXPECT_EQ(Grid().spawned.size(), records + (upgraded ? 1u : 0u)) << t.name;
        EndGame();
    }
}

// 900 ticks of two mechs: throws by both, a cancel, an upgrade, markers,
// a perch claim, de-rez spots and looping sounds trace alike twice and from
// the other player's machine (whose rings the Game world never sees).
TEST_F(SlavePlayerEmplacementsTest, NineHundredTicksOfThrowsAndAidsTraceAlikeOnEveryMachine) {
    test::InputScript inputs;
    // Seven aims, at 10, 130, 250, 370, 490, 610 and 730, taken in turn by players 0 and 1. Player
    // 0 has those at 10, 250, 490 and 730, and the one at 250 is cancelled five ticks later.
    for (uint32_t tick = 10; tick < 800; tick += 120) {
        const int32_t player = int32_t(tick / 120 % 2);
        inputs.push_back({tick, player, kThrow, kThrow, 0, {}});
        if (tick == 250)
            inputs.push_back({tick + 5, player, ButtonBit(kButton_B), 0, 0, {}});
        inputs.push_back({tick + 20, player, 0, 0, kThrow | ButtonBit(kButton_B), {}});
    }
    // Player 1 holds Y from 600 to 700, which spans its own throw at 610.
    inputs.push_back({600, 1, 0, ButtonBit(kButton_Y), 0, {}});
    inputs.push_back({700, 1, 0, 0, ButtonBit(kButton_Y), {}});
    std::vector<std::string> upgraded;
    // Runs in every game that RunTwice plays. Whatever it changes depends on the tick alone, or
    // the runs would differ by the test's own doing.
    onTick = [&](uint32_t tick) {
        VantorRules* rules = GetVantorRules();
        // These games do not go through Start, so the item and the scrap are set here on the first
        // tick.
        if (tick == 1) {
            seams.items[1] = MechItemRef::Resolve("Throw/Small.MItem").Get();
            for (int32_t i = 0; i < 2; ++i)
                C(i).scrap = 1000.0f;
            // Player 1 looks back at the throws from 50 units away.
            C(1).emplacementUpgradeDistance = 60.0f;
            Rules()->GetPlayerEntity(1)->GetCoTransform()->SetAbsOrientation(
                quat::LookRotation(vec3(-1, 0, 0), vec3(0, 1, 0)));
            Array<Entity*> perch;
            perch.PushBack(Rules()->GetPlayerEntity(0));
            rules->AddSniperPerch(perch);
        }
        // Fires at 7, 67, 127 and so on, with "Hum" and "Wind" in turn: 7 and 127 give "Hum", 67
        // and 187 give "Wind".
        if (tick % 60 == 7) {
            rules->AddDerezEntry(vec3(float(tick % 100), 0, 0), 2.0f);
            rules->PlayLoopingSound(Name::Intern(tick % 120 == 7 ? "Hum" : "Wind"), Name(), 0.0f, true, vec3());
        }
        if (tick == 400) {
            vec3 at;
            rules->ClaimPerchPoint(Rules()->GetPlayerEntity(1), at);
            rules->CreateDefenseMarkers();
        }
        // Notes the outcome of each run as text, player 0's throws and then player 1's scrap,
        // because the games are gone by the time the test compares them.
        if (tick == 899)
            upgraded.push_back(std::to_string(Stat("EmplacementsThrown")) + " " + std::to_string(C(1).scrap));
    };
    test::RunnerSetup setup;
    setup.players = 2;
    setup.randomSeed = 11;
    setup.rulesClass = "ThrowMechRules";
    test::LocalProfile other;
    // A machine whose own player is the other one and which has no audio; neither may leave a mark
    // in the trace.
    other.localPlayer = 1;
    other.audio = false;
    // Both calls finish, in this order, before the loop body first runs. The first pair of runs
    // therefore fills entries 0 and 1 of upgraded and the second pair entries 2 and 3.
    for (const test::TwoRuns& runs : {RunTwice(setup, inputs, 900), RunTwice(setup, inputs, 900, other)}) {
        ASSERT_EQ(runs.first.ticksRun, 900u);
        ASSERT_EQ(runs.second.ticksRun, 900u);
        // Two traces that both lacked the upgrade search or the de-rez work would also be equal,
        // so their lines are required first.
        EXPECT_FALSE(TraceLinesOf(runs.first.trace, "Upgradeable Emplacement Found").empty());
        EXPECT_FALSE(TraceLinesOf(runs.first.trace, "VantorRules::UpdateDerezEntries").empty());
        EXPECT_TRUE(runs.first.trace == runs.second.trace);
    }
    // Player 0 threw three times (its cancelled aim does not count), alike
    // in every run.
    ASSERT_EQ(upgraded.size(), 4u);
    EXPECT_EQ(upgraded[0], upgraded[2]);
    // The space belongs to the check: it ends the number, so a count such as 30 would not pass for
    // 3.
    EXPECT_EQ(upgraded[0].substr(0, 2), "3 ");
}

// The flare's angle and speed: the solved arc, straight up close by, the
// enlarged angle after four failures, and no gravity counting as failure.
TEST(ComputeFlareLaunch, SolvesOrKeepsTheSpeed) {
    const float inf = std::numeric_limits<float>::infinity();
    // A speed of 0 in a row with a distance means that the speed is worked out by the formula
    // below. The target 100 up is out of reach at every angle tried: even 0.2617994 x 1.25^4,
    // about 0.639, climbs only some 15 over a distance of 20.
    const struct {
        vec3 target;
        float g;
        float angle;
        float speed;
    } cases[] = {
        {{20, 0, 0}, 19.62f, 0.2617994f, 0.0f},
        {{0, 0, 0}, 19.62f, 0.0f, 0.0f},
        {{20, 100, 0}, 19.62f, 0.2617994f * 1.25f * 1.25f * 1.25f * 1.25f, 50.0f},
        {{20, 0, 0}, 0.0f, 0.2617994f * 1.25f * 1.25f * 1.25f * 1.25f, 50.0f},
        {{20, 0, 0}, -19.62f, 0.2617994f * 1.25f * 1.25f * 1.25f * 1.25f, 50.0f},
        {{20, 0, 0}, inf, 0.2617994f * 1.25f * 1.25f * 1.25f * 1.25f, 50.0f},
    };
    for (const auto& c : cases) {
        // Both are read and written by the call, so they start afresh for each row; 50 is the
        // speed that the failing rows must give back unchanged.
        float angle = 0.2617994f, speed = 50.0f;
        ComputeFlareLaunch(c.target, vec3(0, 0, 0), c.g, angle, speed);
        EXPECT_FLOAT_EQ(angle, c.angle);
        // The row at distance 0 also has a speed of 0, but there it is the literal answer, so it
        // goes to the exact comparison.
        if (c.speed == 0.0f && c.target.x != 0.0f) {
            // d / cos(a) * sqrt(g / (2 tan(a) d)).
            const float expected = 20.0f / std::cos(angle) * std::sqrt(19.62f / (2.0f * std::tan(angle) * 20.0f));
            EXPECT_NEAR(speed, expected, 1e-3f);
        } else {
            EXPECT_EQ(speed, c.speed);
        }
    }
}

// ThrowState: DisableAbilities of an emplacement mask turns the beacon off
// and idles the throw; kPA_All clears the abilities but leaves the beacon.
TEST_F(SlavePlayerEmplacementsTest, DisablingEmplacementsEndsTheAim) {
    for (const int32_t mask : {int32_t(kPA_Emplacements), int32_t(kPA_All)}) {
        // The script holds no release, so the aim is still on when the abilities are taken away.
        ASSERT_TRUE(Start("Throw/Small.MItem", {{10, 0, kThrow, kThrow, 0, {}}}));
        ASSERT_TRUE(AimFromTick10());
        ASSERT_EQ(C(0).throwState, CoControllerSlavePlayer::kThrow_Aiming);
        C(0).DisableAbilities(mask);
        // Only the emplacement mask switches the beacon off. With kPA_All the beacon stays lit and
        // the throw stays in its aiming state right after the call.
        EXPECT_EQ(Beacon().enabled, mask == kPA_All);
        EXPECT_EQ(C(0).throwState,
                  mask == kPA_All ? CoControllerSlavePlayer::kThrow_Aiming : CoControllerSlavePlayer::kThrow_Idle);
        EndGame();
    }
}

}  // namespace

}  // namespace Yx
