// Target circling: attackers without an attack slot move around their
// target on a ring instead of crowding it.
//
// TargetCirclingLayout belongs to the target (held by value in its combat
// reservation): the arcs around the target where circlers may stand, how
// many it accepts, and which circlers are on it; it hands each circler an
// arc. TargetCircling belongs to one circler (owned by its AI controller):
// how far to circle and how to strafe; it turns its arc into a goal offset.
// PositionClusters groups points by a joining distance.
//
// Lock-step: the arcs depend only on the circlers' positions and their
// order; every draw comes from the owner's component generator in a fixed
// order. Main thread only, inside the AI controller's tick.
//
// Ownership: neither the layout's circlers nor its listeners are owned; a
// layout going away tells its listeners first.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/range.h"
#include "core/vec3.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Entity;
class TargetCircling;
class TargetCirclingLayout;

// Told when a layout reassigns its arcs and when it goes away.
class TargetCirclingListener {
public:
    virtual ~TargetCirclingListener() = default;
    virtual void OnLayoutChanged(TargetCirclingLayout& layout) {}
    virtual void OnLayoutDestroyed(TargetCirclingLayout& layout) {}
};

class TargetCirclingLayout : public RTTIObject {
    YX_RTTI_DECLARE(TargetCirclingLayout)
public:
    static const AttributeList& GetAttributeList();

    TargetCirclingLayout();
    // Tells every listener that the layout goes away.
    ~TargetCirclingLayout() override;
    // Member by member, arrays copied (the layout attribute's copy).
    TargetCirclingLayout(const TargetCirclingLayout& other);
    TargetCirclingLayout& operator=(const TargetCirclingLayout& other);

    // The valid angle ranges (degrees, clockwise from the target's +z axis).
    const Array<Range<float>>& GetValidAngleRanges() const { return m_ranges; }
    // Normalises each range (a negative bound + 360, then a maximum below
    // the minimum + 360), drops a range with a NaN bound (one log line),
    // keeps the default <0, 360> when nothing is left, then reassigns arcs.
    void SetValidAngleRanges(const Array<Range<float>>& ranges);

    // The bearing (degrees in [0, 360)) of the target seen from position:
    // atan2(dx, dz); 0 when the target has no transform.
    float AngleTo(const vec3& position) const;

    // False for a null circler or a layout at capacity; otherwise inserts
    // the circler by bearing, reassigns arcs and appends listener (may be
    // null).
    bool AddCircler(TargetCircling* circling, TargetCirclingListener* listener);
    // Takes circling and listener off (the first equal entries) and
    // reassigns arcs.
    void RemoveCircler(TargetCircling* circling, TargetCirclingListener* listener);
    // Recomputes every circler's arc, then tells the listeners in order.
    void AssignArcs();

    void SetTarget(const Entity* target) { m_target.Set(target); }
    Entity* GetTarget() const { return m_target.Peek(); }
    const Array<TargetCircling*>& Circlers() const { return m_circlers; }
    uint32_t ListenerCount() const { return m_listeners.Count(); }

    float distanceScale = 1.0f;
    int32_t capacity = -1;  // -1: no limit
    bool relativeOffsets = false;

private:
    // The target's absolute position; false without a transform.
    bool TargetPosition(vec3& out) const;
    // AngleTo the circler's owner's position (0 without one).
    float AngleToCircler(const TargetCircling& circling) const;
    void AssignWholeRanges();
    void ShareRanges();

    Array<Range<float>> m_ranges;
    EntityRef m_target;
    Array<TargetCircling*> m_circlers;
    Array<TargetCirclingListener*> m_listeners;
    bool m_zeroWidthReported = false;
};

class TargetCircling : public RTTIObject {
    YX_RTTI_DECLARE(TargetCircling)
public:
    static const AttributeList& GetAttributeList();

    // The goal offset from the target for the circler's arc: false without a
    // layout. Draws (the owner's component generator): one for the distance
    // when the distance range is not empty, one for the strafe when the arc
    // has width and StrafingAmount > 0. relative: the layout's
    // RelativeOffsets.
    bool ComputeGoalOffset(vec3& offset, bool& relative);

    // Prototype keys.
    Range<float> distanceRange{10.0f, 10.0f};         // world units
    float catchupDistance = 100.0f;                   // world units
    Range<float> strafingFrequencyRange{2.0f, 8.0f};  // seconds
    float strafingAmount = 0.0f;
    float maxStrafeAngle = 90.0f;  // degrees

    // The arc the layout assigned (degrees) and the angle of the last goal.
    float arcMin = 0.0f;
    float arcMax = 360.0f;
    float currentAngle = 0.0f;
    // The layout the circler is on (not owned), and the circler's own entity
    // (set by the controller that owns the circling object).
    TargetCirclingLayout* layout = nullptr;
    EntityRef owner;
};

// Clusters of points: a point joins the first cluster whose mean, moved by
// the point, lies within the joining distance of it, else starts its own.
class PositionClusters {
public:
    struct Cluster {
        vec3 mean;
        float count = 0.0f;
    };

    explicit PositionClusters(float joiningDistanceSquared) : m_joiningSquared(joiningDistanceSquared) {}
    void Add(const vec3& point);
    const Array<Cluster>& Clusters() const { return m_clusters; }

private:
    Array<Cluster> m_clusters;
    float m_joiningSquared;
};

}  // namespace Yx
