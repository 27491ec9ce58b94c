// The priority of every cutscene command class: commands of equal start time
// run in ascending priority. One table, read by each class's GetPriority, by
// the load pass's sort and by the timeline's first-step rule
// (kFirstStepPreload), so the three can never disagree.
#pragma once
#include <cstdint>

namespace Yx::CutscenePriority {

// Settles which of several cutscene commands starting at the same moment takes effect first. Start
// time is compared before anything else, a value from here breaks the tie, and the place in the
// command list decides when the values match too. The gaps between values leave room to slot a new
// class between two others. Renumbering one reorders existing cutscenes without any change to
// their data.
inline constexpr uint32_t kCreateLightingGroup = 0x400;
// The three origin values are consecutive, so when several share a start time the one at 0x502
// runs last. All of them come before the shot at 0x800 and the actor transforms at 0x3000.
inline constexpr uint32_t kSetCutsceneOrigin = 0x500;
inline constexpr uint32_t kSetCutsceneOriginToActor = 0x501;
inline constexpr uint32_t kSetCutsceneOriginToLocator = 0x502;
inline constexpr uint32_t kStartShot = 0x800;
inline constexpr uint32_t kCameraFollowPath = 0x801;
inline constexpr uint32_t kCameraSetTransform = 0x802;
inline constexpr uint32_t kDisableAllLights = 0x1100;
// At one start time a kill at 0x2000 runs ahead of a create at 0x2001. Both lie below 0x2500, so
// at time 0 both run before the preload.
inline constexpr uint32_t kKillEntity = 0x2000;
inline constexpr uint32_t kCreateEntity = 0x2001;
// Set-up commands below this, started at time 0, run before the run's one
// blocking preload; the first command at or above it (or later than 0)
// triggers that preload.
inline constexpr uint32_t kFirstStepPreload = 0x2500;
// Shares 0x3000 with kActorSetTransformToJoint, so between those two at one start time the later
// in the command list runs last. Being above 0x2500, either of them at time 0 is enough to trigger
// the preload.
inline constexpr uint32_t kActorSetTransform = 0x3000;
inline constexpr uint32_t kActorSetTransformToJoint = 0x3000;
inline constexpr uint32_t kPointLightSetProperties = 0x3010;
inline constexpr uint32_t kProjectedLightSetProperties = 0x3020;
inline constexpr uint32_t kCreateEffect = 0x4000;
inline constexpr uint32_t kActorCreateEffect = 0x4010;
inline constexpr uint32_t kActorAttachToJoint = 0x5000;
inline constexpr uint32_t kActorDetachFromJoint = 0x5010;
inline constexpr uint32_t kActorDisablePhysics = 0x5020;
inline constexpr uint32_t kActorDisableController = 0x5030;
inline constexpr uint32_t kActorRemoveBuffs = 0x5040;
inline constexpr uint32_t kActorToggleSimulation = 0x5050;
inline constexpr uint32_t kActorSetSimulationWeight = 0x5060;
inline constexpr uint32_t kActorSetSimulationData = 0x5070;
inline constexpr uint32_t kActorSetOutfit = 0x5080;
inline constexpr uint32_t kActorToggleStanceEffect = 0x5090;
inline constexpr uint32_t kActorSetEndLocation = 0x5800;
inline constexpr uint32_t kActorDrawWeapon = 0x6500;
// Sits between drawing at 0x6500 and firing at 0x7500, so at one start time the order is draw,
// hide, fire.
inline constexpr uint32_t kActorHideWeapon = 0x7000;
inline constexpr uint32_t kScreenFade = 0x7010;
inline constexpr uint32_t kActorFireWeapon = 0x7500;
inline constexpr uint32_t kCameraSetNearPlane = 0x8010;
inline constexpr uint32_t kCameraDOF = 0x8020;
inline constexpr uint32_t kToggleCameraShake = 0x8025;
inline constexpr uint32_t kDoCameraShake = 0x8030;
inline constexpr uint32_t kFreezeTerrainLOD = 0x8040;
inline constexpr uint32_t kStopAllVoices = 0x8500;
inline constexpr uint32_t kActorTraverse = 0x9000;
inline constexpr uint32_t kActorPlayAnim = 0x9010;
inline constexpr uint32_t kActorPlaySound = 0x9020;
inline constexpr uint32_t kPlayLineCode = 0x9030;
inline constexpr uint32_t kPlayLineFromDialogSet = 0x9038;
inline constexpr uint32_t kPlaySound = 0x9040;
inline constexpr uint32_t kPlayVideo = 0x9050;
inline constexpr uint32_t kPlayMusic = 0x9060;
inline constexpr uint32_t kPlayVignette = 0x9065;
inline constexpr uint32_t kSetCategoryVolume = 0x9070;
inline constexpr uint32_t kSetShadowRange = 0x9080;
inline constexpr uint32_t kSetTimeOfDay = 0x9090;
inline constexpr uint32_t kOverrideClimate = 0x9100;
inline constexpr uint32_t kForceWeather = 0x9101;
inline constexpr uint32_t kSetWeatherEffects = 0x9102;
inline constexpr uint32_t kOverrideSunDirection = 0x9200;
inline constexpr uint32_t kOverrideSunParams = 0x9201;
inline constexpr uint32_t kOverrideSkyParams = 0x9202;
inline constexpr uint32_t kOverrideRimParams = 0x9203;
inline constexpr uint32_t kOverridePostEffects = 0x9204;
inline constexpr uint32_t kOverrideFogSettings = 0x9205;
inline constexpr uint32_t kDamageEntity = 0x9500;
inline constexpr uint32_t kActorDamageEntity = 0x9501;
inline constexpr uint32_t kActorApplyBuff = 0x9600;
inline constexpr uint32_t kActorLookAt = 0x9610;
inline constexpr uint32_t kActorSetVisible = 0x9A00;
inline constexpr uint32_t kActorFade = 0x9A01;
inline constexpr uint32_t kRemoveEntity = 0xA000;
inline constexpr uint32_t kToggleHUD = 0xA010;
inline constexpr uint32_t kLuaCommand = 0xA020;
inline constexpr uint32_t kShowTutorialCard = 0xB000;
inline constexpr uint32_t kPlayFlashMovie = 0xB010;
// Higher than every value but kNullCommand, so commands starting at the same moment as the end
// still run ahead of it. A new class given a value above 0xF000 would run after it.
inline constexpr uint32_t kEndCutscene = 0xF000;
inline constexpr uint32_t kNullCommand = 0xFF00;

}  // namespace Yx::CutscenePriority
