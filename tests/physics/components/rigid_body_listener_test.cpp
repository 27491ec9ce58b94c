/*
 * Drives a RigidBodyListener by hand-made contact records, by real physics steps and by locking
 * the kit world. A contact passes through ContactAdded, which drops it or keeps it for the
 * targets, and Dispatch then hands the kept ones over and empties the list. Listeners are made
 * with new and given up through RequestDelete, which takes effect only once the kit world is
 * unlocked. Targets live on the test's stack, so they are taken off the listener first.
 */
#include "physics/components/rigid_body_listener.h"

#include <gtest/gtest.h>

#include "physics/components/rigid_body_fixture.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "platform/physkit/pk_world.h"

namespace Yx {
namespace {

// Keeps the handles of the first contact of each call.
class ContactRecorder : public IPhysicsEventListener {
public:
    // The counts add up over calls, but the handles are overwritten by a later call that brings
    // added contacts; a call with removals alone leaves them as they were.
    void OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>& removed) override {
        ++calls;
        contacts += int(added.Count());
        removedSeen += int(removed.Count());
        if (!added.IsEmpty()) {
            other = added[0].other.entity.Handle();
            own = added[0].own.Handle();
        }
    }
    int calls = 0;
    int contacts = 0;
    int removedSeen = 0;
    EntityHandle other = kNoEntity;
    EntityHandle own = kNoEntity;
};

class RigidBodyListenerTest : public test::RigidBodyTest {
protected:
    // The pair order is the caller's, since the listener has to find its own body on either side.
    // Position, normal and value are what the first test expects back unchanged.
    static PkCollisionEventRecord Contact(PkRigidBody* a, PkRigidBody* b) {
        PkCollisionEventRecord record;
        record.bodyA = a;
        record.bodyB = b;
        record.kind = kPkEventContactAdded;
        record.position = vec3(1, 2, 3);
        record.normal = vec3(0, 1, 0);
        record.distance = -0.01f;
        record.value = 4.0f;
        return record;
    }
    // The body of a crate with filter word word; its entity goes to last.
    PkRigidBody* Party(const char* name, const vec3& at, uint32_t word = kLAYER_Dressing) {
        test::CrateBody* crate = Add(
            name, at, [](test::CrateBody&) {}, word);
        // Overwritten by each call, so a test that needs an earlier party's entity copies it
        // before the next call.
        last = crate->GetEntity();
        return crate->GetRigidBody();
    }
};

TEST_F(RigidBodyListenerTest, ContactsReachTargetsUnlessTheFilterRefusesTheParty) {
    struct Case {
        uint32_t otherWord;
        bool recorded;
    } cases[] = {
        {kLAYER_Dressing, true},
        // Team-only parties of another team than the listener's team 0.
        {CollisionFilterInfo::Make(kLAYER_Dressing, kTCM_TeamOnly, 5).word, false},
    };
    // Grows before use: the first pair stands at x = 5, the second at x = 10, with the other party
    // 3 above its own crate.
    float x = 0.0f;
    for (const Case& c : cases) {
        test::CrateBody* own = Add("Own", vec3(x += 5.0f, 0, 0));
        PkRigidBody* other = Party("Other", vec3(x, 3, 0), c.otherWord);
        auto* listener = new RigidBodyListener(*own);
        ContactRecorder recorder;
        listener->AddEventListener(&recorder);
        ASSERT_EQ(listener->GetWatchedBodies().Count(), 1u);
        EXPECT_EQ(listener->GetTrackedObject(), own->GetRigidBody());

        // Either order of the pair: the other party is the body not watched.
        listener->ContactAdded(Contact(other, own->GetRigidBody()), *own->GetRigidBody());
        // A target is registered in both cases, so an empty list here comes from the filter, and
        // the refusal happens on arrival, not in Dispatch.
        ASSERT_EQ(listener->GetAddedContacts().Count(), c.recorded ? 1u : 0u) << c.otherWord;
        if (c.recorded) {
            const PhysicsContact& contact = listener->GetAddedContacts()[0];
            EXPECT_EQ(contact.body, own->GetRigidBody());
            EXPECT_EQ(contact.otherBody, other);
            EXPECT_EQ(contact.position, vec3(1, 2, 3));
            EXPECT_EQ(contact.normal, vec3(0, 1, 0));
            EXPECT_EQ(contact.value, 4.0f);
            EXPECT_EQ(contact.other.filterWord, c.otherWord);
            EXPECT_FLOAT_EQ(contact.other.mass, 20.0f);
        }
        listener->Dispatch();
        // With nothing kept, Dispatch makes no call at all rather than one with empty arrays.
        EXPECT_EQ(recorder.calls, c.recorded ? 1 : 0);
        EXPECT_EQ(recorder.removedSeen, 0);
        if (c.recorded) {
            EXPECT_EQ(recorder.own, own->GetEntity()->Handle());
            EXPECT_EQ(recorder.other, last->Handle());
        }
        // Dispatched contacts are gone; nothing more is reported.
        listener->Dispatch();
        EXPECT_EQ(recorder.calls, c.recorded ? 1 : 0);
        // The recorder dies at the end of this pass, so it leaves the listener first. The world is
        // not locked, so the deletion has already detached the body when the next line counts.
        listener->RemoveEventListener(&recorder);
        listener->RequestDelete();
        EXPECT_EQ(own->GetRigidBody()->CollisionListenerCount(), 0);
    }
}

TEST_F(RigidBodyListenerTest, IgnoredEntitiesAreRejectedWithoutTargetsAndPurgedOnceDead) {
    test::CrateBody* own = Add("Own");
    PkRigidBody* ignored = Party("Ignored", vec3(0, 3, 0));
    Entity* ignoredEntity = last;
    Party("Doomed", vec3(3, 3, 0));
    Entity* doomed = last;
    PkRigidBody* stranger = Party("Stranger", vec3(6, 3, 0));
    // The entity given to the constructor and those added later share one list, hence the count of
    // 2 below.
    auto* listener = new RigidBodyListener(*own, ignoredEntity);
    listener->AddIgnoredEntity(doomed);
    EXPECT_EQ(listener->IgnoredEntityCount(), 2u);
    EXPECT_EQ(listener->IgnoredEntity(), ignoredEntity->Handle());

    listener->ContactAdded(Contact(own->GetRigidBody(), ignored), *own->GetRigidBody());
    listener->ContactAdded(Contact(own->GetRigidBody(), stranger), *own->GetRigidBody());
    EXPECT_TRUE(listener->GetAddedContacts().IsEmpty());  // no target: nothing kept

    // Destroying only queues the entity; after the destroy list is processed its handle is dead,
    // and the count read after the next contact has dropped from 2 to 1.
    doomed->Destroy();
    world->ProcessDestroyList();
    ContactRecorder recorder;
    listener->AddEventListener(&recorder);
    listener->ContactAdded(Contact(own->GetRigidBody(), stranger), *own->GetRigidBody());
    EXPECT_EQ(listener->IgnoredEntityCount(), 1u);
    EXPECT_EQ(listener->GetAddedContacts().Count(), 1u);
    // The pair is reversed and a target is present now, so only the ignored entity can explain why
    // the count stays at 1.
    listener->ContactAdded(Contact(ignored, own->GetRigidBody()), *own->GetRigidBody());
    EXPECT_EQ(listener->GetAddedContacts().Count(), 1u);
    listener->RemoveEventListener(&recorder);
    listener->RequestDelete();
}

TEST_F(RigidBodyListenerTest, AnIgnoredBodyPassesThroughAfterItsFirstContact) {
    for (bool ignore : {false, true}) {
        // Both passes share one world, so their floors stand 10 apart.
        const float x = ignore ? 5.0f : -5.0f;
        test::CrateBody* floor = Add("Floor", vec3(x, 0, 0), [](test::CrateBody& b) { b.SetFixed(true); });
        test::CrateBody* crate = Add("Falling", vec3(x, 1.2f, 0));
        auto* listener = new RigidBodyListener(*crate, ignore ? floor->GetEntity() : nullptr);
        for (int i = 0; i < 60; ++i) {
            physics->Step(SimWorld::kBaseStep);
            listener->Dispatch();
        }
        // The steps went to the physics system directly, so the body's state is pulled into the
        // component before its position is read.
        crate->PullBodyState();
        if (ignore) {
            EXPECT_LT(crate->GetAbsPosition().y, -1.0f);
        } else {
            // The fixed crate at height 0 holds the falling one up at about 1; the ignoring pass
            // must instead end below -1, right through it.
            EXPECT_NEAR(crate->GetAbsPosition().y, 1.0f, 0.1f);
        }
        listener->RequestDelete();
    }
}

TEST_F(RigidBodyListenerTest, BodiesWaitWhileTheWorldIsLockedAndDeletionWaitsForTheSafePoint) {
    test::CrateBody* own = Add("Own");
    test::TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);

    Kit().Lock();
    // A body cannot be watched while the kit world is locked, so it waits in the pending list
    // until a Dispatch after the unlock.
    auto* listener = new RigidBodyListener(*own);
    EXPECT_EQ(listener->GetWatchedBodies().Count(), 0u);
    EXPECT_EQ(listener->PendingBodyCount(), 1u);
    Kit().Unlock();
    listener->Dispatch();
    EXPECT_EQ(listener->GetWatchedBodies().Count(), 1u);
    EXPECT_EQ(listener->PendingBodyCount(), 0u);
    EXPECT_EQ(own->GetRigidBody()->EntityListenerCount(), 2);  // the shape's and this

    // Cleared so that the searches below see only what the deletion writes.
    trace.lines.clear();
    Kit().Lock();
    listener->RequestDelete();
    EXPECT_GE(world->FindPhysicsListener(listener), 0);
    EXPECT_EQ(trace.lines.find("Removing listener"), std::string::npos);
    Kit().Unlock();
    // The unlock has run the postponed deletion, so the pointer serves only as a search key from
    // here on.
    EXPECT_LT(world->FindPhysicsListener(listener), 0);
    EXPECT_NE(trace.lines.find("Removing listener via hkWorldOperation::UserCallback \n"), std::string::npos);
    EXPECT_EQ(own->GetRigidBody()->EntityListenerCount(), 1);
    EXPECT_EQ(own->GetRigidBody()->CollisionListenerCount(), 0);
    SetSyncTraceSink(previous);
}

}  // namespace
}  // namespace Yx
