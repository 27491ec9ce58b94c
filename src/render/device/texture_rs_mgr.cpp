#include "render/device/texture_rs_mgr.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(TextureRsMgr::MungeParams, RsMungeParams)

}  // namespace Yx
