/*
 * Turns a decal record into a drawable: the constructor fixes the fade, Prepare adds the snapshot
 * to the frame's drawables, and Draw renders the one shared model with the decal's placement.
 */
#include "render/scene/decal_snapshot.h"

#include <algorithm>
#include <atomic>

#include "render/device/mesh_draw.h"
#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {
std::atomic<const Mesh*> g_decalModel{nullptr};
}  // namespace

DecalSnapshot::DecalSnapshot(const DecalRecord& decal) : placement(decal.placement), material(decal.material) {
    flags = kFlag_Reverse | kFlag_Blended;
    sortDepth = 0.0f;
    sortKey = 0;
    secondSortKey = 0;
    fade = FadeOf(decal);
}

float DecalSnapshot::FadeOf(const DecalRecord& decal) {
    // With inverseFadeIn 2, age 0.25, lifetime 4 and inverseFadeOut 1, in is 0.5 and out 3.75, so
    // an opacity of 0.8 gives 0.4. Past the lifetime a positive fade-out rate makes out negative,
    // and the result is 0.
    const float in = decal.inverseFadeIn >= 0.0f ? decal.inverseFadeIn * decal.age : 1.0f;
    const float out = decal.inverseFadeOut >= 0.0f ? decal.inverseFadeOut * (decal.lifetime - decal.age) : 1.0f;
    const float share = decal.opacity * std::min(in, out);
    return share > 0.0f ? std::min(share, 1.0f) : 0.0f;
}

void DecalSnapshot::Prepare(SceneFrame& frame, const vec3&, TaskDispatcher*, FrameArena&) {
    owner = &frame;
    frame.drawables.PushBack(this);
}

// Release here pairs with the acquire in DecalModel: a thread that sees the pointer also sees the
// writes made before it was set.
void DecalSnapshot::SetDecalModel(const Mesh* model) { g_decalModel.store(model, std::memory_order_release); }

const Mesh* DecalSnapshot::DecalModel() { return g_decalModel.load(std::memory_order_acquire); }

bool DecalSnapshot::Draw(RenderContext& context) {
    const Material* shared = material.GetIfResident();
    const Mesh* model = DecalModel();
    if (shared == nullptr || model == nullptr)
        return false;
    // The shared material keeps its own shader: other meshes draw with it.
    Material decal(*shared);
    decal.SetShader(&ShaderId::BuiltIn(ShaderIds::RenderDecal));
    MaterialModifierValues modifiers;
    modifiers.transparency = fade * shared->transparency;
    modifiers.passOverrideMask = modifiers.transparency < 1.0f ? 0xFFFFFFFFu : 0u;
    const Material* materials[1] = {&decal};
    // The record only points at the locals above, so they must live until DrawMesh returns.
    MeshDrawRecord record;
    record.modelMatrix = &placement.m[0][0];
    record.materials = materials;
    record.materialCount = 1;
    record.modifiers = &modifiers;
    DrawMesh(record, context, *model);
    return true;
}

}  // namespace Yx
