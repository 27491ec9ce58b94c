/*
 * Advances a clock along a camera path, picks the frame for that time and writes its sample into
 * the entity's transform and lens. StartCameraPath stores the path and calls Restart, which shows
 * frame 0; Play then lets Tick drive Evaluate until the end stops or loops it. SetBlendIn has to
 * follow StartCameraPath or Restart, because Restart clears the blend. The transform takes the
 * unblended path pose, while the blend goes to the lens's display pose.
 */
#include "game/player/co_script_camera_controller.h"

#include <algorithm>
#include <cmath>

#include "core/euler.h"
#include "core/trace.h"
#include "game/player/co_camera.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

YX_RTTI_DEFINE(CoScriptCameraController, CoCameraController)

namespace {

// Frames per second of the time-to-frame rule, a little under 30 so that a
// time on a frame's boundary lands on that frame.
constexpr float kFramesPerSecond = 29.999998f;

}  // namespace

void CoScriptCameraController::StartCameraPath(const Matrix44& start, RsRef<CameraPath> path, bool zeroFirstTick) {
    m_path = path;
    m_start = start;
    // A path that does not resolve gets duration 0, and Evaluate returns early for it without
    // touching the camera.
    const CameraPath* resolved = m_path.Get();
    m_duration = resolved != nullptr ? float(resolved->m_nNumFrames) * CameraPath::kFrameTime : 0.0f;
    // Looping is switched off for each new path, so SetLoop has to be called after this method.
    m_loop = false;
    m_zeroFirstTick = zeroFirstTick;
    m_reportedBadSample = false;
    // Runs last because it evaluates frame 0 with the path, start frame and duration set above.
    Restart(false);
}

void CoScriptCameraController::Restart(bool play) {
    m_time = 0.0f;
    m_blendDuration = 0.0f;
    m_blendStartPosition = vec3(0.0f, 0.0f, 0.0f);
    m_blendStartOrientation = quat::Identity();
    m_blendStartFieldOfView = 0.0f;
    m_currentFrame = -1;
    m_frameOffset = 0;
    m_stopped = false;
    // Evaluate may itself set m_stopped, as it does for a path of no duration, so the wanted state
    // is written after it.
    Evaluate(0.0f);
    m_stopped = !play;
}

void CoScriptCameraController::SetBlendIn(const quat& startOrientation, const vec3& startPosition, float duration,
                                          float startFieldOfView) {
    m_blendStartOrientation = startOrientation;
    m_blendStartPosition = startPosition;
    // A duration of 0 means no blend, as no time is below it. The blend is measured on the path's
    // own clock, so it covers the path's first seconds, not the seconds after this call.
    m_blendDuration = std::isfinite(duration) ? duration : 0.0f;
    m_blendStartFieldOfView = startFieldOfView;
    // Evaluate sets m_stopped when the path is at its end; the caller's state is put back so that
    // setting a blend neither starts nor stops playback.
    const bool stopped = m_stopped;
    Evaluate(0.0f);
    m_stopped = stopped;
}

void CoScriptCameraController::StopCameraPath() {
    m_stopped = true;
    // Drops the display pose even in the middle of a blend, so the drawn view goes back to the
    // transform.
    ApplyBlendToDrawnView(false);
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager != nullptr && m_path.IsLoaded() && manager->LockCount(m_path.Row()) == 0)
        manager->UnloadInstance(m_path.Row(), RsRef<CameraPath>::Descriptor(), false, false, false);
}

void CoScriptCameraController::Tick(float dt) {
    CoCameraController::Tick(dt);
    if (!m_stopped)
        Evaluate(dt);
}

void CoScriptCameraController::Evaluate(float dt) {
    const CameraPath* path = m_path.Get();
    if (path == nullptr || path->m_pAnimation == nullptr)
        return;
    // The dt > 0 test lets the flag outlive the Evaluate(0) calls of Restart and SetBlendIn, so it
    // is used up by the first real tick.
    if (m_zeroFirstTick && dt > 0.0f) {
        m_zeroFirstTick = false;
        dt = 0.0f;
    }
    m_time = std::min(m_time + dt, m_duration);
    // A path without frames lasts no time: it ends at once on frame 0.
    const float t = m_duration > 0.0f ? std::min(m_time / m_duration, 1.0f) : 1.0f;
    // For 90 frames last is 89. At 3.0 seconds the product is about 90, the added 0.005 makes it
    // truncate to 90, and the clamp brings it back to 89.
    const int32_t last = std::max(path->m_pAnimation->FrameCount() - 1, 0);
    // The clamped end time would give one frame past the last.
    const int32_t frame = std::clamp(int32_t(std::trunc(m_time * kFramesPerSecond + 0.005f)) + m_frameOffset, 0, last);
    CameraPathSample sample;
    // On failure m_state keeps the last good sample and the camera is left as it was. The message
    // is logged once until StartCameraPath clears the flag.
    if (!path->Sample(sample, frame)) {
        if (!m_reportedBadSample)
            Trace::Printf(TT_Gameplay, TL_Error, "CoScriptCameraController: path '%s' frame %d is not finite; kept",
                          m_path.GetName() != nullptr ? m_path.GetName() : "?", frame);
        m_reportedBadSample = true;
        return;
    }
    m_state = sample;
    bool reachedEnd = false;
    // The last of 90 frames is reached shortly before 3 seconds; the test on t lets it stay up
    // until the full duration has passed.
    if (frame >= last && t >= 1.0f) {
        // Restart calls Evaluate again. With a positive duration that call sees t = 0 and ends;
        // with none it would see t = 1 and restart forever.
        if (m_loop && m_duration > 0.0f) {
            Restart(true);
            // The nested Evaluate has already applied frame 0, and going on would overwrite
            // m_currentFrame with the last frame.
            return;
        }
        m_stopped = true;
        reachedEnd = true;
    }
    ApplyToCamera();
    ApplyBlendToDrawnView(!reachedEnd);
    m_currentFrame = frame;
}

// The blend-in starts from one machine's view: it moves only the drawn view
// (the lens's display pose), never the transform every peer reads.
void CoScriptCameraController::ApplyBlendToDrawnView(bool blending) {
    Entity* entity = GetEntity();
    CoCamera* lens = entity != nullptr ? entity->GetComponent<CoCamera>() : nullptr;
    if (lens == nullptr)
        return;
    // Also true for a blend duration of 0 or less, so the division below has a positive divisor.
    if (!blending || !(m_time < m_blendDuration)) {
        lens->ClearDisplayPose();
        return;
    }
    const float x = m_time / m_blendDuration;
    // Smoothstep, with no speed at either end: x = 0.25 gives 2.5 * 0.0625 = 0.15625, and x = 0.5
    // gives 0.5.
    const float s = m_time <= 0.0f ? 0.0f : (3.0f - 2.0f * x) * x * x;
    CameraPathSample blended = m_state;
    blended.position = m_state.position * s + m_blendStartPosition * (1.0f - s);
    // Orientations are blended as quaternions, since blending Euler angles one by one can swing
    // the wrong way round. The result returns to Euler angles because the sample stores those.
    const quat target = quat::FromEuler(Euler(m_state.rotation));
    const Euler angles = quat::ToEuler(quat::Slerp(m_blendStartOrientation, target, s));
    blended.rotation = vec3(angles.x, angles.y, angles.z);
    blended.fieldOfView = m_state.fieldOfView * s + m_blendStartFieldOfView * (1.0f - s);
    // Samples hold twice the angle the lens takes, as in ApplyToCamera, so the blend's start value
    // must be given in the sample's measure: 60 and 40 at s = 0.5 make 50, and the lens gets 25.
    lens->SetDisplayPose(PlacementOf(blended), blended.fieldOfView * 0.5f);
}

Matrix44 CoScriptCameraController::PlacementOf(const CameraPathSample& state) {
    Matrix44 placement = Matrix44::FromEuler(Euler(state.rotation));
    placement.SetTranslation(state.position);
    Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    // A parent takes precedence over the stored start frame, matching the choice made in
    // ApplyToCamera.
    if (transform != nullptr && transform->GetParent() != nullptr)
        return Matrix44::Multiply(placement, transform->GetParent()->GetAbsMatrix());
    return Matrix44::Multiply(placement, m_start);
}

void CoScriptCameraController::ApplyToCamera() {
    Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const Euler angles(m_state.rotation);
    // Under a parent the pose is written as relative, so the camera is carried along when the
    // parent moves between evaluations.
    if (transform->GetParent() != nullptr) {
        transform->SetRelPosition(m_state.position);
        transform->SetRelOrientation(quat::FromEuler(angles));
    } else {
        transform->SetAbsFromMatrix(PlacementOf(m_state));
    }
    CoCamera* lens = entity->GetComponent<CoCamera>();
    if (lens == nullptr)
        return;
    vec3 offset;
    quat rotation;
    GetShakeOffset(offset, rotation);
    lens->SetShake(offset, rotation);
    // A path without a field of view keeps the lens's.
    const float fieldOfView = m_state.fieldOfView * 0.5f;
    // NaN fails both comparisons, so it leaves the lens's value alone as well.
    if (fieldOfView > 0.0f && fieldOfView < 180.0f)
        lens->SetFieldOfView(fieldOfView);
    lens->SetNearClip(m_state.nearClip);
    lens->SetFarClip(m_state.farClip);
    lens->renderScale = m_state.renderScale;
    // Comes after the transform and lens writes, so matrices rebuilt from here on see all the new
    // values.
    lens->InvalidateMatrices();
}

}  // namespace Yx
