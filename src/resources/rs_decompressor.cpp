/*
 * Expands a stored, zlib or LZF entry into a list of destination segments, and writes the stored
 * and zlib forms back to a file. On the reading side Reset comes first, then AddOutput, then
 * chunks through Decode or QueueDecode, then Finish; both decode routes end in Expand, which picks
 * the segment and lets Step do one codec call. A queued job works on the same counters and
 * segments as direct calls, so only one may be in flight. On the writing side Begin, Write and End
 * share one output buffer and one deflate stream.
 */
#include "resources/rs_decompressor.h"

#include <liblzf/lzf.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

// zlib's allocations are counted under the resource tag.
void* ZAlloc(void*, uInt items, uInt size) { return Memory::New(size_t(items) * size, kMEMTAG_RsrcSystem); }
void ZFree(void*, void* block) { Memory::Free(block); }

// The stream is value-initialised before the hooks go in, because zlib reads its input and opaque
// fields during init. The caller owns the block and releases it with Memory::Free.
z_stream* NewStream() {
    void* block = Memory::New(sizeof(z_stream), kMEMTAG_RsrcSystem);
    if (block == nullptr)
        return nullptr;
    z_stream* stream = new (block) z_stream{};
    stream->zalloc = &ZAlloc;
    stream->zfree = &ZFree;
    return stream;
}

}  // namespace

Rs_Decompressor::Rs_Decompressor() : m_segments(m_inline, kInlineSegments, kMEMTAG_RsrcSystem) {
    m_inflate = NewStream();
    // When inflateInit fails there is no zlib state to end, so only the block is freed. The null
    // pointer then makes Reset fail zlib entries, while stored and LZF entries still work.
    if (m_inflate != nullptr && inflateInit(m_inflate) != Z_OK) {
        Memory::Free(m_inflate);
        m_inflate = nullptr;
    }
    if (m_inflate == nullptr)
        Trace::Printf(TT_Resource, TL_Error, "Rs_Decompressor: the inflate stream cannot start");
}

Rs_Decompressor::~Rs_Decompressor() {
    // A queued job uses this object's stream and segments, so it has to end before they go.
    WaitForJob();
    if (m_inflate != nullptr) {
        inflateEnd(m_inflate);
        Memory::Free(m_inflate);
    }
}

// Does not wait for a job: a queued decode must be ended with Finish before the next entry starts.
void Rs_Decompressor::Reset(uint64_t storedSize, uint32_t kind, uint64_t expandedSize) {
    m_segments.ClearKeepStorage();
    m_current = 0;
    m_kind = kind;
    m_stored = storedSize;
    m_expanded = expandedSize;
    m_consumed = m_produced = 0;
    m_failed = false;
    // inflateReset keeps the memory zlib already holds, so one stream serves many entries without
    // a new init.
    if (kind == kRsCompressionZlib && (m_inflate == nullptr || inflateReset(m_inflate) != Z_OK))
        m_failed = true;
}

void Rs_Decompressor::AddOutput(void* destination, size_t capacity) {
    if (capacity != 0)
        m_segments.PushBack(Segment{static_cast<uint8_t*>(destination), 0, capacity});
}

// Leaves the segments and totals alone; Expand adds up the two counts. Both are zeroed first, so
// an error reports no progress.
bool Rs_Decompressor::Step(const uint8_t* input, size_t length, uint8_t* out, size_t free, bool final, size_t& consumed,
                           size_t& produced) {
    consumed = produced = 0;
    switch (m_kind) {
        case kRsCompressionStored: {
            // With 100 bytes of input and 60 free, 60 are copied and Expand comes back with the
            // other 40 for the next segment.
            const size_t count = length < free ? length : free;
            // A failed read hands over no buffer at all.
            if (count != 0)
                std::memcpy(out, input, count);
            consumed = produced = count;
            return true;
        }
        case kRsCompressionZlib: {
            // Chunks are bounded by the reader's buffers; zlib counts in 32 bits.
            const uInt in = length > UINT32_MAX ? UINT32_MAX : uInt(length);
            const uInt room = free > UINT32_MAX ? UINT32_MAX : uInt(free);
            m_inflate->next_in = const_cast<Bytef*>(input);
            m_inflate->avail_in = in;
            m_inflate->next_out = out;
            m_inflate->avail_out = room;
            const int result = inflate(m_inflate, final ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR is let through: it means no progress was possible, and Expand fails the
            // entry when both counts are 0.
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR)
                return false;
            consumed = in - m_inflate->avail_in;
            produced = room - m_inflate->avail_out;
            return true;
        }
        case kRsCompressionLzf: {
            if (length == 0 || length > UINT32_MAX || free > UINT32_MAX)
                return false;
            // lzf_decompress answers 0 on an error. Expand passes a free size above 0, so the one
            // comparison catches errors and short blocks alike.
            const unsigned int size = lzf_decompress(input, unsigned(length), out, unsigned(free));
            if (size != free)
                return false;
            consumed = length;
            produced = free;
            return true;
        }
        default:
            return false;
    }
}

// Keeps m_consumed at or below m_stored by cutting length, and m_produced at or below m_expanded
// by limiting the free space. With final set the loop is entered even without input, which lets
// zlib hand out data it still holds.
int Rs_Decompressor::Expand(const uint8_t* input, size_t length, bool final) {
    if (m_failed)
        return -1;
    // Input past the stored size is not part of the entry.
    const uint64_t inputLeft = m_stored - m_consumed;
    if (length > inputLeft)
        length = size_t(inputLeft);
    while ((length > 0 || final) && m_produced < m_expanded) {
        if (m_current >= m_segments.Count()) {
            m_failed = true;  // the output does not fit
            return -1;
        }
        Segment& segment = m_segments[m_current];
        // Moving past a full segment leaves final set, so the drain is not used up by the move.
        if (segment.filled == segment.capacity) {
            ++m_current;
            continue;
        }
        size_t free = segment.capacity - segment.filled;
        const uint64_t wanted = m_expanded - m_produced;
        // LZF space cannot be trimmed as for the other kinds: with 4096 bytes free and 4000 wanted
        // the entry fails, whereas zlib would be given 4000.
        if (m_kind == kRsCompressionLzf) {
            // A block fills the rest of its segment exactly, never more than the entry.
            if (free > wanted) {
                m_failed = true;
                return -1;
            }
        } else if (free > wanted) {
            free = size_t(wanted);
        }
        size_t consumed = 0;
        size_t produced = 0;
        // A step without progress counts as an error; otherwise this loop would repeat it for
        // ever.
        if (!Step(input, length, segment.destination + segment.filled, free, final, consumed, produced) ||
            (consumed == 0 && produced == 0)) {
            m_failed = true;
            return -1;
        }
        segment.filled += produced;
        m_produced += produced;
        m_consumed += consumed;
        input += consumed;
        length -= consumed;
        final = false;  // the drain is one step
    }
    return 0;
}

int Rs_Decompressor::Decode(const void* input, size_t length) {
    if (input == nullptr && length != 0)
        return -1;
    return Expand(static_cast<const uint8_t*>(input), length, false);
}

void Rs_Decompressor::Run(ThreadPool*) { m_jobResult = Decode(m_jobInput, m_jobLength); }

// Clearing m_jobPool makes a job's result come back once; later calls answer 0 until another job
// is queued.
int Rs_Decompressor::WaitForJob() {
    if (m_jobPool == nullptr)
        return 0;
    m_jobPool->HelpUntilIdle(TaskType(), Priority());
    m_jobPool = nullptr;
    return m_jobResult;
}

void Rs_Decompressor::QueueDecode(ThreadPool& pool, const void* input, size_t length) {
    // The new job overwrites m_jobResult, so an earlier failure is kept in m_failed for Finish to
    // find. The input is held by pointer and must stay valid until the job has ended.
    if (WaitForJob() != 0)
        m_failed = true;
    m_jobPool = &pool;
    m_jobInput = input;
    m_jobLength = length;
    m_jobResult = 0;
    pool.SubmitOne(this);
}

int Rs_Decompressor::Finish() {
    const int job = WaitForJob();
    int result = m_failed || job != 0 ? -1 : 0;
    if (result == 0 && m_produced < m_expanded) {
        // A drain makes sense only when the whole stored input went in; with input still missing
        // the entry is cut short and fails.
        result = m_consumed == m_stored ? Expand(nullptr, 0, true) : -1;
        if (m_produced < m_expanded)
            result = -1;
    }
    // The byte counters are left as they are, so Consumed and Produced can still be read after
    // Finish.
    m_kind = 0;
    m_segments.ClearKeepStorage();
    return result;
}

// ---- munge compressor

RsMungeCompressor::~RsMungeCompressor() { End(); }

bool RsMungeCompressor::Begin(uint32_t kind, File& output) {
    End();
    if (kind != kRsCompressionStored && kind != kRsCompressionZlib)
        return false;
    m_kind = kind;
    m_output = &output;
    m_taken = m_written = 0;
    if (kind == kRsCompressionZlib) {
        m_buffer = static_cast<uint8_t*>(Memory::New(kBufferBytes, kMEMTAG_RsrcSystem));
        m_deflate = NewStream();
        if (m_buffer == nullptr || m_deflate == nullptr || deflateInit(m_deflate, kZlibLevel) != Z_OK) {
            // deflateEnd must not run on a stream that never started, so the block is freed here
            // and the pointer cleared before End releases the buffer.
            if (m_deflate != nullptr)
                Memory::Free(m_deflate);
            m_deflate = nullptr;
            End();
            return false;
        }
    }
    return true;
}

// deflate often keeps its output back, so 0 bytes is a normal success. m_written grows only after
// a complete write.
bool RsMungeCompressor::Flush(size_t bytes) {
    if (bytes == 0)
        return true;
    if (m_output->WriteNow(m_buffer, uint32_t(bytes)) != int64_t(bytes))
        return false;
    m_written += bytes;
    return true;
}

bool RsMungeCompressor::Write(const void* bytes, size_t length, bool more) {
    if (m_output == nullptr)
        return false;
    m_taken += length;
    if (m_kind == kRsCompressionStored) {
        const uint8_t* at = static_cast<const uint8_t*>(bytes);
        while (length > 0) {
            // WriteNow takes a 32-bit count, so 3221225472 bytes go out as 2147483647 and then
            // 1073741825.
            const uint32_t part = length > UINT32_MAX / 2 ? UINT32_MAX / 2 : uint32_t(length);
            if (m_output->WriteNow(at, part) != int64_t(part))
                return false;
            m_written += part;
            at += part;
            length -= part;
        }
        return true;
    }
    m_deflate->next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    size_t left = length;
    // The body runs once even for length 0, so an empty last part still sends Z_FINISH and closes
    // the stream.
    do {
        const uInt in = left > UINT32_MAX ? UINT32_MAX : uInt(left);
        m_deflate->next_in = const_cast<Bytef*>(at);
        m_deflate->avail_in = in;
        const bool last = !more && in == left;
        int result;
        // A full buffer means deflate may hold more. 150000 bytes of output leave as 65536, 65536
        // and 18928, and the space left over in the third round ends the loop.
        do {
            m_deflate->next_out = m_buffer;
            m_deflate->avail_out = uInt(kBufferBytes);
            result = deflate(m_deflate, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR || !Flush(kBufferBytes - m_deflate->avail_out))
                return false;
        } while (m_deflate->avail_out == 0);
        at += in;
        left -= in;
    } while (left > 0);
    return true;
}

// May be called repeatedly, and Begin does so first. The byte counts survive until the next Begin,
// so the stored size can be read after End.
void RsMungeCompressor::End() {
    if (m_deflate != nullptr) {
        deflateEnd(m_deflate);
        Memory::Free(m_deflate);
        m_deflate = nullptr;
    }
    if (m_buffer != nullptr) {
        Memory::Free(m_buffer);
        m_buffer = nullptr;
    }
    m_output = nullptr;
    m_kind = 0;
}

}  // namespace Yx
