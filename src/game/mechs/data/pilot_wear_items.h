// The pilot's wear items: Head, Hat, Jacket, Pants and Accessory, each a
// MechItem (same resource type, identity and lookup) with a mesh set and
// where it sits on the pilot's skeleton. Hat and jacket of one equal
// positive Achievement unlock it together (driver_outfit.h).
//
// Threading: read on the loading thread, then read-only on the main thread.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/vec3.h"
#include "game/mechs/data/mech_item.h"
#include "profile/data/achievement_ids.h"
#include "render/device/mesh_set.h"

namespace Yx {

// The four fields every wear kind declares first. Not a reflected class:
// each kind registers them with its own help texts, MechItem its parent.
class PilotWearItem : public MechItem {
public:
    MeshSetRef meshSet;
    Name joint;
    vec3 posOffset{0.0f, 0.0f, 0.0f};  // from the joint
    vec3 rotOffset{0.0f, 0.0f, 0.0f};  // Euler angles, degrees
};

class Head : public PilotWearItem {
    YX_RTTI_DECLARE(Head)
public:
    static const AttributeList& GetAttributeList();

    HeadType type = kHDT_None;
};

class Hat : public PilotWearItem {
    YX_RTTI_DECLARE(Hat)
public:
    static const AttributeList& GetAttributeList();

    bool skinned = false;
    AchievementIDTypes achievement = kACHV_DEFAULT;
    AnimNamedRef saluteAnim;
    AnimNamedRef altSaluteAnim;
};

class Jacket : public PilotWearItem {
    YX_RTTI_DECLARE(Jacket)
public:
    static const AttributeList& GetAttributeList();

    AchievementIDTypes achievement = kACHV_DEFAULT;
};

class Pants : public PilotWearItem {
    YX_RTTI_DECLARE(Pants)
public:
    static const AttributeList& GetAttributeList();
};

class Accessory : public PilotWearItem {
    YX_RTTI_DECLARE(Accessory)
public:
    static const AttributeList& GetAttributeList();
};

}  // namespace Yx
