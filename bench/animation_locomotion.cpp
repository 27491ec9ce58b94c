// The locomotion pass of walking characters: whole ticks (the skeleton
// pass, then the locomotion pass) of 200 characters that walk, strafe,
// turn, stop and start again under a recorded throttle, beside the same
// characters whose locomotion is skipped (their nodes keep playing at their
// last weights): the difference is the locomotion pass, reported per
// character per tick and as its share of the tick. Then the foot IK node of
// the same characters with two legs at full weight (the Game world, where
// no camera takes it out) beside the node faded out (another world with no
// camera): what keeping foot IK on in the Game world costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/blend_node_control.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/rig.h"
#include "animation/skeleton_pass.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "core/math_util.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"
#include "resources/rs_system.h"
#include "resources/rs_text_record.h"
#include "sim/sim_world.h"
#include "support/fixtures/character_body_double.h"

namespace Yx {
namespace {

constexpr int kCharacters = 200;
constexpr float kTick = 1.0f / 30.0f;
// Parallel to kParents: index 9 is LToe and its parent, 8, is LAnkle. A joint added here needs its
// parent at the same index there, and the leg setup and clips find joints by these names.
const char* const kJoints[] = {"Root",   "Hips",   "Spine",  "Spine1", "Neck",   "Head",  "LThigh", "LKnee",
                               "LAnkle", "LToe",   "RThigh", "RKnee",  "RAnkle", "RToe",  "LArm",   "LElbow",
                               "LHand",  "RArm",   "RElbow", "RHand",  "Jaw",    "LEye",  "REye",   "Tail"};
// Parents come before their children, so AddRig can add the joints in index order.
constexpr int kParents[] = {-1, 0, 1, 2, 3, 4, 1, 6, 7, 8, 1, 10, 11, 12, 3, 14, 15, 3, 17, 18, 5, 5, 5, 1};
// Counted from kParents but also used to index kJoints, so the two arrays must stay the same
// length.
constexpr int kJointCount = int(sizeof(kParents) / sizeof(kParents[0]));

// The character, whose locomotion pass can be skipped.
class BenchCharacter : public CoLocomotionCharacter {
public:
    void Tick(float dt) override {
        if (!skip)
            CoLocomotionCharacter::Tick(dt);
    }
    bool skip = false;
};

// Builds the rig through its type's manager, registers it as an instance and takes a count on the
// reference before returning it.
RsRef<Rig> AddRig() {
    Rs_Descriptor& type = Rig::StaticRsDescriptor();
    auto* rig = static_cast<Rig*>(type.manager->CreateObject(type));
    for (int j = 0; j < kJointCount; ++j) {
        JointTransform t;
        t.SetIdentity();
        // Each joint but the root sits 0.3 below its parent. With identity rotations the offsets
        // add up, so an ankle, four joints below the root, rests at -1.2 and a toe at -1.5.
        t.translation = vec4(0.0f, j == 0 ? 0.0f : -0.3f, 0.05f, 0.0f);
        rig->AddJoint(Name::Intern(kJoints[j]), kParents[j], t);
    }
    // A single level of detail that holds all 24 joints.
    const uint8_t levels[1] = {uint8_t(kJointCount)};
    rig->SetLevelJointCounts(levels, 1);
    RsRef<Rig> ref(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, rig))));
    ref.AddRef();
    return ref;
}

// A one-second clip of every joint, keyed at 11 frames, moving at speed.
RsRef<AnimResource> AddClip(int c, float motionSpeed, float rotationSpeed = 0.0f) {
    UncompressedClipParts parts;
    parts.duration = 1.0f;
    parts.tracks.Resize(uint32_t(kJointCount));
    for (int j = 0; j < kJointCount; ++j) {
        parts.tracks[uint32_t(j)].name = Name::Intern(kJoints[j]);
        for (int f = 0; f <= 10; ++f) {
            const float t = 0.1f * float(f);
            // The angle depends on clip, frame and joint, so blended clips differ: clip 1, joint
            // 2, frame 10 gives 0.02 * (2 * 10 + 2) = 0.44 radians. Only rotation keys are added;
            // the clip's speeds are set separately below.
            const quat r = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.02f * float((c + 1) * f + j));
            parts.tracks[uint32_t(j)].rotationKeys.PushBack(QuatKey{r.x, r.y, r.z, r.w, t});
        }
    }
    AnimResource* clip = AnimResource::Create();
    clip->SetAnimation(std::unique_ptr<SkeletalAnimation>(new UncompressedSkeletalAnimation(std::move(parts))));
    // An identity table: track j drives joint j, because the tracks were created in joint order.
    uint8_t tracks[kJointCount];
    for (int j = 0; j < kJointCount; ++j)
        tracks[j] = uint8_t(j);
    clip->SetTrackTables(tracks, uint32_t(kJointCount), nullptr, 0);
    clip->SetDuration(1.0f);
    clip->SetMotionSpeed(motionSpeed);
    clip->SetRotationSpeed(rotationSpeed);
    RsRef<AnimResource> ref(
        RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&AnimResource::StaticRsDescriptor(), clip))));
    ref.AddRef();
    return ref;
}

struct Assets {
    RsRef<Rig> rig;
    RsRef<Stance> stance;
    Array<LegSetup> legs;
};

// Builds the shared assets on the first call and returns the same ones to later scenes. A valid
// rig marks them as built, and if the resource system failed to start they are returned empty.
const Assets& TheAssets() {
    static bool started = Rs_Init();
    static Assets assets;
    if (started && !assets.rig.IsValid()) {
        assets.rig = AddRig();
        Rs_Descriptor& descriptor = Stance::StaticRsDescriptor();
        auto* stance = static_cast<Stance*>(RsRecordManager<Stance>(kMEMTAG_GameRsrc).CreateObject(descriptor));
        stance->breatheAnim = AddClip(0, 0.0f);
        // Two forward clips at 1.5 and 4.0. Drive moves a character straight ahead at 3.0 or 1.8,
        // both between these speeds.
        stance->forwardAnims.PushBack(AddClip(1, 1.5f));
        stance->forwardAnims.PushBack(AddClip(2, 4.0f));
        stance->backwardAnims.PushBack(AddClip(3, 1.2f));
        stance->strafeLeftAnims.PushBack(AddClip(4, 1.4f));
        stance->strafeRightAnims.PushBack(AddClip(5, 1.4f));
        // One clip serves both turn directions, at pi radians, half a turn, per second.
        const RsRef<AnimResource> turn = AddClip(6, 0.0f, 3.1415927f);
        stance->turnLeftAnims.PushBack(turn);
        stance->turnRightAnims.PushBack(turn);
        stance->stopAnims.PushBack(Stance::StopAnim(0.0f, AddClip(7, 0.0f)));
        stance->stopAnims.PushBack(Stance::StopAnim(0.5f, AddClip(8, 0.0f)));
        assets.stance = RsRef<Stance>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&descriptor, stance))));
        assets.stance.AddRef();
        assets.legs.Resize(2);
        for (uint32_t side = 0; side < 2; ++side) {
            // The side's letter and the part form the joint name, such as LThigh, which must match
            // kJoints exactly.
            const char* s = side == 0 ? "L" : "R";
            assets.legs[side].hipJoint = Name::Intern((std::string(s) + "Thigh").c_str());
            assets.legs[side].kneeJoint = Name::Intern((std::string(s) + "Knee").c_str());
            assets.legs[side].ankleJoint = Name::Intern((std::string(s) + "Ankle").c_str());
            assets.legs[side].toeJoint = Name::Intern((std::string(s) + "Toe").c_str());
        }
    }
    return assets;
}

class Scene {
public:
    // Changes the worker count and the animation hooks for the whole process and keeps the
    // previous values for the destructor. Scenes must therefore not overlap, or one would restore
    // settings under the other.
    Scene(uint32_t worldIndex, bool footIK) {
        const Assets& assets = TheAssets();
        m_workers = SimWorld::SetWorkerCount(0);
        m_hooks = InstallSkeletonPassHooks();
        world = std::make_unique<SimWorld>(worldIndex);
        world->Init();
        for (int i = 0; i < kCharacters; ++i) {
            Entity* entity = Entity::Create(Name::Intern(("C" + std::to_string(i)).c_str()), world.get(), &m_domain);
            entity->SetCreating(true);
            auto* body = new test::CharacterBodyDouble;
            body->SetSupportState(CoPhysicsCharacter::kSupported);
            // A grid of 20 per row, 2 apart: character 45 stands at x = 10, z = 4.
            body->SetAbsPosition(vec3(float(i % 20) * 2.0f, 0.0f, float(i / 20) * 2.0f));
            entity->AddComponent(body);
            auto* skeleton = new CoSkeleton;
            skeleton->SetRig(assets.rig);
            entity->AddComponent(skeleton);
            auto* character = new BenchCharacter;
            character->coreStances.groundStance = assets.stance;
            character->SetMaxMovingTurnAngle(90.0f);
            // Only the foot IK runs give the characters legs; in the others the leg list stays as
            // constructed.
            if (footIK) {
                character->legIKs = assets.legs;
                character->disableFootIK = false;
            }
            entity->AddComponent(character);
            entity->SetCreating(false);
            // Plain pointers to components that were added to the entity. They are for Drive and
            // Skip, and are not deleted by the scene.
            bodies.push_back(body);
            characters.push_back(character);
        }
    }
    // Teardown runs in reverse: the entities go while their world still exists, then the world and
    // any pending destroys, and only then are the hooks and the worker count put back.
    ~Scene() {
        m_domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        SetAnimationHooks(m_hooks);
        SimWorld::SetWorkerCount(m_workers);
    }
    // The recorded throttle of character i at tick t: walk, strafe (facing
    // ahead), a sharp turn, stop, start again.
    void Drive() {
        for (int i = 0; i < kCharacters; ++i) {
            // Six phases of 40 ticks make a cycle of 240 ticks, 8 seconds. The offset of 7 ticks
            // per character spreads them over the cycle: at tick 0, character 20 is at 140 / 40 =
            // phase 3, a strafe, while character 0 walks.
            const int phase = (m_tick + 7 * i) % 240 / 40;
            vec3 throttle;
            switch (phase) {
                case 0:
                case 1:
                    throttle = vec3(0.0f, 0.0f, 1.0f);
                    break;
                case 2:
                    throttle = vec3(0.7f, 0.0f, 0.7f);
                    break;
                case 3:
                    throttle = vec3(-0.9f, 0.0f, 0.3f);
                    break;
                case 4:
                    throttle = vec3();
                    break;
                default:
                    throttle = vec3(0.0f, 0.0f, 0.6f);
                    break;
            }
            characters[size_t(i)]->SetThrottle(throttle);
            // The velocity is written straight to the body double, 3.0 at full throttle, so it
            // matches the throttle within the same tick.
            bodies[size_t(i)]->velocity = throttle * 3.0f;
        }
        ++m_tick;
    }
    void Tick() { world->StepUpdate(kTick); }
    void Skip(bool skip) {
        for (BenchCharacter* c : characters)
            c->skip = skip;
    }

    std::unique_ptr<SimWorld> world;
    std::vector<test::CharacterBodyDouble*> bodies;
    std::vector<BenchCharacter*> characters;

private:
    Domain m_domain{Name::Intern("BenchWalkers")};
    int m_workers = 0;
    AnimationHooks m_hooks{};
    int m_tick = 0;
};

// kIsRate with kInvert gives elapsed time divided by character ticks, in seconds: an iteration of
// 1 ms over 200 characters yields 5e-6.
void PerCharacter(benchmark::State& state) {
    state.counters["ns_per_character_tick"] = benchmark::Counter(
        double(state.iterations()) * kCharacters, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arg 0: the whole tick; arg 1: the locomotion pass skipped.
void BM_WalkingTick(benchmark::State& state) {
    Scene scene(WORLD_Game, false);
    // Two seconds of simulated walking before the timed loop, so characters have already started
    // moving and have playing nodes.
    for (int i = 0; i < 60; ++i) {
        scene.Drive();
        scene.Tick();
    }
    // Set only after the warm-up, so the skipped characters have nodes and weights left to play.
    // Drive still runs in both cases, and its cost drops out of the difference.
    scene.Skip(state.range(0) == 1);
    for (auto _ : state) {
        scene.Drive();
        scene.Tick();
    }
    PerCharacter(state);
}
BENCHMARK(BM_WalkingTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The locomotion pass alone (the components' ticks, no stack evaluation).
void BM_LocomotionPass(benchmark::State& state) {
    Scene scene(WORLD_Game, false);
    for (int i = 0; i < 60; ++i) {
        scene.Drive();
        scene.Tick();
    }
    for (auto _ : state) {
        scene.Drive();
        // Calls the components directly instead of stepping the world, so nothing but Drive and
        // these ticks is timed.
        for (BenchCharacter* c : scene.characters)
            c->Tick(kTick);
    }
    PerCharacter(state);
}
BENCHMARK(BM_LocomotionPass)->Unit(benchmark::kMicrosecond);

// Arg 0: foot IK at full weight (the Game world); arg 1: faded out (a world
// without cameras).
void BM_FootIK(benchmark::State& state) {
    // Both runs use the same characters with two legs; the world index alone differs, and with it
    // whether foot IK fades out.
    Scene scene(state.range(0) == 0 ? WORLD_Game : WORLD_LocalGame, true);
    for (int i = 0; i < 60; ++i) {
        scene.Drive();
        scene.Tick();
    }
    for (auto _ : state) {
        scene.Drive();
        scene.Tick();
    }
    PerCharacter(state);
}
BENCHMARK(BM_FootIK)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
