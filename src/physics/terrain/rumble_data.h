// RumbleData: the gamepad rumble a camera shake carries. A plain reflected
// value (no virtual operations).
#pragma once

#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Entity;
class InputRecords;

struct RumbleData : Object {
    YX_RECORD_DECLARE(RumbleData)
public:
    static const AttributeList& GetAttributeList();

    float duration = 0.0f;               // seconds
    float lowFrequencyStrength = 1.0f;   // [0, 1]
    float highFrequencyStrength = 1.0f;  // [0, 1]
    float priority = 0.5f;

    // Rumbles the pad of the local player whose input drives entity, when
    // the rumble lasts and shakes at all; nothing for an entity no local
    // player controls. Main thread.
    void Play(const Entity* entity) const;
    void Play(const Entity* entity, InputRecords& records) const;
};

}  // namespace Yx
