// CoScriptCameraController: plays a camera path at 30 frames per second
// into its camera (position, orientation, field of view, clips, render
// scale), optionally blending in from where the camera was. The override
// camera of cutscenes and each player's script cameras carry it.
//
// Threading: main thread only; the camera entity owns it.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "game/player/camera_path.h"
#include "game/player/co_camera_controller.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoScriptCameraController : public CoCameraController {
    YX_RTTI_DECLARE(CoScriptCameraController)
public:
    // Stores the path and the frame it plays in (used while the camera has
    // no parent), then shows frame 0 stopped. zeroFirstTick: the first tick
    // after play starts adds no time.
    void StartCameraPath(const Matrix44& start, RsRef<CameraPath> path, bool zeroFirstTick);
    // Back to time 0 without a blend; evaluates frame 0 once; plays when
    // play is set, else stays stopped.
    void Restart(bool play);
    // A blend of duration seconds from the given start into the path, drawn
    // only (the lens's display pose; the transform follows the path
    // throughout); evaluates once, the stopped flag unchanged.
    void SetBlendIn(const quat& startOrientation, const vec3& startPosition, float duration,
                    float startFieldOfView);
    // Freezes the camera; a loaded, requested and unlocked path's request is
    // released.
    void StopCameraPath();
    void Play() { m_stopped = false; }
    void SetLoop(bool loop) { m_loop = loop; }
    void SetAllowShakes(bool allow) { m_allowShakes = allow; }

    // As the base (shakes), then the path: advance, sample, blend, place the
    // camera, set its shake and lens.
    void Tick(float dt) override;
    bool AllowsCameraShake() const override { return m_allowShakes; }

    bool IsStopped() const { return m_stopped; }
    float Time() const { return m_time; }
    float Duration() const { return m_duration; }
    int32_t CurrentFrame() const { return m_currentFrame; }
    const CameraPathSample& State() const { return m_state; }

private:
    void Evaluate(float dt);
    void ApplyToCamera();
    // blending false: the drawn view follows the transform again.
    void ApplyBlendToDrawnView(bool blending);
    // The world matrix of a path state: under the camera's parent, else in
    // the start frame.
    Matrix44 PlacementOf(const CameraPathSample& state);

    RsRef<CameraPath> m_path;
    bool m_zeroFirstTick = false;
    bool m_loop = false;
    bool m_stopped = true;
    bool m_allowShakes = false;
    // A non-finite sample was met (reported once per path).
    bool m_reportedBadSample = false;
    float m_time = 0.0f;       // seconds
    float m_duration = -1.0f;  // seconds
    CameraPathSample m_state;
    int32_t m_currentFrame = -1;
    float m_blendDuration = 0.0f;  // seconds
    vec3 m_blendStartPosition{0.0f, 0.0f, 0.0f};
    quat m_blendStartOrientation = quat::Identity();
    float m_blendStartFieldOfView = 0.0f;
    Matrix44 m_start = Matrix44::Identity();
    int32_t m_frameOffset = 0;
};

}  // namespace Yx
