/*
 * Checks how a file name asked for by a movie becomes a resource name, and how the opened file
 * behaves through the kit's file interface. The fixture puts three small blobs in a pack, and Open
 * runs the whole path from name to file. The last test leaves the pack out and wraps a made-up
 * file of 3 GiB, to reach sizes no test blob could have.
 */
#include "ui/flash/flash_file_opener.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class FlashFileOpenerTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        // The names are the mapped ones, without a Shared folder, so opening a Shared name
        // succeeds only if the mapping ran.
        ASSERT_NE(AddFile("files.pack", {{"Data/UI/Test/Opt/Test.gfx", &Blob::StaticRsDescriptor(), "hello world"},
                                         {"Data/UI/PC_Keys/Opt/PC_Keys.gfx", &Blob::StaticRsDescriptor(), "keys"},
                                         {"Data/UI/Hud/Opt/Hud.gfx", &Blob::StaticRsDescriptor(), "hud"}}),
                  nullptr);
    }
    flashkit::Ref<flashkit::File> Open(const std::string& name) {
        // Adopt takes over the reference OpenFile returns; a null result gives an empty Ref, which
        // tests as false.
        return flashkit::Ref<flashkit::File>::Adopt(opener.OpenFile(name.c_str()));
    }
    FlashFileOpener opener;
};

// Shared files live in folders of their own name; the controller icons are
// the keyboard's; other names stand as they are; nothing is ever cut.
TEST_F(FlashFileOpenerTest, MapsSharedNamesToTheirFolders) {
    // Keeps the refusal lines off stderr and lets the test look for them.
    test::TraceCapture trace;
    const std::string longest(kMaxFlashFileName, 'a');
    // With the limit of 259 this name has 8 + 239 + 4 = 251 characters and is accepted as input.
    // Mapping writes the base name twice, as folder and as file, giving 8 + 239 + 5 + 243 = 495,
    // which is refused.
    const std::string longShared = "/Shared/" + std::string(kMaxFlashFileName - 20, 'b') + ".gfx";
    // The folder is the file name up to its first dot, so Menu.v2.gfx goes to Menu, and a name
    // without a dot is its own folder. ControllerIcons.gfx is replaced only as a whole name; with
    // .old behind it, the general rule applies.
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"Data/UI/Test/Opt/Test.gfx", "Data/UI/Test/Opt/Test.gfx"},
        {"UI/Shared/ControllerIcons.gfx", "Data/UI/PC_Keys/Opt/PC_Keys.gfx"},
        {"Data/UI/Shared/Hud.gfx", "Data/UI/Hud/Opt/Hud.gfx"},
        {"/Shared/Menu.v2.gfx", "Data/UI/Menu/Opt/Menu.v2.gfx"},
        {"x/Shared/NoDot", "Data/UI/NoDot/Opt/NoDot"},
        {"x/Shared/ControllerIcons.gfx.old", "Data/UI/ControllerIcons/Opt/ControllerIcons.gfx.old"},
        {longest, longest},
        {longest + "c", ""},  // over 259: refused, never cut
        {longShared, ""},     // fits, but its mapped path does not
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(FlashFilePath(c.name.c_str()).CStr()), c.path) << c.name;
    EXPECT_TRUE(trace.Contains("characters refused"));
    // ControllerIcons opens the PC_Keys blob, as the pack has no file under the icons' own name.
    EXPECT_TRUE(Open("Data/UI/Shared/ControllerIcons.gfx"));
    EXPECT_TRUE(Open("Data/UI/Shared/Hud.gfx"));
    // Names are resource names, never paths of the system.
    for (const char* name : {"/etc/passwd", "Data/../../etc/passwd", "Data/UI/Test/Opt/Missing.gfx", ""})
        EXPECT_FALSE(Open(name)) << name;
}

// The kit's file forwards each operation to the engine file over the blob.
TEST_F(FlashFileOpenerTest, ForwardsEveryFileOperation) {
    flashkit::Ref<flashkit::File> file = Open("Data/UI/Test/Opt/Test.gfx");
    ASSERT_TRUE(file);
    uint8_t bytes[16] = {};
    // The steps share one file and run in order, each from the position the last one left, so they
    // cannot be reordered. Over the 11 bytes: reading 5 and skipping 1 leaves 5 available at
    // position 6, seeking 2 on gives 8, and 3 before the end is 8 again. The refused read, skip
    // and seek leave the position at 11. After close, lengths and reads answer -1 but the
    // available count answers 0.
    const struct {
        const char* what;
        std::function<int64_t()> call;
        int64_t expected;
    } steps[] = {
        {"valid", [&] { return int64_t(file->IsValid()); }, 1},
        {"length", [&] { return int64_t(file->Length()); }, 11},
        {"length64", [&] { return file->Length64(); }, 11},
        {"read", [&] { return int64_t(file->Read(bytes, 5)); }, 5},
        {"tell", [&] { return int64_t(file->Tell()); }, 5},
        {"skip", [&] { return int64_t(file->SkipBytes(1)); }, 1},
        {"available", [&] { return int64_t(file->BytesAvailable()); }, 5},
        {"seek current", [&] { return int64_t(file->Seek(2, flashkit::kSeekCurrent)); }, 8},
        {"seek64 end", [&] { return file->Seek64(-3, flashkit::kSeekEnd); }, 8},
        {"read rest", [&] { return int64_t(file->Read(bytes, 16)); }, 3},
        {"read at end", [&] { return int64_t(file->Read(bytes, 16)); }, 0},
        {"negative read", [&] { return int64_t(file->Read(bytes, -1)); }, -1},
        {"skip past", [&] { return int64_t(file->SkipBytes(100)); }, -1},
        {"seek before", [&] { return int64_t(file->Seek(-1, flashkit::kSeekSet)); }, -1},
        {"tell64", [&] { return file->Tell64(); }, 11},
        {"write", [&] { return int64_t(file->Write(bytes, 1)); }, -1},
        {"flush", [&] { return int64_t(file->Flush()); }, 1},
        {"error", [&] { return int64_t(file->ErrorCode()); }, 0},
        {"close", [&] { return int64_t(file->Close()); }, 1},
        {"valid after close", [&] { return int64_t(file->IsValid()); }, 0},
        {"length after close", [&] { return file->Length64(); }, -1},
        {"read after close", [&] { return int64_t(file->Read(bytes, 1)); }, -1},
        {"available after close", [&] { return int64_t(file->BytesAvailable()); }, 0},
    };
    for (const auto& step : steps)
        EXPECT_EQ(step.call(), step.expected) << step.what;
    // The read from position 8 put "rld" over the start of the earlier "hello"; the reads that
    // answered 0 or -1 left the buffer alone.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "rld");
}

// Positions and lengths of 2 GiB and more do not fit the 32-bit forms.
TEST_F(FlashFileOpenerTest, ThirtyTwoBitFormsAnswerMinusOneForHugeFiles) {
    class HugeFile final : public File {
    public:
        HugeFile() : File("huge") {}
        int64_t Read(void*, uint32_t) override { return 0; }
        int64_t Write(const void*, uint32_t) override { return -1; }
        // Ignores the origin and takes any offset as the new position, which is enough here since
        // the test seeks from the start.
        int64_t Seek(int64_t offset, int) override { return m_position = offset; }
        int64_t Tell() override { return m_position; }
        // 3 GiB, above the largest signed 32-bit value of 2^31 - 1.
        int64_t GetSize() override { return int64_t(3) << 30; }
        bool SetSize(int64_t) override { return false; }
        bool Flush() override { return true; }

    private:
        int64_t m_position = 0;
    };
    flashkit::Ref<flashkit::File> file = flashkit::Ref<flashkit::File>::Adopt(new FlashDelegatedFile(new HugeFile));
    EXPECT_EQ(file->Length(), -1);
    EXPECT_EQ(file->Length64(), int64_t(3) << 30);
    // 2.5 GiB: the 64-bit form moves there, while the 32-bit Tell that follows cannot express it.
    EXPECT_EQ(file->Seek64(int64_t(5) << 29, flashkit::kSeekSet), int64_t(5) << 29);
    EXPECT_EQ(file->Tell(), -1);
    EXPECT_EQ(file->Tell64(), int64_t(5) << 29);
    // The difference is what has to fit: 3 GiB less 2.5 GiB is 512 MiB, a valid 32-bit answer
    // although size and position are both too large.
    EXPECT_EQ(file->BytesAvailable(), 1 << 29);
    // Back at a small position the 32-bit form answers normally again; -1 depends on the value,
    // not on the file.
    EXPECT_EQ(file->Seek(4, flashkit::kSeekSet), 4);
}

}  // namespace
}  // namespace Yx
