/*
 * Enters the enumerators of PhysicalMaterialType in the enumeration registry, one macro line for
 * each.
 */
#include "physics/terrain/physical_material_type.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterPhysicalMaterialTypeNames() {
    // The list is kept by hand, in the order of the enum: a new material needs a line here as well
    // as its enumerator. kPMT_Num stays last, its value 26 being one past kPMT_Sweat.
    YX_REGISTER_ENUM(kPMT_None);
    YX_REGISTER_ENUM(kPMT_Rubber);
    YX_REGISTER_ENUM(kPMT_Dirt);
    YX_REGISTER_ENUM(kPMT_Flesh);
    YX_REGISTER_ENUM(kPMT_Metal);
    YX_REGISTER_ENUM(kPMT_Rock);
    YX_REGISTER_ENUM(kPMT_MetalGrate);
    YX_REGISTER_ENUM(kPMT_Ice);
    YX_REGISTER_ENUM(kPMT_Composite);
    YX_REGISTER_ENUM(kPMT_Wood);
    YX_REGISTER_ENUM(kPMT_MetalThick);
    YX_REGISTER_ENUM(kPMT_Carpet);
    YX_REGISTER_ENUM(kPMT_Concrete);
    YX_REGISTER_ENUM(kPMT_Grass);
    YX_REGISTER_ENUM(kPMT_Mud);
    YX_REGISTER_ENUM(kPMT_Snow);
    YX_REGISTER_ENUM(kPMT_Cloth);
    YX_REGISTER_ENUM(kPMT_Water);
    YX_REGISTER_ENUM(kPMT_Ocean);
    YX_REGISTER_ENUM(kPMT_Ink);
    YX_REGISTER_ENUM(kPMT_Glass);
    YX_REGISTER_ENUM(kPMT_Sand);
    YX_REGISTER_ENUM(kPMT_Web);
    YX_REGISTER_ENUM(kPMT_BeachSand);
    YX_REGISTER_ENUM(kPMT_NoFX);
    YX_REGISTER_ENUM(kPMT_Sweat);
    YX_REGISTER_ENUM(kPMT_Num);
}

}  // namespace Yx
