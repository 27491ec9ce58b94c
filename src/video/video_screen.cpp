/*
 * Makes the texture record and the material through which a video shows on a surface in the world,
 * and gives each a held resource row. WithVideoScreenServices plugs both makers into a video
 * list's services. The texture comes first, because the material needs its valid reference. The
 * record starts without size or device object, and MakeVideoTargetObject supplies both later on
 * the thread that owns the device.
 */
#include "video/video_screen.h"

#include "core/trace.h"
#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/render_enums.h"
#include "render/device/shader_id.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

namespace {

// A row holding instance, acquired so that nothing unloads it while the
// list keeps the entry; the null reference when refused.
uint32_t HeldRow(Rs_Descriptor& type, void* instance) {
    // A missing resource manager and a refused row both become -1. The instance is not freed on
    // refusal, so the caller must destroy it.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    const int32_t row = resources != nullptr ? resources->AddInstance(&type, instance) : -1;
    if (row < 0)
        return kRsNullRef;
    resources->AcquireInstance(uint32_t(row), type);
    return RsRefFromRow(uint32_t(row));
}

}  // namespace

uint32_t CreateVideoScreenTexture(const Name& videoName, void** texture) {
    // Cleared first, so every failure below leaves the caller with null rather than a stale
    // pointer.
    if (texture != nullptr)
        *texture = nullptr;
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr || graphics->Device() == nullptr || Rs_InstanceMgr::Get() == nullptr)
        return kRsNullRef;
    // The record alone: its size is the video's, known once it opens, and
    // only the render thread may make device objects. The registry must
    // not remake it after a reset either: the video does at its next frame.
    Texture* record = Texture::Create(kMEMTAG_RenderTarget);
    if (record == nullptr)
        return kRsNullRef;
    if (!record->Init(nullptr, kTextureRenderTarget | kTextureOwnerRecreates, 0, 0, kTEXFMT_8888, 1, kTEXTYPE_Bitmap,
                      false)) {
        // Not in the graphics manager's registry yet, so it is destroyed directly. After the Add
        // below, a failure must go through ReleaseTexture instead.
        Texture::Destroy(record);
        return kRsNullRef;
    }
    graphics->Textures().Add(record);
    const uint32_t ref = HeldRow(Texture::StaticRsDescriptor(), record);
    if (!RsRefIsValid(ref)) {
        Trace::Printf(TT_Render, TL_Error, "Video '%s': no resource row for its screen texture", videoName.CStr());
        graphics->ReleaseTexture(record);
        return kRsNullRef;
    }
    record->ownRef = ref;
    if (texture != nullptr)
        *texture = record;
    return ref;
}

uint32_t CreateVideoScreenMaterial(const Name& videoName, uint32_t textureRef) {
    if (!RsRefIsValid(textureRef) || Rs_InstanceMgr::Get() == nullptr)
        return kRsNullRef;
    Rs_Descriptor& type = Material::StaticRsDescriptor();
    // Created through the type's manager, so that the failure path can hand it back to the same
    // manager with DestroyObject.
    auto* material = type.manager != nullptr ? static_cast<Material*>(type.manager->CreateObject(type)) : nullptr;
    if (material == nullptr)
        return kRsNullRef;
    material->SetShader(&ShaderId::BuiltIn(ShaderIds::RenderVideoScreen));
    material->textures[Material::kSlotDiffuse] = TextureRef(textureRef);
    // Comes after the shader and the texture are set, since the derived state is worked out from
    // them.
    material->UpdateDerivedState();
    const uint32_t ref = HeldRow(type, material);
    if (!RsRefIsValid(ref)) {
        Trace::Printf(TT_Render, TL_Error, "Video '%s': no resource row for its screen material", videoName.CStr());
        type.manager->DestroyObject(type, material);
    }
    // After a refused row this is the null reference, and the material is already destroyed.
    return ref;
}

// Works on a copy: the two makers are overwritten and the other services pass through unchanged.
VideoListServices WithVideoScreenServices(VideoListServices services) {
    services.createTexture = &CreateVideoScreenTexture;
    services.createMaterial = &CreateVideoScreenMaterial;
    return services;
}

bool MakeVideoTargetObject(Texture& target, uint32_t width, uint32_t height) {
    // An existing object is kept even when width and height differ from its size; this call never
    // resizes.
    if (target.HasDeviceObject())
        return true;
    GraphicsManager* graphics = GraphicsManager::Get();
    gfx::Device* device = graphics != nullptr ? graphics->Device() : nullptr;
    // Reuses the flags and format stored when the record was made, so the object matches what the
    // record declared.
    return device != nullptr &&
           target.Init(device, target.flags, width, height, target.format, 1, kTEXTYPE_Bitmap, true);
}

}  // namespace Yx
