// CameraPath: the record of a camera-path resource ("CmPth"): a sampled
// animation (one transform track and up to five float tracks) that script
// cameras follow, behind the physics resource head.
#pragma once
#include <cstdint>

#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format.h"

namespace Yx {

class PkSampledAnimation;
struct Rs_Descriptor;

struct CameraPath : PkResourceHead {
    PkSampledAnimation* m_pAnimation = nullptr;
    uint32_t m_nNumFrames = 0;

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
