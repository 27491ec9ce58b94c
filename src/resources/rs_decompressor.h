// Rs_Decompressor: expands one stored entry (a pack entry or a munged file)
// chunk by chunk, straight into the destination buffers of the resource, and
// RsMungeCompressor, its mirror that writes freshly munged data.
//
// Compression kinds: 1 stored, 2 one zlib stream (with header and checksum)
// over the whole expanded data, 4 LZF blocks; anything else fails to decode.
//
// Ownership and threading: one decompressor per reading thread, used by that
// thread alone; it borrows the destination buffers until Finish. The munge
// compressor is a short-lived object of the munger's thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"

struct z_stream_s;

namespace Yx {

class File;

enum RsCompression : uint8_t {
    kRsCompressionStored = 1,
    kRsCompressionZlib = 2,
    kRsCompressionLzf = 4,
};

class Rs_Decompressor {
public:
    static constexpr uint32_t kInlineSegments = 8;

    Rs_Decompressor();
    ~Rs_Decompressor();
    Rs_Decompressor(const Rs_Decompressor&) = delete;
    Rs_Decompressor& operator=(const Rs_Decompressor&) = delete;

    // Starts an entry of kind: storedSize bytes of input expand to
    // expandedSize bytes of output. Drops the previous entry's segments.
    void Reset(uint64_t storedSize, uint32_t kind, uint64_t expandedSize);
    // Appends a destination of capacity bytes; 0 bytes is ignored.
    void AddOutput(void* destination, size_t capacity);
    // Expands one input chunk of any size: 0, or -1 on a corrupt stream, an
    // unknown kind or output that does not fit (the entry then stays failed
    // until Finish). Input past the stored size or past what the expanded
    // size needs is ignored. An LZF chunk must be one whole block that fills
    // the rest of the current segment exactly.
    int Decode(const void* input, size_t length);
    // Completes the entry and returns to idle: 0 when all expandedSize bytes
    // were produced, else -1. When the stored bytes were all consumed but the
    // output is short, what the zlib stream still holds is drained first.
    int Finish();

    uint32_t Kind() const { return m_kind; }
    uint64_t Consumed() const { return m_consumed; }
    uint64_t Produced() const { return m_produced; }

private:
    struct Segment {
        uint8_t* destination;
        size_t filled;
        size_t capacity;
    };

    int Run(const uint8_t* input, size_t length, bool final);
    // One step into free bytes at out: false on an error.
    bool Step(const uint8_t* input, size_t length, uint8_t* out, size_t free, bool final, size_t& consumed,
              size_t& produced);

    z_stream_s* m_inflate = nullptr;
    Segment m_inline[kInlineSegments];
    Array<Segment> m_segments;
    uint32_t m_current = 0;
    uint32_t m_kind = 0;
    uint64_t m_stored = 0;
    uint64_t m_expanded = 0;
    uint64_t m_consumed = 0;
    uint64_t m_produced = 0;
    bool m_failed = false;
};

// Writes the two parts of a munged resource as one stored or zlib entry:
// Begin, Write the extra part with more set, Write the data part with more
// clear, End.
class RsMungeCompressor {
public:
    static constexpr size_t kBufferBytes = 64 * 1024;
    static constexpr int kZlibLevel = 9;

    RsMungeCompressor() = default;
    ~RsMungeCompressor();
    RsMungeCompressor(const RsMungeCompressor&) = delete;
    RsMungeCompressor& operator=(const RsMungeCompressor&) = delete;

    // kind 1 or 2; false for another kind or when the stream cannot start.
    bool Begin(uint32_t kind, File& output);
    // false when the file refuses a write or the stream fails.
    bool Write(const void* bytes, size_t length, bool more);
    void End();

    uint64_t BytesTaken() const { return m_taken; }
    // The stored size of the entry.
    uint64_t BytesWritten() const { return m_written; }

private:
    bool Flush(size_t bytes);

    uint32_t m_kind = 0;
    File* m_output = nullptr;
    z_stream_s* m_deflate = nullptr;
    uint8_t* m_buffer = nullptr;
    uint64_t m_taken = 0;
    uint64_t m_written = 0;
};

}  // namespace Yx
