#include "resources/files/file_stream_writer.h"

#include <gtest/gtest.h>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_thread_memory.h"
#include "resources/files/mem_file.h"

namespace Yx {
namespace {

// The writer is a kit object: the kit runs over the engine's own memory.
class FileStreamWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        ASSERT_TRUE(PkBaseSystem::Start(&memory, main, nullptr, nullptr));
        main->RemoveReference();
    }
    void TearDown() override { PkBaseSystem::Shutdown(); }
    PkHeapMemory memory;
};

TEST_F(FileStreamWriterTest, MapsTheKitsOperationsOntoItsFile) {
    MemFile file;
    auto* writer = new FileStreamWriter(&file);
    EXPECT_TRUE(writer->IsOk());
    EXPECT_TRUE(writer->SeekTellSupported());
    EXPECT_EQ(writer->Write("abcdef", 6), 6);
    writer->Flush();
    EXPECT_EQ(writer->Tell(), 6);

    // whence 0 and 1 keep their meaning; anything else counts from the end,
    // as every File does (size + offset).
    struct Case {
        int64_t offset;
        int whence;
        bool ok;
        int64_t position;
    };
    const Case cases[] = {
        {2, 0, true, 2}, {1, 1, true, 3}, {-2, 2, true, 4}, {-1, 7, true, 5}, {-9, 2, true, 0}, {0, 2, true, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writer->Seek(c.offset, c.whence), c.ok) << c.offset << " " << c.whence;
        EXPECT_EQ(writer->Tell(), c.position) << c.offset << " " << c.whence;
    }
    // An end-relative seek followed by a write overwrites the tail.
    ASSERT_TRUE(writer->Seek(-1, 2));
    EXPECT_EQ(writer->Write("Z", 1), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize())), "abcdeZ");
    writer->RemoveReference();

    // A read-only file refuses a seek past its end: the kit sees failure.
    char bytes[4] = {};
    MemFile readOnly(bytes, 4, false, false);
    auto* reader = new FileStreamWriter(&readOnly);
    EXPECT_FALSE(reader->Seek(10, 0));
    EXPECT_EQ(reader->Write("x", 1), 0);
    reader->RemoveReference();

    auto* none = new FileStreamWriter(nullptr);
    EXPECT_FALSE(none->IsOk());
    EXPECT_FALSE(none->Seek(0, 0));
    EXPECT_LT(none->Write("x", 1), 0);
    none->RemoveReference();
}

}  // namespace
}  // namespace Yx
