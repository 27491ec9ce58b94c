// CameraPath: the record of a camera-path resource ("CmPth"): a sampled
// animation (one transform track and up to five float tracks) that script
// cameras follow, behind the physics resource head.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format.h"
#include "resources/rs_munge_params.h"

namespace Yx {

class PkSampledAnimation;
struct Rs_Descriptor;

// The camera state a path gives for one frame, with the defaults it has
// before sampling (a path without float tracks keeps the clips).
struct CameraPathSample {
    int32_t frame = 0;
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 rotation{0.0f, 0.0f, 0.0f};  // Euler degrees
    float fieldOfView = 0.0f;         // twice the lens's field of view, degrees
    float renderScale = 1.0f;
    float nearClip = 0.5f;  // world units
    float farClip = 4096.0f;
    // Kept with the state; the camera does not use them.
    float extra[3] = {2.5f, 800.0f, 0.6f};
};

// How camera paths are munged. The sampled format keeps every frame as it
// is, so the tolerances and the bit depth are read and checked only.
class CameraPathCompressionParams : public RsMungeParams {
    YX_RTTI_DECLARE(CameraPathCompressionParams)
public:
    static const AttributeList& GetAttributeList();
    static constexpr int32_t kMinBlockSize = 8;

    float positionTolerance = 0.001f;
    float rotationTolerance = 0.001f;
    float scaleTolerance = 0.001f;
    int32_t bits = 16;
    int32_t blockSize = 256;  // frames per block, at least kMinBlockSize
    int32_t translationDegree = 1;
};

struct CameraPath : PkResourceHead {
    // The frames a path plays per second.
    static constexpr float kFrameTime = 0.033333335f;

    PkSampledAnimation* m_pAnimation = nullptr;
    uint32_t m_nNumFrames = 0;  // "NumFrames"

    // The state at frame (clamped to the frames the animation has): the
    // sampling time is frame / (frames - 1) of the animation's duration
    // (0 below 2 frames). False, out untouched, without an animation or
    // for a sample that is not finite.
    bool Sample(CameraPathSample& out, int32_t frame) const;
    // Asks the resources for the path's row at load priority class
    // priorityClass (0-3) unless it is already requested as urgently.
    static void Request(uint32_t ref, int32_t priorityClass);

    static constexpr PkResourceKind kResourceKind = PkResourceKind::CameraPath;
    static Rs_Descriptor& StaticRsDescriptor();

    static CameraPath* CreateRecord();
    // Read from data: drops the data reference; otherwise releases the
    // animation and frees the record.
    static void DestroyRecord(CameraPath* record);
    static void CleanupLoaded(void* record);
    static void Bind(CameraPath& record, const PkResourceContents& contents);
    static void Describe(const CameraPath& record, PkResourceContents& contents);
};

}  // namespace Yx
