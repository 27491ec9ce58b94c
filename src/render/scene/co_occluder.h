// CoOccluder and CoIncluder: oriented boxes an entity places into the scene
// graph for visibility. An occluder hides what lies behind it from the
// camera ("ObjectOccluder") and shadow casters from the sun
// ("ShadowOccluder"); while any includer is registered, only what meets an
// includer box is drawn. Both register with the scene graph when added to
// an entity and leave it when removed; a box with a non-finite value or a
// singular matrix is refused (reported) and not registered, and negative
// half extents read as 0.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/shapes.h"
#include "object/entity/component.h"

namespace Yx {

// Makes box safe to build volumes from: false for a non-finite value or a
// singular matrix; negative half extents become 0.
bool SanitizeOccluderBox(OrientedBox3& box);

class CoOccluder : public Component {
    YX_RTTI_DECLARE(CoOccluder)
public:
    static const AttributeList& GetAttributeList();
    // The record's flag bits the occluder keeps (bits 3 and 4).
    static constexpr uint32_t kFlagMask = 0x18u;

    // What the type's factory builds: the unit cube, occluding from the
    // camera only.
    CoOccluder();
    // geometry: the record's 4 x 4 matrix (the box's matrix); values: its
    // three further words; flags: the record's flags, of which bits 3 and 4
    // are kept.
    CoOccluder(const float (&geometry)[16], const uint32_t (&values)[3], uint32_t flags);

    void OnAdded() override;
    void OnRemoved() override;

    const float* Geometry() const { return &box.matrix.m[0][0]; }
    const uint32_t* Values() const { return m_values; }
    uint32_t Flags() const { return m_flags; }
    bool IsRegistered() const { return m_registered; }

    OrientedBox3 box;
    bool objectOccluder = true;
    bool shadowOccluder = false;

private:
    uint32_t m_values[3] = {0, 0, 0};
    uint32_t m_flags = 0;
    bool m_registered = false;
};

class CoIncluder : public Component {
    YX_RTTI_DECLARE(CoIncluder)
public:
    static const AttributeList& GetAttributeList();

    CoIncluder();
    void OnAdded() override;
    void OnRemoved() override;
    bool IsRegistered() const { return m_registered; }

    // The script's switch: sets "Active" of entity's includer, when it has
    // one (false otherwise).
    static bool Enable(Entity* entity, bool active);

    OrientedBox3 box;
    bool active = true;

private:
    bool m_registered = false;
};

}  // namespace Yx
