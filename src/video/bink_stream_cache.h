// Video files streamed in 32 KiB blocks: a BinkStreamCache is the codec's
// VideoReader over a file; an IOR_BinkRead request on the I/O thread reads
// the blocks ahead of the codec's position, through the same queue as every
// other file read, and the codec's reads copy from cached blocks, waiting
// only for a block not there yet. The number of blocks kept ahead (the
// window) grows with the video's data rate.
//
// Ownership: the cache owns its file, blocks and spare blocks; its owner
// (the video instance) owns the cache. A queued request belongs to the
// queue, which deletes it when it ends.
// Threading: the decoding thread reads; the I/O thread runs the request;
// the owner opens, sets the loop flag and closes. The cache's lock guards
// the block table and counters and is never held while waiting or reading
// the file. Every wait is in slices and ends once the I/O side has stopped.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/os/os_sync.h"
#include "platform/video/video_codec.h"
#include "resources/rs_io.h"

namespace Yx {

class BinkStreamCache;
class File;

// Where the cache's requests go.
class VideoIoQueue {
public:
    virtual ~VideoIoQueue() = default;
    // Takes the request on success (the queue deletes it once it ends);
    // false when it cannot be queued, the request still the caller's.
    virtual bool Queue(IOR_ExternalPause* request) = 0;
    // True once nothing queued will be served any more (shut down, or the
    // I/O threads are gone).
    virtual bool Stopped() const = 0;
};

// The engine's I/O manager as the queue.
class RsVideoIoQueue final : public VideoIoQueue {
public:
    explicit RsVideoIoQueue(Rs_IoMgr& io) : m_io(io) {}
    bool Queue(IOR_ExternalPause* request) override { return m_io.QueueExternalRequest(request); }
    bool Stopped() const override { return !m_io.ThreadsRunning(); }

private:
    Rs_IoMgr& m_io;
};

// The request that fills a cache's blocks. Poll reads one block per call:
// 2000 after a block, 0 when nothing within the window is missing.
class IOR_BinkRead final : public IOR_ExternalPause {
public:
    // The request reaches its cache through a link the cache cuts when it
    // closes without the request having ended (the I/O side stopped).
    struct Link {
        OsCriticalSection lock;
        BinkStreamCache* cache = nullptr;
        bool ended = false;
    };
    IOR_BinkRead(std::shared_ptr<Link> link, int device);
    // A request deleted before it ended (the queue shutting down) still
    // tells its cache that it has ended.
    ~IOR_BinkRead() override;
    uint32_t Poll() override;

private:
    std::shared_ptr<Link> m_link;
};

class BinkStreamCache final : public VideoReader {
public:
    static constexpr uint32_t kBlockSize = 0x8000;
    static constexpr uint32_t kPriority = 2000;
    // The window never holds more than this many bytes of blocks.
    static constexpr uint64_t kMaxWindowBytes = uint64_t(64) << 20;
    static constexpr int32_t kWaitSliceMs = 100;

    explicit BinkStreamCache(VideoIoQueue& queue);
    ~BinkStreamCache() override;
    BinkStreamCache(const BinkStreamCache&) = delete;
    BinkStreamCache& operator=(const BinkStreamCache&) = delete;

    // Opens path for reading; readAhead in bytes (callers pass at least
    // 0x60000). False, logged, when the file cannot be opened, is empty or
    // the first request cannot be queued.
    bool Open(const char* path, uint64_t readAhead);
    // The same over a file already open; the cache takes it either way.
    bool Open(File* file, uint64_t readAhead, int device = 1);

    // VideoReader: position in bytes; the codec's positioned read.
    size_t Read(uint64_t position, void* dst, size_t size) override;
    // Reads on from where the previous read ended.
    size_t ReadOn(void* dst, size_t size);
    uint64_t Size() const override { return m_size; }
    bool ReadError() const override { return m_error.load(std::memory_order_acquire); }

    // The video's data rate, from its opened codec: grows the window to two
    // seconds of data at the average rate plus a block, or the largest
    // frame plus four blocks, whichever is larger. Never shrinks it;
    // nothing with a zero frame count or rate.
    void AdaptWindow(uint32_t largestFrame, uint32_t rateNumerator, uint32_t rateDivisor, uint32_t frameCount);

    // When looping, the read-ahead wraps from the file's end to its start.
    void SetLooping(bool looping);
    // Queues a request when blocks within the refill threshold are missing.
    void Refill();
    // Waits (in slices) for the outstanding request and frees everything.
    void Close();

    uint32_t Window() const { return m_window; }
    uint32_t RefillThreshold() const { return m_threshold; }
    uint32_t BlockCount() const;
    bool IsCached(uint32_t block) const;
    uint32_t BlocksAllocated() const { return m_allocated.load(); }
    uint32_t SpareBlocks() const;
    // The distinct block buffers held (cached or spare); false when one is
    // held twice. Every allocated buffer is held between requests.
    bool CountHeldBlocks(uint32_t& held) const;

private:
    friend class IOR_BinkRead;

    size_t ReadAt(uint64_t position, void* dst, size_t size);
    // The lock is not held. False when the request could not be queued.
    bool QueueRequest();
    void Drain();
    // Waits for a signal in slices; false once the I/O side has stopped.
    bool WaitSliced(OsSemaphore& semaphore);
    uint8_t* TakeSpare();
    void PutSpare(uint8_t* block);  // never with m_spareLock held

    // The request's steps.
    uint32_t Execute();
    void RequestEnded();

    VideoIoQueue& m_queue;
    std::shared_ptr<IOR_BinkRead::Link> m_link;  // the outstanding request's
    File* m_file = nullptr;
    uint64_t m_size = 0;
    uint64_t m_next = 0;
    int m_device = 1;
    uint32_t m_threshold = 0;
    uint32_t m_window = 0;
    bool m_looping = false;
    std::atomic<bool> m_outstanding{false};
    std::atomic<bool> m_error{false};
    OsSemaphore m_blockReady{0, 0x7FFFFFFF};
    OsSemaphore m_requestFinished{0, 1};
    mutable OsCriticalSection m_lock;
    std::vector<uint8_t*> m_blocks;
    std::atomic<uint32_t> m_allocated{0};
    uint32_t m_current = 0;
    uint64_t m_blocksRead = 0;
    // Spare block buffers for reuse: one push or pop per block.
    mutable OsCriticalSection m_spareLock;
    std::vector<uint8_t*> m_spare;
};

}  // namespace Yx
