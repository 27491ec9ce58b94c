/*
 * Cross-casts the component in the entity's controller slot to the link interface; an empty slot
 * also gives null.
 */
#include "game/ai/ai_controller_link.h"

#include "object/entity/component.h"
#include "object/entity/entity.h"

namespace Yx {

AIControllerLink* AIControllerLink::Of(const Entity* entity) {
    if (entity == nullptr)
        return nullptr;
    return dynamic_cast<AIControllerLink*>(entity->GetCachedComponent(kEntityCache_Controller));
}

}  // namespace Yx
