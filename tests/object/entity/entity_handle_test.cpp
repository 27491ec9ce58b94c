#include "object/entity/entity_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "object/entity/entity_ref.h"
#include "object/entity/entity_test_util.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::TestWorld;

TEST(EntityHandle, LifeCycle) {
    TestWorld w;
    const uint32_t usedBefore = EntityHandleTable::UsedCount(WORLD_Game);
    Entity* entity = w.Make("Crate");
    const EntityHandle h = entity->Handle();
    EntityRef a;
    EntityRef b;
    EntityHandle uncounted = h;
    Entity* reused = nullptr;

    struct Step {
        const char* what;
        std::function<void()> act;
        int32_t refs;  // of h; -1 once the slot is freed
        bool live;
    };
    const Step steps[] = {
        {"created: the entity's own reference and its domain's", [] {}, 2, true},
        {"a counted reference", [&] { a.Set(entity); }, 3, true},
        {"a copy adds one", [&] { b = a; }, 4, true},
        {"assigning a handle over itself keeps the count", [&] { EntityRef::Assign(h, h); }, 4, true},
        {"Destroy only queues", [&] { entity->Destroy(); }, 4, true},
        {"the end of the tick empties the slot", [&] { w.world.ProcessDestroyList(); }, 2, false},
        {"a stale Resolve releases the handle and sets it to -1",
         [&] {
             EXPECT_EQ(a.Get(), nullptr);
             EXPECT_EQ(a.Handle(), kNoEntity);
         },
         1, false},
        {"the last release frees the slot", [&] { b.Reset(); }, -1, false},
        {"the slot comes back with a new generation",
         [&] {
             reused = w.Make("Barrel");
             EXPECT_EQ(EntityHandleTable::IndexOf(reused->Handle()), EntityHandleTable::IndexOf(h));
             EXPECT_NE(reused->Handle(), h);
         },
         -1, false},
        {"an uncounted old copy resolves to null and releases nothing",
         [&] {
             EXPECT_EQ(EntityRef::Resolve(&uncounted), nullptr);
             EXPECT_EQ(uncounted, kNoEntity);
             EXPECT_EQ(EntityHandleTable::RefCount(reused->Handle()), 2);
         },
         -1, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(EntityHandleTable::RefCount(h), step.refs);
        EXPECT_EQ(EntityRef::IsValid(h), step.live);
    }
    reused->Destroy();
    w.world.ProcessDestroyList();
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), usedBefore);
}

TEST(EntityHandle, NoneAndMalformedHandles) {
    EntityHandle none = kNoEntity;
    EXPECT_EQ(EntityRef::Resolve(&none), nullptr);
    EXPECT_FALSE(EntityRef::IsValid(kNoEntity));
    EntityRef::Assign(kNoEntity, kNoEntity);  // nothing happens
    EntityRef::Release(&none);
    EXPECT_EQ(none, kNoEntity);
    for (EntityHandle bad : {EntityHandleTable::Make(5, 0, 0), EntityHandleTable::Make(0, 200000, 0)}) {
        EntityHandle copy = bad;
        EXPECT_EQ(EntityRef::Resolve(&copy), nullptr);
        EXPECT_EQ(copy, kNoEntity);
        EXPECT_FALSE(EntityHandleTable::AddRef(bad));
        EntityHandleTable::Release(bad);  // ignored
    }
}

TEST(EntityHandle, TableFollowsTheWorldIndex) {
    for (uint32_t index : {uint32_t(WORLD_Game), uint32_t(WORLD_LocalGame), 4u}) {
        TestWorld w(index);
        Entity* entity = w.Make("Probe");
        EXPECT_EQ(EntityHandleTable::TableOf(entity->Handle()), index);
        EXPECT_EQ(EntityHandleTable::SlotName(entity->Handle()), Name::Intern("Probe"));
    }
    Entity* loose = Entity::Create(Name::Intern("Loose"), nullptr, nullptr);
    EXPECT_EQ(EntityHandleTable::TableOf(loose->Handle()), 0u);
    delete loose;
}

TEST(EntityHandle, TablesGrowByBlocksUpToTheLimit) {
    test::TraceCapture capture;
    Entity stand;
    const uint32_t table = 3;
    std::vector<EntityHandle> handles;
    std::set<EntityHandle> distinct;
    for (EntityHandle h; (h = EntityHandleTable::Allocate(table, &stand, Name())) != kNoEntity;) {
        handles.push_back(h);
        distinct.insert(h);
        if (handles.size() == EntityHandleTable::kSlotsPerBlock + 1) {
            EXPECT_EQ(EntityHandleTable::SlotCount(table), 2 * EntityHandleTable::kSlotsPerBlock);
        }
    }
    EXPECT_EQ(handles.size(), EntityHandleTable::kMaxSlots);
    EXPECT_EQ(distinct.size(), handles.size());
    EXPECT_EQ(capture.ErrorCount(), 1);
    for (EntityHandle h : handles)
        EntityHandleTable::Release(h);
    EXPECT_EQ(EntityHandleTable::UsedCount(table), 0u);
    // The first slot freed last is handed out first again.
    EXPECT_EQ(EntityHandleTable::IndexOf(EntityHandleTable::Allocate(table, &stand, Name())),
              EntityHandleTable::IndexOf(handles.back()));
    EntityHandleTable::ReleaseAll();
    EXPECT_EQ(EntityHandleTable::SlotCount(table), 0u);
    EXPECT_EQ(EntityHandleTable::RefCount(handles.back()), -1);
}

TEST(EntityHandle, HandleArraysCountTheirHandles) {
    TestWorld w;
    Entity* e[3] = {w.Make("E0"), w.Make("E1"), w.Make("E2")};
    EntityHandleArray array;
    for (Entity* entity : e)
        array.PushBack(entity);
    EXPECT_EQ(EntityHandleTable::RefCount(e[0]->Handle()), 3);
    array.RemoveAtSwap(0);
    EXPECT_EQ(EntityHandleTable::RefCount(e[0]->Handle()), 2);
    ASSERT_EQ(array.Count(), 2u);
    EXPECT_EQ(array[0], e[2]->Handle());  // the last moved into the hole
    const EntityHandle dead = e[1]->Handle();
    e[1]->Destroy();
    w.world.ProcessDestroyList();
    EXPECT_EQ(array.Resolve(1), nullptr);
    EXPECT_EQ(array[1], kNoEntity);
    EXPECT_EQ(EntityHandleTable::RefCount(dead), -1);
    array.Clear();
    EXPECT_EQ(EntityHandleTable::RefCount(e[2]->Handle()), 2);
}

TEST(EntityHandle, SetEntityAndGetHandleMoveReferences) {
    TestWorld w;
    Entity* first = w.Make("First");
    Entity* second = w.Make("Second");
    EntityHandle cell = kNoEntity;
    EntityRef::SetEntity(&cell, first);
    EXPECT_EQ(EntityHandleTable::RefCount(first->Handle()), 3);
    Entity::GetHandle(second, &cell);
    EXPECT_EQ(cell, second->Handle());
    EXPECT_EQ(EntityHandleTable::RefCount(first->Handle()), 2);
    EXPECT_EQ(EntityHandleTable::RefCount(second->Handle()), 3);
    Entity::GetHandle(nullptr, &cell);
    EXPECT_EQ(cell, kNoEntity);
    EXPECT_EQ(EntityHandleTable::RefCount(second->Handle()), 2);
}

TEST(EntityHandleConcurrency, ReferencesCountedFromManyThreads) {
    TestWorld w;
    Entity* entity = w.Make("Shared");
    const EntityHandle h = entity->Handle();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([h] {
            for (int i = 0; i < 5000; ++i) {
                EntityRef ref = EntityRef::FromHandle(h);
                EntityRef copy = ref;
                EXPECT_EQ(copy.Peek() != nullptr, true);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(EntityHandleTable::RefCount(h), 2);
}

}  // namespace
}  // namespace Yx
