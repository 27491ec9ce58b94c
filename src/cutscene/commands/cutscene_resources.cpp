#include "cutscene/commands/cutscene_resources.h"

#include "game/ai/co_action_queue.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_object.h"

namespace Yx::CutsceneResource {

AddComponentToEntity::AddComponentToEntity(const RTTIType& type, Entity& entity) : m_entity(&entity) {
    m_component = entity.GetComponent(type);
    if (m_component == nullptr) {
        m_component = entity.AddComponentOfType(type);
        m_added = m_component != nullptr;
    }
}

AddComponentToEntity::~AddComponentToEntity() {
    Entity* entity = m_entity.Get();
    // The component goes with its entity when that is gone or going.
    if (m_added && entity != nullptr && !entity->IsDestroyed() && m_component != nullptr &&
        !m_component->IsDestroyed() && entity->GetComponent(m_component->GetType()) == m_component)
        Component::Destroy(m_component);
}

}  // namespace Yx::CutsceneResource

namespace Yx {

CoActionQueue* EnsureActionQueue(CutsceneCommand& command, Entity& entity) {
    if (auto* queue = entity.GetComponent<CoActionQueue>())
        return queue;
    auto* record = new CutsceneResource::AddComponentToEntity(CoActionQueue::StaticType(), entity);
    if (record == nullptr)
        return nullptr;
    auto* queue = RTTICast<CoActionQueue>(record->GetComponent());
    command.AddUndoRecord(record);
    return queue;
}

}  // namespace Yx
