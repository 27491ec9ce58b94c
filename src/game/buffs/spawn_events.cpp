/*
 * Places gas generators, enemies, missiles and scenery in the game world as a wave's events run.
 * An event's settings are published by its attribute list and duplicated by Clone, while its run
 * state is advanced in Tick, which acts only once the base class reports the event active. The
 * kinds that override Begin prepare their positions, counts or timers there, so Begin has to come
 * before the first Tick. Gas and worm events try locators first and then random offsets around the
 * target player; the raid picks a point on a circle around that player. Created entities get their
 * orders through the installed SpawnEventComponents.
 */
#include "game/buffs/spawn_events.h"

#include <cmath>

#include "audio/audio_manager.h"
#include "core/box3.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "effects/camera_shake.h"
#include "effects/data/camera_shake_data.h"
#include "game/rules/spawn_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/world/kit_physics_world.h"
#include "ui/oxil_hud.h"
#include "world/level/tile_manager.h"

namespace Yx {

YX_RTTI_DEFINE(GasAttackEvent, SpawnEvent)
YX_RTTI_DEFINE(MiniWormsEvent, SpawnEvent)
YX_RTTI_DEFINE(AirRaidEvent, SpawnEvent)
YX_RTTI_DEFINE(MineMissileEvent, SpawnEvent)
YX_RTTI_DEFINE(FlavorEvent, SpawnEvent)
YX_RECORD_DEFINE(MissileConfig)

namespace {

// The fallback while nothing is installed: its base class operations all answer false, so callers
// never have to test for null.
const SpawnEventComponents s_noComponents;
// Not owned. An installed object has to stay alive until another pointer, or null, replaces it.
const SpawnEventComponents* s_components = nullptr;

constexpr const char* kLocatorHelp = "List of locator names to use as positions for worm placement.  Optional.";
// Clearance of a spot at a locator and around the target player.
constexpr float kLocatorClearance = 0.75f;
// Wider than at a locator, since these points are random offsets and not positions placed in the
// level.
constexpr float kAroundClearance = 2.0f;
constexpr int32_t kTriesAroundPlayer = 20;
// Height of the raid above the ground.
constexpr float kRaidHeight = 30.0f;
// Half the side of the square that raid enemies are scattered over: 10 gives a 20 by 20 area
// centred on the raid position.
constexpr float kRaidScatter = 10.0f;

// Returns the new attribute so that callers can chain SetDefault and SetDescription on it, just as
// they do after d.Member.
template <class C>
Attribute& FiniteFloat(AttributeDeclarer<C>& d, const char* name, float C::*member, const char* record) {
    return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, record));
}

// Draws locator positions (each taken out of the list) until one gives a
// spot; appends spots while fewer than wanted are found.
void SpotsFromLocators(Array<vec3>& locators, Array<vec3>& spots, uint32_t wanted) {
    // Every pass removes one locator, whether or not it gave a spot, so the loop ends even if all
    // of them are blocked. It also means no locator is used twice until the list is filled again.
    while (spots.Count() < wanted && locators.Count() > 0) {
        // The count is above zero here because of the loop condition, which keeps the modulo from
        // dividing by zero.
        const uint32_t index = SimRandom().Next() % uint32_t(locators.Count());
        const vec3 point = locators[index];
        locators.RemoveAt(index);
        vec3 spot;
        if (FindSpawnPoint(point, kLocatorClearance, spot, false))
            spots.PushBack(spot);
    }
}

// Up to 20 tries around the target player while fewer than wanted spots
// are found; the z offset is drawn first. Nothing without a target player.
void SpotsAroundPlayer(float distance, Array<vec3>& spots, uint32_t wanted) {
    Entity* player = SpawnEvent::TargetPlayer();
    CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const vec3 at = transform->GetAbsPosition();
    for (int32_t i = 0; i < kTriesAroundPlayer && spots.Count() < wanted; ++i) {
        // Two named locals fix the order of the draws. Written as arguments of one call, the order
        // would be up to the compiler and could differ between machines in lock-step. The offsets
        // cover a square, not a circle: a distance of 75 can put a point about 106 away, at a
        // corner.
        const float dz = SimRandom().FloatInRange(-distance, distance);
        const float dx = SimRandom().FloatInRange(-distance, distance);
        vec3 spot;
        if (FindSpawnPoint(vec3(at.x + dx, at.y, at.z + dz), kAroundClearance, spot, true))
            spots.PushBack(spot);
    }
}

// Without an audio manager the cue is skipped; nothing in the simulation depends on it having
// played.
void PlaySound2D(const SoundCue& cue) {
    if (AudioManager* audio = AudioManager::Get())
        audio->PlaySound(cue);
}

}  // namespace

const SpawnEventComponents& GetSpawnEventComponents() {
    return s_components != nullptr ? *s_components : s_noComponents;
}

// Passing the returned pointer back in restores the earlier installation.
const SpawnEventComponents* SetSpawnEventComponents(const SpawnEventComponents* components) {
    return std::exchange(s_components, components);
}
YX_SEAM("SetSpawnEventComponents", "game/buffs", s_components != nullptr);

// ---- GasAttackEvent.

const AttributeList& GasAttackEvent::GetAttributeList() {
    // The defaults given here repeat the member initialisers in the header, as they do for the
    // other kinds, so a change to one has to be made in both.
    static AttributeListHolder holder;
    return holder.Get<GasAttackEvent, SpawnEvent>([](AttributeDeclarer<GasAttackEvent>& d) {
        FiniteFloat(d, "SpawnDistance", &GasAttackEvent::spawnDistance, "GasAttackEvent")
            .SetDefault(Any::MakeFloat(75.0f))
            .SetDescription("The distance away from the players to spawn the gas generators.");
        d.Member("GasGeneratorProto", &GasAttackEvent::gasGeneratorProto)
            .SetDescription("The prototype of the gas generator.");
        d.Member("NumSpigotsToSpawn", &GasAttackEvent::numSpigotsToSpawn)
            .SetDefault(Any::Make(Range<int32_t>{2, 8}))
            .SetDescription("How many enemies to spawn.");
        d.Member("LocatorNames", &GasAttackEvent::locatorNames).SetDescription(kLocatorHelp);
    });
}

// Copies settings only. The spawned flag, generator handle and locator list keep their initial
// values, so the copy starts as an event that has not run. A new setting has to be added here or
// clones lose it.
SpawnEvent* GasAttackEvent::Clone() const {
    GasAttackEvent* copy = NewClone<GasAttackEvent>();
    if (copy == nullptr)
        return nullptr;
    CopySettingsTo(*copy);
    copy->gasGeneratorProto = gasGeneratorProto;
    copy->spawnDistance = spawnDistance;
    copy->numSpigotsToSpawn = numSpigotsToSpawn;
    copy->locatorNames = locatorNames;
    return copy;
}

void GasAttackEvent::Begin() {
    SpawnEvent::Begin();
    // Tick uses the list up, so each Begin fills it afresh.
    m_locators.Clear();
    FindLocatorPositions(locatorNames, m_locators);
    m_spawned = false;
    // m_reported is not cleared by Begin, which keeps the error to one line per event object
    // however often it is started.
    if (gasGeneratorProto.Get() == nullptr && !m_reported) {
        m_reported = true;
        Trace::Printf(TT_Gameplay, TL_Error, "GasAttackEvent: no GasGeneratorProto; the event never finishes");
    }
}

// Does its work in one successful tick and retries on every active tick until then. The spot list
// is local and starts empty each time, but locators drawn by an earlier attempt stay removed, so
// later attempts lean more on the area around the player.
void GasAttackEvent::Tick(SpawnManager* manager, float dt) {
    SpawnEvent::Tick(manager, dt);
    if (!Active() || m_spawned)
        return;
    const int32_t count = ScaleByPlayers(numSpigotsToSpawn, SessionPlayers());
    // A negative count is turned into zero before the conversion, as it would otherwise become a
    // huge unsigned number.
    const uint32_t wanted = count > 0 ? uint32_t(count) : 0;
    Array<vec3> spots;
    SpotsFromLocators(m_locators, spots, wanted);
    if (spots.Count() < wanted)
        SpotsAroundPlayer(spawnDistance, spots, wanted);
    // One spot is enough to go ahead, even if more were wanted. The generator stands at the first,
    // and the whole list, that first spot included, goes to StartGas.
    if (gasGeneratorProto.Get() == nullptr || spots.Count() == 0)
        return;
    Entity* generator = CreateInGame(gasGeneratorProto.Get(), spots[0], quat::Identity());
    m_generator.Set(generator);
    if (generator != nullptr)
        GetSpawnEventComponents().StartGas(*generator, spots);
    // Set even if the creation gave no entity. The handle is then empty and IsFinished answers
    // true, so the event ends and does not try again.
    m_spawned = true;
}

// The event lasts as long as its generator exists. The flag is needed because the handle is also
// empty before the spawn, which would otherwise count as finished.
bool GasAttackEvent::IsFinished(SpawnManager*) { return m_spawned && m_generator.Get() == nullptr; }

// ---- MiniWormsEvent.

const AttributeList& MiniWormsEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MiniWormsEvent, SpawnEvent>([](AttributeDeclarer<MiniWormsEvent>& d) {
        FiniteFloat(d, "SpawnDistance", &MiniWormsEvent::spawnDistance, "MiniWormsEvent")
            .SetDefault(Any::MakeFloat(75.0f))
            .SetDescription("The distance away from the players to spawn the mini-worms.");
        d.Member("NumEnemiesToSpawn", &MiniWormsEvent::numEnemiesToSpawn)
            .SetDefault(Any::Make(Range<int32_t>{4, 10}))
            .SetDescription("How many enemies to spawn.");
        d.Member("EnemyFrequency", &MiniWormsEvent::enemyFrequency)
            .SetDefault(Any::Make(Range<float>{0.2f, 0.6f}))
            .SetDescription("The length of time (in seconds) between enemy spawns.");
        d.Member("EnemyProto", &MiniWormsEvent::enemyProto).SetDescription("The name of the enemy proto.");
        d.Member("NumWaves", &MiniWormsEvent::numWaves)
            .SetDefault(Any::Make(int32_t(2)))
            .SetDescription("Number of waves of enemy spawns.");
        FiniteFloat(d, "PreBuildUpDuration", &MiniWormsEvent::preBuildUpDuration, "MiniWormsEvent")
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Amount of time to live in the pre build up state.");
        FiniteFloat(d, "BuildUpDuration", &MiniWormsEvent::buildUpDuration, "MiniWormsEvent")
            .SetDefault(Any::MakeFloat(2.0f))
            .SetDescription("Amount of time to live in the build up state.");
        FiniteFloat(d, "PauseBetweenAttacksDuration", &MiniWormsEvent::pauseBetweenAttacksDuration, "MiniWormsEvent")
            .SetDefault(Any::MakeFloat(2.0f))
            .SetDescription("Amount of time to live in the pause between attacks state.");
        d.Member("LocatorNames", &MiniWormsEvent::locatorNames).SetDescription(kLocatorHelp);
        d.Member("RumbleSoundCue", &MiniWormsEvent::rumbleSoundCue)
            .SetDescription("Sound effect to play when rumble starts.");
    });
}

// numWaves is both a setting and the counter that Tick lowers, so a copy taken from an event that
// has run gets only the waves that were left.
SpawnEvent* MiniWormsEvent::Clone() const {
    MiniWormsEvent* copy = NewClone<MiniWormsEvent>();
    if (copy == nullptr)
        return nullptr;
    CopySettingsTo(*copy);
    copy->enemyProto = enemyProto;
    copy->numEnemiesToSpawn = numEnemiesToSpawn;
    copy->spawnDistance = spawnDistance;
    copy->enemyFrequency = enemyFrequency;
    copy->locatorNames = locatorNames;
    copy->preBuildUpDuration = preBuildUpDuration;
    copy->buildUpDuration = buildUpDuration;
    copy->pauseBetweenAttacksDuration = pauseBetweenAttacksDuration;
    copy->numWaves = numWaves;
    copy->rumbleSoundCue = rumbleSoundCue;
    // Begin replaces this with kState_PreBuildUp, so a started copy still goes through the first
    // delay.
    copy->m_state = kState_BuildUp;
    return copy;
}

void MiniWormsEvent::Begin() {
    SpawnEvent::Begin();
    m_locators.Clear();
    FindLocatorPositions(locatorNames, m_locators);
    m_timer = preBuildUpDuration;
    m_state = kState_PreBuildUp;
    if (enemyProto.Get() == nullptr && !m_reported) {
        m_reported = true;
        Trace::Printf(TT_Gameplay, TL_Error, "MiniWormsEvent: no EnemyProto; the event never finishes");
    }
}

// Leaves the first delay: starts the shake and the sound, and arms the timer for the build-up.
// Both times handed to the shake derive from buildUpDuration, so it follows when that setting is
// tuned. The rumble data has zero duration and strengths.
void MiniWormsEvent::EnterBuildUp() {
    RumbleData rumble;
    rumble.duration = 0.0f;
    rumble.lowFrequencyStrength = 0.0f;
    rumble.highFrequencyStrength = 0.0f;
    rumble.priority = 0.5f;
    const CameraShakeData shake(0.3f, 15.0f, buildUpDuration + 1.0f, buildUpDuration, 1.0f, vec3(0.5f, 1.0f, 0.5f),
                                vec3(5.0f, 3.0f, 2.0f), rumble);
    ApplyCameraShake(vec3(0.0f, 0.0f, 0.0f), shake);
    m_timer = buildUpDuration;
    m_state = kState_BuildUp;
    PlaySound2D(rumbleSoundCue);
}

// Asks for a single spot, so each enemy uses up locators of its own. Only Begin refills the list,
// so it is shared by all waves: with three usable locators and eight enemies, the first three
// appear at locators and the other five around the player. On false, spot is left unchanged.
bool MiniWormsEvent::FindSpot(vec3& spot) {
    Array<vec3> spots;
    SpotsFromLocators(m_locators, spots, 1);
    if (spots.Count() == 0)
        SpotsAroundPlayer(spawnDistance, spots, 1);
    if (spots.Count() == 0)
        return false;
    spot = spots[0];
    return true;
}

// A state machine that runs one state per tick, so a state entered here first acts on the next
// active tick. Timers must drop below zero; one that lands exactly on zero waits one more tick.
// The cycle is pre build up, build up, spawning, clearing and pause, repeated for each wave.
void MiniWormsEvent::Tick(SpawnManager* manager, float dt) {
    SpawnEvent::Tick(manager, dt);
    if (!Active())
        return;
    switch (m_state) {
    case kState_PreBuildUp:
        m_timer -= dt;
        if (m_timer < 0.0f)
            EnterBuildUp();
        break;
    case kState_BuildUp:
        m_timer -= dt;
        if (m_timer < 0.0f) {
            m_remaining = ScaleByPlayers(numEnemiesToSpawn, SessionPlayers());
            // Zero, not an interval, so the first enemy is due on the next tick that has a
            // positive dt.
            m_timer = 0.0f;
            m_state = kState_Spawning;
        }
        break;
    case kState_Spawning: {
        m_timer -= dt;
        if (!(m_timer < 0.0f))
            break;
        vec3 spot;
        // On failure the timer stays below zero and the count is untouched, so the same enemy is
        // tried again next tick.
        if (!FindSpot(spot))
            break;
        // Tested after the search for a spot, so the random draws of that search are made whether
        // or not a prototype is set. Moving the test up would change the sequence of draws.
        if (enemyProto.Get() == nullptr)
            break;
        // The handle is stored even if creation gives null; such an entry counts towards the wave
        // and is dropped at once while clearing.
        m_spawned.PushBack(EntityRef());
        m_spawned.Back().Set(CreateInGame(enemyProto.Get(), spot, quat::Identity()));
        // An interval is drawn only if another enemy follows: a wave of four makes three interval
        // draws.
        if (--m_remaining > 0)
            m_timer = SimRandom().FloatInRange(enemyFrequency.min, enemyFrequency.max);
        else
            m_state = kState_Clearing;
        break;
    }
    case kState_Clearing:
        // Removes dead entries from the front and stops at the first living one. Dead entries
        // behind it wait their turn, so the list is empty only when every enemy of the wave is
        // gone.
        while (m_spawned.Count() > 0) {
            if (m_spawned[0].Get() != nullptr)
                return;
            m_spawned.RemoveAt(0);
        }
        m_state = kState_Pause;
        m_timer = pauseBetweenAttacksDuration;
        break;
    case kState_Pause:
        m_timer -= dt;
        if (m_timer < 0.0f) {
            // Counts down the setting itself. With two waves, the first pause leaves 1 and starts
            // over, and the second leaves 0 and finishes; the last wave is therefore followed by a
            // pause as well.
            if (--numWaves > 0) {
                m_state = kState_PreBuildUp;
                m_timer = preBuildUpDuration;
            } else {
                m_state = kState_Done;
            }
        }
        break;
    default:
        break;
    }
}

// ---- AirRaidEvent.

const AttributeList& AirRaidEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AirRaidEvent, SpawnEvent>([](AttributeDeclarer<AirRaidEvent>& d) {
        d.Member("NumEnemiesToSpawn", &AirRaidEvent::numEnemiesToSpawn)
            .SetDefault(Any::Make(Range<int32_t>{1, 4}))
            .SetDescription("How many enemies to spawn.");
        FiniteFloat(d, "SpawnDistance", &AirRaidEvent::spawnDistance, "AirRaidEvent")
            .SetDefault(Any::MakeFloat(75.0f))
            .SetDescription("The distance away from the players to spawn the enemies.");
        d.Member("EnemyFrequency", &AirRaidEvent::enemyFrequency)
            .SetDefault(Any::Make(Range<float>{0.5f, 1.0f}))
            .SetDescription("The length of time (in seconds) between enemy spawns.");
        FiniteFloat(d, "CoolDownTimer", &AirRaidEvent::coolDownTimer, "AirRaidEvent")
            .SetDefault(Any::MakeFloat(5.0f))
            .SetDescription("The length of time (in seconds) after all spawns before the event ends.");
        d.Member("EnemyProtos", &AirRaidEvent::enemyProtos).SetDescription("The list of enemy protos to choose from.");
    });
}

// coolDownTimer is counted down in place by Tick, so a copy takes over whatever value is left. The
// raid position, marker and counters are not copied, because Begin works them out.
SpawnEvent* AirRaidEvent::Clone() const {
    AirRaidEvent* copy = NewClone<AirRaidEvent>();
    if (copy == nullptr)
        return nullptr;
    CopySettingsTo(*copy);
    copy->numEnemiesToSpawn = numEnemiesToSpawn;
    copy->spawnDistance = spawnDistance;
    copy->enemyFrequency = enemyFrequency;
    copy->coolDownTimer = coolDownTimer;
    copy->enemyProtos = enemyProtos;
    return copy;
}

// Settles the size, pace and place of the raid once. The position is fixed here, and later
// movement of the player changes only where the enemies are aimed.
void AirRaidEvent::Begin() {
    SpawnEvent::Begin();
    const int32_t players = SessionPlayers();
    m_remaining = ScaleByPlayers(numEnemiesToSpawn, players);
    // Moves from the longest interval towards the shortest as the player scale grows. With 0.5 to
    // 1.0 seconds, a scale of 0 gives 1.0, 0.5 gives 0.75 and 1 gives 0.5.
    m_interval = enemyFrequency.max - (enemyFrequency.max - enemyFrequency.min) * PlayerScale(players);
    // Four times the initial count: a list whose entries never make a slow
    // projectile cannot spawn for ever.
    m_attemptsLeft = int32_t(std::min<int64_t>(int64_t(std::max(m_remaining, 0)) * 4, INT32_MAX));
    // Also keeps Tick from taking a random number modulo zero, since it picks a prototype only
    // while enemies remain.
    if (enemyProtos.Count() == 0)
        m_remaining = 0;

    Entity* player = TargetPlayer();
    CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr;
    if (transform == nullptr) {
        // No target player: nothing to raid; the event ends after its
        // cool-down.
        m_remaining = 0;
        return;
    }
    Box3 box;
    bool placed = false;
    if (GetSimBubbleBounds(box)) {
        const vec3 at = transform->GetAbsPosition();
        // Draws angles on a circle of radius spawnDistance until the point lies inside the
        // simulation bubble. An angle of 0 points along +z and 90 along +x, so a distance of 75 at
        // 90 degrees gives at.x + 75. The height is the player's and is tested too.
        for (int32_t i = 0; i < kMaxPositionTries && !placed; ++i) {
            const float degrees = SimRandom().FloatInRange(0.0f, 360.0f);
            const float radians = degrees * (kPi / 180.0f);
            const float s = Sin(radians);
            const float c = Cos(radians);
            const vec3 p(at.x + spawnDistance * s, at.y, at.z + spawnDistance * c);
            placed = p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
                     p.z >= box.min.z && p.z <= box.max.z;
            if (placed)
                m_position = p;
        }
        if (!placed)
            Trace::Printf(TT_Gameplay, TL_Warning, "AirRaidEvent: no raid position inside the simulation bubble");
    }
    if (!placed) {
        // A negative timer makes IsFinished true immediately, so a raid without a position skips
        // its cool-down.
        coolDownTimer = -1.0f;
        m_remaining = 0;
        return;
    }
    // Starts at the player's height, so there is a value to build on when no physics world exists.
    float ground = m_position.y;
    if (const KitPhysicsWorld* physics = KitPhysicsWorld::Game())
        physics->GetGroundHeight(m_position, &ground);
    m_position.y = ground + kRaidHeight;
    // Comes after the height is final, so that the marker sits at the raid position itself. Stop
    // needs the returned slot to clear it.
    if (OxilHud* hud = OxilHud::GetLocal())
        m_marker = hud->AddStatusSlot(m_position);
}

void AirRaidEvent::Tick(SpawnManager* manager, float dt) {
    SpawnEvent::Tick(manager, dt);
    if (!Active())
        return;
    m_spawnTimer -= dt;
    if (m_spawnTimer < 0.0f && m_remaining > 0) {
        // m_spawnTimer starts at zero, so the first enemy comes on the first active tick with a
        // positive dt. Restarting before the pick makes a failed attempt wait a full interval too.
        m_spawnTimer = m_interval;
        const uint32_t pick = SimRandom().Next() % uint32_t(enemyProtos.Count());
        RTTIPrototype* prototype = enemyProtos[pick].Get();
        if (prototype != nullptr) {
            const float dx = SimRandom().FloatInRange(-kRaidScatter, kRaidScatter);
            const float dz = SimRandom().FloatInRange(-kRaidScatter, kRaidScatter);
            const vec3 at(m_position.x + dx, m_position.y, m_position.z + dz);
            Entity* enemy = CreateInGame(prototype, at, quat::Identity());
            Entity* player = TargetPlayer();
            CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr;
            const vec3 aim = transform != nullptr ? transform->GetAbsPosition() : m_position;
            // Only an enemy that accepted its target counts. One without the component leaves
            // m_remaining as it was and costs an attempt below.
            if (enemy != nullptr && GetSpawnEventComponents().SetTarget(*enemy, aim, 1.0f))
                --m_remaining;
        }
        // The last successful spawn brings m_remaining to zero and skips this, so a raid that
        // completes never reports the error. If one enemy is wanted and nothing works, the fourth
        // attempt ends the raid.
        if (m_remaining > 0 && --m_attemptsLeft <= 0) {
            m_remaining = 0;
            Trace::Printf(TT_Gameplay, TL_Error, "AirRaidEvent: EnemyProtos make no slow projectiles; the raid ends");
        }
    }
    // Runs in the same tick as the last spawn, so that tick's dt already counts towards the
    // cool-down.
    if (m_remaining == 0)
        coolDownTimer -= dt;
}

void AirRaidEvent::Stop() {
    SpawnEvent::Stop();
    // Slot 0 is valid, so only negative values mean no marker. Resetting it below lets a second
    // Stop pass without clearing a slot that may since have been given to something else.
    if (m_marker < 0)
        return;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->ClearStatusSlot(m_marker);
    m_marker = -1;
}

// ---- MineMissileEvent.

const AttributeList& MissileConfig::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MissileConfig, Object>([](AttributeDeclarer<MissileConfig>& d) {
        d.Member("SpawnLocator", &MissileConfig::spawnLocator)
            .SetDescription("The locator from which missile can launch.");
        d.Member("TargetLocator", &MissileConfig::targetLocator)
            .SetDescription("The locator to which missile will fly.");
    });
}

const AttributeList& MineMissileEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MineMissileEvent, SpawnEvent>([](AttributeDeclarer<MineMissileEvent>& d) {
        d.Member("MissileConfigs", &MineMissileEvent::missileConfigs)
            .SetDescription("The configuration for this missile.");
        d.Member("ProjectileName", &MineMissileEvent::projectileName)
            .SetDescription("The prototype to use for the missile.");
        d.Member("LaunchSound", &MineMissileEvent::launchSound).SetDescription("The sound to play for missile launch.");
    });
}

SpawnEvent* MineMissileEvent::Clone() const {
    MineMissileEvent* copy = NewClone<MineMissileEvent>();
    if (copy == nullptr)
        return nullptr;
    CopySettingsTo(*copy);
    copy->missileConfigs = missileConfigs;
    copy->projectileName = projectileName;
    copy->launchSound = launchSound;
    return copy;
}

void MineMissileEvent::Begin() {
    SpawnEvent::Begin();
    m_countdown = kLaunchTicks;
}

// Launches from the next configuration in turn. The turn is kept in the manager, so successive
// events carry on through the list and do not all begin at the first entry.
void MineMissileEvent::Launch(SpawnManager* manager) {
    const uint32_t count = uint32_t(missileConfigs.Count());
    if (count == 0 || manager == nullptr)
        return;
    // An index left by an event with more configurations is brought into
    // this event's range.
    const uint32_t index = manager->missileIndex % count;
    // Advanced before the locators are checked, so an entry that cannot launch does not hold up
    // the ones after it. With three entries, a stored 5 selects entry 2 and leaves 0 for the next
    // launch.
    manager->missileIndex = (index + 1) % count;
    const MissileConfig& config = missileConfigs[index];
    Entity* from = FindNamedEntity(config.spawnLocator);
    Entity* to = FindNamedEntity(config.targetLocator);
    CoTransform* transform = from != nullptr ? from->GetCoTransform() : nullptr;
    // The target only has to exist, whereas the start also needs a transform to supply position
    // and orientation.
    if (transform == nullptr || to == nullptr || projectileName.Get() == nullptr)
        return;
    const vec3 at = transform->GetAbsPosition();
    Entity* missile = CreateInGame(projectileName.Get(), at, transform->GetAbsOrientation());
    if (AudioManager* audio = AudioManager::Get())
        audio->PlaySound3D(at, launchSound);
    if (missile != nullptr)
        GetSpawnEventComponents().SetTargetEntity(*missile, *to);
}

// Tries to launch once, on the first active tick, and does not repeat a failed launch. That tick
// already lowers the countdown from 240 to 239, so it drops below zero on the 241st active tick.
void MineMissileEvent::Tick(SpawnManager* manager, float dt) {
    SpawnEvent::Tick(manager, dt);
    if (!Active())
        return;
    if (!m_launched)
        Launch(manager);
    --m_countdown;
    m_launched = true;
}

// ---- FlavorEvent.

const AttributeList& FlavorEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlavorEvent, SpawnEvent>([](AttributeDeclarer<FlavorEvent>& d) {
        d.Member("Prototype", &FlavorEvent::prototype).SetDescription("The name of the proto to spawn.");
        d.Member("SpawnDistance", &FlavorEvent::spawnDistance)
            .SetDefault(Any::MakeFloat(-1.0f))
            .SetDescription(
                "The distance down the path from the players to spawn the proto.  A value of < 0 will spawn at "
                "player's position.");
    });
}

SpawnEvent* FlavorEvent::Clone() const {
    FlavorEvent* copy = NewClone<FlavorEvent>();
    if (copy == nullptr)
        return nullptr;
    CopySettingsTo(*copy);
    copy->prototype = prototype;
    copy->spawnDistance = spawnDistance;
    return copy;
}

// Keeps no progress of its own and does not override IsFinished, so when it ends is left to
// SpawnEvent. Without a prototype only the base class's work is done.
void FlavorEvent::Tick(SpawnManager* manager, float dt) {
    SpawnEvent::Tick(manager, dt);
    if (Active() && prototype.Get() != nullptr)
        CreateInGame(prototype.Get(), vec3(0.0f, 0.0f, 0.0f), quat::Identity());
}

}  // namespace Yx
