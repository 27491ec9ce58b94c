/*
 * Checks the table that maps one animation reference to another, in its text form, its binary form
 * and its lookups. The fixture registers a few named clips and one resource of another type, and
 * the helpers drive the reader and writer of the map's resource descriptor or its binary functions
 * over memory. Two kinds of bad binary input are kept apart: a row with an unusable reference is
 * dropped and reading goes on, while a stream that is too short for its count is refused as a
 * whole.
 */
#include "animation/anim_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/attachment_point_table.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class AnimMapTest : public test::RsFixture {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, because adding the file and resolving names
        // below depend on it.
        test::RsFixture::SetUp();
        const Rs_Descriptor* anim = &AnimResource::StaticRsDescriptor();
        ASSERT_NE(AddFile("anims.pak", {{"Anims/Run", anim, ""},
                                        {"Anims/Walk", anim, ""},
                                        {"Anims/RideRun", anim, ""},
                                        {"Anims/RideWalk", anim, ""},
                                        {"Tables/Mech", &AttachmentPointTable::StaticRsDescriptor(), ""}}),
                  nullptr);
    }

    static AnimRef Clip(const char* name) { return AnimRef::Resolve(name); }

    static bool ReadText(const std::string& text, AnimMap& map, std::string* error = nullptr) {
        TextInputDataStream stream(text.c_str(), text.size());
        // The reader takes the address of an object pointer. Pointing it at the caller's map
        // beforehand makes it fill that map.
        void* holder = &map;
        // Both conditions are needed for success: the reader's own answer and a stream that
        // recorded no error.
        const bool ok = AnimMap::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
        if (error != nullptr)
            *error = stream.FirstError().CStr();
        return ok;
    }
    static std::string WriteText(const AnimMap& map) {
        TextOutputDataStream stream;
        EXPECT_TRUE(AnimMap::StaticRsDescriptor().writer(&map, stream));
        return stream.Text().CStr();
    }
};

TEST_F(AnimMapTest, TextFormAndLookups) {
    AnimMap map;
    std::string error;
    // The text mixes a value with its type name and values given as a bare string, and repeats the
    // key Anims/Run. Three entries therefore leave two rows, with the later value for the repeated
    // key.
    ASSERT_TRUE(
        ReadText("AnimMap { Map = { \"Anims/Run\" = AnimResource \"Anims/RideWalk\";"
                 " \"Anims/Walk\" = \"Anims/RideWalk\"; \"Anims/Run\" = \"Anims/RideRun\"; }; }",
                 map, &error))
        << error;
    EXPECT_EQ(map.Count(), 2u);
    // A row of the map's keys that is not resolved is another key.
    const AnimRef unresolved(Clip("Anims/Run").Value() & ~1u);
    map.Set(Clip("Anims/RideRun"), unresolved);
    struct Case {
        const char* what;
        AnimRef master;
        AnimRef expected;
    };
    // A lookup answers the empty reference both for a key that is absent and for one whose value
    // is unresolved, so callers cannot tell these two apart.
    const Case cases[] = {
        {"mapped; the later value wins", Clip("Anims/Run"), Clip("Anims/RideRun")},
        {"mapped", Clip("Anims/Walk"), Clip("Anims/RideWalk")},
        {"not in the map", Clip("Anims/RideWalk"), AnimRef()},
        {"an unresolved key is not the resolved one", unresolved, AnimRef()},
        {"a value that is not resolved counts as missing", Clip("Anims/RideRun"), AnimRef()},
        {"the empty reference", AnimRef(), AnimRef()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.Lookup(c.master), c.expected) << c.what;

    // The row with the unresolved value is taken out first, so the text written next holds just
    // the two rows from the input.
    map.map.table.Remove(Clip("Anims/RideRun"));
    const std::string text = WriteText(map);
    EXPECT_NE(text.find("Anims/Walk = AnimResource \"Anims/RideWalk\""), std::string::npos) << text;
    AnimMap again;
    ASSERT_TRUE(ReadText(text, again, &error)) << error << "\n" << text;
    // Writing the reread map must give the same text again, which covers rows and their order
    // without comparing them one by one.
    EXPECT_EQ(WriteText(again), text);
    EXPECT_EQ(again.Lookup(Clip("Anims/Walk")), Clip("Anims/RideWalk"));

    // Names of maps: the empty name is the empty reference.
    EXPECT_EQ(AnimMapRef::Resolve("").Value(), kRsNullRef);
}

struct Words {
    std::string bytes;
    // Appends the four bytes in the machine's own order, matching a stream opened without byte
    // swapping, and returns itself so that words can be chained.
    Words& U32(uint32_t v) {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
};

bool ReadBinary(const std::string& bytes, AnimMap& map) {
    // The copy has exactly the size of the input and gives the file a writable pointer.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    MemFile file(buffer.data(), buffer.size(), false, false);
    BinaryStream stream(file, false);
    return AnimMap::ReadBinary(stream, map);
}

TEST_F(AnimMapTest, BinaryFormKeepsOnlyWordsOfAnimationRows) {
    AnimMap map;
    map.Set(Clip("Anims/Run"), Clip("Anims/RideRun"));
    // An empty value is a legitimate row and must survive the round trip, so the count below is 2
    // although one lookup finds nothing.
    map.Set(Clip("Anims/Walk"), AnimRef());
    MemFile file;
    BinaryStream out(file, false);
    ASSERT_TRUE(AnimMap::WriteBinary(out, map));
    AnimMap read;
    ASSERT_TRUE(ReadBinary(std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize())), read));
    EXPECT_EQ(read.Count(), 2u);
    EXPECT_EQ(read.Lookup(Clip("Anims/Run")), Clip("Anims/RideRun"));

    const uint32_t run = Clip("Anims/Run").Value();
    const uint32_t other = RsRef<AttachmentPointTable>::Resolve("Tables/Mech").Value();
    // The table's reference is valid in itself, so dropping its row can only be due to its type.
    ASSERT_TRUE(RsRefIsValid(other));
    struct Case {
        const char* what;
        uint32_t key, value;
        bool kept;
    };
    // Each case is one row: a count word of 1, then the key and value. Bad words appear on either
    // side, since both are checked.
    const Case cases[] = {
        {"animation rows", run, Clip("Anims/Walk").Value(), true},
        {"the empty reference", run, kRsNullRef, true},
        {"a row past the table", run, RsRefFromRow(manager->RowCount() + 5), false},
        {"a forged row far past the table", RsRefFromRow(0x0FFFFFFF), run, false},
        {"a row of another type", other, run, false},
        {"an unresolved word", run & ~1u, run, false},
    };
    for (const Case& c : cases) {
        test::TraceCapture capture;
        AnimMap one;
        // The read succeeds even when the row is dropped; the loss shows in the count and in one
        // error line.
        ASSERT_TRUE(ReadBinary(Words().U32(1).U32(c.key).U32(c.value).bytes, one)) << c.what;
        EXPECT_EQ(one.Count(), c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(capture.ErrorCount(), c.kept ? 0 : 1) << c.what;
    }
    // In order: no count word at all, a huge count with no rows, a count of 2 with one row, and a
    // key without its value. The map must stay empty even where a complete row came before the
    // missing data.
    for (const std::string& bad : {std::string(), Words().U32(0xFFFFFFFFu).bytes,
                                   Words().U32(2).U32(run).U32(run).bytes, Words().U32(1).U32(run).bytes}) {
        test::TraceCapture capture;
        AnimMap refused;
        EXPECT_FALSE(ReadBinary(bad, refused)) << bad.size();
        EXPECT_EQ(refused.Count(), 0u);
        EXPECT_EQ(capture.ErrorCount(), 1);
    }
}

}  // namespace
}  // namespace Yx
