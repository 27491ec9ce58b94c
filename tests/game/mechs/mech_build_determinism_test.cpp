// Mechs built from loadouts in the headless Game-world runner: two players'
// mechs built from the sample starter loadout at the game's start (the
// sample legs, chassis, items and master loot lookup), the local player's
// gun twinned in the LocalGame world, a legs exchange and a chassis
// exchange at tick 200, over 400 ticks. Two games in one process, the
// second on the other player's profile (the twin then on the other mech),
// trace alike.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/combat/test_first_difference.h"
#include "game/combat/co_weapon.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/mechs/test_inventory_fixture.h"
#include "game/mechs/test_sample_manifest.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/mech_controller_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "profile/data/achievement_ids.h"
#include "profile/sample_data.h"
#include "support/test_support.h"

namespace Yx {

// The exchanges, on the first mech: its chassis and then its legs at tick
// 200, and the second mech's chassis.
class MechExchangeScript : public Component {
    YX_RTTI_DECLARE(MechExchangeScript)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<MechExchangeScript, Component>([](AttributeDeclarer<MechExchangeScript>&) {});
    }
    void Tick(float) override;
    EntityRef other;
};

YX_RTTI_DEFINE(MechExchangeScript, Component)

// Rules that build one mech per player from the starter loadout.
class MechBuildRules : public GameRules {
    YX_RTTI_DECLARE(MechBuildRules)
public:
    bool IsCheckpointSavingEnabled() const override { return false; }
    void OnGameStarted() override;
    void EndGame() override;
};

YX_RTTI_DEFINE(MechBuildRules, GameRules)

namespace {

constexpr int32_t kScoutChassis = 1003;
constexpr int32_t kStriderLegs = 1001;

constexpr const char* kBuildPrototypes =
    "Prototype { Name = Build_Mech; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoMech { Loadout = \"Gameplay/Loadouts/Starter\"; }]; }\n";

}  // namespace

namespace {

// Each mech has a simulated controller; the local peer's mech links to
// this machine's local player entity (LocalGame world), so only its
// weapons get twins.
class RunnerMechControllers : public MechControllerSeams {
public:
    bool HasSlavePlayer(const Entity& mech) const override { return true; }
    Entity* LocalPlayerEntity(const Entity& mech) const override {
        return &mech == localMech.Peek() ? local.Peek() : nullptr;
    }
    EntityRef localMech;
    EntityRef local;
};

RunnerMechControllers& RunnerControllers() {
    static RunnerMechControllers controllers;
    return controllers;
}

}  // namespace

void MechBuildRules::OnGameStarted() {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    Entity* mechs[2] = {};
    for (int i = 0; i < 2; ++i)
        mechs[i] = Prototype::CreateEntity(vec3(float(i) * 12.0f, 0, 0), FindPrototype(Name::Intern("Build_Mech")),
                                           nullptr, Prototype::kCreate_AddToWorld, quat(), game);
    if (mechs[0] == nullptr || mechs[1] == nullptr)
        return;
    const int32_t localIndex = GetLocalPlayerIndex();
    RunnerControllers().localMech.Set(localIndex >= 0 && localIndex < 2 ? mechs[localIndex] : nullptr);
    RunnerControllers().local.Set(Entity::Create(Name::Intern("Local"), EntityWorld::Get(WORLD_LocalGame), nullptr));
    for (Entity* mech : mechs)
        if (CoMech* component = CoMech::Of(mech)) {
            // The sample frame has no skeleton yet: a gun in the ranged
            // slot, which needs no joint.
            if (CoInventory* inventory = CoInventory::Of(mech)) {
                inventory->CreateWeaponEntity(PrototypeRef(FindPrototype(Name::Intern("Weapon_Rattler"))), 1);
                inventory->OnPlayerCreationComplete();
            }
            component->UpdateWeaponGroups();
        }
    auto* script = new MechExchangeScript();
    script->other.Set(mechs[1]);
    if (!mechs[0]->AddComponent(script))
        delete script;
}

void MechBuildRules::EndGame() {
    // The handles go before the worlds do, so no game's table carries over.
    RunnerControllers().localMech.Set(nullptr);
    RunnerControllers().local.Set(nullptr);
    GameRules::EndGame();
}

void MechExchangeScript::Tick(float) {
    if (GetEntity()->GetWorld()->ElapsedTicks() != 200)
        return;
    CoMech* first = CoMech::Of(GetEntity());
    CoMech* second = CoMech::Of(other.Get());
    if (first == nullptr || second == nullptr)
        return;
    // The light chassis, then the legs again for its weight class.
    first->SetChassis(ResolveLootId(kScoutChassis), false);
    first->SetLegs(ResolveLootId(kStriderLegs), true);
    second->SetChassis(ResolveLootId(kScoutChassis), false);
}

namespace {

class MechBuildDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        test::RegisterMechRecordEnums();
        prototypeFiles["Data/All.proto"] = kBuildPrototypes;
        prototypeFiles["Data/Prototypes/Mechs.proto"] = test::SampleText("Data/Prototypes/Mechs.proto");
        prototypeFiles["Data/Prototypes/Weapons.proto"] = test::SampleText("Data/Prototypes/Weapons.proto");
        // The manifest's items, loadouts, outfits and loot lookup.
        std::vector<test::MemRsFile::Entry> entries;
        test::AddSampleManifestEntries({"MechItem", "Loadout", "Outfit", "LootLookup"}, entries);
        entries.emplace_back("Physics/Crate.RgBdy", &PhysicsRigidBody::StaticRsDescriptor(), std::string());
        ASSERT_NE(AddFile("mechs.pak", std::move(entries)), nullptr);
        ASSERT_NE(LootLookup::CreateGlobal(), nullptr);
        m_previousTeams = Entity::SetTeamRelations(&test::DoubleTeamOf, test::NoTeamRelations());
        m_previousControllers = SetMechControllerSeams(&RunnerControllers());
    }
    void TearDown() override {
        RunnerControllers().localMech.Set(nullptr);
        RunnerControllers().local.Set(nullptr);
        SetMechControllerSeams(m_previousControllers);
        GameWorldRunner::TearDown();
        LootLookup::DestroyGlobal();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
    }

    test::InventoryGameplay gameplay;

private:
    Entity::TeamRelations m_previousTeams;
    MechControllerSeams* m_previousControllers = nullptr;
};

TEST_F(MechBuildDeterminism, BuildsAndExchangesAlikeOnAnotherPeersProfile) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.teams = {0, 1};
    setup.randomSeed = 23;
    setup.rulesClass = "MechBuildRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    // At tick 10 of each game: the twins in the LocalGame world, and which
    // Game-world weapons they stand for (the local player's only).
    std::vector<std::string> twins;
    onTick = [&](uint32_t tick) {
        if (tick != 10)
            return;
        std::string seen;
        const EntityWorld* local = EntityWorld::Get(WORLD_LocalGame);
        for (uint32_t i = 0; i < local->EntityCount(); ++i)
            if (const CoWeapon* twin = CoWeapon::Of(local->EntityAt(i)))
                if (const CoWeapon* simulated = twin->GetLinkedWeapon())
                    seen += std::to_string(simulated->GetHolder() == RunnerControllers().localMech.Peek()) + " ";
        twins.push_back(seen);
    };
    const test::TwoRuns runs = RunTwice(setup, {}, 400, other);
    ASSERT_EQ(runs.first.ticksRun, 400u);
    ASSERT_EQ(runs.second.ticksRun, 400u);
    // Both builds at the start, and the exchanges' refits at tick 200.
    const std::vector<std::string> builds = test::TraceLinesOf(runs.first.trace, "CoMech::_BuildMech()");
    EXPECT_EQ(builds.size(), 2u);
    EXPECT_GE(test::TraceLinesOf(runs.first.trace, "  CoMech::SetPaintJob start").size(), 2u);
    EXPECT_GE(test::TraceLinesOf(runs.first.trace, "Entity::Create AccessoryChassis").size(), 4u);
    EXPECT_EQ(twins, (std::vector<std::string>{"1 ", "1 "}));
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
