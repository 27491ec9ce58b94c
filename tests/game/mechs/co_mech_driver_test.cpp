#include "game/mechs/co_mech_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "core/random_generator.h"
#include "game/mechs/co_ambient_animator.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/mechs_seams.h"
#include "game/rules/player_mech_seams.h"
#include "game/mechs/test_mech_fixture.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {
namespace {

using Choice = Tuple<MaterialRef, float>;

constexpr float kStep = 1.0f / 30.0f;

size_t Count(const std::vector<std::string>& lines, const char* word) {
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(word) != std::string::npos ? 1 : 0;
    return n;
}

class CoMechDriverTest : public test::MechFixture {
protected:
    void SetUp() override {
        MechFixture::SetUp();
        (void)CoMechDriver::StaticType();
        AddRecords({
            {"Items/Head1.MItem", "Head { LootID = 101; SubClass = kMISC_Head; Joint = Root; Type = kHDT_Pilot1; }"},
            {"Items/Head2.MItem", "Head { LootID = 102; SubClass = kMISC_Head; Joint = Root; Type = kHDT_Pilot2; }"},
            {"Items/Cap.MItem",
             "Hat { LootID = 103; Joint = Root; Skinned = false; SaluteAnim = \"Anims/Salute\"; "
             "AltSaluteAnim = \"Anims/Wave\"; }"},
            {"Items/Helmet.MItem", "Hat { LootID = 107; Joint = Root; Skinned = true; }"},
            {"Items/Jacket.MItem", "Jacket { LootID = 104; Joint = Root; }"},
            {"Items/Pants.MItem", "Pants { LootID = 105; Joint = Root; }"},
            {"Items/Scarf.MItem", "Accessory { LootID = 106; Joint = Root; }"},
        });
        AddRecords({{"Pilots/Full.Drivr",
                     "DriverOutfit { HeadID = 101; HatID = 103; JacketID = 104; PantsID = 105; AccessoryID = 106; }"},
                    // The hat and jacket ids name none; the accessory id names
                    // a gun, an item of another kind.
                    {"Pilots/Bare.Drivr",
                     "DriverOutfit { HeadID = 102; HatID = -1; JacketID = -1; PantsID = 105; AccessoryID = 10; }"},
                    {"Pilots/Helmet.Drivr", "DriverOutfit { HeadID = 101; HatID = 107; JacketID = 104; }"}},
                   DriverOutfit::StaticRsDescriptor());
        // The jacket gets a mesh, so that the skin tint has one to paint.
        FindMechItemAs<Jacket>(104)->meshSet = MeshSetRef(RsRefFromRow(9000));
        // A clip of each length: 1 s with a loop section 0.2-0.6 s, and a
        // clip without one.
        m_looped = AddClip(1.0f, true);
        m_plain = AddClip(0.5f, false);
    }

    RsRef<AnimResource> AddClip(float seconds, bool loopSection) {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(seconds);
        if (loopSection)
            clip->AddLoopWindow(0.2f, 0.6f);
        RsRef<AnimResource> ref(AddRow(AnimResource::StaticRsDescriptor(), clip));
        ref.AddRef();
        return ref;
    }

    static MaterialWeightTable SkinMap(uint32_t replacement) {
        MaterialWeightTable table;
        Array<Choice> choices;
        choices.PushBack(Choice(Material(50), 0.0f));
        choices[0] = Choice(Material(replacement), 1.0f);
        table.Insert(Material(50), choices);
        return table;
    }

    // A pilot figure with a skeleton, dressed from outfit (none: undressed),
    // every clip slot filled (kMDA_FireGun and kMDA_Reload looped).
    CoMechDriver& MakePilot(const char* outfit, Entity* entity = nullptr) {
        if (entity == nullptr)
            entity = Make("Pilot");
        EXPECT_TRUE(entity->AddComponent(new test::RiggedSkeleton()));
        auto* driver = new CoMechDriver();
        if (outfit != nullptr)
            driver->outfit = RsRef<DriverOutfit>::Resolve(outfit);
        driver->lightSkinMaterialMap = SkinMap(51);
        driver->darkSkinMaterialMap = SkinMap(52);
        for (int32_t kind = kMDA_Breathe; kind < kMDA_Num; ++kind)
            driver->clips[kind] = m_plain;
        driver->clips[kMDA_FireGun] = m_looped;
        driver->clips[kMDA_Reload] = m_looped;
        driver->clips[kMDA_Breathe] = m_looped;
        EXPECT_TRUE(entity->AddComponent(driver));
        return *driver;
    }

    static BlendStack& Stack(const CoMechDriver& driver) { return *driver.RootStack(); }
    // The live (not fading) clip nodes on layer.
    static std::vector<BlendNode_Control*> Nodes(const CoMechDriver& driver, int32_t layer, bool fading = false) {
        std::vector<BlendNode_Control*> out;
        const BlendLayer* entries = driver.RootStack()->GetLayer(layer);
        if (entries != nullptr)
            for (const BlendLayer::Entry& entry : entries->Entries())
                if (entry.node != nullptr && (fading || entry.fadingOut == 0))
                    out.push_back(static_cast<BlendNode_Control*>(entry.node));
        return out;
    }
    static const char* StateName(const CoMechDriver& driver) {
        const State* state = driver.GetStateMachine()->GetCurrentState();
        return state != nullptr ? state->GetType().GetName().CStr() : "";
    }
    // The simulation's order within one tick: the state machine, then the
    // skeleton's stack.
    static void Step(CoMechDriver& driver, uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; ++i) {
            driver.GetStateMachine()->Tick(kStep);
            driver.RootStack()->RunStep(kStep);
            driver.RootStack()->NotifyCompleted();
        }
    }
    static Entity* Part(const CoMechDriver& driver, const char* name) {
        return CoInventory::Of(driver.GetEntity())->GetAccessoryByName(Name::Intern(name));
    }
    static MaterialRef Tint(const CoMechDriver& driver) {
        const Entity* jacket = Part(driver, "Jacket");
        const CoRenderMesh* mesh = jacket != nullptr ? CoRenderMesh::Of(jacket) : nullptr;
        if (mesh == nullptr || mesh->GetMeshInstance().GetMaterialRemaps().IsEmpty())
            return MaterialRef();
        return mesh->GetMeshInstance().GetMaterialRemaps()[0].replacement;
    }

    RsRef<AnimResource> m_looped;
    RsRef<AnimResource> m_plain;
};

TEST_F(CoMechDriverTest, ReflectsItsAttributesAndKinds) {
    const AttributeList& list = CoMechDriver::GetAttributeList();
    for (const char* name : {"Outfit", "SuggestRandomPercent", "LightSkinMaterialMap", "DarkSkinMaterialMap",
                             "DownedBreatheAnim", "FireGunAnim", "VictoryAnim"})
        EXPECT_NE(list.FindByName(name), nullptr) << name;
    EXPECT_STREQ(list.FindByName("SuggestRandomPercent")->Description().CStr(),
                 "Value in range [0, 1] denoting percent chance a suggested animation will fire.");
    // A clip attribute reaches its slot of the table.
    CoMechDriver driver;
    list.FindByName("GetUpAnim")->SetValue(&driver, &m_looped);
    EXPECT_EQ(driver.clips[kMDA_GetUp], m_looped);
    EXPECT_FALSE(driver.clips[kMDA_BreakDown].IsValid());
}

// The sample-sized outfit dresses all five parts as named accessories; the
// hat is skinned only when its item says so; the trace line is the Game
// world's.
TEST_F(CoMechDriverTest, DressesFromTheDefaultOutfit) {
    test::TraceLines trace;
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    for (const char* part : {"Head", "Hat", "Jacket", "Pants", "Accessory"})
        EXPECT_NE(Part(driver, part), nullptr) << part;
    EXPECT_EQ(CoInventory::Of(driver.GetEntity())->AccessoryCount(), 5u);
    EXPECT_EQ(CoSkeleton::Of(Part(driver, "Hat")), nullptr);
    EXPECT_NE(CoSkeleton::Of(Part(driver, "Head")), nullptr);
    EXPECT_EQ(trace.With("CoMech::_BuildDriver()").size(), 1u);
    EXPECT_STREQ(StateName(driver), "CoMechDriver::Idle");
    EXPECT_EQ(driver.GetHeadType(), kHDT_Pilot1);

    CoMechDriver& helmeted = MakePilot("Pilots/Helmet.Drivr");
    EXPECT_NE(CoSkeleton::Of(Part(helmeted, "Hat")), nullptr);
}

// Hat -1 removes the hat and its reference; jacket -1 keeps the jacket;
// pants refit; an id of another kind fits nothing and is not reported; the dark head darkens
// the jacket's skin. GetOutfit leaves the ids of unresolved parts alone.
TEST_F(CoMechDriverTest, ChangesOutfitsPartByPart) {
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    EXPECT_EQ(Tint(driver), Material(51));
    Entity* jacket = Part(driver, "Jacket");

    driver.SetOutfit(RsRef<DriverOutfit>::Resolve("Pilots/Bare.Drivr").Get());
    EXPECT_EQ(Part(driver, "Hat"), nullptr);
    EXPECT_FALSE(driver.HatRef().IsValid());
    EXPECT_EQ(Part(driver, "Jacket"), jacket);
    EXPECT_EQ(Part(driver, "Accessory"), nullptr);
    EXPECT_NE(Part(driver, "Pants"), nullptr);
    EXPECT_EQ(driver.GetHeadType(), kHDT_Pilot2);
    EXPECT_EQ(Tint(driver), Material(52));

    DriverOutfit out;
    out.hatID = 77;
    out.jacketID = 79;  // the jacket stays on, but its reference is gone
    out.accessoryID = 78;
    EXPECT_TRUE(driver.GetOutfit(&out));
    EXPECT_EQ(out.headID, 102);
    EXPECT_EQ(out.hatID, 77);
    EXPECT_EQ(out.jacketID, 79);
    EXPECT_EQ(out.pantsID, 105);
    EXPECT_EQ(out.accessoryID, 78);
    EXPECT_FALSE(driver.GetOutfit(nullptr));

    // Without a head the light map is taken.
    EXPECT_FALSE(driver.SetHead(ResolveLootId(10), true));
    EXPECT_EQ(Part(driver, "Head"), nullptr);
    driver.SetHead(ResolveLootId(101), true);
    EXPECT_EQ(Tint(driver), Material(51));
}

// The rules dress a made player's pilot through their seam, as the pilot's
// own calls do.
TEST_F(CoMechDriverTest, ThePlayerSeamDressesThePilot) {
    InstallMechsSeams();
    PlayerMechSeams& seams = GetPlayerMechSeams();
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    Entity& entity = *driver.GetEntity();
    ASSERT_TRUE(seams.HasMechDriver(entity));
    const DriverOutfit* bare = RsRef<DriverOutfit>::Resolve("Pilots/Bare.Drivr").Get();
    ASSERT_NE(bare, nullptr);
    ASSERT_TRUE(seams.IsOutfitValid(*bare));
    seams.SetDriverOutfit(entity, *bare);
    EXPECT_EQ(driver.GetHeadType(), kHDT_Pilot2);
    DriverOutfit viaSeam, direct;
    ASSERT_TRUE(seams.GetDriverOutfit(entity, viaSeam));
    ASSERT_TRUE(driver.GetOutfit(&direct));
    EXPECT_EQ(viaSeam.headID, direct.headID);
    EXPECT_EQ(viaSeam.pantsID, direct.pantsID);
    EXPECT_FALSE(seams.IsOutfitValid(DriverOutfit()));
}

TEST_F(CoMechDriverTest, TheLobbyAvatarTakesTheHatsSalutes) {
    Entity* avatar = Make("Avatar");
    controllers.lobbyAvatar.Set(avatar);
    test::ServiceCalls().clear();
    MakePilot("Pilots/Full.Drivr", avatar);
    const std::vector<std::string> expected = {"SetSaluteAnims Avatar Anims/Salute Anims/Wave"};
    EXPECT_EQ(test::ServiceCalls(), expected);
}

TEST_F(CoMechDriverTest, AnUndressedFigureIgnoresEveryAnimationCall) {
    CoMechDriver& driver = MakePilot(nullptr);
    EXPECT_EQ(CoInventory::Of(driver.GetEntity()), nullptr);
    EXPECT_EQ(driver.GetStateMachine(), nullptr);
    driver.PlayAnim(2, kMDA_BreakDown, true);
    driver.SetDownedBreathe(true);
    driver.GoIdle(true);
    EXPECT_EQ(driver.CurrentKind(), kMDA_None);
    EXPECT_EQ(Stack(driver).LayerCount(), 0u);
}

// The request rules over the current kind and priority.
TEST_F(CoMechDriverTest, RequestsFollowPriorityAndKind) {
    struct Case {
        int32_t kind, priority;        // playing (kind 0: none)
        int32_t request, askPriority;  // the request
        int32_t kindAfter, priorityAfter;
        size_t nodesAfter;  // on layer 7, fading ones included
    };
    const Case cases[] = {
        {0, 1, kMDA_Reload, 1, kMDA_Reload, 1, 1},
        {kMDA_BreakDown, 2, kMDA_StaggerBack, 1, kMDA_BreakDown, 2, 1},  // lower: ignored
        {kMDA_StaggerBack, 1, kMDA_BreakDown, 2, kMDA_BreakDown, 2, 2},  // higher: replaces
        {kMDA_StaggerBack, 1, kMDA_Victory, 1, kMDA_Victory, 1, 2},      // equal: replaces
        {kMDA_Reload, 1, kMDA_Reload, 5, kMDA_Reload, 1, 1},             // same kind: re-armed
        {0, 1, kMDA_None, 1, 0, 1, 0},                                   // kinds outside 1-17
        {0, 1, kMDA_Num, 1, 0, 1, 0},
        {0, 1, -3, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
        if (c.kind != 0)
            driver.PlayAnim(c.priority, c.kind, false);
        driver.PlayAnim(c.askPriority, c.request, false);
        EXPECT_EQ(driver.CurrentKind(), c.kindAfter) << c.kind << " " << c.request;
        EXPECT_EQ(driver.CurrentPriority(), c.priorityAfter) << c.kind << " " << c.request;
        EXPECT_EQ(Nodes(driver, CoMechDriver::kPilotLayer, true).size(), c.nodesAfter) << c.kind << " " << c.request;
        EXPECT_STREQ(StateName(driver), c.kindAfter != 0 ? "CoMechDriver::Animating" : "CoMechDriver::Idle");
    }
}

// A suggested request plays on about half of the tries, draws once only
// when nothing plays, and never interrupts.
TEST_F(CoMechDriverTest, SuggestedRequestsPlayByChance) {
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    RandomGenerator& random = driver.GetRNG();
    random.Seed(5);
    RandomGenerator twin(5);
    uint32_t played = 0;
    for (int i = 0; i < 1000; ++i) {
        driver.PlayAnim(0, kMDA_Victory, false);
        const bool expected = 0.5 > double(twin.Next()) / 4294967296.0;
        ASSERT_EQ(driver.CurrentKind() == kMDA_Victory, expected) << i;
        if (driver.CurrentKind() == kMDA_Victory) {
            ++played;
            driver.GoIdle(false);
        }
    }
    EXPECT_GT(played, 440u);
    EXPECT_LT(played, 560u);

    driver.PlayAnim(1, kMDA_Reload, false);
    const uint32_t before = random.GetIndex();
    driver.PlayAnim(0, kMDA_Victory, false);
    EXPECT_EQ(driver.CurrentKind(), kMDA_Reload);
    EXPECT_EQ(random.GetIndex(), before);
}

// A replaced clip plays on to its end; a non-held one returns to Idle after
// its length.
TEST_F(CoMechDriverTest, AReplacedClipPlaysOutAndTheStateReturnsToIdle) {
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    driver.PlayAnim(1, kMDA_Reload, true);
    Step(driver, 3);
    BlendNode_Control* reload = Nodes(driver, 7)[0];
    EXPECT_TRUE(reload->IsLoopWindowActive());
    driver.PlayAnim(2, kMDA_StaggerBack, false);
    EXPECT_FALSE(reload->IsLoopWindowActive());  // released, not cut
    EXPECT_EQ(Nodes(driver, 7, true).size(), 2u);
    Step(driver, 14);  // the 0.5 s clip
    EXPECT_STREQ(StateName(driver), "CoMechDriver::Animating");
    Step(driver, 3);
    EXPECT_STREQ(StateName(driver), "CoMechDriver::Idle");
    EXPECT_EQ(driver.CurrentKind(), kMDA_None);
}

// A held FireGun loops its section until the pilot goes idle; with the jump
// the ending plays at once; the same kind rewinds into the section.
TEST_F(CoMechDriverTest, AHeldClipLoopsUntilReleased) {
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    driver.PlayAnim(1, kMDA_FireGun, true);
    Step(driver, 90);  // three seconds of a one-second clip
    BlendNode_Control* node = Nodes(driver, 7)[0];
    EXPECT_STREQ(StateName(driver), "CoMechDriver::Animating");
    EXPECT_GE(node->GetTime(), 0.2f);
    EXPECT_LE(node->GetTime(), 0.6f);

    // Released without the jump the clip plays on past its section...
    driver.StopAnim(false, false);
    Step(driver, 15);
    EXPECT_GT(node->GetTime(), 0.6f);
    // ...and the same kind asked again rewinds into the section.
    driver.PlayAnim(1, kMDA_FireGun, true);
    EXPECT_TRUE(node->IsLoopWindowActive());
    EXPECT_FLOAT_EQ(node->GetTime(), 0.2f);
    EXPECT_EQ(Nodes(driver, 7).size(), 1u);

    node->SetSpeed(0.5f);
    driver.GoIdle(true);
    EXPECT_FALSE(node->IsLoopWindowActive());
    EXPECT_FLOAT_EQ(node->GetTime(), 0.6f);
    EXPECT_EQ(node->GetSpeed(), 1.0f);
    EXPECT_STREQ(StateName(driver), "CoMechDriver::Idle");
    EXPECT_EQ(driver.CurrentKind(), kMDA_None);
}

// A non-held kind asked for again re-arms the loop; when its time is up the
// loop is released, so the clip plays its ending instead of looping on.
TEST_F(CoMechDriverTest, ARepeatedNonHeldKindEndsWithItsLoopReleased) {
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    driver.PlayAnim(1, kMDA_Reload, false);
    Step(driver, 3);
    driver.PlayAnim(1, kMDA_Reload, false);
    BlendNode_Control* node = Nodes(driver, 7)[0];
    EXPECT_TRUE(node->IsLoopWindowActive());
    Step(driver, 32);
    EXPECT_STREQ(StateName(driver), "CoMechDriver::Idle");
    EXPECT_FALSE(node->IsLoopWindowActive());
    Step(driver, 40);
    EXPECT_TRUE(Nodes(driver, 7).empty());
}

TEST_F(CoMechDriverTest, SpeedReachesOnlyTheNodesDirectlyOnThePilotLayer) {
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr");
    driver.PlayAnim(1, kMDA_FireGun, true);
    driver.SetDownedBreathe(true);
    driver.SetAnimSpeed(0.25f);
    EXPECT_EQ(Nodes(driver, 7)[0]->GetSpeed(), 0.25f);
    EXPECT_EQ(Nodes(driver, 6)[0]->GetSpeed(), 1.0f);
}

// The mech going down tells the chassis, breaks the pilot down and starts
// the breathing loop; getting up fades it and plays the get-up.
TEST_F(CoMechDriverTest, TheMechGoesDownAndGetsUp) {
    test::PlayingAudioManager playing;
    Entity* entity = MakeMech("PilotedMech");
    CoMech& mech = *CoMech::Of(entity);
    const Loadout loadout = MakeLoadout(1, 2, -1);
    mech.BuildMechFromLoadout(&loadout);
    ASSERT_NE(mech.GetDriver(), nullptr);
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr", mech.GetDriver());
    driver.clips[kMDA_GetUp] = m_looped;
    CoChassis::Of(entity)->downedSound.name = Name::Intern("Downed");
    test::ServiceCalls().clear();

    mech.SetDowned(true);
    EXPECT_EQ(Count(test::ServiceCalls(), "Downed"), 1u);
    EXPECT_EQ(driver.CurrentKind(), kMDA_BreakDown);
    EXPECT_EQ(driver.CurrentPriority(), 2);
    ASSERT_EQ(Nodes(driver, 6).size(), 1u);
    EXPECT_TRUE(Nodes(driver, 6)[0]->IsLooping());

    mech.SetDowned(false);
    EXPECT_EQ(Count(test::ServiceCalls(), "Downed"), 1u);
    EXPECT_TRUE(Nodes(driver, 6).empty());
    EXPECT_EQ(Nodes(driver, 6, true).size(), 1u);
    EXPECT_EQ(driver.CurrentKind(), kMDA_GetUp);
    EXPECT_EQ(Nodes(driver, 7).back()->GetClip(), m_looped);

    // The CoMech operations reach the pilot; FromEntity finds it through
    // the mech.
    EXPECT_EQ(CoMechDriver::FromEntity(entity), &driver);
    EXPECT_EQ(CoMechDriver::FromEntity(nullptr), nullptr);
    mech.SetDriverAnimSpeed(2.0f);
    EXPECT_EQ(Nodes(driver, 7).back()->GetSpeed(), 2.0f);
    mech.DriverGoIdle(false);
    EXPECT_EQ(driver.CurrentKind(), kMDA_None);
    mech.PlayDriverAnim(kMDA_Victory, 1, false);
    EXPECT_EQ(driver.CurrentKind(), kMDA_Victory);
    EXPECT_EQ(mech.GetDriverHeadType(), kHDT_Pilot1);
    world.DestroyAllEntities();
    ProcessPendingDestroys();
}

class PilotScriptTest : public test::ScriptFixtureOn<CoMechDriverTest> {
protected:
    void TearDown() override {
        world.DestroyAllEntities();
        test::ScriptFixtureOn<CoMechDriverTest>::TearDown();
    }
    // An entity scripts find by its name.
    Entity* Named(const char* name) {
        Entity* entity = Make(name);
        entity->SetName(Name::Intern(name));
        return entity;
    }
};

// The outfit argument must be an outfit object; wrong counts and entities
// without the component do nothing.
TEST_F(PilotScriptTest, SwitchOutfitWithResource) {
    CoMechDriver& driver = MakePilot("Pilots/Full.Drivr", Named("Pilot"));
    Named("Rock");
    LuaPushObject(L, RsRef<DriverOutfit>::Resolve("Pilots/Bare.Drivr").Get());
    lua_setglobal(L, "bare");
    LuaPushObject(L, FindMechItem(103));
    lua_setglobal(L, "cap");

    EXPECT_EQ(Run("game.SwitchOutfitWithResource('Pilot')"), "");
    EXPECT_EQ(Run("game.SwitchOutfitWithResource('Pilot', bare, 1)"), "");
    EXPECT_EQ(Run("game.SwitchOutfitWithResource('Rock', bare)"), "");
    EXPECT_NE(Part(driver, "Hat"), nullptr);
    EXPECT_EQ(Run("game.SwitchOutfitWithResource('Pilot', cap)"),
              "error: test:1: SwitchOutfitWithResource arg 2: expected DriverOutfit, got Hat");
    EXPECT_NE(Part(driver, "Hat"), nullptr);
    EXPECT_EQ(Run("game.SwitchOutfitWithResource('Pilot', bare)"), "");
    EXPECT_EQ(Part(driver, "Hat"), nullptr);
    EXPECT_EQ(driver.GetHeadType(), kHDT_Pilot2);
}

TEST_F(PilotScriptTest, EnableAmbientAnimator) {
    Entity* prop = Named("Prop");
    auto* animator = new CoAmbientAnimator();
    ASSERT_TRUE(prop->AddComponent(animator));
    Named("Rock");
    EXPECT_EQ(Run("game.EnableAmbientAnimator('Prop')"), "");
    EXPECT_EQ(Run("game.EnableAmbientAnimator('Prop', false, 1)"), "");
    EXPECT_EQ(Run("game.EnableAmbientAnimator('Rock', false)"), "");
    EXPECT_TRUE(animator->IsEnabled());
    EXPECT_EQ(Run("game.EnableAmbientAnimator('Prop', nil)"), "");
    EXPECT_FALSE(animator->IsEnabled());
    EXPECT_EQ(Run("game.EnableAmbientAnimator('Prop', 0)"), "");  // Lua truth
    EXPECT_TRUE(animator->IsEnabled());
}

}  // namespace
}  // namespace Yx
