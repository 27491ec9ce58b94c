#include "physics/components/linear_cast_shape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "physics/components/kit_world_fixture.h"
#include "platform/physkit/pk_error.h"

namespace Yx {
namespace {

using test::Log;

// The swept region's owner as a projectile holds it: it makes the phantom
// of its shape, hands it to the region and sweeps each move.
struct Projectile {
    Projectile(SimWorld& world, const vec3& at, float halfSize) {
        PkBoxShape* box = PkBoxShape::Create(vec3(halfSize, halfSize, halfSize), 0.0f);
        phantom = LinearCastShape::CreatePhantom(world, at, box, 1);
        box->RemoveReference();
        cast = std::make_unique<LinearCastShape>(1, world, phantom, at);
    }
    ~Projectile() {
        cast.reset();
        phantom->RemoveReference();
    }
    Log Sweep(const vec3& from, const vec3& to) {
        RayHit hits[LinearCastShape::kMaxHits];
        const int32_t count = cast->Sweep(hits, to, from);
        Log names;
        for (int32_t i = 0; i < count; ++i) {
            const Entity* entity = hits[i].entity.Peek();
            names.push_back(entity != nullptr ? entity->CStr() : "?");
        }
        return names;
    }

    PkShapePhantom* phantom = nullptr;
    std::unique_ptr<LinearCastShape> cast;
};

class LinearCastShapeTest : public test::KitWorldTest {};

// A 1 x 1 x 1 box: 25 x 3 = 75 against the squared move.
TEST_F(LinearCastShapeTest, PhantomPathOnlyForMovesUnderFiveDiagonals) {
    Projectile projectile(*world, vec3(), 0.5f);
    EXPECT_EQ(projectile.phantom->GetProperty(kPhysProp_SweptShape), 1u);
    struct Case {
        vec3 to;
        bool phantom;
    };
    for (const Case& c : {Case{vec3(8, 0, 0), true}, Case{vec3(9, 0, 0), false}, Case{vec3(0, 0, -8.6f), true},
                          Case{vec3(0, 8.7f, 0), false}})
        EXPECT_EQ(projectile.cast->UsePhantom(vec3(), c.to), c.phantom) << c.to.x << " " << c.to.y << " " << c.to.z;
}

// Eleven cubes in the way: both paths answer the eight closest, closest
// first. The phantom path records its start; the world path moves the
// region to it instead, as it does for a short move under the lock.
TEST_F(LinearCastShapeTest, SweepsAnswerTheEightClosestHitsByEitherPath) {
    physics->SetTileManager(nullptr);
    for (int i = 10; i >= 0; --i)
        AddBody(("b" + std::to_string(i)).c_str(), vec3(3.0f + 1.5f * float(i), 0, 0));
    const Log closest{"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"};
    struct Case {
        const char* name;
        vec3 from, to;
        bool locked;
        bool phantomPath;
    };
    for (const Case& c : {Case{"phantom", vec3(-1, 0, 0), vec3(19, 0, 0), false, true},
                          Case{"long move", vec3(0, 0, 0), vec3(60, 0, 0), false, false},
                          Case{"locked", vec3(-1, 0, 0), vec3(19, 0, 0), true, false}}) {
        SCOPED_TRACE(c.name);
        Projectile projectile(*world, vec3(-5, 0, 0), 1.5f);
        if (c.locked)
            physics->LockCriticalOperations();
        EXPECT_EQ(projectile.cast->UsePhantom(c.from, c.to), c.to.x < 20);
        EXPECT_EQ(projectile.Sweep(c.from, c.to), closest);
        if (c.locked)
            physics->UnlockCriticalOperations();
        EXPECT_EQ(projectile.cast->GetLastSweepStart() == c.from, c.phantomPath);
        EXPECT_EQ(projectile.cast->GetRegionTransform().position == c.from, !c.phantomPath);
    }
}

// Nothing in the way answers nothing by either path: the region's own
// phantom, which lies at every sweep's start, is no hit.
TEST_F(LinearCastShapeTest, MissesAnswerNoHitsNotEvenTheOwnPhantom) {
    physics->SetTileManager(nullptr);
    AddBody("wall", vec3(0, 5, 0));
    Projectile projectile(*world, vec3(), 0.5f);
    EXPECT_EQ(projectile.Sweep(vec3(), vec3(4, 0, 0)), Log{});
    EXPECT_EQ(projectile.Sweep(vec3(), vec3(40, 0, 0)), Log{});
    EXPECT_EQ(projectile.Sweep(vec3(), vec3(0, 7, 0)), Log{"wall"});
}

// The kit world spans +-100; casts keep to that shrunk by 10, whichever
// path they take.
TEST_F(LinearCastShapeTest, StartOutsideTheShrunkBroadPhaseFindsNothing) {
    physics->SetTileManager(nullptr);
    AddBody("far", vec3(91, 0, 0));
    Projectile projectile(*world, vec3(89, 0, 0), 1.0f);
    EXPECT_EQ(projectile.Sweep(vec3(89, 0, 0), vec3(95, 0, 0)), Log{"far"});
    EXPECT_EQ(projectile.Sweep(vec3(90.5f, 0, 0), vec3(95, 0, 0)), Log{});
    physics->LockCriticalOperations();
    EXPECT_EQ(projectile.Sweep(vec3(89, 0, 0), vec3(95, 0, 0)), Log{"far"});
    EXPECT_EQ(projectile.Sweep(vec3(90.5f, 0, 0), vec3(95, 0, 0)), Log{});
    physics->UnlockCriticalOperations();
}

// A projectile that left the tiles' broad phase and came back: the sweep
// puts its phantom back into the kit world first.
TEST_F(LinearCastShapeTest, HibernatedPhantomIsPutBackBeforeAPhantomSweep) {
    AddBody("target", vec3(2, 0, 0));
    Projectile projectile(*world, vec3(50, 0, 0), 0.5f);
    EXPECT_EQ(tiles.kept, projectile.phantom);
    EXPECT_EQ(projectile.phantom->World(), nullptr);
    projectile.cast->SetPosition(vec3());
    EXPECT_EQ(projectile.Sweep(vec3(), vec3(4, 0, 0)), Log{"target"});
    EXPECT_EQ(projectile.phantom->World(), &Kit());
    EXPECT_EQ(tiles.kept, nullptr);

    // Still outside: no sweep.
    Projectile outside(*world, vec3(50, 0, 0), 0.5f);
    EXPECT_EQ(outside.Sweep(vec3(50, 0, 0), vec3(52, 0, 0)), Log{});
}

// The property goes with the region; an owner that took it off already
// raises no report.
TEST_F(LinearCastShapeTest, DestructionTakesTheSweptPropertyOffQuietly) {
    for (bool takenAlready : {false, true}) {
        auto projectile = std::make_unique<Projectile>(*world, vec3(), 0.5f);
        PkShapePhantom* phantom = projectile->phantom;
        phantom->AddReference();
        if (takenAlready)
            phantom->RemoveProperty(kPhysProp_SweptShape);
        reports->Clear();
        projectile.reset();
        EXPECT_FALSE(phantom->HasProperty(kPhysProp_SweptShape));
        EXPECT_EQ(reports->Count(kPkReportMissingProperty), 0);
        EXPECT_TRUE(PkGetErrorHandler()->IsEnabled(kPkReportMissingProperty));
        phantom->RemoveReference();
    }
}

}  // namespace
}  // namespace Yx
