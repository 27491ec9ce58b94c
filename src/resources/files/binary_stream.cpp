/*
 * Turns typed reads and writes into transfers on the borrowed File, through ReadNow and WriteNow,
 * so that synchronous and asynchronous files give the same counts. Words pass through ReadU32 and
 * WriteU32, where the byte swap is applied; the contents of strings and blocks are moved
 * unswapped. The readers of variable length take their count through ReadCount, then fetch the
 * contents with ReadExactly, which turns a short transfer into a failure. Every call moves the
 * file's one position, so calls must follow the order of the stored data.
 */
#include "resources/files/binary_stream.h"

#include <bit>
#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

// The swap flag reverses a word relative to this machine's order, so it stands for big-endian data
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "words are kept in the machine's order");

constexpr int64_t kShort = File::kErrorFailed;

// count bytes or a failure: the file's code, or -1 for a short transfer.
int64_t ReadExactly(File& file, void* buffer, uint32_t count) {
    const int64_t n = file.ReadNow(buffer, count);
    // A partial transfer, such as 6 of 8 bytes, becomes -1, so callers need to test only for a
    // negative result.
    return n < 0 ? n : n == int64_t(count) ? n : kShort;
}

}  // namespace

uint64_t BinaryStream::BytesLeft() const {
    const int64_t size = m_file.GetSize();
    const int64_t position = m_file.Tell();
    // A negative size or position gives 0, and ReadCount then refuses every count but 0.
    return size > position && position >= 0 ? uint64_t(size - position) : 0;
}

int64_t BinaryStream::ReadU32(uint32_t& out) {
    uint32_t value;
    const int64_t n = m_file.ReadNow(&value, sizeof value);
    // A tail of 1 to 3 bytes also answers 0, and out keeps its old value, so the result must be
    // tested before the word is used.
    if (n != int64_t(sizeof value))
        return n < 0 ? n : 0;
    out = m_swap ? __builtin_bswap32(value) : value;
    return 1;
}

int64_t BinaryStream::WriteU32(uint32_t value) {
    if (m_swap)
        value = __builtin_bswap32(value);
    const int64_t n = m_file.WriteNow(&value, sizeof value);
    return n < 0 ? n : n / int64_t(sizeof value);
}

int64_t BinaryStream::WriteFloat(float value) { return WriteU32(std::bit_cast<uint32_t>(value)); }

int64_t BinaryStream::WriteMatrix3x4(const float values[12]) {
    int64_t bytes = 0;
    for (int i = 0; i < 12; ++i) {
        const int64_t words = WriteFloat(values[i]);
        if (words < 0)
            return words;
        bytes += words * int64_t(sizeof(float));
    }
    return bytes;
}

int64_t BinaryStream::ReadCount(uint32_t& count, const char* function) {
    const int64_t words = ReadU32(count);
    // A missing word is a plain end of file to ReadU32, but here a count was due, so 0 becomes -1.
    if (words <= 0)
        return words < 0 ? words : kShort;
    // The count itself is already consumed. In a file of 100 bytes with the count at offset 10,
    // the position is now 14 and 86 is the largest count accepted.
    if (count > BytesLeft()) {
        Trace::Printf(TT_Resource, TL_Error, "%s: %s: a count of %u bytes, but %llu are left", function, m_file.Name(),
                      count, static_cast<unsigned long long>(BytesLeft()));
        return kShort;
    }
    return 1;
}

int64_t BinaryStream::ReadByteArray(Array<uint8_t>& bytes) {
    uint32_t count = 0;
    const int64_t counted = ReadCount(count, "BinaryStream::ReadByteArray");
    if (counted < 0 || !bytes.TryResize(count)) {
        bytes.ClearKeepStorage();
        return counted < 0 ? counted : kShort;
    }
    if (count == 0)
        return 0;
    const int64_t n = ReadExactly(m_file, bytes.Data(), count);
    if (n < 0)
        bytes.ClearKeepStorage();
    return n;
}

int64_t BinaryStream::ReadBlock(void** out, uint32_t tag) {
    *out = nullptr;
    uint32_t size = 0;
    const int64_t counted = ReadCount(size, "BinaryStream::ReadBlock");
    if (counted < 0 || size == 0)
        return counted < 0 ? counted : 0;
    void* block = Memory::New(size, tag);
    if (block == nullptr)
        return kShort;
    // The caller's pointer is set only after the whole block has arrived; a short read frees the
    // block here, so a failure leaves nothing for the caller to free.
    const int64_t n = ReadExactly(m_file, block, size);
    if (n < 0) {
        Memory::Free(block);
        return n;
    }
    *out = block;
    return n;
}

int64_t BinaryStream::ReadString(size_t size, char* buffer) {
    if (buffer == nullptr || size == 0)
        return kShort;
    buffer[0] = 0;
    uint32_t length = 0;
    const int64_t counted = ReadCount(length, "BinaryStream::ReadString");
    if (counted < 0 || length == 0)
        return counted < 0 ? counted : 0;
    // With a buffer of 8 and a stored length of 12, 8 bytes are read, the last is overwritten by
    // the terminator, 4 are skipped and 12 is answered. The skip leaves the position at the next
    // item.
    const uint32_t kept = length < size ? length : uint32_t(size);
    const int64_t n = ReadExactly(m_file, buffer, kept);
    if (n < 0) {
        buffer[0] = 0;
        return n;
    }
    // The stored terminator normally ends the text; the buffer ends it anyway.
    buffer[kept < size ? kept : size - 1] = 0;
    if (length > kept && m_file.Seek(int64_t(length - kept), File::kSeekCurrent) < 0)
        return kShort;
    return length;
}

int64_t BinaryStream::WriteString(const char* text) {
    // Null and empty texts differ in the file: null stores the length 0 and answers 4, while ""
    // stores the length 1 and its terminator and answers 5.
    const size_t length = text != nullptr ? std::strlen(text) + 1 : 0;
    if (length > UINT32_MAX)
        return kShort;
    const int64_t words = WriteU32(uint32_t(length));
    if (words <= 0)
        return words < 0 ? words : kShort;
    if (length == 0)
        return sizeof(uint32_t);
    const int64_t n = m_file.WriteNow(text, uint32_t(length));
    return n < 0 ? n : int64_t(sizeof(uint32_t)) + n;
}

int64_t BinaryStream::ExpectU32(uint32_t expected) {
    uint32_t value = 0;
    // The read's result is tested first, or a failed read would leave value at 0 and match an
    // expected 0.
    return ReadU32(value) == 1 && value == expected ? 1 : 0;
}

int64_t BinaryStream::PadToAlignment(uint32_t alignment) {
    if (alignment < 2)
        return 0;
    const uint8_t zero = 0;
    int64_t written = 0;
    // From position 13 with alignment 4, three zero bytes are written and 3 is answered at
    // position 16.
    for (;;) {
        const int64_t position = m_file.Tell();
        if (position < 0)
            return position;
        if (position % alignment == 0)
            return written;
        const int64_t n = m_file.WriteNow(&zero, 1);
        if (n <= 0)
            return n < 0 ? n : kShort;
        ++written;
    }
}

bool ReadWholeFile(File& file, Array<uint8_t>& bytes) {
    const int64_t size = file.GetSize();
    if (size < 0 || uint64_t(size) > kArrayMaxCount) {
        Trace::Printf(TT_Resource, TL_Error, "ReadWholeFile: %s: %lld bytes do not fit an array", file.Name(),
                      static_cast<long long>(size));
        bytes.ClearKeepStorage();
        return false;
    }
    // Seek answers the new position, so 0 means success here. An empty file skips the read below
    // and succeeds with an empty array.
    if (file.Seek(0, File::kSeekBegin) != 0 || !bytes.TryResize(uint32_t(size))) {
        bytes.ClearKeepStorage();
        return false;
    }
    if (size > 0 && ReadExactly(file, bytes.Data(), uint32_t(size)) < 0) {
        bytes.ClearKeepStorage();
        return false;
    }
    return true;
}

}  // namespace Yx
