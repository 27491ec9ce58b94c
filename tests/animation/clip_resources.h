// Clip resources and rigs made in memory for the node, stack and resource
// tests: a clip is an AnimResource over an uncompressed clip (or a
// compressed one with root motion), served to references either as a
// run-time row or, by name, through an in-memory container file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/anim_resource_stream.h"
#include "animation/clip_fixtures.h"
#include "animation/compressed_skeletal_animation.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "animclip/clip_encoder.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_ref.h"
#include "resources/rs_system.h"

namespace Yx::test {

struct ClipRecipe {
    float duration = 1.0f;
    // The rig joint of each joint track (ascending); the clip has that many
    // tracks.
    std::vector<uint8_t> jointTracks{0, 1, 2};
    // The rig channel of each channel track.
    std::vector<uint8_t> channelTracks;
    std::vector<std::pair<float, float>> windows;
    float motionSpeed = 0.0f;
    // {time, joint name} of each event ("" for none).
    std::vector<std::pair<float, std::string>> events;
    // A compressed clip whose root moves (its duration is the encoder's).
    bool rootMotion = false;
    // An uncompressed clip holding one pose: joint track t at translation
    // (0.25 (t + 1), 1, 0.5) turned a quarter about z, channel track c at
    // the value c + 1.
    bool keyed = false;
};

// What a keyed clip's joint track t holds.
inline JointTransform KeyedTrackPose(uint32_t track) {
    return MakeJoint(vec3(0.25f * float(track + 1), 1.0f, 0.5f),
                     quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), 1.5707964f));
}

inline std::unique_ptr<SkeletalAnimation> MakeRecipeAnimation(const ClipRecipe& recipe, float& duration) {
    if (recipe.rootMotion) {
        ClipShape shape;
        shape.joints = int(recipe.jointTracks.size());
        shape.floats = int(recipe.channelTracks.size());
        shape.frames = 33;
        shape.rootRotation = true;
        shape.rootTranslation = true;
        const animclip::RawClip raw = MakeRawClip(7, shape);
        duration = raw.Duration();
        const std::vector<uint8_t> bytes = animclip::EncodeClip(raw, animclip::EncodeOptions{});
        return CompressedSkeletalAnimation::Create(bytes.data(), bytes.size());
    }
    duration = recipe.duration;
    UncompressedClipParts parts;
    parts.duration = recipe.duration;
    parts.tracks.Resize(uint32_t(recipe.jointTracks.size()));
    for (uint32_t t = 0; t < parts.tracks.Count(); ++t) {
        parts.tracks[t].name = JointName(recipe.jointTracks[t]);
        if (recipe.keyed) {
            const JointTransform pose = KeyedTrackPose(t);
            const quat& r = pose.rotation;
            parts.tracks[t].translationKeys.PushBack(
                Vec3Key{pose.translation.x, pose.translation.y, pose.translation.z, 0.0f});
            parts.tracks[t].rotationKeys.PushBack(QuatKey{r.x, r.y, r.z, r.w, 0.0f});
        }
    }
    parts.floatTracks.Resize(uint32_t(recipe.channelTracks.size()));
    for (uint32_t c = 0; recipe.keyed && c < parts.floatTracks.Count(); ++c)
        parts.floatTracks[c].keys.PushBack(FloatKey{float(c + 1), 0.0f});
    return std::unique_ptr<SkeletalAnimation>(new UncompressedSkeletalAnimation(std::move(parts)));
}

// A clip record as the recipe describes it (the caller owns it).
inline AnimResource* MakeClipResource(const ClipRecipe& recipe) {
    AnimResource* clip = AnimResource::Create();
    float duration = 0.0f;
    clip->SetAnimation(MakeRecipeAnimation(recipe, duration));
    clip->SetTrackTables(recipe.jointTracks.data(), uint32_t(recipe.jointTracks.size()), recipe.channelTracks.data(),
                         uint32_t(recipe.channelTracks.size()));
    clip->SetDuration(duration);
    clip->SetMotionSpeed(recipe.motionSpeed);
    for (const auto& [start, end] : recipe.windows)
        clip->AddLoopWindow(start, end);
    for (const auto& [time, joint] : recipe.events) {
        auto* event = new AnimEvent_LoopWindow();
        event->jointName = Name::Intern(joint.c_str());
        clip->AddEvent(event, time);
    }
    return clip;
}

// The clip's resource file: the main stream and a compressed clip's bytes.
inline std::pair<std::string, std::string> WriteClipFile(const AnimResource& clip, bool swap = false) {
    MemFile main;
    MemFile blob;
    BinaryStream stream(main, swap);
    EXPECT_TRUE(WriteAnimResourceFile(clip, stream, &blob));
    return {std::string(reinterpret_cast<const char*>(main.Data()), size_t(main.GetSize())),
            std::string(reinterpret_cast<const char*>(blob.Data()), size_t(blob.GetSize()))};
}

// Runs the resource system; clips live in rows of their own.
class ClipResourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Rs_Init()); }
    void TearDown() override {
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        for (RsMemFile* file : m_files)
            delete file;
    }

    // A run-time row holding the clip (kept referenced, so it never unloads).
    RsRef<AnimResource> AddClip(const ClipRecipe& recipe) { return AddClipResource(MakeClipResource(recipe)); }
    // The same for a clip record made by the caller (the row takes it).
    RsRef<AnimResource> AddClipResource(AnimResource* clip) {
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&AnimResource::StaticRsDescriptor(), clip);
        EXPECT_GE(row, 0);
        RsRef<AnimResource> ref(RsRefFromRow(uint32_t(row)));
        ref.AddRef();
        return ref;
    }
    // The clip written to a mounted in-memory file under name, loaded when
    // first asked for.
    RsRef<AnimResource> AddNamedClip(const char* name, const ClipRecipe& recipe) {
        AnimResource* clip = MakeClipResource(recipe);
        auto [main, blob] = WriteClipFile(*clip);
        AnimResource::Destroy(clip);
        auto* file = new RsMemFile(name, {RsMemFile::Entry(name, &AnimResource::StaticRsDescriptor(), main, blob)});
        m_files.push_back(file);
        EXPECT_TRUE(file->EnsureBound());
        EXPECT_GE(Rs_MountFile(file), 0);
        {
            OsLock hold(Rs_MountLock());
            file->RegisterNames();
        }
        RsRef<AnimResource> ref = RsRef<AnimResource>::Resolve(name);
        ref.AddRef();
        return ref;
    }

private:
    std::vector<RsMemFile*> m_files;
};

// A rig of three detail levels, joints in parent order:
//   0 Root, 1 Hips (0), 2 Spine (1), 3 LeftLeg (1), 4 RightLeg (1),
//   5 Head (2), 6 LeftHand (2), 7 RightHand (2);
// levels animate 8, 5 and 3 joints; two float channels.
inline void BuildLevelRig(Rig& rig) {
    const char* names[8] = {"Root", "Hips", "Spine", "LeftLeg", "RightLeg", "Head", "LeftHand", "RightHand"};
    const int32_t parents[8] = {-1, 0, 1, 1, 1, 2, 2, 2};
    for (int32_t j = 0; j < 8; ++j)
        rig.AddJoint(Name::Intern(names[j]), parents[j], MakeJoint(vec3(0.0f, j == 0 ? 0.0f : 0.5f, 0.1f * float(j))));
    const uint8_t levels[3] = {8, 5, 3};
    rig.SetLevelJointCounts(levels, 3);
    rig.Channels().PushBack(RigNameRecord{0, 0, Name::Intern("Blink").Hash()});
    rig.Channels().PushBack(RigNameRecord{0, 0, Name::Intern("Jaw").Hash()});
}

// The clip resources with a skeleton of the level rig.
class RiggedClipTest : public ClipResourceTest {
protected:
    void SetUp() override {
        ClipResourceTest::SetUp();
        BuildLevelRig(rig);
        skeleton = std::make_unique<Skeleton>(&rig);
    }
    void TearDown() override {
        skeleton.reset();
        ClipResourceTest::TearDown();
    }

    Rig rig;
    std::unique_ptr<Skeleton> skeleton;
};

}  // namespace Yx::test
