// The polled notification kinds: entity on screen, health level, camera
// path task, prototype near prototype, time of day, entity pathable to
// point, wave complete and wave beginning.
#include "game/rules/game_rules.h"
#include "game/rules/notification_kinds.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/vantor_rules.h"
#include "navigation/co_navigation.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/path_request_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "render/scene/co_render_mesh.h"
#include "world/climate/climate_manager.h"

namespace Yx {

// These notifications ask the world about their condition in each Poll and call Fire when it
// holds; Notify then passes the result to the script. They resolve their entities anew each time,
// and what a missing object means differs by kind: some keep waiting, while the health and wave
// kinds fire. Two kinds also hold something outside themselves, a script camera and a path
// request, which their destructors give back. The wave beginning kind can report wave after wave,
// calling the script from Poll without going through Fire.
YX_RTTI_DEFINE_ABSTRACT(EntityOnScreenNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(EntityHealthLevelReachedNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(CameraPathTaskNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(PrototypeNearPrototypeNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(TimeOfDayNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(EntityPathableToPointNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(WaveCompleteNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(WaveBeginningNotification, MissionNotification)

namespace {

// The entity's world position; false without a transform.
bool WorldPosition(const Entity& entity, vec3& out) {
    CoTransform* transform = entity.GetCoTransform();
    if (transform == nullptr)
        return false;
    out = transform->GetAbsPosition();
    return true;
}

// The spawn manager of the current rules when they are the mission rules.
SpawnManager* MissionSpawnManager() {
    VantorRules* rules = GetVantorRules();
    return rules != nullptr ? &rules->GetSpawnManager() : nullptr;
}

// Lexicographic a <= b over (hour, minute, seconds).
bool ClockNotAfter(const TimeOfDayNotification::Clock& a, const TimeOfDayNotification::Clock& b) {
    // The first field that differs decides and the later ones are not looked at: 9:30:00 against
    // 9:05:59 is settled by the minutes and gives false. Equal times give true, which lets
    // TimeOfDayNotification count an exact hit at either end.
    if (a.hour != b.hour)
        return a.hour < b.hour;
    if (a.minute != b.minute)
        return a.minute < b.minute;
    return a.seconds <= b.seconds;
}

// The climate clock; false without the climate manager.
bool WorldClock(TimeOfDayNotification::Clock& out) {
    const ClimateManager* climate = ClimateManager::Get();
    if (climate == nullptr)
        return false;
    const TimeOfDay& clock = climate->GetTimeOfDay();
    out = TimeOfDayNotification::Clock{clock.hours, clock.minutes, clock.seconds};
    return true;
}

}  // namespace

// ---- Entity on screen.

EntityOnScreenNotification::EntityOnScreenNotification(Mission* mission, Entity& target, Entity& viewer,
                                                       float maxDistance)
    : MissionNotification(mission), m_target(&target), m_viewer(&viewer), m_maxDistance(maxDistance) {}

Name EntityOnScreenNotification::GetDescription() const { return Name::Intern("NotifyOnEntityOnScreen"); }

void EntityOnScreenNotification::Poll(float) {
    Entity* target = m_target.Get();
    Entity* viewer = m_viewer.Get();
    // The target needs a render mesh to count as visible. If either entity is gone the poll just
    // returns, so the notification waits on and does not report a failure.
    if (target == nullptr || viewer == nullptr || CoRenderMesh::Of(target) == nullptr)
        return;
    vec3 t;
    vec3 w;
    // A maximum of zero or less means no distance limit. The limit is also passed over when one of
    // the two has no transform, and the camera test alone decides.
    if (m_maxDistance > 0.0f && WorldPosition(*target, t) && WorldPosition(*viewer, w)) {
        const float dx = t.x - w.x;
        const float dz = t.z - w.z;
        // Distance is taken over x and z, so a difference in y does not count. With a limit of 10,
        // dx 6 and dz 8 give 100 > 100, which is false: a target exactly at the limit still
        // passes.
        if (dx * dx + dz * dz > m_maxDistance * m_maxDistance)
            return;
    }
    if (GetRulesPlayerSeams().IsEntityInActiveCameraView(*viewer, *target))
        Fire();
}

void EntityOnScreenNotification::Notify() {
    CallScript("ese", "OnEntityOnScreen", static_cast<const RTTIObject*>(m_target.Get()));
}

// ---- Health level.

EntityHealthLevelReachedNotification::EntityHealthLevelReachedNotification(Mission* mission, Entity& entity,
                                                                           float level)
    : MissionNotification(mission), m_entity(&entity), m_level(level) {}

Name EntityHealthLevelReachedNotification::GetDescription() const { return Name::Intern("NotifyOnEntityHealthLevel"); }

// Fires on everything but a damageable at or above the level, a missing
// entity or damageable included.
void EntityHealthLevelReachedNotification::Poll(float) {
    const Entity* entity = m_entity.Get();
    const RulesDamageable& damageable = GetRulesDamageable();
    if (entity != nullptr && damageable.HasDamageable(*entity)) {
        const float maximum = damageable.GetMaxHealth(*entity);
        // Health is judged as a share of the maximum. A maximum of zero or less gives 0 instead of
        // a division by zero, so a positive level then counts as reached.
        const float fraction = maximum > 0.0f ? damageable.GetHealth(*entity) / maximum : 0.0f;
        // With level 0.5, health 40 of 80 gives 0.5 and waits, while 39 of 80 gives 0.4875 and
        // fires: the share has to fall below the level, not just touch it.
        if (m_level <= fraction)
            return;
    }
    Fire();
}

void EntityHealthLevelReachedNotification::Notify() {
    // Read before Reset so the script still gets the entity. It is null when the notification
    // fired because the entity was missing.
    const Entity* entity = m_entity.Get();
    m_entity.Reset();
    CallScript("esef", "OnEntityHealthLevelReached", static_cast<const RTTIObject*>(entity), double(m_level));
}

// ---- Camera path task.

CameraPathTaskNotification::CameraPathTaskNotification(Mission* mission, Entity& player, const RsRefBase& path)
    : MissionNotification(mission), m_player(&player), m_path(path) {
    // Remembers whether the path really started. If it did not, Poll does not fire, and neither
    // Notify nor the destructor ends a script camera this object did not begin.
    m_started = GetRulesPlayerSeams().StartScriptCameraPath(player, path);
}

CameraPathTaskNotification::~CameraPathTaskNotification() {
    const Entity* player = m_player.Get();
    // For a notification removed while its path is still running: the player gets the normal view
    // back. After Notify m_started is false and nothing is ended here.
    if (m_started && player != nullptr)
        GetRulesPlayerSeams().EndScriptCamera(*player);
}

Name CameraPathTaskNotification::GetDescription() const { return Name::Intern("NotifyOnCameraPathDone"); }

void CameraPathTaskNotification::Poll(float) {
    const Entity* player = m_player.Get();
    if (m_started && player != nullptr && GetRulesPlayerSeams().IsScriptCameraPathDone(*player))
        Fire();
}

// No script call: the view goes back, nothing else.
void CameraPathTaskNotification::Notify() {
    const Entity* player = m_player.Get();
    if (m_started && player != nullptr)
        GetRulesPlayerSeams().EndScriptCamera(*player);
    // Cleared so that the destructor does not call EndScriptCamera a second time.
    m_started = false;
}

// ---- Prototype near prototype.

PrototypeNearPrototypeNotification::PrototypeNearPrototypeNotification(Mission* mission, int32_t teamA,
                                                                       const Name& typeA, int32_t teamB,
                                                                       const Name& typeB, float distance,
                                                                       bool requireHovering)
    : MissionNotification(mission),
      m_teamA(teamA),
      m_typeA(typeA),
      m_teamB(teamB),
      m_typeB(typeB),
      m_distance(distance),
      m_requireHovering(requireHovering) {}

Name PrototypeNearPrototypeNotification::GetDescription() const {
    return Name::Intern("PrototypeNearPrototypeNotification");
}

void PrototypeNearPrototypeNotification::Poll(float) {
    // Both types are required. An empty name would match no entity anyway, so the search is
    // spared.
    if (m_typeA.IsEmpty() || m_typeB.IsEmpty())
        return;
    const GameRules* rules = GameRules::Current();
    // GetTeamList answers null outside 0-12: such a team never matches.
    m_entityA.Set(rules != nullptr ? FirstEntityOfType(rules->GetTeamList(m_teamA), m_typeA) : nullptr);
    // Both sides are looked up again in each poll, and just the first match in each team's list is
    // compared. A second entity of the type standing closer is not considered while the first one
    // is found.
    m_entityB.Set(rules != nullptr ? FirstEntityOfType(rules->GetTeamList(m_teamB), m_typeB) : nullptr);
    const Entity* a = m_entityA.Get();
    const Entity* b = m_entityB.Get();
    if (a == nullptr || b == nullptr)
        return;
    const RulesDamageable& damageable = GetRulesDamageable();
    // Both have to carry a damageable and be alive. A dead first match ends the poll; the search
    // does not go on to the next entity of that type.
    for (const Entity* entity : {a, b}) {
        if (!damageable.HasDamageable(*entity) || damageable.IsDead(*entity))
            return;
    }
    vec3 pa;
    vec3 pb;
    if (!WorldPosition(*a, pa) || !WorldPosition(*b, pb))
        return;
    const vec3 d = pa - pb;
    // Unlike the on-screen test this one includes y, and the limit itself is outside: with
    // m_distance 5 and a difference of (3, 0, 4), 25 > 25 is false and the pair is not near.
    if (!(m_distance * m_distance > d.x * d.x + d.y * d.y + d.z * d.z))
        return;
    // The hovering demand applies to the entity of typeA alone. Without a physics character it
    // cannot be met.
    if (m_requireHovering) {
        const CoPhysicsCharacter* character = CoPhysicsCharacter::Of(a);
        if (character == nullptr || !character->IsHovering())
            return;
    }
    Fire();
}

void PrototypeNearPrototypeNotification::Notify() {
    // The references still hold the pair set by the poll that fired, so the script hears which two
    // entities met.
    CallScript("esee", "OnPrototypeNearPrototype", static_cast<const RTTIObject*>(m_entityA.Get()),
               static_cast<const RTTIObject*>(m_entityB.Get()));
}

// ---- Time of day.

TimeOfDayNotification::TimeOfDayNotification(Mission* mission, uint32_t hour, uint32_t minute)
    : MissionNotification(mission) {
    const ClockTime target = ClockAddSeconds(minute, hour, 0.0f);
    m_target = Clock{target.hours, target.minutes, 0.0f};
    // Starting from the present time keeps a target that has already passed from firing on the
    // first poll: made at 14:00 for 9:00, m_last is after the target and the test fails.
    WorldClock(m_last);
}

Name TimeOfDayNotification::GetDescription() const { return Name::Intern("NotifyOnTimeOfDay"); }

void TimeOfDayNotification::Poll(float) {
    Clock now;
    if (!WorldClock(now))
        return;
    // Fires when the target lies between the last reading and this one, both ends included, so the
    // clock need not be seen at the exact moment. Last 8:59:58, target 9:00:00 and now 9:00:01
    // fires, and so does a jump from 8:00 to 12:00.
    if (ClockNotAfter(m_last, m_target) && ClockNotAfter(m_target, now)) {
        Fire();
        return;
    }
    // Moved on only after a failed test, so each poll checks the stretch since the previous
    // reading and leaves no gap between them.
    m_last = now;
}

// Of the target time only the hour is passed on; the minute is not among the arguments.
void TimeOfDayNotification::Notify() { CallScript("esi", "OnTimeOfDay", int(m_target.hour)); }

// ---- Entity pathable to point.

EntityPathableToPointNotification::EntityPathableToPointNotification(Mission* mission, Entity& entity,
                                                                     const vec3& goal)
    : MissionNotification(mission), m_entity(&entity), m_goal(goal) {
    vec3 start(0.0f, 0.0f, 0.0f);
    // The result is not checked: without a transform start keeps the value set above and the path
    // is asked for from the origin.
    WorldPosition(entity, start);
    const CoNavigation* navigation = entity.GetComponent<CoNavigation>();
    // An entity with navigation supplies its own cost modifier, so the search uses that entity's
    // costs; others get a plain one built here. Both are on the heap, and an accepted request
    // takes over ownership.
    HLGCostModifier* costs = navigation != nullptr ? navigation->CreateHighLevelCostModifier()
                                                   : new HLGCostModifier(false, 0.0f, -1.0f);
    m_request = PathRequestManager::RequestHighLevelPath(costs, this, start, goal);
    // A refused request leaves the modifier with its maker.
    if (m_request < 0)
        delete costs;
}

EntityPathableToPointNotification::~EntityPathableToPointNotification() {
    WriteGameSyncTraceLine("Aborting paths from EntityPathableToPointNotification");
    // The manager was given this object as the receiver of the result. Aborting here keeps it from
    // calling OnHLGResult on a destroyed object.
    PathRequestManager::AbortPaths(this);
}

Name EntityPathableToPointNotification::GetDescription() const {
    return Name::Intern("NotifyOnEntityPathableToPoint");
}

void EntityPathableToPointNotification::OnHLGResult(const HLGResult& result) {
    // Only records the answer. Firing is left to the next Poll, so the script is not called from
    // inside the path manager's callback.
    m_done = true;
    m_reachable = result.success;
}

void EntityPathableToPointNotification::Poll(float) {
    // Waits for an answer of either kind. A failed search fires as well, and m_reachable tells the
    // script which it was.
    if (m_done)
        Fire();
}

void EntityPathableToPointNotification::Notify() {
    CallScript("eseb", "OnEntityPathableToPoint", static_cast<const RTTIObject*>(m_entity.Get()), int(m_reachable));
}

// ---- Wave complete.

WaveCompleteNotification::WaveCompleteNotification(Mission* mission, int32_t wave)
    : MissionNotification(mission), m_wave(wave) {}

Name WaveCompleteNotification::GetDescription() const { return Name::Intern("NotifyOnWaveComplete"); }

void WaveCompleteNotification::Poll(float) {
    const SpawnManager* spawns = MissionSpawnManager();
    // The wave is complete once the manager has moved past it: for m_wave 3 it waits while
    // currentWave is 3 or less and fires at 4. Without mission rules there is no manager, and it
    // fires at once instead of waiting for ever.
    if (spawns != nullptr && spawns->currentWave <= m_wave)
        return;
    Fire();
}

void WaveCompleteNotification::Notify() { CallScript("esi", "OnWaveComplete", int(m_wave)); }

// ---- Wave beginning.

WaveBeginningNotification::WaveBeginningNotification(Mission* mission, int32_t wave)
    : MissionNotification(mission), m_wave(wave) {}

Name WaveBeginningNotification::GetDescription() const { return Name::Intern("NotifyOnWaveBeginning"); }

void WaveBeginningNotification::Poll(float) {
    const SpawnManager* spawns = MissionSpawnManager();
    if (spawns == nullptr) {
        Fire();
        return;
    }
    // A wave counts as beginning while the manager is in its start state with stateTimer under
    // 1.0. That window can span several polls, which is why the repeating case below needs
    // m_lastReported.
    const bool starting = spawns->state == SpawnManager::kState_WaveStart && spawns->stateTimer < 1.0f;
    // Zero or more names a single wave: it fires for that one and is done. A negative value asks
    // to hear about each wave and stays in place after a report.
    if (m_wave >= 0) {
        if (starting && spawns->currentWave == m_wave)
            Fire();
        return;
    }
    if (!starting || spawns->currentWave == m_lastReported)
        return;
    // Noted before the script guard is asked, so a wave whose call was held back counts as
    // reported too and is not tried again in the next poll.
    m_lastReported = spawns->currentWave;
    // Reported without retiring, under the same guard as Fire: a completed
    // mission, or one that no longer holds the notification, hears nothing.
    if (MayCallScript()) {
        Mission::BusyScope busy(*GetMission());
        CallScript("esi", "OnWaveBeginning", int(m_lastReported));
    }
}

// Reached through Fire, that is for a named wave or when there is no spawn manager. In the second
// case m_wave can be negative, and the script is handed that number as it stands.
void WaveBeginningNotification::Notify() { CallScript("esi", "OnWaveBeginning", int(m_wave)); }

}  // namespace Yx
