// The melee combos' skeleton and clip for the AI tests that play a combo
// headless: a rig of Root and Spine at one detail level, and a still clip of
// one second on the root whose root travels 2 units in z, added as a row
// of the resource system.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <memory>
#include <utility>

#include "animation/anim_resource.h"
#include "animation/test_rigs.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "resources/rs_instance_mgr.h"

namespace Yx::test {

// Root and Spine, one detail level.
inline void BuildComboRig(Rig& rig) {
    rig.AddJoint(Name::Intern("Root"), -1, MakeJoint(vec3()));
    rig.AddJoint(Name::Intern("Spine"), 0, MakeJoint(vec3(0.0f, 1.0f, 0.0f)));
    const uint8_t levels[1] = {2};
    rig.SetLevelJointCounts(levels, 1);
}

// A still clip of one second on the root whose root travels 2 units in z.
inline AnimResource* MakeComboClip() {
    AnimResource* resource = AnimResource::Create();
    UncompressedClipParts parts;
    parts.duration = 1.0f;
    parts.tracks.Resize(1);
    parts.tracks[0].name = Name::Intern("Root");
    resource->SetAnimation(std::unique_ptr<SkeletalAnimation>(new UncompressedSkeletalAnimation(std::move(parts))));
    const uint8_t tracks[1] = {0};
    resource->SetTrackTables(tracks, 1, nullptr, 0);
    resource->SetDuration(1.0f);
    resource->SetRootTranslation(vec3(0.0f, 0.0f, 2.0f));
    return resource;
}

// MakeComboClip's clip as a row, held by the returned reference.
inline RsRef<AnimResource> AddComboClip() {
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&AnimResource::StaticRsDescriptor(), MakeComboClip());
    RsRef<AnimResource> clip(RsRefFromRow(uint32_t(row)));
    clip.AddRef();
    return clip;
}

}  // namespace Yx::test
