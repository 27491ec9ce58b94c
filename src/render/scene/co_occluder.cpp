#include "render/scene/co_occluder.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoOccluder, Component)

CoOccluder::CoOccluder(const float (&geometry)[16], const uint32_t (&values)[3], uint32_t flags)
    : m_flags(flags & kFlagMask) {
    for (int i = 0; i < 16; ++i)
        m_geometry[i] = geometry[i];
    for (int i = 0; i < 3; ++i)
        m_values[i] = values[i];
}

}  // namespace Yx
