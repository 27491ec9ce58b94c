// CoNavigation: the entity component that turns movement requests into
// movement. So far it carries the settings the graphs read to build a
// mover's cost modifier: MovementWidthOverride (-1: use the collision
// radius of the entity's CoPhysics) and DesiredInvalidDistance (how far the
// mover wants to stay from invalid areas; -1 until a movement radius is
// known).
//
// Threading: main thread only.
#pragma once
#include "object/entity/component.h"

namespace Yx {

class Entity;

class CoNavigation : public Component {
    YX_RTTI_DECLARE(CoNavigation)
public:
    static const AttributeList& GetAttributeList();

    float GetMovementWidthOverride() const { return m_movementWidthOverride; }
    void SetMovementWidthOverride(float width) { m_movementWidthOverride = width; }
    float GetDesiredInvalidDistance() const { return m_desiredInvalidDistance; }
    void SetDesiredInvalidDistance(float distance) { m_desiredInvalidDistance = distance; }

    // The movement radius: MovementWidthOverride, or when that is -1 the
    // owner's CoPhysics collision radius (0 without one).
    float GetRadius() const;

    // The entity's navigation component, or null (null entity too).
    static CoNavigation* Of(const Entity* entity);

private:
    float m_desiredInvalidDistance = -1.0f;
    float m_movementWidthOverride = -1.0f;
};

}  // namespace Yx
