#include "sim/game_enums.h"

#include <typeinfo>

#include "object/reflection/enum_registry.h"

namespace Yx {
namespace {

struct EnumName {
    const char* name;
    int32_t value;
};

template <class E, size_t N>
void RegisterNames(const EnumName (&names)[N]) {
    for (const EnumName& entry : names)
        EnumRegistry::Register(typeid(E), entry.name, entry.value);
}

#define YX_ENUM_NAME(value) \
    { #value, value }

}  // namespace

void RegisterDamageTypesEnum() {
    static const EnumName kNames[] = {
        YX_ENUM_NAME(kDAMAGE_None),
        YX_ENUM_NAME(kDAMAGE_Weak),
        YX_ENUM_NAME(kDAMAGE_Normal),
        YX_ENUM_NAME(kDAMAGE_Strong),
        YX_ENUM_NAME(kDAMAGE_Heavy),
        YX_ENUM_NAME(kDAMAGE_Massive),
        YX_ENUM_NAME(kDAMAGE_Parry),
        YX_ENUM_NAME(kDAMAGE_FriendlyParry),
        YX_ENUM_NAME(kDAMAGE_Pyro),
        YX_ENUM_NAME(kDAMAGE_Priest),
        YX_ENUM_NAME(kDAMAGE_Ranged),
        YX_ENUM_NAME(kDAMAGE_Blast),
        YX_ENUM_NAME(kDAMAGE_Vehicle),
        YX_ENUM_NAME(kDAMAGE_Explosion),
        YX_ENUM_NAME(kDAMAGE_Armageddon),
        YX_ENUM_NAME(kDAMAGE_Sonic),
        YX_ENUM_NAME(kDAMAGE_DisableVehicle),
        YX_ENUM_NAME(kDAMAGE_Breath),
        YX_ENUM_NAME(kDAMAGE_Impale),
        YX_ENUM_NAME(kDAMAGE_Electricity),
        YX_ENUM_NAME(kDAMAGE_ElectricityHeavy),
        YX_ENUM_NAME(kDAMAGE_Fire),
        YX_ENUM_NAME(kDAMAGE_Fall),
        YX_ENUM_NAME(kDAMAGE_Drown),
        YX_ENUM_NAME(kDAMAGE_ChainsOfHell),
        YX_ENUM_NAME(kDAMAGE_Frenzy),
        YX_ENUM_NAME(kDAMAGE_Facemelter),
    };
    RegisterNames<DamageTypes>(kNames);
}

void RegisterArmorTypesEnum() {
    static const EnumName kNames[] = {YX_ENUM_NAME(kARMOR_Standard), YX_ENUM_NAME(kARMOR_Flying),
                                      YX_ENUM_NAME(kARMOR_Building), YX_ENUM_NAME(kARMOR_Player)};
    RegisterNames<ArmorTypes>(kNames);
}

void RegisterWeaponCategoryEnum() {
    static const EnumName kNames[] = {
        YX_ENUM_NAME(kWC_MachineGun),      YX_ENUM_NAME(kWC_Shotgun),         YX_ENUM_NAME(kWC_SniperRifle),
        YX_ENUM_NAME(kWC_GrenadeLauncher), YX_ENUM_NAME(kWC_ArtilleryCannon), YX_ENUM_NAME(kWC_Broadcaster),
        YX_ENUM_NAME(kWC_Emplacement),     YX_ENUM_NAME(kWC_General),
    };
    RegisterNames<WeaponCategory>(kNames);
}

void RegisterDirectionsEnum() {
    static const EnumName kNames[] = {YX_ENUM_NAME(kDIRECTION_Forward), YX_ENUM_NAME(kDIRECTION_Backward),
                                      YX_ENUM_NAME(kDIRECTION_Left), YX_ENUM_NAME(kDIRECTION_Right),
                                      YX_ENUM_NAME(kDIRECTION_None)};
    RegisterNames<Directions>(kNames);
}

void RegisterBuffSlotsEnum() {
    static const EnumName kNames[] = {YX_ENUM_NAME(kBS_Body), YX_ENUM_NAME(kBS_Weapon), YX_ENUM_NAME(kBS_Head),
                                      YX_ENUM_NAME(kBS_Ground)};
    RegisterNames<BuffSlots>(kNames);
}

void RegisterInventorySlotsEnum() {
    static const EnumName kNames[] = {
        YX_ENUM_NAME(kSLOT_Melee),          YX_ENUM_NAME(kSLOT_Ranged),         YX_ENUM_NAME(kSLOT_LeftShoulder1),
        YX_ENUM_NAME(kSLOT_LeftShoulder2),  YX_ENUM_NAME(kSLOT_LeftShoulder3),  YX_ENUM_NAME(kSLOT_LeftArm1),
        YX_ENUM_NAME(kSLOT_LeftArm2),       YX_ENUM_NAME(kSLOT_LeftArm3),       YX_ENUM_NAME(kSLOT_RightShoulder1),
        YX_ENUM_NAME(kSLOT_RightShoulder2), YX_ENUM_NAME(kSLOT_RightShoulder3), YX_ENUM_NAME(kSLOT_RightArm1),
        YX_ENUM_NAME(kSLOT_RightArm2),      YX_ENUM_NAME(kSLOT_RightArm3),      YX_ENUM_NAME(kSLOT_Num),
        YX_ENUM_NAME(kSLOT_Invalid),
    };
    RegisterNames<InventorySlots>(kNames);
}

void RegisterEmplacementSlotsEnum() {
    static const EnumName kNames[] = {YX_ENUM_NAME(kEMP_SLOT_Up),   YX_ENUM_NAME(kEMP_SLOT_Down),
                                      YX_ENUM_NAME(kEMP_SLOT_Left), YX_ENUM_NAME(kEMP_SLOT_Right),
                                      YX_ENUM_NAME(kEMP_SLOT_Num),  YX_ENUM_NAME(kEMP_SLOT_Invalid)};
    RegisterNames<EmplacementSlots>(kNames);
}

void RegisterWeaponOperationEnum() {
    static const EnumName kNames[] = {YX_ENUM_NAME(kWO_BeginFire), YX_ENUM_NAME(kWO_EndFire),
                                      YX_ENUM_NAME(kWO_Reload),    YX_ENUM_NAME(kWO_DryFire),
                                      YX_ENUM_NAME(kWO_Num),       YX_ENUM_NAME(kWO_Invalid)};
    RegisterNames<WeaponOperation>(kNames);
}

void RegisterPlayerAbilitiesEnum() {
    // Combinations come before or between their bits so that each value's
    // written name is the one listed first for it.
    static const EnumName kNames[] = {
        YX_ENUM_NAME(kPA_All),
        YX_ENUM_NAME(kPA_None),
        YX_ENUM_NAME(kPA_Movement),
        YX_ENUM_NAME(kPA_CameraUpDown),
        YX_ENUM_NAME(kPA_CameraLeftRight),
        YX_ENUM_NAME(kPA_Camera),
        YX_ENUM_NAME(kPA_Weapons),
        YX_ENUM_NAME(kPA_WeaponsLeft),
        YX_ENUM_NAME(kPA_WeaponsRight),
        YX_ENUM_NAME(kPA_EmplacementSelection),
        YX_ENUM_NAME(kPA_EmplacementThrowing),
        YX_ENUM_NAME(kPA_Emplacements),
        YX_ENUM_NAME(kPA_ResourceAttraction),
        YX_ENUM_NAME(kPA_SpecialAbility),
        YX_ENUM_NAME(kPA_Reload),
        YX_ENUM_NAME(kPA_UpgradeEmplacement),
        YX_ENUM_NAME(kPA_UpgradeEmplacementHover),
        YX_ENUM_NAME(kPA_AssistTeammate),
        YX_ENUM_NAME(kPA_Zoom),
    };
    RegisterNames<PlayerAbilities>(kNames);
}

#undef YX_ENUM_NAME

}  // namespace Yx
