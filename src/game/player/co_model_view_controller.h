// CoModelViewController: orbits a viewed entity with two virtual
// trackballs (the orbit and the model's turn) and a mouse-wheel zoom. A
// development camera: presentation only.
//
// Threading: main thread only; the camera entity owns it.
#pragma once
#include <cfloat>
#include <cstdint>

#include "core/matrix44.h"
#include "core/quat.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "game/player/co_debug_camera_controller.h"
#include "object/entity/entity_ref.h"

namespace Yx {

// A virtual trackball over a display: screen points map onto a unit sphere
// (or its rim), and a drag turns the orientation by the arc between them.
struct Trackball {
    // The point on the sphere of screen point p over a display of size
    // (pixels).
    vec3 PointOnSphere(const vec2& p, const vec2& size) const;
    void BeginDrag(const vec2& p, const vec2& size);
    void Drag(const vec2& p, const vec2& size);
    void EndDrag() { dragging = false; }

    vec2 origin{0.0f, 0.0f};
    float radius = 0.9f;
    bool dragging = false;
    quat startOrientation = quat::Identity();
    quat orientation = quat::Identity();
    vec3 startPoint{0.0f, 0.0f, 0.0f};
    vec3 currentPoint{0.0f, 0.0f, 0.0f};
};

class CoModelViewController : public CoDebugCameraController {
    YX_RTTI_DECLARE(CoModelViewController)
public:
    // The wheel zoom's assignment.
    static constexpr int32_t kZoomWheel = 8;

    // Nothing without a live viewed entity or while clean; else the wheel
    // zoom (10 % per notch), the orbit of trackball 1 about the entity (or
    // the fallback point) at the distance, looking at it.
    void Tick(float dt) override;
    // The base look-at, then the orbit and distance taken from it.
    void LookAt(const vec3& eye, const vec3& target, float a, float b) override;
    void SetViewDistance(float distance) override;
    // The base's, then the trackball drags for mouse events (a press starts
    // one only inside the display).
    bool HandleInputEvent(const InputEvent& event) override;

    void SetViewedEntity(Entity* entity) { m_viewed.Set(entity); m_dirty = true; }
    void SetDisplaySize(const vec2& size) { m_display = size; }
    float Distance() const { return m_distance; }
    const Trackball& Orbit() const { return m_trackballs[0]; }
    const Trackball& ModelTurn() const { return m_trackballs[1]; }

    vec3 fallbackPoint{0.0f, 0.0f, 0.0f};
    int32_t trackball1Buttons = kMouseLeftBit;
    int32_t zoomAssignment = kZoomWheel;
    int32_t trackball2Buttons = kMouseRightBit;
    float minDistance = 0.1f;
    float maxDistance = FLT_MAX;

private:
    EntityRef m_viewed;
    Trackball m_trackballs[2];
    Matrix44 m_modelMatrix = Matrix44::Identity();
    Matrix44 m_modelInverse = Matrix44::Identity();
    float m_distance = 10.0f;
    bool m_dirty = true;
    vec2 m_display{1280.0f, 720.0f};  // pixels
};

}  // namespace Yx
