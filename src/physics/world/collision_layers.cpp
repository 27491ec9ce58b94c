/*
 * Enters the names of the collision enumerators in the enumeration registry, with one function for
 * each of the four enums. The functions share no state in this code and do not call one another.
 * The lists are kept by hand, so an enumerator added to the header needs a line here before its
 * name is registered.
 */
#include "physics/world/collision_layers.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

// Goes from 16 to 18 because layer 17 has no enumerator to register.
void RegisterCollisionLayerNames() {
    YX_REGISTER_ENUM(kLAYER_All);
    YX_REGISTER_ENUM(kLAYER_Character);
    YX_REGISTER_ENUM(kLAYER_LargeCharacter);
    YX_REGISTER_ENUM(kLAYER_ExtraCharacterPhantoms);
    YX_REGISTER_ENUM(kLAYER_Barrel);
    YX_REGISTER_ENUM(kLAYER_Vehicle);
    YX_REGISTER_ENUM(kLAYER_Ragdoll);
    YX_REGISTER_ENUM(kLAYER_AI);
    YX_REGISTER_ENUM(kLAYER_TinyCharacter);
    YX_REGISTER_ENUM(kLAYER_Fixed);
    YX_REGISTER_ENUM(kLAYER_FixedPhysicalOnly);
    YX_REGISTER_ENUM(kLAYER_Dressing);
    YX_REGISTER_ENUM(kLAYER_Debris);
    YX_REGISTER_ENUM(kLAYER_FastDebris);
    YX_REGISTER_ENUM(kLAYER_Interactible);
    YX_REGISTER_ENUM(kLAYER_Ghost);
    YX_REGISTER_ENUM(kLAYER_Building);
    YX_REGISTER_ENUM(kLAYER_Grenade);
    YX_REGISTER_ENUM(kLAYER_Breakable);
    YX_REGISTER_ENUM(kLAYER_CameraOnly);
}

// Layer 30 is missing for the same reason as 17 among the object layers: it exists as a plain
// constant.
void RegisterCollisionQueryNames() {
    YX_REGISTER_ENUM(kQUERY_Static);
    YX_REGISTER_ENUM(kQUERY_StaticCamera);
    YX_REGISTER_ENUM(kQUERY_Character);
    YX_REGISTER_ENUM(kQUERY_AllMoving);
    YX_REGISTER_ENUM(kQUERY_Interactible);
    YX_REGISTER_ENUM(kQUERY_AI);
    YX_REGISTER_ENUM(kQUERY_Damageable);
    YX_REGISTER_ENUM(kQUERY_Obstruction);
    YX_REGISTER_ENUM(kQUERY_HardObstruction);
    YX_REGISTER_ENUM(kQUERY_All);
}

void RegisterTeamCollisionModeNames() {
    YX_REGISTER_ENUM(kTCM_NoTeam);
    YX_REGISTER_ENUM(kTCM_Alliance);
    YX_REGISTER_ENUM(kTCM_Opponent);
    YX_REGISTER_ENUM(kTCM_TeamOnly);
}

// The calls do not follow the values: Flora (4) precedes Hostile (3), and Default (-2) comes last.
// Do not read a team's number from its position here.
void RegisterTeamTypeNames() {
    YX_REGISTER_ENUM(kTEAM_Neutral);
    YX_REGISTER_ENUM(kTEAM_Player0);
    YX_REGISTER_ENUM(kTEAM_Player1);
    YX_REGISTER_ENUM(kTEAM_Flora);
    YX_REGISTER_ENUM(kTEAM_Hostile);
    YX_REGISTER_ENUM(kTEAM_Small_Herbivore);
    YX_REGISTER_ENUM(kTEAM_Small_Predator);
    YX_REGISTER_ENUM(kTEAM_Medium_Herbivore);
    YX_REGISTER_ENUM(kTEAM_Medium_Predator);
    YX_REGISTER_ENUM(kTEAM_Large_Herbivore);
    YX_REGISTER_ENUM(kTEAM_Large_Predator);
    YX_REGISTER_ENUM(kTEAM_Huge_Herbivore);
    YX_REGISTER_ENUM(kTEAM_Huge_Predator);
    YX_REGISTER_ENUM(kTEAM_Default);
}

}  // namespace Yx
