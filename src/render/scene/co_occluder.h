// CoOccluder: a box that hides what lies behind it from the visibility
// pass, built by the level from an occluder record. Until the renderer
// lands it only keeps what it was built from.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "object/entity/component.h"

namespace Yx {

class CoOccluder : public Component {
    YX_RTTI_DECLARE(CoOccluder)
public:
    // The record's flag bits the occluder keeps (bits 3 and 4).
    static constexpr uint32_t kFlagMask = 0x18u;

    // What the type's factory builds: an identity box, no flags.
    CoOccluder() = default;
    // geometry: the record's 4 x 4 matrix; values: its three further words;
    // flags: the record's flags, of which bits 3 and 4 are kept.
    CoOccluder(const float (&geometry)[16], const uint32_t (&values)[3], uint32_t flags);

    const float* Geometry() const { return m_geometry; }
    const uint32_t* Values() const { return m_values; }
    uint32_t Flags() const { return m_flags; }

private:
    float m_geometry[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t m_values[3] = {0, 0, 0};
    uint32_t m_flags = 0;
};

}  // namespace Yx
