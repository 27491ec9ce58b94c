#include "resources/rs_munged_file.h"

#include <gtest/gtest.h>

#include <string>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_header.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Memo;
using test::MemoType;

struct Munged {
    MemFile file;
    RsMungedHeader header;
};

void Munge(const std::string& text, bool compression, Munged& out) {
    Memo note;
    note.text = text.c_str();
    ASSERT_TRUE(Rs_WriteMungedFile(&note, MemoType(), compression, out.file));
    ASSERT_TRUE(out.header.Parse(out.file.Data()));
}

TEST(RsMungedFile, TextRecordsRoundTripStoredOrDeflatedBySize) {
    struct Case {
        size_t length;
        bool compression;
        uint8_t kind;
    };
    for (const Case& c : {Case{3900, true, 1}, Case{5000, true, 2}, Case{5000, false, 1}}) {
        const std::string text(c.length, 'a');
        Munged munged;
        Munge(text, c.compression, munged);
        EXPECT_EQ(munged.header.kind, c.kind) << c.length;
        EXPECT_EQ(munged.file.GetSize(), int64_t(kMungedHeaderBytes + munged.header.storedSize));
        EXPECT_TRUE(munged.header.Matches(MemoType(), kMungedPlatformWin));

        const char* reason = "unset";
        auto* note = static_cast<Memo*>(Rs_LoadMungedFile(munged.file, MemoType(), kMungedPlatformWin, &reason));
        ASSERT_NE(note, nullptr) << c.length;
        EXPECT_EQ(reason, nullptr);
        EXPECT_EQ(std::string(note->text.CStr()), text);
        test::MemoManager().DestroyObject(MemoType(), note);
    }
}

TEST(RsMungedFile, HeadersOfAnotherPlatformOrWithBadSizesAreRefused) {
    Munged munged;
    Munge("hello", true, munged);
    const std::string good(reinterpret_cast<const char*>(munged.file.Data()), size_t(munged.file.GetSize()));
    using Change = void (*)(std::string&);
    const Change changes[] = {
        [](std::string& b) { b[7] = 1; },            // platform 1
        [](std::string& b) { b[28] = char(0xFF); },  // stored size past the file
        [](std::string& b) { b.resize(40); },        // a short header
        [](std::string& b) { b[24] = char(0x7F); },  // a data size past the cap
    };
    for (const Change change : changes) {
        std::string bytes = good;
        change(bytes);
        MemFile file(bytes.data(), bytes.size(), false, false);
        const char* reason = nullptr;
        EXPECT_EQ(Rs_LoadMungedFile(file, MemoType(), kMungedPlatformWin, &reason), nullptr);
        EXPECT_STREQ(reason, kMungedBadHeader);
    }
    // Deflated bytes that do not expand to the size given build nothing.
    Munged deflated;
    Munge(std::string(5000, 'b'), true, deflated);
    ASSERT_EQ(deflated.header.kind, 2);
    std::string bytes(reinterpret_cast<const char*>(deflated.file.Data()), size_t(deflated.file.GetSize()));
    bytes[27] = char(bytes[27] + 1);  // the data size one larger
    MemFile file(bytes.data(), bytes.size(), false, false);
    test::TraceCapture trace;
    const char* reason = "unset";
    EXPECT_EQ(Rs_LoadMungedFile(file, MemoType(), kMungedPlatformWin, &reason), nullptr);
    EXPECT_EQ(reason, nullptr);
    EXPECT_TRUE(trace.Contains("do not expand"));
}

}  // namespace
}  // namespace Yx
