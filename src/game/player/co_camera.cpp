/*
 * Holds a camera's lens, refuses unusable values and builds two matrix sets on demand. Changes
 * that affect the matrices call InvalidateMatrices, and GetProjectionInfo and GetViewInfo go
 * through UpdateMatrices, which rebuilds both sets when the chain version differs or a rebuild is
 * forced. The display set follows the real aspect, the projection shift and a display pose if one
 * is set; the reference set does not. Depth-of-field values enter neither set, so their setters
 * invalidate nothing.
 */
#include "game/player/co_camera.h"

#include <algorithm>
#include <cmath>

#include "core/math_util.h"
#include "core/trace.h"
#include "game/player/camera_view.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "render/device/graphics_manager.h"
#include "render/scene/camera_projection_shift.h"

namespace Yx {

namespace {

// The depth-of-field planes keep this distance from the focus plane.
constexpr float kFocusMargin = 0.5f;
// The least distance SetFocusPlane starts from, before the near and far planes bound it.
constexpr float kMinFocus = 0.5f;
// A display narrower than this share of 16:9 widens the field of view.
constexpr float kNarrowDisplayShare = 0.99f;

void ReportRefusedLens(const char* field, float value) {
    Trace::Printf(TT_Camera, TL_Warning, "CoCamera: %s %g refused; the lens keeps its value", field, double(value));
}

// A finite value for a DOF attribute, or a refusal.
bool AcceptDofValue(const char* field, float value) {
    if (std::isfinite(value))
        return true;
    ReportRefusedLens(field, value);
    return false;
}

// clip = 2 rounded log2 x (up or down); log2 of 0, a negative value or NaN
// would leave a clip of 0, infinity or NaN: refused.
bool StorePowerOfTwoClip(float x, bool roundUp, float& clip) {
    // Near rounds down and far rounds up, so the requested range is never cut: near 0.3 becomes
    // 0.25 and far 1000 becomes 1024.
    const float exponent = roundUp ? std::ceil(std::log2(x)) : std::floor(std::log2(x));
    const float rounded = std::exp2(exponent);
    // The negated comparison also catches NaN. The result is tested as well, because an extreme x
    // can round to infinity or to 0.
    if (!(x > 0.0f) || !std::isfinite(rounded) || rounded <= 0.0f) {
        ReportRefusedLens(roundUp ? "far clip" : "near clip", x);
        return false;
    }
    clip = rounded;
    return true;
}

}  // namespace

YX_RTTI_DEFINE(CoCamera, CoTransform)

// The attributes read and write through these, so data and scripts meet
// the same refusals as code.
struct CoCameraAttributes {
    static void Declare(AttributeDeclarer<CoCamera>& d) {
        using C = CoCamera;
        d.Accessor<float>(
             "FieldOfView", [](const C& c) { return c.m_fieldOfView; },
             [](C& c, const float& v) { c.SetFieldOfView(v); })
            .SetDefault(Any::MakeFloat(C::kDefaultFieldOfView));
        // These attributes store each finite value as given. The bounds between the planes are
        // applied in the setters only, so the loaded values do not depend on the order of the
        // attributes.
        Dof<&C::m_dofNearPlane>(d, "DOFNearPlane", C::kDefaultDofNearPlane);
        Dof<&C::m_dofFarPlane>(d, "DOFFarPlane", C::kDefaultDofFarPlane);
        Dof<&C::m_dofFocusPlane>(d, "DOFFocusPlane", C::kDefaultDofFocusPlane);
        Dof<&C::m_dofFocusedRange>(d, "DOFFocusedRange", C::kDefaultDofFocusedRange);
        Dof<&C::m_dofBlurScale>(d, "DOFBlurScale", C::kDefaultDofBlurScale);
    }

    // With the member as a template argument, both lambdas reach it without a capture.
    template <float CoCamera::*Member>
    static void Dof(AttributeDeclarer<CoCamera>& d, const char* name, float initial) {
        d.Accessor<float>(
             name, [](const CoCamera& c) { return c.*Member; },
             [](CoCamera& c, const float& v) {
                 if (AcceptDofValue("a depth-of-field value", v))
                     c.*Member = v;
             })
            .SetDefault(Any::MakeFloat(initial));
    }
};

const AttributeList& CoCamera::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCamera, CoTransform>([](AttributeDeclarer<CoCamera>& d) { CoCameraAttributes::Declare(d); });
}

CoCamera::CoCamera() { ResetViewportFromDisplay(); }

// The two sizes are taken together or not at all: 1920 by 0 gives both defaults, so the aspect
// never mixes a real size with a default one. Matrices are not invalidated here; ResetLens does
// that afterwards.
void CoCamera::ResetViewportFromDisplay() {
    const uint32_t width = GraphicsManager::GetBackBufferWidth();
    const uint32_t height = GraphicsManager::GetBackBufferHeight();
    m_viewportWidth = width != 0 && height != 0 ? width : kDefaultViewportWidth;
    m_viewportHeight = width != 0 && height != 0 ? height : kDefaultViewportHeight;
}

void CoCamera::SetFieldOfView(float degrees) {
    // Half the angle goes through a tangent, which is 0 at 0 degrees and has no finite value at
    // 180, so both ends are refused.
    if (!std::isfinite(degrees) || degrees <= 0.0f || degrees >= 180.0f) {
        ReportRefusedLens("FieldOfView", degrees);
        return;
    }
    m_fieldOfView = degrees;
    InvalidateMatrices();
}

float CoCamera::GetEffectiveFieldOfView() const { return EffectiveFieldOfView(m_fieldOfView); }

float CoCamera::EffectiveFieldOfView(float degrees) const {
    const float aspect = GetAspect();
    if (m_keepFieldOfView || aspect >= kNarrowDisplayShare * kReferenceAspect)
        return degrees;
    // Widens the angle so that a narrow display still shows the full width of the 16:9 picture. At
    // 45 degrees on a 4:3 display, the half tangent 0.414 times 1.333 is 0.552, which gives about
    // 57.8 degrees.
    const float halfTangent = std::tan(DegToRad(degrees * 0.5f));
    return RadToDeg(2.0f * std::atan(halfTangent * kReferenceAspect / aspect));
}

void CoCamera::SetDisplayPose(const Matrix44& world, float fieldOfView) {
    m_displayPose = world;
    // NaN fails both comparisons and so takes the lens value too. That value is copied now; a
    // later SetFieldOfView does not reach the display set while this pose is held.
    m_displayFieldOfView = fieldOfView > 0.0f && fieldOfView < 180.0f ? fieldOfView : m_fieldOfView;
    m_hasDisplayPose = true;
    InvalidateMatrices();
}

void CoCamera::ClearDisplayPose() {
    // Clearing when no pose is set costs no rebuild.
    if (!m_hasDisplayPose)
        return;
    m_hasDisplayPose = false;
    InvalidateMatrices();
}

void CoCamera::SetKeepFieldOfView(bool keep) {
    m_keepFieldOfView = keep;
    InvalidateMatrices();
}

void CoCamera::SetViewport(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return;
    m_viewportWidth = width;
    m_viewportHeight = height;
    InvalidateMatrices();
}

void CoCamera::SetNearClip(float x) {
    if (StorePowerOfTwoClip(x, false, m_nearClip))
        InvalidateMatrices();
}

void CoCamera::SetFarClip(float x) {
    if (StorePowerOfTwoClip(x, true, m_farClip))
        InvalidateMatrices();
}

void CoCamera::SetFocusPlane(float x) {
    if (!AcceptDofValue("focus plane", x))
        return;
    const float focus = std::max(x, kMinFocus);
    // The far bound is applied last and wins if the planes leave no room. With planes at 2 and 10,
    // a request of 12 gives 9.5 and a request of 0 gives 2.5.
    m_dofFocusPlane = std::min(std::max(focus, m_dofNearPlane + kFocusMargin), m_dofFarPlane - kFocusMargin);
}

void CoCamera::SetDOFNearPlane(float x) {
    // The near clip has the last word. With focus 5 and near clip 0.25, a request of 8 gives 4.5
    // and one of 0.1 gives 0.25.
    if (AcceptDofValue("DOF near plane", x))
        m_dofNearPlane = std::max(std::min(x, m_dofFocusPlane - kFocusMargin), m_nearClip);
}

void CoCamera::SetDOFBlurScale(float x) {
    if (AcceptDofValue("DOF blur scale", x))
        m_dofBlurScale = x;
}

void CoCamera::SetDOFFocusedRange(float x) {
    if (AcceptDofValue("DOF focused range", x))
        m_dofFocusedRange = x;
}

void CoCamera::SetDOFFarPlane(float x) {
    // With focus 5, a request of 3 gives 5.5, so the far plane cannot pass in front of the focus.
    if (AcceptDofValue("DOF far plane", x))
        m_dofFarPlane = std::max(std::max(x, m_dofFocusPlane + kFocusMargin), m_nearClip);
}

// Moves the focus plane alone, bounded by the near clip and not by the depth-of-field planes. A
// point at (3, 4, 0) from the camera gives 5.
void CoCamera::FocusOn(const vec3& point) {
    const float distance = (point - GetAbsPosition()).Length();
    if (AcceptDofValue("focus distance", distance))
        m_dofFocusPlane = std::max(m_nearClip, distance);
}

// Writes the fields directly, since the setters would bound each plane by neighbours not yet
// reset. One invalidation at the end covers them all. Narrow displays are not widened after this
// until SetKeepFieldOfView(false).
void CoCamera::ResetLens() {
    m_fieldOfView = kDefaultFieldOfView;
    ResetViewportFromDisplay();
    m_nearClip = kDefaultNearClip;
    m_farClip = kDefaultFarClip;
    renderScale = 1.0f;
    m_dofNearPlane = kDefaultDofNearPlane;
    m_dofFarPlane = kDefaultDofFarPlane;
    m_dofFocusPlane = kDefaultDofFocusPlane;
    m_dofFocusedRange = kDefaultDofFocusedRange;
    m_dofBlurScale = kDefaultDofBlurScale;
    m_keepFieldOfView = true;
    m_hasDisplayPose = false;
    InvalidateMatrices();
}

void CoCamera::SetShake(const vec3& offset, const quat& rotation) {
    m_shakeOffset = offset;
    m_shakeRotation = rotation;
}

void CoCamera::OnParentChanged() {
    // Both sets are built from the absolute pose, which a new parent can change.
    InvalidateMatrices();
    CoTransform::OnParentChanged();
}

void CoCamera::BuildSet(CameraMatrixSet& set, float fieldOfView, float aspect, float shiftX, float shiftY,
                        float nearClip, float farClip, const Matrix44& world, const Matrix44& view) {
    // The shift moves clip x and y by shift times the view depth; its exact
    // inverse moves them back, so the inverse matrices stay inverses.
    Matrix44 shift;
    shift.m[2][0] = shiftX;
    shift.m[2][1] = shiftY;
    shift.m[3][0] = nearClip * shiftX;
    shift.m[3][1] = nearClip * shiftY;
    Matrix44 unshift;
    unshift.m[2][0] = -shiftX;
    unshift.m[2][1] = -shiftY;
    unshift.m[3][0] = -nearClip * shiftX;
    unshift.m[3][1] = -nearClip * shiftY;
    set.projection = Matrix44::Perspective(fieldOfView, aspect, nearClip, farClip) * shift;
    // The inverse of a product takes its factors in reverse order, so unshift comes first here
    // although shift comes last above.
    set.inverseProjection = unshift * Matrix44::InversePerspective(fieldOfView, aspect, nearClip, farClip);
    set.viewProjection = view * set.projection;
    // world must be the inverse of view, or this matrix no longer undoes viewProjection and the
    // frustum corners computed from it are wrong.
    set.inverseViewProjection = set.inverseProjection * world;
    Frustum::ComputeCorners(set.inverseViewProjection, &set.frustum);
}

void CoCamera::UpdateMatrices() {
    const uint64_t key = GetChainVersion();
    if (key == m_cacheKey && !IsCameraRebuildForced())
        return;
    const Matrix44 world = GetAbsMatrix();
    const Matrix44 view = Matrix44::InvertOrIdentity(world);
    const CameraProjectionShift shift = GetCameraProjectionShift();
    if (m_hasDisplayPose) {
        // The display pose needs its own inverse as the view matrix; the one computed above
        // belongs to the camera's transform.
        BuildSet(m_display, EffectiveFieldOfView(m_displayFieldOfView), GetAspect(), shift.x, shift.y, m_nearClip,
                 m_farClip, m_displayPose, Matrix44::InvertOrIdentity(m_displayPose));
    } else {
        BuildSet(m_display, GetEffectiveFieldOfView(), GetAspect(), shift.x, shift.y, m_nearClip, m_farClip, world,
                 view);
    }
    // Uses the unwidened field of view at a fixed aspect, so that tests against this set do not
    // depend on the shape of the display.
    BuildSet(m_reference, m_fieldOfView, kReferenceAspect, 0.0f, 0.0f, m_nearClip, m_farClip, world, view);
    m_cacheKey = key;
    ++m_rebuildCount;
}

CameraView CoCamera::GetProjectionInfo() {
    UpdateMatrices();
    return CameraView::Of(*this, m_display);
}

CameraView CoCamera::GetViewInfo() {
    UpdateMatrices();
    return CameraView::Of(*this, m_reference);
}

}  // namespace Yx
