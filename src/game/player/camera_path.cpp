/*
 * Keeps a camera path as a sampled animation plus its frame count, and turns a frame number into a
 * camera state. The descriptor ties the record type to one shared manager; Bind fills a record
 * from loaded contents and Describe hands the animation back. DestroyRecord and CleanupLoaded
 * share one release routine, so both paths drop the same members.
 */
#include "game/player/camera_path.h"

#include <algorithm>
#include <cmath>

#include "core/memory_tag.h"
#include "core/euler.h"
#include "core/quat.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "resources/rs_physics_kit_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

namespace {

RsPhysicsKitManager<CameraPath>& TheManager() {
    // Built on first use, so it exists when the descriptor takes its address during start-up,
    // whatever the initialisation order.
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
    // A static reference, so registration runs once and later calls return the same descriptor.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_cameraPathDescriptor = CameraPath::StaticRsDescriptor();

CameraPath* CameraPath::CreateRecord() { return RsNewPhysicsRecord<CameraPath>(kMEMTAG_AnimData); }

void CameraPath::DestroyRecord(CameraPath* record) { RsDestroyPhysicsRecord(record, &ReleaseMembers); }

void CameraPath::CleanupLoaded(void* record) {
    auto* path = static_cast<CameraPath*>(record);
    // A record with allocatedData set keeps its members here; null is accepted and does nothing.
    if (path != nullptr && path->allocatedData == nullptr)
        ReleaseMembers(*path);
}

void CameraPath::Bind(CameraPath& record, const PkResourceContents& contents) {
    record.m_pAnimation = contents.animation;
    record.m_nNumFrames = contents.animation != nullptr ? uint32_t(contents.animation->FrameCount()) : 0;
}

bool CameraPath::Sample(CameraPathSample& out, int32_t frame) const {
    if (m_pAnimation == nullptr)
        return false;
    // Only the frames the animation has, whatever NumFrames says.
    const int32_t frames = m_pAnimation->FrameCount();
    // std::clamp needs an upper bound no lower than 0, hence the inner max for an animation with
    // no frames.
    const int32_t f = std::clamp(frame, 0, std::max(frames - 1, 0));
    // With 5 frames over 2 seconds, frame 3 samples at 3 / 4 * 2 = 1.5, and frame 4 lands on the
    // full duration. One frame would divide by zero, so it samples at 0.
    const float time = frames >= 2 ? float(f) / float(frames - 1) * m_pAnimation->Duration() : 0.0f;
    const PkAnimationFrame sample = m_pAnimation->Sample(time);
    // Work goes into a copy, so a failed sample leaves out untouched and fields not sampled keep
    // the caller's values.
    CameraPathSample next = out;
    // The requested frame is stored, not the clamped one: frame 12 of a 10-frame path reports 12
    // with the pose of frame 9.
    next.frame = frame;
    next.position = sample.translation;
    const Euler angles = quat::ToEuler(sample.rotation);
    next.rotation = vec3(angles.x, angles.y, angles.z);
    // The scale channel carries lens values here, not a size.
    next.fieldOfView = sample.scale.x;
    next.renderScale = sample.scale.y;
    if (m_pAnimation->FloatTrackCount() > 0) {
        next.nearClip = sample.floats[0];
        next.farClip = sample.floats[1];
        for (int i = 0; i < 3; ++i)
            next.extra[i] = sample.floats[2 + i];
    }
    const float values[] = {next.position.x, next.position.y, next.position.z, next.rotation.x, next.rotation.y,
                            next.rotation.z, next.fieldOfView, next.renderScale, next.nearClip, next.farClip};
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    out = next;
    return true;
}

void CameraPath::Request(uint32_t ref, int32_t priorityClass) {
    RsRef<CameraPath>(ref).Preload(priorityClass);
}

YX_RTTI_DEFINE(CameraPathCompressionParams, RsMungeParams)

const AttributeList& CameraPathCompressionParams::GetAttributeList() {
    static AttributeListHolder holder;
    using P = CameraPathCompressionParams;
    return holder.Get<P, RsMungeParams>([](AttributeDeclarer<P>& d) {
        // These defaults repeat the member initialisers in the header, so the two have to change
        // together.
        d.Member("PositionTolerance", &P::positionTolerance).SetDefault(Any::MakeFloat(0.001f));
        d.Member("RotationTolerance", &P::rotationTolerance).SetDefault(Any::MakeFloat(0.001f));
        d.Member("ScaleTolerance", &P::scaleTolerance).SetDefault(Any::MakeFloat(0.001f));
        d.Member("Bits", &P::bits).SetDefault(Any::Make(int32_t(16)));
        d.Member("BlockSize", &P::blockSize).SetDefault(Any::Make(int32_t(256)));
        d.Member("TranslationDegree", &P::translationDegree).SetDefault(Any::Make(int32_t(1)));
    });
}

void CameraPath::Describe(const CameraPath& record, PkResourceContents& contents) {
    // The frame count is not passed on, because Bind derives it from the animation again.
    contents.animation = record.m_pAnimation;
}

}  // namespace Yx
