// CoEffect: its attributes, the completion behaviours, hiding, the
// landmark range, following the entity (on the ground), the intensity cap,
// the spline sibling and the game.StartEffect / game.StopEffect functions.
#include "effects/co_effect.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "effect_test_fixture.h"
#include "effects/effect_ground.h"
#include "effects/spline.h"
#include "object/entity/co_transform.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "render/scene/co_fade_out.h"
#include "render/scene/co_render_mesh.h"
#include "support/test_support.h"

namespace Yx {

// A curve holder for the spline sibling.
class TestSplineHolder : public Component, public Spline {
    YX_RTTI_DECLARE(TestSplineHolder)
public:
    // The pointer goes to the holder's own member, so it is good only while the component lives;
    // the test deletes the holder only after removing it from the entity.
    const Segment* SplineSegments(uint32_t& count) const override {
        count = 1;
        return &segment;
    }
    Segment segment{};
};
YX_RTTI_DEFINE(TestSplineHolder, Component)

namespace {

using test::TakeLines;

class CoEffectTest : public test::EffectsTest {
protected:
    void SetUp() override {
        test::EffectsTest::SetUp();
        // Two lengths serve two needs. "Short" ends within a few ticks, so the completion
        // behaviours can be reached, while "Long" at 100 seconds outlasts the handful of ticks the
        // tests make and so cannot end by itself in the middle of a check.
        AddEffects("co_effect.pack", {{"Short", "{ Timeline = [TestEvent { Duration = 0.05; }]; }"},
                                      {"Long", "{ Timeline = [TestEvent { Duration = 100; }]; }"}});
        shortOne = RsRef<Effect>::Resolve("Short");
        longOne = RsRef<Effect>::Resolve("Long");
    }
    // An entity with a transform at position and an effect component.
    CoEffect* Place(const RsRef<Effect>& effect, EffectBehaviors behaviour, const vec3& position = {}) {
        // The counter gives each placed entity its own name (E1, E2 and so on) within one test.
        Entity* entity = MakeEntity(("E" + std::to_string(++made)).c_str());
        auto* transform = new CoTransform;
        entity->AddComponent(transform);
        transform->SetAbsPosition(position);
        auto* component = new CoEffect(1.0f, effect, behaviour);
        entity->AddComponent(component);
        return component;
    }
    // Ticks the Game world's list and the component until the instance ends.
    void PlayOut(CoEffect& component) {
        // Ticks the manager's Game list and not the component, so the ended instance is still
        // waiting for the component to react when this returns. Callers then tick the component
        // themselves to see the completion behaviour. The limit of ten ticks keeps an effect that
        // does not end from hanging the test.
        for (int i = 0; i < 10 && component.Instance().Get() != nullptr; ++i)
            effects->Tick(kDt, WORLD_Game);
    }

    RsRef<Effect> shortOne, longOne;
    int made = 0;
};

TEST_F(CoEffectTest, AttributesInDeclarationOrderWithTheirDefaults) {
    const AttributeList& list = CoEffect::GetAttributeList();
    const char* names[] = {
        "States", "Effect", "Behavior", "Enabled", "VisualType", "EffectDieOutOnDeath", "SetAtTerrainHeight"};
    // The count is asserted before the loop because the loop indexes names by the list's own
    // length, and a longer list would read past the array.
    ASSERT_EQ(list.Count(), std::size(names));
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_STREQ(list[i]->CStr(), names[i]);
    const CoEffect component;
    EXPECT_EQ(component.GetBehaviour(), kEB_RemoveOnComplete);
    EXPECT_TRUE(component.IsEnabled());
    EXPECT_EQ(component.GetVisualType(), 6);
    EXPECT_TRUE(component.DiesOutOnDeath());
    EXPECT_FALSE(component.IsSetAtTerrainHeight());
}

// The instance comes with the transform; once it has ended the behaviour
// decides at the component's next tick.
TEST_F(CoEffectTest, EachBehaviourActsWhenTheEffectCompletes) {
    // One row per behaviour, with what must hold after the component's tick. At most one flag is
    // set in a row, so a behaviour that does more than its share fails too; the last row expects
    // no change at all.
    const struct {
        EffectBehaviors behaviour;
        bool entityGone, componentGone, newInstance;
    } cases[] = {
        {kEB_DestroyOnComplete, true, false, false},
        {kEB_RemoveOnComplete, false, true, false},
        {kEB_LoopOnComplete, false, false, true},
        {kEB_DoNothingOnComplete, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.behaviour));
        CoEffect* component = Place(shortOne, c.behaviour);
        // The entity is fetched while the component is still attached, since a later check has to
        // ask it whether the component has gone.
        Entity* entity = component->GetEntity();
        // Keeps a handle to the first instance. It goes stale when that instance ends, and it is
        // also what the loop case compares with to prove that the new instance is another one.
        const EffectHandle first = component->Instance();
        ASSERT_NE(first.Get(), nullptr);
        PlayOut(*component);
        // The effect must have ended before the component ticks, otherwise the checks below would
        // say nothing about completion.
        ASSERT_EQ(first.Get(), nullptr);
        component->Tick(kDt);
        EXPECT_EQ(entity->IsDestroyed(), c.entityGone);
        EXPECT_EQ(entity->GetComponent<CoEffect>() == nullptr, c.componentGone);
        EXPECT_EQ(component->Instance().Get() != nullptr, c.newInstance);
        if (c.newInstance) {
            EXPECT_FALSE(component->Instance() == first);
        }
        // Doing nothing leaves the component attached and idle, and an explicit StartEffect must
        // still be able to make a new instance from that state.
        if (c.behaviour == kEB_DoNothingOnComplete) {
            EXPECT_TRUE(component->StartEffect());
            EXPECT_NE(component->Instance().Get(), nullptr);
        }
        // The destroy list runs last in each pass because the checks above still read the entity
        // and the component.
        world.ProcessDestroyList();
    }
}

// Without an effect nothing is made, so the first tick applies the
// behaviour at once; a disabled component waits.
TEST_F(CoEffectTest, NoEffectCompletesAtOnceAndDisabledWaits) {
    CoEffect* empty = Place(RsRef<Effect>(), kEB_RemoveOnComplete);
    Entity* entity = empty->GetEntity();
    // Removal needs no PlayOut here: a component with no effect has no instance, and having no
    // instance counts as complete on the first tick.
    empty->Tick(kDt);
    EXPECT_EQ(entity->GetComponent<CoEffect>(), nullptr);

    Entity* later = MakeEntity("Later");
    auto* disabled = new CoEffect(1.0f, shortOne, kEB_RemoveOnComplete);
    // Disabled before it is added, so neither adding the component nor adding the transform after
    // it may make an instance. The order of the two components is the reverse of Place.
    disabled->SetEnabled(false);
    later->AddComponent(disabled);
    later->AddComponent(new CoTransform);
    EXPECT_EQ(disabled->Instance().Get(), nullptr);
    // The missing instance would look like a completed effect, and the behaviour is to remove the
    // component; that it is still there afterwards shows that being disabled is what holds the
    // behaviour back.
    disabled->Tick(kDt);
    EXPECT_EQ(later->GetComponent<CoEffect>(), disabled);
}

TEST_F(CoEffectTest, HideEndsAtOnceAndUnhideStartsANewInstance) {
    CoEffect* component = Place(longOne, kEB_DoNothingOnComplete);
    const EffectHandle first = component->Instance();
    HideMessage hide;
    component->GetEntity()->HandleMessage(hide);
    EXPECT_EQ(first.Get(), nullptr);
    // The count tells an immediate end from a wind-down. A wound-down instance also leaves a stale
    // handle but stays in the count until its list ticks, as the StopEffect test shows with a
    // count of 1.
    EXPECT_EQ(effects->InstanceCount(longOne), 0);  // gone at once
    EXPECT_FALSE(component->IsEnabled());
    UnhideMessage unhide;
    component->GetEntity()->HandleMessage(unhide);
    EXPECT_TRUE(component->IsEnabled());
    EXPECT_NE(component->Instance().Get(), nullptr);
}

TEST_F(CoEffectTest, ALandmarkPassesItsDistanceRangeAndTheColourAndIntensityGoAlong) {
    // Visual type 5 is the landmark case and 6 is the component's default, so the pair shows both
    // the special range and the ordinary one.
    for (int32_t type : {5, 6}) {
        Entity* entity = MakeEntity(type == 5 ? "Landmark" : "Particles");
        entity->AddComponent(new CoTransform);
        auto* component = new CoEffect(1.0f, longOne, kEB_DoNothingOnComplete);
        // The type is set before the component is added, because adding it to an entity that has a
        // transform starts the instance and sends the range at once.
        component->SetVisualType(type);
        TakeLines();
        entity->AddComponent(component);
        // The log fixes the whole order of a start: events start, then attach, then get range,
        // colour and intensity. The leading 0 of each entry is the event's slot in the timeline.
        // Type 5 sends 2500 to 2600, other than the -1 and -1 of type 6.
        EXPECT_EQ(TakeLines(), "start 0;attach 0 to " + std::to_string(entity->Handle()) + " at 0;" +
                                   (type == 5 ? "range 0 2500 2600;" : "range 0 -1 -1;") +
                                   "colour 0 1111;intensity 0 1.00;")
            << type;
    }
}

TEST_F(CoEffectTest, IntensityIsCappedByTheMaximumAndAFadeLowersIt) {
    CoEffect* component = Place(longOne, kEB_DoNothingOnComplete);
    TakeLines();
    // The value sent is the smaller of intensity and maximum, and both are remembered. Starting
    // from intensity 1, a maximum of 0.5 gives 0.50; asking for 2 still gives 0.50; raising the
    // maximum to 1 gives 1.00, since the 2 was kept and is now cut at 1. The cyan tint then sends
    // a colour whose first channel is 0.
    component->SetMaxIntensity(0.5f);
    component->SetIntensity(2.0f);
    component->SetMaxIntensity(1.0f);
    component->SetCyanTint();
    EXPECT_EQ(TakeLines(), "intensity 0 0.50;intensity 0 0.50;intensity 0 1.00;colour 0 0111;");
    // The scene graph's fader reaches the component through its hook.
    const CoFadeOut::EffectIntensityHook fade = CoFadeOut::SetEffectIntensityHook(nullptr);
    CoFadeOut::SetEffectIntensityHook(fade);
    ASSERT_NE(fade, nullptr);
    // The component still asks for intensity 2, so a fade to 0.25 becomes the lower limit and 0.25
    // is what the events get.
    fade(*component->GetEntity(), 0.25f);
    EXPECT_EQ(TakeLines(), "intensity 0 0.25;");
}

// A moving entity's effect follows it, pinned to the ground under it; a
// stationary one is not moved again.
TEST_F(CoEffectTest, FollowsItsEntityOnTheGroundAndLeavesAStillOneAlone) {
    EffectGroundQueries ground;
    // A slope in place of real terrain: the height is half of x, and there is no answer for other
    // worlds or for negative x. The two kinds of answer let the moves below test both the pinned
    // height and the fallback.
    ground.groundHeight = [](int32_t world, const vec3& at, float& height) {
        if (world != int32_t(WORLD_Game) || at.x < 0.0f)
            return false;  // no ground west of 0
        height = 0.5f * at.x;
        return true;
    };
    const EffectGroundQueries previous = SetEffectGroundQueries(ground);
    CoEffect* component = Place(longOne, kEB_DoNothingOnComplete, {4, 10, 0});
    component->SetAtTerrainHeight(true);
    // This tick delivers the transform from the start, so that the count taken next is settled and
    // any later increase could only come from the component.
    effects->Tick(kDt, WORLD_Game);
    const int transforms = test::Log().transforms;
    component->Tick(kDt);
    effects->Tick(kDt, WORLD_Game);
    EXPECT_EQ(test::Log().transforms, transforms);  // stationary
    const struct {
        // At x = 6 the ground is 0.5 * 6 = 3, which replaces the entity's own height of 10. At x =
        // -2 the query finds no ground, so the entity's height of 7 is kept.
        vec3 to;
        float y;
    } moves[] = {{{6, 10, 1}, 3.0f}, {{-2, 7, 0}, 7.0f}};
    for (const auto& move : moves) {
        component->GetEntity()->GetCoTransform()->SetAbsPosition(move.to);
        // Two steps are needed in this order: the component's tick hands the new position to the
        // instance, and the manager's tick passes it on to the events, which is where the log
        // records it.
        component->Tick(kDt);
        effects->Tick(kDt, WORLD_Game);
        EXPECT_EQ(test::Log().lastTransform.position, vec3(move.to.x, move.y, move.to.z));
    }
    // The queries are shared beyond this test, so the previous ones go back in place.
    SetEffectGroundQueries(previous);
}

TEST_F(CoEffectTest, ASplineSiblingReachesTheInstance) {
    CoEffect* component = Place(longOne, kEB_DoNothingOnComplete);
    TakeLines();
    auto* spline = new TestSplineHolder;
    // The spline is sent when the sibling is added and withdrawn when it is removed; no tick is
    // needed for either.
    component->GetEntity()->AddComponent(spline);
    EXPECT_EQ(TakeLines(), "spline 0 set;");
    // Removing a component does not free it, so the test deletes it. The instance is told to
    // forget the spline during the removal, before the holder and its segment go.
    component->GetEntity()->RemoveComponent(spline);
    delete spline;
    EXPECT_EQ(TakeLines(), "spline 0 null;");
}

// Losing the transform or the component winds the instance down (or ends
// it at once without EffectDieOutOnDeath).
TEST_F(CoEffectTest, RemovalEndsTheInstanceAsEffectDieOutOnDeathSays) {
    for (bool dieOut : {true, false}) {
        CoEffect* component = Place(longOne, kEB_DoNothingOnComplete);
        component->SetDieOutOnDeath(dieOut);
        // The count is read afresh in each pass because the first pass leaves its instance winding
        // down. The first pass goes from 1 to 1, and the second from 2 to 1.
        const int32_t live = effects->InstanceCount(longOne);
        TakeLines();
        Entity* entity = component->GetEntity();
        entity->RemoveComponent(component);
        delete component;
        // A wind-down is forwarded to the event as a kill, whereas an immediate end logs nothing;
        // the instance count below tells that silence from nothing having happened.
        EXPECT_EQ(TakeLines(), dieOut ? "kill 0;" : "") << dieOut;
        EXPECT_EQ(effects->InstanceCount(longOne), dieOut ? live : live - 1) << dieOut;
    }
}

class EffectScriptFunctions : public CoEffectTest {
protected:
    void SetUp() override {
        CoEffectTest::SetUp();
        ASSERT_TRUE(m_state.Create());
        L = m_state.L();
        ASSERT_TRUE(OpenGameLibraries(L));
    }
    // Returns "ok" or "error: " and the message. The call is skipped when loading fails, so in
    // both cases the message is on top of the stack. Clearing the stack before and after keeps one
    // script's leftovers from reaching the next.
    std::string Run(const std::string& code) {
        lua_settop(L, 0);
        std::string result = "ok";
        if (LoadScriptBuffer(L, code.c_str(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }
    void Global(const char* name, Entity* entity) {
        LuaPushObject(L, entity);
        lua_setglobal(L, name);
    }

    ScriptState m_state;
    lua_State* L = nullptr;
};

// Stop then start on the same tick: the old instance winds down on its own
// and a new one starts.
TEST_F(EffectScriptFunctions, StopAndStartAnEntitysEffect) {
    CoEffect* component = Place(longOne, kEB_DoNothingOnComplete);
    Global("target", component->GetEntity());
    Global("plain", MakeEntity("Plain"));
    const EffectHandle first = component->Instance();
    EXPECT_EQ(Run("game.StopEffect(target)"), "ok");
    EXPECT_FALSE(component->IsEnabled());
    // The handle goes stale as soon as the effect is stopped, although the instance behind it is
    // still counted until its list ticks.
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(effects->InstanceCount(longOne), 1);  // winding down
    EXPECT_EQ(Run("game.StartEffect(target)"), "ok");
    EXPECT_TRUE(component->IsEnabled());
    EXPECT_NE(component->Instance().Get(), nullptr);
    // The stopped instance, which has had no tick to finish in, and the new one.
    EXPECT_EQ(effects->InstanceCount(longOne), 2);
    // Another count, or an entity without the component: nothing.
    EXPECT_EQ(Run("game.StopEffect(target, 1) game.StopEffect() game.StopEffect(plain)"), "ok");
    EXPECT_TRUE(component->IsEnabled());
    // A value that does not lead to an entity is an error, unlike an entity that merely has no
    // effect.
    EXPECT_EQ(Run("game.StartEffect(42)").substr(0, 6), "error:");
    EXPECT_EQ(Run("game.StopEffect('NoSuchEntity')").substr(0, 6), "error:");
}

}  // namespace
}  // namespace Yx
