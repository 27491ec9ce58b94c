/*
 * Checks LineCode, an id that stands for a name in tables shared by the whole process. Because the
 * tables outlive each test, most checks measure from the current Count() and use names of their
 * own. The text tests go through the value, attribute and Any readers and expect the name, not the
 * id, to be written. One test empties the tables, after which ids taken earlier no longer stand
 * for their names; the last registers the same names from two threads.
 */
#include "dialogue/line_codes/line_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/thread.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_define.h"

namespace Yx {
namespace {

// Names no other test registers, so that ids are new in each test.
std::string Fresh(const char* stem, int n) { return std::string(stem) + std::to_string(n) + "TEXT"; }

TEST(LineCode, NewNamesTakeTheNextIdsAndKnownNamesKeepTheirs) {
    // The next new id equals the number of names so far, whatever other tests have registered.
    // With 40 names present the three new ones get 40, 41 and 42, and the count ends at 43
    // although four codes were made.
    const int32_t first = int32_t(LineCode::Count());
    const std::string a = Fresh("SEQA", 1), b = Fresh("SEQB", 2), c = Fresh("SEQC", 3);
    EXPECT_EQ(LineCode(a.c_str()).id, first);
    EXPECT_EQ(LineCode(b.c_str()).id, first + 1);
    EXPECT_EQ(LineCode(a.c_str()).id, first);  // known: no new id
    EXPECT_EQ(LineCode(c.c_str()).id, first + 2);
    EXPECT_EQ(LineCode::Count(), uint32_t(first + 3));

    // Case matters, and a prefix is a name of its own.
    EXPECT_NE(LineCode("CASE001TEXT").id, LineCode("case001TEXT").id);
    EXPECT_NE(LineCode("CASE001TEXT").id, LineCode("CASE001TEX").id);
    EXPECT_STREQ(LineCode::GetName(LineCode("case001TEXT").id), "case001TEXT");

    // Bytes above 127 compare unsigned: both sort after ASCII and stay apart.
    const LineCode high("\xC3\x89TEXT");
    // As a signed char 0xC3 would be -61 and sort before ASCII; an insertion and a lookup that
    // disagreed on this would miss the name and give it a second id. The T ends the \x89 escape,
    // as it is no hex digit.
    EXPECT_EQ(LineCode("\xC3\x89TEXT").id, high.id);
    EXPECT_STREQ(high.GetName(), "\xC3\x89TEXT");
}

TEST(LineCode, NoNameAndIdsOutOfRangeAreNone) {
    const uint32_t before = LineCode::Count();
    EXPECT_EQ(LineCode(nullptr).id, -1);
    EXPECT_EQ(LineCode("").id, -1);
    EXPECT_EQ(LineCode::Count(), before);
    EXPECT_STREQ(LineCode::GetName(-1), "");
    // Ids run from 0 to Count() - 1, so the count itself is the first one out of range.
    EXPECT_STREQ(LineCode::GetName(int32_t(LineCode::Count())), "");
    EXPECT_STREQ(LineCode::GetName(-7), "");
}

TEST(LineCode, TextFormIsTheCodeName) {
    struct Case {
        const char* text;
        const char* name;  // "" for none
        const char* written;
    };
    const Case cases[] = {
        {"\"MENU021TEXT\"", "MENU021TEXT", "\"MENU021TEXT\""},
        {"BOAT243TEXT", "BOAT243TEXT", "\"BOAT243TEXT\""},
        {"\"\"", "", "\"\""},
    };
    for (const Case& c : cases) {
        TextInputDataStream in(c.text, std::strlen(c.text));
        // Starts from an id that none of the cases yields, so the read has to overwrite it. This
        // matters most for the empty text, which must turn it into none and not leave it alone.
        LineCode code = LineCode::FromId(12345678);
        ASSERT_TRUE(TextValue<LineCode>::Read(in, code)) << c.text;
        EXPECT_STREQ(code.GetName(), c.name);
        EXPECT_EQ(code.IsValid(), c.name[0] != '\0');
        TextOutputDataStream out;
        ASSERT_TRUE(TextValue<LineCode>::Write(out, code));
        EXPECT_STREQ(out.Text().CStr(), c.written);
        TextInputDataStream again(out.Text().CStr(), out.Text().Length());
        LineCode back;
        ASSERT_TRUE(TextValue<LineCode>::Read(again, back));
        EXPECT_EQ(back, code);
    }
}

// A record with one code and an array of codes, so that both are read and written through the
// attribute list. The names given to Member are the ones the text uses.
struct LineCodeHolder : Object {
    YX_RECORD_DECLARE(LineCodeHolder)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<LineCodeHolder, Object>([](AttributeDeclarer<LineCodeHolder>& d) {
            d.Member("Line", &LineCodeHolder::line);
            d.Member("Lines", &LineCodeHolder::lines);
        });
    }
    LineCode line;
    Array<LineCode> lines;
};
YX_RECORD_DEFINE(LineCodeHolder)

TEST(LineCode, AttributesArraysAndAnyReadAndWriteNames) {
    const char text[] = R"({ Line = "HOLD001TEXT"; Lines = [HOLD002TEXT, "", "HOLD001TEXT"]; })";
    LineCodeHolder holder;
    // The size leaves out the closing zero. It works because text is an array; for a pointer
    // sizeof would give the pointer's size.
    TextInputDataStream in(text, sizeof text - 1);
    ASSERT_TRUE(ReadAttributes(in, &holder, LineCodeHolder::GetAttributeList())) << in.FirstError().CStr();
    // The empty string counts as an entry, so the array keeps three and the code at index 2 still
    // lines up with its text.
    ASSERT_EQ(holder.lines.Count(), 3u);
    EXPECT_EQ(holder.lines[2], holder.line);
    EXPECT_FALSE(holder.lines[1].IsValid());

    TextOutputDataStream out;
    ASSERT_TRUE(WriteAttributes(out, &holder, LineCodeHolder::GetAttributeList()));
    // HOLD002TEXT was read bare but is written quoted, and the code without a name is written as
    // an empty string.
    EXPECT_NE(std::strstr(out.Text().CStr(), "\"HOLD002TEXT\", \"\", \"HOLD001TEXT\""), nullptr) << out.Text().CStr();

    const Attribute* attribute = LineCodeHolder::GetAttributeList().FindByName("Line");
    ASSERT_NE(attribute, nullptr);
    Any any;
    const char anyText[] = "\"HOLD003TEXT\"";
    TextInputDataStream anyIn(anyText, sizeof anyText - 1);
    // The attribute supplies the type: the text alone doesn't say what it holds, yet the Any must
    // come out holding a LineCode.
    ASSERT_TRUE(attribute->ReadAnyText(anyIn, any));
    ASSERT_NE(any.Get<LineCode>(), nullptr);
    EXPECT_STREQ(any.Get<LineCode>()->GetName(), "HOLD003TEXT");
    TextOutputDataStream anyOut;
    ASSERT_TRUE(attribute->WriteAnyText(anyOut, any));
    EXPECT_STREQ(anyOut.Text().CStr(), "\"HOLD003TEXT\"");
}

TEST(LineCode, ReserveAndEmptySetExactCapacities) {
    // Registers a name so that the tables hold something when they are reserved and then emptied.
    LineCode("KEEP001TEXT");
    LineCode::ReserveTables();
    uint32_t names = 0, index = 0;
    LineCode::Capacities(names, index);
    EXPECT_GE(names, LineCode::kReservedEntries);
    EXPECT_GE(index, LineCode::kReservedEntries);

    // Codes made before this keep their old numbers, which now name nothing or, once new names
    // arrive, something else. Nothing registered earlier may be used by id after this point.
    LineCode::EmptyTables();
    EXPECT_EQ(LineCode::Count(), 0u);
    LineCode::Capacities(names, index);
    EXPECT_EQ(names, 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_STREQ(LineCode::GetName(0), "");
    EXPECT_EQ(LineCode("KEEP001TEXT").id, 0);  // ids start again from 0
    EXPECT_EQ(LineCode("KEEP002TEXT").id, 1);
}

struct RaceBatch {
    static constexpr int kNames = 2000;
    int32_t ids[kNames];
};

// Entry point of both threads. Each writes only to the batch it is given, so the line code tables
// are all they share.
int32_t RegisterBatch(void* user) {
    auto* batch = static_cast<RaceBatch*>(user);
    for (int i = 0; i < RaceBatch::kNames; ++i)
        batch->ids[i] = LineCode(Fresh("RACE", i).c_str()).id;
    return 0;
}

// Both threads register the same 2000 names, so the count may grow by 2000 and not by 4000. A
// lookup and insertion that didn't happen as one step could give a name two ids.
TEST(LineCodeConcurrency, OneNameFromTwoThreadsGivesOneId) {
    const uint32_t before = LineCode::Count();
    RaceBatch first{}, second{};
    Thread a(&RegisterBatch, &first, "Line Codes A");
    Thread b(&RegisterBatch, &second, "Line Codes B");
    a.Resume();
    b.Resume();
    // Both threads must have ended before the ids are read, and before the batches, which live on
    // this stack, go away.
    a.WaitForExit(-1);
    b.WaitForExit(-1);
    EXPECT_EQ(LineCode::Count(), before + RaceBatch::kNames);
    for (int i = 0; i < RaceBatch::kNames; ++i) {
        ASSERT_EQ(first.ids[i], second.ids[i]) << i;
        EXPECT_EQ(LineCode::GetName(first.ids[i]), Fresh("RACE", i));
    }
}

}  // namespace
}  // namespace Yx
