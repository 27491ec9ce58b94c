// Damage states and dismemberment: which state the health shows, what a
// state changes, and what cutting a joint makes under the gore rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/memory.h"
#include "effects/co_effect.h"
#include "effects/event.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_reaction_fixture.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/physics_rigid_body.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::D;
using test::ServiceCalls;

// Has the signature of a GoreOptionSource: the option goes out through the reference, and here it
// is off whenever it is asked for.
bool GoreOff(bool& goreOn) {
    goreOn = false;
    return true;
}

// The local gore option off while it lives.
class GoreOffScope {
public:
    // The setter returns the source it replaces; the destructor puts that one back, so the option
    // is off for the scope alone.
    GoreOffScope() : m_previous(SetGoreOptionSource(&GoreOff)) {}
    ~GoreOffScope() { SetGoreOptionSource(m_previous); }

private:
    GoreOptionSource m_previous;
};

// Builds a body with a small skeleton and gib parts, whose states and parts a test writes into
// gameplay before cutting. Cut and Hidden then show the two results that can differ: which joints
// count as dismembered and which have disappeared from the mesh.
class Gibs : public test::ReactionFixture {
protected:
    // A body on a skeleton Root > Spine > Arm > Hand and Root > Leg, with the
    // gib description "Gibs"; with character its physics is a character of
    // mass 100 at rest.
    Entity* Body(const std::function<void(CoDamageable&)>& setup = {}, bool character = false) {
        Entity* body = Unit(
            "Body", StanceRef(),
            [&](CoDamageable& d) {
                // Named before the test's own setup runs, so that setup can still change it.
                d.gibData.SetName("Gibs");
                if (setup)
                    setup(d);
            },
            character);
        // Made after the entity it is built on. Each joint gives its parent's index, -1 for the
        // root, and its offset from that parent: Arm is at (0, 1, 0) + (1, 0, 0) = (1, 1, 0).
        // Assigning here drops any earlier double, so a test that makes bodies in a loop resets it
        // before destroying the entities.
        skeleton = std::make_unique<test::CombatSkeletonDouble>(
            *body, std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()},
                                                            {"Spine", 0, vec3(0.0f, 1.0f, 0.0f)},
                                                            {"Arm", 1, vec3(1.0f, 0.0f, 0.0f)},
                                                            {"Hand", 2, vec3(1.0f, 0.0f, 0.0f)},
                                                            {"Leg", 0, vec3(0.0f, -1.0f, 0.0f)}});
        return body;
    }
    RsRef<PhysicsRigidBody> RigidBody() {
        auto* record = new (Memory::New(sizeof(PhysicsRigidBody), kMEMTAG_Gameplay)) PhysicsRigidBody();
        // Starts as the null reference and is filled in by the binding below; the returned RsRef
        // is then made from it.
        uint32_t ref = kRsNullRef;
        manager->BindRuntimeInstance(ref, &PhysicsRigidBody::StaticRsDescriptor(), record);
        return RsRef<PhysicsRigidBody>(ref);
    }
    // A mesh gib of joint that may go while alive, fading from 4 s over 6 s.
    GibDismembermentPart Part(const char* joint) {
        GibDismembermentPart part;
        part.joint = Name::Intern(joint);
        part.rigidBody = RigidBody();
        part.meshSet = RsRef<MeshSet>(0x7F1);
        // The same 4 and 6 turn up in the expected CoDerez::StartDeath call of the gib test.
        part.lifetime = Range<float>{4.0f, 6.0f};
        // Without it a living body refuses the cut unless it is forced, and most bodies here are
        // alive.
        part.liveDismemberment = true;
        part.probability = 1.0f;
        return part;
    }
    // Gives the joints in the order they were cut. It lists the cut joint itself and not what
    // hangs below it: after Arm goes, Hand is not in the list.
    static std::vector<std::string> Cut(const Entity* body) {
        std::vector<std::string> names;
        for (const Name& joint : D(body).dismemberedJoints)
            names.emplace_back(joint.CStr());
        return names;
    }
    bool Hidden(const char* joint) const {
        CoSkeleton* component = skeleton->Component();
        return component->IsJointHidden(component->FindJoint(Name::Intern(joint)));
    }

    // The skeleton double holds its owner: it goes first.
    void TearDown() override {
        skeleton.reset();
        ReactionFixture::TearDown();
    }

    // Filled by Body and read by Hidden, which therefore needs a body to have been made first.
    std::unique_ptr<test::CombatSkeletonDouble> skeleton;
};

GibDamageState DamageState(float threshold, std::initializer_list<const char*> joints = {}) {
    GibDamageState state;
    state.threshold = threshold;
    for (const char* joint : joints)
        state.jointsToDismember.PushBack(Name::Intern(joint));
    return state;
}

// The states are ordered by falling threshold. The search takes the first threshold strictly below
// the health fraction and shows the state before it: 0.6 passes 0.75, stops at 0.5 (index 1) and
// shows state 0. At full health the first threshold is already below, which gives -1 for no state;
// at 0.1 none is below, which gives the last one, 2.
TEST_F(Gibs, TheHealthFractionPicksTheStateBeforeTheFirstThresholdBelowIt) {
    gameplay.states = {DamageState(0.75f), DamageState(0.5f), DamageState(0.25f)};
    Entity* body = Body();
    CoDamageable& damageable = D(body);
    struct Case {
        float health;
        int32_t state;
    };
    // A state applies from its own threshold down: 0.5 is not below 0.5, so
    // at 0.5 the second state (threshold 0.5) shows.
    const Case cases[] = {{100.0f, -1}, {60.0f, 0}, {50.0f, 1}, {40.0f, 1}, {10.0f, 2}, {0.0f, 2}};
    for (const Case& c : cases) {
        // Writing the health does not move the state by itself, so the update is called by hand
        // after each change.
        damageable.currentHealth = c.health;
        damageable.UpdateDamageStates();
        EXPECT_EQ(damageable.damageState, c.state) << c.health;
    }
    // A maximum of 0 gives a fraction of 0, never a division by it.
    damageable.SetMaxHealth(0.0f);
    damageable.currentHealth = 0.0f;
    // The last row left state 2, the same value expected below. Going back to -1 first makes sure
    // that the 2 comes from the new update.
    damageable.ApplyDamageState(-1);
    damageable.UpdateDamageStates();
    EXPECT_EQ(damageable.damageState, 2);
}

// Drops straight to the last state and then heals by one. The states passed over on the way down
// do not cut their joints, and healing into a state changes the mesh without restoring or cutting
// a joint.
TEST_F(Gibs, GoingDownCutsOnlyTheNewStatesJointsAndHealingRestoresNone) {
    gameplay.states = {DamageState(0.75f, {"Hand"}), DamageState(0.5f, {"Leg"}), DamageState(0.25f, {"Arm"})};
    gameplay.parts = {Part("Hand"), Part("Leg"), Part("Arm")};
    // Only this state has a mesh of its own, so finding it on the body later shows that healing
    // applied the state.
    gameplay.states[1].visualMesh = RsRef<MeshSet>(0x7E1);
    Entity* body = Body();
    ASSERT_TRUE(body->AddComponent(new CoRenderMesh()));
    CoDamageable& damageable = D(body);
    // 10 of 100 is 0.1, below each threshold, so states 0 and 1 are skipped and their Hand and Leg
    // stay on.
    damageable.currentHealth = 10.0f;  // straight to the third state
    damageable.UpdateDamageStates();
    EXPECT_EQ(Cut(body), std::vector<std::string>{"Arm"});
    EXPECT_TRUE(Hidden("Arm"));
    EXPECT_FALSE(Hidden("Leg"));

    // 0.45 is above 0.25 alone, which selects state 1. Its joint Leg is still not cut, because the
    // body came up to this state and not down.
    damageable.currentHealth = 45.0f;  // healed up to the second state
    damageable.UpdateDamageStates();
    EXPECT_EQ(damageable.damageState, 1);
    EXPECT_EQ(CoRenderMesh::Of(body)->GetMeshInstance().GetMeshSet(), RsRef<MeshSet>(0x7E1));
    EXPECT_EQ(Cut(body), std::vector<std::string>{"Arm"});
    // The hand hangs under the cut arm: it cannot go again.
    EXPECT_EQ(damageable.DismemberJoint(0, vec3(), true), nullptr);
    // The refused cut, though forced, left no trace in the list.
    EXPECT_EQ(Cut(body), std::vector<std::string>{"Arm"});
}

// With gore off, a single player gets no gib, and the joint goes only under low gore. In
// multiplayer the gib and the cut happen regardless, and the option affects just what is seen: the
// gib is not drawn, and the body's part disappears only under low gore.
TEST_F(Gibs, GoreOffOnFleshDecidesGibsAloneAndOnlyTheDrawingInMultiplayer) {
    struct Case {
        const char* name;
        bool lowGore;
        bool multiplayer;
        bool gib;     // a gib entity is made
        bool cut;     // the joint counts as dismembered
        bool hidden;  // the mesh part disappears
        bool drawn;   // the gib is drawn
    };
    const Case cases[] = {
        {"single player", false, false, false, false, false, false},
        {"single player, low gore", true, false, false, true, true, false},
        {"multiplayer", false, true, true, true, false, false},
        {"multiplayer, low gore", true, true, true, true, true, false},
    };
    GoreOffScope gore;
    gameplay.parts = {Part("Arm")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two players make the session multiplayer, one makes it single player.
        test::SessionDouble session(c.multiplayer ? 2 : 1);
        GameSession* previous = SetCurrentGameSession(&session);
        Entity* body = Body([&](CoDamageable& d) { d.lowGoreDismemberment = c.lowGore; }, true);
        // The gore option is tested on flesh, and the material is held by the character physics,
        // which is why this body is made with one.
        CoPhysicsCharacter::Of(body)->SetPhysicalMaterial(kPMT_Flesh);
        Entity* gib = D(body).DismemberJoint(0, vec3(), false);
        // EXPECT throughout this loop: an ASSERT would return early and skip putting the session
        // back, leaving the global pointing at a local that has gone.
        EXPECT_EQ(gib != nullptr, c.gib);
        EXPECT_EQ(Cut(body).size(), c.cut ? 1u : 0u);
        EXPECT_EQ(Hidden("Arm"), c.hidden);
        if (gib != nullptr) {
            EXPECT_EQ(CoRenderMesh::Of(gib)->IsActive(), c.drawn);
        }
        // Must happen before the end of the iteration, where the session double is destroyed.
        SetCurrentGameSession(previous);
        // The double goes before the entity it was built on, as in TearDown.
        skeleton.reset();
        world.DestroyAllEntities();
    }
}

// Follows one cut through all it sets off: the launched gib, the joint effect, the stump cap, the
// fade and the handing over of accessories. A second part without mesh or prototype then shows
// that a joint can go without leaving a gib.
TEST_F(Gibs, AGibFromMeshOrPrototypeFliesAndFadesWithItsEffectsCapAndAccessories) {
    test::RecordingInventoryLink inventory;
    GibDismembermentPart part = Part("Arm");
    // Direction times magnitude gives the launch (0, 3, 0); the fraction below sets how much of
    // the hit's impulse is added to it.
    part.dismembermentDirection = vec3(0.0f, 1.0f, 0.0f);
    part.dismembermentMag = 3.0f;
    part.damageImpulseFraction = 0.5f;
    part.jointEffect = RsRef<Effect>(0x7D1);
    part.stumpCapMeshSet = RsRef<MeshSet>(0x7C1);
    GibDismembermentPart none = Part("Leg");
    none.meshSet = RsRef<MeshSet>();  // a body but no mesh: no gib
    gameplay.parts = {part, none};
    Entity* body = Body({}, true);
    // Starts after the body is built, so the set-up's messages are not captured.
    test::TraceLines trace;
    Entity* gib = D(body).DismemberJoint(0, vec3(40.0f, 0.0f, 0.0f), false);
    ASSERT_NE(gib, nullptr);
    EXPECT_STREQ(gib->CStr(), "DismemberedPart");
    EXPECT_FALSE(gib->keepWhenOutOfWorld);
    auto* physics = gib->GetComponent<CoPhysicsRigidBody>();
    ASSERT_NE(physics, nullptr);
    // Launch (0, 3, 0) + the body's rest + impulse 40 x 0.5 / mass 100.
    EXPECT_EQ(physics->GetVelocity(), vec3(0.2f, 3.0f, 0.0f));
    // The joint effect plays on an entity of its own.
    const CoEffect* jointEffect = nullptr;
    // Searched for by name through the whole world, because the body's gibEntities does not
    // include it: that list holds just the stump cap.
    for (uint32_t i = 0; i < world.EntityCount(); ++i)
        if (std::strcmp(world.EntityAt(i)->CStr(), "DismembermentEffect") == 0)
            jointEffect = world.EntityAt(i)->GetComponent<CoEffect>();
    ASSERT_NE(jointEffect, nullptr);
    EXPECT_EQ(jointEffect->GetEffect(), RsRef<Effect>(0x7D1));
    EXPECT_EQ(D(body).gibEntities.Count(), 1u);
    Entity* cap = D(body).gibEntities.Resolve(0);
    ASSERT_NE(cap, nullptr);
    EXPECT_STREQ(cap->CStr(), "StumpCap");
    EXPECT_EQ(CoRenderMesh::Of(cap)->GetMeshInstance().GetMeshSet(), RsRef<MeshSet>(0x7C1));
    // The filter keeps two kinds of calls and their order: the fade is started before the
    // accessories move from the body's arm to the gib.
    EXPECT_EQ(test::CallsStartingWith(ServiceCalls(), {"CoDerez", "Inventory::Detach"}),
              (std::vector<std::string>{"CoDerez::StartDeath DismemberedPart 4 6 2 0",
                                        "Inventory::DetachDismemberedAccessories Body Arm DismemberedPart"}));
    EXPECT_EQ(trace.With("CoDamageable::DismemberJoint"),
              (std::vector<std::string>{
                  "CoDamageable::DismemberJoint - JointTransform from skeleton \n",
                  "CoDamageable::DismemberJoint - GibTransform < 0x3F800000 0x3F800000 0x00000000 > "
                  "[ 0x00000000 0x00000000 0x00000000 0x3F800000 ] \n",
                  "CoDamageable::DismemberJoint - returning dismembered gib \n"}));
    // This message names the body, the gib and the joint, in that order.
    EXPECT_EQ(trace.With("Created Gib"), std::vector<std::string>{"Created Gib Body DismemberedPart Arm \n"});

    // No mesh and no prototype: nothing is made, the joint still goes.
    EXPECT_EQ(D(body).DismemberJoint(1, vec3(), false), nullptr);
    // The list is in cutting order and includes Leg, for which no gib was made.
    EXPECT_EQ(Cut(body), (std::vector<std::string>{"Arm", "Leg"}));
}

// The impulse share is divided by the body's mass: 100 / 50 = 2. A mass of 0.7 counts as 1 and
// gives 100. In the last row the body has no physics and the gib's own mass counts; the result 100
// means a divisor of 1, not the 100 that GibImpulseDivisor returns for 0.0005 itself.
TEST_F(Gibs, TheLaunchDividesTheImpulseByTheBodysMassFloorOrDefault) {
    struct Case {
        float bodyMass;  // 0: a body without physics, whose gib's own mass counts
        float gibMass;
        float x;  // impulse 100 x fraction 1 over the divisor
    };
    // At least 1 kg, as given; below, 1; a body without physics counts the
    // gib's own mass (1 kg for a body the kit has not built).
    const Case cases[] = {{50.0f, 0.0f, 2.0f}, {0.7f, 0.0f, 100.0f}, {0.0f, 0.0005f, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyMass);
        GibDismembermentPart part = Part("Arm");
        part.damageImpulseFraction = 1.0f;
        part.mass = c.gibMass;
        gameplay.parts = {part};
        // A mass of 0 in the table means no character physics at all, not a character of mass 0.
        Entity* body = Body({}, c.bodyMass > 0.0f);
        if (c.bodyMass > 0.0f)
            CoPhysicsCharacter::Of(body)->SetMass(c.bodyMass);
        Entity* gib = D(body).DismemberJoint(0, vec3(100.0f, 0.0f, 0.0f), false);
        ASSERT_NE(gib, nullptr);
        EXPECT_FLOAT_EQ(gib->GetComponent<CoPhysicsRigidBody>()->GetVelocity().x, c.x);
        skeleton.reset();
        world.DestroyAllEntities();
    }
    // Lighter than 0.001 kg (or no mass at all): 100.
    for (const auto& [mass, divisor] : {std::pair{50.0f, 50.0f}, {0.5f, 1.0f}, {0.001f, 1.0f}, {0.0005f, 100.0f},
                                        {0.0f, 100.0f}, {-3.0f, 100.0f}})
        EXPECT_FLOAT_EQ(CoDamageable::GibImpulseDivisor(mass), divisor) << mass;
}

// A part not marked for live dismemberment is refused on a living body with a trace message, and
// the same part goes when it is cut by name, which forces it.
TEST_F(Gibs, ALivingBodyKeepsOnlyLiveJointsUnlessForced) {
    GibDismembermentPart part = Part("Arm");
    part.liveDismemberment = false;
    gameplay.parts = {part};
    Entity* body = Body();
    test::TraceLines trace;
    // The last argument is the force flag; false leaves the living body's rule in effect.
    EXPECT_EQ(D(body).DismemberJoint(0, vec3(), false), nullptr);
    EXPECT_EQ(trace.With("CoDamageable::DismemberJoint"),
              std::vector<std::string>{"CoDamageable::DismemberJoint - not in dismember state: early out \n"});
    D(body).DismemberJointByName(Name::Intern("Arm"));  // forced
    EXPECT_EQ(Cut(body), std::vector<std::string>{"Arm"});
}

// The first impact makes a damaged piece that hangs on the body, kept in attachedGibs under the
// joint's name. The second finds it there, takes it out and launches the same entity.
TEST_F(Gibs, AnImpactGibStaysAttachedDamagedUntilItsJointIsCutAgain) {
    GibDismembermentPart part = Part("Arm");
    part.damagedMeshSet = RsRef<MeshSet>(0x7B1);
    gameplay.parts = {part};
    Entity* body = Body();
    D(body).SpawnImpactGib(0, vec3());
    // A pointer into the body's own table. The second impact removes the entry, so the entity is
    // taken from it now and held is not used afterwards.
    EntityRef* held = D(body).attachedGibs.Find(Name::Intern("Arm"));
    ASSERT_NE(held, nullptr);
    Entity* piece = held->Get();
    ASSERT_NE(piece, nullptr);
    // No rigid body yet: the piece has a transform and a mesh but does not move on its own.
    EXPECT_EQ(piece->GetComponent<CoPhysicsRigidBody>(), nullptr);
    ASSERT_NE(piece->GetCoTransform(), nullptr);
    EXPECT_EQ(CoRenderMesh::Of(piece)->GetMeshInstance().GetMeshSet(), RsRef<MeshSet>(0x7B1));

    // The next cut launches that piece instead of making another.
    D(body).SpawnImpactGib(0, vec3());
    EXPECT_FALSE(D(body).attachedGibs.Contains(Name::Intern("Arm")));
    // Checked on the piece kept from before, which shows that the entity that flies off is the one
    // that was attached.
    EXPECT_NE(piece->GetComponent<CoPhysicsRigidBody>(), nullptr);
    EXPECT_EQ(Cut(body), std::vector<std::string>{"Arm"});
}

// Walks the parts in order with a count of 2: Hand fails, Arm goes, the first Spine fails, Leg
// goes, and the fifth part is not reached. That is four draws, the failures included.
TEST_F(Gibs, RandomPartsStopAfterTheCountOfSuccessesAndDrawOncePerPartExamined) {
    GibDismembermentPart never = Part("Hand");
    never.probability = 0.0f;
    GibDismembermentPart neverSpine = never;
    neverSpine.joint = Name::Intern("Spine");
    gameplay.parts = {never, Part("Arm"), neverSpine, Part("Leg"), Part("Spine")};
    Entity* body = Body([](CoDamageable&) {});
    // A dead body, so the rule for living ones does not interfere with the choice.
    D(body).dead = true;
    // A copy of the generator's state. Advancing it by hand afterwards and comparing the next
    // values counts the draws without a hook in the generator.
    const RandomGenerator before = world.Random();
    D(body).DismemberRandomParts(2, vec3(), kDAMAGE_Normal);
    EXPECT_EQ(Cut(body), (std::vector<std::string>{"Arm", "Leg"}));
    RandomGenerator probe = before;
    // One step for each part examined; parts with probability 0 or 1 use a draw too, though their
    // result is certain.
    for (int i = 0; i < 4; ++i)
        probe.Next();
    EXPECT_EQ(world.Random().Next(), probe.Next());  // four parts examined

    // Falls and drownings cut nothing; -1 cuts every part without a draw.
    D(body).DismemberRandomParts(-1, vec3(), kDAMAGE_Fall);
    EXPECT_EQ(Cut(body).size(), 2u);
    // A fresh copy is needed, because the comparison above took one more value from the world's
    // generator.
    const RandomGenerator all = world.Random();
    D(body).DismemberRandomParts(-1, vec3(), kDAMAGE_Normal);
    // Spine is listed once although two parts name it, and Hand is missing because it hangs under
    // the arm that has already gone.
    EXPECT_EQ(Cut(body), (std::vector<std::string>{"Arm", "Leg", "Spine"}));
    RandomGenerator same = all;
    // Equal without advancing the copy: cutting every part drew nothing.
    EXPECT_EQ(world.Random().Next(), same.Next());
}

// Gib prototypes: a limb with a transform, and a broken one without.
class GibPrototypeText : public PrototypeFileSource {
public:
    // Stands in for the disk with a single file; any other path reports failure and leaves the
    // text alone.
    bool ReadFile(const char* path, String& text) override {
        if (std::string(path) != "Data/All.proto")
            return false;
        text = "Prototype { Name = Limb; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
               "Prototype { Name = Shapeless; Parent = BaseEntity; Components = [ ]; }\n";
        return true;
    }
    // Lists the same single file that ReadFile accepts, so the library loader can find it by
    // looking through the folder.
    void ListFolder(const char* folder, Array<String>& names) override {
        if (std::string(folder) == "Data")
            names.PushBack(String("All.proto"));
    }
};

class PrototypeGibs : public Gibs {
protected:
    void SetUp() override {
        Gibs::SetUp();
        // Registered before loading, because both prototypes in the text name BaseEntity as their
        // parent.
        RegisterBaseEntityPrototype();
        m_previous = SetPrototypeFileSource(&m_text);
        ASSERT_TRUE(LoadPrototypeLibrary(m_text));
    }
    // Undoes the set-up in a fixed order: the skeleton before its body, and the entities made from
    // prototypes before the prototype table is cleared. The base tear-down resets the skeleton
    // again, which does nothing on an empty pointer.
    void TearDown() override {
        skeleton.reset();
        world.DestroyAllEntities();
        SetPrototypeFileSource(m_previous);
        ClearPrototypeTable();
        Gibs::TearDown();
    }
    GibDismembermentPart FromPrototype(const char* joint, const char* prototype) {
        GibDismembermentPart part = Part(joint);
        // Looks the prototype up by name, so the library must be loaded by then. The part keeps
        // its mesh set from Part, yet the gib is made from the prototype.
        part.prototype.Set(FindPrototype(Name::Intern(prototype)));
        // Gives each part a cap, so the count of gibEntities shows whether the cut got as far as
        // making one.
        part.stumpCapMeshSet = RsRef<MeshSet>(0x7C1);
        return part;
    }

private:
    // The global source points at this member, so it has to live until TearDown has put the
    // previous one back.
    GibPrototypeText m_text;
    PrototypeFileSource* m_previous = nullptr;
};

TEST_F(PrototypeGibs, APrototypeGibStartsAtTheJointAndOneWithoutATransformIsDropped) {
    gameplay.parts = {FromPrototype("Arm", "Limb"), FromPrototype("Leg", "Shapeless")};
    Entity* body = Body();
    Entity* limb = D(body).DismemberJoint(0, vec3(), false);
    ASSERT_NE(limb, nullptr);
    EXPECT_EQ(limb->GetPrototypeName(), Name::Intern("Limb"));
    // The arm's place in the skeleton: Spine (0, 1, 0) plus Arm (1, 0, 0), with the body at the
    // origin.
    EXPECT_EQ(limb->GetCoTransform()->GetAbsPosition(), vec3(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(D(body).gibEntities.Count(), 1u);  // its stump cap

    // No transform: no physics, motion or stump cap; destroyed, logged.
    test::TraceCapture log;
    EXPECT_EQ(D(body).DismemberJoint(1, vec3(), false), nullptr);
    // Still the arm's cap alone: the leg's part has a cap mesh as well, but dropping the gib comes
    // before making it.
    EXPECT_EQ(D(body).gibEntities.Count(), 1u);
    EXPECT_TRUE(log.Contains("gib \"Shapeless\" of \"Body\" has no transform"));
    // Leg counts as cut even though its gib was dropped, the same result as for a part that has
    // nothing to make a gib from.
    EXPECT_EQ(Cut(body), (std::vector<std::string>{"Arm", "Leg"}));
}

}  // namespace
}  // namespace Yx
