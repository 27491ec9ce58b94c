// The rig's resource type ("Rig"), so that rig references resolve and clump
// files that name it (or its older name "Bindpose") find it. Rigs are made
// and destroyed through it; reading and writing the rig's munged form comes
// with the rig file format.
#pragma once

#include "resources/rs_manager.h"

namespace Yx {

class RigRsManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
};

// Registered before main with the other types.
Rs_Descriptor& RigRsDescriptor();

}  // namespace Yx
