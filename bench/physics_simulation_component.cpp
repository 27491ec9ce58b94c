// 100 Game-world entities (detail level 0, every chain at its maximum
// iterations), each with a five-joint tail and a hair set of 8 strands of
// 4, ticked by their simulation components on one and two workers of the
// world's pass dispatcher; beside it the main thread's share alone (the
// private pose copies), and the collision library's soft-body ropes of the
// same node counts (a five-node rope and 8 ropes of 5 nodes per entity, 5
// position iterations, no collisions) stepped by their world. Then 100
// data-driven components built from the sample SimulationData, and the cost
// of one data switch (a rebuild with the particles carried over).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/thread.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/co_simulation.h"
#include "physics/simulation/simulation_data.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "sim/sim_world.h"

namespace {

using namespace Yx;

// Measures chain and hair simulation through three setups that share one rig layout and one grid
// of entities. Scene builds its simulations by hand, DataScene builds them from a mounted
// resource, and the soft-body benchmark lays out ropes with the same measurements in a Bullet
// world. The two scenes change the global worker count and put it back on destruction, so a
// benchmark makes its own scene and drops it at the end. Their Tick functions queue the
// components' work and then wait for the dispatcher, so a measured tick includes the workers'
// part.
constexpr int kEntities = 100;
constexpr int kStrands = 8;
constexpr int kStrandJoints = 4;
constexpr float kTick = 1.0f / 30.0f;
// BuildRig appends 1 to 4 to these bases, so HairC names the joints HairC1 to HairC4. Scene passes
// the bare bases to AddHair, so both uses must keep the same spelling.
const char* const kStrandBases[kStrands] = {"HairA", "HairB", "HairC", "HairD", "HairE", "HairF", "HairG", "HairH"};

JointTransform Offset(const vec3& offset) {
    JointTransform local;
    local.SetIdentity();
    local.translation = vec4(offset, 0.0f);
    return local;
}

// Root; Tail01-Tail05; Head; 8 strands of 4 under the head.
void BuildRig(Rig& rig) {
    rig.AddJoint(Name::Intern("Root"), -1, Offset(vec3()));
    // The parent index k - 1 relies on Root being joint 0 and on the tail following it directly:
    // Tail01 hangs from 0 and Tail05, joint 5, from 4. Adding a joint in between would break the
    // chain.
    for (int k = 1; k <= 5; ++k)
        rig.AddJoint(Name::Intern(("Tail0" + std::to_string(k)).c_str()), k - 1,
                     Offset(k == 1 ? vec3(0, 1, -0.5f) : vec3(0, 0, -0.5f)));
    const int head = rig.AddJoint(Name::Intern("Head"), 0, Offset(vec3(0, 2, 0)));
    for (int s = 0; s < kStrands; ++s) {
        int parent = head;
        for (int k = 1; k <= kStrandJoints; ++k) {
            const std::string name = std::string(kStrandBases[s]) + std::to_string(k);
            // The first joint of a strand is set sideways, from x = -0.4 for s = 0 to 0.3 for s =
            // 7, and the other three hang straight down. A strand thus ends 0.4 below the head.
            const vec3 offset = k == 1 ? vec3(0.1f * float(s - 4), -0.1f, 0.05f) : vec3(0, -0.1f, 0);
            parent = rig.AddJoint(Name::Intern(name.c_str()), parent, Offset(offset));
        }
    }
}

// Entity e of the grid, 3 apart, with a transform and a skeleton over rig.
Entity* MakeSkinned(SimWorld& world, Domain& domain, Rig& rig, const char* name, int e) {
    Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
    auto* transform = new CoTransform;
    entity->AddComponent(transform);
    // Ten entities make a row: entity 57 stands at x = 7 * 3 = 21 and z = 5 * 3 = 15.
    transform->SetAbsPosition(vec3(float(e % 10) * 3.0f, 0.0f, float(e / 10) * 3.0f));
    auto* skeleton = new CoSkeleton;
    entity->AddComponent(skeleton);
    // The skeleton points at the caller's rig, so the rig must outlive the entity. Both scenes
    // keep it as a member and destroy their entities first.
    skeleton->AdoptSkeleton(new Skeleton(&rig));
    return entity;
}

class Scene {
public:
    explicit Scene(int workers) {
        SetMainThreadId(OsCurrentThreadId());
        BuildRig(m_rig);
        // The worker count belongs to SimWorld as a whole and not to one world. The old value is
        // kept so that the destructor can restore it for the next benchmark.
        m_workers = SimWorld::SetWorkerCount(workers);
        world = std::make_unique<SimWorld>(WORLD_Game);
        Name strands[kStrands];
        for (int s = 0; s < kStrands; ++s)
            strands[s] = Name::Intern(kStrandBases[s]);
        for (int e = 0; e < kEntities; ++e) {
            Entity* entity = MakeSkinned(*world, m_domain, m_rig, "Tailed", e);
            auto* simulation = new CoSimulation;
            entity->AddComponent(simulation);
            simulation->AddChain(Name::Intern("Tail"), 1, 5, 1.0f, 0.9f, 0.5f, 0.0f);
            simulation->AddHair(Name::Intern("Head"), strands, kStrands, 0.5f, 2.0f, 1.0f);
            // Runs after the tail and the hair have been added, since it sets up what the
            // component holds by then.
            simulation->InitSimulations();
            simulation->Attach();
            entities.push_back(entity);
            simulations.push_back(simulation);
        }
    }
    ~Scene() {
        // Entities are destroyed through the world's destroy list, so the list is processed while
        // the world still exists.
        m_domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        SimWorld::SetWorkerCount(m_workers);
    }
    // The entities walk a circle, so that the chains swing.
    void Move(int tick) {
        for (size_t e = 0; e < entities.size(); ++e) {
            // The phase grows by 0.1 a tick while the step is 0.1 long, which gives a circle of
            // radius about 1, closed after some 63 ticks. Adding e puts neighbouring entities one
            // radian apart, so they do not swing in unison.
            const float phase = float(tick) * 0.1f + float(e);
            CoTransform* transform = entities[e]->GetCoTransform();
            transform->SetAbsPosition(transform->GetAbsPosition() + vec3(Sin(phase) * 0.1f, 0.0f, Cos(phase) * 0.1f));
        }
    }
    void Tick() {
        for (CoSimulation* simulation : simulations)
            simulation->Tick(kTick);
        // Without this wait the clock would stop while workers were still stepping, and the next
        // Move would change transforms under them.
        world->PassDispatcher().Wait(true);
    }

    std::unique_ptr<SimWorld> world;
    std::vector<Entity*> entities;
    std::vector<CoSimulation*> simulations;

private:
    Rig m_rig;
    Domain m_domain{Name::Intern("BenchSimulations")};
    int m_workers = 0;
};

void BM_SimulationComponentTick(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Moving the entities is setup, so it stays outside the timed part.
        scene.Move(tick++);
        state.ResumeTiming();
        scene.Tick();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

// The main thread's share: the joints the step needs copied into each
// component's private pose.
void BM_SimulationPrivatePoseCopies(benchmark::State& state) {
    Scene scene(0);
    // The skeletons are looked up beforehand so that the loop times PrepareStep alone. Index e
    // must mean the same entity in both lists.
    std::vector<Skeleton*> skeletons;
    for (Entity* entity : scene.entities)
        skeletons.push_back(CoSkeleton::Of(entity)->GetRootSkeleton());
    for (auto _ : state) {
        for (size_t e = 0; e < scene.simulations.size(); ++e)
            scene.simulations[e]->PrepareStep(kTick, *skeletons[e]);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_SoftBodyTailsAndStrands(benchmark::State& state) {
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    // Bullet's soft bodies read gravity from this record and not from the dynamics world, so it
    // has to be set here too.
    info.m_gravity = btVector3(0, -9.8f, 0);
    info.m_sparsesdf.Initialize();
    std::vector<btSoftBody*> ropes;
    auto add = [&](const btVector3& from, const btVector3& to, int nodes) {
        // res + 2 nodes; the first one fixed.
        btSoftBody* rope = btSoftBodyHelpers::CreateRope(info, from, to, nodes - 2, 1);
        rope->m_cfg.piterations = 5;
        rope->m_cfg.collisions = 0;
        // A collision group and mask of 0 keep the broadphase from pairing the ropes with one
        // another.
        world.addSoftBody(rope, 0, 0);
        ropes.push_back(rope);
    };
    for (int e = 0; e < kEntities; ++e) {
        const btVector3 base(float(e % 10) * 3.0f, 0.0f, float(e / 10) * 3.0f);
        // The rope is 2 long with four segments of 0.5, the spacing of the tail joints in
        // BuildRig.
        add(base + btVector3(0, 1, -0.5f), base + btVector3(0, 1, -2.5f), 5);
        for (int s = 0; s < kStrands; ++s) {
            const btVector3 root = base + btVector3(0, 2, 0);
            // The extra node is the fixed one at the head, so four nodes are left to move, like
            // the four joints of a strand. For s = 0 the rope ends at (-0.4, -0.4, 0.05) from the
            // head, where the rig's strand ends as well.
            add(root, root + btVector3(0.1f * float(s - 4), -0.4f, 0.05f), kStrandJoints + 1);
        }
    }
    for (auto _ : state) {
        world.stepSimulation(kTick, 0);
        benchmark::DoNotOptimize(ropes.back()->m_nodes[0].m_x);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
    // The world holds plain pointers and does not delete the ropes, so they are taken out first
    // and then freed.
    for (btSoftBody* rope : ropes) {
        world.removeSoftBody(rope);
        delete rope;
    }
}

}  // namespace

// The resource system with the sample data mounted as "Sample" and a copy
// with another tail damping as "Shifted" (another record of the same
// chains to switch to), and 100 entities built from "Sample".
class DataScene {
public:
    DataScene() {
        SetMainThreadId(OsCurrentThreadId());
        BuildRig(m_rig);
        Rs_Init();
        std::ifstream file(YX_SAMPLE_DATA_DIR "/physics/Sample.SimDt");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string shifted = text;
        // Both texts are 15 characters long, and the first match alone is replaced. If there is
        // none, Shifted stays an equal copy, still mounted under a name of its own.
        const size_t at = shifted.find("Damping = 0.95;");
        if (at != std::string::npos)
            shifted.replace(at, 15, "Damping = 0.90;");
        Rs_Descriptor& descriptor = SimulationData::StaticRsDescriptor();
        m_file = new RsMemFile("bench.pak", {{"Sample", &descriptor, Munged(text)}, {"Shifted", &descriptor, Munged(shifted)}});
        m_file->EnsureBound();
        Rs_MountFile(m_file);
        {
            // The names are registered under the mount lock, and the braces release it before the
            // world is built. Resolve below looks the records up by these names.
            OsLock hold(Rs_MountLock());
            m_file->RegisterNames();
        }
        m_workers = SimWorld::SetWorkerCount(0);
        world = std::make_unique<SimWorld>(WORLD_Game);
        for (int e = 0; e < kEntities; ++e) {
            Entity* entity = MakeSkinned(*world, m_domain, m_rig, "Dressed", e);
            auto* custom = new CoCustomSimulation;
            // The reference is set before the component joins the entity, so it already has its
            // data when it is added.
            custom->SetDataReference(RsRef<SimulationData>::Resolve("Sample"));
            entity->AddComponent(custom);
            simulations.push_back(custom);
        }
    }
    ~DataScene() {
        // Teardown runs against the order of construction: entities and world first, then the
        // mounts and the resource system, and last the file, which the mounts refer to until then.
        m_domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        SimWorld::SetWorkerCount(m_workers);
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        delete m_file;
    }
    void Tick() {
        for (CoCustomSimulation* simulation : simulations)
            simulation->Tick(kTick);
        world->PassDispatcher().Wait(true);
    }

    std::unique_ptr<SimWorld> world;
    std::vector<CoCustomSimulation*> simulations;

private:
    static std::string Munged(const std::string& text) {
        // The 32 extra bytes leave room for what the writer puts around the text. The result takes
        // its length from GetSize, so zero bytes inside it are kept.
        MemFile framed(text.size() + 32);
        Rs_ObjectManagerBase::WriteMungedText(text.data(), uint32_t(text.size()), framed);
        return std::string(reinterpret_cast<const char*>(framed.Data()), size_t(framed.GetSize()));
    }

    Rig m_rig;
    Domain m_domain{Name::Intern("BenchCustomSimulations")};
    RsMemFile* m_file = nullptr;
    int m_workers = 0;
};

void BM_CustomSimulationTick(benchmark::State& state) {
    DataScene scene;
    for (auto _ : state)
        scene.Tick();
    state.SetItemsProcessed(state.iterations() * kEntities);
}

// One switch between the two records on one entity (the rebuild with the
// carry-over).
void BM_CustomSimulationDataSwitch(benchmark::State& state) {
    DataScene scene;
    CoCustomSimulation& custom = *scene.simulations[0];
    // The component starts on Sample, so Shifted comes first and the first pass is already a real
    // change. The toggle below then gives 0, 1, 0 and so on, and no pass asks for the record
    // already in use.
    const RsRef<SimulationData> data[2] = {RsRef<SimulationData>::Resolve("Shifted"),
                                           RsRef<SimulationData>::Resolve("Sample")};
    int next = 0;
    for (auto _ : state) {
        custom.SetSimulationData(data[next]);
        next ^= 1;
        // Applies the change at once instead of leaving it to a later tick, so the rebuild falls
        // inside the measured loop.
        custom.ApplyPendingData();
    }
}

// The arguments are the worker counts. Wall time is used because CPU time of the main thread alone
// would leave out the work done on the workers.
BENCHMARK(BM_SimulationComponentTick)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_SimulationPrivatePoseCopies);
BENCHMARK(BM_SoftBodyTailsAndStrands);
BENCHMARK(BM_CustomSimulationTick);
BENCHMARK(BM_CustomSimulationDataSwitch);
