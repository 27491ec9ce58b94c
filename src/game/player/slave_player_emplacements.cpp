// CoControllerSlavePlayer's emplacements: aiming and releasing a throw, the
// state that pays for and delivers the emplacement, the range rings, and the
// search for and upgrade of a placed emplacement.
//
// Scrap, the placement records, the spawned entities and the statistics
// change on every peer from the lock-step pad and Game-world state. The
// range rings, their sound, the placed emplacements' highlights and the HUD
// panel are this machine's view only: the rings are LocalGame-world
// entities made where the mech is the local player's, and nothing in the
// Game world reads any of them.
#include <algorithm>
#include <cmath>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/color.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/solvers.h"
#include "core/trace.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_physics.h"
#include "game/mechs/data/mech_item.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_settings.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/vantor_rules.h"
#include "dialogue/chatter_manager.h"
#include "input/input_state.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/type_registry.h"
#include "physics/components/co_physics.h"
#include "render/scene/co_light.h"
#include "sim/game_enums.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "ui/oxil_hud.h"

namespace Yx {

// Each colour is a pair of equal packed values with alpha in the top byte, then red, green and
// blue, so 0xFFFFFF00 is opaque yellow.
const CoControllerSlavePlayer::MarkerColor CoControllerSlavePlayer::kMarkerWhite{{0xFFFFFFFFu, 0xFFFFFFFFu}};
const CoControllerSlavePlayer::MarkerColor CoControllerSlavePlayer::kMarkerYellow{{0xFFFFFF00u, 0xFFFFFF00u}};
const CoControllerSlavePlayer::MarkerColor CoControllerSlavePlayer::kMarkerRed{{0xFFFF0000u, 0xFFFF0000u}};

namespace {

// The throw ray's query (the ground and buildings).
constexpr uint32_t kThrowRayQuery = 21;
// The footprint of an emplacement without a grid radius and of a throw
// that is too expensive (world units).
constexpr float kNoRadiusFootprint = 4.0f;
constexpr float kTooExpensiveFootprint = 10.0f;
// The beacon textures.
constexpr uint32_t kBeaconValid = 0;
// The four beacon values are indices into emplacementBeaconTextures, so they must stay in step
// with the order of that array.
constexpr uint32_t kBeaconInvalid = 1;
constexpr uint32_t kBeaconNoRadius = 2;
constexpr uint32_t kBeaconNoScrap = 3;
// A ring reaches its radius in 1 / kRingGrowth seconds.
constexpr float kRingGrowth = 2.75f;
// One ring marker per this many units of circumference (its inverse).
constexpr float kMarkersPerUnit = 0.05f;
// The upgrade rings' start radii.
constexpr float kInnerUpgradeStart = 10.0f;
// CreateRangeMarkers cuts both start radii down to the ring's target radius, so a short-ranged
// emplacement never gets a ring that has to shrink.
constexpr float kOuterUpgradeStart = 4.0f;
// The flare's first launch angle (15 degrees, radians), its speed when no
// arc is found and its spin.
constexpr float kFlareAngle = 0.2617994f;
// The speed is kept as it stands when ComputeFlareLaunch finds no solution, so the flare is still
// launched.
constexpr float kFlareSpeed = 50.0f;
constexpr int kFlareTries = 4;
constexpr float kFlareGrowth = 1.25f;
const vec3 kFlareSpin(-5.0f, -5.0f, 0.0f);
constexpr float kSmallLength = 1e-5f;

// A null entity or one without a transform yields the world origin, so callers that need to tell
// the two apart must test the entity themselves.
vec3 PositionOf(Entity* entity) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

CoProjectedLight* LightOf(EntityRef& handle) {
    Entity* entity = handle.Get();
    return entity != nullptr ? entity->GetComponent<CoProjectedLight>() : nullptr;
}

// The horizontal look rotation along (x, 0, z); identity for a vertical
// or zero direction.
quat HorizontalLook(float x, float z) {
    vec3 direction(x, 0.0f, z);
    // The squared length is compared with the squared limit, which saves a root and keeps a
    // near-zero vector away from Normalize.
    if (direction.LengthSquared() < kSmallLength * kSmallLength)
        return quat();
    direction.Normalize();
    return quat::LookRotation(direction, vec3(0.0f, 1.0f, 0.0f));
}

// The look rotation from position toward centre in the horizontal plane.
quat LookToward(const vec3& position, const vec3& centre) {
    return HorizontalLook(centre.x - position.x, centre.z - position.z);
}

// Turns a horizontal direction by degrees about the vertical axis.
vec3 TurnAboutUp(const vec3& direction, float degrees) {
    // Y passes through and the length is kept. With 90 degrees, c is 0 and s is 1, so (0, 0, 1)
    // becomes (1, 0, 0): positive degrees turn +Z toward +X.
    const float radians = DegToRad(degrees);
    const float c = Cos(radians), s = Sin(radians);
    return vec3(direction.x * c + direction.z * s, direction.y, direction.z * c - direction.x * s);
}

// The fallback covers both a failed query and a non-finite height, so a marker over a gap in the
// ground keeps a usable position.
float GroundHeightAt(const vec3& at, float fallback) {
    float height = 0.0f;
    vec3 normal(0.0f, 1.0f, 0.0f);
    return GetCombatPhysics().GetGroundHeightAndNormal(at, height, normal) && std::isfinite(height) ? height
                                                                                                   : fallback;
}

// A radius from data: a non-finite one counts as 0 (logged).
float DataRadius(float radius, const char* what, const MechItem& item) {
    // A NaN would fail every later comparison and spread into positions and ring speeds. As 0 it
    // takes the ordinary paths for "no radius" and "no ring".
    if (std::isfinite(radius))
        return radius;
    Trace::Printf(TT_Gameplay, TL_Warning, "Emplacement: non-finite %s of item %d counts as 0", what, item.lootID);
    return 0.0f;
}

const Emplacement* SlotItem(const Entity& mech, int32_t slot) {
    // Slots run from 0 to 3. Anything else counts as an empty slot and never reaches the inventory
    // lookup.
    if (slot < 0 || slot > 3)
        return nullptr;
    const MechItem* item = GetPlayerMechSeams().EmplacementItem(mech, slot);
    return RTTIObject::IsA(item, Emplacement::StaticType()) ? static_cast<const Emplacement*>(item) : nullptr;
}

// The slot's item when it has a prototype.
const Emplacement* ThrowableItem(const Entity& mech, int32_t slot) {
    // A slot item without a prototype has nothing to spawn, so aiming treats it just like an empty
    // slot.
    const Emplacement* item = SlotItem(mech, slot);
    return item != nullptr && item->prototype.Get() != nullptr ? item : nullptr;
}

int32_t CostOf(const Entity& mech, const Emplacement& item) {
    // Aiming, release, payment and upgrade all price through here, so they agree as long as the
    // multiplier does. A scrapCost of 100 with a multiplier of 0.5 costs 50; an enormous product
    // saturates instead of overflowing.
    return FloatToInt32Saturating(float(item.scrapCost) * GetPlayerMechSeams().EmplacementCostMultiplier(mech));
}

PlacedEmplacements* Placed() {
    // Null while no rules exist. ThrowInput then treats every place as invalid, and the other
    // callers skip their work.
    VantorRules* rules = GetVantorRules();
    return rules != nullptr ? &rules->GetPlacedEmplacements() : nullptr;
}

void SetHighlighted(bool on) {
    if (PlacedEmplacements* placed = Placed())
        placed->SetHighlighted(on);
}

}  // namespace

// ---- The throw input.

void CoControllerSlavePlayer::ThrowInput(BaseState& state, const ControllerState& input, bool switched) {
    // Runs a small machine in throwState: Idle becomes Aiming while the left shoulder is held on a
    // throwable item, releasing it over a valid place enters CreatingEmplacement, and a cancel
    // leads to Cancelled until the button is up.
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    const bool local = IsLocalPlayerMech();
    // Tested before any button is read, so a release in the same call as a mode switch or a lost
    // ability throws nothing.
    if (!state.CanThrowEmplacement() || (abilities & kPA_EmplacementThrowing) == 0 || switched) {
        if (local)
            SetHighlighted(false);
        SetBeaconLightOff();
        DestroyRangeMarkers(false);
        return;
    }
    // Waits for the button to come up. Without this state the button still held after a cancel
    // would start a new aim on the next call, and its release could throw.
    if (throwState == kThrow_Cancelled) {
        SetBeaconLightOff();
        if (local)
            SetHighlighted(false);
        if (!input.held[kButton_LeftShoulder])
            throwState = kThrow_Idle;
        return;
    }

    // Kept because emplacementRange is overwritten below. The difference shows that the selected
    // item changed during the aim and the ring needs another size.
    const float previousRange = emplacementRange;
    float radius = 0.0f;
    bool tooExpensive = false;
    bool noRadius = false;
    // The item is null both when the button is up and when the slot holds nothing throwable, so
    // one test on it decides whether the mech is aiming.
    const Emplacement* item = input.held[kButton_LeftShoulder] ? ThrowableItem(*entity, selectedEmplacementSlot)
                                                                : nullptr;
    const bool aiming = item != nullptr;
    if (aiming) {
        radius = DataRadius(item->gridRadius, "GridRadius", *item);
        emplacementRange = DataRadius(item->rangeRadius, "RangeRadius", *item);
        // Scrap exactly equal to the cost is enough.
        tooExpensive = scrap < float(CostOf(*entity, *item));
    }
    if (local)
        SetHighlighted(aiming);

    if (!aiming) {
        // On the release the button is no longer held, so the verdict and position are those of
        // the last aiming call. Clearing placementValid makes one release worth one throw, and the
        // kThrow_Aiming test keeps a cancelled aim's leftover verdict from counting.
        if (input.released[kButton_LeftShoulder] && placementValid && throwState == kThrow_Aiming) {
            placementValid = false;
            // Looked up again because item is null once the button is up. The price is tested
            // again too, as scrap may have dropped since the last aiming call; nothing is charged
            // until the state's OnThink.
            const Emplacement* thrown = ThrowableItem(*entity, selectedEmplacementSlot);
            if (thrown != nullptr && scrap >= float(CostOf(*entity, *thrown)))
                SwitchToState("CoControllerSlavePlayer::CreatingEmplacement");
            return;
        }
        // A release without a throw tells the player why. Aiming sets at most one of the two flags
        // per call, so a throw that is too expensive is not also reported as lacking room. The
        // beacon and rings remain until the next call reaches the clean-up below.
        if (input.released[kButton_LeftShoulder]) {
            if (placementTried)
                QueueChatter(kCET_EmplacementNoRoom, *entity);
            if (placementTooExpensive)
                QueueChatter(kCET_EmplacementNoScrap, *entity);
            placementTried = false;
            placementTooExpensive = false;
            return;
        }
        SetBeaconLightOff();
        // The inner ring is shared with the upgrade display. Destroying it on every idle call
        // would wipe the ring UpgradeSearch has put round a placed emplacement, so it goes just
        // when a throw was in progress.
        if (throwState != kThrow_Idle)
            DestroyRangeMarkers(false);
        throwState = kThrow_Idle;
        placementTried = false;
        placementTooExpensive = false;
        return;
    }

    placementTried = false;
    placementTooExpensive = false;
    vec3 normal, position;
    ComputeThrowTarget(normal, position);
    PlacedEmplacements* placed = Placed();
    // Price comes first: a throw that cannot be paid for is invalid wherever it points, and the
    // place is not tested at all.
    if (tooExpensive) {
        placementValid = false;
        radius = kTooExpensiveFootprint;
        placementTooExpensive = true;
    } else if (radius > 0.0f) {
        placementValid = placed != nullptr && placed->CanPlaceTurret(position, normal, radius, local);
        placementTried = true;
    } else {
        noRadius = true;
        radius = kNoRadiusFootprint;
        placementValid = placed != nullptr && placed->CanPlaceDefault(position, normal, local);
        placementTried = true;
    }
    // CreatingEmplacement and the rangeMarkers hook read the position from the controller, so it
    // must be stored even when the place is invalid.
    placementPosition = position;

    if (Entity* beacon = beaconEntity.Get()) {
        if (CoTransform* transform = beacon->GetCoTransform())
            transform->SetAbsPosition(position);
        if (auto* light = beacon->GetComponent<CoProjectedLight>()) {
            // The light faces back along the aim, from the landing point toward the player, while
            // the reserved record in OnEnter faces along it.
            if (CoTransform* transform = beacon->GetCoTransform())
                transform->SetAbsOrientation(HorizontalLook(-aimDirection.x, -aimDirection.z));
            // The light takes a diameter: a grid radius of 6 gives 12, and a throw that is too
            // expensive gives 20.
            light->SetDiameter(2.0f * radius);
            light->enabled = true;
            // The order sets the priority: missing scrap hides a bad place, and a bad place hides
            // the variant for items without a radius.
            const uint32_t texture = tooExpensive       ? kBeaconNoScrap
                                     : !placementValid ? kBeaconInvalid
                                     : noRadius        ? kBeaconNoRadius
                                                       : kBeaconValid;
            if (texture < emplacementBeaconTextures.Count())
                light->SetTexture(emplacementBeaconTextures[texture]);
        }
    }
    innerMarkerColor = tooExpensive || !placementValid ? kMarkerRed : kMarkerWhite;

    // The first aiming call clears whatever inner ring is left, such as one from the upgrade
    // display, then grows a new one from the footprint to the full range. Later calls must not
    // repeat this or the ring would restart each time.
    if (throwState != kThrow_Aiming) {
        DestroyRangeMarkers(false);
        CreateRangeMarkers(placementPosition, emplacementRange, radius, false, false);
        EndLocalZoom();
    } else if (emplacementRange != previousRange) {
        DestroyRangeMarkers(false);
        CreateRangeMarkers(placementPosition, emplacementRange, radius, false, false);
    }
    throwState = kThrow_Aiming;
    // Tested last, after throwState was set to Aiming, so a cancel in the very first aiming call
    // also takes down the ring just created. The beacon goes dark on the next call.
    if (input.pressed[kButton_B] || input.mouseButtonPressed[0] != 0 || input.mouseButtonPressed[1] != 0) {
        DestroyRangeMarkers(false);
        throwState = kThrow_Cancelled;
    }
}

// The player's active camera is the mech's lock-step camera, moved by the
// heartbeat on every peer: the landing point is the same everywhere.
void CoControllerSlavePlayer::ComputeThrowTarget(vec3& normal, vec3& position) {
    // Without a camera the caller gets these defaults: the world origin and an upward normal.
    normal = vec3(0.0f, 1.0f, 0.0f);
    position = vec3(0.0f, 0.0f, 0.0f);
    Entity* entity = GetEntity();
    CameraRegistry* registry = CameraRegistry::Get();
    CoCamera* camera = registry != nullptr && entity != nullptr ? registry->GetActiveCoCamera(entity) : nullptr;
    if (camera == nullptr)
        return;
    const vec3 eye = camera->GetAbsPosition();
    // The ray starts at the camera, not the mech, so throwRange is measured from the eye.
    const vec3 end = eye + aimDirection * throwRange;
    RayHit hit;
    // A miss uses the far end of the ray, which may hang in the air or lie below the ground; the
    // height query that follows corrects it.
    const vec3 point = GetCombatPhysics().CastRay(eye, end, &hit, 1, kThrowRayQuery, entity) > 0 ? hit.position : end;
    float height = point.y;
    vec3 ground(0.0f, 1.0f, 0.0f);
    // The point is moved straight up or down onto the ground: a hit on a wall 12 units up lands at
    // its foot. A failed query may have touched height, so the other branch restores it and leaves
    // the normal upright.
    if (GetCombatPhysics().GetGroundHeightAndNormal(point, height, ground) && std::isfinite(height))
        normal = ground;
    else
        height = point.y;
    position = vec3(point.x, height, point.z);
}

// ---- CreatingEmplacement.

void CoControllerSlavePlayer::CreatingEmplacement::OnEnter() {
    // The throw has two halves: this one reserves the place and starts the wait, and OnThink pays
    // for the item and creates the entity.
    CoControllerSlavePlayer* controller = Controller();
    Entity* entity = controller != nullptr ? controller->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    // (The pilot's throw clip comes with the driver's character once it
    // carries one.)
    const Emplacement* item = SlotItem(*entity, controller->selectedEmplacementSlot);
    float radius = item != nullptr ? DataRadius(item->gridRadius, "GridRadius", *item) : 0.0f;
    bool noRadius = false;
    // The same fallback as in ThrowInput, so the footprint reserved here matches the one the aim
    // was shown with.
    if (radius <= 0.0f) {
        radius = kNoRadiusFootprint;
        noRadius = true;
    }
    const quat orientation = HorizontalLook(controller->aimDirection.x, controller->aimDirection.z);
    // The record reserves the place until the emplacement claims it; one
    // without a footprint expires.
    if (PlacedEmplacements* placed = Placed())
        placed->SpawnEmplacement(controller->placementPosition, controller->emplacementBeaconProto.Get(), orientation,
                                 radius, entity, noRadius, item, 1.0f);
    if (ChatterManager* chatter = GetMissionRulesServices().Chatter())
        chatter->QueueEvent(kCET_EmplacementThrown, entity, item != nullptr ? int32_t(item->chatterType) : 0);
    // The delay is the time until the throw releases, so payment, emplacement and flare arrive
    // together rather than on the button.
    SetStateAction(*this, new SleepAction(controller->emplacementAnimFireTime));
    controller->NotifyAbilityUsed(0.0f, kPA_EmplacementThrowing);
    controller->CountMatchStat("EmplacementsThrown");
}

void CoControllerSlavePlayer::CreatingEmplacement::Tick(float) {
    // Keeps the mech turned along the aim while the state waits to deliver.
    if (CoControllerSlavePlayer* controller = Controller())
        controller->LookAlongAim();
}

void CoControllerSlavePlayer::CreatingEmplacement::OnThink(float) {
    CoControllerSlavePlayer* controller = Controller();
    Entity* entity = controller != nullptr ? controller->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    // Slot and target are read from the controller again, as the state keeps no copy from OnEnter.
    const int32_t slot = controller->selectedEmplacementSlot;
    const vec3 target = controller->placementPosition;
    // Without an inventory or a throwable item nothing is charged or created, but the flare is
    // still launched and the state still ends.
    if (const Emplacement* item = GetPlayerMechSeams().HasInventory(*entity) ? ThrowableItem(*entity, slot) : nullptr) {
        // Scrap spent meanwhile is not tested again: it may go negative.
        controller->AddScrap(-float(CostOf(*entity, *item)));
        const VantorRules* rules = GetVantorRules();
        // The emplacement takes the one orientation shared through the rules, not the direction of
        // the throw; without rules it is the identity.
        const quat orientation = rules != nullptr ? rules->masterEmplacementOrientation : quat();
        Entity* emplacement = Prototype::CreateEntity(target, item->prototype.Get(), entity->GetDomain(),
                                                      Prototype::kCreate_AddToWorld, orientation, entity->GetWorld());
        if (emplacement != nullptr) {
            // The remains are pinned to the landing point with the identity rotation, so they do
            // not depend on how the emplacement is turned or moved when it is destroyed.
            if (CoSelfDestruct* selfDestruct = emplacement->GetComponent<CoSelfDestruct>()) {
                selfDestruct->SetOwner(entity);
                selfDestruct->remainsOrientation = quat();
                selfDestruct->overrideRemainsOrientation = true;
                selfDestruct->remainsPosition = target;
                selfDestruct->overrideRemainsPosition = true;
            }
            // The team component sits above this library: found by its
            // registered type.
            static const RTTIType* const teamType = TypeRegistry::FindByName("CoTeam");
            // An emplacement without a team component is left alone. The type is looked up once,
            // on the first delivery, and the result is kept even if it is null.
            if (teamType != nullptr && Entity::GetComponent(emplacement, *teamType) != nullptr)
                GetCombatGameplay().SetTeam(*emplacement, kTEAM_Player0, false);
        }
    }

    VantorRules* rules = GetVantorRules();
    const GameSettings* settings = rules != nullptr ? rules->GetGameSettings() : nullptr;
    if (settings != nullptr && settings->smokeMarker.Get() != nullptr) {
        CoTransform* transform = entity->GetCoTransform();
        // The fire offset is in the mech's own space: it is rotated by the mech's orientation
        // before the position is added, so the flare leaves from the same spot on the mech
        // whichever way it faces.
        const vec3 start = transform != nullptr ? transform->GetAbsPosition() +
                                                      quat::Rotate(controller->emplacementAnimFireOffset,
                                                                   transform->GetAbsOrientation())
                                                : controller->emplacementAnimFireOffset;
        Entity* flare = Prototype::CreateEntity(start, settings->smokeMarker.Get(), entity->GetDomain(),
                                                Prototype::kCreate_AddToWorld, quat(), entity->GetWorld());
        if (CoPhysics* body = flare != nullptr ? flare->GetComponent<CoPhysics>() : nullptr) {
            float angle = kFlareAngle;
            float speed = kFlareSpeed;
            // The solver gets twice the gravity with its sign turned: a vertical gravity of -10
            // becomes 20. A positive value therefore means that gravity pulls down.
            ComputeFlareLaunch(target, start, -2.0f * GetCombatPhysics().Gravity().y, angle, speed);
            vec3 horizontal(target.x - start.x, 0.0f, target.z - start.z);
            horizontal.Normalize();
            // With a unit horizontal part, a rise of tan(angle) gives exactly that slope. At 15
            // degrees the rise is 0.268; normalized and multiplied by a speed of 50, that is about
            // 48.3 across and 12.9 up.
            vec3 velocity(horizontal.x, Tan(angle), horizontal.z);
            velocity.Normalize();
            body->SetVelocity(velocity * speed);
            body->SetAngularVelocity(kFlareSpin);
        }
    }
    // Reached whether or not anything was created, so a failed delivery cannot leave the mech
    // stuck in this state.
    controller->SwitchToState(controller->lockedDown ? "CoControllerSlavePlayer::Lockdown"
                                                     : "CoControllerSlavePlayer::Moving");
}

// Angle and speed are both input and output: the caller passes its defaults and launches with
// whatever they hold afterwards.
void ComputeFlareLaunch(const vec3& target, const vec3& start, float g, float& angle, float& speed) {
    const float dx = target.x - start.x, dz = target.z - start.z;
    // The negated form also catches a NaN gravity. Four growths by 1.25 take 15 degrees to about
    // 36.6. A target straight above or below skips this branch and goes to the solver.
    if (dx * dx + dz * dz >= kSmallLength * kSmallLength && !(g > 0.0f && std::isfinite(g))) {
        // Without a downward gravity no arc reaches the target: every try
        // fails, as for a target too high, and the speed stays.
        for (int i = 0; i < kFlareTries; ++i)
            angle *= kFlareGrowth;
        return;
    }
    // The solver works on a copy of the speed, so a failed or non-finite solution leaves the
    // caller's default in place.
    float solved = speed;
    if (BallisticAngle(target, start, &angle, &solved, g) && std::isfinite(solved))
        speed = solved;
}

// ---- Range rings.

void CoControllerSlavePlayer::CreateRangeMarkers(const vec3& center, float targetRadius, float startRadius,
                                                 bool outer, bool quiet) {
    // The ring speed follows from the gap: from 4 to 25 units it is 21 * 2.75 = 57.75 units per
    // second, so the ring arrives after about 0.36 seconds. A target of -1 pulls the start down
    // with it and the speed is 0.
    startRadius = std::min(targetRadius, startRadius);
    (outer ? outerMarkerSpeed : innerMarkerSpeed) = (targetRadius - startRadius) * kRingGrowth;
    Entity* entity = GetEntity();
    EntityWorld* world = EntityWorld::Get(WORLD_LocalGame);
    // Written as a negation so that zero, the -1 for "no range" and NaN all make no ring. Markers
    // are entities of the local world, so peers that do not own this mech stop here.
    if (emplacementRangeMarkerProto.Get() == nullptr || !(targetRadius > 0.0f) || entity == nullptr ||
        world == nullptr || !IsLocalPlayerMech())
        return;
    // A radius of 40 has a circumference of about 251 units, which asks for about 12.6 markers
    // before the limits apply. The limits keep small rings readable and large ones from flooding
    // the world.
    const int32_t count = std::clamp(FloatToInt32Saturating(targetRadius * 2.0f * kPi * kMarkersPerUnit),
                                     kMinRangeMarkers, kMaxRangeMarkers);
    const float step = 360.0f / float(count);
    CoTransform* transform = entity->GetCoTransform();
    vec3 direction = transform != nullptr ? transform->GetAbsZAxis() : vec3(0.0f, 0.0f, 1.0f);
    Array<RangeMarker>& ring = outer ? outerMarkers : innerMarkers;
    for (int32_t i = 0; i < count; ++i) {
        vec3 at = center + direction * startRadius;
        // Each marker takes its own ground height, so the ring drapes over slopes; off the ground
        // it stays level with the centre.
        at.y = GroundHeightAt(at, at.y);
        Entity* marker = Prototype::CreateEntity(at, emplacementRangeMarkerProto.Get(), entity->GetDomain(),
                                                 Prototype::kCreate_AddToWorld, LookToward(at, center), world);
        RangeMarker record;
        record.entity.Set(marker);
        record.direction = direction;
        record.radius = startRadius;
        record.targetRadius = targetRadius;
        ring.PushBack(record);
        // Each turn builds on the last, so the markers are spread evenly, starting from the mech's
        // facing. Twelve of them stand 30 degrees apart.
        direction = TurnAboutUp(direction, step);
    }
    if (quiet)
        return;
    // The sound starts just when the last one has ended, so changing the range quickly does not
    // stack copies.
    SoundInstance* playing = ResolveSound(markerSoundInstance);
    if (playing == nullptr || !playing->IsPlaying())
        if (AudioManager* audio = AudioManager::Get())
            markerSoundInstance = audio->PlaySound3D(center, emplacementRangeCreateSound);
}

void CoControllerSlavePlayer::UpdateRangeMarkers(bool outer, const vec3& center, float dt) {
    Array<RangeMarker>& ring = outer ? outerMarkers : innerMarkers;
    const float speed = outer ? outerMarkerSpeed : innerMarkerSpeed;
    // The movement speed is in degrees per second. The outer ring turns against the inner one,
    // which tells the two apart when both circle the same emplacement.
    const float turn = (outer ? -1.0f : 1.0f) * emplacementRangeMovementSpeed * dt;
    for (RangeMarker& marker : ring) {
        Entity* markerEntity = marker.entity.Get();
        // A marker destroyed elsewhere keeps its empty record, which changes nothing for the
        // others; the records go together in DestroyRangeMarkers.
        if (markerEntity == nullptr) {
            marker.entity.Reset();
            continue;
        }
        // The limit stops the growth exactly at the target, however long the step. After that the
        // marker just circles.
        marker.radius = std::min(marker.radius + speed * dt, marker.targetRadius);
        marker.direction = TurnAboutUp(marker.direction, turn);
        vec3 at = center + marker.direction * marker.radius;
        at.y = GroundHeightAt(at, at.y);
        if (CoTransform* transform = markerEntity->GetCoTransform())
            transform->SetAbsPositionAndOrientation(LookToward(at, center), at);
    }
}

// An empty ring passes straight through, so callers can clear before creating without testing
// first. Creation only appends, which makes that clearing necessary.
void CoControllerSlavePlayer::DestroyRangeMarkers(bool outer) {
    Array<RangeMarker>& ring = outer ? outerMarkers : innerMarkers;
    for (RangeMarker& marker : ring) {
        if (Entity* markerEntity = marker.entity.Get())
            markerEntity->Destroy();
        marker.entity.Reset();
    }
    ring.Clear();
}

// ---- The upgrade.

void CoControllerSlavePlayer::UpgradeSearch(float dt) {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // The target is found afresh on each call. When the search below is skipped it stays empty,
    // and the display is switched off.
    upgradeTarget.Reset();
    const vec3 mechPosition = PositionOf(entity);
    if (assistTarget.Get() == nullptr && (abilities & kPA_UpgradeEmplacement) != 0 && throwState != kThrow_Aiming) {
        SimulationManager* manager = SimulationManager::Get();
        const SimWorld* world = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
        const int32_t list = world != nullptr ? world->FindComponentListIndex(CoEmplacement::StaticType()) : -1;
        // Distances are compared squared, so 30 units become 900. The limit doubles as the first
        // best value, and anything farther can never win.
        float best = emplacementUpgradeDistance * emplacementUpgradeDistance;
        if (list >= 0) {
            for (Component* component : world->TypeList(uint32_t(list))) {
                Entity* candidate = component->GetEntity();
                if (candidate == nullptr || candidate->IsCreating() || candidate->IsDestroyed())
                    continue;
                const CoDamageable* damageable = CoDamageable::Of(candidate);
                // The heart is preferred over the entity's origin, which may lie at ground level
                // and fall outside the view angle.
                const vec3 point = damageable != nullptr ? damageable->GetHeartPosition() : PositionOf(candidate);
                vec3 toward = point - mechPosition;
                const float distance = toward.LengthSquared();
                toward.Normalize();
                // The clamp matters because rounding can push the dot product of two unit vectors
                // slightly past 1, where an arc cosine is undefined.
                const float angle = RadToDeg(AcosClamped(vec3::Dot(aimDirection, toward)));
                // The view angle only admits a candidate; among those admitted the nearest wins,
                // not the most central. At equal distance the first in the list stays.
                if (distance < best && angle < emplacementUpgradeViewAngle) {
                    best = distance;
                    upgradeTarget.Set(candidate);
                    WriteSyncTraceLine(entity->GetWorld(), "Upgradeable Emplacement Found");
                }
            }
        }
        if (upgradeTarget.Get() != nullptr)
            NotifyAbilityUsed(0.0f, kPA_UpgradeEmplacementHover);
    }

    auto* hud = dynamic_cast<OxilHud*>(HudRecord());
    Entity* target = upgradeTarget.Get();
    CoProjectedLight* light = LightOf(upgradeLightEntity);
    if (target == nullptr) {
        if (hud != nullptr)
            hud->SetEmplacement(nullptr, vec3(0.0f, 0.0f, 0.0f));
        if (upgradeLightEntity.Get() != nullptr) {
            WriteSyncTraceLine(entity->GetWorld(), "Turning off upgrade light");
            if (light != nullptr) {
                // The light's enabled flag also records that the upgrade rings are up, so they are
                // destroyed once, when it goes off. During an aim the inner ring belongs to the
                // throw and is left alone.
                if (light->enabled) {
                    DestroyRangeMarkers(true);
                    if (throwState != kThrow_Aiming)
                        DestroyRangeMarkers(false);
                }
                light->enabled = false;
            }
        }
        return;
    }

    // Stays false unless a priced upgrade is found below, so an emplacement at the end of its
    // upgrade chain is shown in red.
    upgradeAffordable = false;
    const CoEmplacement* emplacement = CoEmplacement::Of(target);
    upgradeAllowed = emplacement == nullptr || emplacement->DisableCount() == 0;
    // The value -1 means "no ring": CreateRangeMarkers refuses a radius that is not positive.
    float currentRange = -1.0f;
    float upgradedRange = -1.0f;
    PlacedEmplacements* placed = Placed();
    const int32_t index = placed != nullptr ? placed->IndexOf(*target) : -1;
    if (index >= 0) {
        const MechItem* placedItem = placed->PlacedItem(index);
        const Emplacement* record = RTTIObject::IsA(placedItem, Emplacement::StaticType())
                                        ? static_cast<const Emplacement*>(placedItem)
                                        : nullptr;
        if (hud != nullptr)
            hud->UpdateUpgradePrompt();
        if (record != nullptr) {
            currentRange = DataRadius(record->rangeRadius, "RangeRadius", *record);
            const Emplacement* upgrade = GetMechItemAs<Emplacement>(record->upgrade);
            if (upgrade != nullptr) {
                upgradedRange = DataRadius(upgrade->rangeRadius, "RangeRadius", *upgrade);
                upgradeAffordable = scrap >= float(CostOf(*entity, *upgrade));
            }
        }
    }
    const vec3 targetPosition = PositionOf(target);
    if (hud != nullptr) {
        const float dx = targetPosition.x - mechPosition.x;
        const float dz = targetPosition.z - mechPosition.z;
        // The offset is turned at right angles to the line from mech to target: with the target
        // straight along +Z it becomes (x, y, 0). When the two stand at the same spot, a length of
        // 1 avoids a division by zero and the sideways part nearly vanishes.
        float length = std::sqrt(dx * dx + dz * dz);
        if (length < kSmallLength)
            length = 1.0f;
        hud->SetEmplacement(target, vec3(dz / length * upgradeHUDOffset.x, upgradeHUDOffset.y,
                                         -dx / length * upgradeHUDOffset.x));
    }
    Entity* lightEntity = upgradeLightEntity.Get();
    if (lightEntity == nullptr)
        return;
    WriteSyncTraceLine(entity->GetWorld(), "Turning on upgrade light (and setting position)");
    if (light == nullptr)
        return;
    // Light and rings show one verdict: a price that can be paid and an emplacement that is not
    // disabled. Texture 0 is for possible, 1 for not possible.
    const bool possible = upgradeAffordable && upgradeAllowed;
    innerMarkerColor = possible ? kMarkerWhite : kMarkerRed;
    outerMarkerColor = possible ? kMarkerYellow : kMarkerRed;
    const uint32_t texture = possible ? 0 : 1;
    if (texture < upgradeLightTextures.Count())
        light->SetTexture(upgradeLightTextures[texture]);
    // A light that was already on means the rings exist and only need to move; otherwise they are
    // created once, without the sound. That is why enabled is set after this branch.
    if (light->enabled) {
        UpdateRangeMarkers(false, targetPosition, dt);
        UpdateRangeMarkers(true, targetPosition, dt);
    } else {
        CreateRangeMarkers(targetPosition, currentRange, kInnerUpgradeStart, false, true);
        // An upgrade with the same range would put a second ring on top of the first, so it is
        // skipped.
        if (upgradedRange != currentRange)
            CreateRangeMarkers(targetPosition, upgradedRange, kOuterUpgradeStart, true, true);
    }
    light->enabled = true;
    if (CoTransform* transform = lightEntity->GetCoTransform())
        transform->SetAbsPosition(targetPosition);
}

// Acts on the target of the last search and checks everything again, since the emplacement may
// have been disabled or the scrap spent since the display was drawn.
void CoControllerSlavePlayer::UpgradeTargetEmplacement() {
    Entity* entity = GetEntity();
    Entity* target = upgradeTarget.Get();
    PlacedEmplacements* placed = Placed();
    if (entity == nullptr || target == nullptr || placed == nullptr)
        return;
    const int32_t index = placed->IndexOf(*target);
    if (index < 0)
        return;
    const MechItem* placedItem = placed->PlacedItem(index);
    const Emplacement* record = RTTIObject::IsA(placedItem, Emplacement::StaticType())
                                    ? static_cast<const Emplacement*>(placedItem)
                                    : nullptr;
    const Emplacement* upgrade = record != nullptr ? GetMechItemAs<Emplacement>(record->upgrade) : nullptr;
    CoEmplacement* emplacement = CoEmplacement::Of(target);
    if (upgrade == nullptr || emplacement == nullptr || target->IsCreating() || emplacement->DisableCount() != 0)
        return;
    const int32_t cost = CostOf(*entity, *upgrade);
    // The order matters: the upgrade is tried only when it can be paid for, and scrap and
    // statistics change only after it succeeds. The cost is taken once, so the amount tested is
    // the amount charged.
    if (scrap < float(cost) || !UpgradeEmplacement(emplacement, upgrade, entity))
        return;
    CountMatchStat("EmplacementsUpgraded");
    AddScrap(-float(cost));
    NotifyAbilityUsed(0.0f, kPA_UpgradeEmplacement);
}

namespace {

// The value is never needed; its initializer runs at start-up to register this code. It begins
// from the current hooks and fills in four of them, so those set elsewhere are kept.
const bool g_emplacementHooks = [] {
    SlavePlayerHooks hooks = GetSlavePlayerHooks();
    hooks.throwInput = [](CoControllerSlavePlayer& controller, CoControllerSlavePlayer::BaseState& state,
                          const ControllerState& input, bool switched) {
        controller.ThrowInput(state, input, switched);
    };
    hooks.upgradeTargetEmplacement = [](CoControllerSlavePlayer& controller) {
        controller.UpgradeTargetEmplacement();
    };
    hooks.upgradeSearch = [](CoControllerSlavePlayer& controller, float dt) { controller.UpgradeSearch(dt); };
    // Moves just the inner ring, round the aimed place. While an emplacement is targeted for an
    // upgrade, UpgradeSearch moves both rings itself.
    hooks.rangeMarkers = [](CoControllerSlavePlayer& controller, float dt) {
        controller.UpdateRangeMarkers(false, controller.placementPosition, dt);
    };
    SetSlavePlayerHooks(hooks);
    return true;
}();

}  // namespace

}  // namespace Yx
