// Reading one asset on its device's I/O thread: the stored bytes in aligned
// 64 KiB chunks through the thread's two buffers, expanded by the
// decompressor straight into the buffers construction will use.
#include <algorithm>

#include "core/memory.h"
#include "core/trace.h"
#include "resources/files/file.h"
#include "resources/rs_cache_mgr.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"

namespace Yx {

namespace {

// No entry is larger: sizes from a file never size a buffer past this.
constexpr int64_t kMaxEntryBytes = int64_t(512) << 20;

// Works for any non-zero alignment, not just powers of two: 5,000 with 2,048 gives 7,047 / 2,048 =
// 3, hence 6,144.
size_t RoundUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The kinds a pack table or munged header may name; any other makes the read fail,
// even for an entry with nothing to expand.
bool IsKnownCompression(uint32_t kind) {
    return kind == kRsCompressionStored || kind == kRsCompressionZlib || kind == kRsCompressionLzf;
}

}  // namespace

// Opens the file holding the entry's bytes, checks that they lie inside it and reads the first
// chunk. After false, open may still hold a handle, so the caller must pass it to ReleaseOpen. The
// error code is set only for a short read, which keeps a missing file or a bad range from being
// reported as a disk error.
bool Rs_IoMgr::OpenAsset(IOR_Asset& r, IoThreadContext& context, uint32_t buffer, AssetOpen& open) {
    const uint32_t entry = r.row - r.file->FirstRow();
    const char* name = r.file->GetName(entry) != nullptr ? r.file->GetName(entry) : "";
    open = AssetOpen{};
    open.buffer = buffer;
    int64_t fileSize = 0;
    if (r.cacheState == Rs_CacheMgr::kInClosedFile) {
        // The copy holds the skipped bytes and the stored ones, as the entry's
        // own file does; the file itself is asked for the skip.
        RsReadInfo copy;
        open.handle = m_instances.Cache().OpenEntry(*r.descriptor, r.row, copy);
        if (open.handle == nullptr)
            return false;
        open.fromCache = true;
        Rs_LocateEntry(*r.file, entry, *r.descriptor, r);
        // Locating the entry gives its place in its own file; the copy starts where the cache's
        // handle stands, so the offset is replaced.
        r.offset = open.handle->Tell();
        // The copy's stored size includes the skipped bytes: 1,064 with a skip of 64 leaves 1,000.
        open.stored = copy.storedSize - r.skip;
        fileSize = open.handle->GetSize();
    } else {
        open.handle = r.file->AcquireDevice(1, context.device);
        if (open.handle == nullptr)
            return false;
        // Located again while the device is held: a language switch may have
        // given the file other contents since the request was made.
        Rs_LocateEntry(*r.file, entry, *r.descriptor, r);
        fileSize = open.handle->GetSize();
        // A negative size means the entry runs to the end of the file: 1,064 bytes at offset 0
        // with a skip of 64 give 1,000.
        open.stored = r.storedSize >= 0 ? r.storedSize : fileSize - r.offset - r.skip;
    }
    // Sizes come from the file: an entry must lie inside it.
    if (r.offset < 0 || r.skip < 0 || open.stored < 0 || r.offset + r.skip + open.stored > fileSize ||
        open.handle->Seek(r.offset, File::kSeekBegin) != r.offset) {
        Trace::Printf(TT_Resource, TL_Error, "Reading '%s': offset %lld and %lld stored bytes lie outside its file",
                      name, (long long)r.offset, (long long)open.stored);
        return false;
    }
    const size_t sector = context.device == 0 ? 2048 : 512;
    // An entry starting on a sector boundary is read in whole sectors, any other in multiples of
    // 4. On device 0, offset 6,144 gives 2,048 and offset 6,000 gives 4. The value also decides
    // later whether the entry may be copied into the cache.
    open.alignment = r.offset % int64_t(sector) == 0 ? sector : 4;
    const int64_t total = r.skip + open.stored;
    const size_t want = std::min(RoundUp(size_t(total), open.alignment), size_t(kChunkBytes));
    const int64_t got = open.handle->ReadNow(context.chunks[buffer], uint32_t(want));
    // Rounding may ask for bytes past the entry, or past the end of the file, so the result is
    // clipped and judged by what the entry needs. A 5,000-byte entry asks for 6,144 on device 0,
    // and getting only 5,000 is still complete.
    open.inChunk = std::min<int64_t>(got, total);
    if (open.inChunk != std::min<int64_t>(total, kChunkBytes)) {
        open.errorCode = -1;
        return false;
    }
    return true;
}

// Opens the next queued asset and reads its first chunk into the buffer the current entry no
// longer needs. It is called once the current entry's last chunk has arrived, before that chunk is
// decoded; earlier, the other buffer would still be wanted.
void Rs_IoMgr::TryReadAhead(const IOR_Asset& current, IoThreadContext& context, uint32_t freeBuffer) {
    if (!context.onThread || context.readAhead != nullptr || m_stopping.load() || m_instances.IsShuttingDown())
        return;
    Device& d = m_devices[context.device];
    IOR_Asset* next = nullptr;
    {
        OsLock hold(d.lock);
        const auto* root = static_cast<const IOR_Base*>(d.queue.Root());
        // The root is examined and dequeued under one lock, so no other thread can take it in
        // between. A request of lower priority than the current one, or of another kind, stays
        // queued.
        if (root == nullptr || root->priority < current.priority || root->Kind() != kIorAsset)
            return;
        auto* candidate = static_cast<IOR_Asset*>(const_cast<IOR_Base*>(root));
        // Single-entry files, such as RsAssetFile, are not read ahead.
        if (candidate->file->GetEntryCount() < 2)
            return;
        Dequeue(d, candidate);
        context.lastKey = candidate->key;
        next = candidate;
    }
    // The request's wake-up is taken with it; it is given back if nothing is read.
    const bool signalled = d.signal.Wait(0);
    // A failure here is not final: the request returns to the queue and is opened again in its
    // turn, where the outcome is handled. It is queued before the signal is released, so a woken
    // thread can find it.
    if (!OpenAsset(*next, context, freeBuffer, context.readAheadOpen)) {
        ReleaseOpen(*next, context.readAheadOpen, context.device);
        context.readAheadOpen = AssetOpen{};
        {
            OsLock hold(d.lock);
            Enqueue(d, next);
        }
        if (signalled)
            d.signal.Release();
        return;
    }
    // The request is now in no queue; ReadAssetBytes recognises it by its address and starts from
    // the saved open.
    context.readAhead = next;
}

// Goes from the open and first chunk to the sizes, the buffers and the chunk loop, each step
// running only while ok holds. Closing and cache bookkeeping are reached on failure too. A
// non-zero errorCode brings up the message box for reads outside the cache; refused sizes or a
// failed allocation leave it at zero.
bool Rs_IoMgr::ReadAssetBytes(IOR_Asset& r, IoThreadContext& context) {
    const uint32_t entry = r.row - r.file->FirstRow();
    const char* name = r.file->GetName(entry) != nullptr ? r.file->GetName(entry) : "";
    AssetOpen open;
    bool ok;
    if (context.readAhead == &r) {
        open = context.readAheadOpen;  // opened and its first chunk read already
        context.readAhead = nullptr;
        context.readAheadOpen = AssetOpen{};
        ok = true;
    } else {
        ok = OpenAsset(r, context, 0, open);
    }
    File* handle = open.handle;
    const bool fromCache = open.fromCache;
    int errorCode = open.errorCode;
    const int64_t stored = open.stored;
    const size_t alignment = open.alignment;
    const int64_t total = r.skip + stored;
    int64_t inChunk = open.inChunk;
    // The whole entry fits in the first chunk, so the other buffer is free at once.
    if (ok && inChunk >= total)
        TryReadAhead(r, context, open.buffer ^ 1);

    RsReadInfo info;
    if (ok) {
        const uint32_t flags =
            (r.loadAnyway ? uint32_t(kRsReadLoadAnyway) : 0u) | (r.cacheState == 2 ? uint32_t(kRsReadFromCache) : 0u);
        // Needs the first chunk in place: with skipped bytes the file can take its header from
        // there, and null makes it obtain the information in another way.
        ok = r.file->GetReadInfo(r.skip > 0 ? context.chunks[open.buffer] : nullptr, *r.descriptor, entry, info, stored,
                                 r.skip, flags, &r.error);
        if (ok && (info.unpackedSize < 0 || info.unpackedSize > kMaxEntryBytes || info.extraSize < 0 ||
                   info.extraSize > kMaxEntryBytes)) {
            Trace::Printf(TT_Resource, TL_Error, "Reading '%s': sizes %lld and %lld are refused", name,
                          (long long)info.unpackedSize, (long long)info.extraSize);
            ok = false;
        } else if (ok && !IsKnownCompression(info.compression)) {
            Trace::Printf(TT_Resource, TL_Error,
                          "Reading entry %u ('%s') of '%s': compression kind %u is not 1 (stored), 2 (zlib) or 4 (LZF)",
                          entry, name, r.file->GetPath() != nullptr ? r.file->GetPath() : "",
                          unsigned(info.compression));
            ok = false;
            errorCode = -1;
        }
    }
    uint64_t usable = 0;
    if (ok) {
        r.unpackedSize = info.unpackedSize;
        r.hash = info.hash;
        if (info.extraSize > 0) {
            r.extra.size = uint64_t(info.extraSize);
            // Rounds up to a multiple of 16 with at least one byte to spare: 20 gives 32, and 16
            // also gives 32. The recorded size stays exact, so the decoder is not offered the
            // spare bytes.
            r.extra.data = Memory::New((size_t(info.extraSize) + 16) & ~size_t(15), kMEMTAG_RsrcSystem);
            ok = r.extra.data != nullptr;
        }
        if (ok && r.descriptor->Has(kRsFlagManagerBuffers) && r.descriptor->manager != nullptr) {
            Array<RsBuffer> list;
            r.descriptor->manager->FillBuffers(RsRefFromRow(r.row), &r.hash, uint64_t(r.unpackedSize), list);
            r.managerBuffers = true;
            uint64_t room = 0;
            for (uint32_t i = 0; i < list.Count() && i < 2; ++i) {
                r.buffers[r.bufferCount++] = list[i];
                room += list[i].size;
            }
            // Output is limited to the room the manager gave in at most two buffers: 1,000
            // unpacked bytes with buffers of 600 and 300 make 900 usable.
            usable = std::min(uint64_t(r.unpackedSize), room);
            // Having no buffer is a failure only when there is something to put in one.
            ok = r.bufferCount > 0 || r.unpackedSize == 0;
        } else if (ok) {
            void* data = AllocConstructionBuffer(size_t(r.unpackedSize));
            ok = data != nullptr;
            if (ok) {
                r.buffers[0] = RsBuffer{data, uint64_t(r.unpackedSize)};
                r.bufferCount = 1;
                usable = uint64_t(r.unpackedSize);
            }
        }
    }

    // A copy of what device 0 reads goes into the cache, skipped bytes
    // included, so that a later read of the copy sees the same bytes.
    Rs_CacheMgr& cache = m_instances.Cache();
    Rs_CacheMgr::WriteCtx* copy = nullptr;
    bool cacheFull = false;
    // Only an uncached entry that starts on a sector boundary is copied. If BeginWrite gives no
    // context the read goes on without a copy, and a full cache is merely noted for a reclaim at
    // the end.
    if (ok && context.device == 0 && r.cacheState == Rs_CacheMgr::kNotCached && alignment >= 512) {
        int status = Rs_CacheMgr::kNotCacheable;
        copy = cache.BeginWrite(r.file, *r.descriptor, r.row, info, total, status);
        cacheFull = status == Rs_CacheMgr::kFull;
    }
    const bool copyOpened = copy != nullptr;
    if (ok) {
        Rs_Decompressor& decoder = *context.decompressor;
        // A negative size in the info means none was given; otherwise the smaller size wins, so
        // the decoder is not promised more than the entry holds.
        const int64_t input = info.storedSize >= 0 ? std::min(info.storedSize, stored) : stored;
        const uint32_t kind = info.compression;
        decoder.Reset(uint64_t(input), kind, uint64_t(r.extra.size) + usable);
        // The extra bytes are added first because they precede the instance data in the expanded
        // stream.
        decoder.AddOutput(r.extra.data, size_t(r.extra.size));
        uint64_t left = usable;
        for (uint32_t i = 0; i < r.bufferCount && left > 0; ++i) {
            // Splits the usable bytes over the buffers in order: 700 bytes over buffers of 600 and
            // 300 become parts of 600 and 100.
            const uint64_t part = std::min(left, r.buffers[i].size);
            decoder.AddOutput(r.buffers[i].data, size_t(part));
            left -= part;
        }
        // The stored bytes follow the skipped ones in the first chunk.
        int64_t start = std::min<int64_t>(r.skip, inChunk);
        int64_t read = inChunk;  // bytes of the entry read so far (skip included)
        uint32_t current = open.buffer;
        // Alternates between the two buffers. An entry of 150,000 bytes with a skip of 64 comes in
        // chunks of 65,536, 65,536 and 18,928; decoding starts at byte 64 in the first and at 0 in
        // the others. The exit test follows the decoding, so the last chunk is expanded before the
        // loop ends.
        for (;;) {
            if (copy != nullptr)
                copy->Write(context.chunks[current], uint32_t(inChunk));
            if (decoder.Decode(context.chunks[current] + start, size_t(inChunk - start)) != 0) {
                ok = false;
                errorCode = -1;
                break;
            }
            if (read >= total)
                break;
            if (copy != nullptr)
                copy->Flush();
            current ^= 1;
            const int64_t remaining = total - read;
            const size_t want = std::min(RoundUp(size_t(remaining), alignment), size_t(kChunkBytes));
            const int64_t got = handle->ReadNow(context.chunks[current], uint32_t(want));
            inChunk = std::min<int64_t>(got, remaining);
            // As in OpenAsset, the padding asked for by rounding may be missing, but no byte of
            // the entry may be.
            if (inChunk != std::min<int64_t>(remaining, kChunkBytes)) {
                ok = false;
                errorCode = -1;
                break;
            }
            read += inChunk;
            start = 0;
            if (read >= total)
                TryReadAhead(r, context, current ^ 1);
        }
        // Finish runs even after a failed Decode, but -2 is set only when all chunks went through
        // and the stream still did not end properly.
        if (decoder.Finish() != 0 && ok) {
            ok = false;
            errorCode = -2;
        }
        if (!ok)
            Trace::Printf(TT_Resource, TL_Error, "Reading '%s': %lld stored bytes (kind %u) cannot be read or expanded",
                          name, (long long)stored, kind);
    }
    // A started copy is ended after a failed read too, with ok telling the cache the outcome.
    const bool committed = copy != nullptr && cache.EndWrite(copy, r.row, ok);
    ReleaseOpen(r, open, context.device);
    if (!ok) {
        r.ReleaseBuffers();
        // A cached copy that fails is read from its own file again.
        if (errorCode != 0 && !fromCache)
            Trace::MessageBox(Trace::kBoxError, "Disk cannot be read.", "Error", 0);
    }
    // The file being written would hold a record it does not vouch for.
    if (copyOpened && !committed) {
        OsLock hold(m_devices[0].lock);
        cache.AbandonCurrentFile();
    }
    // Waits until the copy and the device handle have been dealt with, and happens even if the
    // read failed after the cache reported itself full.
    if (cacheFull)
        QueueCacheReclaim();
    return ok;
}

void Rs_IoMgr::ReleaseOpen(const IOR_Asset& r, const AssetOpen& open, int device) {
    // A cache file stays the cache's.
    if (open.handle != nullptr && !open.fromCache)
        r.file->ReleaseDevice(open.handle, device);
}

// A failed read of a cached copy is queued again instead of finished. The retry marks the request
// as not cached, so a second failure ends in FinishAssetRead rather than repeating. After
// RetryWithoutCache, r may already belong to another thread and must not be touched.
void Rs_IoMgr::ReadAsset(IOR_Asset& r, IoThreadContext& context) {
    if (!ReadAssetBytes(r, context) && r.cacheState == Rs_CacheMgr::kInClosedFile) {
        RetryWithoutCache(r);
        return;
    }
    FinishAssetRead(r);
}

void Rs_IoMgr::RetryWithoutCache(IOR_Asset& r) {
    Trace::Printf(TT_Resource, TL_Warning, "The cached copy of row %u cannot be read; its own file is read instead",
                  unsigned(r.row));
    {
        // Device 1's lock comes before device 0's; code that takes both must keep this order or
        // risk a deadlock. Holding both keeps other threads from taking a request between the
        // file's removal and the requeueing.
        OsLock first(m_devices[1].lock);
        OsLock second(m_devices[0].lock);
        m_instances.Cache().DropFileOfRow(r.row);
        RequeueUncachedReads();
        r.cacheState = Rs_CacheMgr::kNotCached;
        r.SetDevice(0);
        Enqueue(m_devices[0], &r);
    }
    // Released outside the locks, so the woken thread does not at once wait for them.
    m_devices[0].signal.Release();
}

// The caller must hold both device locks. Other requests on device 1 may have counted on the
// dropped file; they are those still marked as cached whose row the cache no longer reports as
// such.
void Rs_IoMgr::RequeueUncachedReads() {
    Device& hd = m_devices[1];
    // Collected first, so that dequeuing does not disturb the map while it is being walked.
    Array<IOR_Asset*> moved(kMEMTAG_RsrcSystem);
    for (const auto& entry : hd.byRow) {
        IOR_Asset* request = entry.value;
        if (request->cacheState == Rs_CacheMgr::kInClosedFile &&
            m_instances.Cache().GetState(request->row) != Rs_CacheMgr::kInClosedFile)
            moved.PushBack(request);
    }
    for (IOR_Asset* request : moved) {
        Dequeue(hd, request);
        request->cacheState = Rs_CacheMgr::kNotCached;
        // A file that itself lives on device 1 stays there; any other goes to device 0.
        const int device = request->file->GetDevice() == 1 ? 1 : 0;
        request->SetDevice(device);
        Enqueue(m_devices[device], request);
        // The wake-up taken for it on device 1 finds nothing there.
        m_devices[device].signal.Release();
    }
}

// One request object serves all reclaims. Its queued flag, tested and set under device 1's lock,
// keeps it from entering the queue twice, and a call made while it waits adds no signal.
void Rs_IoMgr::QueueCacheReclaim() {
    {
        OsLock hold(m_devices[1].lock);
        if (m_reclaim.queued)
            return;
        m_reclaim.queued = true;
        m_reclaim.key = kIoReclaimKey;
        Enqueue(m_devices[1], &m_reclaim);
    }
    m_devices[1].signal.Release();
}

// Runs for failed reads as well as good ones, apart from a cached copy about to be retried.
// readDone is set before either manager is told, and the instance manager comes last because
// nothing here touches the request after that.
void Rs_IoMgr::FinishAssetRead(IOR_Asset& r) {
    r.readDone = true;
    const Rs_Descriptor& descriptor = *r.descriptor;
    if (descriptor.Has(kRsFlagReadEvents) && descriptor.manager != nullptr)
        descriptor.manager->OnReadDone(RsRefFromRow(r.row), descriptor, uint64_t(r.unpackedSize), &r.hash);
    m_instances.OnReadComplete(&r);
}

}  // namespace Yx
