// CoTriggerVolume: the abstract base of the components that give their
// entity a region of space (an axis-aligned box, a sphere or an oriented
// box) and tell registered listeners which entities entered and left it.
// The physics trigger fills its occupants from the physics kit; the player
// triggers test the players' positions against the shape.
//
// The volume is its entity's transform: the box and the sphere are placed in
// the volume's frame translated only (they stay aligned with the world
// axes); the oriented box turns with the entity.
//
// Registrations belong to the listener: a listener destroyed while
// registered leaves every volume it was in, and a volume destroyed or
// removed first drops its registrations, so neither side is ever called
// through a dead pointer.
//
// Threading: the simulation thread (the world's trigger pass).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/shapes.h"
#include "core/vec3.h"
#include "object/entity/co_transform.h"

namespace Yx {

class CoTriggerVolume;
class Entity;
struct TrackedEntry;

// Told when entities entered or left a volume (either list may be empty,
// never both).
class ITriggerVolumeListener {
public:
    virtual ~ITriggerVolumeListener();
    virtual void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                        const Array<TrackedEntry>& exited) = 0;

    // The volumes this listener is registered with, once per registration.
    uint32_t RegistrationCount() const { return m_volumes.Count(); }

protected:
    ITriggerVolumeListener() : m_volumes(m_volumeBuffer, kInlineVolumes) {}
    // A copy starts without registrations.
    ITriggerVolumeListener(const ITriggerVolumeListener&) : ITriggerVolumeListener() {}
    ITriggerVolumeListener& operator=(const ITriggerVolumeListener&) { return *this; }

private:
    friend class CoTriggerVolume;
    static constexpr uint32_t kInlineVolumes = 2;

    CoTriggerVolume* m_volumeBuffer[kInlineVolumes] = {};
    Array<CoTriggerVolume*> m_volumes;
};

class CoTriggerVolume : public CoTransform {
    YX_RTTI_DECLARE(CoTriggerVolume)
public:
    enum ShapeKind : int32_t { kShape_None = 0, kShape_Box = 1, kShape_Sphere = 2, kShape_OrientedBox = 6 };
    // What SignedDistance answers without a shape.
    static constexpr float kNoShapeDistance = 10000.0f;

    static const AttributeList& GetAttributeList();

    CoTriggerVolume();
    ~CoTriggerVolume() override;
    CoTriggerVolume(const CoTriggerVolume&) = delete;
    CoTriggerVolume& operator=(const CoTriggerVolume&) = delete;

    // A volume without a shape gets the box (-1, -1, -1) to (1, 1, 1).
    void OnAdded() override;
    // Drops every listener registration.
    void OnRemoved() override;

    virtual bool HasOccupants() const = 0;
    // The entities inside, in the order they entered.
    virtual const Array<TrackedEntry>& GetOccupants() const = 0;
    // Whether the entity is among the occupants (the player triggers test
    // its position instead).
    virtual bool IsEntityInside(const Entity* entity) const;
    virtual void OnShapeChanged() = 0;
    virtual void OnActiveChanged() = 0;
    // No trigger class answers true.
    virtual bool IsSpecialVolume() const { return false; }
    // Tells the listeners registered now, over a copy of the list, skipping
    // those removed during the pass; nothing when both lists are empty.
    virtual void NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited);

    int32_t GetShapeKind() const { return m_shapeKind; }
    const Box3& GetAABB() const { return m_box; }
    const OrientedBox3& GetOBB() const { return m_orientedBox; }
    const Sphere& GetSphere() const { return m_sphere; }
    // Each stores its shape, makes it current and calls OnShapeChanged; the
    // other shapes keep their values.
    void SetAABB(const Box3& box);
    void SetOBB(const OrientedBox3& box);
    void SetSphere(const Sphere& sphere);
    // The centre of the current shape; (0, 0, 0) without one.
    vec3 GetPosition() const;
    // Moves the current shape's centre to position (nothing without one).
    void SetPosition(const vec3& position);
    bool IsActive() const { return m_active; }
    // An equal value does nothing; otherwise stores it and calls
    // OnActiveChanged.
    void SetActive(bool active);

    // Distance of a point in the volume's frame to the shape, negative
    // inside: along the worst axis for the boxes. NaN anywhere gives NaN.
    float SignedDistance(const vec3& local) const;
    // Whether a world point lies in the shape (the surface included); a NaN
    // distance is outside.
    bool Contains(const vec3& point);
    // In the volume's frame; a zero box without a shape.
    Box3 GetBounds() const;
    float GetBoundingRadius() const;
    float GetMinHalfExtent() const;

    // Appends a registration (no duplicate test).
    void AddListener(ITriggerVolumeListener& listener);
    // Removes the first registration of listener (the last moves into its
    // place); nothing when it has none.
    void RemoveListener(ITriggerVolumeListener& listener);
    uint32_t ListenerCount() const { return m_listeners.Count(); }

protected:
    // The box (-1, -1, -1) to (1, 1, 1) for a volume without a shape.
    void ApplyDefaultShape();

private:
    friend class ITriggerVolumeListener;
    static constexpr uint32_t kInlineListeners = 4;

    // Drops every registration, telling each listener.
    void ClearListeners();

    int32_t m_shapeKind = kShape_None;
    Box3 m_box;
    OrientedBox3 m_orientedBox;
    Sphere m_sphere;
    bool m_active = true;
    ITriggerVolumeListener* m_listenerBuffer[kInlineListeners] = {};
    Array<ITriggerVolumeListener*> m_listeners;
};

}  // namespace Yx
