#include "navigation/co_nav_waypoint.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/quat.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_parser.h"
#include "object/reflection/rtti_type.h"
#include "sim/oxil_sim_world.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// Entities made from a prototype that adds a waypoint join their world's
// waypoint list and no other list because of it; leaving the world leaves
// the list.
template <class World>
void CheckWaypointLists() {
    World world(WORLD_LocalGame);
    world.Init();
    Domain domain(Name::Intern("WaypointDomain"));
    const char text[] = "Prototype { Name = PlacedWaypoint; Components = [CoNavWaypoint {}]; }";
    PrototypeRef prototype = CompilePrototypeText(text, std::strlen(text));
    ASSERT_TRUE(prototype);

    const int32_t waypoints = world.FindComponentListIndex(CoNavWaypoint::StaticType());
    ASSERT_GE(waypoints, 0);
    EXPECT_STREQ(world.ListType(uint32_t(waypoints))->GetName().CStr(), "CoNavWaypoint");
    uint32_t before = 0;
    for (uint32_t i = 0; i < world.ListCount(); ++i)
        before += world.TypeList(i).Count();

    Entity* entity = Prototype::CreateEntity(vec3(), prototype.Get(), &domain, 1, quat::Identity(), &world);
    ASSERT_NE(entity, nullptr);
    const Array<Component*>& list = world.TypeList(uint32_t(waypoints));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0]->GetEntity(), entity);
    EXPECT_EQ(&list[0]->GetType(), &CoNavWaypoint::StaticType());
    uint32_t after = 0;
    for (uint32_t i = 0; i < world.ListCount(); ++i)
        after += world.TypeList(i).Count();
    // The entity's transform joins its own list; the waypoint adds one more.
    const uint32_t transforms = world.TypeList("CoTransform").Count();
    EXPECT_EQ(after - before, 1u + transforms);

    entity->Destroy();
    world.ProcessDestroyList();
    EXPECT_EQ(world.TypeList(uint32_t(waypoints)).Count(), 0u);
    world.Shutdown();
}

TEST(CoNavWaypoint, JoinsTheWaypointListOfTheEngineWorld) { CheckWaypointLists<SimWorld>(); }

TEST(CoNavWaypoint, JoinsTheWaypointListOfTheGameWorld) { CheckWaypointLists<OxilSimWorld>(); }

}  // namespace
}  // namespace Yx
