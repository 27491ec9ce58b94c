// CoShieldWeapon: a shield held in a weapon slot. It keeps the weapon's data
// and operations but never fires: its tick and its removal do nothing. BlockingAngleRange is
// data only; no shot is blocked by it.
//
// Main thread only.
#pragma once

#include "core/range.h"
#include "game/combat/co_weapon.h"

namespace Yx {

class CoShieldWeapon : public CoWeapon {
    YX_RTTI_DECLARE(CoShieldWeapon)
public:
    static const AttributeList& GetAttributeList();

    void OnRemoved() override;
    void Tick(float dt) override;

    Range<float> blockingAngleRange{0.0f, 90.0f};  // degrees
};

}  // namespace Yx
