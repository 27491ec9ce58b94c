// The skeleton pose and the skinning pass beside their peers: a naive
// recomposition loop (with the inverse bind multiply for the pass), Cal3D's
// skeleton update where Debian's libcal3d12-dev is installed, and memcpy for
// the memory-bandwidth limit. A summary of rates and ratios follows the runs
// (--benchmark_repetitions=N: the summary takes each one's best).
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "animation/joint_matrix.h"
#include "animation/rig.h"
#include "animation/simulation_chain.h"
#include "animation/skeleton_pose.h"
#include "animation/skinning_matrices.h"
#include "bench_smoke.h"
#include "core/random_generator.h"

#if YX_HAVE_CAL3D
#include <cal3d/corebone.h>
#include <cal3d/coreskeleton.h>
#include <cal3d/skeleton.h>
#endif

namespace Yx {
namespace {

// Joint counts of the pose and skinning runs. PrintSummary looks results up by these same numbers.
constexpr int kSizes[] = {64, 128, 255};
// The skinning rig: a balanced tree with a strand of this many joints.
constexpr int kStrandJoints = 32;
constexpr int kExtraJoints = 16;
// 4000 poses in a full run, 40 in a smoke run. Both bandwidth benchmarks and the summary use this
// one value, so their byte counts agree.
const int kManyPoses = bench::SmokeOr(4000, 40);
constexpr int kManyPoseJoints = 128;

enum Shape { kChain, kTree };
// Indexed by Shape. The names become part of the benchmark names that PrintSummary searches for.
const char* const kShapeNames[] = {"chain", "tree"};

// Offsets mostly along y with a small rotation: the vector part is at most 0.2 per axis against a
// scalar part of 1, which limits the angle to about 38 degrees.
JointTransform RandomLocal(RandomGenerator& rng) {
    JointTransform t;
    t.translation = vec4(rng.FloatInRange(-0.2f, 0.2f), rng.FloatInRange(0.1f, 0.3f), rng.FloatInRange(-0.2f, 0.2f), 0);
    quat q(rng.FloatInRange(-0.2f, 0.2f), rng.FloatInRange(-0.2f, 0.2f), rng.FloatInRange(-0.2f, 0.2f), 1.0f);
    q.Normalize();
    t.rotation = q;
    return t;
}

Name JointName(int j) { return Name::Intern(("j" + std::to_string(j)).c_str()); }

// Parents of a chain (each joint under the one before) or of a balanced
// binary tree.
int ParentOf(Shape shape, int j) { return j == 0 ? -1 : (shape == kChain ? j - 1 : (j - 1) / 2); }

// The fixed seed makes rigs of the same size and shape identical, so the pose benchmarks and their
// naive peer work on the same transforms.
void BuildRig(Rig& rig, int joints, Shape shape) {
    RandomGenerator rng(7);
    for (int j = 0; j < joints; ++j)
        rig.AddJoint(JointName(j), ParentOf(shape, j), RandomLocal(rng));
}

// A body tree with a strand of kStrandJoints hanging from joint 1.
void BuildSkinningRig(Rig& rig, int joints) {
    RandomGenerator rng(11);
    const int body = joints - kStrandJoints;
    for (int j = 0; j < joints; ++j) {
        // With 64 joints, 0 to 31 form the tree, joint 32 hangs from joint 1, and joints 33 to 63
        // each hang from the one before. The body needs at least two joints for joint 1 to exist,
        // so joints must exceed kStrandJoints + 1.
        const int parent = j < body ? ParentOf(kTree, j) : (j == body ? 1 : j - 1);
        rig.AddJoint(JointName(j), parent, RandomLocal(rng));
    }
}

// Total joints processed, in millions. SetJointRate has the library divide it by the elapsed
// seconds, which gives joints per microsecond.
double JointsPerMicrosecond(benchmark::State& state, int joints) {
    return static_cast<double>(state.iterations()) * joints * 1e-6;
}
void SetJointRate(benchmark::State& state, int joints) {
    state.counters["joints/us"] = benchmark::Counter(JointsPerMicrosecond(state, joints), benchmark::Counter::kIsRate);
}

// ---- pose

// Runs step on a pose of the rig each iteration.
template <class Step>
void RunOnPose(benchmark::State& state, Shape shape, Step step) {
    const int n = static_cast<int>(state.range(0));
    Rig rig;
    BuildRig(rig, n, shape);
    // The pose keeps to the rig it is given, so the rig is declared first and destroyed last.
    SkeletonPose pose(&rig);
    for (auto _ : state) {
        step(pose, n);
        benchmark::ClobberMemory();
    }
    SetJointRate(state, n);
}

// Timed alone so that PrintSummary can subtract it from the UpdateModelTransforms run, which has
// to reset as well.
void BM_ResetToReference(benchmark::State& state, Shape shape) {
    RunOnPose(state, shape, [](SkeletonPose& pose, int) { pose.ResetToReference(); });
}

void BM_UpdateModelTransforms(benchmark::State& state, Shape shape) {
    RunOnPose(state, shape, [](SkeletonPose& pose, int) {
        // The reset makes the model transforms out of date again. Without it, later iterations
        // would find them already updated.
        pose.ResetToReference();
        pose.UpdateModelTransforms(-1);
        benchmark::DoNotOptimize(pose.ModelTransforms());
    });
}

void BM_FollowRootThenDeepLeaf(benchmark::State& state, Shape shape) {
    JointTransform root[2];
    root[0].SetIdentity();
    root[1].SetIdentity();
    root[1].translation = vec4(1, 0, 0, 0);
    int flip = 0;
    RunOnPose(state, shape, [&](SkeletonPose& pose, int n) {
        // The flip switches between two roots one unit apart, so the root changes on each
        // iteration and the leaf can't be answered from the previous result. In the chain the last
        // joint lies below all the others; in a tree of 255 it has just seven ancestors: 126, 62,
        // 30, 14, 6, 2 and 0.
        pose.SetModelTransform(root[flip ^= 1], 0, true);
        benchmark::DoNotOptimize(&pose.GetModelTransform(n - 1));
    });
}

// The peer: every model transform recomposed from the local pose.
void BM_NaiveRecompose(benchmark::State& state, Shape shape) {
    const int n = static_cast<int>(state.range(0));
    Rig rig;
    BuildRig(rig, n, shape);
    const std::vector<JointTransform> local(rig.ReferencePose(), rig.ReferencePose() + n);
    std::vector<JointTransform> model(n);
    const int16_t* parents = rig.Parents();
    for (auto _ : state) {
        // One forward pass is enough because a parent has a lower index than its child, so
        // model[parents[j]] is already computed.
        for (int j = 0; j < n; ++j)
            model[j] = parents[j] < 0 ? local[j] : JointTransform::ComposeWithParent(local[j], model[parents[j]]);
        benchmark::DoNotOptimize(model.data());
        benchmark::ClobberMemory();
    }
    SetJointRate(state, n);
}

// ---- skinning

enum Variant { kPlain, kHidden, kExtra, kChain8, kChain32, kChain32Segments };
// Indexed by Variant, so the order must follow the enum. Register and PrintSummary both build
// benchmark names from these strings.
const char* const kVariantNames[] = {"plain", "hidden", "extra16", "chain8", "chain32", "chain32_segments"};

// One chain on the strand: particle 0 on its anchor (joint 1), the others
// driving strand joints.
struct StrandChain {
    // Builds the arrays first and links the state to them afterwards, since adding elements could
    // move the buffers. The state and chain point into this object, so it must stay at one address
    // and not be copied.
    StrandChain(int joints, int particles, bool segments) {
        const int body = joints - kStrandJoints;
        driven.push_back(1);
        // Particle k drives joint body + k - 1. With 255 joints and 32 particles the body has 223,
        // so particles 1 to 31 drive joints 223 to 253, and the last strand joint, 254, is not
        // driven.
        for (int k = 1; k < particles; ++k)
            driven.push_back(static_cast<uint8_t>(body + k - 1));
        for (int k = 0; k < particles; ++k) {
            positions.push_back(vec4(0.01f * k, 1.0f - 0.1f * k, 0.02f * k, 0));
            current.push_back(vec4(vec3(0.1f, -1.0f, 0.2f).SafeNormalize(), 0));
            rest.push_back(vec4(0, -1, 0, 0));
        }
        // One less than the particles, the number of links between them: 8 particles give 7. With
        // segments on, it is the length of the single segment.
        length = static_cast<uint32_t>(particles - 1);
        state.positions = positions.data();
        state.currentDirections = current.data();
        state.restDirections = rest.data();
        if (segments) {
            state.segmentCount = 1;
            state.segmentLengths = &length;
        }
        chain.state = &state;
        chain.anchorJoint = 1;
        chain.particleCount = static_cast<uint32_t>(particles);
        chain.joints = driven.data();
        chain.weight = 0.75f;
    }
    std::vector<uint8_t> driven;
    std::vector<vec4> positions;
    std::vector<vec4> current;
    std::vector<vec4> rest;
    uint32_t length = 0;
    SimulationChainState state;
    SimulationChain chain;
};

struct SkinningSetup {
    // Members are initialised in the order of their declaration, so rig already exists when
    // MakeRig fills it and hands its address to pose. Declaring pose before rig would break this.
    SkinningSetup(int joints, Variant variant) : n(joints), pose(MakeRig(rig, joints)), out(joints) {
        // Joint 3 is a child of joint 1, and the strand hangs from joint 1 directly, so the strand
        // is not below the hidden joint.
        if (variant == kHidden)
            pose.HideJoint(3);  // about a quarter of the body tree
        if (variant == kExtra) {
            // For 255 joints b becomes 239 and e 16, which together cover the last joints of the
            // strand. The other variants keep the defaults of n and 0.
            b = n - kExtraJoints;
            e = kExtraJoints;
        }
        if (variant == kChain8 || variant == kChain32 || variant == kChain32Segments)
            strand = new StrandChain(n, variant == kChain8 ? 8 : 32, variant == kChain32Segments);
    }
    // The setup owns the strand, which is null for the variants without a chain. Copying a setup
    // would delete the strand twice.
    ~SkinningSetup() { delete strand; }
    // Lets the initialiser list fill the rig and pass on its address in one expression.
    static const Rig* MakeRig(Rig& rig, int joints) {
        BuildSkinningRig(rig, joints);
        return &rig;
    }
    // The call that both the benchmark and the stack measurement make, so they cover the same
    // work. Without a strand it passes a null chain and a count of 0.
    void Run() {
        BuildSkinningMatrices(rig.InverseBindMatrices(), strand ? &strand->chain : nullptr, strand ? 1 : 0, pose,
                              out.data(), b, e, &bounds);
    }

    // Declared before out and b, whose initial values depend on the joint count.
    int n;
    Rig rig;
    SkeletonPose pose;
    std::vector<SkinningMatrix> out;
    SkinningBounds bounds;
    int b = n;
    int e = 0;
    StrandChain* strand = nullptr;
};

// The pose is reset each time, so the pass also brings every model
// transform up to date, as after a fresh blend.
void BM_BuildSkinningMatrices(benchmark::State& state, Variant variant) {
    SkinningSetup setup(static_cast<int>(state.range(0)), variant);
    for (auto _ : state) {
        setup.pose.ResetToReference();
        setup.Run();
        benchmark::DoNotOptimize(setup.out.data());
        benchmark::ClobberMemory();
    }
    SetJointRate(state, setup.n);
}

// The peer: recompose every model transform, then multiply its matrix by the
// joint's inverse bind matrix.
void BM_NaiveRecomposeAndSkin(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Rig rig;
    BuildSkinningRig(rig, n);
    const std::vector<JointTransform> local(rig.ReferencePose(), rig.ReferencePose() + n);
    std::vector<JointTransform> model(n);
    std::vector<Matrix44> out(n);
    const int16_t* parents = rig.Parents();
    const Matrix44* inverseBind = rig.InverseBindMatrices();
    for (auto _ : state) {
        for (int j = 0; j < n; ++j) {
            model[j] = parents[j] < 0 ? local[j] : JointTransform::ComposeWithParent(local[j], model[parents[j]]);
            // Runs in the same loop as the recomposition, as model[j] is complete by then and no
            // later joint changes it.
            out[j] = Matrix44::Multiply(inverseBind[j], JointTransformMatrix44(model[j]));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetJointRate(state, n);
}

#if YX_HAVE_CAL3D
// Cal3D over the same parents and local transforms: calculateState composes
// each bone's absolute transform and its skinning transform.
void BM_Cal3dCalculateState(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Rig rig;
    BuildSkinningRig(rig, n);
    CalCoreSkeletonPtr core = new CalCoreSkeleton();
    for (int j = 0; j < n; ++j) {
        auto* bone = new CalCoreBone("j" + std::to_string(j));
        const JointTransform& t = rig.GetReferenceLocalTransform(j);
        bone->setParentId(rig.Parent(j));
        bone->setTranslation(CalVector(t.translation.x, t.translation.y, t.translation.z));
        bone->setRotation(CalQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w));
        bone->setCoreSkeleton(core.get());
        core->addCoreBone(bone);
        // The parent has a lower index, so it is already in the core skeleton when its child is
        // linked to it.
        if (rig.Parent(j) >= 0)
            core->getCoreBone(rig.Parent(j))->addChildId(j);
    }
    // Computes the absolute bind transforms that the next loop reads, so it must follow the last
    // added bone.
    core->calculateState();
    for (int j = 0; j < n; ++j) {
        CalCoreBone* bone = core->getCoreBone(j);
        // Inverts the bind transform into bone space. The conjugate of a unit quaternion is its
        // inverse, and the translation is rotated by it and then negated: with no rotation, a bone
        // at (0, 1, 0) gets (0, -1, 0).
        CalQuaternion inverse = bone->getRotationAbsolute();
        inverse.conjugate();
        CalVector back = bone->getTranslationAbsolute();
        back *= inverse;
        bone->setRotationBoneSpace(inverse);
        back *= -1.0f;
        bone->setTranslationBoneSpace(back);
    }
    // Created after the bone-space transforms are set, so that its bones start from a finished
    // core.
    CalSkeleton skeleton(core.get());
    for (auto _ : state) {
        skeleton.calculateState();
        benchmark::ClobberMemory();
    }
    SetJointRate(state, n);
}
#endif

// ---- memory bandwidth: more poses than the last-level cache holds

void BM_UpdateManyPoses(benchmark::State& state) {
    Rig rig;
    BuildRig(rig, kManyPoseJoints, kTree);
    std::vector<SkeletonPose*> poses;
    for (int i = 0; i < kManyPoses; ++i)
        poses.push_back(new SkeletonPose(&rig));
    // Counts each pose's whole block once per iteration, the same total that the memcpy peer
    // copies.
    const double bytes = static_cast<double>(poses[0]->BlockSize()) * kManyPoses;
    for (auto _ : state) {
        for (SkeletonPose* pose : poses) {
            pose->ResetToReference();
            pose->UpdateModelTransforms(-1);
        }
        benchmark::ClobberMemory();
    }
    state.counters["bytes/us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * bytes * 1e-6, benchmark::Counter::kIsRate);
    // An iteration handles 128 * 4000 = 512,000 joints in a full run.
    SetJointRate(state, kManyPoseJoints * kManyPoses);
    for (SkeletonPose* pose : poses)
        delete pose;
}

void BM_MemcpyManyPoses(benchmark::State& state) {
    Rig rig;
    BuildRig(rig, kManyPoseJoints, kTree);
    // A temporary pose is made just to read its block size, so the copy follows any change in the
    // pose's layout.
    const size_t bytes = static_cast<size_t>(SkeletonPose(&rig).BlockSize()) * kManyPoses;
    std::vector<unsigned char> from(bytes, 1);
    std::vector<unsigned char> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["bytes/us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * bytes * 1e-6, benchmark::Counter::kIsRate);
}

// ---- stack use of the pass, measured on a thread whose stack is painted

struct StackProbe {
    // pthread passes a single pointer to its thread, so the function and its argument travel
    // together in this struct.
    void (*run)(void*);
    void* argument;
};

void* RunProbe(void* probe) {
    const auto* p = static_cast<const StackProbe*>(probe);
    p->run(p->argument);
    return nullptr;
}

// Runs the function on a thread whose stack was filled with a known byte, then counts how much of
// the fill survived. The result includes the thread's own start-up use, which PrintStackUse
// measures separately and subtracts.
size_t StackBytesUsed(void (*run)(void*), void* argument) {
    constexpr size_t kStackBytes = 512 * 1024;
    constexpr unsigned char kPaint = 0xA5;
    // The size is a multiple of the 4096-byte alignment, as aligned_alloc and the thread's stack
    // attribute expect.
    void* stack = std::aligned_alloc(4096, kStackBytes);
    std::memset(stack, kPaint, kStackBytes);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackBytes);
    StackProbe probe{run, argument};
    pthread_t thread;
    pthread_create(&thread, &attr, RunProbe, &probe);
    // The probe lives in this frame and the thread runs on the painted block, so both must stay in
    // place until the join returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;
    // The stack grows down from the top of the block, so the unused part is at the low end. If
    // 520,000 bytes still hold the paint, 524,288 - 520,000 = 4,288 were used. A last written byte
    // equal to the paint would count as unused.
    while (untouched < kStackBytes && static_cast<unsigned char*>(stack)[untouched] == kPaint)
        ++untouched;
    std::free(stack);
    return kStackBytes - untouched;
}

void PrintStackUse() {
    const size_t baseline = StackBytesUsed([](void*) {}, nullptr);
    std::printf("Stack bytes of BuildSkinningMatrices, 255 joints (beyond an empty thread's %zu):\n", baseline);
    for (Variant variant : {kPlain, kHidden, kExtra, kChain32, kChain32Segments}) {
        // Built on the calling thread, so building the rig and allocating the buffers don't count
        // towards the measured stack; only Run does.
        SkinningSetup setup(255, variant);
        const size_t used = StackBytesUsed([](void* s) { static_cast<SkinningSetup*>(s)->Run(); }, &setup);
        std::printf("  %-18s %6zu\n", kVariantNames[variant], used - baseline);
    }
    std::printf("\n");
}

// ---- summary

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Processor time, the least of any repetitions: other work on the
        // machine then disturbs the ratios least.
        for (const Run& run : runs) {
            // Leaves out aggregates such as mean and median, failed runs, and runs without
            // iterations, which would divide by zero.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double s = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            // emplace leaves an existing entry alone and reports added as false. A repetition of
            // the same benchmark then lowers the stored time if it was faster.
            const auto [it, added] = seconds.emplace(run.benchmark_name(), s);
            if (!added)
                it->second = std::min(it->second, s);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;  // per iteration
};

void PrintSummary(const std::map<std::string, double>& seconds) {
    // A benchmark that did not run, for example because of a filter, reads as 0 seconds, which
    // rate turns into 0 instead of dividing by it.
    const auto time = [&](const std::string& name) {
        const auto it = seconds.find(name);
        return it == seconds.end() ? 0.0 : it->second;
    };
    // 128 joints in 2e-6 seconds give 128 / 2 = 64 joints per microsecond.
    const auto rate = [](int joints, double s) { return s > 0.0 ? joints / (s * 1e6) : 0.0; };
    std::printf("\nSummary, joints per microsecond (ratios: ours / peer)\n");
    std::printf("%-6s %-6s %10s %10s %7s   %10s %10s %7s\n", "joints", "shape", "update", "naive", "ratio", "leaf",
                "naive", "ratio");
    for (Shape shape : {kChain, kTree}) {
        for (int n : kSizes) {
            // Must spell the names exactly as Register and the library build them, such as
            // UpdateModelTransforms/chain/64.
            const std::string suffix = std::string("/") + kShapeNames[shape] + "/" + std::to_string(n);
            // The update alone: its run resets the pose first.
            const double update = time("UpdateModelTransforms" + suffix) - time("ResetToReference" + suffix);
            const double naive = time("NaiveRecompose" + suffix);
            const double leaf = time("FollowRootThenDeepLeaf" + suffix);
            // Both sides handle the same number of joints, so the peer's time over ours equals the
            // ratio of the rates. A naive time of 4 against an update time of 5 prints 0.80, and
            // values above 1 mean the pose code is faster.
            std::printf("%-6d %-6s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f\n", n, kShapeNames[shape], rate(n, update),
                        rate(n, naive), naive / update, rate(n, leaf), rate(n, naive), naive / leaf);
        }
    }
    std::printf("(target: update / naive >= 0.8)\n\n");
    std::printf("%-6s %10s %10s %7s %10s %7s   time per joint vs plain:", "joints", "skin", "naive", "ratio", "cal3d",
                "ratio");
    for (Variant v : {kHidden, kExtra, kChain8, kChain32, kChain32Segments})
        std::printf(" %s", kVariantNames[v]);
    std::printf("\n");
    for (int n : kSizes) {
        const std::string size = "/" + std::to_string(n);
        const double plain = time(std::string("BuildSkinningMatrices/plain") + size);
        const double naive = time("NaiveRecomposeAndSkin" + size);
        const double cal3d = time("Cal3dCalculateState" + size);
        std::printf("%-6d %10.1f %10.1f %7.2f ", n, rate(n, plain), rate(n, naive), naive / plain);
        // The time is 0 when the Cal3D benchmark was not built or not run; dashes then keep the
        // columns aligned.
        if (cal3d > 0.0)
            std::printf("%10.1f %7.2f  ", rate(n, cal3d), cal3d / plain);
        else
            std::printf("%10s %7s  ", "-", "-");
        // Here the variant's time is divided by the plain time, so larger is slower: 1.20 means a
        // fifth more time per joint.
        for (Variant v : {kHidden, kExtra, kChain8, kChain32, kChain32Segments})
            std::printf(" %.2f", time(std::string("BuildSkinningMatrices/") + kVariantNames[v] + size) / plain);
        std::printf("\n");
    }
    std::printf("(targets: skin / naive >= 1, skin / cal3d >= 2, hidden and extra16 within 1.5 of plain)\n\n");
    const double poses = time("UpdateManyPoses");
    const double copy = time("MemcpyManyPoses");
    // Needs both runs, since the last figure divides their times. The rig is built again merely to
    // obtain the pose's block size.
    if (poses > 0.0 && copy > 0.0) {
        Rig rig;
        BuildRig(rig, kManyPoseJoints, kTree);
        const double bytes = static_cast<double>(SkeletonPose(&rig).BlockSize()) * kManyPoses;
        std::printf("%d poses of %d joints: %.0f pose bytes per microsecond, memcpy of the same bytes %.0f (%.2f)\n",
                    kManyPoses, kManyPoseJoints, bytes / (poses * 1e6), bytes / (copy * 1e6), copy / poses);
    }
}

void Register() {
    for (Shape shape : {kChain, kTree}) {
        const std::string name = std::string("/") + kShapeNames[shape];
        // The four functions share one signature, so the pairs have one type and can sit in a
        // single list. The shape is bound as an extra argument and the joint count is added
        // through Arg.
        for (auto [title, fn] : {std::pair{"ResetToReference", &BM_ResetToReference},
                                 std::pair{"UpdateModelTransforms", &BM_UpdateModelTransforms},
                                 std::pair{"FollowRootThenDeepLeaf", &BM_FollowRootThenDeepLeaf},
                                 std::pair{"NaiveRecompose", &BM_NaiveRecompose}}) {
            auto* b = benchmark::RegisterBenchmark((title + name).c_str(), fn, shape);
            for (int n : kSizes)
                b->Arg(n);
        }
    }
    for (Variant v : {kPlain, kHidden, kExtra, kChain8, kChain32, kChain32Segments}) {
        // Registered as BuildSkinningMatrices/plain and so on; each size then appends its number,
        // which gives the keys that the summary looks up.
        auto* b = benchmark::RegisterBenchmark((std::string("BuildSkinningMatrices/") + kVariantNames[v]).c_str(),
                                               BM_BuildSkinningMatrices, v);
        for (int n : kSizes)
            b->Arg(n);
    }
    auto* naive = benchmark::RegisterBenchmark("NaiveRecomposeAndSkin", BM_NaiveRecomposeAndSkin);
    for (int n : kSizes)
        naive->Arg(n);
#if YX_HAVE_CAL3D
    auto* cal3d = benchmark::RegisterBenchmark("Cal3dCalculateState", BM_Cal3dCalculateState);
    for (int n : kSizes)
        cal3d->Arg(n);
#else
    std::printf("Cal3D peer skipped: pkg-config found no cal3d (Debian: libcal3d12-dev)\n");
#endif
    benchmark::RegisterBenchmark("UpdateManyPoses", BM_UpdateManyPoses)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MemcpyManyPoses", BM_MemcpyManyPoses)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace Yx

// Flags are parsed first, so an unknown one ends the program before any work. Registration has to
// come before the run, because these benchmarks are added at run time, and the summary after it,
// once the reporter has collected the times.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Yx::PrintStackUse();
    Yx::Register();
    Yx::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Yx::PrintSummary(reporter.seconds);
    benchmark::Shutdown();
    return 0;
}
