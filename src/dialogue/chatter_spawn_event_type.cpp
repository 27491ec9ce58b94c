// The chatter's spawn-event types by value name, as spawn event data
// writes them.
#include "dialogue/chatter_manager.h"
#include "object/reflection/enum_registry.h"

namespace Yx {

namespace {

[[maybe_unused]] const bool s_chatterSpawnEventTypesRegistered = [] {
    YX_REGISTER_ENUM(kCSET_Any);
    YX_REGISTER_ENUM(kCSET_AirRaid);
    YX_REGISTER_ENUM(kCSET_ArtilleryStrike);
    YX_REGISTER_ENUM(kCSET_FlyerRush);
    YX_REGISTER_ENUM(kCSET_MeleeRush);
    YX_REGISTER_ENUM(kCSET_SwarmerRush);
    YX_REGISTER_ENUM(kCSET_SmokeAttack);
    YX_REGISTER_ENUM(kCSET_Num);
    return true;
}();

}  // namespace

}  // namespace Yx
