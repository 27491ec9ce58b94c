#include "missionrun/pilot.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/math_util.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_physics.h"
#include "game/components/co_resource.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "physics/world/kit_physics_world.h"
#include "sim/game_enums.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_message.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx::missionrun {

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
// The arm weapons fire while the enemy is this near the reticle (radians)
// and within this share of the weapons' range.
constexpr float kFireCone = 6.0f * kDegrees;
// The patrol turns to its next waypoint within this many world units.
constexpr float kWaypointReach = 12.0f;
// Ticks the patrol spends on each leg before it heads for the next.
constexpr uint32_t kLegTicks = 450;
// While nothing hostile is in sight the pilot holds the attract button
// when a pickup lies within this many world units (the attraction's
// reach when held).
constexpr float kAttractReach = 25.0f;
constexpr int32_t kAttractButton = kButton_RightShoulder;
// The weapon groups the pilot fires: the first of a group's three mounts
// and the pad button that fires them. The right shoulder's button also
// attracts resources while held, which lets no weapon fire, so that group
// is fired by a press of one tick. The left shoulder's button aims the
// emplacement throw and fires nothing here.
struct FireGroup {
    int32_t firstSlot;
    int32_t button;
    bool tapped;
};
constexpr FireGroup kFireGroups[] = {{kSLOT_LeftArm1, kButton_LeftTrigger, false},
                                     {kSLOT_RightArm1, kButton_RightTrigger, false},
                                     {kSLOT_RightShoulder1, kButton_RightShoulder, true}};
// The reload button, the emplacement throw's
// button and the d-pad button that selects the "up" emplacement slot.
constexpr int32_t kReloadButton = kButton_X;
constexpr int32_t kThrowButton = kButton_LeftShoulder;
constexpr int32_t kSelectButton = kButton_DPadUp;

vec3 Flat(const vec3& v) {
    vec3 flat(v.x, 0.0f, v.z);
    flat.Normalize();
    return flat;
}

vec3 PositionOf(const Entity* entity) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

int8_t StickValue(float value) { return int8_t(std::clamp(value, -1.0f, 1.0f) * 127.0f); }

// The signed angle (radians) from direction to target about the vertical
// axis, positive towards the camera's local +x; both flat.
float SignedYaw(const vec3& forward, const vec3& side, const vec3& target) {
    return Atan2(vec3::Dot(target, side), vec3::Dot(target, forward));
}

// What one player's pilot reads of the Game world: its mech and where its
// weapons aim (through the player's Game-world camera, which every peer
// moves alike from the heartbeats), which is where it looks (the mech's
// facing before any aim). Nothing of this machine's presentation, so that
// every peer decides alike.
struct PlayerView {
    Entity* mech = nullptr;
    CoControllerSlavePlayer* controller = nullptr;
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 eye{0.0f, 0.0f, 0.0f};
    // The direction looked along now.
    vec3 look{0.0f, 0.0f, 1.0f};
    // Where the weapons aim now.
    vec3 aim{0.0f, 0.0f, 1.0f};
};

bool ViewOf(int32_t player, PlayerView& view) {
    GameRules* rules = GameRules::Current();
    view.mech = rules != nullptr ? rules->GetPlayerEntity(player) : nullptr;
    view.controller = CoControllerSlavePlayer::Of(view.mech);
    const CoDamageable* damageable = CoDamageable::Of(view.mech);
    if (view.controller == nullptr || view.mech->GetCoTransform() == nullptr ||
        (damageable != nullptr && damageable->dead))
        return false;
    view.position = PositionOf(view.mech);
    view.eye = view.position + vec3(0.0f, Pilot::kEyeHeight, 0.0f);
    view.aim = view.controller->aimDirection;
    view.look = Flat(quat::Rotate(vec3(0.0f, 0.0f, 1.0f), view.mech->GetCoTransform()->GetAbsOrientation()));
    if (view.aim.LengthSquared() > 1e-6f)
        view.look = Flat(view.aim);
    return true;
}

// The nearest living enemy within sight range whose heart the eye sees (no
// other body on the line), or null. Rays go out nearest first and stop at
// the first enemy seen: a horde would otherwise cost a ray for each. Of
// enemies equally near, the first in the team's list wins.
Entity* NearestVisibleEnemy(const PlayerView& view, vec3& heart) {
    GameRules* rules = GameRules::Current();
    const TeamEntityList* hostile = rules != nullptr ? rules->GetTeamList(kTEAM_Hostile) : nullptr;
    if (hostile == nullptr)
        return nullptr;
    struct Candidate {
        float distance;
        Entity* enemy;
        vec3 heart;
    };
    std::vector<Candidate> candidates;
    for (Entity* enemy : hostile->Entities()) {
        const CoDamageable* damageable = CoDamageable::Of(enemy);
        if (damageable == nullptr || damageable->dead)
            continue;
        const vec3 at = damageable->GetHeartPosition();
        const float distance = (at - view.position).LengthSquared();
        if (distance < Pilot::kSightRange * Pilot::kSightRange)
            candidates.push_back(Candidate{distance, enemy, at});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (const Candidate& candidate : candidates) {
        RayHit hit;
        const int32_t hits = GetCombatPhysics().CastRay(view.eye, candidate.heart, &hit, 1,
                                                        CoControllerSlavePlayer::kAimRayQuery, view.mech);
        if (hits > 0 && hit.entity.Peek() != candidate.enemy)
            continue;
        heart = candidate.heart;
        return candidate.enemy;
    }
    return nullptr;
}

// Whether a pickup nobody has collected lies within reach of the mech,
// horizontally (pickups lie in the open: a player sees them).
bool PickupWithin(const PlayerView& view, float reach) {
    const SimWorld* game = SimulationManager::GameWorld();
    if (game == nullptr)
        return false;
    // Pickups keep no list of their own: they are among the components
    // the world does not list by type.
    for (const Component* component : game->UncachedComponents()) {
        const auto* resource = dynamic_cast<const CoResource*>(component);
        const Entity* entity = resource != nullptr ? resource->GetEntity() : nullptr;
        if (entity == nullptr || entity->IsDestroyed() || resource->IsCollected())
            continue;
        vec3 to = PositionOf(entity) - view.position;
        to.y = 0.0f;
        if (to.LengthSquared() < reach * reach)
            return true;
    }
    return false;
}

// The weapons of group on the mech, in slot order.
template <typename Visit>
void ForGroupWeapons(Entity& mech, const FireGroup& group, Visit visit) {
    PlayerMechSeams& seams = GetPlayerMechSeams();
    for (int32_t slot = group.firstSlot; slot < group.firstSlot + 3; ++slot) {
        Entity* weapon = seams.SlotEntity(mech, slot);
        if (weapon != nullptr && seams.HasWeapon(*weapon) && CoWeapon::Of(weapon) != nullptr)
            visit(slot, *CoWeapon::Of(weapon));
    }
}

// The waypoints of the patrol: the headquarters, then each spawn position.
std::vector<vec3> PatrolWaypoints() {
    std::vector<vec3> points;
    auto* rules = dynamic_cast<VantorRules*>(GameRules::Current());
    if (rules == nullptr)
        return points;
    const SpawnManager& spawns = rules->GetSpawnManager();
    for (const SpawnManager::DefenseTarget& target : spawns.defenseTargets)
        if (const Entity* entity = target.entity.Peek())
            points.push_back(PositionOf(entity));
    for (const SpawnManager::SpawnPosition& position : spawns.spawnPositions)
        if (const Entity* marker = position.marker.Peek())
            points.push_back(PositionOf(marker));
    return points;
}

// The clip a weapon's prototype gives it (its twin's; the simulated
// weapon's own is unlimited), else the weapon's default.
int32_t PrototypeClip(const CoWeapon& weapon) {
    const Entity* entity = weapon.GetEntity();
    const auto* prototype =
        entity != nullptr ? dynamic_cast<const Prototype*>(FindPrototype(entity->GetPrototypeName())) : nullptr;
    const PrototypeComponent* component =
        prototype != nullptr ? prototype->FindComponent(CoWeapon::StaticType()) : nullptr;
    const PrototypeValue* value =
        component != nullptr ? component->FindValue(Name::Intern("NumberOfRoundsInClip")) : nullptr;
    if (value != nullptr) {
        char* end = nullptr;
        const long clip = std::strtol(value->text.CStr(), &end, 10);
        if (end != value->text.CStr() && *end == '\0' && clip > 0 && clip <= CoWeapon::kUnlimitedClip)
            return int32_t(clip);
    }
    return CoWeapon().numberOfRoundsInClip;
}

}  // namespace

bool PilotByName(const std::string& name, PilotKind& kind) {
    static constexpr struct {
        const char* name;
        PilotKind kind;
    } kKinds[] = {{"none", PilotKind::kNone},
                  {"idle", PilotKind::kIdle},
                  {"turret", PilotKind::kTurret},
                  {"patrol", PilotKind::kPatrol}};
    for (const auto& entry : kKinds)
        if (name == entry.name) {
            kind = entry.kind;
            return true;
        }
    return false;
}

const char* PilotName(PilotKind kind) {
    switch (kind) {
        case PilotKind::kIdle: return "idle";
        case PilotKind::kTurret: return "turret";
        case PilotKind::kPatrol: return "patrol";
        default: return "none";
    }
}

const char* PilotNames() { return "idle|turret|patrol"; }

const Pilot::Move& Pilot::MoveFor(int32_t player, uint32_t tick) {
    const auto key = std::make_pair(player, tick);
    auto found = m_moves.find(key);
    if (found != m_moves.end())
        return found->second;
    static const Move kNeutral;
    if (player < 0)
        return kNeutral;
    // Every player's move for the tick from one state, before any is kept:
    // the local player's pad and the stand-in peers' heartbeats are asked
    // for at different moments of a frame, so deciding each at its own ask
    // would make a player's move depend on which player is local.
    GameRules* rules = GameRules::Current();
    const int32_t players = std::max(rules != nullptr ? int32_t(rules->PlayerCount()) : 0, player + 1);
    std::vector<Move> moves;
    moves.reserve(size_t(players));
    for (int32_t each = 0; each < players; ++each)
        moves.push_back(Decide(each, tick));
    for (int32_t each = 0; each < players; ++each)
        m_moves.emplace(std::make_pair(each, tick), moves[size_t(each)]);
    return m_moves.at(key);
}

const InputState& Pilot::PadFor(int32_t player, uint32_t tick) { return MoveFor(player, tick).pad; }

bool Pilot::CameraFor(int32_t player, uint32_t tick, vec3& position, quat& orientation) {
    const Move& move = MoveFor(player, tick);
    if (!move.camera)
        return false;
    position = move.eye;
    orientation = move.orientation;
    return true;
}

Pilot::Move Pilot::Decide(int32_t player, uint32_t tick) const {
    Move move;
    InputState& pad = move.pad;
    PlayerView view;
    if (m_kind == PilotKind::kNone || m_kind == PilotKind::kIdle || tick < kWarmUp || !ViewOf(player, view))
        return move;

    // Where to look: the nearest enemy in sight, else along the way.
    vec3 heart;
    const Entity* enemy = NearestVisibleEnemy(view, heart);
    vec3 walk(0.0f, 0.0f, 0.0f);
    if (m_kind == PilotKind::kPatrol) {
        const std::vector<vec3> waypoints = PatrolWaypoints();
        if (!waypoints.empty()) {
            // Leg by leg, each for a fixed time; near its waypoint a leg
            // stands and fights.
            const vec3 goal = waypoints[(tick / kLegTicks) % waypoints.size()];
            vec3 to = goal - view.position;
            to.y = 0.0f;
            if (to.LengthSquared() > kWaypointReach * kWaypointReach)
                walk = Flat(to);
        }
    }
    vec3 look = enemy != nullptr ? heart - view.eye : (walk.LengthSquared() > 0.0f ? walk : view.look);
    if (look.LengthSquared() < 1e-6f)
        look = view.look;
    look.Normalize();
    const vec3 lookFlat = Flat(look);

    // The player's camera looks from above the mech along look: it travels
    // with the pad in the heartbeat, as a player's chase camera does, and
    // the weapons aim through it. The move stick walks relative to it (the
    // stick's y along the camera's +z, its x along its -x, levelled).
    move.camera = true;
    move.eye = view.position + vec3(0.0f, kEyeHeight, 0.0f);
    move.orientation = quat::LookRotation(look * -1.0f, vec3(0.0f, 1.0f, 0.0f));
    const vec3 forward = Flat(quat::Rotate(vec3(0.0f, 0.0f, 1.0f), move.orientation));
    const vec3 side = Flat(quat::Rotate(vec3(1.0f, 0.0f, 0.0f), move.orientation));
    pad.stick[kStick_Left][0] = StickValue(-vec3::Dot(walk, side));
    pad.stick[kStick_Left][1] = StickValue(vec3::Dot(walk, forward));

    // Fire each group that reaches the enemy under the reticle (a tapped
    // group when one of its weapons is ready and its button was up the tick
    // before); reload an empty clip, or a spent one while nothing is in
    // sight.
    const vec3 aimFlat = Flat(view.aim);
    const float aimError = enemy != nullptr ? SignedYaw(aimFlat, vec3(aimFlat.z, 0.0f, -aimFlat.x), lookFlat) : 1.0f;
    const bool onTarget = enemy != nullptr && aimError < kFireCone && aimError > -kFireCone;
    const float enemyDistance = (heart - view.position).LengthSquared();
    const auto before = m_moves.find(std::make_pair(player, tick - 1));
    bool reload = false;
    for (const FireGroup& group : kFireGroups) {
        bool reaches = false;
        bool ready = false;
        ForGroupWeapons(*view.mech, group, [&](int32_t, CoWeapon& weapon) {
            const int32_t clip = weapon.numberOfRoundsInClip;
            if (!weapon.IsReloading() && clip > 0 &&
                (weapon.RoundsLeft() == 0 || (enemy == nullptr && weapon.RoundsLeft() < clip)))
                reload = true;
            reaches = reaches || enemyDistance < weapon.range * weapon.range;
            ready = ready || weapon.IsReadyToFire();
        });
        const bool wasDown = before != m_moves.end() && before->second.pad.buttons[group.button] != 0;
        if (onTarget && reaches && (!group.tapped || (ready && !wasDown)))
            pad.buttons[group.button] = 255;
    }
    if (reload)
        pad.buttons[kReloadButton] = 1;
    // With nothing to fight, pull in the pickups around.
    if (enemy == nullptr && PickupWithin(view, kAttractReach))
        pad.buttons[kAttractButton] = 255;

    // One emplacement early on: select the slot, aim the throw, let go.
    if (m_kind == PilotKind::kTurret || m_kind == PilotKind::kPatrol) {
        if (tick == kPlaceAt || tick == kPlaceAt + 1)
            pad.buttons[kSelectButton] = 1;
        if (tick >= kPlaceAt + 2 && tick < kPlaceAt + kPlaceAim)
            pad.buttons[kThrowButton] = 1;
    }

    return move;
}

void Pilot::SendWeaponOperations(int32_t player, uint32_t tick, DeterministicGateway& gateway) {
    PlayerView view;
    if (m_kind == PilotKind::kNone || m_kind == PilotKind::kIdle || tick == 0 || !ViewOf(player, view))
        return;
    // The peer's weapons' twins act on its pad at once, while the Game
    // world here has run only up to tick - lead: a shot sent for tick k is
    // fired in tick k + 1, so one sent for the last tick run or later is
    // still ahead of what the weapon shows. The simulated weapons' clips are
    // unlimited; the twins count the prototype's clip and reload by
    // themselves when a shot empties it, which is kept here for them.
    const SimWorld* game = SimulationManager::GameWorld();
    const int64_t ran = game != nullptr ? int64_t(game->ElapsedTicks()) - 1 : -1;
    const int64_t now = int64_t(tick);
    const InputState pad = PadFor(player, tick);
    const InputState before = PadFor(player, tick - 1);
    const bool reload = pad.buttons[kReloadButton] != 0;
    // As a local controller decides: no shot while the mech's state or
    // abilities forbid one (the attract button held, say).
    const CoControllerSlavePlayer::BaseState* state = view.controller->CurrentState();
    const bool weaponsAllowed = (view.controller->abilities & kPA_Weapons) != 0 && state != nullptr && state->CanFire();
    for (const FireGroup& group : kFireGroups) {
        const bool down = pad.buttons[group.button] != 0;
        const bool held = down && weaponsAllowed;
        const bool pressed = held && before.buttons[group.button] == 0;
        const bool released = !down && before.buttons[group.button] != 0;
        ForGroupWeapons(*view.mech, group, [&](int32_t slot, CoWeapon& weapon) {
            TwinWeapon& twin = m_twins[std::make_pair(player, slot)];
            if (twin.clip == 0)
                twin.rounds = twin.clip = PrototypeClip(weapon);
            const auto send = [&](int32_t operation) {
                auto* message = new InputMessage_WeaponOperation();
                message->SetPlayerIndex(player);
                message->slot = uint8_t(slot);
                message->operation = uint8_t(operation);
                gateway.SendInputMessage(message);
                if (operation == kWO_BeginFire)
                    twin.shot = now;
                if (operation == kWO_Reload) {
                    twin.reloadEnds = now + weapon.ReloadTicksTotal();
                    twin.rounds = twin.clip;
                }
            };
            const bool limited = twin.clip != CoWeapon::kUnlimitedClip;
            // The shot sent for the tick before fires now.
            if (twin.shot == now - 1 && limited)
                twin.rounds -= weapon.GetNumberOfRoundsFiredPerShot();
            const bool reloading = twin.reloadEnds > now;
            if (reload && !reloading && twin.rounds != twin.clip) {
                send(kWO_Reload);
                return;
            }
            if (held && (reloading || (limited && twin.rounds < 1))) {
                if (pressed)
                    send(kWO_DryFire);
            } else if (held && weapon.IsReadyToFire() && twin.shot < ran) {
                send(kWO_BeginFire);
            } else if (released || (down && !held)) {
                send(kWO_EndFire);
            }
            if (twin.shot == now - 1 && limited && twin.rounds < 1 && !reloading && weapon.allowAutoReload)
                send(kWO_Reload);
        });
    }
}

}  // namespace Yx::missionrun
