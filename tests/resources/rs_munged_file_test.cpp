/*
 * Builds munged files in memory, inspects the parsed header and loads them back, for a text record
 * type and for a binary type with separate parts. Munge writes a Memo and fills both file and
 * header, which the tests then compare or damage. The loader's reason pointer separates two
 * failures: a refused header gives a reason, while contents that do not expand properly leave it
 * null and write to the trace. PartsManager checks on reading that what it wrote has arrived.
 */
#include "resources/rs_munged_file.h"

#include <gtest/gtest.h>

#include <memory>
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

// A failed ASSERT returns from this helper alone; the calling test is marked failed but goes on
// with whatever out then holds.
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
    // Small text stays stored even when compression is asked for: 3900 letters give kind 1 and
    // 5000 give kind 2, while 5000 with compression off give kind 1 again.
    for (const Case& c : {Case{3900, true, 1}, Case{5000, true, 2}, Case{5000, false, 1}}) {
        const std::string text(c.length, 'a');
        Munged munged;
        Munge(text, c.compression, munged);
        EXPECT_EQ(munged.header.kind, c.kind) << c.length;
        EXPECT_EQ(munged.file.GetSize(), int64_t(kMungedHeaderBytes + munged.header.storedSize));
        EXPECT_TRUE(munged.header.Matches(MemoType(), kMungedPlatformWin));

        // Starting from a non-null text shows that success itself sets the reason to null.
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
    // Header numbers are big endian, so bytes 24 and 28 are the top bytes of the data and stored
    // sizes: 0x7F and 0xFF there make sizes of about 2 and 4 billion. Byte 7 is the low byte of
    // the platform.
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
    // 5000 is 0x1388, so raising the low byte from 0x88 to 0x89 gives 5001 without a carry. The
    // header still passes, and the mismatch comes to light when the data is expanded.
    bytes[27] = char(bytes[27] + 1);  // the data size one larger
    MemFile file(bytes.data(), bytes.size(), false, false);
    test::TraceCapture trace;
    const char* reason = "unset";
    EXPECT_EQ(Rs_LoadMungedFile(file, MemoType(), kMungedPlatformWin, &reason), nullptr);
    EXPECT_EQ(reason, nullptr);
    EXPECT_TRUE(trace.Contains("do not expand"));
}

// A binary type whose munged form has both parts and a hash record; it
// builds its instance only from the very parts and hash it wrote.
class PartsManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    void DestroyObject(const Rs_Descriptor&, void* instance) override { delete static_cast<std::string*>(instance); }
    // A type with parts is written through WriteMungedParts instead; a call here fails the test.
    void WriteMunged(void*, const Rs_Descriptor&, File&) override { ADD_FAILURE() << "the parts are written whole"; }
    void WriteMungedParts(void* instance, const Rs_Descriptor&, RsCacheHelper&, File& extra, File& data,
                          RsHashRecord& hash) override {
        const auto& text = *static_cast<std::string*>(instance);
        extra.WriteNow("head", 4);
        data.WriteNow(text.data(), uint32_t(text.size()));
        for (uint8_t i = 0; i < 16; ++i)
            hash.bytes[i] = uint8_t(0xA0 + i);
    }
    void* ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord* hash, File* extra, File* data,
                            RsFile*) override {
        char head[4] = {};
        // The null tests stand before the uses they guard, and byte 15 must be 0xA0 + 15 = 0xAF. A
        // mismatch returns null, which the test sees as a failed load.
        if (hash == nullptr || hash->bytes[15] != 0xAF || extra == nullptr || extra->GetSize() != 4 ||
            extra->ReadNow(head, 4) != 4 || std::string(head, 4) != "head" || data == nullptr)
            return nullptr;
        auto* text = new std::string(size_t(data->GetSize()), '\0');
        data->ReadNow(text->data(), uint32_t(text->size()));
        return text;
    }
};

TEST(RsMungedFile, TheExtraPartAndHashRecordTravelWithTheData) {
    static PartsManager manager;
    static Rs_Descriptor type{"TestParts", "prt", "", 4, 0, 0, 1, kRsKindBinary, &manager};
    for (const bool compression : {true, false}) {
        std::string text(3000, 'p');
        MemFile file;
        ASSERT_TRUE(Rs_WriteMungedFile(&text, type, compression, file));
        RsMungedHeader header;
        ASSERT_TRUE(header.Parse(file.Data()));
        // Binary data is compressed at 3000 bytes, a size at which a text record would still be
        // stored plainly.
        EXPECT_EQ(header.kind, compression ? 2 : 1);
        EXPECT_EQ(header.extraSize, 4u);
        EXPECT_EQ(header.dataSize, 3000u);
        EXPECT_EQ(header.hash.bytes[0], 0xA0);

        std::unique_ptr<std::string> back(
            static_cast<std::string*>(Rs_LoadMungedFile(file, type, kMungedPlatformWin, nullptr)));
        ASSERT_NE(back, nullptr) << compression;
        EXPECT_EQ(*back, text);
    }
}

}  // namespace
}  // namespace Yx
