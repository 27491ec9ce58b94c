/*
 * Checks that a pilot list keeps its content on two paths. One builds a list in memory, writes it
 * as text and parses that text back; the other puts the sample record in a pack and fetches it by
 * name from the resource system. Line codes and head items are compared by name, because a
 * reference can keep its name while the item behind it does not load.
 */
#include "profile/pilot_list.h"

#include <gtest/gtest.h>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using test::Munged;
using test::SampleText;

// A pack holding two head items (their loads fail until the mechs exist)
// and, where a test adds it, the pilot list.
class PilotListTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        ASSERT_NE(AddFile("items.pack", {{"Gameplay/Items/Head_Pilot1.MItem", &MechItem::StaticRsDescriptor(), ""},
                                         {"Gameplay/Items/Head_Pilot2.MItem", &MechItem::StaticRsDescriptor(), ""}}),
                  nullptr);
    }
};

// Builds a pilot with one propaganda panel and two bullet points, the second an invalid code, so
// that empty entries are tested as well as filled ones. A null head gives an invalid reference
// instead of a resolved one.
PilotInfo Pilot(int32_t id, const char* head, const char* name) {
    PilotInfo pilot;
    pilot.pilotID = id;
    pilot.head = head != nullptr ? MechItemRef::Resolve(head) : MechItemRef();
    pilot.name = LineCode(name);
    PilotPropaganda panel;
    panel.title = LineCode("TITLE");
    panel.detail = LineCode("DETAIL");
    pilot.propaganda.PushBack(panel);
    pilot.bulletPoints.PushBack(LineCode("POINT1"));
    pilot.bulletPoints.PushBack(LineCode());
    return pilot;
}

TEST_F(PilotListTest, RoundTripsThroughText) {
    PilotList list;
    list.pilots.PushBack(Pilot(7, "Gameplay/Items/Head_Pilot1.MItem", "NAME7"));
    list.pilots.PushBack(Pilot(9, nullptr, "NAME9"));
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<PilotList>::Write(out, list));
    const String text = out.TakeText();

    PilotList read;
    TextInputDataStream in(text.CStr(), text.Length());
    // On a parse error the stream's first message is printed, and the assertion ends the test
    // before the entries are indexed.
    ASSERT_TRUE(TextValue<PilotList>::Read(in, read)) << in.FirstError().CStr();
    ASSERT_EQ(read.pilots.Count(), 2u);
    EXPECT_EQ(read.pilots[0].pilotID, 7);
    EXPECT_STREQ(read.pilots[0].head.GetName(), "Gameplay/Items/Head_Pilot1.MItem");
    EXPECT_FALSE(read.pilots[1].head.IsValid());
    EXPECT_STREQ(read.pilots[1].name.GetName(), "NAME9");
    ASSERT_EQ(read.pilots[0].propaganda.Count(), 1u);
    EXPECT_STREQ(read.pilots[0].propaganda[0].detail.GetName(), "DETAIL");
    // The invalid second bullet point must come back as an entry of its own: dropping it would
    // give a count of 1.
    ASSERT_EQ(read.pilots[0].bulletPoints.Count(), 2u);
    EXPECT_FALSE(read.pilots[0].bulletPoints[1].IsValid());
}

TEST_F(PilotListTest, SampleListLoadsThroughTheResourceSystem) {
    const std::string text = SampleText(kPilotListName);
    ASSERT_FALSE(text.empty());
    ASSERT_NE(AddFile("pilots.pack", {{kPilotListName, &PilotList::StaticRsDescriptor(), Munged(text)}}), nullptr);
    const RsRef<PilotList> ref = RsRef<PilotList>::Resolve(kPilotListName);
    const PilotList* list = ref.Get();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->pilots.Count(), 4u);
    EXPECT_EQ(list->pilots[0].pilotID, 1);
    EXPECT_EQ(list->pilots[0].propaganda.Count(), 2u);
    EXPECT_STREQ(list->pilots[1].quote.GetName(), "PLTS002QUOTE");
    // The head item is not in this pack: its load fails; the name stays.
    EXPECT_STREQ(list->pilots[1].head.GetName(), "Gameplay/Items/Head_Pilot2.MItem");
    EXPECT_EQ(list->pilots[1].head.Get(), nullptr);
}

}  // namespace
}  // namespace Yx
