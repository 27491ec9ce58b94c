// The character controller component: its attributes and their text form,
// creation, the capsule, the accessors, teammate collision, the ragdoll and
// root-motion velocities, and the members other subsystems call.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "animation/co_ragdoll.h"
#include "object/entity/messages.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "physics/character/character_scene.h"
#include "physics/world/collision_filter_info.h"
#include "platform/physkit/pk_phantom.h"
#include "support/fixtures/bodiless_physics.h"
#include "support/test_support.h"

namespace Yx {

// A ragdoll whose bodies the test makes: dynamic boxes in the kit world.
class SceneRagdoll : public CoRagdoll {
    YX_RTTI_DECLARE(SceneRagdoll)
public:
    // An empty body satisfies the interface; the tests here look at the bodies and at the velocity
    // change, not at impact effects.
    void SetImpactEffects(const ImpactEffectsData&) override {}
    int32_t GetBodyCount() const override { return int32_t(bodies.size()); }
    // There is no range check, so a caller must keep index below GetBodyCount(). The pointers are
    // borrowed: nothing in this class frees a body.
    PkRigidBody* GetBody(int32_t index) const override { return bodies[size_t(index)]; }
    // Changes add up instead of replacing one another, so an exact comparison with the sum also
    // shows that the same impulse was not handed over twice.
    void ApplyVelocityChange(const vec3& change) override { velocityChange = velocityChange + change; }
    std::vector<PkRigidBody*> bodies;
    vec3 velocityChange;
};
YX_RTTI_DEFINE(SceneRagdoll, CoRagdoll)

// A vehicle that counts the characters' pushes it hears of.
class SceneVehicle : public test::BodilessPhysicsOf<CoPhysicsVehicleBase> {
    YX_RTTI_DECLARE(SceneVehicle)
public:
    // The record is ignored. What counts is that the call arrived and which character it names.
    void OnCharacterPush(Entity& character, const CharacterPushRecord&) override {
        pushers.push_back(character.CStr());
    }
    // Names are copied into strings, in order of arrival, so they stay readable whatever later
    // happens to the character entities.
    std::vector<std::string> pushers;
};
YX_RTTI_DEFINE(SceneVehicle, CoPhysicsVehicleBase)

namespace test {
namespace {

class CoPhysicsCharacterTest : public CharacterScene {
protected:
    // Turns the component into text that ReadAll accepts. The outer braces are added here because
    // the attribute writer is called for the attributes alone, while the reader's input starts
    // with a brace.
    static std::string WriteAll(CoPhysicsCharacter& c) {
        TextOutputDataStream out;
        // With defaults written out as well, two texts can be compared to compare whole
        // components; a value that fell back to its default shows up as a difference.
        out.SetWriteDefaults(true);
        EXPECT_TRUE(WriteAttributes(out, &c, CoPhysicsCharacter::GetAttributeList()));
        return std::string("{") + out.Text().CStr() + "}";
    }
    // Returns the result instead of expecting success, because one test needs a read that fails.
    // When error is given it is overwritten in either case, with the first error of the stream, so
    // one string can serve several reads.
    static bool ReadAll(CoPhysicsCharacter& c, const std::string& text, std::string* error = nullptr) {
        TextInputDataStream in(text.data(), text.size());
        const bool ok = ReadAttributes(in, &c, CoPhysicsCharacter::GetAttributeList());
        if (error != nullptr)
            *error = in.FirstError().CStr();
        return ok;
    }
};

// The controller's own attributes follow CoPhysics's, in this order.
TEST_F(CoPhysicsCharacterTest, AttributesInOrderAfterTheBase) {
    // The order is part of what is checked: the loop below compares by index. A new attribute must
    // be entered here at its place in the list, and both counts of 35 raised with it.
    const char* const names[] = {
        "MaxGroundSpeed",      "MaxAirSpeed",
        "MaxHoverSpeed",       "MinHoverHeight",
        "HoverRiseSpeed",      "HoverFallSpeed",
        "HoverOverHeightfieldOnly", "CapsuleHeight",
        "CapsuleRadius",       "CapsuleForward",
        "CapsuleForwardOffset", "Mass",
        "Strength",            "ResistStrength",
        "ExtraGravity",        "Immovable",
        "ImmovableThreshold",  "KeepDistance",
        "MaxSlope",            "MaxDescent",
        "TickStep",            "TeammateCollisionDisabled",
        "RefreshManifold",     "ExtraPhantoms",
        "PushStrength",        "MinPushStrength",
        "AllowGroundSnap",     "InitialState",
        "IgnoreInsignificantObjects", "MaxSafeFallingDistance",
        "FallDamageRate",      "AttachPhantomsToParent",
        "RagdollJointsToImportAsPhantoms", "GroundLimitsMaxLinearVelocity",
        "GroundLimitsMaxLinearAcceleration"};
    const AttributeList& list = CoPhysicsCharacter::GetAttributeList();
    // The base count is read at run time, so attributes added to CoPhysics shift the window
    // without breaking this test.
    const uint32_t base = CoPhysics::GetAttributeList().Count();
    // This has to be an ASSERT: with a shorter list, the indexing below would run past its end.
    ASSERT_EQ(list.Count(), base + 35u);
    for (uint32_t i = 0; i < 35; ++i)
        EXPECT_STREQ(list[base + i]->CStr(), names[i]) << i;
    EXPECT_STREQ(list.FindByName("MaxSlope")->Description().CStr(),
                 "Max slope a character can stand on in radians from horizontal");
    EXPECT_STREQ(list.FindByName("TeammateCollisionDisabled")->Description().CStr(),
                 "If true, character will not collide with other teammates that also have this flag set.");
    // This list is indexed from 0 with no base offset, since it holds just the five attributes of
    // the record.
    const AttributeList& extra = CoPhysicsCharacter::ExtraPhantom::GetAttributeList();
    ASSERT_EQ(extra.Count(), 5u);
    const char* const extraNames[] = {"CollisionLayer", "Capsule", "AttachJoint", "AttachOffset", "AttachRotation"};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(extra[i]->CStr(), extraNames[i]);
}

// Every attribute survives a write and a read; the two ground-speed names
// write one field, the later in the text winning.
TEST_F(CoPhysicsCharacterTest, TextRoundTripAndTheSharedSpeedField) {
    CoPhysicsCharacter a;
    // Kept for the comparison with the changed component's text. Without it, a writer that ignored
    // the values and printed defaults would still pass the round trip.
    const std::string defaults = WriteAll(a);
    // GroundLimitsMaxLinearVelocity is left out because it shares a field with MaxGroundSpeed, and
    // coming later in the text it would replace the 7 checked below. AttachRotation is left out
    // too, so the record also covers a member that keeps its default.
    const std::string text =
        "{MaxGroundSpeed = 7; MaxAirSpeed = 50; MaxHoverSpeed = 12; MinHoverHeight = 9; HoverRiseSpeed = 3; "
        "HoverFallSpeed = 4; HoverOverHeightfieldOnly = true; CapsuleHeight = 2.5; CapsuleRadius = 0.5; "
        "CapsuleForward = true; CapsuleForwardOffset = 0.25; Mass = 80; Strength = 900; ResistStrength = 30; "
        "ExtraGravity = <0, -2, 0>; Immovable = true; ImmovableThreshold = 500; KeepDistance = 0.1; "
        "MaxSlope = 0.5; MaxDescent = 0.5; TickStep = 3; TeammateCollisionDisabled = true; "
        "RefreshManifold = true; ExtraPhantoms = [CoPhysicsCharacter::ExtraPhantom {CollisionLayer = 13; "
        "Capsule = <<0, 0, 0>, <0, 1, 0>, 0.25>; AttachJoint = Arm; AttachOffset = <0, 0.5, 0>;}]; "
        "PushStrength = 2; MinPushStrength = 1; AllowGroundSnap = true; InitialState = "
        "\"CoPhysicsCharacter::PhysOnGround\"; IgnoreInsignificantObjects = true; MaxSafeFallingDistance = 5; "
        "FallDamageRate = 20; AttachPhantomsToParent = true; RagdollJointsToImportAsPhantoms = [Hip, Knee]; "
        "GroundLimitsMaxLinearAcceleration = 60;}";
    std::string error;
    ASSERT_TRUE(ReadAll(a, text, &error)) << error;
    EXPECT_EQ(a.GetMaxGroundSpeed(), 7.0f);
    ASSERT_EQ(a.ExtraPhantoms().Count(), 1u);
    EXPECT_EQ(a.ExtraPhantoms()[0].layer, 13u);
    // The capsule's text form is start, end, radius: the third part, 0.25, arrives as the radius,
    // and the second part gives the end.y of 1 checked further down.
    EXPECT_EQ(a.ExtraPhantoms()[0].capsule.radius, 0.25f);
    EXPECT_TRUE(a.IsTeammateCollisionDisabled());
    // Scripts hold both value types.
    const Any capsule = Any::Make(a.ExtraPhantoms()[0].capsule);
    // Get yields a pointer, so the type match is asserted before the pointer is followed.
    ASSERT_NE(capsule.Get<Capsule>(), nullptr);
    EXPECT_EQ(capsule.Get<Capsule>()->end.y, 1.0f);
    const Any record = Any::Make(a.ExtraPhantoms()[0]);
    ASSERT_NE(record.Get<CoPhysicsCharacter::ExtraPhantom>(), nullptr);
    EXPECT_EQ(record.Get<CoPhysicsCharacter::ExtraPhantom>()->attachJoint, Name::Intern("Arm"));
    const std::string written = WriteAll(a);
    EXPECT_NE(written, defaults);
    CoPhysicsCharacter b;
    // Reading into a fresh component matters: an attribute lost on the way would hold its default
    // in b, and the second text would then differ from the first.
    ASSERT_TRUE(ReadAll(b, written, &error)) << error;
    EXPECT_EQ(WriteAll(b), written);

    // Both reads go into the same b, which already holds a speed of 7. The first must give 9 and
    // the second 3, so the result follows the order in the text and not a fixed preference for one
    // name.
    ASSERT_TRUE(ReadAll(b, "{MaxGroundSpeed = 3; GroundLimitsMaxLinearVelocity = 9;}"));
    EXPECT_EQ(b.GetMaxGroundSpeed(), 9.0f);
    ASSERT_TRUE(ReadAll(b, "{GroundLimitsMaxLinearVelocity = 9; MaxGroundSpeed = 3;}"));
    EXPECT_EQ(b.GetMaxGroundSpeed(), 3.0f);
}

TEST_F(CoPhysicsCharacterTest, ExtraPhantomsNeedTheBracket) {
    CoPhysicsCharacter c;
    std::string error;
    TraceCapture trace;
    // The record itself is well formed and differs from the round-trip text in the missing
    // brackets, so the failure comes from the bracket and not from the content.
    EXPECT_FALSE(ReadAll(c, "{ExtraPhantoms = CoPhysicsCharacter::ExtraPhantom {CollisionLayer = 3;};}", &error));
    EXPECT_NE(error.find("expected token '[', got something else"), std::string::npos) << error;
    // A refused value must not leave a partly read record in the array.
    EXPECT_EQ(c.ExtraPhantoms().Count(), 0u);
}

// Numbers that are not finite are refused, the value kept: data's members
// with one line each (the read goes on), the accessors' setters from
// scripts alike.
TEST_F(CoPhysicsCharacterTest, NonFiniteNumbersAreRefused) {
    CoPhysicsCharacter c;
    TraceCapture trace;
    std::string error;
    // 1e39 lies beyond the largest float, about 3.4e38, so as a float it is infinite. MaxDescent
    // stands last on purpose: its 2 arrives only if the read carries on after two refused values.
    EXPECT_TRUE(ReadAll(c, "{MaxSlope = 1e39; KeepDistance = -1e39; MaxDescent = 2;}",
                        &error))
        << error;
    // The default slope, a quarter of pi or 45 degrees, is still in place.
    EXPECT_EQ(c.maxSlope, 0.7853982f);
    EXPECT_EQ(c.keepDistance, 0.05f);
    EXPECT_EQ(c.maxDescent, 2.0f);
    EXPECT_TRUE(trace.Contains("MaxSlope"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // This component belongs to no entity, so the setters are tried on the stored values and the
    // getters below must return the defaults.
    c.SetMass(nan);
    c.SetStrength(-inf);
    c.SetResistStrength(nan);
    c.SetMaxGroundSpeed(inf);
    c.SetMaxAirSpeed(nan);
    c.SetMaxHoverSpeed(nan);
    EXPECT_EQ(c.GetMass(), 100.0f);
    EXPECT_EQ(c.GetStrength(), 1000.0f);
    // The stored value is asked for because GetResistStrength would turn the -1 into the strength
    // and hide what was kept.
    EXPECT_EQ(c.GetStoredResistStrength(), -1.0f);
    EXPECT_EQ(c.GetMaxGroundSpeed(), 5.0f);
    EXPECT_EQ(c.GetMaxAirSpeed(), 100.0f);
    EXPECT_EQ(c.GetMaxHoverSpeed(), 20.0f);
    EXPECT_TRUE(trace.Contains("Mass"));
}

// Creation: the capsule phantom with its properties and name, the proxy,
// the ten states in order and the initial state; Mass 0 with Immovable
// becomes 10; an unknown initial state falls back to PhysInAir (logged).
TEST_F(CoPhysicsCharacterTest, CreationBuildsPhantomProxyAndStates) {
    AddHeightfield();
    // The initial state has to be set in the callback. The state is checked right after
    // AddCharacter returns, with no tick in between, so by then the machine has already chosen it.
    CoPhysicsCharacter* c = AddCharacter("Walker", vec3(1, 0, 2), [](CoPhysicsCharacter& k) {
        k.initialState = Name::Intern("CoPhysicsCharacter::PhysOnGround");
    });
    ASSERT_NE(c->GetPhantom(), nullptr);
    ASSERT_NE(c->GetProxy(), nullptr);
    EXPECT_EQ(c->GetPhantom()->GetProperty(kPhysProp_TriggerPointPhantom), 1u);
    EXPECT_EQ(c->GetPhantom()->GetProperty(kPhysProp_Component), 1u);
    EXPECT_STREQ(c->GetPhantom()->Name(), "Walker");
    EXPECT_EQ(c->GetPhantom()->World(), &Kit());
    EXPECT_EQ(c->GetPhantom()->Collidable().FilterInfo(), 1u);
    EXPECT_EQ(c->GetPhysicalMaterial(), kPMT_Flesh);
    // The character was placed at y = 0, yet its proxy stands at 0.05. Entity and proxy positions
    // are therefore not interchangeable in an expectation.
    EXPECT_EQ(c->GetProxy()->Position(), vec3(1, 0.05f, 2));
    EXPECT_TRUE(c->IsOnGround());
    const StateMachine* machine = c->GetStateMachine();
    ASSERT_EQ(machine->StateCount(), 10u);
    // The numeric value of a StateId doubles as the index into the machine. Reordering the enum
    // without the order in which the states are added, or the reverse, breaks this loop.
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_STREQ(machine->StateAt(i)->GetType().CStr(),
                     CoPhysicsCharacter::StateTypeName(CoPhysicsCharacter::StateId(i)));

    CoPhysicsCharacter* heavy = AddCharacter("Wall", vec3(5, 0, 0), [](CoPhysicsCharacter& k) {
        k.SetMass(0.0f);
        k.immovable = true;
    });
    EXPECT_EQ(heavy->GetMass(), 10.0f);
    // The counterpart to the wall: without Immovable, a mass of 0 is left as it is.
    CoPhysicsCharacter* light = AddCharacter("Light", vec3(7, 0, 0), [](CoPhysicsCharacter& k) { k.SetMass(0.0f); });
    EXPECT_EQ(light->GetMass(), 0.0f);

    TraceCapture trace;
    // The name is not that of a state, which forces the fallback. The TickStep of 0 is a second
    // odd value, tried by the ticks at the end of the test.
    CoPhysicsCharacter* odd = AddCharacter("Odd", vec3(9, 0, 0), [](CoPhysicsCharacter& k) {
        k.initialState = Name::Intern("CoPhysicsRover");
        k.tickStep = 0;
    });
    EXPECT_TRUE(odd->IsInAir());
    EXPECT_TRUE(trace.Contains("Odd")) << "the fallback names the entity";
    // No expectation follows. The point is that updates with a TickStep of 0 run and return.
    Ticks(3);
}

// The accessors of the edge-case table.
TEST_F(CoPhysicsCharacterTest, MassStrengthAndResistStrength) {
    // This character has a proxy, while the one named loose below has none. The same setter call
    // gives different results: the proxy takes the number as it is, the stored value is limited.
    CoPhysicsCharacter* c = AddCharacter("Body", vec3(0, 0, 0));
    c->SetMass(0.2f);
    EXPECT_EQ(c->GetMass(), 0.2f);  // the proxy's value
    CoPhysicsCharacter loose;
    loose.SetMass(0.2f);
    EXPECT_EQ(loose.GetMass(), 0.5f);  // the stored value
    c->SetStrength(-5.0f);
    EXPECT_EQ(c->GetStrength(), -5.0f);
    loose.SetStrength(-5.0f);
    EXPECT_EQ(loose.GetStrength(), 0.0f);
    // The resist strength was never set here, so its stored -1 stands for the strength, even when
    // that is the negative -5 just given to the proxy.
    EXPECT_EQ(c->GetResistStrength(), -5.0f);  // -1: the strength
    // A negative input is stored as -1, not as -3, so the stored field has a single mark for "use
    // the strength".
    c->SetResistStrength(-3.0f);
    EXPECT_EQ(c->GetStoredResistStrength(), -1.0f);
    c->SetResistStrength(40.0f);
    EXPECT_EQ(c->GetResistStrength(), 40.0f);
}

// The height includes both round caps, so the segment between the end points is height minus twice
// the radius: 1.5 - 0.7 = 0.8 runs from 0.35 up to 1.15. Lying forward, it is centred on the
// offset: 2 - 0.5 = 1.5 reaches 0.75 either way from 0.5, giving 1.25 and -0.25. In both poses the
// lower surface touches y = 0, because the points lie one radius up.
TEST_F(CoPhysicsCharacterTest, CapsuleEndPoints) {
    struct Case {
        bool forward;
        float height;
        float radius;
        float offset;
        vec3 a;
        vec3 b;
    };
    // The first two rows have a height below twice the radius, which would make the segment
    // negative. It keeps a least length instead: 0.1 to either side when lying forward, 0.1 in
    // total when upright.
    const Case cases[] = {
        {true, 0.5f, 0.35f, 0.0f, vec3(0, 0.35f, 0.1f), vec3(0, 0.35f, -0.1f)},
        {false, 0.3f, 0.35f, 0.0f, vec3(0, 0.35f, 0), vec3(0, 0.45f, 0)},
        {false, 1.5f, 0.35f, 0.0f, vec3(0, 0.35f, 0), vec3(0, 1.15f, 0)},
        {true, 2.0f, 0.25f, 0.5f, vec3(0, 0.25f, 1.25f), vec3(0, 0.25f, -0.25f)},
    };
    for (const Case& k : cases) {
        // The end points come from the attributes alone, so no entity, world or proxy is needed.
        CoPhysicsCharacter c;
        c.capsuleForward = k.forward;
        c.capsuleHeight = k.height;
        c.capsuleRadius = k.radius;
        c.capsuleForwardOffset = k.offset;
        vec3 a;
        vec3 b;
        c.ComputeCapsule(a, b);
        EXPECT_NEAR(a.y, k.a.y, 1e-6f);
        EXPECT_NEAR(a.z, k.a.z, 1e-6f);
        EXPECT_NEAR(b.y, k.b.y, 1e-6f);
        EXPECT_NEAR(b.z, k.b.z, 1e-6f);
    }
}

// Teammate collision: on team 0 only the flag; off clears the group and
// sub-part fields anyway; on a team the group is the team. A team change
// re-applies it only while the flag is set.
TEST_F(CoPhysicsCharacterTest, TeammateCollision) {
    CoPhysicsCharacter* c = AddCharacter("Mate", vec3(0, 0, 0));
    // The untouched word is the reference for the team 0 steps, where both turning the flag on and
    // turning it off must end at it.
    const uint32_t word = c->GetCollisionFilter();
    c->SetTeammateCollisionDisabled(true);
    EXPECT_TRUE(c->IsTeammateCollisionDisabled());
    EXPECT_EQ(c->GetCollisionFilter(), word);
    // Fills the fields by hand: 5 << 21 sets bits in the group field, and 0x3E0 covers bits 5 to 9
    // of the sub-part fields. Turning the flag off must clear them even though turning it on had
    // written nothing there.
    c->SetCollisionFilter(word | (5u << 21) | 0x3E0u);
    c->SetTeammateCollisionDisabled(false);
    EXPECT_EQ(c->GetCollisionFilter(), word);

    // The team goes in first, because the flag's setter takes the group from the team held at that
    // moment.
    c->SetCollisionTeam(3);
    c->SetTeammateCollisionDisabled(true);
    const CollisionFilterInfo on(c->GetCollisionFilter());
    EXPECT_EQ(on.SystemGroup(), 3u);
    // The part id and the excluded part are the same number, so characters sharing the group
    // exclude each other's part.
    EXPECT_EQ(on.SubPartId(), 1u);
    EXPECT_EQ(on.SubPartExcluded(), 1u);
    EXPECT_EQ(on.Team(), 3u);
    // The component's own word changes at once. The phantom's copy is compared after the pending
    // changes are applied.
    c->ApplyPendingChanges();
    EXPECT_EQ(c->GetPhantom()->Collidable().FilterInfo(), c->GetCollisionFilter());

    // A team change follows the new team while the flag is set.
    c->SetCollisionTeam(4);
    // The message is sent without a team in it; the handler has to find the new one, 4, from the
    // character itself.
    TeamChangedMessage message;
    c->HandleMessage(message);
    EXPECT_EQ(CollisionFilterInfo(c->GetCollisionFilter()).SystemGroup(), 4u);
    // Without the flag nothing changes.
    c->SetTeammateCollisionDisabled(false);
    // Taken while the team is still 4, so the group of 0 checked at the end shows that clearing
    // the flag empties the group even on a team.
    const uint32_t off = c->GetCollisionFilter();
    c->SetCollisionTeam(5);
    // Setting the team alters the word by itself, so the message's effect has to be measured
    // against this value and not against the earlier one.
    const uint32_t team5 = c->GetCollisionFilter();
    c->HandleMessage(message);
    EXPECT_EQ(c->GetCollisionFilter(), team5);
    EXPECT_EQ(CollisionFilterInfo(off).SystemGroup(), 0u);
}

// A ragdolling character's queued velocity moves each body's velocity
// towards it by a factor drawn from [0.9, 1.1); impulses go to the ragdoll
// as a velocity change over max(mass, 1).
TEST_F(CoPhysicsCharacterTest, RagdollVelocityAndImpulses) {
    AddHeightfield();
    CoPhysicsCharacter* c = AddCharacter("Limp", vec3(0, 0, 0));
    auto* ragdoll = new SceneRagdoll;
    ASSERT_TRUE(c->GetEntity()->AddComponent(ragdoll));
    // The crates stand 2 apart and 10 away from the character, so contacts do not disturb the
    // velocities measured below.
    for (int i = 0; i < 4; ++i)
        ragdoll->bodies.push_back(AddCrate(vec3(float(i) * 2.0f, 3, 10), 10.0f));
    const vec3 target(4, 0, 0);
    // The qualified call picks the base class's SetVelocity, whose value waits for
    // ApplyPendingChanges.
    c->CoPhysics::SetVelocity(target);
    c->ApplyPendingChanges();
    for (PkRigidBody* body : ragdoll->bodies) {
        // The bodies start at rest, so the speed reached divided by the target is the factor
        // itself: 3.8 out of 4 would be 0.95.
        const float f = body->LinearVelocity().x / target.x;
        EXPECT_GE(f, 0.9f);
        EXPECT_LT(f, 1.1f);
        // A factor of exactly 1 would suggest that no random draw took place.
        EXPECT_NE(f, 1.0f);
    }
    // The scatter is for the bodies; the character reports the velocity it was given.
    EXPECT_EQ(c->GetPhysicsVelocity(), target);
    // With the default mass of 100 the change is 50 / max(100, 1) = 0.5 upwards.
    c->AddLinearImpulse(vec3(0, 50, 0));
    c->ApplyPendingChanges();
    EXPECT_EQ(ragdoll->velocityChange, vec3(0, 0.5f, 0));
    // The impulse has been used up by the ragdoll and must not remain as a velocity of the
    // character as well.
    EXPECT_EQ(c->GetImpulseVelocity(), vec3());
}

// The proxy's pushes reach the pushed entity's vehicle component; a record
// whose entity is gone is released and skipped.
TEST_F(CoPhysicsCharacterTest, PushesReachVehicles) {
    CoPhysicsCharacter* c = AddCharacter("Driver", vec3(0, 0, 0));
    Entity* car = Entity::Create(Name::Intern("Car"), world.get(), &domain);
    auto* vehicle = new SceneVehicle;
    ASSERT_TRUE(car->AddComponent(vehicle));
    Entity* gone = Entity::Create(Name::Intern("Gone"), world.get(), &domain);
    Array<CharacterPushRecord> pushes;
    pushes.PushBack(CharacterPushRecord());
    pushes.PushBack(CharacterPushRecord());
    // The handle is set while the entity still lives and goes stale afterwards. This record comes
    // first, so the loop over the pushes must go on past it to reach the car.
    pushes[0].other.entity.Set(gone);
    pushes[1].other.entity.Set(car);
    gone->Destroy();
    // Destroy alone is not relied on: the destroy list is processed before the pushes are
    // delivered, so the entity is really gone by then.
    world->ProcessDestroyList();
    c->OnPushes(pushes);
    ASSERT_EQ(vehicle->pushers.size(), 1u);
    EXPECT_EQ(vehicle->pushers[0], "Driver");
    // OnPushes works on the caller's array, which is how the released handle can be seen here.
    EXPECT_TRUE(pushes[0].other.entity.IsEmpty());
}

// GetVelocity adds the root motion turned into the world.
TEST_F(CoPhysicsCharacterTest, VelocityIncludesRootMotion) {
    CoPhysicsCharacter* c = AddCharacter("Runner", vec3(0, 0, 0));
    // A quarter turn about y carries the local z axis onto the world's x axis, so forward root
    // motion must show up in x.
    c->SetAbsOrientation(quat::FromAxisAngle(vec3(0, 1, 0), 3.14159265f * 0.5f));
    // The offset of 0.1 covers one tick of 1/30 s, which makes 0.1 x 30 = 3 per second.
    c->ApplyRootMotion(vec3(0, 0, 0.1f), quat(), CoTransform::kRootMotion_Position);
    const vec3 v = c->GetVelocity();
    EXPECT_NEAR(v.x, 3.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
    EXPECT_EQ(c->GetAbsPosition(), vec3(0, 0, 0));  // the transform does not move
    // Root motion stays in the reported velocity until this call clears it.
    c->OnNoRootMotion();
    EXPECT_EQ(c->GetVelocity(), vec3());
}

// The members other subsystems call, each by its name.
TEST_F(CoPhysicsCharacterTest, WhatOtherSubsystemsAsk) {
    AddHeightfield();
    CoPhysicsCharacter* c = AddCharacter("Asked", vec3(0, 0, 0), [](CoPhysicsCharacter& k) {
        k.initialState = Name::Intern("CoPhysicsCharacter::PhysOnGround");
    });
    // The ticks let the character find its support before the questions about it.
    Ticks(2);
    EXPECT_TRUE(c->IsOnGround());
    EXPECT_TRUE(c->IsSupported());
    EXPECT_TRUE(c->IsStationary());
    // 0 is the state of standing on walkable ground; the normal of the flat field, checked next,
    // points straight up.
    EXPECT_EQ(c->GetSupportState(), 0);
    EXPECT_EQ(*c->GetAuxVector(), vec3(0, 1, 0));
    EXPECT_EQ(c->GetTimeInAir(), 0.0f);

    c->SwitchToFalling();
    EXPECT_TRUE(c->IsFalling());
    c->EnterPhysStatic();
    EXPECT_TRUE(c->IsPhysStatic());
    // Entering the static state switches the automatic choice of states off, which is why the tick
    // below leaves the character static.
    EXPECT_FALSE(c->GetStateMachine()->IsAutoSelect());
    Ticks(1);
    EXPECT_TRUE(c->IsPhysStatic());
    // Exactly one tick has been counted: the switches themselves add no time, and the static state
    // does not stop the clock.
    EXPECT_EQ(c->GetTimeInAir(), kDt);
    // An explicit switch still works while the automatic choice is off.
    c->SwitchToState(CoPhysicsCharacter::kPhysKnockedDown);
    EXPECT_TRUE(c->IsKnockedDown());

    // Ascending and descending count as hovering too, so IsHovering holds for three of these four
    // states, and PhysInAir is the negative case.
    for (const CoPhysicsCharacter::StateId id :
         {CoPhysicsCharacter::kPhysHovering, CoPhysicsCharacter::kPhysAscending, CoPhysicsCharacter::kPhysDescending,
          CoPhysicsCharacter::kPhysInAir}) {
        c->SwitchToState(id);
        EXPECT_EQ(c->IsHovering(), id != CoPhysicsCharacter::kPhysInAir) << id;
        EXPECT_EQ(c->IsDescending(), id == CoPhysicsCharacter::kPhysDescending) << id;
    }

    c->SetPlayerProperty();
    EXPECT_EQ(c->GetPhantom()->GetProperty(CoPhysics::kProperty_KeepInWorld), 1u);
    // The pair goes to two places, the phantom's property and the component's own record of key
    // and value, and both are checked.
    c->SetKitProperty(7012, 5);
    EXPECT_EQ(c->GetPhantom()->GetProperty(7012), 5u);
    EXPECT_EQ(c->KitPropertyKey(), 7012u);
    EXPECT_EQ(c->KitPropertyValue(), 5);
    c->SetContactStop(-0.5f, 0.2f);
    EXPECT_TRUE(c->GetProxy()->approachLimitActive);
    EXPECT_FALSE(c->WasBlockedByWall());

    // The static getter reads the scene's rules, not a field of some character, so changing the
    // rules is enough.
    rules.hoverFloor = 12.0f;
    EXPECT_EQ(CoPhysicsCharacter::GetHoverFloorHeight(), 12.0f);
    EXPECT_EQ(CoPhysicsCharacter::Of(c->GetEntity()), c);
    EXPECT_EQ(CoPhysicsCharacter::Cast(c), c);
    // A component of another type, attached to nothing: Cast must answer null for it instead of a
    // wrongly typed pointer.
    CoTransform plain;
    EXPECT_EQ(CoPhysicsCharacter::Cast(&plain), nullptr);
    EXPECT_TRUE(c->IsCoPhysicsCharacter());
    EXPECT_FALSE(plain.IsCoPhysicsCharacter());
    EXPECT_TRUE(c->IsImmovable() == c->immovable);
}

}  // namespace
}  // namespace test
}  // namespace Yx
