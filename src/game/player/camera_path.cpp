#include "game/player/camera_path.h"

#include "core/memory_tag.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "resources/rs_physics_kit_manager.h"

namespace Yx {

namespace {

RsPhysicsKitManager<CameraPath>& TheManager() {
    static RsPhysicsKitManager<CameraPath> manager(kMEMTAG_AnimData);
    return manager;
}

void ReleaseMembers(CameraPath& record) {
    PkRelease(record.m_pAnimation);
    record.m_nNumFrames = 0;
}

}  // namespace

Rs_Descriptor& CameraPath::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"CameraPath", "CmPth", "Camera Path",     16,           kRsCategoryWorld,
                                    0x110,        6002,    kRsKindPhysicsKit, &TheManager()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_cameraPathDescriptor = CameraPath::StaticRsDescriptor();

CameraPath* CameraPath::CreateRecord() { return RsNewPhysicsRecord<CameraPath>(kMEMTAG_AnimData); }

void CameraPath::DestroyRecord(CameraPath* record) { RsDestroyPhysicsRecord(record, &ReleaseMembers); }

void CameraPath::CleanupLoaded(void* record) {
    auto* path = static_cast<CameraPath*>(record);
    if (path != nullptr && path->allocatedData == nullptr)
        ReleaseMembers(*path);
}

void CameraPath::Bind(CameraPath& record, const PkResourceContents& contents) {
    record.m_pAnimation = contents.animation;
    record.m_nNumFrames = contents.animation != nullptr ? uint32_t(contents.animation->FrameCount()) : 0;
}

void CameraPath::Describe(const CameraPath& record, PkResourceContents& contents) {
    contents.animation = record.m_pAnimation;
}

}  // namespace Yx
