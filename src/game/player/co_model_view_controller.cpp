/*
 * Turns mouse input into an orbiting camera pose. HandleInputEvent starts, moves and ends the
 * trackball drags and sets m_dirty; Tick clears that flag, applies the wheel, and builds the pose
 * from the first trackball's orientation and m_distance. The second trackball ends up in
 * m_modelMatrix and its inverse. LookAt goes the other way and reads orbit and distance back from
 * a pose, so the next Tick continues from it.
 */
#include "game/player/co_model_view_controller.h"

#include <algorithm>
#include <cmath>

#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "platform/input/input_codes.h"
#include "platform/input/input_device.h"

namespace Yx {

YX_RTTI_DEFINE(CoModelViewController, CoDebugCameraController)

vec3 Trackball::PointOnSphere(const vec2& p, const vec2& size) const {
    // With size 1280 x 720, origin 0 and radius 0.9 the horizontal rim lies 576 pixels from the
    // centre, so p.x = 928 gives x = -(288 / 576) = -0.5. The display's centre maps to (0, 0, -1).
    const float x = -((p.x - origin.x - size.x * 0.5f) / (radius * size.x * 0.5f));
    const float y = (p.y - origin.y - size.y * 0.5f) / (radius * size.y * 0.5f);
    const float squared = x * x + y * y;
    // Outside the ball the point is pulled onto the rim, which also keeps the square root below
    // from a negative argument.
    if (squared > 1.0f) {
        const float scale = 1.0f / std::sqrt(squared);
        return vec3(x * scale, y * scale, 0.0f);
    }
    return vec3(x, y, -std::sqrt(1.0f - squared));
}

void Trackball::BeginDrag(const vec2& p, const vec2& size) {
    dragging = true;
    // Drag turns this saved orientation, not the latest one, so rounding does not build up over a
    // long drag.
    startOrientation = orientation;
    startPoint = PointOnSphere(p, size);
    currentPoint = startPoint;
}

void Trackball::Drag(const vec2& p, const vec2& size) {
    if (!dragging)
        return;
    currentPoint = PointOnSphere(p, size);
    const vec3 axis = vec3::Cross(startPoint, currentPoint);
    // For unit points an angle t apart the cross product has length sin t and the dot is cos t,
    // which as a quaternion turns by 2t: a 45 degree arc turns 90 degrees. Equal points give no
    // turn.
    quat turn{axis.x, axis.y, axis.z, vec3::Dot(startPoint, currentPoint)};
    turn.Normalize();
    orientation = turn * startOrientation;
    orientation.Normalize();
}

void CoModelViewController::Tick(float dt) {
    Entity* viewed = m_viewed.Get();
    if (viewed == nullptr || !m_dirty)
        return;
    m_dirty = false;
    ClearAccumulators();
    if (m_mouseButtons != 0)
        UpdateMouseLook(dt);
    if (zoomAssignment == kZoomWheel && m_wheel != 0) {
        // One notch takes 10 to 9, minus one takes it to 11. Fifteen at once give the factor -0.5,
        // and the clamp below then yields minDistance.
        m_distance *= 1.0f - 0.1f * float(m_wheel);
        m_wheel = 0;
    }
    m_distance = std::clamp(m_distance, minDistance, maxDistance);
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const CoTransform* target = viewed->GetCoTransform();
    const vec3 centre = target != nullptr ? const_cast<CoTransform*>(target)->GetAbsPosition() : fallbackPoint;
    const quat orbit = m_trackballs[0].orientation;
    const vec3 forward = quat::Rotate(vec3(0.0f, 0.0f, -1.0f), orbit);
    transform->SetAbsPositionAndOrientation(orbit, centre - forward * m_distance);
    m_modelMatrix = Matrix44::FromQuat(m_trackballs[1].orientation);
    // The transpose is the inverse because the matrix is a pure rotation, which relies on Drag
    // keeping the orientation normalized.
    m_modelInverse = m_modelMatrix.Transposed();
}

void CoModelViewController::LookAt(const vec3& eye, const vec3& target, float a, float b) {
    CoCameraController::LookAt(eye, target, a, b);
    if (CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr)
        m_trackballs[0].orientation = transform->GetAbsOrientation();
    SetViewDistance((target - eye).Length());
}

void CoModelViewController::SetViewDistance(float distance) {
    // NaN would pass through the clamp in Tick unchanged, so it is refused here; the range itself
    // is applied there.
    if (!std::isfinite(distance))
        return;
    m_distance = distance;
    m_dirty = true;
}

bool CoModelViewController::HandleInputEvent(const InputEvent& event) {
    const bool consumed = CoDebugCameraController::HandleInputEvent(event);
    if (event.deviceType != InputDeviceType::kMouse)
        return consumed;
    if (event.code >= kInputMouseButton0 && event.code < kInputMouseButton0 + 3) {
        const int32_t bit = MouseButtons();
        const bool pressed = event.state == InputEventState::kPressed;
        const bool inside =
            m_mouse.x >= 0.0f && m_mouse.y >= 0.0f && m_mouse.x < m_display.x && m_mouse.y < m_display.y;
        const int32_t assignments[2] = {trackball1Buttons, trackball2Buttons};
        for (int i = 0; i < 2; ++i) {
            // A press during a drag must not reset its start point. On release a drag ends once
            // none of that ball's assigned buttons is still held, even with the cursor outside the
            // display.
            if (pressed && (bit & assignments[i]) != 0 && inside && !m_trackballs[i].dragging)
                m_trackballs[i].BeginDrag(m_mouse, m_display);
            else if (!pressed && (bit & assignments[i]) == 0)
                m_trackballs[i].EndDrag();
        }
    } else if (event.code == kInputMouseMotion || event.code == kInputMouseX || event.code == kInputMouseY) {
        for (Trackball& trackball : m_trackballs)
            trackball.Drag(m_mouse, m_display);
    }
    m_dirty = true;
    return consumed;
}

}  // namespace Yx
