// CoDebugRender: a debug shape attached to an entity (a sphere, cylinder,
// box, cone, directed cone, camera symbol or line) with its colour, group
// and dimensions. Data only: nothing draws the shapes; debug utilities make
// entities with it and scripts read and write its attributes.
//
// Attributes: Group (writing n stores the mask 1 << n, n in 0..31, others
// refused and logged; reading gives the lowest set bit, 25 for none), Type
// (by value name) and TypeI (the number) on one field, Color (red, green,
// blue; alpha kept) and Alpha, Radius, NearZ, FarZ, LineStart, LineEnd.
// Every field has a value at construction, so a component read without
// some attribute is the same on every run.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/entity/component.h"

namespace Yx {

enum RenderType : int32_t {
    RT_Sphere = 0,
    RT_Cylinder = 1,
    RT_Box = 2,
    RT_Cone = 3,
    RT_DirectedCone = 4,
    RT_Camera = 5,
    RT_Line = 6,
};

// The value names; repeatable.
void RegisterRenderTypeEnum();

class CoDebugRender : public Component {
    YX_RTTI_DECLARE(CoDebugRender)
public:
    // What Group reads for an empty mask.
    static constexpr int32_t kNoGroup = 25;

    static const AttributeList& GetAttributeList();

    // The lowest group of the mask, or kNoGroup.
    int32_t GetGroup() const;
    // False (mask kept, logged) for a group outside 0..31.
    bool SetGroup(int32_t group);

    uint32_t groupMask = 1;
    RenderType type = RT_Sphere;
    vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t flag = 1;
    vec3 vector0{0.0f, 0.0f, 0.0f};
    float radius = 1.0f;
    vec3 vector1{0.0f, 0.0f, 0.0f};
    float values[2] = {1.0f, 1.0f};
    vec3 vector2{-1.0f, -1.0f, -1.0f};
    uint32_t unsetWord0 = 0;
    vec3 vector3{1.0f, 1.0f, 1.0f};
    uint32_t unsetWord1 = 0;
    float nearZ = 0.0f;
    float farZ = 0.85f;
    vec3 lineStart{0.0f, 0.0f, 0.0f};
    vec3 lineEnd{0.0f, 0.0f, 0.0f};
    vec3 vector4{0.0f, 0.0f, 0.0f};
    float value3 = 3.0f;
    float value4 = 1.0f;
    uint8_t lastFlag = 1;
};

// The debug groups (0..31) and tags that scripts switched on
// (debug.DebugRender_*): what a drawer of the shapes consults. All off at
// start. Presentation of this machine alone. Main thread only.
class DebugRenderSwitches {
public:
    // False (nothing changed) for a group outside 0..31.
    static bool SetGroupEnabled(int32_t group, bool enabled);
    static bool IsGroupEnabled(int32_t group);
    // The empty name is never a tag.
    static void SetTagEnabled(const Name& tag, bool enabled);
    static bool IsTagEnabled(const Name& tag);
    // Every group and tag off again.
    static void Reset();
};

}  // namespace Yx
