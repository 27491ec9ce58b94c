// Spline: what an effect reads of a curve it follows: cubic Hermite
// segments in world space. The component that holds an entity's curve sits
// above the effects and derives from this as well as from Component, so an
// effect component finds the curve among its entity's components.
//
// Ownership: the deriving component; an effect holds a pointer only while
// that sibling is on its entity. Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Component;

class Spline {
public:
    struct Segment {
        vec3 start;
        vec3 end;
        vec3 startTangent;
        vec3 endTangent;
    };

    // The segments in order, count of them; null when there are none.
    virtual const Segment* SplineSegments(uint32_t& count) const = 0;

    // The spline component is one of an entity's components: component
    // when it is a Spline, else null.
    static const Spline* Of(const Component& component);

protected:
    ~Spline() = default;
};

}  // namespace Yx
