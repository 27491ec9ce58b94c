// The skeleton pass beside its peer: skeleton ticks per millisecond (the
// stack, the composition, the sampling of compressed clips, the blend, the
// root motion and the end of tick, through a simulation world's skeleton
// pass) for 500 skeletons of 64 and 128 joints with 3 to 6 active clip
// nodes, on this thread and with two workers; beside it, where Debian's
// libcal3d12-dev is installed, Cal3D updating as many models with as many
// cycles of clips of the same keys (CalModel::update: its mixer, then
// CalSkeleton::calculateState). Then skinning requests per millisecond with
// and without a cache hit, and the 128-joint skeletons of a presentation
// world at level 0 beside their coarsest level: what keeping Game-world
// skeletons at level 0 costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/compressed_skeletal_animation.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pass.h"
#include "animclip/clip_encoder.h"
#include "core/task_dispatcher.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"
#include "resources/rs_system.h"
#include "sim/sim_world.h"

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

constexpr int kSkeletons = 500;
constexpr int kClips = 6;
constexpr int kFrames = 31;
constexpr float kFrameRate = 30.0f;
constexpr float kTick = 1.0f / 30.0f;
constexpr int kPriorities[6] = {kAP_Movement, kAP_Idle, kAP_Gesture, kAP_Overlay, kAP_AIAnim, kAP_Turn};

// Joint j hangs from (j - 1) / 2: a balanced tree.
int ParentOf(int joint) { return joint == 0 ? -1 : (joint - 1) / 2; }

// The keys of clip c, joint j, frame f: a slow turn and a small sway.
quat KeyRotation(int c, int j, int f) {
    return quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.01f * float((c + 1) * f + j));
}
vec3 KeyTranslation(int c, int j, int f) { return vec3(0.0f, 0.1f, 0.001f * float(c * f + j)); }

// Active nodes of skeleton s.
int NodesOf(int s) { return 3 + s % 4; }

RsRef<Rig> AddRig(int joints) {
    Rs_Descriptor& type = Rig::StaticRsDescriptor();
    auto* rig = static_cast<Rig*>(type.manager->CreateObject(type));
    for (int j = 0; j < joints; ++j) {
        JointTransform t;
        t.SetIdentity();
        t.translation = vec4(0.0f, 0.1f, 0.0f, 0.0f);
        // Clip nodes animate the subtree of "Root".
        rig->AddJoint(j == 0 ? BlendNode_Control::RootJointName() : Name::Intern(("j" + std::to_string(j)).c_str()),
                      ParentOf(j), t);
    }
    const uint8_t levels[3] = {uint8_t(joints), uint8_t(joints / 2), uint8_t(joints / 4)};
    rig->SetLevelJointCounts(levels, 3);
    RsRef<Rig> ref(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, rig))));
    ref.AddRef();
    return ref;
}

// A compressed clip of every joint with root motion; clip 0 carries events.
RsRef<AnimResource> AddClip(int joints, int c) {
    animclip::RawClip raw;
    raw.frameRate = kFrameRate;
    raw.frameCount = kFrames;
    raw.jointCount = joints;
    for (int j = 0; j < joints; ++j) {
        std::vector<quat> r;
        std::vector<vec3> s, t;
        for (int f = 0; f < kFrames; ++f) {
            r.push_back(KeyRotation(c, j, f));
            s.push_back(vec3(1.0f, 1.0f, 1.0f));
            t.push_back(KeyTranslation(c, j, f));
        }
        raw.rotations.push_back(r);
        raw.scales.push_back(s);
        raw.translations.push_back(t);
    }
    for (int f = 0; f < kFrames; ++f) {
        raw.rootRotation.push_back(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.002f * float(f)));
        raw.rootTranslation.push_back(vec3(0.0f, 0.0f, 0.05f * float(f)));
    }
    const std::vector<uint8_t> bytes = animclip::EncodeClip(raw, {});
    AnimResource* clip = AnimResource::Create();
    clip->SetAnimation(CompressedSkeletalAnimation::Create(bytes.data(), bytes.size()));
    std::vector<uint8_t> tracks;
    for (int j = 0; j < joints; ++j)
        tracks.push_back(uint8_t(j));
    clip->SetTrackTables(tracks.data(), uint32_t(joints), nullptr, 0);
    clip->SetDuration(raw.Duration());
    if (c == 0) {
        for (int e = 0; e < 3; ++e) {
            auto* event = new AnimEvent_LoopWindow();
            event->jointName = e == 0 ? Name::Intern("j1") : BlendNode_Control::RootJointName();
            clip->AddEvent(event, 0.3f * float(e));
        }
    }
    RsRef<AnimResource> ref(
        RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&AnimResource::StaticRsDescriptor(), clip))));
    ref.AddRef();
    return ref;
}

struct Assets {
    RsRef<Rig> rig;
    std::vector<RsRef<AnimResource>> clips;
};

// The rig and clips of a joint count, made once.
const Assets& AssetsOf(int joints) {
    static bool started = Rs_Init();
    static Assets assets64;
    static Assets assets128;
    Assets& assets = joints == 64 ? assets64 : assets128;
    if (started && !assets.rig.IsValid()) {
        assets.rig = AddRig(joints);
        for (int c = 0; c < kClips; ++c)
            assets.clips.push_back(AddClip(joints, c));
    }
    return assets;
}

// A world of 500 skeleton entities, each with NodesOf(s) clip nodes at
// held fades (every node stays active and sampled); the first is a
// root-motion node.
class Scene {
public:
    Scene(int joints, int workers, uint32_t worldIndex) {
        const Assets& assets = AssetsOf(joints);
        m_workers = SimWorld::SetWorkerCount(workers);
        m_hooks = InstallSkeletonPassHooks();
        world = std::make_unique<SimWorld>(worldIndex);
        world->Init();
        for (int s = 0; s < kSkeletons; ++s) {
            Entity* entity = Entity::Create(Name::Intern(("S" + std::to_string(s)).c_str()), world.get(), &m_domain);
            entity->AddComponent(new CoTransform);
            auto* component = new CoSkeleton;
            component->SetRig(assets.rig);
            entity->AddComponent(component);
            components.push_back(component);
            for (int n = 0; n < NodesOf(s); ++n) {
                auto* node = new BlendNode_Control(assets.clips[size_t((s + n) % kClips)], true,
                                                   BlendNode_Control::RootJointName(),
                                                   n == 0 ? BlendNode_Control::kRootMotionAll : 0);
                node->SetSpeed(0.8f + 0.05f * float((s + n) % 8));
                component->GetBlendStack()->AddNode(node, kPriorities[n], 1e6f, 0.2f, 0.5f);
            }
        }
    }
    ~Scene() {
        m_domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        SetAnimationHooks(m_hooks);
        SimWorld::SetWorkerCount(m_workers);
    }
    void Tick() { world->StepUpdate(kTick); }

    std::unique_ptr<SimWorld> world;
    std::vector<CoSkeleton*> components;

private:
    Domain m_domain{Name::Intern("BenchSkeletons")};
    int m_workers = 0;
    AnimationHooks m_hooks{};
};

void SetTicks(benchmark::State& state) {
    state.counters["ticks_per_ms"] =
        benchmark::Counter(double(kSkeletons) * double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate);
}

void BM_SkeletonTick(benchmark::State& state) {
    Scene scene(int(state.range(0)), int(state.range(1)), WORLD_Game);
    scene.Tick();
    for (auto _ : state)
        scene.Tick();
    SetTicks(state);
}
BENCHMARK(BM_SkeletonTick)
    ->Args({64, 0})
    ->Args({64, 2})
    ->Args({128, 0})
    ->Args({128, 2})
    ->ArgNames({"joints", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Presentation-world skeletons at level 0 and at their coarsest (2), on
// this thread.
void BM_SkeletonTickAtLevel(benchmark::State& state) {
    Scene scene(128, 0, WORLD_LocalGame);
    for (CoSkeleton* component : scene.components)
        component->GetSkeleton()->RequestDetailLevel(uint8_t(state.range(0)));
    scene.Tick();
    for (auto _ : state)
        scene.Tick();
    SetTicks(state);
}
BENCHMARK(BM_SkeletonTickAtLevel)->Arg(0)->Arg(2)->ArgName("level")->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame arena reset per frame.
class BenchArena : public SkinningFrameAllocator {
public:
    explicit BenchArena(size_t bytes) : m_block(bytes + 16) {}
    void* Allocate(size_t bytes) override {
        const uintptr_t base = (reinterpret_cast<uintptr_t>(m_block.data()) + 15) & ~uintptr_t(15);
        const size_t start = (m_used + 15) & ~size_t(15);
        if (start + bytes + 16 > m_block.size())
            return nullptr;
        m_used = start + bytes;
        return reinterpret_cast<void*>(base + start);
    }
    void Reset() { m_used = 0; }

private:
    std::vector<uint8_t> m_block;
    size_t m_used = 0;
};

// 500 requests of 64 matrices per frame, the jobs run at once (a dispatcher
// without workers): a new key every frame (every request builds its block)
// or the same key (every request is a cache hit).
void BM_SkinningRequests(benchmark::State& state) {
    const bool hit = state.range(0) != 0;
    Scene scene(64, 0, WORLD_Game);
    scene.Tick();
    BenchArena arena(size_t(kSkeletons) * SkinningBlockHeader::BlockBytes(64));
    TaskDispatcher jobs(1, 0, nullptr, 16);
    uint32_t frame = 0;
    for (auto _ : state) {
        if (!hit) {
            arena.Reset();
            ++frame;
        }
        for (CoSkeleton* component : scene.components)
            benchmark::DoNotOptimize(component->GetSkeleton()->GetSkinningMatrices(frame, 0, 64, arena, &jobs));
        jobs.Wait(true);
    }
    state.counters["requests_per_ms"] =
        benchmark::Counter(double(kSkeletons) * double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinningRequests)->Arg(0)->Arg(1)->ArgName("cache_hit")->Unit(benchmark::kMillisecond)->UseRealTime();

#if YX_HAVE_CAL3D
// Cal3D with the same joints, keys and cycles per model: CalModel::update
// runs the mixer (the blended cycles) and CalSkeleton::calculateState.
void BM_Cal3dModelUpdate(benchmark::State& state) {
    const int joints = int(state.range(0));
    CalCoreModel core("skeletons");
    CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
    for (int j = 0; j < joints; ++j) {
        auto* bone = new CalCoreBone("j" + std::to_string(j));
        bone->setParentId(ParentOf(j));
        bone->setTranslation(CalVector(0.0f, 0.1f, 0.0f));
        bone->setCoreSkeleton(skeleton.get());
        const int id = skeleton->addCoreBone(bone);
        if (ParentOf(j) >= 0)
            skeleton->getCoreBone(ParentOf(j))->addChildId(id);
    }
    skeleton->calculateState();
    core.setCoreSkeleton(skeleton.get());
    std::vector<int> animations;
    for (int c = 0; c < kClips; ++c) {
        CalCoreAnimationPtr animation = new CalCoreAnimation();
        animation->setDuration(float(kFrames - 1) / kFrameRate);
        for (int j = 0; j < joints; ++j) {
            auto* track = new CalCoreTrack();
            track->create();
            track->setCoreBoneId(j);
            for (int f = 0; f < kFrames; ++f) {
                auto* key = new CalCoreKeyframe();
                key->create();
                key->setTime(float(f) / kFrameRate);
                const vec3 t = KeyTranslation(c, j, f);
                const quat r = KeyRotation(c, j, f);
                key->setTranslation(CalVector(t.x, t.y, t.z));
                key->setRotation(CalQuaternion(r.x, r.y, r.z, r.w));
                track->addCoreKeyframe(key);
            }
            animation->addCoreTrack(track);
        }
        animations.push_back(core.addCoreAnimation(animation.get()));
    }
    std::vector<std::unique_ptr<CalModel>> models;
    for (int s = 0; s < kSkeletons; ++s) {
        auto model = std::make_unique<CalModel>(&core);
        for (int n = 0; n < NodesOf(s); ++n)
            model->getMixer()->blendCycle(animations[size_t((s + n) % kClips)], 0.5f, 0.0f);
        models.push_back(std::move(model));
    }
    for (auto& model : models)
        model->update(kTick);
    for (auto _ : state)
        for (auto& model : models)
            model->update(kTick);
    SetTicks(state);
}
BENCHMARK(BM_Cal3dModelUpdate)->Arg(64)->Arg(128)->ArgName("joints")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace Yx
