/*
 * Swaps the entity's videos for a damaged one while a countdown runs. OnEntityCreated acquires the
 * damaged entry, a DamageMessage sets the countdown and remaps the mesh to that entry's material,
 * and Tick maps the normal videos back when the countdown ends. OnRemoved releases the entry.
 */
#include "game/components/co_oxil_video_material.h"

#include "game/combat/combat_messages.h"
#include "object/entity/message.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "platform/video/video_instance_list.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

YX_RTTI_DEFINE(CoOxilVideoMaterial, CoVideoMaterial)

const AttributeList& CoOxilVideoMaterial::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoOxilVideoMaterial, CoVideoMaterial>([](AttributeDeclarer<CoOxilVideoMaterial>& d) {
        d.Member("DamagedVideoName", &CoOxilVideoMaterial::damagedVideoName);
    });
}

void CoOxilVideoMaterial::OnEntityCreated() {
    CoVideoMaterial::OnEntityCreated();
    VideoInstanceList* list = VideoInstanceList::Get();
    // The null test keeps a repeated call from acquiring a second use, as OnRemoved gives back
    // only one.
    if (m_damaged == nullptr && list != nullptr && !damagedVideoName.IsEmpty())
        m_damaged = list->Acquire(damagedVideoName.CStr());
}

void CoOxilVideoMaterial::OnRemoved() {
    CoVideoMaterial::OnRemoved();
    ReleaseEntry(m_damaged);
}

void CoOxilVideoMaterial::HandleMessage(Message& message) {
    if (message.IsA(DamageMessage::StaticType())) {
        m_countdown = kDamageTicks;
        MeshInstance* instance = RenderMeshInstance();
        if (m_damaged != nullptr && instance != nullptr) {
            const MaterialRef damaged = MaterialOf(*m_damaged);
            RemapBindings(*instance, &damaged);
        }
    }
    CoVideoMaterial::HandleMessage(message);
}

void CoOxilVideoMaterial::Tick(float) {
    // At rest the first test stops the decrement at 0. After a hit nine ticks return here and the
    // tenth restores.
    if (m_countdown <= 0 || --m_countdown > 0)
        return;
    if (MeshInstance* instance = RenderMeshInstance())
        RemapBindings(*instance, nullptr);
}

}  // namespace Yx
