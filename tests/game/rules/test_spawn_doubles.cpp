/*
 * Supplies the components, logged service calls and fixture that spawn manager tests run against.
 * Damage state lives in one health component per entity, which the damageable calls read and
 * write, while the seams mostly answer by component presence or leave a log line that a test can
 * compare. The fixture puts prototypes and settings in place, packs wave text under a short name,
 * starts a mission with that name, then steps the manager by hand. Waves must be added before the
 * defense that names them is started.
 */
#include "game/rules/test_spawn_doubles.h"

#include "game/rules/game_settings.h"
#include "game/rules/spawn_wave_data.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_test_support.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx::test {

YX_RTTI_DEFINE(SpawnTestHealth, Component)
YX_RTTI_DEFINE(CoController, Component)
YX_RTTI_DEFINE(CoControllerAI, CoController)
YX_RTTI_DEFINE(SpawnTestTurret, Component)

YX_RTTI_DEFINE(SpawnTestEvent, SpawnEvent)

const AttributeList& SpawnTestEvent::GetAttributeList() {
    // Built on the first call and shared by every later one; the quoted names are the keys that
    // event text uses for these fields.
    static AttributeListHolder holder;
    return holder.Get<SpawnTestEvent, SpawnEvent>([](AttributeDeclarer<SpawnTestEvent>& d) {
        d.Member("Label", &SpawnTestEvent::label);
        d.Member("Ticks", &SpawnTestEvent::ticks);
    });
}

void SpawnTestEvent::Begin() { LogServiceCall("Event::Begin %s", NameText(label)); }
// Counts calls, not time: the float step is ignored, so ticked rises by one whatever the step
// length.
void SpawnTestEvent::Tick(SpawnManager*, float) {
    ++ticked;
    LogServiceCall("Event::Tick %s", NameText(label));
}
void SpawnTestEvent::Stop() { LogServiceCall("Event::Stop %s", NameText(label)); }
void SpawnTestEvent::CleanStop() { LogServiceCall("Event::CleanStop %s", NameText(label)); }

// The prototypes differ by component so that each seam has both answers: SpawnTestGrunt has an AI
// controller and SpawnTestBare has none, SpawnTestCloset has a turret and SpawnTestEffectCloset
// has none.
const char* const kSpawnTestPrototypes =
    "Prototype { Name = SlavePlayer; Parent = BaseEntity; Components = [CoTransform { }, RulesTestMover { }]; }\n"
    "Prototype { Name = SpawnTestMarker; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = SpawnTestTarget; Parent = BaseEntity; Components = [CoTransform { }, SpawnTestHealth { }]; "
    "}\n"
    "Prototype { Name = SpawnTestCloset; Parent = BaseEntity; Components = [CoTransform { }, SpawnTestTurret { }]; "
    "}\n"
    "Prototype { Name = SpawnTestGrunt; Parent = BaseEntity; Components = [CoTransform { }, SpawnTestHealth { }, "
    "CoControllerAI { }]; }\n"
    "Prototype { Name = SpawnTestBare; Parent = BaseEntity; Components = [CoTransform { }, SpawnTestHealth { }]; "
    "}\n"
    "Prototype { Name = SpawnTestEffectCloset; Parent = BaseEntity; Components = [CoTransform { }, CoEffect { }]; "
    "}\n";

namespace {

// The entity's own name wins, then its prototype's, then an empty string, so an unnamed grunt is
// logged as SpawnTestGrunt.
const char* NameOf(const Entity& entity) {
    if (!entity.GetName().IsEmpty())
        return entity.GetName().CStr();
    return entity.GetPrototypeName().IsEmpty() ? "" : entity.GetPrototypeName().CStr();
}

}  // namespace

// Null when the entity carries no health component, which the callers below have to allow for.
SpawnTestHealth* SpawnTestHealth::Of(const Entity& entity) { return entity.GetComponent<SpawnTestHealth>(); }

void CoControllerAI::Tick(float) {
    // Zero or less turns the timed death off, and the age then stands still. With lifeTicks 3,
    // ages 1 and 2 return, the third tick kills, and the equality test keeps a fourth from doing
    // it again.
    if (lifeTicks <= 0 || ++m_age != lifeTicks)
        return;
    Entity* entity = GetEntity();
    // Killing comes before Destroy so that the death is logged and counted while the entity and
    // its health component are still there.
    GetRulesDamageable().Kill(*entity, 0, nullptr);
    entity->Destroy();
}

// An entity without the component reads as 0 health, yet IsDead is false for it.
float SpawnTestDamageable::GetHealth(const Entity& entity) const {
    const SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    return health != nullptr ? health->health : 0.0f;
}
// Stores the value unclamped and leaves the dead flag alone; without the component the call does
// nothing.
void SpawnTestDamageable::SetHealth(Entity& entity, float value) {
    if (SpawnTestHealth* health = SpawnTestHealth::Of(entity))
        health->health = value;
}
float SpawnTestDamageable::GetMaxHealth(const Entity& entity) const {
    const SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    return health != nullptr ? health->maxHealth : 0.0f;
}
int32_t SpawnTestDamageable::GetInvulnerableCount(const Entity& entity) const {
    const SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    return health != nullptr ? health->invulnerable : 0;
}
void SpawnTestDamageable::SetInvulnerableCount(Entity& entity, int32_t count) {
    if (SpawnTestHealth* health = SpawnTestHealth::Of(entity))
        health->invulnerable = count;
}
bool SpawnTestDamageable::IsOffLimits(const Entity& entity) const {
    const SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    return health != nullptr && health->offLimits;
}
void SpawnTestDamageable::SetOffLimits(Entity& entity, bool offLimits) {
    if (SpawnTestHealth* health = SpawnTestHealth::Of(entity))
        health->offLimits = offLimits;
}
bool SpawnTestDamageable::IsAnnotated(const Entity& entity) const {
    const SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    return health != nullptr && health->annotated;
}
bool SpawnTestDamageable::IsCountedByRules(const Entity& entity) const {
    const SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    return health != nullptr && health->counted;
}
void SpawnTestDamageable::SetCountedByRules(Entity& entity, bool counted) {
    if (SpawnTestHealth* health = SpawnTestHealth::Of(entity))
        health->counted = counted;
}
// Reads the flag that Kill sets, not the health value, so SetHealth with 0 does not make an entity
// dead.
bool SpawnTestDamageable::IsDead(const Entity& entity) const {
    const SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    return health != nullptr && health->dead;
}
void SpawnTestDamageable::Kill(Entity& entity, int32_t damageType, Entity* killer) {
    // Logged ahead of the checks, so a second Kill on the same entity adds a log line but no
    // second death. Invulnerability is not consulted.
    LogServiceCall("Damageable::Kill %s %d", NameOf(entity), damageType);
    SpawnTestHealth* health = SpawnTestHealth::Of(entity);
    if (health == nullptr || health->dead)
        return;
    // Health and flag change before the mission is told, so its handler already sees a dead
    // entity, and a nested Kill returns early.
    health->health = 0.0f;
    health->dead = true;
    MissionRulesServices& mission = GetMissionRulesServices();
    if (health->counted && mission.IsMissionRules())
        mission.OnCountedEnemyDied(entity);
}

bool SpawnTestSeams::HasAIController(const Entity& entity) const {
    return entity.GetComponent<CoControllerAI>() != nullptr;
}
// The offset is left out of the log line; a weight of 0.5 is printed as 0.5.
void SpawnTestSeams::SuggestAttackTarget(Entity& entity, Entity& target, float weight, const vec3& offset) const {
    LogServiceCall("AI::SuggestAttackTarget %s %s %g", NameOf(entity), NameOf(target), double(weight));
}
void SpawnTestSeams::SetInitialBehavior(Entity& entity, int32_t behavior) const {
    LogServiceCall("AI::SetInitialBehavior %s %d", NameOf(entity), behavior);
}
bool SpawnTestSeams::HasGroundTurret(const Entity& entity) const {
    return entity.GetComponent<SpawnTestTurret>() != nullptr;
}
// The three turret calls log no entity name, so with several closets the log shows the order of
// calls but not whose they were.
void SpawnTestSeams::StartAttackAnim(Entity& entity) const { LogServiceCall("Turret::StartAttackAnim"); }
void SpawnTestSeams::StopAttackAnim(Entity& entity) const { LogServiceCall("Turret::StopAttackAnim"); }
void SpawnTestSeams::Retract(Entity& entity) const { LogServiceCall("Turret::Retract"); }

// Both arguments land inside the outer braces, so each must be whole attribute entries or empty.
// The group names match the entities StartDefense creates, and the enemy is the SpawnTestGrunt
// prototype.
std::string WaveText(const std::string& extra, const std::string& tuning) {
    return "SpawnManagerAttributes {\n"
           "  SpawnPositionGroups = [[\"Spawn_A\", \"Spawn_B\"]];\n"
           "  DefenseTargetGroups = [[\"HQ\"]];\n"
           "  WaveDefinitions = [WaveDefinition { WaveName = W1; SubWaves = [SubWave { IntensityPercent = 1.0; "
           "EnemySpawnRate = 0.5; Enemies = [<SpawnTestGrunt, 1.0, kEIB_Aggresive> <-1, -1>]; }]; }];\n"
           "  Waves = [WaveIndexList { PotentialWaves = [<W1, 1.0, 0>]; PostWaveDelay = 1.0; }];\n"
           "  " + tuning + "\n" + extra + "}\n";
}

void SpawnFixture::SetUp() {
    GameWorldRunner::SetUp();
    // The wave text spells its behavior as an enum name, so the enum is registered before a test
    // can munge any waves.
    RegisterEnemyInitialBehaviorEnum();
    prototypeFiles["Data/All.proto"] = kSpawnTestPrototypes;
    ASSERT_NE(AddFile("settings.pak", {{kGameSettingsResource, &GameSettings::StaticRsDescriptor(),
                                        Munged("GameSettings { MonsterClosetProto = SpawnTestCloset; }")}}),
              nullptr);
    // The lifetime is static and outlives a test, so it is cleared here and again in TearDown.
    CoControllerAI::lifeTicks = 0;
}

void SpawnFixture::TearDown() {
    // A raw pointer into the game world, dropped before the base class tears the runner down.
    target = nullptr;
    GameWorldRunner::TearDown();
    CoControllerAI::lifeTicks = 0;
}

// The name "Basic" gives Basic.pak holding Gameplay/Test/Basic, and StartDefense takes the same
// short name. A failed assertion leaves only this function, so the calling test runs on.
void SpawnFixture::AddWaves(const std::string& name, const std::string& text) {
    const std::string path = "Gameplay/Test/" + name;
    const std::string file = name + ".pak";
    ASSERT_NE(AddFile(file.c_str(), {{path.c_str(), &SpawnManagerAttributes::StaticRsDescriptor(), Munged(text)}}),
              nullptr);
}

// A null name leaves the entity unnamed, and a null result is passed on to the caller.
Entity* SpawnFixture::MakeEntity(const char* prototype, const char* name, const vec3& position) {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    Entity* entity = Prototype::CreateEntity(position, FindPrototypeByName(prototype), Domain::GetDefault(),
                                             Prototype::kCreate_AddToWorld, quat(), game);
    if (entity != nullptr && name != nullptr)
        entity->SetName(Name::Intern(name));
    return entity;
}

SpawnManager* SpawnFixture::StartDefense(int32_t players, const std::string& waves, int32_t waveCount) {
    RunnerSetup setup;
    setup.players = players;
    setup.rulesClass = "VantorRules";
    // Null tells the test that the game or its mission did not come up; nothing has been placed by
    // then.
    if (!StartGame(setup) || Mission() == nullptr)
        return nullptr;
    // The markers and target stand in the world under the names WaveText lists before the manager
    // is initialized.
    MakeEntity("SpawnTestMarker", "Spawn_A", vec3(10.0f, 0.0f, 0.0f));
    MakeEntity("SpawnTestMarker", "Spawn_B", vec3(-10.0f, 0.0f, 5.0f));
    target = MakeEntity("SpawnTestTarget", "HQ", vec3(0.0f, 0.0f, 20.0f));
    SpawnManager& manager = Manager();
    manager.SetAttributes(SpawnManagerAttributesRef::Resolve(("Gameplay/Test/" + waves).c_str()));
    manager.Initialize();
    // Written after Initialize, so that it cannot replace them, and before
    // SetDefenseConfiguration, so that it runs with them in place.
    manager.waveCount = waveCount;
    manager.currentWave = 1;
    manager.SetDefenseConfiguration();
    // The chatter keeps every event the game reports, for the tests to
    // read: no delays, no evaluation emptying the tiers.
    ChatterManager& chatter = Mission()->GetChatterManager();
    for (int32_t& countdown : chatter.eventCountdown)
        countdown = 0;
    // This also makes TickManager skip the chatter's own tick.
    chatter.enabled = false;
    return &manager;
}

// Steps the manager and chatter only; the loop does not itself tick the entity world.
void SpawnFixture::TickManager(uint32_t ticks) {
    SpawnManager& manager = Manager();
    for (uint32_t i = 0; i < ticks; ++i) {
        manager.UpdateMarkers();
        manager.TickEvents(SimWorld::kBaseStep);
        // Markers and events advance even while the manager is disabled. The flag is read anew
        // each step after the events, so a change they make counts in the same step.
        if (manager.enabled) {
            manager.Tick(SimWorld::kBaseStep);
            manager.CheckDefenseTargets();
        }
        ChatterManager& chatter = Mission()->GetChatterManager();
        if (chatter.enabled)
            chatter.Tick(SimWorld::kBaseStep);
    }
}

// Returns 0 when the state already holds. With a limit of 10, a result of 10 can mean the state
// was reached on the last tick or not at all, so the caller has to check the state itself.
uint32_t SpawnFixture::TickUntilState(int32_t state, uint32_t limit) {
    uint32_t ticks = 0;
    while (Manager().state != state && ticks < limit) {
        TickManager();
        ++ticks;
    }
    return ticks;
}

}  // namespace Yx::test
