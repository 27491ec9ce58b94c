// CoCamera: the component that makes an entity a camera. It is the entity's
// transform (the transform family) and carries the lens (field of view,
// clips, depth of field, viewport), the matrices derived from them with
// their frustums, and the current shake displacement its controller writes.
//
// Two matrix sets: the display set follows this machine's viewport aspect
// and the renderer's sub-pixel shift (the renderer and the HUD read it);
// the reference set uses the aspect 16:9 and the unadjusted field of view,
// so it is the same on every machine. Game-world code reads only the
// reference set (GetViewInfo), never the aspect, the viewport or the
// display set. Both are rebuilt lazily by a query after the transform
// chain or the lens changed.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/frustum.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/co_transform.h"

namespace Yx {

struct CameraView;

// One set of a camera's matrices (row vectors: p' = p M) and its frustum.
struct CameraMatrixSet {
    Matrix44 projection;
    Matrix44 inverseProjection;
    Matrix44 viewProjection;
    Matrix44 inverseViewProjection;
    Frustum frustum;
};

class CoCamera : public CoTransform {
    YX_RTTI_DECLARE(CoCamera)
public:
    static const AttributeList& GetAttributeList();

    // The reference aspect at which FieldOfView is defined.
    static constexpr float kReferenceAspect = 16.0f / 9.0f;
    // The viewport while the display answers no size.
    static constexpr uint32_t kDefaultViewportWidth = 1280;
    static constexpr uint32_t kDefaultViewportHeight = 720;
    static constexpr float kDefaultFieldOfView = 45.0f;
    static constexpr float kDefaultNearClip = 0.25f;
    static constexpr float kDefaultFarClip = 4096.0f;
    static constexpr float kDefaultDofNearPlane = 2.5f;
    static constexpr float kDefaultDofFarPlane = 800.0f;
    static constexpr float kDefaultDofFocusPlane = 8.5f;
    static constexpr float kDefaultDofFocusedRange = 0.75f;
    static constexpr float kDefaultDofBlurScale = 0.4f;
    // The matrices' key before their first build and after a lens change.
    static constexpr uint64_t kInvalidCacheKey = ~uint64_t(0);

    // The initial lens, the viewport from the display.
    CoCamera();

    // ---- Lens.
    // Vertical, in degrees, at the reference aspect.
    float GetFieldOfView() const { return m_fieldOfView; }
    // A value outside (0, 180) or not finite is refused (logged); else the
    // matrices are marked stale.
    void SetFieldOfView(float degrees);
    // Widened for displays narrower than 16:9 unless the keep flag is set:
    // 2 atan(tan(fov / 2) (16/9) / aspect) below 0.99 of the reference.
    float GetEffectiveFieldOfView() const;
    bool GetKeepFieldOfView() const { return m_keepFieldOfView; }
    void SetKeepFieldOfView(bool keep);

    // Viewport width / height of this machine's display.
    float GetAspect() const { return float(m_viewportWidth) / float(m_viewportHeight); }
    uint32_t GetViewportWidth() const { return m_viewportWidth; }
    uint32_t GetViewportHeight() const { return m_viewportHeight; }
    // Ignored unless both sizes are non-zero.
    void SetViewport(uint32_t width, uint32_t height);

    float GetNearClip() const { return m_nearClip; }
    float GetFarClip() const { return m_farClip; }
    // Near = 2^floor(log2 x), far = 2^ceil(log2 x); x must be finite and
    // above 0 (else refused, logged, the clip stays).
    void SetNearClip(float x);
    void SetFarClip(float x);

    // Depth of field (world units).
    float GetDOFNearPlane() const { return m_dofNearPlane; }
    float GetDOFFarPlane() const { return m_dofFarPlane; }
    float GetDOFFocusPlane() const { return m_dofFocusPlane; }
    float GetDOFFocusedRange() const { return m_dofFocusedRange; }
    float GetDOFBlurScale() const { return m_dofBlurScale; }
    // max(x, 0.5) clamped to [DOF near + 0.5, DOF far - 0.5], the upper
    // bound winning when that range is empty.
    void SetFocusPlane(float x);
    // max(min(x, focus - 0.5), near clip).
    void SetDOFNearPlane(float x);
    // max(max(x, focus + 0.5), near clip).
    void SetDOFFarPlane(float x);
    // A finite blur scale (others refused).
    void SetDOFBlurScale(float x);
    // A finite range kept in perfect focus (others refused).
    void SetDOFFocusedRange(float x);
    // Focus = max(near clip, distance from the camera to point).
    void FocusOn(const vec3& point);
    // Restores the initial lens (the viewport from the display).
    void ResetLens();

    // Set every tick by the controller (1.0, or a script camera's value).
    float renderScale = 1.0f;
    // The view fills the whole screen (a cutscene without letterbox bars);
    // false: the bars' aspect.
    bool fullFrame = false;

    // ---- Shake, written by the controller each tick for the renderer.
    const vec3& GetShakeOffset() const { return m_shakeOffset; }
    const quat& GetShakeRotation() const { return m_shakeRotation; }
    void SetShake(const vec3& offset, const quat& rotation);

    // ---- The drawn view's own pose: while a script camera eases in from
    // this machine's view, the display set is built from this world matrix
    // and field of view, while the transform and the reference set keep the
    // simulated pose that every peer shares.
    void SetDisplayPose(const Matrix44& world, float fieldOfView);
    void ClearDisplayPose();
    bool HasDisplayPose() const { return m_hasDisplayPose; }
    const Matrix44& DisplayPose() const { return m_displayPose; }

    // ---- Matrices.
    // Rebuilds both sets when the transform chain's change counters sum to
    // another key than at the last build, after a lens change or while the
    // renderer forces it.
    void UpdateMatrices();
    // Refreshed; the display set (this machine's: the renderer, the HUD).
    CameraView GetProjectionInfo();
    // Refreshed; the reference set (the same on every machine: visibility
    // tests, Game-world readers).
    CameraView GetViewInfo();
    const CameraMatrixSet& DisplaySet() const { return m_display; }
    const CameraMatrixSet& ReferenceSet() const { return m_reference; }
    uint64_t CacheKey() const { return m_cacheKey; }
    // How many times the sets were built (for tests and statistics).
    uint32_t RebuildCount() const { return m_rebuildCount; }
    // Marks the matrices stale.
    void InvalidateMatrices() { m_cacheKey = kInvalidCacheKey; }

    // A new parent can bring a chain whose counters sum to the old key.
    void OnParentChanged() override;

private:
    friend struct CoCameraAttributes;

    void ResetViewportFromDisplay();
    // The field of view as drawn on this display (see GetEffectiveFieldOfView).
    float EffectiveFieldOfView(float degrees) const;
    static void BuildSet(CameraMatrixSet& set, float fieldOfView, float aspect, float shiftX, float shiftY,
                         float nearClip, float farClip, const Matrix44& world, const Matrix44& view);

    float m_fieldOfView = kDefaultFieldOfView;
    uint32_t m_viewportWidth = kDefaultViewportWidth;
    uint32_t m_viewportHeight = kDefaultViewportHeight;
    float m_nearClip = kDefaultNearClip;
    float m_farClip = kDefaultFarClip;
    float m_dofNearPlane = kDefaultDofNearPlane;
    float m_dofFarPlane = kDefaultDofFarPlane;
    float m_dofFocusPlane = kDefaultDofFocusPlane;
    float m_dofFocusedRange = kDefaultDofFocusedRange;
    float m_dofBlurScale = kDefaultDofBlurScale;
    bool m_keepFieldOfView = true;
    CameraMatrixSet m_display;
    CameraMatrixSet m_reference;
    vec3 m_shakeOffset;
    quat m_shakeRotation;
    Matrix44 m_displayPose = Matrix44::Identity();
    float m_displayFieldOfView = kDefaultFieldOfView;
    bool m_hasDisplayPose = false;
    uint64_t m_cacheKey = kInvalidCacheKey;
    uint32_t m_rebuildCount = 0;
};

}  // namespace Yx
