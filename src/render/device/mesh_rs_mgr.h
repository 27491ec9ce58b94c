// The mesh resource manager's reflected munge parameters, declared here so
// that the render enumerations can make sure their type is registered. The
// manager itself and the parameters' fields come with the mesh resource
// managers.
#pragma once

#include "resources/rs_munge_params.h"

namespace Yx {

class MeshRsMgr {
public:
    // How a mesh source is munged (registered as "MeshRsMgr::MungeParams").
    class MungeParams : public RsMungeParams {
        YX_RTTI_DECLARE(MungeParams)
    };
};

}  // namespace Yx
