// The screen-quad geometry a render context owns (internal to the context's
// files).
#pragma once
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"

namespace Yx {

// With a buffer owner the records live in the graphics manager's lists (and
// the declaration is its shared one); without, in the owned members.
struct RenderContext::ScreenQuad {
    VertexBufferRecord* triangle = nullptr;  // (0,0), (0,2), (2,0): covers the target
    VertexBufferRecord* quad = nullptr;      // (0,0), (0,1), (1,0), (1,1)
    VertexDeclarationRecord* declaration = nullptr;  // shared by both
    IndexBufferRecord* indices = nullptr;            // 0, 1, 2, 3 as a strip

    VertexBufferRecord ownTriangle{kMEMTAG_Mesh};
    VertexBufferRecord ownQuad{kMEMTAG_Mesh};
    VertexDeclarationRecord ownDeclaration;
    IndexBufferRecord ownIndices;
};

}  // namespace Yx
