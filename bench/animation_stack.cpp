// The blend stack beside its peer: stack evaluations (the fade update and
// the node updates, then the skeleton's composition and blend) per
// millisecond for 1,000 skeletons, each with six
// layers of one to three clip nodes and a motion node of three clips, on
// this thread and as tasks on two workers; beside it, where Debian's
// libcal3d12-dev is installed, Cal3D's mixer driving as many cycles and one
// action per model (updateAnimation per model and tick). Then the rig and
// clip readers in megabytes per second beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/anim_resource_stream.h"
#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_motion.h"
#include "animation/blend_stack.h"
#include "animation/compressed_skeletal_animation.h"
#include "animation/rig.h"
#include "animation/rig_resource.h"
#include "animation/skeleton.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "animclip/clip_encoder.h"
#include "core/random_generator.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_ref.h"
#include "resources/rs_system.h"

#if YX_HAVE_CAL3D
#include <cal3d/coreanimation.h>
#include <cal3d/corebone.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coremodel.h>
#include <cal3d/coreskeleton.h>
#include <cal3d/coretrack.h>
#include <cal3d/mixer.h>
#include <cal3d/model.h>
#endif

namespace Yx {
namespace {

constexpr int kSkeletons = 1000;
// The tests size their track tables and joint loops by this count, and the joint indices are
// stored as uint8_t, so it can't grow past 256.
constexpr int kJoints = 32;
constexpr int kLayers = 6;
constexpr float kTick = 1.0f / 30.0f;
// One entry per layer. kAP_Movement is left out because the motion node added after the layers
// takes it.
constexpr int kLayerPriorities[kLayers] = {kAP_Idle, kAP_Turn, kAP_Gesture, kAP_Overlay, kAP_AIAnim, kAP_FaceAnim};

// Clip nodes per layer of skeleton s.
int NodesIn(int s, int layer) { return 1 + (s + layer) % 3; }

// Each joint's parent is the one before it: joint 0 gets -1 and is the root, joint 31 hangs at the
// end of a single chain. Parents are therefore added before their children.
void BuildRig(Rig& rig) {
    for (int j = 0; j < kJoints; ++j) {
        JointTransform t;
        t.SetIdentity();
        t.translation = vec4(0.0f, 0.1f, 0.0f, 0.0f);
        rig.AddJoint(Name::Intern(("j" + std::to_string(j)).c_str()), j - 1, t);
    }
}

// The tracks are only sized, never given keys, so the clips differ just in duration and motion
// speed.
AnimResource* MakeClip(float duration, float motionSpeed) {
    UncompressedClipParts parts;
    parts.duration = duration;
    parts.tracks.Resize(kJoints);
    AnimResource* clip = AnimResource::Create();
    // The parts are moved into the animation here, so everything in them must be set before this
    // line.
    clip->SetAnimation(std::unique_ptr<SkeletalAnimation>(new UncompressedSkeletalAnimation(std::move(parts))));
    // An identity table: track j drives joint j.
    uint8_t tracks[kJoints];
    for (int j = 0; j < kJoints; ++j)
        tracks[j] = uint8_t(j);
    clip->SetTrackTables(tracks, kJoints, nullptr, 0);
    clip->SetDuration(duration);
    clip->SetMotionSpeed(motionSpeed);
    return clip;
}

// 1,000 skeletons of one rig with their stacks; clips live in run-time rows.
struct StackScene {
    // Every skeleton is built with the address of this member, so it must outlive them and the
    // scene must not be moved or copied.
    Rig rig;
    std::vector<RsRef<AnimResource>> clips;
    std::vector<RsRef<AnimResource>> motionClips;
    std::vector<std::unique_ptr<Skeleton>> skeletons;
    std::vector<std::unique_ptr<BlendStack>> stacks;

    StackScene() {
        Rs_Init();
        BuildRig(rig);
        // Puts a clip into the instance manager and turns the row it gets into the reference that
        // the vectors keep. The count is taken explicitly with AddRef.
        auto add = [](AnimResource* clip) {
            const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&AnimResource::StaticRsDescriptor(), clip);
            RsRef<AnimResource> ref(RsRefFromRow(uint32_t(row)));
            ref.AddRef();
            return ref;
        };
        // Durations run from 0.6 to 1.65 seconds in steps of 0.15, so the nodes of a stack don't
        // all wrap at the same time.
        for (int c = 0; c < 8; ++c)
            clips.push_back(add(MakeClip(0.6f + 0.15f * float(c), 0.0f)));
        // Equal durations, with motion speeds of 1, 3 and 5.
        for (int c = 0; c < 3; ++c)
            motionClips.push_back(add(MakeClip(0.8f, 1.0f + 2.0f * float(c))));
        for (int s = 0; s < kSkeletons; ++s) {
            skeletons.push_back(std::make_unique<Skeleton>(&rig));
            stacks.push_back(std::make_unique<BlendStack>(skeletons.back().get()));
            BlendStack& stack = *stacks.back();
            for (int layer = 0; layer < kLayers; ++layer) {
                // Six consecutive layers hit each remainder of 3 twice, so every skeleton gets 2 *
                // (1 + 2 + 3) = 12 clip nodes whatever s is. For s = 0 the layers hold 1, 2, 3, 1,
                // 2 and 3. Within a layer n stays below 3, so the index modulo 8 never picks the
                // same clip twice.
                for (int n = 0; n < NodesIn(s, layer); ++n) {
                    auto* node = new BlendNode_Control(clips[size_t((s + layer + n) % 8)], true);
                    // A fade held near 0.3 keeps every entry reached.
                    stack.AddNode(node, kLayerPriorities[layer], 1e6f, 0.2f, 0.3f);
                }
            }
            auto* motion = new BlendNode_Motion();
            for (const RsRef<AnimResource>& clip : motionClips)
                motion->AddClip(new BlendNode_Control(clip, true));
            // Speeds run from 1.0 to 4.99 and stay inside the 1 to 5 span of the motion clips.
            // Skeleton 250, for example, gets 3.5, between the second and third clip.
            motion->SetSpeed(1.0f + 0.01f * float(s % 400));
            stack.AddNode(motion, kAP_Movement, 0.0f, 0.2f);
        }
    }
    // Stacks go before skeletons because each stack was built on a raw pointer to its skeleton.
    ~StackScene() {
        stacks.clear();
        skeletons.clear();
        Rs_Shutdown();
    }
};

// Built on the first call and then shared by every run of the benchmark, so later runs continue
// from the fades and clip times that earlier ones left. Callers fetch it ahead of their timed loop
// to keep the construction out of the measurement.
StackScene& Scene() {
    static StackScene scene;
    return scene;
}

void BM_StackEvaluate(benchmark::State& state) {
    const int workers = int(state.range(0));
    StackScene& scene = Scene();
    // Declared before the dispatcher, which holds a pointer to the pool, so that the dispatcher is
    // destroyed first.
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<TaskDispatcher> dispatcher;
    if (workers > 0) {
        pool = std::make_unique<ThreadPool>("Stacks", workers);
        pool->Start();
        dispatcher = std::make_unique<TaskDispatcher>(1, 0, pool.get(), 16);
    }
    for (auto _ : state) {
        // With no workers the dispatcher is null and the wait below is skipped. Otherwise all the
        // stacks are started before anything is waited for, which lets the workers run different
        // skeletons side by side.
        for (auto& stack : scene.stacks)
            stack->Evaluate(kTick, dispatcher.get());
        // The composition's steps follow from each completion.
        while (dispatcher && !dispatcher->Tasks().IsEmpty())
            dispatcher->Wait(true);
        // Runs only once the task list is empty, so that no task is still working on a stack when
        // it is told of completion.
        for (auto& stack : scene.stacks)
            stack->NotifyCompleted();
    }
    // kIsRate divides by the elapsed seconds, and the factor 1e-3 turns that into a rate per
    // millisecond: 50 iterations of 1,000 skeletons in 0.5 seconds give 50 / 0.5 = 100.
    state.counters["evaluations_per_ms"] =
        benchmark::Counter(double(kSkeletons) * double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate);
}
// Wall time is used because the calling thread's CPU time would leave out the work done on the
// pool.
BENCHMARK(BM_StackEvaluate)->Arg(0)->Arg(2)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

#if YX_HAVE_CAL3D
// The same numbers of cycles per model through Cal3D's mixer: blendCycle for
// each clip node and motion clip, one executeAction, then updateAnimation per
// model and tick.
void BM_Cal3dMixer(benchmark::State& state) {
    // All the models point to this core model, so it is declared before them and destroyed after
    // them.
    CalCoreModel core("stack");
    CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
    for (int j = 0; j < kJoints; ++j) {
        auto* bone = new CalCoreBone("j" + std::to_string(j));
        bone->setParentId(j - 1);
        bone->setCoreSkeleton(skeleton.get());
        skeleton->addCoreBone(bone);
    }
    skeleton->calculateState();
    core.setCoreSkeleton(skeleton.get());
    std::vector<int> animations;
    // Indices 0 to 9 serve the cycles and index 10 is kept for the action. All eleven carry the
    // same keys.
    for (int c = 0; c < 11; ++c) {
        CalCoreAnimationPtr animation = new CalCoreAnimation();
        animation->setDuration(0.8f);
        for (int j = 0; j < kJoints; ++j) {
            auto* track = new CalCoreTrack();
            track->create();
            track->setCoreBoneId(j);
            // Two equal keys, at 0 and at 0.8 seconds, so the track spans exactly the animation's
            // duration.
            for (int k = 0; k < 2; ++k) {
                auto* key = new CalCoreKeyframe();
                key->create();
                key->setTime(0.8f * float(k));
                key->setTranslation(CalVector(0.0f, 0.1f, 0.0f));
                key->setRotation(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
                track->addCoreKeyframe(key);
            }
            animation->addCoreTrack(track);
        }
        animations.push_back(core.addCoreAnimation(animation.get()));
    }
    std::vector<std::unique_ptr<CalModel>> models;
    for (int s = 0; s < kSkeletons; ++s) {
        auto model = std::make_unique<CalModel>(&core);
        CalMixer* mixer = model->getMixer();
        // Starts at 3 for the clips of the motion node; the layers add their 12.
        int cycles = 3;
        for (int layer = 0; layer < kLayers; ++layer)
            cycles += NodesIn(s, layer);
        for (int c = 0; c < cycles; ++c)
            mixer->blendCycle(animations[size_t(c % 10)], 0.3f, 0.2f);
        // The last argument locks the action at its final keyframe instead of removing it, so it
        // stays in the mixer for all the measured ticks.
        mixer->executeAction(animations[10], 0.2f, 0.2f, 1.0f, true);
        models.push_back(std::move(model));
    }
    // Only the mixer's times and weights advance here; updateSkeleton isn't called, so no pose is
    // blended.
    for (auto _ : state)
        for (auto& model : models)
            model->getMixer()->updateAnimation(kTick);
    state.counters["evaluations_per_ms"] =
        benchmark::Counter(double(kSkeletons) * double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cal3dMixer)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ---- Reading.

struct RigBytes {
    std::vector<uint8_t> header;
    std::vector<uint8_t> block;
};

// Joints form a binary tree, with joint 5 under joint 2, for example. The writer also takes a
// ragdoll file, whose content is dropped.
RigBytes WriteTestRig(int joints) {
    Rig rig;
    for (int j = 0; j < joints; ++j) {
        JointTransform t;
        t.SetIdentity();
        rig.AddJoint(Name::Intern(("Joint_" + std::to_string(j)).c_str()), j == 0 ? -1 : (j - 1) / 2, t);
    }
    MemFile header;
    MemFile block;
    MemFile ragdoll;
    BinaryStream headerStream(header, false);
    BinaryStream blockStream(block, false);
    WriteRigFile(rig, headerStream, blockStream, ragdoll);
    // Copies the bytes out, since the files end with this function.
    return {std::vector<uint8_t>(header.Data(), header.Data() + header.GetSize()),
            std::vector<uint8_t>(block.Data(), block.Data() + block.GetSize())};
}

// Takes the bytes handled per iteration and reports decimal megabytes: 50,000 bytes over 4,000
// iterations in 0.5 seconds give 400.
void SetBytes(benchmark::State& state, size_t bytes) {
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) * double(state.iterations()) * 1e-6,
                                                    benchmark::Counter::kIsRate);
}

void BM_ReadRig(benchmark::State& state) {
    const RigBytes rig = WriteTestRig(int(state.range(0)));
    for (auto _ : state) {
        // A new file and stream each time start the read at the first byte again. The cast is
        // there only to fit the constructor; the bytes are reused by every iteration and must stay
        // unchanged.
        MemFile header(const_cast<uint8_t*>(rig.header.data()), rig.header.size(), false, false);
        BinaryStream stream(header, false);
        Rig* read = ReadRigFile(stream, rig.block.data(), rig.block.size(), nullptr, "bench");
        benchmark::DoNotOptimize(read);
        // Destroying inside the loop keeps memory from piling up, and its cost is part of the
        // measured time.
        DestroyRigObject(read);
    }
    SetBytes(state, rig.header.size() + rig.block.size());
}
BENCHMARK(BM_ReadRig)->Arg(64)->Arg(200)->ArgName("joints");

struct ClipBytes {
    std::vector<uint8_t> main;
    std::vector<uint8_t> blob;
};

ClipBytes WriteTestClip(int events) {
    animclip::RawClip raw;
    raw.frameRate = 30.0f;
    // 61 frames make 60 intervals, which at 30 per second is the 2.0 seconds set as the duration
    // below.
    raw.frameCount = 61;
    raw.jointCount = 64;
    // The fixed seed gives the same keys on every call, so the clip that is read and the one sized
    // for memcpy match.
    RandomGenerator rng(4);
    for (int j = 0; j < raw.jointCount; ++j) {
        std::vector<quat> r;
        std::vector<vec3> s, t;
        for (int f = 0; f < raw.frameCount; ++f) {
            r.push_back(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.02f * float(f * (j + 1))));
            s.push_back(vec3(1.0f, 1.0f, 1.0f));
            t.push_back(vec3(0.01f * float(f), float(j), rng.UnitFloat()));
        }
        raw.rotations.push_back(r);
        raw.scales.push_back(s);
        raw.translations.push_back(t);
    }
    const std::vector<uint8_t> bytes = animclip::EncodeClip(raw, {});
    AnimResource* clip = AnimResource::Create();
    clip->SetAnimation(CompressedSkeletalAnimation::Create(bytes.data(), bytes.size()));
    // The literal 64 here and below has to follow raw.jointCount.
    uint8_t tracks[64];
    for (int j = 0; j < 64; ++j)
        tracks[j] = uint8_t(j);
    clip->SetTrackTables(tracks, 64, nullptr, 0);
    clip->SetDuration(2.0f);
    clip->AddLoopWindow(0.5f, 1.5f);
    // Events are 0.1 seconds apart; eight of them end at 0.7, well within the clip.
    for (int e = 0; e < events; ++e) {
        auto* event = new AnimEvent_LoopWindow();
        event->jointName = Name::Intern("Joint_3");
        clip->AddEvent(event, 0.1f * float(e));
    }
    MemFile main;
    MemFile blob;
    BinaryStream stream(main, false);
    WriteAnimResourceFile(*clip, stream, &blob);
    // This clip was never added to the instance manager, so it is destroyed directly once both
    // files are written.
    AnimResource::Destroy(clip);
    return {std::vector<uint8_t>(main.Data(), main.Data() + main.GetSize()),
            std::vector<uint8_t>(blob.Data(), blob.Data() + blob.GetSize())};
}

void BM_ReadClip(benchmark::State& state) {
    const ClipBytes clip = WriteTestClip(int(state.range(0)));
    for (auto _ : state) {
        MemFile main(const_cast<uint8_t*>(clip.main.data()), clip.main.size(), false, false);
        MemFile blob(const_cast<uint8_t*>(clip.blob.data()), clip.blob.size(), false, false);
        BinaryStream stream(main, false);
        AnimResource* read = ReadAnimResourceFile(stream, &blob, "bench");
        benchmark::DoNotOptimize(read);
        AnimResource::Destroy(read);
    }
    SetBytes(state, clip.main.size() + clip.blob.size());
}
BENCHMARK(BM_ReadClip)->Arg(0)->Arg(8)->ArgName("events");

// memcpy of the bytes each reader takes.
void BM_MemcpyRigAndClip(benchmark::State& state) {
    // The second argument picks the size: 0 takes the rig, anything else the clip. The joint count
    // affects only the rig, as the clip always has 64 joints.
    const RigBytes rig = WriteTestRig(int(state.range(0)));
    const ClipBytes clip = WriteTestClip(0);
    const size_t bytes = state.range(1) == 0 ? rig.header.size() + rig.block.size() : clip.main.size() + clip.blob.size();
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Makes the compiler treat the copied bytes as observed, so the copy isn't dropped.
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}
// The cases pair with the two rig sizes and with the clip without events in the reader benchmarks.
BENCHMARK(BM_MemcpyRigAndClip)->Args({64, 0})->Args({200, 0})->Args({64, 1})->ArgNames({"joints", "clip"});

}  // namespace
}  // namespace Yx
