// GameOptions: the player's saved options record. What is here is what the
// lock-step input reads of it so far: the camera choices another peer sends
// as text (an options message), read with the text data reader. The profile
// completes the record (control mappings, display and sound choices) and
// keeps it.
//
// Plain data. Threading: main thread.
#pragma once

#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

struct GameOptions : Object {
    YX_RECORD_DECLARE(GameOptions)
public:
    static const AttributeList& GetAttributeList();

    bool invertCameraX = false;
    bool invertCameraY = false;
    // Multipliers of the camera's turn and move speeds.
    float cameraRotationSensitivity = 1.0f;
    float cameraMoveSensitivity = 1.0f;
};

}  // namespace Yx
