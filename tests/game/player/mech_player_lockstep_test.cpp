// Mechs built from loadouts under the real player controllers, in lock-step
// games on the headless runner: the simulated controller takes the legs'
// and chassis' values, the local player fires through its weapon's twin,
// the other player's weapon operations arrive as that peer's input, and a
// chassis and a legs exchange at tick 200 pass the new values on. Two
// machines (either player local) trace alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "game/combat/co_weapon.h"
#include "game/combat/test_first_difference.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/test_sample_manifest.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

// A legs skeleton whose rig holds the right shoulder's mount joint, made
// when it is added (the sample legs have no rig yet).
class DuelSkeleton : public CoSkeleton {
    YX_RTTI_DECLARE(DuelSkeleton)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<DuelSkeleton, CoSkeleton>([](AttributeDeclarer<DuelSkeleton>&) {});
    }
    void OnAdded() override {
        CoSkeleton::OnAdded();
        static Rig* rig = [] {
            auto* made = new Rig();
            JointTransform local;
            local.SetIdentity();
            made->AddJoint(Name::Intern("Root"), -1, local);
            made->AddJoint(Name::Intern("Rt_Shoulder_A"), 0, local);
            return made;
        }();
        AdoptSkeleton(new Skeleton(rig));
    }
};
YX_RTTI_DEFINE(DuelSkeleton, CoSkeleton)

// At tick 200 the first player's mech gets the other chassis, then the
// other legs.
class DuelExchangeScript : public Component {
    YX_RTTI_DECLARE(DuelExchangeScript)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<DuelExchangeScript, Component>([](AttributeDeclarer<DuelExchangeScript>&) {});
    }
    void Tick(float) override;
};
YX_RTTI_DEFINE(DuelExchangeScript, Component)

namespace {

constexpr int32_t kLegsDash = 1;
constexpr int32_t kLegsLockdown = 5;
constexpr int32_t kChassisNear = 2;
constexpr int32_t kChassisFar = 3;

constexpr const char* kDuelPrototypes =
    "Prototype { Name = SlavePlayer; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoControllerSlavePlayer { }, CoMech { Loadout = \"Loadouts/Duel.LdOut\"; }]; }\n"
    "Prototype { Name = SlaveCamera; Parent = BaseEntity; Components = [CoCamera { }]; }\n"
    "Prototype { Name = LocalPlayer; Parent = BaseEntity; Components = [CoTransform { }, CoControllerLocalPlayer { }]; "
    "}\n"
    "Prototype { Name = GameCamera; Parent = BaseEntity; Components = [CoCamera { }, CoCameraController { }]; }\n"
    "Prototype { Name = ScriptCamera; Parent = BaseEntity; Components = [CoCamera { }, CoCameraController { }]; }\n"
    "Prototype { Name = PlayerStart; Parent = BaseEntity; Components = [CoPlayerStart { Type = 0; Set = 0; }]; }\n"
    "Prototype { Name = Duel_Legs; Parent = BaseEntity; Components = [DuelSkeleton { }, CoDamageable { }]; }\n"
    "Prototype { Name = Duel_Legs2; Parent = BaseEntity; Components = [DuelSkeleton { }, CoDamageable { }]; }\n"
    "Prototype { Name = Duel_Chassis; Parent = BaseEntity; Components = [CoInventory { }]; }\n"
    "Prototype { Name = Duel_Exchange; Parent = BaseEntity; Components = [DuelExchangeScript { }]; }\n";

const std::vector<std::pair<std::string, std::string>>& DuelItems() {
    static const std::vector<std::pair<std::string, std::string>> items = {
        {"Duel/Legs.MItem",
         "Legs { LootID = 1; SubClass = kMISC_BipedLegs; PrototypeLight = Duel_Legs; SpecialAbility = kMLSA_Dash; }"},
        {"Duel/Legs2.MItem",
         "Legs { LootID = 5; SubClass = kMISC_BipedLegs; PrototypeLight = Duel_Legs2; "
         "SpecialAbility = kMLSA_Lockdown; LockdownArmorMultiplier = 3.0; LockdownReloadFast = true; "
         "FootStepExplosions = true; }"},
        {"Duel/Near.MItem",
         "Chassis { LootID = 2; SubClass = kMISC_LightChassis; Prototype = Duel_Chassis; WeightClass = kMCWC_Light; "
         "MaxHealth = 400.0; EmplacementThrowDistance = 12.0; SlotSizes = { kSLOT_RightShoulder1 = 1; }; }"},
        {"Duel/Far.MItem",
         "Chassis { LootID = 3; SubClass = kMISC_LightChassis; Prototype = Duel_Chassis; WeightClass = kMCWC_Light; "
         "MaxHealth = 300.0; EmplacementThrowDistance = 20.0; SlotSizes = { kSLOT_RightShoulder1 = 1; }; }"},
        {"Duel/Gun.MItem",
         "LoadoutItem { LootID = 10; SubClass = kMISC_MachineGun; Prototype = Weapon_Rattler; SlotCount = 1; "
         "ItemClass = kLIC_MachineGun; }"},
    };
    return items;
}

constexpr const char* kDuelLoadout =
    "Loadout { LegsID = 1; ChassisID = 2; PaintJobID = -1; Items = SlottedItems { Groups = { "
    "kSLOT_RightShoulder1 = [ItemSlot { Item = 10; Status = kSS_Valid; }]; }; }; }";

// Items resolve on first use, once the game has loaded the prototypes
// they name.
MechItemRef ResolveDuelId(int32_t id) {
    for (const char* name :
         {"Duel/Legs.MItem", "Duel/Legs2.MItem", "Duel/Near.MItem", "Duel/Far.MItem", "Duel/Gun.MItem"}) {
        const MechItemRef ref = MechItemRef::Resolve(name);
        if (const MechItem* item = ref.Get(); item != nullptr && item->lootID == id)
            return ref;
    }
    return MechItemRef();
}

// A weapon operation as the trace has it: the tick it was applied in, the
// player, slot and operation fields.
using Operation = std::tuple<int64_t, std::string>;

std::vector<Operation> OperationsOf(const std::string& trace, uint32_t player) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "InputMessage_WeaponOperation 0x%08X ", player);
    std::vector<Operation> found;
    std::istringstream in(trace);
    int64_t tick = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(">>> SimTick", 0) == 0)
            tick = std::stoll(line.substr(line.find("0x")), nullptr, 16);
        else if (line.rfind(prefix, 0) == 0)
            found.emplace_back(tick, line.substr(std::strlen(prefix)));
    }
    return found;
}

// The lines every machine writes alike: the runner's other peers send
// plain heartbeats where this process's stream sends extended ones.
std::string SharedLines(const std::string& trace) {
    std::string kept;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Input Message", 0) != 0 && line.find("Heartbeat Message") == std::string::npos &&
            line.find("Supplement") == std::string::npos && line.find("_Heartbeat") == std::string::npos)
            kept += line + "\n";
    return kept;
}

}  // namespace

void DuelExchangeScript::Tick(float) {
    if (GetEntity()->GetWorld()->ElapsedTicks() != 200)
        return;
    GameRules* rules = GameRules::Current();
    CoMech* mech = CoMech::Of(rules != nullptr ? rules->GetPlayerEntity(0) : nullptr);
    if (mech == nullptr)
        return;
    mech->SetChassis(ResolveLootId(kChassisFar), false);
    mech->SetLegs(ResolveLootId(kLegsLockdown), false);
    // As a loadout switch completes: the refitted weapons get their twins.
    if (CoInventory* inventory = CoInventory::Of(mech->GetEntity()))
        inventory->OnPlayerCreationComplete();
    mech->UpdateWeaponGroups();
}

namespace {

class MechPlayerLockstep : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        test::RegisterMechRecordEnums();
        RegisterPlayerStartTypeEnum();
        (void)DuelSkeleton::StaticType();
        (void)DuelExchangeScript::StaticType();
        prototypeFiles["Data/All.proto"] = kDuelPrototypes;
        prototypeFiles["Data/Prototypes/Weapons.proto"] = test::SampleText("Data/Prototypes/Weapons.proto");
        std::vector<test::MemRsFile::Entry> entries;
        for (const auto& [name, text] : DuelItems())
            entries.emplace_back(name, &MechItem::StaticRsDescriptor(), test::MungedText(text));
        entries.emplace_back("Loadouts/Duel.LdOut", &Loadout::StaticRsDescriptor(), test::MungedText(kDuelLoadout));
        ASSERT_NE(AddFile("duel.pak", std::move(entries)), nullptr);
        m_previousResolver = SetLootIdResolver(&ResolveDuelId);
        ASSERT_NE(CameraRegistry::Create(), nullptr);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        CameraRegistry::Destroy();
        SetLootIdResolver(m_previousResolver);
    }

    static test::RunnerSetup Duel() {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.teams = {0, 0};
        setup.randomSeed = 31;
        setup.rulesClass = "VantorRules";
        return setup;
    }

    // Both players hold the right shoulder's trigger for 15 ticks every 40.
    static test::InputScript Trigger() {
        test::InputScript inputs;
        for (uint32_t tick = 20; tick < 380; tick += 40)
            for (int32_t player = 0; player < 2; ++player) {
                test::ScriptedInput press;
                press.tick = tick;
                press.player = player;
                press.pressed = press.held = test::ButtonBit(kButton_RightShoulder);
                inputs.push_back(press);
                for (uint32_t held = tick + 1; held < tick + 15; ++held) {
                    test::ScriptedInput hold;
                    hold.tick = held;
                    hold.player = player;
                    hold.held = test::ButtonBit(kButton_RightShoulder);
                    inputs.push_back(hold);
                }
                test::ScriptedInput release;
                release.tick = tick + 15;
                release.player = player;
                release.released = test::ButtonBit(kButton_RightShoulder);
                inputs.push_back(release);
            }
        return inputs;
    }

    // One game of 400 ticks with player local; the other player's peer
    // sends the operations of remote (by the tick they apply in).
    test::RunResult Play(int32_t local, const std::vector<Operation>& remote) {
        beforeRemoteHeartbeat = [&remote](int32_t peer, uint32_t tick, DeterministicGateway& gateway) {
            for (const auto& [at, fields] : remote) {
                if (at != int64_t(tick))
                    continue;
                unsigned player = 0, slot = 0, operation = 0;
                if (std::sscanf(fields.c_str(), "0x%X 0x%X 0x%X", &player, &slot, &operation) != 3 &&
                    std::sscanf(fields.c_str(), "0x%X 0x%X", &slot, &operation) != 2)
                    continue;
                auto* message = new InputMessage_WeaponOperation();
                message->slot = uint8_t(slot);
                message->operation = uint8_t(operation);
                gateway.SendInputMessage(message);
            }
        };
        test::RunnerSetup setup = Duel();
        setup.profile.localPlayer = local;
        setup.profile.audio = false;
        exchangeScripted = false;
        onTick = [this](uint32_t tick) {
            if (tick == 0 && !exchangeScripted) {
                exchangeScripted = true;
                Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("Duel_Exchange")), nullptr,
                                        Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
            }
            if (tick == 10 || tick == 210)
                Snapshot(tick);
        };
        const test::RunResult result = Run(setup, Trigger(), 400);
        beforeRemoteHeartbeat = nullptr;
        onTick = nullptr;
        return result;
    }

    // What the first player's controller holds at tick, and its twins.
    void Snapshot(uint32_t tick) {
        GameRules* rules = GameRules::Current();
        Entity* mech = rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
        const CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(mech);
        std::ostringstream out;
        out << tick << ":";
        if (slave != nullptr)
            out << " ability=" << slave->legsSpecialAbility << " throw=" << slave->throwRange
                << " armour=" << slave->lockdownArmorMultiplier << " reload=" << slave->lockdownReloadMultiplier
                << " footsteps=" << slave->footStepExplosions;
        int twins = 0;
        const EntityWorld* localWorld = EntityWorld::Get(WORLD_LocalGame);
        for (uint32_t i = 0; localWorld != nullptr && i < localWorld->EntityCount(); ++i)
            if (const CoWeapon* twin = CoWeapon::Of(localWorld->EntityAt(i)))
                twins += twin->GetLinkedWeapon() != nullptr;
        out << " twins=" << twins;
        snapshots.push_back(out.str());
    }

    bool exchangeScripted = false;
    std::vector<std::string> snapshots;

private:
    LootIdResolver m_previousResolver = nullptr;
};

// Either machine: the local player's shots go out through its twin, the
// other player's operations come in as its peer's input; with each
// machine's own operations played to the other as its remote input, both
// machines trace the Game world alike, and two plays of one machine are
// identical.
TEST_F(MechPlayerLockstep, TwinShotsAndRemoteOperationsTraceAlikeOnBothMachines) {
    // Each machine alone: the operations its own twin sends.
    const std::vector<Operation> fromFirst = OperationsOf(Play(0, {}).trace, 0);
    const std::vector<Operation> fromSecond = OperationsOf(Play(1, {}).trace, 1);
    ASSERT_FALSE(fromFirst.empty());
    ASSERT_FALSE(fromSecond.empty());
    // The right shoulder's gun begins firing once the trigger is down.
    EXPECT_EQ(std::get<1>(fromFirst.front()).rfind("0x00000008 0x00000000", 0), 0u);
    EXPECT_GE(std::get<0>(fromFirst.front()), 20);
    snapshots.clear();

    const test::RunResult first = Play(0, fromSecond);
    const test::RunResult again = Play(0, fromSecond);
    const test::RunResult second = Play(1, fromFirst);
    ASSERT_EQ(first.ticksRun, 400u);
    ASSERT_EQ(second.ticksRun, 400u);
    EXPECT_TRUE(first.trace == again.trace) << test::FirstDifference(first.trace, again.trace);
    EXPECT_EQ(OperationsOf(first.trace, 0), fromFirst);
    EXPECT_EQ(OperationsOf(first.trace, 1), fromSecond);
    EXPECT_EQ(OperationsOf(second.trace, 0), fromFirst);
    EXPECT_EQ(OperationsOf(second.trace, 1), fromSecond);
    const std::string a = SharedLines(first.trace);
    const std::string b = SharedLines(second.trace);
    EXPECT_TRUE(a == b) << test::FirstDifference(a, b);

    // The slave controller took the dash legs and the near chassis, then
    // the lockdown legs and the far chassis; the twin is on the machine of
    // its player only.
    ASSERT_EQ(snapshots.size(), 6u);
    EXPECT_EQ(snapshots[0], "10: ability=2 throw=12 armour=1 reload=1 footsteps=0 twins=1");
    EXPECT_EQ(snapshots[1], "210: ability=3 throw=20 armour=3 reload=2 footsteps=1 twins=1");
    EXPECT_EQ(snapshots[4].substr(0, snapshots[4].find(" twins")), snapshots[0].substr(0, snapshots[0].find(" twins")));
}

}  // namespace
}  // namespace Yx
