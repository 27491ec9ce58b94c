// The AI controller's prototype keys, in declaration order, after
// Component's state list (the behaviour states). Keys whose default is
// declared are not written out while equal to it; the others are always
// written. Numbers that reach arithmetic are checked: a non-finite
// SightFOVAngle counts as 180 and a negative MemoryTicks as 0.
#include "game/ai/co_controller_ai.h"
#include "game/ai/combo_data.h"
#include "game/ai/target_circling.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"

namespace Yx {

// Builds the table that ties text keys in prototype data to the fields of CoControllerAI, so that
// sight, target scoring, charging, circling and auto-die can be tuned per unit without code. The
// lambda receives a declarer and makes one call per key: nearly all bind a public member directly,
// two private settings pass through their setters, and the circling handler is bound as an owned
// object. CoControllerAgent is named as the parent type of the list. The holder is a
// function-local static, so the returned reference stays usable after the call and is shared by
// all units.
const AttributeList& CoControllerAI::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoControllerAI, CoControllerAgent>([](AttributeDeclarer<CoControllerAI>& d) {
        using C = CoControllerAI;
        // The declared default repeats the member's initializer in the header, and the two must
        // change together. With an initializer of 25 and a declared default of 20, a stored 20
        // would be left out as default while a newly constructed controller starts at 25.
        d.Member("SightDistance", &C::sightDistance).SetDefault(Any::MakeFloat(20.0f)).SetDescription("Sight radius.");
        d.Member("AllyNotifyRadius", &C::allyNotifyRadius);
        d.Member("SkipVisionRaycast", &C::skipVisionRaycast)
            .SetDescription("Skip the obstacle raycast when computing visible enemies");
        // The field is private and has a cached cosine beside it, so writes must go through the
        // setter or the two drift apart. The angle runs to either side of forward: 90 covers the
        // front half with cosine 0, and the default 180 covers the full circle with cosine -1,
        // matching the initial m_fovCosine.
        d.Accessor<float>(
             "SightFOVAngle", [](const C& c) { return c.GetSightFOVAngle(); },
             [](C& c, const float& degrees) { c.SetSightFOVAngle(degrees); })
            .SetDefault(Any::MakeFloat(180.0f))
            .SetDescription("Measured from the forward vector, to either side.");
        d.Member("DefaultState", &C::defaultState);
        d.Member("AutoHeadTrackingDistance", &C::autoHeadTrackingDistance);
        d.Member("AttentionSpan", &C::attentionSpan);
        // The value is added to an entity's last sighting: with the initial 300, one last seen at
        // tick 1000 is still remembered at tick 1300 and no longer at 1301.
        d.Accessor<int32_t>(
            "MemoryTicks", [](const C& c) { return c.GetMemoryTicks(); },
            [](C& c, const int32_t& ticks) { c.SetMemoryTicks(ticks); });
        // Counted in ticks, whereas AttentionSpan above is in seconds.
        d.Member("TargetRefreshTicks", &C::targetRefreshTicks);
        d.Member("DefendSwarmDistance", &C::defendSwarmDistance);
        d.Member("IsDefenseSwarmable", &C::isDefenseSwarmable);
        d.Member("IsSupportable", &C::isSupportable);
        d.Member("SupportScanRadius", &C::supportScanRadius);
        d.Member("SupportClusterRadius", &C::supportClusterRadius);
        d.Member("TimeBetweenWandersMin", &C::timeBetweenWandersMin);
        d.Member("TimeBetweenWandersMax", &C::timeBetweenWandersMax);
        d.Member("TargetBiasCurrent", &C::targetBiasCurrent);
        d.Member("TargetBiasPlayer", &C::targetBiasPlayer);
        d.Member("TargetBiasBuildings", &C::targetBiasBuildings);
        d.Member("TargetBiasDistance", &C::targetBiasDistance);
        d.Member("TargetBiasDamagedBy", &C::targetBiasDamagedBy);
        d.Member("TargetBiasRandom", &C::targetBiasRandom);
        d.Member("TargetBiasDecoy", &C::targetBiasDecoy);
        d.Member("CanTargetPathBlockingEntities", &C::canTargetPathBlockingEntities);
        // The key names keep their historical spelling: prototypes use them.
        d.Member("ForgetOpporunisticTargetImmediately", &C::forgetOpportunisticTargetImmediately);
        // The C++ members are spelled correctly while these keys are not, so a text search for one
        // does not find the other.
        d.Member("OpporunisticFailureDuration", &C::opportunisticFailureDuration);
        d.Member("OpporunisticTurretBias", &C::opportunisticTurretBias);
        d.Member("OpporunisticPlayerBias", &C::opportunisticPlayerBias);
        d.Member("OpporunisticChance", &C::opportunisticChance);
        d.Member("AggroDistance", &C::aggroDistance);
        d.Member("DecoyDistance", &C::decoyDistance);
        d.Member("TargetBiasDamaged", &C::targetBiasDamaged);
        // Biases are signed: this one starts at -5 and TargetBiasHierarchySupported at -0.5, so a
        // range check that assumed positive values would reject the initial settings.
        d.Member("TargetBiasEnemyDown", &C::targetBiasEnemyDown);
        d.Member("TargetBiasInfantry", &C::targetBiasInfantry);
        d.Member("TargetBiasVehicles", &C::targetBiasVehicles);
        d.Member("TargetBiasFacing", &C::targetBiasFacing);
        d.Member("TargetBiasFlying", &C::targetBiasFlying);
        d.Member("TargetBiasHierarchySupported", &C::targetBiasHierarchySupported)
            .SetDescription("Bias towards/against a hierarchy unit that is surrounded by its units");
        d.Member("TicksBetweenCharges", &C::ticksBetweenCharges);
        d.Member("MinChargeDistance", &C::minChargeDistance);
        d.Member("MaxChargeDistance", &C::maxChargeDistance);
        d.Member("ChargeStopRange", &C::chargeStopRange);
        d.Member("ChargeSpeedMod", &C::chargeSpeedMod);
        d.Member("ChargeComboAnim", &C::chargeComboAnim);
        d.Member("ChargeStartAnim", &C::chargeStartAnim);
        d.Member("PerchAnim", &C::perchAnim);
        d.Member("PerchTolerance", &C::perchTolerance);
        d.Member("TicksBetweenBirths", &C::ticksBetweenBirths);
        d.Member("BirthChildrenAnim", &C::birthChildrenAnim);
        d.Member("SuicideAnim", &C::suicideAnim);
        d.Member("SuicideShoutRange", &C::suicideShoutRange);
        d.Member("SuicideShoutSound", &C::suicideShoutSound);
        // In degrees, like SightFOVAngle, but bound straight to the field with no setter in
        // between.
        d.Member("FrontalBiasAngle", &C::frontalBiasAngle)
            .SetDefault(Any::MakeFloat(45.0f))
            .SetDescription("Angle within which positive frontal bias occurs.");
        d.Member("RequireChaseCircling", &C::requireChaseCircling)
            .SetDefault(Any::Make(false))
            .SetDescription(
                "If true, targets who do not have a ChaseTargetCircling with an open slot will be rated 0.");
        d.Member("OutputTargetingDebug", &C::outputTargetingDebug)
            .SetDescription("If true, traces all the factors in it's target picking");
        d.Member("NoFlyingUnits", &C::noFlyingUnits)
            .SetDescription("Do you want this (non-melee) ai to target flying units?");
        // In ticks, and separate from OpporunisticFailureDuration: ordinary and opportunistic
        // failures are kept in two lists, though both durations start at 60.
        d.Member("IgnoreFailedTargetDuration", &C::ignoreFailedTargetDuration)
            .SetDescription("Number of ticks to wait to re-target an enemy who we failed to attack when attempted.");
        // Declared as an owned object because the field is a raw pointer that belongs to the
        // component. It starts null, and GetTargetCirclingHandler returns it unchanged, so callers
        // must expect null for a unit without this key.
        d.OwnedObject("TargetCirclingHandler", &C::targetCirclingHandler)
            .SetDescription("The target circling this unit uses when it can't get a combat reservation.");
        // The member starts at -1, outside the described range, so code that reads it cannot
        // assume a ratio between 0 and 1.
        d.Member("BlockRatio", &C::blockRatio).SetDescription("Ratio 0-1 at which the AI should block when melee attacked");
        // CanFlyQuery returns this field, but it is virtual, so a derived controller can answer
        // differently from the key.
        d.Member("CanFly", &C::canFly)
            .SetDescription(
                "If true then AI will try to take off and land if when attacking and far away from the target");
        d.Member("DontMove", &C::dontMove)
            .SetDescription("If true then AI will not be allowed to move.  ONLY WORKS WITH RANGED WEAPONS.");
        d.Member("AllowFlyingUnitTargetingWithoutWeapon", &C::allowFlyingUnitTargetingWithoutWeapon)
            .SetDescription("If true then AI will target flying units even if it does not have a weapon");
        d.Member("NeverVisibleProtoNames", &C::neverVisibleProtoNames)
            .SetDescription("List of protos that are never visible");
        // In seconds. The initial 0 leaves no range to draw from, so it means no extra wait.
        d.Member("RangedWeaponRandomness", &C::rangedWeaponRandomness)
            .SetDescription(
                "Wait random between 0 and this amount of time when starting to attack so ranged squads aren't in "
                "sync");
        // The zero is cast so that the default is made from the member's own enum type and not
        // from an int.
        d.Member("AchievementID", &C::achievementID)
            .SetDefault(Any::Make(AchievementIDTypes(0)))
            .SetDescription("Achievement identifier for N units killed");
        // The default is true, so the key is written out only for units that turn it off.
        d.Member("AttackPlayersOffPath", &C::attackPlayersOffPath)
            .SetDefault(Any::Make(true))
            .SetDescription("Try to move ignoring pathfinding if you are attacking a player target off the path.");
        d.Member("StartupSleepTime", &C::startupSleepTime);
        d.Member("DieIfOffPathWhenDoneSleeping", &C::dieIfOffPathWhenDoneSleeping);
        d.Member("AutoDieEnabled", &C::autoDieEnabled).SetDescription("Vantor flag for cleaning up dumb enemies.");
        // Counted in ticks, unlike StartupSleepTime, which is in seconds.
        d.Member("AutoDieKillDuration", &C::autoDieKillDuration)
            .SetDescription("Number of frames that need to pass before an enemy dies from not attacking.");
    });
}

}  // namespace Yx
