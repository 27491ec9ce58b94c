#include "render/device/mesh_rs_mgr.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(MeshRsMgr::MungeParams, RsMungeParams)

}  // namespace Yx
