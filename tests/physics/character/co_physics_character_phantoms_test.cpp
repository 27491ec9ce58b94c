/*
 * Gives characters a small four-joint rig and checks the extra capsule phantoms that hang from its
 * joints: which records exist, how their filter words relate to the character's capsule, where
 * they are placed and which records are refused. The fixture fills the rigs, sets the import list
 * and authored records on a character before it joins its entity, and then adds the skeleton,
 * which triggers the build. Tests read the resulting records and move the phantoms either by a
 * direct placement call or through whole ticks. A rider has no skeleton of its own and gets its
 * phantoms when it is parented to a mount.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/rig_record_block.h"
#include "animation/skeleton.h"
#include "physics/character/character_scene.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_phantom.h"

namespace Yx::test {
namespace {

// Root (0), Spine (1) 1 above, Neck (2) 0.5 above the spine, Tail (3) 1
// behind the root; the ragdoll joint table has bodies for Spine and Tail.
void BuildPhantomRig(Rig& rig) {
    const char* names[4] = {"Root", "Spine", "Neck", "Tail"};
    const int32_t parents[4] = {-1, 0, 1, 0};
    // Offsets are relative to the parent joint, so the neck stands at 1 + 0.5 = 1.5 above the
    // root. The placement test depends on that sum.
    const vec3 offsets[4] = {vec3(), vec3(0, 1, 0), vec3(0, 0.5f, 0), vec3(0, 0, -1)};
    for (int32_t j = 0; j < 4; ++j) {
        JointTransform t;
        t.SetIdentity();
        t.translation = vec4(offsets[j], 0.0f);
        rig.AddJoint(Name::Intern(names[j]), parents[j], t);
    }
    Array<RigRecord> table;
    // Packs one table row: word 0 is the joint index, words 1 to 3 the capsule's start, 4 to 6 its
    // end and 7 its radius. The floats go in as raw bits because the words are integers.
    const auto entry = [](uint32_t joint, const vec3& a, const vec3& b, float r) {
        RigRecord record;
        record.words[0] = joint;
        const float values[7] = {a.x, a.y, a.z, b.x, b.y, b.z, r};
        for (int i = 0; i < 7; ++i)
            record.words[i + 1] = std::bit_cast<uint32_t>(values[i]);
        return record;
    };
    // Tail comes before Spine here while the import list names Spine first, so the tests can tell
    // that imported records follow the list and not the table.
    table.PushBack(entry(3, vec3(0, 0, 0), vec3(0, 0, -0.8f), 0.2f));
    table.PushBack(entry(1, vec3(0, 0, 0), vec3(0, 0.4f, 0), 0.3f));
    table.PushBack(entry(40, vec3(), vec3(), 1.0f));  // beyond the rig
    rig.SetRagdollJointTable(0, table);
}

class CharacterPhantomsTest : public CharacterScene {
protected:
    void SetUp() override {
        CharacterScene::SetUp();
        AddHeightfield();
        // The rigs are filled before a test makes a skeleton from their addresses. As fixture
        // members they outlive the entities, which the scene's tear-down destroys.
        BuildPhantomRig(rig);
        BuildPhantomRig(mountRig);
    }
    // A character with the listed imports and authored records, then its
    // skeleton (which builds the phantoms).
    CoPhysicsCharacter* AddLimbedCharacter(const char* name, const vec3& feet,
                                           const Array<CoPhysicsCharacter::ExtraPhantom>& authored) {
        // Three joints are requested but Neck has no row in the ragdoll table, so the import adds
        // only two records. A character made here ends up with its authored count plus two.
        CoPhysicsCharacter* character = AddCharacter(name, feet, [&](CoPhysicsCharacter& c) {
            c.ragdollJointsToImportAsPhantoms.PushBack(Name::Intern("Spine"));
            c.ragdollJointsToImportAsPhantoms.PushBack(Name::Intern("Neck"));
            c.ragdollJointsToImportAsPhantoms.PushBack(Name::Intern("Tail"));
            c.SetExtraPhantoms(authored);
        });
        AddSkeleton(*character->GetEntity(), rig);
        return character;
    }
    CoPhysicsCharacter* AddLimbedCharacter(const char* name, const vec3& feet) {
        return AddLimbedCharacter(name, feet, Array<CoPhysicsCharacter::ExtraPhantom>());
    }
    // The skeleton is adopted before the component joins the entity, because joining is what makes
    // a character build its phantoms and the joints must be there by then. It is static and takes
    // any entity, so the mount uses it too.
    static CoSkeleton* AddSkeleton(Entity& entity, const Rig& of) {
        auto* skeleton = new CoSkeleton;
        skeleton->AdoptSkeleton(new Skeleton(&of));
        EXPECT_TRUE(entity.AddComponent(skeleton));
        return skeleton;
    }
    // Fills only the authored part of a record. The joint index and the phantom are results of the
    // build, and the attach offset keeps its default unless a test sets it.
    static CoPhysicsCharacter::ExtraPhantom Record(const char* joint, uint32_t layer, const Capsule& capsule) {
        CoPhysicsCharacter::ExtraPhantom record;
        record.attachJoint = Name::Intern(joint);
        record.layer = layer;
        record.capsule = capsule;
        record.attachRotation = quat::Identity();
        return record;
    }
    int32_t KitObjects() { return Kit().ObjectCount(); }

    Rig rig;
    Rig mountRig;
};

// Authored records keep the front places and imported ones follow, here Neck, then Spine and Tail.
// The single Neck record is the authored one on layer 1; imported ones get layer 3 and take their
// capsule from the ragdoll table.
TEST_F(CharacterPhantomsTest, ImportedJointsFollowTheAuthoredRecords) {
    Array<CoPhysicsCharacter::ExtraPhantom> authored;
    authored.PushBack(Record("Neck", 1, Capsule{vec3(), vec3(0, 0.2f, 0), 0.1f}));
    CoPhysicsCharacter* character = AddLimbedCharacter("Importer", vec3(0, 0, 0), authored);
    const Array<CoPhysicsCharacter::ExtraPhantom>& records = character->ExtraPhantoms();
    ASSERT_EQ(records.Count(), 3u);
    EXPECT_EQ(records[0].attachJoint, Name::Intern("Neck"));
    EXPECT_EQ(records[0].layer, 1u);
    EXPECT_EQ(records[1].attachJoint, Name::Intern("Spine"));
    EXPECT_EQ(records[1].layer, 3u);
    EXPECT_EQ(records[1].capsule.end, vec3(0, 0.4f, 0));
    EXPECT_EQ(records[1].capsule.radius, 0.3f);
    EXPECT_EQ(records[2].attachJoint, Name::Intern("Tail"));
    EXPECT_EQ(records[2].capsule.end, vec3(0, 0, -0.8f));
    EXPECT_EQ(records[2].jointIndex, 3u);
    for (const auto& record : records)
        ASSERT_NE(record.phantom, nullptr);

    // A second build leaves one set: the imported records and the phantoms
    // of the first go.
    const int32_t objects = KitObjects();
    character->BuildExtraPhantoms();
    EXPECT_EQ(character->ExtraPhantoms().Count(), 3u);
    // The record count alone would not show phantoms of the first build that stayed in the physics
    // world; the world's object count does.
    EXPECT_EQ(KitObjects(), objects);
}

TEST_F(CharacterPhantomsTest, TheLimbsShareANewGroupThatExcludesTheCapsule) {
    // A second limbed character stands in the same world so that the test can show that the two
    // get different system groups.
    CoPhysicsCharacter* other = AddLimbedCharacter("Other", vec3(5, 0, 0));
    CoPhysicsCharacter* character = AddLimbedCharacter("Limbed", vec3(0, 0, 0));
    // The capsule carries sub part 26 and excludes none, while each limb carries 27 and excludes
    // 26. Since both share one system group, the limb's side alone is enough to keep the pair from
    // colliding, which the filter confirms below.
    const CollisionFilterInfo capsule(character->GetCollisionFilter());
    EXPECT_EQ(capsule.Layer(), uint32_t(kLAYER_Character));
    EXPECT_EQ(capsule.SubPartId(), 26u);
    EXPECT_EQ(capsule.SubPartExcluded(), 0u);
    EXPECT_NE(capsule.SystemGroup(), 0u);
    EXPECT_NE(capsule.SystemGroup(), CollisionFilterInfo(other->GetCollisionFilter()).SystemGroup());
    const TeamCollisionFilter& filter = *PhysicsSystem::GetCollisionFilter();
    for (const auto& record : character->ExtraPhantoms()) {
        const PkShapePhantom& phantom = *record.phantom;
        const CollisionFilterInfo word(phantom.Collidable().FilterInfo());
        EXPECT_EQ(word.SystemGroup(), capsule.SystemGroup());
        EXPECT_EQ(word.SubPartId(), 27u);
        EXPECT_EQ(word.SubPartExcluded(), 26u);
        EXPECT_EQ(word.Layer(), record.layer);
        EXPECT_EQ(phantom.GetProperty(7000), 1u);
        EXPECT_EQ(phantom.GetProperty(7001), 1u);
        EXPECT_EQ(phantom.GetProperty(7006), 1u);
        EXPECT_EQ(GetEntityOfObject(phantom), character->GetEntity());
        EXPECT_EQ(phantom.World(), &Kit());
        // Its own capsule never meets its limbs.
        EXPECT_FALSE(filter.IsCollisionEnabled(character->GetCollisionFilter(), word.word));
    }

    // Teammate collision on a limbed character leaves both fields; a team
    // change reaches the limbs at the next push with their layers kept.
    const uint32_t before = character->GetCollisionFilter();
    character->SetTeammateCollisionDisabled(true);
    EXPECT_EQ(character->GetCollisionFilter(), before);
    // Starts from the current word and changes only the team fields, so the system group and sub
    // part numbers that tie the limbs to the capsule survive.
    CollisionFilterInfo team(before);
    team.SetTeam(4);
    team.SetTeamMode(1);
    character->SetCollisionFilter(team.word);
    character->ApplyPendingChanges();
    // The limbs must take the team from the capsule's word without becoming a copy of it: a plain
    // copy would give them sub part 26 and the character layer, and they would lose the exclusion
    // of their own capsule.
    for (const auto& record : character->ExtraPhantoms()) {
        const CollisionFilterInfo word(record.phantom->Collidable().FilterInfo());
        EXPECT_EQ(word.Team(), 4u);
        EXPECT_EQ(word.TeamMode(), 1u);
        EXPECT_EQ(word.Layer(), record.layer);
        EXPECT_EQ(word.SystemGroup(), capsule.SystemGroup());
        EXPECT_EQ(word.SubPartId(), 27u);
    }
}

TEST_F(CharacterPhantomsTest, PhantomsArePlacedOnTheirJointsAndAMissingJointOnTheCharacter) {
    Array<CoPhysicsCharacter::ExtraPhantom> authored;
    authored.PushBack(Record("Nowhere", 1, Capsule{vec3(), vec3(0, 0.2f, 0), 0.1f}));
    CoPhysicsCharacter::ExtraPhantom offset = Record("Neck", 1, Capsule{vec3(), vec3(0, 0.2f, 0), 0.1f});
    offset.attachOffset = vec3(0.5f, 0, 0);
    authored.PushBack(offset);
    CoPhysicsCharacter* character = AddLimbedCharacter("Placed", vec3(0, 0, 0), authored);
    const Array<CoPhysicsCharacter::ExtraPhantom>& records = character->ExtraPhantoms();
    ASSERT_EQ(records.Count(), 4u);
    // 255 is the index of a joint name that the rig does not have. Such a record still gets a
    // phantom, placed at the character's own position.
    EXPECT_EQ(records[0].jointIndex, 255u);
    // A quarter turn about y takes +x to -z and -z to -x. The neck's offset of 0.5 therefore
    // lowers z from 3 to 2.5 and the tail's 1 behind lowers x from 10 to 9, while heights just
    // add: 2 + 1.5 = 3.5.
    const quat turn = quat::FromAxisAngle(vec3(0, 1, 0), 1.5707964f);
    character->PlaceExtraPhantoms(turn, vec3(10, 2, 3));
    const auto at = [&](int i) { return records[uint32_t(i)].phantom->Collidable().GetTransform().position; };
    const auto near = [](const vec3& a, const vec3& b) { return (a - b).Length() < 1e-4f; };
    EXPECT_TRUE(near(at(0), vec3(10, 2, 3)));
    // Neck at (0, 1.5, 0), offset 0.5 along x turned a quarter about y.
    EXPECT_TRUE(near(at(1), vec3(10, 3.5f, 2.5f)));
    EXPECT_TRUE(near(at(2), vec3(10, 3, 3)));    // Spine
    EXPECT_TRUE(near(at(3), vec3(9, 2, 3)));     // Tail, 1 behind, turned
}

// A refused record stays in the array with a null phantom, so later records keep their index, and
// one bad record does not stop the ones after it from being built.
TEST_F(CharacterPhantomsTest, BadRecordsAreRefusedOneByOne) {
    struct Case {
        const char* what;
        uint32_t layer;
        Capsule capsule;
        bool built;
    };
    // Each refused row breaks one rule and is valid otherwise, so a failure points at that rule.
    // The last row covers two limits at once: layer 31 is accepted where 32 is not, and a capsule
    // whose ends coincide is allowed.
    const Case cases[] = {
        {"layer 32", 32, Capsule{vec3(), vec3(0, 1, 0), 0.1f}, false},
        {"negative radius", 1, Capsule{vec3(), vec3(0, 1, 0), -0.1f}, false},
        {"infinite radius", 1, Capsule{vec3(), vec3(0, 1, 0), INFINITY}, false},
        {"end not finite", 1, Capsule{vec3(NAN, 0, 0), vec3(0, 1, 0), 0.1f}, false},
        {"a sphere", 31, Capsule{vec3(0, 1, 0), vec3(0, 1, 0), 0.1f}, true},
    };
    Array<CoPhysicsCharacter::ExtraPhantom> authored;
    for (const Case& c : cases)
        authored.PushBack(Record("Spine", c.layer, c.capsule));
    CoPhysicsCharacter* character = AddLimbedCharacter("Refused", vec3(0, 0, 0), authored);
    const Array<CoPhysicsCharacter::ExtraPhantom>& records = character->ExtraPhantoms();
    // Authored records come first and in order, so index i is the same row in both arrays; the two
    // imported records lie after these five.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(records[i].phantom != nullptr, cases[i].built) << cases[i].what;
    // The walks skip them.
    Array<const PkCollidable*> collidables;
    EXPECT_EQ(character->CollectCollidables(collidables), 4);  // the sphere, two imports, the capsule
    // These two calls have no expectation of their own; the test passes if they get past the null
    // phantoms without a crash.
    character->PushCollisionFilter();
    character->PlaceExtraPhantoms(quat::Identity(), vec3());
}

TEST_F(CharacterPhantomsTest, ARidersPhantomsFollowTheMountsJoints) {
    Entity* mount = Entity::Create(Name::Intern("Mount"), world.get(), &domain);
    auto* mountTransform = new CoTransform;
    mountTransform->SetAbsPosition(vec3(3, 0, 0));
    mount->AddComponent(mountTransform);
    // The mount needs its skeleton before the rider is parented, since the rider's spine capsule
    // and joint are looked up in the mount's rig.
    CoSkeleton* mountSkeleton = AddSkeleton(*mount, mountRig);
    CoPhysicsCharacter* rider = AddCharacter("Rider", vec3(3, 0, 0), [](CoPhysicsCharacter& c) {
        c.attachPhantomsToParent = true;
        c.ragdollJointsToImportAsPhantoms.PushBack(Name::Intern("Spine"));
    });
    EXPECT_TRUE(rider->ExtraPhantoms().IsEmpty());  // no parent yet
    // Parenting triggers the build that a skeleton triggers for other characters: the record list
    // goes from empty to one.
    rider->SetParent(mountTransform);
    ASSERT_EQ(rider->ExtraPhantoms().Count(), 1u);
    ASSERT_NE(rider->ExtraPhantoms()[0].phantom, nullptr);
    // The mount raises its spine: the rider's phantom follows.
    JointTransform raised;
    raised.SetIdentity();
    raised.translation = vec4(0, 2, 0, 0);
    // Joint 1 is the spine, whose local height goes from 1 to 2. A phantom still at 1 after the
    // placement call would mean that it used the rest pose and not the mount's current one.
    mountSkeleton->GetRootSkeleton()->GetPose().SetLocalTransform(raised, 1);
    rider->PlaceExtraPhantoms(quat::Identity(), vec3(3, 0, 0));
    EXPECT_NEAR(rider->ExtraPhantoms()[0].phantom->Collidable().GetTransform().position.y, 2.0f, 1e-5f);
}

// Nothing here calls the placement directly, so only the ticks can move the phantoms. With no
// authored records the first one is the spine, expected 1 above the new feet: (4, 0, 1) becomes
// (4, 1, 1).
TEST_F(CharacterPhantomsTest, AStaticCharacterKeepsPlacingItsPhantomsFromItsTransform) {
    CoPhysicsCharacter* character = AddLimbedCharacter("Statue", vec3(0, 0, 0));
    character->EnterPhysStatic();
    // The move comes after the character has turned static, so a placement made on entering that
    // state cannot satisfy the check.
    character->SetAbsPosition(vec3(4, 0, 1));
    Ticks(2);
    const vec3 spine = character->ExtraPhantoms()[0].phantom->Collidable().GetTransform().position;
    EXPECT_NEAR((spine - vec3(4, 1, 1)).Length(), 0.0f, 1e-4f);
}

}  // namespace
}  // namespace Yx::test
