#include "sim/lockstep/sync_checksums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/random_generator.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"
#include "sim/sim_world.h"

namespace Yx {

class SyncLoose : public Component {
    YX_RTTI_DECLARE(SyncLoose)
};
class SyncIdle : public State {
    YX_RTTI_DECLARE(SyncIdle)
};
class SyncWalk : public Action {
    YX_RTTI_DECLARE(SyncWalk)
public:
    void Run() { SetStatus(InProgress); }
};
YX_RTTI_DEFINE(SyncLoose, Component)
YX_RTTI_DEFINE(SyncIdle, State)
YX_RTTI_DEFINE(SyncWalk, Action)

namespace {

struct World {
    // Not the Game world: its handle table would carry this entity into later
    // tests' trace lines.
    World() : world(WORLD_Debug), domain(Name::Intern("SyncDomain")) {
        world.Init();
        entity = Entity::Create(Name::Intern("Hero"), &world, &domain);
        loose = new SyncLoose;
        entity->AddComponent(loose);
        entity->AddComponent(new CoTransform);
    }
    ~World() { entity->Destroy(), world.ProcessDestroyList(); }

    SimWorld world;
    Domain domain;
    Entity* entity;
    SyncLoose* loose;
};

TEST(SyncChecksums, DescriptionNamesTypeStateAndRunningAction) {
    World w;
    EXPECT_EQ(std::string(SyncComponentDescription(*w.loose).CStr()), "SyncLoose");
    StateMachine& machine = w.loose->GetOrCreateStateMachine();
    State* idle = machine.AddState(SyncIdle::StaticType());
    ASSERT_NE(idle, nullptr);
    machine.SwitchTo(idle);
    EXPECT_EQ(std::string(SyncComponentDescription(*w.loose).CStr()), "SyncLoose\n\t\tSyncIdle");
    auto* walk = new SyncWalk;
    machine.GetRootAction().AddChild(walk);
    // Not yet running: left out.
    EXPECT_EQ(std::string(SyncComponentDescription(*w.loose).CStr()), "SyncLoose\n\t\tSyncIdle");
    walk->Run();
    const std::string text = "SyncLoose\n\t\tSyncIdle\n\t\t\tSyncWalk";
    EXPECT_EQ(std::string(SyncComponentDescription(*w.loose).CStr()), text);
    EXPECT_EQ(SyncComponentHash(*w.loose), HashString(text.c_str(), 1));
}

TEST(SyncChecksums, TickListHoldsEachPartOfTheWorld) {
    World w;
    SimWorld& world = w.world;
    const uint32_t lists = world.ListCount();
    Array<uint32_t> list(kMEMTAG_Network);
    BuildTickChecksumList(world, 77, 0xABCD, list);
    ASSERT_EQ(list.Count(), lists + 6);
    ASSERT_EQ(TickChecksumListLength(world), lists + 6);
    EXPECT_EQ(list[0], 77u);
    // Components without a tick list: the text hash of the descriptions,
    // started from their count.
    ASSERT_EQ(world.UncachedComponents().Count(), 1u);
    EXPECT_EQ(list[lists + 1], HashString("SyncLoose", 1));
    // An empty list hashes from 0.
    uint32_t empty = 0;
    for (uint32_t i = 0; i < lists; ++i)
        empty += world.TypeList(i).IsEmpty() && list[i + 1] == HashString("", 0) ? 1 : 0;
    EXPECT_EQ(empty, lists - 1);  // all but the transforms
    const uint32_t noPhysics[4] = {0, 0, 0, 0};
    EXPECT_EQ(list[lists + 2], HashBlock(1, noPhysics, sizeof noPhysics));
    const double time = world.ElapsedTime();
    EXPECT_EQ(list[lists + 3], HashBlock(1, &time, sizeof time));
    EXPECT_EQ(list[lists + 4], world.Random().Peek());
    EXPECT_EQ(list[lists + 5], 0xABCDu);

    // Details: a list's count and per-component hashes, the physics words,
    // nothing for the other entries.
    Array<uint32_t> details(kMEMTAG_Network);
    AppendChecksumDetails(world, lists + 1, details);
    ASSERT_EQ(details.Count(), 2u);
    EXPECT_EQ(details[1], SyncComponentHash(*w.loose));
    details.Clear();
    AppendChecksumDetails(world, lists + 2, details);
    EXPECT_EQ(details.Count(), 4u);
    details.Clear();
    for (uint32_t index : {0u, lists + 3, lists + 4, lists + 5})
        AppendChecksumDetails(world, index, details);
    EXPECT_TRUE(details.IsEmpty());

    // A state change moves that list's entry alone.
    StateMachine& machine = w.loose->GetOrCreateStateMachine();
    machine.SwitchTo(machine.AddState(SyncIdle::StaticType()));
    Array<uint32_t> after(kMEMTAG_Network);
    BuildTickChecksumList(world, 77, 0xABCD, after);
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list[i] != after[i], i == lists + 1) << i;
}

// A world of n entities, each with a transform at its own position and a
// component of no tick list, built after blocks of sizes that put them at
// other addresses.
struct Crowd {
    explicit Crowd(int n, size_t padding)
        : world(std::make_unique<SimWorld>(WORLD_Debug)), domain(std::make_unique<Domain>(Name::Intern("SyncCrowd"))) {
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Debug));
        world->Init();
        for (int i = 0; i < n; ++i) {
            pads.push_back(std::make_unique<char[]>(padding * size_t(i % 5 + 1)));
            Entity* entity =
                Entity::Create(Name::Intern(("Crowd" + std::to_string(i)).c_str()), world.get(), domain.get());
            auto* transform = new CoTransform;
            entity->AddComponent(transform);
            entity->AddComponent(new SyncLoose);
            transform->SetRelPosition(vec3(float(i), 1.5f, -float(i)));
            entities.push_back(entity);
        }
    }
    // Both ends leave the handle table as a fresh process has it, as the
    // game does between games.
    ~Crowd() {
        for (Entity* entity : entities)
            entity->Destroy();
        world->ProcessDestroyList();
        domain.reset();
        world.reset();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Debug));
    }
    uint32_t Checksum() { return TickStateChecksum(*world, 0x1234); }

    std::unique_ptr<SimWorld> world;
    std::unique_ptr<Domain> domain;
    std::vector<Entity*> entities;
    std::vector<std::unique_ptr<char[]>> pads;
};

// The tick's state checksum sees every entity of the world: a transform one
// bit away, a component's state, the generators and the time; addresses
// never enter it.
TEST(SyncChecksums, TheStateChecksumSeesEveryEntityAndNoAddress) {
    uint32_t first = 0;
    {
        Crowd crowd(40, 24);
        first = crowd.Checksum();
        EXPECT_EQ(crowd.Checksum(), first);
        CoTransform* transform = crowd.entities[17]->GetCoTransform();
        const vec3 at = transform->GetRelTransform().position;
        transform->SetRelPosition(vec3(std::nextafter(at.x, 100.0f), at.y, at.z));
        EXPECT_NE(crowd.Checksum(), first);
        transform->SetRelPosition(at);
        EXPECT_EQ(crowd.Checksum(), first);

        auto* loose = static_cast<SyncLoose*>(crowd.entities[3]->GetComponent(SyncLoose::StaticType()));
        StateMachine& machine = loose->GetOrCreateStateMachine();
        machine.SwitchTo(machine.AddState(SyncIdle::StaticType()));
        const uint32_t idle = crowd.Checksum();
        EXPECT_NE(idle, first);

        EXPECT_NE(TickStateChecksum(*crowd.world, 0x1235), idle);
        crowd.world->Random().Next();
        EXPECT_NE(crowd.Checksum(), idle);
    }
    Crowd other(40, 1000);
    EXPECT_EQ(other.Checksum(), first);
}

}  // namespace
}  // namespace Yx
