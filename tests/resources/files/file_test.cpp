/*
 * Checks the classes behind File: which of them File::Open picks for a set of flags, and how each
 * one reads, writes, seeks and reports failure. Disk files are opened in a temporary folder, and
 * their contents are often compared with the bytes read back from disk outside the class under
 * test. The classes differ in when a transfer counts as done: an asynchronous file hands over its
 * count in Wait, and the sequential writer holds back a partial sector until it is flushed or
 * closed. For that reason several tests destroy the file object before they look at the disk.
 * MemFile is covered at the end, without the fixture.
 */
#include "resources/files/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/trace.h"
#include "resources/files/disk_file.h"
#include "resources/files/file_system_fixture.h"
#include "resources/files/mem_file.h"
#include "resources/files/sequential_write_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using FilePtr = std::unique_ptr<File>;

// The bytes repeat every 251 positions, which does not divide a sector of 512. Byte 512 is
// therefore 10 while byte 0 is 0, and data taken from the wrong sector shows up in a comparison.
std::string Pattern(size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Records the message boxes shown while alive.
class MessageBoxes {
public:
    // The list is static and outlives the object, so it is cleared here to drop the boxes of an
    // earlier recorder.
    MessageBoxes() : m_previous(Trace::SetMessageBoxHandler(&Record)) { Shown().clear(); }
    // Puts the previous handler back, so later tests are not recorded.
    ~MessageBoxes() { Trace::SetMessageBoxHandler(m_previous); }
    // Static because the handler is a plain function without an object and still needs a place to
    // store its texts.
    static std::vector<std::string>& Shown() {
        static std::vector<std::string> shown;
        return shown;
    }

private:
    static int Record(int kind, const char* text, const char* caption, uint32_t) {
        // The suffix records whether the dialog flag was set at the moment of the call, which
        // cannot be seen once the read has returned.
        Shown().push_back(std::string(caption) + ": " + text + (File::IsErrorDialogActive() ? " (active)" : ""));
        // Answers as if the user had pressed OK, so no real box is needed.
        return Trace::kBoxResultOk;
    }
    Trace::MessageBoxHandler m_previous;
};

class FileTest : public test::FileSystemFixture {
protected:
    // The two roots are separate folders, so the place of a file shows which root an open went
    // through.
    void UseTreeRoots() {
        FileSystem::SetReadRoot((folder / "read").c_str());
        FileSystem::SetWriteRoot((folder / "write").c_str());
        folder.Write("read/Data/a.bin", Pattern(100));
    }
};

TEST_F(FileTest, OpenFlagsPickTheClass) {
    UseTreeRoots();
    enum Kind { kNone, kPlain, kAsync, kUnaligned, kSequential };
    struct Case {
        const char* name;
        uint32_t flags;
        Kind kind;
    };
    // The order of the rows matters: the opens of out/new.bin that must fail come before the
    // 0x1300 row that creates it. 0x401 fails because its lowest bit also lies outside 0x7FF00.
    const Case cases[] = {
        {"data/A.bin", 0x400, kPlain},      {"data/a.bin", 0x800, kPlain},  // share-read alone reads
        {"data/a.bin", 0xC00, kPlain},      {"data/a.bin", 0x2800, kAsync},         {"data/a.bin", 0x2C00, kAsync},
        {"data/a.bin", 0x4800, kUnaligned}, {"data/a.bin", 0x4000 | 0x1000, kNone},  // unaligned reading never writes
        {"data/a.bin", 0x10400, kPlain},                                     // the unused wrapper bits are accepted
        {"data/a.bin", 0x80400, kNone},                                      // a bit outside 0x7FF00
        {"data/a.bin", 0x401, kNone},       {"data/a.bin", 0x2000, kNone},   // neither read nor write
        {"data/none.bin", 0x400, kNone},    {"out/new.bin", 0x1000, kNone},  // open existing: there is none
        {"out/new.bin", 0x1200, kNone},     {"out/new.bin", 0x1300, kPlain},        {"out/new2.bin", 0x1100, kPlain},
        {"out/new3.bin", 0x3300, kAsync},   {"out/new4.bin", 0x9300, kSequential},  {nullptr, 0x400, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "null") << " 0x" << std::hex << c.flags);
        FilePtr file(File::Open(c.name, c.flags));
        // Fatal on purpose, since the casts below say nothing useful about an unexpected null or
        // an unexpected file.
        ASSERT_EQ(file != nullptr, c.kind != kNone);
        if (!file)
            continue;
        // Plain is what remains when none of the casts below succeeds.
        Kind kind = kPlain;
        if (dynamic_cast<SequentialWriteFile*>(file.get()))
            kind = kSequential;
        else if (dynamic_cast<UnalignedReadFile*>(file.get()))
            kind = kUnaligned;
        else if (dynamic_cast<AsyncDiskFile*>(file.get()))
            kind = kAsync;
        EXPECT_EQ(kind, c.kind);
    }
    // Reading opens under the read root, writing under the write root; the
    // file is named by its composed path.
    FilePtr read(File::Open("Data\\a.bin", 0x400));
    ASSERT_NE(read, nullptr);
    // The name keeps the caller's spelling behind the root.
    EXPECT_EQ(read->Name(), Engine("read\\Data\\a.bin"));
    // Looks for the file that the 0x1300 row created, this time in another letter case.
    EXPECT_TRUE(FileExists(kRootWrite, "OUT\\new.bin"));
}

TEST_F(FileTest, WithoutAReadRootNamesAreUsedUnchanged) {
    folder.Write("plain.txt", "text");
    FilePtr file(File::Open(Engine("plain.txt").c_str(), File::kRead));
    ASSERT_NE(file, nullptr);
    // Zeroed and larger than the text, so the four bytes read are followed by a terminator.
    char buffer[8] = {};
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "text");
}

TEST_F(FileTest, CreatingOpensMakeTheMissingFolders) {
    FileSystem::SetWriteRoot((folder / "write").c_str());
    FilePtr file(File::Open("One\\Two\\file.txt", 0x1300, kRootWrite));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("abc", 3), 3);
    // Closes the file before its contents are read back by another route.
    file.reset();
    EXPECT_EQ(folder.Read("write/One/Two/file.txt"), "abc");
    // Only the creating modes make folders.
    EXPECT_EQ(FilePtr(File::Open("Three\\file.txt", 0x1200, kRootWrite)), nullptr);
    // The failed open must not leave the folder behind either.
    EXPECT_FALSE(FileExists(kRootWrite, "Three"));
}

TEST_F(FileTest, DiskFileTransfersSeeksAndSizes) {
    FilePtr file(File::Open(Engine("f.bin").c_str(), File::kRead | File::kWrite | File::kCreateOrReplace));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("0123456789", 10), 10);
    EXPECT_EQ(file->Tell(), 10);
    EXPECT_EQ(file->GetSize(), 10);
    // A seek answers the new absolute position: 10 - 3 = 7.
    EXPECT_EQ(file->Seek(-3, File::kSeekEnd), 7);
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 3);  // fewer only at the end
    EXPECT_STREQ(buffer, "789");
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0);
    // The reads above ended at 10, so four back is 6.
    EXPECT_EQ(file->Seek(-4, File::kSeekCurrent), 6);
    EXPECT_EQ(file->Seek(2, File::kSeekBegin), 2);
    EXPECT_EQ(file->Seek(-3, File::kSeekBegin), -1);  // before the start: refused, position kept
    EXPECT_EQ(file->Tell(), 2);
    // Size plus offset would pass the largest 64-bit value; the seek is refused instead of
    // wrapping to a negative position.
    EXPECT_EQ(file->Seek(INT64_MAX, File::kSeekEnd), -1);
    EXPECT_EQ(file->Seek(1, 9), 1);  // an unknown origin counts from the start

    EXPECT_TRUE(file->SetSize(4));
    EXPECT_EQ(file->GetSize(), 4);
    // The position was 1 before the call, so setting the size also moves it to the new end.
    EXPECT_EQ(file->Tell(), 4);
    EXPECT_TRUE(file->Flush());
    EXPECT_GT(file->GetModifiedTime(), 0u);
    EXPECT_EQ(file->GetSectorSize(), FileSystem::kSectorSize);
    EXPECT_EQ(file->GetSortKey(), -1);
    EXPECT_TRUE(file->IsIdle());
    // A plain file finishes its transfer inside Read or Write, which leaves nothing for Wait to
    // report.
    EXPECT_EQ(file->Wait(), 0);
}

// Seeking from the end means size + offset for every class, as it does for
// the C library and the writers that map their seeks onto files.
TEST_F(FileTest, EndRelativeSeeksLandAlikeOnDiskAndInMemory) {
    FilePtr disk(File::Open(Engine("end.bin").c_str(), File::kRead | File::kWrite | File::kCreateOrReplace));
    ASSERT_NE(disk, nullptr);
    FilePtr memory(new MemFile());
    for (File* file : {disk.get(), memory.get()}) {
        SCOPED_TRACE(file->Name());
        ASSERT_EQ(file->Write("0123456789", 10), 10);
        // Taking the offset away from the size instead would give 13, and the X would land behind
        // the old end.
        ASSERT_EQ(file->Seek(-3, File::kSeekEnd), 7);
        ASSERT_EQ(file->Write("X", 1), 1);
        char buffer[11] = {};
        ASSERT_EQ(file->Seek(0, File::kSeekBegin), 0);
        ASSERT_EQ(file->Read(buffer, 10), 10);
        // Only the byte at position 7 is replaced; the size stays 10.
        EXPECT_STREQ(buffer, "0123456X89");
    }
}

TEST_F(FileTest, FailedReadsAnswerACodeAndShowTheDialogUnlessQuiet) {
    folder.Write("w.txt", "text");
    MessageBoxes boxes;
    test::TraceCapture trace;
    // One plain and one asynchronous file, both opened without read access so that the read has to
    // fail.
    for (const uint32_t flags : {0x1000u, 0x3000u}) {
        FilePtr file(File::Open(Engine("w.txt").c_str(), flags));  // write only
        ASSERT_NE(file, nullptr);
        char buffer[4];
        EXPECT_EQ(file->Read(buffer, sizeof buffer), File::kErrorFailed);
        // Quiet suppresses the message box only; the return code and the trace entry stay as they
        // were.
        file->SetQuiet(true);
        EXPECT_EQ(file->Read(buffer, sizeof buffer), File::kErrorFailed);
    }
    // Two files with one loud failure each give two boxes, while the four failures together give
    // four trace errors.
    EXPECT_EQ(MessageBoxes::Shown(), (std::vector<std::string>(2, "Error: Disk cannot be read. (active)")));
    // The flag is set only while the box is up and is cleared again afterwards.
    EXPECT_FALSE(File::IsErrorDialogActive());
    EXPECT_EQ(trace.ErrorCount(), 4);
}

// Whatever the class, Read and then Wait give the bytes transferred.
TEST_F(FileTest, ReadThenWaitGivesTheCountForEveryClass) {
    const std::string data = Pattern(8192);
    folder.Write("p.bin", data);
    for (const uint32_t flags : {0x400u, 0x2C00u, 0x4800u}) {
        SCOPED_TRACE(flags);
        FilePtr file(File::Open(Engine("p.bin").c_str(), flags));
        ASSERT_NE(file, nullptr);
        std::string got;
        // 3000 does not divide 8192, so the file arrives as 3000, 3000 and 2192 bytes and the
        // later reads start inside a sector.
        char buffer[3000];
        for (;;) {
            int64_t n = file->Read(buffer, sizeof buffer);
            ASSERT_GE(n, 0);
            // Holds for the asynchronous file too, although its count has not been collected yet.
            EXPECT_TRUE(file->IsIdle());
            // The count may come from either call: an asynchronous file answers 0 from Read and
            // the bytes from Wait, a plain one the other way round. The sum is right for both, and
            // 0 means the end of the file.
            n += file->Wait();
            if (n == 0)
                break;
            got.append(buffer, size_t(n));
        }
        EXPECT_TRUE(got == data);
        EXPECT_EQ(file->Tell(), 8192);
    }
}

TEST_F(FileTest, AsyncFileKeepsOneTransferForWait) {
    folder.Write("a.bin", "abcdef");
    FilePtr file(File::Open(Engine("a.bin").c_str(), File::kRead | File::kWrite | File::kAsync));
    ASSERT_NE(file, nullptr);
    char buffer[4] = {};
    // 0 means that the transfer was accepted, not that nothing was read; the count follows from
    // Wait.
    EXPECT_EQ(file->Read(buffer, 4), 0);
    EXPECT_EQ(file->Tell(), 0);  // the position moves when the transfer is collected
    {
        test::AssertCapture asserts;
        // Only one transfer may be outstanding. The second is refused with an assertion, and the
        // first keeps its result.
        EXPECT_EQ(file->Read(buffer, 4), File::kErrorFailed);
        EXPECT_EQ(asserts.Count(), 1);
    }
    EXPECT_EQ(file->Wait(), 4);
    // Collecting clears the result, so a second Wait cannot count the same bytes twice.
    EXPECT_EQ(file->Wait(), 0);
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
    // Starts at position 4, where collecting the read left it, and so replaces "ef".
    EXPECT_EQ(file->Write("XY", 2), 0);
    EXPECT_EQ(file->Wait(), 2);
    EXPECT_EQ(file->Read(buffer, 4), 0);  // at the end: nothing outstanding
    EXPECT_EQ(file->Wait(), 0);
    EXPECT_EQ(folder.Read("a.bin"), "abcdXY");

    // 6 - 10 is below the start. The plain disk file answers -1 to such a seek and stays where it
    // is.
    EXPECT_EQ(file->Seek(-10, File::kSeekCurrent), 0);  // before the start becomes 0
    EXPECT_EQ(file->Seek(-2, File::kSeekEnd), 4);
    EXPECT_EQ(file->Seek(3, 7), 0);  // and so does an unknown origin
}

TEST_F(FileTest, UnalignedReadsAcrossSectors) {
    const std::string data = Pattern(8192);
    folder.Write("u.bin", data);
    FilePtr file(File::Open(Engine("u.bin").c_str(), 0x4800));
    ASSERT_NE(file, nullptr);
    struct Case {
        int64_t offset;
        uint32_t count;
        int64_t expected;
    };
    // Across a sector end, the next sector, exactly the middle sectors, and
    // past the end of the file.
    const Case cases[] = {{4090, 10, 10}, {4100, 10, 10}, {2048, 4096, 4096}, {8190, 10, 2}, {9000, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<char> buffer(c.count);
        // A seek beyond the end is accepted, as with 9000 in a file of 8192; only the read then
        // finds nothing.
        ASSERT_EQ(file->Seek(c.offset, File::kSeekBegin), c.offset);
        // ReadNow gives the final count itself, so no Wait follows.
        ASSERT_EQ(file->ReadNow(buffer.data(), c.count), c.expected);
        // Without this check, substr with an offset of 9000 would throw, as it lies beyond the
        // 8192 bytes of data.
        if (c.expected > 0) {
            EXPECT_TRUE(std::string(buffer.data(), size_t(c.expected)) ==
                        data.substr(size_t(c.offset), size_t(c.expected)));
        }
    }
    EXPECT_EQ(file->Write("x", 1), File::kErrorFailed);
}

TEST_F(FileTest, SequentialWriterWritesWholeSectorsAndTrimsTheFile) {
    // The figures below, such as 9 * 512 = 4608, hold only for this sector size.
    ASSERT_EQ(FileSystem::kSectorSize, 512u);
    const std::string data = Pattern(5000);
    // The same data once as a single write and once in 100 small ones; the bytes on disk must not
    // depend on that.
    for (const uint32_t piece : {5000u, 50u}) {
        SCOPED_TRACE(piece);
        FilePtr file(File::Open(Engine("s.bin").c_str(), 0x9300));
        ASSERT_NE(file, nullptr);
        // The cast is unchecked and relies on the flags 0x9300 giving this class, which
        // OpenFlagsPickTheClass verifies.
        auto* writer = static_cast<SequentialWriteFile*>(file.get());
        for (uint32_t at = 0; at < data.size(); at += piece)
            ASSERT_EQ(file->Write(data.data() + at, piece), int64_t(piece));
        // Tell counts the pending bytes as well as those on disk.
        EXPECT_EQ(file->Tell(), 5000);
        // 4608 bytes are on disk, 392 pending; the file grew by a whole step.
        EXPECT_EQ(writer->SectorWrites(), piece == 5000 ? 1u : 9u);
        struct stat info;
        ASSERT_EQ(stat((folder / "s.bin").c_str(), &info), 0);
        // While the file is open its size on disk is the reserved space, not the amount of data.
        EXPECT_EQ(info.st_size, SequentialWriteFile::kGrowStep);
        EXPECT_TRUE(folder.Read("s.bin").substr(0, 4608) == data.substr(0, 4608));

        // A flush writes the partial sector filled up; it is written again later.
        EXPECT_TRUE(file->Flush());
        EXPECT_TRUE(folder.Read("s.bin").substr(0, 5000) == data);
        // The filling added by the flush does not count as data, so the next write continues at
        // 5000.
        EXPECT_EQ(file->Tell(), 5000);
        EXPECT_EQ(file->Write("tail", 4), 4);
        // Closing writes the last partial sector and cuts the file back to 5000 + 4 bytes.
        file.reset();
        const std::string written = folder.Read("s.bin");
        EXPECT_EQ(written.size(), 5004u);
        EXPECT_TRUE(written == data + "tail");
    }
}

TEST_F(FileTest, SequentialWriterReportsFailedWrites) {
    struct stat info;
    // The device accepts an open but fails writes for lack of space. Where it does not exist the
    // test cannot provoke the failure.
    if (stat("/dev/full", &info) != 0)
        GTEST_SKIP() << "no /dev/full";
    test::TraceCapture trace;
    FilePtr file(File::Open("/dev/full", 0x9300));
    ASSERT_NE(file, nullptr);
    const std::string data = Pattern(600);
    EXPECT_EQ(file->Write(data.data(), 100), 100);  // still pending
    // 100 pending and 600 new bytes complete a sector, so this is the first call that has to reach
    // the device.
    EXPECT_EQ(file->Write(data.data(), 600), File::kErrorFailed);
    EXPECT_EQ(file->Write(data.data(), 1), File::kErrorFailed);  // and it sticks
    EXPECT_FALSE(file->Flush());
    file.reset();
    // Three calls failed and the file was closed after them, yet the error is reported only once.
    EXPECT_EQ(trace.ErrorCount(), 1);
    EXPECT_TRUE(trace.Contains("the output is incomplete"));
}

// One thread writes while another asks Tell and flushes.
TEST_F(FileTest, SequentialWriterConcurrency) {
    // 37 does not divide 512, so pieces regularly straddle a sector border while the other thread
    // is flushing.
    const std::string data = Pattern(37 * 400);
    FilePtr file(File::Open(Engine("c.bin").c_str(), 0x9300));
    ASSERT_NE(file, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::thread watcher([&] {
        int64_t last = 0;
        while (!done.load()) {
            const int64_t told = file->Tell();
            // Flushing rewrites a partial sector but must never make the told position fall back,
            // not even for a moment.
            backwards += told < last;
            last = told;
            EXPECT_TRUE(file->Flush());
        }
    });
    for (size_t at = 0; at < data.size(); at += 37)
        ASSERT_EQ(file->Write(data.data() + at, 37), 37);
    // Has to come before the join, because the watcher loops until it sees this.
    done = true;
    watcher.join();
    // Read after the join, when the watcher can no longer change it.
    EXPECT_EQ(backwards.load(), 0);
    file.reset();
    EXPECT_TRUE(folder.Read("c.bin") == data);
}

TEST(MemFile, ReadsWritesAndGrows) {
    char text[10];
    // The array holds the ten digits without a terminator, so it is always passed with its size.
    std::memcpy(text, "0123456789", 10);
    MemFile readOnly(text, 10, /*owns=*/false, /*writable=*/false);
    char buffer[16] = {};
    EXPECT_EQ(readOnly.Seek(-3, File::kSeekEnd), 7);
    EXPECT_EQ(readOnly.Read(buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "789");
    EXPECT_EQ(readOnly.Read(buffer, sizeof buffer), 0);
    // A read-only file takes no bytes and answers 0, not an error code.
    EXPECT_EQ(readOnly.Write("x", 1), 0);
    EXPECT_EQ(readOnly.Seek(3, File::kSeekEnd), -1);  // past the end of a read-only file
    EXPECT_EQ(readOnly.Tell(), 10);
    // An unknown origin is refused here, whereas the plain disk file counts it from the start.
    EXPECT_EQ(readOnly.Seek(1, 5), -1);
    // 10 - 20 is below the start and becomes 0.
    EXPECT_EQ(readOnly.Seek(-20, File::kSeekCurrent), 0);
    EXPECT_FALSE(readOnly.SetSize(100));

    // Writable over the caller's buffer: outgrowing it moves to an owned copy.
    MemFile writable(text, 10, /*owns=*/false, /*writable=*/true);
    EXPECT_EQ(writable.Seek(8, File::kSeekBegin), 8);
    // 8 + 5 = 13 bytes do not fit into the 10 of the caller's buffer, which forces the move.
    EXPECT_EQ(writable.Write("abcde", 5), 5);
    EXPECT_EQ(writable.Capacity(), 20u);  // doubled from 10
    EXPECT_EQ(writable.GetSize(), 13);
    EXPECT_NE(static_cast<const void*>(writable.Data()), static_cast<void*>(text));
    EXPECT_EQ(std::memcmp(writable.Data(), "01234567abcde", 13), 0);
    // Not even the two bytes that would still have fitted were written to the caller's buffer.
    EXPECT_EQ(std::memcmp(text, "0123456789", 10), 0);
    // 13 + 2 = 15. A writable file is extended by a seek past its end, where the read-only one
    // refuses.
    EXPECT_EQ(writable.Seek(2, File::kSeekEnd), 15);  // grows, zero-filled
    EXPECT_EQ(writable.GetSize(), 15);
    EXPECT_EQ(writable.Data()[13], 0);
    // Only the capacity is raised; the size grows through writes and seeks.
    EXPECT_TRUE(writable.SetSize(100));  // room, not size
    EXPECT_GE(writable.Capacity(), 100u);
    EXPECT_EQ(writable.GetSize(), 15);

    MemFile munger;
    EXPECT_EQ(munger.Capacity(), MemFile::kDefaultCapacity);
    EXPECT_EQ(munger.GetSize(), 0);
}

}  // namespace
}  // namespace Yx
