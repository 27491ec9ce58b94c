/*
 * Ties four camera options to the attribute names they are known by, so that reflection code can
 * reach the fields by name; the static holder is shared by every call.
 */
#include "profile/game_options.h"

#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RECORD_DEFINE(GameOptions)

const AttributeList& GameOptions::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<GameOptions, Object>([](AttributeDeclarer<GameOptions>& d) {
        d.Member("InvertCameraX", &GameOptions::invertCameraX);
        d.Member("InvertCameraY", &GameOptions::invertCameraY);
        d.Member("CameraRotationSensitivity", &GameOptions::cameraRotationSensitivity);
        d.Member("CameraMoveSensitivity", &GameOptions::cameraMoveSensitivity);
    });
}

}  // namespace Yx
