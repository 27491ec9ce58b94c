// The lobby's part messages on the bay mechs and pilots: two peers on one
// hub, peer 0 hosting, each running the lobby rules with one pilot avatar
// and one bay mech per player in the process's Game world. The avatars'
// lobby controllers are doubles holding their mechs; a member's message
// acts on every peer only through the host's re-send.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/test_mech_fixture.h"
#include "game/player/camera_registry.h"
#include "game/rules/lobby_rules.h"
#include "game/rules/rules_player_seams.h"
#include "game/session/lobby_messages.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "net/loopback_session.h"
#include "sim/lockstep/input_records.h"
#include "support/test_support.h"

namespace Yx {

namespace test {
// Type records for the test components. MakeBay puts a RiggedSkeleton on each avatar.
YX_RTTI_DEFINE(CoTeam, Component)
YX_RTTI_DEFINE(BiasedWeapon, CoWeapon)
YX_RTTI_DEFINE(RiggedSkeleton, CoSkeleton)
}  // namespace test

namespace {

// Also the number of players, as peer n plays player n. Both peers build both players, so four
// avatars and four mechs share the one world.
constexpr int32_t kPeers = 2;

// The lobby controller's double: it only holds the avatar's bay mech.
class BayController final : public LobbyPlayerController {
public:
    // The controller refers to the mech without owning it; the world destroys the mech in
    // TearDown.
    explicit BayController(Entity* mech) { m_mech.Set(mech); }
    void SpawnLobbyMech(const Loadout&, Loadout&) override {}
    Entity* LobbyMech() const override { return m_mech.Peek(); }
    void PlayReturnToShipFront() override {}
    void LowerLift() override {}
    void ForceMoving() override {}
    bool IsInFreeRoam() const override { return true; }
    void SetArrival(uint32_t, uint32_t, bool) override {}
    void SetMode(int32_t) override {}
    void SetLift(Entity*) override {}
    void SetPostLoadCountdown(int32_t) override {}
    void SetPilotIntro(bool) override {}
    void SetIgnoreNextPress() override {}
    void SetPlayerName(const WString&) override {}
    void SetPrototypeName(const Name&) override {}
    void DropLiftNodes() override {}

private:
    EntityRef m_mech;
};

// Keyed by the avatar's address and shared by both peers, which works because their avatars are
// different entities. It must be emptied between tests, or a new avatar at an old address could
// find a stale controller.
std::map<const Entity*, std::unique_ptr<BayController>>& Controllers() {
    static std::map<const Entity*, std::unique_ptr<BayController>> controllers;
    return controllers;
}

// An avatar without a double gives null. This is a plain function because it is installed as the
// lookup hook.
LobbyPlayerController* LookUpBayController(Entity& avatar) {
    const auto found = Controllers().find(&avatar);
    return found != Controllers().end() ? found->second.get() : nullptr;
}

// The mech's side of every avatar with a controller double, recording.
class BayMechControllers : public test::RecordingMechControllers {
public:
    // Reads the same map as LookUpBayController, so the mech's side and the rules' side agree on
    // which mech belongs to an avatar.
    bool HasLobbyController(const Entity& avatar) const override { return Controllers().count(&avatar) != 0; }
    Entity* LobbyMech(const Entity& avatar) const override {
        const auto found = Controllers().find(&avatar);
        return found != Controllers().end() ? found->second->LobbyMech() : nullptr;
    }
};

class LobbyBays;
// The factory makes the rules without any link to the fixture, so they reach it through this
// pointer. It is set for the length of a test and null otherwise.
LobbyBays* g_bays = nullptr;

// The lobby rules without a level; each player is made by the fixture.
class BayRules final : public LobbyRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override;
};
SessionRules* MakeBayRules(int32_t) { return new BayRules(); }

class LobbyBays : public test::MechFixture {
protected:
    void SetUp() override {
        MechFixture::SetUp();
        (void)CoMechDriver::StaticType();
        // Head 102 is there to be changed to, since the pilots start with 101. Ids not listed
        // here, such as weapons 10 and 12, come from the base fixture.
        AddRecords({
            {"Items/Head1.MItem", "Head { LootID = 101; Joint = Root; Type = kHDT_Pilot1; }"},
            {"Items/Head2.MItem", "Head { LootID = 102; Joint = Root; Type = kHDT_Pilot2; }"},
            {"Items/Cap.MItem",
             "Hat { LootID = 103; Joint = Root; SaluteAnim = \"Anims/Salute\"; AltSaluteAnim = \"Anims/Wave\"; }"},
            {"Items/Jacket.MItem", "Jacket { LootID = 104; Joint = Root; }"},
            {"Items/Paint2.MItem", "PaintJob { LootID = 120; }"},
        });
        // An outfit is not an item, so it is added under its own descriptor; MakeBay then resolves
        // it by this path.
        AddRecords({{"Pilots/Full.Drivr", "DriverOutfit { HeadID = 101; HatID = 103; JacketID = 104; }"}},
                   DriverOutfit::StaticRsDescriptor());
        // The session's resource locks take the items' real holds.
        m_previousHolds = SetItemHoldHooks({});
        // The hooks go in before the network exists, because making the players below already uses
        // them. The old values are kept for TearDown.
        m_previousSeams = SetMechControllerSeams(&bayControllers);
        m_previousLookup = SetLobbyControllerLookup(&LookUpBayController);
        m_previousFactory = SetRulesFactory(&MakeBayRules);
        g_bays = this;

        OxilSetupData setup(4, 2);
        setup.EnsureAllocated();
        for (int32_t i = 0; i < kPeers; ++i) {
            PlayerSetupData* player = setup.GetPlayer(i);
            player->kind = kST_Human;
            player->ready = true;
            player->team = 0;
            player->extended.reset(player->CreateExtendedProfileData());
        }
        network = std::make_unique<LoopbackNetwork>(kPeers, setup, &MakeOxilLocalPeer);
        for (int32_t peer = 0; peer < kPeers; ++peer) {
            ASSERT_TRUE(network->Peer(peer).CreateLevelRules(0));
            // Must be set before the players are made: MakeBay names the entities after it.
            m_makingFor = peer;
            for (int32_t player = 0; player < kPeers; ++player)
                Rules(peer).CreatePlayerFromSetup(network->Peer(peer).Setup(), player);
            for (int32_t player = 0; player < kPeers; ++player) {
                // Checks the whole chain once, from player to avatar, controller and mech, so the
                // tests can dereference the results without checking again.
                ASSERT_NE(Mech(peer, player), nullptr);
                ASSERT_NE(Pilot(peer, player), nullptr);
            }
        }
        // Building the mechs and pilots may record calls of its own. Dropping them lets a test
        // compare the list with exactly what its message caused.
        test::ServiceCalls().clear();
    }
    // The order matters: the peers and their rules go first, then the controllers that refer to
    // avatars and mechs, and then the entities themselves.
    void TearDown() override {
        for (int32_t peer = 0; peer < kPeers; ++peer)
            network->Peer(peer).LeaveGame();
        network.reset();
        InputRecords::Get().ClearInputRecords();
        Controllers().clear();
        g_bays = nullptr;
        SetRulesFactory(m_previousFactory);
        SetLobbyControllerLookup(m_previousLookup);
        SetMechControllerSeams(m_previousSeams);
        world.DestroyAllEntities();
        ProcessPendingDestroys();
        // The item hooks are put back once the entities are gone, so that the mechs and pilots let
        // go of their items under the same hooks they took them with.
        SetItemHoldHooks(m_previousHolds);
        MechFixture::TearDown();
    }

public:
    // Player's avatar and bay mech on the peer being made.
    Entity* MakeBay(int32_t player) {
        // The tag is peer, then player: Avatar1_0 is player 0's avatar on peer 1. The tests tell
        // the peers' recorded calls apart by it.
        const std::string tag = std::to_string(m_makingFor) + "_" + std::to_string(player);
        Entity* mech = MakeMech("BareMech");
        // The starting point of every test here: legs 1, chassis 2, weapon 10 on the left shoulder
        // and emplacement 8 on top.
        const Loadout loadout = MakeLoadout(1, 2, 4, {{kSLOT_LeftShoulder1, 10}}, {{kEMP_SLOT_Up, 8}});
        CoMech::Of(mech)->BuildMechFromLoadout(&loadout);
        Entity* avatar = Make(("Avatar" + tag).c_str());
        // The skeleton goes on before the pilot, whose head, hat and jacket name Root as their
        // joint.
        EXPECT_TRUE(avatar->AddComponent(new test::RiggedSkeleton()));
        auto* driver = new CoMechDriver();
        // Set before the component is added, so the pilot starts out wearing head 101, hat 103 and
        // jacket 104.
        driver->outfit = RsRef<DriverOutfit>::Resolve("Pilots/Full.Drivr");
        EXPECT_TRUE(avatar->AddComponent(driver));
        // Links the pair both ways: the mech learns its avatar here, and the controller on the
        // next line leads from the avatar to the mech.
        CoMech::Of(mech)->SetLobbyOwner(avatar);
        Controllers()[avatar] = std::make_unique<BayController>(mech);
        return avatar;
    }

protected:
    // The cast holds because the installed factory makes BayRules. With another factory it would
    // give null and the dereference would be undefined.
    LobbyRules& Rules(int32_t peer) { return *dynamic_cast<LobbyRules*>(network->Peer(peer).Rules()); }
    CoMech* Mech(int32_t peer, int32_t player) { return CoMech::Of(Rules(peer).GetPlayerLobbyMech(player)); }
    CoMechDriver* Pilot(int32_t peer, int32_t player) {
        return CoMechDriver::Of(Rules(peer).GetPlayerEntity(player));
    }
    SetupData& Setup(int32_t peer) { return network->Peer(peer).Setup(); }
    // What the player's slot stores on the peer.
    Loadout Stored(int32_t peer, int32_t player) {
        // If the slot has no loadout the check fails and a default one is returned, whose chassis
        // is -1, just like a marked slot.
        Loadout loadout;
        EXPECT_TRUE(OxilSetupData::GetPlayerLoadout(player, &loadout, Setup(peer)));
        return loadout;
    }
    DriverOutfit StoredOutfit(int32_t peer, int32_t player) {
        DriverOutfit outfit;
        EXPECT_TRUE(OxilSetupData::GetPlayerDriverOutfit(player, &outfit, Setup(peer)));
        return outfit;
    }
    // Marks every peer's slot of player with an empty loadout and outfit, so
    // that a store is seen.
    void MarkSlots(int32_t player) {
        // Writes straight into the setups, without a message. A marked slot reads chassis -1; once
        // the mech's loadout is stored it reads 2, so a store shows even if the part itself did
        // not change.
        for (int32_t peer = 0; peer < kPeers; ++peer) {
            OxilSetupData::SetPlayerLoadout(player, Setup(peer), Loadout());
            OxilSetupData::SetPlayerDriverOutfit(player, Setup(peer), NetMsgSyncLoadout::EmptyOutfit());
        }
    }
    // The member (peer 1) fits a part of its own player; delivered to all.
    void FitFromMember(NetMessage* message) {
        // One DeliverAll covers both trips, the member's message to the host and the host's
        // re-send to both peers.
        network->Peer(1).SendMessage(message);
        network->DeliverAll();
        EXPECT_EQ(network->PendingTotal(), 0u);
    }

    BayMechControllers bayControllers;
    std::unique_ptr<LoopbackNetwork> network;
    int32_t m_makingFor = 0;

private:
    MechControllerSeams* m_previousSeams = nullptr;
    ItemHoldHooks m_previousHolds;
    LobbyControllerLookup m_previousLookup = nullptr;
    RulesFactory m_previousFactory = nullptr;
};

// Defined down here because it calls MakeBay and so needs the complete LobbyBays class. It uses
// the player index alone and ignores the rest of the setup.
void BayRules::_CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*,
                             int32_t, int32_t playerIndex, uint32_t, bool, Entity*& outEntity) {
    outEntity = g_bays != nullptr ? g_bays->MakeBay(playerIndex) : nullptr;
}

TEST_F(LobbyBays, AWeaponMinusOneEmptiesTheSlotAndStoresAnUnchangedWeaponStoresNothing) {
    MarkSlots(1);
    FitFromMember(new NetMsgMechWeapon(1, kSLOT_LeftShoulder1, 10));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(Mech(peer, 1)->GetSlotItemRef(kSLOT_LeftShoulder1), Item(10));
        // The slot still has its mark. A store would have replaced -1 with the mech's chassis, 2.
        EXPECT_EQ(Stored(peer, 1).chassisID, -1) << "an unchanged weapon stored the loadout";
    }
    FitFromMember(new NetMsgMechWeapon(1, kSLOT_LeftShoulder1, -1));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_FALSE(Mech(peer, 1)->GetSlotItemRef(kSLOT_LeftShoulder1).IsValid());
        // Fourteen dashes, one for each weapon slot, so the mech now carries no weapon at all.
        EXPECT_EQ(Weapons(*Mech(peer, 1)->GetEntity()), "--------------");
        const Loadout stored = Stored(peer, 1);
        // The message named one slot, but the mech's whole loadout is stored, which brings the
        // chassis back over the mark.
        EXPECT_EQ(stored.chassisID, 2);
        EXPECT_NE(Loadout::GetSlotItem(kSLOT_LeftShoulder1, stored.items).status, kSS_Valid);
        // The other player's mech is not touched.
        EXPECT_EQ(Mech(peer, 0)->GetSlotItemRef(kSLOT_LeftShoulder1), Item(10));
    }
    // A weapon into the emptied slot: fitted and stored everywhere.
    MarkSlots(1);
    // Weapon 12 and not the original 10, so that a slot which was simply restored would not pass.
    FitFromMember(new NetMsgMechWeapon(1, kSLOT_LeftShoulder1, 12));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        EXPECT_EQ(Mech(peer, 1)->GetSlotItemRef(kSLOT_LeftShoulder1), Item(12)) << peer;
        EXPECT_EQ(Loadout::GetSlotItem(kSLOT_LeftShoulder1, Stored(peer, 1).items).item, 12) << peer;
    }
}

TEST_F(LobbyBays, AnUnchangedHeadStoresTheOutfitWithoutTouchingTheModel) {
    MarkSlots(1);
    // The head entities are remembered before the message, so that a head taken off and put on
    // again would show as a different entity.
    std::vector<Entity*> heads;
    for (int32_t peer = 0; peer < kPeers; ++peer)
        heads.push_back(CoInventory::Of(Pilot(peer, 1)->GetEntity())->GetAccessoryByName(Name::Intern("Head")));
    FitFromMember(new NetMsgDriverHead(1, 101));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        SCOPED_TRACE(peer);
        // Without this check, two null heads would compare equal and the test would prove nothing.
        ASSERT_NE(heads[size_t(peer)], nullptr);
        EXPECT_EQ(CoInventory::Of(Pilot(peer, 1)->GetEntity())->GetAccessoryByName(Name::Intern("Head")),
                  heads[size_t(peer)]);
        const DriverOutfit stored = StoredOutfit(peer, 1);
        // The message carried just the head, yet hat and jacket are stored too: the record is
        // taken from what the pilot wears, not from the message.
        EXPECT_EQ(stored.headID, 101);
        EXPECT_EQ(stored.hatID, 103);
        EXPECT_EQ(stored.jacketID, 104);
    }
    // Another head is put on and stored.
    FitFromMember(new NetMsgDriverHead(1, 102));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        // Now the item and the entity both differ, so the model was really replaced and not just
        // the id.
        EXPECT_EQ(Pilot(peer, 1)->HeadRef(), Item(102)) << peer;
        EXPECT_NE(CoInventory::Of(Pilot(peer, 1)->GetEntity())->GetAccessoryByName(Name::Intern("Head")),
                  heads[size_t(peer)])
            << peer;
        EXPECT_EQ(StoredOutfit(peer, 1).headID, 102) << peer;
    }
}

// A slot's chosen outfit dresses the avatar's own pilot when its head is a
// Head item, and the record then reads what the pilot wears; an outfit
// without a head leaves the pilot dressed as it was; an entity without a
// pilot takes nothing.
TEST_F(LobbyBays, TheSlotsOutfitDressesTheAvatarsPilot) {
    // The game's answers to the rules' player calls come with its camera
    // registry.
    ASSERT_NE(CameraRegistry::Create(), nullptr);
    // Destroys the registry whenever the test is left, also when an assertion returns early.
    struct Registry {
        ~Registry() { CameraRegistry::Destroy(); }
    } registry;
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    Entity& avatar = *Pilot(0, 1)->GetEntity();
    DriverOutfit chosen = NetMsgSyncLoadout::EmptyOutfit();
    chosen.headID = 102;
    chosen.jacketID = 104;
    // The outfit goes in as a wish and comes back as what the pilot wears, so the checks below
    // read the same object.
    ASSERT_TRUE(seams.ApplyPilotOutfit(avatar, chosen));
    EXPECT_EQ(Pilot(0, 1)->HeadRef(), Item(102));
    // The chosen outfit has no hat, so the one the pilot started with, 103, came off.
    EXPECT_FALSE(Pilot(0, 1)->HatRef().IsValid());
    EXPECT_EQ(chosen.headID, 102);
    EXPECT_EQ(chosen.hatID, -1);
    EXPECT_EQ(chosen.jacketID, 104);
    DriverOutfit headless = NetMsgSyncLoadout::EmptyOutfit();
    headless.hatID = 103;
    ASSERT_TRUE(seams.ApplyPilotOutfit(avatar, headless));
    EXPECT_EQ(Pilot(0, 1)->HeadRef(), Item(102));
    EXPECT_FALSE(Pilot(0, 1)->HatRef().IsValid());
    // The record is rewritten from the pilot: the head goes from -1 to 102, and the hat from 103
    // back to -1 because it was not put on.
    EXPECT_EQ(headless.headID, 102);
    EXPECT_EQ(headless.hatID, -1);
    DriverOutfit untouched = chosen;
    // A mech's entity has no pilot, so the call returns false and leaves the record as it was.
    EXPECT_FALSE(seams.ApplyPilotOutfit(*Mech(0, 1)->GetEntity(), untouched));
    EXPECT_EQ(untouched.headID, 102);
}

TEST_F(LobbyBays, LegsUnderAChassisWithoutAWeightClassChangeNothing) {
    // Chassis 6 has a prototype but no weight class.
    FitFromMember(new NetMsgMechChassis(1, 6));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        ASSERT_EQ(Mech(peer, 1)->ChassisRef(), Item(6)) << peer;
        EXPECT_EQ(Stored(peer, 1).chassisID, 6) << peer;
    }
    // Marked again after chassis 6 was stored, so that the legs message is the only thing that
    // could fill the slot.
    MarkSlots(1);
    test::ServiceCalls().clear();
    FitFromMember(new NetMsgMechLegs(1, 5));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        SCOPED_TRACE(peer);
        // The mech keeps legs 1, the slot keeps its mark, and the list of service calls stays
        // empty: the message stopped before any step took effect.
        EXPECT_EQ(Mech(peer, 1)->LegsRef(), Item(1));
        EXPECT_EQ(Stored(peer, 1).chassisID, -1);
    }
    // The text after the check is built only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(test::ServiceCalls().empty()) << test::ServiceCalls().front();
}

TEST_F(LobbyBays, LegsChassisPaintAndEmplacementReachEveryPeersMech) {
    // The four parts are sent and delivered one after the other, so the final state also shows
    // that a later part does not undo an earlier one.
    FitFromMember(new NetMsgMechLegs(1, 5));
    FitFromMember(new NetMsgMechChassis(1, 3));
    FitFromMember(new NetMsgMechEmplacement(1, kEMP_SLOT_Up, 13));
    FitFromMember(new NetMsgMechPaintJob(1, 120));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        SCOPED_TRACE(peer);
        CoMech& mech = *Mech(peer, 1);
        EXPECT_EQ(mech.LegsRef(), Item(5));
        EXPECT_EQ(mech.ChassisRef(), Item(3));
        EXPECT_EQ(mech.GetEmplacementItemRef(kEMP_SLOT_Up), Item(13));
        EXPECT_EQ(mech.PaintJobRef(), Item(120));
        const Loadout stored = Stored(peer, 1);
        EXPECT_EQ(stored.legsID, 5);
        EXPECT_EQ(stored.chassisID, 3);
        EXPECT_EQ(stored.paintJobID, 120);
        EXPECT_EQ(stored.GetEmplacementItemRef(kEMP_SLOT_Up), Item(13));
        // Player 0's mech still has its first chassis, so the message reached one player's mech on
        // both peers and not both mechs.
        EXPECT_EQ(Mech(peer, 0)->ChassisRef(), Item(2));
    }
    // The legs put the mech back in its bay on both peers.
    size_t placed = 0;
    // rfind with position 0 can match only at the start, so this counts the calls that begin with
    // the text, whichever avatar they name.
    for (const std::string& call : test::ServiceCalls())
        placed += call.rfind("PlaceMechInBay Avatar", 0) == 0 ? 1 : 0;
    // At least one placing per peer. The count may be higher, since the other parts may place the
    // mech as well.
    EXPECT_GE(placed, size_t(kPeers));
}

// The hat's two salutes go to the player's avatar; bare-headed, the avatar
// gets none (its stance's or fallback salutes play).
TEST_F(LobbyBays, AHatHandsItsSalutesToTheAvatarAndMinusOneTakesItOff) {
    FitFromMember(new NetMsgDriverHat(1, -1));
    // The line ends in two spaces because both salute names are empty. Comparing the whole list
    // also shows that nothing else was called, and that the host's avatar came first.
    EXPECT_EQ(test::ServiceCalls(),
              (std::vector<std::string>{"SetSaluteAnims Avatar0_1  ", "SetSaluteAnims Avatar1_1  "}));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        EXPECT_FALSE(Pilot(peer, 1)->HatRef().IsValid()) << peer;
        EXPECT_EQ(StoredOutfit(peer, 1).hatID, -1) << peer;
    }
    test::ServiceCalls().clear();
    FitFromMember(new NetMsgDriverHat(1, 103));
    // The names come from the cap's record, SaluteAnim before AltSaluteAnim.
    EXPECT_EQ(test::ServiceCalls(), (std::vector<std::string>{"SetSaluteAnims Avatar0_1 Anims/Salute Anims/Wave",
                                                        "SetSaluteAnims Avatar1_1 Anims/Salute Anims/Wave"}));
    for (int32_t peer = 0; peer < kPeers; ++peer) {
        EXPECT_EQ(Pilot(peer, 1)->HatRef(), Item(103)) << peer;
        EXPECT_EQ(StoredOutfit(peer, 1).hatID, 103) << peer;
    }
}

}  // namespace
}  // namespace Yx
