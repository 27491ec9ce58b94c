// game.SetNavigationGoal and game.ClearNavigationGoal on the current game's
// route guide: three finite numbers or nothing happens.
#include <gtest/gtest.h>

#include <memory>

#include "navigation/navigation_system.h"
#include "object/script/script_test_support.h"
#include "world/level_rules.h"

namespace Yx {
namespace route_guide_scripts_test {
namespace {

// Installs level rules whose guide each test can supply, over a graph of one straight segment, 100
// units along x.
class RouteGuideScripts : public test::ScriptFixtureOn<> {
protected:
    class Rules final : public LevelRules {
    public:
        NavigationSystem* GetNavigationSystem() const override { return guide; }
        // Null at first, so a test can run a script with rules installed but no guide.
        NavigationSystem* guide = nullptr;
    };
    void SetUp() override {
        test::ScriptFixtureOn<>::SetUp();
        Array<NavSystemNode> polyline;
        for (float x : {0.0f, 100.0f}) {
            NavSystemNode node;
            node.position = vec3(x, 0, 0);
            node.direction = vec3(1, 0, 0);
            // The distance to the next node; the last node has none.
            node.length = x == 0.0f ? 100.0f : 0.0f;
            polyline.PushBack(node);
        }
        graph.segments.PushBack(polyline);
        graph.maxSegmentLength = 2;
        guide = std::make_unique<NavigationSystem>(&graph);
        m_previous = SetLevelRules(&rules);
    }
    void TearDown() override {
        // The rules are a member of this fixture, so the previous ones must be back before it is
        // destroyed.
        SetLevelRules(m_previous);
        test::ScriptFixtureOn<>::TearDown();
    }
    // The guide holds a pointer to the graph; declared first, the graph is destroyed after it.
    NavigationSystemGraph graph;
    std::unique_ptr<NavigationSystem> guide;
    Rules rules;

private:
    LevelRules* m_previous = nullptr;
};

TEST_F(RouteGuideScripts, GoalsFromScripts) {
    ExpectResults({{"game.SetNavigationGoal(10, 0, 0)", ""}});
    EXPECT_FALSE(guide->HasGoal());  // no current game's guide
    rules.guide = guide.get();
    // Too few, too many, NaN, a number too large for a float, and a string: each leaves the guide
    // without a goal.
    ExpectResults({
        {"game.SetNavigationGoal(10, 0)", ""},
        {"game.SetNavigationGoal(10, 0, 0, 1)", ""},
        {"game.SetNavigationGoal(0/0, 0, 0)", ""},
        {"game.SetNavigationGoal(1e300, 0, 0)", ""},
        {"game.SetNavigationGoal('x', 0, 0)", ""},
    });
    EXPECT_FALSE(guide->HasGoal());
    ExpectResults({{"game.SetNavigationGoal(10, 0, 0)", ""}});
    EXPECT_TRUE(guide->HasGoal());
    EXPECT_EQ(guide->GoalSegment(), 0);
    // Unlike SetNavigationGoal, clearing still works with an extra argument.
    ExpectResults({{"game.ClearNavigationGoal('extra')", ""}});
    EXPECT_FALSE(guide->HasGoal());
}

}  // namespace
}  // namespace route_guide_scripts_test
}  // namespace Yx
