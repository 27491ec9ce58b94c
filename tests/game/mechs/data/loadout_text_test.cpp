// Loadouts and outfits as text inside byte streams (saves, lobby and set-up
// messages), their compiled form, and the reader's defences against what a
// peer or a corrupt save can send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/mechs/data/object_stream_text.h"
#include "object/text/compiled_attributes.h"
#include "object/text/text_input_data_stream.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Starts from the resource fixture, whose resolver maps loot ids to loaded records. SetUp loads
// items 2, 4, 5 and 6. Ids 1, 7 and 8, which the starter also names, have no record here, so legs,
// paint job and emplacement travel through these tests as bare numbers.
class LoadoutTextTest : public test::MechDataFixture {
protected:
    // The base SetUp has to run first: it registers the enumerations that the slot keys name,
    // empties the id map and installs the resolver. Records added before it would lose their ids
    // when the map is cleared.
    void SetUp() override {
        test::MechDataFixture::SetUp();
        AddRecords({{"Items/Chassis.MItem",
                     "Chassis { LootID = 2; SlotSizes = { kSLOT_LeftArm1 = 3; kSLOT_RightShoulder1 = 2; }; }"},
                    {"Items/GunA.MItem", "LoadoutItem { LootID = 4; SlotCount = 1; }"},
                    {"Items/GunB.MItem", "LoadoutItem { LootID = 5; SlotCount = 1; }"},
                    {"Items/GunD.MItem", "LoadoutItem { LootID = 6; SlotCount = 2; }"}});
    }

    // The starter fitting: left arm [4, 5, 4], right shoulder [6, taken],
    // a turret up.
    static Loadout Starter() {
        // Relies on SetUp's records, since chassis 2 is looked up and its slot table dereferenced
        // at once. Ids that have no record, such as 8 for the turret, can still be stored.
        Loadout loadout;
        loadout.legsID = 1;
        loadout.chassisID = 2;
        loadout.paintJobID = 7;
        // The groups must exist before any item is set. Chassis 2 asks for three slots from
        // kSLOT_LeftArm1 and two from kSLOT_RightShoulder1, so the table gets groups of 3 and 2.
        loadout.items.InitFromSlotCounts(FindMechItemAs<Chassis>(2)->slotSizes);
        loadout.items.SetItem(kSLOT_LeftArm1, ResolveLootId(4));
        loadout.items.SetItem(kSLOT_LeftArm2, ResolveLootId(5));
        loadout.items.SetItem(kSLOT_LeftArm3, ResolveLootId(4));
        // Item 6 has SlotCount 2, so it needs the whole shoulder group although it is aimed at the
        // second slot. It ends up in the first, and the second becomes Item -1 with
        // kSS_Unavailable, as kStarterText shows.
        loadout.items.SetItem(kSLOT_RightShoulder2, ResolveLootId(6));
        loadout.emplacements.Set(kEMP_SLOT_Up, 8);
        return loadout;
    }

    // Strips the framing: four bytes of length in front and one zero at the end, five in all.
    // Output of five bytes or fewer has no text and gives an empty string. EXPECT is used because
    // gtest's ASSERT macros cannot return from a function that yields a value.
    static std::string TextOf(RTTIObject& object) {
        ArrayWriter writer;
        EXPECT_TRUE(Loadout::WriteText(object, writer));
        const Array<uint8_t>& bytes = writer.Bytes();
        return bytes.Count() > 5 ? std::string(reinterpret_cast<const char*>(bytes.Data()) + 4, bytes.Count() - 5)
                                 : std::string();
    }

    // A stream of one string: its length word, then the bytes.
    static std::string Framed(const std::string& body, uint32_t length) {
        // The length goes out lowest byte first, so 200 becomes C8 00 00 00. It is passed apart
        // from the body so that a case can claim a length the bytes do not have.
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[size_t(i)] = char((length >> (8 * i)) & 0xFF);
        return out + body;
    }
    // The well-formed framing: the zero is appended and counted. "@" becomes 02 00 00 00, then '@'
    // and 00.
    static std::string Framed(const std::string& text) {
        return Framed(text + std::string(1, '\0'), uint32_t(text.size() + 1));
    }
};

// The table's entries in slot order, which only the keys and the order of
// insertion decide.
constexpr const char* kStarterText = R"(Loadout {
	LegsID = 1;
	ChassisID = 2;
	PaintJobID = 7;
	Items = SlottedItems {
		Groups = {
			kSLOT_LeftArm1 = [ItemSlot {
				Item = 4;
				Status = kSS_Valid;
			}, ItemSlot {
				Item = 5;
				Status = kSS_Valid;
			}, ItemSlot {
				Item = 4;
				Status = kSS_Valid;
			}];
			kSLOT_RightShoulder1 = [ItemSlot {
				Item = 6;
				Status = kSS_Valid;
			}, ItemSlot {
				Item = -1;
				Status = kSS_Unavailable;
			}];
		};
	};
	Emplacements = {
		kEMP_SLOT_Up = 8;
	};
})";

TEST_F(LoadoutTextTest, ALoadoutRoundTripsThroughAStream) {
    Loadout starter = Starter();
    // Set to something other than the default -1, so that the check on the copy further down
    // proves the field was left out of the text.
    starter.items.rearrangedSlot = kSLOT_RightShoulder1;
    ArrayWriter writer;
    ASSERT_TRUE(Loadout::WriteText(starter, writer));
    const std::string text = TextOf(starter);
    EXPECT_EQ(text, kStarterText);
    // The length word counts the terminating zero.
    const Array<uint8_t>& bytes = writer.Bytes();
    ASSERT_EQ(bytes.Count(), text.size() + 5);
    // Puts the length together by hand, lowest byte first, so the byte order of the format is
    // pinned independently of the reader.
    EXPECT_EQ(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24,
              uint32_t(text.size() + 1));
    EXPECT_EQ(bytes[bytes.Count() - 1], 0);

    MemReader reader(bytes.Data(), bytes.Count());
    Loadout back;
    ASSERT_TRUE(Loadout::ReadText(reader, back));
    // The reader must stop right after the terminating zero, because in a message other fields may
    // follow the string.
    EXPECT_EQ(reader.BytesLeft(), 0u);
    EXPECT_EQ(TextOf(back), text);
    EXPECT_EQ(back.items.rearrangedSlot, -1);  // not part of the text
    EXPECT_EQ(back.legsID, 1);
    EXPECT_EQ(Loadout::GetSlotItem(kSLOT_LeftArm3, back.items).item, 4);
    EXPECT_EQ(Loadout::GetSlotItem(kSLOT_RightShoulder2, back.items).status, kSS_Unavailable);
    EXPECT_EQ(*back.emplacements.Find(kEMP_SLOT_Up), 8);
}

TEST_F(LoadoutTextTest, AnOutfitRoundTripsThroughAStream) {
    DriverOutfit outfit;
    outfit.headID = 1101;
    outfit.hatID = 1103;
    outfit.accessoryID = 1106;
    ArrayWriter writer;
    // WriteText takes any RTTIObject, so the outfit goes through the same writer as a loadout, and
    // the type name in the text tells them apart. Ids left unset are written as -1, not omitted.
    ASSERT_TRUE(Loadout::WriteText(outfit, writer));
    const std::string text = TextOf(outfit);
    EXPECT_EQ(text,
              "DriverOutfit {\n\tHeadID = 1101;\n\tHatID = 1103;\n\tJacketID = -1;\n\tPantsID = -1;\n\tAccessoryID = "
              "1106;\n}");
    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    DriverOutfit back;
    ASSERT_TRUE(DriverOutfit::ReadText(reader, back));
    EXPECT_EQ(back.headID, 1101);
    EXPECT_EQ(back.jacketID, -1);
    EXPECT_EQ(back.accessoryID, 1106);
    // A loadout is no outfit, and the other way round.
    MemReader again(writer.Bytes().Data(), writer.Bytes().Count());
    // The same bytes are read again from the start through a new reader, as the first one has
    // already moved past them. The text itself is well formed; its type name alone makes it the
    // wrong input here.
    Loadout loadout;
    test::TraceCapture trace;
    EXPECT_FALSE(Loadout::ReadText(again, loadout));
}

TEST_F(LoadoutTextTest, TheCompiledFormAppliesTheSameLoadout) {
    Loadout starter = Starter();
    const std::string text = TextOf(starter);
    // The size leaves out the terminating zero, unlike the length word of the framed form. The
    // text is first compiled into a record, then applied to a default loadout, and comparing the
    // two as text covers every written field at once.
    TextInputDataStream in(text.c_str(), text.size());
    CompiledAttributes record;
    ASSERT_TRUE(CompiledAttributes::Read(&Loadout::StaticType(), in, record, typeid(Loadout)));
    Loadout applied;
    ASSERT_TRUE(CompiledAttributes::Apply(&applied, record));
    EXPECT_EQ(TextOf(applied), text);
}

TEST_F(LoadoutTextTest, ALoadoutResourceThatFailsTheCheckDoesNotLoad) {
    test::TraceCapture trace;
    // Both records sit in one file and differ in the group key alone, so the refusal of the first
    // must not take the second with it. With a descriptor other than MechItem's, AddRecords enters
    // no loot ids.
    AddRecords(
        {{"Loadouts/Bad", "Loadout { LegsID = 1; Items = { Groups = { kSLOT_Melee = [ItemSlot {}]; }; }; }"},
         {"Loadouts/Good", "Loadout { LegsID = 1; Items = { Groups = { kSLOT_RightArm1 = [ItemSlot {}]; }; }; }"}},
        Loadout::StaticRsDescriptor());
    EXPECT_EQ(RsRef<Loadout>::Resolve("Loadouts/Bad").Get(), nullptr);
    // The report may give the offending key by its name or as a number; either will do.
    EXPECT_TRUE(trace.Contains("kSLOT_Melee") || trace.Contains("key 0"));
    const Loadout* good = RsRef<Loadout>::Resolve("Loadouts/Good").Get();
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->legsID, 1);
}

TEST_F(LoadoutTextTest, HostileTextIsRefusedAndLeavesTheLoadoutAsItWas) {
    Loadout starter = Starter();
    const std::string good = TextOf(starter);
    // Closes the outer Loadout brace, so that those cases are balanced text and fail for the key
    // or value they are named after.
    const std::string tail = " }";
    // Framed with a single argument gives a correct length and zero, which leaves the text as the
    // fault. The two-argument cases shape the frame: the zero inside has 10 + 1 + 1 + 1 = 13 bytes
    // and claims 13, and the 70001 bytes match their length word but exceed 65536.
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"a huge length", Framed("Loadout {}", 0xFFFFFFFFu)},
        {"a length past the bytes", Framed(std::string("Loadout {}") + '\0', 200)},
        {"a length over 64 KiB", Framed(std::string(70000, ' ') + '\0', 70001)},
        {"the empty text", Framed("", 0)},
        {"no length at all", std::string(2, '\0')},
        {"no terminating zero", Framed("Loadout {}x", 11)},
        {"a zero inside", Framed(std::string("Loadout {}") + '\0' + "x" + '\0', 13)},
        {"the null value", Framed("@")},
        {"another type", Framed("DriverOutfit { HeadID = 1; }")},
        {"an unknown type", Framed("Teapot { }")},
        {"text after the record", Framed("Loadout { } Loadout { }")},
        {"a key inside a group",
         Framed("Loadout { Items = SlottedItems { Groups = { kSLOT_LeftShoulder2 = []; }; };" + tail)},
        {"a key past the slots", Framed("Loadout { Items = { Groups = { kSLOT_Num = []; }; };" + tail)},
        {"the invalid slot", Framed("Loadout { Items = { Groups = { kSLOT_Invalid = []; }; };" + tail)},
        {"a bare number key", Framed("Loadout { Items = { Groups = { 3 = []; }; };" + tail)},
        {"an unknown key name", Framed("Loadout { Items = { Groups = { kSLOT_Head = []; }; };" + tail)},
        {"four slots in a group",
         Framed("Loadout { Items = { Groups = { kSLOT_LeftArm1 = [ItemSlot {}, ItemSlot {}, ItemSlot {}, ItemSlot "
                "{}]; }; };" +
                tail)},
        {"a status of 3",
         Framed("Loadout { Items = { Groups = { kSLOT_LeftArm1 = [ItemSlot { Status = 3; }]; }; };" + tail)},
        {"an emplacement key of 4", Framed("Loadout { Emplacements = { kEMP_SLOT_Num = 8; };" + tail)},
        {"an emplacement key of -1", Framed("Loadout { Emplacements = { kEMP_SLOT_Invalid = 8; };" + tail)},
        {"no array for a group", Framed("Loadout { Items = { Groups = { kSLOT_LeftArm1 = 4; }; };" + tail)},
        {"nesting without end", Framed(std::string(200, '[') + "Loadout")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A filled loadout, built anew for each case. Were the reader to write fields before it
        // had accepted the whole text, the comparison with the good text would show it.
        Loadout loadout = Starter();
        MemReader reader(c.bytes.data(), c.bytes.size());
        test::TraceCapture trace;
        EXPECT_FALSE(Loadout::ReadText(reader, loadout));
        // Exactly one error per refusal: a bad message must neither pass silently nor flood the
        // log.
        EXPECT_EQ(trace.ErrorCount(), 1);
        EXPECT_EQ(TextOf(loadout), good);
    }
}

}  // namespace
}  // namespace Yx
