#include "platform/physkit/pk_phantom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx::test {
namespace {

class OverlapLog : public PkPhantomOverlapListener, public PkPhantomListener {
public:
    void CollidableAdded(PkPhantom& phantom, const PkCollidable& c) override {
        lines.push_back("+" + std::to_string(phantom.Collidable().HandleId()) + ":" + std::to_string(c.HandleId()));
    }
    void CollidableRemoved(PkPhantom& phantom, const PkCollidable& c) override {
        lines.push_back("-" + std::to_string(phantom.Collidable().HandleId()) + ":" + std::to_string(c.HandleId()));
    }
    void PhantomRemoved(PkPhantom& phantom) override { lines.push_back("gone"); }
    std::vector<std::string> lines;
};

// Five fixed unit boxes in a row along x at 0, 3, 6, 9, 12 (handle ids 1-5).
class PkPhantomTest : public PkKitTest {
protected:
    void SetUp() override {
        PkKitTest::SetUp();
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-100, -100, -100), vec3(100, 100, 100));
        settings.gravity = vec3();
        world = PkWorld::Create(settings);
        for (int i = 0; i < 5; ++i) {
            PkRigidBody* box = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(3.0f * i, 0, 0), quat()}, 0);
            box->SetMotionType(PkMotionType::Fixed);
            world->AddObject(box);
            boxes.push_back(box);
        }
    }
    void TearDown() override {
        for (PkRigidBody* box : boxes)
            PkRelease(box);
        PkRelease(world);
        PkKitTest::TearDown();
    }
    PkWorld* world = nullptr;
    std::vector<PkRigidBody*> boxes;
};

// Listeners that take themselves off while they are told of a removal:
// every one of them is told, of a phantom and of a body alike.
class LeavingListener : public PkPhantomListener, public PkEntityListener {
public:
    void PhantomRemoved(PkPhantom& phantom) override {
        ++told;
        phantom.RemovePhantomListener(this);
    }
    void EntityRemoved(PkRigidBody& body) override {
        ++told;
        body.RemoveEntityListener(this);
    }
    int told = 0;
};

TEST_F(PkPhantomTest, EveryListenerLeavingOnRemovalIsTold) {
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(Box3(vec3(-1, -1, -1), vec3(1, 1, 1)), 0));
    LeavingListener listeners[3];
    for (LeavingListener& l : listeners) {
        phantom->AddPhantomListener(&l);
        boxes[0]->AddEntityListener(&l);
    }
    world->AddObject(phantom.get());
    world->RemoveObject(phantom.get());
    world->RemoveObject(boxes[0]);
    for (const LeavingListener& l : listeners)
        EXPECT_EQ(l.told, 2);
}

TEST_F(PkPhantomTest, OverlapsEnterAndLeaveInHandleOrderAtAMove) {
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(Box3(vec3(-1, -1, -1), vec3(4, 1, 1)), 0));
    OverlapLog log;
    phantom->AddOverlapListener(&log);
    phantom->AddPhantomListener(&log);
    world->AddObject(phantom.get());  // handle 6
    ASSERT_EQ(phantom->OverlapCount(), 2);
    EXPECT_EQ(phantom->Overlap(0).HandleId(), 1u);
    EXPECT_EQ(phantom->Overlap(1).HandleId(), 2u);

    phantom->SetBox(Box3(vec3(2, -1, -1), vec3(10, 1, 1)));
    world->RemoveObject(boxes[3]);
    world->RemoveObject(phantom.get());
    const std::vector<std::string> expected = {"+6:1", "+6:2", "-6:1", "+6:3", "+6:4", "-6:4", "gone", "-6:2", "-6:3"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(phantom->OverlapCount(), 0);
}

TEST_F(PkPhantomTest, AStepReportsBodiesEnteringAndLeaving) {
    Ref<PkShapePhantom> phantom(PkShapePhantom::Create(
        PkPhantomType::SimpleShape, const_cast<PkShape*>(boxes[0]->Collidable().Shape()), {vec3(6, 3, 0), quat()}, 0));
    ASSERT_TRUE(phantom);
    world->AddObject(phantom.get());  // handle 6
    Ref<PkRigidBody> mover(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(6, 6, 0), quat()}, 0));
    mover->SetLinearVelocity(vec3(0, -30, 0));
    world->AddObject(mover.get());  // handle 7
    OverlapLog log;
    phantom->AddOverlapListener(&log);
    for (int i = 0; i < 6; ++i)
        world->Step(1.0f / 30.0f);
    // In at y 4.0 or so, out past y 2 - 1 - 0.2.
    const std::vector<std::string> expected = {"+6:7", "-6:7"};
    EXPECT_EQ(log.lines, expected);
}

TEST_F(PkPhantomTest, PositionToleranceKeepsTheListWhileTheMoveStaysInside) {
    Ref<PkSphereShape> sphere(PkSphereShape::Create(0.5f));
    Ref<PkShapePhantom> phantom(
        PkShapePhantom::Create(PkPhantomType::CachingShape, sphere.get(), {vec3(1.5f, 0, 0), quat()}, 0));
    world->AddObject(phantom.get());
    EXPECT_EQ(phantom->OverlapCount(), 0);
    ASSERT_TRUE(phantom->SetPosition(vec3(1.5f, 0, 0), 1.0f));
    EXPECT_EQ(phantom->OverlapCount(), 2);  // the widened box reaches boxes 1 and 2
    ASSERT_TRUE(phantom->SetPosition(vec3(1.2f, 0, 0), 1.0f));
    EXPECT_EQ(phantom->OverlapCount(), 2);
    EXPECT_EQ(phantom->Position().x, 1.2f);
    ASSERT_TRUE(phantom->SetPosition(vec3(7.5f, 0, 0), 0.0f));
    ASSERT_EQ(phantom->OverlapCount(), 0);
    EXPECT_FALSE(phantom->SetPosition(vec3(NAN, 0, 0), 0.0f));
}

TEST_F(PkPhantomTest, TheBoxPhantomsRaySeesOnlyItsOverlaps) {
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(Box3(vec3(4, -1, -1), vec3(7, 1, 1)), 0));
    world->AddObject(phantom.get());
    PkRayInput ray;
    ray.from = vec3(-5, 0, 0);
    ray.to = vec3(20, 0, 0);
    PkAllRayHitCollector hits;
    phantom->CastRay(ray, hits);
    ASSERT_EQ(hits.HitCount(), 1);
    EXPECT_EQ(hits.Hit(0).rootCollidable, &boxes[2]->Collidable());
    PkAllRayHitCollector all;
    PkWorldRayCaster().CastRay(*world, ray, all);
    EXPECT_EQ(all.HitCount(), 5);
}

// Refuses every pair in which one side's word has bit 1 set.
class BitOneFilter : public PkCollisionFilter {
public:
    bool IsCollidablePairEnabled(const PkCollidable& a, const PkCollidable& b) const override {
        return ((a.FilterInfo() | b.FilterInfo()) & 2u) == 0;
    }
};

// An entry's handle id and box, exactly.
std::string Entry(const PkCollidable& c, const Box3& box) {
    char text[160];
    std::snprintf(text, sizeof text, "%u@%a,%a,%a..%a,%a,%a ", c.HandleId(), box.min.x, box.min.y, box.min.z,
                  box.max.x, box.max.y, box.max.z);
    return text;
}

// The list a fresh walk of the tree gives, by handle id and box.
std::string Walked(const PkWorld& world, const PkPhantom& phantom, const Box3& box) {
    PkBroadPhaseCandidates all;
    world.CollectBoxCandidates(box, all);
    std::string text;
    for (const PkBroadPhaseEntry& entry : all) {
        const PkCollidable& other = *entry.collidable;
        const PkCollisionFilter* filter = world.CollisionFilter();
        if (&other == &phantom.Collidable() ||
            (filter != nullptr && !filter->IsCollidablePairEnabled(phantom.Collidable(), other)))
            continue;
        text += Entry(other, entry.box);
    }
    return text;
}

std::string Listed(const PkPhantom& phantom) {
    std::string text;
    for (int i = 0; i < phantom.OverlapCount(); ++i) {
        const PkBroadPhaseEntry& entry = phantom.Overlaps()[i];
        text += Entry(*entry.collidable, entry.box);
    }
    return text;
}

// A phantom that skips its walk when nothing near it changed must still end
// with the walk's list and boxes after every kind of change: small moves
// inside a body's widened tree leaf, a body leaving and coming back to the
// same place, the phantom doing the same, far moves, steps that shrink the
// leaves of objects at rest, filter words and a new filter.
TEST_F(PkPhantomTest, ARefreshAlwaysEndsWithWhatAWalkFinds) {
    const Box3 home(vec3(-1, -1, -1), vec3(7, 1, 1));
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(home, 0));
    world->AddObject(phantom.get());  // handle 6
    Ref<PkRigidBody> mover(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(4.5f, 0, 0), quat()}, 0));
    world->AddObject(mover.get());  // handle 7
    Ref<PkRigidBody> far(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(40, 0, 0), quat()}, 0));
    world->AddObject(far.get());  // handle 8
    // Refreshed by the world alone (its refreshes together), never by hand.
    const Box3 passiveBox(vec3(2, -2, -2), vec3(12, 2, 2));
    Ref<PkBoxPhantom> passive(PkBoxPhantom::Create(passiveBox, 0));
    world->AddObject(passive.get());  // handle 9
    std::deque<Ref<PkRigidBody>> crowd;
    const auto addCrowd = [&](int count, float x) {
        for (int i = 0; i < count; ++i) {
            crowd.emplace_back(PkRigidBody::CreateBox(vec3(0.4f, 0.4f, 0.4f), {vec3(x + 0.3f * i, 0, 0), quat()}, 0));
            world->AddObject(crowd.back().get());
        }
    };
    Ref<BitOneFilter> filter(new BitOneFilter);
    const Box3 seen = boxes[0]->BroadPhaseBox(world->GetSettings().collisionTolerance);
    const float halfWidth = (seen.max.x - seen.min.x) * 0.5f;
    const auto place = [](PkWorldObject& o, float x, float y) { o.SetTransform({vec3(x, y, 0), quat()}); };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"nudge", [&] { place(*mover, 4.6f, 0.0f); }},
        {"nudge inside the leaf", [&] { place(*mover, 4.62f, 0.01f); }},
        {"away", [&] { place(*mover, 30.0f, 0.0f); }},
        {"back to the same place", [&] { place(*mover, 4.62f, 0.01f); }},
        {"far body moves", [&] { place(*far, 41.0f, 0.0f); }},
        {"phantom away", [&] { phantom->SetBox(Box3(vec3(20, -1, -1), vec3(30, 1, 1))); }},
        {"phantom back", [&] { phantom->SetBox(home); }},
        // Box 1 moves in two steps to just beside the phantom: the tree
        // widens its leaf into the phantom's box; steps later shrink it.
        {"a fixed box beside it", [&] {
             place(*boxes[0], home.min.x - halfWidth - 0.2f, 0.0f);
             place(*boxes[0], home.min.x - halfWidth - 0.03f, 0.0f);
         }},
        {"steps", [&] {
             for (int i = 0; i < 4; ++i)
                 world->Step(1.0f / 30.0f);
         }},
        {"word refused", [&] { boxes[1]->SetFilterInfo(2); }},
        {"filter set", [&] { world->SetCollisionFilter(filter.get()); }},
        {"word allowed", [&] { boxes[1]->SetFilterInfo(0); }},
        {"a fixed box beside the other side", [&] {
             place(*boxes[3], home.max.x + halfWidth + 0.2f, 0.0f);
             place(*boxes[3], home.max.x + halfWidth + 0.03f, 0.0f);
         }},
        // The filter update makes its leaf exact again.
        {"its filter updated", [&] { world->UpdateFilter(*boxes[3]); }},
        {"phantom's word refused", [&] { phantom->SetFilterInfo(2); }},
        {"phantom's word allowed", [&] { phantom->SetFilterInfo(0); }},
        {"removed", [&] { world->RemoveObject(mover.get()); }},
        {"a batch of adds", [&] {
             PkWorldBatch batch(world);
             addCrowd(6, 3.0f);
         }},
        {"more adds than a phantom reads one by one", [&] {
             PkWorldBatch batch(world);
             addCrowd(PkTouchedIds::kInline + 4, 0.0f);
         }},
        {"added and removed in a batch", [&] {
             PkWorldBatch batch(world);
             addCrowd(2, 5.0f);
             world->RemoveObject(crowd.back().get());
             world->RemoveObject(boxes[2]);
         }},
        {"one of a crowd moved away", [&] { place(*crowd[1], 30.0f, 5.0f); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        // A step's refresh together (nothing moves: no gravity, no speed).
        world->Step(0.0f);
        EXPECT_EQ(Listed(*passive), Walked(*world, *passive, passiveBox)) << what;
        phantom->RefreshOverlaps();
        EXPECT_EQ(Listed(*phantom), Walked(*world, *phantom, phantom->GetBox())) << what;
    }
    EXPECT_EQ(Listed(*phantom), Walked(*world, *phantom, home));
}

// What each phantom heard, by its handle id, and how often it looked at
// its list.
class HeardLog : public PkPhantomOverlapListener {
public:
    void CollidableAdded(PkPhantom& phantom, const PkCollidable& c) override {
        heard[phantom.Collidable().HandleId()].push_back("+" + std::to_string(c.HandleId()));
    }
    void CollidableRemoved(PkPhantom& phantom, const PkCollidable& c) override {
        heard[phantom.Collidable().HandleId()].push_back("-" + std::to_string(c.HandleId()));
    }
    std::map<uint32_t, std::vector<std::string>> heard;
};

// Twelve character capsules in a block, rows of four one unit apart, each
// box over its neighbours', join a world with a wide box phantom over
// the block, a small one over one corner and one far away: one by one, as
// one batch, and while the world is locked (its unlock runs the adds as one
// batch). Every phantom hears the same entries in the same order and ends
// with the same list either way; in a batch each phantom looks at its list
// once, where one by one the wide one looks at every add.
TEST_F(PkPhantomTest, ABatchOfAddsRefreshesEachPhantomOnceAndHearsWhatAddsOneByOneTell) {
    enum class Way { OneByOne, Batch, Locked };
    constexpr int kCharacters = 12;
    struct Outcome {
        std::map<uint32_t, std::vector<std::string>> heard;
        std::map<uint32_t, std::string> lists;
        std::map<uint32_t, uint32_t> refreshes;
    };
    Ref<PkCapsuleShape> capsule(PkCapsuleShape::Create(vec3(0, 0.5f, 0), vec3(0, 1.5f, 0), 0.5f));
    const auto play = [&](Way way) {
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-100, -100, -100), vec3(100, 100, 100));
        settings.gravity = vec3();
        Ref<PkWorld> w(PkWorld::Create(settings));
        HeardLog log;
        std::deque<Ref<PkPhantom>> phantoms;
        for (const Box3& box : {Box3(vec3(-2, -1, -2), vec3(12, 3, 8)), Box3(vec3(-1, 0, -1), vec3(1, 2, 1)),
                                Box3(vec3(50, 0, 50), vec3(52, 2, 52))})
            phantoms.emplace_back(PkBoxPhantom::Create(box, 0));
        for (int i = 0; i < kCharacters; ++i)
            phantoms.emplace_back(PkShapePhantom::Create(PkPhantomType::SimpleShape, capsule.get(),
                                                         {vec3(1.0f * (i % 4), 0, 1.0f * (i / 4)), quat()}, 0));
        for (Ref<PkPhantom>& phantom : phantoms)
            phantom->AddOverlapListener(&log);
        for (int i = 0; i < 3; ++i)
            w->AddObject(phantoms[i].get());
        std::vector<uint32_t> before;
        for (int i = 0; i < 3; ++i)
            before.push_back(phantoms[i]->RefreshCount());
        if (way == Way::Locked)
            w->Lock();
        {
            PkWorldBatch batch(way == Way::Batch ? w.get() : nullptr);
            for (int i = 3; i < static_cast<int>(phantoms.size()); ++i)
                w->AddObject(phantoms[i].get());
        }
        if (way == Way::Locked)
            w->Unlock();
        Outcome outcome;
        outcome.heard = log.heard;
        for (size_t i = 0; i < phantoms.size(); ++i) {
            const uint32_t id = phantoms[i]->Collidable().HandleId();
            outcome.lists[id] = Listed(*phantoms[i]);
            outcome.refreshes[id] = phantoms[i]->RefreshCount() - (i < 3 ? before[i] : 0);
            w->RemoveObject(phantoms[i].get());
        }
        return outcome;
    };
    const Outcome one = play(Way::OneByOne);
    // The wide phantom hears the small one and every character.
    ASSERT_EQ(one.heard.at(1).size(), size_t(kCharacters + 1));
    EXPECT_EQ(one.refreshes.at(1), uint32_t(kCharacters));
    EXPECT_EQ(one.refreshes.count(3) ? one.refreshes.at(3) : 0u, 0u);  // nothing comes near the far one
    for (Way way : {Way::Batch, Way::Locked}) {
        SCOPED_TRACE(way == Way::Batch ? "batch" : "locked");
        const Outcome batched = play(way);
        EXPECT_EQ(batched.heard, one.heard);
        EXPECT_EQ(batched.lists, one.lists);
        for (const auto& [id, refreshes] : batched.refreshes)
            EXPECT_EQ(refreshes, id == 3 ? 0u : 1u) << "phantom " << id;
    }
}

TEST_F(PkPhantomTest, AnObjectAddedAndRemovedInABatchIsHeardEnteringAndLeaving) {
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(Box3(vec3(-1, -1, -1), vec3(1, 1, 1)), 0));
    OverlapLog log;
    phantom->AddOverlapListener(&log);
    world->AddObject(phantom.get());  // handle 6, over box 1
    Ref<PkRigidBody> visitor(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(0.5f, 0, 0), quat()}, 0));
    {
        PkWorldBatch batch(world);
        world->AddObject(visitor.get());  // handle 7
        EXPECT_EQ(phantom->OverlapCount(), 1);  // told at the batch's end
        world->RemoveObject(visitor.get());
        world->RemoveObject(boxes[0]);
    }
    const std::vector<std::string> expected = {"+6:1", "+6:7", "-6:7", "-6:1"};
    EXPECT_EQ(log.lines, expected);
    world->RemoveObject(phantom.get());
}

}  // namespace
}  // namespace Yx::test
