// The texture resource manager's reflected munge parameters, declared here
// so that the render enumerations can make sure their type is registered.
// The manager itself and the parameters' fields come with the texture
// resource manager.
#pragma once

#include "resources/rs_munge_params.h"

namespace Yx {

class TextureRsMgr {
public:
    // How a texture source is munged (registered as "TextureRsMgr::MungeParams").
    class MungeParams : public RsMungeParams {
        YX_RTTI_DECLARE(MungeParams)
    };
};

}  // namespace Yx
