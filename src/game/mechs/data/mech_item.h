// MechItem: a piece of loot a mech or its driver can wear ("MItem"
// resources). Declared here so that records below the mechs (the pilot
// list) can name items; the item's fields and loading come with the mechs.
// Until then references read and write by name and loads fail.
#pragma once

#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class MechItem : public RTTIObject {
    YX_RTTI_DECLARE(MechItem)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

using MechItemRef = RsRef<MechItem>;

}  // namespace Yx
