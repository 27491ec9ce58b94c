// TargetCirclingLayout, TargetCircling and PositionClusters.
#include "game/ai/target_circling.h"

#include <cmath>

#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "game/ai/ai_controller_link.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(TargetCirclingLayout, RTTIObject)
YX_RTTI_DEFINE(TargetCircling, RTTIObject)

namespace {

constexpr float kFullCircle = 360.0f;

Range<float> FullCircle() { return Range<float>{0.0f, kFullCircle}; }

// Returns false for a null entity or one without a transform and leaves out unset, so callers must
// test the result first.
bool EntityPosition(const Entity* entity, vec3& out) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return false;
    out = transform->GetAbsPosition();
    return true;
}

// The generator of the circler's AI controller (the world's), else the
// world's own; null for an entity outside a world.
RandomGenerator* CirclerRandom(const Entity* owner) {
    if (owner == nullptr)
        return nullptr;
    if (Component* controller = owner->GetCachedComponent(kEntityCache_Controller))
        return &controller->GetRNG();
    return owner->GetWorld() != nullptr ? &owner->GetWorld()->Random() : nullptr;
}

// Without a generator the result is 0, which makes ComputeGoalOffset settle on the minimum
// distance.
float UnitDraw(RandomGenerator* random) {
    return random != nullptr ? RandomGenerator::UnitFloatFromDraw(random->Next()) : 0.0f;
}

}  // namespace

// ---- TargetCirclingLayout.

const AttributeList& TargetCirclingLayout::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TargetCirclingLayout, RTTIObject>([](AttributeDeclarer<TargetCirclingLayout>& d) {
        using C = TargetCirclingLayout;
        // Goes through the setter rather than the raw array, so ranges arriving by reflection are
        // also normalized and the arcs dealt out again.
        d.Accessor<Array<Range<float>>>(
             "ValidAngleRanges", [](const C& c) { return c.GetValidAngleRanges(); },
             [](C& c, const Array<Range<float>>& ranges) { c.SetValidAngleRanges(ranges); })
            .SetDescription("Clockwise from the forward axis, the allowed angle range to place yourself at.");
        d.Member("Capacity", &C::capacity)
            .SetDefault(Any::Make(int32_t(-1)))
            .SetDescription("Number of entities that can circle.  -1 means infinite.");
        d.Member("RelativeOffsets", &C::relativeOffsets)
            .SetDefault(Any::Make(false))
            .SetDescription("If true, slots rotate with target");
    });
}

// Starts with the full circle because m_ranges must never be empty: ShareRanges reads its first
// entry unconditionally.
TargetCirclingLayout::TargetCirclingLayout() : m_ranges(kMEMTAG_Gameplay) { m_ranges.PushBack(FullCircle()); }

TargetCirclingLayout::~TargetCirclingLayout() {
    // A listener may take itself off while told: walk a copy.
    const Array<TargetCirclingListener*> listeners(m_listeners);
    // Listeners are told first, while the circlers still point to this layout; the back pointers
    // are cleared afterwards. Circlers that point to another layout are left alone.
    for (TargetCirclingListener* listener : listeners)
        listener->OnLayoutDestroyed(*this);
    for (TargetCircling* circling : m_circlers)
        if (circling != nullptr && circling->layout == this)
            circling->layout = nullptr;
}

// Copies the circler pointers but does not touch the circlers, whose layout member still names the
// layout they joined. The check against this in the destructor keeps a dying copy from unlinking
// them.
TargetCirclingLayout::TargetCirclingLayout(const TargetCirclingLayout& other)
    : RTTIObject(other),
      distanceScale(other.distanceScale),
      capacity(other.capacity),
      relativeOffsets(other.relativeOffsets),
      m_ranges(other.m_ranges),
      m_target(other.m_target),
      m_circlers(other.m_circlers),
      m_listeners(other.m_listeners) {}

TargetCirclingLayout& TargetCirclingLayout::operator=(const TargetCirclingLayout& other) {
    if (this == &other)
        return *this;
    distanceScale = other.distanceScale;
    capacity = other.capacity;
    relativeOffsets = other.relativeOffsets;
    m_ranges = other.m_ranges;
    m_target = other.m_target;
    m_circlers = other.m_circlers;
    m_listeners = other.m_listeners;
    return *this;
}

// Replaces the ranges and deals the arcs out again. Negative bounds are raised by one turn, and a
// maximum still below its minimum gets another, so a range across the forward axis becomes one
// rising interval: -30 to 30 turns into 330 to 30 and then 330 to 390. Maxima above 360 are
// therefore normal.
void TargetCirclingLayout::SetValidAngleRanges(const Array<Range<float>>& ranges) {
    m_ranges.Resize(0);
    for (Range<float> range : ranges) {
        // NaN has to be caught here, since every comparison below is false for it and it would
        // pass into the sums of ShareRanges.
        if (std::isnan(range.min) || std::isnan(range.max)) {
            Trace::Printf(TT_Gameplay, TL_Warning, "TargetCirclingLayout: an angle range with a NaN bound is dropped");
            continue;
        }
        if (range.min < 0.0f)
            range.min += kFullCircle;
        if (range.max < 0.0f)
            range.max += kFullCircle;
        if (range.max - range.min < 0.0f)
            range.max += kFullCircle;
        m_ranges.PushBack(range);
    }
    // An empty list, or one whose entries were all dropped, means no restriction.
    if (m_ranges.IsEmpty())
        m_ranges.PushBack(FullCircle());
    AssignArcs();
}

bool TargetCirclingLayout::TargetPosition(vec3& out) const { return EntityPosition(m_target.Peek(), out); }

// The angle in degrees, from 0 up to 360, of the direction from position to the target, measured
// from +z towards +x. With the target at the origin, a position at x = -1 gives 90 and one at x =
// 1 gives -90, returned as 270. A missing target position gives 0.
float TargetCirclingLayout::AngleTo(const vec3& position) const {
    vec3 target;
    if (!TargetPosition(target))
        return 0.0f;
    float angle = Atan2(target.x - position.x, target.z - position.z) * kRadToDeg;
    if (angle < 0.0f)
        angle += kFullCircle;
    return angle;
}

float TargetCirclingLayout::AngleToCircler(const TargetCircling& circling) const {
    vec3 position;
    return EntityPosition(circling.owner.Peek(), position) ? AngleTo(position) : 0.0f;
}

bool TargetCirclingLayout::AddCircler(TargetCircling* circling, TargetCirclingListener* listener) {
    // A negative capacity is no limit and 0 admits nobody. The sign is tested before the cast,
    // which would turn -1 into a huge count. On refusal nothing has changed and the listener is
    // not registered.
    if (circling == nullptr || (capacity >= 0 && m_circlers.Count() >= uint32_t(capacity)))
        return false;
    // Starts from where the circler stands now, because ComputeGoalOffset measures its first
    // strafe limit from this angle.
    circling->currentAngle = AngleToCircler(*circling);
    int32_t before = -1;
    for (uint32_t i = 0; i < m_circlers.Count(); ++i)
        if (m_circlers[i] != nullptr && AngleToCircler(*m_circlers[i]) > circling->currentAngle)
            before = int32_t(i);
    m_circlers.PushBack(circling);
    if (before >= 0) {
        for (uint32_t i = m_circlers.Count() - 1; i > uint32_t(before); --i)
            m_circlers[i] = m_circlers[i - 1];
        m_circlers[uint32_t(before)] = circling;
    }
    circling->layout = this;
    AssignArcs();
    // Added after AssignArcs, so a new listener is not told of the change its own circler caused;
    // the listeners already present are.
    if (listener != nullptr)
        m_listeners.PushBack(listener);
    return true;
}

void TargetCirclingLayout::RemoveCircler(TargetCircling* circling, TargetCirclingListener* listener) {
    // The back pointer is cleared only if it still names this layout, so a circler that has since
    // joined another one keeps that link.
    if (circling != nullptr && circling->layout == this)
        circling->layout = nullptr;
    m_circlers.Remove(circling);
    if (listener != nullptr)
        m_listeners.Remove(listener);
    AssignArcs();
}

// Must run after each change to the ranges or circlers, as arcMin and arcMax are stored in the
// circlers. Fewer circlers than ranges get a whole range each; otherwise the total width is split.
// One circler on the default full circle takes the second way and receives 0 to 360.
void TargetCirclingLayout::AssignArcs() {
    if (m_circlers.Count() < m_ranges.Count())
        AssignWholeRanges();
    else
        ShareRanges();
    // A listener that calls RemoveCircler from its callback changes m_listeners and enters this
    // method again, so the loop needs its own copy. One taken off during the round is still told
    // in that round.
    const Array<TargetCirclingListener*> listeners(m_listeners);
    for (TargetCirclingListener* listener : listeners)
        listener->OnLayoutChanged(*this);
}

// Greedy, in circler order: each takes a range containing its angle, else the one with the nearest
// bound, and that range is then gone for those after it. At 100 degrees with 0 to 60 and 150 to
// 200 left, the distances are 40 and 50, so the first is chosen.
void TargetCirclingLayout::AssignWholeRanges() {
    Array<Range<float>> left(m_ranges);
    for (TargetCircling* circling : m_circlers) {
        if (circling == nullptr || left.IsEmpty())
            continue;
        const float a = AngleToCircler(*circling);
        int32_t chosen = -1;
        for (uint32_t i = 0; i < left.Count(); ++i)
            if (left[i].min <= a && a <= left[i].max)
                chosen = int32_t(i);
        if (chosen < 0) {
            float nearest = 0.0f;
            for (uint32_t i = 0; i < left.Count(); ++i) {
                const float distance = Min(FAbs(a - left[i].min), FAbs(a - left[i].max));
                if (chosen < 0 || distance < nearest) {
                    chosen = int32_t(i);
                    nearest = distance;
                }
            }
        }
        circling->arcMin = left[uint32_t(chosen)].min;
        circling->arcMax = left[uint32_t(chosen)].max;
        left.RemoveAtSwap(uint32_t(chosen));
    }
}

// Walks a cursor through the ranges and hands each circler an arc of at most about one equal
// share, never joining two ranges in one arc. With 0 to 90, 180 to 270 and three circlers the
// share is 60, and the arcs are 0 to 60, 60 to 90 and 180 to 240.
void TargetCirclingLayout::ShareRanges() {
    const uint32_t rangeCount = m_ranges.Count();
    float total = 0.0f;
    for (const Range<float>& range : m_ranges)
        total += range.max - range.min;
    uint32_t circlers = 0;
    for (TargetCircling* circling : m_circlers)
        circlers += circling != nullptr ? 1u : 0u;
    // Reached only when all entries are null; it prevents a division by zero below.
    if (circlers == 0)
        return;
    // Written as a negation so that a NaN total also ends here. A zero share would make the fmod
    // calls below return NaN.
    if (!(total > 0.0f)) {
        // No width to share: every circler stands at the first range's
        // minimum.
        if (!m_zeroWidthReported) {
            // Arcs are dealt out at every join and leave, so the flag limits the warning to once
            // per layout object.
            m_zeroWidthReported = true;
            Trace::Printf(TT_Gameplay, TL_Warning, "TargetCirclingLayout: the angle ranges have no width");
        }
        for (TargetCircling* circling : m_circlers)
            if (circling != nullptr)
                circling->arcMin = circling->arcMax = m_ranges[0].min;
        return;
    }
    const float share = total / float(circlers);
    float cursor = m_ranges[0].min;
    uint32_t j = 0;
    for (TargetCircling* circling : m_circlers) {
        if (circling == nullptr)
            continue;
        // Rounding may walk past the last range: its maximum bounds the rest.
        const Range<float>& range = m_ranges[Min(j, rangeCount - 1)];
        float end = cursor + share;
        if (end > range.max) {
            // The share does not fit. At the start of a range, or in the last one, the circler
            // simply gets what is there: 0 to 40 with a share of 60 gives 0 to 40.
            if (j + 1 < rangeCount && cursor != range.min) {
                const Range<float>& next = m_ranges[j + 1];
                const float rest = std::fmod(range.max - range.min, share);
                const float nextRest = std::fmod(next.max - next.min, share);
                // Compares what is left over when each range is cut into shares. If the next range
                // has the larger leftover, the tail here is skipped. For 0 to 70 and 180 to 290
                // with three circlers the share is 60 and the leftovers are 10 and 50, so the
                // second circler gets 180 to 240 and the third 240 to 290.
                if (rest >= nextRest) {
                    end = range.max;
                } else {
                    ++j;
                    cursor = next.min;
                    end = cursor + share;
                }
            } else {
                end = range.max;
            }
        }
        circling->arcMin = cursor;
        circling->arcMax = end;
        // Looked up again because j may have moved on above, leaving range on the previous entry.
        const Range<float>& current = m_ranges[Min(j, rangeCount - 1)];
        if (current.max > end) {
            cursor = end;
        } else {
            ++j;
            if (j < rangeCount)
                cursor = m_ranges[j].min;
        }
    }
}

// ---- TargetCircling.

const AttributeList& TargetCircling::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TargetCircling, RTTIObject>([](AttributeDeclarer<TargetCircling>& d) {
        using C = TargetCircling;
        d.Member("DistanceRange", &C::distanceRange)
            .SetDefault(Any::Make(Range<float>{10.0f, 10.0f}))
            .SetDescription("The distance range within which the unit will circle the target.");
        d.Member("CatchupDistance", &C::catchupDistance)
            .SetDefault(Any::MakeFloat(100.0f))
            .SetDescription("The distance at which the unit will always try to get closer.");
        d.Member("StrafingAmount", &C::strafingAmount)
            .SetDefault(Any::MakeFloat(0.0f))
            .SetDescription(
                "In lack of a better name. How much the character strafes around while circling. > 1.0 "
                "means the units may cross each other");
        d.Member("MaxStrafeAngle", &C::maxStrafeAngle)
            .SetDefault(Any::MakeFloat(90.0f))
            .SetDescription("Max angle a single strafe is allowed to be");
        d.Member("StrafingFrequencyRange", &C::strafingFrequencyRange)
            .SetDefault(Any::Make(Range<float>{2.0f, 8.0f}))
            .SetDescription("About how ofter (in seconds) we should do a random strafe. Randomizes in the range.");
    });
}

// Picks the next place to stand as a flat offset and stores its angle, so each successful call
// moves the circler's state on. Returns false, with both outputs untouched, once the layout is
// gone. The distance draw comes before the angle draw and each is skipped when it has nothing to
// vary; changing this shifts the sequence for other users of the shared generator.
bool TargetCircling::ComputeGoalOffset(vec3& offset, bool& relative) {
    if (layout == nullptr)
        return false;
    const Entity* self = owner.Peek();
    RandomGenerator* random = CirclerRandom(self);
    float distance = distanceRange.min;
    if (distanceRange.max > distanceRange.min)
        distance = distanceRange.min + (distanceRange.max - distanceRange.min) * UnitDraw(random);
    // Only the chosen distance is scaled; the target's collision radius is added afterwards at
    // full size.
    distance *= layout->distanceScale;
    if (const auto* physics =
            static_cast<const CoPhysics*>(Entity::GetComponent(layout->GetTarget(), CoPhysics::StaticType())))
        distance += physics->GetCollisionRadius();

    float angle = arcMin;
    const float width = arcMax - arcMin;
    if (width > 0.0f) {
        // The middle of the arc is the resting place. Strafing spreads the goal evenly to both
        // sides: an arc of 0 to 60 with an amount of 0.5 gives w = 30 and angles from 15 to 45.
        angle = arcMin + width * 0.5f;
        if (strafingAmount > 0.0f) {
            const float w = width * strafingAmount;
            const uint32_t draw = random != nullptr ? random->Next() : 0u;
            angle = angle + RandomGenerator::FloatInRangeFromDraw(0.0f, w, draw) - w / 2.0f;
        }
    }
    // Limits one step from the last angle: from 10 towards 150 with a maximum of 90 the goal
    // becomes 100.
    if (FAbs(angle - currentAngle) > maxStrafeAngle)
        angle = angle - currentAngle >= 0.0f ? currentAngle + maxStrafeAngle : currentAngle - maxStrafeAngle;
    // The arc is applied after the strafe limit and so wins over it. If the arc has moved to 180
    // to 240, the 100 from such a step is raised to 180.
    if (angle < arcMin)
        angle = arcMin;
    if (angle > arcMax)
        angle = arcMax;
    currentAngle = angle;
    const float radians = angle * kDegToRad;
    offset = vec3(Sin(radians) * distance, 0.0f, Cos(radians) * distance);
    relative = layout->relativeOffsets;
    return true;
}

// ---- PositionClusters.

void PositionClusters::Add(const vec3& point) {
    // Takes the first cluster that fits, not the nearest, so the result depends on the order in
    // which points are added.
    for (Cluster& cluster : m_clusters) {
        const float count = cluster.count;
        const vec3 mean = cluster.mean * (count / (count + 1.0f)) + point * (1.0f / (count + 1.0f));
        // The distance is measured to the mean as it would be with the point included. For a
        // cluster of one at 0 and a point at 4 the mean becomes 2 and the distance 2; with three
        // points at 0 they are 1 and 3, so larger clusters are harder to join. The cluster changes
        // only if the test passes.
        if ((point - mean).LengthSquared() < m_joiningSquared) {
            cluster.mean = mean;
            cluster.count = count + 1.0f;
            return;
        }
    }
    m_clusters.PushBack(Cluster{point, 1.0f});
}

}  // namespace Yx
