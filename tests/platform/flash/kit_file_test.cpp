/*
 * Checks the kit's file classes at the edges of their ranges. SizedFile supplies only the 64-bit
 * operations, so the first test sees what the File base makes of them in its 32-bit forms. The
 * second reads a MemoryFile over six bytes, with the kit started around it.
 */
#include "platform/flash/kit_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/flash/kit_allocator_double.h"

namespace Yx {
namespace {

using flashkit::File;
using flashkit::SeekOrigin;

// A file of a chosen length that reads nothing, for the base's defaults.
class SizedFile final : public File {
public:
    explicit SizedFile(int64_t length) : m_length(length) {}
    bool IsValid() const override { return true; }
    int64_t Tell64() override { return m_position; }
    int64_t Length64() override { return m_length; }
    int32_t Read(uint8_t*, int32_t) override { return 0; }
    // Any position from 0 to the length is allowed, the end itself included. A refused seek
    // returns -1 and leaves the position where it was.
    int64_t Seek64(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == flashkit::kSeekSet       ? 0
                             : origin == flashkit::kSeekCurrent ? m_position
                                                                : m_length;
        if (base + offset < 0 || base + offset > m_length)
            return -1;
        return m_position = base + offset;
    }

private:
    int64_t m_length;
    int64_t m_position = 0;
};

TEST(File, DefaultsFollowThe64BitOperations) {
    SizedFile small(100);
    EXPECT_EQ(small.Length(), 100);
    EXPECT_EQ(small.SkipBytes(30), 30);
    EXPECT_EQ(small.Tell(), 30);
    EXPECT_EQ(small.BytesAvailable(), 70);
    // 30 + 80 is 110, past the 100 bytes; the position stays at 30.
    EXPECT_EQ(small.SkipBytes(80), -1);  // past the end: the seek fails
    EXPECT_EQ(small.Seek(-10, flashkit::kSeekEnd), 90);
    EXPECT_EQ(small.Write(nullptr, 4), -1);
    EXPECT_EQ(small.ErrorCode(), 0);
    EXPECT_TRUE(small.Flush());
    EXPECT_TRUE(small.Close());

    // Sizes of 2 GiB or more do not fit the 32-bit forms.
    SizedFile large(int64_t(3) << 30);
    EXPECT_EQ(large.Length(), -1);
    EXPECT_EQ(large.Seek64(int64_t(5) << 29, flashkit::kSeekSet), int64_t(5) << 29);
    EXPECT_EQ(large.Tell(), -1);
    // The position, 2.5 GiB, does not fit 32 bits, but the 0.5 GiB left before the end does.
    EXPECT_EQ(large.BytesAvailable(), int32_t(int64_t(1) << 29));
    // The -1 here means only that the new position does not fit: the seek itself was made, as
    // Tell64 shows next.
    EXPECT_EQ(large.Seek(0, flashkit::kSeekEnd), -1);
    EXPECT_EQ(large.Tell64(), int64_t(3) << 30);
}

TEST(MemoryFile, ReadsAndSeeksWithinItsBytes) {
    test::CountingKitAllocator allocator;
    flashkit::Startup(&allocator, nullptr);
    {
        const char bytes[] = "abcdef";
        // The length of 6 leaves out the literal's terminating null.
        flashkit::Ref<File> file = flashkit::Ref<File>::Adopt(new flashkit::MemoryFile(bytes, 6));
        uint8_t buffer[8] = {};
        EXPECT_EQ(file->Read(buffer, 4), 4);
        EXPECT_EQ(file->Read(buffer + 4, 8), 2);
        EXPECT_EQ(file->Read(buffer, 8), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "abcdef");
        EXPECT_EQ(file->Read(buffer, -1), -1);
        EXPECT_EQ(file->Seek64(-2, flashkit::kSeekEnd), 4);
        // 4 - 5 falls before the start and 7 lies past the end; both are refused and the position
        // stays at 4.
        EXPECT_EQ(file->Seek64(-5, flashkit::kSeekCurrent), -1);
        EXPECT_EQ(file->Seek64(7, flashkit::kSeekSet), -1);
        EXPECT_EQ(file->Tell64(), 4);
        EXPECT_EQ(file->BytesAvailable(), 2);
    }
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

}  // namespace
}  // namespace Yx
