// The screen-quad geometry a render context owns (internal to the context's
// files).
#pragma once
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"

namespace Yx {

struct RenderContext::ScreenQuad {
    VertexBufferRecord triangle{kMEMTAG_Mesh};  // (0,0), (0,2), (2,0): covers the target
    VertexBufferRecord quad{kMEMTAG_Mesh};      // (0,0), (0,1), (1,0), (1,1)
    VertexDeclarationRecord declaration;        // shared by both
    IndexBufferRecord indices;                  // 0, 1, 2, 3 as a strip
};

}  // namespace Yx
