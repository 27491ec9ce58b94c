#include "cutscene/commands/camera_commands.h"

#include <algorithm>

#include "core/euler.h"
#include "core/math_util.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_manager.h"
#include "cutscene/cutscene_priorities.h"
#include "effects/camera_shake.h"
#include "effects/data/camera_shake_data.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_script_camera_controller.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_graph.h"

namespace Yx {

YX_RTTI_DEFINE(CcCameraFollowPath, CutsceneCommand)
YX_RTTI_DEFINE(CcCameraSetTransform, CutsceneCommand)
YX_RTTI_DEFINE(CcCameraSetNearPlane, CutsceneCommand)
YX_RTTI_DEFINE(CcCameraDOF, CutsceneCommand)
YX_RTTI_DEFINE(CcToggleCameraShake, CutsceneCommand)
YX_RTTI_DEFINE(CcDoCameraShake, CutsceneCommand)
YX_RTTI_DEFINE(CcScreenFade, CutsceneCommand)

namespace {

constexpr float kFramesPerSecond = 30.0f;
constexpr float kFrameTime = 1.0f / 30.0f;
// Below this aspect the letterbox bars show (16:9 with a margin).
constexpr float kLetterboxAspect = 1.76f;
constexpr float kNineBySixteen = 0.5625f;
// A cut's letterbox switch: at once.
constexpr float kCutLetterboxRate = 999.99994f;
constexpr float kCutsceneNearClip = 0.25f;
constexpr float kCutsceneFarClip = 4096.0f;
constexpr float kMaxDofBlurScale = 8.0f;
constexpr float kShakeFrequency = 15.0f;
// The screen's hold before a fade in lifts.
constexpr float kFadeInHold = 0.05f;

// NaN-proof clamps: a NaN operand gives the other one.
float Min(float a, float b) { return a < b || b != b ? a : b; }
float Max(float a, float b) { return a > b || b != b ? a : b; }
float MinNaN(float value, float bound) { return value < bound ? value : bound; }
float MaxNaN(float value, float bound) { return value > bound ? value : bound; }

// A value from data that must be a non-negative finite amount: else 0.
float NonNegative(float x) { return x > 0.0f && x <= 3.0e38f ? x : 0.0f; }

// A field of view the lens can take.
bool UsableFieldOfView(float degrees) { return degrees > 0.0f && degrees < 180.0f; }

float SmoothStep(float p) {
    if (!(p > 0.0f))
        return 0.0f;
    if (p >= 1.0f)
        return 1.0f;
    return (3.0f - 2.0f * p) * p * p;
}

Entity* CutsceneCamera() {
    CameraRegistry* registry = CameraRegistry::Get();
    return registry != nullptr ? registry->GetOverrideCamera() : nullptr;
}

template <class T>
T* ComponentOf(Entity* entity) {
    return entity != nullptr && !entity->IsDestroyed() ? entity->GetComponent<T>() : nullptr;
}

void SetOverrideOn() {
    if (CameraRegistry* registry = CameraRegistry::Get())
        registry->SetOverrideOn(true);
}

// The screen's bars: presentation only.
void SetLetterbox(bool on, float ratePerSecond) {
    if (RenderTargetSet* targets = RenderTargetSet::Get())
        targets->SetLetterbox(on, ratePerSecond);
}

// The local player's chase camera takes a hint from the cutscene camera:
// the local view only, so never in multiplayer.
void LeaveHint() {
    if (GetCutsceneGameServices().IsMultiplayer())
        return;
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* cutsceneCamera = CutsceneCamera();
    CameraRegistryEntry* entry = registry != nullptr ? registry->FindLocalEntry() : nullptr;
    if (entry == nullptr || cutsceneCamera == nullptr)
        return;
    if (auto* controller = ComponentOf<CoCameraController>(entry->GetCamera(CameraRegistryEntry::kChaseSlot)))
        controller->CameraHintFromSourceCamera(cutsceneCamera, true, 1.0f);
}

// Both the screen and the Game world's record, which the manager's fade
// wait reads on every peer alike.
void SetScreenFade(bool fadeOut) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetAlphaFadeout(fadeOut);
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr)
        return;
    if (fadeOut)
        manager->FadeGameWorldOut();
    else
        manager->FadeGameWorldIn(kFadeInHold);
}

}  // namespace

float LetterboxedFieldOfView(float fieldOfView, float aspect, bool letterboxed, bool sourceFullFrame) {
    if (!letterboxed || !(aspect < kLetterboxAspect) || !sourceFullFrame)
        return fieldOfView;
    return 2.0f * RadToDeg(Atan(Tan(DegToRad(fieldOfView) * 0.5f) * aspect * kNineBySixteen));
}

// ---- Attributes.

const AttributeList& CcCameraFollowPath::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcCameraFollowPath, CutsceneCommand>([](AttributeDeclarer<CcCameraFollowPath>& d) {
        DeclareCommandMetadata(d, "Follow Path", "Causes the camera to move along a predefined path", "Camera");
        d.Member("CameraPath", &CcCameraFollowPath::cameraPath)
            .AppendDescription("CamPathFilename:RsRef<CameraPath>")
            .SetDescription("The path to have the camera follow.");
        d.Member("InterpolationTime", &CcCameraFollowPath::interpolationTime)
            .AppendDescription("Numeric:float")
            .SetDescription("Number of frames used to interpolate between old camera position and this camera path");
        d.Member("LeaveCameraAsHint", &CcCameraFollowPath::leaveCameraAsHint)
            .AppendDescription("Boolean:bool")
            .SetDescription(
                "Use the last frame of this camera path as a local player camera hint - NONDETERMINISTIC");
        d.Member("HoldLastFrame", &CcCameraFollowPath::holdLastFrame)
            .AppendDescription("Boolean:bool")
            .SetDescription("Hold the last frame of the camera path once it is over (NOT IMPLEMENTED)");
    });
}

const AttributeList& CcCameraSetTransform::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcCameraSetTransform, CutsceneCommand>([](AttributeDeclarer<CcCameraSetTransform>& d) {
        DeclareCommandMetadata(d, "Set Camera Transform",
                               "Moves and reorients the camera with optional interpolation over time.", "Camera");
        d.Member("Orientation", &CcCameraSetTransform::orientation)
            .AppendDescription("Vector3:vec3")
            .SetDescription("The orientation that the camera faces.");
        d.Member("Position", &CcCameraSetTransform::position)
            .AppendDescription("Vector3:vec3")
            .SetDescription("The position in the world that the camera moves to.");
        d.Member("FieldOfView", &CcCameraSetTransform::fieldOfView)
            .AppendDescription("Numeric:float")
            .SetDescription("Target FOV value (use 0 for no change)");
        d.Member("Length", &CcCameraSetTransform::length)
            .AppendDescription("Numeric:float")
            .SetDescription("Number of frames of duration for the smooth camera transition (0 for instant cut)");
        d.Member("CurveInterpolation", &CcCameraSetTransform::curveInterpolation)
            .AppendDescription("Boolean:bool")
            .SetDescription(
                "If true, constructs a smooth curve between the two cameras instead of a linear translation");
        d.Member("LeaveCameraAsHint", &CcCameraSetTransform::leaveCameraAsHint)
            .AppendDescription("Boolean:bool")
            .SetDescription(
                "Use the last frame of this camera path as a local player camera hint - NONDETERMINISTIC");
    });
}

const AttributeList& CcCameraSetNearPlane::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcCameraSetNearPlane, CutsceneCommand>([](AttributeDeclarer<CcCameraSetNearPlane>& d) {
        DeclareCommandMetadata(d, "Set Camera Near Plane", "Sets the near clip plane of the camera.", "Camera");
        d.Member("NearPlane", &CcCameraSetNearPlane::nearPlane)
            .AppendDescription("Numeric:float")
            .SetDescription("The value of the near plane.");
    });
}

const AttributeList& CcCameraDOF::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcCameraDOF, CutsceneCommand>([](AttributeDeclarer<CcCameraDOF>& d) {
        DeclareCommandMetadata(d, "Camera DOF", "Chages the DOF settings on the camera.", "Camera");
        d.Member("DOFNearPlane", &CcCameraDOF::dofNearPlane)
            .AppendDescription("Numeric:float")
            .SetDescription("The the near plane for DOF.");
        d.Member("DOFFarPlane", &CcCameraDOF::dofFarPlane)
            .AppendDescription("Numeric:float")
            .SetDescription("The the far plane for DOF.");
        d.Member("DOFFocusPlane", &CcCameraDOF::dofFocusPlane)
            .AppendDescription("Numeric:float")
            .SetDescription("The the distance at which the DOF is focused.");
        d.Member("DOFFocusRange", &CcCameraDOF::dofFocusRange)
            .AppendDescription("Numeric:float")
            .SetDescription("The range from the focal plane that's kept in perfect focus.");
        d.Member("DOFBlurScale", &CcCameraDOF::dofBlurScale)
            .AppendDescription("Numeric:float")
            .SetDescription("How much to blur the scene from DOF.");
    });
}

const AttributeList& CcToggleCameraShake::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcToggleCameraShake, CutsceneCommand>([](AttributeDeclarer<CcToggleCameraShake>& d) {
        DeclareCommandMetadata(d, "Toggle Camera Shakes", "Allow or disallow camera shakes on the cutscene camera",
                               "Camera");
        d.Member("AllowShakes", &CcToggleCameraShake::allowShakes)
            .AppendDescription("Boolean:bool")
            .SetDescription("If true, camera shakes will affect the cutscene camera");
    });
}

const AttributeList& CcDoCameraShake::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcDoCameraShake, CutsceneCommand>([](AttributeDeclarer<CcDoCameraShake>& d) {
        DeclareCommandMetadata(d, "Camera Shake",
                               "Does a camera shake on the current player camera (not cutscene camera)", "Global");
        d.Member("Strength", &CcDoCameraShake::strength)
            .AppendDescription("Numeric:float")
            .SetDescription("Strength of camera shake (0.1 - 0.5 is usually good).");
        d.Member("Duration", &CcDoCameraShake::duration)
            .AppendDescription("Numeric:float")
            .SetDescription(
                "Total duration including fade-in and fade-out (specified in frames, whole or fractional)");
        d.Member("FadeInTime", &CcDoCameraShake::fadeInTime)
            .AppendDescription("Numeric:float")
            .SetDescription("Number of frames (whole or fractional) to fade in over; included in Duration.");
        d.Member("FadeOutTime", &CcDoCameraShake::fadeOutTime)
            .AppendDescription("Numeric:float")
            .SetDescription("Number of frames (whole or fractional) to fade out over; included in Duration.");
        d.Member("RumbleLowFreqStrength", &CcDoCameraShake::rumbleLowFreqStrength)
            .AppendDescription("Numeric:float")
            .SetDescription("Strength of the low frequency controller rumble.");
        d.Member("RumbleHighFreqStrength", &CcDoCameraShake::rumbleHighFreqStrength)
            .AppendDescription("Numeric:float")
            .SetDescription("Strength of the high frequency controller rumble.");
        d.Member("RumbleDuration", &CcDoCameraShake::rumbleDuration)
            .AppendDescription("Numeric:float")
            .SetDescription("Length of the controller rumble (default is 0).");
    });
}

const AttributeList& CcScreenFade::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcScreenFade, CutsceneCommand>([](AttributeDeclarer<CcScreenFade>& d) {
        DeclareCommandMetadata(d, "Screen Fade", "Fades the screen to or from black.", "Global");
        d.Member("FadeUp", &CcScreenFade::fadeUp)
            .AppendDescription("Boolean:bool")
            .SetDescription("Whether to fade up from black or down to black.");
        d.Member("RestoreAtEnd", &CcScreenFade::restoreAtEnd)
            .AppendDescription("Boolean:bool")
            .SetDescription("Whether to undo the fade at the end of the cutscene.");
    });
}

uint32_t CcCameraFollowPath::GetPriority() const { return CutscenePriority::kCameraFollowPath; }
uint32_t CcCameraSetTransform::GetPriority() const { return CutscenePriority::kCameraSetTransform; }
uint32_t CcCameraSetNearPlane::GetPriority() const { return CutscenePriority::kCameraSetNearPlane; }
uint32_t CcCameraDOF::GetPriority() const { return CutscenePriority::kCameraDOF; }
uint32_t CcToggleCameraShake::GetPriority() const { return CutscenePriority::kToggleCameraShake; }
uint32_t CcDoCameraShake::GetPriority() const { return CutscenePriority::kDoCameraShake; }
uint32_t CcScreenFade::GetPriority() const { return CutscenePriority::kScreenFade; }

// ---- Clones: the authored attributes, none of the run-time state.

CutsceneCommand* CcCameraFollowPath::Clone() const {
    auto* copy = new CcCameraFollowPath;
    copy->cameraPath = cameraPath;
    copy->interpolationTime = interpolationTime;
    copy->leaveCameraAsHint = leaveCameraAsHint;
    return copy;
}

CutsceneCommand* CcCameraSetTransform::Clone() const {
    auto* copy = new CcCameraSetTransform;
    copy->orientation = orientation;
    copy->position = position;
    copy->fieldOfView = fieldOfView;
    copy->length = length;
    copy->curveInterpolation = curveInterpolation;
    copy->leaveCameraAsHint = leaveCameraAsHint;
    return copy;
}

CutsceneCommand* CcCameraSetNearPlane::Clone() const {
    auto* copy = new CcCameraSetNearPlane;
    copy->nearPlane = nearPlane;
    return copy;
}

CutsceneCommand* CcCameraDOF::Clone() const {
    auto* copy = new CcCameraDOF;
    copy->dofNearPlane = dofNearPlane;
    copy->dofFarPlane = dofFarPlane;
    copy->dofFocusPlane = dofFocusPlane;
    copy->dofFocusRange = dofFocusRange;
    copy->dofBlurScale = dofBlurScale;
    return copy;
}

CutsceneCommand* CcToggleCameraShake::Clone() const {
    auto* copy = new CcToggleCameraShake;
    copy->allowShakes = allowShakes;
    return copy;
}

CutsceneCommand* CcDoCameraShake::Clone() const {
    auto* copy = new CcDoCameraShake;
    copy->strength = strength;
    copy->duration = duration;
    copy->fadeInTime = fadeInTime;
    copy->fadeOutTime = fadeOutTime;
    copy->rumbleLowFreqStrength = rumbleLowFreqStrength;
    copy->rumbleHighFreqStrength = rumbleHighFreqStrength;
    copy->rumbleDuration = rumbleDuration;
    return copy;
}

CutsceneCommand* CcScreenFade::Clone() const {
    auto* copy = new CcScreenFade;
    copy->fadeUp = fadeUp;
    copy->restoreAtEnd = restoreAtEnd;
    return copy;
}

// ---- CcCameraFollowPath.

CcCameraFollowPath::~CcCameraFollowPath() {
    if (started)
        if (auto* controller = ComponentOf<CoScriptCameraController>(camera.Get()))
            controller->StopCameraPath();
    if (preloadRequested && cameraPath.IsValid())
        cameraPath.Release();
    preloadRequested = false;
    camera.Reset();
}

bool CcCameraFollowPath::Preload(float, bool blocking) {
    if (!cameraPath.IsValid())
        return true;
    if (!preloadRequested) {
        cameraPath.AddRef();
        preloadRequested = true;
    }
    cameraPath.RequestLoad(blocking ? 3 : 1);
    return cameraPath.IsLoaded();
}

void CcCameraFollowPath::OnShotBegin() {
    if (!skipFlag && cameraPath.IsValid())
        cameraPath.GetOrLoad();
}

void CcCameraFollowPath::OnShotEnd() {
    if (!cameraPath.IsValid())
        return;
    if (preloadRequested) {
        cameraPath.Release();
        preloadRequested = false;
    }
    cameraPath.UnloadIfUnreferenced();
}

void CcCameraFollowPath::Start() {
    if (!cameraPath.IsValid() || cameraPath.GetOrLoad() == nullptr)
        return;
    if (skipFlag && !leaveCameraAsHint)
        return;
    CameraRegistry* registry = CameraRegistry::Get();
    // This machine's view before anything changes: it shapes the drawn
    // blend-in only, never where the path puts the camera or when it ends.
    Entity* source = registry != nullptr ? registry->GetPlayerActiveCamera(registry->GetLocalPlayer()) : nullptr;
    Cutscene* cutscene = CutsceneHelpers::Current();
    if (cutscene != nullptr)
        cutscene->EnterCutsceneMode();
    Entity* cutsceneCamera = CutsceneCamera();
    camera.Set(cutsceneCamera);
    CoCamera* lens = ComponentOf<CoCamera>(cutsceneCamera);
    auto* controller = ComponentOf<CoScriptCameraController>(cutsceneCamera);
    if (lens != nullptr) {
        lens->SetNearClip(kCutsceneNearClip);
        lens->SetFarClip(kCutsceneFarClip);
        lens->InvalidateMatrices();
    }
    const bool letterboxed = lens != nullptr && !lens->fullFrame;
    letterboxBlend = 0.0f;
    blendFieldOfView = 0.0f;
    if (controller != nullptr) {
        controller->StartCameraPath(cutscene != nullptr ? cutscene->originMatrix : Matrix44::Identity(), cameraPath,
                                    false);
        CoCamera* sourceLens = ComponentOf<CoCamera>(source);
        if (interpolationTime > 0.0f && sourceLens != nullptr) {
            const float fieldOfView = LetterboxedFieldOfView(sourceLens->GetFieldOfView(), sourceLens->GetAspect(),
                                                             letterboxed, sourceLens->fullFrame);
            if (letterboxed)
                letterboxBlend = std::min(controller->Duration(), 1.0f);
            blendFieldOfView = fieldOfView;
            controller->SetBlendIn(sourceLens->GetAbsOrientation(), sourceLens->GetAbsPosition(),
                                   interpolationTime * kFrameTime, fieldOfView);
        }
        controller->Play();
    }
    SetOverrideOn();
    if (lens != nullptr)
        SetLetterbox(letterboxed, 1.0f / std::max(letterboxBlend, 0.001f));
}

void CcCameraFollowPath::Update(float) {
    if (!skipFlag)
        return;
    auto* controller = ComponentOf<CoScriptCameraController>(camera.Get());
    if (controller == nullptr)
        return;
    // The whole path at once: the camera lands on its last frame.
    controller->Tick(controller->Duration());
    if (!controller->IsStopped())
        controller->StopCameraPath();
}

bool CcCameraFollowPath::IsFinished() {
    auto* controller = ComponentOf<CoScriptCameraController>(camera.Get());
    return controller == nullptr || controller->IsStopped();
}

void CcCameraFollowPath::End() {
    if (leaveCameraAsHint)
        LeaveHint();
}

// ---- CcCameraSetTransform.

void CcCameraSetTransform::Start() {
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    if (Cutscene* cutscene = CutsceneHelpers::Current())
        cutscene->EnterCutsceneMode();
    Entity* cutsceneCamera = CutsceneCamera();
    CoCamera* lens = ComponentOf<CoCamera>(cutsceneCamera);
    if (lens == nullptr) {
        // Nothing to move: finished at once.
        progress = 1.0f;
        SetOverrideOn();
        return;
    }
    helpers.GetActorLocalTransform(*cutsceneCamera, &startRotation, &startPosition);
    startFieldOfView = lens->GetFieldOfView();
    if (!IsCut()) {
        progress = 0.0f;
    } else {
        progress = 1.0f;
        helpers.PlaceActor(*cutsceneCamera, position, Euler(orientation));
        if (UsableFieldOfView(fieldOfView)) {
            lens->SetFieldOfView(fieldOfView);
            lens->InvalidateMatrices();
        }
    }
    SetOverrideOn();
    SetLetterbox(!lens->fullFrame, kCutLetterboxRate);
}

void CcCameraSetTransform::Update(float dt) {
    if (progress >= 1.0f)
        return;
    if (IsCut()) {
        progress = 1.0f;
        return;
    }
    const float p = std::min(progress + dt * kFramesPerSecond / length, 1.0f);
    progress = p;
    Entity* cutsceneCamera = CutsceneCamera();
    CoCamera* lens = ComponentOf<CoCamera>(cutsceneCamera);
    if (lens == nullptr)
        return;
    const float e = SmoothStep(p);
    const quat targetRotation = quat::FromEuler(Euler(orientation));
    const vec3 delta = position - startPosition;
    vec3 placed;
    if (!curveInterpolation) {
        placed = startPosition + delta * e;
    } else {
        // Across the start view first, then along the target's view.
        const vec3 a1 = quat::Rotate(vec3(-1.0f, 0.0f, 0.0f), startRotation);
        const vec3 a2 = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), startRotation);
        const vec3 b1 = quat::Rotate(vec3(-1.0f, 0.0f, 0.0f), targetRotation);
        const vec3 b2 = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), targetRotation);
        const vec3 p0 = startPosition + (a1 * vec3::Dot(a1, delta) + a2 * vec3::Dot(a2, delta)) * e;
        const vec3 p1 = position - (b1 * vec3::Dot(b1, delta) + b2 * vec3::Dot(b2, delta)) * (1.0f - e);
        placed = p0 * (1.0f - e) + p1 * e;
    }
    const Euler rotation = quat::ToEuler(quat::Slerp(startRotation, targetRotation, e));
    CutsceneHelpers::Instance().PlaceActor(*cutsceneCamera, placed, rotation);
    if (UsableFieldOfView(fieldOfView)) {
        // On the tangent of the half angle, with the linear progress.
        const float from = Tan(DegToRad(startFieldOfView) * 0.5f);
        const float to = Tan(DegToRad(fieldOfView) * 0.5f);
        lens->SetFieldOfView(2.0f * RadToDeg(Atan(from * (1.0f - p) + to * p)));
        lens->InvalidateMatrices();
    }
}

void CcCameraSetTransform::End() {
    if (leaveCameraAsHint)
        LeaveHint();
}

// ---- CcCameraSetNearPlane.

CcCameraSetNearPlane::~CcCameraSetNearPlane() {
    if (started)
        if (CoCamera* lens = ComponentOf<CoCamera>(camera.Get())) {
            lens->SetNearClip(savedNearClip);
            lens->SetFarClip(savedFarClip);
        }
    camera.Reset();
}

void CcCameraSetNearPlane::Start() {
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* active = registry != nullptr ? registry->GetActiveCamera() : nullptr;
    CoCamera* lens = ComponentOf<CoCamera>(active);
    if (lens == nullptr)
        return;
    camera.Set(active);
    savedNearClip = lens->GetNearClip();
    savedFarClip = lens->GetFarClip();
    lens->SetNearClip(nearPlane);
    lens->SetFarClip(kCutsceneFarClip);
}

// ---- CcCameraDOF.

void CcCameraDOF::Start() {
    CoCamera* lens = ComponentOf<CoCamera>(CutsceneCamera());
    if (lens == nullptr)
        return;
    const float nearClip = lens->GetNearClip();
    const float focus = lens->GetDOFFocusPlane();
    // Each clamp written so that a NaN from data takes the bound.
    const float dofNear = MaxNaN(MinNaN(dofNearPlane, focus - 0.5f), nearClip);
    const float dofFar = Max(MaxNaN(dofFarPlane, focus + 0.5f), nearClip);
    const float dofFocus = Min(dofFar - 0.5f, Max(MaxNaN(dofFocusPlane, 0.5f), dofNear + 0.5f));
    const float range = Min(MinNaN(dofFocusRange, dofNear), dofFar);
    const float blur = MinNaN(MaxNaN(dofBlurScale, 0.0f), kMaxDofBlurScale);
    // The setters clamp against the lens's current planes: these values
    // already satisfy them in this order.
    lens->SetDOFNearPlane(dofNear);
    lens->SetDOFFarPlane(dofFar);
    lens->SetFocusPlane(dofFocus);
    lens->SetDOFFocusedRange(range);
    lens->SetDOFBlurScale(blur);
}

// ---- Shakes.

void CcToggleCameraShake::Start() {
    if (auto* controller = ComponentOf<CoScriptCameraController>(CutsceneCamera()))
        controller->SetAllowShakes(allowShakes);
}

void CcDoCameraShake::Start() {
    RumbleData rumble;
    rumble.duration = NonNegative(rumbleDuration) * kFrameTime;
    rumble.lowFrequencyStrength = MinNaN(MaxNaN(rumbleLowFreqStrength, 0.0f), 1.0f);
    rumble.highFrequencyStrength = MinNaN(MaxNaN(rumbleHighFreqStrength, 0.0f), 1.0f);
    rumble.priority = 0.5f;
    const CameraShakeData shake(NonNegative(strength), kShakeFrequency, NonNegative(duration) * kFrameTime,
                                NonNegative(fadeInTime) * kFrameTime, NonNegative(fadeOutTime) * kFrameTime,
                                vec3(0.5f, 1.0f, 0.5f), vec3(5.0f, 3.0f, 2.0f), rumble);
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry != nullptr && registry->IsOverrideOn()) {
        // The cutscene camera alone, whether or not it takes shakes now.
        EntityRef handle(CutsceneCamera());
        auto* controller = ComponentOf<CoScriptCameraController>(handle.Get());
        if (controller == nullptr)
            return;
        const bool allowed = controller->AllowsCameraShake();
        controller->SetAllowShakes(true);
        controller->AddCameraShake(shake);
        // The call may have destroyed the camera: look it up again.
        if (auto* again = ComponentOf<CoScriptCameraController>(handle.Get()); again == controller)
            again->SetAllowShakes(allowed);
        return;
    }
    if (shake.Shakes())
        ApplyCameraShakeEverywhere(shake);
}

// ---- CcScreenFade.

CcScreenFade::~CcScreenFade() {
    if (started && restoreAtEnd)
        SetScreenFade(fadeUp);
}

void CcScreenFade::Start() { SetScreenFade(!fadeUp); }

}  // namespace Yx
