/*
 * Publishes the shield's blocking angle as an attribute and replaces the weapon's tick and removal
 * with empty bodies, so neither CoWeapon version runs for a shield.
 */
#include "game/components/co_shield_weapon.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RTTI_DEFINE(CoShieldWeapon, CoWeapon)

const AttributeList& CoShieldWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoShieldWeapon, CoWeapon>([](AttributeDeclarer<CoShieldWeapon>& d) {
        using C = CoShieldWeapon;
        // The default matches the initialiser of blockingAngleRange in the class, 0 to 90; change
        // both together so they do not disagree.
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(&C::blockingAngleRange), "BlockingAngleRange",
                                                "CoShieldWeapon"))
            .SetDefault(Any::Make(Range<float>{0.0f, 90.0f}))
            .SetDescription("Angle range for blocking shots.");
    });
}

// A shield neither fires nor reloads, and holds nothing to release.
void CoShieldWeapon::OnRemoved() {}

void CoShieldWeapon::Tick(float) {}

}  // namespace Yx
