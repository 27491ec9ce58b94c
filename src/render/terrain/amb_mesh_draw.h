// The drawing of ambient meshes: each AmbMeshSnapshot (one 32 x 32-unit
// cell of a tile) walks its patch's entries (entry i = layer i) with a
// running offset into the patch's instance buffer, and draws every resident
// mesh slot of a layer in range as one instanced draw per mesh part over a
// prefix of the slot's instances (the frame's density thins it; at least
// one instance is drawn). The colour passes draw the non-fading layers
// under pass mask 1 and the fading ones under mask 8; the depth draw takes
// the non-fading ones only. A missing mesh is requested and skipped (the
// offset still advances); a part whose material is not ready is requested
// and skipped. A mesh slot that answers to wind sways in the near cells
// (g_bWindMotion) with the phase the grid sets a frame (g_fWindMotion).
//
// Installed at static initialisation: the snapshot's draw hook, the frame's
// ambient-mesh update stage (the grid follows the culling view and lists
// its cells) and the grid's tile services.
//
// Presentation only: reads the camera, the frame's density and fade
// switches and resident resources; writes nothing a world reads.
// Threading: render thread (or with the device borrowed).
#pragma once
#include <cstdint>

namespace Yx {

class AmbMeshSnapshot;
class Mesh;
class RenderContext;
class VertexBufferRecord;
struct SceneFrame;

namespace AmbMeshDraw {

// Fade distances are clamped to this (the ambient window's reach).
inline constexpr float kMaxFade = 176.0f;

// The smallest of the frame's three density scales, held to [0, 1] (NaN
// reads as 1): a setting never draws past a range.
float DensityFraction(const SceneFrame& frame);
// The snapshot's colour (depth false) or depth draw; false when nothing was
// drawn.
bool Draw(AmbMeshSnapshot& snapshot, RenderContext& context, bool depth);
// One mesh's instances first..last of instances: one draw per part.
// Answers the draws issued.
uint32_t DrawMeshInstances(RenderContext& context, const Mesh& mesh, bool depth, const VertexBufferRecord& instances,
                           uint32_t first, uint32_t last);
// The frame stage: the grid follows the culling view and lists its cells.
void UpdateAmbientMeshes(SceneFrame& frame, RenderContext& context);

}  // namespace AmbMeshDraw

}  // namespace Yx
