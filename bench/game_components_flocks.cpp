// The flock's tick over 3,000 ticks on flat ground: one flock of n agents
// (separation, the owner's influence, the physics ground check) and four
// flying flocks of 64 agents with 16 perches each, time per tick as mean
// and 99th percentile; the separation pass alone with the bit-level square
// root estimates, beside the plain peer: the same pass with 1.0f /
// std::sqrt and std::sqrt.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/attachment_point_table.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "bench_smoke.h"
#include "core/math_util.h"
#include "game/components/co_flying_shepherd.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"
#include "support/fixtures/flock_ground.h"

namespace Yx {
namespace {

// Measures flock ticks and the separation pass on scenes that share one base. FlockBenchBase
// brings up resources, physics and prototypes and puts the earlier ones back at its end;
// FlockScene adds one flock with a moving owner, FlyingScene four with perches. Both scenes tick
// up to 16 times before the measure, so that agents exist by then. The tick benchmarks run a
// single iteration and clock the ticks themselves into TickTimes, while the separation benchmarks
// let the library repeat one pass over positions that stay put.
constexpr float kStep = 1.0f / 30.0f;
const int kTicks = bench::SmokeOr(3000, 10);

class FlockBenchWorld : public SimWorld {
public:
    FlockBenchWorld() : SimWorld(WORLD_Game) {}
    ~FlockBenchWorld() override { DestroyAllEntities(); }
};

// Serves the prototypes from memory. The folder and file name listed by ListFolder must join to
// the path ReadFile accepts, "Data" and "All.proto" to "Data/All.proto"; other paths fail and
// other folders look empty.
class FlockBenchPrototypes : public PrototypeFileSource {
public:
    bool ReadFile(const char* path, String& text) override {
        if (std::string(path) != "Data/All.proto")
            return false;
        text = "Prototype { Name = BenchGnat; Parent = BaseEntity; Components = [CoTransform { }]; }\n";
        return true;
    }
    void ListFolder(const char* folder, Array<String>& names) override {
        if (std::string(folder) == "Data")
            names.PushBack(String("All.proto"));
    }
};

// Opens the separation pass.
class BenchShepherd : public CoShepherd {
public:
    using CoShepherd::ComputeSeparation;
};

// Per-tick times of a run, in microseconds.
struct TickTimes {
    std::vector<double> us;
    void Report(benchmark::State& s) {
        // Sorting in place lets the percentile be read by index, but the order of the ticks is
        // lost afterwards.
        std::sort(us.begin(), us.end());
        double sum = 0.0;
        for (const double t : us)
            sum += t;
        s.counters["mean_us"] = us.empty() ? 0.0 : sum / double(us.size());
        // With 3,000 samples this is index 2970 of the sorted times; with 10 it is index 9, the
        // slowest tick. An empty run reports 0 instead of reading past the end.
        s.counters["p99_us"] = us.empty() ? 0.0 : us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
};

// The world, resources, prototypes and flat ground of every scene.
struct FlockBenchBase {
    FlockBenchBase() {
        Rs_Init();
        previousPhysics = SetCombatPhysics(&ground);
        // BenchGnat names BaseEntity as its parent, so the base is registered before the library
        // that refers to it is loaded, and the lookup comes last.
        RegisterBaseEntityPrototype();
        previousSource = SetPrototypeFileSource(&prototypes);
        LoadPrototypeLibrary(prototypes);
        gnat = FindPrototype(Name::Intern("BenchGnat"));
    }
    ~FlockBenchBase() {
        // The entities go first, while the ground, the prototypes and the resource system they
        // were built with are still up. The earlier source and physics are then put back because
        // this scene's own are members and die with it.
        world.DestroyAllEntities();
        SetPrototypeFileSource(previousSource);
        ClearPrototypeTable();
        SetCombatPhysics(previousPhysics);
        Rs_Shutdown();
    }
    Entity* Owner(const vec3& at) {
        Entity* owner = Entity::Create(Name::Intern("BenchFlock"), &world, &domain);
        owner->AddComponent(new CoTransform());
        owner->GetCoTransform()->SetAbsPosition(at);
        return owner;
    }
    // The settings of the flock under measure.
    void Configure(CoShepherd& flock, uint32_t agents) const {
        flock.entityPrototype.Set(gnat);
        flock.numAgents = agents;
        flock.separation = 1.0f;
        flock.separationDistance = 1.5f;
        flock.influence = 1.0f;
        flock.entityInfluence = 1.0f;
        flock.entityInfluenceOffset = vec3(0, 2, 0);
        flock.maxLinearVelocity = 6.0f;
        flock.maxLinearAcceleration = 8.0f;
        flock.maxAngularVelocity = 360.0f;
        flock.minAltitude = 0.5f;
        flock.flockingGroundCheck = kFGC_Physics;
        flock.killOffMap = false;
        // The spawn range grows with the square root of the count, so that its area keeps rough
        // pace with the flock: 64 agents get 10 units, 256 get 18.
        flock.maxHorizontalSpawnOffset = 2.0f + std::sqrt(float(agents));
        flock.maxVerticalSpawnOffset = 1.0f;
    }

    FlockBenchWorld world;
    Domain domain{Name::Intern("BenchFlocks")};
    test::FlockGround ground;
    CombatPhysics* previousPhysics = nullptr;
    FlockBenchPrototypes prototypes;
    PrototypeFileSource* previousSource = nullptr;
    RTTIPrototype* gnat = nullptr;
};

// One flock, filled before the measure.
struct FlockScene : FlockBenchBase {
    explicit FlockScene(uint32_t agents) {
        owner = Owner(vec3());
        flock = new BenchShepherd;
        Configure(*flock, agents);
        owner->AddComponent(flock);
        // Stops as soon as the flock is full, and after 16 ticks at the latest, so a flock that
        // cannot fill does not hang the set-up. The "agents" counter therefore reports the real
        // count, not the requested one.
        for (int i = 0; i < 16 && flock->Agents().Count() < agents; ++i)
            flock->Tick(kStep);
    }
    // The owner wanders so that the flock keeps turning.
    void Step(int tick) {
        // A circle of radius 10 at 0.01 radians a tick takes about 628 ticks a lap. That is 0.1
        // units a tick, or 3 a second at this step, half the agents' top speed of 6, so they can
        // keep up.
        const float a = float(tick) * 0.01f;
        owner->GetCoTransform()->SetAbsPosition(vec3(10.0f * std::cos(a), 0.0f, 10.0f * std::sin(a)));
        flock->Tick(kStep);
    }
    Entity* owner = nullptr;
    BenchShepherd* flock = nullptr;
};

void BM_FlockTick(benchmark::State& s) {
    FlockScene scene(uint32_t(s.range(0)));
    TickTimes times;
    for (auto _ : s) {
        for (int tick = 0; tick < kTicks; ++tick) {
            const auto start = std::chrono::steady_clock::now();
            scene.Step(tick);
            // The clock is read before push_back runs, so growth of the vector is not counted in
            // the sample.
            times.us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    times.Report(s);
    s.counters["agents"] = double(scene.flock->Agents().Count());
}
BENCHMARK(BM_FlockTick)->Arg(8)->Arg(16)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FlockSeparation(benchmark::State& s) {
    FlockScene scene(uint32_t(s.range(0)));
    for (auto _ : s) {
        scene.flock->ComputeSeparation();
        // Reads the first agent's result to keep the pass from being optimized away; this needs a
        // flock of at least one agent.
        benchmark::DoNotOptimize(scene.flock->Agents()[0]->separation);
    }
    s.counters["agents"] = double(scene.flock->Agents().Count());
}
BENCHMARK(BM_FlockSeparation)->Arg(8)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// The plain peer: the same pass over the same positions with the library's
// square roots.
void BM_PlainSeparation(benchmark::State& s) {
    FlockScene scene(uint32_t(s.range(0)));
    struct Record {
        vec3 position;
        vec3 sum;
        // Squared distance to the closest other agent; it stays at FLT_MAX for an agent that is
        // alone.
        float nearest;
    };
    std::vector<Record> records;
    std::vector<vec3> out(scene.flock->Agents().Count());
    const float distance = scene.flock->separationDistance;
    for (auto _ : s) {
        // Clearing keeps the capacity, so after the first pass the copying allocates nothing.
        records.clear();
        for (const FlockAgent* agent : scene.flock->Agents())
            records.push_back(Record{agent->position, vec3(), FLT_MAX});
        const float limit = distance * distance;
        // With j always below i, a pair is visited once and both its records are updated: 64
        // agents make 64 * 63 / 2 = 2016 pairs. Testing before the decrement lets the unsigned
        // indices stop at 0 without wrapping into the body.
        for (size_t i = records.size(); i-- > 0;) {
            for (size_t j = i; j-- > 0;) {
                const vec3 d = records[i].position - records[j].position;
                const float m = d.LengthSquared();
                // The floor of 0.001 avoids a division by zero for agents on the same spot, whose
                // push is then zero. It is computed before the range test, so distant pairs pay
                // for the square root too.
                const vec3 unit = d * (1.0f / std::sqrt(std::max(m, 0.001f)));
                if (m < limit) {
                    records[i].sum += unit;
                    records[j].sum -= unit;
                }
                records[i].nearest = std::min(records[i].nearest, m);
                records[j].nearest = std::min(records[j].nearest, m);
            }
        }
        for (size_t i = 0; i < records.size(); ++i) {
            if (!(records[i].nearest < limit)) {
                out[i] = vec3();
                continue;
            }
            const float length2 = records[i].sum.LengthSquared();
            // Neighbours on opposite sides can cancel out; a sum that short is left unscaled, as
            // normalizing it would divide by nearly zero.
            const float n = length2 >= 1e-5f ? 1.0f / std::sqrt(length2) : 1.0f;
            const float r = std::sqrt(records[i].nearest) / distance;
            // The push has full strength at zero distance and fades to none at the separation
            // distance. With a distance of 1.5 and the nearest agent 0.75 away, r is 0.5 and the
            // factor is 1 - 0.25 = 0.75.
            out[i] = records[i].sum * n * (1.0f - std::clamp(r * r, 0.0f, 1.0f));
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainSeparation)->Arg(8)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// Sixteen perches in a ring on the owner's root joint.
const char kBenchPerches[] =
    "{ IndexHashTable = { Perch = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]; };"
    " AttachmentPoints = [<Root, <2, 2, 0>, <0, 0, 0>>, <Root, <1.8, 2, 0.8>, <0, 0, 0>>,"
    " <Root, <1.4, 2, 1.4>, <0, 0, 0>>, <Root, <0.8, 2, 1.8>, <0, 0, 0>>, <Root, <0, 2, 2>, <0, 0, 0>>,"
    " <Root, <-0.8, 2, 1.8>, <0, 0, 0>>, <Root, <-1.4, 2, 1.4>, <0, 0, 0>>, <Root, <-1.8, 2, 0.8>, <0, 0, 0>>,"
    " <Root, <-2, 2, 0>, <0, 0, 0>>, <Root, <-1.8, 2, -0.8>, <0, 0, 0>>, <Root, <-1.4, 2, -1.4>, <0, 0, 0>>,"
    " <Root, <-0.8, 2, -1.8>, <0, 0, 0>>, <Root, <0, 2, -2>, <0, 0, 0>>, <Root, <0.8, 2, -1.8>, <0, 0, 0>>,"
    " <Root, <1.4, 2, -1.4>, <0, 0, 0>>, <Root, <1.8, 2, -0.8>, <0, 0, 0>>]; }";

// Four flying flocks of 64 on still owners, each with 16 perches.
struct FlyingScene : FlockBenchBase {
    FlyingScene() {
        JointTransform root;
        root.SetIdentity();
        // The joint's name must match the one the perch text attaches its points to.
        rig.AddJoint(Name::Intern("Root"), -1, root);
        Rs_Descriptor& type = AttachmentPointTable::StaticRsDescriptor();
        auto* table = static_cast<AttachmentPointTable*>(type.manager->CreateObject(type));
        // The size leaves out the string's closing zero, so that the parser sees only text.
        TextInputDataStream stream(kBenchPerches, sizeof kBenchPerches - 1);
        // The reader wants the address of an untyped object pointer, hence this copy of the
        // table's pointer.
        void* holder = table;
        type.reader(&holder, stream);
        perches = AttachmentPointTableRef(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, table))));
        for (int i = 0; i < 4; ++i) {
            Entity* owner = Owner(vec3(float(i) * 40.0f, 0.0f, 0.0f));
            auto* skeleton = new CoSkeleton();
            owner->AddComponent(skeleton);
            skeleton->AdoptSkeleton(new Skeleton(&rig));
            skeleton->SetAttachmentPointTable(perches);
            auto* flock = new CoFlyingShepherd;
            Configure(*flock, 64);
            flock->randomLandingChancePerTick = CoFlyingShepherd::ChanceFromValue(0.05f);
            flock->randomTakeOffChancePerTick = CoFlyingShepherd::ChanceFromValue(0.02f);
            owner->AddComponent(flock);
            flocks.push_back(flock);
        }
        for (int tick = 0; tick < 16; ++tick)
            Step();
    }
    // The rig is a member of this struct, so it dies before the base destructor destroys the
    // entities. The skeletons built on it are therefore dropped here first, and the agents are
    // killed before that, while their owners' skeletons still exist.
    ~FlyingScene() {
        for (CoFlyingShepherd* flock : flocks)
            flock->KillAllAgents();
        for (CoFlyingShepherd* flock : flocks)
            if (CoSkeleton* skeleton = CoSkeleton::Of(flock->GetEntity()))
                skeleton->AdoptSkeleton(nullptr);
    }
    void Step() {
        for (CoFlyingShepherd* flock : flocks)
            flock->Tick(kStep);
    }
    Rig rig;
    AttachmentPointTableRef perches;
    std::vector<CoFlyingShepherd*> flocks;
};

void BM_FlyingFlocksTick(benchmark::State& s) {
    FlyingScene scene;
    TickTimes times;
    uint32_t perched = 0;
    for (auto _ : s) {
        for (int tick = 0; tick < kTicks; ++tick) {
            const auto start = std::chrono::steady_clock::now();
            scene.Step();
            times.us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    times.Report(s);
    // Counted once after the last tick, outside the timed part: it shows how many agents sat on
    // perches at the end, not an average over the run.
    for (const CoFlyingShepherd* flock : scene.flocks)
        for (const FlockAgent* agent : flock->Agents())
            perched += agent->state == kFAS_Perched ? 1u : 0u;
    s.counters["perched"] = double(perched);
}
BENCHMARK(BM_FlyingFlocksTick)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
