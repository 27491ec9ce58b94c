/*
 * Drives characters through a small physics scene and checks what their proxy and listener make of
 * the contacts: the merged manifold, the adjusted surface constraints, the impulses on touched
 * bodies and the records handed to event listeners. Ticks produces contacts and pushes, which
 * gather in the listener until Dispatch delivers and drops them. Other tests skip the simulation
 * and pass handmade points to MergeManifold, or one constraint to ProcessConstraints. Tests with a
 * table of cases rebuild the scene for each case, so nothing carries over.
 */
#include "physics/character/character_listener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "object/entity/entity_handle.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/character/proxy_scene.h"

namespace Yx::test {
namespace {

// Radians in one degree: AngleToX divides by it. That function sets the size of z against x, so
// both sides of +x count alike and the height plays no part; (1, 0, 1.732) gives 60.
constexpr float kPushDeg = 3.14159265f / 180.0f;

class ProxyTraceLines final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

// Records what each dispatch hands over, in call order across targets.
class PushTarget : public IPhysicsEventListener {
public:
    // The string behind order is shared by the targets of a test, which makes calls to different
    // targets comparable, and it has to outlive them. Character contacts are counted but leave no
    // mark in it.
    PushTarget(std::string* order, const char* name) : m_order(order), m_name(name) {}
    void OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>& removed) override {
        addedCount += added.Count();
        removedCount += removed.Count();
        *m_order += m_name + "c ";
    }
    void OnCharacterContacts(const Array<PhysicsContact>& contacts) override { characterCount += contacts.Count(); }
    void OnPushes(const Array<CharacterPushRecord>& pushes) override {
        pushCount += pushes.Count();
        *m_order += m_name + "p ";
    }
    uint32_t addedCount = 0, removedCount = 0, characterCount = 0, pushCount = 0;

private:
    std::string* m_order;
    std::string m_name;
};

// A backward search from position 0 can match at the start only, so this asks for a prefix:
// BreakableWall passes, Crate does not.
bool MarkAll(const Entity&, const Entity& body) { return std::string(body.CStr()).rfind("Breakable", 0) == 0; }
int g_kills = 0;
void CountKill(Entity&) { ++g_kills; }

class CharacterPushTest : public ProxyScene {
protected:
    void SetUp() override {
        ProxyScene::SetUp();
        g_kills = 0;
        const CharacterBreakableRule rule{&MarkAll, &CountKill};
        // The rule that was in force is kept for TearDown. SetUp and TearDown must alternate: a
        // second SetUp in a row would save the test's own rule, and the original would be lost.
        previousRule = SetCharacterBreakableRule(&rule);
    }
    void TearDown() override {
        SetCharacterBreakableRule(&previousRule);
        ProxyScene::TearDown();
    }
    // The horizontal angle (degrees) between an impulse and +x.
    static float AngleToX(const vec3& j) { return std::atan2(std::fabs(j.z), j.x) / kPushDeg; }

    CharacterBreakableRule previousRule;
};

// A character walking in +x (or along travel) into a box whose face is at
// x = 0.9: what the last tick's push record holds.
struct PushCase {
    const char* name;
    const char* body;  // "Breakable..." meets the rule
    PkMotionType type;
    float mass;
    bool ragdoll;
    vec3 travel;
    float strength;      // the proxy's characterStrength
    bool immovable;
    vec3 bodyVelocity;
    // Expectations: whether a push is recorded and queued, the angle to +x,
    // the record's impulse magnitude (negative: not checked).
    bool recorded;
    bool queued;
    // A negative angle is not checked, as for the magnitude: where there is no impulse there is no
    // direction.
    float angle;
    float magnitude;
};

TEST_F(CharacterPushTest, PushesOnTouchedBodies) {
    const float dt = kDt;
    // The second case travels along (1, 0, 2.2), which is 65.6 degrees from +x and past the 60, so
    // its push stays straight into the face, at angle 0. A strength of 10 against a mass of 1000
    // makes the cap take effect, so the expected magnitude is 10 x dt for the plain body and 30 x
    // dt for the breakable one.
    const PushCase cases[] = {
        {"ragdoll straight ahead turns to 60", "Doll", PkMotionType::Dynamic, 80.0f, true, vec3(3, 0, 0), 5000.0f,
         false, vec3(), true, true, 60.0f, -1.0f},
        {"ragdoll beyond 60 keeps its way", "Doll", PkMotionType::Dynamic, 80.0f, true, vec3(1, 0, 2.2f), 5000.0f,
         false, vec3(), true, true, 0.0f, -1.0f},
        {"breakable gets the turn and three times the cap", "Breakable", PkMotionType::Dynamic, 1000.0f, false,
         vec3(3, 0, 0), 10.0f, false, vec3(), true, true, 60.0f, 3.0f * 10.0f * dt},
        {"plain body gets the plain cap", "Crate", PkMotionType::Dynamic, 1000.0f, false, vec3(3, 0, 0), 10.0f,
         false, vec3(), true, true, 0.0f, 10.0f * dt},
        {"fixed breakable reaches listeners without impulse", "BreakableWall", PkMotionType::Fixed, 0.0f, false,
         vec3(3, 0, 0), 5000.0f, false, vec3(), true, false, -1.0f, 0.0f},
        {"keyframed plain body: nothing", "Door", PkMotionType::Keyframed, 0.0f, false, vec3(3, 0, 0), 5000.0f,
         false, vec3(), false, false, -1.0f, -1.0f},
        {"immovable on a light body: 1e7 x dt cap", "Crate", PkMotionType::Dynamic, 1e6f, false, vec3(3, 0, 0),
         5000.0f, true, vec3(-5, 0, 0), true, true, 0.0f, 1e7f * dt + 5000.0f * dt},
    };
    for (const PushCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Gives the case a new scene and a kill count of 0. The pair leaves the fixture set up, as
        // the TearDown after the test expects.
        TearDown();
        SetUp();
        AddFloor();
        ProxyTestBody* component = nullptr;
        // Centre x 1.2 less the half width 0.3 puts the face at 0.9. The underside is at 0.85 -
        // 0.8 = 0.05, a little above the height at which the character starts.
        PkRigidBody* body = AddBody(k.body, vec3(0.3f, 0.8f, 2.0f), vec3(1.2f, 0.85f, 0), k.type, k.mass, &component);
        // Fixed and keyframed bodies may refuse a velocity; a dynamic one has to take it.
        ASSERT_TRUE(body->SetLinearVelocity(k.bodyVelocity) || k.type != PkMotionType::Dynamic);
        if (k.ragdoll) {
            auto* doll = new ProxyTestRagdoll;
            doll->setupMass = k.mass;
            ASSERT_TRUE(GetEntityOfObject(*body)->AddComponent(doll));
        }
        PkCharacterProxyInfo info;
        info.characterStrength = k.strength;
        ProxyCharacter& c = AddCharacter("Pusher", vec3(0.4f, 0, 0), info);
        c.owner.velocity = k.travel;
        c.owner.immovable = k.immovable;
        // 2e6 lies above the body's mass of 1e6, which therefore counts as light.
        c.owner.immovableThreshold = k.immovable ? 2e6f : 0.0f;
        // The body-velocity term only where the case is about it.
        c.owner.resistStrength = k.immovable ? 5000.0f : 0.0f;
        // The first ticks bring the character up against the box. Dispatch then drops their push
        // records and the impulse sum is noted, so that what is found after one more tick belongs
        // to that tick.
        Ticks(3);
        c.listener->Dispatch();
        const vec3 before = component->GetLinearImpulseSum();
        Ticks(1);
        const vec3 queued = component->GetLinearImpulseSum() - before;
        const Array<CharacterPushRecord>& pushes = c.listener->Pushes();
        const CharacterPushRecord* record = nullptr;
        // The box's face has a normal pointing back along -x, while the floor's points up, so this
        // picks the push on the box. The last match counts.
        for (const CharacterPushRecord& p : pushes)
            if (p.normal.x < -0.9f)
                record = &p;
        EXPECT_EQ(record != nullptr, k.recorded);
        EXPECT_EQ(queued.LengthSquared() > 0.0f, k.queued);
        if (record == nullptr)
            continue;
        EXPECT_TRUE(std::isfinite(record->impulse.x) && std::isfinite(record->impulse.y));
        if (k.angle >= 0.0f) {
            EXPECT_NEAR(AngleToX(record->impulse), k.angle, 0.5f);
        }
        if (k.magnitude >= 0.0f) {
            // The absolute part of the tolerance matters for the expected magnitude 0, where the
            // relative part vanishes.
            EXPECT_NEAR(record->impulseMagnitude, k.magnitude, k.magnitude * 1e-3f + 1e-5f);
        }
        if (k.immovable) {
            // The listener sends a light crate away with restitution + 1.05.
            EXPECT_NEAR(record->impulse.Length(), (body->Restitution() + 1.05f) * record->impulseMagnitude,
                        record->impulseMagnitude * 1e-3f);
        }
        if (std::string(k.body).rfind("Breakable", 0) == 0) {
            EXPECT_GT(g_kills, 0);
        }
    }
}

TEST_F(CharacterPushTest, StandingOnACratePressesWithItsWeight) {
    ProxyTestBody* component = nullptr;
    AddBody("Crate", vec3(1, 0.5f, 1), vec3(0, -0.5f, 0), PkMotionType::Dynamic, 50.0f, &component);
    ProxyCharacter& c = AddCharacter("Stander", vec3(0, 0, 0));
    Ticks(1);
    for (int i = 0; i < 3; ++i) {
        const vec3 before = component->GetLinearImpulseSum();
        Ticks(1);
        const vec3 pressed = component->GetLinearImpulseSum() - before;
        // Weight times the length of one tick. The sum has to grow by this same amount in three
        // ticks running, so the load neither builds up nor fades while the character stands.
        EXPECT_NEAR(pressed.y, -c.owner.mass * 9.8f * kDt, 1e-3f);
        EXPECT_NEAR(pressed.x, 0.0f, 1e-4f);
    }
}

TEST_F(CharacterPushTest, DegeneratePushesStayFinite) {
    // A marked push straight down (a character landing on a ragdoll) and one
    // from a character standing still: no turn, finite impulses. A ragdoll of
    // set-up mass 0 gives no push.
    struct Case {
        vec3 velocity;
        float setupMass;
        bool pushes;
    };
    // Straight down has no horizontal part to turn, and a zero velocity has no direction at all;
    // normalising either without a check would divide by zero and spread NaN into the impulses.
    for (const Case& k : {Case{vec3(0, -3, 0), 80.0f, true}, Case{vec3(), 80.0f, true}, Case{vec3(0, -3, 0), 0.0f, false}}) {
        TearDown();
        SetUp();
        ProxyTestBody* component = nullptr;
        PkRigidBody* body = AddBody("Doll", vec3(1, 0.5f, 1), vec3(0, -0.5f, 0), PkMotionType::Dynamic, 80.0f,
                                    &component);
        auto* doll = new ProxyTestRagdoll;
        doll->setupMass = k.setupMass;
        ASSERT_TRUE(GetEntityOfObject(*body)->AddComponent(doll));
        ProxyCharacter& c = AddCharacter("Lander", vec3(0, 0, 0));
        c.owner.velocity = k.velocity;
        Ticks(3);
        // The scene is new, so the sum since its start is the case's own and no earlier value has
        // to be taken off.
        const vec3 j = component->GetLinearImpulseSum();
        EXPECT_TRUE(std::isfinite(j.x) && std::isfinite(j.y) && std::isfinite(j.z));
        if (k.pushes) {
            EXPECT_LT(j.y, 0.0f);
        } else {
            EXPECT_EQ(j.y, 0.0f);
        }
        for (const CharacterPushRecord& p : c.listener->Pushes()) {
            EXPECT_TRUE(std::isfinite(p.impulse.x) && std::isfinite(p.impulse.y) && std::isfinite(p.impulse.z));
        }
    }
}

TEST_F(CharacterPushTest, PhantomMovesAndTracesOnlyBeyondAMillimetre) {
    AddFloor();
    ProxyCharacter& c = AddCharacter("Mover", vec3(0, 0, 0));
    Ticks(1);
    ProxyTraceLines trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    const vec3 at = c.phantom->Position();
    // This move is about 0.00127 long, more than a millimetre, but 0.0009 along x and along z, so
    // the limit has to be applied per axis.
    c.proxy->newPosition = at + vec3(0.0009f, 0, -0.0009f);
    c.proxy->SyncPhantomPosition();
    EXPECT_EQ(c.phantom->Position(), at);
    EXPECT_EQ(trace.lines, "");
    c.proxy->newPosition = at + vec3(0.01f, 0, 0);
    c.proxy->SyncPhantomPosition();
    EXPECT_EQ(c.phantom->Position(), c.proxy->newPosition);
    EXPECT_NE(trace.lines.find("Manifold contact: "), std::string::npos);
    EXPECT_NE(trace.lines.find("Proxy Post-conversion (pos vel manifold)"), std::string::npos);
    EXPECT_NE(trace.lines.find("Proxy Post-conversion (dynamic, static contacts) Mover 0x00000000 0x00000001"),
              std::string::npos);
    // trace is a local, so the former sink has to be back before the test returns.
    SetSyncTraceSink(previous);
}

TEST_F(CharacterPushTest, ManifoldHashIsThirtyOneTimesOverLittleEndianBytes) {
    // A zero word leaves just the factors, 31 to the fourth power, which is 923521. The second
    // word goes in low byte first: 31 + 4 = 35, then 35 x 31 + 3 = 1088, then 33730 and 1045631.
    EXPECT_EQ(YxCharacterProxy::HashWord(1, 0), 923521u);
    EXPECT_EQ(YxCharacterProxy::HashWord(1, 0x01020304u), ((((31u + 4u) * 31u + 3u) * 31u + 2u) * 31u + 1u));
}

// ---- The merge.

TEST_F(CharacterPushTest, RandomMergesKeepPointsApartAndPairNotifications) {
    PkRigidBody* bodies[3] = {AddBox(vec3(1, 1, 1), vec3(5, 0, 0)), AddBox(vec3(1, 1, 1), vec3(-5, 0, 0)),
                              AddBox(vec3(1, 1, 1), vec3(0, 0, 5))};
    ProxyCharacter& c = AddCharacter("Merger", vec3(0, 20, 0));
    std::string order;
    PushTarget target(&order, "t");
    // Contacts are recorded while an event listener is attached; without one the counts compared
    // below would stay at 0.
    c.listener->AddEventListener(&target);
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 200; ++round) {
        PkAllCdPointCollector start, cast;
        const int count = int(random() % 24);
        // The last pass puts its point into cast, the others into start, so start may be empty
        // while cast has one point.
        for (int i = 0; i < count + 1; ++i) {
            PkRootContactPoint p;
            vec3 n(unit(random), unit(random), unit(random));
            if (n.LengthSquared() < 1e-4f)
                n = vec3(0, 1, 0);
            n.Normalize();
            p.normal = vec4(n.x, n.y, n.z, 0.02f * float(random() % 8));
            p.position = vec3(unit(random), unit(random), unit(random));
            p.collidableB = &bodies[random() % 3]->Collidable();
            (i < count ? static_cast<PkCdPointCollector&>(start) : cast).AddCdPoint(p);
        }
        c.proxy->MergeManifold(start, cast);
        for (int g = 0; g < c.proxy->ManifoldSize(); ++g)
            for (int k = 0; k < g; ++k)
                ASSERT_GE(c.proxy->SurfaceDistance(c.proxy->ManifoldPoint(g), c.proxy->ManifoldPoint(k)), 0.1f);
        EXPECT_LE(c.proxy->BodyCount(), 3);
        EXPECT_EQ(c.proxy->staticContactCount, c.proxy->BodyCount());
        // Registrations wait for the main thread.
        EXPECT_TRUE(c.proxy->registeredObjects.IsEmpty());
        // Nothing is dispatched between rounds, so both lists run on: a point added and not yet
        // removed has to be in the manifold still.
        EXPECT_EQ(int(c.listener->AddedContacts().Count()) - int(c.listener->RemovedContacts().Count()),
                  c.proxy->ManifoldSize());
    }
    // The main thread's refresh registers on the bodies in contact, once.
    c.proxy->QueueSurfaceInteractions(vec3(0, -9.8f, 0));
    EXPECT_EQ(c.proxy->registeredObjects.Size(), c.proxy->BodyCount());
    // Many points may lie on one body, which still gets one registration.
    for (int i = 0; i < c.proxy->BodyCount(); ++i)
        EXPECT_EQ(c.proxy->Body(i)->EntityListenerCount(), 1);
    c.proxy->ClearContacts();
    EXPECT_EQ(c.proxy->ManifoldSize(), 0);
    EXPECT_EQ(c.listener->AddedContacts().Count(), c.listener->RemovedContacts().Count());
    for (PkRigidBody* body : bodies)
        EXPECT_EQ(body->EntityListenerCount(), 0);
    c.listener->RemoveEventListener(&target);
}

// ---- The listener.

TEST_F(CharacterPushTest, PlanesBetweenCharactersLetThemSlideOff) {
    struct Case {
        float normalY;
        bool vertical;
    };
    // 0.1 and -0.1 are flattened to a vertical plane and brought back to unit length, x going from
    // about -0.995 to -1. 0.5 is about 0.447 once normalised; that plane keeps its slope and loses
    // its friction.
    for (const Case& k : {Case{0.1f, true}, Case{0.5f, false}, Case{-0.1f, true}}) {
        SCOPED_TRACE(k.normalY);
        TearDown();
        SetUp();
        ProxyCharacter& a = AddCharacter("A", vec3(0, 0, 0));
        ProxyCharacter& b = AddCharacter("B", vec3(3, 0, 0));
        PkAllCdPointCollector start, none;
        PkRootContactPoint p;
        vec3 n(-1.0f, k.normalY, 0.0f);
        n.Normalize();
        p.normal = vec4(n.x, n.y, n.z, 0.1f);
        p.collidableB = &b.phantom->Collidable();
        start.AddCdPoint(p);
        a.proxy->MergeManifold(start, none);
        ASSERT_EQ(a.proxy->ManifoldSize(), 1);
        PkArray<PkSurfaceConstraint>& constraints = a.proxy->Step()->constraints;
        constraints.Resize(1);
        constraints[0] = a.proxy->ExtractSurfaceConstraint(a.proxy->ManifoldPoint(0), 0.0f);
        // Set by hand so that a later 0 can be told from a constraint that had no friction to
        // begin with.
        constraints[0].staticFriction = 1.0f;
        a.listener->ProcessConstraints(*a.proxy, constraints.Data(), 1);
        if (k.vertical) {
            EXPECT_EQ(constraints[0].plane.y, 0.0f);
            EXPECT_NEAR(constraints[0].plane.x, -1.0f, 1e-6f);
            EXPECT_EQ(constraints[0].staticFriction, 1.0f);
        } else {
            EXPECT_EQ(constraints[0].plane.y, n.y);
            EXPECT_EQ(constraints[0].staticFriction, 0.0f);
        }
    }
}

TEST_F(CharacterPushTest, DescendingCharacterGetsAntiSlidePlanes) {
    AddFloor();
    ProxyCharacter& c = AddCharacter("Lander", vec3(0, 0, 0));
    c.owner.descending = true;
    c.owner.velocity = vec3(2, -3, 0);
    Ticks(1);
    PkArray<PkSurfaceConstraint>& constraints = c.proxy->Step()->constraints;
    constraints.Resize(1);
    constraints[0] = c.proxy->ExtractSurfaceConstraint(c.proxy->ManifoldPoint(0), 0.0f);
    c.proxy->Step()->solverInput.velocity = vec3(2, -3, 0);
    c.listener->ProcessConstraints(*c.proxy, constraints.Data(), 1);
    // Two planes have joined the floor's, facing each other along the horizontal part of the
    // velocity, +x. The call adds them to the step's own array, so the size is read there and not
    // from the count of 1 passed in.
    ASSERT_EQ(constraints.Size(), 3);
    EXPECT_EQ(constraints[0].staticFriction, 50.0f);
    EXPECT_NEAR(constraints[1].plane.x, -1.0f, 1e-6f);
    EXPECT_NEAR(constraints[2].plane.x, 1.0f, 1e-6f);
    EXPECT_EQ(constraints[1].velocity, vec3());
}

TEST_F(CharacterPushTest, DispatchRecordsAndReleases) {
    AddFloor();
    ProxyTestBody* component = nullptr;
    PkRigidBody* body =
        AddBody("Crate", vec3(0.3f, 0.8f, 2.0f), vec3(1.2f, 0.85f, 0), PkMotionType::Dynamic, 50.0f, &component);
    ProxyCharacter& c = AddCharacter("Pusher", vec3(0.4f, 0, 0));
    ProxyCharacter& other = AddCharacter("Other", vec3(-0.45f, 0, 0));
    c.owner.velocity = vec3(3, 0, 0);

    // No event listener: no contact records, but push records, dropped at
    // the dispatch.
    Ticks(2);
    EXPECT_EQ(c.listener->AddedContacts().Count(), 0u);
    EXPECT_EQ(c.listener->CharacterContacts().Count(), 0u);
    ASSERT_GT(c.listener->Pushes().Count(), 0u);
    c.listener->Dispatch();
    EXPECT_EQ(c.listener->Pushes().Count(), 0u);

    std::string order;
    PushTarget first(&order, "1");
    PushTarget second(&order, "2");
    c.listener->AddEventListener(&first);
    c.listener->AddEventListener(&second);
    const EntityHandle own = c.entity->Handle();
    const EntityHandle crate = GetEntityOfObject(*body)->Handle();
    // Taken while the lists are empty after the dispatch above. New records add references to the
    // entities they name, and the next dispatch has to bring both counts back to these.
    const int32_t ownRefs = EntityHandleTable::RefCount(own);
    const int32_t crateRefs = EntityHandleTable::RefCount(crate);
    // A body pushed in two steps in a row is not new the second time.
    Ticks(1);
    for (const CharacterPushRecord& p : c.listener->Pushes()) {
        if (p.normal.x < -0.9f) {
            EXPECT_FALSE(p.isNew);
        }
    }
    c.proxy->ClearContacts();  // contact removals to report
    Ticks(1);
    EXPECT_GT(c.listener->CharacterContacts().Count(), 0u);
    EXPECT_GT(EntityHandleTable::RefCount(own), ownRefs);
    c.listener->Dispatch();
    // The listener added last is called first, and the collision events reach both targets before
    // the pushes do.
    EXPECT_EQ(order, "2c 1c 2p 1p ");
    EXPECT_GT(first.characterCount, 0u);
    EXPECT_EQ(first.characterCount, second.characterCount);
    EXPECT_EQ(EntityHandleTable::RefCount(own), ownRefs);
    EXPECT_EQ(EntityHandleTable::RefCount(crate), crateRefs);
    c.listener->RemoveEventListener(&second);
    c.listener->RemoveEventListener(&first);
    (void)other;
}

// An immovable character is not carried by a light moving body; a heavy one
// or a fixed one keeps its surface velocity.
TEST_F(CharacterPushTest, ImmovableCharactersIgnoreLightBodiesMotion) {
    struct Case {
        float mass;
        bool zeroed;
    };
    for (const Case& k : {Case{50.0f, true}, Case{5000.0f, false}}) {
        SCOPED_TRACE(k.mass);
        TearDown();
        SetUp();
        PkRigidBody* crate = AddBody("Crate", vec3(2, 0.5f, 2), vec3(0, -0.5f, 0), PkMotionType::Dynamic, k.mass);
        ASSERT_TRUE(crate->SetLinearVelocity(vec3(1, 0, 0)));
        ProxyCharacter& c = AddCharacter("Heavy", vec3(0, 0, 0));
        c.owner.immovable = true;
        c.owner.immovableThreshold = 100.0f;
        PkAllCdPointCollector start;
        c.proxy->RefreshSupport(start, true);
        ASSERT_EQ(c.proxy->ManifoldSize(), 1);
        PkArray<PkSurfaceConstraint>& constraints = c.proxy->Step()->constraints;
        constraints.Resize(1);
        constraints[0] = c.proxy->ExtractSurfaceConstraint(c.proxy->ManifoldPoint(0), 0.0f);
        // Without a surface velocity to begin with, the zero expected for the mass of 50, below
        // the threshold of 100, would prove nothing.
        ASSERT_GT(constraints[0].velocity.x, 0.5f);
        c.listener->ProcessConstraints(*c.proxy, constraints.Data(), 1);
        EXPECT_EQ(constraints[0].velocity.x == 0.0f, k.zeroed);
    }
}

TEST_F(CharacterPushTest, DestructionIsTracedForTheGameWorld) {
    ProxyCharacter& c = AddCharacter("Traced", vec3(0, 0, 0));
    ProxyTraceLines trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    c.listener.reset();
    // The sink is needed just while the listener is destroyed; the text it gathered is checked
    // afterwards.
    SetSyncTraceSink(previous);
    EXPECT_NE(trace.lines.find("~CharacterListener"), std::string::npos);
}

}  // namespace
}  // namespace Yx::test
