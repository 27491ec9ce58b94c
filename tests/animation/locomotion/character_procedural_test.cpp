/*
 * Checks what a character works out each tick on top of its clips: foot IK, alignment to the
 * ground, and the effects, sounds and explosions of its footsteps. A fixture spawns a character on
 * a test body, and the tests set the body's support, velocity, material or position, or mark a leg
 * as planted. They then step the world, or call UpdateProcedural or UpdateFootsteps directly, and
 * read the blend nodes and logs. Camera queries and explosions go through replaced seams that use
 * static objects, which SetUp resets. The water test adds a physics world, so its fixture starts
 * and stops the physics kit around the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/blend_node_adjust.h"
#include "animation/blend_node_foot_ik.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/locomotion/locomotion_fixture.h"
#include "core/math_util.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx {
namespace {

using C = CoLocomotionCharacter;

// A level whose water plane the test sets; no terrain tile.
class WaterLevel : public PhysicsTileManager {
public:
    void GetGrid(float* ox, float* oz, float* sx, float* sz, float* cx, float* cz) const override {
        *ox = *oz = 0.0f;
        *sx = *sz = *cx = *cz = 1000.0f;
    }
    PhysicsTerrainTile* GetTileObject(int32_t, int32_t) const override { return nullptr; }
    // The height is read from the field at each query, so a test may move the water while the
    // world is in use. The true result reports that there is water at all.
    bool GetWaterPlaneHeight(float* height) const override {
        *height = water;
        return true;
    }
    float water = 0.0f;
};

// A body whose physics world the test gives.
class WorldBody : public test::BodyDouble {
public:
    // The world stays the caller's: a test hands back nullptr before it destroys the world, or the
    // body would keep a pointer to it.
    void UseWorld(KitPhysicsWorld* world) { SetKitWorld(world); }
};

// size and visible are what a test wants the camera query to answer; probes goes the other way and
// counts how often the character asked.
struct CameraAnswer {
    float size = -1.0f;
    bool visible = false;
    int probes = 0;
};
// A function-local static, because the seam lambdas capture nothing and so have no fixture to
// write to. It outlives a test and has to be reset for the next one.
CameraAnswer& Cameras() {
    static CameraAnswer answer;
    return answer;
}

struct Blast {
    vec3 point;
    float scale;
};
// Kept static for the same reason as Cameras(). Entries stand in the order in which the explosions
// were asked for.
std::vector<Blast>& Blasts() {
    static std::vector<Blast> blasts;
    return blasts;
}

class CharacterProceduralTest : public test::LocomotionFixture {
protected:
    void SetUp() override {
        LocomotionFixture::SetUp();
        Cameras() = CameraAnswer();
        Blasts().clear();
        FillSeams([](LocomotionSeams& seams) {
            seams.probeCameras = [](const EntityWorld&, const Box3&, float& size, bool& visible) {
                ++Cameras().probes;
                size = Cameras().size;
                visible = Cameras().visible;
            };
            seams.makeExplosion = [](Entity&, const vec3& point, const ExplosionData&, float scale) {
                Blasts().push_back({point, scale});
            };
        });
        // The two legs share hip and knee and differ only in the ankle joint.
        legs.Resize(2);
        legs[0].hipJoint = Name::Intern("Hips");
        legs[0].kneeJoint = Name::Intern("LeftLeg");
        legs[0].ankleJoint = Name::Intern("LeftHand");
        legs[1] = legs[0];
        legs[1].ankleJoint = Name::Intern("RightHand");
        breathe = Clip(2.0f);
        stance = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            s.forwardAnims.PushBack(Clip(1.0f, 2.0f));
        });
        noLegs = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            s.enableLegIK = false;
        });
    }
    // The setup callback runs last, so it can override the stance, the legs and the foot IK switch
    // chosen here. Each call replaces body, which then refers to the newest character only.
    C* Character(const std::function<void(C&)>& setup = {}) {
        body = new WorldBody;
        return Spawn<C>("Stepper", new C, body, [&](C& c) {
            c.coreStances.groundStance = stance;
            c.legIKs = legs;
            c.disableFootIK = false;
            if (setup)
                setup(c);
        });
    }
    // Leg leg planted this tick at point.
    static void Plant(C& c, uint32_t leg, const vec3& point) {
        // GetLegState hands out a const reference, so the cast is what lets a test write the state
        // that UpdateFootsteps reads. A foot is planted this way without playing a walk clip up to
        // its footstep.
        auto& state = const_cast<BlendNode_FootIK::LegState&>(c.FootIKNode()->GetLegState(leg));
        state.footstep = true;
        state.plantPosition = point;
    }
    // A node missing from the layer gives 0, the same answer as a node whose rate is 0, so a
    // caller cannot tell the two apart.
    float EntryRate(const C& c, BlendNode* node) {
        for (const auto& entry : StackOf(c).GetLayer(kAP_FootIK)->Entries())
            if (entry.node == node)
                return entry.rate;
        return 0.0f;
    }

    Array<LegSetup> legs;
    WorldBody* body = nullptr;
    RsRef<AnimResource> breathe;
    RsRef<Stance> stance, noLegs;
};

// Foot IK needs all the conditions at once, while the alignment node depends on the missing parent
// alone: it is expected in the disabled row and the row without leg IK too.
TEST_F(CharacterProceduralTest, AFootIKNodeNeedsLegsAStanceWithLegIKAndNoParent) {
    struct Case {
        const char* name;
        bool disable;
        bool legIK;
        bool attached;
        bool node;
    };
    for (const Case& t : {Case{"plain", false, true, false, true}, Case{"disabled", true, true, false, false},
                          Case{"stance without leg IK", false, false, false, false},
                          Case{"attached", false, true, true, false}}) {
        MakeWorld(WORLD_Game);
        C* c = Character([&](C& w) {
            w.disableFootIK = t.disable;
            w.coreStances.groundStance = t.legIK ? stance : noLegs;
            w.alignToGround = true;
        });
        // The parent is set after the spawn, so the character is already running when it becomes
        // attached and has to give up its nodes during the step that follows.
        if (t.attached) {
            Entity* carrier = Entity::Create(Name::Intern("Carrier"), world.get(), &domain);
            auto* transform = new CoTransform;
            EXPECT_TRUE(carrier->AddComponent(transform));
            body->SetParent(transform);
            Step();
        }
        EXPECT_EQ(c->FootIKNode() != nullptr, t.node) << t.name;
        EXPECT_EQ(c->GroundAlignmentNode() != nullptr, !t.attached) << t.name;
        if (!t.attached) {  // an attached character's node is fading out
            EXPECT_EQ(Layer(*c, kAP_FootIK).size(), t.node ? 1u : 0u) << t.name;
        }
    }
}

// The level of detail: outside the Game world the cameras decide the foot
// IK's flag and weight; in the Game world no camera is read and the node
// stays weighted with IK on.
TEST_F(CharacterProceduralTest, TheFootIKLevelOfDetailReadsCamerasOutsideTheGameWorldOnly) {
    struct Case {
        const char* name;
        uint32_t world;
        float size;
        bool visible;
        bool ik;
        bool weighted;
    };
    // The second row separates the two results: at size 0.15 and out of sight, the node keeps its
    // weight although IK is off.
    const Case cases[] = {
        {"never seen", WORLD_LocalGame, -1.0f, false, false, false},
        {"small but near", WORLD_LocalGame, 0.15f, false, false, true},
        {"seen", WORLD_LocalGame, 0.5f, true, true, true},
        {"game world", WORLD_Game, -1.0f, false, true, true},
    };
    for (const Case& t : cases) {
        MakeWorld(t.world);
        Cameras() = CameraAnswer{t.size, t.visible, 0};
        C* c = Character();
        ASSERT_NE(c->FootIKNode(), nullptr) << t.name;
        int ticks = 0;
        // The countdown is back at its full value when a probe has fallen due, so the loop ends on
        // the tick whose decision is checked. The bound of 31 ticks turns a countdown that never
        // refills into a failed assertion instead of an endless loop.
        while (c->FootIKProbeCountdown() != C::kFootIKProbeTicks && ticks < 31) {
            Step();
            ++ticks;
        }
        ASSERT_EQ(c->FootIKProbeCountdown(), C::kFootIKProbeTicks) << t.name;
        EXPECT_EQ(Cameras().probes, t.world == WORLD_Game ? 0 : 1) << t.name;
        EXPECT_EQ(c->FootIKNode()->IKEnabled(), t.ik) << t.name;
        EXPECT_EQ(EntryRate(*c, c->FootIKNode()) > 0.0f, t.weighted) << t.name;
    }
}

// A 20 degree slope at AlignmentScale 0.8: the smoothed normal starts
// straight up, so the first tick tilts by 8 degrees; standing, each tick
// closes half the gap toward 16.
TEST_F(CharacterProceduralTest, GroundAlignmentApproachesTheSlope) {
    C* c = Character([](C& w) { w.alignToGround = true; });
    ASSERT_NE(c->GroundAlignmentNode(), nullptr);
    const float slope = DegToRad(20.0f);
    body->SetSupportState(CoPhysicsCharacter::kSupported);
    // A unit vector 20 degrees off straight up, leaning toward +Z.
    body->SetSupportNormal(vec3(0.0f, std::cos(slope), std::sin(slope)));
    // The angle of a unit quaternion is 2 acos(w). Rounding can lift w just above 1, where acos
    // gives NaN, so it is capped first.
    const auto tilt = [&] {
        const quat& q = c->GroundAlignmentNode()->Entry(0).rotation;
        return RadToDeg(2.0f * std::acos(q.w < 1.0f ? q.w : 1.0f));
    };
    c->UpdateProcedural(StackOf(*c));
    EXPECT_NEAR(tilt(), 8.0f, 0.05f);
    // Each call counts as one tick. Twelve more halvings shrink the remaining 8 degrees to 8 /
    // 4096, about 0.002, well inside the tolerance.
    for (int i = 0; i < 12; ++i)
        c->UpdateProcedural(StackOf(*c));
    EXPECT_NEAR(tilt(), 16.0f, 0.05f);
    // Flat ground brings it back the same way.
    body->SetSupportNormal(vec3(0.0f, 1.0f, 0.0f));
    // From 16 degrees, thirteen halvings leave 16 / 8192, again about 0.002.
    for (int i = 0; i < 13; ++i)
        c->UpdateProcedural(StackOf(*c));
    EXPECT_NEAR(tilt(), 0.0f, 0.05f);
}

// Only the horizontal speed decides between the still blend (half the gap
// a tick: 8 degrees first) and the moving one (a tenth): a fall is still.
TEST_F(CharacterProceduralTest, TheAlignmentBlendReadsTheHorizontalSpeedOnly) {
    // The second row moves at sqrt(0.0098), about 0.099 units per second, and still counts as
    // standing; the fall in the first row has no horizontal speed at all.
    const struct {
        vec3 velocity;
        bool still;
    } cases[] = {{vec3(0.0f, -5.0f, 0.0f), true}, {vec3(0.07f, 0.0f, 0.07f), true}, {vec3(1.0f, 0.0f, 0.0f), false}};
    for (const auto& k : cases) {
        // A new character for each row, so that the smoothed normal starts upright again.
        C* c = Character([](C& w) { w.alignToGround = true; });
        ASSERT_NE(c->GroundAlignmentNode(), nullptr);
        const float slope = DegToRad(20.0f);
        body->SetSupportState(CoPhysicsCharacter::kSupported);
        body->SetSupportNormal(vec3(0.0f, std::cos(slope), std::sin(slope)));
        body->velocity = k.velocity;
        c->UpdateProcedural(StackOf(*c));
        const quat& q = c->GroundAlignmentNode()->Entry(0).rotation;
        const float tilt = RadToDeg(2.0f * std::acos(q.w < 1.0f ? q.w : 1.0f));
        // The moving blend takes a tenth of the 16 degrees, about 1.6, hence the limit of 2 in the
        // other branch.
        if (k.still)
            EXPECT_NEAR(tilt, 8.0f, 0.05f) << k.velocity.x << " " << k.velocity.y;
        else
            EXPECT_LT(tilt, 2.0f) << k.velocity.x;
    }
}

TEST_F(CharacterProceduralTest, FootstepEffectsFallBackToMaterialTwo) {
    test::EffectLog effects;
    Rs_Descriptor& type = EffectTable::StaticRsDescriptor();
    auto* table = static_cast<EffectTable*>(type.manager->CreateObject(type));
    // Only entry 2 is filled, so material 7, set on the body below, finds nothing of its own and
    // has to fall back.
    table->materialMap[2].SetName("Effects/Dust");
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, table);
    // Checked before the cast below, which would turn a negative row into a huge unsigned index.
    ASSERT_GE(row, 0);
    RsRef<EffectTable> tableRef(RsRefFromRow(uint32_t(row)));
    tableRef.AddRef();
    C* c = Character([&](C& w) { w.footstepEffects = tableRef; });
    body->SetPhysicalMaterial(PhysicalMaterialType(7));
    Plant(*c, 1, vec3(1.0f, 0.0f, 2.0f));
    c->UpdateFootsteps();
    ASSERT_EQ(effects.created.size(), 1u);
    EXPECT_EQ(effects.created[0].effect, table->materialMap[2].Value());
    EXPECT_EQ(effects.created[0].kinds, -1);  // spawned: the Game world counts it as seen
    EXPECT_EQ(effects.created[0].position.x, 1.0f);
}

TEST_F(CharacterProceduralTest, DashingPlaysTheDashSoundAndDetonatesAtEveryPlantedFoot) {
    test::SoundLog sounds;
    for (const bool dash : {false, true}) {
        MakeWorld(WORLD_Game);
        sounds.played.clear();
        Blasts().clear();
        C* c = Character([](C& w) {
            w.footstepSound.name = Name::Intern("Step");
            w.dashFootstepSound.name = Name::Intern("DashStep");
        });
        c->dashing = dash;
        c->footStepExplosions = dash;
        Plant(*c, 0, vec3(0.0f, 0.0f, 1.0f));
        Plant(*c, 1, vec3(0.5f, 0.0f, 1.0f));
        c->UpdateFootsteps();
        // The vector's count constructor gives two equal names: one sound for each planted foot.
        EXPECT_EQ(sounds.played, std::vector<std::string>(2, dash ? "DashStep" : "Step"));
        ASSERT_EQ(Blasts().size(), dash ? 2u : 0u);
        if (dash) {
            // The feet were planted at x 0 and 0.5, so finding 0.5 second shows that the blasts
            // come in leg order.
            EXPECT_EQ(Blasts()[1].point.x, 0.5f);
            EXPECT_EQ(Blasts()[1].scale, 1.0f);
        }
    }
}

// The water sounds by the height of each step against the level's water
// plane (lower threshold water - 0.35, upper water - 0.25).
class CharacterWaterTest : public CharacterProceduralTest {
protected:
    void SetUp() override {
        // The kit comes first, then the physics system, then the character fixture; TearDown goes
        // the other way.
        m_reports = test::StartTestKit(m_memory);
        ASSERT_TRUE(PhysicsSystem::Init());
        CharacterProceduralTest::SetUp();
    }
    void TearDown() override {
        CharacterProceduralTest::TearDown();
        // The physics world is a member, so without this reset it would live until the fixture's
        // destructor, after the physics system and the kit have shut down.
        physics.reset();
        PhysicsSystem::Shutdown();
        test::StopTestKit(m_memory);
    }
    std::unique_ptr<KitPhysicsWorld> physics;
    WaterLevel level;

private:
    test::CountingMemory m_memory;
    test::RecordingErrorHandler* m_reports = nullptr;
};

TEST_F(CharacterWaterTest, EnterStepAndExitWater) {
    physics = std::make_unique<KitPhysicsWorld>(3, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
    physics->SetTileManager(&level);
    level.water = 1.0f;  // lower threshold 0.65, upper 0.75
    test::SoundLog sounds;
    C* c = Character([](C& w) {
        w.useWaterSounds = true;
        w.enterWaterSound.name = Name::Intern("Enter");
        w.waterStepSound.name = Name::Intern("Splash");
        w.exitWaterSound.name = Name::Intern("Exit");
    });
    body->UseWorld(physics.get());
    // This name hides the fixture's Step() here. The world is not stepped: each row is one direct
    // call to UpdateFootsteps.
    struct Step {
        float height;
        const char* sound;
    };
    // 0.7 lies between the thresholds and is still a splash, because the character is already in
    // the water; 0.8 passes 0.75 and leaves it. In the last row 0.9 is above 0.75 too, but it is
    // the first step after Enter, and that one still splashes.
    const Step steps[] = {{1.0f, ""},     {0.5f, "Enter"},  {0.4f, "Splash"}, {0.7f, "Splash"},
                          {0.8f, "Exit"}, {1.0f, ""},       {0.5f, "Enter"},  {0.9f, "Splash"}};
    for (const Step& s : steps) {
        sounds.played.clear();
        body->SetAbsPosition(vec3(0.0f, s.height, 0.0f));
        Plant(*c, 0, vec3(0.0f, s.height, 0.0f));
        c->UpdateFootsteps();
        EXPECT_EQ(sounds.played, std::string(s.sound).empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{s.sound})
            << s.height;
    }
    // Both borrowed pointers are cleared while their targets are alive: the body lets go of the
    // physics world, and the physics world lets go of the level.
    body->UseWorld(nullptr);
    physics->SetTileManager(nullptr);
}

}  // namespace
}  // namespace Yx
