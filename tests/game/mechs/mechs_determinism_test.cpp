// Mechs in the headless Game-world runner: two sample Warden chassis with
// their outfits and weapons, a team change that re-applies the team
// outfit, a death that drops the detachable plates, and the chassis'
// sounds and idle wander. Two games in one process, the second on another
// peer's profile (the other player local, no audio, no gore), trace alike;
// the idle wander of a game whose sounds play leaves the Game world's
// generator where a silent game leaves it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/combat/test_first_difference.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/test_inventory_fixture.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

// The arena's script, on the first mech: the chassis start, the second
// mech changes sides, the first one dies.
class MechArenaScript : public Component {
    YX_RTTI_DECLARE(MechArenaScript)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<MechArenaScript, Component>([](AttributeDeclarer<MechArenaScript>&) {});
    }
    void Tick(float) override;
    EntityRef other;
};

YX_RTTI_DEFINE(MechArenaScript, Component)

// Rules without checkpoints (team outfits apply), both player teams of one
// faction, and two Warden mechs on teams 1 and 2.
class MechArenaRules : public GameRules {
    YX_RTTI_DECLARE(MechArenaRules)
public:
    bool IsCheckpointSavingEnabled() const override { return false; }
    void OnGameStarted() override;
};

YX_RTTI_DEFINE(MechArenaRules, GameRules)

namespace {

constexpr const char* kOutfits[] = {"Gameplay/Outfits/WardenChassis.Outft",
                                    "Gameplay/Outfits/WardenChassisPlated.Outft",
                                    "Gameplay/Outfits/ScoutChassis.Outft"};

constexpr const char* kArenaWeapons =
    "Prototype { Name = Arena_Gun; Parent = BaseEntity; Components = [CoTransform { }, CoWeapon { }]; }\n";

std::string SampleFile(const std::string& path) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR "/") + path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

Entity* MakeWarden(EntityWorld* game, const vec3& position, int32_t team) {
    Entity* mech = Prototype::CreateEntity(position, FindPrototype(Name::Intern("Mech_Chassis_Warden")), nullptr,
                                           Prototype::kCreate_AddToWorld, quat(), game);
    if (mech == nullptr)
        return nullptr;
    // The legs' mesh, which a chassis' outfit waits for (the chassis brings
    // its body as an accessory).
    mech->AddComponentOfType(CoRenderMesh::StaticType());
    GetCombatGameplay().SetTeam(*mech, team, true);
    if (CoInventory* inventory = CoInventory::Of(mech))
        for (int32_t slot : {0, 1})
            inventory->CreateWeaponEntity(PrototypeRef(FindPrototype(Name::Intern("Arena_Gun"))), slot);
    return mech;
}

}  // namespace

void MechArenaRules::OnGameStarted() {
    SetTeamFaction(kTEAM_Player0, 2);
    SetTeamFaction(kTEAM_Player1, 2);
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    Entity* first = MakeWarden(game, vec3(0, 0, 0), kTEAM_Player0);
    Entity* second = MakeWarden(game, vec3(12, 0, 0), kTEAM_Player1);
    if (first == nullptr || second == nullptr)
        return;
    auto* script = new MechArenaScript();
    script->other.Set(second);
    if (!first->AddComponent(script))
        delete script;
}

void MechArenaScript::Tick(float) {
    Entity* self = GetEntity();
    EntityWorld* world = self->GetWorld();
    Entity* second = other.Get();
    const uint32_t tick = world->ElapsedTicks();
    if (tick == 5)
        for (Entity* mech : {self, second})
            if (CoChassis* chassis = CoChassis::Of(mech))
                chassis->StartPlayerChassis();
    if (tick == 100 && second != nullptr) {
        GetCombatGameplay().SetTeam(*second, kTEAM_Player0, true);
        auto* changed = new TeamChangedMessage();
        changed->newTeam = kTEAM_Player0;
        changed->oldTeam = kTEAM_Player1;
        changed->flag = true;
        SendMessage(changed, second);
    }
    if (tick == 200)
        SendMessage(new KilledMessage(), self);
    if (tick == 201 && second != nullptr)
        SendMessage(new KilledMessage(), second);
}

namespace {

class MechsDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kArenaWeapons;
        prototypeFiles["Data/Prototypes/Mechs.proto"] = SampleFile("Data/Prototypes/Mechs.proto");
        std::vector<test::MemRsFile::Entry> entries;
        for (const char* outfit : kOutfits)
            entries.emplace_back(outfit, &Outfit::StaticRsDescriptor(), test::MungedText(SampleFile(outfit)));
        // The plates' body: a name that resolves (its record is not read
        // until a plate drops).
        entries.emplace_back("Physics/Crate.RgBdy", &PhysicsRigidBody::StaticRsDescriptor(), std::string());
        ASSERT_NE(AddFile("mechs.pak", std::move(entries)), nullptr);
        m_previousTeams = Entity::SetTeamRelations(&test::DoubleTeamOf, test::NoTeamRelations());
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
    }

    static test::RunnerSetup ArenaSetup() {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.teams = {0, 1};
        setup.randomSeed = 17;
        setup.rulesClass = "MechArenaRules";
        return setup;
    }

    test::InventoryGameplay gameplay;

private:
    Entity::TeamRelations m_previousTeams;
};

TEST_F(MechsDeterminism, MechsFightAlikeOnAnotherPeersProfile) {
    test::LocalProfile other;
    other.localPlayer = 1;
    other.gore = false;
    other.audio = false;
    // The first game's sounds play (the wander runs); the second has none.
    std::unique_ptr<test::PlayingAudioManager> playing;
    std::vector<uint32_t> generatorAtEnd;
    std::vector<uint32_t> droppedAt250;
    uint32_t soundsPlayed = 0;
    onTick = [&](uint32_t tick) {
        if (tick == 0 && LocalPlayer() == 0 && playing == nullptr) {
            doubles->audio.reset();
            playing = std::make_unique<test::PlayingAudioManager>();
        }
        if (tick == 0 && LocalPlayer() == 1 && playing != nullptr) {
            soundsPlayed = uint32_t(playing->sounds.size());
            playing.reset();
        }
        if (tick == 250) {
            // Dropped accessories leave the world when they fall out of it.
            const EntityWorld* game = EntityWorld::Get(WORLD_Game);
            uint32_t dropped = 0;
            for (uint32_t i = 0; i < game->EntityCount(); ++i)
                dropped += game->EntityAt(i)->keepWhenOutOfWorld ? 0 : 1;
            droppedAt250.push_back(dropped);
        }
        if (tick == 299)
            generatorAtEnd.push_back(EntityWorld::Get(WORLD_Game)->Random().Peek());
    };
    const test::TwoRuns runs = RunTwice(ArenaSetup(), {}, 300, other);
    ASSERT_EQ(runs.first.ticksRun, 300u);
    ASSERT_EQ(runs.second.ticksRun, 300u);
    EXPECT_GT(soundsPlayed, 0u);
    ASSERT_EQ(generatorAtEnd.size(), 2u);
    EXPECT_EQ(generatorAtEnd[0], generatorAtEnd[1]);

    // The frames (again for the team change) and the weapons were made.
    EXPECT_GE(test::TraceLinesOf(runs.first.trace, "Entity::Create AccessoryChassis").size(), 3u);
    EXPECT_EQ(test::TraceLinesOf(runs.first.trace, "Entity::Create Arena_Gun").size(), 4u);
    ASSERT_EQ(droppedAt250.size(), 2u);
    EXPECT_GE(droppedAt250[0], 1u);
    EXPECT_EQ(droppedAt250[0], droppedAt250[1]);
    EXPECT_EQ(test::FirstDifference(runs.first.trace, runs.second.trace), "");
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

}  // namespace
}  // namespace Yx
