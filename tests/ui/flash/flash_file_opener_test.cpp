#include "ui/flash/flash_file_opener.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class FlashFileOpenerTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        ASSERT_NE(AddFile("files.pack", {{"Data/UI/Test/Opt/Test.gfx", &Blob::StaticRsDescriptor(), "hello"}}),
                  nullptr);
    }
    FlashFileOpener opener;
};

// Names are resource names of blobs; the kit reads a blob's bytes through
// the file.
TEST_F(FlashFileOpenerTest, OpensBlobsByTheirResourceNames) {
    flashkit::Ref<flashkit::File> file =
        flashkit::Ref<flashkit::File>::Adopt(opener.OpenFile("Data/UI/Test/Opt/Test.gfx"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->IsValid());
    EXPECT_EQ(file->Length64(), 5);
    uint8_t bytes[8] = {};
    EXPECT_EQ(file->Read(bytes, 8), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "hello");
    EXPECT_EQ(file->Seek64(1, flashkit::kSeekSet), 1);
    EXPECT_EQ(file->Read(bytes, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "el");
    EXPECT_EQ(file->Tell64(), 3);
    EXPECT_EQ(file->Seek64(9, flashkit::kSeekSet), -1);
    EXPECT_EQ(file->Read(bytes, -1), -1);
    EXPECT_EQ(opener.OpenFile("Data/UI/Test/Opt/Missing.gfx"), nullptr);
    EXPECT_EQ(opener.OpenFile(""), nullptr);
}

// A name past 259 characters is refused whole, never cut to another name.
TEST_F(FlashFileOpenerTest, AnOverLongNameIsRefused) {
    test::TraceCapture trace;
    const std::string longest(kMaxFlashFileName, 'a');
    EXPECT_EQ(std::string(FlashFilePath(longest.c_str()).CStr()), longest);
    const std::string tooLong = "Data/UI/Test/Opt/Test.gfx" + std::string(kMaxFlashFileName, '/');
    EXPECT_TRUE(FlashFilePath(tooLong.c_str()).IsEmpty());
    EXPECT_FALSE(ResolveFlashFile(tooLong.c_str()).IsValid());
    EXPECT_EQ(opener.OpenFile(tooLong.c_str()), nullptr);
    EXPECT_TRUE(trace.Contains("characters refused"));
}

}  // namespace
}  // namespace Yx
