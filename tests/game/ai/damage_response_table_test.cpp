/*
 * Reads damage response tables from text and checks what they serve afterwards. The reader turns a
 * text into a table of pairs; the table then answers which pairs cover a damage type with pointers
 * into its own pair array, and the combat gameplay hands those pairs on as views. Both
 * enumerations are registered before a text is read, because the texts spell their values by name.
 * Tables made by the reader stay with the fixture, which destroys them before its base is torn
 * down.
 */
#include "game/ai/damage_response_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/ai/ai_gameplay.h"
#include "game/combat/combat_gameplay_data.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_munged_round_trip.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A reaction state of the test's own.
class TestReaction : public State {
    YX_RTTI_DECLARE(TestReaction)
};
YX_RTTI_DEFINE(TestReaction, State)

class DamageResponseTableTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterDamageTypesEnum();
        RegisterDirectionsEnum();
    }
    void TearDown() override {
        // The reader made these objects, so they go back through the descriptor's manager and not
        // through delete. A table whose read failed can be in the list as well.
        for (DamageResponseTable* table : m_tables)
            Descriptor().manager->DestroyObject(Descriptor(), table);
        test::RsFixture::TearDown();
    }

    static const Rs_Descriptor& Descriptor() { return DamageResponseTable::StaticRsDescriptor(); }

    // The table a text gives, owned by the fixture; null when it does not read.
    DamageResponseTable* Read(const std::string& text) {
        TextInputDataStream stream(text.c_str(), text.size());
        stream.SetSourceName("Test");
        // A null holder leaves the reader to make the table. A caller that points the holder at a
        // table of its own has that one filled instead, as the test of numbers outside the
        // enumerations does.
        void* holder = nullptr;
        const bool ok = Descriptor().reader(&holder, stream) && !stream.HasError();
        auto* table = static_cast<DamageResponseTable*>(holder);
        // A failed read can still leave an object behind, so it is recorded for destruction before
        // the result is judged.
        if (table != nullptr)
            m_tables.push_back(table);
        return ok ? table : nullptr;
    }

private:
    std::vector<DamageResponseTable*> m_tables;
};

// Tests address these pairs by index: 0 names fire twice and sets KnockedDown to false, 1 names no
// damage type, 2 names ranged alone.
constexpr const char* kTable =
    "{ DamagePairs = [ "
    "DamagePair { Probability = 0.5; MinDamage = 10; DamageTypes = [ kDAMAGE_Fire, kDAMAGE_Fire ]; "
    "Directions = [ kDIRECTION_Left ]; KnockedDown = false; Response = TestReaction {}; }, "
    "DamagePair { MinImpulseMag = 2; Blocking = true; Response = TestReaction {}; }, "
    "DamagePair { MinOverdamage = 5; NoInterrupt = true; DamageTypes = [ kDAMAGE_Ranged ]; "
    "Response = TestReaction {}; } ]; }";

TEST_F(DamageResponseTableTest, DescriptorCarriesItsRegistrationRow) {
    const Rs_Descriptor& d = Descriptor();
    EXPECT_STREQ(d.name, "DamageResponseTable");
    EXPECT_STREQ(d.extensions, "DmgRT");
    EXPECT_STREQ(d.description, "Describes how an agent responds to damage.");
    // The registered size is a fixed number in the row; the size the manager reports below is
    // compared with sizeof instead, so the two need not agree.
    EXPECT_EQ(d.objectSize, 340u);
    EXPECT_EQ(d.categories, uint32_t(kRsCategoryGameData));
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.version, 1u);
    DamageResponseTable table;
    EXPECT_EQ(d.manager->GetSize(&table), sizeof(DamageResponseTable));
}

TEST_F(DamageResponseTableTest, ConditionKeysSwitchTheirConditionOn) {
    DamageResponseTable* table = Read(kTable);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->damagePairs.Count(), 3u);
    const DamagePair& fire = table->damagePairs[0];
    // The text says KnockedDown = false, so the value is false while the condition is on. The Set
    // flag is what tells this from a pair that leaves the key out, such as pair 1.
    EXPECT_FALSE(fire.knockedDownInternal);
    EXPECT_TRUE(fire.knockedDownSet);
    EXPECT_FALSE(fire.blockingSet);
    EXPECT_FALSE(fire.noInterruptSet);
    EXPECT_NE(RTTICast<TestReaction>(fire.response), nullptr);
    const DamagePair& blocking = table->damagePairs[1];
    EXPECT_TRUE(blocking.blockingInternal && blocking.blockingSet);
    EXPECT_FALSE(blocking.knockedDownSet);
    // Keys left out keep their defaults: a probability of 1, and as minimum the lowest finite
    // float, which no finite damage falls below.
    EXPECT_EQ(blocking.probability, 1.0f);
    EXPECT_EQ(blocking.minDamage, -3.4028235e38f);
    EXPECT_TRUE(table->damagePairs[2].noInterruptInternal && table->damagePairs[2].noInterruptSet);

    // Written, the stored keys stand in for the three conditions.
    test::ExpectMungedRoundTrip(Descriptor(), table);
    const std::string text = test::RecordText(Descriptor(), table);
    for (const char* key : {"BlockingInternal =", "BlockingSet =", "NoInterruptInternal =", "NoInterruptSet =",
                            "KnockedDownInternal =", "KnockedDownSet ="})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    for (const char* key : {"\tBlocking =", "\tNoInterrupt =", "\tKnockedDown ="})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
}

TEST_F(DamageResponseTableTest, ListsHoldThePairsOfEachTypeInTableOrder) {
    DamageResponseTable* table = Read(kTable);
    ASSERT_NE(table, nullptr);
    const DamagePair* fire = &table->damagePairs[0];
    const DamagePair* any = &table->damagePairs[1];
    const DamagePair* ranged = &table->damagePairs[2];
    // Copies the list into a vector of addresses, so one comparison checks the members, their
    // order and their repeats.
    const auto pairs = [&](int32_t type) {
        const DamageResponseTable::PairList list = table->GetPairsForDamageType(DamageTypes(type));
        return std::vector<const DamagePair*>(list.begin(), list.end());
    };
    // Named twice, listed twice; a pair without types covers every type.
    EXPECT_EQ(pairs(kDAMAGE_Fire), (std::vector<const DamagePair*>{fire, fire, any}));
    EXPECT_EQ(pairs(kDAMAGE_Ranged), (std::vector<const DamagePair*>{any, ranged}));
    // Fire and ranged were checked above; the other values must yield the untyped pair and nothing
    // else.
    for (int32_t type = kDAMAGE_None; type <= kDAMAGE_Facemelter; ++type) {
        if (type != kDAMAGE_Fire && type != kDAMAGE_Ranged) {
            EXPECT_EQ(pairs(type), (std::vector<const DamagePair*>{any})) << type;
        }
    }
    // A type outside the enumeration has no pairs.
    EXPECT_TRUE(pairs(27).empty());
    EXPECT_TRUE(pairs(-1).empty());
    // A copy lists its own pairs.
    const DamageResponseTable copy = *table;
    const DamageResponseTable::PairList copied = copy.GetPairsForDamageType(kDAMAGE_Ranged);
    ASSERT_EQ(copied.Count(), 2u);
    // The list must point into the copy's array; addresses taken over from the source would dangle
    // once that table is destroyed.
    EXPECT_EQ(copied[0], &copy.damagePairs[1]);
}

// Numbers outside the enumerations are reported when read and never index
// a list.
TEST_F(DamageResponseTableTest, NumbersOutsideTheEnumerationsAreReported) {
    // In place before the read, since the reports are made while the text is read.
    test::TraceCapture trace;
    const char text[] =
        "{ DamagePairs = [ DamagePair { DamageTypes = [ 27, kDAMAGE_Fire ]; Directions = [ 5 ]; "
        "Response = TestReaction {}; } ]; }";
    TextInputDataStream stream(text, std::strlen(text));
    DamageResponseTable table;
    // The holder points at the local table, so the reader fills it and the fixture has nothing to
    // destroy.
    void* holder = &table;
    Descriptor().reader(&holder, stream);
    EXPECT_TRUE(trace.Contains("pair 0 names damage type 27, which is no DamageTypes value"));
    EXPECT_TRUE(trace.Contains("pair 0 names direction 5, which is no Directions value"));
    // The bad number costs only itself: fire, named beside 27, still lists the pair.
    EXPECT_EQ(table.GetPairsForDamageType(kDAMAGE_Fire).Count(), 1u);
    // Rejecting 27 must not turn the pair into one without types, which would cover normal damage
    // too.
    EXPECT_TRUE(table.GetPairsForDamageType(kDAMAGE_Normal).IsEmpty());
}

TEST(DamagePair, ImpulsePassesWithTheMendedRule) {
    const struct {
        float threshold;
        float impulseSquared;
        bool passes;
    } cases[] = {
        {-2.0f, 0.0f, true}, {-2.0f, 3.9f, true}, {-2.0f, 4.0f, true},  // never a positive demand
        {0.0f, 0.0f, true},  {0.0f, 3.9f, true},  {0.0f, 4.0f, true},
        {2.0f, 0.0f, false}, {2.0f, 3.9f, false}, {2.0f, 4.0f, true},
    };
    for (const auto& c : cases) {
        DamagePair pair;
        pair.minImpulseMag = c.threshold;
        EXPECT_EQ(pair.ImpulsePasses(c.impulseSquared), c.passes) << c.threshold << " " << c.impulseSquared;
        // The view answers the same question by itself and must agree with the pair it was filled
        // from.
        DamagePairView view;
        pair.CopyTo(view);
        EXPECT_EQ(view.ImpulsePasses(c.impulseSquared), c.passes);
    }
}

TEST_F(DamageResponseTableTest, TheSeamHandsThePairsOfATypeWithTheirFields) {
    DamageResponseTable* table = Read(kTable);
    ASSERT_NE(table, nullptr);
    // The table goes out as munged bytes under a resource name, so the reference below finds it by
    // that name and not through the pointer.
    ASSERT_NE(AddFile("tables.~p", {{"Gameplay/Combat/Test", &Descriptor(), test::MungedBytes(Descriptor(), table)}}),
              nullptr);
    DamageResponseTableRef ref;
    ref.SetName("Gameplay/Combat/Test");
    AiCombatGameplay gameplay;
    Array<DamagePairView> views;
    gameplay.CollectDamagePairs(ref, kDAMAGE_Fire, views);
    // Pair 0 names fire twice and fills views 0 and 1; the untyped pair 1 follows as view 2.
    ASSERT_EQ(views.Count(), 3u);
    EXPECT_EQ(views[0].probability, 0.5f);
    EXPECT_EQ(views[0].minDamage, 10.0f);
    EXPECT_EQ(views[0].directions.Count(), 1u);
    EXPECT_TRUE(views[0].knockedDownSet);
    EXPECT_FALSE(views[0].knockedDown);
    EXPECT_NE(views[0].response, nullptr);
    EXPECT_EQ(views[2].minImpulseMag, 2.0f);
    EXPECT_TRUE(views[2].blocking);
    // 3.9 is below 2 squared, so the threshold came across and is compared with a squared impulse.
    EXPECT_FALSE(views[2].ImpulsePasses(3.9f));

    // The installed seam is the AI's (or one derived from it).
    EXPECT_NE(dynamic_cast<AiCombatGameplay*>(&GetCombatGameplay()), nullptr);
    Array<DamagePairView> none;
    // A reference without a name adds no views and is no error.
    gameplay.CollectDamagePairs(DamageResponseTableRef(), kDAMAGE_Fire, none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(DamageResponseTableTest, APairWithoutAResponseIsReportedOnceAndKept) {
    test::TraceCapture trace;
    // Pair 1 alone has a usable response: pair 0 leaves it out, pair 2 gives an object of the
    // wrong class, and pair 3 names a class that does not exist.
    DamageResponseTable* table = Read(
        "{ DamagePairs = [ DamagePair { Probability = 0.25; }, DamagePair { Response = TestReaction {}; }, "
        "DamagePair { Response = DamagePair { Probability = 0.5; }; }, DamagePair { Response = Unheard {}; } "
        "]; }");
    ASSERT_NE(table, nullptr);
    // A missing response and a class that is not a reaction state alike.
    EXPECT_TRUE(trace.Contains("Test: damage pair 0 has no response state and never matches"));
    EXPECT_TRUE(trace.Contains("Test: damage pair 2 has no response state and never matches"));
    EXPECT_TRUE(trace.Contains("Test: damage pair 3 has no response state and never matches"));
    // One line for each of the three pairs: the rejected classes add no further reports of their
    // own.
    EXPECT_EQ(trace.Lines().size(), 3u);
    // None of the four names a damage type, so normal damage lists them all, those without a
    // response included.
    EXPECT_EQ(table->GetPairsForDamageType(kDAMAGE_Normal).Count(), 4u);
    // A copy holds a response of its own.
    const DamagePair copy = table->damagePairs[1];
    ASSERT_NE(copy.response, nullptr);
    EXPECT_NE(copy.response, table->damagePairs[1].response);
    EXPECT_NE(RTTICast<TestReaction>(copy.response), nullptr);
}

}  // namespace
}  // namespace Yx
