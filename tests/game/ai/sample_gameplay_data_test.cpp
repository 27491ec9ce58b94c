// The gameplay records of data/ (the melee grunt's stance, combo pose and
// animations, and gib data), loaded through the resource system from their
// munged form as the game pack holds them.
#include <gtest/gtest.h>

#include <string>

#include "animation/stance.h"
#include "game/ai/combo_data.h"
#include "game/ai/damage_response_table.h"
#include "game/ai/test_sample_records.h"
#include "game/buffs/buff_kinds.h"
#include "game/buffs/gib_data.h"
#include "physics/world/collision_layers.h"
#include "resources/rs_munged_round_trip.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Loads the sample records by resource name from an in-memory pack, puts each one loaded through
// Load through a munged round trip, and checks the fields that gameplay depends on. SetUp
// registers the enum and layer names first, then builds the pack, and the tests ask for records
// through Load. References between records, such as a pose's transitions to its animations,
// resolve inside the same pack, so an entry left out of SetUp shows up as a null reference or a
// failed load.
class SampleGameplayData : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterDamageTypesEnum();
        RegisterDirectionsEnum();
        RegisterInventorySlotsEnum();
        RegisterCollisionLayerNames();
        RegisterTargetModes();
        // The names above are registered before the entries are built, because the records hold
        // values such as kTARGETMODE_ZTargeted and kLAYER_FastDebris. A null result here is a
        // fatal failure in SetUp, so gtest does not run the test body.
        ASSERT_NE(AddFile("Game.~p",
                          {Entry("Gameplay/Stances/Grunt_Melee", Stance::StaticRsDescriptor(),
                                 "Gameplay/Stances/Grunt_Melee.Stnce"),
                           Entry("Gameplay/Combos/Grunt_Ready", ComboPose::StaticRsDescriptor(),
                                 "Gameplay/Combos/Grunt_Ready.CbPos"),
                           Entry("Gameplay/Combos/Grunt_Slash", ComboAnim::StaticRsDescriptor(),
                                 "Gameplay/Combos/Grunt_Slash.CbAnm"),
                           Entry("Gameplay/Combos/Grunt_Stab", ComboAnim::StaticRsDescriptor(),
                                 "Gameplay/Combos/Grunt_Stab.CbAnm"),
                           Entry("Gameplay/Gibs/Grunt", GibData::StaticRsDescriptor(), "Gameplay/Gibs/Grunt.Gibs"),
                           Entry("Gameplay/Combat/Standard_Death", DamageResponseTable::StaticRsDescriptor(),
                                 "Gameplay/Combat/Standard_Death.DmgRT"),
                           Entry("Gameplay/E2E/Scorch", Buff::StaticRsDescriptor(), "Gameplay/E2E/Scorch.Buff")}),
                  nullptr);
    }

    static test::MemRsFile::Entry Entry(const char* name, const Rs_Descriptor& descriptor, const char* path) {
        return test::SampleEntry(name, descriptor, path);
    }

    template <class T>
    static T* Load(const char* name) {
        // Resolves by name and type together, so T has to match the descriptor the entry was given
        // in SetUp. A missing record is reported with EXPECT, since ASSERT cannot be used in a
        // function that returns a value; callers therefore assert on the returned pointer before
        // they read it.
        RsRef<T> ref = RsRef<T>::Resolve(name);
        T* record = ref.Get();
        EXPECT_NE(record, nullptr) << name;
        if (record != nullptr)
            test::ExpectMungedRoundTrip(T::StaticRsDescriptor(), record);
        return record;
    }
};

TEST_F(SampleGameplayData, TheGruntsRecordsLoadAndRoundTrip) {
    test::TraceCapture trace;
    const Stance* stance = Load<Stance>("Gameplay/Stances/Grunt_Melee");
    ASSERT_NE(stance, nullptr);
    EXPECT_TRUE(stance->HasDirectionalAnims());
    EXPECT_EQ(stance->forwardAnims.Count(), 2u);
    EXPECT_TRUE(stance->HasGroundSpeedOverrides());

    const ComboPose* pose = Load<ComboPose>("Gameplay/Combos/Grunt_Ready");
    ASSERT_NE(pose, nullptr);
    // Fatal, because the lines below index both transitions.
    ASSERT_EQ(pose->transitions.Count(), 2u);
    EXPECT_EQ(pose->transitions[0].transitions.Count(), 2u);
    EXPECT_EQ(pose->transitions[1].targetMode, kTARGETMODE_ZTargeted);
    // The first transition ends in the pose it starts from. Comparing pointers shows that the
    // reference inside the record and the lookup by name give the same object.
    EXPECT_EQ(pose->transitions[0].endPose.Get(), pose);
    const ComboAnim* slash = pose->transitions[0].comboAnimation.Get();
    ASSERT_NE(slash, nullptr);
    EXPECT_EQ(slash->hotWeapons.Count(), 2u);
    // The slash was already reached through the pose, but only Load sends it through the round
    // trip.
    ASSERT_NE(Load<ComboAnim>("Gameplay/Combos/Grunt_Slash"), nullptr);
    const ComboAnim* stab = Load<ComboAnim>("Gameplay/Combos/Grunt_Stab");
    ASSERT_NE(stab, nullptr);
    // Its clip does not exist yet: the window stays in fractions.
    EXPECT_TRUE(stab->GetDamageWindow().valid);
    EXPECT_FLOAT_EQ(stab->GetDamageWindow().start, 0.45f);

    const GibData* gibs = Load<GibData>("Gameplay/Gibs/Grunt");
    ASSERT_NE(gibs, nullptr);
    ASSERT_EQ(gibs->damageStates.Count(), 3u);
    // An exact comparison works here because 0.25 has an exact float form; 0.45 above has none and
    // needs the tolerant check.
    EXPECT_EQ(gibs->damageStates[2].threshold, 0.25f);
    ASSERT_EQ(gibs->damageStates[1].jointsToDismember.Count(), 1u);
    // Both arms come off as bodies of their own: the left one while the
    // grunt still fights, the blade arm only at its death.
    ASSERT_EQ(gibs->dismembermentParts.Count(), 2u);
    // Ties the two lists together: the joint that the second damage state takes off is the one the
    // first part describes.
    EXPECT_EQ(gibs->dismembermentParts[0].joint, gibs->damageStates[1].jointsToDismember[0]);
    EXPECT_TRUE(gibs->dismembermentParts[0].liveDismemberment);
    EXPECT_FALSE(gibs->dismembermentParts[1].liveDismemberment);
    for (const DismembermentInfo& part : gibs->dismembermentParts)
        EXPECT_EQ(part.collisionLayer, kLAYER_FastDebris);

    // The standard death: a ragdoll for strong pushes, a death animation,
    // and lying down last, which any dead body can.
    const DamageResponseTable* death = Load<DamageResponseTable>("Gameplay/Combat/Standard_Death");
    ASSERT_NE(death, nullptr);
    ASSERT_EQ(death->damagePairs.Count(), 3u);
    EXPECT_FLOAT_EQ(death->damagePairs[0].minImpulseMag, 400.0f);
    // Listed in the order of damagePairs, so swapping two responses fails the loop even when all
    // three are present.
    const char* const kinds[] = {"CoDamageable::Ragdoll", "CoDamageable::DeathAnim", "CoDamageable::DeathIdle"};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(death->damagePairs[i].response, nullptr) << i;
        EXPECT_STREQ(death->damagePairs[i].response->GetType().CStr(), kinds[i]);
    }
    // Read last, so that errors traced during any of the loads above count.
    EXPECT_EQ(trace.ErrorCount(), 0);
}

// The warlord's shells' buff: burning that hurts the players' side,
// buildings and mechs alike.
TEST_F(SampleGameplayData, TheWarlordsScorchBurnsThePlayersSide) {
    test::TraceCapture trace;
    const Buff* buff = Load<Buff>("Gameplay/E2E/Scorch");
    ASSERT_NE(buff, nullptr);
    // The record is stored and loaded as a plain Buff; the cast shows that its concrete type
    // survived loading.
    const auto* burning = RTTICast<DamageBuff>(buff);
    ASSERT_NE(burning, nullptr);
    EXPECT_EQ(burning->damageType, kDAMAGE_Fire);
    // Amount and duration are only held above zero, so the data can be tuned without touching this
    // test.
    EXPECT_GT(burning->damageAmount, 0.0f);
    EXPECT_GT(burning->duration, 0.0f);
    EXPECT_TRUE(burning->affectEnemies && burning->affectBuildingArmor && burning->affectPlayerArmor);
    EXPECT_FALSE(burning->affectFriendly);
}

}  // namespace
}  // namespace Yx
