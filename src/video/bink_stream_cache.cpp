/*
 * Keeps a table of file blocks filled ahead of a reader that copies from it. ReadAt sets
 * m_current, and Execute, run by the request's Poll, reads the first missing block from there on
 * and recycles those no longer needed. At most one request is outstanding: QueueRequest starts it,
 * m_requestFinished reports its end, and Refill or a waiting ReadAt starts the next. Locks nest in
 * one order: the link's, then m_lock, then m_spareLock. Open comes first; Close waits for the
 * request, or cuts it off, before freeing what Execute uses.
 */
#include "video/bink_stream_cache.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/trace.h"
#include "resources/files/file.h"

namespace Yx {

IOR_BinkRead::IOR_BinkRead(std::shared_ptr<Link> link, int device)
    : IOR_ExternalPause(device, 0), m_link(std::move(link)) {
    priority = BinkStreamCache::kPriority;
}

// The link's lock and its ended flag make the end reported once, whether Poll or this destructor
// gets there first; the cache is not touched after that.
IOR_BinkRead::~IOR_BinkRead() {
    OsLock hold(m_link->lock);
    if (m_link->cache && !m_link->ended) m_link->cache->RequestEnded();
    m_link->ended = true;
}

// Holding the link's lock through Execute means that Close cannot cut the link, and then free the
// cache, in the middle of a step.
uint32_t IOR_BinkRead::Poll() {
    OsLock hold(m_link->lock);
    if (!m_link->cache || m_link->ended) return 0;
    const uint32_t wanted = m_link->cache->Execute();
    if (wanted == 0) {
        m_link->ended = true;
        m_link->cache->RequestEnded();
    }
    return wanted;
}

BinkStreamCache::BinkStreamCache(VideoIoQueue& queue) : m_queue(queue) {}

BinkStreamCache::~BinkStreamCache() { Close(); }

bool BinkStreamCache::Open(const char* path, uint64_t readAhead) {
    File* file = File::Open(path, File::kRead | File::kShareRead);
    if (!file) {
        Trace::Printf(TT_Streaming, TL_Error, "%s: cannot be opened", path ? path : "(null)");
        return false;
    }
    return Open(file, readAhead, Rs_IoMgr::IsOnOpticalDisc(path) ? 0 : 1);
}

bool BinkStreamCache::Open(File* file, uint64_t readAhead, int device) {
    // The old file is deleted here, so the new one must not be the file this cache already holds.
    Close();
    const int64_t size = file ? file->GetSize() : -1;
    if (size <= 0) {
        Trace::Printf(TT_Streaming, TL_Error, "%s: empty or unreadable video", file ? file->Name() : "(null)");
        delete file;
        return false;
    }
    m_file = file;
    m_size = uint64_t(size);
    m_next = 0;
    m_device = device;
    m_error.store(false);
    const uint64_t blocks = (m_size + kBlockSize - 1) / kBlockSize;
    {
        OsLock hold(m_lock);
        m_blocks.assign(size_t(blocks), nullptr);
        // The window: the read-ahead's whole blocks, within the file and
        // never more than kMaxWindowBytes of blocks.
        uint64_t window = blocks < 3 ? blocks - 1 : std::min(m_size + kBlockSize - 1, readAhead) / kBlockSize;
        // A 1,000,000-byte file has 31 blocks; with a read-ahead of 0x60000 (393,216) bytes the
        // window is 12 and the threshold 4. The cap at blocks - 1 keeps the wrapped search in
        // Execute from meeting a block twice.
        window = std::min({window, blocks - 1, kMaxWindowBytes / kBlockSize});
        m_window = uint32_t(window);
        m_threshold = std::max(m_window / 3, 1u);
        m_current = 0;
        m_blocksRead = 0;
        m_looping = false;
    }
    if (!QueueRequest()) {
        Close();
        return false;
    }
    return true;
}

uint32_t BinkStreamCache::BlockCount() const {
    OsLock hold(m_lock);
    return uint32_t(m_blocks.size());
}

bool BinkStreamCache::IsCached(uint32_t block) const {
    OsLock hold(m_lock);
    return block < m_blocks.size() && m_blocks[block] != nullptr;
}

uint32_t BinkStreamCache::SpareBlocks() const {
    OsLock hold(m_spareLock);
    return uint32_t(m_spare.size());
}

// Sorting brings equal pointers together, so one pass finds a buffer held twice. A buffer that
// Execute is carrying at the moment is in neither list and is not counted.
bool BinkStreamCache::CountHeldBlocks(uint32_t& held) const {
    std::vector<uint8_t*> all;
    {
        OsLock hold(m_lock);
        for (uint8_t* block : m_blocks)
            if (block) all.push_back(block);
        OsLock spare(m_spareLock);
        all.insert(all.end(), m_spare.begin(), m_spare.end());
    }
    std::sort(all.begin(), all.end());
    held = uint32_t(all.size());
    return std::adjacent_find(all.begin(), all.end()) == all.end();
}

uint8_t* BinkStreamCache::TakeSpare() {
    OsLock hold(m_spareLock);
    if (m_spare.empty()) return nullptr;
    uint8_t* block = m_spare.back();
    m_spare.pop_back();
    return block;
}

void BinkStreamCache::PutSpare(uint8_t* block) {
    OsLock hold(m_spareLock);
    m_spare.push_back(block);
}

void BinkStreamCache::Drain() {
    while (m_blockReady.Wait(0)) {
    }
    while (m_requestFinished.Wait(0)) {
    }
}

bool BinkStreamCache::QueueRequest() {
    // Signals left by the last request go first: a stale m_requestFinished would make the new
    // request look ended while it still runs. The caller makes sure that none is outstanding.
    Drain();
    m_link = std::make_shared<IOR_BinkRead::Link>();
    m_link->cache = this;
    auto* request = new IOR_BinkRead(m_link, m_device);
    // Set before queueing, because the I/O thread may run the request at once.
    m_outstanding.store(true);
    if (m_queue.Stopped() || !m_queue.Queue(request)) {
        delete request;  // ends it: both semaphores released
        m_outstanding.store(false);
        Drain();
        Trace::Printf(TT_Streaming, TL_Error, "%s: the video's read cannot be queued", m_file->Name());
        return false;
    }
    return true;
}

bool BinkStreamCache::WaitSliced(OsSemaphore& semaphore) {
    for (;;) {
        if (semaphore.Wait(kWaitSliceMs)) return true;
        if (m_queue.Stopped()) return false;
    }
}

void BinkStreamCache::RequestEnded() {
    m_blockReady.Release();
    m_requestFinished.Release();
}

uint32_t BinkStreamCache::Execute() {
    uint32_t chosen = 0;
    bool found = false;
    std::vector<uint8_t*> recycled;
    {
        OsLock hold(m_lock);
        const uint64_t count = m_blocks.size();
        if (count == 0) return 0;
        // Nothing is recycled until a window's worth of blocks has been read since Open.
        if (m_blocksRead >= m_window) {
            // Blocks behind the current one go back, except, when looping,
            // those the window reaches after wrapping round; so do blocks
            // past the window.
            const int64_t wrapped = int64_t(m_window) + int64_t(m_current) - int64_t(count);
            // With 100 blocks, a window of 20 and block 90 current, wrapped is 10: the window
            // covers blocks 90 to 99 and 0 to 10, so 0 to 10 stay cached when looping. A negative
            // value means no wrap, and no block behind is kept.
            for (uint32_t i = 0; i < m_current && i < count; ++i)
                if (m_blocks[i] && !(m_looping && int64_t(i) <= wrapped)) {
                    recycled.push_back(m_blocks[i]);
                    m_blocks[i] = nullptr;
                }
            for (uint64_t i = uint64_t(m_current) + m_window + 1; i < count; ++i)
                if (m_blocks[i]) {
                    recycled.push_back(m_blocks[i]);
                    m_blocks[i] = nullptr;
                }
        }
        for (uint64_t i = 0; i <= m_window; ++i) {
            if (!m_looping && m_current + i >= count) break;
            const uint64_t b = (m_current + i) % count;
            if (!m_blocks[b]) {
                chosen = uint32_t(b);
                found = true;
                break;
            }
        }
    }
    for (uint8_t* block : recycled) PutSpare(block);
    if (!found) return 0;

    uint8_t* buffer = TakeSpare();
    const bool fresh = buffer == nullptr;
    if (fresh) buffer = static_cast<uint8_t*>(Memory::Alloc(kBlockSize, 16, kMEMTAG_Video));
    if (!buffer) {
        m_error.store(true, std::memory_order_release);
        return 0;
    }
    const uint64_t position = uint64_t(chosen) * kBlockSize;
    // The last block may be short: in a 100,000-byte file block 3 starts at 98,304 and has 1,696
    // bytes.
    const uint32_t want = uint32_t(std::min<uint64_t>(kBlockSize, m_size - position));
    bool failed = m_file->Seek(int64_t(position), File::kSeekBegin) != int64_t(position);
    if (!failed) failed = m_file->ReadNow(buffer, want) != int64_t(want);

    // The file was read without the lock, so Close may have emptied the table meanwhile; the size
    // check below tells.
    OsLock hold(m_lock);
    ++m_blocksRead;
    if (chosen < m_blocks.size()) {
        if (fresh) m_allocated.fetch_add(1);
        if (m_blocks[chosen]) {
            PutSpare(buffer);  // stored meanwhile: keep the one there
        } else {
            m_blocks[chosen] = buffer;
        }
        // A failed read still fills its slot, so a waiting reader goes on; ReadAt then returns 0
        // because of m_error.
        if (failed) m_error.store(true, std::memory_order_release);
        m_blockReady.Release();
        return kPriority;
    }
    // Closing: the table is gone.
    Memory::Free(buffer);
    return 0;
}

size_t BinkStreamCache::Read(uint64_t position, void* dst, size_t size) { return ReadAt(position, dst, size); }

size_t BinkStreamCache::ReadOn(void* dst, size_t size) { return ReadAt(m_next, dst, size); }

size_t BinkStreamCache::ReadAt(uint64_t position, void* dst, size_t size) {
    if (!m_file || position >= m_size || size == 0) return 0;
    const uint64_t n = std::min<uint64_t>(size, m_size - position);
    auto* out = static_cast<uint8_t*>(dst);
    uint64_t left = n;
    {
        m_lock.Enter();
        // Reading 50,000 bytes at 40,000 takes 25,536 bytes from offset 7,232 of block 1 and
        // 24,464 from the start of block 2.
        for (uint64_t k = position / kBlockSize; k <= (position + n - 1) / kBlockSize; ++k) {
            const uint64_t offset = k == position / kBlockSize ? position % kBlockSize : 0;
            const uint64_t chunk = std::min<uint64_t>(kBlockSize - offset, left);
            m_current = uint32_t(k);
            // m_blockReady also counts blocks read ahead that nobody waited for, so a wake-up
            // proves nothing and the table is looked at again.
            while (k >= m_blocks.size() || !m_blocks[k]) {
                const bool closed = m_blocks.empty();
                m_lock.Leave();
                if (closed) return 0;
                // One request at a time: start one when none runs.
                if (!m_outstanding.load() || m_requestFinished.Wait(0)) {
                    m_outstanding.store(false);
                    if (!QueueRequest()) {
                        m_error.store(true, std::memory_order_release);
                        return 0;
                    }
                }
                if (!WaitSliced(m_blockReady)) {
                    Trace::Printf(TT_Streaming, TL_Error, "%s: the I/O thread stopped while the video waited",
                                  m_file->Name());
                    m_error.store(true, std::memory_order_release);
                    return 0;
                }
                m_lock.Enter();
            }
            // Copied under m_lock: Execute takes buffers out of the table under the same lock, so
            // this one cannot be reused halfway.
            std::memcpy(out, m_blocks[k] + offset, size_t(chunk));
            out += chunk;
            left -= chunk;
        }
        m_next = position + n;
        m_lock.Leave();
    }
    Refill();
    // The error lasts until the next Open, so one bad block, even one read ahead, fails this and
    // later reads.
    return m_error.load(std::memory_order_acquire) ? 0 : size_t(n);
}

void BinkStreamCache::AdaptWindow(uint32_t largestFrame, uint32_t rateNumerator, uint32_t rateDivisor,
                                  uint32_t frameCount) {
    if (largestFrame == 0 || rateDivisor == 0 || frameCount == 0) return;
    OsLock hold(m_lock);
    const uint64_t count = m_blocks.size();
    if (count == 0) return;
    // At 30 frames a second, 900 frames in 60,000,000 bytes make 2,000,000 bytes a second, so two
    // seconds take 123 blocks. The 128-bit product keeps the rate times the file size from
    // overflowing.
    const unsigned __int128 perSecond =
        (unsigned __int128)rateNumerator * m_size / ((unsigned __int128)rateDivisor * frameCount);
    const uint64_t peak = std::min<uint64_t>(largestFrame / kBlockSize + 1, count - 1);
    const unsigned __int128 twoSeconds = 2 * perSecond / kBlockSize + 1;
    uint64_t wanted = std::max<uint64_t>(peak + 0x20000 / kBlockSize, m_window);
    wanted = uint64_t(std::min<unsigned __int128>(std::max<unsigned __int128>(wanted, twoSeconds), count - 1));
    m_window = uint32_t(std::min<uint64_t>(wanted, kMaxWindowBytes / kBlockSize));
    m_threshold = uint32_t(peak);
}

void BinkStreamCache::SetLooping(bool looping) {
    {
        OsLock hold(m_lock);
        m_looping = looping;
    }
    Refill();
}

// With a window of 12 and a threshold of 4, a request that filled blocks 0 to 12 is followed by
// the next once block 9 is current, not after each block consumed.
void BinkStreamCache::Refill() {
    if (!m_file) return;
    if (m_outstanding.load()) {
        if (!m_requestFinished.Wait(0)) return;  // the running request goes on reading
        m_outstanding.store(false);
    }
    bool missing = false;
    {
        OsLock hold(m_lock);
        const uint64_t count = m_blocks.size();
        for (uint64_t i = 0; i <= m_threshold && count; ++i) {
            if (!m_looping && m_current + i >= count) break;
            if (!m_blocks[(m_current + i) % count]) {
                missing = true;
                break;
            }
        }
    }
    if (missing && !QueueRequest()) m_error.store(true, std::memory_order_release);
}

void BinkStreamCache::Close() {
    std::vector<uint8_t*> blocks;
    {
        OsLock hold(m_lock);
        blocks.swap(m_blocks);  // a running request ends at its next step
    }
    // Execute uses the file and the spare list, so both stay until the request has ended or been
    // cut off.
    if (m_outstanding.load()) {
        if (!WaitSliced(m_requestFinished)) {
            // The I/O side stopped with the request unserved: cut its link so
            // that it never reaches this cache.
            OsLock hold(m_link->lock);
            m_link->cache = nullptr;
        }
        m_outstanding.store(false);
    }
    m_link.reset();
    for (uint8_t* block : blocks) Memory::Free(block);
    for (uint8_t* block : m_spare) Memory::Free(block);
    m_spare.clear();
    m_allocated.store(0);
    delete m_file;
    m_file = nullptr;
    m_size = 0;
    m_next = 0;
    Drain();
}

}  // namespace Yx
