/*
 * Checks how a world sorts components into lists by type, and which trace lines it writes while
 * doing so. A component goes to the list of its nearest registered base type, or to the uncached
 * list if it has none. Two small types made here cover both cases: one derives from a listed type,
 * the other does not. The trace tests install a sink that collects lines for as long as it lives,
 * so it is declared before the worlds that write to it.
 */
#include "sim/sim_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "object/script/co_script.h"

namespace Yx {

// A camera-like transform, and a component with no tick list.
class SimTestCamera : public CoTransform {
    YX_RTTI_DECLARE(SimTestCamera)
};
class SimTestLoose : public Component {
    YX_RTTI_DECLARE(SimTestLoose)
};
YX_RTTI_DEFINE(SimTestCamera, CoTransform)
YX_RTTI_DEFINE(SimTestLoose, Component)

namespace {

// Compares text, not pointers, and answers -1 for an unknown name, the same value the world gives
// for a type without a list.
int32_t ListIndexOf(const char* name) {
    for (uint32_t i = 0; i < SimWorld::kListTypeCount; ++i)
        if (std::string(SimWorld::kListTypeNames[i]) == name)
            return int32_t(i);
    return -1;
}

class Lines : public SyncTraceSink {
public:
    // The sink is global. The constructor installs this object and the destructor clears it, so
    // two of these must not overlap.
    Lines() { SetSyncTraceSink(this); }
    ~Lines() override { SetSyncTraceSink(nullptr); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;
};

TEST(SimWorld, FindComponentListIndexTakesTheNearestRegisteredType) {
    SimWorld world(WORLD_Game);
    world.Init();
    ASSERT_EQ(world.ListCount(), SimWorld::kListTypeCount);
    const struct {
        const RTTIType& type;
        int32_t index;
    } cases[] = {
        {CoTransform::StaticType(), ListIndexOf("CoTransform")},
        {SimTestCamera::StaticType(), ListIndexOf("CoTransform")},  // derives from it
        {CoScript::StaticType(), ListIndexOf("CoScript")},
        {SimTestLoose::StaticType(), -1},
        {Component::StaticType(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.CStr());
        EXPECT_EQ(world.FindComponentListIndex(c.type), c.index);
    }
    EXPECT_EQ(world.ListType(uint32_t(ListIndexOf("CoTransform"))), &CoTransform::StaticType());
}

TEST(SimWorld, ComponentsJoinAndLeaveTheirListsWithTraceLines) {
    Lines trace;
    SimWorld world(WORLD_Game);
    world.Init();
    Domain domain(Name::Intern("SimDomain"));
    const uint32_t transforms = uint32_t(ListIndexOf("CoTransform"));
    Entity* a = Entity::Create(Name::Intern("A"), &world, &domain);
    Entity* b = Entity::Create(Name::Intern("B"), &world, &domain);
    CoTransform* ta = new CoTransform;
    SimTestCamera* tb = new SimTestCamera;
    SimTestLoose* loose = new SimTestLoose;
    a->AddComponent(ta);
    b->AddComponent(tb);
    b->AddComponent(loose);
    ASSERT_EQ(world.TypeList(transforms).Count(), 2u);
    // SimTestLoose has no listed base and lands here, while the camera joined the CoTransform
    // list.
    EXPECT_EQ(world.UncachedComponents().Count(), 1u);
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), "Component Added B SimTestCamera \n"), 1);

    a->RemoveComponentsFromWorld();  // hibernating: the lists only
    EXPECT_EQ(world.TypeList(transforms).Count(), 1u);
    // The list held ta and tb. Removing ta moves tb from index 1 to 0, so the order within a list
    // is not kept across removals.
    EXPECT_EQ(world.TypeList(transforms)[0], tb);  // the last moved in
    // A repeated removal changes nothing: after the one add that follows, the count is 2 again.
    a->RemoveComponentsFromWorld();
    a->AddComponentsToWorld();
    EXPECT_EQ(world.TypeList(transforms).Count(), 2u);

    b->Destroy();
    world.ProcessDestroyList();
    EXPECT_EQ(world.TypeList(transforms).Count(), 1u);
    EXPECT_EQ(world.UncachedComponents().Count(), 0u);
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), "Component Removed B SimTestLoose \n"), 1);
    a->Destroy();
}

TEST(SimWorld, OnlyTheGameWorldWritesLines) {
    Lines trace;
    // The other worlds go through the same steps, so a line from any of them would push the total
    // above the four of the Game world.
    for (uint32_t index = 0; index < kSimWorldCount; ++index) {
        SimWorld world(index);
        world.Init();
        Entity* entity = Entity::Create(Name::Intern("E"), &world, nullptr);
        entity->AddComponent(new CoTransform);
        entity->Destroy();
    }
    // Entity::Create, Component Added, Entity Destroyed, Component Removed.
    EXPECT_EQ(trace.lines.size(), 4u);
    SimWorld suppressed(WORLD_Game);
    // Suppression has to be set before the entity is created, since creation already writes a
    // line.
    suppressed.SetSyncTraceSuppressed(true);
    Entity::Create(Name::Intern("Quiet"), &suppressed, nullptr)->Destroy();
    EXPECT_EQ(trace.lines.size(), 4u);
}

}  // namespace
}  // namespace Yx
