/*
 * Finds the chase camera interface on an entity by casting its components in turn; the first match
 * in component order wins.
 */
#include "game/player/chase_camera_link.h"

#include "object/entity/component.h"
#include "object/entity/entity.h"

namespace Yx {

ChaseCameraLink* FindChaseCameraLink(const Entity* camera) {
    if (camera == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < camera->ComponentCount(); ++i)
        if (auto* link = dynamic_cast<ChaseCameraLink*>(camera->ComponentAt(i)))
            return link;
    return nullptr;
}

}  // namespace Yx
