// The cutscene commands that steer the view: the cutscene camera flown along
// a path, cut or glided to a pose, its clip and depth-of-field planes, its
// shakes, and the screen fade.
//
// The cutscene camera is the camera registry's override camera, made in the
// Game world on every peer. Commands place it from cutscene data alone, and
// whether a command is finished depends on that data only (a path's length,
// a glide's Length). What one machine knows (its player's camera, its
// aspect, its screen) reaches the drawn view and the local hint only.
//
// Teardown (the destructor of a playing copy) undoes a command's effect only
// when its started flag is set. Main thread, in the Game tick.
#pragma once
#include <cstdint>

#include "core/quat.h"
#include "core/vec3.h"
#include "cutscene/cutscene_command.h"
#include "game/player/camera_path.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoCamera;
class Entity;

// Flies the cutscene camera along a camera path relative to the cutscene's
// origin, optionally easing in from the local player's view.
class CcCameraFollowPath : public CutsceneCommand {
    YX_RTTI_DECLARE(CcCameraFollowPath)
public:
    static const AttributeList& GetAttributeList();
    ~CcCameraFollowPath() override;

    void Start() override;
    // Only while skipping: the camera lands on the path's last frame.
    void Update(float dt) override;
    // The camera or its script controller gone, or the path played out.
    bool IsFinished() override;
    // The optional local hint (single player only).
    void End() override;
    bool Preload(float secondsUntilStart, bool blocking) override;
    void OnShotBegin() override;
    void OnShotEnd() override;
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;

    RsRef<CameraPath> cameraPath;
    // Frames (1/30 s) of the blend-in from the player's view; 0: none.
    float interpolationTime = 0.0f;
    bool leaveCameraAsHint = false;
    // Kept in the data; has no effect.
    bool holdLastFrame = false;

    // ---- Run-time state.
    // A load reference is held from the first Preload on.
    bool preloadRequested = false;
    EntityRef camera;
    // The letterbox blend of the last start (seconds; 0: an immediate switch).
    float letterboxBlend = 0.0f;
    // The field of view the blend-in started from (0: no blend-in).
    float blendFieldOfView = 0.0f;
};

// Cuts (Length 0 or less) or glides (Length frames) the cutscene camera to a
// pose in cutscene space, optionally changing its field of view.
class CcCameraSetTransform : public CutsceneCommand {
    YX_RTTI_DECLARE(CcCameraSetTransform)
public:
    static const AttributeList& GetAttributeList();

    void Start() override;
    void Update(float dt) override;
    bool IsFinished() override { return progress >= 1.0f; }
    void End() override;
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;
    // A glide's duration in frames; not above 0 (or NaN): a cut.
    bool IsCut() const { return !(length > 0.0f); }

    vec3 orientation{0.0f, 0.0f, 0.0f};  // Euler degrees
    vec3 position{0.0f, 0.0f, 0.0f};
    // Degrees; only values in (0, 180) are applied.
    float fieldOfView = 0.0f;
    float length = 0.0f;
    bool curveInterpolation = false;
    bool leaveCameraAsHint = false;

    // ---- Run-time state.
    quat startRotation = quat::Identity();
    vec3 startPosition{0.0f, 0.0f, 0.0f};
    float startFieldOfView = 45.0f;
    float progress = 0.0f;
};

// The active camera's near clip, given back at teardown.
class CcCameraSetNearPlane : public CutsceneCommand {
    YX_RTTI_DECLARE(CcCameraSetNearPlane)
public:
    static const AttributeList& GetAttributeList();
    ~CcCameraSetNearPlane() override;

    void Start() override;
    void Update(float) override {}
    bool IsFinished() override { return true; }
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;

    float nearPlane = 0.0f;

    EntityRef camera;
    float savedNearClip = 0.5f;
    float savedFarClip = 4096.0f;
};

// The cutscene camera's depth of field, clamped to a consistent set.
class CcCameraDOF : public CutsceneCommand {
    YX_RTTI_DECLARE(CcCameraDOF)
public:
    static const AttributeList& GetAttributeList();

    void Start() override;
    void Update(float) override {}
    bool IsFinished() override { return true; }
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;

    float dofNearPlane = 2.5f;
    float dofFarPlane = 800.0f;
    float dofFocusPlane = 8.5f;
    float dofFocusRange = 0.75f;
    float dofBlurScale = 0.4f;
};

class CcToggleCameraShake : public CutsceneCommand {
    YX_RTTI_DECLARE(CcToggleCameraShake)
public:
    static const AttributeList& GetAttributeList();

    void Start() override;
    void Update(float) override {}
    bool IsFinished() override { return true; }
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;

    bool allowShakes = false;
};

// A shake with rumble: on the cutscene camera alone while the override is
// on, else on every player's active camera.
class CcDoCameraShake : public CutsceneCommand {
    YX_RTTI_DECLARE(CcDoCameraShake)
public:
    static const AttributeList& GetAttributeList();

    void Start() override;
    void Update(float) override {}
    bool IsFinished() override { return true; }
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;

    float strength = 0.5f;
    float duration = 3.0f;     // frames
    float fadeInTime = 0.0f;   // frames
    float fadeOutTime = 1.0f;  // frames
    float rumbleLowFreqStrength = 1.0f;
    float rumbleHighFreqStrength = 1.0f;
    float rumbleDuration = 0.0f;  // frames
};

// Fades the screen to black (FadeUp false) or back (true), on the screen and
// in the manager's Game-world fade record.
class CcScreenFade : public CutsceneCommand {
    YX_RTTI_DECLARE(CcScreenFade)
public:
    static const AttributeList& GetAttributeList();
    ~CcScreenFade() override;

    void Start() override;
    void Update(float) override {}
    bool IsFinished() override { return true; }
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;

    bool fadeUp = false;
    bool restoreAtEnd = false;
};

// The blend-in's start field of view: on a letterboxed view shown full frame
// on a display narrower than the bars (aspect below 1.76), the player's
// field of view converted to the bars' frame; else unchanged.
float LetterboxedFieldOfView(float fieldOfView, float aspect, bool letterboxed, bool sourceFullFrame);

}  // namespace Yx
