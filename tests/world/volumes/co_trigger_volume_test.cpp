/*
 * Checks how a trigger volume measures its shapes, reads and writes them as text, and tells its
 * listeners about changes. The volume under test is a minimal subclass whose occupants are filled
 * in by hand and whose hooks only count calls. Listeners write to one shared log, so the tests can
 * compare who heard and in what order. Some volumes stand alone and others are added to an entity,
 * which matters because adding one without a shape gives it a default box.
 */
#include "world/volumes/co_trigger_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

// The least concrete volume: counts its shape and active changes.
class CountingVolume : public CoTriggerVolume {
    YX_RTTI_DECLARE(CountingVolume)
public:
    // Occupancy is whatever a test puts in the public array; nothing here detects entities.
    bool HasOccupants() const override { return !occupants.IsEmpty(); }
    const Array<TrackedEntry>& GetOccupants() const override { return occupants; }
    void OnShapeChanged() override { ++shapeChanges; }
    void OnActiveChanged() override { ++activeChanges; }

    Array<TrackedEntry> occupants;
    int shapeChanges = 0;
    int activeChanges = 0;
};
YX_RTTI_DEFINE(CountingVolume, CoTriggerVolume)

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One log for all listeners, so it also shows the order of calls. It outlasts a test, so a test
// that reads it clears it first.
std::vector<std::string> g_heard;

// Records what it hears; may remove another listener, or delete one, when
// it hears.
class RecordingListener : public ITriggerVolumeListener {
public:
    explicit RecordingListener(const char* name) : m_name(name) {}
    // Logs the name and the two counts before acting, so a listener that removes or deletes
    // another is itself on record. With one entry entered and none exited, "a" logs "a 1 0".
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override {
        g_heard.push_back(m_name + " " + std::to_string(entered.Count()) + " " + std::to_string(exited.Count()));
        if (removes != nullptr)
            volume.RemoveListener(*removes);
        if (deletes != nullptr) {
            delete deletes;
            // Cleared so that a second notification does not delete the same listener again.
            deletes = nullptr;
        }
    }
    RecordingListener* removes = nullptr;
    RecordingListener* deletes = nullptr;

private:
    std::string m_name;
};

OrientedBox3 MakeOrientedBox(const quat& rotation, const vec3& centre, const vec3& halfExtents) {
    OrientedBox3 box;
    box.matrix = Matrix44::FromQuat(rotation);
    // Row 3 holds the translation. It is set after the rotation because that assignment fills the
    // whole matrix.
    box.matrix.SetRow(3, centre, 1.0f);
    box.halfExtents = halfExtents;
    return box;
}

class CoTriggerVolumeTest : public ::testing::Test {
protected:
    // Places the volume before adding it to a new entity. The entity then holds it, so a test
    // deletes the volume itself only after removing it from the entity.
    CountingVolume* Volume(const vec3& position, const quat& rotation = quat()) {
        Entity* entity = Entity::Create(Name::Intern("Volume"), &world, nullptr);
        auto* volume = new CountingVolume;
        volume->SetAbsPositionAndOrientation(rotation, position);
        EXPECT_TRUE(entity->AddComponent(volume));
        return volume;
    }
    EntityWorld world{0};
};

// Signed distance in the volume's frame and containment of world points,
// the surface included; a box and a sphere only translate with the entity,
// an oriented box turns with it.
TEST_F(CoTriggerVolumeTest, SignedDistanceAndContainmentByShape) {
    // A quarter turn, with the angle in radians.
    const quat quarterTurnY = quat::FromAxisAngle(vec3(0, 1, 0), 1.5707963f);
    // Kinds are the volume's own numbers: 1 box, 2 sphere, 6 oriented box, 0 none. Outside a box
    // the distance is the largest overshoot on one axis, not the straight line: (5, 3, 0) against
    // half extents (4, 1, 1) is over by 1 and 2, giving 2. For the sphere, (0, 2, 4) is 4 from the
    // centre, less the radius 3, giving 1.
    struct Case {
        const char* name;
        int kind;
        quat entityRotation;
        vec3 point;  // relative to the entity at (10, 0, 0)
        float distance;
        bool inside;
    } cases[] = {
        {"box centre", 1, quat(), vec3(), -1.0f, true},
        {"box surface", 1, quat(), vec3(4, 0, 0), 0.0f, true},
        {"box worst axis", 1, quat(), vec3(5, 3, 0), 2.0f, false},
        {"box on a turned entity stays aligned", 1, quarterTurnY, vec3(3.5f, 0, 0), -0.5f, true},
        {"sphere centre", 2, quat(), vec3(0, 2, 0), -3.0f, true},
        {"sphere surface", 2, quat(), vec3(0, 5, 0), 0.0f, true},
        {"sphere outside", 2, quat(), vec3(0, 2, 4), 1.0f, false},
        {"oriented box surface", 6, quat(), vec3(0, 0, 2), 0.0f, true},
        {"oriented box long axis", 6, quat(), vec3(0, 0, 3), 1.0f, false},
        {"oriented box turns with the entity", 6, quarterTurnY, vec3(2.0f, 0, 0), 0.0f, true},
        {"oriented box turned, old axis", 6, quarterTurnY, vec3(0, 0, 1.5f), 0.5f, false},
        {"no shape", 0, quat(), vec3(), CoTriggerVolume::kNoShapeDistance, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingVolume volume;  // unadded: no default shape
        if (c.kind == 1)
            volume.SetAABB(Box3(vec3(-4, -1, -1), vec3(4, 1, 1)));
        else if (c.kind == 2)
            volume.SetSphere(Sphere{vec3(0, 2, 0), 3.0f});
        else if (c.kind == 6)
            volume.SetOBB(MakeOrientedBox(quat(), vec3(), vec3(1, 1, 2)));
        volume.SetAbsPositionAndOrientation(c.entityRotation, vec3(10, 0, 0));
        // The distance of the point in the frame the shape uses.
        const vec3 local = c.kind == 6 ? quat::Rotate(c.point, c.entityRotation.Conjugate()) : c.point;
        EXPECT_NEAR(volume.SignedDistance(local), c.distance, 1e-4f);
        // Contains takes a world point and does its own conversion, so it gets the offset
        // unturned.
        EXPECT_EQ(volume.Contains(vec3(10, 0, 0) + c.point), c.inside);
    }
}

// A rotation of zero length counts as none; NaN in the point or the shape
// is outside.
TEST_F(CoTriggerVolumeTest, DegenerateRotationsAndNaNNeverCrashOrContain) {
    CountingVolume volume;
    volume.SetOBB(MakeOrientedBox(quat(), vec3(), vec3(1, 1, 1)));
    // This quaternion has no length to normalise by. The point checked next is inside the
    // unrotated box, so it stays inside only if the rotation is ignored.
    volume.SetAbsPositionAndOrientation(quat(0, 0, 0, 0), vec3());
    EXPECT_TRUE(volume.Contains(vec3(0.5f, 0, 0)));
    EXPECT_FALSE(volume.Contains(vec3(kNaN, 0, 0)));
    volume.SetAbsPositionAndOrientation(quat(), vec3());
    volume.SetSphere(Sphere{vec3(), kNaN});
    // Every ordering comparison with NaN is false, so containment has to be a test that a small
    // distance passes, not one that a large distance fails.
    EXPECT_TRUE(std::isnan(volume.SignedDistance(vec3())));
    EXPECT_FALSE(volume.Contains(vec3()));
    volume.SetAABB(Box3(vec3(kNaN, -1, -1), vec3(1, 1, 1)));
    EXPECT_FALSE(volume.Contains(vec3()));
}

TEST_F(CoTriggerVolumeTest, BoundsRadiusAndMinimumHalfExtent) {
    // Without a shape the bounds, the radius and the least half extent are all zero.
    CountingVolume volume;
    EXPECT_EQ(volume.GetBounds().max, vec3());
    EXPECT_EQ(volume.GetBoundingRadius(), 0.0f);
    EXPECT_EQ(volume.GetMinHalfExtent(), 0.0f);

    // Half extents are (1, 2, 2), so the radius is the root of 1 + 4 + 4, which is 3. It is
    // measured from the centre of the box, not from the origin, where the far corner is 6 away.
    volume.SetAABB(Box3(vec3(0, 0, 0), vec3(2, 4, 4)));
    EXPECT_FLOAT_EQ(volume.GetBoundingRadius(), 3.0f);
    EXPECT_FLOAT_EQ(volume.GetMinHalfExtent(), 1.0f);

    volume.SetSphere(Sphere{vec3(1, 0, 0), 2.0f});
    EXPECT_EQ(volume.GetBounds().min, vec3(-1, -2, -2));
    EXPECT_EQ(volume.GetBounds().max, vec3(3, 2, 2));
    EXPECT_EQ(volume.GetBoundingRadius(), 2.0f);
    EXPECT_EQ(volume.GetMinHalfExtent(), 2.0f);

    // The quarter turn about y swaps the x and z half extents, so (1, 2, 3) reaches 3, 2, 1 along
    // the axes. The centre at y = 1 lifts the top to 3.
    volume.SetOBB(MakeOrientedBox(quat::FromAxisAngle(vec3(0, 1, 0), 1.5707963f), vec3(0, 1, 0), vec3(1, 2, 3)));
    const Box3 bounds = volume.GetBounds();
    EXPECT_NEAR(bounds.max.x, 3.0f, 1e-5f);
    EXPECT_NEAR(bounds.max.y, 3.0f, 1e-5f);
    EXPECT_NEAR(bounds.max.z, 1.0f, 1e-5f);
    EXPECT_NEAR(volume.GetMinHalfExtent(), 1.0f, 1e-5f);
}

// The attributes through their text forms: each shape round-trips (all
// three are written, so the kind read back is the last one's) and makes its
// kind current; "Position" moves the current shape (not a missing
// one); "Active" written with its value does nothing.
TEST_F(CoTriggerVolumeTest, AttributesReadAndWriteTheirTextForms) {
    const AttributeList& list = CountingVolume::GetAttributeList();
    CountingVolume volume;
    EXPECT_EQ(volume.GetPosition(), vec3());
    // With no shape there is nothing to move, so the position stays zero and no shape is created.
    volume.SetPosition(vec3(5, 5, 5));
    EXPECT_EQ(volume.GetPosition(), vec3());
    EXPECT_EQ(volume.GetShapeKind(), CoTriggerVolume::kShape_None);

    // The position is the centre of the shape: a box from 0 to (2, 4, 6) gives (1, 2, 3). The
    // sixteen numbers of the oriented box are its matrix by rows, with the centre (7, 8, 9) in the
    // last.
    struct Case {
        const char* text;
        int kind;
        vec3 position;
    } cases[] = {
        {"{ AABB = <<0, 0, 0>, <2, 4, 6>>; }", 1, vec3(1, 2, 3)},
        {"{ Sphere = <<1, 2, 3>, 4>; }", 2, vec3(1, 2, 3)},
        {"{ OBB = OrientedBox3 { <0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 7, 8, 9, 1> <1, 2, 3> }; }", 6, vec3(7, 8, 9)},
    };
    // One volume goes through all rows, so shapes read earlier remain in it while the current kind
    // changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputDataStream in(c.text, std::strlen(c.text));
        ASSERT_TRUE(ReadAttributes(in, &volume, list)) << in.FirstError().CStr();
        EXPECT_EQ(volume.GetShapeKind(), c.kind);
        EXPECT_EQ(volume.GetPosition(), c.position);

        TextOutputDataStream out;
        ASSERT_TRUE(WriteAttributes(out, &volume, list));
        // The writer gives the attributes without the outer braces that the reader expects.
        const std::string written = "{" + std::string(out.Text().CStr()) + "}";
        CountingVolume back;
        TextInputDataStream again(written.c_str(), written.size());
        ASSERT_TRUE(ReadAttributes(again, &back, list)) << written;
        // Compares bytes, so the text form must give back each float exactly, with no tolerance.
        EXPECT_EQ(std::memcmp(&back.GetAABB(), &volume.GetAABB(), sizeof(Box3)), 0);
        EXPECT_EQ(std::memcmp(&back.GetOBB(), &volume.GetOBB(), sizeof(OrientedBox3)), 0);
        EXPECT_EQ(back.GetSphere().radius, volume.GetSphere().radius);

        volume.SetPosition(vec3(-1, 0, 0));
        EXPECT_EQ(volume.GetPosition(), vec3(-1, 0, 0));
    }
    EXPECT_EQ(volume.GetAABB().max - volume.GetAABB().min, vec3(2, 4, 6));  // the box kept its size

    const char active[] = "{ Active = true; }";
    // The size leaves out the terminating zero of the array.
    TextInputDataStream same(active, sizeof active - 1);
    ASSERT_TRUE(ReadAttributes(same, &volume, list));
    // The volume was already active, so reading the same value reports no change. Of the two
    // SetActive(false) calls below only the first changes anything, which leaves the count at 1.
    EXPECT_EQ(volume.activeChanges, 0);
    volume.SetActive(false);
    volume.SetActive(false);
    EXPECT_EQ(volume.activeChanges, 1);
}

TEST_F(CoTriggerVolumeTest, AddedWithoutAShapeItTakesTheUnitBox) {
    // The default box reaches 1 each way from (0, 0, 3), so (0, 1, 4) lies on its edge and counts
    // as inside. Taking that box is reported once as a shape change.
    CountingVolume* volume = Volume(vec3(0, 0, 3));
    EXPECT_EQ(volume->GetShapeKind(), CoTriggerVolume::kShape_Box);
    EXPECT_EQ(volume->GetAABB().min, vec3(-1, -1, -1));
    EXPECT_EQ(volume->shapeChanges, 1);
    EXPECT_TRUE(volume->Contains(vec3(0, 1, 4)));
}

// A listener removed during a pass is skipped, the others still hear; one
// added during the pass hears from the next one on.
TEST_F(CoTriggerVolumeTest, NotifiesOverACopySkippingListenersRemovedOnTheWay) {
    g_heard.clear();
    CountingVolume volume;
    RecordingListener a("a"), b("b"), c("c");
    // Listeners are called in the order they were added, so b is removed after the pass has begun
    // but before its turn.
    a.removes = &b;
    volume.AddListener(a);
    volume.AddListener(b);
    volume.AddListener(c);
    Array<TrackedEntry> entered, none;
    // With nothing entered and nothing exited no listener is called.
    volume.NotifyListeners(none, none);
    EXPECT_TRUE(g_heard.empty());
    // An entry without an entity is enough here, since the listeners only log counts.
    TrackedEntry::PushBackEmpty(entered);
    volume.NotifyListeners(entered, none);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a 1 0", "c 1 0"}));
    EXPECT_EQ(volume.ListenerCount(), 2u);
    // The listener keeps track of its registrations too, so removal has to show on both sides.
    EXPECT_EQ(b.RegistrationCount(), 0u);

    Entity* entity = Entity::Create(Name::Intern("Inside"), &world, nullptr);
    // The answer comes from the occupants and not from geometry: this volume has no shape, yet the
    // entity is inside once it is listed.
    EXPECT_FALSE(volume.IsEntityInside(entity));
    volume.occupants.PushBack(TrackedEntry());
    volume.occupants[0].entity.Set(entity);
    EXPECT_TRUE(volume.IsEntityInside(entity));
    EXPECT_FALSE(volume.IsEntityInside(nullptr));
}

// Registrations end with whichever side goes first: a listener deleted
// (even during a pass) is never called again, and one that outlives its
// volume unregisters from nothing.
TEST_F(CoTriggerVolumeTest, RegistrationsEndWithTheListenerOrTheVolume) {
    g_heard.clear();
    Array<TrackedEntry> entered, none;
    TrackedEntry::PushBackEmpty(entered);
    auto* volume = new CountingVolume;
    RecordingListener first("first");
    auto* doomed = new RecordingListener("doomed");
    volume->AddListener(first);
    volume->AddListener(*doomed);
    // Added a second time on purpose: deleting the listener must leave no trace of it, so the
    // count below has to be 1 for "first" alone.
    volume->AddListener(*doomed);
    first.deletes = doomed;
    volume->NotifyListeners(entered, none);
    EXPECT_EQ(g_heard, std::vector<std::string>{"first 1 0"});
    EXPECT_EQ(volume->ListenerCount(), 1u);

    auto* survivor = new RecordingListener("survivor");
    volume->AddListener(*survivor);
    // The volume goes before its listeners here. Each must forget it, or deleting the survivor
    // afterwards would reach into freed memory.
    delete volume;
    EXPECT_EQ(survivor->RegistrationCount(), 0u);
    EXPECT_EQ(first.RegistrationCount(), 0u);
    delete survivor;

    // Removal from its entity drops the registrations as well.
    CountingVolume* added = Volume(vec3());
    RecordingListener late("late");
    added->AddListener(late);
    // Removal hands the volume back alive, which is why it can still be notified and is deleted at
    // the end by the test.
    added->GetEntity()->RemoveComponent(added);
    EXPECT_EQ(late.RegistrationCount(), 0u);
    added->NotifyListeners(entered, none);
    // The single entry is the one "first" logged earlier; "late" heard nothing.
    EXPECT_EQ(g_heard.size(), 1u);
    delete added;
}

}  // namespace
}  // namespace Yx
