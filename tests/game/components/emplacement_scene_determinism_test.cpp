// A defense game of two players in the headless Game-world runner: each
// player places an emplacement on the mission's turret grid (a picket and a
// resource gatherer), the gatherer sucks the scrap dropped around it, a
// disabling buff double comes and goes on both, a script flashes the
// picket's markers, player 0 upgrades the picket and the gatherer is
// killed. Two games, the second on the other player's peer without audio
// and with the placement highlights shown, trace alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/co_suck.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_resource.h"
#include "game/components/test_pickup_world.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/turret_grid.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_object_args.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "sim/game_enums.h"

namespace Yx {

// Runs the scene's schedule inside the Game world's tick.
class EmplacementSceneDirector : public Component {
    YX_RTTI_DECLARE(EmplacementSceneDirector)
public:
    // One machine's placement view: the highlights while aiming.
    static inline bool showHighlights = false;
    void Tick(float) override;

private:
    static Entity* Spawn(const char* prototype, const vec3& at, const char* name = nullptr);
    // Player's throw: tested, then recorded with the player's beacon.
    static bool Throw(int32_t player, const vec3& at, const Emplacement& item, bool footprint);

    Emplacement m_picket;
    Emplacement m_picket2;
    Emplacement m_gatherer;
};

YX_RTTI_DEFINE(EmplacementSceneDirector, Component)

namespace {

const vec3 kPicketAt(20.0f, 0.0f, 20.0f);
const vec3 kGathererAt(-20.0f, 0.0f, -20.0f);

Entity* ScenePlayer(int32_t index) {
    Entity* entity = Prototype::CreateEntity(vec3(float(index) * 10.0f, 0.0f, 0.0f),
                                             FindPrototype(Name::Intern("ScenePilot")), nullptr,
                                             Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    if (entity != nullptr)
        entity->SetName(Name::Intern(("ScenePilot" + std::to_string(index)).c_str()));
    return entity;
}

}  // namespace

Entity* EmplacementSceneDirector::Spawn(const char* prototype, const vec3& at, const char* name) {
    Entity* entity = Prototype::CreateEntity(at, FindPrototype(Name::Intern(prototype)), nullptr,
                                             Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    if (entity != nullptr && name != nullptr)
        entity->SetName(Name::Intern(name));
    return entity;
}

bool EmplacementSceneDirector::Throw(int32_t player, const vec3& at, const Emplacement& item, bool footprint) {
    TurretGrid* grid = GetCurrentTurretGrid();
    Entity* thrower = GameRules::Current()->GetPlayerEntity(player);
    RTTIPrototype* beacon = nullptr;
    if (grid == nullptr || thrower == nullptr || !GetRulesPlayerSeams().GetEmplacementBeaconProto(*thrower, beacon))
        return false;
    const vec3 up(0.0f, 1.0f, 0.0f);
    grid->SetMarkersVisible(showHighlights);
    const bool free = footprint ? grid->CanPlaceTurret(at, up, item.gridRadius, showHighlights)
                                : grid->CanPlaceDefault(at, up, showHighlights);
    grid->SetMarkersVisible(false);
    if (free)
        grid->SpawnEmplacement(at, beacon, quat(), item.gridRadius, thrower, false, &item, 1.0f);
    return free;
}

void EmplacementSceneDirector::Tick(float) {
    const uint32_t t = GetEntity()->GetWorld()->ElapsedTicks();
    Entity* picket = FindEntityByName("ScenePicket");
    Entity* gatherer = FindEntityByName("SceneGatherer");
    switch (t) {
        case 1:
            m_picket.prototype.Set(FindPrototype(Name::Intern("Turret_Picket")));
            m_picket.gridRadius = 3.0f;
            m_picket2.prototype.Set(FindPrototype(Name::Intern("Turret_Picket2")));
            m_picket2.gridRadius = 3.0f;
            m_gatherer.prototype.Set(FindPrototype(Name::Intern("Turret_Gatherer")));
            m_gatherer.gridRadius = 0.0f;
            return;
        case 10:
            Throw(0, kPicketAt, m_picket, true);
            return;
        case 15:
            Throw(1, kGathererAt, m_gatherer, false);
            return;
        case 50:
        case 250:
            // Too near the picket: refused (and, where shown, its boundary
            // warns).
            Throw(1, kPicketAt + vec3(2.0f, 0.0f, 0.0f), m_picket, true);
            return;
        case 40:
            Spawn("Turret_Picket", kPicketAt, "ScenePicket");
            return;
        case 45:
            Spawn("Turret_Gatherer", kGathererAt, "SceneGatherer");
            return;
        case 100:
        case 200:
            if (picket != nullptr)
                SetEmplacementDisabled(*picket, true);
            if (gatherer != nullptr)
                SetEmplacementDisabled(*gatherer, true);
            return;
        case 160:
        case 260:
            if (picket != nullptr)
                SetEmplacementDisabled(*picket, false);
            if (gatherer != nullptr)
                SetEmplacementDisabled(*gatherer, false);
            return;
        case 220:
            if (CoEmplacement* emplacement = CoEmplacement::Of(picket))
                UpgradeEmplacement(emplacement, &m_picket2, GameRules::Current()->GetPlayerEntity(0));
            return;
        case 450:
            if (gatherer != nullptr) {
                auto* killed = new KilledMessage();
                killed->victim.Set(gatherer);
                killed->killer.Set(GameRules::Current()->GetPlayerEntity(1));
                SendMessage(killed, gatherer);
                gatherer->Destroy();
            }
            return;
        default:
            break;
    }
    // Scrap falls around the gatherer: within its collecting range, in its
    // pulling band, and beyond its reach.
    if (t >= 60 && t < 420 && t % 20 == 0) {
        const float angle = float(t) * 0.37f;
        const float reach = 1.0f + float(t % 60) * 0.55f;
        if (Entity* scrap = Spawn("Pickup_Scrap", kGathererAt + vec3(std::cos(angle) * reach, 1.0f,
                                                                          std::sin(angle) * reach)))
            if (CoResource* resource = CoResource::Of(scrap))
                resource->lifetime = 5.0f;
    }
    if ((t == 120 || t == 330) && GameScriptState() != nullptr)
        test::RunScriptText(GameScriptState()->L(), "game.FlashEmplacement('ScenePicket', 30)");
}

namespace {

constexpr const char* kEmplacementScenePrototypes =
    "Prototype { Name = ScenePilot; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = EmplacementDirector; Parent = BaseEntity; Components = [EmplacementSceneDirector { }]; }\n";

class EmplacementSceneRules : public test::PickupTestRules {
    YX_RTTI_DECLARE(EmplacementSceneRules)
public:
    void OnGameStarted() override {
        PickupTestRules::OnGameStarted();
        Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("EmplacementDirector")), nullptr,
                                Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
};

YX_RTTI_DEFINE(EmplacementSceneRules, test::PickupTestRules)

// The scene's pilots throw with the sample beacon.
class ScenePilotSeams : public RulesPlayerSeams {
public:
    ScenePilotSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~ScenePilotSeams() override { SetRulesPlayerSeams(m_previous); }
    ScenePilotSeams(const ScenePilotSeams&) = delete;
    ScenePilotSeams& operator=(const ScenePilotSeams&) = delete;
    bool GetEmplacementBeaconProto(const Entity& player, RTTIPrototype*& out) const override {
        if (player.GetPrototypeName() != Name::Intern("ScenePilot"))
            return false;
        out = FindPrototype(Name::Intern("EmplacementBeacon"));
        return true;
    }

private:
    RulesPlayerSeams* m_previous;
};

// The trace without its input lines: in this runner only the local peer
// sends the mission's detailed heartbeats (the other peers send plain ones),
// so which player is local changes those lines and nothing else.
std::string WithoutInputMessages(const std::string& trace) {
    std::string kept;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        end = end == std::string::npos ? trace.size() : end + 1;
        bool input = false;
        for (const char* label : {"Input Message", "Detailed Heartbeat Message", "Pad Supplement"})
            input = input || trace.compare(at, std::strlen(label), label) == 0;
        if (!input)
            kept.append(trace, at, end - at);
        at = end;
    }
    return kept;
}

class EmplacementSceneDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterChatterEmplacementTypeEnum();
        prototypeFiles["Data/All.proto"] = kEmplacementScenePrototypes;
        for (const char* file : {"Emplacements", "Weapons", "Pickups"}) {
            const std::string path = std::string("Data/Prototypes/") + file + ".proto";
            prototypeFiles[path] = test::SampleText(path.c_str());
        }
        test::PickupTestRules::makePlayer = &ScenePlayer;
        EmplacementSceneDirector::showHighlights = false;
    }
    void TearDown() override {
        test::PickupTestRules::makePlayer = nullptr;
        EmplacementSceneDirector::showHighlights = false;
        GameWorldRunner::TearDown();
    }

    ScenePilotSeams seams;
};

TEST_F(EmplacementSceneDeterminism, RunsAlikeOnEitherPeerWithHighlightsShown) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.rulesClass = "EmplacementSceneRules";
    // What the scene did, by tick: records on the grid, the picket's level,
    // whether the gatherer sucks, the scrap its owner (player 1) collected;
    // the first game's ticks come first.
    struct Seen {
        uint32_t records = 0;
        float level = 0.0f;
        bool sucking = false;
        bool flashing = false;
        float scrap = 0.0f;
    };
    std::vector<Seen> seen;
    onTick = [&](uint32_t) {
        Seen now;
        if (TurretGrid* grid = GetCurrentTurretGrid())
            now.records = grid->Records().Count();
        if (const CoEmplacement* picket = CoEmplacement::Of(FindEntityByName("ScenePicket"))) {
            now.level = picket->Level();
            now.flashing = picket->FlashCountdown() >= 0;
        }
        if (const CoSuck* suck = CoSuck::Of(FindEntityByName("SceneGatherer")))
            now.sucking = suck->IsActive();
        if (const StatTable* stats = PlayerStats(1))
            stats->Get(Name::Intern("ScrapCollected"), now.scrap);
        seen.push_back(now);
    };
    const test::TwoRuns same = RunTwice(setup, {}, 600);
    EXPECT_EQ(test::FirstDifference(same.first.trace, same.second.trace), "");
    const test::RunResult& first = same.first;
    ASSERT_EQ(first.ticksRun, 600u);
    ASSERT_GE(seen.size(), 600u);
    EXPECT_EQ(seen[30].records, 2u);
    EXPECT_TRUE(seen[80].sucking);
    EXPECT_FALSE(seen[130].sucking);
    EXPECT_TRUE(seen[130].flashing);
    EXPECT_TRUE(seen[180].sucking);
    EXPECT_EQ(seen[180].level, 1.0f);
    // The upgrade adds the next picket's record; the old picket goes after
    // its fuse, the gatherer at its kill.
    EXPECT_EQ(seen[230].records, 3u);
    EXPECT_EQ(seen[300].records, 2u);
    EXPECT_EQ(seen[500].records, 1u);
    // The gatherer collected for its owner, and nothing while disabled.
    EXPECT_GT(seen[90].scrap, 0.0f);
    EXPECT_EQ(seen[150].scrap, seen[110].scrap);
    EXPECT_GT(seen[190].scrap, seen[150].scrap);

    // The other player's machine, without audio, showing the highlights.
    test::RunnerSetup second = setup;
    second.profile.localPlayer = 1;
    second.profile.audio = false;
    EmplacementSceneDirector::showHighlights = true;
    const test::RunResult other = Run(second, {}, 600);
    EXPECT_EQ(test::FirstDifference(WithoutInputMessages(first.trace), WithoutInputMessages(other.trace)), "");
    ASSERT_EQ(first.ticks.size(), other.ticks.size());
    for (size_t i = 0; i < first.ticks.size(); ++i)
        ASSERT_EQ(first.ticks[i].checksum, other.ticks[i].checksum) << "tick " << i;
}

}  // namespace
}  // namespace Yx
