// Chatter ("Chat" resources): the battle-chatter table of a mission, which
// the game settings name and the chatter manager loads. Declared here so
// that the rules' records can name it; its line events and loading come
// with battle chatter. Until then references read and write by name and
// loads fail.
#pragma once

#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Chatter : public RTTIObject {
    YX_RTTI_DECLARE(Chatter)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

using ChatterRef = RsRef<Chatter>;

}  // namespace Yx
