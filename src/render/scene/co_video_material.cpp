/*
 * Shows videos on a mesh by swapping materials: each named video is acquired once the entity is
 * complete, and the mesh instance is told to draw the video's material in place of the named one.
 * OnEntityCreated records each acquired entry in m_bindings, and RemapBindings and ReleaseBindings
 * later work from that list alone. Each binding stands for one counted use of its entry, which
 * OnRemoved gives back.
 */
#include "render/scene/co_video_material.h"

#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/rtti_define.h"
#include "platform/video/video_instance_list.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

YX_RTTI_DEFINE(CoVideoMaterial, Component)

const AttributeList& CoVideoMaterial::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoVideoMaterial, Component>([](AttributeDeclarer<CoVideoMaterial>& d) {
        d.Member("VideoMaterials", &CoVideoMaterial::videoMaterials);
        d.Member("MaterialModifiers", &CoVideoMaterial::materialModifiers);
    });
}

CoVideoMaterial::~CoVideoMaterial() {
    // The table stores raw pointers and the component owns them, so they are deleted one by one.
    for (const auto& entry : materialModifiers)
        for (AttributeModifier* modifier : entry.value)
            delete modifier;
}

MaterialRef CoVideoMaterial::MaterialOf(const VideoEntry& entry) { return MaterialRef(entry.materialRef); }

void CoVideoMaterial::ReleaseEntry(VideoEntry*& entry) {
    if (entry == nullptr)
        return;
    VideoInstanceList* list = VideoInstanceList::Get();
    // The count drops even when the list is gone; only the closing needs the list. From 2 uses the
    // entry goes to 1 and stays open, from 1 it goes to 0 and is closed.
    if (--entry->useCount == 0 && list != nullptr)
        list->CloseEntry(*entry);
    // Clearing the caller's pointer makes a second release return at the null check instead of
    // counting down twice.
    entry = nullptr;
}

MeshInstance* CoVideoMaterial::RenderMeshInstance() const {
    CoRenderMesh* mesh = CoRenderMesh::Of(GetEntity());
    return mesh != nullptr ? &mesh->GetMeshInstance() : nullptr;
}

void CoVideoMaterial::OnEntityCreated() {
    Component::OnEntityCreated();
    CoRenderMesh* mesh = CoRenderMesh::Of(GetEntity());
    MeshInstance* instance = mesh != nullptr ? &mesh->GetMeshInstance() : nullptr;
    VideoInstanceList* list = VideoInstanceList::Get();
    if (instance == nullptr || list == nullptr)
        return;
    for (const auto& pair : videoMaterials) {
        VideoEntry* entry = list->Acquire(pair.Get<0>().CStr());
        if (entry == nullptr)
            continue;
        const MaterialRef& source = pair.Get<1>();
        if (source.IsValid()) {
            instance->SetMaterialRemap(source, MaterialOf(*entry));
            instance->RefreshMaterials();
            ApplyShowingState(*mesh, *instance);
        }
        // Recorded even when the pair names no material, because the acquired use must still be
        // given back; valid is then false and RemapBindings passes over it.
        m_bindings.PushBack(VideoMaterialBinding{entry, source.IsValid() ? source : MaterialRef(), source.IsValid()});
    }
}

void CoVideoMaterial::ApplyShowingState(CoRenderMesh& mesh, MeshInstance& instance) const {
    for (uint32_t i = 4; i < 8; ++i)
        mesh.extraScalars[i] = 1.0f;
    // Without modifiers of its own the component leaves the instance's
    // (a buff's) alone.
    if (materialModifiers.IsEmpty())
        return;
    // The weight is set after the modifiers are bound, since it belongs to the set that is then
    // current.
    instance.SetMaterialModifiers(ModifierLists(materialModifiers), false);
    instance.CurrentModifiers().weight = 1.0f;
}

void CoVideoMaterial::OnRemoved() {
    ReleaseBindings();
    Component::OnRemoved();
}

void CoVideoMaterial::ReleaseBindings() {
    for (VideoMaterialBinding& binding : m_bindings)
        ReleaseEntry(binding.entry);
    // With the list empty, a repeated call releases nothing.
    m_bindings.Clear();
}

void CoVideoMaterial::RemapBindings(MeshInstance& instance, const MaterialRef* material) {
    for (const VideoMaterialBinding& binding : m_bindings) {
        if (binding.valid && binding.entry != nullptr)
            instance.SetMaterialRemap(binding.material, material != nullptr ? *material : MaterialOf(*binding.entry));
    }
    instance.RefreshMaterials();
}

}  // namespace Yx
