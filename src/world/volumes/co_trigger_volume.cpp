/*
 * Holds a volume's shape, tests points against it and passes occupancy changes to listeners. One
 * shape is current at a time, picked by m_shapeKind, and is stored relative to the component;
 * Contains brings a world point into that space and takes the sign of SignedDistance.
 * NotifyListeners reports the entries its caller found to have entered and exited. Listeners and
 * volumes point at each other, so adding, removing or destroying either side must update both
 * lists.
 */
#include "world/volumes/co_trigger_volume.h"

#include <cmath>

#include "core/quat.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoTriggerVolume, CoTransform)

namespace {

// Removes the first entry equal to value by moving the last into its place.
template <class T>
void RemoveFirstSwap(Array<T>& array, const T& value) {
    const int32_t index = array.Find(value);
    if (index >= 0)
        array.RemoveAtSwap(uint32_t(index));
}

// The NaN has to survive because Contains counts it as outside; std::fmax would drop it.
float Largest(float a, float b, float c) {
    // Written so that a NaN in any argument gives NaN.
    const float ab = a > b || std::isnan(a) ? a : b;
    return ab > c || std::isnan(ab) ? ab : c;
}

// The inverse of q (the conjugate over the squared length); the identity
// for a rotation of zero length.
quat Inverse(const quat& q) {
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The negated test also catches a NaN length. Otherwise (0, 0, 0, 2) has squared length 4 and
    // gives (0, 0, 0, 0.5), whose product with it is the identity.
    if (!(lengthSquared > 0.0f))
        return quat();
    return q.Conjugate() * (1.0f / lengthSquared);
}

}  // namespace

ITriggerVolumeListener::~ITriggerVolumeListener() {
    // A volume this listener was added to twice is in m_volumes twice, and each pass takes one
    // entry out of its list.
    for (CoTriggerVolume* volume : m_volumes)
        RemoveFirstSwap(volume->m_listeners, this);
}

const AttributeList& CoTriggerVolume::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoTriggerVolume, CoTransform>([](AttributeDeclarer<CoTriggerVolume>& d) {
        d.Accessor<Box3>(
            "AABB", [](const CoTriggerVolume& c) { return c.GetAABB(); },
            [](CoTriggerVolume& c, const Box3& v) { c.SetAABB(v); });
        d.Accessor<OrientedBox3>(
            "OBB", [](const CoTriggerVolume& c) { return c.GetOBB(); },
            [](CoTriggerVolume& c, const OrientedBox3& v) { c.SetOBB(v); });
        d.Accessor<Sphere>(
            "Sphere", [](const CoTriggerVolume& c) { return c.GetSphere(); },
            [](CoTriggerVolume& c, const Sphere& v) { c.SetSphere(v); });
        d.Accessor<vec3>(
            "Position", [](const CoTriggerVolume& c) { return c.GetPosition(); },
            [](CoTriggerVolume& c, const vec3& v) { c.SetPosition(v); });
        d.Accessor<bool>(
            "Active", [](const CoTriggerVolume& c) { return c.IsActive(); },
            [](CoTriggerVolume& c, const bool& v) { c.SetActive(v); });
    });
}

CoTriggerVolume::CoTriggerVolume() : m_listeners(m_listenerBuffer, kInlineListeners) {}

CoTriggerVolume::~CoTriggerVolume() { ClearListeners(); }

void CoTriggerVolume::OnAdded() {
    // Comes before the base call, so the volume has a shape by the time CoTransform::OnAdded runs.
    ApplyDefaultShape();
    CoTransform::OnAdded();
}

void CoTriggerVolume::ApplyDefaultShape() {
    if (m_shapeKind == kShape_None)
        SetAABB(Box3(vec3(-1, -1, -1), vec3(1, 1, 1)));
}

void CoTriggerVolume::OnRemoved() {
    ClearListeners();
    CoTransform::OnRemoved();
}

bool CoTriggerVolume::IsEntityInside(const Entity* entity) const {
    // Without this, a null argument would match an entry whose reference resolves to null.
    if (entity == nullptr)
        return false;
    for (const TrackedEntry& entry : GetOccupants())
        if (entry.entity.Peek() == entity)
            return true;
    return false;
}

void CoTriggerVolume::NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) {
    if (entered.IsEmpty() && exited.IsEmpty())
        return;
    ITriggerVolumeListener* buffer[kInlineListeners];
    Array<ITriggerVolumeListener*> listeners(buffer, kInlineListeners);
    // Callbacks may add or remove listeners, so the loop walks a copy and checks each against the
    // live list. With A, B and C, if A's callback removes B, B is skipped and C is still called;
    // one added during the loop waits for the next change.
    listeners.Assign(m_listeners);
    for (ITriggerVolumeListener* listener : listeners)
        if (m_listeners.Find(listener) >= 0)
            listener->OnTriggerVolumeChanged(*this, entered, exited);
}

void CoTriggerVolume::SetAABB(const Box3& box) {
    m_box = box;
    // The kind is set before OnShapeChanged, so the hook sees the new shape. SetOBB and SetSphere
    // keep the same order.
    m_shapeKind = kShape_Box;
    OnShapeChanged();
}

void CoTriggerVolume::SetOBB(const OrientedBox3& box) {
    m_orientedBox = box;
    m_shapeKind = kShape_OrientedBox;
    OnShapeChanged();
}

void CoTriggerVolume::SetSphere(const Sphere& sphere) {
    m_sphere = sphere;
    m_shapeKind = kShape_Sphere;
    OnShapeChanged();
}

vec3 CoTriggerVolume::GetPosition() const {
    switch (m_shapeKind) {
        case kShape_Box:
            return m_box.Centre();
        case kShape_Sphere:
            return m_sphere.centre;
        case kShape_OrientedBox:
            return m_orientedBox.matrix.GetRow3(3);
        default:
            return vec3();
    }
}

void CoTriggerVolume::SetPosition(const vec3& position) {
    switch (m_shapeKind) {
        case kShape_Box: {
            const vec3 half = m_box.HalfExtents();
            m_box.min = position - half;
            m_box.max = position + half;
            break;
        }
        case kShape_Sphere:
            m_sphere.centre = position;
            break;
        case kShape_OrientedBox:
            m_orientedBox.matrix.SetRow(3, position, m_orientedBox.matrix.m[3][3]);
            break;
        default:
            break;
    }
    OnShapeChanged();
}

void CoTriggerVolume::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    OnActiveChanged();
}

// Negative inside, zero on the surface, positive outside. For boxes it is the largest excess over
// the axes, not the straight-line distance: with half extents of 1 round the origin, (4, 5, 0)
// gives the largest of 3, 4 and -1, which is 4, and (0.5, 0, 0) gives -0.5, the depth below the
// nearest face.
float CoTriggerVolume::SignedDistance(const vec3& local) const {
    switch (m_shapeKind) {
        case kShape_Box: {
            const vec3 c = m_box.Centre();
            const vec3 h = m_box.HalfExtents();
            return Largest(std::fabs(local.x - c.x) - h.x, std::fabs(local.y - c.y) - h.y,
                           std::fabs(local.z - c.z) - h.z);
        }
        case kShape_Sphere:
            return (local - m_sphere.centre).Length() - m_sphere.radius;
        case kShape_OrientedBox: {
            const Matrix44& m = m_orientedBox.matrix;
            const vec3 d = local - m.GetRow3(3);
            const vec3& h = m_orientedBox.halfExtents;
            // Projects onto the box's axes, so rows 0 to 2 must have unit length to compare with
            // the half extents.
            return Largest(std::fabs(vec3::Dot(m.GetRow3(0), d)) - h.x, std::fabs(vec3::Dot(m.GetRow3(1), d)) - h.y,
                           std::fabs(vec3::Dot(m.GetRow3(2), d)) - h.z);
        }
        default:
            return kNoShapeDistance;
    }
}

bool CoTriggerVolume::Contains(const vec3& point) {
    const Transform& abs = GetAbsTransform();
    vec3 local = point - abs.position;
    // Only an oriented box turns with the component; a box or sphere follows its position alone.
    if (m_shapeKind == kShape_OrientedBox)
        local = quat::Rotate(local, Inverse(abs.rotation));
    // NaN compares false: outside.
    return SignedDistance(local) <= 0.0f;
}

Box3 CoTriggerVolume::GetBounds() const {
    switch (m_shapeKind) {
        case kShape_Box:
            return m_box;
        case kShape_Sphere: {
            const vec3 r(m_sphere.radius, m_sphere.radius, m_sphere.radius);
            return Box3(m_sphere.centre - r, m_sphere.centre + r);
        }
        case kShape_OrientedBox:
            return m_orientedBox.GetBounds();
        default:
            return Box3();
    }
}

float CoTriggerVolume::GetBoundingRadius() const {
    if (m_shapeKind == kShape_Sphere)
        return m_sphere.radius;
    const Box3 bounds = GetBounds();
    // Half the diagonal, measured from the centre of the bounds: a 2 by 4 by 4 box has diagonal 6
    // and radius 3.
    return (bounds.max - bounds.min).Length() * 0.5f;
}

float CoTriggerVolume::GetMinHalfExtent() const {
    if (m_shapeKind == kShape_Sphere)
        return m_sphere.radius;
    const vec3 half = GetBounds().HalfExtents();
    return std::fmin(half.x, std::fmin(half.y, half.z));
}

void CoTriggerVolume::AddListener(ITriggerVolumeListener& listener) {
    // Duplicates are not filtered: a listener added twice is called twice and needs two removals.
    m_listeners.PushBack(&listener);
    listener.m_volumes.PushBack(this);
}

void CoTriggerVolume::RemoveListener(ITriggerVolumeListener& listener) {
    const int32_t index = m_listeners.Find(&listener);
    if (index < 0)
        return;
    m_listeners.RemoveAtSwap(uint32_t(index));
    RemoveFirstSwap(listener.m_volumes, this);
}

void CoTriggerVolume::ClearListeners() {
    // Drops the back-links first, so no listener's destructor later reaches into this volume.
    for (ITriggerVolumeListener* listener : m_listeners)
        RemoveFirstSwap(listener->m_volumes, this);
    m_listeners.ClearKeepStorage();
}

}  // namespace Yx
