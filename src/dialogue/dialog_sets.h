// DialogSets ("Dialg" resources): a collection of dialog sets that voices
// play (the lobby's customisation lines). Declared here so that the rules'
// records can name it; the sets and their loading come with dialogue
// playback. Until then references read and write by name and loads fail.
#pragma once

#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class DialogSets : public RTTIObject {
    YX_RTTI_DECLARE(DialogSets)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

using DialogSetsRef = RsRef<DialogSets>;

}  // namespace Yx
