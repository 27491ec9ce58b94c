// Binary reading and writing on a File: 32-bit words, floats, strings and
// blocks, byte-swapped when the file's data is big-endian.
//
// Every helper answers a count and leaves the decision to the caller; a
// failed transfer passes the file's negative code on. Counts read from a
// file are checked against the bytes left in it before anything is
// allocated, and a file that ends early gives -1.
//
// Ownership and threading: the stream borrows the file; one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"

namespace Yx {

class File;

class BinaryStream {
public:
    // swap: the file holds big-endian data (this machine is little-endian).
    BinaryStream(File& file, bool swap) : m_file(file), m_swap(swap) {}

    File& GetFile() const { return m_file; }
    bool Swaps() const { return m_swap; }

    // 1 when a whole word was read, 0 at the end of the file, or the
    // file's negative code.
    int64_t ReadU32(uint32_t& out);
    // Words written: 1, 0, or the file's negative code.
    int64_t WriteU32(uint32_t value);
    // The float's bits as a word.
    int64_t WriteFloat(float value);
    // The 12 floats in memory order: 48 bytes when all were written.
    int64_t WriteMatrix3x4(const float values[12]);

    // A u32 count, then that many bytes into bytes (count set to it; 0
    // empties it). The bytes read; -1 for a count beyond the file or the
    // array, or a short read (bytes then empty).
    int64_t ReadByteArray(Array<uint8_t>& bytes);
    // A u32 size, then a new block of that many bytes (Memory::New under
    // tag; the caller frees it) read from the file; a size of 0 gives null.
    // The bytes read; on failure -1 (or the file's code) and *out null.
    int64_t ReadBlock(void** out, uint32_t tag = kMEMTAG_RsrcSystem);
    // A u32 length L, then L bytes into buffer (size bytes): a longer text
    // is cut and the rest skipped. The buffer is always terminated (a
    // buffer of 0 bytes is refused with -1). Answers L (0 for an empty
    // text), -1 when the file ends early, or the file's code.
    int64_t ReadString(size_t size, char* buffer);
    // The length strlen + 1 and the text with its terminator (a null text:
    // the length 0 alone). The bytes written.
    int64_t WriteString(const char* text);
    // 1 when a word was read and equals expected, else 0.
    int64_t ExpectU32(uint32_t expected);
    // Zero bytes until the position is a multiple of alignment (0 and 1
    // need none). The bytes written, or the file's code.
    int64_t PadToAlignment(uint32_t alignment);

    // The bytes left after the position (0 when the size is unknown).
    uint64_t BytesLeft() const;

private:
    // A u32 count no larger than the bytes left: 1, or -1 (logged under
    // function when the count is too large) or the file's code.
    int64_t ReadCount(uint32_t& count, const char* function);

    File& m_file;
    bool m_swap;
};

// Sets the count of bytes to the file's size and reads the whole file from
// its start. False (bytes empty) when the file is larger than an array can
// hold, memory runs out or the read falls short.
bool ReadWholeFile(File& file, Array<uint8_t>& bytes);

}  // namespace Yx
